#pragma once

#include "common/core/date.h"
#include "common/core/inifile.h"
#include "mixorder/core/formulalist.h"
#include "mixorder/core/hostconnection.h"
#include "mixorder/core/orderkey.h"
#include "mixorder/core/orderwriter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mixorder {

struct WemSettings
{
    bool formulas = true;    // "Formulas": blend orders get formula lines too
    bool capacity = false;   // "Capacity": formulas end with the batch capacity group
    int weightFactor = 2000; // 1 with "LoadLbs"
};

// "Formulas" and "Capacity" of the settings file, with the connection's weight factor.
WemSettings readWemSettings(const common::IniFile& settings, int weightFactor);

// Whether the host (ORDEQRAT) finds the order's ration changed from the standard ration of its feed
// name (HFFEDN as the copy holds it, untrimmed). The host call shows its own message when it fails
// and then answers false.
using RationCheck = std::function<bool(const OrderKey& key, const std::string& feedName)>;

// The header-row values of an order that the WEM files use, texts untrimmed as the copy holds them.
struct WemOrderRow
{
    std::int64_t invoice = 0;                     // HFINV
    std::string feedName;                         // HFFEDN
    std::string blend;                            // HFBLEND
    double loadSize = 0.0;                        // HFLDSZ, tons (pounds with "LoadLbs")
    double batchCapacity = 0.0;                   // HFBHSZ, tons (pounds with "LoadLbs")
    common::Date deliveryDate;                    // HFDLDT
    std::string project;                          // HFPROJECT
    std::array<std::string, 3> mixInstructions{}; // HFMIXINS1 to HFMIXINS3
};

// One ingredient line of an order.
struct WemLine
{
    std::string item;        // DFRITM
    double formulaQty = 0.0; // DFQTY
    std::string code;        // DFCODE
    std::string drugCode;    // DFMS05
};

// A host text as a WEM field value: line breaks and other control characters become blanks, so a
// value can never end its record; everything else, a double quote too, stays as it is.
std::string wemText(std::string_view text);
// A value between double quotes (the value unchanged but for wemText).
std::string wemField(std::string_view value);

// The WEM code of a three-character ingredient code (a shorter code is padded with blanks): HA, LI,
// LIF, PL, BL, EL as they are; PHA, PLI, PPL, P1, PBL, PEL as "P", a blank and the other two
// characters; any other code gives an empty code.
std::string WemIngredientCode(std::string_view code);
// The code of a line: a drug line (code "D") with a drug code other than empty or "D" takes the WEM
// code of its first three characters; every other line the WEM code of its own code.
std::string wemLineCode(const WemLine& line);

// The feed name of an order whose ration is changed: the trimmed feed name followed by the invoice
// number, within 20 characters (the feed name is cut to make room).
std::string changedFeedName(std::string_view feedName, std::int64_t invoice);
// The formula name: the trimmed blend id (followed by "-" and the invoice number when the ration is
// changed), or the first 20 characters of the feed name, trimmed.
std::string wemFormulaName(const WemOrderRow& row, bool rationChanged);
// Whether the order's formula goes into the formulas file: always for a feed-name formula, for a
// blend only with "Formulas".
bool writesFormula(const WemOrderRow& row, const WemSettings& settings);

// The four header fields of a formula line: name, ration description (trimmed), empty, ration date.
std::string wemFormulaHeader(std::string_view name, std::string_view description, std::string_view rationDate);
// The batch capacity in pounds, HFBHSZ x WeightFactor rounded to an integer, halves to the even one.
std::int64_t batchCapacityPounds(double batchCapacity, int weightFactor);
// The ingredient groups: one per line (item, formula quantity, code), the flush group when the order
// has a flush product, the capacity group when "Capacity" is on and the capacity is above 0.
std::string wemIngredientText(const std::vector<WemLine>& lines, const OrderExportContext& context,
                              const WemOrderRow& row, const WemSettings& settings);
// Field 6 of the batching line: invoice, project and the three mixing instructions.
std::string wemOrderText(const WemOrderRow& row);
// The batching line: 8 quoted fields.
std::string wemBatchingLine(const OrderExportContext& context, const WemOrderRow& row, std::string_view formulaName,
                            const WemSettings& settings);

// The current order of the header copy, the lines the line copy shows for it, and the description
// of its ration (the ration copy is positioned on the feed name; empty when it has no row for it).
WemOrderRow readWemOrderRow(const ClientDataSet& headers);
std::vector<WemLine> readWemLines(const ClientDataSet& lines);
std::string rationDescription(ClientDataSet& rations, const std::string& feedName);

// WriteWemOrder: compares the order with its ration, places its formula in the formula list and
// gives its batching line. The formula line of a formula the order added is taken after it with
// takeSecondFileLines; the run writes it first, so no batching line names a formula no file holds.
class WemOrderWriter final : public OrderWriter
{
public:
    WemOrderWriter(HostConnection& connection, FormulaList& formulas, WemSettings settings, RationCheck rationCheck);

    std::vector<std::string> orderRecords(const OrderExportContext& context) override;
    std::vector<std::string> takeSecondFileLines() override;

private:
    HostConnection& m_connection;
    FormulaList& m_formulas;
    WemSettings m_settings;
    RationCheck m_rationCheck;
    std::vector<std::string> m_secondFileLines;
};

} // namespace mixorder
