#pragma once

#include "common/core/error.h"
#include "mixorder/core/orderkey.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// A file a run writes: bytes are appended and handed to the system at once; sync() puts them on disk.
class ExportOutput
{
public:
    virtual ~ExportOutput() = default;
    // Throws common::FileError (a full disk, for instance).
    virtual void append(std::string_view bytes) = 0;
    // Throws common::FileError.
    virtual void sync() = 0;
};

// Creates (or empties) a file for writing; nothing when it cannot be created (errno tells why).
using ExportOutputOpener = std::function<std::unique_ptr<ExportOutput>(const std::filesystem::path&)>;
ExportOutputOpener fileOutputOpener();
// What the run says when a file of its set cannot be created: "Error accessing " + the system's error
// number + " " + the path, the same for the main file, the formulas file and the journal.
std::string fileAccessError(int error, const std::filesystem::path& path);

// An earlier file set aside under its ".TMP" name, as the journal knows it: when it is deleted, it must
// still be the file whose lines the run carried over.
struct SetAsideFile
{
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;

    friend bool operator==(const SetAsideFile&, const SetAsideFile&) = default;
};
std::optional<SetAsideFile> setAsideFileAt(const std::filesystem::path& path) noexcept;

// Where one order's records lie in each working file of the set (main file first), and the checksum of
// those bytes.
struct JournalOrder
{
    OrderKey key;
    std::vector<std::uint64_t> before;
    std::vector<std::uint64_t> after;
    std::vector<std::uint32_t> checksums;
};

// The run's journal beside its files: what is on disk in the working files, so that a run cut off at
// any point (a killed process, a power cut, a full disk) can be finished from the files on disk without
// losing an order marked on the host and without keeping one that is not. Each entry is one line with
// a checksum of its own. The run syncs the working files, then the journal, before each step that
// cannot be undone: marking orders, renaming, deleting.
class ExportJournal final
{
public:
    explicit ExportJournal(std::unique_ptr<ExportOutput> output);

    // The run has begun on a set of `files` files: the earlier files may be set aside from now on.
    void begin(std::size_t files);
    // The lines about to be carried over: their length in each working file, and the earlier file
    // each one comes from (nothing where none was set aside).
    void carrying(const std::vector<std::uint64_t>& lengths, const std::vector<std::optional<SetAsideFile>>& earlier);
    // The working files hold every line carried over; their lengths and checksums.
    void carried(const std::vector<std::uint64_t>& lengths, const std::vector<std::uint32_t>& checksums);
    // An order's records are on disk in the working files; it may be marked once the journal is synced.
    void order(const JournalOrder& order);
    // The same for the orders of a group, in one write.
    void orders(const std::vector<JournalOrder>& orders);
    // What came of marking the orders from number `first` (counted from 0 in the journal) on.
    void settled(std::size_t first, const std::vector<bool>& marked);
    // The working files are complete and on disk; they take their final names next.
    void commit();
    // A file has appeared under the final name of file `file`: its working file takes the ".TMP" name.
    void keptAside(std::size_t file);
    void sync();

private:
    static void appendEntry(const std::string& entry, std::string& out);
    static std::string orderEntry(const JournalOrder& order);
    void write(const std::string& entry);
    std::unique_ptr<ExportOutput> m_output;
};

// What the recovery asks the host about the orders of a run that was cut off.
class MarkedOrders
{
public:
    virtual ~MarkedOrders() = default;
    // Whether the order is marked on the host; nothing when the host cannot tell.
    virtual std::optional<bool> isMarked(const OrderKey& key) = 0;
    // Whether an order that these lines of the main file name is marked on the host; nothing when the
    // host cannot tell or a line cannot be read.
    virtual std::optional<bool> anyMarked(const std::vector<std::string>& lines) = 0;
};

// Whether an order is marked on the host; nothing when the host cannot tell.
using MarkedQuery = std::function<std::optional<bool>(const OrderKey&)>;

// The files of a run that was cut off do not agree with its journal (or there is no journal for them),
// so they cannot be settled without losing what one of them holds; nothing has been changed.
class ExportFilesDisagree final : public common::Error
{
public:
    using Error::Error;
};

// What the recovery found and did.
struct ExportRecovery
{
    // A run had been cut off after it carried the earlier files over: its files were finished (cut back
    // to the last order that is marked on the host or whose marking is settled, synced) and given their
    // final names.
    std::vector<std::filesystem::path> finished;
    int ordersKept = 0;
    // A journal of a run that was cut off was found and settled (rolled back or finished); `kept` are
    // the orders it left in the files, in their order there.
    bool settledCutOffRun = false;
    std::vector<OrderKey> kept;
    // Orders in the finished files that the host has not marked; they will be offered again.
    std::vector<OrderKey> unmarked;
    // A file that stood only under its ".TMP" name got its final name back.
    std::vector<std::filesystem::path> restored;
    // An earlier file under its ".TMP" name that is no longer the one the run carried over: it is kept.
    std::vector<std::filesystem::path> keptEarlier;

    bool changedAnything() const noexcept { return !finished.empty() || !restored.empty(); }
    // Lines for the operator, empty when nothing was done.
    std::string message() const;
};

// Brings a file set (main file first) into a state between runs: finishes or rolls back a run that was
// cut off, as its journal tells, and gives a file that stands only under its ".TMP" name its final name
// back (unless `keepSetAside`: this program set it aside itself and holds its lines). Before it
// deletes or shortens anything it checks the working files against the journal (lengths, checksums of
// the carried lines and of every order kept) and asks the host about every order it would drop. The
// caller holds the set's lock. Throws ExportFilesDisagree, naming the files and what does not match,
// when they cannot be settled safely, and common::FileError when a file cannot be finished; nothing is
// deleted then. `host` may be nullptr: the host cannot tell.
ExportRecovery recoverExportFiles(const std::vector<std::filesystem::path>& finalNames, MarkedOrders* host,
                                  bool keepSetAside = false);
// The same with a host that answers for single orders only.
ExportRecovery recoverExportFiles(const std::vector<std::filesystem::path>& finalNames, const MarkedQuery& isMarked,
                                  bool keepSetAside = false);

// Gives the complete working files of a run their final names, the second file first (so that no
// batching file names a formula that no file holds), and then drops the earlier files they carried
// over. A file that has appeared under a final name meanwhile is not replaced: that working file takes
// the ".TMP" name instead, which the journal records first. Returns where the files are now, main file
// first. Throws common::FileError.
std::vector<std::filesystem::path> putInPlace(const std::vector<ExportFileNames>& names, ExportJournal& journal,
                                              const std::vector<std::optional<SetAsideFile>>& earlier);

} // namespace mixorder
