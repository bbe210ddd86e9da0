#pragma once

#include "mixorder/core/orderkey.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mixorder {

// The names one export file goes by. The mixer takes the final name; an earlier file that a run carries
// over (or that start-up set aside to append to) waits under the ".TMP" name; the run writes its new
// file under a hidden working name that no mixer picks up, and gives it the final name only when it is
// complete and on disk.
struct ExportFileNames
{
    std::filesystem::path finalName; // "FeedOrd.csv"
    std::filesystem::path setAside;  // "FeedOrd.TMP"
    std::filesystem::path working;   // ".FeedOrd.csv.new"
};
ExportFileNames exportFileNames(const std::filesystem::path& finalName);

// The lock that lets one run at a time write a file set, and the journal of the run that writes it,
// both named after the set's main file and hidden beside it.
std::filesystem::path exportLockFile(const std::filesystem::path& mainFile);
std::filesystem::path exportJournalFile(const std::filesystem::path& mainFile);

// A file a run writes.
class ExportOutput
{
public:
    virtual ~ExportOutput() = default;
    virtual std::ostream& stream() = 0;
    // Bytes handed on so far, after a flush; nothing when the stream cannot tell.
    virtual std::optional<std::uintmax_t> position() = 0;
    // Flushes, syncs the file to disk and closes it. Throws common::FileError.
    virtual void finish() = 0;
    // Closes the file after a failure; never throws. What it holds is sorted out by the recovery.
    virtual void abandon() noexcept = 0;
};

// Creates (or empties) a file for writing; nothing when it cannot be created (errno tells why).
using ExportOutputOpener = std::function<std::unique_ptr<ExportOutput>(const std::filesystem::path&)>;
ExportOutputOpener fileOutputOpener();

// The run's journal beside its files: what is safely in the working files, so that a run cut off at
// any point (a crash, a full disk, a killed process) can be finished from the files on disk without
// losing an order marked on the host and without keeping one that is not. Each entry is handed to the
// operating system before the step it announces.
class ExportJournal final
{
public:
    explicit ExportJournal(std::unique_ptr<ExportOutput> output);

    // The run has begun: the earlier files may be set aside from now on.
    void begin();
    // The working files hold every line carried over from earlier files; their lengths.
    void carried(const std::vector<std::uintmax_t>& lengths);
    // An order's records lie between `before` and `after` in each working file; it is marked next.
    void order(const OrderKey& key, const std::vector<std::uintmax_t>& before,
               const std::vector<std::uintmax_t>& after);
    // What came of the marking announced last.
    void marked(bool success);
    // The working files are complete and on disk; they take their final names next.
    void commit();
    // A file has appeared under a final name: the working file takes the ".TMP" name instead.
    void keptAside();
    void close() noexcept;

private:
    void write(const std::string& entry);
    std::unique_ptr<ExportOutput> m_output;
};

// Gives a complete working file its final name, and drops the earlier file it carried over. A file that
// has appeared under the final name meanwhile is not replaced: the working file then takes the ".TMP"
// name (whose earlier content it holds), which the journal records first. Returns where the file is now.
// Throws common::FileError.
std::filesystem::path putInPlace(const ExportFileNames& names, ExportJournal* journal, bool alreadyAside = false);

// Whether an order is marked on the host; nothing when the host cannot tell.
using MarkedQuery = std::function<std::optional<bool>(const OrderKey&)>;

// What the recovery found and did.
struct ExportRecovery
{
    // A run had been cut off after it carried the earlier files over: its files were finished (cut back
    // to the last order whose marking is settled, synced) and given their final names.
    std::vector<std::filesystem::path> finished;
    int ordersKept = 0;
    // A file that stood only under its ".TMP" name got its final name back.
    std::vector<std::filesystem::path> restored;

    bool changedAnything() const noexcept { return !finished.empty() || !restored.empty(); }
    // A line for the operator, empty when nothing was done.
    std::string message() const;
};

// Brings a file set (main file first) into a state between runs: finishes or rolls back a run that was
// cut off, as its journal tells, and gives a file that stands only under its ".TMP" name its final name
// back (unless `keepSetAside`: this program set it aside itself and holds its lines). The caller holds
// the set's lock. Throws common::FileError when a file cannot be finished; nothing is deleted then.
ExportRecovery recoverExportFiles(const std::vector<std::filesystem::path>& finalNames, const MarkedQuery& isMarked,
                                  bool keepSetAside = false);

} // namespace mixorder
