#pragma once

#include "common/core/date.h"
#include "common/core/error.h"
#include "host/demo/demoschema.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A demo host that cannot be generated or copied (bad options, a file that cannot be written).
class DemoHostError final : public common::Error
{
public:
    using common::Error::Error;
};

struct DemoHostOptions
{
    int orders = 300;      // orders of COYDATA, 1 to 1,000,000
    int linesPerOrder = 8; // lines of every order, 1 to 999
    int closedPercent = 5; // chance in percent that an order from the 14th on is closed (HFPCOD "C"), 0 to 100
    unsigned seed = 1;     // the same seed and `today` give the same data
    common::Date today = common::Date::today();
};

// The libraries the generator makes, in order: COYDATA (`orders` orders, location 1 small so
// locsize is 3), CO8DATA (orders / 10, at least 1; location 1 large so locsize is 5) and TSTLIB1
// (at most 5 orders; a name the data-library list rejects, and no procedure tables, so its stored
// procedures are "not found").
struct DemoLibraryInfo
{
    std::string_view name;
    bool procedureTables = true;
};
const std::vector<DemoLibraryInfo>& demoLibraries();

struct DemoLibrarySummary
{
    std::string name;
    int locations = 0;
    int mixLocations = 0;
    int orders = 0;
    int lines = 0;
    int rations = 0;
};

struct DemoHostSummary
{
    std::filesystem::path folder;
    std::vector<DemoLibrarySummary> libraries;
};

// Creates the demo host in `folder` (e.g. "<program folder>/demohost"), replacing whatever was
// there. The libraries are written into a temporary folder beside it and swapped in at the end,
// so a failed generation leaves the previous demo host as it was. What the data hold is listed in
// docs/demo-host.md. Throws DemoHostError.
DemoHostSummary createDemoHost(const std::filesystem::path& folder, const DemoHostOptions& options);

} // namespace host
