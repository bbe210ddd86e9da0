// The byte layouts of the host program calls: every parameter list byte for byte, the user-space
// list walk and the data-library name rule.
#include "common/core/hostcalls.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace hc = common::hostcalls;

namespace {

// Bytes from hex text ("D6C2 D1" -> three bytes); blanks are ignored.
std::string hex(std::string_view text)
{
    std::string bytes;
    // Holds the first digit of a pair, or -1 between pairs. "D6" sets it to 13, and then 13 * 16 +
    // 6 gives the byte 0xD6.
    int high = -1;
    for (const char c : text) {
        if (c == ' ') {
            continue;
        }
        // Takes capital letters only. Anything else gives -1 and fails the check below, which
        // shows the whole text.
        const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        EXPECT_GE(digit, 0) << text;
        if (high < 0) {
            high = digit;
        } else {
            bytes += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    return bytes;
}

std::string blanks(std::size_t count)
{
    // 0x40 is the blank in EBCDIC; an ASCII blank, 0x20, would not match the padding the host
    // expects.
    return std::string(count, '\x40');
}

// A qualified name is two fields of ten bytes, the object and then its library, each filled up
// with blanks: 7 + 3 and 5 + 5 bytes here.
const std::string kObjlistQtemp = hex("D6C2D1D3C9E2E3404040 D8E3C5D4D74040404040");

// One row of an expected parameter list. The length stands apart from the bytes because an output
// parameter reserves room but brings no bytes.
struct Expected
{
    std::string name;
    hc::Direction direction;
    std::size_t length;
    std::string bytes;
};

void expectList(const hc::ParameterList& actual, const std::vector<Expected>& expected)
{
    // Stops here if the sizes differ, since the loop would otherwise index past the end of the
    // shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("parameter " + std::to_string(i + 1) + " " + expected[i].name);
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].direction, expected[i].direction);
        EXPECT_EQ(actual[i].length, expected[i].length);
        EXPECT_EQ(actual[i].bytes, expected[i].bytes);
        // An input must fill its declared length exactly, or the host would read beyond the bytes
        // given. Outputs are left out: the one in RetrieveUserSpace declares 22528 bytes and
        // carries none.
        if (expected[i].direction == hc::Direction::Input) {
            EXPECT_EQ(actual[i].bytes.size(), actual[i].length);
        }
    }
}

constexpr auto In = hc::Direction::Input;
constexpr auto Out = hc::Direction::Output;

} // namespace

TEST(HostCallEncoding, CharBinaryAndQualifiedNames)
{
    EXPECT_EQ(hc::encodeChar("*ALL", 10), hex("5CC1D3D3") + blanks(6));
    EXPECT_EQ(hc::encodeChar("", 3), blanks(3));
    EXPECT_EQ(hc::encodeChar("LONGERTHANTEN", 10), hc::encodeChar("LONGERTHAN", 10)); // cut at n bytes
    EXPECT_EQ(hc::encodeQualifiedName("OBJLIST", "QTEMP"), kObjlistQtemp);
    // Four bytes with the highest first: 0x5800 is 5 * 4096 + 8 * 256 = 22528. Negative numbers
    // are in two's complement, so -2 is FFFFFFFE.
    EXPECT_EQ(hc::encodeBinary4(22528), hex("00005800"));
    EXPECT_EQ(hc::encodeBinary4(1), hex("00000001"));
    EXPECT_EQ(hc::encodeBinary4(-2), hex("FFFFFFFE"));
    EXPECT_EQ(hc::decodeBinary4(hex("00002C00"), 0), 11264);
    EXPECT_EQ(hc::decodeBinary4(hex("FFFFFFFE"), 0), -2);
    EXPECT_EQ(hc::decodeBinary4(hex("000001"), 0), 0); // not four bytes: nothing there
    // Decoding drops the blanks that fill the field, while those between words stay, as the next
    // line shows.
    EXPECT_EQ(hc::decodeChar(hex("C3D6E8C4C1E3C1404040")), "COYDATA");
    EXPECT_EQ(hc::decodeChar(hc::encodeChar("AS/400 object list", 50)), "AS/400 object list");
}

TEST(HostCallParameters, CreateUserSpace)
{
    // The size, 0x5800, is the 22528 bytes that RetrieveUserSpace declares for its output. The
    // description has 18 characters, so 32 blanks bring it to 50.
    expectList(hc::createUserSpaceParameters(),
               {
                   {"name", In, 20, kObjlistQtemp},
                   {"attributes", In, 10, blanks(10)},
                   {"size", In, 4, hex("00005800")},
                   {"value", In, 1, hex("00")},
                   {"authority", In, 10, hex("5CC1D3D3") + blanks(6)},
                   // "AS/400 object list"
                   {"description", In, 50, hex("C1E261F4F0F040 9682918583A340 9389A2A3") + blanks(32)},
               });
}

TEST(HostCallParameters, ListObjects)
{
    // The space named first is the one that CreateUserSpace makes; the calls work together through
    // this name. The third parameter is again a qualified name, made from the first two arguments.
    expectList(hc::listObjectsParameters("U4CONST", "*ALLUSR", "*FILE"),
               {
                   {"user space name", In, 20, kObjlistQtemp},
                   {"format", In, 8, hex("D6C2D1D3F0F1F0F0")},
                   {"objects to list", In, 20, hex("E4F4C3D6D5E2E3404040 5CC1D3D3E4E2D9404040")},
                   {"object type", In, 10, hex("5CC6C9D3C5") + blanks(5)},
                   {"error code", In, 10, hex("00000000 000000000000")},
               });
}

TEST(HostCallParameters, RetrieveUserSpace)
{
    // The length asks for 0x2C00 = 11264 bytes, half of the room declared for the data. The walk
    // tests below pass the same 11264 as their limit.
    expectList(hc::retrieveUserSpaceParameters(), {
                                                      {"name", In, 20, kObjlistQtemp},
                                                      {"offset", In, 4, hex("00000001")},
                                                      {"length", In, 4, hex("00002C00")},
                                                      {"data", Out, 22528, ""},
                                                  });
}

TEST(HostCallParameters, DeleteUserSpace)
{
    // Has to name the same space as the create call, or the list would be left behind.
    expectList(hc::deleteUserSpaceParameters(), {
                                                    {"name", In, 20, kObjlistQtemp},
                                                    {"error code", In, 10, hex("00000000 000000000000")},
                                                });
}

TEST(HostCallParameters, CommitProgramAndLibraryListCommand)
{
    // The caller gives the file and the library. The journal in between is not among the
    // arguments.
    expectList(hc::commitProgramParameters("U4VITEM", "CO8DATA"), {
                                                                      {"file", In, 10, hex("E4F4E5C9E3C5D4404040")},
                                                                      {"jrnl", In, 10, hex("E4F4C1D9D1D9D5404040")},
                                                                      {"jrnllib", In, 10, hex("C3D6F8C4C1E3C1404040")},
                                                                  });
    // The command ends in the third character of the library name: "8" from CO8DATA, "Y" from
    // COYDATA. "CO" has no third character, so nothing follows the blank.
    EXPECT_EQ(hc::setLibraryListCommand("CO8DATA"), "UASETLIBL 8");
    EXPECT_EQ(hc::setLibraryListCommand("COYDATA"), "UASETLIBL Y");
    EXPECT_EQ(hc::setLibraryListCommand("CO"), "UASETLIBL ");
}

namespace {

// Stands for "as many as there are libraries". A value no test needs as a real count is used,
// because 0x7FFFFFFF and -2 are passed on purpose to make a wrong header.
constexpr std::int32_t kCountOfEntries = INT32_MIN;

// A user space with the generic header and OBJL0100 entries for the given libraries.
std::string userSpace(const std::vector<std::string>& libraries, std::int32_t offset = 192, std::int32_t size = 30,
                      std::int32_t count = kCountOfEntries)
{
    std::string space(22528, '\0');
    // Replaces as many bytes as it puts in, so the space keeps its 22528 bytes and the later
    // offsets stay right.
    const auto put = [&](std::size_t at, const std::string& bytes) { space.replace(at, bytes.size(), bytes); };
    // The header fields the walk depends on: where the list starts at 124, the number of entries
    // at 132 and the size of one at 136, each four bytes.
    put(124, hc::encodeBinary4(offset));
    put(132, hc::encodeBinary4(count == kCountOfEntries ? static_cast<std::int32_t>(libraries.size()) : count));
    put(136, hc::encodeBinary4(size));
    for (std::size_t k = 0; k < libraries.size(); ++k) {
        // For the first entry k * size is 0, so a negative size does no harm with a single
        // library. A negative offset would become a huge position, so it has to come with an empty
        // list.
        const std::size_t at = static_cast<std::size_t>(offset) + k * static_cast<std::size_t>(size);
        // An entry is three names of ten bytes, whatever the stride. One that does not fit is left
        // out, so the header can claim more than is written.
        if (at + 30 <= space.size()) {
            put(at, hc::encodeChar("U4CONST", 10) + hc::encodeChar(libraries[k], 10) + hc::encodeChar("*FILE", 10));
        }
    }
    return space;
}

std::vector<std::string> librariesOf(const std::vector<hc::ObjectEntry>& entries)
{
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(entry.library);
    }
    return names;
}

} // namespace

TEST(ObjectListWalk, ReadsEntriesAtOffsetAndStride)
{
    // With offset 256 and stride 48 the second entry starts at 304. The 18 bytes after each entry
    // belong to no field, so a walk that assumed 30-byte steps would miss it.
    const auto entries = hc::walkObjectList(userSpace({"COYDATA", "CO8DATA"}, 256, 48), 11264);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (hc::ObjectEntry{"U4CONST", "COYDATA", "*FILE"}));
    EXPECT_EQ(entries[1].library, "CO8DATA");
}

TEST(ObjectListWalk, StopsAtTheRetrievedBytes)
{
    // 400 entries of 30 bytes from offset 192 reach past the 11264 bytes retrieved: only the entries
    // that lie wholly inside them are read.
    std::vector<std::string> many(400, "COYDATA");
    const auto entries = hc::walkObjectList(userSpace(many), 11264);
    // 11072 / 30 gives 369 whole entries. The last ends at 11262, and one more would run to 11292.
    EXPECT_EQ(entries.size(), (11264u - 192u) / 30u);

    // A header that claims more entries than there are bytes, or points outside them.
    EXPECT_EQ(hc::walkObjectList(userSpace({"COYDATA"}, 192, 30, 0x7FFFFFFF), 11264).size(), (11264u - 192u) / 30u);
    // 20000 lies inside the space of 22528 bytes but beyond the 11264 retrieved, so the limit
    // decides, not the size of the buffer.
    EXPECT_TRUE(hc::walkObjectList(userSpace({}, 20000, 30, 3), 11264).empty());
    EXPECT_TRUE(hc::walkObjectList(userSpace({}, -8, 30, 3), 11264).empty());
    // A negative stride gives no entries at all, not even the first, unlike the stride of 0 below.
    EXPECT_TRUE(hc::walkObjectList(userSpace({"COYDATA"}, 192, -30, 3), 11264).empty());
    EXPECT_TRUE(hc::walkObjectList(userSpace({"COYDATA"}, 192, 30, -2), 11264).empty());
    // Fewer bytes than the header itself.
    EXPECT_TRUE(hc::walkObjectList(std::string(100, '\0'), 11264).empty());
    // The buffer is complete, but a limit of 100 ends before the header fields at 124 to 139, so
    // these must not be used.
    EXPECT_TRUE(hc::walkObjectList(userSpace({"COYDATA"}), 100).empty());
    // A stride of 0 reads the one entry once.
    EXPECT_EQ(librariesOf(hc::walkObjectList(userSpace({"COYDATA"}, 192, 0, 5), 11264)),
              std::vector<std::string>{"COYDATA"});
}

TEST(DataLibraryNames, Rule)
{
    struct Case
    {
        std::string_view name;
        bool listed;
    };
    // A listed name has exactly seven characters, contains "CO", and has "DATA" starting at the
    // third character or later. In CODATA1 it starts right at the third, in CDATACO at the second,
    // which is too early although "CO" is there.
    const Case cases[] = {
        {"COYDATA", true},   {"CO8DATA", true}, {"ACODATA", true}, {"CODATA1", true}, {"XXDATA1", false}, // no "CO"
        {"DATACO1", false},  // "DATA" at the first character
        {"CDATACO", false},  // "DATA" at the second character
        {"COYDATA1", false}, // eight characters
        {"CODATA", false},   // six characters
        {"TSTLIB1", false},  {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hc::isDataLibraryName(c.name), c.listed) << c.name;
    }
}
