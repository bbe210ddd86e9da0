// The host utilities, the "Error Information" reports and the setup dialog's state over the
// embedded demo host: lists, flags, failures, the keys OK writes, and Mixorder's Setup command and
// first start.
#include "common/core/errorinformation.h"
#include "common/core/hostsettings.h"
#include "common/core/inifile.h"
#include "common/core/textfile.h"
#include "host/demo/demohostdatabase.h"
#include "host/demo/demohostprograms.h"
#include "setup/core/hostutilities.h"
#include "setup/core/setupdialog.h"
#include "tests/support/demoprogramfolder.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
namespace hc = common::hostcalls;

namespace {

// The demo host's jobs behind a list of configured systems chosen by the test.
class DemoPrograms final : public host::HostPrograms
{
public:
    explicit DemoPrograms(fs::path folder) : m_folder(std::move(folder)) {}

    // The names offered, then the default, which is chosen when no system is configured.
    host::SystemList list{{"*DEMO", "OTHER"}, "*DEMO"};
    // Not owned: the caller of defineSystem holds the job, so this pointer is good only as long as
    // that caller keeps it. Each new definition replaces it.
    host::DemoHostJob* lastJob = nullptr;
    // Counts the jobs started, so a test can tell a new definition from a mere relisting.
    int defined = 0;

    host::SystemList systems() override { return list; }
    std::unique_ptr<host::HostJob> defineSystem(std::string_view name) override
    {
        auto job = std::make_unique<host::DemoHostJob>(m_folder, std::string(name));
        // The address is taken before ownership passes to the caller with the return.
        lastJob = job.get();
        ++defined;
        return job;
    }

private:
    fs::path m_folder;
};

// Takes the place of the error window. It stores a copy of the state at each showing, so a test
// can still inspect an earlier report after the reporter has changed its state.
class RecordingDisplay final : public common::ErrorInfoDisplay
{
public:
    int cursorResets = 0;
    std::vector<common::ErrorInfoState> shown;

    void resetCursor() override { ++cursorResets; }
    void showModal(const common::ErrorInfoState& state) override { shown.push_back(state); }
};

// The user picks the data library by its name.
void chooseLibrary(setup::SetupState& dialog, const std::string& name)
{
    // The dialog takes an index, as from a click, so the name is first turned into one through the
    // list. The list has to be filled before this is called.
    dialog.libraryList.selectText(name);
    dialog.chooseLibrary(dialog.libraryList.itemIndex);
}

// Reduces the job's call log to program names in call order, so a test can compare the whole
// sequence without the parameters.
std::vector<std::string> programsCalled(const host::DemoHostJob& job)
{
    std::vector<std::string> names;
    for (const auto& call : job.calls()) {
        names.push_back(call.program);
    }
    return names;
}

// One demo host for the whole program: three generated libraries plus ACODATA (listed), BCODATA
// (a data library's name but no U4CONST) and COYDAT2 (a failing name).
const fs::path& demoFolder()
{
    // The lambda runs once, on the first call, and every later call returns the same path. All
    // tests share these databases, so a change made to one of them would be seen by the tests that
    // follow.
    static const fs::path folder = [] {
        // Removed when the test program ends.
        static const testsupport::TempFolder base("tg-setup-test");
        testsupport::createSmallDemoHost(base / "demohost", 5);
        // The file name gives the library its name, so the three copies have the same content and
        // differ in name alone.
        for (const char* name : {"ACODATA", "BCODATA", "COYDAT2"}) {
            fs::copy_file(base / "demohost" / "TSTLIB1.sqlite", base / "demohost" / (std::string(name) + ".sqlite"));
        }
        host::DemoHostDatabase db(base / "demohost");
        db.open({{"ROLE", "BCODATA"}});
        // Without this table the library must stay out of the listing, although its name would
        // qualify.
        db.execute("DROP TABLE \"BCODATA\".\"U4CONST\"");
        db.close();
        return base / "demohost";
    }();
    return folder;
}

// GoogleTest builds a new fixture for each test, so settings file, job, recorded reports and
// prompts start fresh, while the demo databases are shared. The member order matters: errInfo is
// built from display and prompts, and host from programs and errInfo, so each must be declared
// after what it uses.
class HostFixture : public ::testing::Test
{
protected:
    // The file does not exist until a test writes it or the dialog does, which lets tests cover a
    // start without settings.
    fs::path ini() const { return m_dir / "Mixorder.INI"; }
    void writeIni(std::string_view text) const { testsupport::writeBytes(ini(), text); }

    testsupport::TempFolder m_dir{"tg-setup"};
    DemoPrograms programs{demoFolder()};
    RecordingDisplay display;
    common::ScriptedPrompts prompts;
    common::ErrInfo errInfo{display, prompts};
    setup::HostUtilities host{programs, errInfo};
};

} // namespace

// --- "Error Information" ------------------------------------------------------------------------

TEST(ErrorInformation, FullAndShortReports)
{
    RecordingDisplay display;
    common::ScriptedPrompts prompts;
    common::ErrInfo info(display, prompts);
    // Before the first report the fields hold bare captions, worded slightly differently from
    // those a report fills in.
    EXPECT_EQ(info.state().errNumber, "Error Help Context:");
    EXPECT_EQ(info.state().caRC, "Client Access return code:");

    info.ReportHostError(hc::HostProgramError("CPF9801 Object OBJLIST in library QTEMP not found.", -204),
                         hc::CommandErrorList{-443, {"CPF2110 one", "CPF0001 two"}});
    info.ReportHostError(hc::HostProgramError("second", -443), hc::CommandErrorList{7, {"three"}});
    // ASSERT rather than EXPECT, since the lines below index into the vector and must not run if
    // it is too short.
    ASSERT_EQ(display.shown.size(), 2u);
    EXPECT_EQ(display.cursorResets, 2);
    const common::ErrorInfoState& second = display.shown[1];
    EXPECT_EQ(second.errNumber, "Error help context:  -443");
    EXPECT_EQ(second.errDesc, "Error description: second");
    EXPECT_EQ(second.caRC, "Client Access return code:  7");
    // Messages pile up over full reports, two from the first and one from the second, whereas the
    // return code is replaced: -443 gives way to 7.
    EXPECT_EQ(second.caMessages, (std::vector<std::string>{"CPF2110 one", "CPF0001 two", "three"}));
    // The standard error box follows each full report.
    EXPECT_EQ(prompts.texts(),
              (std::vector<std::string>{"CPF9801 Object OBJLIST in library QTEMP not found.", "second"}));

    // A short report keeps the return code and messages of the earlier full one.
    info.ReportHostError(common::Error("no systems", 12));
    ASSERT_EQ(display.shown.size(), 3u);
    EXPECT_EQ(display.shown[2].errNumber, "Error help context:  12");
    EXPECT_EQ(display.shown[2].errDesc, "Error description: no systems");
    EXPECT_EQ(display.shown[2].caRC, "Client Access return code:  7");
    EXPECT_EQ(display.shown[2].caMessages.size(), 3u);
    // The short form neither resets the cursor nor opens the standard error box, so both counts
    // stay at the two full reports.
    EXPECT_EQ(display.cursorResets, 2);
    EXPECT_EQ(prompts.texts().size(), 2u);
}

// --- Host utilities ------------------------------------------------------------------------------

TEST_F(HostFixture, SystemListChoosesCurrentOrDefault)
{
    setup::ChoiceList list;
    // An empty name means nothing is configured, so the list's default is selected. The same call
    // also defines that system, with no separate step.
    host.FillSystemList(list, "");
    EXPECT_EQ(list.items, (std::vector<std::string>{"*DEMO", "OTHER"}));
    EXPECT_EQ(list.text(), "*DEMO");
    EXPECT_EQ(host.definedSystem(), "*DEMO");

    // A configured name wins over the default, and the earlier definition is replaced.
    host.FillSystemList(list, "OTHER");
    EXPECT_EQ(list.text(), "OTHER");
    EXPECT_EQ(host.definedSystem(), "OTHER");

    // A configured system no longer in the list: nothing chosen, nothing defined.
    host.FillSystemList(list, "GONE");
    EXPECT_EQ(list.itemIndex, -1);
    EXPECT_EQ(host.job(), nullptr);

    // Neither names nor a default: the list ends up empty and the system undefined.
    programs.list = {};
    host.FillSystemList(list, "");
    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(host.job(), nullptr);
    EXPECT_FALSE(host.SystemDefined);
    // An unknown or absent system is an ordinary outcome here, not a failure to report.
    EXPECT_TRUE(display.shown.empty());
}

TEST_F(HostFixture, DataLibraryListFromTheUserSpace)
{
    setup::ChoiceList systems;
    // The library listing runs programs on the system's job, so a system has to be defined first.
    host.FillSystemList(systems, "*DEMO");
    setup::ChoiceList libraries;
    host.FillDataLibraryList(libraries, "COYDATA");
    // COYDAT2 has the same content as ACODATA and is left out for its name; BCODATA is left out
    // because its U4CONST table was dropped.
    EXPECT_EQ(libraries.items, (std::vector<std::string>{"ACODATA", "CO8DATA", "COYDATA"}));
    EXPECT_EQ(libraries.text(), "COYDATA");
    // One listing is four calls in a fixed order: create the user space, list the objects into it,
    // read it, delete it. Each step needs the space made by the first.
    EXPECT_EQ(programsCalled(*programs.lastJob),
              (std::vector<std::string>{"QSYS/QUSCRTUS", "QSYS/QUSLOBJ", "QSYS/QUSRTVUS", "QSYS/QUSDLTUS"}));
    EXPECT_EQ(programs.lastJob->calls()[0].parameters, hc::createUserSpaceParameters());
    // Libraries are found by asking for the file U4CONST in all user libraries; the names that
    // come back are then filtered.
    EXPECT_EQ(programs.lastJob->calls()[1].parameters, hc::listObjectsParameters("U4CONST", "*ALLUSR", "*FILE"));
    EXPECT_TRUE(programs.lastJob->temporaryObjects().empty());
    // The flag follows the space itself: cleared after the delete, so that the next listing
    // creates a new one.
    EXPECT_FALSE(host.UserSpaceCreated);
    EXPECT_TRUE(display.shown.empty());

    host.FillDataLibraryList(libraries, "");
    // Still three: a refill replaces the items instead of adding to them.
    EXPECT_EQ(libraries.items.size(), 3u);
    EXPECT_EQ(libraries.itemIndex, -1);
    host.FillDataLibraryList(libraries, "NOTHERE");
    // A name that is not listed selects nothing and, unlike a failure, raises no error.
    EXPECT_EQ(libraries.itemIndex, -1);
}

TEST_F(HostFixture, FailedDeleteLeavesTheSpaceForTheNextListing)
{
    setup::ChoiceList systems;
    setup::ChoiceList libraries;
    host.FillSystemList(systems, "*DEMO");
    // Only the next call of this program fails. By then the entries have been read, which is why
    // the list below is still filled and the selection made.
    programs.lastJob->failNextCall("QUSDLTUS", "CPF2105 Object OBJLIST in QTEMP type *USRSPC not deleted.");
    host.FillDataLibraryList(libraries, "CO8DATA");
    EXPECT_EQ(libraries.text(), "CO8DATA");
    ASSERT_EQ(display.shown.size(), 1u);
    EXPECT_EQ(display.shown[0].errDesc, "Error description: CPF2105 Object OBJLIST in QTEMP type *USRSPC not deleted.");
    // The space still exists in the job, and the flag says so; a create in this state would
    // collide with it.
    EXPECT_TRUE(host.UserSpaceCreated);
    EXPECT_EQ(programs.lastJob->temporaryObjects(), std::vector<std::string>{"QTEMP/OBJLIST"});

    host.FillDataLibraryList(libraries, "CO8DATA");
    EXPECT_EQ(libraries.items.size(), 3u);
    // Seven calls, four and then three: the second listing skips the create and reuses the space
    // left behind. Its delete succeeds, so the flag is cleared and no second report appears.
    EXPECT_EQ(programsCalled(*programs.lastJob),
              (std::vector<std::string>{"QSYS/QUSCRTUS", "QSYS/QUSLOBJ", "QSYS/QUSRTVUS", "QSYS/QUSDLTUS",
                                        "QSYS/QUSLOBJ", "QSYS/QUSRTVUS", "QSYS/QUSDLTUS"}));
    EXPECT_FALSE(host.UserSpaceCreated);
    EXPECT_EQ(display.shown.size(), 1u);
}

TEST_F(HostFixture, FailedCreateIsReportedUntilASystemChange)
{
    setup::SetupState dialog(setup::mixorderSetupVariant(), ini(), host);
    // load() also defines the system, and this is what gives the test a job to prepare for
    // failure.
    dialog.load();
    // Whatever loading recorded is dropped, so the counts below belong to the one listing that
    // follows.
    display.shown.clear();
    prompts.clear();
    programs.lastJob->failNextCall("QUSCRTUS", "CPF9870 Object OBJLIST type *USRSPC already exists in library QTEMP.");
    setup::ChoiceList libraries;
    host.FillDataLibraryList(libraries, "");
    // Create, list, retrieve and delete each report their own failure; the flag stays set.
    EXPECT_EQ(display.shown.size(), 4u);
    // All four are full reports, so each also brings up the standard error box.
    EXPECT_EQ(prompts.texts().size(), 4u);
    EXPECT_TRUE(host.UserSpaceCreated);
    EXPECT_TRUE(libraries.items.empty());

    display.shown.clear();
    // The flag claims a space that was never made, so the create is skipped and the other three
    // calls find nothing to work on.
    host.FillDataLibraryList(libraries, "");
    EXPECT_EQ(display.shown.size(), 3u); // no create: list, retrieve and delete fail
    EXPECT_EQ(display.shown[0].errNumber, "Error help context:  -204");

    // Choosing the system again starts a new job and clears the flag.
    display.shown.clear();
    // Index 0 is *DEMO. Three libraries and no report show that the new job could create its space
    // again.
    dialog.chooseSystem(0);
    EXPECT_TRUE(host.SystemDefined);
    EXPECT_EQ(dialog.libraryList.items.size(), 3u);
    EXPECT_TRUE(display.shown.empty());
}

TEST_F(HostFixture, CommitProgramAfterTheLibraryListCommand)
{
    setup::ChoiceList systems;
    host.FillSystemList(systems, "*DEMO");
    host.CallCommitProgram("CO8DATA", "U4VITEM");
    // The command's argument is the third character of the library name, 8 for CO8DATA. It has to
    // come first because U4COMMIT is then called through *LIBL, the library list this command
    // sets.
    EXPECT_EQ(programs.lastJob->received(),
              (std::vector<std::string>{"UASETLIBL 8", "U4COMMIT U4VITEM U4ARJRN CO8DATA"}));
    // Guards the calls to back() below, which are undefined on an empty vector.
    ASSERT_FALSE(programs.lastJob->calls().empty());
    EXPECT_EQ(programs.lastJob->calls().back().program, "*LIBL/U4COMMIT");
    EXPECT_EQ(programs.lastJob->calls().back().parameters, hc::commitProgramParameters("U4VITEM", "CO8DATA"));
    EXPECT_EQ(programs.lastJob->libraryList(), std::vector<std::string>{"CO8DATA"});
    EXPECT_TRUE(display.shown.empty());

    // A command that fails: reported with the error list, and U4COMMIT is not called.
    host.CallCommitProgram("ZZZDATA", "U4VITEM");
    ASSERT_EQ(display.shown.size(), 1u);
    EXPECT_EQ(display.shown[0].caRC, "Client Access return code:  -204");
    ASSERT_EQ(display.shown[0].caMessages.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with CPF2110.
    EXPECT_EQ(display.shown[0].caMessages[0].rfind("CPF2110", 0), 0u);
    // The last thing the job received is still the failed command, which proves that the commit
    // call was not attempted.
    EXPECT_EQ(programs.lastJob->received().back(), "UASETLIBL Z");

    // A library list that exists but a journal library that does not.
    host.CallCommitProgram("COYDAT9", "U4VITEM");
    // Here the first step succeeds and the job does receive U4COMMIT; the failure comes from the
    // program call, so the message arrives as the error description.
    EXPECT_EQ(programs.lastJob->received().back(), "U4COMMIT U4VITEM U4ARJRN COYDAT9");
    ASSERT_EQ(display.shown.size(), 2u);
    EXPECT_EQ(display.shown[1].errDesc, "Error description: CPF9810 Library COYDAT9 not found.");
}

// --- Setup dialog ----------------------------------------------------------------------------------

TEST_F(HostFixture, LoadingWithoutASettingsFile)
{
    setup::SetupState dialog(setup::mixorderSetupVariant(), ini(), host, setup::proposedFoldersUnder("/home/op"));
    // With no file each value falls back to its default: empty host and library, mixer type 0,
    // batch size 0 and a bare output file name.
    dialog.GetIniInfo(dialog.sectionLines);
    EXPECT_EQ(dialog.hostSettings().systemName, "");
    EXPECT_EQ(dialog.hostSettings().dataLibrary, "");
    EXPECT_EQ(dialog.mixerType, 0);
    EXPECT_EQ(dialog.BatchSize, 0);
    EXPECT_EQ(dialog.batchSizeText, "0");
    EXPECT_EQ(dialog.outputPath, "FeedOrd.csv");
    EXPECT_EQ(dialog.initialdir, "FeedOrd.csv");
    EXPECT_TRUE(dialog.exportFormulas.checked);
    // Ticked but hidden: the operator cannot change this box, and it still counts when the keys
    // are written.
    EXPECT_FALSE(dialog.exportFormulas.visible);
    EXPECT_TRUE(dialog.baseFormula.checked);
    EXPECT_TRUE(dialog.baseFormula.visible);
    EXPECT_FALSE(dialog.exportDrugs.visible);
    EXPECT_FALSE(dialog.loadLbs);
    EXPECT_TRUE(dialog.okEnabled);
    EXPECT_EQ(dialog.outputLabel, "SABRE Output file");
    EXPECT_EQ(dialog.outputLabelLeft, 19);
    EXPECT_TRUE(dialog.sectionLines.empty());
    // Reading must not create the file; only a choice that is saved may do that.
    EXPECT_FALSE(fs::exists(ini()));
}

TEST_F(HostFixture, MixerTypeIndexIsClamped)
{
    // One stored ExpType text read by one variant of the dialog, with the index and output label
    // it must lead to.
    struct Case
    {
        const setup::SetupVariant* variant;
        const char* expType;
        int chosen;
        std::string label;
    };
    // Too large a value drops to the variant's last type, so 7 becomes 3 with four types and 2
    // with three. Negative values become -1, meaning no type chosen, which shares its label with
    // type 1. Text that is not a number reads as 0.
    const Case cases[] = {
        {&setup::mixorderSetupVariant(), "7", 3, "WEM Export File"},
        {&setup::filehopSetupVariant(), "7", 2, "Micro Nutrient Directory"},
        {&setup::mixorderSetupVariant(), "-5", -1, "WEM Export Directory"},
        {&setup::filehopSetupVariant(), "-5", -1, "WEM Export Directory"},
        {&setup::filehopSetupVariant(), "1", 1, "WEM Export Directory"},
        {&setup::mixorderSetupVariant(), "abc", 0, "SABRE Output file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expType) + " with " + std::to_string(c.variant->mixerTypes.size()) + " types");
        writeIni(std::string("[REPETE]\r\nExpType=") + c.expType + "\r\nFormulas=0\r\n");
        setup::SetupState dialog(*c.variant, ini(), host, setup::proposedFoldersUnder("/home/op"));
        dialog.GetIniInfo(dialog.sectionLines);
        EXPECT_EQ(dialog.mixerType, c.chosen);
        EXPECT_EQ(dialog.outputLabel, c.label);
        dialog.accept();
        const common::IniFile file(ini());
        // OK stores the clamped index, so the file's 7 is replaced by 3 or 2 and its abc by 0.
        EXPECT_EQ(file.readString("REPETE", "ExpType", ""), std::to_string(c.chosen));
        EXPECT_EQ(file.readString("REPETE", "Formulas", ""), "1"); // always ticked, whatever the file held
        // With no type chosen, Browse starts in the same folder as for WEM.
        if (c.chosen == -1) {
            EXPECT_EQ(dialog.browseFolder, "/home/op/WEM/WEMSpeak/data_io");
        }
    }
}

TEST_F(HostFixture, OkWritesTheKeysInOrder)
{
    writeIni("[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nExpType=2\r\nExportDrugs=0\r\n");
    setup::SetupState dialog(setup::mixorderSetupVariant(), ini(), host);
    dialog.GetIniInfo(dialog.sectionLines);
    // The lines of the section are handed back as they stand in the file, in order and without the
    // heading.
    EXPECT_EQ(dialog.sectionLines,
              (std::vector<std::string>{"Host=*DEMO", "DataLib=COYDATA", "ExpType=2", "ExportDrugs=0"}));
    // Type 2 is the one that shows this box, and the stored 0 leaves it unticked.
    EXPECT_TRUE(dialog.exportDrugs.visible);
    EXPECT_FALSE(dialog.exportDrugs.checked);
    dialog.exportDrugs.checked = true;
    // The field pads with leading blanks, which must not spoil the number.
    dialog.editBatchSize("  250");
    EXPECT_EQ(dialog.BatchSize, 250);
    // With the old file gone, the order of keys below can come only from accept(), not from lines
    // already in place. It also shows that the dialog keeps its values in memory once they are
    // read.
    fs::remove(ini());
    dialog.accept();
    EXPECT_EQ(testsupport::readBytes(ini()),
              "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=250\r\nExportFile=FeedOrd.csv\r\n"
              "ExpType=2\r\nFormulas=1\r\nLoadLbs=0\r\nupdateBaseFormula=0\r\nExportDrugs=1\r\n");

    // Filehop's dialog writes seven keys and nothing else.
    setup::SetupState filehop(setup::filehopSetupVariant(), ini(), host);
    // Reads the file just written by the other variant, so the batch size of 250 carries over.
    // This has to happen before the file is removed again.
    filehop.GetIniInfo(filehop.sectionLines);
    fs::remove(ini());
    filehop.accept();
    EXPECT_EQ(testsupport::readBytes(ini()),
              "[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=250\r\nExportFile=FeedOrd.csv\r\n"
              "ExpType=2\r\nFormulas=1\r\nLoadLbs=0\r\n");
}

TEST_F(HostFixture, ExportDrugsAndBaseFormulaByMixerType)
{
    writeIni("[REPETE]\r\nExpType=1\r\nupdateBaseFormula=1\r\nExportDrugs=0\r\n");
    struct Case
    {
        int choose; // -2: keep the loaded WEM
        std::string baseFormula;
    };
    // A click on WEM, already chosen, changes nothing.
    for (const Case& c : {Case{-2, "1"}, Case{1, "1"}, Case{2, "0"}, Case{3, "0"}, Case{0, "1"}}) {
        SCOPED_TRACE(c.choose);
        // Written anew for each case, because accept() at the end of the previous one changed the
        // stored values.
        writeIni("[REPETE]\r\nExpType=1\r\nupdateBaseFormula=1\r\nExportDrugs=0\r\n");
        setup::SetupState dialog(setup::mixorderSetupVariant(), ini(), host);
        dialog.GetIniInfo(dialog.sectionLines);
        if (c.choose != -2) {
            // Moving from WEM to type 2 or 3 clears the base formula box, so the stored 1 becomes
            // 0. Choosing type 1 again is no change and keeps it.
            dialog.chooseMixerType(c.choose);
        }
        if (c.choose == 0) {
            dialog.baseFormula.checked = true; // the operator ticks it again
        }
        dialog.accept();
        const common::IniFile file(ini());
        EXPECT_EQ(file.readString("REPETE", "updateBaseFormula", ""), c.baseFormula);
        // Loaded with WEM, so the box was never set: Micro Nutrient writes it cleared, the others
        // leave the stored value.
        EXPECT_EQ(file.readString("REPETE", "ExportDrugs", ""), "0");
    }
    // Micro Nutrient writes the box; the others leave the stored value alone.
    writeIni("[REPETE]\r\nExpType=0\r\nExportDrugs=0\r\n");
    // This time the file holds type 0, so choosing type 2 is a real change that brings the box
    // into view.
    setup::SetupState dialog(setup::mixorderSetupVariant(), ini(), host);
    dialog.GetIniInfo(dialog.sectionLines);
    dialog.chooseMixerType(2);
    EXPECT_TRUE(dialog.exportDrugs.visible);
    dialog.exportDrugs.checked = true;
    dialog.accept();
    EXPECT_EQ(common::IniFile(ini()).readString("REPETE", "ExportDrugs", ""), "1");
}

TEST_F(HostFixture, OutputFieldFollowsTheMixerType)
{
    // There is no ExpType key, so the dialog opens on type 0 with this path as its output file.
    writeIni("[REPETE]\r\nExportFile=/srv/sabre/feed.csv\r\n");
    setup::SetupState dialog(setup::mixorderSetupVariant(), ini(), host, setup::proposedFoldersUnder("/home/op"));
    dialog.GetIniInfo(dialog.sectionLines);
    dialog.chooseMixerType(1);
    EXPECT_EQ(dialog.outputLabel, "WEM Export Directory");
    EXPECT_EQ(dialog.outputLabelLeft, 1);
    // The change to type 1 replaces the stored path with the proposed folder and points Browse
    // there as well.
    EXPECT_EQ(dialog.outputPath, "/home/op/WEM/WEMSpeak/data_io");
    EXPECT_EQ(dialog.browseFolder, "/home/op/WEM/WEMSpeak/data_io");
    // Browse while WEM is chosen makes the field a file path.
    dialog.chooseOutputPath("/home/op/WEM/WEMSpeak/data_io/feedorder.csv");
    EXPECT_EQ(dialog.outputPath, "/home/op/WEM/WEMSpeak/data_io/feedorder.csv");
    dialog.chooseMixerType(2);
    EXPECT_EQ(dialog.outputLabel, "Micro Nutrient Directory");
    // Type 2 brings its own proposed folder, and the file browsed to under type 1 is dropped.
    EXPECT_EQ(dialog.outputPath, "/home/op/Documents/ZOV/FTP files");
    dialog.outputPath = "typed by hand";
    dialog.chooseMixerType(3);
    EXPECT_EQ(dialog.outputLabel, "WEM Export File");
    EXPECT_EQ(dialog.outputLabelLeft, 19);
    // Type 3 changes the label alone and leaves the field as it was, in contrast to types 1 and 2.
    EXPECT_EQ(dialog.outputPath, "typed by hand");
    // Back to Repete: the path loaded from the file, not the last text typed.
    dialog.chooseMixerType(0);
    EXPECT_EQ(dialog.outputPath, "/srv/sabre/feed.csv");
    EXPECT_EQ(dialog.outputLabel, "SABRE Output file");
}

TEST_F(HostFixture, ClickOnTheChosenMixerTypeKeepsTheOutput)
{
    for (const int type : {0, 1, 2, 3}) {
        SCOPED_TRACE(type);
        // Each type opens with a path that is not the proposed one, so any overwriting by a
        // proposal would show.
        writeIni("[REPETE]\r\nExpType=" + std::to_string(type) + "\r\nExportFile=/srv/mixer/out\r\n");
        setup::SetupState dialog(setup::mixorderSetupVariant(), ini(), host, setup::proposedFoldersUnder("/home/op"));
        dialog.load();
        EXPECT_EQ(dialog.outputPath, "/srv/mixer/out"); // opened on the stored type: the stored path
        // Kept to compare with later, since the label differs from type to type.
        const std::string label = dialog.outputLabel;
        dialog.chooseMixerType(type);
        EXPECT_EQ(dialog.outputPath, "/srv/mixer/out");
        EXPECT_EQ(dialog.outputLabel, label);
        dialog.chooseOutputPath("/srv/mixer/browsed");
        // A click on the type already chosen must not bring back the stored or proposed path over
        // the one just browsed to.
        dialog.chooseMixerType(type);
        EXPECT_EQ(dialog.outputPath, "/srv/mixer/browsed");
        dialog.accept();
        EXPECT_EQ(dialog.mixerType, type);
        EXPECT_EQ(common::IniFile(ini()).read(common::keys::ExportFile), "/srv/mixer/browsed");

        // Opened again (File > Setup), the dialog takes the file's type and path whatever it showed.
        dialog.chooseMixerType(type == 1 ? 2 : 1);
        // The other type chosen just above was never accepted, so loading has to discard it along
        // with its label and path.
        dialog.load();
        EXPECT_EQ(dialog.mixerType, type);
        EXPECT_EQ(dialog.outputLabel, label);
        EXPECT_EQ(dialog.outputPath, "/srv/mixer/browsed");
    }
}

TEST_F(HostFixture, BatchSizeField)
{
    setup::SetupState dialog(setup::mixorderSetupVariant(), ini(), host);
    // Leading blanks are skipped and digits are read up to the first other character, so "12 45"
    // gives 12. Blanks, underscores or an empty text give 0.
    for (const auto& [text, value] : std::vector<std::pair<std::string, int>>{
             {"     ", 0}, {"  120", 120}, {"12 45", 12}, {"99999", 99999}, {"_____", 0}, {"", 0}}) {
        // Switched off before each edit, so that the check below proves the edit itself enables
        // OK.
        dialog.okEnabled = false;
        dialog.editBatchSize(text);
        EXPECT_EQ(dialog.BatchSize, value) << text;
        EXPECT_TRUE(dialog.okEnabled);
    }
}

TEST_F(HostFixture, LibraryChoiceWritesAtOnceAndCallsTheCommitProgram)
{
    // The batch size is there to show that writing the library at once leaves other keys alone.
    writeIni("[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nBatchSize=40\r\n");
    setup::SetupState dialog(setup::mixorderSetupVariant(), ini(), host);
    dialog.load();
    EXPECT_EQ(dialog.systemList.text(), "*DEMO");
    EXPECT_EQ(dialog.libraryList.text(), "COYDATA");
    chooseLibrary(dialog, "CO8DATA");
    EXPECT_EQ(dialog.hostSettings().dataLibrary, "CO8DATA");
    // Written at once, so Cancel keeps them; the commit program ran.
    EXPECT_EQ(common::IniFile(ini()).readString("REPETE", "DataLib", ""), "CO8DATA");
    // The choice alone runs the library list command and then the commit program; accept() is
    // never called in this test.
    EXPECT_EQ(programs.lastJob->received(),
              (std::vector<std::string>{"UASETLIBL 8", "U4COMMIT U4VITEM U4ARJRN CO8DATA"}));
    EXPECT_EQ(common::IniFile(ini()).readString("REPETE", "BatchSize", ""), "40");
}

TEST_F(HostFixture, SystemChangeThenBatchSizeOnly)
{
    writeIni("[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\n");
    setup::SetupState dialog(setup::mixorderSetupVariant(), ini(), host);
    dialog.load();
    dialog.chooseSystem(1); // OTHER
    // A new system leaves no library chosen, and OK stays off until something else is edited.
    EXPECT_FALSE(dialog.okEnabled);
    EXPECT_EQ(dialog.libraryList.itemIndex, -1);
    // The settings keep the old system name after the switch, while the library is emptied
    // immediately.
    EXPECT_EQ(dialog.hostSettings().systemName, "*DEMO");
    EXPECT_EQ(dialog.hostSettings().dataLibrary, "");
    dialog.editBatchSize("   10");
    // Any batch size edit enables OK, even with no library chosen, so the dialog can be accepted
    // in this state.
    EXPECT_TRUE(dialog.okEnabled);
    dialog.accept();
    const common::IniFile file(ini());
    // The default "?" tells a missing key from an empty one: DataLib is present and empty.
    EXPECT_EQ(file.readString("REPETE", "Host", "?"), "*DEMO");
    EXPECT_EQ(file.readString("REPETE", "DataLib", "?"), "");

    // Choosing the system that is already defined only lists its libraries again.
    const int before = programs.defined;
    dialog.chooseSystem(1);
    EXPECT_EQ(programs.defined, before);
}

TEST_F(HostFixture, SetupCommandReconnectsOnlyOnChange)
{
    writeIni("[REPETE]\r\nHost=*DEMO\r\nDataLib=COYDATA\r\nExpType=0\r\n");
    // This copy is passed into each run and replaced by its outcome, as the program's owner would
    // do.
    common::HostSettings settings = common::LoadHostSettings(ini()); // the owner's
    setup::SetupState dialog(setup::mixorderSetupVariant(), ini(), host);

    // What the user does in the dialog: a mixer type and a library chosen (-1, empty: none), then OK or Cancel.
    struct Case
    {
        // Shown in the trace when a case fails.
        std::string name;
        int mixerType;
        std::string library;
        bool ok;
        // Whether the owner is expected to connect again after the dialog closes.
        bool reconnect;
    };
    // The order counts: each case starts from the file and settings the previous one left. The
    // third therefore changes type 0 to 1, the fourth COYDATA to CO8DATA, and the last goes back
    // to COYDATA without OK.
    const std::vector<Case> cases{
        {"cancel", -1, "", false, false},
        {"ok without change", -1, "", true, false},
        {"mixer type only", 1, "", true, true},
        {"library", -1, "CO8DATA", true, true},
        {"cancel after a library was chosen", -1, "COYDATA", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The callback plays the part of showing the dialog: it loads, acts for the user and
        // returns true for OK, false for Cancel.
        const setup::SetupOutcome outcome = setup::runSetupCommand(dialog, settings, [&] {
            dialog.load();
            if (c.mixerType >= 0) {
                dialog.chooseMixerType(c.mixerType);
            }
            if (!c.library.empty()) {
                chooseLibrary(dialog, c.library);
            }
            if (c.ok) {
                dialog.accept();
            }
            return c.ok;
        });
        settings = outcome.settings;
        EXPECT_EQ(outcome.accepted, c.ok);
        // A changed mixer type is enough to reconnect, even with the same host and library. After
        // Cancel no reconnect is asked for, although the library was already written.
        EXPECT_EQ(outcome.reconnect, c.reconnect);
    }
    EXPECT_EQ(settings.dataLibrary, "COYDATA"); // the dialog's own choice stays after Cancel
}

TEST_F(HostFixture, FirstStart)
{
    setup::SetupState dialog(setup::mixorderSetupVariant(), ini(), host);
    // Counts how often the callback runs, which is how often the user would see the dialog.
    int shown = 0;
    // No settings file, Cancel: no system.
    EXPECT_TRUE(setup::setupAtStartup(dialog, [&] {
                    ++shown;
                    dialog.load();
                    return false;
                }).systemName.empty());
    EXPECT_EQ(shown, 1);
    // Cancel after a library was chosen: the dialog set the system itself.
    const common::HostSettings configured = setup::setupAtStartup(dialog, [&] {
        ++shown;
        dialog.load();
        chooseLibrary(dialog, "COYDATA");
        return false;
    });
    EXPECT_FALSE(configured.systemName.empty());
    // The system was only preselected from the list's default; choosing a library is what put its
    // name into the settings.
    EXPECT_EQ(configured.systemName, "*DEMO");
    EXPECT_EQ(configured.dataLibrary, "COYDATA");
    // Configured: no dialog.
    EXPECT_FALSE(setup::setupAtStartup(dialog, [&] {
                     ++shown;
                     return false;
                 }).systemName.empty());
    // Still two: with a system configured the callback is not run, and the settings come back as
    // they are.
    EXPECT_EQ(shown, 2);
}
