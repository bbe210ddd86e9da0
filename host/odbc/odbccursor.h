#pragma once

#include "host/hostdatabase.h"
#include "host/odbc/odbchandle.h"

#include <memory>

namespace host::odbc {

// A forward-only cursor over the result set of an executed statement: rows are fetched in blocks
// into bound buffers (wide columns piece by piece); the cursor keeps the connection alive.
std::unique_ptr<ResultCursor> makeResultCursor(std::shared_ptr<OdbcConnection> connection, OdbcHandle statement);

} // namespace host::odbc
