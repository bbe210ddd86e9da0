#include "host/demo/demohostdatabase.h"

#include "common/core/textutil.h"
#include "host/demo/demodialect.h"
#include "host/demo/demoprocedures.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <variant>

namespace host {

namespace {

// Pages (of 4 KiB) the write-ahead log of a library grows to before it is checkpointed.
constexpr int kCheckpointPages = 10000;

[[noreturn]] void throwSqliteError(sqlite3* db)
{
    throw HostError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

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

class DemoCursor final : public ResultCursor
{
public:
    DemoCursor(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement)
    {
        // The first row is fetched now: errors surface when the query is opened, as with a real
        // host, and expression columns (which have no declared type) take their type from it.
        step();
        m_pending = m_hasRow;
        describeColumns();
    }

    ~DemoCursor() override { sqlite3_finalize(m_statement); }

    DemoCursor(const DemoCursor&) = delete;
    DemoCursor& operator=(const DemoCursor&) = delete;

    const std::vector<ColumnInfo>& columns() const override { return m_columns; }

    bool next() override
    {
        if (m_pending) {
            m_pending = false;
            return true;
        }
        if (m_done) {
            m_hasRow = false;
            return false;
        }
        step();
        return m_hasRow;
    }

    bool isNull(int column) const override { return valueType(column) == SQLITE_NULL; }

    std::string_view trimmedText(int column) const override
    {
        const int type = valueType(column);
        if (m_columns[static_cast<std::size_t>(column)].type != ColumnType::Char) {
            return ResultCursor::trimmedText(column);
        }
        if (type == SQLITE_NULL) {
            return {};
        }
        return common::trimTrailingSpaces(rawText(column));
    }

    std::int64_t integer(int column) const override
    {
        switch (valueType(column)) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_FLOAT:
            return truncated(sqlite3_value_double(valueOf(column)));
        default:
            return sqlite3_value_int64(valueOf(column));
        }
    }

    double number(int column) const override
    {
        return valueType(column) == SQLITE_NULL ? 0.0 : sqlite3_value_double(valueOf(column));
    }

    std::string_view text(int column) const override
    {
        const int type = valueType(column);
        if (type == SQLITE_NULL) {
            return {};
        }
        const ColumnInfo& info = m_columns[static_cast<std::size_t>(column)];
        std::string& buffer = m_buffers[static_cast<std::size_t>(column)];
        switch (info.type) {
        case ColumnType::Integer:
        case ColumnType::Decimal:
        case ColumnType::Float:
            if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
                return formatNumber(column, info, type, buffer);
            }
            return rawText(column);
        case ColumnType::Char: {
            const std::string_view raw = rawText(column);
            if (raw.size() >= static_cast<std::size_t>(info.size)) {
                return raw;
            }
            buffer.assign(raw);
            buffer.resize(static_cast<std::size_t>(info.size), ' ');
            return buffer;
        }
        default:
            return rawText(column);
        }
    }

    common::Date date(int column) const override
    {
        if (valueType(column) == SQLITE_NULL) {
            return {};
        }
        const std::string_view raw = rawText(column);
        const auto parsed = common::Date::parseIso(raw.substr(0, 10));
        if (!parsed) {
            throw HostError("Column " + m_columns[static_cast<std::size_t>(column)].name + " holds no date: '" +
                            std::string(raw) + "'");
        }
        return *parsed;
    }

    common::TimeOfDay time(int column) const override
    {
        if (valueType(column) == SQLITE_NULL) {
            return {};
        }
        const std::string_view raw = rawText(column);
        // A timestamp "YYYY-MM-DD HH:MM:SS" (or with "T"/"-" between) carries its time after the date.
        const std::string_view part = raw.size() >= 19 ? raw.substr(11, 8) : raw.substr(0, 8);
        auto parsed = common::TimeOfDay::parseIso(part);
        if (!parsed && part.size() == 8 && part[2] == '.' && part[5] == '.') {
            std::string colons(part);
            colons[2] = ':';
            colons[5] = ':';
            parsed = common::TimeOfDay::parseIso(colons);
        }
        if (!parsed) {
            throw HostError("Column " + m_columns[static_cast<std::size_t>(column)].name + " holds no time: '" +
                            std::string(raw) + "'");
        }
        return *parsed;
    }

private:
    void step()
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) {
            m_hasRow = true;
            // One look-up per cell: the accessors ask for the type again and again, and each
            // sqlite3_column_ call takes the connection's checks anew. The values stay valid until the
            // next step, and the connection is used by one thread only.
            const int count = sqlite3_column_count(m_statement);
            m_types.resize(static_cast<std::size_t>(count));
            m_values.resize(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                sqlite3_value* value = sqlite3_column_value(m_statement, i);
                m_values[static_cast<std::size_t>(i)] = value;
                m_types[static_cast<std::size_t>(i)] = sqlite3_value_type(value);
            }
            return;
        }
        m_hasRow = false;
        m_done = true;
        if (rc != SQLITE_DONE) {
            throwSqliteError(m_db);
        }
    }

    void describeColumns()
    {
        const int count = sqlite3_column_count(m_statement);
        m_columns.reserve(static_cast<std::size_t>(count));
        m_buffers.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const char* declared = sqlite3_column_decltype(m_statement, i);
            std::optional<ColumnInfo> info;
            if (declared != nullptr) {
                info = demo::columnInfoFromDeclaredType(declared);
            }
            if (!info) {
                info = typeFromFirstValue(i);
            }
            const char* name = sqlite3_column_name(m_statement, i);
            info->name = common::upperCase(name != nullptr ? name : "");
            m_columns.push_back(std::move(*info));
        }
    }

    ColumnInfo typeFromFirstValue(int column) const
    {
        ColumnInfo info;
        switch (m_hasRow ? sqlite3_column_type(m_statement, column) : SQLITE_NULL) {
        case SQLITE_INTEGER:
            info.type = ColumnType::Integer;
            info.size = 19;
            break;
        case SQLITE_TEXT:
            info.type = ColumnType::VarChar;
            info.size = sqlite3_column_bytes(m_statement, column);
            break;
        default:
            // Floating values, and expressions without a first value to tell: the program's
            // expression columns are all numbers.
            info.type = ColumnType::Float;
            info.size = 15;
            break;
        }
        return info;
    }

    int valueType(int column) const
    {
        if (column < 0 || static_cast<std::size_t>(column) >= m_columns.size()) {
            throw HostError("No column " + std::to_string(column) + " in the result");
        }
        if (!m_hasRow) {
            return SQLITE_NULL;
        }
        return m_types[static_cast<std::size_t>(column)];
    }

    sqlite3_value* valueOf(int column) const { return m_values[static_cast<std::size_t>(column)]; }

    std::string_view rawText(int column) const
    {
        // Host texts hold no NUL, so the terminator gives the length: one SQLite call less per
        // text cell, which is most of what reading a text costs here.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(valueOf(column)));
        return text == nullptr ? std::string_view{} : std::string_view(text);
    }

    std::string_view formatNumber(int column, const ColumnInfo& info, int type, std::string& buffer) const
    {
        char digits[64];
        std::to_chars_result result{};
        if (type == SQLITE_INTEGER && info.type != ColumnType::Decimal) {
            result = std::to_chars(digits, digits + sizeof digits, sqlite3_value_int64(valueOf(column)));
        } else if (info.type == ColumnType::Decimal) {
            result = std::to_chars(digits, digits + sizeof digits, sqlite3_value_double(valueOf(column)),
                                   std::chars_format::fixed, info.scale);
        } else {
            result = std::to_chars(digits, digits + sizeof digits, sqlite3_value_double(valueOf(column)));
        }
        if (result.ec != std::errc()) {
            return rawText(column);
        }
        buffer.assign(digits, result.ptr);
        return buffer;
    }

    static std::int64_t truncated(double value)
    {
        if (!(value > -9.2e18 && value < 9.2e18)) {
            return 0;
        }
        return static_cast<std::int64_t>(value);
    }

    sqlite3* m_db;
    sqlite3_stmt* m_statement;
    std::vector<ColumnInfo> m_columns;
    mutable std::vector<std::string> m_buffers;
    std::vector<int> m_types;
    std::vector<sqlite3_value*> m_values;
    bool m_hasRow = false;
    bool m_pending = false;
    bool m_done = false;
};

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
            throwSqliteError(db);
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
        throwSqliteError(db);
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
        throwSqliteError(db);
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
    sqlite3_stmt* statement = prepare(text, scope);
    try {
        return std::make_unique<DemoCursor>(db, statement);
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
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
                    throwSqliteError(db);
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
        throwSqliteError(db);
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
