/*
 * Turns one line of an earlier export file back into the order it names, or into an entry for the
 * formula list. appendLineKey picks the rule by mixer type, SplitQuotedFields cuts the line, and
 * the small helpers convert the field text; a field that fails ends in cannotRead, whose error
 * quotes the line. Nothing is kept between calls, so lines can be examined in any order.
 */
#include "mixorder/core/appendline.h"

#include "common/core/error.h"
#include "common/core/formatting.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace mixorder {

namespace {

// Being [[noreturn]], it lets a caller use its value straight after the failed check, as
// numberField does with its optional.
[[noreturn]] void cannotRead(std::string_view line, const std::string& reason)
{
    throw common::Error("The line \"" + std::string(line) + "\" cannot be read back: " + reason + ".");
}

// Field `number` (from 1) of the line; throws when the line has fewer fields.
const std::string& fieldOf(std::string_view line, const std::vector<std::string>& fields, std::size_t number,
                           const char* what)
{
    // Numbers count from 1: field 3 of a line with 2 fields throws. The returned reference points
    // into the caller's vector, which must outlive it.
    if (fields.size() < number) {
        cannotRead(line, "it has " + std::to_string(fields.size()) + " field" + (fields.size() == 1 ? "" : "s") +
                             ", and the " + what + " is field " + std::to_string(number));
    }
    return fields[number - 1];
}

std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    // from_chars alone would accept "-5" and would stop after the 12 of "12a", so anything but
    // digits is refused first. Leading zeros pass: "0012345" gives 12345.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // After the digit test only a number too large for 64 bits ends here.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::int64_t numberField(std::string_view line, std::string_view text, std::size_t number, const char* what)
{
    const std::string trimmed = common::Trim(text);
    const std::optional<std::int64_t> value = wholeNumber(trimmed);
    if (!value) {
        cannotRead(line, "the " + std::string(what) + " (field " + std::to_string(number) + ") \"" + trimmed +
                             "\" is not a number");
    }
    return *value;
}

// "yyyymmdd" of a feed order file's header record.
common::Date dateField(std::string_view line, std::string_view text, std::size_t number)
{
    const std::string trimmed = common::Trim(text);
    // The unchecked dereference relies on the test below having found eight digits in the whole
    // text.
    const auto digits = [&trimmed](std::size_t from, std::size_t count) {
        return static_cast<int>(*wholeNumber(std::string_view(trimmed).substr(from, count)));
    };
    common::Date date;
    // "20240315" becomes 2024, 3 and 15. Eight digits need not be a date, so a month 13 is left to
    // the validity check.
    if (trimmed.size() == 8 && wholeNumber(trimmed)) {
        date = common::Date{digits(0, 4), digits(4, 2), digits(6, 2)};
    }
    if (!date.isValid()) {
        cannotRead(line, "the order date (field " + std::to_string(number) + ") \"" + trimmed +
                             "\" is not a date written yyyymmdd");
    }
    return date;
}

// The batching line of the WEM file: field 1 is the order reference, the order date as yymmdd followed
// by the invoice padded to at least 7 digits, in double quotes.
AppendLineKey wemLineKey(std::string_view line, const std::vector<std::string>& fields)
{
    std::string_view reference = fieldOf(line, fields, 1, "order reference");
    // Quotes come off only as a pair; a single one stays and fails the digit test.
    if (reference.size() >= 2 && reference.front() == '"' && reference.back() == '"') {
        reference = reference.substr(1, reference.size() - 2);
    }
    const auto number = [&](std::size_t from, std::size_t count) { return wholeNumber(reference.substr(from, count)); };
    // Six digits of date and at least one of invoice. Passing this test is also what allows the
    // date parts to be dereferenced unchecked.
    if (reference.size() < 7 || reference.find_first_not_of("0123456789") != std::string_view::npos) {
        cannotRead(line, "the order reference (field 1) \"" + std::string(reference) +
                             "\" is not an order date yymmdd followed by an invoice number");
    }
    AppendLineKey key;
    // "2403150012345" gives 15 March 2024 and, from position 6 on, invoice 12345. The year always
    // falls in 2000 to 2099.
    key.date = common::Date{2000 + static_cast<int>(*number(0, 2)), static_cast<int>(*number(2, 2)),
                            static_cast<int>(*number(4, 2))};
    if (!key.date.isValid()) {
        cannotRead(line, "the order reference (field 1) \"" + std::string(reference) +
                             "\" does not begin with an order date yymmdd");
    }
    const std::optional<std::int64_t> invoice = number(6, std::string_view::npos);
    if (!invoice) {
        cannotRead(line, "the invoice number in the order reference (field 1) \"" + std::string(reference) +
                             "\" is too large");
    }
    key.invoice = *invoice;
    return key;
}

// A "100" header record of the feed order file (Repete, WEM Version 2, Micro Nutrient).
AppendLineKey sabreLineKey(std::string_view line, const std::vector<std::string>& fields, bool microNutrient)
{
    AppendLineKey key;
    const std::string& keyText = fieldOf(line, fields, 3, microNutrient ? "invoice" : "location and invoice");
    if (microNutrient) {
        key.invoice = numberField(line, keyText, 3, "invoice");
    } else {
        // The invoice part of the location-and-invoice text: its last 7 characters.
        const std::string trimmed = common::Trim(keyText);
        // "0010012345" has 10 characters, so the view starts at 3 and reads "0012345", invoice
        // 12345; 7 characters or fewer are used whole. The view points into trimmed, which must
        // live until the conversion is done.
        const std::string_view invoice = std::string_view(trimmed).substr(trimmed.size() > 7 ? trimmed.size() - 7 : 0);
        key.invoice = numberField(line, invoice, 3, "invoice");
    }
    key.customer = numberField(line, fieldOf(line, fields, 5, "customer number"), 5, "customer number");
    // Fetched before field 23 is asked for, so that a line of fewer than 11 fields is reported for
    // its missing date, not its location.
    const std::string& date = fieldOf(line, fields, 11, "order date");
    key.location = numberField(line, fieldOf(line, fields, 23, "location"), 23, "location");
    key.date = dateField(line, date, 11);
    return key;
}

} // namespace

std::vector<std::string> SplitQuotedFields(std::string_view line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    int quotes = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            ++quotes;
        } else if (line[i] == ',' && quotes != 1) {
            // In "a,b",c the first comma follows one quote and stays in the field; the second
            // follows two and cuts. Two commas in a row give an empty field, which keeps the later
            // field numbers right.
            fields.push_back(common::Trim(line.substr(start, i - start)));
            start = i + 1;
            quotes = 0;
        }
    }
    if (start < line.size()) {
        fields.push_back(common::Trim(line.substr(start)));
    }
    return fields;
}

FormulaEntry formulaEntryOfLine(std::string_view line)
{
    const std::vector<std::string> fields = SplitQuotedFields(line);
    FormulaEntry entry;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Header followed by ingredients gives the fields joined again: a,b,c,d,e,f is stored as
        // a,b,c,d and ,e,f.
        if (i < 4) {
            entry.header += (i == 0 ? "" : ",") + fields[i];
        } else {
            entry.ingredients += "," + fields[i];
        }
    }
    if (!fields.empty()) {
        // Quotes inside the name go as well, not just the enclosing pair.
        std::remove_copy(fields[0].begin(), fields[0].end(), std::back_inserter(entry.name), '"');
    }
    return entry;
}

std::optional<AppendLineKey> appendLineKey(std::string_view line, const MixerFlags& mixerType)
{
    if (mixerType.wem) {
        // Every line is examined under this rule, so even an empty one throws, for its missing
        // field 1.
        return wemLineKey(line, SplitQuotedFields(line));
    }
    // Tested on the raw line before it is split: a leading blank or quote means the line is passed
    // over, and a line shorter than 3 characters is no problem for substr.
    if (line.substr(0, 3) != "100") {
        return std::nullopt;
    }
    return sabreLineKey(line, SplitQuotedFields(line), mixerType.microNutrient);
}

} // namespace mixorder
