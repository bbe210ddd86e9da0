#pragma once

#include "host/hostdatabase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace testsupport {

// The sign-on of the embedded demo host to one of its libraries.
inline host::ConnectionParams demoHostParams(const std::string& library)
{
    return {{"DATABASE", "*DEMO"}, {"USER_NAME", ""}, {"PASSWORD", ""}, {"ROLE", library}};
}

// The number a "SELECT COUNT(*) ..." answers.
inline std::int64_t countOf(host::HostDatabase& db, const std::string& sql)
{
    auto cursor = db.query(sql);
    EXPECT_TRUE(cursor->next()) << sql;
    return cursor->integer(0);
}

} // namespace testsupport
