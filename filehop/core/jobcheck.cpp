/*
 * Decides whether a transfer job may run and, if not, returns the reason as text. The first test
 * that fails supplies the answer, and an empty optional lets the job run. Jobs that take a whole
 * folder get further tests, which compare paths component by component after links are resolved.
 * Nothing is kept between calls, so an answer reflects the file system as it was at that moment.
 */
#include "filehop/core/jobcheck.h"

#include "common/core/textutil.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace filehop {

namespace fs = std::filesystem;

namespace {

// Folders of the operating system: every file in them and below them belongs to the machine, not to a
// mill's job.
constexpr std::array<std::string_view, 12> kSystemTrees{
    "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc", "/sbin", "/sys", "/usr",
};
// Folders of the system whose subfolders may well hold a mill's files (a spool folder under /var).
constexpr std::array<std::string_view, 4> kSystemFolders{"/home", "/root", "/run", "/var"};

// The folder with every link resolved as far as it exists, without a trailing "/".
fs::path resolved(const fs::path& folder)
{
    std::error_code error;
    fs::path path = fs::weakly_canonical(folder, error);
    if (error) {
        path = folder.lexically_normal();
    }
    // A trailing slash counts as an empty last component, so "/data/out/" would not match
    // "/data/out" in the comparisons. The root has no relative part and stays as it is.
    if (path.has_relative_path() && path.filename().empty()) {
        path = path.parent_path();
    }
    return path;
}

// True when `inner` is `outer` or lies below it.
bool within(const fs::path& inner, const fs::path& outer)
{
    // Comparing components rather than characters keeps "/usr2" out of "/usr"; inner running out
    // first means it lies above outer.
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> wholeFolderRefusal(const std::string& folderText, const ProtectedFolders& folders)
{
    if (folderText.empty()) {
        return std::nullopt;
    }
    const fs::path folder = resolved(folderText);
    const std::string shown = "the whole folder " + folderText + " ";
    if (folder == folder.root_path()) {
        return shown + "is the root folder";
    }
    // Both as written and with links resolved: "/bin" may be a link to "/usr/bin".
    const fs::path written = fs::path(folderText).lexically_normal();
    for (const fs::path& path : {folder, written.filename().empty() ? written.parent_path() : written}) {
        for (const std::string_view system : kSystemTrees) {
            if (within(path, fs::path(system))) {
                return shown + "is a system folder";
            }
        }
        // These match only themselves: "/var/" is refused, "/var/spool/in/" is not. The trees
        // above match at any depth, so "/usr/local/in/" is refused.
        for (const std::string_view system : kSystemFolders) {
            if (path == fs::path(system)) {
                return shown + "is a system folder";
            }
        }
    }
    if (!folders.home.empty() && folder == resolved(folders.home)) {
        return shown + "is the home folder of the user";
    }
    // The program folder is the inner path here: with it at "/opt/hop", a job on "/opt/" is
    // refused but one on "/opt/hop/out/" passes this test.
    if (!folders.programFolder.empty() && within(resolved(folders.programFolder), folder)) {
        return shown + "is or holds the program folder " + folders.programFolder.string();
    }
    if (!folders.archiveDir.empty() && within(resolved(folders.archiveDir), folder)) {
        return shown + "is or holds the archive folder " + folders.archiveDir.string();
    }
    return std::nullopt;
}

} // namespace

fs::path homeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    // getpwuid_r also returns 0 when the user has no entry, so found is tested too. The strings
    // lie in buffer, and the returned path copies them before it goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

std::optional<std::string> jobRefusal(const XferJob& job, const ProtectedFolders& folders)
{
    // Blanks alone count as empty.
    if (common::trimWhitespace(job.IFSDir).empty()) {
        return std::string("\"IFSDir\" is empty: the file would go into the FTP user's login folder");
    }
    const std::pair<const std::string&, std::string_view> texts[] = {
        {job.IFSDir, "IFSDir"},
        {job.PCFile, "PCFile"},
        {job.ProgramLibrary, "ProgramLibrary"},
        {job.ProgramName, "ProgramName"},
    };
    for (const auto& [value, name] : texts) {
        if (common::hasControlCharacter(value)) {
            return "\"" + std::string(name) + "\" \"" + common::escapeControls(value) +
                   "\" holds a control character, which would reach the FTP server as a command of its own";
        }
    }
    if (job.WholeFolder) {
        if (auto refusal = wholeFolderRefusal(folderPart(job.PCFile), folders)) {
            // The refusal ends without a full stop so that this clause can complete it.
            return *refusal + "; every file in it would be sent and deleted";
        }
    }
    return std::nullopt;
}

} // namespace filehop
