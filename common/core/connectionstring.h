#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Whether a host system name is an ODBC connection string of the administrator's own rather than
// the name of a data source: it holds "=", which no data source name may hold.
bool isConnectionString(std::string_view systemName);

// One "key=value" of an ODBC connection string, with where its value stands in the string.
struct ConnectionAttribute
{
    std::string key;        // blanks around it removed
    std::string value;      // a braced value without its braces, "}}" as "}"
    std::size_t valueBegin; // after "=" and the blanks behind it
    std::size_t valueEnd;   // at the ";" that ends the attribute, or the end of the string
};

// The attributes in the order they stand. Attributes are separated by ";". A value in braces runs
// to the first "}" that is not doubled, and may hold ";", "=" and "}}"; whatever follows the
// closing brace up to the next ";" still belongs to the attribute. A part without "=" is no
// attribute.
std::vector<ConnectionAttribute> connectionAttributes(std::string_view text);

// The system name as a message, a status line or a dialog shows it. A data source name stands as it
// is. A connection string that names a data source ("DSN=", before any "DRIVER=" or "FILEDSN=")
// shows that name alone; any other shows with the value of every password attribute removed,
// braces included.
std::string shownSystemName(std::string_view systemName);

} // namespace common
