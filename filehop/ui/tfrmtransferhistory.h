#pragma once

#include <QDialog>

#include <filesystem>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace filehop {

// The "History" view: the files the transfer jobs took, newest first, from the transfer history, with
// a search by file name (any part of the own name, the name on the server or the local path). It only
// reads the history, on a connection of its own, so it can stay open while the cycle runs.
class TfrmTransferHistory final : public QDialog
{
    Q_OBJECT

public:
    // Entries the list shows at most: the newest ones.
    static constexpr int kMaxRows = 2000;

    // The columns of Grid, left to right.
    enum Column
    {
        ColTime,
        ColOutcome,
        ColLocalName,
        ColServerName,
        ColBytes,
        ColServer,
        ColServerFolder,
        ColHostProgram,
        ColDetail, // the host program's reply, or why the file was not sent
        ColLocalPath,
        ColArchiveCopy,
        ColSha256,
        ColumnCount
    };

    explicit TfrmTransferHistory(std::filesystem::path historyFile, QWidget* parent = nullptr);

    QLineEdit* EditFile;
    QTableWidget* Grid;
    QLabel* LabelCount;
    QPushButton* BtnRefresh;
    QPushButton* BtnClose;

    // Reads the history again with the search as it stands.
    void Refresh();

private:
    std::filesystem::path m_historyFile;
};

} // namespace filehop
