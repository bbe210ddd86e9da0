// The host contract suite against PostgreSQL through psqlODBC, holding the demo host's data in
// libraries shaped like the host's: schemas with quoted upper-case table names, a lower-case view
// per table for unqualified names, and the host's procedures as functions with the demo rules.
#include "host/demo/demogenerator.h"
#include "host/demo/demohostdatabase.h"
#include "host/odbc/odbchostdatabase.h"
#include "host/sqltext.h"
#include "tests/host/contracthost.h"
#include "tests/support/democopy.h"
#include "tests/support/pgserver.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tgtest {

namespace {

using testsupport::PgServer;

// Rebuilds the demo libraries in PostgreSQL so that the suite can run on the copy. The first
// skipReason() call does the work through load(): one script, with a part from librarySql() for
// each library, creates schemas, tables, views and functions, then the rows are copied from the
// generated demo folder over ODBC. Later calls answer from the outcome kept in the members.
// connect() needs a running server, so skipReason() has to come first and return an empty text.
std::string lowerCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

// psqlODBC calls a procedure as a function and copies its result row into the output parameters,
// so each procedure is a function with one overload for an OUT and one for an INOUT first
// parameter; the rule itself is a helper function of the library.
std::string procedureOverloads(const std::string& library, std::string_view name, std::string_view first,
                               std::string_view inputs, std::string_view last, std::string_view body)
{
    // The text in last goes straight after the inputs, so it must be empty or begin with its own
    // comma, as ORDEQRAT's does.
    std::string sql;
    for (const std::string_view direction : {"OUT", "INOUT"}) {
        sql += "CREATE FUNCTION " + library + "." + host::delimitedIdentifier(name) + "(" + std::string(direction) +
               " " + std::string(first) + ", " + std::string(inputs) + std::string(last) +
               ") LANGUAGE plpgsql AS $$ BEGIN " + std::string(body) + " END $$;\n";
    }
    return sql;
}

// Tables come before functions because PostgreSQL by default checks a LANGUAGE sql body when the
// function is created, and tg_ordeqrat reads RATIONCHG.
std::string librarySql(const host::DemoLibraryInfo& info)
{
    const std::string library = host::delimitedIdentifier(info.name);
    std::string sql = "CREATE SCHEMA " + library + ";\n";
    for (const host::DemoTable& table : host::demoTables()) {
        if (table.procedureTable && !info.procedureTables) {
            continue;
        }
        sql += host::createTableSql(table, info.name, host::SqlFlavour::Standard) + ";\n";
        const std::string index = host::createKeyIndexSql(table, info.name, host::SqlFlavour::Standard);
        if (!index.empty()) {
            sql += index + ";\n";
        }
        // Unqualified names fold to lower case; the view makes them find the upper-case table.
        sql += "CREATE VIEW " + library + "." + lowerCase(table.name) + " AS SELECT * FROM " + library + "." +
               host::delimitedIdentifier(table.name) + ";\n";
    }

    // An order that is not found counts as changed. Otherwise the stored stamp is turned into
    // integers: 2019-05-31 and 13:45:07 become 20190531 and 134507, and both must match the
    // arguments to give 0.
    sql +=
        "CREATE FUNCTION " + library +
        ".tg_ordchged(orcno integer, orinv integer, orlc integer, ordate integer, chgdate integer, "
        "chgtime integer) RETURNS integer LANGUAGE plpgsql AS $$\n"
        "DECLARE d date; t time;\n"
        "BEGIN\n"
        "  SELECT HFIDAT, HFTIME INTO d, t FROM " +
        library +
        ".\"UFHFTRN\"\n"
        "   WHERE HFCNO = orcno AND HFINV = orinv AND HFLC = orlc AND HFDATE = tghost.yyyymmdd(ordate);\n"
        "  IF NOT FOUND THEN RETURN 1; END IF;\n"
        "  RETURN CASE WHEN to_char(d, 'YYYYMMDD')::integer = chgdate AND to_char(t, 'HH24MISS')::integer = chgtime\n"
        "              THEN 0 ELSE 1 END;\n"
        "END $$;\n";
    sql += procedureOverloads(library, "ORDCHGED", "chgd integer",
                              "orcno integer, orinv integer, orlc integer, ordate integer, chgdate integer, "
                              "chgtime integer",
                              "", "chgd := " + library + ".tg_ordchged(orcno, orinv, orlc, ordate, chgdate, chgtime);");
    // Such a library gets ORDCHGED but neither MIXREFER nor ORDEQRAT, so calling those two there
    // fails.
    if (!info.procedureTables) {
        return sql;
    }

    // An aggregate without GROUP BY gives one row even when MIXREF is empty, so the insert still
    // takes place and the first order gets COALESCE(NULL, 0) + 1 = 1. Later calls for that order
    // find the row and return its REFID.
    sql += "CREATE FUNCTION " + library +
           ".tg_mixrefer(orcno integer, orinv integer, ordate integer, orlc integer) RETURNS integer\n"
           "LANGUAGE plpgsql AS $$\n"
           "DECLARE r integer; d date := tghost.yyyymmdd(ordate);\n"
           "BEGIN\n"
           "  SELECT REFID INTO r FROM " +
           library +
           ".\"MIXREF\" WHERE MRCNO = orcno AND MRINV = orinv AND MRDATE = d AND MRLC = orlc;\n"
           "  IF NOT FOUND THEN\n"
           "    INSERT INTO " +
           library +
           ".\"MIXREF\" (MRCNO, MRINV, MRDATE, MRLC, REFID)\n"
           "      SELECT orcno, orinv, d, orlc, COALESCE(MAX(REFID), 0) + 1 FROM " +
           library +
           ".\"MIXREF\" RETURNING REFID INTO r;\n"
           "  END IF;\n"
           "  RETURN r;\n"
           "END $$;\n";
    sql += procedureOverloads(library, "MIXREFER", "refid integer",
                              "orcno integer, orinv integer, ordate integer, orlc integer", "",
                              "refid := " + library + ".tg_mixrefer(orcno, orinv, ordate, orlc);");

    sql += "CREATE FUNCTION " + library +
           ".tg_ordeqrat(orcno integer, orinv integer, ordate integer, orlc integer) RETURNS integer\n"
           "LANGUAGE sql AS $$ SELECT CASE WHEN EXISTS (SELECT 1 FROM " +
           library +
           ".\"RATIONCHG\"\n"
           "  WHERE RCCNO = orcno AND RCINV = orinv AND RCDATE = tghost.yyyymmdd(ordate) AND RCLC = orlc)\n"
           "  THEN 1 ELSE 0 END $$;\n";
    // The body never assigns feedname, so the INOUT parameter hands back the text it was given.
    sql += procedureOverloads(
        library, "ORDEQRAT", "chgd integer", "orcno integer, orinv integer, ordate integer, orlc integer",
        ", INOUT feedname character", "chgd := " + library + ".tg_ordeqrat(orcno, orinv, ordate, orlc);");
    return sql;
}

class PgContractHost final : public ContractHost
{
public:
    std::string skipReason() override
    {
        // A load that failed is not tried again: its schemas may exist by then, and a second
        // CREATE SCHEMA would hide the first error behind a new one.
        if (!m_loaded && m_reason.empty() && m_failure.empty()) {
            try {
                load();
            } catch (const std::exception& error) {
                m_failure = std::string("Loading the demo data into PostgreSQL failed: ") + error.what();
            }
        }
        // Outside the try block, so a failed load throws on the first call and on each later one
        // instead of passing for a skip.
        if (!m_failure.empty()) {
            throw std::runtime_error(m_failure);
        }
        return m_reason;
    }

    std::unique_ptr<host::HostDatabase> connect(std::string_view library) override
    {
        auto db = std::make_unique<host::OdbcHostDatabase>();
        db->open(PgServer::shared()->connectionParams(library));
        return db;
    }

private:
    void load()
    {
        PgServer* server = PgServer::shared();
        if (server == nullptr) {
            m_reason = PgServer::skipReason();
            return;
        }
        // The integer is split by division: 20190531 / 10000 = 2019, 20190531 / 100 % 100 = 5 and
        // 20190531 % 100 = 31. This helper must exist before the library functions that call it.
        std::string sql = "CREATE SCHEMA tghost;\n"
                          "CREATE FUNCTION tghost.yyyymmdd(v integer) RETURNS date LANGUAGE sql IMMUTABLE\n"
                          "  AS $$ SELECT make_date(v / 10000, v / 100 % 100, v % 100) $$;\n";
        for (const host::DemoLibraryInfo& info : host::demoLibraries()) {
            sql += librarySql(info);
        }
        server->runSql(sql);

        host::DemoHostDatabase demo(contractDemoFolder());
        demo.open({{"ROLE", "COYDATA"}});
        for (const host::DemoLibraryInfo& info : host::demoLibraries()) {
            // Possible only now that the script has created the schema this connection is to use.
            auto target = connect(info.name);
            std::vector<std::string_view> tables;
            for (const host::DemoTable& table : host::demoTables()) {
                // The same condition as in librarySql(), so no table is copied that was not
                // created.
                if (!table.procedureTable || info.procedureTables) {
                    tables.push_back(table.name);
                }
            }
            testsupport::copyDemoLibrary(demo, *target, info.name, tables, 500);
        }
        // Set last, so an exception on the way leaves it false and ends up in m_failure.
        m_loaded = true;
    }

    bool m_loaded = false;
    std::string m_reason;
    std::string m_failure;
};

ContractHost& pgHost()
{
    static PgContractHost host;
    return host;
}

} // namespace

// The parameter is a function pointer, so the host object is not built until something calls it.
INSTANTIATE_TEST_SUITE_P(pg, HostContract, ::testing::Values(&pgHost),
                         [](const ::testing::TestParamInfo<ContractHostSource>&) { return std::string("odbc"); });

} // namespace tgtest
