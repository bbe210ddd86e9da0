/*
 * Builds the parameter bytes for host program calls and decodes the object list that comes back.
 * The list builders put their values through the encode functions and wrap them with input(), in
 * the order the called program expects. The create, list, retrieve and delete calls name one user
 * space through userSpace(), so they work on the same object. Nothing here calls the host;
 * walkObjectList takes the retrieved bytes as plain data.
 */
#include "common/core/hostcalls.h"

#include "common/core/codepage.h"

#include <limits>

namespace common::hostcalls {

namespace {

// Built on the first call and shared afterwards; the language makes the initialisation of a local
// static happen once even with several threads.
const CodeConverter& ebcdic()
{
    static const CodeConverter converter("IBM037");
    return converter;
}

constexpr char kEbcdicBlank = '\x40';

ProgramParameter input(std::string name, std::string bytes)
{
    ProgramParameter parameter;
    parameter.name = std::move(name);
    parameter.direction = Direction::Input;
    // Must be read before the bytes are moved away on the next line.
    parameter.length = bytes.size();
    parameter.bytes = std::move(bytes);
    return parameter;
}

// Bytes provided = 0: the API signals errors as exceptions instead of returning them.
std::string errorCodeSignalling()
{
    return encodeBinary4(0) + std::string(6, '\0');
}

std::string userSpace()
{
    return encodeQualifiedName(kUserSpaceName, kUserSpaceLibrary);
}

} // namespace

std::string encodeChar(std::string_view text, std::size_t length)
{
    std::string bytes = ebcdic().fromUtf8(text);
    // Cuts or pads after the conversion, so the length counts host bytes. "OBJLIST" in 10 becomes
    // 7 letters and three x'40'; an ASCII blank would be a different character to the host.
    bytes.resize(length, kEbcdicBlank);
    return bytes;
}

std::string encodeQualifiedName(std::string_view object, std::string_view library)
{
    return encodeChar(object, 10) + encodeChar(library, 10);
}

std::string encodeBinary4(std::int32_t value)
{
    // Shifting the unsigned form keeps negative values well defined. 22528 is 0x5800 and gives the
    // bytes 00 00 58 00.
    const auto bits = static_cast<std::uint32_t>(value);
    std::string bytes(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((bits >> (24 - 8 * i)) & 0xFFu);
    }
    return bytes;
}

std::string decodeChar(std::string_view bytes)
{
    std::string text = ebcdic().toUtf8(bytes);
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::int32_t decodeBinary4(std::string_view bytes, std::size_t offset)
{
    // Compares by subtraction, after the offset is known to be in range, so that a very large
    // offset cannot wrap around and pass.
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        return 0;
    }
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Without the cast a byte from 0x80 up could be sign-extended and overwrite the higher
        // bits.
        bits = (bits << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return static_cast<std::int32_t>(bits);
}

ParameterList createUserSpaceParameters()
{
    return {
        input("name", userSpace()),
        input("attributes", encodeChar("", 10)),
        input("size", encodeBinary4(kUserSpaceSize)),
        input("value", std::string(1, '\0')),
        input("authority", encodeChar(kUserSpaceAuthority, 10)),
        input("description", encodeChar(kUserSpaceText, 50)),
    };
}

ParameterList listObjectsParameters(std::string_view object, std::string_view library, std::string_view type)
{
    return {
        input("user space name", userSpace()),
        input("format", encodeChar(kListFormat, 8)),
        input("objects to list", encodeQualifiedName(object, library)),
        input("object type", encodeChar(type, 10)),
        input("error code", errorCodeSignalling()),
    };
}

ParameterList retrieveUserSpaceParameters()
{
    ParameterList parameters{
        input("name", userSpace()),
        input("offset", encodeBinary4(1)),
        input("length", encodeBinary4(kRetrieveLength)),
    };
    ProgramParameter data;
    // Only the length is declared here; bytes stays empty until the call has been made.
    data.name = "data";
    data.direction = Direction::Output;
    data.length = static_cast<std::size_t>(kUserSpaceSize);
    parameters.push_back(std::move(data));
    return parameters;
}

ParameterList deleteUserSpaceParameters()
{
    return {
        input("name", userSpace()),
        input("error code", errorCodeSignalling()),
    };
}

ParameterList commitProgramParameters(std::string_view file, std::string_view dataLibrary)
{
    return {
        input("file", encodeChar(file, 10)),
        input("jrnl", encodeChar(kCommitJournal, 10)),
        input("jrnllib", encodeChar(dataLibrary, 10)),
    };
}

std::string setLibraryListCommand(std::string_view dataLibrary)
{
    std::string command = "UASETLIBL ";
    if (dataLibrary.size() >= 3) {
        command += dataLibrary[2];
    }
    return command;
}

std::vector<ObjectEntry> walkObjectList(std::string_view data, std::size_t retrieved)
{
    std::vector<ObjectEntry> entries;
    const std::string_view defined = data.substr(0, std::min(retrieved, data.size()));
    // Header fields that lie beyond the data decode as 0, so a header too short to hold the count
    // gives an empty list. The 64-bit types keep offset + k * size from overflowing for any 32-bit
    // field values.
    const std::int64_t offset = decodeBinary4(defined, kOffsetOfListField);
    const std::int64_t count = decodeBinary4(defined, kNumberOfEntriesField);
    const std::int64_t size = decodeBinary4(defined, kSizeOfEntryField);
    if (offset < 0 || count <= 0 || size < 0) {
        return entries;
    }
    const auto limit = static_cast<std::int64_t>(defined.size());
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t start = offset + k * size;
        // With offset 200, entry size 30 and 11264 bytes, 368 entries fit: the last ends at 11240
        // and the next would need 11270. An entry size above 30 is fine, as only the first 30
        // bytes of each are read.
        if (start + static_cast<std::int64_t>(kObjl0100Size) > limit) {
            break;
        }
        const std::string_view entry = defined.substr(static_cast<std::size_t>(start), kObjl0100Size);
        entries.push_back({decodeChar(entry.substr(kEntryNameOffset, 10)),
                           decodeChar(entry.substr(kEntryLibraryOffset, 10)),
                           decodeChar(entry.substr(kEntryTypeOffset, 10))});
        if (size == 0) {
            break; // every further entry would be this one again
        }
    }
    return entries;
}

bool isDataLibraryName(std::string_view name)
{
    if (name.size() != 7) {
        return false;
    }
    const auto data = name.find("DATA");
    // Position 2 is the third character, and only the first "DATA" counts: "DATACOY" is refused
    // because it is found at 0. The comparison is case-sensitive.
    return data != std::string_view::npos && data >= 2 && name.find("CO") != std::string_view::npos;
}

} // namespace common::hostcalls
