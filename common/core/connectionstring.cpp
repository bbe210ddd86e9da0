/*
 * Tells ODBC connection strings from data source names, splits them into attributes, and builds
 * the form of them that is shown. connectionAttributes gives each value twice, as unescaped text
 * and as a range in the original string. shownSystemName uses the text to find a data source name
 * and the ranges to cut out password values while copying the rest as it was written.
 */
#include "common/core/connectionstring.h"

#include "common/core/password.h"
#include "common/core/textutil.h"

namespace common {

bool isConnectionString(std::string_view systemName)
{
    return systemName.find('=') != std::string_view::npos;
}

std::vector<ConnectionAttribute> connectionAttributes(std::string_view text)
{
    std::vector<ConnectionAttribute> attributes;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t equals = text.find('=', at);
        const std::size_t semicolon = text.find(';', at);
        // npos is the largest size_t, so a missing ";" never counts as the earlier one. In
        // "abc;DSN=x" the ";" at 3 precedes the "=" at 7, so "abc" is skipped.
        if (equals == std::string_view::npos || semicolon < equals) {
            if (semicolon == std::string_view::npos) {
                break;
            }
            at = semicolon + 1;
            continue;
        }
        ConnectionAttribute attribute;
        attribute.key = trimBlanks(text.substr(at, equals - at));
        std::size_t position = equals + 1;
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t')) {
            ++position;
        }
        // Points at the opening brace, if there is one, so that cutting the range removes the
        // braces as well.
        attribute.valueBegin = position;
        if (position < text.size() && text[position] == '{') {
            ++position;
            // "{a}}b;c}" gives the value "a}b;c". Without a closing brace the value runs to the
            // end of the string.
            while (position < text.size()) {
                if (text[position] != '}') {
                    attribute.value += text[position++];
                } else if (position + 1 < text.size() && text[position + 1] == '}') {
                    attribute.value += '}';
                    position += 2;
                } else {
                    ++position;
                    break;
                }
            }
            // The search starts behind the closing brace, so a ";" inside the braces does not end
            // the attribute. min() turns npos into the end of the string.
            attribute.valueEnd = std::min(text.find(';', position), text.size());
        } else {
            attribute.valueEnd = std::min(text.find(';', position), text.size());
            attribute.value = trimBlanks(text.substr(position, attribute.valueEnd - position));
        }
        // May be one past the size after the last attribute; the loop condition then ends the
        // loop.
        at = attribute.valueEnd + 1;
        attributes.push_back(std::move(attribute));
    }
    return attributes;
}

std::string shownSystemName(std::string_view systemName)
{
    if (!isConnectionString(systemName)) {
        return std::string(systemName);
    }
    const std::vector<ConnectionAttribute> attributes = connectionAttributes(systemName);
    // The driver manager goes by whichever of them comes first.
    for (const ConnectionAttribute& attribute : attributes) {
        if (equalsNoCase(attribute.key, "DSN")) {
            if (!attribute.value.empty()) {
                return withoutPasswords(attribute.value);
            }
            // An empty DSN names nothing to show, so the whole string is shown instead, without
            // its passwords.
            break;
        }
        if (equalsNoCase(attribute.key, "DRIVER") || equalsNoCase(attribute.key, "FILEDSN")) {
            break;
        }
    }
    std::string shown;
    std::size_t from = 0;
    for (const ConnectionAttribute& attribute : attributes) {
        if (isPasswordName(attribute.key)) {
            // Copies up to the value and resumes at its end, so the key, the "=" and the following
            // ";" stay.
            shown.append(systemName.substr(from, attribute.valueBegin - from));
            from = attribute.valueEnd;
        }
    }
    shown.append(systemName.substr(from));
    // A driver that reads braces differently could find a password where this reading finds none.
    return withoutPasswords(shown);
}

} // namespace common
