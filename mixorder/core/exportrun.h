#pragma once

#include "common/core/prompts.h"
#include "common/core/textfile.h"
#include "mixorder/core/exportfiles.h"
#include "mixorder/core/exportfileset.h"
#include "mixorder/core/exporthistory.h"
#include "mixorder/core/exportresult.h"
#include "mixorder/core/formulalist.h"
#include "mixorder/core/hostconnection.h"
#include "mixorder/core/hostprocedures.h"
#include "mixorder/core/mixorderstate.h"
#include "mixorder/core/orderexportcontext.h"
#include "mixorder/core/orderwriter.h"
#include "mixorder/core/selectionlist.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace mixorder {

// What the recovery of the export files asks the host through the connection: whether the orders that
// a run which was cut off wrote are marked. Lines of the main file are read by the mixer type's rules.
class HostMarkedOrders final : public MarkedOrders
{
public:
    HostMarkedOrders(HostConnection& connection, const MixerFlags& mixerType)
        : m_connection(connection), m_mixerType(mixerType)
    {}
    std::optional<bool> isMarked(const OrderKey& key) override;
    std::optional<bool> anyMarked(const std::vector<std::string>& lines) override;

private:
    HostConnection& m_connection;
    MixerFlags m_mixerType;
};

// The export run of the "&Export" button: writes the orders of the selection list into the files
// of the mixer type, marks each on the host once its records are in the file, and at the end gives
// the files their final names, reads the open orders again and empties the list. Every message goes
// through the prompts; the result tells the window (or the command line) how the run ended.
class ExportRun final
{
public:
    ExportRun(HostConnection& connection, MixorderState& state, SelectionList& selection, FormulaList& formulas,
              common::Prompts& prompts, ExportHistory& history);

    ExportResult run();

    // The state between runs, at start-up: finishes a run that was cut off and gives a file set aside
    // under its ".TMP" name its final name back, so that no later run can overwrite what it holds.
    // Tells the operator what it did; while another program holds the export lock (a run, or a window
    // that keeps a file set aside) it says so and changes nothing. False, after the message, when the
    // files could not be put in order (they disagree, or a file cannot be finished).
    bool recoverAtStartup();

    // A run syncs its files and marks the orders written since the last sync when this many are
    // waiting, or when the first of them has waited this long, and at its end. A group costs two
    // syncs (working files, journal) of a few milliseconds each, and on the demo host a commit that
    // writes every page its markings touched; a fast host writes 2,500 orders (about 50,000 lines) in
    // well under the time bound, so the count keeps those costs to a few percent of a run. It also
    // bounds the unit of work on the host (2,500 updates, one per order). Where writing an order takes
    // longer (the host is asked for each WEM and Micro Nutrient order), the time bound ends a group
    // first, so that written orders are marked within about a second.
    static constexpr std::size_t kGroupOrders = 2500;
    static constexpr std::chrono::milliseconds kGroupTime{500};

    // Where the run's files are created; tests hand in streams that fail.
    void setOutputOpener(ExportOutputOpener opener) { m_openOutput = std::move(opener); }

private:
    struct Files;
    struct Group;

    std::unique_ptr<OrderWriter> writerFor(const MixerFlags& mixerType) const;
    // Finishes or rolls back a run that was cut off (the lock held), telling the operator what it did.
    // False, after the message, when the files could not be put in order.
    bool putInOrder(const ExportFileSet& files);
    HistoryRunStart historyRunStart(const std::filesystem::path& mainFile) const;
    ExportResult runLocked(const ExportFileSet& files, OrderWriter& writer, const MixerFlags& mixerType);
    bool exportRow(int rowIndex, OrderWriter& writer, const MixerFlags& mixerType, Files& files, Group& group,
                   ExportResult& result);
    void markGroup(Files& files, Group& group, GroupMarker& marker, ExportResult& result);
    std::vector<std::string> carriedBytes(const std::vector<ExportFileNames>& names, ExportResult& result);
    void failed(const std::vector<std::filesystem::path>& finalNames, const std::exception& error,
                ExportResult& result);
    void endOfRun(const std::vector<OrderKey>& passedOver);

    HostConnection& m_connection;
    MixorderState& m_state;
    SelectionList& m_selection;
    FormulaList& m_formulas; // WEM: the formulas gathered since start-up
    common::Prompts& m_prompts;
    ExportHistory& m_history;
    ExportOutputOpener m_openOutput;
};

} // namespace mixorder
