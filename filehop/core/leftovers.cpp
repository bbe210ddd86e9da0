/*
 * Keeps the pairs of stamped path and job path in memory and mirrors them to one text file. Both
 * filesOf and record work on what load put into m_entries, so load comes first. A record call
 * rewrites the whole file from memory, and entries stay in the order they were noted.
 */
#include "filehop/core/leftovers.h"

#include "common/core/atomicfile.h"
#include "common/core/error.h"
#include "common/core/filesafety.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace filehop {

namespace {

bool stillThere(const std::string& path)
{
    return common::nodeKindOfName(path) == common::NodeKind::RegularFile;
}

} // namespace

void LeftoverList::load()
{
    m_entries.clear();
    if (common::nodeKindOfName(m_file) == common::NodeKind::Missing) {
        return;
    }
    const std::string content = common::readRegularFile(m_file, "The list of files under time-stamp names",
                                                        std::string::npos, "a string can hold");
    std::string_view rest = content;
    // Only whole lines count; a line without a tab is not one of ours.
    for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const auto tab = line.find('\t');
        // Both sides of the tab must hold text: "a\tb" becomes an entry, while "\tb" and "a\t" are
        // skipped.
        if (tab != std::string_view::npos && tab > 0 && tab + 1 < line.size()) {
            m_entries.emplace_back(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
        }
    }
}

std::vector<std::string> LeftoverList::filesOf(const std::string& PCFile) const
{
    std::vector<std::string> files;
    for (const auto& [stamped, job] : m_entries) {
        // An entry equal to the job's own path is left out because filesOfJob adds that path
        // itself; it would otherwise be listed twice.
        if (job == PCFile && stamped != PCFile && stillThere(stamped) &&
            std::find(files.begin(), files.end(), stamped) == files.end()) {
            files.push_back(stamped);
        }
    }
    return files;
}

void LeftoverList::record(const std::string& stampedPath, const std::string& PCFile)
{
    // Erasing first keeps one entry per stamped path. The new entry is appended unchecked, since
    // its file gets that name only after this call.
    std::erase_if(m_entries, [&](const auto& entry) { return entry.first == stampedPath || !stillThere(entry.first); });
    m_entries.emplace_back(stampedPath, PCFile);
    std::string content;
    for (const auto& [stamped, job] : m_entries) {
        content += stamped + '\t' + job + '\n';
    }
    common::writeFileAtomically(m_file, content);
}

} // namespace filehop
