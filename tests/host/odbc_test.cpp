// The ODBC back end against PostgreSQL through psqlODBC: what is particular to ODBC (sign-on,
// connection attributes, block fetching, driver diagnostics, parameter binding). What every back
// end must answer alike is in contract_test.cpp.
#include "host/odbc/odbchostdatabase.h"
#include "host/sqltext.h"
#include "tests/support/pgserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::ColumnType;
using host::ConnectionParams;
using host::HostError;
using host::OdbcHostDatabase;
using host::ParamDirection;
using host::ProcedureParam;
using testsupport::PgServer;

// Dropping the schema first lets the script run again on a server that already has it. PostgreSQL
// folds undelimited names to lower case, so the views kinds and counter let the tests use plain
// names for the upper-case tables. Row 1 of KINDS fills every column and row 2 leaves all but K
// null. The INOUT overload of ECHO multiplies the incoming total by 1000, which shows in the
// result whether that value was sent.
constexpr std::string_view kSchema = R"SQL(
DROP SCHEMA IF EXISTS "ODBCT" CASCADE;
CREATE SCHEMA "ODBCT";
CREATE TABLE "ODBCT"."KINDS" (
    K INTEGER, C CHAR(5), V VARCHAR(12), N NUMERIC(7,0), D NUMERIC(9,2), S SMALLINT, B BIGINT,
    R REAL, F DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, T TEXT, BIG NUMERIC(25,0));
CREATE VIEW "ODBCT".kinds AS SELECT * FROM "ODBCT"."KINDS";
INSERT INTO "ODBCT"."KINDS" VALUES
    (1, 'ab', 'xy  ', 1234567, -12.5, -7, 9000000000, 1.5, -2.25, '2019-05-31', '13:45:07',
     '2019-05-31 13:45:07', 'some text', 1234567890123456789012345),
    (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
CREATE TABLE "ODBCT"."NAMES" (ID INTEGER, NAME CHAR(10), NOTE VARCHAR(30));
CREATE TABLE "ODBCT"."COUNTER" (N INTEGER);
CREATE VIEW "ODBCT".counter AS SELECT * FROM "ODBCT"."COUNTER";

-- A procedure with an output first parameter, as the host's procedures have: psqlODBC calls a
-- function, so there is one overload for an OUT and one for an INOUT first parameter.
CREATE FUNCTION "ODBCT"."ECHO"(OUT total integer, a integer, b integer, INOUT name character, note varchar)
    LANGUAGE plpgsql AS $$ BEGIN total := a + b; name := upper(name) || '!' || coalesce(note, '<null>'); END $$;
CREATE FUNCTION "ODBCT"."ECHO"(INOUT total integer, a integer, b integer, INOUT name character, note varchar)
    LANGUAGE plpgsql AS $$ BEGIN total := coalesce(total, 0) * 1000 + a + b; name := upper(name) || '!' || coalesce(note, '<null>'); END $$;
CREATE FUNCTION "ODBCT"."DAYS"(OUT later date, OUT at time, d date, t time)
    LANGUAGE plpgsql AS $$ BEGIN later := d + 1; at := t + interval '1 minute'; END $$;
)SQL";

class OdbcTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without a server shared() gives null and no schema is made. The schema is made once for
        // the whole suite, so rows written by one test are still there for the next; tests that
        // fill a table empty it first.
        if (PgServer* server = PgServer::shared()) {
            server->runSql(kSchema);
        }
    }

    void SetUp() override { TG_REQUIRE_PG(); }

    // Dereferences without a check, so it relies on SetUp having required the server first.
    static PgServer& server() { return *PgServer::shared(); }

    // The role is the library that becomes the current schema of the connection.
    static ConnectionParams params(std::string_view role = "ODBCT") { return server().connectionParams(role); }

    // Replaces the values of the USER_NAME and PASSWORD entries in place and leaves the others as
    // the server gave them. An entry missing from the list is not added.
    static ConnectionParams signOn(std::string_view user, std::string_view password)
    {
        ConnectionParams result = params();
        for (auto& [name, value] : result) {
            if (name == "USER_NAME") {
                value = user;
            } else if (name == "PASSWORD") {
                value = password;
            }
        }
        return result;
    }

    static std::string single(OdbcHostDatabase& db, std::string_view sql)
    {
        auto cursor = db.query(sql);
        // A failed expectation does not stop the function: with no row, text(0) then throws
        // HostError, which ends the calling test unless it is caught there.
        EXPECT_TRUE(cursor->next()) << sql;
        // The text is copied because the cursor ends with this function.
        return std::string(cursor->text(0));
    }
};

TEST_F(OdbcTest, ConnectsByDataSourceNameWithTheLibraryAsSchemaUncommittedReadAndAutocommit)
{
    OdbcHostDatabase db;
    EXPECT_FALSE(db.isOpen());
    db.open(params());
    ASSERT_TRUE(db.isOpen());
    EXPECT_EQ(single(db, "SELECT current_schema()"), "ODBCT");
    EXPECT_EQ(single(db, "SELECT current_user"), "postgres");
    EXPECT_EQ(single(db, "SELECT current_setting('transaction_isolation')"), "read uncommitted");
    // Unqualified names resolve in the library.
    EXPECT_EQ(single(db, "SELECT COUNT(*) FROM kinds"), "2");

    // Every statement commits at once: a second connection sees the change straight away.
    OdbcHostDatabase other;
    // The second connection is open before the rows are written. PostgreSQL treats read
    // uncommitted as read committed, so the sum 1 + 2 + 3 = 6 can be seen here only once the
    // insert has been committed.
    other.open(params());
    db.execute("DELETE FROM counter");
    EXPECT_EQ(db.execute("INSERT INTO counter VALUES (1), (2), (3)"), 3);
    EXPECT_EQ(single(other, "SELECT SUM(n) FROM counter"), "6");

    db.close();
    EXPECT_FALSE(db.isOpen());
    // A closed connection refuses statements with HostError instead of opening itself again, yet
    // the same object can be opened anew.
    EXPECT_THROW(db.query("SELECT 1"), HostError);
    db.open(params());
    EXPECT_TRUE(db.isOpen());
}

TEST_F(OdbcTest, LibraryNameIsSentAsAStringLiteral)
{
    OdbcHostDatabase db;
    // The quote in this name would end the string literal if it were sent as it stands, and the
    // rest would run as a statement. Finding the text whole in search_path shows that it stayed
    // one value.
    db.open(params("it's'; DROP SCHEMA \"ODBCT\" CASCADE; --"));
    EXPECT_NE(single(db, "SELECT current_setting('search_path')").find("it's'; DROP SCHEMA"), std::string::npos);
    // The table needs its full name here, because the current search path does not lead to the
    // schema that holds it.
    EXPECT_EQ(single(db, "SELECT COUNT(*) FROM \"ODBCT\".\"KINDS\""), "2");
}

TEST_F(OdbcTest, EmptyRoleKeepsTheDefaultSchema)
{
    OdbcHostDatabase db;
    // With an empty role the server's own search path stays in force, which leads to "public".
    db.open(params(""));
    EXPECT_EQ(single(db, "SELECT current_schema()"), "public");
}

TEST_F(OdbcTest, FullConnectionStringAsSystemName)
{
    OdbcHostDatabase db;
    ConnectionParams connection = params();
    // The system name is entry 1 of the parameter list, found by position. A text with "=" in it
    // is taken as a whole connection string instead of a data source name; the library is still
    // set afterwards.
    connection[1].second = server().driverConnectionString();
    db.open(connection);
    EXPECT_EQ(single(db, "SELECT current_schema()"), "ODBCT");
}

TEST_F(OdbcTest, SignOnWithUserAndPasswordInBraces)
{
    OdbcHostDatabase db;
    // Asking the server for current_user proves who was signed on, which a successful open alone
    // would not.
    db.open(signOn(PgServer::kPasswordUser, PgServer::kPassword));
    EXPECT_EQ(single(db, "SELECT current_user"), PgServer::kPasswordUser);
}

TEST_F(OdbcTest, SignOnValuesCannotAddAttributes)
{
    struct Case
    {
        std::string user;
        std::string password;
        std::string expected; // a piece of the message
        std::string state;
    };
    // In the first three cases the server refuses the password, so the error carries SQLSTATE
    // 08001. In the last two the user name itself is refused before the driver is asked, so the
    // state is empty. In the third password the closing brace is doubled on sending, giving
    // {x}};UID=postgres;PWD={}, which is still one value.
    const std::vector<Case> cases{
        {std::string(PgServer::kPasswordUser), "wrong", "password authentication failed", "08001"},
        // Unescaped, these would sign on as "postgres", whom the server trusts.
        {std::string(PgServer::kPasswordUser), "x;UID=postgres", "password authentication failed", "08001"},
        {std::string(PgServer::kPasswordUser), "x};UID=postgres;PWD={", "password authentication failed", "08001"},
        {"nobody;UID=postgres", "", "cannot be a host user", ""},
        {"nobody};UID={postgres", "", "cannot be a host user", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + " / " + c.password);
        OdbcHostDatabase db;
        try {
            db.open(signOn(c.user, c.password));
            // Reached only when open() did not throw; the message then names the user the server
            // really signed on.
            ADD_FAILURE() << "signed on as " << single(db, "SELECT current_user");
        } catch (const HostError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
            EXPECT_EQ(error.sqlState(), c.state);
        }
        // A failed open must leave the object closed, whichever side refused the sign-on.
        EXPECT_FALSE(db.isOpen());
    }
}

TEST_F(OdbcTest, UnknownDataSourceIsReportedByTheDriverManager)
{
    OdbcHostDatabase db;
    ConnectionParams connection = params();
    // Without "=" the text is looked up as a data source name. The driver manager finds none, so
    // the error comes from it and no server is contacted.
    connection[1].second = "NOSUCHSYSTEM";
    try {
        db.open(connection);
        FAIL() << "connected";
    } catch (const HostError& error) {
        EXPECT_EQ(error.sqlState(), "IM002");
        EXPECT_NE(std::string(error.what()).find("Data source name not found"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(db.isOpen());
}

TEST_F(OdbcTest, ColumnTypesSizesAndValues)
{
    OdbcHostDatabase db;
    db.open(params());
    auto cursor = db.query("SELECT K, C, V, N, D, S, B, R, F, DT, TM, TS, T, BIG FROM kinds ORDER BY K");
    struct Expected
    {
        std::string_view name;
        ColumnType type;
        int size;
        int scale;
    };
    // Names are in lower case because the server folds them. A NUMERIC without decimals counts as
    // Integer, even with 25 digits, and its size is the number of digits. A size of 0 in this
    // table means that the size is not compared.
    const std::vector<Expected> expected{
        {"k", ColumnType::Integer, 10, 0}, {"c", ColumnType::Char, 5, 0},       {"v", ColumnType::VarChar, 12, 0},
        {"n", ColumnType::Integer, 7, 0},  {"d", ColumnType::Decimal, 9, 2},    {"s", ColumnType::Integer, 5, 0},
        {"b", ColumnType::Integer, 19, 0}, {"r", ColumnType::Float, 0, 0},      {"f", ColumnType::Float, 0, 0},
        {"dt", ColumnType::Date, 0, 0},    {"tm", ColumnType::Time, 0, 0},      {"ts", ColumnType::Timestamp, 0, 0},
        {"t", ColumnType::VarChar, 0, 0},  {"big", ColumnType::Integer, 25, 0},
    };
    const auto& columns = cursor->columns();
    ASSERT_EQ(columns.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(columns[i].name, expected[i].name);
        EXPECT_EQ(columns[i].type, expected[i].type);
        if (expected[i].size > 0) {
            EXPECT_EQ(columns[i].size, expected[i].size);
        }
        EXPECT_EQ(columns[i].scale, expected[i].scale);
    }

    ASSERT_TRUE(cursor->next());
    EXPECT_EQ(cursor->integer(0), 1);
    // CHAR(5) is padded with blanks to its full length, so 'ab' has three after it. The VARCHAR
    // below keeps just the two blanks it was stored with.
    EXPECT_EQ(cursor->text(1), "ab   ");
    EXPECT_EQ(cursor->text(2), "xy  ");
    EXPECT_EQ(cursor->integer(3), 1234567);
    EXPECT_EQ(cursor->text(3), "1234567");
    // The text shows all decimals of the column's scale: -12.5 in a NUMERIC(9,2) reads as -12.50.
    EXPECT_EQ(cursor->text(4), "-12.50");
    EXPECT_DOUBLE_EQ(cursor->number(4), -12.5);
    // The fraction is dropped: -12.5 gives -12 and not -13, as -2.25 gives -2 further down.
    EXPECT_EQ(cursor->integer(4), -12);
    EXPECT_EQ(cursor->integer(5), -7);
    EXPECT_EQ(cursor->integer(6), 9000000000);
    EXPECT_DOUBLE_EQ(cursor->number(7), 1.5);
    EXPECT_EQ(cursor->integer(8), -2);
    EXPECT_EQ(cursor->text(8), "-2.25");
    EXPECT_EQ(cursor->date(9), (common::Date{2019, 5, 31}));
    EXPECT_EQ(cursor->text(9), "2019-05-31");
    EXPECT_EQ(cursor->time(10), (common::TimeOfDay{13, 45, 7}));
    EXPECT_EQ(cursor->text(10), "13:45:07");
    // One timestamp column answers date(), time() and text(), each with its own part of the value.
    EXPECT_EQ(cursor->date(11), (common::Date{2019, 5, 31}));
    EXPECT_EQ(cursor->time(11), (common::TimeOfDay{13, 45, 7}));
    EXPECT_EQ(cursor->text(11), "2019-05-31 13:45:07");
    EXPECT_EQ(cursor->text(12), "some text");
    // 25 digits do not fit a 64-bit integer, so only the text can hold the value exactly.
    EXPECT_EQ(cursor->text(13), "1234567890123456789012345");
    for (int column = 0; column < 14; ++column) {
        EXPECT_FALSE(cursor->isNull(column)) << column;
    }

    ASSERT_TRUE(cursor->next());
    // Starts at 1 because K is 2 in this row. A null reads as zero, an empty text or a null date
    // without an error, so only isNull() tells it from a real zero or empty text.
    for (int column = 1; column < 14; ++column) {
        SCOPED_TRACE(column);
        EXPECT_TRUE(cursor->isNull(column));
        EXPECT_EQ(cursor->integer(column), 0);
        EXPECT_EQ(cursor->number(column), 0.0);
        EXPECT_EQ(cursor->text(column), "");
        EXPECT_TRUE(cursor->date(column).isNull());
    }
    EXPECT_FALSE(cursor->next());
    // Asking again after the end keeps answering false. Reading a value there is an error, since
    // there is no current row.
    EXPECT_FALSE(cursor->next());
    EXPECT_THROW(cursor->text(0), HostError);
}

TEST_F(OdbcTest, ColumnIndexOutsideTheResultIsAnError)
{
    OdbcHostDatabase db;
    db.open(params());
    auto cursor = db.query("SELECT K FROM kinds");
    EXPECT_THROW(cursor->text(0), HostError); // before the first row
    ASSERT_TRUE(cursor->next());
    // The result has one column, so 0 is the only valid index; one above and one below are both
    // refused.
    EXPECT_THROW(cursor->text(1), HostError);
    EXPECT_THROW(cursor->isNull(-1), HostError);
}

TEST_F(OdbcTest, ManyRowsArriveInOrderAcrossFetchBlocks)
{
    OdbcHostDatabase db;
    db.open(params());
    // The second column is a text, so integer(1) must also turn digits with padding, such as "1"
    // and six blanks, into a number.
    for (const std::string_view sql : {"SELECT g, CAST(g AS CHAR(7)) FROM generate_series(1, 1300) AS g ORDER BY 1",
                                       // An unsized text column is read value by value instead of in blocks.
                                       "SELECT g, CAST(g AS TEXT) FROM generate_series(1, 1300) AS g ORDER BY 1"}) {
        SCOPED_TRACE(sql);
        auto cursor = db.query(sql);
        // Each row must be one more than the row before, which catches a lost, repeated or swapped
        // row where two blocks meet. The total after the loop catches a result that ends early.
        std::int64_t expected = 0;
        while (cursor->next()) {
            ++expected;
            ASSERT_EQ(cursor->integer(0), expected);
            ASSERT_EQ(cursor->integer(1), expected);
        }
        EXPECT_EQ(expected, 1300);
    }
}

TEST_F(OdbcTest, LongAndNonAsciiTextsRoundTripInUtf8)
{
    OdbcHostDatabase db;
    db.open(params());
    db.execute("DELETE FROM \"ODBCT\".\"NAMES\"");
    const std::string longText(20000, 'x');
    db.execute("INSERT INTO \"ODBCT\".\"NAMES\" VALUES (1, 'Müller', 'Zoë Ångström, 北京 🐄'), (2, 'O''Brien', '')");
    {
        auto cursor = db.query("SELECT NAME, NOTE FROM \"ODBCT\".\"NAMES\" ORDER BY ID");
        ASSERT_TRUE(cursor->next());
        // CHAR(10) is padded to ten characters, not ten bytes.
        EXPECT_EQ(cursor->text(0), "Müller    ");
        EXPECT_EQ(cursor->text(1), "Zoë Ångström, 北京 🐄");
        ASSERT_TRUE(cursor->next());
        EXPECT_EQ(cursor->text(0), "O'Brien   ");
        EXPECT_EQ(cursor->text(1), "");
        // text() is empty for a null as well, so only this check shows that '' was stored as an
        // empty text.
        EXPECT_FALSE(cursor->isNull(1));
    }
    // The last character takes two bytes in UTF-8, so the value is 20002 bytes long. Its intact
    // end shows that the text was neither cut nor split inside a character.
    auto cursor = db.query("SELECT repeat('x', 20000) || 'é'");
    ASSERT_TRUE(cursor->next());
    EXPECT_EQ(cursor->text(0), longText + "é");
}

TEST_F(OdbcTest, ExecuteCountsChangedRows)
{
    OdbcHostDatabase db;
    db.open(params());
    // Clears what other tests may have left; the count of this delete is therefore not checked.
    db.execute("DELETE FROM counter");
    EXPECT_EQ(db.execute("INSERT INTO counter VALUES (1), (2)"), 2);
    EXPECT_EQ(db.execute("UPDATE counter SET n = n + 1"), 2);
    // ODBC may report an update that matches no row as "no data" rather than success. That must
    // come out as a count of 0 and not as an error.
    EXPECT_EQ(db.execute("UPDATE counter SET n = 0 WHERE n > 100"), 0);
    EXPECT_EQ(db.execute("DELETE FROM counter"), 2);
}

TEST_F(OdbcTest, FailuresCarryTheDriverDiagnostics)
{
    OdbcHostDatabase db;
    db.open(params());
    try {
        db.query("SELEC 1");
        FAIL();
    } catch (const HostError& error) {
        EXPECT_EQ(error.sqlState(), "42601");
        const std::string message = error.what();
        EXPECT_NE(message.find("syntax error"), std::string::npos) << message;
        // The state is available on its own through sqlState() and is also written into the
        // message, so a logged text is enough to tell the cause.
        EXPECT_NE(message.find("SQLSTATE 42601"), std::string::npos) << message;
    }
    try {
        db.execute("UPDATE nosuchtable SET a = 1");
        FAIL();
    } catch (const HostError& error) {
        EXPECT_EQ(error.sqlState(), "42P01");
        EXPECT_NE(std::string(error.what()).find("nosuchtable"), std::string::npos) << error.what();
    }
    // The statement is valid SQL, but query() needs a result set and an update has none. The
    // condition matches none of the rows these tests insert, so nothing changes even if the server
    // runs it.
    EXPECT_THROW(db.query("UPDATE counter SET n = 1 WHERE n = -1"), HostError); // no result set
    // The connection is still usable after a failed statement.
    EXPECT_EQ(single(db, "SELECT 1"), "1");
}

TEST_F(OdbcTest, CursorOutlivesTheConnection)
{
    OdbcHostDatabase db;
    db.open(params());
    // 2000 rows leave plenty to read after the first one. Whatever the cursor needs to deliver
    // them must therefore survive close().
    auto cursor = db.query("SELECT g FROM generate_series(1, 2000) AS g ORDER BY g");
    ASSERT_TRUE(cursor->next());
    db.close();
    EXPECT_FALSE(db.isOpen());
    // The count starts at 1 for the row already read before the connection was closed.
    int rows = 1;
    while (cursor->next()) {
        ++rows;
    }
    EXPECT_EQ(rows, 2000);
}

TEST_F(OdbcTest, ProcedureWithOutputAndInOutParameters)
{
    OdbcHostDatabase db;
    db.open(params());
    // The direction of the first parameter decides which overload of ECHO answers. As Out the 7 is
    // not sent and the total is 40 + 2 = 42; as InOut it is 7 * 1000 + 42 = 7042.
    for (const ParamDirection first : {ParamDirection::Out, ParamDirection::InOut}) {
        std::vector<ProcedureParam> call{
            {"TOTAL", first, ColumnType::Integer, 0, std::int64_t{7}},
            {"A", ParamDirection::In, ColumnType::Integer, 0, std::int64_t{40}},
            {"B", ParamDirection::In, ColumnType::Integer, 0, std::int64_t{2}},
            {"NAME", ParamDirection::InOut, ColumnType::Char, 20, std::string("it's")},
            {"NOTE", ParamDirection::In, ColumnType::VarChar, 10, std::string("x\"y")},
        };
        db.callProcedure("ODBCT", "ECHO", call);
        EXPECT_EQ(std::get<std::int64_t>(call[0].value), first == ParamDirection::Out ? 42 : 7042);
        // A CHAR(20) comes back as 20 characters.
        EXPECT_EQ(std::get<std::string>(call[3].value), "IT'S!x\"y            ");
        // An input parameter keeps its value through the call; only Out and InOut entries are
        // written back.
        EXPECT_EQ(std::get<std::int64_t>(call[1].value), 40);
    }

    // The monostate sends a null, which ECHO turns into <null>. The result has exactly 8
    // characters but 9 bytes, so it fits the declared size of 8 only when that size counts
    // characters.
    std::vector<ProcedureParam> nullNote{
        {"TOTAL", ParamDirection::Out, ColumnType::Integer, 0, std::int64_t{0}},
        {"A", ParamDirection::In, ColumnType::Integer, 0, std::int64_t{1}},
        {"B", ParamDirection::In, ColumnType::Integer, 0, std::int64_t{1}},
        {"NAME", ParamDirection::InOut, ColumnType::Char, 8, std::string("é")},
        {"NOTE", ParamDirection::In, ColumnType::VarChar, 10, std::monostate{}},
    };
    db.callProcedure("ODBCT", "ECHO", nullNote);
    EXPECT_EQ(std::get<std::string>(nullNote[3].value), "É!<null>");

    // The outputs start without a value, so the declared column type alone decides what comes
    // back. 2024 is a leap year, so the day after February 28 is the 29th. One minute after 23:59
    // is 00:00, because a time has no day to carry into.
    std::vector<ProcedureParam> dates{
        {"LATER", ParamDirection::Out, ColumnType::Date, 0, std::monostate{}},
        {"AT", ParamDirection::Out, ColumnType::Time, 0, std::monostate{}},
        {"D", ParamDirection::In, ColumnType::Date, 0, common::Date{2024, 2, 28}},
        {"T", ParamDirection::In, ColumnType::Time, 0, common::TimeOfDay{23, 59, 0}},
    };
    db.callProcedure("ODBCT", "DAYS", dates);
    EXPECT_EQ(std::get<common::Date>(dates[0].value), (common::Date{2024, 2, 29}));
    EXPECT_EQ(std::get<common::TimeOfDay>(dates[1].value), (common::TimeOfDay{0, 0, 0}));
}

TEST_F(OdbcTest, ProcedureFailures)
{
    OdbcHostDatabase db;
    db.open(params());
    std::vector<ProcedureParam> call{{"TOTAL", ParamDirection::Out, ColumnType::Integer, 0, std::int64_t{0}}};
    // Names are delimited identifiers: a quote in them stays part of the name.
    for (const auto& [schema, name] :
         std::vector<std::pair<std::string, std::string>>{{"ODBCT", "NOSUCH"},
                                                          {"NOSCHEMA", "ECHO"},
                                                          {"ODBCT\".\"ECHO", "X"},
                                                          {"ODBCT", "ECHO\"(1,2,'a','b'); --"}}) {
        SCOPED_TRACE(schema + "." + name);
        EXPECT_THROW(db.callProcedure(schema, name, call), HostError);
    }
    // The kind of value must agree with the declared type: the text "1" is not converted for an
    // Integer parameter.
    std::vector<ProcedureParam> wrongType{{"A", ParamDirection::In, ColumnType::Integer, 0, std::string("1")}};
    EXPECT_THROW(db.callProcedure("ODBCT", "ECHO", wrongType), HostError);
    // A size of 0 gives no length for the text to be received, so a character output must declare
    // one.
    std::vector<ProcedureParam> unsizedOutput{{"A", ParamDirection::Out, ColumnType::Char, 0, std::monostate{}}};
    EXPECT_THROW(db.callProcedure("ODBCT", "ECHO", unsizedOutput), HostError);
    // None of the refused calls may leave the connection unusable.
    EXPECT_EQ(single(db, "SELECT 1"), "1");
}

} // namespace
