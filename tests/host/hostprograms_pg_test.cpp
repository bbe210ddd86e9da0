// The IBM i back end of the host program calls over ODBC, against PostgreSQL stand-ins of the same
// names and parameter shapes that record the bytes they receive and return a prepared user space:
// the bytes that cross ODBC must be exactly the layouts of common/core/hostcalls.h.
#include "common/core/errorinformation.h"
#include "common/core/hostcalls.h"
#include "host/hostfactory.h"
#include "host/odbc/odbchostdatabase.h"
#include "host/odbc/odbchostprograms.h"
#include "setup/core/hostutilities.h"
#include "tests/support/pgserver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace hc = common::hostcalls;
using testsupport::PgServer;

// Two digits per byte, high half first, so 0xE4 becomes "e4". The digits must stay lowercase
// because the results are compared as text with what PostgreSQL's encode(..., 'hex') returns.
std::string toHex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        // Where char is signed, an EBCDIC byte such as 0xE4 is negative, and shifting it would
        // index in front of the digit table.
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// The stand-ins: every call records its parameters as they arrived; QUSRTVUS returns the space
// prepared in tghostpgm_space; QCMDEXC fails every command but "UASETLIBL x" as QCMDEXC does.
constexpr std::string_view kStandIns = R"SQL(
DROP SCHEMA IF EXISTS "TGHOSTPGM" CASCADE;
DROP SCHEMA IF EXISTS "QSYS2" CASCADE;
CREATE SCHEMA "TGHOSTPGM";
CREATE SCHEMA "QSYS2";
CREATE TABLE "TGHOSTPGM".received (seq serial PRIMARY KEY, program text, parameters bytea[]);
CREATE TABLE "TGHOSTPGM".space (data bytea);
CREATE FUNCTION "TGHOSTPGM"."QUSCRTUS"(p1 bytea, p2 bytea, p3 bytea, p4 bytea, p5 bytea, p6 bytea) RETURNS void
    LANGUAGE sql AS $$ INSERT INTO "TGHOSTPGM".received (program, parameters) VALUES ('QUSCRTUS', ARRAY[p1, p2, p3, p4, p5, p6]) $$;
CREATE FUNCTION "TGHOSTPGM"."QUSLOBJ"(p1 bytea, p2 bytea, p3 bytea, p4 bytea, p5 bytea) RETURNS void
    LANGUAGE sql AS $$ INSERT INTO "TGHOSTPGM".received (program, parameters) VALUES ('QUSLOBJ', ARRAY[p1, p2, p3, p4, p5]) $$;
CREATE FUNCTION "TGHOSTPGM"."QUSRTVUS"(p1 bytea, p2 bytea, p3 bytea, OUT p4 bytea)
    LANGUAGE plpgsql AS $$ BEGIN
        INSERT INTO "TGHOSTPGM".received (program, parameters) VALUES ('QUSRTVUS', ARRAY[p1, p2, p3]);
        SELECT data INTO p4 FROM "TGHOSTPGM".space;
    END $$;
CREATE FUNCTION "TGHOSTPGM"."QUSDLTUS"(p1 bytea, p2 bytea) RETURNS void
    LANGUAGE sql AS $$ INSERT INTO "TGHOSTPGM".received (program, parameters) VALUES ('QUSDLTUS', ARRAY[p1, p2]) $$;
CREATE FUNCTION "TGHOSTPGM"."U4COMMIT"(p1 bytea, p2 bytea, p3 bytea) RETURNS void
    LANGUAGE sql AS $$ INSERT INTO "TGHOSTPGM".received (program, parameters) VALUES ('U4COMMIT', ARRAY[p1, p2, p3]) $$;
CREATE FUNCTION "QSYS2"."QCMDEXC"(cmd varchar) RETURNS void
    LANGUAGE plpgsql AS $$ BEGIN
        INSERT INTO "TGHOSTPGM".received (program, parameters) VALUES ('QCMDEXC', ARRAY[convert_to(cmd, 'UTF8')]);
        IF cmd !~ '^UASETLIBL [A-Z0-9]$' THEN
            RAISE EXCEPTION USING errcode = '38501', message = 'CPF0006: Errors occurred in command.';
        END IF;
    END $$;
)SQL";

// A user space as the host leaves it after QUSLOBJ: generic header, then OBJL0100 entries.
std::string preparedSpace(const std::vector<std::string>& libraries)
{
    // Allocated at full size and zero-filled first, because put overwrites in place; a field that
    // ran past the end would lengthen the string and change the size of the space.
    std::string space(static_cast<std::size_t>(hc::kUserSpaceSize), '\0');
    const auto put = [&](std::size_t at, const std::string& bytes) { space.replace(at, bytes.size(), bytes); };
    // The list starts at byte 192 and each entry takes 30 bytes, three names of 10. These header
    // values must agree with the 192 and 30 used in the loop below.
    put(hc::kOffsetOfListField, hc::encodeBinary4(192));
    put(hc::kNumberOfEntriesField, hc::encodeBinary4(static_cast<std::int32_t>(libraries.size())));
    put(hc::kSizeOfEntryField, hc::encodeBinary4(30));
    for (std::size_t k = 0; k < libraries.size(); ++k) {
        // Entry k starts at 192 + 30 * k, so the second library's entry is at 222 and its library
        // name at 232, after the ten bytes of the object name.
        put(192 + 30 * k,
            hc::encodeChar("U4CONST", 10) + hc::encodeChar(libraries[k], 10) + hc::encodeChar("*FILE", 10));
    }
    return space;
}

struct Received
{
    std::string program;
    std::vector<std::string> parameters; // hex
};

// Collects error reports instead of showing them, so a test can assert that none was raised and no
// dialog waits for an answer.
class Display final : public common::ErrorInfoDisplay
{
public:
    std::vector<common::ErrorInfoState> shown;
    void resetCursor() override {}
    void showModal(const common::ErrorInfoState& state) override { shown.push_back(state); }
};

// SetUp runs before each test and the script drops and recreates both schemas, so the log starts
// empty and no test sees the calls of another.
class HostProgramsPg : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TG_REQUIRE_PG();
        // The script has to run before the insert below, which needs the space table it creates.
        PgServer::shared()->runSql(kStandIns);
        m_db.open(PgServer::shared()->connectionParams(""));
        // Three names end in DATA and three end in 1; the library list test expects exactly the
        // first three to survive, in this order.
        const std::string space = preparedSpace({"COYDATA", "XXDATA1", "CO8DATA", "DATACO1", "COYDATA1", "ACODATA"});
        // Sent as hex because the space is full of zero and EBCDIC bytes that a plain SQL text
        // literal could not carry.
        m_db.execute("INSERT INTO \"TGHOSTPGM\".space VALUES (decode('" + toHex(space) + "', 'hex'))");
    }

    std::vector<Received> received()
    {
        std::vector<Received> calls;
        // The array is flattened to one comma-separated text. Hex digits contain no comma, so
        // splitting it again is unambiguous, and the separate length tells how many pieces to take
        // even if one is empty.
        auto cursor = m_db.query("SELECT program, array_length(parameters, 1), "
                                 "array_to_string(ARRAY(SELECT encode(p, 'hex') FROM unnest(parameters) p), ',') "
                                 "FROM \"TGHOSTPGM\".received ORDER BY seq");
        while (cursor->next()) {
            Received call{std::string(cursor->text(0)), {}};
            const std::string joined(cursor->text(2));
            std::size_t start = 0;
            for (std::int64_t i = 0; i < cursor->integer(1); ++i) {
                const auto end = joined.find(',', start);
                call.parameters.push_back(
                    joined.substr(start, end == std::string::npos ? std::string::npos : end - start));
                // After the last piece end is npos and this wraps to 0, which does no harm because
                // the count ends the loop.
                start = end + 1;
            }
            calls.push_back(std::move(call));
        }
        return calls;
    }

    static std::vector<std::string> hexOf(const hc::ParameterList& parameters)
    {
        std::vector<std::string> result;
        for (const auto& parameter : parameters) {
            if (parameter.direction == hc::Direction::Input) {
                result.push_back(toHex(parameter.bytes));
            }
        }
        return result;
    }

    // Used by the fixture itself to store the prepared space and read the log; the code under test
    // is never handed this object.
    host::OdbcHostDatabase m_db;
};

} // namespace

TEST_F(HostProgramsPg, DataSourcesAreTheConfiguredSystems)
{
    const auto folder = std::filesystem::temp_directory_path() / "tg-no-demohost";
    const auto programs = host::createHostPrograms(folder);
    const host::SystemList systems = programs->systems();
    ASSERT_FALSE(systems.names.empty());
    EXPECT_EQ(systems.names.front(), PgServer::kDataSource);
    EXPECT_EQ(systems.defaultName, PgServer::kDataSource); // no IBM i Access data source: the first
    // The driver decides, not the position: PROD is second in the list and still chosen. An empty
    // list gives an empty name rather than an error.
    EXPECT_EQ(host::defaultDataSource({{"PG", "PostgreSQL Unicode"}, {"PROD", "IBM i Access ODBC Driver"}}), "PROD");
    EXPECT_EQ(host::defaultDataSource({}), "");
}

TEST_F(HostProgramsPg, LibraryListAndCommitCrossOdbcByteForByte)
{
    const auto programs = host::createHostPrograms(std::filesystem::temp_directory_path() / "tg-no-demohost");
    Display display;
    common::ScriptedPrompts prompts;
    common::ErrInfo errInfo(display, prompts);
    setup::HostUtilities utilities(*programs, errInfo);

    setup::ChoiceList systems;
    utilities.FillSystemList(systems, std::string(PgServer::kDataSource));
    // Checked with ASSERT because the calls that follow are meant to go to this system.
    ASSERT_EQ(utilities.definedSystem(), PgServer::kDataSource);
    setup::ChoiceList libraries;
    utilities.FillDataLibraryList(libraries, "CO8DATA");
    EXPECT_TRUE(display.shown.empty()) << (display.shown.empty() ? "" : display.shown[0].errDesc);
    EXPECT_EQ(libraries.items, (std::vector<std::string>{"COYDATA", "CO8DATA", "ACODATA"}));
    EXPECT_EQ(libraries.text(), "CO8DATA");
    // The flag is down again once the list is filled, which matches the QUSDLTUS call expected as
    // the fourth entry of the log.
    EXPECT_FALSE(utilities.UserSpaceCreated);

    utilities.CallCommitProgram("CO8DATA", hc::kCommitFile);
    EXPECT_TRUE(display.shown.empty());

    const std::vector<Received> calls = received();
    // Four calls come from filling the library list and two from the commit. ASSERT stops the test
    // here, since the indexing below would otherwise run past the end.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].program, "QUSCRTUS");
    EXPECT_EQ(calls[0].parameters, hexOf(hc::createUserSpaceParameters()));
    EXPECT_EQ(calls[1].program, "QUSLOBJ");
    EXPECT_EQ(calls[1].parameters, hexOf(hc::listObjectsParameters("U4CONST", "*ALLUSR", "*FILE")));
    EXPECT_EQ(calls[2].program, "QUSRTVUS");
    EXPECT_EQ(calls[2].parameters, hexOf(hc::retrieveUserSpaceParameters()));
    EXPECT_EQ(calls[3].program, "QUSDLTUS");
    EXPECT_EQ(calls[3].parameters, hexOf(hc::deleteUserSpaceParameters()));
    EXPECT_EQ(calls[4].program, "QCMDEXC");
    EXPECT_EQ(calls[4].parameters, std::vector<std::string>{toHex("UASETLIBL 8")});
    EXPECT_EQ(calls[5].program, "U4COMMIT");
    EXPECT_EQ(calls[5].parameters, hexOf(hc::commitProgramParameters("U4VITEM", "CO8DATA")));
    // Spot check of the bytes themselves: "U4ARJRN" in EBCDIC, blank-padded.
    EXPECT_EQ(calls[5].parameters[1], "e4f4c1d9d1d9d5404040");
}

TEST_F(HostProgramsPg, ReturnedBytesAndFailures)
{
    host::OdbcHostJob job{std::string(PgServer::kDataSource)};
    hc::ParameterList retrieve = hc::retrieveUserSpaceParameters();
    // The retrieved space is written into the last element of the list passed in, which is why the
    // checks below read retrieve.back().
    job.callProgram("QSYS", "QUSRTVUS", retrieve);
    ASSERT_EQ(retrieve.back().bytes.size(), 22528u);
    EXPECT_EQ(hc::decodeBinary4(retrieve.back().bytes, hc::kNumberOfEntriesField), 6);
    // 192 is the first entry and 10 skips its object name, which leaves the library name, still in
    // EBCDIC and blank-padded.
    EXPECT_EQ(retrieve.back().bytes.substr(192 + 10, 10), hc::encodeChar("COYDATA", 10));

    // A failed command: the error carries the message and the native code; the error list the
    // diagnostic records.
    try {
        job.runCommand("DLTLIB COYDATA");
        FAIL() << "the command did not fail";
    } catch (const hc::HostProgramError& error) {
        EXPECT_NE(std::string(error.what()).find("CPF0006"), std::string::npos) << error.what();
        // The same code must be reachable both from the exception and from the job's error list.
        EXPECT_EQ(job.errorList().returnCode, error.helpContext());
        ASSERT_FALSE(job.errorList().messages.empty());
        EXPECT_NE(job.errorList().messages[0].find("CPF0006"), std::string::npos);
    }
    // A program the host does not have.
    hc::ParameterList none;
    EXPECT_THROW(job.callProgram("*LIBL", "NOSUCHPGM", none), hc::HostProgramError);

    // A system that cannot be reached: the message of the driver, reported when first used.
    host::OdbcHostJob missing{"NOSUCHDSN"};
    try {
        missing.runCommand("UASETLIBL Y");
        FAIL() << "the command did not fail";
    } catch (const hc::HostProgramError& error) {
        // The wording belongs to the driver manager or driver, so only the presence of a message
        // is checked.
        EXPECT_FALSE(std::string(error.what()).empty());
        EXPECT_FALSE(missing.errorList().messages.empty());
    }
}
