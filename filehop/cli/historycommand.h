#pragma once

#include "common/core/argumentlist.h"

#include <filesystem>
#include <ostream>

namespace filehop::cli {

// "history [--file NAME] [--since YYYY-MM-DD] [--format text|json]": the transfer history of the
// program folder, oldest first. common::UsageError for a bad option or date.
int historyCommand(const std::filesystem::path& programFolder, common::ArgumentList& args, std::ostream& out);

} // namespace filehop::cli
