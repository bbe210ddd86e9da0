#pragma once

#include <string>
#include <vector>

namespace mixorder {

// One formula of the WEM formulas file: the name the batching lines use, the four header fields of
// its line (name, ration description, empty, ration date, each quoted, joined by ",") and its
// ingredient groups (each group led by a ",").
struct FormulaEntry
{
    std::string name; // without quotes; looked up exactly, case and blanks included
    std::string header;
    std::string ingredients;

    // The entry's line in the formulas file.
    std::string line() const { return header + ingredients; }

    friend bool operator==(const FormulaEntry&, const FormulaEntry&) = default;
};

} // namespace mixorder
