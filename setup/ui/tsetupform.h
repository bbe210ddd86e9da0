#pragma once

#include "common/core/prompts.h"
#include "setup/core/setupdialog.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace setup {

// The setup dialog of both programs (the variant decides which): a view of SetupState, to
// which every event is forwarded; the controls are mirrored from it after each one.
class TSetupForm final : public QDialog
{
    Q_OBJECT

public:
    TSetupForm(SetupState& state, common::Prompts& prompts, QWidget* parent = nullptr);

    // Shows the dialog modally; true when it was closed with OK.
    bool run();

    // The save-file dialog of Browse: given the file name and folder to open with, the chosen path
    // or nothing. Replaceable for tests.
    using ChooseFile =
        std::function<std::optional<std::string>(const std::string& fileName, const std::string& folder)>;
    void setChooseFile(ChooseFile choose) { m_chooseFile = std::move(choose); }

    SetupState& state() noexcept { return m_state; }
    // Puts the state into the controls.
    void mirror();

    QGroupBox* RadioGroup1;
    std::vector<QRadioButton*> mixerTypeButtons;
    QCheckBox* cbBaseFormula = nullptr;
    QCheckBox* CheckBox1;
    QCheckBox* cbExportDrugs = nullptr;
    QLabel* Label1;
    QComboBox* ComboBox1;
    QLabel* Label2;
    QComboBox* ComboBox2;
    QLabel* Label3;
    QLineEdit* MaskEdit1;
    QLabel* Label4;
    QLineEdit* Edit1;
    QPushButton* BitBtn3;
    QCheckBox* CheckBox2;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QStatusBar* StatusBar1;
    QPlainTextEdit* Memo1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs a handler with the wait cursor up, reporting a refused settings write.
    void handle(const std::function<void()>& handler);
    void FormShow();
    void BitBtn3Click();
    void BitBtn1Click();

    SetupState& m_state;
    common::Prompts& m_prompts;
    QButtonGroup* m_mixerTypes;
    ChooseFile m_chooseFile;
    int m_fieldTop = 0;
    bool m_mirroring = false;
};

} // namespace setup
