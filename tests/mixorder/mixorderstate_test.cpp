/*
 * Checks how mixorder::MixorderState turns the [repete] section of an INI file into settings. A
 * test writes the file into a temporary folder, constructs the state on that path and calls
 * readOnCreate(), which has to come before the getters are compared. Later steps go through
 * readAfterSetup(), which takes over only part of a changed file, and writeOnDestroy(), which puts
 * the batch size back on disk.
 */
#include "mixorder/core/mixorderstate.h"

#include "common/core/inifile.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class MixorderStateTest : public ::testing::Test
{
protected:
    fs::path ini() const { return m_folder / "Mixorder.INI"; }
    // The stream truncates, so a second call replaces the earlier settings instead of adding to
    // them. Binary mode keeps "\r\n" as written on platforms that translate line ends.
    void writeIni(const std::string& lines) const { std::ofstream(ini(), std::ios::binary) << "[repete]\r\n" << lines; }

    testsupport::TempFolder m_folder{"tg-state"};
};

TEST_F(MixorderStateTest, MissingFileGivesTheDefaults)
{
    mixorder::MixorderState state(ini());
    state.readOnCreate();
    EXPECT_EQ(state.expType(), 0);
    EXPECT_TRUE(state.mixerType().repete);
    EXPECT_EQ(state.DefaultBatchSize(), 0);
    EXPECT_EQ(state.DftLoc(), 0);
    EXPECT_TRUE(state.UpdateBaseFormula());
    EXPECT_FALSE(state.ExportDrugs());
    EXPECT_FALSE(state.FormVals().has_value());
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(ini()));
}

struct MixerCase
{
    const char* lines;
    bool repete, wem, micro, wem2;
    bool exportDrugs;
    const char* microCode;
    bool formVals;
};

class MixerTypeFlags : public MixorderStateTest, public ::testing::WithParamInterface<MixerCase>
{};

TEST_P(MixerTypeFlags, EachFlagIsItsOwnComparison)
{
    const auto& c = GetParam();
    writeIni(c.lines);
    mixorder::MixorderState state(ini());
    state.readOnCreate();
    EXPECT_EQ(state.mixerType().repete, c.repete);
    EXPECT_EQ(state.mixerType().wem, c.wem);
    EXPECT_EQ(state.mixerType().microNutrient, c.micro);
    EXPECT_EQ(state.mixerType().wemVersion2, c.wem2);
    EXPECT_EQ(state.ExportDrugs(), c.exportDrugs);
    EXPECT_EQ(state.MicroCode(), c.microCode);
    EXPECT_EQ(state.FormVals().has_value(), c.formVals);
}

// ExportDrugs and MicroCode count only for type 2: type 0 with ExportDrugs=1 and MicroCode=XX
// still gives false and "MI". Type 2 without these keys defaults to true and "MI". An unknown
// number such as 7 sets no flag, while unreadable text behaves like 0.
INSTANTIATE_TEST_SUITE_P(ExpType, MixerTypeFlags,
                         ::testing::Values(MixerCase{"ExpType=0\r\nExportDrugs=1\r\nMicroCode=XX\r\n", true, false,
                                                     false, false, false, "MI", false},
                                           MixerCase{"ExpType=1\r\n", false, true, false, false, false, "MI", true},
                                           MixerCase{"ExpType=2\r\n", false, false, true, false, true, "MI", false},
                                           MixerCase{"ExpType=2\r\nExportDrugs=0\r\nMicroCode=MN\r\n", false, false,
                                                     true, false, false, "MN", false},
                                           MixerCase{"ExpType=3\r\n", false, false, false, true, false, "MI", false},
                                           MixerCase{"ExpType=7\r\n", false, false, false, false, false, "MI", false},
                                           MixerCase{"ExpType=junk\r\n", true, false, false, false, false, "MI",
                                                     false}));

TEST_F(MixorderStateTest, SettingsOfTheWindowAreReadAndBatchSizeWrittenBack)
{
    writeIni("BatchSize=4000\r\nDftLoc=12\r\nUPDATEBASEFORMULA=0\r\n");
    mixorder::MixorderState state(ini());
    state.readOnCreate();
    EXPECT_EQ(state.DefaultBatchSize(), 4000);
    EXPECT_EQ(state.DftLoc(), 12);
    EXPECT_FALSE(state.UpdateBaseFormula());

    state.setDefaultBatchSize(250);
    state.writeOnDestroy();
    // A fresh IniFile reads what is on disk, and the default -1 would expose a missing key. The
    // section is found although its case differs from the written [repete].
    EXPECT_EQ(common::IniFile(ini()).readInteger("REPETE", "BatchSize", -1), 250);
    EXPECT_EQ(common::IniFile(ini()).readInteger("REPETE", "DftLoc", -1), 12);
}

TEST_F(MixorderStateTest, ReadAfterSetupKeepsTheDefaultLocationAndCreatesFormValsForWem)
{
    writeIni("DftLoc=12\r\n");
    mixorder::MixorderState state(ini());
    state.readOnCreate();
    writeIni("DftLoc=5\r\nExpType=1\r\nBatchSize=10\r\n");
    state.readAfterSetup();
    // The location read at creation wins: the file now says 5, but 12 stays.
    EXPECT_EQ(state.DftLoc(), 12);
    EXPECT_TRUE(state.mixerType().wem);
    EXPECT_EQ(state.DefaultBatchSize(), 10);
    ASSERT_TRUE(state.FormVals().has_value());
    state.FormVals()->push_back("kept");
    state.readAfterSetup();
    // A second read must keep the existing list; creating it anew would lose "kept" and give size
    // 0.
    EXPECT_EQ(state.FormVals()->size(), 1U);
}

TEST_F(MixorderStateTest, BatchSizeOutsideFiveDigitsIsNotTaken)
{
    // The accepted range ends at 99999, so 100000 is the first value too large. A refused value
    // leaves the batch size at 0 and is kept in rejectedBatchSize().
    for (const std::string value : {"-1", "-2147483648", "2147483647", "100000"}) {
        writeIni("BatchSize=" + value + "\r\n");
        mixorder::MixorderState state(ini());
        state.readOnCreate();
        EXPECT_EQ(state.DefaultBatchSize(), 0) << value;
        EXPECT_EQ(state.rejectedBatchSize(), std::stoi(value)) << value;
    }
    writeIni("BatchSize=99999\r\n");
    mixorder::MixorderState state(ini());
    state.readOnCreate();
    EXPECT_EQ(state.DefaultBatchSize(), 99999);
    EXPECT_FALSE(state.rejectedBatchSize());
    // The setter has the same lower limit as the file: -5 becomes 0.
    state.setDefaultBatchSize(-5);
    EXPECT_EQ(state.DefaultBatchSize(), 0);
}

} // namespace
