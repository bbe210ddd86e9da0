#pragma once

#include "common/core/hostcalls.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One host job on a defined system: program calls with raw byte parameter lists and commands, all
// in the same job, so QTEMP and the library list persist from one call or command to the next.
// Failures throw common::hostcalls::HostProgramError.
class HostJob
{
public:
    virtual ~HostJob() = default;

    virtual const std::string& systemName() const = 0;
    // Calls `library`/`program` (e.g. "QSYS"/"QUSCRTUS", "*LIBL"/"U4COMMIT"). Input parameters are
    // sent as they are; output parameters come back with exactly their declared length.
    virtual void callProgram(std::string_view library, std::string_view program,
                             common::hostcalls::ParameterList& parameters) = 0;
    // Runs a host command. The error list then holds its return code and messages.
    virtual void runCommand(std::string_view command) = 0;
    // The error list of the last command (empty before the first).
    virtual const common::hostcalls::CommandErrorList& errorList() const = 0;
};

// The systems configured on this computer and which one is the default.
struct SystemList
{
    std::vector<std::string> names;
    std::string defaultName; // empty when there is none
};

// Host program calls: the configured systems and a new host job for one of them.
class HostPrograms
{
public:
    virtual ~HostPrograms() = default;

    virtual SystemList systems() = 0;
    // A new job for the system; nothing is sent to the host before the first call or command.
    virtual std::unique_ptr<HostJob> defineSystem(std::string_view systemName) = 0;
};

} // namespace host
