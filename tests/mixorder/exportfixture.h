#pragma once

#include "common/core/hostsettings.h"
#include "common/core/prompts.h"
#include "common/core/regional.h"
#include "host/hostfactory.h"
#include "mixorder/core/exportrun.h"
#include "mixorder/core/openordersview.h"
#include "mixorder/core/selectionlist.h"
#include "tests/mixorder/demohostcopy.h"
#include "tests/support/regionalguard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testsupport {

// The program's core objects on a copy of the demo host, wired as the main window wires them.
class ExportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        common::SystemName = "*DEMO";
        common::DataLibrary = "COYDATA";
        ::unsetenv("WinDir");
        m_selection.plugInto(m_view);
    }

    void start(const std::string& iniLines = "DftLoc=12\r\nBatchSize=4000\r\n")
    {
        m_host.writeIni(iniLines);
        m_state.readOnCreate();
        m_state.applyTo(m_connection);
        m_view.mainWindowCreated();
        ASSERT_TRUE(m_connection.newconnect([](const std::string&) {})) << ::testing::PrintToString(m_prompts.texts());
        m_selection.FeedHdrOpened();
        m_view.takeLocationsFromConnection();
        m_view.mainWindowShown();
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
    DemoHostCopy m_host{"export"};
    common::ScriptedPrompts m_prompts;
    mixorder::HostConnection m_connection{
        [folder = m_host.folder()](std::string_view system) { return host::createHostDatabase(system, folder); },
        m_prompts, m_host.ini()};
    mixorder::MixorderState m_state{m_host.ini()};
    mixorder::OpenOrdersView m_view{m_connection, m_state, [] { return kDemoToday; }};
    mixorder::SelectionList m_selection{m_connection, m_view, m_prompts};
    mixorder::ExportRun m_run{m_connection, m_state, m_selection, m_prompts};
};

} // namespace testsupport
