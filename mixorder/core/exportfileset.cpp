/*
 * Works out which files a run writes for a mixer type, checks whether they can be written, and
 * moves an earlier file aside while loading its lines. The mixer flags and the setting go through
 * `exportFileSet`, and the resulting set goes to `unusableFileSet`, which walks `all()` and
 * returns the first obstacle as text for the user. `MoveAsideAndLoad` works on one path at a time
 * and uses the same temporary name that the check compares against.
 */
#include "mixorder/core/exportfileset.h"

#include "common/core/filesafety.h"
#include "common/core/formatting.h"
#include "common/core/tempname.h"
#include "common/core/textfile.h"
#include "common/core/textutil.h"
#include "mixorder/core/exportfiles.h"

#include <unistd.h>

#include <cerrno>

namespace mixorder {

namespace fs = std::filesystem;

namespace {

fs::path inProgramFolder(const fs::path& path, const fs::path& programFolder)
{
    return path.empty() || path.is_absolute() ? path : programFolder / path;
}

} // namespace

std::optional<ExportFileSet> exportFileSet(const MixerFlags& mixerType, std::string_view exportFileSetting,
                                           const fs::path& programFolder)
{
    // These flags are tested first, so with one of them set the setting names a file even if `wem`
    // or `microNutrient` is set too.
    if (mixerType.repete || mixerType.wemVersion2) {
        return ExportFileSet{inProgramFolder(fs::path(std::string(exportFileSetting)), programFolder), std::nullopt};
    }
    const fs::path folder = inProgramFolder(fs::path(common::Trim(exportFileSetting)), programFolder);
    if (mixerType.wem) {
        return ExportFileSet{folder / "BatchingOrders-ToWEM.csv", folder / "FormulasActive-ToWEM.csv"};
    }
    if (mixerType.microNutrient) {
        return ExportFileSet{folder / "Prodexp.dat", std::nullopt};
    }
    return std::nullopt;
}

fs::path MoveAsideAndLoad(const fs::path& path, std::vector<std::string>& list)
{
    list.clear();
    const fs::path temp = common::TempNameOf(path);
    // With nothing to set aside, the caller still gets the temporary name, and `list` stays empty.
    if (common::nodeKindOf(path) == common::NodeKind::Missing) {
        return temp;
    }
    // A file already under the temporary name is never replaced: what it holds is read, not lost.
    const int error = common::renameNoReplace(path, temp);
    list = common::readTextFile(error == 0 ? temp : path);
    return temp;
}

std::vector<fs::path> ExportFileSet::all() const
{
    std::vector<fs::path> files{mainFile};
    if (secondFile) {
        files.push_back(*secondFile);
    }
    return files;
}

std::optional<std::string> unusableFileSet(const ExportFileSet& files)
{
    for (const fs::path& finalName : files.all()) {
        if (common::equalsNoCase(common::TempNameOf(finalName).string(), finalName.string())) {
            return "The export file \"" + finalName.string() +
                   "\" ends in \".TMP\", the name an export file has while it is written, so it cannot be set "
                   "aside. Choose another export file in the setup.";
        }
        const ExportFileNames names = exportFileNames(finalName);
        // A missing node passes; only something that exists and is neither missing nor a file
        // stops the run.
        for (const fs::path& name : {names.finalName, names.setAside, names.working}) {
            if (common::nodeKindOf(name) == common::NodeKind::Other) {
                return "The export file " + finalName.string() + " cannot be written: " + name.string() + " is " +
                       common::describeNode(name) + ", not a file.";
            }
        }
        // A bare file name has an empty parent path, which `access` would reject, so the current
        // folder is tested instead.
        const fs::path folder = finalName.parent_path().empty() ? fs::path(".") : finalName.parent_path();
        // Creating or renaming an entry takes both write and search permission on the folder, not
        // on the file.
        if (::access(folder.c_str(), W_OK | X_OK) != 0) {
            return "The export file " + finalName.string() + " cannot be written in the folder " + folder.string() +
                   ": " + common::systemErrorText(errno);
        }
    }
    return std::nullopt;
}

} // namespace mixorder
