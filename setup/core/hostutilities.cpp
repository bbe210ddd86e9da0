/*
 * Fills the choice lists of systems and data libraries and runs a commit program, all through host
 * programs called in the job m_job. FillSystemList() drops the old job and defines one for the
 * chosen system; call() throws while there is none. FillDataLibraryList() has the host list
 * objects into a user space, reads the libraries back from it and deletes it. These steps share
 * UserSpaceCreated and m_programLibrary, which holds the library for the next call. The filling
 * methods and CallCommitProgram() catch common::Error and hand it to m_errInfo.
 */
#include "setup/core/hostutilities.h"

namespace setup {

namespace hc = common::hostcalls;

std::string ChoiceList::text() const
{
    if (itemIndex < 0 || static_cast<std::size_t>(itemIndex) >= items.size()) {
        return {};
    }
    return items[static_cast<std::size_t>(itemIndex)];
}

void ChoiceList::clear()
{
    items.clear();
    itemIndex = -1;
}

void ChoiceList::selectText(const std::string& text)
{
    // Reset before the search so that an earlier choice does not survive a text that is not found;
    // text() is then empty. Of equal items the first is chosen.
    itemIndex = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == text) {
            itemIndex = static_cast<int>(i);
            return;
        }
    }
}

HostUtilities::HostUtilities(host::HostPrograms& programs, common::ErrInfo& errInfo)
    : m_programs(programs), m_errInfo(errInfo)
{}

std::string HostUtilities::definedSystem() const
{
    return m_job ? m_job->systemName() : std::string();
}

void HostUtilities::defineSystem(const std::string& name)
{
    m_job = m_programs.defineSystem(name);
}

void HostUtilities::reportFull(const common::Error& error)
{
    static const hc::CommandErrorList none;
    m_errInfo.ReportHostError(error, m_job ? m_job->errorList() : none);
}

void HostUtilities::call(std::string_view library, std::string_view program, hc::ParameterList& parameters)
{
    if (!m_job) {
        throw hc::HostProgramError("No host system is defined.", hc::kNotConnected);
    }
    m_job->callProgram(library, program, parameters);
}

void HostUtilities::FillSystemList(ChoiceList& list, const std::string& current)
{
    try {
        list.clear();
        m_job.reset(); // a new session: system, program and command objects
        m_programLibrary = hc::kLibraryList;
        const host::SystemList systems = m_programs.systems();
        list.items = systems.names;
        // An empty current name falls back to the host's default. A name that is not among the
        // systems selects nothing, and then no job is defined.
        list.selectText(current.empty() ? systems.defaultName : current);
        if (!list.text().empty()) {
            defineSystem(list.text());
        }
    } catch (const common::Error& error) {
        m_errInfo.ReportHostError(error);
    }
}

void HostUtilities::FillDataLibraryList(ChoiceList& list, const std::string& current)
{
    try {
        if (BuildObjectList(hc::kDataLibraryMarkerFile, hc::kAllUserLibraries, hc::kFileType)) {
            ReadLibraryList(list, current);
        }
        // Runs even when the list could not be built, so that the space does not stay behind on
        // the host.
        DeleteObjectListSpace();
    } catch (const common::Error& error) {
        m_errInfo.ReportHostError(error);
    }
}

bool HostUtilities::BuildObjectList(std::string_view object, std::string_view library, std::string_view type)
{
    try {
        if (!UserSpaceCreated) {
            CreateObjectListSpace();
        }
        ListObjectsToSpace(object, library, type);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool HostUtilities::callUserSpaceProgram(std::string_view program, hc::ParameterList (*parameterList)())
{
    UserSpaceCreated = true;
    try {
        // Stays in force after the return: the calls of QUSLOBJ and QUSRTVUS that follow the
        // creation of the space take their library from here.
        m_programLibrary = hc::kSystemLibrary;
        hc::ParameterList parameters = parameterList();
        call(m_programLibrary, program, parameters);
        return true;
    } catch (const common::Error& error) {
        reportFull(error);
        return false;
    }
}

void HostUtilities::CreateObjectListSpace()
{
    callUserSpaceProgram("QUSCRTUS", hc::createUserSpaceParameters);
}

void HostUtilities::ListObjectsToSpace(std::string_view object, std::string_view library, std::string_view type)
{
    try {
        hc::ParameterList parameters = hc::listObjectsParameters(object, library, type);
        call(m_programLibrary, "QUSLOBJ", parameters);
    } catch (const common::Error& error) {
        reportFull(error);
    }
}

void HostUtilities::ReadLibraryList(ChoiceList& list, const std::string& current)
{
    try {
        hc::ParameterList parameters = hc::retrieveUserSpaceParameters();
        // The old entries are cleared only after this call has succeeded, so a failed one leaves
        // the list as it was.
        call(m_programLibrary, "QUSRTVUS", parameters);
        list.clear();
        const std::size_t retrieved = static_cast<std::size_t>(hc::kRetrieveLength);
        for (const hc::ObjectEntry& entry : hc::walkObjectList(parameters.back().bytes, retrieved)) {
            if (hc::isDataLibraryName(entry.library)) {
                list.items.push_back(entry.library);
                if (entry.library == current) {
                    // The index of the entry just added: as the third item it gets 2. If the name
                    // comes more than once, the last one stays chosen.
                    list.itemIndex = static_cast<int>(list.items.size()) - 1;
                }
            }
        }
        if (current.empty()) {
            list.itemIndex = -1;
        }
    } catch (const common::Error& error) {
        reportFull(error);
    }
}

void HostUtilities::DeleteObjectListSpace()
{
    // The shared call raises the flag itself, so it is lowered only afterwards. After a failed
    // deletion it stays set, and the next BuildObjectList() goes on without creating a space.
    if (callUserSpaceProgram("QUSDLTUS", hc::deleteUserSpaceParameters)) {
        UserSpaceCreated = false;
    }
}

void HostUtilities::CallCommitProgram(const std::string& dataLibrary, std::string_view fileName)
{
    try {
        // Checked here as well because runCommand() uses the job before call() would test for it.
        if (!m_job) {
            throw hc::HostProgramError("No host system is defined.", hc::kNotConnected);
        }
        // Must come before the program call, which looks for the program through the library list
        // set here; that list belongs to the job, so both run in the same one.
        m_job->runCommand(hc::setLibraryListCommand(dataLibrary));
        m_programLibrary = hc::kLibraryList;
        hc::ParameterList parameters = hc::commitProgramParameters(fileName, dataLibrary);
        call(m_programLibrary, hc::kCommitProgram, parameters);
    } catch (const common::Error& error) {
        reportFull(error);
    }
}

} // namespace setup
