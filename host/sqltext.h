#pragma once

#include "common/core/textutil.h"

#include <string>
#include <string_view>

namespace host {

// A name as an SQL delimited identifier: in double quotes, each double quote inside doubled, so a
// library or table name can never change what a statement does.
inline std::string delimitedIdentifier(std::string_view name)
{
    return common::quoted(name, '"');
}

// A text as an SQL string literal: in single quotes, each single quote inside doubled.
inline std::string quotedLiteral(std::string_view text)
{
    return common::quoted(text, '\'');
}

} // namespace host
