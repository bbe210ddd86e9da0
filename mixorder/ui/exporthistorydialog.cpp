/*
 * Fills the dialog with the recorded runs and with the files and orders of the current one. Each
 * edit of the search field calls reload(), which reads the history without orders, lists the runs
 * and calls showRun() for the first row; a change of the current row calls showRun() directly.
 * showRun() reads the history again for that one run and compares its files on disk with the
 * recorded hashes. A row of the run table is also an index into m_runs, so the two have to be
 * refilled together.
 */
#include "mixorder/ui/exporthistorydialog.h"

#include "common/core/checksum.h"
#include "common/core/filesafety.h"

#include <QBrush>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace mixorder {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// "2026-12-14 16:05:09" from the stored "2026-12-14T16:05:09".
QString shownTime(const std::string& time)
{
    QString text = qs(time);
    return text.replace(QLatin1Char('T'), QLatin1Char(' '));
}

// Makes an empty read-only table that selects one whole row at a time. The object name is the key
// findChild looks it up by, so callers that search for it depend on the name.
QTableWidget* table(QWidget* parent, const char* name, const QStringList& headings)
{
    auto* widget = new QTableWidget(0, static_cast<int>(headings.size()), parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setHorizontalHeaderLabels(headings);
    widget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    widget->setSelectionBehavior(QAbstractItemView::SelectRows);
    widget->setSelectionMode(QAbstractItemView::SingleSelection);
    widget->verticalHeader()->hide();
    widget->horizontalHeader()->setStretchLastSection(true);
    return widget;
}

// The table takes ownership of each item and deletes the one it replaces. The row must exist
// already, because setItem does nothing beyond the row count; hence the setRowCount call before
// each loop.
void setRow(QTableWidget* widget, int row, const QStringList& cells)
{
    for (int column = 0; column < cells.size(); ++column) {
        widget->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
}

// What became of a file since the run left it.
QString fileState(const HistoryFile& file, bool& changed)
{
    // Stays false for a missing or unreadable file too: only a hash that was computed and differs
    // counts as changed and gets the row marked.
    changed = false;
    const std::filesystem::path path(file.path);
    if (common::nodeKindOf(path) == common::NodeKind::Missing) {
        return QStringLiteral("Gone (taken by the mixer or moved)");
    }
    // A file may be locked, or vanish after the check above; the error becomes the text of this
    // one cell and the other files are still listed.
    try {
        if (common::sha256HexOfFile(path) == file.sha256) {
            return QStringLiteral("As the run left it");
        }
    } catch (const std::exception& error) {
        return QStringLiteral("Cannot be read: ") + qs(error.what());
    }
    changed = true;
    return QStringLiteral("CHANGED: SHA-256 differs");
}

} // namespace

ExportHistoryDialog::ExportHistoryDialog(std::filesystem::path historyFile, QWidget* parent)
    : QDialog(parent), m_historyFile(std::move(historyFile))
{
    setObjectName(QStringLiteral("ExportHistoryDialog"));
    setWindowTitle(QStringLiteral("Export History"));
    resize(900, 600);

    auto* layout = new QVBoxLayout(this);
    auto* search = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&Invoice:"), this);
    m_invoice = new QLineEdit(this);
    m_invoice->setObjectName(QStringLiteral("invoiceSearch"));
    m_invoice->setPlaceholderText(QStringLiteral("every run"));
    m_invoice->setClearButtonEnabled(true);
    label->setBuddy(m_invoice);
    search->addWidget(label);
    search->addWidget(m_invoice, 1);
    layout->addLayout(search);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("historyProblem"));
    m_problem->setWordWrap(true);
    m_problem->hide();
    layout->addWidget(m_problem);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_runTable = table(splitter, "runs",
                       {QStringLiteral("Started"), QStringLiteral("Finished"), QStringLiteral("Outcome"),
                        QStringLiteral("Orders"), QStringLiteral("User"), QStringLiteral("Machine"),
                        QStringLiteral("System"), QStringLiteral("Library")});
    auto* details = new QWidget(splitter);
    auto* detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    m_message = new QLabel(details);
    m_message->setObjectName(QStringLiteral("runMessage"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailsLayout->addWidget(m_message);
    // The headings stand in the order of FileColumn, because showRun() reaches the State cell
    // through that enum: FileState is 3, the fourth heading.
    m_fileTable =
        table(details, "files",
              {QStringLiteral("File"), QStringLiteral("Bytes"), QStringLiteral("SHA-256"), QStringLiteral("State")});
    m_fileTable->setMaximumHeight(110);
    detailsLayout->addWidget(m_fileTable);
    m_orderTable = table(details, "orders",
                         {QStringLiteral("Invoice"), QStringLiteral("Customer"), QStringLiteral("Location"),
                          QStringLiteral("Order date"), QStringLiteral("Pounds"), QStringLiteral("File")});
    detailsLayout->addWidget(m_orderTable, 1);
    splitter->addWidget(m_runTable);
    splitter->addWidget(details);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected after every widget exists, since both slots write to the tables and labels; the
    // first reload() then fills the dialog before it is shown.
    connect(m_invoice, &QLineEdit::textChanged, this, [this] { reload(); });
    connect(m_runTable, &QTableWidget::currentCellChanged, this, [this](int row) { showRun(row); });
    reload();
}

void ExportHistoryDialog::reload()
{
    HistoryQuery query;
    // The list needs only orderCount, so the orders are left out here and read by showRun() for
    // one run at a time.
    query.withOrders = false;
    const QString invoice = m_invoice->text().trimmed();
    m_problem->hide();
    // Cleared before the read, so that a history that cannot be read leaves an empty list and not
    // the runs of the previous search.
    m_runs.clear();
    if (!invoice.isEmpty()) {
        bool number = false;
        query.invoice = invoice.toLongLong(&number);
        if (!number) {
            m_problem->setText(QStringLiteral("An invoice is a number."));
            m_problem->show();
        }
    }
    if (!m_problem->isVisible()) {
        try {
            m_runs = ExportHistory::read(m_historyFile, query);
        } catch (const std::exception& error) {
            m_problem->setText(QStringLiteral("The export history cannot be read: ") + qs(error.what()));
            m_problem->show();
        }
    }
    // The read delivers the oldest run first. m_runs itself is turned round, not just the display,
    // so that row 0 and m_runs[0] are both the newest run.
    std::reverse(m_runs.begin(), m_runs.end());

    // Resizing the table or setting its current cell could otherwise fire currentCellChanged and
    // have showRun() read the file in the middle of the refill. The showRun() call at the end
    // replaces the signal; it is also needed when the current row was 0 and stays 0 but now holds
    // another run.
    const QSignalBlocker blocker(m_runTable);
    m_runTable->setRowCount(static_cast<int>(m_runs.size()));
    for (int row = 0; row < static_cast<int>(m_runs.size()); ++row) {
        const HistoryRun& run = m_runs[static_cast<std::size_t>(row)];
        setRow(m_runTable, row,
               {shownTime(run.started), shownTime(run.finished),
                run.outcome.empty() ? QStringLiteral("open (cut off)") : qs(run.outcome),
                QString::number(run.orderCount), qs(run.user), qs(run.machine), qs(run.system), qs(run.library)});
    }
    m_runTable->resizeColumnsToContents();
    m_runTable->setCurrentCell(m_runs.empty() ? -1 : 0, 0);
    showRun(m_runs.empty() ? -1 : 0);
}

void ExportHistoryDialog::showRun(int row)
{
    m_fileTable->setRowCount(0);
    m_orderTable->setRowCount(0);
    m_message->clear();
    // Row -1 stands for no current run, as after a search without a match. The details are emptied
    // before this test, so nothing of the former run stays on screen.
    if (row < 0 || row >= static_cast<int>(m_runs.size())) {
        return;
    }
    HistoryQuery query;
    // Looked up by id and not by position, since runs may have been added or dropped after the
    // list was read.
    query.run = m_runs[static_cast<std::size_t>(row)].id;
    std::vector<HistoryRun> found;
    try {
        found = ExportHistory::read(m_historyFile, query);
    } catch (const std::exception& error) {
        m_message->setText(QStringLiteral("The export history cannot be read: ") + qs(error.what()));
        return;
    }
    if (found.empty()) {
        return; // gone meanwhile (retention of another start)
    }
    const HistoryRun& run = found.front();
    m_message->setText(qs(run.message));

    m_fileTable->setRowCount(static_cast<int>(run.files.size()));
    for (int i = 0; i < static_cast<int>(run.files.size()); ++i) {
        const HistoryFile& file = run.files[static_cast<std::size_t>(i)];
        bool changed = false;
        const QString state = fileState(file, changed);
        setRow(m_fileTable, i, {qs(file.path), QString::number(file.bytes), qs(file.sha256), state});
        if (changed) {
            m_fileTable->item(i, FileState)
                ->setToolTip(QStringLiteral("The file is no longer as this run left it: a later run that carried it "
                                            "over, or another program, has changed it since."));
            for (int column = 0; column < m_fileTable->columnCount(); ++column) {
                m_fileTable->item(i, column)->setForeground(QBrush(Qt::darkRed));
                m_fileTable->item(i, column)->setBackground(QBrush(QColor(255, 230, 230)));
            }
        }
    }
    m_fileTable->resizeColumnsToContents();

    const QString orderFile = run.orderFile() ? qs(*run.orderFile()) : QStringLiteral("(none: Remove)");
    const QString searched = m_invoice->text().trimmed();
    m_orderTable->setRowCount(static_cast<int>(run.orders.size()));
    int searchedRow = -1;
    for (int i = 0; i < static_cast<int>(run.orders.size()); ++i) {
        const HistoryOrder& order = run.orders[static_cast<std::size_t>(i)];
        const QString invoice = QString::number(order.key.invoice);
        // Pounds get two decimals, 1234.5 as 1234.50; an order without pounds gets an empty cell
        // and not 0.00.
        setRow(m_orderTable, i,
               {invoice, QString::number(order.key.customer), QString::number(order.key.location),
                qs(order.key.date.toIso()), order.pounds ? QString::number(*order.pounds, 'f', 2) : QString(),
                orderFile});
        // Only the first match is kept, so an invoice with several orders in this run selects the
        // topmost one.
        if (searchedRow < 0 && invoice == searched) {
            searchedRow = i;
        }
    }
    m_orderTable->resizeColumnsToContents();
    if (searchedRow >= 0) {
        m_orderTable->selectRow(searchedRow);
        m_orderTable->scrollToItem(m_orderTable->item(searchedRow, 0));
    }
}

} // namespace mixorder
