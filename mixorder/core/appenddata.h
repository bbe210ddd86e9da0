#pragma once

#include "common/core/date.h"
#include "common/core/filesafety.h"
#include "common/core/prompts.h"
#include "mixorder/core/appendline.h"
#include "mixorder/core/exportrun.h"
#include "mixorder/core/formulalist.h"
#include "mixorder/core/hostconnection.h"
#include "mixorder/core/mixorderstate.h"
#include "mixorder/core/selectionlist.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mixorder {

// What the read-back did.
struct ReadBackResult
{
    bool asked = false;    // the question about appending was put
    bool appended = false; // answered Yes and the files were set aside under their ".TMP" names
    int ordersSelected = 0;
    // The entries of the earlier WEM formulas file, one per line, for the formula list. Handed out
    // once: when a Refresh inside the read-back read the files back again, they went with that result.
    std::vector<FormulaEntry> formulas;
    // "&Clear Append Data" is to be enabled: lines of the earlier file are kept for the next run.
    bool clearAppendDataEnabled = false;
};

// What the restore step did.
struct RestoreResult
{
    std::vector<std::filesystem::path> restored; // final names that have their file back
    // Files under both names: both are kept (the later ".TMP" file may hold orders the other lacks).
    std::vector<std::filesystem::path> keptBoth;
    bool refused = false; // another program holds the files
};

// The orders the lines of an export file name, and how many of them the host has marked.
struct MarkedOrderCount
{
    int orders = 0;
    std::optional<int> marked; // nothing when the host could not tell
};
// Counts with one grouped question to the host, not one per order. A line whose key cannot be read
// names no order here.
MarkedOrderCount markedOrdersOf(HostConnection& connection, const std::vector<std::string>& lines,
                                const MixerFlags& mixerType);

// The earlier export file between runs: the read-back of start-up and Refresh, which offers to append
// to it, sets it aside, selects its orders that are still open and keeps its other lines for the next
// run; the restore step of Close and Refresh; and "&Clear Append Data". Every file change is made
// under the export lock, which the program keeps from the Yes of the read-back for as long as it keeps
// the file set aside or lines of it. An answer of the operator never deletes an export file: a file
// that is not to be appended to goes into the folder "Discarded" beside it.
class AppendData final
{
public:
    AppendData(HostConnection& connection, MixorderState& state, SelectionList& selection, common::Prompts& prompts);

    // Where the read-back and Clear Append Data say what became of the earlier files (the status bar).
    void setStatusLine(HostConnection::StatusLine status) { m_status = std::move(status); }

    // ReadBackAppendData for the files of the mixer type.
    ReadBackResult readBack(const ExportFileSet& files);
    // RestorePreviousExport: a file that stands only under its ".TMP" name gets its final name back.
    // When it is back (or none was set aside), what the read-back kept of it is dropped.
    RestoreResult restorePreviousExport(const ExportFileSet& files);
    // Clear Append Data: the kept lines are dropped, and the files the read-back set aside, which then
    // nothing carries on, go into the folder "Discarded" at once. Nothing changes when the files set
    // aside cannot be moved (the message says why).
    void clear(const std::optional<ExportFileSet>& files);

private:
    struct LineSearch;

    ReadBackResult readBackLocked(const ExportFileSet& files, int generation);
    bool setAside(const std::filesystem::path& finalName, std::vector<std::string>& lines);
    // Moves the files of the set (under their ".TMP" names when `setAside`) into "Discarded", the main
    // file first and the WEM formulas file only after it, and says where they went. False, after the
    // message, when the main file could not be moved.
    bool discard(const ExportFileSet& files, bool setAside);
    LineSearch searchFor(const std::vector<std::string>& lines, const MixerFlags& mixerType);
    void selectOrdersOf(const std::filesystem::path& setAsideFile, const std::vector<std::string>& lines,
                        const MixerFlags& mixerType, ReadBackResult& result, int generation);
    bool findOrder(const AppendLineKey& key, const LineSearch& search);
    // Whether the header copy holds the order; it becomes the current record.
    bool inView(const OrderKey& key);
    void switchHeaderFilterOn();

    HostConnection& m_connection;
    MixorderState& m_state;
    SelectionList& m_selection;
    common::Prompts& m_prompts;
    HostConnection::StatusLine m_status = [](const std::string&) {};
    // Counts read-backs and restores, so that a read-back sees when one ran inside it (a Refresh started
    // by the change check of Select Current runs the restore and the read-back again, under the lock the
    // outer read-back holds).
    int m_generation = 0;
    ReadBackResult m_lastResult;
};

} // namespace mixorder
