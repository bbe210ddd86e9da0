#pragma once

#include "common/core/errorinformation.h"
#include "common/core/hostcalls.h"
#include "host/hostprograms.h"

#include <memory>
#include <string>
#include <vector>

namespace setup {

// A drop-down list (no typing) as the core sees it: its entries and the chosen one (-1: none).
struct ChoiceList
{
    std::vector<std::string> items;
    int itemIndex = -1;

    // The text the list shows: the chosen entry, or empty.
    std::string text() const;
    void clear();
    // Chooses the entry with exactly this text, or none.
    void selectText(const std::string& text);
};

// The host utilities of both programs: the host session (one host job on the chosen system), the
// flags SystemDefined and UserSpaceCreated, the system and data library lists, and the commit
// program. Every failure is reported through the "Error Information" dialog (ErrInfo) and the
// routine returns normally.
class HostUtilities final
{
public:
    HostUtilities(host::HostPrograms& programs, common::ErrInfo& errInfo);

    // The setup dialog has defined the session for a system the user picked.
    bool SystemDefined = false;
    // The user space QTEMP/OBJLIST is believed to exist in the session's host job.
    bool UserSpaceCreated = false;

    // Fills the list with the configured systems, chooses `current` (or, when it is empty, the
    // default system) and starts a fresh session defined for the name the list then shows.
    void FillSystemList(ChoiceList& list, const std::string& current);
    // Fills the list with the data libraries of the session's host, choosing `current`.
    void FillDataLibraryList(ChoiceList& list, const std::string& current);
    bool BuildObjectList(std::string_view object, std::string_view library, std::string_view type);
    void CreateObjectListSpace();
    void ListObjectsToSpace(std::string_view object, std::string_view library, std::string_view type);
    void ReadLibraryList(ChoiceList& list, const std::string& current);
    void DeleteObjectListSpace();
    // "UASETLIBL x" for the library, then U4COMMIT with the file, "U4ARJRN" and the library.
    void CallCommitProgram(const std::string& dataLibrary, std::string_view fileName);

    // A new system object defined for `name`, bound to the session's program and command objects.
    void defineSystem(const std::string& name);
    // The name the session's system object is defined for; empty when it is undefined.
    std::string definedSystem() const;
    host::HostJob* job() const noexcept { return m_job.get(); }

private:
    void call(std::string_view library, std::string_view program, common::hostcalls::ParameterList& parameters);
    // A user-space program of QSYS, which the program object then keeps as its library, on the list
    // `parameterList` makes; false when it failed (reported in full). The flag is set first either way.
    bool callUserSpaceProgram(std::string_view program, common::hostcalls::ParameterList (*parameterList)());
    void reportFull(const common::Error& error);

    host::HostPrograms& m_programs;
    common::ErrInfo& m_errInfo;
    std::unique_ptr<host::HostJob> m_job;
    // The program object keeps the library last set; the list calls run under it.
    std::string m_programLibrary = std::string(common::hostcalls::kLibraryList);
};

} // namespace setup
