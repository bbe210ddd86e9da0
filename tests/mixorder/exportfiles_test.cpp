// The recovery of a run that was cut off, from the files on disk: every state a run can leave and every
// kind of damage the files can take. Each case either settles the files correctly or refuses and keeps
// every file as it was.
#include "mixorder/core/exportfiles.h"

#include "common/core/checksum.h"
#include "common/core/tempname.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using mixorder::ExportFilesDisagree;
using mixorder::OrderKey;
using testsupport::readBytes;
using testsupport::writeBytes;

// Only the invoice varies between the test orders; the other key parts are fixed, so order(2) in
// an expectation equals the key that runUntil() journalled for invoice 2.
OrderKey order(std::int64_t invoice)
{
    return OrderKey{7, invoice, 12, common::Date{2019, 5, 31}};
}

// The host as the recovery sees it: which orders are marked; an order it does not know it cannot tell.
class HostMarks final : public mixorder::MarkedOrders
{
public:
    // Keyed by invoice alone. "Cannot tell" has two forms here: the invoice is absent, or it is
    // present with an empty optional, which is how a case passes std::nullopt for order 3.
    std::map<std::int64_t, std::optional<bool>> marked;

    std::optional<bool> isMarked(const OrderKey& key) override
    {
        const auto found = marked.find(key.invoice);
        return found == marked.end() ? std::nullopt : found->second;
    }
    // The test's records name their order as "100,<invoice>".
    std::optional<bool> anyMarked(const std::vector<std::string>& lines) override
    {
        // Lines that do not start with "100," carry no order number and are passed over; when no
        // line names an order the answer is false, nothing marked.
        for (const std::string& line : lines) {
            if (line.rfind("100,", 0) == 0) {
                // The comparison with false lets both true and "cannot tell" through, so the first
                // order that is not surely unmarked decides the answer. "100,4" is cut to "4" and
                // looked up as invoice 4; text that is no number, such as "100,EARLIER", would
                // make std::stoll throw.
                if (const auto answer = isMarked(order(std::stoll(line.substr(4)))); answer != false) {
                    return answer;
                }
            }
        }
        return false;
    }
};

// A WEM-like pair written by the run's own journal and outputs: the earlier files carried over, orders
// 1 and 2 marked and settled, order 3 written and announced, its marking not settled.
class RecoveryTest : public ::testing::Test
{
public:
    // Works out the names and puts nothing on disk; a test calls runUntil() or writes its own
    // files. The pair shares one journal, whose name is derived from the main file's final name.
    void SetUp() override
    {
        m_main = mixorder::exportFileNames(m_folder / "Batching.csv");
        m_second = mixorder::exportFileNames(m_folder / "Formulas.csv");
        m_journal = mixorder::exportJournalFile(m_main.finalName);
    }

    // Main file first, second file after it: the same order as the sizes, checksums and set-aside
    // entries that runUntil() gives the journal.
    std::vector<fs::path> finalNames() const { return {m_main.finalName, m_second.finalName}; }

    // Writes the files as a run that stops after `stage` leaves them: 0 begun, 1 carrying, 2 carried,
    // 3 orders 1-3 announced (1 and 2 settled), 4 committed, 5 renamed.
    void runUntil(int stage)
    {
        // The earlier files already stand under their set-aside names at every stage, and they
        // must be on disk before setAsideFileAt() looks at them below.
        writeBytes(m_main.setAside, kEarlierMain);
        writeBytes(m_second.setAside, kEarlierSecond);
        mixorder::ExportJournal journal(mixorder::fileOutputOpener()(m_journal));
        journal.begin(2);
        const std::vector<std::optional<mixorder::SetAsideFile>> earlier{mixorder::setAsideFileAt(m_main.setAside),
                                                                         mixorder::setAsideFileAt(m_second.setAside)};
        if (stage >= 1) {
            // The minus one leaves out the terminating zero of the literals, so the announced
            // sizes are 26 and 4 bytes.
            journal.carrying({sizeof kEarlierMain - 1, sizeof kEarlierSecond - 1}, earlier);
        }
        if (stage >= 2) {
            // Both copies are written in full before the journal says "carried". Stage 1 stops
            // before this, so a case that needs a partial copy writes it in its damage step.
            writeBytes(m_main.working, kEarlierMain);
            writeBytes(m_second.working, kEarlierSecond);
            journal.carried({sizeof kEarlierMain - 1, sizeof kEarlierSecond - 1},
                            {common::crc32Of(kEarlierMain), common::crc32Of(kEarlierSecond)});
        }
        if (stage >= 3) {
            for (const std::int64_t invoice : {1, 2, 3}) {
                const std::string record = "100," + std::to_string(invoice) + "\r\n200,LINE\r\n";
                const std::string formula = "F" + std::to_string(invoice) + "\r\n";
                // The sizes are taken before anything is appended and mark where the order begins:
                // 26 and 4 for order 1, 43 and 8 for order 2, 60 and 12 for order 3.
                mixorder::JournalOrder entry{order(invoice), {size(m_main.working), size(m_second.working)}, {}, {}};
                append(m_second.working, formula);
                append(m_main.working, record);
                // A record is 17 bytes and a formula 4, so order 1 ends at 43 and 8. The checksums
                // cover just this order's bytes, not the whole file.
                entry.after = {size(m_main.working), size(m_second.working)};
                entry.checksums = {common::crc32Of(record), common::crc32Of(formula)};
                // The order is journalled after its bytes are in both files, so an order the
                // journal names has been written, while bytes past the last journalled end may
                // belong to an order not yet announced.
                journal.order(entry);
                if (invoice == 2) {
                    // Orders 1 and 2 are settled together: 0 is the position of the first one,
                    // followed by one flag per order. Order 3 is then left open, which is what
                    // makes its fate depend on the host's answer.
                    journal.settled(0, {true, true});
                }
            }
        }
        if (stage >= 4) {
            // Position 2 is the third order. With it settled there is no open order left when the
            // commit is written.
            journal.settled(2, {true});
            journal.commit();
        }
        if (stage >= 5) {
            // The set-aside files and the journal stay behind after the renames, so at stage 5 the
            // recovery still has them to clear away.
            fs::rename(m_second.working, m_second.finalName);
            fs::rename(m_main.working, m_main.finalName);
        }
    }

    static void append(const fs::path& path, const std::string& bytes)
    {
        // The stream is a temporary that is closed at the end of the statement, so the size() call
        // that follows sees the new bytes. Binary mode keeps the line ends as given.
        std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
    }
    static std::uint64_t size(const fs::path& path) { return fs::file_size(path); }

    // Every file of the folder with its content (a node that is not a file by its kind).
    std::map<std::string, std::string> snapshot() const
    {
        // Compared before and after a refusal, so a file that was added, removed, renamed or
        // changed shows up as a difference.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            // The kind is asked without following links, and content is read from regular files
            // alone: opening a pipe that has no writer would block the test.
            const bool regular = entry.symlink_status().type() == fs::file_type::regular;
            files[entry.path().filename().string()] = regular ? readBytes(entry.path()) : "(not a file)";
        }
        return files;
    }

    // These are arrays and not pointers because runUntil() takes their sizes with sizeof.
    // "EARLIER" stands where an order number would be, so HostMarks::anyMarked() would throw if it
    // were asked about a carried line.
    static constexpr char kEarlierMain[] = "100,EARLIER\r\n200,EARLIER\r\n";
    static constexpr char kEarlierSecond[] = "F0\r\n";

    testsupport::TempFolder m_home{"tg-exportfiles"};
    // Initialised from m_home, so it has to stay declared after it.
    const fs::path m_folder = m_home.path();
    mixorder::ExportFileNames m_main;
    mixorder::ExportFileNames m_second;
    fs::path m_journal;
    // Empty until a test fills it, which means the host cannot tell about any order.
    HostMarks m_host;
};

// The 26 carried bytes plus 17 for each order: 60 bytes here and 77 with three orders. The damage
// cases also use this length to find a place inside order 2.
constexpr char kWithTwoOrders[] = "100,EARLIER\r\n200,EARLIER\r\n100,1\r\n200,LINE\r\n100,2\r\n200,LINE\r\n";
constexpr char kWithThreeOrders[] =
    "100,EARLIER\r\n200,EARLIER\r\n100,1\r\n200,LINE\r\n100,2\r\n200,LINE\r\n100,3\r\n200,LINE\r\n";

// How a case leaves the files before the recovery runs.
struct RecoveryCase
{
    // Becomes part of the test's name, so it has to be unique within its suite and may hold just
    // letters, digits and underscores.
    const char* name;
    // The point passed to runUntil() before the damage is done.
    int stage;
    // May be empty, for a run that was simply cut off. It runs after the host's marks are set, so
    // it can change those as well through the fixture.
    std::function<void(RecoveryTest&, const fs::path& journal, const mixorder::ExportFileNames& main,
                       const mixorder::ExportFileNames& second)>
        damage;
    std::optional<bool> hostSaysOrder3; // nothing: the host cannot tell
    // Expected: nullptr refuses and keeps every file; otherwise the main and second file afterwards.
    const char* mainAfter;
    // Not looked at when mainAfter is nullptr.
    const char* secondAfter;
};

// The callers pass a size below the present one; resize_file would fill a larger size up with zero
// bytes.
void truncateTo(const fs::path& path, std::uintmax_t size)
{
    fs::resize_file(path, size);
}

// The journal up to the end of its line `lines` (counted from 1), plus `extra` bytes of the next one.
void keepJournalLines(const fs::path& journal, int lines, std::size_t extra = 0)
{
    const std::string text = readBytes(journal);
    std::size_t end = 0;
    for (int i = 0; i < lines; ++i) {
        end = text.find('\n', end) + 1;
    }
    writeBytes(journal, text.substr(0, end + extra));
}

using Files = const mixorder::ExportFileNames&;

// Adds the case parameter to the plain fixture, so the single tests further down can use
// RecoveryTest without one.
class Recovery : public RecoveryTest, public ::testing::WithParamInterface<RecoveryCase>
{};

TEST_P(Recovery, SettlesCorrectlyOrRefusesAndKeepsEveryFile)
{
    const RecoveryCase& c = GetParam();
    runUntil(c.stage);
    // Orders 1 and 2 are marked, as the journal has them settled. Order 4 is not written by
    // runUntil(); it is listed as unmarked for the cases that append it themselves, and two of
    // them change this entry.
    m_host.marked = {{1, true}, {2, true}, {3, c.hostSaysOrder3}, {4, false}};
    if (c.damage) {
        c.damage(*this, m_journal, m_main, m_second);
    }
    // Taken after the damage, since a refusal has to keep the damaged state and not the state
    // before it.
    const auto before = snapshot();
    if (c.mainAfter == nullptr) {
        try {
            mixorder::recoverExportFiles(finalNames(), &m_host);
            // This does not end the test, so the comparison of the folder below still shows what
            // was changed.
            ADD_FAILURE() << "the recovery settled files that disagree";
        } catch (const ExportFilesDisagree& refusal) {
            // The refusal has to name the main file by its full path, whichever of the files was
            // damaged.
            EXPECT_NE(std::string(refusal.what()).find(m_main.finalName.string()), std::string::npos) << refusal.what();
        }
        EXPECT_EQ(snapshot(), before);
        return;
    }
    // The host is asked by pointer and the names go in as main, then second; the checks below want
    // both files whole and none of the run's five other files left.
    mixorder::recoverExportFiles(finalNames(), &m_host);
    EXPECT_EQ(readBytes(m_main.finalName), c.mainAfter);
    EXPECT_EQ(readBytes(m_second.finalName), c.secondAfter);
    for (const fs::path& gone : {m_main.setAside, m_second.setAside, m_main.working, m_second.working, m_journal}) {
        EXPECT_FALSE(fs::exists(gone)) << gone;
    }
}

// These states come from stopping a run, with nothing spoilt, so each one has a settled result.
// Cases with {} for the host leave order 3 as "cannot tell".
INSTANTIATE_TEST_SUITE_P(
    CutOffRuns, Recovery,
    ::testing::Values(
        // What a run leaves when it stops at some point.
        RecoveryCase{"BegunOnlyPutsTheEarlierFilesBack",
                     0,
                     nullptr,
                     {},
                     RecoveryTest::kEarlierMain,
                     RecoveryTest::kEarlierSecond},
        RecoveryCase{"CarryingWithoutWorkingFilesPutsTheEarlierFilesBack",
                     1,
                     nullptr,
                     {},
                     RecoveryTest::kEarlierMain,
                     RecoveryTest::kEarlierSecond},
        RecoveryCase{"PartOfTheCarriedLinesIsACopyAndGoes",
                     1,
                     [](RecoveryTest&, const fs::path&, Files main, Files second) {
                         // The main copy has 8 of its 26 bytes and the second none. The journal
                         // has no "carried" line yet and the set-aside files are whole, so the
                         // copies can go without losing a line.
                         writeBytes(main.working, "100,EARL");
                         writeBytes(second.working, "");
                     },
                     {},
                     RecoveryTest::kEarlierMain,
                     RecoveryTest::kEarlierSecond},
        RecoveryCase{"CarriedWithoutOrdersGivesTheEarlierLines",
                     2,
                     nullptr,
                     {},
                     RecoveryTest::kEarlierMain,
                     RecoveryTest::kEarlierSecond},
        RecoveryCase{"OrderTheHostDidNotMarkIsCut", 3, nullptr, false, kWithTwoOrders, "F0\r\nF1\r\nF2\r\n"},
        RecoveryCase{"OrderTheHostMarkedIsKept", 3, nullptr, true, kWithThreeOrders, "F0\r\nF1\r\nF2\r\nF3\r\n"},
        RecoveryCase{"OrderTheHostCannotTellIsKept", 3, nullptr, std::nullopt, kWithThreeOrders,
                     "F0\r\nF1\r\nF2\r\nF3\r\n"},
        RecoveryCase{"CommittedIsRenamed", 4, nullptr, {}, kWithThreeOrders, "F0\r\nF1\r\nF2\r\nF3\r\n"},
        RecoveryCase{"RenamedDropsTheEarlierFiles", 5, nullptr, {}, kWithThreeOrders, "F0\r\nF1\r\nF2\r\nF3\r\n"},
        RecoveryCase{"OrderWrittenButNotAnnouncedIsCutWhenTheHostDidNotMarkIt", 3,
                     [](RecoveryTest&, const fs::path&, Files main, Files second) {
                         // The formula of order 4 is complete but its record is torn, and the
                         // journal knows neither. The host has orders 3 and 4 unmarked, so both
                         // files go back to the end of order 2, at 60 and 12 bytes.
                         RecoveryTest::append(second.working, "F4\r\n");
                         RecoveryTest::append(main.working, "100,4\r\n200,LI");
                     },
                     false, kWithTwoOrders, "F0\r\nF1\r\nF2\r\n"},
        RecoveryCase{"TornLastJournalLineIsNotOnDiskYet", 3,
                     [](RecoveryTest&, const fs::path& journal, Files, Files) {
                         // The last line is the one that announces order 3. Without it the journal
                         // ends at order 2 and the bytes from 60 on are an unannounced order,
                         // which is cut because the host did not mark it.
                         const std::string text = readBytes(journal);
                         writeBytes(journal, text.substr(0, text.size() - 5));
                     },
                     false, kWithTwoOrders, "F0\r\nF1\r\nF2\r\n"}),
    [](const ::testing::TestParamInfo<RecoveryCase>& param) { return std::string(param.param.name); });

// Every case here must be refused. Most say that order 3 is unmarked, the answer with which the
// undamaged stage 3 files are settled, so it is the damage that brings the refusal.
INSTANTIATE_TEST_SUITE_P(Damage, Recovery,
                         ::testing::Values(RecoveryCase{"JournalMissing", 3,
                                                        [](RecoveryTest&, const fs::path& journal, Files, Files) {
                                                            // The working files hold orders, and without the
                                                            // journal nothing says where each one begins and
                                                            // ends.
                                                            fs::remove(journal);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"JournalEmptied", 3,
                                                        [](RecoveryTest&, const fs::path& journal, Files, Files) {
                                                            writeBytes(journal, "");
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"JournalCutInsideItsCarriedLine", 3,
                                                        [](RecoveryTest&, const fs::path& journal, Files, Files) {
                                                            keepJournalLines(journal, 2, 9);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"JournalCutBeforeItsCarriedLine", 3,
                                                        [](RecoveryTest&, const fs::path& journal, Files, Files) {
                                                            keepJournalLines(journal, 2);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"JournalCutBeforeItsFirstOrder", 3,
                                                        [](RecoveryTest&, const fs::path& journal, Files, Files) {
                                                            // The journal is in order up to the carried lines,
                                                            // but the bytes behind them start with orders 1 and
                                                            // 2, which the host has marked; cutting them would
                                                            // lose those orders.
                                                            keepJournalLines(journal, 3);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"JournalCutAfterItsFirstOrder", 3,
                                                        [](RecoveryTest&, const fs::path& journal, Files, Files) {
                                                            // Order 1 is known up to byte 43, and the next line
                                                            // is torn. Unlike the torn last line above, what
                                                            // follows in the working file is order 2, which is
                                                            // marked and must not be cut.
                                                            keepJournalLines(journal, 4, 20);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"JournalMisspelt", 3,
                                                        [](RecoveryTest&, const fs::path& journal, Files, Files) {
                                                            std::string text = readBytes(journal);
                                                            // The length stays the same and complete lines
                                                            // follow, so this cannot be taken for a last line
                                                            // that was still being written.
                                                            text.replace(text.find("order"), 5, "ordre");
                                                            writeBytes(journal, text);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"JournalIsAFolder", 3,
                                                        [](RecoveryTest&, const fs::path& journal, Files, Files) {
                                                            // The file has to go first, as a directory cannot be
                                                            // created over it.
                                                            fs::remove(journal);
                                                            fs::create_directory(journal);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"JournalIsAPipe", 3,
                                                        [](RecoveryTest&, const fs::path& journal, Files, Files) {
                                                            fs::remove(journal);
                                                            // The recovery has to look at the kind of node
                                                            // before opening it, since opening a pipe for
                                                            // reading waits for a writer. A failed assertion
                                                            // leaves this lambda, not the test.
                                                            ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"WorkingFileShorterThanTheJournalSays", 3,
                                                        [](RecoveryTest&, const fs::path&, Files main, Files) {
                                                            // 60 less 3 gives 57 bytes, which ends inside order
                                                            // 2, although the journal has that order settled and
                                                            // ending at 60.
                                                            truncateTo(main.working,
                                                                       std::string_view(kWithTwoOrders).size() - 3);
                                                        },
                                                        true, nullptr, nullptr},
                                           RecoveryCase{"WorkingFileCutToHalf", 3,
                                                        [](RecoveryTest&, const fs::path&, Files main, Files) {
                                                            // Half of 77 is 38 in whole numbers, inside order 1,
                                                            // which runs from byte 26 to 43.
                                                            truncateTo(main.working, fs::file_size(main.working) / 2);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"WorkingFileLongerWithAnOrderTheHostMarked", 3,
                                                        [](RecoveryTest& test, const fs::path&, Files main, Files) {
                                                            RecoveryTest::append(main.working, "100,4\r\n200,LINE\r\n");
                                                            // Replaces the false set before the damage. The
                                                            // journal does not know order 4, but the host has it
                                                            // marked, so its bytes may not be cut.
                                                            test.m_host.marked[4] = true;
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"WorkingFileLongerWithAnOrderTheHostCannotTell", 3,
                                                        [](RecoveryTest& test, const fs::path&, Files main, Files) {
                                                            RecoveryTest::append(main.working, "100,4\r\n200,LINE\r\n");
                                                            // Removing the entry makes the host unable to tell.
                                                            // An announced order is kept on that answer, as its
                                                            // bytes can be checked against the journal; an
                                                            // unannounced one leads to a refusal.
                                                            test.m_host.marked.erase(4);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"WorkingFileChangedInsideAnOrder", 3,
                                                        [](RecoveryTest&, const fs::path&, Files main, Files) {
                                                            std::string text = readBytes(main.working);
                                                            // The replacement is as long as the original, so
                                                            // every size in the journal still fits and it takes
                                                            // the order's checksum to notice the change.
                                                            text.replace(text.find("100,2"), 5, "100,9");
                                                            writeBytes(main.working, text);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"WorkingFileChangedInTheCarriedLines", 3,
                                                        [](RecoveryTest&, const fs::path&, Files main, Files) {
                                                            std::string text = readBytes(main.working);
                                                            // Turns "100,EARLIER" into "100,EXRLIER". The byte
                                                            // lies within the 26 carried ones, so the checksum
                                                            // of the "carried" line covers it and no order's
                                                            // checksum does.
                                                            text[5] = 'X';
                                                            writeBytes(main.working, text);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"WorkingFileMissing", 3,
                                                        [](RecoveryTest&, const fs::path&, Files main, Files) {
                                                            // The second working file is still there with its
                                                            // formulas, and it must not be settled on its own.
                                                            fs::remove(main.working);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"WorkingFileEmptied", 3,
                                                        [](RecoveryTest&, const fs::path&, Files main, Files) {
                                                            writeBytes(main.working, "");
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"SecondWorkingFileMissing", 3,
                                                        [](RecoveryTest&, const fs::path&, Files, Files second) {
                                                            // The main file is whole here, yet the pair is
                                                            // refused: the journal gives sizes for both files.
                                                            fs::remove(second.working);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"SecondWorkingFileEmptied", 3,
                                                        [](RecoveryTest&, const fs::path&, Files, Files second) {
                                                            writeBytes(second.working, "");
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"WorkingFileIsAFolder", 3,
                                                        [](RecoveryTest&, const fs::path&, Files main, Files) {
                                                            fs::remove(main.working);
                                                            fs::create_directory(main.working);
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"CopyLongerThanWhatItCarries", 1,
                                                        [](RecoveryTest&, const fs::path&, Files main, Files) {
                                                            // 33 bytes where the journal announces a copy of 26,
                                                            // so the file holds something that the set-aside
                                                            // file does not.
                                                            writeBytes(main.working,
                                                                       std::string(RecoveryTest::kEarlierMain) +
                                                                           "100,1\r\n");
                                                        },
                                                        false, nullptr, nullptr},
                                           RecoveryCase{"CopyWhoseEarlierFileIsGone", 1,
                                                        [](RecoveryTest&, const fs::path&, Files main, Files) {
                                                            // The same partial copy that is dropped when the
                                                            // set-aside file is there. Here it is all that is
                                                            // left of the earlier lines, so it has to stay.
                                                            writeBytes(main.working, "100,EARL");
                                                            fs::remove(main.setAside);
                                                        },
                                                        false, nullptr, nullptr}),
                         [](const ::testing::TestParamInfo<RecoveryCase>& param) {
                             return std::string(param.param.name);
                         });

// Nothing else is in the folder: no journal and no set-aside file. The refusal has to name the
// working file itself, so that the user can find it.
TEST_F(RecoveryTest, WorkingFileWithoutAnyJournalIsKeptAndNamed)
{
    writeBytes(m_main.working, "100,1\r\n");
    try {
        mixorder::recoverExportFiles(finalNames(), &m_host);
        FAIL() << "a working file without its journal was settled";
    } catch (const ExportFilesDisagree& refusal) {
        EXPECT_NE(std::string(refusal.what()).find(m_main.working.string() + " stands without the journal"),
                  std::string::npos)
            << refusal.what();
    }
    EXPECT_EQ(readBytes(m_main.working), "100,1\r\n");
}

// The journal is edited so that order 2 is written but its marking is noted as failed. The order
// stays in the file, and the result lists it because the host will offer it again.
TEST_F(RecoveryTest, OrdersKeptWithoutTheirMarkingAreNamed)
{
    runUntil(3);
    m_host.marked = {{1, true}, {2, true}, {3, true}};
    // Order 2's marking failed in the run, and the host cannot tell about order 3.
    std::string text = readBytes(m_journal);
    // The 0 is the position of the first order and each digit after it one order's outcome, so
    // "10" says that order 1 was marked and order 2 was not.
    const std::string settled = "settled 0 11";
    const std::size_t at = text.find(settled);
    const std::size_t end = text.find('\n', at);
    const std::string entry = "settled 0 10";
    // The checksum is worked out over the text before " *" and replaces the old one along with the
    // entry. With the old checksum the line would count as damaged. The line end is not part of
    // the replaced span.
    text.replace(at, end - at, entry + " *" + common::crc32Text(common::crc32Of(entry)));
    writeBytes(m_journal, text);
    const mixorder::ExportRecovery recovery = mixorder::recoverExportFiles(finalNames(), &m_host);
    EXPECT_EQ(readBytes(m_main.finalName), kWithThreeOrders);
    EXPECT_EQ(recovery.ordersKept, 3);
    // The flag in the journal decides this: the host answers true for all three orders here, and
    // order 2 is listed all the same.
    EXPECT_EQ(recovery.unmarked, std::vector<OrderKey>{order(2)});
    EXPECT_NE(recovery.message().find("could not be marked on the host; they will be offered again: 2"),
              std::string::npos)
        << recovery.message();
}

// The run is committed, so the export is finished from the working files. A set-aside file is
// dropped when it is still what was carried over; the changed main one stays and is reported, the
// untouched second one goes.
TEST_F(RecoveryTest, EarlierFileChangedAfterItWasCarriedIsKept)
{
    runUntil(4);
    writeBytes(m_main.setAside, "100,CHANGED BY HAND\r\n");
    const mixorder::ExportRecovery recovery = mixorder::recoverExportFiles(finalNames(), &m_host);
    EXPECT_EQ(readBytes(m_main.finalName), kWithThreeOrders);
    EXPECT_EQ(readBytes(m_main.setAside), "100,CHANGED BY HAND\r\n");
    EXPECT_FALSE(fs::exists(m_second.setAside));
    EXPECT_EQ(recovery.keptEarlier, std::vector<fs::path>{m_main.setAside});
}

// Another file has taken the main name between the commit and the recovery. The finished export
// then goes under the set-aside name, where its first 26 bytes are the earlier lines that stood
// there, and the second file gets its final name as usual.
TEST_F(RecoveryTest, FileThatAppearedUnderTheFinalNameIsNotReplaced)
{
    runUntil(4);
    writeBytes(m_main.finalName, "100,OTHER\r\n");
    const mixorder::ExportRecovery recovery = mixorder::recoverExportFiles(finalNames(), &m_host);
    EXPECT_EQ(readBytes(m_main.finalName), "100,OTHER\r\n");
    EXPECT_EQ(readBytes(m_main.setAside), kWithThreeOrders);
    EXPECT_EQ(readBytes(m_second.finalName), "F0\r\nF1\r\nF2\r\nF3\r\n");
    // The list tells where each finished file ended up, in the order of finalNames().
    EXPECT_EQ(recovery.finished, (std::vector<fs::path>{m_main.setAside, m_second.finalName}));
}

// With no journal and no working file, a set-aside file is simply the earlier file under another
// name.
TEST_F(RecoveryTest, SetAsideFileAloneGetsItsNameBackUnlessItIsHeld)
{
    writeBytes(m_main.setAside, "100,SET ASIDE\r\n");
    // The third argument says that the file is held: the call leaves it in place and does not
    // throw. The second call uses the default and puts it back.
    mixorder::recoverExportFiles(finalNames(), &m_host, true);
    EXPECT_TRUE(fs::exists(m_main.setAside));
    const mixorder::ExportRecovery recovery = mixorder::recoverExportFiles(finalNames(), &m_host);
    EXPECT_EQ(readBytes(m_main.finalName), "100,SET ASIDE\r\n");
    EXPECT_EQ(recovery.restored, std::vector<fs::path>{m_main.finalName});
}

} // namespace
