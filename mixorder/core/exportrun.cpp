#include "mixorder/core/exportrun.h"

#include "common/core/checksum.h"
#include "common/core/filesafety.h"
#include "common/core/formatting.h"
#include "mixorder/core/appenddata.h"
#include "mixorder/core/hostprocedures.h"
#include "mixorder/core/openordersview.h"
#include "mixorder/core/sabrewriter.h"
#include "mixorder/core/wemwriter.h"

#include <unistd.h>

#include <cerrno>

namespace mixorder {

namespace fs = std::filesystem;

std::optional<bool> HostMarkedOrders::isMarked(const OrderKey& key)
{
    return isMarkedOnHost(m_connection, key);
}

std::optional<bool> HostMarkedOrders::anyMarked(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        std::optional<AppendLineKey> key;
        try {
            key = appendLineKey(line, m_mixerType);
        } catch (const common::Error&) {
            return std::nullopt;
        }
        if (!key) {
            continue; // a line record of the order before
        }
        const std::optional<std::int64_t> marked =
            markedOrderCount(m_connection, key->invoice, key->date, key->customer, key->location);
        if (marked != 0) {
            return marked ? std::optional<bool>(true) : std::nullopt;
        }
    }
    return false;
}

ExportRun::ExportRun(HostConnection& connection, MixorderState& state, SelectionList& selection, FormulaList& formulas,
                     common::Prompts& prompts, ExportHistory& history)
    : m_connection(connection), m_state(state), m_selection(selection), m_formulas(formulas), m_prompts(prompts),
      m_history(history), m_openOutput(fileOutputOpener())
{}

std::unique_ptr<OrderWriter> ExportRun::writerFor(const MixerFlags& mixerType) const
{
    if (mixerType.repete || mixerType.wemVersion2 || mixerType.microNutrient) {
        SabreSettings settings;
        settings.microNutrient = mixerType.microNutrient;
        settings.weightFactor = m_connection.WeightFactor();
        settings.batchSize = m_state.DefaultBatchSize();
        settings.updateBaseFormula = m_state.UpdateBaseFormula();
        return std::make_unique<SabreOrderWriter>(m_connection, settings);
    }
    if (mixerType.wem) {
        return std::make_unique<WemOrderWriter>(m_connection, m_formulas,
                                                readWemSettings(m_state.SettingsFile(), m_connection.WeightFactor()),
                                                [this](const OrderKey& key, const std::string& feedName) {
                                                    return rationChanged(m_connection, m_prompts, key, feedName);
                                                });
    }
    return nullptr;
}

// The open files of a run: the working files (main first), the bytes appended to each, the journal,
// and the earlier files set aside whose lines they carry over.
struct ExportRun::Files
{
    std::vector<ExportFileNames> names;
    std::vector<std::unique_ptr<ExportOutput>> outputs;
    std::vector<std::uint64_t> lengths;
    std::unique_ptr<ExportJournal> journal;
    std::vector<std::optional<SetAsideFile>> earlier;
    std::size_t ordersJournaled = 0;

    void append(std::size_t file, std::string_view bytes)
    {
        outputs[file]->append(bytes);
        lengths[file] += bytes.size();
    }
    void syncWorkingFiles()
    {
        for (const auto& output : outputs) {
            output->sync();
        }
    }
};

// The orders written since the working files were last synced; they are marked together.
struct ExportRun::Group
{
    std::vector<JournalOrder> orders;
    std::vector<Marking> markings;
    std::chrono::steady_clock::time_point started;

    bool due() const
    {
        return orders.size() >= kGroupOrders ||
               (!orders.empty() && std::chrono::steady_clock::now() - started >= kGroupTime);
    }
};

bool ExportRun::recoverAtStartup()
{
    const std::string exportFile = m_state.exportFileSetting();
    const std::optional<ExportFileSet> files = exportFileSet(m_state.mixerType(), exportFile, m_state.programFolder());
    if (!files || common::Trim(exportFile).empty() || unusableFileSet(*files)) {
        return true; // the run says what is wrong with the setting when it is tried
    }
    if (m_state.appendTakenFromSetAside()) {
        return true; // this program holds the files set aside; its run puts them in order
    }
    try {
        const ExportLock::Scope lock = m_state.exportLock().enter(files->mainFile, m_state.lockHolder());
        if (!lock.held()) {
            // A run is writing the files, or a window keeps one of them set aside to append to.
            m_prompts.showMessage(lock.inUse() + ", so its files are left as they are.");
            return true;
        }
        return putInOrder(*files);
    } catch (const common::Error& error) {
        m_prompts.showMessage(error.what());
        return false;
    }
}

bool ExportRun::putInOrder(const ExportFileSet& files)
{
    try {
        HostMarkedOrders host(m_connection, m_state.mixerType());
        // A file this program set aside to append to stays aside: the mixer must not take it meanwhile.
        const ExportRecovery recovery = recoverExportFiles(files.all(), &host, m_state.appendTakenFromSetAside());
        m_history.recoverCutOffRuns(files.mainFile, files.all(), recovery, historyRunStart(files.mainFile));
        if (!recovery.finished.empty() || !recovery.keptEarlier.empty()) {
            m_prompts.showMessage(recovery.message());
        }
        return true;
    } catch (const common::Error& error) {
        m_prompts.showMessage(error.what());
        return false;
    }
}

HistoryRunStart ExportRun::historyRunStart(const fs::path& mainFile) const
{
    const common::HostSettings& host = m_connection.hostSettings();
    return HistoryRunStart{host.systemName, host.dataLibrary, m_state.expType(), mainFile};
}

bool ExportRun::exportRow(int rowIndex, OrderWriter& writer, const MixerFlags& mixerType, Files& files, Group& group,
                          ExportResult& result)
{
    ClientDataSet& headers = m_connection.FeedHdrData;
    const std::optional<OrderKey>& listed = m_selection.orderKey(rowIndex);
    if (!listed) {
        return false; // the empty row of an empty list
    }
    // The writer reads the order as the current record of the header copy, and the line copy shows
    // its lines once that record is current.
    if (!headers.isOpen() || !headers.findKey(listed->indexValues())) {
        result.passedOver.push_back(*listed);
        return false;
    }

    const OrderKey& key = *listed;
    std::vector<std::string> pieces(files.outputs.size());
    try {
        const std::string reference = mixerType.microNutrient ? mixRefer(m_connection, m_prompts, key) : std::string();
        OrderExportContext context = orderExportContext(headers, mixerType, m_connection.locsize(), reference);
        readFlushFields(headers, context);
        for (const std::string& record : writer.orderRecords(context)) {
            common::appendTextLine(record, pieces.front());
        }
        if (pieces.size() > 1) {
            for (const std::string& line : writer.takeSecondFileLines()) {
                common::appendTextLine(line, pieces[1]);
            }
        }
    } catch (const common::Error& error) {
        // Nothing of this order is written or marked; what the run wrote before it is kept.
        throw common::Error("The order " + key.describe() + " cannot be exported: " + error.what());
    }
    JournalOrder order{key, files.lengths, {}, {}};
    // A formula goes into its file before the batching line that names it.
    for (std::size_t i = pieces.size(); i-- > 0;) {
        files.append(i, pieces[i]);
    }
    order.after = files.lengths;
    for (const std::string& piece : pieces) {
        order.checksums.push_back(common::crc32Of(piece));
    }
    if (group.orders.empty()) {
        group.started = std::chrono::steady_clock::now();
    }
    group.orders.push_back(std::move(order));
    group.markings.push_back(Marking{key, loadInPounds(m_connection)});
    headers.deleteRecord();
    return true;
}

// The orders of the group are marked only once their records and the journal entries that find them
// are on disk: a run cut off at any point, even by a power cut, keeps an order in its file exactly
// when the host has it marked.
void ExportRun::markGroup(Files& files, Group& group, GroupMarker& marker, ExportResult& result)
{
    if (group.orders.empty()) {
        return;
    }
    files.syncWorkingFiles();
    files.journal->orders(group.orders);
    files.journal->sync();
    std::vector<OrderKey> keys;
    std::vector<double> pounds;
    for (const Marking& marking : group.markings) {
        keys.push_back(marking.key);
        pounds.push_back(marking.loadInPounds);
    }
    m_history.ordersWritten(keys, pounds);
    const std::vector<bool> marked = marker.mark(group.markings);
    m_history.ordersMarked(marked);
    files.journal->settled(files.ordersJournaled, marked);
    files.ordersJournaled += group.orders.size();
    for (std::size_t k = 0; k < marked.size(); ++k) {
        if (!marked[k]) {
            result.unmarked.push_back(group.markings[k].key);
        }
        result.poundsWritten += group.markings[k].loadInPounds;
    }
    result.ordersWritten += static_cast<int>(group.orders.size());
    group.orders.clear();
    group.markings.clear();
}

void ExportRun::failed(const std::vector<fs::path>& finalNames, const std::exception& error, ExportResult& result)
{
    result.outcome = ExportOutcome::Failed;
    std::string message = error.what();
    try {
        HostMarkedOrders host(m_connection, m_state.mixerType());
        const ExportRecovery recovery = recoverExportFiles(finalNames, &host);
        result.files = recovery.finished;
        if (!recovery.finished.empty()) {
            message += "\nThe " + std::to_string(result.ordersWritten) + " order(s) written before the error are in " +
                       recovery.finished.front().string() + ".";
        }
        m_history.finishRun(kOutcomeFailed, message, recovery.finished, recovery.kept);
    } catch (const common::Error& recoveryError) {
        message += "\n" + std::string(recoveryError.what()) + "\nThe orders written so far are kept in " +
                   exportFileNames(finalNames.front()).working.string() +
                   "; the next export, or the next start of the program, puts them in place.";
        // The history's run stays open: the recovery that puts the files in place completes it.
    }
    result.historyProblem = m_history.problemText();
    if (!result.historyProblem.empty()) {
        message += "\n" + result.historyProblem;
    }
    m_prompts.showMessage(message);
}

void ExportRun::endOfRun(const std::vector<OrderKey>& passedOver)
{
    m_formulas.clear(); // every formula of the list is in the formulas file now
    // The orders passed over are still open; they stay listed for their own mix location's run.
    std::vector<SelectionList::Row> kept = m_selection.rowsOf(passedOver);
    m_selection.clearRows();
    SelectionList::OpenOrders openOrders = SelectionList::OpenOrders::ReadAgain;
    try {
        m_connection.FeedHdrOpen();
        openOrders = SelectionList::OpenOrders::JustRead;
    } catch (const common::Error&) {
        // FeedHdrOpen has shown its own message; the list is emptied all the same.
    }
    m_selection.FeedHdrOpened();
    try {
        m_selection.removeAll(openOrders);
    } catch (const common::Error& error) {
        m_prompts.showMessage(error.what());
    }
    m_selection.relist(std::move(kept));
}

ExportResult ExportRun::run()
{
    ExportResult result;
    if (m_state.DefaultBatchSize() == 0) {
        std::string message = "Batch Size Must be set before Exporting.";
        if (const auto rejected = m_state.rejectedBatchSize()) {
            message += "\nThe BatchSize " + std::to_string(*rejected) + " in Mixorder.INI is not between 0 and " +
                       std::to_string(kMaxBatchSize) + ".";
        }
        m_prompts.showMessage(message);
        result.outcome = ExportOutcome::BatchSizeMissing;
        return result;
    }

    const MixerFlags mixerType = m_state.mixerType();
    const std::string exportFile = m_state.exportFileSetting();
    const std::optional<ExportFileSet> files = exportFileSet(mixerType, exportFile, m_state.programFolder());
    const std::unique_ptr<OrderWriter> writer = writerFor(mixerType);
    if (!files || !writer) {
        m_prompts.showMessage("The mixer type " + std::to_string(m_state.expType()) +
                              " has no export. Choose Repete, WEM, Micro Nutrient or WEM Version 2 in the setup.");
        return result;
    }
    if (common::Trim(exportFile).empty()) {
        m_prompts.showMessage("No export file is set (\"ExportFile\" in Mixorder.INI is empty). Choose an export "
                              "file in the setup.");
        return result;
    }
    if (const auto problem = unusableFileSet(*files)) {
        m_prompts.showMessage(*problem);
        return result;
    }
    std::optional<ExportLock::Scope> lock;
    try {
        lock.emplace(m_state.exportLock().enter(files->mainFile, m_state.lockHolder()));
    } catch (const common::Error& error) {
        m_prompts.showMessage(error.what());
        return result;
    }
    if (!lock->held()) {
        m_prompts.showMessage(lock->inUse() + ", so nothing is exported.");
        return result;
    }
    if (!putInOrder(*files)) {
        return result;
    }
    for (const fs::path& finalName : files->all()) {
        const ExportFileNames names = exportFileNames(finalName);
        if (common::nodeKindOf(names.finalName) != common::NodeKind::Missing &&
            common::nodeKindOf(names.setAside) != common::NodeKind::Missing) {
            m_prompts.showMessage("Both " + names.finalName.string() + " and " + names.setAside.string() +
                                  " exist, so the export file cannot be set aside without losing one of them. Give "
                                  "the mixer the one it has not taken yet, or move one of them elsewhere, and export "
                                  "again.");
            return result;
        }
    }
    return runLocked(*files, *writer, mixerType);
}

ExportResult ExportRun::runLocked(const ExportFileSet& fileSet, OrderWriter& writer, const MixerFlags& mixerType)
{
    ExportResult result;
    const std::vector<fs::path> finalNames = fileSet.all();
    Files files;
    const fs::path journalFile = exportJournalFile(fileSet.mainFile);
    m_history.startRun(historyRunStart(fileSet.mainFile));
    const auto notOpened = [&](const std::string& message) {
        m_history.finishRun(kOutcomeFailed, message, {}, std::vector<OrderKey>{});
        result.historyProblem = m_history.problemText();
        result.outcome = ExportOutcome::FilesNotOpened;
    };
    errno = 0;
    std::unique_ptr<ExportOutput> journalOutput = m_openOutput(journalFile);
    if (!journalOutput) {
        const std::string message = fileAccessError(errno, journalFile);
        m_prompts.showMessage(message);
        notOpened(message);
        return result;
    }
    files.journal = std::make_unique<ExportJournal>(std::move(journalOutput));

    // The earlier files go aside under their ".TMP" names, so the mixer cannot take them while the run
    // writes; their lines are carried into the new files and they are dropped only once those are in place.
    std::vector<std::string> carried(finalNames.size());
    try {
        files.journal->begin(finalNames.size());
        files.journal->sync();
        common::syncFolderOf(journalFile);
        bool setAside = false;
        for (const fs::path& finalName : finalNames) {
            files.names.push_back(exportFileNames(finalName));
            const ExportFileNames& names = files.names.back();
            if (common::nodeKindOf(names.finalName) != common::NodeKind::Missing) {
                if (const int error = common::renameNoReplace(names.finalName, names.setAside)) {
                    throw common::FileError("Unable to rename " + names.finalName.string() + " to " +
                                            names.setAside.string() + ": " + common::systemErrorText(error));
                }
                setAside = true;
            }
        }
        // The journal beside the files was synced into the folder just now; only a rename changes it again.
        if (setAside || journalFile.parent_path() != fileSet.mainFile.parent_path()) {
            common::syncFolderOf(fileSet.mainFile);
        }
        // After the read-back, what is kept of the set-aside file is the append data, and the file
        // itself is dropped once the new one is in place; unless another program has changed the
        // file since: then it is carried whole, as it holds the kept lines and more.
        if (m_state.appendTakenFromSetAside() && m_state.setAsideFile() &&
            common::fileIdentity(files.names.front().setAside) != m_state.setAsideFile()) {
            m_prompts.showMessage("The export file " + fileSet.mainFile.string() +
                                  " was changed by another program after it was read back; it is carried over "
                                  "whole, so orders selected from it again may stand in it twice.");
            m_state.AppendLines().clear();
            m_state.setAppendTakenFromSetAside(false);
        }
        carried = carriedBytes(files.names, result);
        for (const ExportFileNames& names : files.names) {
            files.earlier.push_back(setAsideFileAt(names.setAside));
        }
        std::vector<std::uint64_t> lengths;
        for (const std::string& bytes : carried) {
            lengths.push_back(bytes.size());
        }
        files.journal->carrying(lengths, files.earlier);
        files.journal->sync();
        for (const ExportFileNames& names : files.names) {
            errno = 0;
            std::unique_ptr<ExportOutput> output = m_openOutput(names.working);
            if (!output) {
                throw common::FileError(fileAccessError(errno, names.working));
            }
            files.outputs.push_back(std::move(output));
            files.lengths.push_back(0);
        }
        common::syncFolderOf(fileSet.mainFile);
    } catch (const std::exception& error) {
        files.outputs.clear();
        files.journal.reset();
        // Nothing is marked yet: the recovery puts the earlier files back under their own names.
        m_prompts.showMessage(error.what());
        try {
            recoverExportFiles(finalNames, nullptr, m_state.appendTakenFromSetAside());
        } catch (const common::Error& recoveryError) {
            m_prompts.showMessage(recoveryError.what());
        }
        notOpened(error.what());
        result.linesCarried = 0;
        return result;
    }

    bool earlierLinesWritten = false;
    GroupMarker marker(m_connection);
    Group group;
    try {
        std::vector<std::uint32_t> checksums;
        for (std::size_t i = 0; i < carried.size(); ++i) {
            files.append(i, carried[i]);
            checksums.push_back(common::crc32Of(carried[i]));
        }
        files.syncWorkingFiles();
        files.journal->carried(files.lengths, checksums);
        files.journal->sync();
        earlierLinesWritten = true;
        // From here on the earlier lines are safe in the working files.
        m_state.AppendLines().clear();
        m_state.setAppendTakenFromSetAside(false);
        if (m_state.FormVals()) {
            m_state.FormVals()->clear();
        }
        reopenHeaderCopy(m_connection);

        for (int rowIndex = 1; rowIndex < m_selection.rowCount(); ++rowIndex) {
            exportRow(rowIndex, writer, mixerType, files, group, result);
            if (group.due()) {
                markGroup(files, group, marker, result);
            }
        }
        markGroup(files, group, marker, result);
        files.syncWorkingFiles();
        files.journal->commit();
        files.journal->sync();
        result.files = putInPlace(files.names, *files.journal, files.earlier);
    } catch (const std::exception& error) {
        // The orders written completely before the error are marked, as far as the disk still takes
        // their journal entries; the recovery cuts off the rest.
        try {
            markGroup(files, group, marker, result);
        } catch (const std::exception&) {
        }
        files.outputs.clear();
        files.journal.reset();
        if (earlierLinesWritten) {
            // Every formula of the list is in the formulas file the recovery puts in place (or was
            // added by an order that is not); the next run carries that file.
            m_formulas.clear();
        }
        failed(finalNames, error, result);
        return result;
    }
    files.outputs.clear();
    files.journal.reset();
    ::unlink(journalFile.c_str());
    common::syncFolderOf(journalFile);

    if (result.files.front() != fileSet.mainFile) {
        m_prompts.showMessage("The export file " + fileSet.mainFile.string() +
                              " appeared while the orders were written; the orders of this run are in " +
                              result.files.front().string() + ".");
    }
    if (!result.unmarked.empty()) {
        m_prompts.showMessage("These orders were written but could not be marked on the host; they will be offered "
                              "again: " +
                              invoiceList(result.unmarked));
    }
    if (!result.passedOver.empty()) {
        m_prompts.showMessage(passedOverMessage(result.passedOver) +
                              "\nThey are still open on the host and stay in \"Orders to Export\"; choose their mix "
                              "location to export them.");
    }
    endOfRun(result.passedOver);
    result.outcome = ExportOutcome::Completed;
    m_history.finishRun(kOutcomeComplete, exportSummary(result), result.files);
    result.historyProblem = m_history.problemText();
    return result;
}

// The bytes a run writes first into each working file: the kept lines of an earlier file (the append
// data) or the earlier file set aside, and for WEM the formulas read back with it.
std::vector<std::string> ExportRun::carriedBytes(const std::vector<ExportFileNames>& names, ExportResult& result)
{
    std::vector<std::string> bytes(names.size());
    const auto add = [&](std::size_t file, const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            common::appendTextLine(line, bytes[file]);
        }
        result.linesCarried += lines.size();
    };
    add(0, m_state.AppendLines());
    bool formulasCarriedWhole = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!m_state.appendTakenFromSetAside() && common::nodeKindOf(names[i].setAside) != common::NodeKind::Missing) {
            add(i, common::readTextFile(names[i].setAside));
            formulasCarriedWhole = formulasCarriedWhole || i == 1;
        }
    }
    // The formulas read back at start-up stand for the earlier formulas file; a formulas file carried
    // whole holds them already (they stay in the list, so new orders find their names).
    if (names.size() > 1 && !formulasCarriedWhole) {
        for (const FormulaEntry& entry : m_formulas.entries()) {
            common::appendTextLine(entry.line(), bytes[1]);
        }
    }
    return bytes;
}

} // namespace mixorder
