/*
 * Connecting to the host fills local copies of the locations, open order headers, their lines and,
 * for WEM mixers, the rations. A connection attempt closes the old copies, builds the parameters,
 * opens the database and then runs the queries in a fixed order, with one outer handler turning a
 * failure of any step into a message. Order tables are tried by their bare names first and then in
 * the data library, and the query text last tried is kept for messages. Sizes are fetched in tons
 * or pounds by a setting read each time the headers are opened.
 */
#include "mixorder/core/hostconnection.h"

#include "common/core/connectionstring.h"
#include "common/core/inifile.h"
#include "common/core/password.h"
#include "common/core/settingskeys.h"
#include "common/core/textutil.h"
#include "host/sqltext.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace mixorder {

namespace {

// The position in this array is the field's number everywhere here: the captions, the grid titles
// and the two size constants below all count by it, so a field added or moved must be changed in
// each.
constexpr std::array<std::string_view, kHeaderFieldCount> kHeaderFields = {
    "HFINV",  "HFCNO",  "HFCSNM", "HFFEDN",    "HFDLDT",  "HFLDSZ",     "HFINS1", "HFMIXINS1", "HFMIXINS2", "HFMIXINS3",
    "HFLC",   "HFDATE", "HFADDR", "HFFLOC",    "HFMXLC",  "HFDGID",     "HFDRUG", "HFBHSZ",    "HFBLEND",   "HFUDT",
    "HFUSID", "HFSIWT", "HFVER",  "HFBRILLDT", "HFFLUSH", "HFFLUSHQTY", "HFIDAT", "HFTIME",    "HFSPLT",    "HFPROJECT",
};

// The two empty captions, at positions 5 and 17, are the load and batch sizes. FeedHdrOpen fills
// them in, as their unit depends on a setting.
constexpr std::array<std::string_view, kHeaderFieldCount> kHeaderCaptions = {
    "Order#",        "Customer ID",      "Customer Name",    "Feed Name",        "Delivery Date", "",
    "Instructions",  "MIX Instructions", "MIX Instructions", "MIX Instructions", "Location",      "Date",
    "Address",       "Farm Location",    "Mix Location",     "Drug ID",          "Drug",          "",
    "Blend ID",      "Ration Date",      "User ID",          "Scale Weight",     "Version",       "Brill Date",
    "Flush Product", "Flush QTY",        "I Date",           "I Time",           "Split Group",   "Project ID",
};

constexpr int kLoadSizeField = 5;
constexpr int kBatchSizeField = 17;

const std::string kRationColumns = "SELECT FETYPE, FECNO, FELC, FEID, FEDESC, FEBLEND, FECALC, FECOST FROM ";
const std::string kLineColumns = "SELECT DFCNO, DFINV, DFLC, DFDATE, DFSEQ, DFITEM, DFRITM, DFDESC, DFQTY, DFUM, "
                                 "DFTQTY, DFUPR, DFAMT, DFCODE, DFURAT, DFTRAN, DFMS05";
// The sort order is the same as the index fields the constructor gives the line copy.
const std::string kLineOrder = " Order by DFCNO, DFINV, DFLC, DFDATE, DFSEQ";

// The order lines of the open orders only: the tables keep every order ever entered, and lines of
// closed orders can never be shown or exported. The row-value IN lets the host read the open
// orders first and fetch their lines by the line table's key, so the work grows with the open
// orders, not with the history.
std::string lineQuery(const std::string& lineTable, const std::string& headerTable)
{
    return kLineColumns + " FROM " + lineTable + " WHERE (DFCNO, DFINV, DFLC, DFDATE) IN (SELECT HFCNO, HFINV, " +
           "HFLC, HFDATE FROM " + headerTable + " WHERE HFPCOD = ' ')" + kLineOrder;
}

// Library and table are delimited separately, so the dot between them stays a separator and does
// not become part of a name.
std::string qualifiedTable(std::string_view dataLibrary, std::string_view table)
{
    return host::delimitedIdentifier(dataLibrary) + "." + host::delimitedIdentifier(table);
}

// Replaces the value of an existing name or appends a new pair. Names are compared exactly, so a
// spelling with different case becomes a further entry.
void setParam(host::ConnectionParams& params, std::string_view name, std::string value)
{
    for (auto& [key, existing] : params) {
        if (key == name) {
            existing = std::move(value);
            return;
        }
    }
    params.emplace_back(std::string(name), std::move(value));
}

} // namespace

// The prompts, state and host settings are held by reference and must outlive this object. The
// settings path is copied here once.
HostConnection::HostConnection(DatabaseFactory factory, common::Prompts& prompts, const MixorderState& state,
                               const common::HostSettings& hostSettings)
    : m_factory(std::move(factory)), m_prompts(prompts), m_state(state), m_hostSettings(hostSettings),
      m_settingsFile(state.settingsPath()), m_params(defaultParams())
{
    // These names also serve loadCopy, which uses them to describe a row that could not be taken.
    FeedHdrData.setIndexFieldNames("HFCNO;HFINV;HFLC;HFDATE");
    FeedDtlData.setIndexFieldNames("DFCNO;DFINV;DFLC;DFDATE;DFSEQ");
    RationHdrData.setIndexFieldNames("FETYPE");
    ConstData.setIndexFieldNames("LOC");
}

HostConnection::~HostConnection() = default;

const std::array<std::string_view, kHeaderFieldCount>& HostConnection::headerFieldNames() noexcept
{
    return kHeaderFields;
}

host::ConnectionParams HostConnection::defaultParams()
{
    // The connection's parameters by meaning; the driver entries name the layer this build uses.
    return {
        {"DriverName", "AS400"},
        {"DriverUnit", "unixODBC"},
        {"DATABASE", ""},
        {"USER_NAME", ""},
        {"PASSWORD", ""},
        {"ROLE", ""},
        {"AS400 TransIsolation", "DirtyRead"},
        {"CommitRetain", "True"},
        {"AutoCommit", "True"},
        {"MaxBlobSize", "-1"},
        {"RowsetSize", "-1"},
        {"Connection Timeout", "-1"},
        {"Trim Char", "False"},
        {"LocaleCode", "0000"},
        {"ErrorResourceFile", ""},
        {"ConnectionString", ""},
        {"HostName", ""},
        {"ServerCharSet", ""},
    };
}

// Lays the values of the MYAS400CONN section over the current parameters. Without the WinDir
// variable or the file, the defaults stand.
void HostConnection::loadDbxConnections()
{
    const char* windowsFolder = std::getenv("WinDir");
    if (windowsFolder == nullptr || *windowsFolder == '\0') {
        return;
    }
    const auto file = std::filesystem::path(windowsFolder) / "dbxconnections.ini";
    // With an error code passed in, a path that cannot be examined counts as no file instead of
    // throwing.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return;
    }
    const common::IniFile ini(file);
    for (const auto& line : ini.readSection("MYAS400CONN")) {
        // The line is split at the first equals sign, so "ConnectionString=A=B" gives the value
        // "A=B". Lines without a name or without an equals sign are skipped.
        const auto equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            continue;
        }
        setParam(m_params, line.substr(0, equals), line.substr(equals + 1));
    }
}

std::unique_ptr<host::ResultCursor> HostConnection::openQuery(const std::string& sql)
{
    if (!m_database) {
        throw host::HostError("Not connected to the host.");
    }
    return m_database->query(sql);
}

// Before each step stepText is set, so that the handler at the end can say which one failed. A
// wait given up by the operator returns false without passing through that handler.
bool HostConnection::newconnect(const StatusLine& statusLine)
{
    std::string stepText;
    std::string stepTag;
    try {
        // The copies and the pending location cursor go before the database they were read from is
        // closed.
        CloseFiles();
        if (m_database) {
            m_database->close();
        }

        // The order decides which value wins: defaults, then the file, then the host settings.
        // Starting from the defaults drops what an earlier attempt set, and the empty user and
        // password replace any that the file supplied.
        m_params = defaultParams();
        loadDbxConnections();
        setParam(m_params, "DATABASE", m_hostSettings.systemName);
        setParam(m_params, "USER_NAME", "");
        setParam(m_params, "PASSWORD", "");
        setParam(m_params, "ROLE", m_hostSettings.dataLibrary);
        int timeout = m_state.SettingsFile().read(common::keys::ConnectTimeout);
        // A timeout of zero or below is replaced by the default of the setting.
        if (timeout < 1) {
            timeout = common::keys::ConnectTimeout.defaultValue;
        }
        setParam(m_params, "Connection Timeout", std::to_string(timeout));
        stepText = "Connecting";
        // The old database is let go before the factory runs. If an abandoned open still uses it,
        // that open's own share keeps it alive.
        m_database.reset();
        m_database = m_factory(m_hostSettings.systemName);
        m_connectCancelled = false;
        if (m_openRunner) {
            // The function captures its own share of the database and a copy of the parameters. It
            // can therefore finish after this method has returned, even if a later attempt has
            // rebuilt m_params meanwhile.
            const std::function<void()> open = [database = m_database, params = m_params] { database->open(params); };
            if (!m_openRunner(open)) {
                m_database.reset();
                m_connectCancelled = true;
                return false;
            }
        } else {
            m_database->open(m_params);
        }

        statusLine("Opening constants file...");
        stepText = "Opening constants file";
        stepTag = "U4CONST";
        // The cast makes LOC an integer column, which loadLocations needs to look up location 1 by
        // an integer key.
        m_locationSql = "select CAST(c4lc AS INTEGER) as LOC, c4name, C4ZS4E from " +
                        qualifiedTable(m_hostSettings.dataLibrary, "U4CONST") +
                        " WHERE C4LC IN (SELECT VCLC FROM UFCONST)";
        // A first failure is answered by running the same text once more; a second one goes to the
        // outer handler.
        try {
            m_locationQuery = openQuery(m_locationSql);
        } catch (const std::exception&) {
            m_locationQuery = openQuery(m_locationSql);
        }

        statusLine("Opening feed header file...");
        stepText = "Opening feed header file";
        stepTag = "FEEDHDR";
        FeedHdrOpen();

        statusLine("Opening feed detail file...");
        stepText = "Opening feed detail file";
        stepTag = "FEEDDTL";
        FeedDtlOpen();

        // loadLocations appends to the list and sets the index only on a match, so both are reset
        // first. Otherwise a reconnect would add the locations a second time.
        m_mixLocations.clear();
        m_mixLocationIndex = -1;
        stepText = "Load of Locations";
        loadLocations();

        statusLine("");
        // This has to follow loadLocations, which sets the value tested. Exactly 70000 still gives
        // 3.
        m_locsize = m_locationOneZS4E > 70000 ? 5 : 3;
        m_lastFailure.clear();
        return true;
    } catch (const std::exception& error) {
        // The driver's own words make the message actionable (which data source, which table).
        m_lastFailure = stepText + " failed: " + common::withoutPasswords(error.what());
        // The details list every connection parameter by name. A password parameter appears with
        // an empty value, and other values pass through the password filter.
        std::string details;
        // No password reaches a message, whatever its spelling or wherever it stands.
        for (const auto& [name, value] : m_params) {
            std::string shown;
            if (name == "DATABASE") {
                shown = common::shownSystemName(value);
            } else if (!common::isPasswordName(name)) {
                shown = common::withoutPasswords(value);
            }
            details += name + "=" + shown + "\n";
        }
        // The query text is added only when the header step failed, where it shows which of the
        // two table names was tried last.
        if (stepTag == "FEEDHDR") {
            details += m_headerSql + "\n";
        }
        m_prompts.showFailure(m_lastFailure, details);
        return false;
    }
}

// Takes over the cursor newconnect opened, so a second call without a new query throws.
void HostConnection::loadLocations()
{
    if (!m_locationQuery) {
        throw host::HostError("The location query is not open.");
    }
    ConstData.open(*m_locationQuery);
    m_locationQuery.reset();
    const int locField = ConstData.fieldIndex("LOC");
    const int zs4eField = ConstData.fieldIndex("C4ZS4E");
    if (locField < 0 || zs4eField < 0) {
        throw host::HostError("The location query did not return the columns LOC and C4ZS4E.");
    }
    // The key is passed as a 64-bit integer to match LOC, the index field of this copy.
    if (ConstData.findKey({host::Value{std::int64_t{1}}})) {
        m_locationOneZS4E = static_cast<long>(ConstData.asInteger(zs4eField));
    }
    int position = 0;
    for (ConstData.first(); !ConstData.eof(); ConstData.next()) {
        const auto loc = ConstData.asInteger(locField);
        if (loc == 1) {
            m_locationOneZS4E = static_cast<long>(ConstData.asInteger(zs4eField));
        }
        m_mixLocations.push_back(std::to_string(loc));
        // The position counts along with the list just extended, so it is a valid index into
        // m_mixLocations. When the default location is not among the rows, the index stays at -1.
        if (loc == m_state.DftLoc()) {
            m_mixLocationIndex = position;
        }
        ++position;
    }
}

// Closes the location cursor and the header and location copies. The line and ration copies are
// left to FeedDtlOpen, HdrClose and disconnect. A failure is not passed on to the caller; it goes
// to the handler if one is set.
void HostConnection::CloseFiles()
{
    try {
        m_locationQuery.reset();
        FeedHdrData.close();
        ConstData.close();
    } catch (const std::exception&) {
        // The handler may reconnect and so come back here. The flag stops a second failure from
        // calling it again.
        if (m_closeFailed && !m_recoveringFromCloseFailure) {
            m_recoveringFromCloseFailure = true;
            try {
                m_closeFailed();
            } catch (...) {
                // The flag is also reset when the handler throws, or later failures would never
                // reach it.
                m_recoveringFromCloseFailure = false;
                throw;
            }
            m_recoveringFromCloseFailure = false;
        }
    }
}

void HostConnection::HdrClose()
{
    FeedHdrData.close();
    RationHdrData.close();
}

void HostConnection::FeedHdrOpen()
{
    HdrClose();

    // A fetched size times the factor is in pounds either way: 3 tons arrive as 6000 with factor
    // 1, or as 3 with factor 2000.
    m_loadInLbs = common::IniFile(m_settingsFile).read(common::keys::LoadLbs);
    m_weightFactor = m_loadInLbs ? 1 : 2000;
    const std::string loadCaption = m_loadInLbs ? "Load Size(lbs)" : "Load Size(TON)";
    const std::string batchCaption = m_loadInLbs ? "Batch Size(lbs)" : "Batch Size(TON)";

    std::string columns;
    for (int field = 0; field < kHeaderFieldCount; ++field) {
        // The alias keeps the field's own name, so code that looks up HFLDSZ finds it in both
        // units. The comma is fixed here and in the batch branch because neither field is the last
        // of the 30.
        if (field == kLoadSizeField && m_loadInLbs) {
            columns += "HFLDSZ*2000 as HFLDSZ,";
        } else if (field == kBatchSizeField && m_loadInLbs) {
            columns += "HFBHSZ*2000 as HFBHSZ,";
        } else {
            columns += kHeaderFields[static_cast<std::size_t>(field)];
            if (field + 1 < kHeaderFieldCount) {
                columns += ',';
            }
        }
    }

    std::unique_ptr<host::ResultCursor> cursor;
    m_headerSql = "Select " + columns + " FROM UFHFTRN WHERE HFPCOD = ' '";
    // The unqualified name lets the host choose the library. If that fails for any reason, the
    // table is named in the data library instead. m_headerSql is updated before each try, so it
    // holds the text that was run last.
    try {
        cursor = openQuery(m_headerSql);
    } catch (const std::exception&) {
        m_headerSql = "Select " + columns + " FROM " + qualifiedTable(m_hostSettings.dataLibrary, "UFHFTRN") +
                      " WHERE HFPCOD=' '";
        try {
            cursor = openQuery(m_headerSql);
        } catch (const std::exception& error) {
            m_prompts.showMessage(std::string("Problems opening UFHFTRN \n") + error.what());
            throw common::Error(std::string("FeedHdrInfo\n") + error.what());
        }
    }
    try {
        loadCopy(FeedHdrData, *cursor, "UFHFTRN");
    } catch (const std::exception& error) {
        m_prompts.showMessage(std::string("Problems opening UFHFTRN FeedHdrData \n") + error.what());
        throw common::Error(std::string("FeedHdrInfo\n") + error.what());
    }

    // Other mixer types leave the ration copy closed, as HdrClose above left it. If both queries
    // fail, the error ends the whole opening, while a failure in filling the copy is tolerated.
    if (m_state.mixerType().wem) {
        std::unique_ptr<host::ResultCursor> rations;
        m_rationSql = kRationColumns + "UFFRATH";
        try {
            rations = openQuery(m_rationSql);
        } catch (const std::exception&) {
            m_rationSql = kRationColumns + qualifiedTable(m_hostSettings.dataLibrary, "UFFRATH");
            rations = openQuery(m_rationSql);
        }
        try {
            RationHdrData.open(*rations);
        } catch (const std::exception&) {
            // The ration copy is only a help for the WEM formulas; a failure leaves it closed.
            RationHdrData.close();
        }
    }

    for (int field = 0; field < kHeaderFieldCount; ++field) {
        std::string_view caption = kHeaderCaptions[static_cast<std::size_t>(field)];
        if (field == kLoadSizeField) {
            // The caption is only a view, so loadCaption and batchCaption must live until the
            // upper-case copy has been made.
            caption = loadCaption;
        } else if (field == kBatchSizeField) {
            caption = batchCaption;
        }
        m_headerTitles[static_cast<std::size_t>(field)] = common::upperCase(caption);
    }
}

void HostConnection::FeedDtlOpen()
{
    FeedDtlData.close();
    // As for the order headers: the names unqualified first, resolved by the host's own rules, so
    // the lines come from where the headers came from; then in the data library.
    m_lineSql = lineQuery("UFTRAN1", "UFHFTRN");
    std::unique_ptr<host::ResultCursor> cursor;
    try {
        cursor = openQuery(m_lineSql);
    } catch (const std::exception&) {
        // Both tables change to the data library together. Mixing them could pair the lines of one
        // library with the open orders of another.
        m_lineSql = lineQuery(qualifiedTable(m_hostSettings.dataLibrary, "UFTRAN1"),
                              qualifiedTable(m_hostSettings.dataLibrary, "UFHFTRN"));
        cursor = openQuery(m_lineSql);
    }
    loadCopy(FeedDtlData, *cursor, "UFTRAN1");
}

// Only common::Error gets the table and key added; other exceptions pass through as they are. The
// result ends like "in UFTRAN1, the row with DFCNO=12, DFINV=345".
void HostConnection::loadCopy(ClientDataSet& copy, host::ResultCursor& cursor, std::string_view table)
{
    try {
        copy.open(cursor);
    } catch (const common::Error& error) {
        // The cursor still stands on the row that could not be taken: name it by its key, so that
        // the administrator can find it on the host.
        std::string key;
        const auto& columns = cursor.columns();
        const std::string& names = copy.indexFieldNames();
        std::size_t start = 0;
        while (start < names.size()) {
            // For the last name there is no further semicolon and find returns npos, so the end is
            // capped at the length. The next start then lies beyond it and ends the loop.
            const std::size_t end = std::min(names.find(';', start), names.size());
            const std::string name = names.substr(start, end - start);
            start = end + 1;
            for (std::size_t column = 0; column < columns.size(); ++column) {
                const std::string& found = columns[column].name;
                // Column names are matched without regard to case. The cast to unsigned char is
                // needed because toupper is undefined for negative char values.
                if (std::equal(found.begin(), found.end(), name.begin(), name.end(), [](char a, char b) {
                        return std::toupper(static_cast<unsigned char>(a)) ==
                               std::toupper(static_cast<unsigned char>(b));
                    })) {
                    // The question mark stays when the field itself cannot be read, so this second
                    // failure does not hide the first one.
                    std::string value = "?";
                    try {
                        value = cursor.isNull(static_cast<int>(column))
                                    ? std::string("NULL")
                                    : std::string(cursor.trimmedText(static_cast<int>(column)));
                    } catch (const std::exception&) {
                    }
                    key += (key.empty() ? "" : ", ") + name + "=" + value;
                }
            }
        }
        throw common::Error(std::string(error.what()) + "\nin " + std::string(table) +
                            (key.empty() ? std::string() : ", the row with " + key));
    }
}

// All copies are closed before the connection. The database object is kept, so database() can
// still return a pointer afterwards, and isConnected asks the object whether it is open.
void HostConnection::disconnect()
{
    FeedDtlData.close();
    CloseFiles();
    RationHdrData.close();
    if (m_database) {
        m_database->close();
    }
}

} // namespace mixorder
