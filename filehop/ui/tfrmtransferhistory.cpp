/*
 * Shows the transfer history in a table that is rebuilt from the history file on each refresh. The
 * constructor builds the controls, connects them and then calls Refresh once, so the dialog opens
 * filled. After that a change in the search field or a click on the refresh button runs Refresh
 * again, which queries, refills the grid and sets the line below it. No records are kept between
 * runs: the stored path and the text in the search field are the inputs, and a failed read ends up
 * as text in that line.
 */
#include "filehop/ui/tfrmtransferhistory.h"

#include "common/core/formatting.h"
#include "common/ui/objectnames.h"
#include "filehop/core/transferhistory.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace filehop {

namespace {

QString qtext(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The tooltip repeats the text because the grid does not wrap, so a narrowed column cuts long
// paths and hashes. The caller must hand the item to Grid->setItem, which takes ownership of it.
QTableWidgetItem* cell(const std::string& text)
{
    auto* item = new QTableWidgetItem(qtext(text));
    item->setToolTip(item->text());
    return item;
}

} // namespace

TfrmTransferHistory::TfrmTransferHistory(std::filesystem::path historyFile, QWidget* parent)
    : QDialog(parent), m_historyFile(std::move(historyFile))
{
    setObjectName(QStringLiteral("frmTransferHistory"));
    setWindowTitle(QStringLiteral("Transfer History"));

    auto* layout = new QVBoxLayout(this);
    auto* search = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&File name:"), this);
    EditFile = new QLineEdit(this);
    EditFile->setPlaceholderText(QStringLiteral("any part of the local name, server name or path"));
    EditFile->setClearButtonEnabled(true);
    label->setBuddy(EditFile);
    BtnRefresh = new QPushButton(QStringLiteral("&Refresh"), this);
    search->addWidget(label);
    search->addWidget(EditFile, 1);
    search->addWidget(BtnRefresh);
    layout->addLayout(search);

    Grid = new QTableWidget(0, ColumnCount, this);
    // Labels are matched to columns by position, so this list must stay in the order of the Column
    // enum: the fifth label, "Bytes", heads ColBytes, whose value is 4.
    Grid->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Outcome"), QStringLiteral("Local name"),
                                     QStringLiteral("Server name"), QStringLiteral("Bytes"), QStringLiteral("Server"),
                                     QStringLiteral("Server folder"), QStringLiteral("Host program"),
                                     QStringLiteral("Reply or reason"), QStringLiteral("Local path"),
                                     QStringLiteral("Archive copy"), QStringLiteral("SHA-256")});
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->verticalHeader()->hide();
    Grid->setWordWrap(false);
    layout->addWidget(Grid, 1);

    auto* bottom = new QHBoxLayout;
    LabelCount = new QLabel(this);
    // This line also carries read errors, which can be long: it wraps, and its text can be
    // selected for copying.
    LabelCount->setWordWrap(true);
    LabelCount->setTextInteractionFlags(Qt::TextSelectableByMouse);
    BtnClose = new QPushButton(QStringLiteral("Close"), this);
    bottom->addWidget(LabelCount, 1);
    bottom->addWidget(BtnClose);
    layout->addLayout(bottom);

    common::setObjectNames({{EditFile, "EditFile"},
                            {Grid, "Grid"},
                            {LabelCount, "LabelCount"},
                            {BtnRefresh, "BtnRefresh"},
                            {BtnClose, "BtnClose"}});

    // textChanged fires on each edit, so the history is read again for every character typed.
    connect(EditFile, &QLineEdit::textChanged, this, &TfrmTransferHistory::Refresh);
    connect(BtnRefresh, &QPushButton::clicked, this, &TfrmTransferHistory::Refresh);
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);

    resize(900, 420);
    // Must come after EditFile, Grid and LabelCount exist, since Refresh uses all three.
    Refresh();
}

void TfrmTransferHistory::Refresh()
{
    TransferQuery query;
    query.file = EditFile->text().trimmed().toStdString();
    query.partOfName = true;
    query.newestFirst = true;
    query.limit = kMaxRows;
    std::vector<TransferRecord> records;
    QString problem;
    try {
        // A null result is not an error: the records stay empty and the user sees the text for an
        // empty list. The handle lives only inside this if, so it is gone before the grid is
        // filled.
        if (const auto history = TransferHistory::openExisting(m_historyFile)) {
            records = history->read(query);
        }
    } catch (const std::exception& error) {
        problem = QStringLiteral("The transfer history cannot be read: ") + QString::fromUtf8(error.what());
    }

    // With sorting on, setItem may move the row being filled, and the next cells would land in
    // another record's row. The order shown is the query's.
    Grid->setSortingEnabled(false);
    Grid->setRowCount(static_cast<int>(records.size()));
    for (int row = 0; row < Grid->rowCount(); ++row) {
        const TransferRecord& r = records[static_cast<std::size_t>(row)];
        // setItem deletes the item it replaces, so no colour from an earlier search stays behind
        // in a reused row.
        Grid->setItem(row, ColTime, cell(r.time));
        Grid->setItem(row, ColOutcome, cell(r.outcome));
        Grid->setItem(row, ColLocalName, cell(r.localName));
        Grid->setItem(row, ColServerName, cell(r.serverName));
        // A missing size gives an empty cell, while a size of zero is still formatted as a number.
        auto* bytes = cell(r.bytes ? common::formatIntegerGrouped(*r.bytes) : std::string());
        bytes->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Grid->setItem(row, ColBytes, bytes);
        Grid->setItem(row, ColServer, cell(r.server));
        Grid->setItem(row, ColServerFolder, cell(r.serverFolder));
        Grid->setItem(row, ColHostProgram, cell(r.hostProgram));
        // The reason wins when both texts are present; the host's reply shows only if there is no
        // reason.
        Grid->setItem(row, ColDetail, cell(r.reason.empty() ? r.hostReply : r.reason));
        Grid->setItem(row, ColLocalPath, cell(r.localPath));
        Grid->setItem(row, ColArchiveCopy, cell(r.archiveCopy));
        Grid->setItem(row, ColSha256, cell(r.sha256));
        if (r.outcome != OutcomeSent) {
            // item() returns null for a cell that was not set, so a new column must be filled
            // above before this loop reaches it.
            for (int column = 0; column < ColumnCount; ++column) {
                Grid->item(row, column)->setForeground(QColor(0xb0, 0x00, 0x20));
            }
        }
    }
    Grid->resizeColumnsToContents();

    const auto count = static_cast<std::int64_t>(records.size());
    // Tested first because a failed read also leaves zero records, which would otherwise be shown
    // as an empty history.
    if (!problem.isEmpty()) {
        LabelCount->setText(problem);
    } else if (count == 0) {
        LabelCount->setText(query.file.empty() ? QStringLiteral("No transfers yet.")
                                               : QStringLiteral("No transfers of a file of that name."));
    } else if (count == kMaxRows) {
        // With exactly 2000 rows the query's limit was reached, so older entries may exist; 1999
        // rows take the plain count below.
        LabelCount->setText(QStringLiteral("The newest %1 transfers; search by file name for older ones.")
                                .arg(qtext(common::formatIntegerGrouped(count))));
    } else {
        LabelCount->setText(count == 1
                                ? QStringLiteral("1 transfer.")
                                : QStringLiteral("%1 transfers.").arg(qtext(common::formatIntegerGrouped(count))));
    }
}

} // namespace filehop
