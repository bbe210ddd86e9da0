/*
 * Converts field values between three forms: the host's values, single cells, and the typed
 * columns of a ColumnStore. Values enter through toCell, which checks them against the column
 * type, and literalOf turns such a cell into a filter literal; the functions ending in At read a
 * stored row back as a host value, text, number, date or time. All sides share one encoding: dates
 * are day numbers, times are seconds of the day, and time stamps are day number times
 * kSecondsPerDay plus those seconds. A value that does not fit ends in a DataSetError.
 */
#include "mixorder/core/valueconversion.h"

#include "common/core/formatting.h"
#include "common/core/regional.h"
#include "common/core/textutil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

namespace mixorder::copy {

namespace {

// Writes the shortest digits that read back as the same double, without an exponent: 0.1 gives
// "0.1" and 1e21 gives a 1 with 21 zeros. std::to_chars writes a point whatever the locale, so the
// regional separator is put in afterwards; with a comma, 2.5 becomes "2,5".
std::string formatReal(double value)
{
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) {
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    std::string text(buffer, result.ptr);
    const char separator = common::regional().decimalSeparator;
    std::replace(text.begin(), text.end(), '.', separator);
    return text;
}

// std::from_chars accepts a minus but no plus, so a leading plus is cut off first. The number must
// use up the whole trimmed text: "+12" gives 12, while "12a", an empty text and a number beyond 64
// bits give nothing.
std::optional<std::int64_t> parseInteger(std::string_view text) noexcept
{
    text = common::trimWhitespace(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Works like parseInteger, with a point as decimal separator whatever the regional setting. The
// fixed format stops at an exponent, so "1e5" leaves characters over and gives nothing, as does
// "1,5".
std::optional<double> parseReal(std::string_view text) noexcept
{
    text = common::trimWhitespace(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The month-first form with the regional separator is tried before the ISO form, so it wins for a
// text that both could read.
std::optional<common::Date> parseDate(std::string_view text)
{
    text = common::trimWhitespace(text);
    if (auto date = common::Date::parseMdy(text, common::regional().dateSeparator)) {
        return date;
    }
    return common::Date::parseIso(text);
}

std::optional<std::int64_t> parseTimestamp(std::string_view text)
{
    text = common::trimWhitespace(text);
    // The first blank or "T" ends the date. Without one, substr takes the whole text as the date
    // and the time stays at the default TimeOfDay.
    const auto blank = text.find_first_of(" T");
    const auto date = parseDate(text.substr(0, blank));
    std::optional<common::TimeOfDay> time = common::TimeOfDay{};
    if (blank != std::string_view::npos) {
        time = common::TimeOfDay::parseIso(common::trimWhitespace(text.substr(blank + 1)));
    }
    if (!date || !time) {
        return std::nullopt;
    }
    // Day 100 at 00:01:00 gives 100 * kSecondsPerDay + 60. The day number is widened before the
    // multiplication because the seconds of 25,000 days already exceed 32 bits.
    return std::int64_t{date->toDayNumber()} * kSecondsPerDay + time->toSeconds();
}

[[noreturn]] void misfit(const Column& column, const std::string& what)
{
    throw DataSetError("Field " + column.info.name + " cannot take " + what + ".");
}

std::optional<common::TimeOfDay> parseTime(std::string_view text)
{
    return common::TimeOfDay::parseIso(common::trimWhitespace(text));
}

// A text cell read by `parse`; DataSetError naming the value when it does not read.
template <typename Parse>
auto parsedText(const ColumnStore& store, const Column& column, std::uint32_t row, Parse parse, std::string_view what)
{
    // The parser gets the text as stored, while the message below quotes it through textAt, with
    // the blanks of a padded column. Nulls are not checked here; the callers return before they
    // get this far.
    if (const auto parsed = parse(store.pool.at(column.texts[row]))) {
        return *parsed;
    }
    throw DataSetError("The value '" + textAt(store, column, row) + "' of field " + column.info.name + " is not " +
                       std::string(what) + ".");
}

} // namespace

// Only std::monostate makes a null cell. An empty text is a value: a text column takes it, but a
// number column refuses it, because the parsers read nothing from it.
Cell toCell(const Column& column, const host::Value& value)
{
    Cell cell;
    if (std::holds_alternative<std::monostate>(value)) {
        return cell;
    }
    cell.null = false;
    const auto* integer = std::get_if<std::int64_t>(&value);
    const auto* real = std::get_if<double>(&value);
    const auto* text = std::get_if<std::string>(&value);
    const auto* date = std::get_if<common::Date>(&value);
    const auto* time = std::get_if<common::TimeOfDay>(&value);
    const std::string quoted = text ? "'" + *text + "'" : std::string();
    switch (column.info.type) {
    case host::ColumnType::Integer:
        if (integer) {
            // A double is taken only when it is whole: 3.0 gives 3, 3.5 is refused. The bound lies
            // just below the 64-bit limit of about 9.22e18, beyond which the cast is undefined; it
            // also stops infinity, and NaN already fails the comparison with itself.
            cell.integer = *integer;
        } else if (real && std::trunc(*real) == *real && std::fabs(*real) < 9.2e18) {
            cell.integer = static_cast<std::int64_t>(*real);
        } else if (const auto parsed = text ? parseInteger(*text) : std::nullopt) {
            cell.integer = *parsed;
        } else {
            misfit(column, text ? quoted + ", which is not a whole number" : "this value (a whole number is needed)");
        }
        return cell;
    case host::ColumnType::Decimal:
    case host::ColumnType::Float:
        if (integer) {
            // Whole numbers beyond 2^53 can be rounded here: 9007199254740993 becomes
            // 9007199254740992.
            cell.real = static_cast<double>(*integer);
        } else if (real) {
            cell.real = *real;
        } else if (const auto parsed = text ? parseReal(*text) : std::nullopt) {
            cell.real = *parsed;
        } else {
            misfit(column, text ? quoted + ", which is not a number" : "this value (a number is needed)");
        }
        return cell;
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        // Numbers, dates and times are not turned into text; a text column refuses them.
        if (!text) {
            misfit(column, "this value (a text is needed)");
        }
        // Padded columns keep their text without trailing blanks, and textAt fills them up again
        // on reading. Other columns keep trailing blanks as part of the value.
        cell.text = column.padded ? std::string(common::trimTrailingSpaces(*text)) : *text;
        return cell;
    case host::ColumnType::Date:
        // An invalid date object is refused like a value of a wrong type, so no day number is made
        // from it.
        if (date && date->isValid()) {
            cell.integer = date->toDayNumber();
        } else if (const auto parsed = text ? parseDate(*text) : std::nullopt) {
            cell.integer = parsed->toDayNumber();
        } else {
            misfit(column, text ? quoted + ", which is not a date" : "this value (a date is needed)");
        }
        return cell;
    case host::ColumnType::Time:
        if (time && time->isValid()) {
            cell.integer = time->toSeconds();
        } else if (const auto parsed = text ? parseTime(*text) : std::nullopt) {
            cell.integer = parsed->toSeconds();
        } else {
            misfit(column, text ? quoted + ", which is not a time" : "this value (a time is needed)");
        }
        return cell;
    case host::ColumnType::Timestamp:
        // A date alone counts as the start of its day. A time alone is refused, since it names no
        // day.
        if (date && date->isValid()) {
            cell.integer = std::int64_t{date->toDayNumber()} * kSecondsPerDay;
        } else if (const auto parsed = text ? parseTimestamp(*text) : std::nullopt) {
            cell.integer = *parsed;
        } else {
            misfit(column, text ? quoted + ", which is not a time stamp" : "this value (a time stamp is needed)");
        }
        return cell;
    }
    return cell;
}

// The storage decides here, not the column type, so date and time columns are compared as whole
// numbers. The cell has to come from toCell for the same column. Its null flag is not carried
// over, so a caller that cares about null must look at the cell itself.
FilterLiteral literalOf(const Column& column, const Cell& cell)
{
    FilterLiteral literal;
    switch (column.storage) {
    case Storage::Int64:
    case Storage::Int32:
        literal.kind = FilterLiteral::Kind::Integer;
        literal.integer = cell.integer;
        break;
    case Storage::Real:
        literal.kind = FilterLiteral::Kind::Real;
        literal.real = cell.real;
        break;
    case Storage::Text:
        literal.kind = FilterLiteral::Kind::Text;
        // Trailing blanks go even for columns that are not padded: "AB " gives the literal "AB".
        literal.text = std::string(common::trimTrailingSpaces(cell.text));
        break;
    }
    return literal;
}

// The array read must match the column type: ints for whole numbers and time stamps, smalls for
// dates and times, reals for decimals and floats. A time stamp comes back as text, an ISO date and
// time with a blank between them.
host::Value valueAt(const ColumnStore& store, const Column& column, std::uint32_t row)
{
    if (column.nulls[row]) {
        return std::monostate{};
    }
    switch (column.info.type) {
    case host::ColumnType::Integer:
        return column.ints[row];
    case host::ColumnType::Decimal:
    case host::ColumnType::Float:
        return column.reals[row];
    case host::ColumnType::Date:
        return common::Date::fromDayNumber(column.smalls[row]);
    case host::ColumnType::Time:
        return timeOfSeconds(column.smalls[row]);
    case host::ColumnType::Timestamp: {
        const std::int64_t stamp = column.ints[row];
        // The division has to round down for stamps before day 0: -1 must give day -1 and its last
        // second, where plain division would give day 0 and a negative time.
        const std::int64_t day = floorDiv(stamp, kSecondsPerDay);
        return common::Date::fromDayNumber(static_cast<int>(day)).toIso() + " " +
               timeOfSeconds(stamp - day * kSecondsPerDay).toIso();
    }
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        break;
    }
    return textAt(store, column, row);
}

// Does not look at the null flag; valueAt and stringAt do so before they call it.
std::string textAt(const ColumnStore& store, const Column& column, std::uint32_t row)
{
    // One allocation of the final width: the export reads every text cell of every order this way.
    const std::string_view stored = store.pool.at(column.texts[row]);
    // The column size is a minimum, not a limit: in a padded column of size 5, "AB" gets three
    // blanks, while a longer stored text stays whole. Widths count bytes.
    const std::size_t width =
        column.padded ? std::max(stored.size(), static_cast<std::size_t>(column.info.size)) : stored.size();
    std::string text;
    text.reserve(width);
    text.append(stored);
    text.resize(width, ' ');
    return text;
}

// Unlike valueAt, this gives reals the regional decimal separator and dates the form of
// formatMdyyyy. Null gives an empty string, which the caller cannot tell from an empty text in a
// column without padding.
std::string stringAt(const ColumnStore& store, const Column& column, std::uint32_t row)
{
    if (column.nulls[row]) {
        return {};
    }
    switch (column.info.type) {
    case host::ColumnType::Integer:
        return std::to_string(column.ints[row]);
    case host::ColumnType::Decimal:
    case host::ColumnType::Float:
        return formatReal(column.reals[row]);
    case host::ColumnType::Date:
        return common::formatMdyyyy(common::Date::fromDayNumber(column.smalls[row]));
    case host::ColumnType::Time:
        return timeOfSeconds(column.smalls[row]).toIso();
    case host::ColumnType::Timestamp: {
        const std::int64_t stamp = column.ints[row];
        const std::int64_t day = floorDiv(stamp, kSecondsPerDay);
        return common::formatMdyyyy(common::Date::fromDayNumber(static_cast<int>(day))) + " " +
               timeOfSeconds(stamp - day * kSecondsPerDay).toIso();
    }
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        break;
    }
    return textAt(store, column, row);
}

// Null reads as 0, the same as a stored zero; callers that need the difference must check the null
// flag.
std::int64_t integerAt(const ColumnStore& store, const Column& column, std::uint32_t row)
{
    if (column.nulls[row]) {
        return 0;
    }
    switch (column.info.type) {
    case host::ColumnType::Integer:
        return column.ints[row];
    case host::ColumnType::Decimal:
    case host::ColumnType::Float: {
        const double value = column.reals[row];
        // Written as a negated "less than" so that NaN, which fails every comparison, is refused
        // along with values too large for the cast.
        if (!(std::fabs(value) < 9.2e18)) {
            throw DataSetError("The value of field " + column.info.name + " is too large for a whole number.");
        }
        // The fraction is cut off towards zero, 2.7 to 2 and -2.7 to -2, whereas toCell refuses
        // such a value for a whole-number column.
        return static_cast<std::int64_t>(value);
    }
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        return parsedText(store, column, row, parseInteger, "a whole number");
    default:
        throw DataSetError("Field " + column.info.name + " holds dates or times, not numbers.");
    }
}

// Null gives 0.0, but an empty text that is not null throws, because parseReal finds no number in
// it.
double realAt(const ColumnStore& store, const Column& column, std::uint32_t row)
{
    if (column.nulls[row]) {
        return 0.0;
    }
    switch (column.info.type) {
    case host::ColumnType::Integer:
        return static_cast<double>(column.ints[row]);
    case host::ColumnType::Decimal:
    case host::ColumnType::Float:
        return column.reals[row];
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        return parsedText(store, column, row, parseReal, "a number");
    default:
        throw DataSetError("Field " + column.info.name + " holds dates or times, not numbers.");
    }
}

// Null gives a default Date. A time stamp loses its time of day, and a text is parsed anew on each
// call, so a text that is no date shows up as an error only when it is read.
common::Date dateAt(const ColumnStore& store, const Column& column, std::uint32_t row)
{
    if (column.nulls[row]) {
        return {};
    }
    switch (column.info.type) {
    case host::ColumnType::Date:
        return common::Date::fromDayNumber(column.smalls[row]);
    case host::ColumnType::Timestamp:
        return common::Date::fromDayNumber(static_cast<int>(floorDiv(column.ints[row], kSecondsPerDay)));
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        return parsedText(store, column, row, parseDate, "a date");
    default:
        throw DataSetError("Field " + column.info.name + " does not hold dates.");
    }
}

// Null gives a default TimeOfDay, the same value that parseTimestamp uses for a missing time.
common::TimeOfDay timeAt(const ColumnStore& store, const Column& column, std::uint32_t row)
{
    if (column.nulls[row]) {
        return {};
    }
    switch (column.info.type) {
    case host::ColumnType::Time:
        return timeOfSeconds(column.smalls[row]);
    case host::ColumnType::Timestamp: {
        const std::int64_t stamp = column.ints[row];
        // Taking away the whole days, rounded down, leaves 0 to kSecondsPerDay - 1 even for stamps
        // before day 0.
        return timeOfSeconds(stamp - floorDiv(stamp, kSecondsPerDay) * kSecondsPerDay);
    }
    case host::ColumnType::Char:
    case host::ColumnType::VarChar:
        return parsedText(store, column, row, parseTime, "a time");
    default:
        throw DataSetError("Field " + column.info.name + " does not hold times.");
    }
}

} // namespace mixorder::copy
