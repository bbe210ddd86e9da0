#pragma once

#include "common/core/date.h"
#include "common/core/error.h"
#include "filehop/core/moment.h"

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

namespace filehop {

// Where the transfer history lies beside "FILEHOP.INI".
inline constexpr std::string_view TransferHistoryFileName = "history.sqlite";
// How long entries are kept when "HistoryDays" is not a number of days above 0.
inline constexpr int DefaultHistoryDays = 400;

// One file taken by a job, as it ended: sent, or left for a later tick.
struct TransferRecord
{
    std::string time;      // local "YYYY-MM-DDTHH:MM:SS" when the file was taken
    std::string localPath; // where the job took it from
    std::string localName; // its own name (the job's file name)
    std::optional<std::int64_t> bytes;
    std::string sha256;       // of the archive copy, the bytes sent; empty when unknown
    std::string server;       // "host:port"
    std::string serverFolder; // the job's folder on the server
    std::string serverName;   // the name it was (or was to be) stored under
    std::string archiveCopy;  // the copy in the archive folder; empty when none was taken
    std::string hostProgram;  // "LIB/PROGRAM" called after this file; empty when none was called
    std::string hostReply;    // the server's reply to the call, or why the call failed
    std::string outcome;      // "sent" or "failed"
    std::string reason;       // why it failed; empty when sent

    friend bool operator==(const TransferRecord&, const TransferRecord&) = default;
};

inline constexpr std::string_view OutcomeSent = "sent";
inline constexpr std::string_view OutcomeFailed = "failed";

// Which entries to read.
struct TransferQuery
{
    // A file name, matched against the own name, the name on the server and the local path, ignoring
    // ASCII case: the whole of one of them, or (`partOfName`) any part of one.
    std::string file;
    bool partOfName = false;
    std::optional<common::Date> since;
    bool newestFirst = false;
    // At most this many (the newest when there are more); 0: all.
    std::size_t limit = 0;
};

// The transfer history of the program folder: beside its "FILEHOP.INI".
std::filesystem::path transferHistoryFile(const std::filesystem::path& programFolder);

// "YYYY-MM-DDTHH:MM:SS" of a moment, as the history stores and prints it.
std::string historyTime(const Moment& moment);

// The SQLite file of every file the transfer jobs took. Every failure throws common::Error (a
// common::SqliteError from SQLite).
class TransferHistory final
{
public:
    // Opens the file, creating it and its tables when `create`. A file that is no database, or a damaged
    // one, is set aside as "history.damaged-YYYYMMDDTHHMMSS.sqlite" and a new one begins when `create`;
    // setAside() then names it.
    TransferHistory(const std::filesystem::path& file, bool create, const Moment& now);
    ~TransferHistory();
    TransferHistory(const TransferHistory&) = delete;
    TransferHistory& operator=(const TransferHistory&) = delete;

    // Nothing when `file` does not exist (no history yet): reading it then gives no entries.
    static std::unique_ptr<TransferHistory> openExisting(const std::filesystem::path& file);

    const std::filesystem::path& file() const noexcept { return m_file; }
    const std::filesystem::path& setAside() const noexcept { return m_setAside; }

    // Records all or none of `records` in one transaction.
    void add(const std::vector<TransferRecord>& records);
    std::vector<TransferRecord> read(const TransferQuery& query) const;
    // Removes the entries of before the day `keepDays` days before `today`; returns how many.
    std::int64_t removeOlderThan(const common::Date& today, int keepDays);

private:
    void prepare(bool create);

    std::filesystem::path m_file;
    std::filesystem::path m_setAside;
    std::unique_ptr<common::SqliteDatabase> m_db;
};

// "HistoryDays" of section "Transfer": the number when it is above 0, else DefaultHistoryDays.
int historyDays(int configured) noexcept;

} // namespace filehop
