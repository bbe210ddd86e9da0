#pragma once

#include "host/hostdatabase.h"

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace host::demo {

// The rows of a prepared query of the demo host, read as the host's drivers give them: CHAR(n) texts
// blank-padded to n, numbers in the declared scale. Takes the statement over and finalizes it when done,
// also when the first row cannot be fetched (the error then comes from here, as the host reports it when
// the query is opened).
std::unique_ptr<ResultCursor> openCursor(sqlite3* db, sqlite3_stmt* statement);

// The connection's last error as the host's error.
[[noreturn]] void throwSqliteError(sqlite3* db);

} // namespace host::demo
