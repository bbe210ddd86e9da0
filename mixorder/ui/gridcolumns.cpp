/*
 * Defines the columns of three grids and sizes them to their data. The column functions name the
 * data-set fields with their titles and alignments; applyColumnWidths() later looks each field up
 * in the open data set and derives a pixel width from its type, its size and the title. It needs
 * the records open, because the field types are not known before.
 */
#include "mixorder/ui/gridcolumns.h"

#include "mixorder/core/hostconnection.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <string_view>

namespace mixorder {

namespace {

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;

} // namespace

std::vector<GridColumn> orderColumns()
{
    // Sizes in the copy are numbers; the dates, the version and the change stamp read best centred.
    const std::vector<std::string_view> rightTitles{"HFINV", "HFLDSZ", "HFLC", "HFMXLC", "HFBHSZ", "HFFLUSHQTY"};
    const std::vector<std::string_view> centred{"HFDLDT", "HFDATE", "HFUDT", "HFVER", "HFIDAT", "HFTIME"};
    const std::vector<std::string_view> numbers{"HFINV",  "HFCNO",  "HFLDSZ", "HFLC",      "HFMXLC",
                                                "HFBHSZ", "HFSIWT", "HFVER",  "HFFLUSHQTY"};
    const auto has = [](const std::vector<std::string_view>& list, std::string_view name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    std::vector<GridColumn> columns;
    for (const std::string_view name : HostConnection::headerFieldNames()) {
        GridColumn column;
        column.field = std::string(name);
        // The centred list is tested first and wins: HFVER is in numbers as well, yet is centred.
        // Of the others, HFINV is right-aligned in title and value, while HFCNO has a left title
        // over right-aligned values because it is only in numbers.
        if (has(centred, name)) {
            column.titleAlignment = kCentre;
            column.valueAlignment = kCentre;
        } else {
            column.titleAlignment = has(rightTitles, name) ? kRight : kLeft;
            column.valueAlignment = has(numbers, name) ? kRight : kLeft;
        }
        columns.push_back(column);
    }
    return columns;
}

std::vector<GridColumn> lineColumns()
{
    return {
        {"DFRITM", QStringLiteral("ITEM"), kLeft, kLeft, 64},
        {"DFDESC", QStringLiteral("DESCRIPTION"), kLeft, kLeft, 64},
        {"DFQTY", QStringLiteral("FORMULA QTY"), kLeft, kRight, 64},
        {"DFUM", QStringLiteral("UM"), kLeft, kLeft, 64},
        {"DFTQTY", QStringLiteral("ORDER QTY"), kLeft, kRight, 64},
        {"DFUPR", QStringLiteral("UNIT PRICE"), kLeft, kRight, 64},
        {"DFAMT", QStringLiteral("AMOUNT"), kLeft, kRight, 64},
        {"DFCODE", QStringLiteral("CODE"), kLeft, kLeft, 64},
        {"DFURAT", QStringLiteral("USE RATE"), kLeft, kRight, 64},
    };
}

std::vector<GridColumn> rationColumns()
{
    std::vector<GridColumn> columns;
    // The field names serve as titles too, so the loop needs no second list.
    for (const char* name : {"FETYPE", "FECNO", "FELC", "FEID", "FEDESC", "FEBLEND", "FECALC", "FECOST"}) {
        columns.push_back({name, QString::fromLatin1(name), kLeft, kLeft, 64});
    }
    return columns;
}

void applyColumnWidths(QTableView* grid, const DataSetModel& model)
{
    const ClientDataSet& records = model.dataSet();
    if (!records.isOpen()) {
        return;
    }
    const QFontMetrics metrics = grid->fontMetrics();
    const QFontMetrics titleMetrics = grid->horizontalHeader()->fontMetrics();
    const auto digits = [&](int count) { return metrics.horizontalAdvance(QString(count, QLatin1Char('0'))); };
    for (std::size_t i = 0; i < model.columns().size(); ++i) {
        const int field = records.fieldIndex(model.columns()[i].field);
        // Kept for a column whose field the data set lacks, where there is no type or size to go
        // by.
        int valueWidth = digits(8);
        if (field >= 0) {
            const host::ColumnInfo& info = records.fields()[static_cast<std::size_t>(field)];
            switch (info.type) {
            case host::ColumnType::Date:
                // The digit counts are the lengths of the written values: 10 for 2026-12-14, 8 for
                // 16:05:09 and 19 for both with a separator.
                valueWidth = digits(10);
                break;
            case host::ColumnType::Time:
                valueWidth = digits(8);
                break;
            case host::ColumnType::Timestamp:
                valueWidth = digits(19);
                break;
            case host::ColumnType::Char:
            case host::ColumnType::VarChar:
                // Text is held between 2 and 30 average characters: a size of 1 gets 2, a size of
                // 200 gets 30, so one long field cannot fill the grid.
                valueWidth = std::clamp(info.size, 2, 30) * metrics.averageCharWidth();
                break;
            default:
                // One digit more than the field size, within 4 to 14: size 2 gives 4, size 9 gives
                // 10, size 20 gives 14.
                valueWidth = digits(std::clamp(info.size + 1, 4, 14));
                break;
            }
        }
        const QString title = model.headerData(static_cast<int>(i), Qt::Horizontal).toString();
        // The title is measured in the header's own font, which may differ from that of the cells;
        // the wider of the two counts, plus 16 pixels of room.
        grid->setColumnWidth(static_cast<int>(i), std::max(valueWidth, titleMetrics.horizontalAdvance(title)) + 16);
    }
}

} // namespace mixorder
