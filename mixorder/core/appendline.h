#pragma once

#include "common/core/date.h"
#include "mixorder/core/formulalist.h"
#include "mixorder/core/mixorderstate.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mixorder {

// The line rules of an earlier export file: pure functions of a line and the mixer type, with no file
// or host behind them, so that arbitrary lines can be run through them.

// The fields of an export-file line as the read-back sees them. A field ends at a comma met while
// the double quotes seen since the field began are not exactly one; it is trimmed of blanks at both
// ends and keeps its quotes. An empty line has no field, and a comma that ends the line opens none.
std::vector<std::string> SplitQuotedFields(std::string_view line);

// A line of the WEM formulas file as a formula-list entry: the name is field 1 without its quotes,
// the header fields 1 to 4 joined with ",", the ingredients every further field, each led by ",".
FormulaEntry formulaEntryOfLine(std::string_view line);

// The order a line of an earlier export file names. A WEM batching line names its order by the order
// date and the invoice only (field 1, "yymmdd" followed by the invoice), so customer and location are
// unknown there.
struct AppendLineKey
{
    std::optional<std::int64_t> customer;
    std::int64_t invoice = 0;
    std::optional<std::int64_t> location;
    common::Date date;

    friend bool operator==(const AppendLineKey&, const AppendLineKey&) = default;
};

// The line rule of the mixer type: the key of the order a line names, or nothing for a line the rule
// does not examine (a record other than a "100" header record in the feed order files). Throws
// common::Error naming the line when the key cannot be formed (a field missing, a number or date that
// is none).
std::optional<AppendLineKey> appendLineKey(std::string_view line, const MixerFlags& mixerType);

} // namespace mixorder
