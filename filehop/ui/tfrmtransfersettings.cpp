/*
 * Lets the user edit the transfer settings and writes back only those that differ from what was
 * loaded. The constructor builds the controls and calls FormShow, which reads the INI file into
 * m_loaded and fills the fields from it. On OK, each control's text is compared with m_loaded, the
 * differences are gathered in one change object, and that is applied in a single call. A rejected
 * value or a failed write shows a message and leaves the dialog open with the entries intact. The
 * password is handled apart: its field starts blank, and a label tells where the present one is
 * kept.
 */
#include "filehop/ui/tfrmtransfersettings.h"

#include "common/core/inifile.h"
#include "common/core/programfolder.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace filehop {

namespace {

QString qtext(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

} // namespace

// CustomizeWindowHint switches off the default window decorations, so only the title and the close
// button named here are requested. The store may be null; the prompts object is held by reference
// and must outlive the dialog.
TfrmTransferSettings::TfrmTransferSettings(std::filesystem::path programFolder, SecretStore* store,
                                           common::Prompts& prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      EditHost(lineEdit(this, "EditHost")), EditPort(lineEdit(this, "EditPort")), EditUser(lineEdit(this, "EditUser")),
      EditPassword(lineEdit(this, "EditPassword")), LabelPassword(new QLabel(this)),
      EditInterval(lineEdit(this, "EditInterval")), EditArea(lineEdit(this, "EditArea")),
      EditDataLib(lineEdit(this, "EditDataLib")),
      CheckTLS(new QCheckBox(QStringLiteral("Use explicit &TLS (AUTH TLS)"), this)),
      EditCAFile(lineEdit(this, "EditCAFile")), BtnCAFile(new QPushButton(QStringLiteral("&Browse..."), this)),
      RadioPassive(new QRadioButton(QStringLiteral("&Passive (the client connects)"), this)),
      RadioActive(new QRadioButton(QStringLiteral("&Active (the server connects back)"), this)),
      BtnOK(new QPushButton(QStringLiteral("OK"), this)), BtnCancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_programFolder(std::move(programFolder)), m_store(store), m_prompts(prompts)
{
    setObjectName(QStringLiteral("frmTransferSettings"));
    setWindowTitle(QStringLiteral("Transfer Settings"));
    LabelPassword->setObjectName(QStringLiteral("LabelPassword"));
    CheckTLS->setObjectName(QStringLiteral("CheckTLS"));
    BtnCAFile->setObjectName(QStringLiteral("BtnCAFile"));
    RadioPassive->setObjectName(QStringLiteral("RadioPassive"));
    RadioActive->setObjectName(QStringLiteral("RadioActive"));
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

    EditPassword->setEchoMode(QLineEdit::Password);
    LabelPassword->setWordWrap(true);
    EditPort->setMaximumWidth(80);
    EditInterval->setMaximumWidth(80);
    EditArea->setMaximumWidth(120);
    EditDataLib->setMaximumWidth(120);

    auto* grid = new QGridLayout;
    int row = 0;
    // Adds one captioned row and moves on to the next. Without an extra widget the field spans
    // columns 1 and 2; with one, such as the browse button, it takes column 1 and leaves column 2
    // to the button. The buddy link lets the caption's mnemonic key focus the field.
    const auto addRow = [&](const QString& label, QWidget* field, QWidget* extra = nullptr) {
        auto* caption = new QLabel(label, this);
        caption->setBuddy(field);
        grid->addWidget(caption, row, 0, Qt::AlignRight);
        grid->addWidget(field, row, 1, 1, extra == nullptr ? 2 : 1);
        if (extra != nullptr) {
            grid->addWidget(extra, row, 2);
        }
        ++row;
    };
    addRow(QStringLiteral("&Host:"), EditHost);
    addRow(QStringLiteral("P&ort:"), EditPort);
    addRow(QStringLiteral("&User:"), EditUser);
    addRow(QStringLiteral("Pass&word:"), EditPassword);
    grid->addWidget(LabelPassword, row++, 1, 1, 2);
    grid->addWidget(CheckTLS, row++, 1, 1, 2);
    addRow(QStringLiteral("&CA file:"), EditCAFile, BtnCAFile);
    auto* modes = new QVBoxLayout;
    modes->addWidget(RadioPassive);
    modes->addWidget(RadioActive);
    auto* modeCaption = new QLabel(QStringLiteral("Data connection:"), this);
    // The caption and the two radio buttons share a row, so row is advanced only in the second
    // call.
    grid->addWidget(modeCaption, row, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addLayout(modes, row++, 1, 1, 2);
    addRow(QStringLiteral("&Interval (s):"), EditInterval);
    addRow(QStringLiteral("A&rea:"), EditArea);
    addRow(QStringLiteral("&Data library:"), EditDataLib);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    BtnOK->setDefault(true);
    setMinimumWidth(460);

    connect(BtnOK, &QPushButton::clicked, this, &TfrmTransferSettings::BtnOKClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnCAFile, &QPushButton::clicked, this, &TfrmTransferSettings::BtnCAFileClick);
    // Disabling keeps the text, and fieldText reads it regardless, so switching TLS off does not
    // clear the stored CA file path.
    connect(CheckTLS, &QCheckBox::toggled, this, [this](bool on) {
        EditCAFile->setEnabled(on);
        BtnCAFile->setEnabled(on);
    });

    // The default chooser captures this and opens at the current path. Cancelling gives an empty
    // string, which becomes nullopt so that the caller can tell it from a choice.
    m_chooseFile = [this](const std::string& current) -> std::optional<std::string> {
        const QString chosen =
            QFileDialog::getOpenFileName(this, QStringLiteral("Certificate authorities (PEM)"), qtext(current),
                                         QStringLiteral("PEM files (*.pem *.crt);;All files (*)"));
        if (chosen.isEmpty()) {
            return std::nullopt;
        }
        return chosen.toStdString();
    };
    // Comes last because it fills the controls and reads m_programFolder and m_store.
    FormShow();
}

void TfrmTransferSettings::FormShow()
{
    const common::IniFile ini(common::FilehopIniPath(m_programFolder));
    m_loaded = TransferSettings::read(ini);
    for (const TransferSetting setting : AllTransferSettings) {
        // Tls and Passive have no line edit, so fieldOf gives null and they are set below. The
        // password is skipped so that it is not loaded into the field.
        if (QLineEdit* field = fieldOf(setting); field != nullptr && setting != TransferSetting::Password) {
            field->setText(qtext(m_loaded.text(setting)));
        }
    }
    CheckTLS->setChecked(m_loaded.tls);
    // Set here as well as in the toggled handler, because toggled fires only on a change: a new
    // check box is already unchecked, so loading TLS as off sends no signal and would leave both
    // controls enabled.
    EditCAFile->setEnabled(m_loaded.tls);
    BtnCAFile->setEnabled(m_loaded.tls);
    // The two buttons share a parent and so exclude each other. Setting both covers either value,
    // since unchecking the checked one of such a group has no effect by itself.
    RadioPassive->setChecked(m_loaded.passive);
    RadioActive->setChecked(!m_loaded.passive);
    EditPassword->clear();

    const PasswordSources sources{{}, m_store};
    // A new password goes to the store only if there is one and it is running; otherwise the label
    // names the INI file's "PWD" entry.
    const bool toStore = m_store != nullptr && m_store->running();
    const std::string newPlace = toStore ? m_store->description() : "\"PWD\" of " + ini.path().filename().string();
    std::string state;
    try {
        // Only the first place found is named. If the look-up fails, its message takes the place
        // of the state text and the dialog still opens, so the other settings can be edited.
        const std::vector<FoundPassword> places = passwordPlaces(ini, sources);
        state = places.empty() ? "No password is set." : "The password is kept in " + places.front().where + ".";
        EditPassword->setPlaceholderText(places.empty() ? QStringLiteral("not set") : QStringLiteral("unchanged"));
    } catch (const common::Error& error) {
        state = error.what();
    }
    LabelPassword->setText(qtext(state + " Leave the field empty to keep it; a new one goes to " + newPlace + "."));
}

// Gives the line edit of a setting, or null for the two that are shown as a check box and radio
// buttons. Callers must allow for null.
QLineEdit* TfrmTransferSettings::fieldOf(TransferSetting setting) const
{
    switch (setting) {
    case TransferSetting::Host:
        return EditHost;
    case TransferSetting::Port:
        return EditPort;
    case TransferSetting::User:
        return EditUser;
    case TransferSetting::Password:
        return EditPassword;
    case TransferSetting::Interval:
        return EditInterval;
    case TransferSetting::Area:
        return EditArea;
    case TransferSetting::DataLibrary:
        return EditDataLib;
    case TransferSetting::CaFile:
        return EditCAFile;
    case TransferSetting::Tls:
    case TransferSetting::Passive:
        break;
    }
    return nullptr;
}

// Gives the control's state in the text form that BtnOKClick compares with m_loaded.text(), so
// "yes" and "no" must match the spelling used there. A new setting without a line edit needs a
// case of its own here, because the default branch dereferences the result of fieldOf.
QString TfrmTransferSettings::fieldText(TransferSetting setting) const
{
    switch (setting) {
    case TransferSetting::Tls:
        return CheckTLS->isChecked() ? QStringLiteral("yes") : QStringLiteral("no");
    case TransferSetting::Passive:
        return RadioPassive->isChecked() ? QStringLiteral("yes") : QStringLiteral("no");
    default:
        return fieldOf(setting)->text();
    }
}

// Works in two stages: first every changed setting is collected, and only when none was refused is
// anything written. With port "21" loaded, an untouched field adds nothing, while "2121" is passed
// to change.set. The text is not trimmed, so an added space also counts as a change.
void TfrmTransferSettings::BtnOKClick()
{
    TransferSettingsChange change;
    try {
        for (const TransferSetting setting : AllTransferSettings) {
            const std::string text = fieldText(setting).toStdString();
            // Only what was changed is written; an empty password field keeps the password. A host that
            // is still empty is refused: without one nothing is ever sent.
            const bool changed =
                setting == TransferSetting::Password
                    ? !text.empty()
                    : text != m_loaded.text(setting) || (setting == TransferSetting::Host && text.empty());
            if (changed) {
                change.set(setting, text);
            }
        }
    } catch (const TransferSettingError& error) {
        m_prompts.showError(error.what());
        // The error may name no setting, or one without a line edit; then the message alone is
        // shown. Otherwise the text is selected, so that typing replaces the refused value.
        if (QWidget* field = error.setting() ? fieldOf(*error.setting()) : nullptr; field != nullptr) {
            field->setFocus();
            if (auto* edit = qobject_cast<QLineEdit*>(field)) {
                edit->selectAll();
            }
        }
        return;
    }
    // Without changes the file is not written and the dialog simply closes with OK.
    if (!change.empty()) {
        common::IniFile ini(common::FilehopIniPath(m_programFolder));
        try {
            applyTransferSettings(ini, change, m_store);
        } catch (const common::Error& error) {
            m_prompts.showError(error.what());
            // m_loaded is left as it was, so another OK compares with the same values and collects
            // the same changes again.
            return;
        }
    }
    accept();
}

void TfrmTransferSettings::BtnCAFileClick()
{
    // Only the field is changed here; the path is saved with the rest on OK. A cancelled choice
    // leaves the field alone.
    if (const std::optional<std::string> chosen = m_chooseFile(EditCAFile->text().toStdString())) {
        EditCAFile->setText(qtext(*chosen));
    }
}

} // namespace filehop
