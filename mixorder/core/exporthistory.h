#pragma once

#include "common/core/date.h"
#include "common/core/inifile.h"
#include "mixorder/core/exportfiles.h"
#include "mixorder/core/mixorderstate.h"
#include "mixorder/core/orderkey.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {
class SqliteDatabase;
}

namespace mixorder {

// How a run of the history ended. A run that is still open (cut off, and not yet completed by the
// recovery of the next start) has none.
inline constexpr std::string_view kOutcomeComplete = "complete";
inline constexpr std::string_view kOutcomeFailed = "failed";
inline constexpr std::string_view kOutcomeRecovered = "recovered";
// The Remove button: one order marked on the host without being written into a file.
inline constexpr std::string_view kOutcomeRemoved = "removed";

// Days a run is kept: "HistoryDays" of the settings; 400 when it is missing, 0, negative or no number;
// at most kMaxHistoryDays (about 270 years).
inline constexpr int kMaxHistoryDays = 100000;
int historyDays(const common::IniFile& settings);

// One file of a run, as the run left it.
struct HistoryFile
{
    std::string path;
    std::int64_t bytes = 0;
    std::string sha256;
};

// One order of a run: written into the run's main file (or, for Remove, marked without a file).
struct HistoryOrder
{
    OrderKey key;
    std::optional<double> pounds;
};

struct HistoryRun
{
    std::int64_t id = 0;
    std::string started;  // "YYYY-MM-DDTHH:MM:SS", local time
    std::string finished; // empty while the run is open
    std::string user;
    std::string machine;
    std::string system;
    std::string library;
    int mixerType = 0;
    std::string outcome; // empty while the run is open
    std::string message;
    std::vector<HistoryFile> files; // main file first
    std::vector<HistoryOrder> orders;
    std::int64_t orderCount = 0; // all orders of the run, whatever the query

    // The file the orders went to (the main file); nothing for a run without files.
    std::optional<std::string> orderFile() const
    {
        return files.empty() ? std::nullopt : std::optional<std::string>(files.front().path);
    }
};

// Which runs to read: those that wrote or removed `invoice` (their other orders left out), those
// started on or after `since`, the run `run` alone; with their orders or only their count.
struct HistoryQuery
{
    std::optional<std::int64_t> invoice;
    std::optional<common::Date> since;
    std::optional<std::int64_t> run;
    bool withOrders = true;
};

// What a run is and who runs it, as recorded when it starts.
struct HistoryRunStart
{
    std::string system;
    std::string library;
    int mixerType = 0;
    std::filesystem::path mainFile; // the final name of the set's main file: it finds a run cut off
};

// "2026-12-14T16:05:09"
std::string historyTime(const LocalTime& time);

// The export history, "history.sqlite" in the settings folder: every run with who ran it, its files
// with their SHA-256, and the orders each wrote or removed. Recording never throws: a history that
// cannot be written (locked, full disk, read-only) must not stop an export. Each failure is kept as
// problem() until a later record succeeds; within a run, the first failure ends the recording of that
// run, so a locked database costs one wait, not one per group. A damaged file found at the start of a
// run (or of the program) is set aside as "history.damaged-YYYY-MM-DDTHHMMSS.sqlite", never deleted,
// and a new history begun; the status text says so once.
class ExportHistory final
{
public:
    static constexpr std::string_view kFileName = "history.sqlite";
    // Another program holding the database is waited for this long.
    static constexpr int kBusyMilliseconds = 2000;

    ExportHistory(std::filesystem::path file, Clock clock);
    ~ExportHistory();
    ExportHistory(const ExportHistory&) = delete;
    ExportHistory& operator=(const ExportHistory&) = delete;

    const std::filesystem::path& file() const noexcept { return m_file; }

    // A run begins; its orders, marks and end are recorded against it.
    void startRun(const HistoryRunStart& start);
    // Orders whose records and journal entries are on disk, about to be marked.
    void ordersWritten(const std::vector<OrderKey>& orders, const std::vector<double>& pounds);
    // What came of marking the orders last given to ordersWritten: those not marked are taken out.
    void ordersMarked(const std::vector<bool>& marked);
    // The run's end. `files` are where the run left its files (main file first); `orders`, when given,
    // replace the orders recorded (a failed run keeps only what the recovery kept).
    void finishRun(std::string_view outcome, const std::string& message,
                   const std::vector<std::filesystem::path>& files,
                   const std::optional<std::vector<OrderKey>>& orders = std::nullopt);
    // The recovery at start-up has put the files of `mainFile` in order: every run of that set that
    // was cut off is completed as "recovered" with exactly the orders in the finished files. A journal
    // settled with no run recorded gets a run of its own.
    void recoverCutOffRuns(const std::filesystem::path& mainFile, const std::vector<std::filesystem::path>& finalNames,
                           const ExportRecovery& recovery, const HistoryRunStart& start);
    // The Remove button marked `key` on the host without a file.
    void orderRemoved(const OrderKey& key, double pounds, const HistoryRunStart& start);
    // Runs started more than `days` days before today go.
    void removeOlderThan(int days);

    // Why the history was not written the last time it was tried; nothing once it works.
    const std::optional<std::string>& problem() const noexcept { return m_problem; }
    // For the status text: "The export history was not written: ...", or that a damaged history was
    // set aside; empty when there is nothing to say.
    std::string problemText() const;

    // The runs the query asks for, oldest first, with their files and orders. A history that does not
    // exist yet holds none. Throws common::Error (common::SqliteError) when it cannot be read.
    static std::vector<HistoryRun> read(const std::filesystem::path& file, const HistoryQuery& query);

private:
    common::SqliteDatabase& database();
    bool setAside(const std::string& reason);
    template <typename Step> void record(Step&& step);
    std::int64_t insertRun(const HistoryRunStart& start, const std::string& started);
    void keepExactly(std::int64_t run, const std::vector<OrderKey>& orders);
    void insertOrders(std::int64_t run, const std::vector<OrderKey>& orders, const std::vector<double>* pounds);

    std::filesystem::path m_file;
    Clock m_clock;
    std::unique_ptr<common::SqliteDatabase> m_database;
    std::optional<std::string> m_problem;
    std::optional<std::string> m_notice;
    std::optional<std::int64_t> m_run;
    bool m_runBroken = false; // a record of the current run failed: the rest of it is not tried
    std::vector<std::int64_t> m_lastGroup;
};

} // namespace mixorder
