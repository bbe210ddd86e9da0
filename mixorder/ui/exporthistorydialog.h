#pragma once

#include "mixorder/core/exporthistory.h"

#include <QDialog>

#include <filesystem>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QTableWidget;

namespace mixorder {

// File > "Export History...": the runs of the export history, newest first, with a search by
// invoice; the selected run's files and orders below. A file that is still there is checked against
// the SHA-256 the run recorded, and marked when another program has changed it since.
class ExportHistoryDialog final : public QDialog
{
    Q_OBJECT

public:
    // The columns of the files table; "State" says whether the file is as the run left it.
    enum FileColumn
    {
        FilePath,
        FileBytes,
        FileSha256,
        FileState,
    };

    explicit ExportHistoryDialog(std::filesystem::path historyFile, QWidget* parent = nullptr);

    // Lists the runs again, with the invoice of the search field (none when it is empty).
    void reload();

private:
    void showRun(int row);

    std::filesystem::path m_historyFile;
    std::vector<HistoryRun> m_runs; // newest first, as listed
    QLineEdit* m_invoice = nullptr;
    QLabel* m_problem = nullptr;
    QTableWidget* m_runTable = nullptr;
    QLabel* m_message = nullptr;
    QTableWidget* m_fileTable = nullptr;
    QTableWidget* m_orderTable = nullptr;
};

} // namespace mixorder
