/*
 * Asks the host about single orders through stored procedures, and reads and marks orders in its
 * table UFHFTRN. Each procedure call fills a parameter vector, hands it to callProcedure, which
 * shows a message on failure, and then reads the result from the first parameter. The table
 * functions instead build SQL text from an order's key and turn a host error into false or
 * nothing, without a message. A marking writes the load into HFSIWT, and the queries take a
 * non-zero HFSIWT as marked. GroupMarker sends a group of markings as one transaction and falls
 * back to single statements when that fails.
 */
#include "mixorder/core/hostprocedures.h"

#include "common/core/formatting.h"
#include "common/core/regional.h"
#include "common/core/textutil.h"
#include "host/sqltext.h"

#include <algorithm>
#include <vector>

namespace mixorder {

namespace {

host::ProcedureParam integerParam(const char* name, host::ParamDirection direction, std::int64_t value)
{
    return host::ProcedureParam{name, direction, host::ColumnType::Integer, 0, host::Value{value}};
}

host::ProcedureParam input(const char* name, std::int64_t value)
{
    return integerParam(name, host::ParamDirection::In, value);
}

// The parameters that MIXREFER and ORDEQRAT begin with: their integer result, then the order's key.
std::vector<host::ProcedureParam> resultAndKey(const char* result, const OrderKey& key)
{
    // The result must stay first, because the callers read params[0]. The date stands before the
    // location here, while ORDCHGED lists the location first and so builds its own parameters.
    return {
        integerParam(result, host::ParamDirection::Out, 0),
        input("ORCNO", key.customer),
        input("ORINV", key.invoice),
        input("ORDATE", key.date.toNumber()),
        input("ORLC", key.location),
    };
}

// Calls a procedure of the data library. On failure shows the procedure's message and returns false.
bool callProcedure(HostConnection& connection, common::Prompts& prompts, const char* name,
                   std::vector<host::ProcedureParam>& params)
{
    try {
        host::HostDatabase* database = connection.database();
        // Thrown inside the try, so that a missing connection is told with the same message as a
        // failing call.
        if (database == nullptr) {
            throw host::HostError("Not connected to the host.");
        }
        // The vector is passed on as a non-const reference: after a successful call the callers
        // find the procedure's result in it.
        database->callProcedure(connection.hostSettings().dataLibrary, name, params);
        return true;
    } catch (const common::Error& error) {
        prompts.showMessage("Problems executing " + std::string(name) + " Stored Procedure \n" + error.what());
        return false;
    }
}

// Reduces whatever type the host returned to an integer, with 0 for a value that holds no number,
// so an unreadable flag counts as not set. A real is cut towards zero, 2.9 giving 2.
std::int64_t integerOf(const host::Value& value)
{
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return *integer;
    }
    if (const auto* real = std::get_if<double>(&value)) {
        return static_cast<std::int64_t>(*real);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        try {
            // Reads the leading number and ignores what follows, so "12 " gives 12 and "1.5" gives
            // 1. Text without a leading number, or with one too large for 64 bits, throws and ends
            // as 0.
            return std::stoll(*text);
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

// The host reads 'mm/dd/yyyy' with slashes whatever this PC's regional settings are.
std::string hostDate(const common::Date& date)
{
    // The padding keeps the form at ten characters: 7 March 2024 becomes 03/07/2024.
    return common::formatIntegerPadded(date.month, 2) + "/" + common::formatIntegerPadded(date.day, 2) + "/" +
           common::formatIntegerPadded(date.year, 4);
}

// The condition that names one order of UFHFTRN.
std::string orderCondition(const OrderKey& key)
{
    // All four parts of the key are needed to name the order. The marking and isMarkedOnHost share
    // this text, so both address the same rows.
    return "HFCNO=" + std::to_string(key.customer) + " and HFINV=" + std::to_string(key.invoice) +
           " and HFLC=" + std::to_string(key.location) + " and HFDATE =" + host::quotedLiteral(hostDate(key.date));
}

std::string ordersTable(std::string_view dataLibrary)
{
    // Library and table are delimited separately, so that the full stop between them stays a
    // separator and not part of a name.
    return host::delimitedIdentifier(dataLibrary) + "." + host::delimitedIdentifier("UFHFTRN");
}

} // namespace

bool orderChangedOnHost(HostConnection& connection, common::Prompts& prompts, const OrderKey& key,
                        const common::Date& changeDate, const common::TimeOfDay& changeTime)
{
    std::vector<host::ProcedureParam> params{
        integerParam("CHGD", host::ParamDirection::Out, 0),
        input("ORCNO", key.customer),
        input("ORINV", key.invoice),
        input("ORLC", key.location),
        input("ORDATE", key.date.toNumber()),
        input("CHGDATE", changeDate.toNumber()),
        input("CHGTIME", changeTime.toNumber()),
    };
    // The && leaves the result unread after a failed call. Exactly 1 means changed here, whereas
    // ORDEQRAT's result counts from 1 upwards.
    return callProcedure(connection, prompts, "ORDCHGED", params) && integerOf(params[0].value) == 1;
}

std::string mixRefer(HostConnection& connection, common::Prompts& prompts, const OrderKey& key)
{
    std::vector<host::ProcedureParam> params = resultAndKey("REFID", key);
    if (!callProcedure(connection, prompts, "MIXREFER", params)) {
        return {};
    }
    // REFID is declared as an integer, yet text is accepted too and kept as text: "0042 " stays
    // "0042", where a conversion through integerOf would lose the zeros.
    const host::Value& refid = params[0].value;
    if (const auto* text = std::get_if<std::string>(&refid)) {
        return common::Trim(*text);
    }
    return common::formatInteger(integerOf(refid));
}

bool rationChanged(HostConnection& connection, common::Prompts& prompts, const OrderKey& key,
                   const std::string& feedName)
{
    std::vector<host::ProcedureParam> params = resultAndKey("CHGD", key);
    // The feed name follows the five common parameters. Its declared length is its own size but at
    // least 1, so that an empty name is not sent with length 0. The procedure may write to this
    // parameter; the caller's string stays as it was.
    params.push_back(host::ProcedureParam{"FEEDNAME", host::ParamDirection::InOut, host::ColumnType::Char,
                                          std::max(1, static_cast<int>(feedName.size())), host::Value{feedName}});
    return callProcedure(connection, prompts, "ORDEQRAT", params) && integerOf(params[0].value) > 0;
}

std::optional<std::vector<HostOrder>> hostOrdersWithInvoices(HostConnection& connection,
                                                             std::vector<std::int64_t> invoices)
{
    host::HostDatabase* database = connection.database();
    if (database == nullptr || !database->isOpen()) {
        return std::nullopt;
    }
    // Sorting comes first because std::unique drops only neighbouring duplicates: 7, 3, 7 becomes
    // 3, 7. Each invoice then falls into one query only, so no order is returned twice through a
    // repeated invoice. An empty list runs no query and gives an empty result, which differs from
    // nothing.
    std::sort(invoices.begin(), invoices.end());
    invoices.erase(std::unique(invoices.begin(), invoices.end()), invoices.end());
    // Statements stay well below the hosts' limits on their length and on the items of a list.
    constexpr std::size_t kInvoicesPerQuery = 1000;
    std::vector<HostOrder> orders;
    try {
        // For 2500 different invoices this makes three queries, of 1000, 1000 and 500 items.
        for (std::size_t first = 0; first < invoices.size(); first += kInvoicesPerQuery) {
            std::string list;
            for (std::size_t i = first; i < std::min(invoices.size(), first + kInvoicesPerQuery); ++i) {
                list += (list.empty() ? "" : ",") + std::to_string(invoices[i]);
            }
            const auto cursor =
                database->query("SELECT HFCNO, HFINV, HFLC, HFDATE, HFSIWT, HFPCOD FROM " +
                                ordersTable(connection.hostSettings().dataLibrary) + " WHERE HFINV IN (" + list + ")");
            while (cursor->next()) {
                HostOrder order;
                // The column positions follow the select list above; a change to one needs the
                // same change to the other.
                order.key = OrderKey{cursor->integer(0), cursor->integer(1), cursor->integer(2), cursor->date(3)};
                // A null HFSIWT counts as not marked, and below a null or blank HFPCOD as not
                // closed.
                order.marked = !cursor->isNull(4) && cursor->number(4) != 0;
                order.closed = !cursor->isNull(5) && !common::Trim(cursor->text(5)).empty();
                orders.push_back(order);
            }
        }
    } catch (const common::Error&) {
        // Orders already read from earlier queries are dropped, so the caller cannot take a
        // partial list for the full one.
        return std::nullopt;
    }
    return orders;
}

std::string interfacemarkSql(std::string_view dataLibrary, double loadInPounds, const OrderKey& key)
{
    // The host reads numbers with a full stop whatever this PC's regional settings are; a comma
    // separator would make the marking fail.
    std::string load = common::formatFixed(loadInPounds, 2);
    // With a decimal comma, 1234.5 is formatted as 1234,50 and leaves this loop as 1234.50.
    for (char& c : load) {
        if (c == common::regional().decimalSeparator) {
            c = '.';
        }
    }
    return "Update " + ordersTable(dataLibrary) + " SET HFSIWT=" + load + " Where " + orderCondition(key);
}

double loadInPounds(const HostConnection& connection)
{
    try {
        const ClientDataSet& headers = connection.FeedHdrData;
        // A load size of 3 with a weight factor of 2000 gives 6000 pounds.
        return headers.asFloat(headers.existingFieldIndex("HFLDSZ")) * connection.WeightFactor();
    } catch (const common::Error&) {
        return 0;
    }
}

bool Interfacemark(HostConnection& connection, const OrderKey& key, double loadInPounds)
{
    host::HostDatabase* database = connection.database();
    if (database == nullptr) {
        return false;
    }
    try {
        // The statement comes from the same function that GroupMarker uses, so a single marking
        // and a grouped one write the same value.
        database->execute(interfacemarkSql(connection.hostSettings().dataLibrary, loadInPounds, key));
        return true;
    } catch (const common::Error&) {
        // A failed marking leaves the order open on the host; it is offered again after the next reading.
        return false;
    }
}

bool Interfacemark(HostConnection& connection)
{
    try {
        const ClientDataSet& headers = connection.FeedHdrData;
        // The load is worked out here and not through the function loadInPounds, because that one
        // answers 0 for an unreadable field and the 0 would be written to the host. Here the error
        // ends in false before any statement is sent.
        const double pounds = headers.asFloat(headers.existingFieldIndex("HFLDSZ")) * connection.WeightFactor();
        return Interfacemark(connection, OrderKey::ofCurrentOrder(headers), pounds);
    } catch (const common::Error&) {
        return false;
    }
}

std::optional<bool> isMarkedOnHost(HostConnection& connection, const OrderKey& key)
{
    host::HostDatabase* database = connection.database();
    if (database == nullptr || !database->isOpen()) {
        return std::nullopt;
    }
    try {
        const auto cursor = database->query("SELECT HFSIWT FROM " + ordersTable(connection.hostSettings().dataLibrary) +
                                            " WHERE " + orderCondition(key));
        // No row means that the host does not know the order, which is kept apart from an order
        // that is there but not marked.
        if (!cursor->next()) {
            return std::nullopt;
        }
        const bool marked = !cursor->isNull(0) && cursor->number(0) != 0;
        // The first row has decided the answer; the remaining ones are only read to the end.
        while (cursor->next()) {
        }
        return marked;
    } catch (const common::Error&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> markedOrderCount(HostConnection& connection, std::int64_t invoice, const common::Date& date,
                                             std::optional<std::int64_t> customer, std::optional<std::int64_t> location)
{
    host::HostDatabase* database = connection.database();
    if (database == nullptr || !database->isOpen()) {
        return std::nullopt;
    }
    // Invoice and date are fixed, and each absent argument widens the count: without a location,
    // the customer's marked orders at every location are counted.
    std::string condition = "HFINV=" + std::to_string(invoice) + " and HFDATE =" + host::quotedLiteral(hostDate(date));
    if (customer) {
        condition += " and HFCNO=" + std::to_string(*customer);
    }
    if (location) {
        condition += " and HFLC=" + std::to_string(*location);
    }
    try {
        // In SQL a null HFSIWT does not satisfy <> 0, so such orders are left out, as
        // isMarkedOnHost also treats them.
        const auto cursor =
            database->query("SELECT COUNT(*) FROM " + ordersTable(connection.hostSettings().dataLibrary) + " WHERE " +
                            condition + " and HFSIWT <> 0");
        if (!cursor->next()) {
            return std::nullopt;
        }
        const std::int64_t count = cursor->integer(0);
        while (cursor->next()) {
        }
        return count;
    } catch (const common::Error&) {
        return std::nullopt;
    }
}

namespace {

// DB2 for i refuses a change under commitment control to a file that is not journaled.
bool refusesCommitmentControl(const host::HostError& error)
{
    // One sign is enough: the native code, the SQLSTATE, or the message number inside the text
    // when the error carries neither code.
    return error.nativeCode() == -7008 || error.sqlState() == "55019" ||
           std::string_view(error.what()).find("SQL7008") != std::string_view::npos;
}

} // namespace

// Returns true only once the commit has gone through. A false result tells mark() to send the
// group again singly, so every failure after the start is rolled back first.
bool GroupMarker::markInOneUnit(const std::vector<Marking>& group)
{
    host::HostDatabase* database = m_connection.database();
    if (database == nullptr) {
        return false;
    }
    try {
        // A host that answers no is not asked for a transaction again by this object. An exception
        // instead leaves m_transactions set, so the next group tries once more.
        if (!database->beginTransaction()) {
            m_transactions = false;
            return false;
        }
    } catch (const common::Error&) {
        return false;
    }
    try {
        for (const Marking& marking : group) {
            database->execute(
                interfacemarkSql(m_connection.hostSettings().dataLibrary, marking.loadInPounds, marking.key));
        }
        database->commitTransaction();
        return true;
    } catch (const host::HostError& error) {
        // Undoes the markings sent before the failing one, and ends the unit before mark() sends
        // its single statements.
        database->rollbackTransaction();
        // Only a refusal of commitment control switches transactions off for good; after another
        // error the next group gets its own attempt.
        if (refusesCommitmentControl(error)) {
            m_transactions = false;
        }
    } catch (const common::Error&) {
        database->rollbackTransaction();
    }
    return false;
}

// The result has one entry per order, in the group's order. If the second of three markings fails,
// the unit is rolled back and the single statements can still give true, false, true.
std::vector<bool> GroupMarker::mark(const std::vector<Marking>& group)
{
    if (group.empty()) {
        return {};
    }
    if (m_transactions && markInOneUnit(group)) {
        return std::vector<bool>(group.size(), true);
    }
    // One statement per order; marking again an order the unit of work did mark (its commit reply was
    // lost) writes the same value.
    std::vector<bool> marked;
    marked.reserve(group.size());
    for (const Marking& marking : group) {
        marked.push_back(Interfacemark(m_connection, marking.key, marking.loadInPounds));
    }
    return marked;
}

} // namespace mixorder
