/*
 * Lists the recorded transfers of a program folder, either as text for reading or as one JSON
 * object for other programs. The options are taken and checked first, so a usage error is thrown
 * before the history is opened. The query built from them goes to the history, and the records
 * that come back run through toJson or printText in the order they were read.
 */
#include "filehop/cli/historycommand.h"

#include "common/core/textutil.h"
#include "filehop/core/transferhistory.h"

#include <nlohmann/json.hpp>

namespace filehop::cli {

namespace {

using common::UsageError;

// An empty string becomes JSON null, so a reader of the output can tell a field that has no value
// without comparing strings.
nlohmann::json textOrNull(const std::string& text)
{
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// The keys are what other programs read, so renaming one breaks them. An unknown size gives null,
// while a file of zero bytes gives 0, because bytes is an optional and not a number with a special
// value.
nlohmann::json toJson(const TransferRecord& record)
{
    return {
        {"time", record.time},
        {"localPath", record.localPath},
        {"localName", record.localName},
        {"bytes", record.bytes ? nlohmann::json(*record.bytes) : nlohmann::json(nullptr)},
        {"sha256", textOrNull(record.sha256)},
        {"server", record.server},
        {"serverFolder", record.serverFolder},
        {"serverName", record.serverName},
        {"archiveCopy", textOrNull(record.archiveCopy)},
        {"hostProgram", textOrNull(record.hostProgram)},
        {"hostReply", textOrNull(record.hostReply)},
        {"outcome", record.outcome},
        {"reason", textOrNull(record.reason)},
    };
}

// Names, paths and host replies come from outside and may hold control characters, so they pass
// through shown() before they reach the terminal. Parts without a value are left out, down to
// their label.
void printText(const TransferRecord& record, std::ostream& out)
{
    const auto shown = [](const std::string& text) { return common::escapeControls(text); };
    out << record.time << "  " << record.outcome << "  " << shown(record.localName) << " -> "
        << shown(record.serverName) << "\n";
    out << "  local:   " << shown(record.localPath);
    if (record.bytes) {
        out << ", " << *record.bytes << " bytes";
    }
    if (!record.sha256.empty()) {
        out << ", SHA-256 " << record.sha256;
    }
    out << "\n  server:  " << shown(record.server) << ", folder " << shown(record.serverFolder) << "\n";
    if (!record.archiveCopy.empty()) {
        out << "  archive: " << shown(record.archiveCopy) << "\n";
    }
    if (!record.hostProgram.empty()) {
        out << "  called:  " << shown(record.hostProgram) << ": " << shown(record.hostReply) << "\n";
    }
    if (!record.reason.empty()) {
        out << "  reason:  " << shown(record.reason) << "\n";
    }
}

} // namespace

int historyCommand(const std::filesystem::path& programFolder, common::ArgumentList& args, std::ostream& out)
{
    TransferQuery query;
    if (const auto file = args.takeValue("--file")) {
        if (file->empty()) {
            throw UsageError("--file needs a file name");
        }
        query.file = *file;
    }
    if (const auto since = args.takeValue("--since")) {
        query.since = common::Date::parseIso(*since);
        // parseIso gives no value for text it cannot read, and that is refused here; going on
        // would drop the filter and list everything.
        if (!query.since) {
            throw UsageError("--since needs a date as YYYY-MM-DD, not \"" + *since + "\"");
        }
    }
    const std::string format = args.takeValue("--format").value_or("text");
    if (format != "text" && format != "json") {
        throw UsageError("--format is text or json, not \"" + format + "\"");
    }
    args.expectEmpty();

    const std::filesystem::path file = transferHistoryFile(programFolder);
    std::vector<TransferRecord> records;
    // When no history is opened the list stays empty: JSON then prints an empty "transfers" array
    // and text says there are no transfers, both with exit code 0.
    if (const auto history = TransferHistory::openExisting(file)) {
        records = history->read(query);
    }
    if (format == "json") {
        nlohmann::json transfers = nlohmann::json::array();
        for (const TransferRecord& record : records) {
            transfers.push_back(toJson(record));
        }
        // A file name need not be UTF-8: its stray bytes show as U+FFFD rather than stop the output.
        out << nlohmann::json{{"transfers", transfers}}.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
            << "\n";
        return 0;
    }
    if (records.empty()) {
        out << "No transfers in " << file.string() << "\n";
    }
    for (const TransferRecord& record : records) {
        printText(record, out);
    }
    return 0;
}

} // namespace filehop::cli
