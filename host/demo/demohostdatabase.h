#pragma once

#include "host/hostdatabase.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace host {

// The embedded demo host: the host database emulated on SQLite 3, so the program runs and is
// tested with no IBM i at hand. Each data library is one file "<LIBRARY>.sqlite" in the folder.
//
// It answers the statements the program writes for DB2 for i unchanged: CHAR(n) values come back
// blank-padded to n and compare equal whatever their trailing blanks, 'mm/dd/yyyy' date literals
// compare with the stored dates, unqualified table names resolve to the default library ("ROLE"),
// "LIB"."TABLE" reaches any library of the folder, and the host's stored procedures ORDCHGED,
// MIXREFER and ORDEQRAT are small routines with the rules of docs/demo-host.md.
class DemoHostDatabase final : public HostDatabase
{
public:
    explicit DemoHostDatabase(std::filesystem::path folder);
    ~DemoHostDatabase() override;

    DemoHostDatabase(const DemoHostDatabase&) = delete;
    DemoHostDatabase& operator=(const DemoHostDatabase&) = delete;

    // "ROLE" names the default library; the other parameters are not used by the demo host.
    void open(const ConnectionParams& params) override;
    void close() override;
    bool isOpen() const override;

    std::unique_ptr<ResultCursor> query(std::string_view sql) override;
    std::int64_t execute(std::string_view sql) override;
    void callProcedure(std::string_view schema, std::string_view name, std::vector<ProcedureParam>& params) override;
    bool beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() noexcept override;

    const std::filesystem::path& folder() const noexcept { return m_folder; }
    // The default library first, then the other libraries of the folder in name order.
    const std::vector<std::string>& libraries() const noexcept { return m_libraries; }

    // Changing statements that differ only in their literals share one prepared statement, kept
    // while the connection is open (the export marks each order with one UPDATE).
    static constexpr std::size_t kCachedStatements = 16;

private:
    struct NameScope;
    struct CachedStatement;

    static int authorizeTable(void* data, int action, const char* table, const char*, const char* database,
                              const char*);

    sqlite3* connection() const;
    NameScope scopeOf(const std::string& sql) const;
    sqlite3_stmt* prepare(const std::string& sql, NameScope& scope);
    CachedStatement* cachedStatement(const std::string& sql);

    std::filesystem::path m_folder;
    sqlite3* m_db = nullptr;
    std::vector<std::string> m_libraries;
    // The libraries the statement being prepared may reach; SQLite asks while it prepares (also when
    // it prepares a statement again after a change of the schema).
    NameScope* m_scope = nullptr;
    std::vector<std::unique_ptr<CachedStatement>> m_cache; // the most recently used last
};

} // namespace host
