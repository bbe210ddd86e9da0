/*
 * Turns the current order of the header data set into records for a batching system: one quoted,
 * comma-separated batching line and, where needed, a formula line made of a header and ingredient
 * groups. orderRecords copies the header row and ingredient lines into plain structs, asks whether
 * the ration was changed and derives the formula name from the answer. The formula list may settle
 * on another name, so the formula is placed before the batching line that refers to it is built. A
 * new formula line waits in the writer until takeSecondFileLines fetches it; the next order
 * discards one that was not fetched.
 */
#include "mixorder/core/wemwriter.h"

#include "common/core/formatting.h"
#include "common/core/settingskeys.h"
#include "common/core/textutil.h"
#include "mixorder/core/openordersview.h"
#include "mixorder/core/sabrewriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace mixorder {

namespace {

// Names are at most this many characters where the host's feed names are cut.
constexpr std::size_t kNameCharacters = 20;

std::string trimmedText(std::string_view text)
{
    return common::Trim(wemText(text));
}

// The leading comma lets groups follow one another without a separator: item CORN, quantity 12 and
// an empty code give ,"CORN","12","".
std::string ingredientGroup(std::string_view item, std::string_view quantity, std::string_view code)
{
    return "," + wemField(item) + "," + wemField(quantity) + "," + wemField(code);
}

} // namespace

WemSettings readWemSettings(const common::IniFile& settings, int weightFactor)
{
    return WemSettings{settings.read(common::keys::Formulas), settings.read(common::keys::Capacity), weightFactor};
}

std::string wemText(std::string_view text)
{
    return common::controlsToBlanks(text);
}

std::string wemField(std::string_view value)
{
    return "\"" + wemText(value) + "\"";
}

std::string WemIngredientCode(std::string_view code)
{
    std::string padded(common::firstCharacters(code, 3));
    // Padding makes short codes comparable with the three-character entries below, so "HA" matches
    // "HA ". The max means resize can lengthen the text but not cut it.
    padded.resize(std::max<std::size_t>(padded.size(), 3), ' ');
    for (const std::string_view plain : {"HA ", "LI ", "LIF", "PL ", "BL ", "EL "}) {
        if (padded == plain) {
            return padded;
        }
    }
    for (const std::string_view premix : {"PHA", "PLI", "PPL", "P1 ", "PBL", "PEL"}) {
        if (padded == premix) {
            // "PHA" becomes "P HA", and "P1 " becomes "P 1 " with its padding blank kept.
            return "P " + padded.substr(1);
        }
    }
    return {};
}

std::string wemLineCode(const WemLine& line)
{
    const std::string drugCode = common::Trim(line.drugCode);
    // With code "D", a drug code "PHA" gives "P HA". An empty drug code, or "D" again, falls
    // through to the line's own code, and as "D" is in neither list the result is empty.
    if (common::Trim(line.code) == "D" && !drugCode.empty() && drugCode != "D") {
        return WemIngredientCode(common::firstCharacters(line.drugCode, 3));
    }
    return WemIngredientCode(line.code);
}

std::string changedFeedName(std::string_view feedName, std::int64_t invoice)
{
    const std::string name = trimmedText(feedName);
    const std::string number = common::formatInteger(invoice);
    if (common::characterCount(name) + number.size() <= kNameCharacters) {
        return name + number;
    }
    // Room left for the name: a six-character number leaves 14, so a 15-character name loses its
    // last character. The comparison avoids an unsigned wrap when the number alone fills the
    // limit. Trimming after the cut drops a blank at the cut, which can make the result shorter
    // than 20.
    const std::size_t keep = number.size() < kNameCharacters ? kNameCharacters - number.size() : 0;
    return common::Trim(common::firstCharacters(name, keep)) + number;
}

std::string wemFormulaName(const WemOrderRow& row, bool rationChanged)
{
    const std::string blend = trimmedText(row.blend);
    if (!blend.empty()) {
        return rationChanged ? blend + "-" + common::formatInteger(row.invoice) : blend;
    }
    // The unchanged feed name is cut before it is trimmed, so leading blanks count towards the 20
    // characters. A changed name already fits. The blend name above is not cut.
    const std::string feedName = rationChanged ? changedFeedName(row.feedName, row.invoice) : row.feedName;
    return trimmedText(common::firstCharacters(feedName, kNameCharacters));
}

bool writesFormula(const WemOrderRow& row, const WemSettings& settings)
{
    // Uses the same blank-blend test as wemFormulaName, so both agree on which orders are named
    // after their feed.
    return settings.formulas || trimmedText(row.blend).empty();
}

std::string wemFormulaHeader(std::string_view name, std::string_view description, std::string_view rationDate)
{
    return wemField(name) + "," + wemField(trimmedText(description)) + ",\"\"," + wemField(rationDate);
}

std::int64_t batchCapacityPounds(double batchCapacity, int weightFactor)
{
    const double pounds = batchCapacity * weightFactor;
    // Converting a NaN, an infinity or a value beyond the integer range would be undefined, so
    // these become 0, which makes wemIngredientText leave out the capacity group. The limit also
    // bounds the text below to 23 characters: sign, 15 digits, point and 6 decimals.
    if (!std::isfinite(pounds) || std::fabs(pounds) >= 1e15) {
        return 0;
    }
    // The host's decimals, not the binary noise of the product, decide a half: 1.00025 tons are
    // 2000.5 pounds, although the product comes out a hair below.
    char text[40];
    // A product a hair below 2001.5 is written as 2001.500000, read back as exactly 2001.5 and
    // rounded to 2002; without this step it would give 2001.
    const auto written = std::to_chars(std::begin(text), std::end(text), pounds, std::chars_format::fixed, 6);
    double decimal = pounds;
    std::from_chars(std::begin(text), written.ptr, decimal);
    return static_cast<std::int64_t>(std::nearbyint(decimal)); // the default rounding: halves to even
}

std::string wemIngredientText(const std::vector<WemLine>& lines, const OrderExportContext& context,
                              const WemOrderRow& row, const WemSettings& settings)
{
    // Groups keep a fixed order: ingredient lines as given, then flush, then capacity. With none
    // of them the text stays empty.
    std::string text;
    for (const WemLine& line : lines) {
        text += ingredientGroup(trimmedText(line.item), recordNumber(line.formulaQty, 4), wemLineCode(line));
    }
    const std::string flushItem = trimmedText(context.FlushItem);
    if (!flushItem.empty()) {
        // The flush code is fixed and does not pass through WemIngredientCode, which would return
        // an empty code for it.
        text += ingredientGroup(flushItem, common::formatInteger(context.FlushQty), "F 1");
    }
    if (settings.capacity) {
        const std::int64_t capacity = batchCapacityPounds(row.batchCapacity, settings.weightFactor);
        if (capacity > 0) {
            // The capacity group has no item: 2000 pounds gives ,"","2000","CAP".
            text += ingredientGroup("", common::formatInteger(capacity), "CAP");
        }
    }
    return text;
}

std::string wemOrderText(const WemOrderRow& row)
{
    // Empty parts keep their separators: invoice 1234, project P7 and instructions A, empty, B
    // give "1234-P7-A  B" with two blanks. Without instructions the outer trim leaves "1234-P7-".
    return common::Trim(common::formatInteger(row.invoice) + "-" + trimmedText(row.project) + "-" +
                        trimmedText(row.mixInstructions[0]) + " " + trimmedText(row.mixInstructions[1]) + " " +
                        trimmedText(row.mixInstructions[2]));
}

std::string wemBatchingLine(const OrderExportContext& context, const WemOrderRow& row, std::string_view formulaName,
                            const WemSettings& settings)
{
    // Fields 5, 7 and 8 are constant empty fields that keep the others in position. A load of 3
    // tons with a factor of 2000 is written as 6000 pounds; a factor of 1 passes the load size
    // through.
    return wemField(trimmedText(context.orderReference)) + "," + wemField(trimmedText(formulaName)) + "," +
           wemField(recordNumber(row.loadSize * settings.weightFactor, 4)) + "," +
           wemField(common::formatMdyy(row.deliveryDate)) + ",\"\"," + wemField(wemOrderText(row)) + ",\"\",\"\"";
}

WemOrderRow readWemOrderRow(const ClientDataSet& headers)
{
    // The struct holds its own copies, which orderRecords relies on: it overwrites HFFEDN in the
    // data set and still needs the earlier name for the formula name and the ration description.
    WemOrderRow row;
    row.invoice = headers.asInteger(headers.existingFieldIndex("HFINV"));
    row.feedName = headers.asString(headers.existingFieldIndex("HFFEDN"));
    row.blend = headers.asString(headers.existingFieldIndex("HFBLEND"));
    row.loadSize = headers.asFloat(headers.existingFieldIndex("HFLDSZ"));
    row.batchCapacity = headers.asFloat(headers.existingFieldIndex("HFBHSZ"));
    row.deliveryDate = headers.asDate(headers.existingFieldIndex("HFDLDT"));
    row.project = headers.asString(headers.existingFieldIndex("HFPROJECT"));
    row.mixInstructions = {headers.asString(headers.existingFieldIndex("HFMIXINS1")),
                           headers.asString(headers.existingFieldIndex("HFMIXINS2")),
                           headers.asString(headers.existingFieldIndex("HFMIXINS3"))};
    return row;
}

std::vector<WemLine> readWemLines(const ClientDataSet& lines)
{
    std::vector<WemLine> result;
    // A closed data set counts as an order without ingredient lines, so its formula can still hold
    // the flush and capacity groups.
    if (!lines.isOpen()) {
        return result;
    }
    const int item = lines.existingFieldIndex("DFRITM");
    const int formulaQty = lines.existingFieldIndex("DFQTY");
    const int code = lines.existingFieldIndex("DFCODE");
    const int drugCode = lines.existingFieldIndex("DFMS05");
    const int count = lines.visibleCount();
    result.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) {
        result.push_back(WemLine{lines.displayText(row, item), quantityOf(lines.value(row, formulaQty)),
                                 lines.displayText(row, code), lines.displayText(row, drugCode)});
    }
    return result;
}

std::string rationDescription(ClientDataSet& rations, const std::string& feedName)
{
    if (!rations.isOpen()) {
        return {};
    }
    // The filter stays on after the call, so the data set keeps showing just this feed's rows
    // until another filter replaces it.
    rations.setFilter(rationFilterText(feedName));
    rations.setFiltered(true);
    if (rations.isEmpty()) {
        return {};
    }
    rations.first();
    return rations.asString(rations.existingFieldIndex("FEDESC"));
}

// Connection and formula list are held by reference and must outlive the writer.
WemOrderWriter::WemOrderWriter(HostConnection& connection, FormulaList& formulas, WemSettings settings,
                               RationCheck rationCheck)
    : m_connection(connection), m_formulas(formulas), m_settings(settings), m_rationCheck(std::move(rationCheck))
{}

std::vector<std::string> WemOrderWriter::orderRecords(const OrderExportContext& context)
{
    m_secondFileLines.clear();
    ClientDataSet& headers = m_connection.FeedHdrData;
    const WemOrderRow row = readWemOrderRow(headers);
    const std::vector<WemLine> lines = readWemLines(m_connection.FeedDtlData);
    const OrderKey key = OrderKey::ofCurrentOrder(headers);

    // An empty check function counts as "not changed". The name passed is the one read before any
    // overwrite below.
    const bool changed = m_rationCheck && m_rationCheck(key, row.feedName);
    if (changed) {
        // The in-memory row only, so the grid shows the name the order's formula carries; the host
        // keeps the standard feed name.
        headers.setFieldValue(headers.existingFieldIndex("HFFEDN"),
                              host::Value{changedFeedName(row.feedName, row.invoice)});
    }
    std::string name = wemFormulaName(row, changed);

    // The list size before this order is what the catch block cuts back to. Building the batching
    // line can still throw after the formula has been added.
    const std::size_t listed = m_formulas.size();
    try {
        if (writesFormula(row, m_settings)) {
            // The ration of the order's own feed name, before any change.
            const std::string description = rationDescription(m_connection.RationHdrData, row.feedName);
            const std::string ingredients = wemIngredientText(lines, context, row, m_settings);
            // The header contains the formula name, so it is built anew for each name the list
            // tries. The ingredients do not depend on the name and are built once.
            const FormulaList::Placement placement = m_formulas.place(name, ingredients, [&](const std::string& tried) {
                return wemFormulaHeader(tried, description, context.rationDate);
            });
            name = placement.name;
            // Without an added entry there is no formula line to write, and the batching line
            // simply refers to the placed name.
            if (placement.added) {
                m_secondFileLines.push_back(m_formulas.entries()[*placement.added].line());
            }
        }
        return {wemBatchingLine(context, row, name, m_settings)};
    } catch (...) {
        // An order that gives no line leaves no formula behind for a later order to name.
        m_formulas.truncate(listed);
        m_secondFileLines.clear();
        throw;
    }
}

std::vector<std::string> WemOrderWriter::takeSecondFileLines()
{
    // Leaves the member empty, so a second call without a new order returns nothing.
    return std::exchange(m_secondFileLines, {});
}

} // namespace mixorder
