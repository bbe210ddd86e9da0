#include "host/demo/demohostdatabase.h"

#include "common/core/textutil.h"
#include "host/demo/democursor.h"
#include "host/demo/demodialect.h"
#include "host/demo/demoprocedures.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <variant>

namespace host {

namespace {

// Pages (of 4 KiB) the write-ahead log of a library grows to before it is checkpointed.
constexpr int kCheckpointPages = 10000;

// IBM i object names: up to 10 characters, upper-case letters, digits and $ # @ _ . Anything else
// in "ROLE" could reach outside the demo host's folder through the file name.
bool isLibraryName(std::string_view name)
{
    if (name.empty() || name.size() > 10) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '#' || c == '@' || c == '_';
    });
}

// DB2's INT(x): the integer part of a number or of a text that holds one.
void intFunction(sqlite3_context* context, int, sqlite3_value** values)
{
    sqlite3_value* value = values[0];
    switch (sqlite3_value_numeric_type(value)) {
    case SQLITE_INTEGER:
        sqlite3_result_int64(context, sqlite3_value_int64(value));
        return;
    case SQLITE_FLOAT: {
        const double number = std::trunc(sqlite3_value_double(value));
        if (!(number >= -9.2e18 && number <= 9.2e18)) {
            sqlite3_result_error(context, "INT: value out of range", -1);
            return;
        }
        sqlite3_result_int64(context, static_cast<sqlite3_int64>(number));
        return;
    }
    case SQLITE_NULL:
        sqlite3_result_null(context);
        return;
    default:
        sqlite3_result_error(context, "INT: argument is not a number", -1);
        return;
    }
}

} // namespace

DemoHostDatabase::DemoHostDatabase(std::filesystem::path folder) : m_folder(std::move(folder)) {}

DemoHostDatabase::~DemoHostDatabase()
{
    close();
}

void DemoHostDatabase::open(const ConnectionParams& params)
{
    close();
    std::string library;
    for (const auto& [name, value] : params) {
        if (common::equalsNoCase(name, "ROLE")) {
            library = common::upperCase(common::trimSpaces(value));
        }
    }
    if (library.empty()) {
        throw HostError("The demo host needs a data library (connection parameter ROLE)");
    }
    if (!isLibraryName(library)) {
        throw HostError("\"" + library + "\" is not a valid library name");
    }
    std::error_code error;
    if (!std::filesystem::is_directory(m_folder, error)) {
        throw HostError("The demo host folder " + m_folder.string() +
                        " does not exist; create it with \"mixorder-cli demo-host\"");
    }
    if (!std::filesystem::is_regular_file(m_folder / (library + ".sqlite"), error)) {
        throw HostError("Library " + library + " not found on the demo host (no file " +
                        (m_folder / (library + ".sqlite")).string() + ")");
    }

    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
        const auto& path = entry.path();
        const std::string stem = path.stem().string();
        if (path.extension() == ".sqlite" && stem != library && isLibraryName(stem) && entry.is_regular_file(error)) {
            others.push_back(stem);
        }
    }
    if (error) {
        throw HostError("Cannot list the demo host folder " + m_folder.string() + ": " + error.message());
    }
    std::sort(others.begin(), others.end());

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        throw HostError("Cannot open the demo host: " + message);
    }
    m_db = db;
    try {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_extended_result_codes(db, 1);
        sqlite3_set_authorizer(db, authorizeTable, &m_scope);
        // A checkpoint syncs the log and the library file; marking one order per statement, an export
        // of a few thousand orders would otherwise sync at every 1,000 commits. The log is checkpointed
        // when the connection closes, or at this size. What a commit has written is kept either way.
        sqlite3_wal_autocheckpoint(db, kCheckpointPages);
        sqlite3_create_function_v2(db, "INT", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, intFunction, nullptr,
                                   nullptr, nullptr);
        // SQLite resolves an unqualified table name through the attached databases in attach
        // order, so the default library goes first.
        m_libraries.push_back(library);
        const auto limit = static_cast<std::size_t>(sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, -1));
        for (const std::string& other : others) {
            if (m_libraries.size() >= limit) {
                break;
            }
            m_libraries.push_back(other);
        }
        sqlite3_stmt* attach = nullptr;
        if (sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS ?2", -1, &attach, nullptr) != SQLITE_OK) {
            demo::throwSqliteError(db);
        }
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(attach, sqlite3_finalize);
        for (const std::string& name : m_libraries) {
            const std::string file = (m_folder / (name + ".sqlite")).string();
            sqlite3_bind_text(attach, 1, file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(attach, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(attach) != SQLITE_DONE) {
                throw HostError("Cannot open library " + name + " of the demo host: " + sqlite3_errmsg(db),
                                sqlite3_extended_errcode(db));
            }
            sqlite3_reset(attach);
            // With write-ahead logging a commit survives a crash of the program without a sync per
            // statement; the demo host marks one order per statement during an export.
            const std::string pragma = "PRAGMA " + demo::quoteIdentifier(name) + ".synchronous = NORMAL";
            sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
        }
        // Reading the schema now turns a damaged library file into an error of open().
        query("SELECT COUNT(*) FROM " + demo::quoteIdentifier(library) + ".sqlite_master")->next();
    } catch (...) {
        close();
        throw;
    }
}

void DemoHostDatabase::close()
{
    m_cache.clear();
    if (m_db != nullptr) {
        // A cursor still open keeps the connection alive until it is destroyed, without asking this
        // object anything more.
        sqlite3_set_authorizer(m_db, nullptr, nullptr);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_libraries.clear();
}

bool DemoHostDatabase::isOpen() const
{
    return m_db != nullptr;
}

sqlite3* DemoHostDatabase::connection() const
{
    if (m_db == nullptr) {
        throw HostError("The demo host is not connected");
    }
    return m_db;
}

// On the host an unqualified table name means the default library and nothing else. SQLite would look
// through every attached library, so a statement may reach only the default library and the libraries
// it names itself; a table found anywhere else is reported as missing, as the host reports it.
struct DemoHostDatabase::NameScope
{
    std::vector<std::string> allowed;
    std::string missingTable;
};

// A prepared changing statement with its literals as parameters, and the libraries it may reach.
struct DemoHostDatabase::CachedStatement
{
    std::string sql;
    sqlite3_stmt* statement = nullptr;
    NameScope scope;

    CachedStatement() = default;
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    ~CachedStatement() { sqlite3_finalize(statement); }
};

namespace {

bool namesLibrary(const std::string& upperSql, const std::string& library)
{
    for (const std::string& form : {"\"" + library + "\".", library + "."}) {
        for (auto at = upperSql.find(form); at != std::string::npos; at = upperSql.find(form, at + 1)) {
            const bool delimited = form.front() == '"';
            const char before = at == 0 ? ' ' : upperSql[at - 1];
            if (delimited || !(std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '"')) {
                return true;
            }
        }
    }
    return false;
}

// Runs a changing statement to its end; the number of rows it changed.
std::int64_t runToEnd(sqlite3* db, sqlite3_stmt* statement)
{
    const sqlite3_int64 before = sqlite3_total_changes64(db);
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(statement);
    }
    if (rc != SQLITE_DONE) {
        demo::throwSqliteError(db);
    }
    // sqlite3_changes() keeps the count of the last INSERT/UPDATE/DELETE, so a statement that
    // changed nothing must not report it.
    return sqlite3_total_changes64(db) == before ? 0 : sqlite3_changes64(db);
}

int bindLiteral(sqlite3_stmt* statement, int index, const demo::SqlLiteral& literal)
{
    if (const auto* integer = std::get_if<std::int64_t>(&literal)) {
        return sqlite3_bind_int64(statement, index, *integer);
    }
    if (const auto* real = std::get_if<double>(&literal)) {
        return sqlite3_bind_double(statement, index, *real);
    }
    const std::string& text = std::get<std::string>(literal);
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

} // namespace

// Answers SQLite's questions while a statement is prepared; `data` points to the scope of the
// statement being prepared, or to nothing while none is (the demo host's own statements).
int DemoHostDatabase::authorizeTable(void* data, int action, const char* table, const char*, const char* database,
                                     const char*)
{
    NameScope* scope = *static_cast<NameScope* const*>(data);
    if (scope == nullptr || database == nullptr || table == nullptr ||
        (action != SQLITE_READ && action != SQLITE_INSERT && action != SQLITE_UPDATE && action != SQLITE_DELETE)) {
        return SQLITE_OK;
    }
    const std::string_view schema(database);
    if (schema == "main" || schema == "temp" ||
        std::find(scope->allowed.begin(), scope->allowed.end(), schema) != scope->allowed.end()) {
        return SQLITE_OK;
    }
    scope->missingTable = table;
    return SQLITE_DENY;
}

DemoHostDatabase::NameScope DemoHostDatabase::scopeOf(const std::string& sql) const
{
    NameScope scope;
    if (!m_libraries.empty()) {
        const std::string upperSql = common::upperCase(sql);
        scope.allowed.push_back(m_libraries.front());
        for (std::size_t i = 1; i < m_libraries.size(); ++i) {
            if (namesLibrary(upperSql, m_libraries[i])) {
                scope.allowed.push_back(m_libraries[i]);
            }
        }
    }
    return scope;
}

// `sql` has its date literals rewritten already.
sqlite3_stmt* DemoHostDatabase::prepare(const std::string& sql, NameScope& scope)
{
    sqlite3* db = connection();
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    scope.missingTable.clear();
    m_scope = &scope;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &statement, &tail);
    m_scope = nullptr;
    if (rc != SQLITE_OK) {
        if (!scope.missingTable.empty()) {
            throw HostError(scope.missingTable + " in " + m_libraries.front() + " type *FILE not found.", -204);
        }
        demo::throwSqliteError(db);
    }
    if (statement == nullptr) {
        throw HostError("Empty SQL statement");
    }
    if (tail != nullptr && !demo::isBlankSql(std::string_view(tail))) {
        sqlite3_finalize(statement);
        throw HostError("Only one SQL statement may be sent at a time");
    }
    return statement;
}

// The prepared statement of a text with parameters, prepared now when it is not kept yet; nothing
// when it cannot be prepared (the statement as sent then says what is wrong with it).
DemoHostDatabase::CachedStatement* DemoHostDatabase::cachedStatement(const std::string& sql)
{
    const auto found =
        std::find_if(m_cache.begin(), m_cache.end(),
                     [&sql](const std::unique_ptr<CachedStatement>& entry) { return entry->sql == sql; });
    if (found != m_cache.end()) {
        std::rotate(found, found + 1, m_cache.end());
        return m_cache.back().get();
    }
    auto entry = std::make_unique<CachedStatement>();
    entry->sql = sql;
    entry->scope = scopeOf(sql);
    try {
        entry->statement = prepare(sql, entry->scope);
    } catch (const HostError&) {
        return nullptr;
    }
    if (m_cache.size() >= kCachedStatements) {
        m_cache.erase(m_cache.begin());
    }
    m_cache.push_back(std::move(entry));
    return m_cache.back().get();
}

std::unique_ptr<ResultCursor> DemoHostDatabase::query(std::string_view sql)
{
    sqlite3* db = connection();
    const std::string text = demo::rewriteDateLiterals(sql);
    NameScope scope = scopeOf(text);
    return demo::openCursor(db, prepare(text, scope));
}

std::int64_t DemoHostDatabase::execute(std::string_view sql)
{
    sqlite3* db = connection();
    const std::string text = demo::rewriteDateLiterals(sql);
    if (const std::optional<demo::ParameterizedSql> parameterized = demo::parameterizeLiterals(text)) {
        CachedStatement* entry = cachedStatement(parameterized->text);
        if (entry != nullptr &&
            sqlite3_bind_parameter_count(entry->statement) == static_cast<int>(parameterized->literals.size())) {
            sqlite3_stmt* statement = entry->statement;
            // The statement gives up its locks and its values however it ends.
            struct Reset
            {
                sqlite3_stmt* statement;
                NameScope*& scope;
                ~Reset()
                {
                    sqlite3_reset(statement);
                    sqlite3_clear_bindings(statement);
                    scope = nullptr;
                }
            };
            for (std::size_t i = 0; i < parameterized->literals.size(); ++i) {
                if (bindLiteral(statement, static_cast<int>(i) + 1, parameterized->literals[i]) != SQLITE_OK) {
                    sqlite3_clear_bindings(statement);
                    demo::throwSqliteError(db);
                }
            }
            entry->scope.missingTable.clear();
            m_scope = &entry->scope;
            const Reset reset{statement, m_scope};
            try {
                return runToEnd(db, statement);
            } catch (const HostError&) {
                if (!entry->scope.missingTable.empty()) {
                    throw HostError(entry->scope.missingTable + " in " + m_libraries.front() + " type *FILE not found.",
                                    -204);
                }
                throw;
            }
        }
    }
    NameScope scope = scopeOf(text);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(prepare(text, scope), sqlite3_finalize);
    return runToEnd(db, statement.get());
}

void DemoHostDatabase::callProcedure(std::string_view schema, std::string_view name,
                                     std::vector<ProcedureParam>& params)
{
    connection();
    const std::string library = common::upperCase(common::trimSpaces(schema));
    if (std::find(m_libraries.begin(), m_libraries.end(), library) == m_libraries.end()) {
        throw HostError("Procedure " + common::upperCase(name) + " in " + library + " not found");
    }
    demo::callDemoProcedure(*this, library, name, params);
}

bool DemoHostDatabase::beginTransaction()
{
    sqlite3* db = connection();
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        demo::throwSqliteError(db);
    }
    return true;
}

void DemoHostDatabase::commitTransaction()
{
    sqlite3* db = connection();
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        const int code = sqlite3_extended_errcode(db);
        if (sqlite3_get_autocommit(db) == 0) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        throw HostError(message, code);
    }
}

void DemoHostDatabase::rollbackTransaction() noexcept
{
    if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

} // namespace host
