/*
 * Plays the programs and commands of a host job in memory, with a folder of SQLite files standing
 * for the libraries. callProgram records a call and hands it to one handler, which checks the
 * parameter shape first; runCommand accepts a single command, which sets the job's library list.
 * The handlers share a map of user spaces: a space has to be created before objects can be listed
 * into it, read back from it or deleted. The library list has to be set before the commit program
 * can be found. Failures the handlers detect leave as HostProgramError, thrown through one helper.
 */
#include "host/demo/demohostprograms.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>

namespace host {

namespace hc = common::hostcalls;

namespace {

// Entries start at this zero-based offset, so a header field added to listObjects has to end
// before it or the first entry overwrites it.
constexpr std::size_t kListDataOffset = 256;
constexpr std::size_t kInformationStatusField = 103;
constexpr std::size_t kCcsidField = 140;

[[noreturn]] void escape(const std::string& message, int helpContext = hc::kEscapeMessage)
{
    throw hc::HostProgramError(message, helpContext);
}

// Checks the number of parameters, then their lengths in order. A wrong count ends the loop before
// the first index, so a short list is not read past its end. Handlers call this before they cut
// fixed-width fields out of the bytes.
void expectShape(std::string_view program, const hc::ParameterList& parameters,
                 std::initializer_list<std::size_t> lengths)
{
    bool matches = parameters.size() == lengths.size();
    std::size_t i = 0;
    for (const std::size_t length : lengths) {
        if (!matches) {
            break;
        }
        const hc::ProgramParameter& parameter = parameters[i++];
        // An output parameter is judged by its declared length alone, since its bytes need not be
        // filled before the call.
        matches = parameter.length == length &&
                  (parameter.direction == hc::Direction::Output || parameter.bytes.size() == length);
    }
    if (!matches) {
        escape("CPD0172 Parameters passed on CALL do not match those required by " + std::string(program) + ".");
    }
}

std::string upperCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Matches a name exactly, by prefix or by *ALL: "UF*" accepts "UFCONST" but not "U4CONST". *ALL
// needs its own test because it does not end in an asterisk and would otherwise be compared
// literally. Case counts, which is why filesOf returns upper-case names.
bool nameMatches(std::string_view pattern, std::string_view name)
{
    if (pattern == "*ALL") {
        return true;
    }
    if (!pattern.empty() && pattern.back() == '*') {
        pattern.remove_suffix(1);
        return name.substr(0, pattern.size()) == pattern;
    }
    return pattern == name;
}

// A field that would run past the end is dropped whole, so the space keeps its size; a very small
// space therefore receives just part of the header.
void put(std::string& space, std::size_t offset, std::string_view bytes)
{
    if (offset + bytes.size() <= space.size()) {
        space.replace(offset, bytes.size(), bytes);
    }
}

// The 20 bytes hold the object name first and the library second; the result turns them round,
// giving "QTEMP/LIST" for LIST in QTEMP. That text is the key of m_qtemp. Fewer than 10 bytes
// would make substr throw, hence the shape check beforehand.
std::string qualifiedText(const std::string& bytes20)
{
    return hc::decodeChar(std::string_view(bytes20).substr(10, 10)) + "/" +
           hc::decodeChar(std::string_view(bytes20).substr(0, 10));
}

} // namespace

DemoHostJob::DemoHostJob(std::filesystem::path folder, std::string systemName)
    : m_folder(std::move(folder)), m_systemName(std::move(systemName))
{}

std::vector<std::string> DemoHostJob::userLibraries() const
{
    std::vector<std::string> libraries;
    std::error_code error;
    // With the error code, a folder that can't be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
        if (entry.path().extension() == ".sqlite") {
            libraries.push_back(upperCase(entry.path().stem().string()));
        }
    }
    // Directory order is unspecified; sorting makes listings and the library list repeatable.
    std::sort(libraries.begin(), libraries.end());
    return libraries;
}

std::vector<std::string> DemoHostJob::filesOf(const std::string& library) const
{
    std::vector<std::string> files;
    sqlite3* db = nullptr;
    const std::string path = (m_folder / (library + ".sqlite")).string();
    // Read-only mode keeps SQLite from creating an empty file for a library that does not exist. A
    // file that can't be opened or read counts as having no tables.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &statement,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                files.push_back(upperCase(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
            }
        }
        // The statement has to be finalized before the close, or sqlite3_close refuses and the
        // handle leaks. Finalizing a null statement does nothing.
        sqlite3_finalize(statement);
    }
    // Stands outside the condition because a failed open can still hand back a handle that needs
    // closing.
    sqlite3_close(db);
    return files;
}

std::vector<std::string> DemoHostJob::temporaryObjects() const
{
    std::vector<std::string> names;
    for (const auto& [name, space] : m_qtemp) {
        names.push_back(name);
    }
    return names;
}

// Keyed by program name without library; a second message for the same program replaces one not
// yet used.
void DemoHostJob::failNextCall(std::string program, std::string message)
{
    m_failures[std::move(program)] = std::move(message);
}

// The reference points into m_qtemp and stays valid until that entry is erased; adding other
// spaces does not move it.
std::string& DemoHostJob::userSpace(const std::string& qualifiedName)
{
    const auto found = m_qtemp.find(qualifiedName);
    if (found == m_qtemp.end()) {
        const auto slash = qualifiedName.find('/');
        escape("CPF9801 Object " + qualifiedName.substr(slash + 1) + " in library " + qualifiedName.substr(0, slash) +
                   " not found.",
               hc::kObjectNotFound);
    }
    return found->second;
}

void DemoHostJob::callProgram(std::string_view library, std::string_view program, hc::ParameterList& parameters)
{
    // Recorded before anything can fail, and as a copy, so the log also holds failing calls and
    // shows output parameters as they were before the handler filled them.
    m_calls.push_back({std::string(library) + "/" + std::string(program), parameters});
    const auto failure = m_failures.find(std::string(program));
    if (failure != m_failures.end()) {
        // Copied out first because the erase destroys the stored message; erasing before the throw
        // makes the failure happen once.
        const std::string message = failure->second;
        m_failures.erase(failure);
        escape(message);
    }
    const bool system = library == hc::kSystemLibrary || library == hc::kLibraryList;
    if (system && program == "QUSCRTUS") {
        createUserSpace(parameters);
    } else if (system && program == "QUSLOBJ") {
        listObjects(parameters);
    } else if (system && program == "QUSRTVUS") {
        retrieveUserSpace(parameters);
    } else if (system && program == "QUSDLTUS") {
        deleteUserSpace(parameters);
    } else if (library == hc::kLibraryList && program == hc::kCommitProgram) {
        commit(parameters);
    } else {
        escape("CPF9810 Program " + std::string(program) + " in library " + std::string(library) + " not found.",
               hc::kObjectNotFound);
    }
}

void DemoHostJob::createUserSpace(const hc::ParameterList& parameters)
{
    expectShape("QUSCRTUS", parameters, {20, 10, 4, 1, 10, 50});
    const std::string name = qualifiedText(parameters[0].bytes);
    // User spaces are accepted in QTEMP alone, which lets the later substr(6) cut off "QTEMP/" to
    // get the bare name.
    if (name.rfind("QTEMP/", 0) != 0) {
        escape("CPF9820 Not authorized to use library " + name.substr(0, name.find('/')) + ".");
    }
    if (m_qtemp.count(name) != 0) {
        escape("CPF9870 Object " + name.substr(6) + " type *USRSPC already exists in library QTEMP.");
    }
    // The size is checked before the string is allocated, so a negative value never reaches the
    // cast to an unsigned type.
    const std::int32_t size = hc::decodeBinary4(parameters[2].bytes, 0);
    if (size < 1 || size > 16776704) {
        escape("CPF3C19 Error occurred with receiver variable specified.");
    }
    m_qtemp[name] = std::string(static_cast<std::size_t>(size), parameters[3].bytes[0]);
}

// Writes a header and fixed-size entries into an existing user space. Names and format are checked
// before the space is cleared, so a refused call leaves the earlier list in place.
void DemoHostJob::listObjects(const hc::ParameterList& parameters)
{
    expectShape("QUSLOBJ", parameters, {20, 8, 20, 10, 10});
    std::string& space = userSpace(qualifiedText(parameters[0].bytes));
    if (hc::decodeChar(parameters[1].bytes) != hc::kListFormat) {
        escape("CPF3C21 Format name " + hc::decodeChar(parameters[1].bytes) + " is not valid.");
    }
    const std::string object = hc::decodeChar(std::string_view(parameters[2].bytes).substr(0, 10));
    const std::string library = hc::decodeChar(std::string_view(parameters[2].bytes).substr(10, 10));
    const std::string type = hc::decodeChar(parameters[3].bytes);

    std::vector<std::string> libraries;
    const std::vector<std::string> all = userLibraries();
    if (library == hc::kAllUserLibraries) {
        libraries = all;
    } else if (library == hc::kLibraryList) {
        // Before a successful UASETLIBL this list is empty, and the call then completes with zero
        // entries rather than failing.
        libraries = m_libraryList;
    } else if (std::find(all.begin(), all.end(), library) != all.end()) {
        libraries = {library};
    } else {
        escape("CPF9810 Library " + library + " not found.", hc::kObjectNotFound);
    }

    std::vector<hc::ObjectEntry> entries;
    // Tables are the one kind of object here, so another type yields an empty list, not an error.
    if (type == "*ALL" || type == hc::kFileType) {
        for (const std::string& lib : libraries) {
            for (const std::string& file : filesOf(lib)) {
                if (nameMatches(object, file)) {
                    entries.push_back({file, lib, std::string(hc::kFileType)});
                }
            }
        }
    }

    std::fill(space.begin(), space.end(), '\0');
    // The size test guards an unsigned subtraction that would wrap for a small space. A space of
    // 256 bytes has room for 0 entries, so a single match already marks the list as partial.
    const std::size_t room = space.size() > kListDataOffset ? (space.size() - kListDataOffset) / hc::kObjl0100Size : 0;
    const bool partial = entries.size() > room;
    // Cut before the header is written, so the count and list size describe the entries really
    // stored.
    entries.resize(std::min(entries.size(), room));
    put(space, kInformationStatusField, hc::encodeChar(partial ? "P" : "C", 1));
    put(space, hc::kOffsetOfListField, hc::encodeBinary4(static_cast<std::int32_t>(kListDataOffset)));
    put(space, hc::kSizeOfListField, hc::encodeBinary4(static_cast<std::int32_t>(entries.size() * hc::kObjl0100Size)));
    put(space, hc::kNumberOfEntriesField, hc::encodeBinary4(static_cast<std::int32_t>(entries.size())));
    put(space, hc::kSizeOfEntryField, hc::encodeBinary4(static_cast<std::int32_t>(hc::kObjl0100Size)));
    put(space, kCcsidField, hc::encodeBinary4(37));
    std::size_t offset = kListDataOffset;
    for (const hc::ObjectEntry& entry : entries) {
        put(space, offset + hc::kEntryNameOffset, hc::encodeChar(entry.name, 10));
        put(space, offset + hc::kEntryLibraryOffset, hc::encodeChar(entry.library, 10));
        put(space, offset + hc::kEntryTypeOffset, hc::encodeChar(entry.type, 10));
        offset += hc::kObjl0100Size;
    }
}

void DemoHostJob::retrieveUserSpace(hc::ParameterList& parameters)
{
    // The count has to be checked here because the next call already reads parameters[3]; the
    // receiver may have any length, so its own length is passed as the expected one.
    if (parameters.size() != 4 || parameters[3].direction != hc::Direction::Output) {
        escape("CPD0172 Parameters passed on CALL do not match those required by QUSRTVUS.");
    }
    expectShape("QUSRTVUS", parameters, {20, 4, 4, parameters[3].length});
    const std::string& space = userSpace(qualifiedText(parameters[0].bytes));
    const std::int64_t start = hc::decodeBinary4(parameters[1].bytes, 0);
    const std::int64_t length = hc::decodeBinary4(parameters[2].bytes, 0);
    // Positions count from 1, and 64-bit arithmetic keeps the sum from overflowing. Start 257 with
    // length 10 needs 266 bytes: a space of 266 passes, one of 265 is refused.
    if (start < 1 || length < 0 || start - 1 + length > static_cast<std::int64_t>(space.size())) {
        escape("CPF3C14 Starting position and length are not valid for the user space.");
    }
    if (length > static_cast<std::int64_t>(parameters[3].length)) {
        escape("CPF3C24 Length of the receiver variable is not valid.");
    }
    std::string data = space.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
    // A receiver longer than the requested piece is filled with zero bytes, so its length stays as
    // declared.
    data.resize(parameters[3].length, '\0');
    parameters[3].bytes = std::move(data);
}

void DemoHostJob::deleteUserSpace(const hc::ParameterList& parameters)
{
    expectShape("QUSDLTUS", parameters, {20, 10});
    const std::string name = qualifiedText(parameters[0].bytes);
    // Called for its not-found message; erase alone would accept a missing name silently.
    userSpace(name);
    m_qtemp.erase(name);
}

void DemoHostJob::commit(const hc::ParameterList& parameters)
{
    expectShape("U4COMMIT", parameters, {10, 10, 10});
    const std::string file = hc::decodeChar(parameters[0].bytes);
    const std::string journal = hc::decodeChar(parameters[1].bytes);
    const std::string library = hc::decodeChar(parameters[2].bytes);
    // Noted before the checks, so refused commits appear in the log too.
    m_received.push_back("U4COMMIT " + file + " " + journal + " " + library);
    // An empty library list means no UASETLIBL has succeeded yet, so the program counts as not
    // found.
    if (m_libraryList.empty()) {
        escape("CPF9810 Program U4COMMIT in library *LIBL not found.", hc::kObjectNotFound);
    }
    const std::vector<std::string> libraries = userLibraries();
    if (std::find(libraries.begin(), libraries.end(), library) == libraries.end()) {
        escape("CPF9810 Library " + library + " not found.", hc::kObjectNotFound);
    }
}

void DemoHostJob::runCommand(std::string_view command)
{
    // Cleared at the start, so after a command that succeeds no messages of an earlier one remain.
    m_errorList = {};
    try {
        std::string text(command);
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        const std::string verb = upperCase(text.substr(0, text.find(' ')));
        if (verb != "UASETLIBL") {
            escape("CPD0030 Command " + verb + " in library *LIBL not found.", hc::kObjectNotFound);
        }
        m_received.push_back(text);
        std::string argument = text.size() > verb.size() ? text.substr(verb.size()) : std::string();
        argument.erase(0, argument.find_first_not_of(' '));
        std::vector<std::string> list;
        if (argument.size() == 1) {
            for (const std::string& library : userLibraries()) {
                // The one-letter argument selects libraries by their third character: "UASETLIBL
                // Y" takes COYDATA. The list keeps the name order of userLibraries.
                if (library.size() >= 3 && library[2] == upperCase(argument)[0]) {
                    list.push_back(library);
                }
            }
        }
        if (list.empty()) {
            escape("CPF2110 No data library for UASETLIBL " + argument + " found.", hc::kObjectNotFound);
        }
        // Replaced after the checks, so a failed command leaves the previous library list in
        // force.
        m_libraryList = std::move(list);
    } catch (const hc::HostProgramError& error) {
        // The error list gets the same code and text as the exception, which then goes on to the
        // caller.
        m_errorList.returnCode = error.helpContext();
        m_errorList.messages.push_back(error.what());
        throw;
    }
}

} // namespace host
