#pragma once

#include "common/core/prompts.h"
#include "filehop/core/transfersettings.h"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace filehop {

// File > "&Transfer Settings...": the FTP settings of "FILEHOP.INI" (TransferSettings), checked and
// written as `filehop-cli settings set` does. The password field stays empty: a text typed into it
// replaces the password, in the desktop's secret store when one runs.
class TfrmTransferSettings final : public QDialog
{
    Q_OBJECT

public:
    TfrmTransferSettings(std::filesystem::path programFolder, SecretStore* store, common::Prompts& prompts,
                         QWidget* parent = nullptr);

    // The open-file dialog of the CA file's button: the chosen path or nothing. Replaceable for tests.
    using ChooseFile = std::function<std::optional<std::string>(const std::string& current)>;
    void setChooseFile(ChooseFile choose) { m_chooseFile = std::move(choose); }

    QLineEdit* EditHost;
    QLineEdit* EditPort;
    QLineEdit* EditUser;
    QLineEdit* EditPassword;
    QLabel* LabelPassword;
    QLineEdit* EditInterval;
    QLineEdit* EditArea;
    QLineEdit* EditDataLib;
    QCheckBox* CheckTLS;
    QLineEdit* EditCAFile;
    QPushButton* BtnCAFile;
    QRadioButton* RadioPassive;
    QRadioButton* RadioActive;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;

    // Fills the controls from the file; done once as the dialog is made.
    void FormShow();
    // Checks and writes what changed; the dialog closes only when everything was written.
    void BtnOKClick();
    void BtnCAFileClick();

private:
    QLineEdit* fieldOf(TransferSetting setting) const;
    QString fieldText(TransferSetting setting) const;

    std::filesystem::path m_programFolder;
    SecretStore* m_store;
    common::Prompts& m_prompts;
    TransferSettings m_loaded;
    ChooseFile m_chooseFile;
};

} // namespace filehop
