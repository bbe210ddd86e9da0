// The connection sequence over every back end of the contract suite: the copies it opens hold the
// same records, field for field, as the copies opened from the embedded demo host the data came from.
#include "common/core/hostsettings.h"
#include "host/demo/demohostdatabase.h"
#include "mixorder/core/hostconnection.h"
#include "tests/host/contracthost.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tgtest {

namespace {

// Opens the contract back end's connection when the connection sequence opens its database.
class ContractConnection final : public host::HostDatabase
{
public:
    explicit ContractConnection(ContractHost& host) : m_host(host) {}
    void open(const host::ConnectionParams& params) override
    {
        // The library name arrives as the ROLE parameter and picks the connection; other
        // parameters are ignored. Without a ROLE entry m_db stays as it was, so after a first open
        // isOpen() still answers false.
        for (const auto& [name, value] : params) {
            if (name == "ROLE") {
                m_db = m_host.connect(value);
            }
        }
    }
    void close() override
    {
        // Closing before any open does nothing. The closed back end connection is kept, and
        // isOpen() goes on asking it.
        if (m_db) {
            m_db->close();
        }
    }
    bool isOpen() const override { return m_db && m_db->isOpen(); }
    // query, execute and callProcedure use m_db unchecked, so they need an earlier open that met a
    // ROLE parameter.
    std::unique_ptr<host::ResultCursor> query(std::string_view sql) override { return m_db->query(sql); }
    std::int64_t execute(std::string_view sql) override { return m_db->execute(sql); }
    void callProcedure(std::string_view schema, std::string_view name,
                       std::vector<host::ProcedureParam>& params) override
    {
        m_db->callProcedure(schema, name, params);
    }

private:
    // Held by reference, so the host must outlive this connection.
    ContractHost& m_host;
    std::unique_ptr<host::HostDatabase> m_db;
};

// Takes each field as text, so two copies can be compared in one step whatever their column types.
// The walk moves the data set's own position and leaves it at the end.
std::vector<std::vector<std::string>> allRecords(mixorder::ClientDataSet& data)
{
    std::vector<std::vector<std::string>> records;
    for (data.first(); !data.eof(); data.next()) {
        std::vector<std::string> record;
        for (int field = 0; field < data.fieldCount(); ++field) {
            record.push_back(data.asString(field));
        }
        records.push_back(std::move(record));
    }
    return records;
}

TEST_P(HostContract, NewconnectOpensTheSameCopiesAsFromTheDemoHost)
{
    const common::HostSettings hostSettings{"TGHOST", "COYDATA"};
    const testsupport::TempFolder folder("tg-newconnect");
    const auto settings = folder / "Mixorder.INI";
    common::ScriptedPrompts prompts;

    mixorder::MixorderState state(settings);
    state.setExpType(1);
    state.setDftLoc(1);
    // GetParam() yields a factory and the second call yields its host. This connection and the
    // reference share prompts, state and host settings, so that they differ in the back end alone.
    mixorder::HostConnection connection(
        [](std::string_view) { return std::make_unique<ContractConnection>(GetParam()()); }, prompts, state,
        hostSettings);
    mixorder::HostConnection reference(
        [](std::string_view) { return std::make_unique<host::DemoHostDatabase>(contractDemoFolder()); }, prompts, state,
        hostSettings);
    for (auto* each : {&connection, &reference}) {
        // On a failure the last prompt is printed; back() needs a list that is not empty, hence
        // the check.
        ASSERT_TRUE(each->newconnect([](const std::string&) {}))
            << (prompts.shown().empty() ? "" : prompts.shown().back().text);
    }

    EXPECT_EQ(connection.mixLocations(), reference.mixLocations());
    EXPECT_EQ(connection.mixLocationIndex(), 0);
    EXPECT_EQ(connection.locsize(), reference.locsize());
    // Without records here the comparisons below would also pass on two empty copies.
    EXPECT_GT(connection.FeedHdrData.recordCount(), 0);
    EXPECT_GT(connection.RationHdrData.recordCount(), 0);
    EXPECT_EQ(allRecords(connection.ConstData), allRecords(reference.ConstData));
    EXPECT_EQ(allRecords(connection.FeedHdrData), allRecords(reference.FeedHdrData));
    EXPECT_EQ(allRecords(connection.FeedDtlData), allRecords(reference.FeedDtlData));
    EXPECT_EQ(allRecords(connection.RationHdrData), allRecords(reference.RationHdrData));
}

} // namespace

} // namespace tgtest
