/*
 * Chooses between the embedded demo host and ODBC by the system name. isDemoSystem makes that
 * choice for both paths: createHostDatabase for SQL, and ConfiguredHostPrograms::defineSystem for
 * program calls. systems() lists the ODBC sources first and adds the demo system when its folder
 * exists; defineSystem does not test the folder again. A database made here still has to be opened
 * by the caller.
 */
#include "host/hostfactory.h"

#include "host/demo/demohostdatabase.h"
#include "host/demo/demohostprograms.h"
#include "host/odbc/odbchostdatabase.h"
#include "host/odbc/odbchostprograms.h"

#include <algorithm>
#include <system_error>

namespace host {

namespace {

class ConfiguredHostPrograms final : public HostPrograms
{
public:
    explicit ConfiguredHostPrograms(std::filesystem::path programFolder) : m_demoFolder(programFolder / "demohost") {}

    SystemList systems() override
    {
        const std::vector<OdbcDataSource> sources = odbcDataSources();
        SystemList list;
        for (const OdbcDataSource& source : sources) {
            list.names.push_back(source.name);
        }
        list.defaultName = defaultDataSource(sources);
        // The error_code overload returns false for a folder that cannot be examined, so the list
        // then lacks the demo system instead of the call throwing.
        std::error_code error;
        if (std::filesystem::is_directory(m_demoFolder, error)) {
            list.names.emplace_back(kDemoSystemName);
            if (list.defaultName.empty()) {
                list.defaultName = kDemoSystemName;
            }
        }
        return list;
    }

    std::unique_ptr<HostJob> defineSystem(std::string_view systemName) override
    {
        if (isDemoSystem(systemName)) {
            return std::make_unique<DemoHostJob>(m_demoFolder, std::string(systemName));
        }
        return std::make_unique<OdbcHostJob>(std::string(systemName));
    }

private:
    std::filesystem::path m_demoFolder;
};

} // namespace

bool isDemoSystem(std::string_view systemName)
{
    // Upper-cases ASCII letters whatever the locale is. The constant is already upper case, so one
    // side is enough: "*demo" matches, while "*DEMO " with a blank fails on length.
    const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    return std::equal(systemName.begin(), systemName.end(), kDemoSystemName.begin(), kDemoSystemName.end(),
                      [&](char a, char b) { return upper(a) == b; });
}

std::unique_ptr<HostDatabase> createHostDatabase(std::string_view systemName,
                                                 const std::filesystem::path& programFolder)
{
    if (isDemoSystem(systemName)) {
        return std::make_unique<DemoHostDatabase>(programFolder / "demohost");
    }
    return std::make_unique<OdbcHostDatabase>();
}

std::unique_ptr<HostPrograms> createHostPrograms(const std::filesystem::path& programFolder)
{
    return std::make_unique<ConfiguredHostPrograms>(programFolder);
}

} // namespace host
