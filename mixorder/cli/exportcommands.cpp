/*
 * Drives the program's session without a window to list, export or restore orders. Each command
 * takes its arguments first, then sets up prompts and an observer on the error stream, opens a
 * connected session through openSession and performs its own steps on it. Results go to the output
 * stream and explanations to the error stream, so the output can be piped. The session works with
 * the prompts and the observer by reference or pointer, so both must be declared before it and
 * outlive it.
 */
#include "mixorder/cli/exportcommands.h"

#include "common/core/connectionstring.h"
#include "common/core/date.h"
#include "common/core/filesafety.h"
#include "common/core/hostsettings.h"
#include "common/core/programfolder.h"
#include "common/core/prompts.h"
#include "common/core/textutil.h"
#include "host/hostfactory.h"
#include "mixorder/core/exportfiles.h"
#include "mixorder/core/mixordersession.h"
#include "mixorder/core/startup.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mixorder::cli {

namespace {

// Questions are recognised by this beginning, so it has to stay in step with the wording of the
// question the session asks.
constexpr std::string_view kAppendQuestion = "Do you want to Append Orders to ";

// Messages go to the error stream; the questions are answered from the command line: whether to
// append to an earlier export file by --append (Yes, which loses nothing, when it was not given), every
// other question (the change check) by --on-change.
common::StreamPrompts streamPrompts(std::ostream& err, bool answer, bool appendAnswer = true)
{
    common::StreamPrompts prompts(err, answer);
    prompts.answerQuestionsStartingWith(kAppendQuestion, appendAnswer);
    return prompts;
}

// What the window shows in its status bar goes to the error stream too: where an earlier export file
// was moved, and the progress of a Refresh.
class StreamObserver final : public SessionObserver
{
public:
    explicit StreamObserver(std::ostream& err) : m_err(err) {}

    void statusText(const std::string& text) override
    {
        if (!text.empty()) {
            m_err << text << "\n";
        }
    }

private:
    std::ostream& m_err;
};

// An empty location or date leaves the view's own value in place, whereas showExported is applied
// in either case.
struct ViewChoices
{
    std::optional<long long> location;
    std::optional<common::Date> date;
    bool showExported = false;
};

ViewChoices takeViewChoices(ArgumentList& arguments)
{
    ViewChoices choices;
    choices.location = arguments.takeInteger("--location", 0, 99999);
    if (const auto date = arguments.takeValue("--date")) {
        choices.date = common::Date::parseMdy(*date, '/');
        // Checked at once, because an empty date would later mean that none was given and the
        // wrong input would be ignored silently.
        if (!choices.date) {
            throw UsageError("--date must be a date MM/DD/YYYY (got \"" + *date + "\")");
        }
    }
    choices.showExported = arguments.takeFlag("--show-exported");
    return choices;
}

// The program's session, connected, with the command line's choices of location, date and orders
// already exported. Its shown steps (the export files put in order, the view change, the read-back)
// are the caller's.
std::unique_ptr<MixorderSession> openSession(const CommandContext& context, common::StreamPrompts& prompts,
                                             SessionObserver& observer, const ViewChoices& choices)
{
    const std::filesystem::path& folder = context.programFolder;
    const std::filesystem::path settingsFile = common::MixorderIniPath(folder);
    auto session = std::make_unique<MixorderSession>(
        [folder](std::string_view system) { return host::createHostDatabase(system, folder); }, prompts, settingsFile,
        context.today);
    session->state().setProgramName("mixorder-cli");
    session->setObserver(&observer);
    session->setHostSettings(common::LoadHostSettings(settingsFile));
    // Tested before connecting, so a missing setting gets its own message instead of a failed
    // connection.
    if (session->hostSettings().systemName.empty()) {
        throw common::Error(kMissingSystemMessage);
    }
    if (!session->connect([](const std::string&) {})) {
        throw common::Error("Could not connect to the host " +
                            common::shownSystemName(session->hostSettings().systemName) + ".");
    }
    OpenOrdersView& view = session->view();
    if (choices.location) {
        const auto& locations = view.locations();
        // Compared as text against the view's list, so the number has to appear there without
        // leading zeros.
        const auto at = std::find(locations.begin(), locations.end(), std::to_string(*choices.location));
        if (at == locations.end()) {
            std::string list;
            for (const std::string& location : locations) {
                list += (list.empty() ? "" : ", ") + location;
            }
            throw common::Error("Location " + std::to_string(*choices.location) +
                                " is not a mix location of the host (mix locations: " + list + ").");
        }
        // The view wants a position and not the location number: with locations 3, 12 and 20,
        // --location 12 sets index 1.
        view.setLocationIndex(static_cast<int>(at - locations.begin()));
    }
    if (choices.date) {
        view.setDeliveryDate(*choices.date);
    }
    view.setShowExported(choices.showExported);
    return session;
}

// Quoted only where a comma, a quote or a line break would otherwise end the field.
std::string csvField(const std::string& value)
{
    return value.find_first_of(",\"\r\n") == std::string::npos ? value : common::quoted(value, '"');
}

// Reads "12,34" as 12 and 34, keeping order and duplicates. An empty text, a trailing comma or two
// commas in a row produce an empty item and are refused, as is a negative number.
std::vector<long long> parseInvoices(const std::string& text)
{
    std::vector<long long> invoices;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::size_t used = 0;
        long long invoice = 0;
        try {
            // stoll stops at the first character that is not a digit, so used reveals leftovers:
            // "12x" gives 12 with used 2 against a size of 3. Without digits or beyond the range
            // of long long it throws, and used stays 0, which the check below also refuses.
            // Leading blanks are skipped and counted, so "12, 34" is accepted.
            invoice = std::stoll(item, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (item.empty() || used != item.size() || invoice < 0) {
            throw UsageError("--orders must be invoice numbers separated by commas (got \"" + text + "\")");
        }
        invoices.push_back(invoice);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return invoices;
}

// Makes the order the current row, which selectCurrent then acts on. Only visible rows are
// searched, so an order filtered out of the view counts as absent, and without a match the current
// row stays where it was.
bool moveToInvoice(ClientDataSet& headers, long long invoice)
{
    if (!headers.isOpen()) {
        return false;
    }
    const int field = headers.existingFieldIndex("HFINV");
    for (int row = 0; row < headers.visibleCount(); ++row) {
        if (headers.displayText(row, field) == std::to_string(invoice)) {
            headers.moveTo(row);
            return true;
        }
    }
    return false;
}

} // namespace

int runOrders(const CommandContext& context, ArgumentList& arguments)
{
    const ViewChoices choices = takeViewChoices(arguments);
    arguments.expectEmpty();

    common::StreamPrompts prompts = streamPrompts(context.err, false);
    StreamObserver observer(context.err);
    const std::unique_ptr<MixorderSession> opened = openSession(context, prompts, observer, choices);
    MixorderSession& session = *opened;
    // Listing the orders changes no file: no read-back, no question.
    session.setReadsBackAppendData(false);
    // Performs the start-up steps that openSession leaves to its caller. The read-back setting
    // must be in place before this call, and the rows are read only after it.
    session.shown();

    // The heading is written before the data is looked at, so a reader of the CSV gets it even
    // when no view is open.
    const auto& names = HostConnection::headerFieldNames();
    for (std::size_t k = 0; k < names.size(); ++k) {
        context.out << (k > 0 ? "," : "") << names[k];
    }
    context.out << "\n";
    const ClientDataSet& headers = session.connection().FeedHdrData;
    // Unsettled export files make the exit code a failure, but the rows are still printed.
    const int exitCode = session.exportFilesSettled() ? 0 : kExitFailure;
    if (!headers.isOpen()) {
        return exitCode;
    }
    std::vector<int> fields;
    for (const std::string_view name : names) {
        // A field that the data lacks gives a negative index and later an empty column, so the
        // values stay aligned with the heading.
        fields.push_back(headers.fieldIndex(name));
    }
    for (int row = 0; row < headers.visibleCount(); ++row) {
        for (std::size_t k = 0; k < fields.size(); ++k) {
            context.out << (k > 0 ? "," : "") << (fields[k] < 0 ? "" : csvField(headers.displayText(row, fields[k])));
        }
        context.out << "\n";
    }
    return exitCode;
}

int runExport(const CommandContext& context, ArgumentList& arguments)
{
    const ViewChoices choices = takeViewChoices(arguments);
    const auto batchSize = arguments.takeInteger("--batch-size", 0, 99999);
    const bool all = arguments.takeFlag("--all");
    const auto orders = arguments.takeValue("--orders");
    const std::string onChange = arguments.takeValue("--on-change").value_or("continue");
    const std::optional<bool> append = arguments.takeYesNo("--append");
    arguments.expectEmpty();
    // Equal means both were given or neither was: true with a value, or false without one. Exactly
    // one of them is required.
    if (all == orders.has_value()) {
        throw UsageError("export needs either --all or --orders");
    }
    if (onChange != "continue" && onChange != "refresh") {
        throw UsageError("--on-change must be continue or refresh (got \"" + onChange + "\")");
    }
    // Parsed before the session opens, so a bad list is reported without connecting to the host.
    const std::vector<long long> invoices = orders ? parseInvoices(*orders) : std::vector<long long>{};

    common::StreamPrompts prompts = streamPrompts(context.err, onChange == "refresh", append.value_or(true));
    StreamObserver observer(context.err);
    const std::unique_ptr<MixorderSession> opened = openSession(context, prompts, observer, choices);
    MixorderSession& session = *opened;
    if (!session.putExportFilesInOrder()) {
        return kExitFailure;
    }
    // An earlier file stops the run unless --append was given, although the prompts would answer
    // Yes by default. The test follows putExportFilesInOrder so that it sees the files as that
    // step leaves them.
    if (!append.has_value()) {
        if (const auto files = session.exportFiles();
            files && common::nodeKindOf(files->mainFile) != common::NodeKind::Missing) {
            context.err << "The export file " << files->mainFile.string()
                        << " of an earlier export is there. Give --append yes to add the orders to it (its orders "
                           "that are still open are selected again) or --append no to move it into the folder "
                           "Discarded beside it first; nothing was exported.\n";
            return kExitFailure;
        }
    }
    // The rest of the shown steps: the files were put in order above.
    session.view().mainWindowShown();
    if (batchSize) {
        session.view().batchSizeChanged(std::to_string(*batchSize));
    }

    SelectionList& selection = session.selection();
    // Only one of the two ways of selecting takes effect: with --all the invoice list is empty and
    // the loop below does not run.
    if (all) {
        selection.selectAll();
    }
    for (const long long invoice : invoices) {
        // One missing order abandons the whole run. That is possible without undoing anything, as
        // the export starts only after the last order has been selected.
        if (!moveToInvoice(session.connection().FeedHdrData, invoice)) {
            context.err << "Order " << invoice << " is not among the open orders of the view; nothing was exported.\n";
            return kExitFailure;
        }
        // The count is compared around the selection, because an order without lines does not
        // raise it. Such an order is reported and skipped, and the others go on.
        const int before = selection.orderCount();
        selection.selectCurrent();
        // With --on-change refresh, Yes to the change question rereads the orders and empties the
        // selection. Going on would export only the orders that follow in the list, so the run
        // ends here.
        if (prompts.yesAnswers() > 0) {
            context.err << "Order " << invoice
                        << " has changed; the open orders were read again and the selection emptied. Nothing was "
                           "exported.\n";
            return kExitFailure;
        }
        if (selection.orderCount() == before) {
            context.err << "Order " << invoice << " has no lines to export and was left out.\n";
        }
    }
    // Catches the case where each listed order was left out for want of lines, and --all on a view
    // with nothing to select.
    if (!selection.holdsOrder()) {
        context.err << "No order with lines was selected; nothing was exported.\n";
        return kExitFailure;
    }

    const ExportResult result = session.exportOrders();
    // Printed before the outcome is judged, so the caller learns of files written even when the
    // exit code is a failure.
    for (const std::filesystem::path& file : result.files) {
        context.out << std::filesystem::absolute(file).string() << "\n";
    }
    // A completed export still counts as failed when orders are left unmarked or were passed over,
    // so a script notices that some need attention.
    if (result.outcome != ExportOutcome::Completed || !result.unmarked.empty() || !result.passedOver.empty()) {
        return kExitFailure;
    }
    return 0;
}

int runRestore(const CommandContext& context, ArgumentList& arguments)
{
    arguments.expectEmpty();
    common::StreamPrompts prompts = streamPrompts(context.err, false);
    StreamObserver observer(context.err);
    // Restoring needs a connected session too: openSession throws when the host cannot be reached,
    // before any file is restored here.
    const std::unique_ptr<MixorderSession> opened = openSession(context, prompts, observer, ViewChoices{});
    MixorderSession& session = *opened;
    if (!session.putExportFilesInOrder()) {
        return kExitFailure;
    }
    const std::optional<ExportFileSet> files = session.exportFiles();
    if (!files) {
        context.err << "The export file setting names no file that an export could write.\n";
        return kExitFailure;
    }
    const RestoreResult result = session.appendData().restorePreviousExport(*files);
    // Each entry is a final name whose set-aside twin exists as well; exportFileNames derives both
    // names for the message.
    for (const std::filesystem::path& finalName : result.keptBoth) {
        const ExportFileNames names = exportFileNames(finalName);
        context.err << "The export file " << names.setAside.string() << " is not put back, because "
                    << names.finalName.string() << " exists too and one of them would be lost (the one set aside "
                    << "may hold orders marked on the host that the other lacks). Give the mixer the one it has not "
                    << "taken yet, or move one of them elsewhere, and restore again.\n";
    }
    for (const std::filesystem::path& file : files->all()) {
        if (common::nodeKindOf(file) != common::NodeKind::Missing) {
            context.out << std::filesystem::absolute(file).string() << "\n";
        }
    }
    // A pair that was kept makes the command fail even if other files got their names back and are
    // listed above.
    return result.refused || !result.keptBoth.empty() ? kExitFailure : 0;
}

} // namespace mixorder::cli
