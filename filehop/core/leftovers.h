#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace filehop {

// Beside the job file: which file of a single-file job went under which time-stamp name.
inline constexpr std::string_view LeftoverListName = "Tlgxfer.pending";

// The files of single-file jobs under their time-stamp names. Each is noted before its rename, so that a
// file that stays under that name (its upload failed and a newer file has taken its own name, or the
// run was cut off) is found again and sent by its job on a later tick. One line per file: the stamped
// path, a tab and the job's "PCFile" (neither holds a control character: jobRefusal sees to that).
class LeftoverList final
{
public:
    explicit LeftoverList(std::filesystem::path file) : m_file(std::move(file)) {}

    // Reads the list anew; a missing list is empty. Throws common::Error when it cannot be read.
    void load();
    // The files of the job of `PCFile` still under a time-stamp name, the oldest first.
    std::vector<std::string> filesOf(const std::string& PCFile) const;
    // Notes that the file of the job of `PCFile` is about to be renamed to `stampedPath`; notes of files
    // that are gone are dropped. On disk when it returns; throws common::Error when it cannot be written.
    void record(const std::string& stampedPath, const std::string& PCFile);

private:
    std::filesystem::path m_file;
    std::vector<std::pair<std::string, std::string>> m_entries; // stamped path, PCFile; oldest first
};

} // namespace filehop
