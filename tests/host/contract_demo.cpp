// The host contract suite against the embedded demo host.
#include "host/demo/demohostdatabase.h"
#include "tests/host/contracthost.h"
#include "tests/support/demohostquery.h"

#include <gtest/gtest.h>

namespace tgtest {

namespace {

// Gives the shared suite its demo back end: the suite's parameter is the address of demoHost(),
// and each connect() opens a new connection object on the folder that contractDemoFolder() names.
class DemoContractHost final : public ContractHost
{
public:
    std::string skipReason() override { return {}; }

    std::unique_ptr<host::HostDatabase> connect(std::string_view library) override
    {
        auto db = std::make_unique<host::DemoHostDatabase>(contractDemoFolder());
        db->open(testsupport::demoHostParams(std::string(library)));
        return db;
    }
};

ContractHost& demoHost()
{
    // Built on the first call; later calls return the same object.
    static DemoContractHost host;
    return host;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(core, HostContract, ::testing::Values(&demoHost),
                         [](const ::testing::TestParamInfo<ContractHostSource>&) { return std::string("demo"); });

} // namespace tgtest
