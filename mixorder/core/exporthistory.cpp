/*
 * Keeps the history of export runs, with their orders and files, in a SQLite database and reads it
 * back for queries. A run goes through `startRun`, then `ordersWritten` followed by `ordersMarked`
 * for a group of orders, then `finishRun`; a row whose outcome is still NULL is an open run, which
 * `recoverCutOffRuns` closes at a later start. The database work of the writing methods goes
 * through `record`, which turns exceptions into the text `problemText` returns, so a broken
 * history does not stop an export. `m_run`, `m_runBroken` and `m_lastGroup` carry the state
 * between these calls. `read` stands apart: it opens its own connection and does throw.
 */
#include "mixorder/core/exporthistory.h"

#include "common/core/checksum.h"
#include "common/core/filesafety.h"
#include "common/core/settingskeys.h"
#include "common/core/sqlitedatabase.h"
#include "common/core/textfile.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <tuple>

namespace mixorder {

namespace fs = std::filesystem;

namespace {

// Stored as `user_version` in the database. Raising it makes `prepare` run `kSchema` on older
// files, but IF NOT EXISTS leaves existing tables as they are, so a changed column needs a
// migration step of its own.
constexpr int kSchemaVersion = 1;

// Orders find their file through the run: the file at position 0 is the one the orders went to.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS runs(
    id INTEGER PRIMARY KEY,
    started TEXT NOT NULL,
    finished TEXT,
    user TEXT NOT NULL,
    machine TEXT NOT NULL,
    system TEXT NOT NULL,
    library TEXT NOT NULL,
    mixer_type INTEGER NOT NULL,
    export_file TEXT NOT NULL,
    outcome TEXT,
    message TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS runs_started ON runs(started);
CREATE INDEX IF NOT EXISTS runs_open ON runs(export_file) WHERE outcome IS NULL;
CREATE TABLE IF NOT EXISTS files(
    run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    path TEXT NOT NULL,
    bytes INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    PRIMARY KEY(run, position)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS orders(
    id INTEGER PRIMARY KEY,
    run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    customer INTEGER NOT NULL,
    invoice INTEGER NOT NULL,
    location INTEGER NOT NULL,
    date TEXT NOT NULL,
    pounds REAL);
CREATE INDEX IF NOT EXISTS orders_run ON orders(run);
CREATE INDEX IF NOT EXISTS orders_invoice ON orders(invoice);
)sql";

// Falls back to the numeric user id when the account has no entry or the entry does not fit the
// buffer, so the NOT NULL column always gets a text.
std::string userName()
{
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return found->pw_name;
    }
    return "uid " + std::to_string(::getuid());
}

std::string machineName()
{
    // Zero-filled and passed one byte short, so the name ends in a null character even if the
    // system cuts it off.
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) == 0) {
        return name.data();
    }
    return {};
}

// Throws when the size or the checksum cannot be taken, so callers run it before they open a
// transaction.
HistoryFile describeFile(const fs::path& path)
{
    HistoryFile file;
    file.path = fs::absolute(path).lexically_normal().string();
    std::error_code error;
    file.bytes = static_cast<std::int64_t>(fs::file_size(path, error));
    // Must be tested before `bytes` is used: on failure `file_size` returns the largest unsigned
    // value, which the cast turns into -1.
    if (error) {
        throw common::FileError("Unable to read " + path.string() + ": " + error.message());
    }
    file.sha256 = common::sha256HexOfFile(path);
    return file;
}

// The text by which open runs are found again. `insertRun` stores it and `recoverCutOffRuns`
// compares with it, so both must build it here. "/data/a/../FeedOrd.csv" and "/data/FeedOrd.csv"
// give the same key; symbolic links are not resolved.
std::string keyText(const fs::path& mainFile)
{
    return fs::absolute(mainFile).lexically_normal().string();
}

// Runs on each newly opened connection, because foreign keys and the synchronous level are
// settings of the connection, not of the file. Without foreign keys, deleting a run would leave
// its orders and files behind.
void prepare(common::SqliteDatabase& database)
{
    database.execute("PRAGMA foreign_keys=ON");
    // The export's journal is what keeps a run's orders through a power cut, and the recovery completes
    // the history from it; so the history's commits need not each wait for the disk (it stays whole
    // in WAL mode whatever happens), and the file is brought up to date by SQLite's automatic
    // checkpoints, not at every close. Each sync would cost a run as much as one of its own.
    database.execute("PRAGMA synchronous=NORMAL");
    sqlite3_db_config(database.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    std::int64_t found = 0;
    {
        // The inner block ends this statement before the journal mode is changed; SQLite refuses
        // to switch to WAL while another statement is reading.
        common::SqliteStatement version(database, "PRAGMA user_version");
        found = version.step() ? version.integer(0) : 0;
    }
    // This is a plain `common::Error`, not a `SqliteError`, so `record` reports it and does not
    // take the file for a damaged one.
    if (found > kSchemaVersion) {
        throw common::Error(database.path().string() + " was written by a newer version of the program (schema " +
                            std::to_string(found) + "); it is left as it is");
    }
    if (found < kSchemaVersion) {
        // Has to come before the transaction, since SQLite cannot enter WAL mode inside one. The
        // mode is kept in the file, so files already at the current version need no switch.
        database.execute("PRAGMA journal_mode=WAL");
        common::SqliteTransaction transaction(database);
        database.execute(kSchema);
        // Set in the same transaction as the tables: if the program is cut off here, the version
        // stays 0 and the next opening creates the schema again.
        database.execute("PRAGMA user_version=" + std::to_string(kSchemaVersion));
        transaction.commit();
    }
}

} // namespace

// Zero and negative settings give the default rather than an empty history, and large ones are
// capped at `kMaxHistoryDays`.
int historyDays(const common::IniFile& settings)
{
    const common::IntKey& key = common::keys::MixorderHistoryDays;
    const int days = settings.readInteger(key.section, key.name, key.defaultValue);
    return days <= 0 ? key.defaultValue : std::min(days, kMaxHistoryDays);
}

// These texts are compared and sorted as strings in SQL, in `removeOlderThan` and `read`, so the
// order of date and time and their ISO form must not change.
std::string historyTime(const LocalTime& time)
{
    return time.date.toIso() + "T" + time.time.toIso();
}

ExportHistory::ExportHistory(fs::path file, Clock clock) : m_file(std::move(file)), m_clock(std::move(clock)) {}

ExportHistory::~ExportHistory() = default;

// Opens the database at first use and again after `record` has dropped it. Throws when it cannot
// be opened or prepared, so the writing methods reach it from within `record`.
common::SqliteDatabase& ExportHistory::database()
{
    if (!m_database) {
        // SQLite would say no more than that it cannot open the file.
        if (std::error_code error; fs::is_directory(m_file, error)) {
            throw common::Error(m_file.string() + " is a folder, not a file");
        }
        auto database = std::make_unique<common::SqliteDatabase>(m_file, true, kBusyMilliseconds);
        prepare(*database);
        // Kept only once `prepare` has succeeded; after a failure `m_database` stays empty and the
        // next call starts from the beginning.
        m_database = std::move(database);
    }
    return *m_database;
}

// Runs `step` with the open database and catches whatever it throws. A step can run twice, the
// second time on a new, empty database, so it must collect its data afresh and not rely on rows it
// saw the first time. Steps with several statements open their own transaction, which is left
// uncommitted when one of them throws.
template <typename Step> void ExportHistory::record(Step&& step)
{
    for (bool retried = false;; retried = true) {
        try {
            step(database());
            // A later success clears an earlier problem. That is why methods of a broken run
            // return before they get here: the message has to last until it is shown.
            m_problem.reset();
            return;
        } catch (const std::exception& error) {
            // The next record opens the database again: the lock may be gone, or the disk freed.
            m_database.reset();
            const auto* sqlite = dynamic_cast<const common::SqliteError*>(&error);
            const bool damaged =
                sqlite != nullptr && (sqlite->code() == SQLITE_CORRUPT || sqlite->code() == SQLITE_NOTADB);
            // Within a run the new file would lack the run's first records: it is set aside at the next.
            if (damaged && !retried && !m_run && setAside(error.what())) {
                continue;
            }
            m_problem = error.what();
            // Outside a run this stays false. Within one it makes the remaining calls do nothing,
            // so the run's row keeps its NULL outcome and is closed by a later recovery.
            m_runBroken = m_run.has_value();
            return;
        }
    }
}

// Renames the damaged file with a time stamp in its name and leaves a notice for the user. Returns
// false when that fails, and `record` then reports the original error instead.
bool ExportHistory::setAside(const std::string& reason)
{
    std::string stamp = historyTime(m_clock());
    // The colons of the time are dropped to keep them out of the file name.
    stamp.erase(std::remove(stamp.begin(), stamp.end(), ':'), stamp.end());
    fs::path aside;
    try {
        aside = common::setDamagedDatabaseAside(m_file, stamp);
    } catch (const common::Error&) {
        return false;
    }
    m_notice = "The export history " + m_file.string() + " was damaged (" + reason + "); it was set aside as " +
               aside.filename().string() + " and a new history begun.";
    return true;
}

// A problem goes before a notice, as it means that records are lacking; the text is empty when
// there is neither.
std::string ExportHistory::problemText() const
{
    if (m_problem) {
        return "The export history was not written: " + *m_problem;
    }
    return m_notice.value_or(std::string());
}

// Leaves `finished` and `outcome` NULL, which marks the run as open until one of the UPDATE
// statements closes it.
std::int64_t ExportHistory::insertRun(const HistoryRunStart& start, const std::string& started)
{
    common::SqliteDatabase& db = database();
    common::SqliteStatement insert(db, "INSERT INTO runs(started, user, machine, system, library, mixer_type, "
                                       "export_file) VALUES(?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, started)
        .bind(2, userName())
        .bind(3, machineName())
        .bind(4, start.system)
        .bind(5, start.library)
        .bind(6, std::int64_t{start.mixerType})
        .bind(7, keyText(start.mainFile));
    insert.run();
    return db.lastInsertedRow();
}

// Appends the new row ids to `m_lastGroup` in the order of `orders`, which is what lets
// `ordersMarked` match them by index. Opens no transaction, so callers do. When `pounds` is given
// it must have an entry for each order; a null pointer stores NULL.
void ExportHistory::insertOrders(std::int64_t run, const std::vector<OrderKey>& orders,
                                 const std::vector<double>* pounds)
{
    common::SqliteDatabase& db = database();
    common::SqliteStatement insert(
        db, "INSERT INTO orders(run, customer, invoice, location, date, pounds) VALUES(?, ?, ?, ?, ?, ?)");
    for (std::size_t k = 0; k < orders.size(); ++k) {
        const OrderKey& key = orders[k];
        insert.bind(1, run).bind(2, key.customer).bind(3, key.invoice).bind(4, key.location).bind(5, key.date.toIso());
        if (pounds != nullptr) {
            insert.bind(6, (*pounds)[k]);
        } else {
            insert.bindNull(6);
        }
        insert.run();
        m_lastGroup.push_back(db.lastInsertedRow());
    }
}

// The orders already recorded keep their pounds; orders the run did not record get none.
void ExportHistory::keepExactly(std::int64_t run, const std::vector<OrderKey>& orders)
{
    using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>;
    const auto keyOf = [](const OrderKey& key) {
        return Key{key.customer, key.invoice, key.location, key.date.toIso()};
    };
    // Counts how often each order is wanted, so duplicates are kept in the right number. With A,
    // A, B wanted and A, C recorded, the recorded A lowers its count to 1 and C becomes surplus;
    // one A and one B are then inserted as missing.
    std::map<Key, int> wanted;
    for (const OrderKey& key : orders) {
        ++wanted[keyOf(key)];
    }
    common::SqliteDatabase& db = database();
    // Ids are collected first and deleted after the SELECT has ended, because SQLite does not
    // define what a query returns once rows it has yet to visit are changed.
    std::vector<std::int64_t> surplus;
    {
        common::SqliteStatement select(db, "SELECT id, customer, invoice, location, date FROM orders WHERE run=?");
        select.bind(1, run);
        while (select.step()) {
            const Key key{select.integer(1), select.integer(2), select.integer(3), select.text(4)};
            const auto found = wanted.find(key);
            if (found == wanted.end() || found->second == 0) {
                surplus.push_back(select.integer(0));
            } else {
                --found->second;
            }
        }
    }
    common::SqliteStatement remove(db, "DELETE FROM orders WHERE id=?");
    for (const std::int64_t id : surplus) {
        remove.bind(1, id);
        remove.run();
    }
    std::vector<OrderKey> missing;
    for (const OrderKey& key : orders) {
        // The lookup cannot fail, since `wanted` was built from these same orders. What is left in
        // a count is the number not yet recorded.
        if (auto found = wanted.find(keyOf(key)); found->second > 0) {
            --found->second;
            missing.push_back(key);
        }
    }
    insertOrders(run, missing, nullptr);
}

// The state of the last run is cleared before `record`, so damage found here can still be set
// aside and the run begun in a new file. If the insert fails, `m_run` stays empty and the later
// calls of this run do nothing.
void ExportHistory::startRun(const HistoryRunStart& start)
{
    m_notice.reset(); // said at the start or by the run before
    m_run.reset();
    m_runBroken = false;
    record([&](common::SqliteDatabase&) { m_run = insertRun(start, historyTime(m_clock())); });
}

void ExportHistory::ordersWritten(const std::vector<OrderKey>& orders, const std::vector<double>& pounds)
{
    // Cleared even when nothing will be recorded, so that `ordersMarked` cannot delete rows of an
    // earlier group.
    m_lastGroup.clear();
    if (!m_run || m_runBroken) {
        return;
    }
    record([&](common::SqliteDatabase& db) {
        // One transaction for the group: either all its orders are recorded or none.
        common::SqliteTransaction transaction(db);
        insertOrders(*m_run, orders, &pounds);
        transaction.commit();
    });
}

// Takes back the orders of the last group that were not marked. `marked` runs parallel to the list
// given to `ordersWritten`: with ids 11, 12, 13 and true, false, true, row 12 is deleted. A list
// of another length, or one without a false, changes nothing.
void ExportHistory::ordersMarked(const std::vector<bool>& marked)
{
    if (!m_run || m_runBroken || marked.size() != m_lastGroup.size() ||
        std::find(marked.begin(), marked.end(), false) == marked.end()) {
        return;
    }
    record([&](common::SqliteDatabase& db) {
        common::SqliteTransaction transaction(db);
        common::SqliteStatement remove(db, "DELETE FROM orders WHERE id=?");
        for (std::size_t k = 0; k < marked.size(); ++k) {
            if (!marked[k]) {
                remove.bind(1, m_lastGroup[k]);
                remove.run();
            }
        }
        transaction.commit();
    });
}

// Closes the run with its outcome and files. Without `orders` the recorded ones stand; with a
// list, even an empty one, they are made to match it exactly. Whatever happens, `m_run` is empty
// afterwards.
void ExportHistory::finishRun(std::string_view outcome, const std::string& message, const std::vector<fs::path>& files,
                              const std::optional<std::vector<OrderKey>>& orders)
{
    // The problem that broke the run is left in `m_problem` for `problemText`.
    if (!m_run || m_runBroken) {
        m_run.reset();
        return;
    }
    // Files are measured and hashed before the transaction begins, so a large file does not keep
    // the database locked. If one cannot be read, the run stays open in the database.
    std::vector<HistoryFile> described;
    for (const fs::path& file : files) {
        try {
            described.push_back(describeFile(file));
        } catch (const std::exception& error) {
            m_problem = error.what();
            m_run.reset();
            return;
        }
    }
    const std::int64_t run = *m_run;
    record([&](common::SqliteDatabase& db) {
        common::SqliteTransaction transaction(db);
        if (orders) {
            keepExactly(run, *orders);
        }
        common::SqliteStatement insert(db, "INSERT INTO files(run, position, path, bytes, sha256) VALUES(?,?,?,?,?)");
        for (std::size_t i = 0; i < described.size(); ++i) {
            // The position is the index in `files`, so the caller must put the file holding the
            // orders first, as `ExportFileSet::all` does with the main file.
            insert.bind(1, run)
                .bind(2, static_cast<std::int64_t>(i))
                .bind(3, described[i].path)
                .bind(4, described[i].bytes)
                .bind(5, described[i].sha256);
            insert.run();
        }
        common::SqliteStatement end(db, "UPDATE runs SET finished=?, outcome=?, message=? WHERE id=?");
        end.bind(1, historyTime(m_clock())).bind(2, outcome).bind(3, message).bind(4, run).run();
        transaction.commit();
    });
    m_run.reset();
    m_lastGroup.clear();
}

// Closes the runs of this export file that never got an outcome, using what the recovery of the
// export's journal found. `start` is used only when the history has no open run to attach the
// recovery to.
void ExportHistory::recoverCutOffRuns(const fs::path& mainFile, const std::vector<fs::path>& finalNames,
                                      const ExportRecovery& recovery, const HistoryRunStart& start)
{
    // The files the kept orders are in: the finished working files, or, for a run cut off after its
    // renames, the files under their final names.
    std::vector<fs::path> files = recovery.finished;
    if (files.empty() && !recovery.kept.empty()) {
        for (const fs::path& name : finalNames) {
            if (common::nodeKindOf(name) == common::NodeKind::RegularFile) {
                files.push_back(name);
            }
        }
    }
    std::vector<HistoryFile> described;
    try {
        for (const fs::path& file : files) {
            described.push_back(describeFile(file));
        }
    } catch (const std::exception& error) {
        // Returning here leaves the open runs untouched, so a later start can still close them.
        m_problem = error.what();
        return;
    }
    const std::string now = historyTime(m_clock());
    record([&](common::SqliteDatabase& db) {
        std::vector<std::int64_t> open;
        {
            common::SqliteStatement select(db,
                                           "SELECT id FROM runs WHERE outcome IS NULL AND export_file=? ORDER BY id");
            select.bind(1, keyText(mainFile));
            while (select.step()) {
                open.push_back(select.integer(0));
            }
        }
        if (open.empty() && !recovery.settledCutOffRun) {
            return;
        }
        common::SqliteTransaction transaction(db);
        // The journal shows a cut-off run that the history never recorded, so a row is added for
        // it, started and finished at the time of the recovery.
        if (open.empty()) {
            open.push_back(insertRun(start, now));
        }
        common::SqliteStatement end(db, "UPDATE runs SET finished=?, outcome=?, message=? WHERE id=?");
        for (std::size_t k = 0; k < open.size(); ++k) {
            // Ids ascend, so the last open run is the newest and the only one the settled journal
            // can belong to. With runs 4 and 7 open, 4 gets the general message and keeps its
            // recorded orders, while 7 is matched to the recovery.
            const bool last = k + 1 == open.size();
            std::string message;
            if (!last || !recovery.settledCutOffRun) {
                // Its journal was settled by an earlier start whose history could not be written.
                message = "Cut off; completed at a later start. Its orders are those recorded before it was cut off.";
            } else if (recovery.kept.empty()) {
                message = "Cut off before any order was marked; the earlier files were put back.";
                // An empty list deletes all orders recorded for the run, as none of them was
                // exported.
                keepExactly(open[k], {});
            } else {
                message = recovery.message();
                keepExactly(open[k], recovery.kept);
                common::SqliteStatement insert(
                    db, "INSERT INTO files(run, position, path, bytes, sha256) VALUES(?,?,?,?,?)");
                for (std::size_t i = 0; i < described.size(); ++i) {
                    insert.bind(1, open[k])
                        .bind(2, static_cast<std::int64_t>(i))
                        .bind(3, described[i].path)
                        .bind(4, described[i].bytes)
                        .bind(5, described[i].sha256);
                    insert.run();
                }
            }
            end.bind(1, now).bind(2, kOutcomeRecovered).bind(3, message).bind(4, open[k]).run();
        }
        transaction.commit();
    });
    // `keepExactly` may have appended ids here that belong to no group of a current run.
    m_lastGroup.clear();
}

// Records an order marked by hand as a complete run of its own, with one order, no files and equal
// start and finish times. `m_run` is not touched, but `m_lastGroup` is emptied at the end, so a
// group written before this call can no longer be corrected by `ordersMarked`.
void ExportHistory::orderRemoved(const OrderKey& key, double pounds, const HistoryRunStart& start)
{
    record([&](common::SqliteDatabase& db) {
        common::SqliteTransaction transaction(db);
        const std::string now = historyTime(m_clock());
        const std::int64_t run = insertRun(start, now);
        const std::vector<double> loads{pounds};
        insertOrders(run, {key}, &loads);
        common::SqliteStatement end(db, "UPDATE runs SET finished=?, outcome=?, message=? WHERE id=?");
        end.bind(1, now)
            .bind(2, kOutcomeRemoved)
            .bind(3, "Order " + std::to_string(key.invoice) + " marked as exported without a file (Remove).")
            .bind(4, run)
            .run();
        transaction.commit();
    });
    m_lastGroup.clear();
}

// Deletes by start time, whether or not a run was finished; a run started exactly at the cutoff
// stays.
void ExportHistory::removeOlderThan(int days)
{
    m_notice.reset();
    const LocalTime now = m_clock();
    const std::string cutoff = historyTime(LocalTime(now.date.addDays(-days), now.time));
    record([&](common::SqliteDatabase& db) {
        // The run's orders and files go with it through ON DELETE CASCADE, which works only
        // because `prepare` turned foreign keys on.
        common::SqliteStatement remove(db, "DELETE FROM runs WHERE started < ?");
        remove.bind(1, cutoff).run();
    });
}

// Returns the matching runs, oldest first. A missing file counts as an empty history; anything
// else that cannot be read as one throws, as `record` is not involved.
std::vector<HistoryRun> ExportHistory::read(const fs::path& file, const HistoryQuery& query)
{
    std::vector<HistoryRun> runs;
    if (common::nodeKindOf(file) == common::NodeKind::Missing) {
        return runs;
    }
    if (common::nodeKindOf(file) != common::NodeKind::RegularFile) {
        throw common::Error(file.string() + " is " + common::describeNode(file) + ", not a file");
    }
    common::SqliteDatabase db(file, false, kBusyMilliseconds);
    {
        common::SqliteStatement version(db, "PRAGMA user_version");
        // Older versions are refused as well as newer ones, because reading does not bring the
        // schema up to date.
        if (!version.step() || version.integer(0) != kSchemaVersion) {
            throw common::Error(file.string() + " is not an export history this program can read (schema " +
                                std::to_string(version.integer(0)) + ")");
        }
    }
    // An open run comes back with empty `finished` and `outcome`. The subquery counts all orders
    // of the run, so `orderCount` can exceed the number of orders listed when an invoice is asked
    // for.
    std::string sql = "SELECT id, started, COALESCE(finished, ''), user, machine, system, library, mixer_type, "
                      "COALESCE(outcome, ''), message, (SELECT COUNT(*) FROM orders o WHERE o.run=runs.id) "
                      "FROM runs WHERE started >= ?";
    if (query.invoice) {
        sql += " AND id IN (SELECT run FROM orders WHERE invoice=?)";
    }
    if (query.run) {
        sql += " AND id=?";
    }
    sql += " ORDER BY started, id";
    common::SqliteStatement select(db, sql);
    select.bind(1, query.since ? query.since->toIso() : std::string());
    // Must follow the order in which the conditions were appended: the run is parameter 3 after an
    // invoice and parameter 2 without one.
    int parameter = 2;
    if (query.invoice) {
        select.bind(parameter++, *query.invoice);
    }
    if (query.run) {
        select.bind(parameter, *query.run);
    }
    while (select.step()) {
        HistoryRun run;
        run.id = select.integer(0);
        run.started = select.text(1);
        run.finished = select.text(2);
        run.user = select.text(3);
        run.machine = select.text(4);
        run.system = select.text(5);
        run.library = select.text(6);
        run.mixerType = static_cast<int>(select.integer(7));
        run.outcome = select.text(8);
        run.message = select.text(9);
        run.orderCount = select.integer(10);
        runs.push_back(std::move(run));
    }
    if (runs.empty()) {
        return runs;
    }
    common::SqliteStatement files(db, "SELECT path, bytes, sha256 FROM files WHERE run=? ORDER BY position");
    std::string orderSql = "SELECT customer, invoice, location, date, pounds FROM orders WHERE run=?";
    if (query.invoice) {
        orderSql += " AND invoice=?";
    }
    orderSql += " ORDER BY id";
    common::SqliteStatement orders(db, orderSql);
    for (HistoryRun& run : runs) {
        // The statement is reused for each run, and SQLite accepts new values only after a reset.
        files.reset();
        files.bind(1, run.id);
        while (files.step()) {
            run.files.push_back(HistoryFile{files.text(0), files.integer(1), files.text(2)});
        }
        if (!query.withOrders) {
            continue;
        }
        orders.reset();
        orders.bind(1, run.id);
        if (query.invoice) {
            orders.bind(2, *query.invoice);
        }
        while (orders.step()) {
            HistoryOrder order;
            order.key.customer = orders.integer(0);
            order.key.invoice = orders.integer(1);
            order.key.location = orders.integer(2);
            // A date that cannot be parsed becomes a default `Date`, so one bad row does not make
            // the whole history unreadable.
            order.key.date = common::Date::parseIso(orders.text(3)).value_or(common::Date{});
            // NULL marks orders added by `keepExactly`, whose weight was not known; they must not
            // appear as a recorded weight of 0.
            if (!orders.isNull(4)) {
                order.pounds = orders.real(4);
            }
            run.orders.push_back(order);
        }
    }
    return runs;
}

} // namespace mixorder
