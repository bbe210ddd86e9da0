#pragma once

#include "common/net/ftpclient.h"
#include "filehop/core/moment.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace filehop {

// `text` cut or padded with blanks to exactly `length` characters of the UTF-8 text; a character is
// never cut in two.
std::string PadText(std::string_view text, std::size_t length);

// `text` in single quotes with every single quote inside doubled.
std::string quoteParameter(std::string_view text);

// The host program call sent after an upload:
// "RCMD CALL LIB/PGM PARM('host path' 'data library' 'area')", the three parameters padded to 100, 10
// and 10 characters before they are quoted. The host path is the trimmed directory, "/" (unless the
// directory ends with one) and the name.
std::string hostCallCommand(std::string_view programLibrary, std::string_view programName, std::string_view ifsDir,
                            std::string_view hostFileName, std::string_view dataLibrary, std::string_view area);

// True when the directory names the host's library file system ("/QSYS.LIB" in any case): such files
// go as text under a "#...FILE" name, every other one in binary under a ".TLG" name.
bool isLibraryFileSystem(std::string_view ifsDir);

struct StampedName
{
    std::string name;
    common::net::TransferType type;
};

// The time-stamp file name of a moment: the regional short date, a blank and the long time (no time
// when the moment is midnight), without "/", blanks and ":"; then "#" + 9 characters from the 4th +
// ".FILE" for the library file system, else the text + ".TLG".
StampedName StampedFileName(const Moment& moment, std::string_view ifsDir);

// The log lines of one piece of traffic: cut at each CR (an LF right behind it dropped), a trailing
// piece without CR is the last line, and every line that contains "PASS" is left out.
std::vector<std::string> AddLogLines(std::string_view prefix, std::string_view data);

// The log line before an upload, which names the local file: "Uploading /out/feed.csv (now
// 1214202640509PM.TLG) to 1214202640509PM.TLG".
std::string uploadLogLine(std::string_view localFile, std::string_view stampedPath, std::string_view hostName);

inline constexpr std::string_view SentPrefix = "->> ";
inline constexpr std::string_view ReceivedPrefix = "<<- ";
inline constexpr std::string_view TransferCompleteText = "Transfer complete.";
inline constexpr std::string_view DisconnectedText = "Disconnected.";

// Speed and remaining time of the running upload or download as the status bar shows them.
class ProgressMeter final
{
public:
    explicit ProgressMeter(const Clock& clock) : m_clock(clock) {}

    // `announced` is the size the client gives, 0 when it has none.
    void workBegin(std::uint64_t announced);
    // The status text after a block: "Uploade speed 12.34 KB/s; Time remaining  0: 1: 5".
    std::string work(bool upload, std::uint64_t bytesSoFar);
    // "Transfer complete."
    std::string workEnd();

    std::uint64_t total() const noexcept { return m_total; }
    std::uint64_t position() const noexcept { return m_position; }
    double speed() const noexcept { return m_speed; }

private:
    const Clock& m_clock;
    std::int64_t m_start = 0;
    std::uint64_t m_total = 0;
    std::uint64_t m_position = 0;
    std::uint32_t m_bytesToTransfer = 0;
    double m_speed = 0;
};

} // namespace filehop
