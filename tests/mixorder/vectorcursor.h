/*
 * Serves rows from memory through the cursor interface of the host database and supplies sample
 * orders and order lines to fill it. The column helpers describe a result set, orderRow and
 * lineRow build rows whose values stand in the same order as those columns, and VectorCursor takes
 * both. A reader calls next() until it returns false and fetches values by column index in
 * between. Columns and values are matched by position alone, so a change to a column list needs
 * the same change in its row function.
 */
#pragma once

// A ResultCursor over rows held in memory, so that data sets can be filled without a database.
// CHAR values are delivered blank-padded to their declared width, as the host delivers them.

#include "host/hostdatabase.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mixorder::fixtures {

using Row = std::vector<host::Value>;

// Owns its columns and rows and stands before the first row at the start. The value readers are
// meaningful only after next() has returned true, because until then there is no current row to
// read from.
class VectorCursor final : public host::ResultCursor
{
public:
    VectorCursor(std::vector<host::ColumnInfo> columns, std::vector<Row> rows)
        : m_columns(std::move(columns)), m_rows(std::move(rows))
    {}

    const std::vector<host::ColumnInfo>& columns() const override { return m_columns; }

    // m_next is the index of the row to deliver next, m_current the row being read. At the end
    // m_current becomes null and m_next stays, so further calls keep returning false. The pointer
    // holds because the rows do not change after construction.
    bool next() override
    {
        if (m_next >= m_rows.size()) {
            m_current = nullptr;
            return false;
        }
        m_current = &m_rows[m_next++];
        return true;
    }

    // Null is the empty alternative of the value. The readers below do not fail on it but return
    // zero, an empty text or a default date or time, so a caller who must tell null from zero has
    // to ask here first.
    bool isNull(int column) const override { return std::holds_alternative<std::monostate>(cell(column)); }

    std::int64_t integer(int column) const override
    {
        const host::Value& value = cell(column);
        if (const auto* i = std::get_if<std::int64_t>(&value)) {
            return *i;
        }
        if (const auto* d = std::get_if<double>(&value)) {
            // Cuts towards zero, so 2.9 gives 2 and -2.9 gives -2.
            return static_cast<std::int64_t>(std::trunc(*d));
        }
        return 0;
    }

    double number(int column) const override
    {
        const host::Value& value = cell(column);
        if (const auto* i = std::get_if<std::int64_t>(&value)) {
            return static_cast<double>(*i);
        }
        if (const auto* d = std::get_if<double>(&value)) {
            return *d;
        }
        return 0.0;
    }

    // The view points into m_buffer and holds only until the next text() call on this cursor,
    // whatever the column; a caller who needs two texts at once must copy the first. Nulls,
    // floating-point values and times give an empty text.
    std::string_view text(int column) const override
    {
        const host::Value& value = cell(column);
        m_buffer.clear();
        if (const auto* s = std::get_if<std::string>(&value)) {
            m_buffer = *s;
            const host::ColumnInfo& info = m_columns[static_cast<std::size_t>(column)];
            // "ACME" in a column of 30 comes back with 26 blanks behind it. A longer text is not
            // cut, and columns of another type are not padded.
            if (info.type == host::ColumnType::Char && m_buffer.size() < static_cast<std::size_t>(info.size)) {
                m_buffer.resize(static_cast<std::size_t>(info.size), ' ');
            }
        } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
            m_buffer = std::to_string(*i);
        } else if (const auto* date = std::get_if<common::Date>(&value)) {
            m_buffer = date->toIso();
        }
        return m_buffer;
    }

    common::Date date(int column) const override
    {
        const auto* date = std::get_if<common::Date>(&cell(column));
        return date ? *date : common::Date{};
    }

    common::TimeOfDay time(int column) const override
    {
        const auto* time = std::get_if<common::TimeOfDay>(&cell(column));
        return time ? *time : common::TimeOfDay{};
    }

private:
    // at() throws std::out_of_range for an index outside the row. A negative index becomes a very
    // large one in the cast and throws as well.
    const host::Value& cell(int column) const { return m_current->at(static_cast<std::size_t>(column)); }

    std::vector<host::ColumnInfo> m_columns;
    std::vector<Row> m_rows;
    std::size_t m_next = 0;
    const Row* m_current = nullptr;
    // Mutable because text() is const in the interface but needs somewhere to keep the padded or
    // converted text its view points to.
    mutable std::string m_buffer;
};

inline host::ColumnInfo integerColumn(std::string name, int precision = 7)
{
    return {std::move(name), host::ColumnType::Integer, precision, 0};
}

inline host::ColumnInfo decimalColumn(std::string name, int precision = 9, int scale = 2)
{
    return {std::move(name), host::ColumnType::Decimal, precision, scale};
}

// The size is more than a description here: text() pads values of this type up to it.
inline host::ColumnInfo charColumn(std::string name, int size)
{
    return {std::move(name), host::ColumnType::Char, size, 0};
}

inline host::ColumnInfo dateColumn(std::string name)
{
    return {std::move(name), host::ColumnType::Date, 10, 0};
}

inline host::ColumnInfo timeColumn(std::string name)
{
    return {std::move(name), host::ColumnType::Time, 8, 0};
}

inline common::Date ymd(int year, int month, int day)
{
    return common::Date{year, month, day};
}

// A few columns of the order headers, in the host's order.
inline std::vector<host::ColumnInfo> orderColumns()
{
    // The order must match orderRow, which fills the values by position. Its time value is fixed,
    // and the scale weight is 0 unless given.
    return {integerColumn("HFINV"),     integerColumn("HFCNO"),  charColumn("HFCSNM", 30), charColumn("HFFEDN", 20),
            dateColumn("HFDLDT"),       decimalColumn("HFLDSZ"), integerColumn("HFLC", 3), dateColumn("HFDATE"),
            integerColumn("HFMXLC", 3), decimalColumn("HFSIWT"), timeColumn("HFTIME")};
}

// HFINV, HFCNO, HFCSNM, HFFEDN, HFDLDT, HFLDSZ, HFLC, HFDATE, HFMXLC, HFSIWT, HFTIME
inline Row orderRow(std::int64_t invoice, std::int64_t customer, std::string name, std::string feed,
                    common::Date delivery, double load, std::int64_t location, common::Date date, std::int64_t mix,
                    double scaleWeight = 0.0)
{
    return {invoice,
            customer,
            std::move(name),
            std::move(feed),
            delivery,
            load,
            location,
            date,
            mix,
            scaleWeight,
            common::TimeOfDay{13, 45, 7}};
}

// The seven open orders the data set tests work on, in the host's (unsorted) order.
inline std::vector<Row> sampleOrders()
{
    return {
        orderRow(45678, 7, "MILLER FARMS", "BROILER 1", ymd(2019, 5, 31), 6.0, 12, ymd(2019, 5, 30), 12),
        orderRow(45679, 3, "O'NEIL & SONS", "LAYER 2", ymd(2019, 5, 31), 4.5, 12, ymd(2019, 5, 29), 12),
        orderRow(45680, 7, "MILLER FARMS", "BROILER 1", ymd(2019, 6, 1), 3.0, 12, ymd(2019, 5, 30), 14),
        orderRow(45600, 9, "ACME", "TURKEY", ymd(2019, 5, 31), 8.0, 10, ymd(2019, 5, 1), 12, 16000.0),
        orderRow(45601, 3, "O'NEIL & SONS", "BROILER 1", ymd(2019, 5, 30), 2.0, 12, ymd(2019, 5, 29), 12),
        orderRow(45602, 7, "MILLER FARMS", "LAYER 2", ymd(2019, 5, 31), 5.0, 12, ymd(2019, 5, 30), 12),
        orderRow(45603, 11, "", "BROILER 1", ymd(2019, 5, 31), 1.0, 12, ymd(2019, 5, 28), 14),
    };
}

// The 17 columns of the order lines, in the host's order.
inline std::vector<host::ColumnInfo> lineColumns()
{
    return {integerColumn("DFCNO"),        integerColumn("DFINV"),         integerColumn("DFLC", 3),
            dateColumn("DFDATE"),          integerColumn("DFSEQ", 5),      charColumn("DFITEM", 15),
            charColumn("DFRITM", 15),      charColumn("DFDESC", 30),       decimalColumn("DFQTY", 11, 3),
            charColumn("DFUM", 2),         decimalColumn("DFTQTY", 11, 3), decimalColumn("DFUPR", 11, 4),
            decimalColumn("DFAMT", 11, 2), charColumn("DFCODE", 2),        decimalColumn("DFURAT", 9, 4),
            integerColumn("DFTRAN", 1),    charColumn("DFMS05", 10)};
}

inline Row lineRow(std::int64_t customer, std::int64_t invoice, std::int64_t location, common::Date date,
                   std::int64_t sequence, std::string item, std::string code, double quantity, std::int64_t tran = 0)
{
    // One argument fills several columns: the item goes into DFITEM and DFRITM and, with "DESC "
    // before it, into DFDESC, and the quantity into both DFQTY and DFTQTY. The amount follows from
    // the fixed price, so 3000 gives 3000 * 0.25 = 750. The item is copied, not moved, because it
    // is used three times.
    return {customer,
            invoice,
            location,
            date,
            sequence,
            item,
            item,
            "DESC " + item,
            quantity,
            "LB",
            quantity,
            0.25,
            quantity * 0.25,
            std::move(code),
            1.5,
            tran,
            "MS" + std::to_string(sequence)};
}

inline std::vector<Row> sampleLines()
{
    // Invoice 45678 has its lines in the order 1, 3, 2, 4, one of them with DFTRAN 1, so sorting
    // and filtering have something to do. The last row repeats that invoice, customer and date at
    // location 14: the invoice number alone does not single out an order's lines.
    return {
        lineRow(7, 45678, 12, ymd(2019, 5, 30), 1, "CORN", "", 3000.0),
        lineRow(7, 45678, 12, ymd(2019, 5, 30), 3, "DRUG-A", "D", 2.5),
        lineRow(7, 45678, 12, ymd(2019, 5, 30), 2, "PREMIX", "MI", 40.0),
        lineRow(7, 45678, 12, ymd(2019, 5, 30), 4, "OLD", "MI", 1.0, 1),
        lineRow(3, 45679, 12, ymd(2019, 5, 29), 1, "WHEAT", "", 2000.0),
        lineRow(7, 45680, 12, ymd(2019, 5, 30), 1, "CORN", "", 1500.0),
        lineRow(7, 45678, 14, ymd(2019, 5, 30), 1, "OTHERLOC", "", 10.0),
    };
}

} // namespace mixorder::fixtures
