/*
 * Describes the demo tables as data and turns a description into SQL. The list is built once and
 * shared; lookups return pointers into it, and the two generator functions write the CREATE TABLE
 * and key index statements for SQLite or for the other flavour. They return text and run nothing,
 * so the caller executes the table statement before the index statement.
 */
#include "host/demo/demoschema.h"

#include "common/core/textutil.h"
#include "host/demo/demodialect.h"

namespace host {

namespace {

// Column names and types are copied into the SQL as written, so they have to be valid in both
// flavours. The list after the columns is the unique key, and its names must occur among those
// columns.
std::vector<DemoTable> makeTables()
{
    std::vector<DemoTable> tables;
    tables.push_back(
        {"U4CONST", {{"C4LC", "NUMERIC(5,0)"}, {"C4NAME", "CHAR(30)"}, {"C4ZS4E", "NUMERIC(9,0)"}}, {"C4LC"}});
    tables.push_back({"UFCONST", {{"VCLC", "NUMERIC(5,0)"}}, {"VCLC"}});
    // The four key columns are the ones ORDCHGED searches by, so with the key index in place it
    // finds at most one row. It also reads HFIDAT and HFTIME, so renaming any of these breaks that
    // procedure.
    tables.push_back({"UFHFTRN",
                      {
                          {"HFINV", "NUMERIC(7,0)"},  {"HFCNO", "NUMERIC(7,0)"},
                          {"HFCSNM", "CHAR(30)"},     {"HFFEDN", "CHAR(30)"},
                          {"HFDLDT", "DATE"},         {"HFLDSZ", "NUMERIC(7,3)"},
                          {"HFINS1", "CHAR(40)"},     {"HFMIXINS1", "CHAR(30)"},
                          {"HFMIXINS2", "CHAR(30)"},  {"HFMIXINS3", "CHAR(30)"},
                          {"HFLC", "NUMERIC(5,0)"},   {"HFDATE", "DATE"},
                          {"HFADDR", "CHAR(40)"},     {"HFFLOC", "CHAR(30)"},
                          {"HFMXLC", "NUMERIC(5,0)"}, {"HFDGID", "CHAR(10)"},
                          {"HFDRUG", "CHAR(30)"},     {"HFBHSZ", "NUMERIC(7,3)"},
                          {"HFBLEND", "CHAR(10)"},    {"HFUDT", "DATE"},
                          {"HFUSID", "CHAR(10)"},     {"HFSIWT", "NUMERIC(11,2)"},
                          {"HFVER", "NUMERIC(3,0)"},  {"HFBRILLDT", "DATE"},
                          {"HFFLUSH", "CHAR(15)"},    {"HFFLUSHQTY", "NUMERIC(7,0)"},
                          {"HFIDAT", "DATE"},         {"HFTIME", "TIME"},
                          {"HFSPLT", "CHAR(10)"},     {"HFPROJECT", "CHAR(10)"},
                          {"HFPCOD", "CHAR(1)"},
                      },
                      {"HFCNO", "HFINV", "HFLC", "HFDATE"}});
    // The key repeats the four order columns and adds DFSEQ, so one order can have several rows as
    // long as their DFSEQ differs.
    tables.push_back({"UFTRAN1",
                      {
                          {"DFCNO", "NUMERIC(7,0)"},
                          {"DFINV", "NUMERIC(7,0)"},
                          {"DFLC", "NUMERIC(5,0)"},
                          {"DFDATE", "DATE"},
                          {"DFSEQ", "NUMERIC(5,0)"},
                          {"DFITEM", "CHAR(15)"},
                          {"DFRITM", "CHAR(15)"},
                          {"DFDESC", "CHAR(30)"},
                          {"DFQTY", "NUMERIC(11,4)"},
                          {"DFUM", "CHAR(3)"},
                          {"DFTQTY", "NUMERIC(11,4)"},
                          {"DFUPR", "NUMERIC(11,4)"},
                          {"DFAMT", "NUMERIC(11,2)"},
                          {"DFCODE", "CHAR(3)"},
                          {"DFURAT", "NUMERIC(9,4)"},
                          {"DFTRAN", "NUMERIC(3,0)"},
                          {"DFMS05", "CHAR(10)"},
                      },
                      {"DFCNO", "DFINV", "DFLC", "DFDATE", "DFSEQ"}});
    // The empty key means no unique index is made, and equal rows are allowed.
    tables.push_back({"UFFRATH",
                      {{"FETYPE", "CHAR(30)"},
                       {"FECNO", "NUMERIC(7,0)"},
                       {"FELC", "NUMERIC(5,0)"},
                       {"FEID", "CHAR(10)"},
                       {"FEDESC", "CHAR(30)"},
                       {"FEBLEND", "CHAR(10)"},
                       {"FECALC", "DATE"},
                       {"FECOST", "NUMERIC(9,2)"}},
                      {}});
    // MIXREFER names these columns in its INSERT. Since columns are created NOT NULL without a
    // default, a further column here would make that INSERT fail until it supplies a value.
    tables.push_back({"MIXREF",
                      {{"MRCNO", "NUMERIC(7,0)"},
                       {"MRINV", "NUMERIC(7,0)"},
                       {"MRDATE", "DATE"},
                       {"MRLC", "NUMERIC(5,0)"},
                       {"REFID", "NUMERIC(9,0)"}},
                      {"MRCNO", "MRINV", "MRDATE", "MRLC"},
                      true});
    // ORDEQRAT just asks whether a row with this key exists, so the key columns are the whole
    // table.
    tables.push_back(
        {"RATIONCHG",
         {{"RCCNO", "NUMERIC(7,0)"}, {"RCINV", "NUMERIC(7,0)"}, {"RCDATE", "DATE"}, {"RCLC", "NUMERIC(5,0)"}},
         {"RCCNO", "RCINV", "RCDATE", "RCLC"},
         true});
    return tables;
}

// Without a library the name stands alone and the connection decides where it resolves; quoting an
// empty library would name a schema instead.
std::string qualified(std::string_view library, std::string_view name)
{
    if (library.empty()) {
        return demo::quoteIdentifier(name);
    }
    return demo::quoteIdentifier(library) + "." + demo::quoteIdentifier(name);
}

} // namespace

const std::vector<DemoTable>& demoTables()
{
    // Built on the first call and constant from then on, so references and pointers into it stay
    // valid for the rest of the program.
    static const std::vector<DemoTable> tables = makeTables();
    return tables;
}

// Ignores the case of the argument, but expects the names in the list to be upper case. An unknown
// name gives a null pointer, which the caller has to test.
const DemoTable* findDemoTable(std::string_view name)
{
    const std::string upper = common::upperCase(name);
    for (const DemoTable& table : demoTables()) {
        if (table.name == upper) {
            return &table;
        }
    }
    return nullptr;
}

// For UFCONST the part in parentheses becomes "VCLC NUMERIC(5,0) NOT NULL". A table needs at least
// one column, or the statement ends in an empty pair of parentheses.
std::string createTableSql(const DemoTable& table, std::string_view library, SqlFlavour flavour)
{
    std::string sql = "CREATE TABLE " + qualified(library, table.name) + " (";
    bool first = true;
    for (const DemoColumn& column : table.columns) {
        if (!first) {
            sql += ", ";
        }
        first = false;
        sql += column.name;
        sql += ' ';
        sql += column.type;
        // RTRIM makes SQLite ignore trailing blanks when it compares the column, so 'AB' equals
        // 'AB   ', as fixed-length text does on DB2. SQLite's default collation would treat them
        // as different.
        if (flavour == SqlFlavour::Sqlite && column.type.starts_with("CHAR")) {
            sql += " COLLATE RTRIM";
        }
        // DB2 files declared NOT NULL WITH DEFAULT never hand out NULLs; neither does the demo host.
        sql += " NOT NULL";
    }
    sql += ')';
    return sql;
}

std::string createKeyIndexSql(const DemoTable& table, std::string_view library, SqlFlavour flavour)
{
    // The empty result is no statement, so the caller has to skip it instead of executing it.
    if (table.key.empty()) {
        return {};
    }
    const std::string indexName = std::string(table.name) + "_KEY";
    std::string sql = "CREATE UNIQUE INDEX ";
    // SQLite wants the library before the index name and allows none after ON, because an index
    // lives in the same database as its table. The other flavour qualifies the table and leaves
    // the index name bare.
    if (flavour == SqlFlavour::Sqlite) {
        sql += qualified(library, indexName) + " ON " + demo::quoteIdentifier(table.name);
    } else {
        sql += demo::quoteIdentifier(indexName) + " ON " + qualified(library, table.name);
    }
    sql += " (";
    bool first = true;
    // Key order is kept, since it decides which leading columns a search can use the index for.
    for (const std::string_view column : table.key) {
        if (!first) {
            sql += ", ";
        }
        first = false;
        sql += column;
    }
    sql += ')';
    return sql;
}

} // namespace host
