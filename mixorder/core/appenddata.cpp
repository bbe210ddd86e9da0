#include "mixorder/core/appenddata.h"

#include "mixorder/core/hostprocedures.h"

#include "common/core/formatting.h"
#include "common/core/tempname.h"
#include "common/core/textfile.h"
#include "mixorder/core/exportfiles.h"
#include "mixorder/core/openordersview.h"
#include "mixorder/core/orderkey.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace mixorder {

namespace fs = std::filesystem;

namespace {

bool present(const fs::path& path)
{
    return common::nodeKindOf(path) != common::NodeKind::Missing;
}

// "FeedOrd-20261214-140509.csv": the file's final name stamped with the time it was discarded.
std::string discardedName(const fs::path& finalName, const LocalTime& now)
{
    return finalName.stem().string() + "-" + common::formatYyyymmdd(now.date) + "-" + common::formatHhmmss(now.time) +
           finalName.extension().string();
}

std::string orders(int count)
{
    return std::to_string(count) + (count == 1 ? " order" : " orders");
}

using InvoiceAndDate = std::pair<std::int64_t, std::int64_t>;
using FullKey = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;

FullKey fullKey(const OrderKey& key)
{
    return {key.customer, key.invoice, key.location, key.date.toNumber()};
}

InvoiceAndDate invoiceAndDate(const OrderKey& key)
{
    return {key.invoice, key.date.toNumber()};
}

} // namespace

MarkedOrderCount markedOrdersOf(HostConnection& connection, const std::vector<std::string>& lines,
                                const MixerFlags& mixerType)
{
    // A WEM line names its order by invoice and date alone: it counts as marked when an order of the
    // host with that invoice and date is.
    std::set<FullKey> keys;
    std::set<InvoiceAndDate> partKeys;
    std::vector<std::int64_t> invoices;
    for (const std::string& line : lines) {
        try {
            if (const std::optional<AppendLineKey> key = appendLineKey(line, mixerType)) {
                if (key->customer && key->location) {
                    keys.emplace(*key->customer, key->invoice, *key->location, key->date.toNumber());
                } else {
                    partKeys.emplace(key->invoice, key->date.toNumber());
                }
                invoices.push_back(key->invoice);
            }
        } catch (const common::Error&) {
            // A line without a key names no order to count.
        }
    }
    MarkedOrderCount result;
    result.orders = static_cast<int>(keys.size() + partKeys.size());
    if (invoices.empty()) {
        result.marked = 0;
        return result;
    }
    const std::optional<std::vector<HostOrder>> host = hostOrdersWithInvoices(connection, std::move(invoices));
    if (!host) {
        return result;
    }
    int marked = 0;
    std::set<InvoiceAndDate> markedParts;
    for (const HostOrder& order : *host) {
        if (!order.marked) {
            continue;
        }
        const OrderKey& key = order.key;
        marked += static_cast<int>(keys.count(fullKey(key)));
        if (partKeys.count(invoiceAndDate(key)) != 0) {
            markedParts.insert(invoiceAndDate(key));
        }
    }
    result.marked = marked + static_cast<int>(markedParts.size());
    return result;
}

// The orders the WEM lines of a file name by invoice and date alone: the one order of the host, in any
// state, with that invoice and date, when it is open; nothing when the host holds several (the exported
// order may have left the view while another customer's or location's order with the same invoice and
// date is open). A line that names its order whole (every other mixer type) selects it only when the
// host still has it open: the view may be older than the host, since another window may have exported
// the order after the view was loaded, and the run would pass it over, leaving its lines in no file.
// Empty when the host could not answer: then no line selects an order.
struct AppendData::LineSearch
{
    std::map<InvoiceAndDate, std::optional<OrderKey>> byInvoiceAndDate;
    std::set<FullKey> openOnHost;
};

AppendData::AppendData(HostConnection& connection, MixorderState& state, SelectionList& selection,
                       common::Prompts& prompts)
    : m_connection(connection), m_state(state), m_selection(selection), m_prompts(prompts)
{}

void AppendData::clear(const std::optional<ExportFileSet>& files)
{
    try {
        if (files && m_state.appendTakenFromSetAside()) {
            const ExportLock::Scope lock = m_state.exportLock().enter(files->mainFile, m_state.lockHolder());
            if (!lock.held()) {
                m_prompts.showMessage(lock.inUse() + ", so the kept lines are not dropped now.");
                return;
            }
            const fs::path setAsideName = common::TempNameOf(files->mainFile);
            const std::optional<common::FileIdentity> identity = common::fileIdentity(setAsideName);
            if (identity && identity != m_state.setAsideFile()) {
                // Not the file that was read back: the next run carries it whole.
                m_prompts.showMessage("The export file " + setAsideName.string() +
                                      " was changed by another program after it was read back, so it stays where "
                                      "it is; the next export carries it over whole.");
            } else if (identity && !discard(*files, true)) {
                return;
            }
        }
    } catch (const common::Error& error) {
        m_prompts.showMessage(error.what());
        return;
    }
    m_state.AppendLines().clear();
    m_state.setAppendTakenFromSetAside(false);
    if (m_state.FormVals()) {
        m_state.FormVals()->clear();
    }
    m_state.releaseExportLockWhenNothingKept();
}

bool AppendData::discard(const ExportFileSet& files, bool setAside)
{
    const LocalTime now = m_state.now();
    std::string status;
    for (const fs::path& finalName : files.all()) {
        const bool main = finalName == files.mainFile;
        const fs::path file = setAside ? common::TempNameOf(finalName) : finalName;
        if (!present(file)) {
            continue;
        }
        std::optional<MarkedOrderCount> marked;
        if (main) {
            try {
                marked = markedOrdersOf(m_connection, common::readTextFile(file), m_state.mixerType());
            } catch (const common::Error&) {
                // Unreadable here, it is moved all the same; the message says that it is not counted.
            }
        }
        fs::path moved;
        try {
            moved = common::moveIntoFolder(file, finalName.parent_path() / "Discarded", discardedName(finalName, now));
        } catch (const common::Error& error) {
            m_prompts.showMessage(std::string(error.what()) + "\n" + file.string() +
                                  (setAside ? " stays set aside, and its lines are kept for the next export."
                                            : " stays where it is; the next export appends to it."));
            if (!status.empty()) {
                m_status(status);
            }
            return !main;
        }
        status += (status.empty() ? "" : " ") + file.string() + " was moved to " + moved.string();
        if (!main) {
            status += ".";
        } else if (!marked) {
            status += "; it could not be read to count its orders.";
        } else if (!marked->marked) {
            status += "; the host could not tell how many of its " + orders(marked->orders) + " are marked.";
        } else {
            status += "; it holds " + orders(*marked->marked) + " marked on the host.";
        }
    }
    if (!status.empty()) {
        m_status(status);
    }
    return true;
}

void AppendData::switchHeaderFilterOn()
{
    ClientDataSet& headers = m_connection.FeedHdrData;
    if (headers.filter().empty() || headers.filtered()) {
        return;
    }
    try {
        headers.setFiltered(true);
    } catch (const common::Error& error) {
        m_prompts.showMessage(error.what());
    }
}

ReadBackResult AppendData::readBack(const ExportFileSet& files)
{
    const int generation = ++m_generation;
    ReadBackResult result;
    if (common::nodeKindOf(files.mainFile) == common::NodeKind::RegularFile) {
        try {
            const ExportLock::Scope lock = m_state.exportLock().enter(files.mainFile, m_state.lockHolder());
            if (lock.held()) {
                result = readBackLocked(files, generation);
            } else {
                m_prompts.showMessage(lock.inUse() + ", so the earlier export file is not read back now.");
            }
        } catch (const common::Error& error) {
            m_prompts.showMessage(error.what());
        }
        m_state.releaseExportLockWhenNothingKept();
    }
    if (m_generation != generation) {
        // A Refresh inside (started by the change check) restored the files and read them back again.
        return m_lastResult;
    }
    result.clearAppendDataEnabled = !m_state.AppendLines().empty();
    m_lastResult = result;
    // The formulas go to the formula list with this result; a read-back around this one (whose change
    // check started the Refresh that ran it) must not add them a second time.
    m_lastResult.formulas.clear();
    return result;
}

ReadBackResult AppendData::readBackLocked(const ExportFileSet& files, int generation)
{
    ReadBackResult result;
    if (present(exportJournalFile(files.mainFile))) {
        // A run was cut off: finish it first, as the next run would.
        HostMarkedOrders host(m_connection, m_state.mixerType());
        const ExportRecovery recovery = recoverExportFiles(files.all(), &host, m_state.appendTakenFromSetAside());
        if (!recovery.finished.empty()) {
            m_prompts.showMessage(recovery.message());
        }
    }
    if (common::nodeKindOf(files.mainFile) != common::NodeKind::RegularFile) {
        return result;
    }
    for (const fs::path& finalName : files.all()) {
        const ExportFileNames names = exportFileNames(finalName);
        if (present(names.setAside)) {
            m_prompts.showMessage(
                "The export file " + finalName.string() + " cannot be set aside to append to, because " +
                names.setAside.string() +
                " exists already and would be lost. Give the mixer the one it has not taken yet, or move one of "
                "them elsewhere; until then nothing is appended and the export refuses to run.");
            return result;
        }
    }

    result.asked = true;
    if (!m_prompts.confirm("Do you want to Append Orders to " + files.mainFile.filename().string() + "?")) {
        // Its orders are marked on the host: the mixer may not have taken the file yet.
        discard(files, false);
        return result;
    }

    // The batching file goes aside before the formulas file: at no moment does a batching file under its
    // final name name formulas that stand only under their ".TMP" name.
    std::vector<std::string> lines;
    if (!setAside(files.mainFile, lines)) {
        return result;
    }
    if (files.secondFile) {
        std::vector<std::string> formVals;
        if (!setAside(*files.secondFile, formVals)) {
            // Nothing is appended: the batching file goes back under its own name.
            const fs::path setAsideName = common::TempNameOf(files.mainFile);
            if (!present(files.mainFile) && common::renameNoReplace(setAsideName, files.mainFile) == 0) {
                common::syncFolderOf(files.mainFile);
            }
            return result;
        }
        for (const std::string& line : formVals) {
            if (!common::Trim(line).empty()) {
                result.formulas.push_back(formulaEntryOfLine(line));
            }
        }
        m_state.FormVals() = std::move(formVals);
    }
    m_state.setAppendTakenFromSetAside(true);
    m_state.setSetAsideFile(common::fileIdentity(common::TempNameOf(files.mainFile)));
    m_state.exportLock().keep(files.mainFile);
    result.appended = true;
    m_state.AppendLines() = lines;
    switchHeaderFilterOn();
    selectOrdersOf(common::TempNameOf(files.mainFile), lines, m_state.mixerType(), result, generation);
    if (m_generation == generation) {
        switchHeaderFilterOn();
    }
    return result;
}

bool AppendData::setAside(const fs::path& finalName, std::vector<std::string>& lines)
{
    const fs::path setAsideName = common::TempNameOf(finalName);
    try {
        MoveAsideAndLoad(finalName, lines);
    } catch (const common::Error& error) {
        // What could not be read goes back under its own name.
        if (present(setAsideName) && !present(finalName) && common::renameNoReplace(setAsideName, finalName) == 0) {
            common::syncFolderOf(finalName);
        }
        lines.clear();
        m_prompts.showMessage(error.what());
        return false;
    }
    if (present(finalName)) {
        // The rename failed; MoveAsideAndLoad read the file where it is.
        lines.clear();
        m_prompts.showMessage("Unable to set the export file " + finalName.string() + " aside as " +
                              setAsideName.string() + "; nothing is appended to it.");
        return false;
    }
    common::syncFolderOf(setAsideName);
    return true;
}

void AppendData::selectOrdersOf(const fs::path& setAsideFile, const std::vector<std::string>& lines,
                                const MixerFlags& mixerType, ReadBackResult& result, int generation)
{
    // Which listed order each line belongs to (-1: the line is kept). A line is dropped only while
    // its order stays in the list, where the next run writes it again.
    std::vector<int> owner(lines.size(), -1);
    std::vector<OrderKey> listed;
    const LineSearch search = searchFor(lines, mixerType);
    int current = -1; // the order of the last key line, when it was listed
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            continue;
        }
        try {
            if (const std::optional<AppendLineKey> key = appendLineKey(lines[i], mixerType)) {
                current = -1;
                if (findOrder(*key, search)) {
                    const int before = m_selection.orderCount();
                    m_selection.selectCurrent();
                    if (m_generation != generation) {
                        return; // a Refresh inside read everything back again
                    }
                    if (m_selection.orderCount() == before + 1) {
                        listed.push_back(*m_selection.orderKey(m_selection.rowCount() - 1));
                        current = static_cast<int>(listed.size()) - 1;
                    }
                }
            }
        } catch (const common::Error& error) {
            const std::size_t rest = lines.size() - i - 1;
            m_prompts.showMessage(std::string(error.what()) + "\nIt is line " + std::to_string(i + 1) + " of " +
                                  setAsideFile.string() + ". That line and the " + std::to_string(rest) + " line" +
                                  (rest == 1 ? "" : "s") +
                                  " after it are kept for the next export as they are; their orders are not "
                                  "selected again.");
            break;
        }
        owner[i] = current;
    }

    // An order that left the list again (a Refresh emptied it) keeps its lines.
    std::vector<bool> stillListed(listed.size(), false);
    for (std::size_t k = 0; k < listed.size(); ++k) {
        for (int row = 1; row <= m_selection.orderCount(); ++row) {
            if (m_selection.orderKey(row) == listed[k]) {
                stillListed[k] = true;
                break;
            }
        }
    }
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty() && (owner[i] < 0 || !stillListed[static_cast<std::size_t>(owner[i])])) {
            kept.push_back(lines[i]);
        }
    }
    result.ordersSelected = static_cast<int>(std::count(stillListed.begin(), stillListed.end(), true));
    m_state.AppendLines() = std::move(kept);
}

AppendData::LineSearch AppendData::searchFor(const std::vector<std::string>& lines, const MixerFlags& mixerType)
{
    LineSearch search;
    std::vector<std::int64_t> invoices;
    for (const std::string& line : lines) {
        try {
            const std::optional<AppendLineKey> key = appendLineKey(line, mixerType);
            // A whole key is asked of the host only when the view shows its order, which is rare: the
            // orders of an earlier file are marked, unless the host opened them again.
            if (key && (mixerType.wem || (key->customer && key->location &&
                                          inView(OrderKey{*key->customer, key->invoice, *key->location, key->date})))) {
                invoices.push_back(key->invoice);
            }
        } catch (const common::Error&) {
            // The read-back stops at this line and says so.
        }
    }
    if (invoices.empty()) {
        return search;
    }
    const std::optional<std::vector<HostOrder>> host = hostOrdersWithInvoices(m_connection, std::move(invoices));
    if (!host) {
        return search;
    }
    for (const HostOrder& order : *host) {
        if (!order.marked && !order.closed) {
            search.openOnHost.insert(fullKey(order.key));
        }
        if (mixerType.wem) {
            const auto [entry, added] = search.byInvoiceAndDate.try_emplace(invoiceAndDate(order.key), order.key);
            if (!added || order.marked || order.closed) {
                entry->second.reset();
            }
        }
    }
    return search;
}

bool AppendData::inView(const OrderKey& key)
{
    ClientDataSet& headers = m_connection.FeedHdrData;
    try {
        return headers.isOpen() && headers.findKey(key.indexValues());
    } catch (const DataSetError&) {
        return false;
    }
}

bool AppendData::findOrder(const AppendLineKey& key, const LineSearch& search)
{
    OrderKey full;
    if (key.customer && key.location) {
        full = OrderKey{*key.customer, key.invoice, *key.location, key.date};
    } else {
        const auto entry = search.byInvoiceAndDate.find(InvoiceAndDate{key.invoice, key.date.toNumber()});
        if (entry == search.byInvoiceAndDate.end() || !entry->second) {
            return false;
        }
        full = *entry->second;
    }
    return search.openOnHost.contains(fullKey(full)) && inView(full);
}

RestoreResult AppendData::restorePreviousExport(const ExportFileSet& files)
{
    ++m_generation;
    RestoreResult result;
    try {
        const ExportLock::Scope lock = m_state.exportLock().enter(files.mainFile, m_state.lockHolder());
        if (!lock.held()) {
            m_prompts.showMessage(lock.inUse() + ", so the export file set aside is not put back now.");
            result.refused = true;
            m_lastResult = ReadBackResult{};
            m_lastResult.clearAppendDataEnabled = !m_state.AppendLines().empty();
            return result;
        }
        if (present(exportJournalFile(files.mainFile))) {
            HostMarkedOrders host(m_connection, m_state.mixerType());
            const ExportRecovery recovery = recoverExportFiles(files.all(), &host);
            if (!recovery.finished.empty()) {
                m_prompts.showMessage(recovery.message());
            }
            result.restored = recovery.restored;
        }
        for (const fs::path& finalName : files.all()) {
            const ExportFileNames names = exportFileNames(finalName);
            if (!present(names.setAside)) {
                continue;
            }
            if (present(names.finalName)) {
                // The file set aside may hold orders marked on the host that the other one lacks.
                result.keptBoth.push_back(finalName);
                continue;
            }
            if (const int error = common::renameNoReplace(names.setAside, names.finalName)) {
                m_prompts.showMessage("Unable to rename " + names.setAside.string() + " to " +
                                      names.finalName.string() + ": " + common::systemErrorText(error));
                continue;
            }
            common::syncFolderOf(names.finalName);
            result.restored.push_back(finalName);
        }
    } catch (const common::Error& error) {
        m_prompts.showMessage(error.what());
    }
    const std::vector<fs::path> all = files.all();
    const bool anyAside =
        std::any_of(all.begin(), all.end(), [](const fs::path& file) { return present(common::TempNameOf(file)); });
    if (!anyAside) {
        // What the read-back kept came from a file that is back under its own name: the next read-back
        // asks again.
        m_state.setAppendTakenFromSetAside(false);
        m_state.AppendLines().clear();
        if (m_state.FormVals()) {
            m_state.FormVals()->clear();
        }
        m_state.releaseExportLockWhenNothingKept();
    }
    m_lastResult = ReadBackResult{};
    m_lastResult.clearAppendDataEnabled = !m_state.AppendLines().empty();
    return result;
}

} // namespace mixorder
