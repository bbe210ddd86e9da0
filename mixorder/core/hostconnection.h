#pragma once

#include "common/core/hostsettings.h"
#include "common/core/prompts.h"
#include "host/hostdatabase.h"
#include "mixorder/core/clientdataset.h"
#include "mixorder/core/mixorderstate.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mixorder {

// Number of order-header fields the program reads, in query order.
inline constexpr int kHeaderFieldCount = 30;

// The one SQL connection to the host and the four copies read from it: mix locations, open order
// headers, the lines of the open orders and (WEM) ration headers. Everything later works on the copies.
class HostConnection final
{
public:
    using DatabaseFactory = std::function<std::unique_ptr<host::HostDatabase>(std::string_view systemName)>;
    using StatusLine = std::function<void(const std::string&)>;
    // Runs the blocking open of the host database and waits for it: false when the operator gave up
    // waiting. `open` owns what it needs, so that it may still run, and end, after a false.
    using OpenRunner = std::function<bool(const std::function<void()>& open)>;

    // The mixer type and the default location are the program-wide state's, the system and the data
    // library the owner's host settings (the session's); the connection reads them from there whenever
    // it needs them.
    HostConnection(DatabaseFactory factory, common::Prompts& prompts, const MixorderState& state,
                   const common::HostSettings& hostSettings);
    ~HostConnection();

    HostConnection(const HostConnection&) = delete;
    HostConnection& operator=(const HostConnection&) = delete;

    // (Re)connects and opens everything, writing progress texts into the status line. On failure
    // shows one message and returns false; what was opened before the failing step stays open.
    bool newconnect(const StatusLine& statusLine);
    void CloseFiles();
    void HdrClose();
    void FeedHdrOpen();
    void FeedDtlOpen();
    // Fills a copy from a query; a row that cannot be taken is named by its table and its key.
    static void loadCopy(ClientDataSet& copy, host::ResultCursor& cursor, std::string_view table);
    // Closes the order-line copy, the other copies and the connection (the Close command).
    void disconnect();

    // Called when closing the copies failed; the window answers with its Refresh command. A close
    // failing again while that runs does not call it again, so a close that keeps failing cannot
    // loop without end.
    void setCloseFailedHandler(std::function<void()> handler) { m_closeFailed = std::move(handler); }
    // Without a runner the open runs on the caller's thread until the host answers or the timeout
    // ("ConnectTimeout") ends it.
    void setOpenRunner(OpenRunner runner) { m_openRunner = std::move(runner); }
    // Whether the last newconnect ended because the operator gave up waiting (no message then).
    bool connectCancelled() const noexcept { return m_connectCancelled; }
    // What made the last newconnect fail ("Connecting failed: ..."); empty after one that worked.
    const std::string& lastFailure() const noexcept { return m_lastFailure; }

    int locsize() const noexcept { return m_locsize; }
    long LocationOneZS4E() const noexcept { return m_locationOneZS4E; }
    bool LoadInLbs() const noexcept { return m_loadInLbs; }
    int WeightFactor() const noexcept { return m_weightFactor; }

    // The mix-location list: location numbers as text, in LOC order, and the selected position
    // (-1 for none).
    const std::vector<std::string>& mixLocations() const noexcept { return m_mixLocations; }
    int mixLocationIndex() const noexcept { return m_mixLocationIndex; }

    // Titles of the open-orders grid (upper-case captions) and the header field names, in query order.
    const std::array<std::string, kHeaderFieldCount>& headerTitles() const noexcept { return m_headerTitles; }
    static const std::array<std::string_view, kHeaderFieldCount>& headerFieldNames() noexcept;

    // The query texts last set, for messages and tests.
    const std::string& locationQueryText() const noexcept { return m_locationSql; }
    const std::string& headerQueryText() const noexcept { return m_headerSql; }
    const std::string& lineQueryText() const noexcept { return m_lineSql; }
    const std::string& rationQueryText() const noexcept { return m_rationSql; }

    // The named connection parameters as used by the last connection attempt.
    const host::ConnectionParams& connectionParams() const noexcept { return m_params; }

    // The system and the data library the connection reads when it connects and names its tables.
    const common::HostSettings& hostSettings() const noexcept { return m_hostSettings; }

    bool isConnected() const noexcept { return m_database && m_database->isOpen(); }
    host::HostDatabase* database() noexcept { return m_database.get(); }

    ClientDataSet ConstData;
    ClientDataSet FeedHdrData;
    ClientDataSet FeedDtlData;
    ClientDataSet RationHdrData;

private:
    static host::ConnectionParams defaultParams();
    void loadDbxConnections();
    std::unique_ptr<host::ResultCursor> openQuery(const std::string& sql);
    void loadLocations();

    DatabaseFactory m_factory;
    common::Prompts& m_prompts;
    const MixorderState& m_state;
    const common::HostSettings& m_hostSettings;
    std::filesystem::path m_settingsFile;
    // Shared with an open still running after the operator gave up waiting for it.
    std::shared_ptr<host::HostDatabase> m_database;
    OpenRunner m_openRunner;
    bool m_connectCancelled = false;
    std::string m_lastFailure;
    host::ConnectionParams m_params;
    std::unique_ptr<host::ResultCursor> m_locationQuery;
    std::function<void()> m_closeFailed;
    bool m_recoveringFromCloseFailure = false;

    int m_locsize = 3;
    long m_locationOneZS4E = 0;
    bool m_loadInLbs = false;
    int m_weightFactor = 2000;
    std::vector<std::string> m_mixLocations;
    int m_mixLocationIndex = -1;
    std::array<std::string, kHeaderFieldCount> m_headerTitles;

    std::string m_locationSql;
    std::string m_headerSql;
    std::string m_lineSql;
    std::string m_rationSql;
};

} // namespace mixorder
