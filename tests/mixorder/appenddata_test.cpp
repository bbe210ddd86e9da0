#include "mixorder/core/appenddata.h"

#include "common/core/filesafety.h"
#include "common/core/formatting.h"
#include "common/core/settingskeys.h"
#include "common/core/tempname.h"
#include "common/core/textfile.h"
#include "mixorder/core/exportfiles.h"
#include "tests/mixorder/exportfixture.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using mixorder::AppendLineKey;
using mixorder::MixerFlags;
using testsupport::readBytes;
using testsupport::writeBytes;
using Strings = std::vector<std::string>;

// --- SplitQuotedFields --------------------------------------------------------------------------------

struct SplitCase
{
    const char* line;
    Strings fields;
};

TEST(SplitQuotedFields, FollowsTheQuoteCountRule)
{
    const std::vector<SplitCase> cases{
        {"", {}},
        {"a", {"a"}},
        {"a,b,c", {"a", "b", "c"}},
        {"  a , b\t,c  ", {"a", "b", "c"}}, // blanks around each field go
        {"a,b,", {"a", "b"}},               // a comma at the end opens no field
        {"a,,", {"a", ""}},                 // but one before it ends an empty field
        {",", {""}},
        {"   ", {""}},                                        // a line of blanks is one empty field
        {"\"x,y\",z", {"\"x,y\"", "z"}},                      // inside one quote a comma does not split
        {"\"a\",\"\",\"b c\"", {"\"a\"", "\"\"", "\"b c\""}}, // quotes stay
        {"x\"y,z", {"x\"y,z"}},                               // one quote anywhere holds the comma
        {"\"a\"\"b,c", {"\"a\"\"b", "c"}},                    // three quotes: the comma splits
        {"\"HA \",\"P H\"", {"\"HA \"", "\"P H\""}},          // blanks inside quotes are kept
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(mixorder::SplitQuotedFields(c.line), c.fields) << c.line;
    }
}

TEST(FormulaEntryOfLine, SplitsNameHeaderAndIngredientsAndWritesTheLineBack)
{
    const std::string line =
        "\"DAIRY 16\",\"DAIRY 16% RATION\",\"\",\"05/28/19\",\"CORN\",\"1500.0000\",\"HA \",\"FLUSHMIX\",\"200\","
        "\"F 1\",\"\",\"4000\",\"CAP\"";
    const mixorder::FormulaEntry entry = mixorder::formulaEntryOfLine(line);
    EXPECT_EQ(entry.name, "DAIRY 16");
    EXPECT_EQ(entry.header, "\"DAIRY 16\",\"DAIRY 16% RATION\",\"\",\"05/28/19\"");
    EXPECT_EQ(entry.ingredients, ",\"CORN\",\"1500.0000\",\"HA \",\"FLUSHMIX\",\"200\",\"F 1\",\"\",\"4000\",\"CAP\"");
    EXPECT_EQ(entry.line(), line);

    const mixorder::FormulaEntry headerOnly = mixorder::formulaEntryOfLine("\"B12\",\"\",\"\",\"06/01/19\"");
    EXPECT_EQ(headerOnly.name, "B12");
    EXPECT_EQ(headerOnly.ingredients, "");
    EXPECT_EQ(headerOnly.line(), "\"B12\",\"\",\"\",\"06/01/19\"");
}

// --- the line rules -----------------------------------------------------------------------------------

// A header record of the feed order file with the fields the line rule reads.
std::string headerRecord(const std::string& keyText, const std::string& customer, const std::string& orderDate,
                         const std::string& location)
{
    Strings fields(37);
    fields[0] = "100";
    fields[1] = "1905310045678";
    fields[2] = keyText;
    fields[3] = "1";
    fields[4] = customer;
    fields[5] = "SMITH JOHN";
    fields[8] = "6000.00";
    fields[9] = " 4000";
    fields[10] = orderDate;
    fields[22] = location;
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        line += (i == 0 ? "" : ",") + fields[i];
    }
    return line;
}

struct KeyCase
{
    const char* name;
    int expType;
    std::string line;
    std::optional<AppendLineKey> key;
};

TEST(AppendLineKey, ReadsTheKeyOfEachMixerType)
{
    const common::Date may31{2019, 5, 31};
    const std::vector<KeyCase> cases{
        {"Repete header", 0, headerRecord("0120045678", "345", "20190531", "12"), AppendLineKey{345, 45678, 12, may31}},
        {"large location", 0, headerRecord("000120045678", "345", "20190531", "12"),
         AppendLineKey{345, 45678, 12, may31}},
        {"Repete line record", 0, "200,CORN,CORN MEAL,25.0000,1500.0000", std::nullopt},
        {"text before the records", 0, "some note", std::nullopt},
        {"WEM Version 2 as Repete", 3, headerRecord("0070001234", "9", "20261213", "7"),
         AppendLineKey{9, 1234, 7, common::Date{2026, 12, 13}}},
        {"Micro Nutrient", 2, headerRecord("0045678", "345", "20190531", "12"), AppendLineKey{345, 45678, 12, may31}},
        {"Micro Nutrient line record", 2, "200,MIN,MINERAL,1.0000,2.0000", std::nullopt},
        {"WEM batching line", 1,
         "\"1905310045678\",\"DAIRY 16\",\"6000.0000\",\"06/01/19\",\"\",\"45678-P17\",\"\",\"\"",
         AppendLineKey{std::nullopt, 45678, std::nullopt, may31}},
        {"WEM long invoice", 1, "\"26121312345678\",\"X\"",
         AppendLineKey{std::nullopt, 12345678, std::nullopt, common::Date{2026, 12, 13}}},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(mixorder::appendLineKey(c.line, MixerFlags::fromType(c.expType)), c.key) << c.name;
    }
}

struct BadKeyCase
{
    const char* name;
    int expType;
    std::string line;
    const char* reason;
};

TEST(AppendLineKey, ALineWithoutAKeyIsAnErrorNamingTheLine)
{
    const std::vector<BadKeyCase> cases{
        {"fields missing", 0, "100,1905310045678,0120045678,1", "it has 4 fields, and the customer number is field 5"},
        {"kept text", 0, "100,KEPT,FROM,START-UP", "the invoice (field 3) \"FROM\" is not a number"},
        {"customer no number", 0, headerRecord("0120045678", "34A", "20190531", "12"),
         "the customer number (field 5) \"34A\" is not a number"},
        {"empty location", 0, headerRecord("0120045678", "345", "20190531", ""), "the location (field 23) \"\""},
        {"invoice no number", 0, headerRecord("012004567X", "345", "20190531", "12"), "the invoice (field 3)"},
        {"no date", 0, headerRecord("0120045678", "345", "20191331", "12"),
         "the order date (field 11) \"20191331\" is not a date"},
        {"short date", 2, headerRecord("0045678", "345", "190531", "12"), "the order date (field 11)"},
        {"WEM reference no number", 1, "\"19O5310045678\",\"X\"", "the order reference (field 1)"},
        {"WEM reference too short", 1, "\"190531\",\"X\"", "the order reference (field 1)"},
        {"WEM month 13", 1, "\"1913310045678\",\"X\"", "does not begin with an order date"},
        {"WEM empty field 1", 1, ",\"X\"", "the order reference (field 1)"},
        {"WEM invoice too large", 1, "\"26121399999999999999999999\"", "the invoice number in the order reference"},
    };
    for (const BadKeyCase& c : cases) {
        try {
            static_cast<void>(mixorder::appendLineKey(c.line, MixerFlags::fromType(c.expType)));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const common::Error& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("The line \"" + c.line + "\" cannot be read back: ", 0), 0U) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
        }
    }
}

// --- the read-back on a demo host ---------------------------------------------------------------------

class AppendDataTest : public testsupport::ExportFixture
{
protected:
    fs::path feedOrd() const { return m_host.folder() / "FeedOrd.csv"; }
    fs::path batching() const { return m_host.folder() / "BatchingOrders-ToWEM.csv"; }
    fs::path formulas() const { return m_host.folder() / "FormulasActive-ToWEM.csv"; }

    void startRepete() { start("DftLoc=12\r\nBatchSize=4000\r\nExportFile=" + feedOrd().string() + "\r\n"); }
    void startWem()
    {
        start("ExpType=1\r\nDftLoc=12\r\nBatchSize=4000\r\nExportFile=" + m_host.folder().string() + "\r\n");
    }

    mixorder::ExportFileSet files()
    {
        return *mixorder::exportFileSet(m_state.mixerType(), m_state.SettingsFile().read(common::keys::ExportFile),
                                        m_state.programFolder());
    }

    // Exports the first `count` orders of the view that have lines, in view order; their invoices.
    Strings exportOrders(int count)
    {
        Strings invoices;
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(moveToOrder(true));
            invoices.push_back(current("HFINV"));
            m_selection.selectCurrent();
        }
        EXPECT_EQ(m_run.run().outcome, mixorder::ExportOutcome::Completed) << testing::PrintToString(m_prompts.texts());
        m_prompts.clear();
        return invoices;
    }

    // The order is open on the host again (its marking taken back), and the view shows it again.
    void reopen(const std::string& invoice)
    {
        m_host.execute("UPDATE UFHFTRN SET HFSIWT=0 WHERE HFINV=" + invoice);
        mixorder::reopenHeaderCopy(m_connection);
    }

    Strings listedInvoices()
    {
        Strings invoices;
        for (int row = 1; row <= m_selection.orderCount(); ++row) {
            invoices.push_back(m_selection.cell(1, row));
        }
        return invoices;
    }

    // The lines of a feed order file from the header record of `invoice` to the next header record.
    static Strings orderLines(const Strings& file, const std::string& invoice)
    {
        Strings result;
        bool in = false;
        for (const std::string& line : file) {
            if (line.rfind("100,", 0) == 0) {
                const auto key = mixorder::appendLineKey(line, MixerFlags::fromType(0));
                in = key && std::to_string(key->invoice) == invoice;
            }
            if (in) {
                result.push_back(line);
            }
        }
        return result;
    }

    // A WEM batching line for the current order of the view.
    std::string batchingLineOfCurrent()
    {
        const common::Date date = headers().asDate(headers().fieldByName("HFDATE").index());
        return "\"" + common::formatYymmdd(date) +
               common::formatIntegerPadded(headers().asInteger(headers().fieldByName("HFINV").index()), 7) +
               "\",\"DAIRY 16\",\"6000.0000\",\"06/01/19\",\"\",\"" + common::Trim(current("HFINV")) + "\",\"\",\"\"";
    }

    fs::path discarded(const std::string& name) const { return m_host.folder() / "Discarded" / name; }
    // Whether another program could take the export lock now (it asks the way a second program does).
    bool lockIsFree() const { return common::FileLock::tryAcquire(mixorder::exportLockFile(feedOrd())).has_value(); }

    void SetUp() override
    {
        ExportFixture::SetUp();
        m_append.setStatusLine([this](const std::string& text) { m_status.push_back(text); });
    }

    mixorder::AppendData m_append{m_connection, m_state, m_selection, m_prompts};
    Strings m_status;
};

TEST_F(AppendDataTest, OpenOrderIsSelectedAndTheExportedOneIsKept)
{
    startRepete();
    const Strings exported = exportOrders(2);
    const Strings file = common::readTextFile(feedOrd());
    reopen(exported[0]);

    m_prompts.setNextAnswer(true);
    const mixorder::ReadBackResult result = m_append.readBack(files());
    EXPECT_EQ(m_prompts.texts(), Strings{"Do you want to Append Orders to FeedOrd.csv?"});
    EXPECT_TRUE(result.asked);
    EXPECT_TRUE(result.appended);
    EXPECT_EQ(result.ordersSelected, 1);
    EXPECT_TRUE(result.clearAppendDataEnabled);
    EXPECT_EQ(listedInvoices(), Strings{exported[0]});
    // The second order's header record and its line records are kept, the first order's are not.
    const Strings second = orderLines(file, exported[1]);
    ASSERT_GT(second.size(), 1U);
    EXPECT_EQ(m_state.AppendLines(), second);
    EXPECT_TRUE(m_state.appendTakenFromSetAside());
    EXPECT_FALSE(fs::exists(feedOrd()));
    EXPECT_EQ(common::readTextFile(common::TempNameOf(feedOrd())), file);
    EXPECT_TRUE(headers().filtered());
}

TEST_F(AppendDataTest, OrderOutsideTheViewIsKeptAndLinesBeforeAnyHeaderToo)
{
    startRepete();
    const Strings exported = exportOrders(1);
    reopen(exported[0]);
    // The same order under another mix location is not in the view.
    Strings fields = mixorder::SplitQuotedFields(common::readTextFile(feedOrd()).front());
    ASSERT_EQ(fields.size(), 36U); // the empty last field opens none
    fields[22] = "99";
    std::string other;
    for (const std::string& field : fields) {
        other += field + ",";
    }
    const Strings written{"NOTE BEFORE THE ORDERS", other, "200,ITEM,OF THE OTHER,1.0000,1.0000"};
    std::string bytes;
    for (const std::string& line : written) {
        bytes += line + "\r\n";
    }
    writeBytes(feedOrd(), bytes + "\r\n"); // an empty line is dropped

    m_prompts.setNextAnswer(true);
    const auto result = m_append.readBack(files());
    EXPECT_EQ(result.ordersSelected, 0);
    EXPECT_TRUE(result.clearAppendDataEnabled);
    EXPECT_EQ(m_state.AppendLines(), written);
    EXPECT_FALSE(m_selection.holdsOrder());
}

// "No" keeps the question and what the mixer sees, but deletes nothing: the orders of the earlier file are
// marked on the host, and the mixer may not have taken it yet. It goes into "Discarded" under a stamped
// name that never replaces a file there, and the status line says where and how many marked orders it
// holds.
TEST_F(AppendDataTest, NoMovesTheFileIntoDiscardedAndSaysWhere)
{
    startRepete();
    const Strings exported = exportOrders(2);
    reopen(exported[0]);
    const std::string bytes = readBytes(feedOrd());

    const auto result = m_append.readBack(files());
    EXPECT_EQ(m_prompts.texts(), Strings{"Do you want to Append Orders to FeedOrd.csv?"});
    EXPECT_TRUE(result.asked);
    EXPECT_FALSE(result.appended);
    EXPECT_FALSE(result.clearAppendDataEnabled);
    EXPECT_FALSE(fs::exists(feedOrd()));
    EXPECT_FALSE(fs::exists(common::TempNameOf(feedOrd())));
    EXPECT_FALSE(m_state.appendTakenFromSetAside());
    const fs::path first = discarded("FeedOrd-20261214-000000.csv");
    EXPECT_EQ(readBytes(first), bytes);
    EXPECT_EQ(m_status, Strings{feedOrd().string() + " was moved to " + first.string() +
                                "; it holds 1 order marked on the host."});
    EXPECT_TRUE(lockIsFree());

    // Another file at the same instant does not replace the first.
    writeBytes(feedOrd(), "100,NOTHING,ELSE\r\n");
    m_status.clear();
    m_append.readBack(files());
    EXPECT_EQ(readBytes(first), bytes);
    EXPECT_EQ(readBytes(discarded("FeedOrd-20261214-000000-2.csv")), "100,NOTHING,ELSE\r\n");
    ASSERT_EQ(m_status.size(), 1U);
    EXPECT_NE(m_status[0].find("FeedOrd-20261214-000000-2.csv; it holds 0 orders marked on the host."),
              std::string::npos)
        << m_status[0];
}

TEST_F(AppendDataTest, NoMovesBothWemFilesIntoDiscarded)
{
    startWem();
    m_state.setClock([] { return mixorder::LocalTime{testsupport::kDemoToday, common::TimeOfDay{9, 5, 7}}; });
    writeBytes(batching(), "\"1905310045678\",\"X\"\r\n");
    writeBytes(formulas(), "\"X\",\"\",\"\",\"05/28/19\"\r\n");
    const auto result = m_append.readBack(files());
    EXPECT_EQ(m_prompts.texts(), Strings{"Do you want to Append Orders to BatchingOrders-ToWEM.csv?"});
    EXPECT_FALSE(result.appended);
    EXPECT_FALSE(fs::exists(batching()));
    EXPECT_FALSE(fs::exists(formulas()));
    const fs::path movedBatching = discarded("BatchingOrders-ToWEM-20261214-090507.csv");
    const fs::path movedFormulas = discarded("FormulasActive-ToWEM-20261214-090507.csv");
    EXPECT_EQ(readBytes(movedBatching), "\"1905310045678\",\"X\"\r\n");
    EXPECT_EQ(readBytes(movedFormulas), "\"X\",\"\",\"\",\"05/28/19\"\r\n");
    EXPECT_EQ(m_status, Strings{batching().string() + " was moved to " + movedBatching.string() +
                                "; it holds 0 orders marked on the host. " + formulas().string() + " was moved to " +
                                movedFormulas.string() + "."});
}

// When "Discarded" cannot be made, an answer still loses nothing: the file stays where it was, and the
// message says what becomes of it.
TEST_F(AppendDataTest, FilesStayWhereTheyAreWhenTheyCannotBeDiscarded)
{
    startRepete();
    exportOrders(1);
    const std::string bytes = readBytes(feedOrd());
    writeBytes(m_host.folder() / "Discarded", "NOT A FOLDER");

    m_append.readBack(files()); // No
    EXPECT_EQ(readBytes(feedOrd()), bytes);
    ASSERT_EQ(m_prompts.shown().size(), 2U);
    EXPECT_NE(m_prompts.shown()[1].text.find("is a file, not a folder\n" + feedOrd().string() +
                                             " stays where it is; the next export appends to it."),
              std::string::npos)
        << m_prompts.shown()[1].text;
    EXPECT_TRUE(m_status.empty());

    m_prompts.clear();
    m_prompts.setNextAnswer(true);
    ASSERT_TRUE(m_append.readBack(files()).appended);
    const Strings kept = m_state.AppendLines();
    ASSERT_FALSE(kept.empty());
    m_append.clear(files());
    EXPECT_EQ(m_state.AppendLines(), kept);
    EXPECT_TRUE(m_state.appendTakenFromSetAside());
    EXPECT_EQ(readBytes(common::TempNameOf(feedOrd())), bytes);
    EXPECT_NE(m_prompts.texts().back().find(" stays set aside, and its lines are kept for the next export."),
              std::string::npos)
        << m_prompts.texts().back();
    EXPECT_FALSE(lockIsFree());
}

TEST_F(AppendDataTest, NoFileMeansNoQuestion)
{
    startRepete();
    const auto result = m_append.readBack(files());
    EXPECT_FALSE(result.asked);
    EXPECT_TRUE(m_prompts.shown().empty());
}

TEST_F(AppendDataTest, WemFormulasAndBatchingLinesAreReadBack)
{
    startWem();
    ASSERT_TRUE(moveToOrder(true));
    const std::string open = current("HFINV");
    const std::string openLine = batchingLineOfCurrent();
    const std::string unknownLine = "\"2612130999999\",\"DAIRY 16\",\"1.0000\",\"12/14/26\",\"\",\"999999\",\"\",\"\"";
    const Strings formulaLines{
        "\"DAIRY 16\",\"DAIRY 16% RATION\",\"\",\"05/28/19\",\"CORN\",\"1500.0000\",\"HA \"",
        "\"B12\",\"\",\"\",\"06/01/19\"",
        "\"ABCDEFGHIJKLMNOPQ1\",\"X, Y\",\"\",\"06/01/19\",\"\",\"4000\",\"CAP\"",
    };
    writeBytes(batching(), unknownLine + "\r\n" + openLine + "\r\n");
    std::string formulaBytes;
    for (const std::string& line : formulaLines) {
        formulaBytes += line + "\r\n";
    }
    writeBytes(formulas(), formulaBytes);

    m_prompts.setNextAnswer(true);
    const auto result = m_append.readBack(files());
    ASSERT_EQ(result.formulas.size(), 3U);
    EXPECT_EQ(result.formulas[0].name, "DAIRY 16");
    EXPECT_EQ(result.formulas[2].name, "ABCDEFGHIJKLMNOPQ1");
    for (std::size_t i = 0; i < formulaLines.size(); ++i) {
        EXPECT_EQ(result.formulas[i].line(), formulaLines[i]);
    }
    ASSERT_TRUE(m_state.FormVals());
    EXPECT_EQ(*m_state.FormVals(), formulaLines);
    EXPECT_EQ(listedInvoices(), Strings{open});
    EXPECT_EQ(m_state.AppendLines(), Strings{unknownLine});
    EXPECT_TRUE(result.clearAppendDataEnabled);
    EXPECT_FALSE(fs::exists(batching()));
    EXPECT_FALSE(fs::exists(formulas()));
    EXPECT_EQ(readBytes(common::TempNameOf(formulas())), formulaBytes);
}

TEST_F(AppendDataTest, WemLineNamingTwoOrdersSelectsNeither)
{
    startWem();
    ASSERT_TRUE(moveToOrder(true));
    const std::string invoice = common::Trim(current("HFINV"));
    const std::string line = batchingLineOfCurrent();
    // A second order with the same invoice and date, for another customer.
    m_host.execute("CREATE TABLE \"COYDATA\".TWIN AS SELECT * FROM UFHFTRN WHERE HFINV=" + invoice);
    m_host.execute("UPDATE \"COYDATA\".TWIN SET HFCNO=HFCNO+100000");
    m_host.execute("INSERT INTO UFHFTRN SELECT * FROM \"COYDATA\".TWIN");
    mixorder::reopenHeaderCopy(m_connection);
    writeBytes(batching(), line + "\r\n");

    m_prompts.setNextAnswer(true);
    const auto result = m_append.readBack(files());
    EXPECT_EQ(result.ordersSelected, 0);
    EXPECT_FALSE(m_selection.holdsOrder());
    EXPECT_EQ(m_state.AppendLines(), Strings{line});
}

// A WEM batching line names its order by order date and invoice alone. An order is selected from it only
// when the host holds exactly one order with both, in any state, and that order is open and in the view.
// Otherwise the line is kept: the exported order may have left the view while another customer's or
// location's order with the same invoice and date is open, and selecting that one would drop the
// exported order's line from the only file that holds it.
struct WemLineCase
{
    const char* name;
    bool exported;         // the order of the line was exported (marked) before the read-back
    const char* twin;      // a second order of the host with the same invoice and date: how it differs
    const char* twinLines; // and how its lines differ from the first order's (nothing: it has none)
    bool showExported;
    bool hostGone; // the connection to the host is lost before the read-back
    bool selected;
};

TEST_F(AppendDataTest, WemLineSelectsOnlyTheOneOpenOrderTheHostHasWithItsInvoiceAndDate)
{
    const std::vector<WemLineCase> cases{
        {"unique open order", false, nullptr, nullptr, false, false, true},
        {"exported, another customer's twin open", true, "HFCNO=HFCNO+100000", "DFCNO=DFCNO+100000", false, false,
         false},
        {"exported, another location's twin open", true, "HFLC=HFLC+1", "DFLC=DFLC+1", false, false, false},
        {"open, a closed twin", false, "HFCNO=HFCNO+100000, HFPCOD='C'", nullptr, false, false, false},
        {"exported, shown with the exported orders", true, nullptr, nullptr, true, false, false},
        {"host unreachable", false, nullptr, nullptr, false, true, false},
    };
    for (const WemLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::DemoHostCopy host("wemline");
        common::ScriptedPrompts prompts;
        mixorder::MixorderSession session(
            [folder = host.folder()](std::string_view system) { return host::createHostDatabase(system, folder); },
            prompts, host.ini(), [] { return testsupport::kDemoToday; });
        session.setHostSettings(m_session.hostSettings());
        host.writeIni("ExpType=1\r\nDftLoc=12\r\nBatchSize=4000\r\nExportFile=" + host.folder().string() + "\r\n");
        session.runCreationSteps();
        ASSERT_TRUE(session.connect());
        session.shown();
        mixorder::ClientDataSet& headers = session.connection().FeedHdrData;
        ASSERT_GT(headers.recordCount(), 0);
        headers.moveTo(0);
        const std::string invoice = common::Trim(headers.asString(headers.fieldByName("HFINV").index()));
        if (c.exported) {
            session.selection().selectCurrent();
            ASSERT_EQ(session.exportOrders().outcome, mixorder::ExportOutcome::Completed)
                << testing::PrintToString(prompts.texts());
        } else {
            const common::Date date = headers.asDate(headers.fieldByName("HFDATE").index());
            testsupport::writeBytes(
                host.folder() / "BatchingOrders-ToWEM.csv",
                "\"" + common::formatYymmdd(date) + common::formatIntegerPadded(std::stoll(invoice), 7) +
                    "\",\"DAIRY 16\",\"6000.0000\",\"06/01/19\",\"\",\"" + invoice + "\",\"\",\"\"\r\n");
        }
        const Strings earlier = common::readTextFile(host.folder() / "BatchingOrders-ToWEM.csv");
        ASSERT_EQ(earlier.size(), 1U);
        if (c.twin != nullptr) {
            host.execute("CREATE TABLE \"COYDATA\".TWIN AS SELECT * FROM UFHFTRN WHERE HFINV=" + invoice);
            host.execute("UPDATE \"COYDATA\".TWIN SET HFSIWT=0, " + std::string(c.twin));
            host.execute("INSERT INTO UFHFTRN SELECT * FROM \"COYDATA\".TWIN");
        }
        if (c.twinLines != nullptr) {
            host.execute("CREATE TABLE \"COYDATA\".TWINL AS SELECT * FROM UFTRAN1 WHERE DFINV=" + invoice);
            host.execute("UPDATE \"COYDATA\".TWINL SET " + std::string(c.twinLines));
            host.execute("INSERT INTO UFTRAN1 SELECT * FROM \"COYDATA\".TWINL");
        }
        ASSERT_TRUE(session.connect()); // the copies read again, the twin and its lines with them
        session.view().setShowExported(c.showExported);
        session.view().viewChange();
        if (c.hostGone) {
            session.connection().database()->close();
        }
        prompts.clear();

        prompts.setNextAnswer(true);
        mixorder::AppendData append(session.connection(), session.state(), session.selection(), prompts);
        const mixorder::ReadBackResult result = append.readBack(
            *mixorder::exportFileSet(session.state().mixerType(), host.folder().string(), host.folder()));
        EXPECT_TRUE(result.appended) << testing::PrintToString(prompts.texts());
        EXPECT_EQ(result.ordersSelected, c.selected ? 1 : 0);
        EXPECT_EQ(session.selection().holdsOrder(), c.selected);
        EXPECT_EQ(session.state().AppendLines(), c.selected ? Strings{} : earlier);
    }
}

TEST_F(AppendDataTest, YesThenRestoreGivesTheFileBackUnchanged)
{
    startRepete();
    writeBytes(feedOrd(), "NOTE\r\n200,ORPHAN,LINE\r\nNO END");
    m_prompts.setNextAnswer(true);
    ASSERT_TRUE(m_append.readBack(files()).appended);
    EXPECT_FALSE(fs::exists(feedOrd()));
    EXPECT_TRUE(m_state.appendTakenFromSetAside());

    const mixorder::RestoreResult restored = m_append.restorePreviousExport(files());
    EXPECT_EQ(restored.restored, std::vector<fs::path>{feedOrd()});
    EXPECT_EQ(readBytes(feedOrd()), "NOTE\r\n200,ORPHAN,LINE\r\nNO END");
    EXPECT_FALSE(fs::exists(common::TempNameOf(feedOrd())));
    EXPECT_FALSE(m_state.appendTakenFromSetAside());
    EXPECT_TRUE(m_state.AppendLines().empty());
}

TEST_F(AppendDataTest, YesThenRestoreGivesBothWemFilesBackUnchanged)
{
    startWem();
    const std::string mainBytes = "\"2612130999999\",\"X\"\r\n";
    const std::string formulaBytes = "\"F\",\"\",\"\",\"05/28/19\",\"CORN\",\"1.0000\",\"HA \"\r\n";
    writeBytes(batching(), mainBytes);
    writeBytes(formulas(), formulaBytes);
    m_prompts.setNextAnswer(true);
    const auto result = m_append.readBack(files());
    ASSERT_TRUE(result.appended);
    EXPECT_EQ(result.formulas.size(), 1U);
    EXPECT_FALSE(fs::exists(batching()));
    EXPECT_FALSE(fs::exists(formulas()));

    const mixorder::RestoreResult restored = m_append.restorePreviousExport(files());
    EXPECT_EQ(restored.restored, (std::vector<fs::path>{batching(), formulas()}));
    EXPECT_EQ(readBytes(batching()), mainBytes);
    EXPECT_EQ(readBytes(formulas()), formulaBytes);
    EXPECT_TRUE(m_state.FormVals()->empty());
    EXPECT_FALSE(m_state.appendTakenFromSetAside());
    EXPECT_TRUE(m_state.AppendLines().empty());

    // The read-back asks again about the file that is back.
    m_prompts.clear();
    EXPECT_TRUE(m_append.readBack(files()).asked);
}

TEST_F(AppendDataTest, RestoreKeepsBothFilesWhenBothNamesArePresent)
{
    startWem();
    writeBytes(batching(), "NEWER\r\n");
    writeBytes(common::TempNameOf(batching()), "OLDER\r\n");
    writeBytes(common::TempNameOf(formulas()), "FORMULAS\r\n");
    m_state.setAppendTakenFromSetAside(true);
    m_state.AppendLines() = {"KEPT"};

    const auto result = m_append.restorePreviousExport(files());
    EXPECT_EQ(result.keptBoth, std::vector<fs::path>{batching()});
    EXPECT_EQ(result.restored, std::vector<fs::path>{formulas()});
    EXPECT_EQ(readBytes(batching()), "NEWER\r\n");
    EXPECT_EQ(readBytes(common::TempNameOf(batching())), "OLDER\r\n");
    EXPECT_EQ(readBytes(formulas()), "FORMULAS\r\n");
    // The file set aside is still there: what was kept of it stays for the next run.
    EXPECT_TRUE(m_state.appendTakenFromSetAside());
    EXPECT_EQ(m_state.AppendLines(), Strings{"KEPT"});

    // The next read-back does not set the newer file aside over the older one.
    m_prompts.clear();
    const auto readBack = m_append.readBack(files());
    EXPECT_FALSE(readBack.asked);
    ASSERT_EQ(m_prompts.shown().size(), 1U);
    EXPECT_NE(m_prompts.shown()[0].text.find(common::TempNameOf(batching()).string() + " exists already"),
              std::string::npos)
        << m_prompts.shown()[0].text;
    EXPECT_EQ(readBytes(batching()), "NEWER\r\n");
}

TEST_F(AppendDataTest, BadKeyStopsTheReadBackAndKeepsTheRestUnselected)
{
    startRepete();
    const Strings exported = exportOrders(3);
    const Strings file = common::readTextFile(feedOrd());
    reopen(exported[0]);
    reopen(exported[2]);
    const Strings first = orderLines(file, exported[0]);
    const Strings second = orderLines(file, exported[1]);
    const Strings third = orderLines(file, exported[2]);
    Strings written = first;
    written.insert(written.end(), second.begin(), second.end());
    written.push_back("100,BROKEN");
    written.insert(written.end(), third.begin(), third.end());
    std::string bytes;
    for (const std::string& line : written) {
        bytes += line + "\r\n";
    }
    writeBytes(feedOrd(), bytes);

    m_prompts.setNextAnswer(true);
    const auto result = m_append.readBack(files());
    EXPECT_EQ(result.ordersSelected, 1);
    EXPECT_EQ(listedInvoices(), Strings{exported[0]}); // the third, after the broken line, is not selected
    ASSERT_EQ(m_prompts.shown().size(), 2U);
    const std::string message = m_prompts.shown()[1].text;
    EXPECT_EQ(message.rfind("The line \"100,BROKEN\" cannot be read back: ", 0), 0U) << message;
    EXPECT_NE(message.find("line " + std::to_string(first.size() + second.size() + 1) + " of " +
                           common::TempNameOf(feedOrd()).string()),
              std::string::npos)
        << message;
    // Nothing of the file is lost: the second order, the broken line and everything after it are kept.
    Strings kept = second;
    kept.push_back("100,BROKEN");
    kept.insert(kept.end(), third.begin(), third.end());
    EXPECT_EQ(m_state.AppendLines(), kept);
    EXPECT_TRUE(result.clearAppendDataEnabled);
    EXPECT_TRUE(headers().filtered());
    EXPECT_EQ(readBytes(common::TempNameOf(feedOrd())), bytes);
}

TEST_F(AppendDataTest, AnotherProgramHoldingTheLockIsNotDisturbedAndNamed)
{
    startRepete();
    writeBytes(feedOrd(), "100,EARLIER\r\n");
    // mixorder-cli is exporting to the same file since the evening before.
    const auto otherRun = common::FileLock::tryAcquire(
        mixorder::exportLockFile(feedOrd()),
        common::LockHolder{"mixorder-cli", 4242, testsupport::kDemoToday.addDays(-1), common::TimeOfDay{21, 7, 0}});
    ASSERT_TRUE(otherRun);
    const std::string inUse =
        "The export file " + feedOrd().string() + " is in use by mixorder-cli, process 4242, since 12/13/2026 21:07";

    const auto result = m_append.readBack(files());
    EXPECT_FALSE(result.asked);
    EXPECT_EQ(m_prompts.texts(), Strings{inUse + ", so the earlier export file is not read back now."});
    EXPECT_EQ(readBytes(feedOrd()), "100,EARLIER\r\n");

    // The restore leaves a file set aside where it is while the other program holds the files.
    fs::rename(feedOrd(), common::TempNameOf(feedOrd()));
    m_state.setAppendTakenFromSetAside(true);
    m_prompts.clear();
    EXPECT_TRUE(m_append.restorePreviousExport(files()).refused);
    EXPECT_EQ(m_prompts.texts(), Strings{inUse + ", so the export file set aside is not put back now."});
    EXPECT_FALSE(fs::exists(feedOrd()));
    EXPECT_TRUE(m_state.appendTakenFromSetAside());
}

TEST_F(AppendDataTest, ClearMovesTheFileSetAsideIntoDiscarded)
{
    startRepete();
    exportOrders(1);
    const std::string bytes = readBytes(feedOrd());
    m_prompts.setNextAnswer(true);
    ASSERT_TRUE(m_append.readBack(files()).clearAppendDataEnabled);
    m_append.clear(files());
    EXPECT_TRUE(m_state.AppendLines().empty());
    EXPECT_FALSE(m_state.appendTakenFromSetAside());
    EXPECT_FALSE(fs::exists(common::TempNameOf(feedOrd())));
    EXPECT_FALSE(fs::exists(feedOrd()));
    const fs::path moved = discarded("FeedOrd-20261214-000000.csv");
    EXPECT_EQ(readBytes(moved), bytes);
    EXPECT_EQ(m_status, Strings{common::TempNameOf(feedOrd()).string() + " was moved to " + moved.string() +
                                "; it holds 1 order marked on the host."});
    EXPECT_TRUE(lockIsFree());
}

// From the Yes of the read-back the program holds the export lock, and the lock file names it, until a
// run carried what was kept, a restore put the file back or Clear Append Data discarded it.
TEST_F(AppendDataTest, TheLockIsKeptFromTheYesUntilWhatWasKeptIsGone)
{
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"export run",
         [this] {
             EXPECT_EQ(m_session.exportOrders().outcome, mixorder::ExportOutcome::Completed)
                 << testing::PrintToString(m_prompts.texts());
         }},
        {"restore", [this] { m_append.restorePreviousExport(files()); }},
        {"Clear Append Data", [this] { m_append.clear(files()); }},
    };
    startRepete();
    m_state.setClock([] { return mixorder::LocalTime{testsupport::kDemoToday, common::TimeOfDay{14, 5, 0}}; });
    for (const auto& [name, step] : cases) {
        SCOPED_TRACE(name);
        const Strings exported = exportOrders(2);
        reopen(exported[0]);
        m_prompts.setNextAnswer(true);
        ASSERT_TRUE(m_append.readBack(files()).appended);
        EXPECT_FALSE(lockIsFree());
        EXPECT_EQ(common::FileLock::holderOf(mixorder::exportLockFile(feedOrd())),
                  (common::LockHolder{"mixorder", static_cast<long>(::getpid()), testsupport::kDemoToday,
                                      common::TimeOfDay{14, 5, 0}}));
        step();
        EXPECT_TRUE(lockIsFree());
        EXPECT_FALSE(fs::exists(common::TempNameOf(feedOrd())));
        m_prompts.clear();
    }
}

// Two windows on the same folder (two sessions of one process here: their opens of the lock file exclude
// each other as two programs' do). The first keeps the earlier file set aside after its Yes; the second
// is told which program holds the files and changes nothing, while the first goes on under its lock.
TEST_F(AppendDataTest, ASecondWindowOnTheSameFolderIsRefusedWithTheHoldersNameAndChangesNothing)
{
    startRepete();
    m_state.setClock([] { return mixorder::LocalTime{testsupport::kDemoToday, common::TimeOfDay{14, 5, 0}}; });
    const Strings exported = exportOrders(2);
    reopen(exported[0]);
    m_prompts.setNextAnswer(true);
    m_session.refresh();
    ASSERT_EQ(listedInvoices(), Strings{exported[0]});
    const std::string setAside = readBytes(common::TempNameOf(feedOrd()));
    const Strings entries = testsupport::folderEntries(m_host.folder());

    common::ScriptedPrompts prompts;
    mixorder::MixorderSession second(
        [folder = m_host.folder()](std::string_view system) { return host::createHostDatabase(system, folder); },
        prompts, m_host.ini(),
        [] {
            return mixorder::LocalTime{testsupport::kDemoToday, common::TimeOfDay{14, 20, 0}};
        });
    second.setHostSettings(m_session.hostSettings());
    ASSERT_TRUE(second.connect());
    second.shown();
    const std::string inUse = "The export file " + feedOrd().string() + " is in use by mixorder, process " +
                              std::to_string(::getpid()) + ", since 14:05";
    EXPECT_EQ(prompts.texts(), Strings{inUse + ", so its files are left as they are."});
    prompts.clear();
    second.selection().selectAll();
    ASSERT_TRUE(second.selection().holdsOrder());
    const std::string firstListed = second.selection().cell(1, 1);
    EXPECT_EQ(second.exportOrders().outcome, mixorder::ExportOutcome::Refused);
    EXPECT_EQ(prompts.texts(), Strings{inUse + ", so nothing is exported."});
    EXPECT_EQ(hostValue("HFSIWT", firstListed), 0.0);
    EXPECT_EQ(testsupport::folderEntries(m_host.folder()), entries);
    EXPECT_EQ(readBytes(common::TempNameOf(feedOrd())), setAside);

    // The first window exports under the lock it holds, and lets it go.
    EXPECT_EQ(m_session.exportOrders().outcome, mixorder::ExportOutcome::Completed)
        << testing::PrintToString(m_prompts.texts());
    EXPECT_TRUE(lockIsFree());
}

TEST_F(AppendDataTest, RefreshStartedByTheChangeCheckReadsBackOnceMore)
{
    startRepete();
    const Strings exported = exportOrders(2);
    reopen(exported[0]);
    const Strings file = common::readTextFile(feedOrd());
    // Refresh runs the restore and the read-back as the main window wires them.
    mixorder::OpenOrdersView::Hooks hooks = m_view.hooks();
    hooks.restorePreviousExport = [this] { m_append.restorePreviousExport(files()); };
    hooks.readBackAppendData = [this] { m_append.readBack(files()); };
    m_view.setHooks(hooks);
    // The order changed on the host since it was read: the change check offers to refresh.
    m_host.execute("UPDATE UFHFTRN SET HFTIME='23:59:59' WHERE HFINV=" + exported[0]);

    m_prompts.setNextAnswer(true); // append
    m_prompts.setNextAnswer(true); // refresh
    m_prompts.setNextAnswer(true); // append, asked again by the read-back of Refresh
    const auto result = m_append.readBack(files());
    EXPECT_EQ(m_prompts.texts(),
              (Strings{"Do you want to Append Orders to FeedOrd.csv?", "This order has changed do you want to refresh?",
                       "Do you want to Append Orders to FeedOrd.csv?"}));
    EXPECT_EQ(listedInvoices(), Strings{exported[0]});
    EXPECT_EQ(m_state.AppendLines(), orderLines(file, exported[1]));
    EXPECT_TRUE(result.appended);
    EXPECT_EQ(result.ordersSelected, 1);
    EXPECT_TRUE(result.clearAppendDataEnabled);
    EXPECT_FALSE(fs::exists(feedOrd()));
    EXPECT_EQ(common::readTextFile(common::TempNameOf(feedOrd())), file);
}

// Another window exported orders after this one had loaded its view, which still shows them open. The
// read-back must not take them for orders the run writes again: the run passes them over, since the host
// has them marked, and their lines would be in no file.
TEST_F(AppendDataTest, OrdersAnotherWindowExportedSinceTheViewWasLoadedKeepTheirLines)
{
    startRepete();
    common::ScriptedPrompts prompts;
    mixorder::MixorderSession second(
        [folder = m_host.folder()](std::string_view system) { return host::createHostDatabase(system, folder); },
        prompts, m_host.ini(), [] { return testsupport::kDemoToday; });
    second.setHostSettings(m_session.hostSettings());
    ASSERT_TRUE(second.connect());
    second.shown();
    Strings exported;
    mixorder::ClientDataSet& theirs = second.connection().FeedHdrData;
    for (int row = 0; row < theirs.recordCount() && exported.size() < 2; ++row) {
        theirs.moveTo(row);
        if (second.connection().FeedDtlData.recordCount() > 0) {
            exported.push_back(theirs.asString(theirs.fieldByName("HFINV").index()));
            second.selection().selectCurrent();
            --row; // the selected order left the view
        }
    }
    ASSERT_EQ(exported.size(), 2U);
    ASSERT_EQ(second.exportOrders().outcome, mixorder::ExportOutcome::Completed)
        << testing::PrintToString(prompts.texts());
    const Strings earlier = common::readTextFile(feedOrd());

    m_prompts.setNextAnswer(true);
    const mixorder::ReadBackResult result = m_append.readBack(files());
    EXPECT_EQ(result.ordersSelected, 0);
    EXPECT_EQ(m_state.AppendLines(), earlier);
    m_selection.selectAll();
    EXPECT_EQ(m_run.run().outcome, mixorder::ExportOutcome::Completed) << testing::PrintToString(m_prompts.texts());
    const Strings file = common::readTextFile(feedOrd());
    for (const std::string& invoice : exported) {
        EXPECT_EQ(orderLines(file, invoice), orderLines(earlier, invoice)) << invoice;
        EXPECT_NE(hostValue("HFSIWT", invoice), 0.0) << invoice;
    }
}

} // namespace
