#pragma once

#include "common/core/hostsettings.h"
#include "common/core/prompts.h"
#include "mixorder/core/appenddata.h"
#include "mixorder/core/exporthistory.h"
#include "mixorder/core/exportrun.h"
#include "mixorder/core/formulalist.h"
#include "mixorder/core/hostconnection.h"
#include "mixorder/core/mixorderstate.h"
#include "mixorder/core/openordersview.h"
#include "mixorder/core/selectionlist.h"

#include <filesystem>
#include <optional>
#include <string>

namespace mixorder {

// What a session tells the front end that shows it (the main window). Every method may be called in
// the middle of a command; the front end decides when it shows the outcome.
class SessionObserver
{
public:
    virtual ~SessionObserver() = default;

    // Something the front end mirrors has changed: buttons, locations, the selection list.
    virtual void sessionChanged() {}
    // The current record of the header or the line copy has moved.
    virtual void currentRecordChanged() {}
    // A progress text of a (re)connection or a Refresh, or where an earlier export file went.
    virtual void statusText(const std::string& text) { (void)text; }
    // The copies were opened again: their fields, and so the grid titles, may differ.
    virtual void copiesReopened() {}
    // The formula list was emptied (shown as `emptyRows` empty rows) or filled from a formulas file.
    virtual void formulaListChanged(int emptyRows) { (void)emptyRows; }
    // The system or the data library changed (start-up, the setup dialog); the connection uses them
    // from its next (re)connection.
    virtual void hostSettingsChanged() {}
};

// The export program's core for one run of the program: the program-wide state, the host connection
// with its copies, the open-orders view, the selection list and the export run, wired to each other
// once, here. The main window and mixorder-cli each make one session and forward their commands to it.
class MixorderSession final
{
public:
    // Runs the creation steps of the main window: the settings are read, the date is yesterday and
    // the batch size is the one of the settings. `clock` is the program's clock (tests fix it).
    MixorderSession(HostConnection::DatabaseFactory factory, common::Prompts& prompts,
                    std::filesystem::path settingsFile, Clock clock);
    ~MixorderSession();
    MixorderSession(const MixorderSession&) = delete;
    MixorderSession& operator=(const MixorderSession&) = delete;

    // The creation steps, which the constructor has run; again after the settings file was written.
    void runCreationSteps();

    // The one front end that shows the session; nullptr for none.
    void setObserver(SessionObserver* observer) noexcept { m_observer = observer; }

    // The host system and data library of this run: empty until the caller sets them (from the settings
    // file, or as the setup dialog left them). The connection reads them from here.
    const common::HostSettings& hostSettings() const noexcept { return m_hostSettings; }
    void setHostSettings(common::HostSettings settings);

    // (Re)connects and opens the copies; the selection list and the location list follow them. The
    // progress texts go to `status` (the splash window at start-up), else to the observer. False when
    // the connection failed (the message has been shown).
    bool connect(const HostConnection::StatusLine& status = {});
    // The steps when the main window is shown: the export files are put in order, the view applied and
    // an earlier export file read back.
    void shown();
    // The first of them alone: a run that was cut off is finished, a file set aside gets its name back.
    // False, after the message, when they could not be put in order: they disagree with the journal of
    // the run that was cut off, or a file cannot be finished.
    // At a start, the history also drops the runs older than "HistoryDays".
    bool putExportFilesInOrder();
    // What the last of these tries came to.
    bool exportFilesSettled() const noexcept { return m_exportFilesSettled; }
    // The Refresh command.
    void refresh();
    // After a confirmed setup: reconnects when the host settings changed, then reads the settings
    // that the setup may have changed.
    void setupConfirmed(bool reconnect);
    // The Export command. The export lock goes with the run once it has carried what was kept.
    ExportResult exportOrders();
    // The Close command's steps before the window closes: a file set aside under its ".TMP" name is
    // offered back ("Do you want to save previous order export file?"), the connection ends.
    void closeCommand() { m_view.closeCommand(); }
    // "&Clear Append Data": the lines kept from the earlier export file are dropped and the file set
    // aside goes into the folder "Discarded".
    void clearAppendData();
    bool clearAppendDataEnabled() const noexcept { return m_clearAppendDataEnabled; }

    // Whether the steps when the main window is shown read an earlier export file back (with the
    // question whether to append to it). mixorder-cli turns it off for commands that only look.
    void setReadsBackAppendData(bool on) noexcept { m_readsBackAppendData = on; }

    // The export files of the mixer type as the settings name them; nothing when the setting names
    // no file set that a run could write.
    std::optional<ExportFileSet> exportFiles() const;

    MixorderState& state() noexcept { return m_state; }
    HostConnection& connection() noexcept { return m_connection; }
    OpenOrdersView& view() noexcept { return m_view; }
    SelectionList& selection() noexcept { return m_selection; }
    ExportRun& exportRun() noexcept { return m_export; }
    ExportHistory& history() noexcept { return m_history; }
    AppendData& appendData() noexcept { return m_appendData; }
    const FormulaList& formulaList() const noexcept { return m_formulas; }
    common::Prompts& prompts() noexcept { return m_prompts; }

private:
    HostConnection::StatusLine statusLine();
    // The status line says what keeps the program from the host, and where to mend it.
    void tellConnectionProblem();
    void readBackAppendData();
    void restorePreviousExport(bool ask);
    // The status line says so when the export history could not be written.
    void tellHistoryProblem();
    template <typename Method, typename... Args> void tell(Method method, Args&&... args)
    {
        if (m_observer != nullptr) {
            (m_observer->*method)(std::forward<Args>(args)...);
        }
    }

    common::Prompts& m_prompts;
    SessionObserver* m_observer = nullptr;
    common::HostSettings m_hostSettings;
    MixorderState m_state;
    HostConnection m_connection;
    OpenOrdersView m_view;
    SelectionList m_selection;
    FormulaList m_formulas;
    ExportHistory m_history;
    ExportRun m_export;
    AppendData m_appendData;
    bool m_clearAppendDataEnabled = false;
    bool m_readsBackAppendData = true;
    bool m_exportFilesSettled = true;
    bool m_historyTrimmed = false;
};

} // namespace mixorder
