#include "common/core/launch.h"

#include <cerrno>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace common {

void LaunchProgram(const std::filesystem::path& file, std::string_view parameters) noexcept
{
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls follow.
    std::string program = file.string();
    std::string argument(parameters);
    std::vector<char*> argv{program.data()};
    if (!argument.empty()) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) {
        return;
    }
    if (child == 0) {
        // The intermediate child starts a session and the program, then ends at once, so the program
        // is adopted by init and never waits as a zombie for this one.
        setsid();
        if (fork() == 0) {
            // The program gets none of this program's files, sockets or database handles.
            closefrom(3);
            execv(argv[0], argv.data());
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace common
