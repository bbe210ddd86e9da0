#pragma once

#include <filesystem>

namespace common {

// The name an export file has while it is being written or while it is set aside: the same folder
// and file name with the extension replaced by ".TMP". The extension begins at the last "." of the
// name part, so "FeedOrd.csv" gives "FeedOrd.TMP", "a.b.c" gives "a.b.TMP" and ".profile" gives
// ".TMP"; a name without "." gets ".TMP" appended. Both "/" and "\" end a folder, as the paths may
// come from Windows-style settings files; the folder part is kept exactly as given.
// A name that already ends in ".TMP" (or ".tmp" on a case-blind file system) gives itself, so a caller
// that moves a file aside must compare the two names before it renames or creates anything.
std::filesystem::path TempNameOf(const std::filesystem::path& path);

} // namespace common
