#pragma once

#include "host/hostdatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace tgtest {

// One back end under the host contract suite, holding the same generated demo data as every other
// (contractDemoFolder()).
class ContractHost
{
public:
    virtual ~ContractHost() = default;
    // Empty when the back end can be used; otherwise why its tests are skipped.
    virtual std::string skipReason() = 0;
    // A connection with the library as "ROLE", as the program opens it.
    virtual std::unique_ptr<host::HostDatabase> connect(std::string_view library) = 0;
};

using ContractHostSource = ContractHost& (*)();

// The demo host the suite's data come from, generated once per test program with fixed options
// into a temporary folder that is removed at program end.
const std::string& contractDemoFolder();

// The suite: each test connects to the back end of its parameter.
class HostContract : public ::testing::TestWithParam<ContractHostSource>
{
protected:
    void SetUp() override
    {
        const std::string reason = GetParam()().skipReason();
        if (!reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }

    std::unique_ptr<host::HostDatabase> connect(std::string_view library = "COYDATA")
    {
        return GetParam()().connect(library);
    }
};

} // namespace tgtest
