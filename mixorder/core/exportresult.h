#pragma once

#include "mixorder/core/orderkey.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace mixorder {

enum class ExportOutcome
{
    Completed,        // every listed order that was found is in the file, which has its final name
    BatchSizeMissing, // refused: move the focus to the Batch Size field
    Refused,          // refused before anything changed (unusable file name, unknown mixer type, another run)
    FilesNotOpened,   // a file could not be created; the files set aside have their final names again
    Failed,           // a write (or the host) failed mid-run; the orders written before are in the files
};

struct ExportResult
{
    ExportOutcome outcome = ExportOutcome::Refused;
    std::vector<std::filesystem::path> files; // where the files of the run are now
    int ordersWritten = 0;
    // Orders written into the file whose marking on the host failed: they will be offered again.
    std::vector<OrderKey> unmarked;
    // Listed orders the run passed over because the current view does not hold them; they stay open.
    std::vector<OrderKey> passedOver;
    double poundsWritten = 0;     // the loads of the orders written, as they are marked on the host
    std::size_t linesCarried = 0; // lines of an earlier file (or of the append data) written first
    std::string historyProblem;   // why the export history did not record the run; empty when it did
};

// "These orders were not exported because they are not in the current view: 1234, 1240" (empty when
// the run passed over none).
std::string passedOverMessage(const std::vector<OrderKey>& passedOver);

// What a completed run did, for the status bar and the command line: orders, pounds, files, the lines
// carried over from an earlier file and the orders passed over.
std::string exportSummary(const ExportResult& result);

} // namespace mixorder
