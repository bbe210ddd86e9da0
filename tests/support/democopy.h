#pragma once

#include "host/hostdatabase.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace testsupport {

// Copies the rows of the named demo tables (default: every table of host::demoTables()) from `library`
// of `source` into the same library of `target`, whose tables must already exist with the same
// columns (host::createTableSql() with SqlFlavour::Standard makes them). Rows are read through query()
// and written through execute() as multi-row INSERT statements of at most `rowsPerInsert` rows
// with quoted values: texts as string literals (trailing blanks dropped), dates 'YYYY-MM-DD',
// times 'HH:MM:SS', numbers in plain decimal notation. Returns the number of rows copied; an unknown
// table throws host::DemoHostError.
std::int64_t copyDemoLibrary(host::HostDatabase& source, host::HostDatabase& target, std::string_view library,
                             const std::vector<std::string_view>& tables = {}, int rowsPerInsert = 200);

} // namespace testsupport
