#pragma once

#include "host/hostprograms.h"
#include "tests/support/tempfolder.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace testsupport {

// Generates a small demo host into `folder` for kDemoToday: `orders` orders of one line each in
// COYDATA, with CO8DATA and TSTLIB1 beside it.
void createSmallDemoHost(const std::filesystem::path& folder, int orders);

// A program folder of its own with a small demo host in "demohost" and the host's program calls on
// the folder, as a program hands them to its setup dialog.
class DemoProgramFolder final
{
public:
    explicit DemoProgramFolder(std::string_view tag, int orders = 3);

    const std::filesystem::path& path() const noexcept { return m_folder.path(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_folder / name; }
    host::HostPrograms& hostPrograms() noexcept { return *m_programs; }

private:
    TempFolder m_folder;
    std::unique_ptr<host::HostPrograms> m_programs;
};

} // namespace testsupport
