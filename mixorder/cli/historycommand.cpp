/*
 * Reads the export history from the program folder, narrowed by an invoice and a start date, and
 * prints it as text or JSON. The command works on the file alone and opens no host session. Both
 * writers walk the same runs, and in both an order's file is the one its run names as order file,
 * looked up once per run.
 */
#include "mixorder/cli/historycommand.h"

#include "common/core/formatting.h"
#include "mixorder/core/exporthistory.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace mixorder::cli {

namespace {

// Used for the finish time and the outcome, which are empty for a run that was cut off; null lets
// a JSON reader tell that from a real text.
nlohmann::ordered_json orNull(const std::string& text)
{
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

nlohmann::ordered_json asJson(const std::vector<HistoryRun>& runs)
{
    // Created as an array explicitly, since a default JSON value is null: without runs the result
    // is {"runs": []}.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const HistoryRun& run : runs) {
        nlohmann::ordered_json files = nlohmann::ordered_json::array();
        for (const HistoryFile& file : run.files) {
            files.push_back({{"path", file.path}, {"bytes", file.bytes}, {"sha256", file.sha256}});
        }
        const std::optional<std::string> orderFile = run.orderFile();
        nlohmann::ordered_json orders = nlohmann::ordered_json::array();
        for (const HistoryOrder& order : run.orders) {
            // ordered_json keeps the keys in the order written here. Pounds go out as a number
            // without the rounding of the text format, and a missing weight is null, so it cannot
            // be mistaken for 0.
            orders.push_back(
                {{"customer", order.key.customer},
                 {"invoice", order.key.invoice},
                 {"location", order.key.location},
                 {"date", order.key.date.toIso()},
                 {"pounds", order.pounds ? nlohmann::ordered_json(*order.pounds) : nlohmann::ordered_json(nullptr)},
                 {"file", orderFile ? nlohmann::ordered_json(*orderFile) : nlohmann::ordered_json(nullptr)}});
        }
        list.push_back({{"started", run.started},
                        {"finished", orNull(run.finished)},
                        {"user", run.user},
                        {"machine", run.machine},
                        {"system", run.system},
                        {"library", run.library},
                        {"mixerType", run.mixerType},
                        {"outcome", orNull(run.outcome)},
                        {"message", run.message},
                        {"files", std::move(files)},
                        {"orders", std::move(orders)}});
    }
    return nlohmann::ordered_json{{"runs", std::move(list)}};
}

// Pounds as the run marked them, with two decimals and a point, whatever the machine's locale.
std::string poundsText(double pounds)
{
    char text[64];
    // Rounds to two decimals, so 1234.5 becomes 1234.50. The size argument makes snprintf cut an
    // extremely large value short instead of writing past the buffer.
    std::snprintf(text, sizeof text, "%.2f", pounds);
    return text;
}

void writeText(std::ostream& out, const std::vector<HistoryRun>& runs)
{
    for (const HistoryRun& run : runs) {
        out << "Run " << run.started << " to " << (run.finished.empty() ? "(not finished)" : run.finished) << ": "
            << (run.outcome.empty() ? "open (cut off; the next start completes it)" : run.outcome) << "\n";
        out << "  By " << run.user << " on " << run.machine << "; system " << run.system << ", library " << run.library
            << ", mixer type " << run.mixerType << "\n";
        if (!run.message.empty()) {
            std::string message = run.message;
            // Indents the following lines of a message by 11 blanks, the width of "  Message: ",
            // so they line up with the first. The search resumes behind each line feed, so none is
            // handled twice.
            for (std::size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at + 1)) {
                message.insert(at + 1, "           ");
            }
            out << "  Message: " << message << "\n";
        }
        for (const HistoryFile& file : run.files) {
            out << "  File: " << file.path << " (" << file.bytes << " bytes, SHA-256 " << file.sha256 << ")\n";
        }
        const std::optional<std::string> orderFile = run.orderFile();
        for (const HistoryOrder& order : run.orders) {
            out << "  Order " << order.key.invoice << ": customer " << order.key.customer << ", location "
                << order.key.location << ", date " << order.key.date.toIso() << ", "
                << (order.pounds ? poundsText(*order.pounds) + " lb" : std::string("pounds not recorded")) << ", "
                << (orderFile ? "in " + *orderFile : std::string("no file (marked by Remove)")) << "\n";
        }
        out << "\n";
    }
}

} // namespace

int runHistory(const CommandContext& context, ArgumentList& arguments)
{
    HistoryQuery query;
    query.invoice = arguments.takeInteger("--order", 0, std::numeric_limits<long long>::max());
    if (const auto since = arguments.takeValue("--since")) {
        query.since = common::Date::parseIso(*since);
        // The length is tested as well, so a date that parseIso might accept in another length is
        // refused; 2024-03-05 has exactly ten characters.
        if (!query.since || since->size() != 10) {
            throw UsageError("--since must be a date YYYY-MM-DD (got \"" + *since + "\")");
        }
    }
    const std::string format = arguments.takeValue("--format").value_or("text");
    if (format != "text" && format != "json") {
        throw UsageError("--format must be text or json (got \"" + format + "\")");
    }
    // Comes before the history is read, so an unknown option is reported even if the file could
    // not be read.
    arguments.expectEmpty();

    const std::vector<HistoryRun> runs = ExportHistory::read(context.programFolder / ExportHistory::kFileName, query);
    if (format == "json") {
        // dump throws on text that is not valid UTF-8, before anything is printed, and the command
        // then ends with the failure exit code. Without matching runs JSON still prints an empty
        // list, whereas the text format prints nothing.
        context.out << asJson(runs).dump(2) << "\n";
    } else {
        writeText(context.out, runs);
    }
    return 0;
}

} // namespace mixorder::cli
