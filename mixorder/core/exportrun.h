#pragma once

#include "common/core/prompts.h"
#include "common/core/textfile.h"
#include "mixorder/core/hostconnection.h"
#include "mixorder/core/mixorderstate.h"
#include "mixorder/core/orderwriter.h"
#include "mixorder/core/selectionlist.h"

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

// The files a run writes for a mixer type.
struct ExportFileSet
{
    std::filesystem::path mainFile;
    std::optional<std::filesystem::path> secondFile; // WEM: the formulas file
};

// Repete and WEM Version 2: the setting itself, untrimmed. WEM and Micro Nutrient: the trimmed setting
// is a folder and the fixed file names are joined to it. Nothing for other mixer types.
std::optional<ExportFileSet> exportFileSet(const MixerFlags& mixerType, std::string_view exportFileSetting);

// Empties `list`; when a file exists under `path`, renames it to its temporary name and loads that
// file's lines into `list`. Returns the temporary name. Throws common::FileError when the file set
// aside cannot be read.
std::filesystem::path MoveAsideAndLoad(const std::filesystem::path& path, std::vector<std::string>& list);

// The OrderExportContext of the current order of the header copy; `orderReference` is the REFID
// text for Micro Nutrient (see MIXREFER), ignored for the other types.
OrderExportContext orderExportContext(const ClientDataSet& headers, const MixerFlags& mixerType, int locsize,
                                      const std::string& orderReference = {});
// Sets FlushItem and FlushQty of the context from the current order.
void FeedHdrDataAfterRowRequest(const ClientDataSet& headers, OrderExportContext& context);

// A file a run writes under its temporary name.
class ExportOutput
{
public:
    virtual ~ExportOutput() = default;
    virtual std::ostream& stream() = 0;
    // Bytes handed on so far, after a flush; nothing when the stream cannot tell.
    virtual std::optional<std::uintmax_t> position() = 0;
    // Flushes, syncs the file to disk and closes it. Throws common::FileError.
    virtual void finish() = 0;
    // After a write error: cuts the file back to `size` bytes when given and closes it; never throws.
    virtual void abandon(std::optional<std::uintmax_t> size) noexcept = 0;
};

// Creates (or empties) the file for writing; nothing when it cannot be created (errno tells why).
using ExportOutputOpener = std::function<std::unique_ptr<ExportOutput>(const std::filesystem::path&)>;
ExportOutputOpener fileOutputOpener();

enum class ExportOutcome
{
    Completed,        // every listed order that was found is in the file, which has its final name
    BatchSizeMissing, // refused: move the focus to the Batch Size field
    Refused,          // refused before anything changed (unusable file name, unknown mixer type)
    FilesNotOpened,   // a file could not be created; the files set aside have their final names again
    Failed,           // a write (or the host) failed mid-run; the files keep their temporary names
};

struct ExportResult
{
    ExportOutcome outcome = ExportOutcome::Refused;
    std::vector<std::filesystem::path> files; // where the files of a complete run are now
    int ordersWritten = 0;
};

// The export run of the "&Export" button: writes the orders of the selection list into the files
// of the mixer type, marks each on the host once its records are in the file, and at the end gives
// the files their final names, reads the open orders again and empties the list. Every message goes
// through the prompts; the result tells the window (or the command line) how the run ended.
class ExportRun final
{
public:
    ExportRun(HostConnection& connection, MixorderState& state, SelectionList& selection, common::Prompts& prompts);

    ExportResult btExportClick();

    // Where the run's files are created; tests hand in streams that fail.
    void setOutputOpener(ExportOutputOpener opener) { m_openOutput = std::move(opener); }

private:
    std::unique_ptr<OrderWriter> writerFor(const MixerFlags& mixerType) const;
    std::string mixRefer();
    bool exportRow(int rowIndex, OrderWriter& writer, const MixerFlags& mixerType, common::TextLineWriter& out,
                   ExportOutput& output, std::optional<std::uintmax_t>& committed);
    void endOfRun();

    HostConnection& m_connection;
    MixorderState& m_state;
    SelectionList& m_selection;
    common::Prompts& m_prompts;
    ExportOutputOpener m_openOutput;
};

} // namespace mixorder
