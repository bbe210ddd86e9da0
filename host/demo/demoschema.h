#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// One column of a demo host table: its upper-case name and its DB2-like declared type, e.g.
// "CHAR(30)", "NUMERIC(7,3)", "DATE", "TIME".
struct DemoColumn
{
    std::string_view name;
    std::string_view type;
};

// One table of a demo library. `key` lists the columns of its unique index (empty: none);
// `procedureTable` marks the tables the demo procedures keep (MIXREF, RATIONCHG).
struct DemoTable
{
    std::string_view name;
    std::vector<DemoColumn> columns;
    std::vector<std::string_view> key;
    bool procedureTable = false;
};

// Every table a demo library may hold, in creation order: U4CONST, UFCONST, UFHFTRN, UFTRAN1,
// UFFRATH, MIXREF, RATIONCHG.
const std::vector<DemoTable>& demoTables();
const DemoTable* findDemoTable(std::string_view name);

enum class SqlFlavour
{
    Sqlite,   // CHAR columns get COLLATE RTRIM so trailing blanks never matter in comparisons
    Standard, // plain SQL accepted by DB2 for i and PostgreSQL
};

// "CREATE TABLE "LIB"."NAME" (...)" for one table; the library and the table name are delimited
// identifiers, the column names are left unquoted (upper case). An empty library leaves the table
// name unqualified.
std::string createTableSql(const DemoTable& table, std::string_view library, SqlFlavour flavour);
// "CREATE UNIQUE INDEX ..." over the table's key, or empty when the table has none. The index is
// named after the table with "_KEY" appended and lives in the table's library.
std::string createKeyIndexSql(const DemoTable& table, std::string_view library, SqlFlavour flavour);

} // namespace host
