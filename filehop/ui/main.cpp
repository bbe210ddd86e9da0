#include "common/core/inifile.h"
#include "common/core/programfolder.h"
#include "common/core/regional.h"
#include "common/ui/messageboxprompts.h"
#include "filehop/core/filehopsession.h"
#include "filehop/core/startup.h"
#include "filehop/keychain/desktopsecretstore.h"
#include "filehop/ui/tfrmserver.h"
#include "filehop/ui/tfrmtransfersettings.h"
#include "host/hostfactory.h"
#include "setup/ui/shareddialogs.h"

#include <QApplication>

#include <exception>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Interface Client Transfer"));
    // The window may be hidden in the tray while a message box is open: closing that box must not end
    // the program, only closing the main window does.
    QApplication::setQuitOnLastWindowClosed(false);
    common::setRegionalFromSystemLocale();
    common::MessageBoxPrompts prompts;
    try {
        filehop::SystemClock clock;
        // Before the window, which reads the password from it on its worker thread until it has gone.
        const std::unique_ptr<filehop::SecretStore> secretStore = filehop::openDesktopSecretStore();
        filehop::FilehopSessionOptions options;
        options.programName = "filehop";
        options.userName = filehop::startupUserName();
        // Another filehop or filehop-cli on the folder: the message names it, and the program ends.
        filehop::FilehopSession session(common::SettingsFolder(), clock, std::move(options));
        if (!session.startupProblem().empty()) {
            prompts.showError(session.startupProblem());
        }
        // The shared setup dialog (the transfer client's variant) and the about box, built once.
        setup::SharedDialogs* dialogs = nullptr;
        filehop::TfrmServer::Hooks hooks;
        hooks.setupDialog = [&dialogs, &session](QWidget*) {
            if (dialogs == nullptr) {
                return false;
            }
            const setup::SetupOutcome outcome = dialogs->setupDialog(session.hostSettings());
            session.setHostSettings(outcome.settings);
            return outcome.accepted;
        };
        hooks.aboutBox = [&dialogs](QWidget*) {
            if (dialogs != nullptr) {
                dialogs->about();
            }
        };
        hooks.transferSettingsDialog = [&](QWidget* owner) {
            filehop::TfrmTransferSettings dialog(session.programFolder(), secretStore.get(), prompts, owner);
            return dialog.exec() == QDialog::Accepted;
        };
        session.cycle().setPasswordSources({{}, secretStore.get()});
        // The setup dialog lists the systems and libraries through them; they outlive the dialogs.
        const std::unique_ptr<host::HostPrograms> hostPrograms = host::createHostPrograms(session.programFolder());
        filehop::TfrmServer window(session, prompts, std::move(hooks));
        // Children of the window, so they go before it.
        const auto sharedDialogs = std::make_unique<setup::SharedDialogs>(
            setup::filehopSetupVariant(), session.programFolder(), *hostPrograms, prompts, &window);
        dialogs = sharedDialogs.get();
        QObject::connect(&window, &filehop::TfrmServer::closed, &application, &QApplication::quit);
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        prompts.showError(error.what());
        return 1;
    }
}
