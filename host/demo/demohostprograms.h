#pragma once

#include "host/hostprograms.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace host {

// A job on the embedded demo host. It emulates the user-space APIs QUSCRTUS, QUSLOBJ, QUSRTVUS and
// QUSDLTUS byte for byte over the libraries of the demo host folder (each "<LIB>.sqlite" is a user
// library, its tables are its *FILE objects), keeps its own QTEMP, and runs the installation's
// UASETLIBL command and U4COMMIT program by the demo rules of docs/demo-host.md.
class DemoHostJob final : public HostJob
{
public:
    DemoHostJob(std::filesystem::path folder, std::string systemName);

    const std::string& systemName() const override { return m_systemName; }
    void callProgram(std::string_view library, std::string_view program,
                     common::hostcalls::ParameterList& parameters) override;
    void runCommand(std::string_view command) override;
    const common::hostcalls::CommandErrorList& errorList() const override { return m_errorList; }

    // What UASETLIBL and U4COMMIT received, one line each ("UASETLIBL Y", "U4COMMIT U4VITEM U4ARJRN
    // COYDATA"), in order.
    const std::vector<std::string>& received() const noexcept { return m_received; }
    // Every program call as "LIBRARY/PROGRAM" with the parameters as sent.
    struct Call
    {
        std::string program;
        common::hostcalls::ParameterList parameters;
    };
    const std::vector<Call>& calls() const noexcept { return m_calls; }
    // The job's library list as UASETLIBL left it.
    const std::vector<std::string>& libraryList() const noexcept { return m_libraryList; }
    // The objects of QTEMP (qualified names of the user spaces).
    std::vector<std::string> temporaryObjects() const;
    // Makes the next call of `program` fail with an escape message, as a damaged host would.
    void failNextCall(std::string program, std::string message);

private:
    std::vector<std::string> userLibraries() const;
    std::vector<std::string> filesOf(const std::string& library) const;
    std::string& userSpace(const std::string& qualifiedName);

    void createUserSpace(const common::hostcalls::ParameterList& parameters);
    void listObjects(const common::hostcalls::ParameterList& parameters);
    void retrieveUserSpace(common::hostcalls::ParameterList& parameters);
    void deleteUserSpace(const common::hostcalls::ParameterList& parameters);
    void commit(const common::hostcalls::ParameterList& parameters);

    std::filesystem::path m_folder;
    std::string m_systemName;
    std::map<std::string, std::string> m_qtemp; // user spaces by name
    std::vector<std::string> m_libraryList;
    common::hostcalls::CommandErrorList m_errorList;
    std::vector<std::string> m_received;
    std::vector<Call> m_calls;
    std::map<std::string, std::string> m_failures;
};

} // namespace host
