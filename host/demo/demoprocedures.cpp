/*
 * Carries out three stored procedures as SQL on the tables of one library. The entry point bundles
 * the database, the names and the caller's parameters into one object and picks the routine by
 * name. Each routine first checks the parameter count and the table it needs, then builds its
 * condition from the parameters and writes its answer into parameter 0. The count has to be
 * checked first, because later steps index the parameters without a range check.
 */
#include "host/demo/demoprocedures.h"

#include "common/core/textutil.h"
#include "host/demo/demodialect.h"

#include <cmath>
#include <string>

namespace host::demo {

namespace {

// Holds the database and the parameters by reference, so a routine's results land directly in the
// caller's vector, and the object must not outlive the call.
struct ProcedureCall
{
    HostDatabase& database;
    std::string library;
    std::string name;
    std::vector<ProcedureParam>& params;

    [[noreturn]] void notFound(const std::string& detail) const
    {
        throw HostError("Procedure " + name + " in " + library + " not found" + detail);
    }

    std::string table(std::string_view tableName) const
    {
        return quoteIdentifier(library) + "." + quoteIdentifier(tableName);
    }

    void requireTable(std::string_view tableName) const
    {
        // Asks the catalogue of that one library, so a table of the same name elsewhere does not
        // count. The stored name is upper-cased for the comparison, so tableName has to be given
        // in upper case.
        auto cursor =
            database.query("SELECT 1 FROM " + quoteIdentifier(library) +
                           ".sqlite_master WHERE type IN ('table', 'view') AND upper(name) = " + quoteText(tableName));
        if (!cursor->next()) {
            notFound(" (the library has no table " + std::string(tableName) + ")");
        }
    }

    void requireParameterCount(std::size_t count) const
    {
        if (params.size() != count) {
            notFound(" with " + std::to_string(params.size()) + " parameters (it takes " + std::to_string(count) + ")");
        }
    }

    // Accepts an integer, a finite double or text that is a number to its last character. A double
    // loses its fraction (12.9 gives 12); "12x" is refused because just 2 of its 3 characters were
    // used. The index counts from 0, the error message from 1.
    std::int64_t integer(std::size_t index) const
    {
        const ProcedureParam& param = params[index];
        if (const auto* value = std::get_if<std::int64_t>(&param.value)) {
            return *value;
        }
        if (const auto* value = std::get_if<double>(&param.value)) {
            // The bound lies just under the 64-bit limit, because converting a larger double, an
            // infinity or a NaN is undefined.
            if (std::isfinite(*value) && std::fabs(*value) < 9.2e18) {
                return static_cast<std::int64_t>(*value);
            }
        }
        if (const auto* value = std::get_if<std::string>(&param.value)) {
            // stoll throws on text without digits and on overflow; swallowing that leads to the
            // HostError below, which names the parameter.
            try {
                std::size_t used = 0;
                const long long number = std::stoll(*value, &used);
                if (used == value->size()) {
                    return number;
                }
            } catch (const std::exception&) {
            }
        }
        throw HostError("Parameter " + std::to_string(index + 1) + " (" + param.name + ") of " + name +
                        " must be an integer");
    }

    // yyyymmdd as an ISO date literal.
    std::string dateLiteral(std::size_t index) const
    {
        const std::int64_t value = integer(index);
        // 20240315 splits into 20240315 / 10000 = 2024, 202403 % 100 = 3 and 20240315 % 100 = 15.
        const common::Date date{static_cast<int>(value / 10000), static_cast<int>(value / 100 % 100),
                                static_cast<int>(value % 100)};
        if (value < 0 || value > 99991231 || !date.isValid()) {
            throw HostError("Parameter " + std::to_string(index + 1) + " (" + params[index].name + ") of " + name +
                            ": " + std::to_string(value) + " is not a date yyyymmdd");
        }
        return quoteText(date.toIso());
    }

    // The WHERE condition on an order key in the column names of a table.
    std::string keyCondition(std::string_view cno, std::string_view inv, std::string_view date, std::string_view lc,
                             std::size_t cnoIndex, std::size_t invIndex, std::size_t dateIndex,
                             std::size_t lcIndex) const
    {
        // Parameter values enter the text as converted integers or a checked date, never as the
        // caller's own string. The column names are inserted unquoted and come from the routines
        // below.
        return std::string(cno) + " = " + std::to_string(integer(cnoIndex)) + " AND " + std::string(inv) + " = " +
               std::to_string(integer(invIndex)) + " AND " + std::string(date) + " = " + dateLiteral(dateIndex) +
               " AND " + std::string(lc) + " = " + std::to_string(integer(lcIndex));
    }
};

// CHGD, ORCNO, ORINV, ORLC, ORDATE, CHGDATE, CHGTIME
void ordchged(const ProcedureCall& call)
{
    call.requireParameterCount(7);
    call.requireTable("UFHFTRN");
    // The last two indexes are swapped compared with the other routines, since here ORLC is
    // parameter 3 and ORDATE parameter 4.
    auto cursor = call.database.query("SELECT HFIDAT, HFTIME FROM " + call.table("UFHFTRN") + " WHERE " +
                                      call.keyCondition("HFCNO", "HFINV", "HFDATE", "HFLC", 1, 2, 4, 3));
    // Stays 1 when no row is found, so a missing order reports as changed.
    std::int64_t changed = 1;
    if (cursor->next()) {
        const common::Date date = cursor->isNull(0) ? common::Date{} : cursor->date(0);
        const common::TimeOfDay time = cursor->isNull(1) ? common::TimeOfDay{} : cursor->time(1);
        // Packs the stored values the way the parameters are packed: 14:05:09 becomes 140509,
        // which compares as a plain integer.
        const std::int64_t storedDate = date.year * 10000 + date.month * 100 + date.day;
        const std::int64_t storedTime = time.hour * 10000 + time.minute * 100 + time.second;
        changed = storedDate != call.integer(5) || storedTime != call.integer(6) ? 1 : 0;
    }
    call.params[0].value = changed;
}

// REFID, ORCNO, ORINV, ORDATE, ORLC
void mixrefer(const ProcedureCall& call)
{
    call.requireParameterCount(5);
    call.requireTable("MIXREF");
    const std::string condition = call.keyCondition("MRCNO", "MRINV", "MRDATE", "MRLC", 1, 2, 3, 4);
    const std::string select = "SELECT REFID FROM " + call.table("MIXREF") + " WHERE " + condition;
    auto cursor = call.database.query(select);
    if (!cursor->next()) {
        // Lets go of the read cursor before the same database is asked to write.
        cursor.reset();
        // One statement, so the next number is taken under the host's write lock.
        call.database.execute("INSERT INTO " + call.table("MIXREF") + " (MRCNO, MRINV, MRDATE, MRLC, REFID) SELECT " +
                              std::to_string(call.integer(1)) + ", " + std::to_string(call.integer(2)) + ", " +
                              call.dateLiteral(3) + ", " + std::to_string(call.integer(4)) +
                              ", COALESCE(MAX(REFID), 0) + 1 FROM " + call.table("MIXREF") + " WHERE NOT EXISTS (" +
                              select + ")");
        // Reads the number back from the table instead of computing it here, so the caller gets
        // what was really stored.
        cursor = call.database.query(select);
        if (!cursor->next()) {
            throw HostError("MIXREFER could not record the order in " + call.library + ".MIXREF");
        }
    }
    call.params[0].value = cursor->integer(0);
}

// CHGD, ORCNO, ORINV, ORDATE, ORLC, FEEDNAME
void ordeqrat(const ProcedureCall& call)
{
    call.requireParameterCount(6);
    call.requireTable("RATIONCHG");
    auto cursor = call.database.query("SELECT 1 FROM " + call.table("RATIONCHG") + " WHERE " +
                                      call.keyCondition("RCCNO", "RCINV", "RCDATE", "RCLC", 1, 2, 3, 4));
    call.params[0].value = std::int64_t{cursor->next() ? 1 : 0};
    ProcedureParam& feedName = call.params[5];
    if (auto* text = std::get_if<std::string>(&feedName.value)) {
        // Text is only ever lengthened: "CORN" with size 30 gains 26 blanks, while a longer value
        // or a size of 0 leaves it as it is.
        if (feedName.size > 0 && text->size() < static_cast<std::size_t>(feedName.size)) {
            text->resize(static_cast<std::size_t>(feedName.size), ' ');
        }
    }
}

} // namespace

void callDemoProcedure(HostDatabase& database, std::string_view library, std::string_view name,
                       std::vector<ProcedureParam>& params)
{
    // The procedure name is matched whatever its case; the library is taken as given.
    const ProcedureCall call{database, std::string(library), common::upperCase(name), params};
    if (call.name == "ORDCHGED") {
        ordchged(call);
    } else if (call.name == "MIXREFER") {
        mixrefer(call);
    } else if (call.name == "ORDEQRAT") {
        ordeqrat(call);
    } else {
        call.notFound({});
    }
}

} // namespace host::demo
