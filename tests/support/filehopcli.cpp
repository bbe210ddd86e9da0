/*
 * Runs the built program through the shell and collects what it leaves. Only standard output comes
 * through the pipe; error output goes to a file read after the end, so the two cannot block each
 * other.
 */
#include "tests/support/filehopcli.h"

#include "tests/support/tempfolder.h"

#include <cstdio>

#include <sys/wait.h>

namespace testsupport {

CliRun runFilehopCli(const std::filesystem::path& folder, const std::string& arguments, const std::string& input,
                     const std::string& prefix)
{
    const std::filesystem::path in = folder / "cli.in";
    const std::filesystem::path err = folder / "cli.err";
    writeBytes(in, input);
    const std::string command = prefix + " " + std::string(TG_BINARY_DIR) + "/bin/filehop-cli --dir '" +
                                folder.string() + "' " + arguments + " <'" + in.string() + "' 2>'" + err.string() + "'";
    CliRun result;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // A shell ended by a signal has no exit status, so -1 stands for that case.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = readBytes(err);
    return result;
}

} // namespace testsupport
