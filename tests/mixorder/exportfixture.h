/*
 * Gives a test a whole program session on its own copy of the demo host, with scripted prompts and
 * a fixed day. SetUp() chooses the system and library; the test may change the library and then
 * calls start(), which connects and shows the view. After that the helpers read the session's data
 * sets, while hostValue() asks the host's table directly.
 */
#pragma once

#include "common/core/hostsettings.h"
#include "common/core/prompts.h"
#include "common/core/regional.h"
#include "host/hostfactory.h"
#include "mixorder/core/mixordersession.h"
#include "tests/mixorder/demohostcopy.h"
#include "tests/support/regionalguard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testsupport {

// The program's session on a copy of the demo host.
class ExportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_session.setHostSettings({"*DEMO", "COYDATA"});
        ::unsetenv("WinDir");
    }

    // The session's data library from now on, as the setup dialog would leave it.
    void useLibrary(std::string library)
    {
        m_session.setHostSettings({m_session.hostSettings().systemName, std::move(library)});
    }

    // The ini file is written before the creation steps run. A failed connection ends just this
    // function, so callers have to check for a fatal failure themselves.
    void start(const std::string& iniLines = "DftLoc=12\r\nBatchSize=4000\r\n")
    {
        m_host.writeIni(iniLines);
        m_session.runCreationSteps();
        ASSERT_TRUE(m_session.connect()) << ::testing::PrintToString(m_prompts.texts());
        m_session.shown();
    }

    mixorder::ClientDataSet& headers() { return m_connection.FeedHdrData; }
    mixorder::ClientDataSet& lines() { return m_connection.FeedDtlData; }
    int viewCount() { return headers().recordCount(); }
    std::string current(std::string_view name) { return headers().asString(headers().fieldByName(name).index()); }
    // Moves to the first order of the view whose line count is (or is not) zero; false when none.
    bool moveToOrder(bool withLines)
    {
        for (int row = 0; row < viewCount(); ++row) {
            headers().moveTo(row);
            // The lines belong to the header row just moved to, so they are counted after each
            // move.
            if ((lines().recordCount() > 0) == withLines) {
                return true;
            }
        }
        return false;
    }
    double hostValue(const std::string& column, const std::string& invoice)
    {
        return m_host.scalar("SELECT " + column + " FROM UFHFTRN WHERE HFINV=" + invoice);
    }

    RegionalGuard m_regional{common::RegionalSettings{}};
    // Stays above m_session, whose initialiser uses the folder, the ini file and the prompts; the
    // references below are bound to parts of the session and so come last.
    DemoHostCopy m_host{"export"};
    common::ScriptedPrompts m_prompts;
    mixorder::MixorderSession m_session{
        [folder = m_host.folder()](std::string_view system) { return host::createHostDatabase(system, folder); },
        m_prompts, m_host.ini(), [] { return kDemoToday; }};
    mixorder::HostConnection& m_connection = m_session.connection();
    mixorder::MixorderState& m_state = m_session.state();
    mixorder::OpenOrdersView& m_view = m_session.view();
    mixorder::SelectionList& m_selection = m_session.selection();
    mixorder::ExportRun& m_run = m_session.exportRun();
};

} // namespace testsupport
