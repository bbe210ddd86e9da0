#pragma once

#include "host/hostdatabase.h"

#include <string>
#include <string_view>

namespace host {

// The connection string for the system name, user and password:
// - a system name that holds "=" is a complete ODBC connection string of the administrator's own
//   (for example "DRIVER={IBM i Access ODBC Driver};SYSTEM=host"), used as given;
// - any other name is a data source: "DSN=<name>;". A name with a character that ODBC forbids in
//   data source names ([]{}(),;?*=!@\) is refused with a HostError.
// "UID" and "PWD" are added only when not empty. No value can add attributes of its own: a user name
// holding ";", "{", "}", "=" or blanks around it is refused with a HostError (IBM i user profiles
// never hold them, and drivers differ in whether they take braces around a user name); a password
// holding ";", "{", "}" or blanks around it goes in braces with "}" doubled, as ODBC prescribes.
std::string odbcConnectionString(std::string_view systemName, std::string_view user, std::string_view password);

// The value as an ODBC connection-string value: in braces, each "}" doubled.
std::string odbcBracedValue(std::string_view value);

namespace odbc {

// The value of the named connection parameter (any case); the last one wins, empty when absent.
std::string paramValue(const ConnectionParams& params, std::string_view name);

} // namespace odbc

} // namespace host
