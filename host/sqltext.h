#pragma once

#include <string>
#include <string_view>

namespace host {

// A name as an SQL delimited identifier: in double quotes, each double quote inside doubled, so a
// library or table name can never change what a statement does.
inline std::string delimitedIdentifier(std::string_view name)
{
    std::string result;
    result.reserve(name.size() + 2);
    result += '"';
    for (const char c : name) {
        if (c == '"') {
            result += '"';
        }
        result += c;
    }
    result += '"';
    return result;
}

// A text as an SQL string literal: in single quotes, each single quote inside doubled.
inline std::string quotedLiteral(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 2);
    result += '\'';
    for (const char c : text) {
        if (c == '\'') {
            result += '\'';
        }
        result += c;
    }
    result += '\'';
    return result;
}

} // namespace host
