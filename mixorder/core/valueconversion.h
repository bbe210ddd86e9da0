#pragma once

#include "common/core/date.h"
#include "host/hostdatabase.h"
#include "mixorder/core/columnstore.h"
#include "mixorder/core/filterexpression.h"

#include <cstdint>
#include <string>

// Values between the host's types, the operator's texts and a copy's column storage.
namespace mixorder::copy {

// A value converted for a column: numbers, texts in the regional forms, dates and times.
// Throws DataSetError when the value does not fit the column.
Cell toCell(const Column& column, const host::Value& value);

// The cell as a literal that filter conditions and key searches compare a column with.
FilterLiteral literalOf(const Column& column, const Cell& cell);

// A stored cell as the host would give it (CHAR blank-padded to its width, time stamps as text).
host::Value valueAt(const ColumnStore& store, const Column& column, std::uint32_t row);
// A text cell blank-padded to the width of a CHAR column.
std::string textAt(const ColumnStore& store, const Column& column, std::uint32_t row);
// A stored cell as the grids show it: numbers and dates in the regional forms, empty for NULL.
std::string stringAt(const ColumnStore& store, const Column& column, std::uint32_t row);

// A stored cell read as another type; NULL reads as 0 or the null date. Throws DataSetError when the
// column's type or a text value cannot be read as one.
std::int64_t integerAt(const ColumnStore& store, const Column& column, std::uint32_t row);
double realAt(const ColumnStore& store, const Column& column, std::uint32_t row);
common::Date dateAt(const ColumnStore& store, const Column& column, std::uint32_t row);
common::TimeOfDay timeAt(const ColumnStore& store, const Column& column, std::uint32_t row);

} // namespace mixorder::copy
