#pragma once

#include "common/core/error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The byte layouts of every host program call and command the programs make outside the database
// connection: the parameter lists of the user-space list APIs (QUSCRTUS, QUSLOBJ, QUSRTVUS,
// QUSDLTUS) and of the installation's commit program U4COMMIT, the command UASETLIBL, the generic
// list header and the OBJL0100 entries read back, and the rule for which libraries are data
// libraries. Every back end (the demo host, the IBM i over ODBC) sends and reads exactly these bytes.
namespace common::hostcalls {

// A failed host program call or command: the host's message and a help-context number (the
// SQLCODE of the failed call on the IBM i, e.g. -443 for a program or command that ended with an
// escape message and -204 for an object that does not exist; see docs/host-programs.md).
class HostProgramError final : public Error
{
public:
    using Error::Error;
};

// The help-context numbers the back ends give.
inline constexpr int kEscapeMessage = -443;
inline constexpr int kObjectNotFound = -204;
inline constexpr int kNotConnected = -30080;

// The error list of the command object: the return code of the last command and its host messages.
struct CommandErrorList
{
    int returnCode = 0;
    std::vector<std::string> messages;
};

enum class Direction
{
    Input = 1,
    Output = 2,
};

// One parameter of a program call: name, direction, declared length and its bytes. An input
// parameter holds exactly `length` bytes; an output parameter holds the bytes the host returned,
// also exactly `length` of them after the call.
struct ProgramParameter
{
    std::string name;
    Direction direction = Direction::Input;
    std::size_t length = 0;
    std::string bytes;

    bool operator==(const ProgramParameter&) const = default;
};
using ParameterList = std::vector<ProgramParameter>;

// CHAR(n): the text in the host's EBCDIC (code page 37), padded on the right with blanks (x'40') to
// n bytes; longer text is cut at n bytes.
std::string encodeChar(std::string_view text, std::size_t length);
// A qualified name CHAR(20): object name CHAR(10) followed by library name CHAR(10).
std::string encodeQualifiedName(std::string_view object, std::string_view library);
// BINARY(4): a 4-byte signed integer, big-endian.
std::string encodeBinary4(std::int32_t value);
// Text from host bytes: converted from EBCDIC, trailing blanks removed.
std::string decodeChar(std::string_view bytes);
// BINARY(4) at `offset`; 0 when the bytes do not reach that far.
std::int32_t decodeBinary4(std::string_view bytes, std::size_t offset);

// The user space that receives the object list.
inline constexpr std::string_view kUserSpaceName = "OBJLIST";
inline constexpr std::string_view kUserSpaceLibrary = "QTEMP";
inline constexpr std::int32_t kUserSpaceSize = 22528;
inline constexpr std::string_view kUserSpaceAuthority = "*ALL";
inline constexpr std::string_view kUserSpaceText = "AS/400 object list";
// QUSRTVUS retrieves this many bytes from position 1 into a receiver of kUserSpaceSize bytes.
inline constexpr std::int32_t kRetrieveLength = 11264;

// Libraries of the programs called.
inline constexpr std::string_view kSystemLibrary = "QSYS";
inline constexpr std::string_view kLibraryList = "*LIBL";

// The data libraries are the user libraries that hold a file of this name.
inline constexpr std::string_view kDataLibraryMarkerFile = "U4CONST";
inline constexpr std::string_view kAllUserLibraries = "*ALLUSR";
inline constexpr std::string_view kFileType = "*FILE";
inline constexpr std::string_view kListFormat = "OBJL0100";

inline constexpr std::string_view kCommitProgram = "U4COMMIT";
inline constexpr std::string_view kCommitFile = "U4VITEM";
inline constexpr std::string_view kCommitJournal = "U4ARJRN";

// Parameter lists of the calls, in their order.
ParameterList createUserSpaceParameters(); // QUSCRTUS in QSYS
ParameterList listObjectsParameters(std::string_view object, std::string_view library,
                                    std::string_view type);                                 // QUSLOBJ
ParameterList retrieveUserSpaceParameters();                                                // QUSRTVUS
ParameterList deleteUserSpaceParameters();                                                  // QUSDLTUS in QSYS
ParameterList commitProgramParameters(std::string_view file, std::string_view dataLibrary); // U4COMMIT in *LIBL

// "UASETLIBL " followed by the third character of the data library ("UASETLIBL Y" for COYDATA);
// a name shorter than three characters gives "UASETLIBL " alone.
std::string setLibraryListCommand(std::string_view dataLibrary);

// The generic list header of a user space (0-based byte offsets).
inline constexpr std::size_t kOffsetOfListField = 124;
inline constexpr std::size_t kSizeOfListField = 128;
inline constexpr std::size_t kNumberOfEntriesField = 132;
inline constexpr std::size_t kSizeOfEntryField = 136;
// An OBJL0100 entry: object name, object library and object type, CHAR(10) each.
inline constexpr std::size_t kEntryNameOffset = 0;
inline constexpr std::size_t kEntryLibraryOffset = 10;
inline constexpr std::size_t kEntryTypeOffset = 20;
inline constexpr std::size_t kObjl0100Size = 30;

struct ObjectEntry
{
    std::string name;
    std::string library;
    std::string type;

    bool operator==(const ObjectEntry&) const = default;
};

// The entries of an object list in `data`, whose first `retrieved` bytes came from the user space.
// Entries are read in order while they lie wholly within the retrieved bytes; a header that points
// outside them, a negative count or entry size, ends the walk there.
std::vector<ObjectEntry> walkObjectList(std::string_view data, std::size_t retrieved);

// A data library's name is exactly 7 characters long, "DATA" first occurs in it at the third
// character or later, and "CO" occurs in it anywhere (COYDATA, CO8DATA, ACODATA).
bool isDataLibraryName(std::string_view name);

} // namespace common::hostcalls
