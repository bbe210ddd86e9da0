/*
 * Builds the user's texts about an export from the fields of an ExportResult. Optional parts
 * appear only when their list, count or text is not empty.
 */
#include "mixorder/core/exportresult.h"

#include "common/core/formatting.h"

#include <cmath>

namespace mixorder {

namespace {

std::string plural(std::size_t count, const char* noun)
{
    // Only nouns that take a plain "s" fit: 0 gives "0 orders", 1 gives "1 order".
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace

std::string passedOverMessage(const std::vector<OrderKey>& passedOver)
{
    if (passedOver.empty()) {
        return {};
    }
    return "These orders were not exported because they are not in the current view: " + invoiceList(passedOver);
}

std::string exportSummary(const ExportResult& result)
{
    std::string text = "Exported " + plural(static_cast<std::size_t>(result.ordersWritten), "order") + " (" +
                       common::formatIntegerGrouped(std::llround(result.poundsWritten)) + " lb)";
    for (std::size_t i = 0; i < result.files.size(); ++i) {
        // Two files read "to A and B".
        text += (i == 0 ? " to " : " and ") + result.files[i].string();
    }
    if (result.linesCarried > 0) {
        text += "; " + plural(result.linesCarried, "line") + " of the earlier file carried over";
    }
    // The carried lines belong to the first sentence, so its full stop waits until here; what
    // follows are sentences of their own.
    text += ".";
    if (!result.passedOver.empty()) {
        text += " Not exported (not in the current view): " + invoiceList(result.passedOver) + ".";
    }
    if (!result.unmarked.empty()) {
        text += " Not marked on the host: " + invoiceList(result.unmarked) + ".";
    }
    // Still empty when ExportRun passes this summary to finishRun, which comes before the problem
    // is read.
    if (!result.historyProblem.empty()) {
        text += " " + result.historyProblem;
    }
    return text;
}

} // namespace mixorder
