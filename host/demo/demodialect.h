#pragma once

#include "host/hostdatabase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// SQL text handling of the demo host: what it takes to make SQLite answer the statements the
// program writes for DB2 for i.
namespace host::demo {

// The name as a delimited identifier: in double quotes, inner double quotes doubled.
std::string quoteIdentifier(std::string_view name);
// The text as a string literal: in single quotes, inner single quotes doubled.
std::string quoteText(std::string_view text);

// Rewrites every string literal that holds a valid date written "mm/dd/yyyy" into the ISO form
// 'yyyy-mm-dd' in which the demo host stores dates. Only whole string literals are touched: quoted
// identifiers, comments and everything outside literals are copied unchanged, and so is a literal
// that is not a valid date.
std::string rewriteDateLiterals(std::string_view sql);

// A literal of a statement as the value SQLite would give it: a whole number, a number with a
// fraction, or a text.
using SqlLiteral = std::variant<std::int64_t, double, std::string>;

// A changing statement with its literals taken out: the text with a parameter "?" in place of each
// number and string literal, and the literals in their order.
struct ParameterizedSql
{
    std::string text;
    std::vector<SqlLiteral> literals;
};

// Takes the literals out of an UPDATE, DELETE or INSERT, so that statements that differ only in their
// values share one prepared statement. Nothing (the statement is prepared as it is) for any other
// statement, and wherever a literal means more than its value or is not plainly one: a statement with
// parameters of its own, CAST (a number in a type), ORDER BY and GROUP BY (a number there is a column
// position), window functions, blob and hexadecimal literals, exponents, numbers beyond 64 bits.
std::optional<ParameterizedSql> parameterizeLiterals(std::string_view sql);

// True when the text holds nothing but blanks and comments (what SQLite leaves after a statement).
bool isBlankSql(std::string_view text);

// The column's type and width from an SQLite declared type such as "CHAR(30)", "NUMERIC(7,3)",
// "DECIMAL(9,2)", "INTEGER", "DATE", "TIME"; nullopt for a type the demo host does not know (or an
// expression, which has none).
std::optional<ColumnInfo> columnInfoFromDeclaredType(std::string_view declaredType);

} // namespace host::demo
