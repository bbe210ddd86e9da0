#include "host/hostfactory.h"

#include "host/demo/demohostdatabase.h"
#include "host/odbc/odbchostdatabase.h"

#include <algorithm>

namespace host {

namespace {

bool isDemoSystem(std::string_view systemName)
{
    const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    return std::equal(systemName.begin(), systemName.end(), kDemoSystemName.begin(), kDemoSystemName.end(),
                      [&](char a, char b) { return upper(a) == b; });
}

} // namespace

std::unique_ptr<HostDatabase> createHostDatabase(std::string_view systemName,
                                                 const std::filesystem::path& programFolder)
{
    if (isDemoSystem(systemName)) {
        return std::make_unique<DemoHostDatabase>(programFolder / "demohost");
    }
    return std::make_unique<OdbcHostDatabase>();
}

} // namespace host
