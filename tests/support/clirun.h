#pragma once

#include <string>

namespace testsupport {

// What a run of a command line program left: its exit code and what it wrote.
struct CliRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

} // namespace testsupport
