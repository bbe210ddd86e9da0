/*
 * Runs the export against a demo host and checks what it leaves in four places: the bytes of the
 * written files, the marks on the host's orders, the prompts shown and the list of orders to
 * export. A test calls start with the text of the settings, selects orders, calls m_run.run and
 * compares the results; the two tests without the fixture check the summary text and the choice of
 * file names on their own. The fixture's selection, state, prompts and run object are shared by
 * those steps, so their order matters. start comes before the selection, earlier files are planted
 * after start unless its read-back is wanted, and invoice numbers are noted before the run,
 * because a complete run empties the list.
 */
#include "mixorder/core/exportrun.h"

#include "common/core/filesafety.h"
#include "common/core/tempname.h"
#include "common/core/textfile.h"
#include "mixorder/core/appenddata.h"
#include "tests/mixorder/exportfixture.h"
#include "tests/support/cappedfileoutput.h"
#include "tests/support/regionalguard.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mixorder::ExportOutcome;
using testsupport::readBytes;

// Resolves against the source tree rather than the build or working folder, so refreshing an
// expected file through compareWithExpected changes the copy in the sources.
fs::path expectedFile(const std::string& name)
{
    return fs::path(TG_SOURCE_DIR) / "tests" / "mixorder" / "expected" / name;
}

// The invoice numbers of the header records of a feed order file, in file order.
std::vector<std::string> headerInvoices(const std::vector<std::string>& lines, bool microNutrient = false)
{
    std::vector<std::string> invoices;
    for (const std::string& line : lines) {
        if (line.rfind("100,", 0) == 0) {
            // The search starts at 4, just past "100,", so it finds the comma that ends the second
            // field, and third is the start of the third field. In "100,KEPT" there is no such
            // comma: npos + 1 wraps to 0, the key becomes "100", and the length test below drops
            // the line.
            const auto third = line.find(',', 4) + 1;
            std::string key = line.substr(third, line.find(',', third) - third);
            // The kept lines these tests plant have short or non-numeric keys, such as "RUN" in
            // "100,EARLIER,RUN", so they are not counted as orders. The test also keeps std::stol
            // from being handed text it would throw on.
            if (key.size() < 7 || key.find_first_not_of("0123456789") != std::string::npos) {
                continue; // a line kept from elsewhere
            }
            // The invoice is the last seven digits of the key, except in a Micro Nutrient file,
            // where the whole key is taken. Going through a number drops leading zeros, so
            // "120001234" gives "0001234" and then "1234", which can be compared with the text in
            // the selection's cells.
            invoices.push_back(std::to_string(std::stol(microNutrient ? key : key.substr(key.size() - 7))));
        }
    }
    return invoices;
}

// Adds to the shared fixture what the export tests need: settings text, the usual file name and
// comparison with the expected files.
class ExportRunTest : public testsupport::ExportFixture
{
protected:
    // The ExportFile line goes last, so the lines passed in must end with their own line break or
    // the two settings would run together.
    std::string ini(const std::string& lines, const fs::path& exportFile)
    {
        return lines + "ExportFile=" + exportFile.string() + "\r\n";
    }
    fs::path feedOrd() const { return m_host.folder() / "FeedOrd.csv"; }
    // Orders occupy rows 1 to orderCount, in the order the run writes them. Call it before the run
    // when the invoices are needed afterwards, since a complete run leaves nothing to list.
    std::vector<std::string> listedInvoices()
    {
        std::vector<std::string> invoices;
        for (int row = 1; row <= m_selection.orderCount(); ++row) {
            invoices.push_back(m_selection.cell(1, row));
        }
        return invoices;
    }
    void compareWithExpected(const fs::path& written, const std::string& name)
    {
        // With TG_UPDATE_EXPECTED set, the written file replaces the expected one before the
        // comparison. Such a run records the output instead of checking it, so the changed
        // expected files have to be read by a person.
        if (std::getenv("TG_UPDATE_EXPECTED") != nullptr) {
            fs::copy_file(written, expectedFile(name), fs::copy_options::overwrite_existing);
        }
        // Compares bytes, not lines, so a changed line ending or a missing final line break fails
        // too.
        EXPECT_EQ(readBytes(written), readBytes(expectedFile(name))) << name;
    }
};

// One mixer type whose export is a single file. The settings must end with a line break, because
// ini appends the ExportFile line to them.
struct WholeFileCase
{
    // Becomes part of the test's name, so it may hold only letters and digits, as GoogleTest
    // requires of parameter names.
    const char* name;
    const char* settings;
    bool folderSetting; // "ExportFile" names a folder (Micro Nutrient)
    const char* fileName;
    const char* expected;
};

class WholeFile : public ExportRunTest, public ::testing::WithParamInterface<WholeFileCase>
{};

TEST_P(WholeFile, MatchesTheExpectedFileAndMarksEveryOrder)
{
    const WholeFileCase& c = GetParam();
    // For a folder setting only the folder goes into the settings, and the run itself has to
    // arrive at fileName; otherwise the full path is given.
    start(ini(c.settings, c.folderSetting ? m_host.folder() : m_host.folder() / c.fileName));
    m_selection.selectAll();
    const auto listed = listedInvoices();
    // Guards the checks below: with an empty list the loop over the invoices would pass without
    // testing anything.
    ASSERT_GT(listed.size(), 2U);

    const auto result = m_run.run();
    ASSERT_EQ(result.outcome, ExportOutcome::Completed) << testing::PrintToString(m_prompts.texts());
    const fs::path file = m_host.folder() / c.fileName;
    EXPECT_EQ(result.files, std::vector<fs::path>{file});
    EXPECT_EQ(result.ordersWritten, static_cast<int>(listed.size()));
    EXPECT_FALSE(fs::exists(common::TempNameOf(file)));
    compareWithExpected(file, c.expected);
    // folderSetting also serves as the Micro Nutrient flag here, since that is the one case naming
    // a folder. The comparison covers order as well as content: the headers must follow the list.
    EXPECT_EQ(headerInvoices(common::readTextFile(file), c.folderSetting), listed);

    for (const std::string& invoice : listed) {
        // The mark is the load size times 2000, so a load size of 2 is marked as 4000. A multiple
        // of the host's own value is checked, not just a mark other than 0.
        EXPECT_DOUBLE_EQ(hostValue("HFSIWT", invoice), hostValue("HFLDSZ", invoice) * 2000) << invoice;
    }
    // A complete run empties the list, and with nothing left to export the button goes off as
    // well.
    EXPECT_FALSE(m_selection.holdsOrder());
    EXPECT_EQ(m_selection.cell(1, 0), "");
    EXPECT_FALSE(m_view.buttons().exportOrders);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());
}

// The first case leaves ExpType out and so covers the default type. ExpType 1 writes a pair of
// files, which one expected name cannot describe; the WEM tests below cover it.
INSTANTIATE_TEST_SUITE_P(
    MixerTypes, WholeFile,
    ::testing::Values(
        WholeFileCase{"Repete", "DftLoc=12\r\nBatchSize=4000\r\n", false, "FeedOrd.csv", "repete-FeedOrd.csv"},
        WholeFileCase{"WemVersion2", "ExpType=3\r\nDftLoc=5\r\nBatchSize=12000\r\nLoadLbs=1\r\nupdateBaseFormula=0\r\n",
                      false, "orders.csv", "wemversion2-orders.csv"},
        WholeFileCase{"MicroNutrient", "ExpType=2\r\nDftLoc=0\r\nBatchSize=500\r\nMicroCode=MI\r\nExportDrugs=1\r\n",
                      true, "Prodexp.dat", "micronutrient-Prodexp.dat"}),
    [](const ::testing::TestParamInfo<WholeFileCase>& param) { return std::string(param.param.name); });

// After the read-back of start-up the earlier file waits under its ".TMP" name and the append data is
// what is kept of it: the run writes the append data (none after Clear Append Data) instead of the
// file, and drops the file once its own is in place. When another program changed the file meanwhile,
// it is carried whole.
TEST_F(ExportRunTest, AppendDataStandsForTheFileSetAsideByTheReadBack)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> appendLines;
        bool changedMeanwhile;
        std::vector<std::string> expectedFirst;
    };
    const std::vector<std::string> kept{"100,KEPT", "200,KEPT LINE"};
    // The file written below has a third line, "100,SELECTED AGAIN", that is absent from kept. Its
    // presence in the output tells whether the run took the append data or the whole file: only
    // the last case expects it.
    const std::vector<Case> cases{
        {"append", kept, false, kept},
        {"Clear Append Data", {}, false, {}},
        {"changed by another program",
         kept,
         true,
         {"100,KEPT", "200,KEPT LINE", "100,SELECTED AGAIN", "100,ADDED BY ANOTHER RUN"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompts.clear();
        start(ini("DftLoc=12\r\nBatchSize=4000\r\n", feedOrd()));
        // Written after start, so that start-up finds no earlier file and the read-back can be
        // played step by step below.
        std::ofstream(feedOrd(), std::ios::binary) << "100,KEPT\r\n200,KEPT LINE\r\n100,SELECTED AGAIN\r\n";
        std::vector<std::string> loaded;
        const fs::path setAside = mixorder::MoveAsideAndLoad(feedOrd(), loaded);
        m_state.AppendLines() = c.appendLines;
        m_state.setAppendTakenFromSetAside(true);
        // The identity has to be taken before the other program's line is added. The run compares
        // it with the file as it then stands, and this is how it notices the change in the last
        // case.
        m_state.setSetAsideFile(common::fileIdentity(setAside));
        if (c.changedMeanwhile) {
            std::ofstream(setAside, std::ios::binary | std::ios::app) << "100,ADDED BY ANOTHER RUN\r\n";
        }
        // One order is enough: its lines follow the carried ones, which is why only the front of
        // the file is compared below and why exactly one header with an invoice is expected.
        headers().moveTo(0);
        m_selection.selectCurrent();
        ASSERT_EQ(m_run.run().outcome, ExportOutcome::Completed);
        const auto written = common::readTextFile(feedOrd());
        ASSERT_GE(written.size(), c.expectedFirst.size());
        EXPECT_EQ(
            std::vector<std::string>(written.begin(), written.begin() + static_cast<long>(c.expectedFirst.size())),
            c.expectedFirst);
        EXPECT_EQ(headerInvoices(written).size(), 1U);
        EXPECT_FALSE(fs::exists(setAside));
        EXPECT_FALSE(m_state.appendTakenFromSetAside());
        // Carrying the file whole brings back lines the append data had left out, so the operator
        // is told; the other two cases run without a prompt.
        EXPECT_EQ(m_prompts.shown().size(), c.changedMeanwhile ? 1U : 0U);
        // The next case calls start on the same folder and must again find no earlier file there.
        fs::remove(feedOrd());
    }
}

// WEM: when another program changed the batching file after the read-back, both files set aside are
// carried whole; the formulas read back from the formulas file are in it already and are not written a
// second time, yet a new order still finds their names taken.
TEST_F(ExportRunTest, WemPairChangedAfterTheReadBackIsCarriedWholeWithEachFormulaOnce)
{
    const fs::path batching = m_host.folder() / "BatchingOrders-ToWEM.csv";
    const fs::path formulas = m_host.folder() / "FormulasActive-ToWEM.csv";
    const std::vector<std::string> earlierFormulas{
        "\"EARLIER A\",\"RATION A\",\"\",\"12/28/18\",\"CORN\",\"1500.0000\",\"HA \"",
        "\"EARLIER B\",\"RATION B\",\"\",\"12/28/18\",\"SBM48\",\"500.0000\",\"P HA\""};
    const std::string earlierLine =
        "\"1901029000001\",\"EARLIER A\",\"8000.0000\",\"01/03/19\",\"\",\"9000001-P1-\",\"\",\"\"";
    const std::string addedLine =
        "\"1901029000002\",\"EARLIER B\",\"8000.0000\",\"01/03/19\",\"\",\"9000002-P1-\",\"\",\"\"";
    {
        std::ofstream(batching, std::ios::binary) << earlierLine << "\r\n";
        // The stream closes at the end of this block, so both formula lines are on disk before
        // start-up reads them.
        std::ofstream out(formulas, std::ios::binary);
        for (const std::string& line : earlierFormulas) {
            out << line << "\r\n";
        }
    }
    m_prompts.setNextAnswer(true); // "Do you want to Append Orders to BatchingOrders-ToWEM.csv?"
    start(ini("ExpType=1\r\nDftLoc=12\r\nBatchSize=4000\r\n", m_host.folder()));
    // Both formulas in the session's list prove that start-up did the read-back; without it the
    // rest of the test would exercise a plain first run.
    ASSERT_EQ(m_session.formulaList().size(), 2U) << testing::PrintToString(m_prompts.texts());
    // After the read-back the batching file lies under its temporary name, so that is where
    // another program's line is added. Only this file changes, yet the formulas file has to be
    // carried whole with it.
    std::ofstream(common::TempNameOf(batching), std::ios::binary | std::ios::app) << addedLine << "\r\n";
    ASSERT_TRUE(moveToOrder(true));
    m_selection.selectCurrent();
    m_prompts.clear();

    ASSERT_EQ(m_run.run().outcome, ExportOutcome::Completed) << testing::PrintToString(m_prompts.texts());
    EXPECT_EQ(m_prompts.shown().size(), 1U) << testing::PrintToString(m_prompts.texts()); // carried over whole
    const auto batchLines = common::readTextFile(batching);
    // The earlier line, the added line and one line for the order selected above. The count is
    // asserted because the lines are indexed below.
    ASSERT_EQ(batchLines.size(), 3U);
    EXPECT_EQ(batchLines[0], earlierLine);
    EXPECT_EQ(batchLines[1], addedLine);
    const auto formulaLines = common::readTextFile(formulas);
    ASSERT_GE(formulaLines.size(), 2U);
    EXPECT_EQ(std::vector<std::string>(formulaLines.begin(), formulaLines.begin() + 2), earlierFormulas);
    // A multiset keeps repeats, so a formula written both from the carried file and from the
    // session's list would be counted twice. Field 0 of a formula line is its name.
    std::multiset<std::string> names;
    for (const std::string& line : formulaLines) {
        names.insert(mixorder::SplitQuotedFields(line).at(0));
    }
    for (const std::string& name : std::set<std::string>(names.begin(), names.end())) {
        EXPECT_EQ(names.count(name), 1U) << name << " has more than one line in the formulas file";
    }
    // Field 1 of a batching line names its formula. The new order's formula must have a line in
    // the formulas file, whether it was carried over or newly written.
    EXPECT_TRUE(names.count(mixorder::SplitQuotedFields(batchLines[2]).at(1)));
    EXPECT_FALSE(fs::exists(common::TempNameOf(batching)));
    EXPECT_FALSE(fs::exists(common::TempNameOf(formulas)));
}

// WEM: the batching file and the formulas file; each formula line stands before the first batching
// line that names it, and a second run writes the first run's formula lines first.
TEST_F(ExportRunTest, WemWritesBatchingAndFormulaFilesAndASecondRunKeepsTheFirstRunsFormulas)
{
    start(ini("ExpType=1\r\nDftLoc=12\r\nBatchSize=4000\r\n", m_host.folder()));
    const fs::path batching = m_host.folder() / "BatchingOrders-ToWEM.csv";
    const fs::path formulas = m_host.folder() / "FormulasActive-ToWEM.csv";
    ASSERT_TRUE(moveToOrder(true));
    m_selection.selectCurrent();
    ASSERT_TRUE(moveToOrder(true));
    m_selection.selectCurrent();
    const mixorder::ExportResult first = m_run.run();
    ASSERT_EQ(first.outcome, ExportOutcome::Completed) << testing::PrintToString(m_prompts.texts());
    // The batching file is reported first although the formulas file is the first to get its final
    // name.
    EXPECT_EQ(first.files, (std::vector<fs::path>{batching, formulas}));
    const auto batchLines = common::readTextFile(batching);
    const auto formulaLines = common::readTextFile(formulas);
    ASSERT_EQ(batchLines.size(), 2U);
    ASSERT_FALSE(formulaLines.empty());
    // Collects one field of each line as a set: field 1 of batching lines and field 0 of formula
    // lines both hold the formula name. SplitQuotedFields(...).at throws when a line has too few
    // fields, which fails the test.
    const auto names = [](const std::vector<std::string>& lines, int field) {
        std::set<std::string> result;
        for (const std::string& line : lines) {
            result.insert(mixorder::SplitQuotedFields(line).at(static_cast<std::size_t>(field)));
        }
        return result;
    };
    for (const std::string& name : names(batchLines, 1)) {
        EXPECT_TRUE(names(formulaLines, 0).count(name)) << name << " is named by a batching line but in no formula";
    }
    EXPECT_TRUE(m_session.formulaList().empty()); // emptied at the end of a complete run
    // Two line breaks in a row would be an empty line between the orders.
    EXPECT_EQ(readBytes(batching).find("\r\n\r\n"), std::string::npos);

    ASSERT_TRUE(moveToOrder(true));
    m_selection.selectCurrent();
    ASSERT_EQ(m_run.run().outcome, ExportOutcome::Completed);
    const auto formulasAfter = common::readTextFile(formulas);
    // Asserted before std::equal, which reads as many elements from the second list as the first
    // one has; a shorter second list would be read past its end.
    ASSERT_GT(formulasAfter.size(), formulaLines.size());
    EXPECT_TRUE(std::equal(formulaLines.begin(), formulaLines.end(), formulasAfter.begin()));
    const auto batchAfter = common::readTextFile(batching);
    EXPECT_EQ(batchAfter.size(), 3U);
    EXPECT_TRUE(std::equal(batchLines.begin(), batchLines.end(), batchAfter.begin()));
}

// The mixer may take the batching file the moment it has its final name: the formulas it names must
// be under their final name by then. Watched through the file system's own notifications.
TEST_F(ExportRunTest, WemFormulasFileTakesItsFinalNameBeforeTheBatchingFile)
{
    start(ini("ExpType=1\r\nDftLoc=12\r\nBatchSize=4000\r\n", m_host.folder()));
    m_selection.selectAll();
    // The watch is set up after start and before the run, so it sees only the run's renames.
    // IN_NONBLOCK makes the read below fail once the queue is empty, which ends the loop instead
    // of waiting for another event.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_MOVED_TO reports a name that arrives in the folder by a rename. Files merely created or
    // written there, such as working files, raise no event.
    ASSERT_GE(::inotify_add_watch(watch, m_host.folder().c_str(), IN_MOVED_TO), 0);
    ASSERT_EQ(m_run.run().outcome, ExportOutcome::Completed) << testing::PrintToString(m_prompts.texts());

    std::vector<std::string> named;
    // The buffer is read through inotify_event pointers, so it needs that type's alignment. One
    // read can return several events.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t got = 0; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            named.emplace_back(event->len > 0 ? event->name : "");
            // Events vary in size: the fixed header is followed by len bytes of name including
            // padding, so both parts are added to reach the next event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    // The kernel queues events in the order they happen, so this checks the sequence, and also
    // that nothing else is renamed into the folder during the run.
    EXPECT_EQ(named, (std::vector<std::string>{"FormulasActive-ToWEM.csv", "BatchingOrders-ToWEM.csv"}));
}

TEST_F(ExportRunTest, SecondRunPutsTheFirstRunsLinesFirst)
{
    start(ini("DftLoc=12\r\nBatchSize=4000\r\n", feedOrd()));
    // Append data with no file set aside: the lines alone must reach the front of the new file.
    m_state.AppendLines() = {"100,KEPT,FROM,START-UP"};
    headers().moveTo(0);
    m_selection.selectCurrent();
    ASSERT_EQ(m_run.run().outcome, ExportOutcome::Completed);
    const auto first = common::readTextFile(feedOrd());
    EXPECT_EQ(first.front(), "100,KEPT,FROM,START-UP");
    // Once written, the lines are part of the file. Left in the state, they would be written again
    // by the second run, which carries that file.
    EXPECT_TRUE(m_state.AppendLines().empty());

    headers().moveTo(1);
    const std::string second = current("HFINV");
    m_selection.selectCurrent();
    ASSERT_EQ(m_run.run().outcome, ExportOutcome::Completed);
    const auto both = common::readTextFile(feedOrd());
    ASSERT_GT(both.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin()));
    EXPECT_EQ(headerInvoices(both).back(), second);
}

TEST_F(ExportRunTest, WriteFailureLeavesEveryMarkedOrderInTheFileAndARetryLosesNothing)
{
    start(ini("DftLoc=12\r\nBatchSize=4000\r\n", feedOrd()));
    // Placed after start, so it is not read back; the run itself must carry this line over.
    std::ofstream(feedOrd(), std::ios::binary) << "100,EARLIER,RUN\r\n";
    m_selection.selectAll();
    const auto listed = listedInvoices();
    ASSERT_GT(listed.size(), 4U);
    m_run.setOutputOpener(testsupport::cappedOpener([](const fs::path& path) -> std::optional<std::size_t> {
        // Only the working file runs out of room, after 1500 bytes. The other files the run opens
        // have no limit, so the failure falls among the order lines and not at the opening of a
        // file.
        if (testsupport::isWorkingFile(path)) {
            return 1500;
        }
        return std::nullopt;
    }));

    const auto result = m_run.run();
    EXPECT_EQ(result.outcome, ExportOutcome::Failed);
    ASSERT_EQ(m_prompts.shown().size(), 1U);
    const std::string message = m_prompts.shown()[0].text;
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    EXPECT_NE(message.find("written before the error are in " + feedOrd().string()), std::string::npos) << message;

    // The orders written before the error are complete and marked, and the file has its final name.
    const std::string written = readBytes(feedOrd());
    const auto lines = common::splitTextLines(written);
    EXPECT_EQ(lines.front(), "100,EARLIER,RUN");
    const auto inFile = headerInvoices(lines);
    // An order cut off by the error counts neither as written nor as a header in the file.
    EXPECT_EQ(static_cast<int>(inFile.size()), result.ordersWritten);
    // The limit has to fall between the first and the last order, or the comparison of marked and
    // unmarked orders below would have only one kind to look at. A change to the demo data or the
    // record layout may call for another limit.
    ASSERT_GT(inFile.size(), 0U);
    ASSERT_LT(inFile.size(), listed.size());
    for (const std::string& invoice : listed) {
        const bool marked = hostValue("HFSIWT", invoice) != 0;
        const bool complete = std::find(inFile.begin(), inFile.end(), invoice) != inFile.end();
        // Equality tests both directions: a marked order missing from the file would be lost, and
        // an unmarked one in the file would be exported twice.
        EXPECT_EQ(marked, complete) << invoice;
    }
    EXPECT_EQ(written.back(), '\n'); // cut back to the last complete order
    EXPECT_FALSE(fs::exists(common::TempNameOf(feedOrd())));
    EXPECT_EQ(listedInvoices(), listed); // only a complete run empties the list

    // Export again once the disk has room: the earlier file and the first try stay, in front.
    m_prompts.clear();
    m_run.setOutputOpener(mixorder::fileOutputOpener());
    // The list still holds every order, including those already written and marked, so the retry
    // must pick up only the rest.
    ASSERT_EQ(m_run.run().outcome, ExportOutcome::Completed) << testing::PrintToString(m_prompts.texts());
    const auto after = common::readTextFile(feedOrd());
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), after.begin()));
    auto all = headerInvoices(after);
    // Sorted because the first try's orders now stand in front of the others. Duplicates survive
    // the sort, so an order written twice makes the lists differ.
    std::sort(all.begin(), all.end());
    auto expected = listed;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected); // every order once
    for (const std::string& invoice : listed) {
        EXPECT_DOUBLE_EQ(hostValue("HFSIWT", invoice), hostValue("HFLDSZ", invoice) * 2000) << invoice;
    }
}

// Each file the run creates, the WEM formulas file included, fails with the system's error number.
TEST_F(ExportRunTest, FileThatCannotBeCreatedGivesTheSetAsideFileItsNameBack)
{
    const fs::path batching = m_host.folder() / "BatchingOrders-ToWEM.csv";
    const fs::path formulas = m_host.folder() / "FormulasActive-ToWEM.csv";
    // mainFile is the earlier file that must get its name back; refused is the file whose creation
    // fails, which in the WEM case belongs to the other file of the pair.
    struct Case
    {
        std::string settings;
        fs::path exportFile;
        fs::path mainFile;
        fs::path refused;
    };
    const std::vector<Case> cases{
        {"DftLoc=12\r\nBatchSize=4000\r\n", feedOrd(), feedOrd(), mixorder::exportJournalFile(feedOrd())},
        {"DftLoc=12\r\nBatchSize=4000\r\n", feedOrd(), feedOrd(), mixorder::exportFileNames(feedOrd()).working},
        {"ExpType=1\r\nDftLoc=12\r\nBatchSize=4000\r\n", m_host.folder(), batching,
         mixorder::exportFileNames(formulas).working},
    };
    // Opening a path in a folder that does not exist fails with a real ENOENT from the system. The
    // message must still name the refused file and not this substitute.
    const fs::path nowhere = m_host.folder() / "no-such-folder" / "file";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused.string());
        start(ini(c.settings, c.exportFile));
        std::ofstream(c.mainFile, std::ios::binary) << "100,EARLIER,RUN\r\n";
        m_state.AppendLines() = {"100,KEPT"};
        m_selection.selectAll();
        const auto listed = listedInvoices();
        // From the second case on, start-up can find the file the case before left behind and ask
        // about it; only the run's own prompt is to be compared.
        m_prompts.clear();
        m_run.setOutputOpener([&](const fs::path& path) -> std::unique_ptr<mixorder::ExportOutput> {
            return mixorder::fileOutputOpener()(path == c.refused ? nowhere : path);
        });
        EXPECT_EQ(m_run.run().outcome, ExportOutcome::FilesNotOpened);
        EXPECT_EQ(m_prompts.texts(),
                  std::vector<std::string>{"Error accessing " + std::to_string(ENOENT) + " " + c.refused.string()});
        // Everything is as before the run: the earlier file under its own name, no temporary or
        // working file, the append data and the list kept, and no order marked.
        EXPECT_EQ(readBytes(c.mainFile), "100,EARLIER,RUN\r\n");
        EXPECT_FALSE(fs::exists(common::TempNameOf(c.mainFile)));
        EXPECT_FALSE(fs::exists(mixorder::exportFileNames(c.mainFile).working));
        EXPECT_EQ(m_state.AppendLines(), std::vector<std::string>{"100,KEPT"});
        EXPECT_EQ(listedInvoices(), listed);
        EXPECT_EQ(hostValue("HFSIWT", listed[0]), 0.0);
    }
}

TEST_F(ExportRunTest, FolderThatCannotTakeTheFileRefusesTheRun)
{
    const fs::path missing = m_host.folder() / "missing";
    start(ini("DftLoc=12\r\nBatchSize=4000\r\n", missing / "FeedOrd.csv"));
    m_selection.selectAll();
    EXPECT_EQ(m_run.run().outcome, ExportOutcome::Refused);
    // The message is compared whole, so it has to name the file, its folder and the system's
    // reason.
    EXPECT_EQ(m_prompts.texts(), std::vector<std::string>{"The export file " + (missing / "FeedOrd.csv").string() +
                                                          " cannot be written in the folder " + missing.string() +
                                                          ": No such file or directory"});
    // A refused run keeps the selection, so the operator can correct the setting and export again.
    EXPECT_TRUE(m_selection.holdsOrder());
}

TEST_F(ExportRunTest, RefusalsChangeNothing)
{
    struct Case
    {
        std::string settings;
        // The start of the expected message; the check below accepts further text after it.
        std::string message;
        ExportOutcome outcome;
    };
    const fs::path tmpName = m_host.folder() / "orders.tmp";
    // Batch sizes 0 and -1 give the same outcome, but only the one outside the range adds the
    // second line. An ExportFile of blanks counts as not set, just like an empty one.
    const std::vector<Case> cases{
        {ini("DftLoc=12\r\nBatchSize=0\r\n", feedOrd()), "Batch Size Must be set before Exporting.",
         ExportOutcome::BatchSizeMissing},
        {ini("DftLoc=12\r\nBatchSize=-1\r\n", feedOrd()),
         "Batch Size Must be set before Exporting.\nThe BatchSize -1 in Mixorder.INI is not between 0 and 99999.",
         ExportOutcome::BatchSizeMissing},
        {ini("DftLoc=12\r\nBatchSize=4000\r\n", tmpName), "The export file \"" + tmpName.string() + "\" ends in",
         ExportOutcome::Refused},
        {ini("ExpType=7\r\nDftLoc=12\r\nBatchSize=4000\r\n", feedOrd()), "The mixer type 7 has no export",
         ExportOutcome::Refused},
        {"DftLoc=12\r\nBatchSize=4000\r\nExportFile=\r\n", "No export file is set", ExportOutcome::Refused},
        {"DftLoc=12\r\nBatchSize=4000\r\nExportFile=   \r\n", "No export file is set", ExportOutcome::Refused},
        {ini("DftLoc=12\r\nBatchSize=4000\r\n", m_host.folder()),
         "The export file " + m_host.folder().string() + " cannot be written: " + m_host.folder().string() +
             " is a folder, not a file.",
         ExportOutcome::Refused},
        {ini("DftLoc=12\r\nBatchSize=4000\r\n", m_host.folder() / "pipe.csv"),
         "The export file " + (m_host.folder() / "pipe.csv").string() +
             " cannot be written: " + (m_host.folder() / "pipe.csv").string() + " is a named pipe, not a file.",
         ExportOutcome::Refused},
    };
    // Opening a named pipe for writing waits until something reads from it, so the run has to
    // recognise the pipe before it opens the file, or this test would hang.
    ASSERT_EQ(::mkfifo((m_host.folder() / "pipe.csv").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        m_prompts.clear();
        start(c.settings);
        // Stands under the very name one of the cases tries to export to, and must keep its
        // content through every refusal.
        std::ofstream(tmpName, std::ios::binary) << "KEEP\r\n";
        m_selection.selectAll();
        const int listed = m_selection.orderCount();
        EXPECT_EQ(m_run.run().outcome, c.outcome);
        ASSERT_EQ(m_prompts.shown().size(), 1U);
        EXPECT_EQ(m_prompts.shown()[0].text.rfind(c.message, 0), 0U) << m_prompts.shown()[0].text;
        EXPECT_EQ(m_selection.orderCount(), listed);
        EXPECT_FALSE(fs::exists(feedOrd()));
        // An empty export file name with the temporary suffix added would be just ".TMP"; no such
        // file may appear.
        EXPECT_FALSE(fs::exists(m_host.folder() / ".TMP"));
        EXPECT_EQ(readBytes(tmpName), "KEEP\r\n");
        EXPECT_EQ(hostValue("HFSIWT", m_selection.cell(1, 1)), 0.0);
    }
    // Still a pipe: the run did not put an ordinary file in its place by a rename.
    EXPECT_TRUE(fs::is_fifo(m_host.folder() / "pipe.csv"));
}

TEST_F(ExportRunTest, SecondRunOnTheSameFilesIsRefusedAtOnce)
{
    start(ini("DftLoc=12\r\nBatchSize=4000\r\n", feedOrd()));
    m_selection.selectAll();
    const auto listed = listedInvoices();
    // Another program (a window, or the command line) is exporting to the same file.
    const auto otherRun = common::FileLock::tryAcquire(mixorder::exportLockFile(feedOrd()));
    ASSERT_TRUE(otherRun);
    // otherRun lives until the end of the test, so the lock is still held while the run tries to
    // get it.
    EXPECT_EQ(m_run.run().outcome, ExportOutcome::Refused);
    EXPECT_EQ(m_prompts.texts(), std::vector<std::string>{"The export file " + feedOrd().string() +
                                                          " is in use by another program, so nothing is exported."});
    EXPECT_EQ(hostValue("HFSIWT", listed[0]), 0.0);
    EXPECT_EQ(listedInvoices(), listed);
}

TEST_F(ExportRunTest, BothNamesPresentIsRefusedWithoutTouchingEither)
{
    start(ini("DftLoc=12\r\nBatchSize=4000\r\n", feedOrd()));
    // Both files are made after start, so the run is the first to meet the pair. It cannot tell
    // which one holds the lines to keep, and moving the file aside would overwrite the older one.
    std::ofstream(feedOrd(), std::ios::binary) << "100,NEWER\r\n";
    std::ofstream(common::TempNameOf(feedOrd()), std::ios::binary) << "100,OLDER\r\n";
    m_selection.selectAll();
    EXPECT_EQ(m_run.run().outcome, ExportOutcome::Refused);
    ASSERT_EQ(m_prompts.shown().size(), 1U);
    EXPECT_EQ(m_prompts.shown()[0].text.rfind("Both " + feedOrd().string() + " and ", 0), 0U);
    EXPECT_EQ(readBytes(feedOrd()), "100,NEWER\r\n");
    EXPECT_EQ(readBytes(common::TempNameOf(feedOrd())), "100,OLDER\r\n");
}

TEST_F(ExportRunTest, OrdersThatCouldNotBeMarkedAreWrittenAndNamed)
{
    start(ini("DftLoc=12\r\nBatchSize=4000\r\n", feedOrd()));
    m_selection.selectAll();
    const auto listed = listedInvoices();
    ASSERT_GT(listed.size(), 3U);
    // The host refuses to change two of the orders, as a library held by another job does.
    m_host.execute("CREATE TRIGGER \"COYDATA\".held BEFORE UPDATE OF HFSIWT ON UFHFTRN WHEN NEW.HFINV IN (" +
                   listed[1] + ", " + listed[3] + ") BEGIN SELECT RAISE(ABORT, 'record held by another job'); END");
    const auto result = m_run.run();
    // Orders that stay unmarked do not make the run fail: their lines are complete in the file,
    // and result.unmarked and the prompt name them.
    EXPECT_EQ(result.outcome, ExportOutcome::Completed);
    EXPECT_EQ(m_prompts.texts(),
              std::vector<std::string>{"These orders were written but could not be marked on the host; they will be "
                                       "offered again: " +
                                       listed[1] + ", " + listed[3]});
    ASSERT_EQ(result.unmarked.size(), 2U);
    EXPECT_EQ(headerInvoices(common::readTextFile(feedOrd())), listed);
    EXPECT_EQ(hostValue("HFSIWT", listed[1]), 0.0);
    // The order between the two refused ones is marked, so a refusal does not stop the marking of
    // those that follow.
    EXPECT_NE(hostValue("HFSIWT", listed[2]), 0.0);
}

TEST_F(ExportRunTest, OrderThatCannotBeReadStopsTheRunBeforeItIsMarked)
{
    start(ini("DftLoc=12\r\nBatchSize=4000\r\n", feedOrd()));
    m_selection.selectAll();
    const auto listed = listedInvoices();
    ASSERT_GT(listed.size(), 3U);
    // 9e999 is beyond the range of a double, and SQLite stores it as infinity, a load size the run
    // cannot use.
    m_host.execute("UPDATE UFHFTRN SET HFLDSZ = 9e999 WHERE HFINV = " + listed[2]);
    m_connection.FeedHdrOpen(); // the run looks orders up in a fresh reading
    const auto result = m_run.run();
    EXPECT_EQ(result.outcome, ExportOutcome::Failed);
    ASSERT_EQ(m_prompts.shown().size(), 1U);
    EXPECT_EQ(m_prompts.shown()[0].text.rfind("The order invoice " + listed[2] + " (customer ", 0), 0U)
        << m_prompts.shown()[0].text;
    // The two orders before the unreadable one stay in the file. The run stops there, so the order
    // after it is neither written nor marked, although nothing is wrong with it.
    EXPECT_EQ(headerInvoices(common::readTextFile(feedOrd())), (std::vector<std::string>{listed[0], listed[1]}));
    EXPECT_EQ(hostValue("HFSIWT", listed[2]), 0.0);
    EXPECT_EQ(hostValue("HFSIWT", listed[3]), 0.0);
}

TEST_F(ExportRunTest, OrdersOutsideTheViewArePassedOverAndStayListed)
{
    start(ini("DftLoc=12\r\nBatchSize=4000\r\n", feedOrd()));
    m_state.AppendLines() = {"100,KEPT"};
    headers().moveTo(0);
    const std::string invoice = current("HFINV");
    m_selection.selectCurrent();
    // Moves the view to a date that does not hold the selected order, while the order itself stays
    // in the list.
    m_view.setDeliveryDate(testsupport::kDemoToday.addDays(40));
    m_view.viewChange();
    const auto result = m_run.run();
    EXPECT_EQ(result.outcome, ExportOutcome::Completed);
    // A run that writes no order still completes and puts the append data into the file, so the
    // kept line is not lost.
    EXPECT_EQ(result.ordersWritten, 0);
    EXPECT_EQ(common::readTextFile(feedOrd()), std::vector<std::string>{"100,KEPT"});
    // Passed over, but not in silence: the operator is told, and the order stays open on the host.
    ASSERT_EQ(result.passedOver.size(), 1U);
    EXPECT_EQ(std::to_string(result.passedOver[0].invoice), invoice);
    EXPECT_EQ(result.passedOver[0].location, 12);
    EXPECT_EQ(
        m_prompts.texts(),
        std::vector<std::string>{"These orders were not exported because they are not in the current view: " + invoice +
                                 "\nThey are still open on the host and stay in \"Orders to Export\"; choose "
                                 "their mix location to export them."});
    EXPECT_EQ(hostValue("HFSIWT", invoice), 0.0);
    EXPECT_EQ(result.linesCarried, 1U);
    // It stays listed, and only there: the view that holds it again does not show it twice.
    ASSERT_EQ(m_selection.orderCount(), 1);
    EXPECT_EQ(m_selection.orderKey(1), result.passedOver[0]);
    EXPECT_EQ(m_selection.cell(0, 1), "1");
    // Back to a delivery date whose view would hold the order. As it is still in the list, the
    // headers must not offer it a second time.
    m_view.setDeliveryDate(testsupport::kDemoToday.addDays(-1));
    m_view.viewChange();
    EXPECT_FALSE(headers().findKey(result.passedOver[0].indexValues()));
}

TEST(ExportSummary, SaysWhatTheRunDid)
{
    // The summary writes pounds with a thousands separator, so the regional settings are fixed
    // here; otherwise "4,000" would depend on the settings of the machine.
    const testsupport::RegionalGuard regional{common::RegionalSettings{}};
    mixorder::OrderKey first;
    first.invoice = 1234;
    mixorder::OrderKey second;
    second.invoice = 1240;
    struct Case
    {
        mixorder::ExportResult result;
        std::string expected;
    };
    // The parameters follow the fields of ExportResult in the order they are set below, which
    // keeps each case on a line or two.
    const auto result = [](int orders, double pounds, std::vector<fs::path> files, std::size_t carried,
                           std::vector<mixorder::OrderKey> passedOver, std::vector<mixorder::OrderKey> unmarked) {
        mixorder::ExportResult r;
        r.outcome = ExportOutcome::Completed;
        r.ordersWritten = orders;
        r.poundsWritten = pounds;
        r.files = std::move(files);
        r.linesCarried = carried;
        r.passedOver = std::move(passedOver);
        r.unmarked = std::move(unmarked);
        return r;
    };
    // The cases cover the wording at its edges: 3999.5 pounds is rounded to 4,000, a count of 1
    // takes the singular for orders and lines, a count of 0 orders takes the plural, and the parts
    // on carried lines, passed-over and unmarked orders are left out when there are none.
    const std::vector<Case> cases{
        {result(1, 3999.5, {"/x/FeedOrd.csv"}, 0, {}, {}), "Exported 1 order (4,000 lb) to /x/FeedOrd.csv."},
        {result(3, 12000, {"/w/Batching.csv", "/w/Formulas.csv"}, 14, {}, {}),
         "Exported 3 orders (12,000 lb) to /w/Batching.csv and /w/Formulas.csv; 14 lines of the earlier file carried "
         "over."},
        {result(0, 0, {"FeedOrd.csv"}, 1, {first, second}, {}),
         "Exported 0 orders (0 lb) to FeedOrd.csv; 1 line of the earlier file carried over. Not exported (not in the "
         "current view): 1234, 1240."},
        {result(2, 8000, {"FeedOrd.csv"}, 0, {}, {second}),
         "Exported 2 orders (8,000 lb) to FeedOrd.csv. Not marked on the host: 1240."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mixorder::exportSummary(c.result), c.expected);
    }
    // An empty text means there is nothing to tell. The prompt after a run begins with the same
    // sentence and adds what the operator can do.
    EXPECT_EQ(mixorder::passedOverMessage({}), "");
    EXPECT_EQ(mixorder::passedOverMessage({first, second}),
              "These orders were not exported because they are not in the current view: 1234, 1240");
}

TEST_F(ExportRunTest, FailingMixReferLeavesTheReferenceEmpty)
{
    // The library is chosen before start. In this one the stored procedure call fails, which the
    // checks below rely on.
    useLibrary("TSTLIB1");
    start(ini("ExpType=2\r\nDftLoc=0\r\nBatchSize=500\r\nExportDrugs=1\r\nMicroCode=MI\r\n", m_host.folder()));
    ASSERT_TRUE(moveToOrder(true));
    m_selection.selectCurrent();
    m_prompts.clear();
    // The failed call is reported once but does not stop the export: the order is written with an
    // empty second field, so its header begins "100,,".
    ASSERT_EQ(m_run.run().outcome, ExportOutcome::Completed);
    ASSERT_EQ(m_prompts.shown().size(), 1U);
    EXPECT_EQ(m_prompts.shown()[0].text.rfind("Problems executing MIXREFER Stored Procedure \n", 0), 0U);
    const auto lines = common::readTextFile(m_host.folder() / "Prodexp.dat");
    EXPECT_EQ(lines.front().rfind("100,,", 0), 0U) << lines.front();
}

TEST(ExportFileSet, FollowsTheMixerTypeAndLiesInTheProgramFolderWhenRelative)
{
    using mixorder::MixerFlags;
    const fs::path program = "/opt/program";
    // A file name keeps its leading and trailing blanks, while the folder settings of types 1 and
    // 2 below are trimmed. A relative name is placed in the program folder.
    EXPECT_EQ(mixorder::exportFileSet(MixerFlags::fromType(0), " a b.csv ", program)->mainFile, program / " a b.csv ");
    EXPECT_EQ(mixorder::exportFileSet(MixerFlags::fromType(0), "FeedOrd.csv", program)->mainFile,
              program / "FeedOrd.csv");
    EXPECT_EQ(mixorder::exportFileSet(MixerFlags::fromType(3), "x/FeedOrd.csv", program)->mainFile,
              program / "x/FeedOrd.csv");
    // Joining an absolute path to the program folder with the / operator of std::filesystem yields
    // the absolute path, so such a setting stands as given.
    EXPECT_EQ(mixorder::exportFileSet(MixerFlags::fromType(3), "/x/FeedOrd.csv", program)->mainFile,
              fs::path("/x/FeedOrd.csv"));
    const auto wem = mixorder::exportFileSet(MixerFlags::fromType(1), "  /wem/data_io  ", program);
    EXPECT_EQ(wem->mainFile, fs::path("/wem/data_io/BatchingOrders-ToWEM.csv"));
    EXPECT_EQ(wem->secondFile, fs::path("/wem/data_io/FormulasActive-ToWEM.csv"));
    EXPECT_EQ(mixorder::exportFileSet(MixerFlags::fromType(1), " out ", program)->secondFile,
              program / "out/FormulasActive-ToWEM.csv");
    EXPECT_EQ(mixorder::exportFileSet(MixerFlags::fromType(2), " /mix ", program)->mainFile,
              fs::path("/mix/Prodexp.dat"));
    // A mixer type without an export gives no file set at all, so the result has to be tested
    // before it is dereferenced.
    EXPECT_FALSE(mixorder::exportFileSet(MixerFlags::fromType(4), "FeedOrd.csv", program));
}

} // namespace
