#pragma once

#include <filesystem>
#include <string_view>

namespace common {

// Starts `file` with `parameters` as its one argument (none when empty), detached: in a session of
// its own, not a child of this program, which neither waits for it nor learns whether it started.
// Returns once the start has been handed to the system.
void LaunchProgram(const std::filesystem::path& file, std::string_view parameters) noexcept;

} // namespace common
