#pragma once

#include "common/core/textfile.h"
#include "mixorder/core/hostconnection.h"
#include "mixorder/core/orderwriter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mixorder {

// Deletes every "," of the text; nothing takes its place.
std::string StripCommas(std::string_view text);

// A host text as a field of a record: commas removed, line breaks and other control characters turned
// into blanks, so that a field can never split or add a record or a field.
std::string recordText(std::string_view text);

// A number fixed with `decimals` for a record: "." as decimal separator when the regional one is a
// comma, which would otherwise add a field.
std::string recordNumber(double value, int decimals);

// The Batch Size field's text as the feed order file carries it: five positions, the number
// right-aligned and blank-filled on the left (4000 gives " 4000"); a longer number is kept whole.
std::string batchSizeFieldText(int batchSize);

// The header-row values of an order that the feed order file uses, texts untrimmed as the copy holds them.
struct SabreOrderRow
{
    std::int64_t customer = 0; // HFCNO
    std::string customerName;  // HFCSNM
    std::string feedName;      // HFFEDN
    double loadSize = 0.0;     // HFLDSZ, tons (pounds with "LoadLbs")
    std::string instructions;  // HFINS1
    std::int64_t location = 0; // HFLC
    std::string address;       // HFADDR
    std::string farmLocation;  // HFFLOC
    std::string blend;         // HFBLEND
    std::string user;          // HFUSID
};

// One ingredient line of an order.
struct SabreLine
{
    std::string item;        // DFRITM
    std::string description; // DFDESC
    double formulaQty = 0.0; // DFQTY
    double orderQty = 0.0;   // DFTQTY
};

struct SabreSettings
{
    bool microNutrient = false;
    int weightFactor = 2000;       // 1 with "LoadLbs"
    int batchSize = 0;             // DefaultBatchSize
    bool updateBaseFormula = true; // "UpdateBaseFormula"

    double batchTons() const noexcept { return static_cast<double>(batchSize) / weightFactor; }
};

// Field 7: the blend id when there is one, else the first 20 characters of the feed name.
std::string sabreFormulaName(const SabreOrderRow& row);
// The "100" record: 37 fields, 36 commas.
std::string sabreHeaderRecord(const OrderExportContext& context, const SabreOrderRow& row,
                              const std::vector<SabreLine>& lines, const SabreSettings& settings);
// The "200" record of one line.
std::string sabreLineRecord(const SabreLine& line, const SabreSettings& settings);
// The header record followed by one line record per line.
std::vector<std::string> sabreOrderRecords(const OrderExportContext& context, const SabreOrderRow& row,
                                           const std::vector<SabreLine>& lines, const SabreSettings& settings);

// The current order of the header copy and the lines the line copy shows for it.
SabreOrderRow readSabreOrderRow(const ClientDataSet& headers);
std::vector<SabreLine> readSabreLines(ClientDataSet& lines);

// WriteSabreOrder for Repete, WEM Version 2 and (with its own fields) Micro Nutrient.
class SabreOrderWriter final : public OrderWriter
{
public:
    SabreOrderWriter(HostConnection& connection, SabreSettings settings);

    std::vector<std::string> orderRecords(const OrderExportContext& context) override;

private:
    HostConnection& m_connection;
    SabreSettings m_settings;
};

// The records of the current order written into `out` and flushed. Throws common::FileError when the
// stream fails; does not mark the order on the host.
void WriteSabreOrder(const OrderExportContext& context, HostConnection& connection, const SabreSettings& settings,
                     common::TextLineWriter& out);

} // namespace mixorder
