/*
 * Builds the texts that go with a transfer: the server command that calls a host program, the
 * time-stamped name of an uploaded file, log lines and the progress status. The command is put
 * together from parameters that are first padded to a fixed width and then quoted. The folder on
 * the server decides the form of the stamped name and the transfer type with it. ProgressMeter
 * keeps state between calls: workBegin() sets the start time and total that work() measures
 * against, and workEnd() clears the counters.
 */
#include "filehop/core/transfertexts.h"

#include "common/core/datetimeformat.h"
#include "common/core/formatting.h"
#include "common/core/regional.h"
#include "common/core/textutil.h"

#include <algorithm>

#include <cstdio>

namespace filehop {

std::string PadText(std::string_view text, std::size_t length)
{
    std::string result(common::firstCharacters(text, length));
    // The text is cut before this line, so the subtraction cannot fall below zero and wrap around.
    result.append(length - common::characterCount(result), ' ');
    return result;
}

// Doubles each quote inside the text so that it does not end the parameter early: O'NEIL becomes
// 'O''NEIL'.
std::string quoteParameter(std::string_view text)
{
    std::string result = "'";
    for (const char c : text) {
        result += c;
        if (c == '\'') {
            result += '\'';
        }
    }
    result += '\'';
    return result;
}

std::string hostCallCommand(std::string_view programLibrary, std::string_view programName, std::string_view ifsDir,
                            std::string_view hostFileName, std::string_view dataLibrary, std::string_view area)
{
    // A directory stored with its trailing "/" ("/" above all) gives no doubled "/".
    std::string hostPath = common::Trim(ifsDir);
    if (!hostPath.ends_with('/')) {
        hostPath += '/';
    }
    hostPath += hostFileName;
    // Padding comes before quoting, so doubled quotes do not use up places of the fixed widths
    // 100, 10 and 10.
    return "RCMD CALL " + std::string(programLibrary) + "/" + std::string(programName) + " PARM(" +
           quoteParameter(PadText(hostPath, 100)) + " " + quoteParameter(PadText(dataLibrary, 10)) + " " +
           quoteParameter(PadText(area, 10)) + ")";
}

// Finds the name anywhere in the path and in any ASCII letter case, so "/qsys.lib/data.lib" counts
// too.
bool isLibraryFileSystem(std::string_view ifsDir)
{
    std::string upper(ifsDir);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper.find("/QSYS.LIB") != std::string::npos;
}

StampedName StampedFileName(const Moment& moment, std::string_view ifsDir)
{
    const auto& settings = common::regional();
    std::string text = common::formatDateTimePattern(settings.shortDateFormat, moment.date, moment.time);
    // At exactly midnight the name is made of the date alone.
    if (!moment.isMidnight()) {
        text += " " + common::formatDateTimePattern(settings.longTimeFormat, moment.date, moment.time);
    }
    std::string stripped;
    for (const char c : text) {
        if (c != '/' && c != ' ' && c != ':') {
            stripped += c;
        }
    }
    if (isLibraryFileSystem(ifsDir)) {
        // At most nine characters are taken, which with the "#" makes ten before ".FILE".
        // "31/12/2024 10:15:30" is stripped to "31122024101530" and gives "#220241015.FILE". The
        // size test keeps substr() from throwing on a text shorter than three characters.
        const std::string middle = stripped.size() > 3 ? stripped.substr(3, 9) : std::string();
        return {"#" + middle + ".FILE", common::net::TransferType::Ascii};
    }
    return {stripped + ".TLG", common::net::TransferType::Binary};
}

// Lines end at "\r" or "\r\n"; a "\n" alone does not split. A line end at the very end adds no
// empty line.
std::vector<std::string> AddLogLines(std::string_view prefix, std::string_view data)
{
    std::vector<std::string> lines;
    while (!data.empty()) {
        const auto cr = data.find('\r');
        std::string_view line = data.substr(0, cr);
        if (cr == std::string_view::npos) {
            data = {};
        } else {
            data.remove_prefix(cr + 1);
            if (!data.empty() && data.front() == '\n') {
                data.remove_prefix(1);
            }
        }
        // Drops the whole line of the FTP command that carries the password. The match is
        // case-sensitive and looks anywhere in the line.
        if (line.find("PASS") == std::string_view::npos) {
            lines.push_back(std::string(prefix) + std::string(line));
        }
    }
    return lines;
}

void ProgressMeter::workBegin(std::uint64_t announced)
{
    m_start = m_clock.now().toMilliseconds();
    // When no size is announced, the size noted in m_bytesToTransfer serves as the total.
    m_total = announced > 0 ? announced : m_bytesToTransfer;
    m_position = 0;
    m_speed = 0;
}

std::string ProgressMeter::work(bool upload, std::uint64_t bytesSoFar)
{
    // A clock set back during the transfer counts as no time passed. The speed then keeps its last
    // value.
    const std::int64_t elapsedMs = std::max<std::int64_t>(0, m_clock.now().toMilliseconds() - m_start);
    // Whole seconds are kept in 16 bits, as the status line always did.
    const auto wholeSeconds = static_cast<std::uint16_t>(elapsedMs / 1000);
    const double elapsed = wholeSeconds + static_cast<double>(elapsedMs % 1000) / 1000.0;
    if (elapsed > 0) {
        m_speed = static_cast<double>(bytesSoFar) / 1024.0 / elapsed;
    }
    std::string remainingText;
    // The speed is the average since workBegin(). With 2,048,000 of 4,096,000 bytes after 4
    // seconds it is 500 KB/s, which leaves 4 seconds, shown as " 0: 0: 4". At speed 0 the time is
    // left out, which also avoids a division by zero.
    if (m_speed > 0) {
        // More bytes than the total (no size announced) leave no time, not a wrapped-around one.
        const double left =
            std::max(0.0, static_cast<double>(m_total) - static_cast<double>(bytesSoFar)) / 1024.0 / m_speed;
        const auto remaining = static_cast<std::uint16_t>(static_cast<std::int64_t>(left));
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%2d:%2d:%2d", remaining / 3600, remaining / 60 % 60, remaining % 60);
        remainingText = "Time remaining " + std::string(buffer);
    }
    m_position = bytesSoFar;
    return (upload ? "Uploade speed " : "Download speed ") + common::formatFixed(m_speed, 2) + " KB/s; " +
           remainingText;
}

std::string ProgressMeter::workEnd()
{
    // Cleared so that the next workBegin() without an announced size does not take over this
    // transfer's total.
    m_bytesToTransfer = 0;
    m_position = 0;
    m_speed = 0;
    return std::string(TransferCompleteText);
}

std::string uploadLogLine(std::string_view localFile, std::string_view stampedPath, std::string_view hostName)
{
    const std::size_t slash = stampedPath.rfind('/');
    // Only the part after the last "/" is logged: "/in/A.TLG" gives "A.TLG".
    const std::string_view stampedName = slash == std::string_view::npos ? stampedPath : stampedPath.substr(slash + 1);
    return "Uploading " + std::string(localFile) + " (now " + std::string(stampedName) + ") to " +
           std::string(hostName);
}

} // namespace filehop
