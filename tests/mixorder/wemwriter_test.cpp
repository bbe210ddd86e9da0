/*
 * Checks the text of the WEM export from single fields up to whole orders read from the demo host.
 * An order gives one batching line; a formula line is a header of four fields followed by the
 * ingredient text, which brings its own leading comma. FormulaList decides whether that formula is
 * new, already held or needs a numbered name, and it is shared by the orders of a run, so their
 * sequence affects the result. WemOrderWriter joins these steps: orderRecords returns the batching
 * line and keeps back a formula line until takeSecondFileLines fetches it.
 */
#include "mixorder/core/wemwriter.h"

#include "common/core/formatting.h"
#include "common/core/inifile.h"
#include "common/core/regional.h"
#include "common/core/textfile.h"
#include "mixorder/core/exportrun.h"
#include "tests/mixorder/exportfixture.h"
#include "tests/mixorder/sampleorder.h"
#include "tests/support/regionalguard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mixorder::FormulaEntry;
using mixorder::FormulaList;
using mixorder::OrderExportContext;
using mixorder::WemLine;
using mixorder::WemOrderRow;
using mixorder::WemSettings;
using testsupport::sampleOrderContext;

// The sample order: invoice 45678 of 31 May 2019, delivered 1 June 2019, 3 tons, ration of 28 May.
WemOrderRow sampleRow()
{
    // Starts from the common sample and sets the fields these tests read. Texts keep the trailing
    // blanks of fixed-width host columns, so the expected lines also show that they are trimmed.
    auto row = testsupport::sampleOrderFeed<WemOrderRow>();
    row.invoice = 45678;
    row.batchCapacity = 2;
    row.deliveryDate = common::Date{2019, 6, 1};
    row.project = "P17       ";
    row.mixInstructions = {"MIX WELL                      ", "", "                              "};
    return row;
}

// Formula lines of the sample order's ingredients, flush product and capacity (when on).
std::string sampleFormulaLine(const std::vector<WemLine>& lines, const WemOrderRow& row, const WemSettings& settings,
                              const OrderExportContext& context)
{
    // The name is built as for an unchanged ration. The two parts can be joined directly because
    // the ingredient text is either empty or begins with a comma.
    return mixorder::wemFormulaHeader(mixorder::wemFormulaName(row, false), "DAIRY 16% RATION              ",
                                      context.rationDate) +
           mixorder::wemIngredientText(lines, context, row, settings);
}

TEST(WemLines, TheSampleLinesExactly)
{
    // The dates in the lines depend on the regional settings, so these are fixed first and the
    // result does not vary with the machine.
    testsupport::RegionalGuard regional{common::RegionalSettings{}};
    const OrderExportContext context = sampleOrderContext();
    const WemOrderRow row = sampleRow();
    // The first field is the order date as yymmdd followed by the invoice filled up to seven
    // digits: 190531 and 0045678. The load is 3 tons times 2000, written with four decimals.
    EXPECT_EQ(mixorder::wemBatchingLine(context, row, "DAIRY 16", WemSettings{}),
              R"("1905310045678","DAIRY 16","6000.0000","06/01/19","","45678-P17-MIX WELL","","")");

    OrderExportContext flushed = context;
    flushed.FlushItem = "FLUSHMIX       ";
    flushed.FlushQty = 200;
    // The ingredients, the flush product and the capacity each follow as a group of three fields.
    // Flush quantity and capacity have no decimals, and the capacity group has an empty name: 2
    // tons times 2000 gives "4000".
    const std::vector<WemLine> lines{{"CORN           ", 1500, "HA ", "          "}};
    EXPECT_EQ(
        sampleFormulaLine(lines, row, WemSettings{true, true, 2000}, flushed),
        R"("DAIRY 16","DAIRY 16% RATION","","05/28/19","CORN","1500.0000","HA ","FLUSHMIX","200","F 1","","4000","CAP")");
}

TEST(WemLines, DecimalCommaLeavesNumbersWithAPoint)
{
    // The numbers keep their point. In the date only the separator follows the settings: 1 June is
    // "06.01.19", month first, although the format given puts the day first.
    testsupport::RegionalGuard regional{common::RegionalSettings{',', '.', "dd.MM.yyyy", "HH:mm:ss"}};
    const std::string line = mixorder::wemBatchingLine(sampleOrderContext(), sampleRow(), "DAIRY 16", WemSettings{});
    EXPECT_EQ(line, R"("1905310045678","DAIRY 16","6000.0000","06.01.19","","45678-P17-MIX WELL","","")");
    const std::vector<WemLine> lines{{"SBM", 12.5, "PL", ""}};
    EXPECT_EQ(mixorder::wemIngredientText(lines, sampleOrderContext(), sampleRow(), WemSettings{}),
              R"(,"SBM","12.5000","PL ")");
}

TEST(WemLines, LoadInPoundsAlreadyWithLoadLbs)
{
    WemOrderRow row = sampleRow();
    row.loadSize = 6000; // the query delivers pounds with "LoadLbs"
    // With a weight factor of 1 the load goes through unchanged and gives the same 6000.0000 as 3
    // tons times 2000.
    EXPECT_EQ(mixorder::wemBatchingLine(sampleOrderContext(), row, "X", WemSettings{true, false, 1}),
              R"("1905310045678","X","6000.0000","06/01/19","","45678-P17-MIX WELL","","")");
}

TEST(WemLines, HostTextsCannotSplitALineButKeepCommasAndQuotes)
{
    WemOrderRow row = sampleRow();
    // Carriage return and line feed each become one blank, which is why two stand between MIX and
    // WELL. Quotes inside the text are neither removed nor doubled.
    row.mixInstructions = {"MIX\r\nWELL", "ADD \"FAT\", SLOWLY", ""};
    EXPECT_EQ(mixorder::wemOrderText(row), "45678-P17-MIX  WELL ADD \"FAT\", SLOWLY");
    // The line feed at the end turns into a blank and is then trimmed away, so the name is "CORN"
    // again. The code "HA" is filled up to three characters.
    const std::vector<WemLine> lines{{"CORN\n", 1, "HA", ""}};
    const std::string text = mixorder::wemIngredientText(lines, sampleOrderContext(), row, WemSettings{});
    EXPECT_EQ(text, R"(,"CORN","1.0000","HA ")");
    EXPECT_EQ(mixorder::wemFormulaHeader("A\rB", "RATION\n2", "05/28/19"), R"("A B","RATION 2","","05/28/19")");
}

struct OrderTextCase
{
    const char* project;
    std::array<std::string, 3> instructions;
    const char* expected;
};

TEST(WemLines, OrderTextKeepsBothDashesAndNoTrailingBlank)
{
    // The instructions are trimmed and joined with one blank each, and the blanks at the end are
    // dropped. An empty one in the middle still takes its place, so "A", "" and "C" give two
    // blanks between A and C. An empty project leaves both dashes standing.
    for (const OrderTextCase& c : std::vector<OrderTextCase>{
             {"P17", {"MIX WELL", "", ""}, "45678-P17-MIX WELL"},
             {"P17", {"", "", ""}, "45678-P17-"},
             {"", {"", "", ""}, "45678--"},
             {"   ", {" A ", "", " C "}, "45678--A  C"},
             {"P1", {"A", "B", "C"}, "45678-P1-A B C"},
         }) {
        WemOrderRow row = sampleRow();
        row.project = c.project;
        row.mixInstructions = c.instructions;
        EXPECT_EQ(mixorder::wemOrderText(row), c.expected) << c.expected;
    }
}

TEST(WemIngredientCode, ByTheCodeTable)
{
    // Known codes come back filled to three characters. A P before another known code is set apart
    // by a blank, as "PHA" becomes "P HA", while "PL" is a code of its own and stays whole. Lower
    // case, a leading blank and unknown codes give an empty text.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"HA ", "HA "}, {"HA", "HA "},   {"LI ", "LI "},  {"LIF", "LIF"},  {"PL", "PL "},
        {"BL ", "BL "}, {"EL", "EL "},   {"PHA", "P HA"}, {"PLI", "P LI"}, {"PPL", "P PL"},
        {"P1", "P 1 "}, {"PBL", "P BL"}, {"PEL", "P EL"}, {"MI ", ""},     {"D  ", ""},
        {"ha ", ""},    {" HA", ""},     {"", ""},        {"LIFE", "LIF"}, // only three characters count
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(mixorder::WemIngredientCode(code), expected) << '"' << code << '"';
    }
}

TEST(WemIngredientCode, DrugLinesTakeTheCodeOfTheirDrugCode)
{
    struct Case
    {
        WemLine line;
        const char* expected;
    };
    // A line is a drug line when its code is D with nothing but blanks after it; "DX " is not. The
    // drug code then goes through the same table, where "PHA1234" counts as "PHA". A drug code of
    // D gives an empty text and is not looked up again.
    for (const Case& c : std::vector<Case>{
             {{"DRUG", 1, "D  ", "PHA1234   "}, "P HA"},
             {{"DRUG", 1, "D", "HA"}, "HA "},
             {{"DRUG", 1, "D  ", "          "}, ""},
             {{"DRUG", 1, "D  ", "D         "}, ""},
             {{"DRUG", 1, "D  ", "XYZ"}, ""},
             {{"CORN", 1, "HA ", "PHA"}, "HA "}, // not a drug line: its own code
             {{"CORN", 1, "DX ", "PHA"}, ""},
         }) {
        EXPECT_EQ(mixorder::wemLineCode(c.line), c.expected) << c.line.code << "/" << c.line.drugCode;
    }
}

TEST(WemFormulaName, ChangedRationsCarryTheInvoice)
{
    struct Case
    {
        const char* feedName;
        std::int64_t invoice;
        const char* expected;
    };
    // The name is cut so that it fits into 20 characters with the invoice behind it: five digits
    // leave 15, seven leave 13. "HOG GROWER 1 " is such a cut of 13, and its last blank is
    // trimmed, so the result has 19 characters. A short name is not filled up.
    for (const Case& c : std::vector<Case>{
             {"ABCDEFGHIJKLMNOPQR            ", 45678, "ABCDEFGHIJKLMNO45678"},
             {"DAIRY 16                      ", 45678, "DAIRY 1645678"},
             {"ABCDEFGHIJKLMNO", 45678, "ABCDEFGHIJKLMNO45678"}, // exactly 20
             {"DAIRY 16 PELLET FEED", 45678, "DAIRY 16 PELLET45678"},
             {"HOG GROWER 1 EXTRA", 1234567, "HOG GROWER 11234567"}, // the cut ends at a blank
             {"ÄBCDEFGHIJKLMNOPQR", 45678, "ÄBCDEFGHIJKLMNO45678"},  // characters, not bytes
             {"", 45678, "45678"},
         }) {
        EXPECT_EQ(mixorder::changedFeedName(c.feedName, c.invoice), c.expected) << c.feedName;
    }

    WemOrderRow row = sampleRow();
    row.feedName = "ABCDEFGHIJKLMNOPQR            ";
    EXPECT_EQ(mixorder::wemFormulaName(row, true), "ABCDEFGHIJKLMNO45678");
    EXPECT_EQ(mixorder::wemFormulaName(row, false), "ABCDEFGHIJKLMNOPQR");
    row.feedName = "16% DAIRY, PELLETED FEED      ";
    EXPECT_EQ(mixorder::wemFormulaName(row, false), "16% DAIRY, PELLETED") << "first 20 characters, trimmed";
    // A blend takes the place of the feed name, trimmed on both sides. For a changed ration the
    // invoice follows it after a dash, unlike the feed name, which gets it without one.
    row.blend = "  B12     ";
    EXPECT_EQ(mixorder::wemFormulaName(row, false), "B12");
    EXPECT_EQ(mixorder::wemFormulaName(row, true), "B12-45678");
}

TEST(WemFormulaName, FormulasSettingOnlyGovernsBlendOrders)
{
    // The settings are given by position: formulas for blend orders, the capacity group, and the
    // weight factor that turns tons into pounds. An order that goes by its feed name writes its
    // formula with either value of the first.
    WemOrderRow feedNameOrder = sampleRow();
    WemOrderRow blendOrder = sampleRow();
    blendOrder.blend = "B12";
    EXPECT_TRUE(mixorder::writesFormula(feedNameOrder, WemSettings{true, false, 2000}));
    EXPECT_TRUE(mixorder::writesFormula(feedNameOrder, WemSettings{false, false, 2000}));
    EXPECT_TRUE(mixorder::writesFormula(blendOrder, WemSettings{true, false, 2000}));
    EXPECT_FALSE(mixorder::writesFormula(blendOrder, WemSettings{false, false, 2000}));
}

TEST(WemCapacity, HalvesGoToTheEvenPound)
{
    struct Case
    {
        double capacity;
        int weightFactor;
        std::int64_t pounds;
    };
    // A half goes to the even neighbour: 2000.5 becomes 2000 and 2001.5 becomes 2002, where
    // ordinary rounding would give 2001 for the first. Other fractions go to the nearest pound,
    // and a negative capacity is passed through here without being set to 0.
    for (const Case& c : std::vector<Case>{
             {2, 2000, 4000},
             {0, 2000, 0},
             {1.00025, 2000, 2000}, // 2000.5
             {1.00075, 2000, 2002}, // 2001.5
             {1.0003, 2000, 2001},  // 2000.6
             {2000.5, 1, 2000},     // pounds already ("LoadLbs")
             {2001.5, 1, 2002},
             {0.0002, 2000, 0}, // 0.4
             {-1, 2000, -2000},
         }) {
        EXPECT_EQ(mixorder::batchCapacityPounds(c.capacity, c.weightFactor), c.pounds) << c.capacity;
    }
}

TEST(WemCapacity, GroupOnlyWithTheSettingAndACapacity)
{
    const std::vector<WemLine> noLines;
    WemOrderRow row = sampleRow();
    // Even without ingredient lines the capacity forms a group of its own, with an empty first
    // field.
    EXPECT_EQ(mixorder::wemIngredientText(noLines, sampleOrderContext(), row, WemSettings{true, true, 2000}),
              R"(,"","4000","CAP")");
    EXPECT_EQ(mixorder::wemIngredientText(noLines, sampleOrderContext(), row, WemSettings{true, false, 2000}), "");
    row.batchCapacity = 0;
    EXPECT_EQ(mixorder::wemIngredientText(noLines, sampleOrderContext(), row, WemSettings{true, true, 2000}), "");
    // 0.0002 tons are 0.4 pounds. The group is left out according to the rounded pounds and not
    // the tons, or a "0" would be written.
    row.batchCapacity = 0.0002;
    EXPECT_EQ(mixorder::wemIngredientText(noLines, sampleOrderContext(), row, WemSettings{true, true, 2000}), "")
        << "rounds to 0";
}

TEST(WemLines, OrderWithoutLinesHasTheFourHeaderFieldsOnly)
{
    OrderExportContext context = sampleOrderContext();
    // Takes the flush product away; the default settings leave the capacity group out although the
    // row has a capacity of 2. That leaves nothing to follow the header.
    context.FlushItem = "               ";
    context.FlushQty = 0;
    EXPECT_EQ(sampleFormulaLine({}, sampleRow(), WemSettings{}, context),
              R"("DAIRY 16","DAIRY 16% RATION","","05/28/19")");
}

// --- FormulaList ---

std::string header(const std::string& name)
{
    // Takes the name as its argument because the list settles on the final name only while placing
    // and then asks for the header to match.
    return "\"" + name + "\",\"DESC\",\"\",\"05/28/19\"";
}

TEST(FormulaList, PlacesByNameAndIngredients)
{
    FormulaList list;
    const std::string name = "ABCDEFGHIJKLMNOPQRST";
    struct Step
    {
        std::string name;
        std::string ingredients;
        std::string placed;
        bool added;
    };
    // The steps build on one another in a single list, so their order counts. A taken name with
    // other ingredients is cut to its first 17 characters and gets a number; "B12" is shorter and
    // becomes "B121". Upper and lower case and trailing blanks make different names.
    for (const Step& s : std::vector<Step>{
             {name, ",\"CORN\",\"1500.0000\",\"HA \"", name, true},
             {name, ",\"CORN\",\"1600.0000\",\"HA \"", "ABCDEFGHIJKLMNOPQ1", true},
             {name, ",\"CORN\",\"1600.0000\",\"HA \"", "ABCDEFGHIJKLMNOPQ1", false}, // the third order reuses it
             {name, ",\"CORN\",\"1500.0000\",\"HA \"", name, false},
             {name, ",\"CORN\",\"1700.0000\",\"HA \"", "ABCDEFGHIJKLMNOPQ2", true},
             {"abcdefghijklmnopqrst", ",\"CORN\",\"1700.0000\",\"HA \"", "abcdefghijklmnopqrst", true}, // case counts
             {"B12", ",\"OATS\",\"1.0000\",\"\"", "B12", true},
             {"B12", ",\"OATS\",\"2.0000\",\"\"", "B121", true},  // a short name keeps all of it
             {"B12 ", ",\"OATS\",\"2.0000\",\"\"", "B12 ", true}, // blanks count
         }) {
        const std::size_t before = list.size();
        const FormulaList::Placement placement = list.place(s.name, s.ingredients, header);
        EXPECT_EQ(placement.name, s.placed);
        EXPECT_EQ(placement.added.has_value(), s.added) << s.placed;
        EXPECT_EQ(list.size(), before + (s.added ? 1 : 0));
        if (s.added) {
            // The placement gives the index of the new entry, which equals the size before the
            // call because entries are appended.
            ASSERT_EQ(placement.added, before);
            EXPECT_EQ(list.entries()[before], (FormulaEntry{s.placed, header(s.placed), s.ingredients}))
                << "the header carries the name tried";
        }
    }
}

TEST(FormulaList, OnlyTheIngredientsAreCompared)
{
    FormulaList list;
    list.place("DAIRY 16", ",\"CORN\"",
               [](const std::string& n) { return "\"" + n + "\",\"FIRST\",\"\",\"05/28/19\""; });
    // Same name and same ingredients but another header: the entry is taken as the same formula,
    // and the header of the first order stays.
    const auto placement = list.place("DAIRY 16", ",\"CORN\"",
                                      [](const std::string& n) { return "\"" + n + "\",\"OTHER\",\"\",\"06/01/19\""; });
    EXPECT_EQ(placement.name, "DAIRY 16");
    EXPECT_FALSE(placement.added);
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list.entries()[0].header, "\"DAIRY 16\",\"FIRST\",\"\",\"05/28/19\"");
}

TEST(FormulaList, AfterAThousandTakenNamesTheLastIsAddedAgain)
{
    FormulaList list;
    const std::string name = "ABCDEFGHIJKLMNOPQRST";
    list.place(name, ",0", header);
    // The plain name is taken first, so these calls use up the numbers 1 to 1000, each with
    // ingredients of its own. That makes 1001 entries.
    for (int n = 1; n <= FormulaList::kMaxNumber; ++n) {
        ASSERT_EQ(list.place(name, "," + std::to_string(n), header).name, "ABCDEFGHIJKLMNOPQ" + std::to_string(n));
    }
    ASSERT_EQ(list.size(), 1001U);
    const auto placement = list.place(name, ",other", header);
    // Four digits behind the 17 kept characters give a name of 21, one more than the longest feed
    // name; it is not cut again.
    EXPECT_EQ(placement.name, "ABCDEFGHIJKLMNOPQ1000");
    ASSERT_TRUE(placement.added);
    EXPECT_EQ(list.size(), 1002U);
    EXPECT_EQ(list.entries().back().ingredients, ",other");
    EXPECT_EQ(list.find("ABCDEFGHIJKLMNOPQ1000")->ingredients, ",1000") << "the first entry of the name is found";

    // An order with either formula of the doubled name finds it, and adds no third one.
    EXPECT_FALSE(list.place(name, ",other", header).added);
    EXPECT_FALSE(list.place(name, ",1000", header).added);
    EXPECT_EQ(list.size(), 1002U);
}

TEST(FormulaList, TruncateTakesBackAnOrdersFormulaAndClearEmpties)
{
    FormulaList list;
    // add() enters the formula as it is, without the search for a free name that place() makes.
    list.add(FormulaEntry{"KEPT", header("KEPT"), ",1"}); // read back from an earlier file
    list.place("DAIRY 16", ",1", header);
    list.place("DAIRY 16", ",2", header);
    ASSERT_EQ(list.size(), 3U);
    // Keeps the first two entries, KEPT and DAIRY 16. An order's formula can be taken back by
    // cutting the list to the size it had before, and the names must be freed with it.
    list.truncate(2);
    EXPECT_EQ(list.find("DAIRY 161"), nullptr);
    EXPECT_EQ(list.place("DAIRY 16", ",3", header).name, "DAIRY 161") << "the name is free again";
    list.truncate(1);
    EXPECT_EQ(list.find("DAIRY 16"), nullptr);
    ASSERT_NE(list.find("KEPT"), nullptr);
    EXPECT_EQ(list.place("KEPT", ",1", header).added, std::nullopt) << "read-back entries are found";
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.find("KEPT"), nullptr);
    EXPECT_EQ(list.place("KEPT", ",2", header).name, "KEPT");
}

// The naming rule tried one number after the other, over a plain list: what the indexes of
// FormulaList must give, whatever the list holds (read-back entries with gaps in their numbers, names
// that only look numbered, orders taken back).
struct TriedOneByOne
{
    std::vector<FormulaEntry> entries;

    // Has three answers: no value when the name is not held, false when it is held only with other
    // ingredients, true when at least one entry of that name has these. The search goes through
    // all entries because a name can occur more than once.
    std::optional<bool> holds(const std::string& name, const std::string& ingredients) const
    {
        std::optional<bool> result;
        for (const FormulaEntry& entry : entries) {
            if (entry.name == name) {
                result = result.value_or(false) || entry.ingredients == ingredients;
            }
        }
        return result;
    }
    FormulaList::Placement place(const std::string& name, const std::string& ingredients)
    {
        // Builds the header from the name tried, not the one asked for, as the list under test
        // must do.
        const auto addUnder = [&](const std::string& tried) {
            entries.push_back(FormulaEntry{tried, header(tried), ingredients});
            return FormulaList::Placement{tried, entries.size() - 1};
        };
        const std::optional<bool> same = holds(name, ingredients);
        if (!same) {
            return addUnder(name);
        }
        if (*same) {
            return FormulaList::Placement{name, std::nullopt};
        }
        // substr takes what is there when the name is shorter, so "B12" is kept whole.
        const std::string stem = name.substr(0, FormulaList::kNumberedNameKeep);
        // Declared outside the loop because the last name tried is needed after it.
        std::string tried;
        for (int number = 1; number <= FormulaList::kMaxNumber; ++number) {
            tried = stem + std::to_string(number);
            const std::optional<bool> taken = holds(tried, ingredients);
            if (!taken) {
                return addUnder(tried);
            }
            if (*taken) {
                return FormulaList::Placement{tried, std::nullopt};
            }
        }
        // Reached only when every number is taken with other ingredients; the last name is then
        // entered a second time.
        return addUnder(tried);
    }
};

TEST(FormulaList, PlacesAsTryingEachNumberInTurn)
{
    // A fixed seed makes each run draw the same sequence, so a failure can be repeated.
    std::mt19937 random(7);
    // "DAIRY 161" is also what "DAIRY 16" becomes with number 1, so asking for one name can take a
    // number away from the other.
    const std::vector<std::string> names{"DAIRY 16", "ABCDEFGHIJKLMNOPQRST", "B12", "DAIRY 161"};
    // Read back from an earlier file: numbers with gaps, a leading zero, a name that only starts alike.
    const std::vector<FormulaEntry> readBack{
        {"DAIRY 163", header("DAIRY 163"), ",3"},   {"DAIRY 1607", header("DAIRY 1607"), ",7"},
        {"DAIRY 16x1", header("DAIRY 16x1"), ",1"}, {"ABCDEFGHIJKLMNOPQ2", header("ABCDEFGHIJKLMNOPQ2"), ",2"},
        {"DAIRY 165", header("DAIRY 165"), ",3"},
    };
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        FormulaList list;
        TriedOneByOne reference;
        for (const FormulaEntry& entry : readBack) {
            list.add(entry);
            reference.entries.push_back(entry);
        }
        for (int step = 0; step < 400; ++step) {
            // About one step in forty cuts both lists back to the same random length, from empty
            // to unchanged. This can take away the entries read back too, so names and numbers
            // become free in the middle of a trial.
            if (random() % 40 == 0) {
                const std::size_t keep = random() % (list.size() + 1);
                list.truncate(keep);
                reference.entries.resize(keep);
                continue;
            }
            const std::string& name = names[random() % names.size()];
            // Sixty ingredient texts over four names in 400 steps let both outcomes occur often: a
            // formula found again and a new number.
            const std::string ingredients = "," + std::to_string(random() % 60);
            const FormulaList::Placement placement = list.place(name, ingredients, header);
            const FormulaList::Placement expected = reference.place(name, ingredients);
            ASSERT_EQ(placement.name, expected.name) << name << ingredients;
            ASSERT_EQ(placement.added, expected.added) << name << ingredients;
        }
        EXPECT_EQ(list.entries(), reference.entries);
    }
}

// --- Whole orders through WemOrderWriter on the demo host ---

fs::path expectedFile(const std::string& name)
{
    return fs::path(TG_SOURCE_DIR) / "tests" / "mixorder" / "expected" / "wem" / name;
}

void compareWithExpected(const std::vector<std::string>& lines, const std::string& name)
{
    // With this variable set the expected file is first rewritten from the present lines, so such
    // a run records results and does not test them against the old ones. Binary mode keeps the
    // line ends exactly as written.
    if (std::getenv("TG_UPDATE_EXPECTED") != nullptr) {
        std::ofstream out(expectedFile(name), std::ios::binary);
        for (const std::string& line : lines) {
            out << line << "\r\n";
        }
    }
    EXPECT_EQ(lines, common::readTextFile(expectedFile(name))) << name;
}

struct WholeOrdersCase
{
    // Becomes part of the test's name, where GoogleTest allows only letters, digits and
    // underscores.
    const char* name;
    const char* settings;
    const char* batchingFile;
    const char* formulasFile;
    std::size_t formulaLines;
};

// Runs the writer on orders of the demo host and adds two things to the export fixture: a ration
// check that calls the host procedure and counts its calls, and a way to make a given invoice the
// current row.
class WemWholeOrders : public testsupport::ExportFixture, public ::testing::WithParamInterface<WholeOrdersCase>
{
protected:
    // ORDEQRAT of the demo host, as the program calls it.
    bool rationChanged(const mixorder::OrderKey& key, const std::string& feedName)
    {
        const auto input = [](const char* name, std::int64_t value) {
            return host::ProcedureParam{name, host::ParamDirection::In, host::ColumnType::Integer, 0,
                                        host::Value{value}};
        };
        // CHGD must stay first: the answer is read from params[0] after the call. The feed name
        // goes in at its present length, and what the procedure may return in it is not used.
        std::vector<host::ProcedureParam> params{
            {"CHGD", host::ParamDirection::Out, host::ColumnType::Integer, 0, host::Value{std::int64_t{0}}},
            input("ORCNO", key.customer),
            input("ORINV", key.invoice),
            input("ORDATE", key.date.toNumber()),
            input("ORLC", key.location),
            {"FEEDNAME", host::ParamDirection::InOut, host::ColumnType::Char, static_cast<int>(feedName.size()),
             host::Value{feedName}},
        };
        m_connection.database()->callProcedure(m_connection.hostSettings().dataLibrary, "ORDEQRAT", params);
        ++m_rationChecks;
        return std::get<std::int64_t>(params[0].value) > 0;
    }

    // The writer works on the current row, so this must come before the order's context is read.
    // FAIL leaves only this function, and the calling test goes on.
    void moveToInvoice(std::int64_t invoice)
    {
        const int field = headers().fieldByName("HFINV").index();
        for (int row = 0; row < headers().visibleCount(); ++row) {
            if (std::get<std::int64_t>(headers().value(row, field)) == invoice) {
                headers().moveTo(row);
                return;
            }
        }
        FAIL() << "invoice " << invoice << " is not in the view";
    }

    int m_rationChecks = 0;
};

// 45678: DAIRY 16, capacity 2 tons, every kind of code; 100001: blend B12 with a line taken off
// (DFTRAN 1) and an unknown code; 100044: DAIRY 16 given the lines of 45678 here, so it shares the
// formula; 100031: a changed ration (O'BRIEN'S TURKEY GROWER) with a drug line of drug code LIF6;
// 100035: the 20-character feed name ABCDEFGHIJKLMNOPQRST with flush product FLUSHMIX 300.
const std::vector<std::int64_t> kOrderBook{45678, 100001, 100044, 100031, 100035};

TEST_P(WemWholeOrders, GiveTheExpectedLines)
{
    const WholeOrdersCase& c = GetParam();
    // Gives 100044 copies of the lines of 45678 under its own customer, invoice, location and
    // date. Items, quantities and codes stay the same, so both orders have equal ingredient texts.
    m_host.execute("DELETE FROM UFTRAN1 WHERE DFINV=100044");
    m_host.execute("INSERT INTO UFTRAN1 SELECT 7, 100044, 1, '2026-12-11', DFSEQ, DFITEM, DFRITM, DFDESC, DFQTY, "
                   "DFUM, DFTQTY, DFUPR, DFAMT, DFCODE, DFURAT, DFTRAN, DFMS05 FROM UFTRAN1 WHERE DFINV=45678");
    start(std::string("ExpType=1\r\nDftLoc=0\r\nBatchSize=4000\r\n") + c.settings);

    // Declared before the writer, which fills it; its size is compared with the lines written at
    // the end.
    mixorder::FormulaList formulas;
    const WemSettings settings = mixorder::readWemSettings(common::IniFile(m_host.ini()), m_connection.WeightFactor());
    mixorder::WemOrderWriter writer(
        m_connection, formulas, settings,
        [this](const mixorder::OrderKey& key, const std::string& feedName) { return rationChanged(key, feedName); });
    std::vector<std::string> batching;
    std::vector<std::string> formulaLines;
    for (const std::int64_t invoice : kOrderBook) {
        moveToInvoice(invoice);
        OrderExportContext context =
            mixorder::orderExportContext(headers(), m_state.mixerType(), m_connection.locsize());
        // The flush product is not part of what orderExportContext delivers here, so it is read
        // separately before the writer sees the context.
        mixorder::readFlushFields(headers(), context);
        const std::vector<std::string> records = writer.orderRecords(context);
        ASSERT_EQ(records.size(), 1U);
        batching.push_back(records.front());
        const std::vector<std::string> second = writer.takeSecondFileLines();
        // No line comes when the formula is already in the list or when formulas are switched off
        // for a blend order.
        EXPECT_LE(second.size(), 1U);
        formulaLines.insert(formulaLines.end(), second.begin(), second.end());
        EXPECT_TRUE(writer.takeSecondFileLines().empty()) << "taken once";
        if (invoice == 100031) {
            // The invoice has six digits, so 14 characters of the feed name remain in front of it.
            EXPECT_EQ(common::Trim(current("HFFEDN")), "O'BRIEN'S TURK100031")
                << "the in-memory row carries the changed name";
        }
    }
    // One call for each order, whether or not it writes a formula.
    EXPECT_EQ(m_rationChecks, static_cast<int>(kOrderBook.size()));
    EXPECT_EQ(m_host.scalar("SELECT COUNT(*) FROM UFHFTRN WHERE HFFEDN='O''BRIEN''S TURKEY GROWER' AND HFINV=100031"),
              1)
        << "the host keeps the feed name";
    EXPECT_EQ(formulaLines.size(), c.formulaLines);
    EXPECT_EQ(formulas.size(), c.formulaLines);
    compareWithExpected(batching, c.batchingFile);
    compareWithExpected(formulaLines, c.formulasFile);
    EXPECT_TRUE(m_prompts.shown().empty()) << testing::PrintToString(m_prompts.texts());
}

// Of the five orders, 100044 shares the formula of 45678, which leaves four formula lines. With
// formulas off the blend order 100001 writes none either, which leaves three.
INSTANTIATE_TEST_SUITE_P(
    Settings, WemWholeOrders,
    ::testing::Values(WholeOrdersCase{"CapacityOn", "Capacity=1\r\n", "BatchingOrders-ToWEM.csv",
                                      "FormulasActive-ToWEM.csv", 4},
                      WholeOrdersCase{"FormulasOff", "Formulas=0\r\n", "formulas-off-BatchingOrders-ToWEM.csv",
                                      "formulas-off-FormulasActive-ToWEM.csv", 3}),
    [](const ::testing::TestParamInfo<WholeOrdersCase>& param) { return std::string(param.param.name); });

// A plain TEST_F on a fixture with parameters: it runs once, and GetParam() must not be called in
// it.
TEST_F(WemWholeOrders, WithoutARationCheckNoRationIsChangedAndAnOrderWithoutRationHasNoDescription)
{
    m_host.execute("DELETE FROM UFFRATH WHERE FETYPE='O''BRIEN''S TURKEY GROWER'");
    start("ExpType=1\r\nDftLoc=0\r\nBatchSize=4000\r\n");
    mixorder::FormulaList formulas;
    // A null callback is allowed and means that no ration counts as changed, so the name gets no
    // invoice.
    mixorder::WemOrderWriter writer(m_connection, formulas, WemSettings{}, nullptr);
    moveToInvoice(100031);
    OrderExportContext context = mixorder::orderExportContext(headers(), m_state.mixerType(), m_connection.locsize());
    const std::vector<std::string> records = writer.orderRecords(context);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records.front(),
              R"("2612100100031","O'BRIEN'S TURKEY GRO","5000.0000","12/16/26","","100031-P45-","","")");
    const std::vector<std::string> second = writer.takeSecondFileLines();
    ASSERT_EQ(second.size(), 1U);
    // The 49 characters end right behind the name of the first ingredient. The second field, the
    // description, is empty because the ration was deleted above, while the date is still filled.
    EXPECT_EQ(second.front().substr(0, 49), R"("O'BRIEN'S TURKEY GRO","","","11/12/26","PELBIND")");
    // The row in memory keeps its full name too; only a changed ration would have replaced it.
    EXPECT_EQ(current("HFFEDN").substr(0, 23), "O'BRIEN'S TURKEY GROWER");
}

} // namespace
