/*
 * Turns the current order into comma-separated text records, one "100" record and then a "200"
 * record for each ingredient line. SabreOrderWriter reads the header and line copies of the
 * connection into plain structs, and free functions format those without touching the host. The
 * header copy must therefore stand on the order, and the line copy show its lines, before
 * orderRecords is called. A field is known only by its position, which is why host texts lose
 * their commas on the way in.
 */
#include "mixorder/core/sabrewriter.h"

#include "common/core/textutil.h"

#include "common/core/formatting.h"
#include "common/core/regional.h"

#include <algorithm>

#include <array>

namespace mixorder {

namespace {

// The last field filled is f[31], so a header record ends in five empty fields, whose commas are
// still written.
constexpr std::size_t kHeaderFields = 37;

std::string joinFields(const std::array<std::string, kHeaderFields>& fields)
{
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            record += ',';
        }
        record += fields[i];
    }
    return record;
}

bool isControl(char c) noexcept
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// What a field of a record adds to the record: Trim(recordText(text)) in one pass, as it is done for
// every line of every order.
void appendRecordField(std::string& record, std::string_view text)
{
    // At either end a comma vanishes and a control character becomes a blank that Trim removes, so
    // both are dropped there like blanks. 0x7F lies above the blank and has to be named.
    const auto dropped = [](char c) { return c == ',' || c == 0x7F || static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && dropped(text[first])) {
        ++first;
    }
    while (end > first && dropped(text[end - 1])) {
        --end;
    }
    // Runs of ordinary bytes go over whole.
    std::size_t run = first;
    // run marks the first byte not yet copied. A comma or control character sends off the bytes
    // before it and moves run past itself: "A,B" gives "AB", while a tab between A and B gives "A
    // B".
    for (std::size_t i = first; i < end; ++i) {
        const char c = text[i];
        if (c == ',' || isControl(c)) {
            record.append(text.data() + run, i - run);
            if (c != ',') {
                record.push_back(' ');
            }
            run = i + 1;
        }
    }
    // The loop copies only up to the last special character; the tail after it is added here. A
    // text with nothing but dropped characters has end equal to first and adds nothing.
    record.append(text.data() + run, end - run);
}

} // namespace

// Control characters pass through unchanged; recordText is the function that blanks them.
std::string StripCommas(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c != ',') {
            result += c;
        }
    }
    return result;
}

std::string recordText(std::string_view text)
{
    // A line break (or another control character) from the host would split or forge a record.
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c != ',') {
            result.push_back(isControl(c) ? ' ' : c);
        }
    }
    return result;
}

std::string recordNumber(double value, int decimals)
{
    std::string text = common::formatFixed(value, decimals);
    // The records are separated by commas: a decimal comma would add a field.
    if (common::regional().decimalSeparator == ',') {
        // With a decimal comma, 1234.5 at two decimals changes from "1234,50" to "1234.50".
        std::replace(text.begin(), text.end(), ',', '.');
    }
    return text;
}

std::string batchSizeFieldText(int batchSize)
{
    return common::padLeft(common::formatInteger(batchSize), 5, ' ');
}

std::string sabreFormulaName(const SabreOrderRow& row)
{
    std::string name = common::Trim(recordText(row.blend));
    // The test comes after cleaning, so a blend of blanks or commas counts as none. The feed name
    // is cut to 20 characters before its commas go, so a name with a comma among them yields fewer
    // than 20; the customer name in f[5] is cleaned first and cut afterwards.
    if (name.empty()) {
        name = common::Trim(recordText(common::firstCharacters(row.feedName, 20)));
    }
    return name;
}

std::string sabreHeaderRecord(const OrderExportContext& context, const SabreOrderRow& row,
                              const std::vector<SabreLine>& lines, const SabreSettings& settings)
{
    // A load of 3.5 tons at factor 2000 is written as 7000.00; at factor 1 the load size goes in
    // as it is. Micro Nutrient ignores the load size and takes the sum of the order quantities, 0
    // without lines.
    double quantity = row.loadSize * settings.weightFactor;
    if (settings.microNutrient) {
        quantity = 0.0;
        for (const SabreLine& line : lines) {
            quantity += line.orderQty;
        }
    }

    // The strings start empty, so an index not assigned below stays an empty field. f[i] is field
    // i + 1 of the record.
    std::array<std::string, kHeaderFields> f;
    f[0] = "100";
    f[1] = common::Trim(recordText(context.orderReference));
    // Goes in without Trim, since the padding of the location belongs to the key text.
    f[2] = context.orderKeyText;
    f[3] = "1";
    f[4] = common::formatInteger(row.customer);
    f[5] = common::Trim(common::firstCharacters(recordText(row.customerName), 20));
    f[6] = sabreFormulaName(row);
    f[7] = common::Trim(recordText(row.feedName));
    f[8] = recordNumber(quantity, 2);
    f[9] = batchSizeFieldText(settings.batchSize);
    f[10] = context.orderDate;
    f[11] = context.deliveryDate;
    f[12] = context.deliveryDate;
    // The setting is written inverted: true gives "0".
    f[16] = settings.updateBaseFormula ? "0" : "1";
    f[22] = common::formatInteger(row.location);
    f[23] = common::Trim(recordText(row.user));
    f[24] = common::Trim(recordText(row.address));
    f[25] = common::Trim(recordText(row.farmLocation));
    f[29] = common::Trim(recordText(row.instructions));
    f[30] = common::Trim(recordText(context.FlushItem));
    f[31] = common::formatInteger(context.FlushQty);
    return joinFields(f);
}

std::string sabreLineRecord(const SabreLine& line, const SabreSettings& settings)
{
    std::string record;
    // An estimate only. The "200," and three more commas take 7 of the 24 characters, the numbers
    // share the rest, and a longer record simply grows.
    record.reserve(24 + line.item.size() + line.description.size());
    record += "200,";
    appendRecordField(record, line.item);
    record += ',';
    appendRecordField(record, line.description);
    record += ',';
    // The formula quantity is scaled to the batch, the order quantity below is not. A batch size
    // of 3000 at factor 2000 is 1.5 tons, so a formula quantity of 100 is written as 150.0000.
    record += recordNumber(line.formulaQty * settings.batchTons(), 4);
    record += ',';
    record += recordNumber(line.orderQty, 4);
    return record;
}

std::vector<std::string> sabreOrderRecords(const OrderExportContext& context, const SabreOrderRow& row,
                                           const std::vector<SabreLine>& lines, const SabreSettings& settings)
{
    std::vector<std::string> records;
    records.reserve(lines.size() + 1);
    records.push_back(sabreHeaderRecord(context, row, lines, settings));
    for (const SabreLine& line : lines) {
        records.push_back(sabreLineRecord(line, settings));
    }
    return records;
}

SabreOrderRow readSabreOrderRow(const ClientDataSet& headers)
{
    SabreOrderRow row;
    row.customer = headers.asInteger(headers.existingFieldIndex("HFCNO"));
    row.customerName = headers.asString(headers.existingFieldIndex("HFCSNM"));
    row.feedName = headers.asString(headers.existingFieldIndex("HFFEDN"));
    row.loadSize = headers.asFloat(headers.existingFieldIndex("HFLDSZ"));
    row.instructions = headers.asString(headers.existingFieldIndex("HFINS1"));
    row.location = headers.asInteger(headers.existingFieldIndex("HFLC"));
    row.address = headers.asString(headers.existingFieldIndex("HFADDR"));
    row.farmLocation = headers.asString(headers.existingFieldIndex("HFFLOC"));
    row.blend = headers.asString(headers.existingFieldIndex("HFBLEND"));
    row.user = headers.asString(headers.existingFieldIndex("HFUSID"));
    return row;
}

std::vector<SabreLine> readSabreLines(ClientDataSet& lines)
{
    std::vector<SabreLine> result;
    // With a closed line copy the order still gets its header record, but no line records.
    if (!lines.isOpen()) {
        return result;
    }
    // The columns are looked up once, ahead of the loop, and not again for each row.
    const int item = lines.existingFieldIndex("DFRITM");
    const int description = lines.existingFieldIndex("DFDESC");
    const int formulaQty = lines.existingFieldIndex("DFQTY");
    const int orderQty = lines.existingFieldIndex("DFTQTY");
    const int count = lines.visibleCount();
    result.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) {
        SabreLine line;
        line.item = lines.displayText(row, item);
        line.description = lines.displayText(row, description);
        line.formulaQty = quantityOf(lines.value(row, formulaQty));
        line.orderQty = quantityOf(lines.value(row, orderQty));
        result.push_back(std::move(line));
    }
    return result;
}

// The connection is kept by reference and must outlive the writer. The settings are a copy, so
// later changes to the caller's do not reach it.
SabreOrderWriter::SabreOrderWriter(HostConnection& connection, SabreSettings settings)
    : m_connection(connection), m_settings(settings)
{}

std::vector<std::string> SabreOrderWriter::orderRecords(const OrderExportContext& context)
{
    // C++ leaves open which of the two reads runs first, so neither may come to depend on the
    // other.
    return sabreOrderRecords(context, readSabreOrderRow(m_connection.FeedHdrData),
                             readSabreLines(m_connection.FeedDtlData), m_settings);
}

void WriteSabreOrder(const OrderExportContext& context, HostConnection& connection, const SabreSettings& settings,
                     common::TextLineWriter& out)
{
    SabreOrderWriter writer(connection, settings);
    // All records are built before the first is written, so an error while reading the order
    // leaves none of its lines in the output.
    out.writeLines(writer.orderRecords(context));
    out.flush();
}

} // namespace mixorder
