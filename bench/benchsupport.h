#pragma once

// What the timing programs share: the time since a start, the fastest of the runs, the options of their
// command lines and the folder they work in.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest of the runs: the one least disturbed by whatever else the machine is doing.
inline double fastest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// The word after `name` on the command line.
inline std::optional<std::string> option(int argc, char** argv, std::string_view name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == name) {
            return std::string(argv[i + 1]);
        }
    }
    return std::nullopt;
}

inline int intOption(int argc, char** argv, std::string_view name, int fallback)
{
    const auto value = option(argc, argv, name);
    return value ? std::atoi(value->c_str()) : fallback;
}

inline bool hasFlag(int argc, char** argv, std::string_view name)
{
    return std::find(argv + 1, argv + argc, name) != argv + argc;
}

// A folder for this process named after `tag`, in the temporary folder unless that is held in memory
// (tmpfs), where writing and syncing files would cost what it does on no disk of a mill; then in the
// current folder.
inline std::filesystem::path benchFolder(std::string_view tag)
{
    std::filesystem::path base = std::filesystem::temp_directory_path();
    struct statfs info
    {};
    if (::statfs(base.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC) {
        base = std::filesystem::current_path();
    }
    return std::filesystem::absolute(base / (std::string(tag) + "-" + std::to_string(::getpid())));
}

} // namespace bench
