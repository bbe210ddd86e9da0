#include "mixorder/core/exportrun.h"

#include "common/core/formatting.h"
#include "common/core/hostsettings.h"
#include "common/core/settingskeys.h"
#include "common/core/tempname.h"
#include "mixorder/core/openordersview.h"
#include "mixorder/core/sabrewriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace mixorder {

namespace fs = std::filesystem;

namespace {

int field(const ClientDataSet& dataSet, std::string_view name)
{
    return dataSet.fieldByName(name).index();
}

std::int64_t dateNumber(const common::Date& date) noexcept
{
    return std::int64_t{date.year} * 10000 + date.month * 100 + date.day;
}

bool sameNameIgnoringCase(const fs::path& left, const fs::path& right)
{
    const std::string a = left.string();
    const std::string b = right.string();
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool fileExists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

// A rename that, like the one the export files were designed around, never replaces a file that
// is already there: replacing it would destroy an export that has not been taken up yet.
bool renameKeepingTarget(const fs::path& from, const fs::path& to)
{
    if (fileExists(to)) {
        return false;
    }
    std::error_code error;
    fs::rename(from, to, error);
    return !error;
}

void syncFolder(const fs::path& file) noexcept
{
    const fs::path folder = file.parent_path();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string withReason(const std::string& message, int error)
{
    return error != 0 ? message + ": " + std::strerror(error) : message;
}

class FileExportOutput final : public ExportOutput
{
public:
    explicit FileExportOutput(fs::path path) : m_path(std::move(path)) {}

    bool open()
    {
        errno = 0;
        m_out.open(m_path, std::ios::binary | std::ios::out | std::ios::trunc);
        return m_out.is_open();
    }

    std::ostream& stream() override { return m_out; }

    std::optional<std::uintmax_t> position() override
    {
        const auto at = m_out.tellp();
        if (at < 0) {
            return std::nullopt;
        }
        return static_cast<std::uintmax_t>(at);
    }

    void finish() override
    {
        errno = 0;
        m_out.flush();
        if (!m_out) {
            throw common::FileError(withReason("Unable to write to " + m_path.string(), errno));
        }
        m_out.close();
        if (m_out.fail()) {
            throw common::FileError(withReason("Unable to write to " + m_path.string(), errno));
        }
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int error = errno;
            if (fd >= 0) {
                ::close(fd);
            }
            throw common::FileError(withReason("Unable to write " + m_path.string() + " to disk", error));
        }
        ::close(fd);
    }

    void abandon(std::optional<std::uintmax_t> size) noexcept override
    {
        m_out.clear();
        m_out.close();
        if (size) {
            std::error_code ignored;
            fs::resize_file(m_path, *size, ignored);
        }
    }

private:
    fs::path m_path;
    std::ofstream m_out;
};

fs::path moveAsideAndLoad(const fs::path& path, std::vector<std::string>& list, bool& moved)
{
    list.clear();
    moved = false;
    const fs::path temp = common::TempNameOf(path);
    if (!fileExists(path)) {
        return temp;
    }
    moved = renameKeepingTarget(path, temp);
    list = common::readTextFile(temp);
    return temp;
}

} // namespace

std::optional<ExportFileSet> exportFileSet(const MixerFlags& mixerType, std::string_view exportFileSetting)
{
    if (mixerType.repete || mixerType.wemVersion2) {
        return ExportFileSet{fs::path(std::string(exportFileSetting)), std::nullopt};
    }
    const fs::path folder(common::Trim(exportFileSetting));
    if (mixerType.wem) {
        return ExportFileSet{folder / "BatchingOrders-ToWEM.csv", folder / "FormulasActive-ToWEM.csv"};
    }
    if (mixerType.microNutrient) {
        return ExportFileSet{folder / "Prodexp.dat", std::nullopt};
    }
    return std::nullopt;
}

fs::path MoveAsideAndLoad(const fs::path& path, std::vector<std::string>& list)
{
    bool moved = false;
    return moveAsideAndLoad(path, list, moved);
}

OrderExportContext orderExportContext(const ClientDataSet& headers, const MixerFlags& mixerType, int locsize,
                                      const std::string& orderReference)
{
    OrderExportContext context;
    const common::Date orderDate = headers.asDate(field(headers, "HFDATE"));
    context.invoiceText = common::formatIntegerPadded(headers.asInteger(field(headers, "HFINV")), 7);
    if (mixerType.microNutrient) {
        context.orderReference = orderReference;
        context.orderKeyText = context.invoiceText;
    } else {
        context.orderReference = common::formatYymmdd(orderDate) + context.invoiceText;
        context.orderKeyText =
            common::formatIntegerPadded(headers.asInteger(field(headers, "HFLC")), static_cast<std::size_t>(locsize)) +
            context.invoiceText;
    }
    context.orderDate = common::formatYyyymmdd(orderDate);
    context.deliveryDate = common::formatYyyymmdd(headers.asDate(field(headers, "HFDLDT")));
    context.rationDate = common::formatMdyy(headers.asDate(field(headers, "HFUDT")));
    return context;
}

void FeedHdrDataAfterRowRequest(const ClientDataSet& headers, OrderExportContext& context)
{
    context.FlushQty = 0;
    context.FlushItem = headers.asString(field(headers, "HFFLUSH"));
    if (!common::Trim(context.FlushItem).empty()) {
        const int quantity = field(headers, "HFFLUSHQTY");
        if (!headers.isNull(quantity)) {
            try {
                context.FlushQty = headers.asInteger(quantity);
            } catch (const DataSetError&) {
                context.FlushQty = 0;
            }
        }
    }
}

ExportOutputOpener fileOutputOpener()
{
    return [](const fs::path& path) -> std::unique_ptr<ExportOutput> {
        auto output = std::make_unique<FileExportOutput>(path);
        if (!output->open()) {
            return nullptr;
        }
        return output;
    };
}

ExportRun::ExportRun(HostConnection& connection, MixorderState& state, SelectionList& selection,
                     common::Prompts& prompts)
    : m_connection(connection), m_state(state), m_selection(selection), m_prompts(prompts),
      m_openOutput(fileOutputOpener())
{}

std::unique_ptr<OrderWriter> ExportRun::writerFor(const MixerFlags& mixerType) const
{
    if (mixerType.repete || mixerType.wemVersion2 || mixerType.microNutrient) {
        SabreSettings settings;
        settings.microNutrient = mixerType.microNutrient;
        settings.weightFactor = m_connection.WeightFactor();
        settings.batchSize = m_state.DefaultBatchSize();
        settings.updateBaseFormula = m_state.SettingsFile().read(common::keys::UpdateBaseFormula);
        return std::make_unique<SabreOrderWriter>(m_connection, settings);
    }
    return nullptr;
}

std::string ExportRun::mixRefer()
{
    const ClientDataSet& headers = m_connection.FeedHdrData;
    std::vector<host::ProcedureParam> params;
    try {
        const auto input = [](const char* name, std::int64_t value) {
            return host::ProcedureParam{name, host::ParamDirection::In, host::ColumnType::Integer, 0,
                                        host::Value{value}};
        };
        params = {
            host::ProcedureParam{"REFID", host::ParamDirection::Out, host::ColumnType::Integer, 0,
                                 host::Value{std::int64_t{0}}},
            input("ORCNO", headers.asInteger(field(headers, "HFCNO"))),
            input("ORINV", headers.asInteger(field(headers, "HFINV"))),
            input("ORDATE", dateNumber(headers.asDate(field(headers, "HFDATE")))),
            input("ORLC", headers.asInteger(field(headers, "HFLC"))),
        };
        host::HostDatabase* database = m_connection.database();
        if (database == nullptr) {
            throw host::HostError("Not connected to the host.");
        }
        database->callProcedure(common::DataLibrary, "MIXREFER", params);
    } catch (const common::Error& error) {
        m_prompts.showMessage(std::string("Problems executing MIXREFER Stored Procedure \n") + error.what());
        return {};
    }
    const host::Value& refid = params[0].value;
    if (const auto* integer = std::get_if<std::int64_t>(&refid)) {
        return common::formatInteger(*integer);
    }
    if (const auto* real = std::get_if<double>(&refid)) {
        return common::formatInteger(static_cast<std::int64_t>(*real));
    }
    if (const auto* text = std::get_if<std::string>(&refid)) {
        return common::Trim(*text);
    }
    return common::formatInteger(0);
}

bool ExportRun::exportRow(int rowIndex, OrderWriter& writer, const MixerFlags& mixerType, common::TextLineWriter& out,
                          ExportOutput& output, std::optional<std::uintmax_t>& committed)
{
    ClientDataSet& headers = m_connection.FeedHdrData;
    const SelectionList::Row& row = m_selection.row(rowIndex);
    using K = SelectionKeyColumns;
    const std::vector<host::Value> key{row[K::customer], row[K::invoice], row[K::location], row[K::date]};
    bool found = false;
    try {
        found = headers.isOpen() && headers.findKey(key);
    } catch (const DataSetError&) {
        found = false; // a row whose cells are no key (an empty row) names no order
    }
    if (!found) {
        return false;
    }

    const std::string reference = mixerType.microNutrient ? mixRefer() : std::string();
    OrderExportContext context = orderExportContext(headers, mixerType, m_connection.locsize(), reference);
    FeedHdrDataAfterRowRequest(headers, context);
    out.writeLines(writer.orderRecords(context));
    // The order is marked only once its records have reached the file: a write that fails leaves
    // it open on the host, so it is offered again instead of being lost.
    out.flush();
    committed = output.position();
    Interfacemark(m_connection);
    headers.deleteRecord();
    return true;
}

void ExportRun::endOfRun()
{
    m_selection.clearRows();
    try {
        m_connection.FeedHdrOpen();
    } catch (const common::Error&) {
        // FeedHdrOpen has shown its own message; the list is emptied all the same.
    }
    m_selection.FeedHdrOpened();
    try {
        m_selection.removeAll();
    } catch (const common::Error& error) {
        m_prompts.showMessage(error.what());
    }
}

ExportResult ExportRun::btExportClick()
{
    ExportResult result;
    if (m_state.DefaultBatchSize() == 0) {
        m_prompts.showMessage("Batch Size Must be set before Exporting.");
        result.outcome = ExportOutcome::BatchSizeMissing;
        return result;
    }

    const MixerFlags mixerType = m_state.mixerType();
    const std::string exportFile = m_state.SettingsFile().read(common::keys::ExportFile);
    const std::optional<ExportFileSet> files = exportFileSet(mixerType, exportFile);
    const std::unique_ptr<OrderWriter> writer = writerFor(mixerType);
    if (!files || !writer) {
        m_prompts.showMessage("The mixer type " + std::to_string(m_state.expType()) +
                              " has no export in this version. Choose Repete, Micro Nutrient or WEM Version 2 in the "
                              "setup.");
        return result;
    }
    const fs::path& mainFile = files->mainFile;
    if (sameNameIgnoringCase(common::TempNameOf(mainFile), mainFile)) {
        m_prompts.showMessage("The export file \"" + mainFile.string() +
                              "\" ends in \".TMP\", the name an export file has while it is written, so it "
                              "cannot be set aside. Choose another export file in the setup.");
        return result;
    }

    std::vector<std::string> WorkVals;
    bool movedAside = false;
    fs::path tempFile;
    try {
        tempFile = moveAsideAndLoad(mainFile, WorkVals, movedAside);
    } catch (const common::Error& error) {
        m_prompts.showMessage(error.what());
        if (movedAside) {
            renameKeepingTarget(common::TempNameOf(mainFile), mainFile);
        }
        result.outcome = ExportOutcome::FilesNotOpened;
        return result;
    }
    const std::unique_ptr<ExportOutput> output = m_openOutput(tempFile);
    if (!output) {
        m_prompts.showMessage("Error Accessing " + tempFile.string());
        // The file set aside goes back under its own name at once, so no later run can overwrite it.
        if (movedAside) {
            renameKeepingTarget(tempFile, mainFile);
        }
        result.outcome = ExportOutcome::FilesNotOpened;
        return result;
    }

    std::vector<std::string>& AppendLines = m_state.AppendLines();
    common::TextLineWriter out(output->stream(), tempFile);
    std::optional<std::uintmax_t> committed = 0;
    bool carriedOver = false;
    try {
        out.writeLines(AppendLines);
        out.writeLines(WorkVals);
        out.flush();
        committed = output->position();
        AppendLines.clear();
        WorkVals.clear();
        carriedOver = true;
        reopenHeaderCopy(m_connection);

        for (int rowIndex = 1; rowIndex < m_selection.rowCount(); ++rowIndex) {
            if (exportRow(rowIndex, *writer, mixerType, out, *output, committed)) {
                ++result.ordersWritten;
            }
        }
        output->finish();
    } catch (const common::Error& error) {
        if (!carriedOver) {
            // The lines carried over live only here now; the next run writes them first.
            AppendLines.insert(AppendLines.end(), WorkVals.begin(), WorkVals.end());
        }
        output->abandon(committed);
        m_prompts.showMessage(error.what());
        result.outcome = ExportOutcome::Failed;
        return result;
    }

    if (renameKeepingTarget(tempFile, mainFile)) {
        syncFolder(mainFile);
        result.files.push_back(mainFile);
    } else {
        m_prompts.showMessage("The export file " + mainFile.string() +
                              " appeared while the orders were written; the orders of this run are in " +
                              tempFile.string() + ".");
        result.files.push_back(tempFile);
    }
    endOfRun();
    result.outcome = ExportOutcome::Completed;
    return result;
}

} // namespace mixorder
