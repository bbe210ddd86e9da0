/*
 * Generates small demo hosts with a fixed date and one line per order, alone or inside a temporary
 * program folder.
 */
#include "tests/support/demoprogramfolder.h"

#include "host/demo/demogenerator.h"
#include "host/hostfactory.h"
#include "tests/support/demotoday.h"

namespace testsupport {

void createSmallDemoHost(const std::filesystem::path& folder, int orders)
{
    host::DemoHostOptions options;
    options.today = kDemoToday;
    options.orders = orders;
    options.linesPerOrder = 1;
    host::createDemoHost(folder, options);
}

// m_folder is declared before m_programs, so its path is ready when the program calls are created.
DemoProgramFolder::DemoProgramFolder(std::string_view tag, int orders)
    : m_folder(tag), m_programs(host::createHostPrograms(m_folder.path()))
{
    createSmallDemoHost(m_folder / "demohost", orders);
}

} // namespace testsupport
