/*
 * Builds the parts of the export program, connects their callbacks and carries out the commands
 * that involve several of them. The constructor hooks the view, the selection list and the
 * connection to the session, which passes their changes on to one observer, if set. Connecting
 * opens the copies and lets selection and locations follow; showing the window first settles the
 * export files and then starts the view. The set of export files is worked out from the settings
 * at each use, so a changed setup takes effect without further steps.
 */
#include "mixorder/core/mixordersession.h"

#include "common/core/filesafety.h"
#include "common/core/formatting.h"
#include "common/core/settingskeys.h"

#include <algorithm>

namespace mixorder {

// The members are built in the order of their declaration in the class, so the state and the host
// settings exist before the connection that refers to them. The view gets a copy of the clock,
// because the body moves the original into the state. The history asks the state for the time at
// each call and so follows that clock.
MixorderSession::MixorderSession(HostConnection::DatabaseFactory factory, common::Prompts& prompts,
                                 std::filesystem::path settingsFile, Clock clock)
    : m_prompts(prompts), m_state(std::move(settingsFile)),
      m_connection(std::move(factory), prompts, m_state, m_hostSettings), m_view(m_connection, m_state, clock),
      m_selection(m_connection, m_view, prompts),
      m_history(m_state.programFolder() / ExportHistory::kFileName, [this] { return m_state.now(); }),
      m_export(m_connection, m_state, m_selection, m_formulas, prompts, m_history),
      m_appendData(m_connection, m_state, m_selection, prompts)
{
    m_state.setClock(std::move(clock));
    OpenOrdersView::Hooks hooks;
    hooks.selectionHoldsOrder = [this] { return m_selection.holdsOrder(); };
    hooks.removeAll = [this] { m_selection.removeAll(); };
    hooks.resetFormulaList = [this] {
        m_formulas.clear();
        tell(&SessionObserver::formulaListChanged, 1);
    };
    hooks.readBackAppendData = [this] { readBackAppendData(); };
    // Also the Refresh that the change check of Select Current offers.
    hooks.reconnected = [this] { tell(&SessionObserver::copiesReopened); };
    hooks.restorePreviousExport = [this] { restorePreviousExport(false); };
    hooks.restorePreviousExportAsking = [this] { restorePreviousExport(true); };
    // Records the removal together with the system, library, export type and main export file in
    // force at that moment; the file is an empty path when the settings give no usable set. The
    // returned text is the history's problem, empty if there is none.
    hooks.orderRemoved = [this](const OrderKey& key, double pounds) {
        const common::HostSettings& host = m_connection.hostSettings();
        const std::optional<ExportFileSet> files = exportFiles();
        m_history.orderRemoved(key, pounds,
                               HistoryRunStart{host.systemName, host.dataLibrary, m_state.expType(),
                                               files ? files->mainFile : std::filesystem::path()});
        return m_history.problemText();
    };
    m_view.setHooks(std::move(hooks));
    m_view.setChanged([this] { tell(&SessionObserver::sessionChanged); });
    m_selection.setChanged([this] { tell(&SessionObserver::sessionChanged); });
    // Remove All empties the formula list but for the formulas read back from the earlier formulas
    // file: the batching lines kept from that file name them, and the next run writes them first.
    m_selection.setFormulaListClear([this] {
        const auto& readBack = m_state.FormVals();
        // With 3 formulas read back and 8 in the list, 3 remain; with only 2 in the list, both
        // remain; with nothing read back, the list becomes empty.
        m_formulas.truncate(readBack ? std::min(readBack->size(), m_formulas.size()) : 0);
        tell(&SessionObserver::formulaListChanged, 2);
    });
    m_selection.setStatusLine(statusLine());
    m_appendData.setStatusLine(statusLine());
    m_connection.FeedDtlData.setCurrentChanged([this] { tell(&SessionObserver::currentRecordChanged); });
    // A close of the copies that failed is answered with a Refresh.
    m_connection.setCloseFailedHandler([this] { refresh(); });

    // Runs last, when all hooks and handlers above are in place.
    runCreationSteps();
}

void MixorderSession::runCreationSteps()
{
    m_state.readOnCreate();
    m_view.mainWindowCreated();
}

// Both handlers hold a pointer to this session. The connection is destroyed after the view and the
// selection list, so a failed close at that point would otherwise call refresh() on a view that is
// already gone.
MixorderSession::~MixorderSession()
{
    m_connection.setCloseFailedHandler(nullptr);
    m_connection.FeedDtlData.setCurrentChanged(nullptr);
}

void MixorderSession::setHostSettings(common::HostSettings settings)
{
    // Equal settings return early, so the observer hears only of real changes. Storing new ones
    // does not reconnect.
    if (settings == m_hostSettings) {
        return;
    }
    m_hostSettings = std::move(settings);
    tell(&SessionObserver::hostSettingsChanged);
}

HostConnection::StatusLine MixorderSession::statusLine()
{
    return [this](const std::string& text) { tell(&SessionObserver::statusText, text); };
}

bool MixorderSession::connect(const HostConnection::StatusLine& status)
{
    const bool connected = m_connection.newconnect(status ? status : statusLine());
    // These steps run after a failed connection too, so that the selection, the locations and the
    // front end match whatever state the copies are in.
    m_selection.FeedHdrOpened();
    m_view.takeLocationsFromConnection();
    tell(&SessionObserver::copiesReopened);
    return connected;
}

void MixorderSession::shown()
{
    // Comes before the view's step, which can read an earlier export file back: a run that was cut
    // off has to be settled before its files are read.
    putExportFilesInOrder();
    m_view.mainWindowShown();
    tellConnectionProblem();
}

bool MixorderSession::putExportFilesInOrder()
{
    // Holds the history problem already shown by this call, so that the recovery below repeats
    // nothing and reports only a text that differs from it.
    std::string told;
    if (!m_historyTrimmed) {
        // Set before the trimming, so it is tried once per session even if it reports a problem.
        // Later calls only do the recovery.
        m_historyTrimmed = true;
        m_history.removeOlderThan(historyDays(m_state.SettingsFile()));
        told = m_history.problemText();
        tellHistoryProblem();
    }
    m_exportFilesSettled = m_export.recoverAtStartup();
    if (m_history.problemText() != told) {
        tellHistoryProblem();
    }
    return m_exportFilesSettled;
}

void MixorderSession::tellHistoryProblem()
{
    if (const std::string text = m_history.problemText(); !text.empty()) {
        tell(&SessionObserver::statusText, text);
    }
}

void MixorderSession::tellConnectionProblem()
{
    if (m_connection.isConnected() || m_connection.lastFailure().empty()) {
        return;
    }
    const std::string& failure = m_connection.lastFailure();
    // Keeps only the first line of the failure; without a line break, find returns npos and substr
    // takes the whole text. A failure of "Login failed" followed by further lines is shown as "Not
    // connected: Login failed." and the hint.
    std::string cause = common::Trim(failure.substr(0, failure.find('\n')));
    if (!cause.empty() && cause.back() != '.') {
        cause += '.';
    }
    tell(&SessionObserver::statusText,
         "Not connected: " + cause + " File > Setup can choose another system or data library.");
}

void MixorderSession::refresh()
{
    m_view.refresh(statusLine());
}

std::optional<ExportFileSet> MixorderSession::exportFiles() const
{
    const std::string setting = m_state.exportFileSetting();
    if (common::Trim(setting).empty()) {
        return std::nullopt;
    }
    // The mixer type and the program folder decide, with the setting, which files belong to the
    // set. Callers get nothing for a blank setting, for one that yields no set and for an unusable
    // set, and need not tell these apart.
    std::optional<ExportFileSet> files = exportFileSet(m_state.mixerType(), setting, m_state.programFolder());
    if (files && unusableFileSet(*files)) {
        return std::nullopt; // the Export command says what is wrong with it
    }
    return files;
}

void MixorderSession::readBackAppendData()
{
    const std::optional<ExportFileSet> files = exportFiles();
    if (!m_readsBackAppendData || !files) {
        return;
    }
    ReadBackResult result = m_appendData.readBack(*files);
    // Without the question having been put, the formula list and the Clear Append Data state stay
    // as they are.
    if (!result.asked) {
        return;
    }
    for (FormulaEntry& entry : result.formulas) {
        // The clearing after Remove All keeps entries from the front of the list, as many as were
        // read back, so these formulas have to stand before those added later.
        m_formulas.add(std::move(entry));
    }
    m_clearAppendDataEnabled = result.clearAppendDataEnabled;
    tell(&SessionObserver::formulaListChanged, 1);
    tell(&SessionObserver::sessionChanged);
}

void MixorderSession::restorePreviousExport(bool ask)
{
    const std::optional<ExportFileSet> files = exportFiles();
    if (!files) {
        return;
    }
    if (ask) {
        // Asked only when a file waits under its ".TMP" name.
        const auto setAside = [](const std::filesystem::path& file) {
            return common::nodeKindOf(exportFileNames(file).setAside) != common::NodeKind::Missing;
        };
        const std::vector<std::filesystem::path> all = files->all();
        // The test for a waiting file comes first, so || puts the question only if there is
        // something to restore. Declining leaves the files untouched.
        if (std::none_of(all.begin(), all.end(), setAside) ||
            !m_prompts.confirm("Do you want to save previous order export file?")) {
            return;
        }
    }
    m_appendData.restorePreviousExport(*files);
}

ExportResult MixorderSession::exportOrders()
{
    ExportResult result = m_export.run();
    // Has to follow the run, since the run is what uses up the kept data that the lock protects.
    m_state.releaseExportLockWhenNothingKept();
    if (!result.historyProblem.empty()) {
        tell(&SessionObserver::statusText, result.historyProblem);
    }
    return result;
}

void MixorderSession::clearAppendData()
{
    m_appendData.clear(exportFiles());
    // Taken from the lines that are left and not simply set to false, so the command stays
    // available if some were kept.
    m_clearAppendDataEnabled = !m_state.AppendLines().empty();
    tell(&SessionObserver::sessionChanged);
}

void MixorderSession::setupConfirmed(bool reconnect)
{
    // The reconnection runs with the mixer type from before the dialog; the new one applies after it.
    if (reconnect) {
        connect();
        tellConnectionProblem();
    }
    // Has to come before the batch size is passed on, because DefaultBatchSize() is to give the
    // value from the confirmed setup.
    m_state.readAfterSetup();
    m_view.batchSizeChanged(std::to_string(m_state.DefaultBatchSize()));
}

} // namespace mixorder
