/*
 * Keeps a journal of an export run, puts the finished files under their final names and settles a
 * run that was cut off. ExportJournal writes checksummed lines in a fixed order: begin, carrying,
 * carried, orders and their settled outcomes, commit, and aside where needed. After a run that
 * stopped early, JournalReader rebuilds that state and Recovery compares it with the working files
 * and the host's marks. Without a carried entry the working files are removed; with one they are
 * cut behind the last order to keep and renamed. Files that contradict the journal are refused
 * with ExportFilesDisagree.
 */
#include "mixorder/core/exportfiles.h"

#include "common/core/checksum.h"
#include "common/core/filesafety.h"
#include "common/core/tempname.h"
#include "common/core/textfile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mixorder {

namespace fs = std::filesystem;

namespace {

// The result stays in the folder of the file itself, so a later rename between the two names does
// not leave that folder: "out/orders.txt" with ".new" gives "out/.orders.txt.new".
fs::path hiddenBeside(const fs::path& file, const std::string& suffix)
{
    return file.parent_path() / ("." + file.filename().string() + suffix);
}

std::string withReason(const std::string& message, int error)
{
    return error != 0 ? message + ": " + common::systemErrorText(error) : message;
}

bool present(const fs::path& path)
{
    return common::nodeKindOf(path) != common::NodeKind::Missing;
}

// Owns the descriptor from construction on and closes it without a sync; a caller that needs the
// bytes on disk calls sync() first. Copying is ruled out because two objects would close the same
// descriptor.
class FileExportOutput final : public ExportOutput
{
public:
    FileExportOutput(fs::path path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    ~FileExportOutput() override { ::close(m_fd); }
    FileExportOutput(const FileExportOutput&) = delete;
    FileExportOutput& operator=(const FileExportOutput&) = delete;

    // write() may take fewer bytes than it was given, so the loop sends the rest until nothing is
    // left. An error part way leaves the earlier bytes in the file; in a journal that is a line
    // without its end, which readJournal() drops.
    void append(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw common::FileError(withReason("Unable to write to " + m_path.string(), errno));
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void sync() override
    {
        if (const int error = common::syncFileDescriptor(m_fd)) {
            throw common::FileError(withReason("Unable to write " + m_path.string() + " to disk", error));
        }
    }

private:
    fs::path m_path;
    int m_fd;
};

// ---- The journal's lines: words separated by blanks, then " *" and the checksum of the words.

std::string joined(const std::vector<std::uint64_t>& numbers)
{
    std::string text;
    for (const std::uint64_t number : numbers) {
        // Each number brings its own leading blank, so the result fits straight behind a word:
        // {500, 40} gives " 500 40".
        text += " " + std::to_string(number);
    }
    return text;
}

// The words are views into `text`, which has to outlive them. Several blanks in a row give no
// empty word.
std::vector<std::string_view> wordsOf(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            words.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

// The whole word must be the number: from_chars stops at the first character that does not fit, so
// "12x" fails the end check, and a number too large for the type fails through the error code.
// `value` may have been written even when the result is false.
template <typename Number> bool numberOf(std::string_view word, Number& value, int base = 10)
{
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    return !word.empty() && error == std::errc() && end == word.data() + word.size();
}

// The journal as read back. Only lines whose checksum holds are entries; a last line that is cut off or
// whose checksum fails is one the run had not put on disk yet. Any other line that fails, or an entry
// out of the run's order, makes the journal damaged.
struct JournalContent
{
    // `marked` is empty until a settled entry covers the order and then holds the outcome. Empty
    // and false must be kept apart, because Recovery::finish() asks the host only about orders
    // without an outcome.
    struct Order
    {
        JournalOrder where;
        std::optional<bool> marked;
    };
    bool begun = false;
    std::size_t files = 0;
    bool carrying = false;
    std::vector<std::uint64_t> carryingLengths;
    std::vector<std::optional<SetAsideFile>> earlier;
    bool carried = false;
    std::vector<std::uint64_t> carriedLengths;
    std::vector<std::uint32_t> carriedChecksums;
    std::vector<Order> orders;
    bool committed = false;
    // Stays empty until the first aside entry, so its size has to be checked before it is indexed.
    std::vector<bool> keptAside;
    std::string damage; // what is wrong, empty when nothing is
};

// Feeds entries one at a time into a JournalContent that the caller owns. m_settled counts the
// orders that have an outcome, and m_ok turns false for good at the first bad number or checksum,
// so reading has to stop at the first entry that take() refuses.
class JournalReader
{
public:
    explicit JournalReader(JournalContent& journal) : m_journal(journal) {}

    // False when the entry does not fit the run's order or its own form.
    bool take(const std::vector<std::string_view>& words)
    {
        const std::string_view word = words.front();
        if (word == "begin") {
            // The assignment stands last in the chain, so begun is set only when every test before
            // it holds. From then on files is 1 or 2 and fixes the word count of the carrying,
            // carried and order entries.
            return !m_journal.begun && words.size() == 3 && words[1] == "2" && numberOf(words[2], m_journal.files) &&
                   m_journal.files >= 1 && m_journal.files <= 2 && (m_journal.begun = true);
        }
        if (!m_journal.begun) {
            return false;
        }
        const std::size_t files = m_journal.files;
        // With two files the entry has 7 words: the lengths at 1 and 2, then a size and a
        // modification time for each file at 3 and 4 and at 5 and 6. A "-" as the size means that
        // the file had no earlier one.
        if (word == "carrying") {
            if (m_journal.carrying || words.size() != 1 + 3 * files) {
                return false;
            }
            m_journal.carryingLengths = numbers(words, 1, files);
            for (std::size_t i = 0; i < files; ++i) {
                SetAsideFile file;
                const std::string_view size = words[1 + files + 2 * i];
                if (size == "-") {
                    m_journal.earlier.emplace_back();
                } else if (numberOf(size, file.size) && numberOf(words[2 + files + 2 * i], file.modifiedNanoseconds)) {
                    m_journal.earlier.emplace_back(file);
                } else {
                    return false;
                }
            }
            return m_ok && (m_journal.carrying = true);
        }
        if (word == "carried") {
            if (!m_journal.carrying || m_journal.carried || words.size() != 1 + 2 * files) {
                return false;
            }
            m_journal.carriedLengths = numbers(words, 1, files);
            m_journal.carriedChecksums = checksums(words, 1 + files, files);
            return m_ok && (m_journal.carried = true);
        }
        if (!m_journal.carried) {
            return false;
        }
        if (word == "order") {
            // With two files an order has 11 words: "order", customer, invoice, location and date,
            // then two lengths before it, two after it and two checksums.
            if (m_journal.committed || words.size() != 5 + 3 * files) {
                return false;
            }
            JournalContent::Order order;
            std::string_view date = words[4];
            const auto parsedDate = common::Date::parseIso(std::string(date));
            if (!numberOf(words[1], order.where.key.customer) || !numberOf(words[2], order.where.key.invoice) ||
                !numberOf(words[3], order.where.key.location) || !parsedDate) {
                return false;
            }
            order.where.key.date = *parsedDate;
            order.where.before = numbers(words, 5, files);
            order.where.after = numbers(words, 5 + files, files);
            order.where.checksums = checksums(words, 5 + 2 * files, files);
            // Each order has to start where the one before it ended, the first at the carried
            // lengths, so that the orders cover the files without gap or overlap. The reference
            // may point into the orders list and must not be used after the push_back below, which
            // can move the elements.
            const std::vector<std::uint64_t>& previous =
                m_journal.orders.empty() ? m_journal.carriedLengths : m_journal.orders.back().where.after;
            for (std::size_t i = 0; i < files; ++i) {
                if (order.where.before[i] != previous[i] || order.where.after[i] < order.where.before[i]) {
                    return false;
                }
            }
            m_journal.orders.push_back(std::move(order));
            return m_ok;
        }
        if (word == "settled") {
            std::size_t first = 0;
            // Outcomes come in the sequence of the orders and without gaps: after "settled 0 11"
            // the next entry has to start at 2, and "settled 2 01" then records order 2 as
            // unmarked and order 3 as marked. An entry cannot reach past the orders read so far.
            if (m_journal.committed || words.size() != 3 || !numberOf(words[1], first) || first != m_settled ||
                first + words[2].size() > m_journal.orders.size() ||
                words[2].find_first_not_of("01") != std::string_view::npos) {
                return false;
            }
            for (const char outcome : words[2]) {
                m_journal.orders[m_settled++].marked = outcome == '1';
            }
            return true;
        }
        if (word == "commit") {
            // A commit is accepted only when each order has its outcome, so for a committed run
            // Recovery::finish() has no single order left to ask the host about.
            return !m_journal.committed && words.size() == 1 && m_settled == m_journal.orders.size() &&
                   (m_journal.committed = true);
        }
        if (word == "aside") {
            std::size_t file = 0;
            if (!m_journal.committed || words.size() != 2 || !numberOf(words[1], file) || file >= files) {
                return false;
            }
            m_journal.keptAside.resize(files, false);
            m_journal.keptAside[file] = true;
            return true;
        }
        return false;
    }

private:
    std::vector<std::uint64_t> numbers(const std::vector<std::string_view>& words, std::size_t from, std::size_t count)
    {
        std::vector<std::uint64_t> values(count);
        for (std::size_t i = 0; i < count; ++i) {
            // numberOf() stands before m_ok so that each word is still read after a failure, while
            // a later success cannot cover up an earlier failure.
            m_ok = numberOf(words[from + i], values[i]) && m_ok;
        }
        return values;
    }
    std::vector<std::uint32_t> checksums(const std::vector<std::string_view>& words, std::size_t from,
                                         std::size_t count)
    {
        std::vector<std::uint32_t> values(count);
        for (std::size_t i = 0; i < count; ++i) {
            m_ok = common::parseCrc32Text(words[from + i], values[i]) && m_ok;
        }
        return values;
    }

    JournalContent& m_journal;
    std::size_t m_settled = 0;
    bool m_ok = true;
};

// The whole content of a file that must be a regular file; a pipe or a device is refused before it is
// opened for reading, so that nothing waits on it.
std::string readRegularFile(const fs::path& path)
{
    // O_NONBLOCK lets the open of a pipe return without waiting for a writer, so that fstat() can
    // look at what was opened and refuse it. O_NOFOLLOW makes the open fail on a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw common::FileError(withReason("Unable to read " + path.string(), errno));
    }
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw ExportFilesDisagree(path.string() + " is not a file.");
    }
    // Reads at most the bytes the file had at fstat(). If it has become shorter since, read()
    // returns 0 and the shorter content is the result; bytes added later are not read.
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // errno is taken before close(), which may overwrite it.
            const int error = got < 0 ? errno : 0;
            ::close(fd);
            if (got == 0) {
                content.resize(done);
                return content;
            }
            throw common::FileError(withReason("Unable to read " + path.string(), error));
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return content;
}

// Stops at the first damaged line and returns what was read up to there, so the caller has to look
// at `damage` before it uses the rest.
JournalContent readJournal(const fs::path& path)
{
    const std::string text = readRegularFile(path);
    JournalContent journal;
    JournalReader reader(journal);
    std::size_t start = 0;
    std::size_t number = 0;
    while (start < text.size()) {
        ++number;
        const std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos || end + 1 == text.size();
        const std::string_view line =
            std::string_view(text).substr(start, (end == std::string::npos ? text.size() : end) - start);
        start = end == std::string::npos ? text.size() : end + 1;
        const std::size_t mark = line.rfind(" *");
        std::uint32_t sum = 0;
        // A line without its newline is not intact even if its checksum holds. The checksum covers
        // the words in front of the last " *", as ExportJournal::appendEntry() computes it.
        const bool intact = end != std::string::npos && mark != std::string_view::npos &&
                            common::parseCrc32Text(line.substr(mark + 2), sum) &&
                            common::crc32Of(line.substr(0, mark)) == sum;
        if (!intact) {
            if (last) {
                break; // not on disk yet when the run stopped
            }
            journal.damage = "line " + std::to_string(number) + " is damaged";
            return journal;
        }
        const std::vector<std::string_view> words = wordsOf(line.substr(0, mark));
        // The allowance for the last line does not reach this far: an intact line that does not
        // fit is damage wherever it stands. The test for no words comes first because take() reads
        // words.front().
        if (words.empty() || !reader.take(words)) {
            journal.damage = "line " + std::to_string(number) + " (\"" + std::string(line.substr(0, mark)) +
                             "\") does not follow from the lines before it";
            return journal;
        }
    }
    return journal;
}

std::string sizeText(std::uint64_t bytes)
{
    return std::to_string(bytes) + " byte" + (bytes == 1 ? "" : "s");
}

// The complete lines of a piece of an export file, as text; a last line without its end was being
// written when the run stopped, and lines of zero bytes are blocks the disk had not written yet.
std::vector<std::string> completeLines(std::string_view bytes)
{
    const std::size_t end = bytes.rfind('\n');
    if (end == std::string_view::npos) {
        return {};
    }
    std::vector<std::string> lines;
    for (std::string& line : common::splitTextLines(bytes.substr(0, end + 1))) {
        // The view needs its length spelled out, because the literal alone would end at its zero
        // byte and be empty. In an empty line nothing is found either, so it is dropped along with
        // the lines of zeros.
        if (line.find_first_not_of(std::string_view("\0", 1)) != std::string::npos) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// The checks and steps of one recovery.
class Recovery
{
public:
    Recovery(const std::vector<fs::path>& finalNames, MarkedOrders* host, bool keepSetAside)
        : m_host(host), m_keepSetAside(keepSetAside), m_journalFile(exportJournalFile(finalNames.front()))
    {
        for (const fs::path& finalName : finalNames) {
            m_names.push_back(exportFileNames(finalName));
        }
    }

    // The kinds are checked first, so nothing is opened or changed while something other than a
    // file stands under the journal's name or a working name. The set-aside files get their names
    // back last, since the steps before compare them with the journal under their ".TMP" names.
    ExportRecovery run()
    {
        for (const fs::path& name : fileNames()) {
            if (common::nodeKindOf(name) == common::NodeKind::Other) {
                refuse(name.string() + " is " + common::describeNode(name) + ", not a file");
            }
        }
        if (!present(m_journalFile)) {
            for (const ExportFileNames& names : m_names) {
                if (present(names.working)) {
                    refuse(names.working.string() + " stands without the journal of its run (" +
                           m_journalFile.string() + "), so it is not known what it holds");
                }
            }
        } else {
            settleJournaledRun();
        }
        if (!m_keepSetAside) {
            restoreSetAside();
        }
        return m_result;
    }

private:
    std::vector<fs::path> fileNames() const
    {
        std::vector<fs::path> names{m_journalFile};
        for (const ExportFileNames& file : m_names) {
            names.push_back(file.working);
        }
        return names;
    }

    // Callers count on this not returning: the code behind a call uses what was just tested, as
    // checkPiece() does with the length of the content.
    [[noreturn]] void refuse(const std::string& what) const
    {
        throw ExportFilesDisagree(
            "The files of an export to " + m_names.front().finalName.string() +
            " that was cut off do not agree, so every file is left as it is: " + what +
            ". No export to this file can run until they are sorted out; keep every file and call for support.");
    }

    std::uint64_t sizeOf(const fs::path& path) const
    {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(path, error);
        if (error) {
            throw common::FileError("Unable to read " + path.string() + ": " + error.message());
        }
        return size;
    }

    void settleJournaledRun()
    {
        const JournalContent journal = readJournal(m_journalFile);
        if (!journal.damage.empty()) {
            refuse("its journal " + m_journalFile.string() + " is damaged: " + journal.damage);
        }
        // If the begin entry never reached the disk there is no number of files to compare. Such a
        // journal goes on to rollBack(), where a working file with even one byte in it is refused.
        if (journal.begun && journal.files != m_names.size()) {
            refuse("its journal " + m_journalFile.string() + " is for " + std::to_string(journal.files) +
                   " file(s), not " + std::to_string(m_names.size()));
        }
        // The carried entry decides the direction. take() accepts no order before it, so without
        // it there is no order to keep.
        if (!journal.carried) {
            rollBack(journal);
        } else {
            finish(journal);
        }
        // The journal goes last. A refusal or a failed step throws before this point, so the next
        // recovery finds the journal still there.
        m_result.settledCutOffRun = true;
        ::unlink(m_journalFile.c_str());
        common::syncFolderOf(m_journalFile);
    }

    // Cut off before every earlier line was carried over: nothing was marked, and what the working
    // files hold is a copy of lines that are still in the earlier files.
    void rollBack(const JournalContent& journal)
    {
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            const fs::path& working = m_names[i].working;
            if (!present(working)) {
                continue;
            }
            const std::uint64_t size = sizeOf(working);
            // With a carrying length of 500, a working file of 300 bytes is a copy that stopped
            // half way and may go, while one of 501 bytes is refused. Without a carrying entry the
            // limit is 0, so only an empty working file passes.
            const std::uint64_t limit = journal.carrying ? journal.carryingLengths[i] : 0;
            if (size > limit) {
                refuse(working.string() + " holds " + sizeText(size) + ", but its journal " + m_journalFile.string() +
                       " says its run had written at most " + sizeText(limit) + " (the earlier lines) into it");
            }
            // The set-aside file must still have the size and time noted in the journal, because
            // the copy about to be removed was made from it. An empty working file has taken
            // nothing over, so nothing is compared for it.
            if (journal.carrying && journal.earlier[i] && size > 0 &&
                setAsideFileAt(m_names[i].setAside) != journal.earlier[i]) {
                refuse(m_names[i].setAside.string() + ", whose lines " + working.string() +
                       " was copying, is missing or has changed");
            }
        }
        // Removal starts only after each file has passed its checks, so a refusal over the second
        // file leaves the first in place.
        for (const ExportFileNames& names : m_names) {
            ::unlink(names.working.c_str());
        }
    }

    // The steps that change files come late: first the carried lines are checked, the last order
    // to keep is chosen, and the kept orders and the tail are checked. Only then are the files
    // cut, renamed, and the earlier files dropped.
    void finish(const JournalContent& journal)
    {
        std::vector<std::string> content(m_names.size());
        std::vector<bool> working(m_names.size(), false);
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            working[i] = present(m_names[i].working);
            if (!working[i] && !journal.committed) {
                refuse(m_names[i].working.string() + " is missing, though its journal " + m_journalFile.string() +
                       " says it holds the orders of the run");
            }
            if (!working[i]) {
                continue; // given its final name (or, when one had appeared, the ".TMP" name) already
            }
            content[i] = readRegularFile(m_names[i].working);
            checkPiece(i, content[i], 0, journal.carriedLengths[i], journal.carriedChecksums[i],
                       "the lines carried over from the earlier file");
        }

        // Which orders stay: every order up to the last one that is marked on the host, whose marking
        // is settled, or of which the host cannot tell.
        std::optional<std::size_t> lastKept;
        std::vector<std::optional<bool>> hostSays(journal.orders.size());
        for (std::size_t k = 0; k < journal.orders.size(); ++k) {
            const JournalContent::Order& order = journal.orders[k];
            if (!order.marked) {
                hostSays[k] = m_host != nullptr ? m_host->isMarked(order.where.key) : std::nullopt;
            }
            // Comparing the optional with false makes "cannot tell" count like "marked", and a
            // settled order counts whatever its outcome. With orders 0 and 1 settled and the host
            // saying no to 2 and yes to 3, lastKept is 3; order 2 then stays in the file and is
            // reported as unmarked.
            if (order.marked || hostSays[k] != false) {
                lastKept = k;
            }
        }
        // With no order to keep, the files are cut back to the lines carried over. Otherwise they
        // end where the last kept order ends: if it runs from byte 500 to 620, the file is cut to
        // 620 bytes.
        std::vector<std::uint64_t> cut = journal.carriedLengths;
        if (lastKept) {
            cut = journal.orders[*lastKept].where.after;
            for (std::size_t k = 0; k <= *lastKept; ++k) {
                const JournalContent::Order& order = journal.orders[k];
                for (std::size_t i = 0; i < m_names.size(); ++i) {
                    if (working[i]) {
                        checkPiece(i, content[i], order.where.before[i], order.where.after[i], order.where.checksums[i],
                                   "the records of order " + order.where.key.describe());
                    }
                }
                if (order.marked == false || (!order.marked && hostSays[k] == false)) {
                    m_result.unmarked.push_back(order.where.key);
                }
                m_result.kept.push_back(order.where.key);
            }
            m_result.ordersKept = static_cast<int>(*lastKept) + 1;
        }
        // Has to run before settle(), which cuts away the very bytes it looks at.
        checkTail(journal, working, content, cut);

        // Both files are cut and synced before the first rename, so that no final name comes to
        // stand for a file that still has its tail.
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            if (working[i]) {
                settle(m_names[i].working, cut[i]);
            }
        }
        // The second file first: no batching file under its final name names a formula that no file holds.
        std::vector<bool> inPlace(m_names.size(), false);
        for (std::size_t i = m_names.size(); i-- > 0;) {
            const bool aside = i < journal.keptAside.size() && journal.keptAside[i];
            if (working[i]) {
                const fs::path where = giveFinalName(i, aside, journal.earlier[i]);
                // The loop runs backwards, so inserting in front leaves `finished` in the order of
                // m_names; message() names its first element.
                m_result.finished.insert(m_result.finished.begin(), where);
                inPlace[i] = where == m_names[i].finalName;
            } else {
                // A missing working file has been renamed already. If the journal has an aside
                // entry for it, the finished lines may stand under the ".TMP" name now, and false
                // keeps dropEarlier() away from them.
                inPlace[i] = !aside;
            }
        }
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            if (inPlace[i]) {
                dropEarlier(i, journal.earlier[i]);
            }
        }
    }

    // Covers the bytes from `from` up to but not including `to`. The length is tested first,
    // because substr() throws for a start beyond the end and quietly shortens a piece that runs
    // past it. For orders, take() has made sure that `from` is not above `to`.
    void checkPiece(std::size_t file, const std::string& content, std::uint64_t from, std::uint64_t to,
                    std::uint32_t checksum, const std::string& what) const
    {
        const fs::path& path = m_names[file].working;
        if (content.size() < to) {
            refuse(path.string() + " holds " + sizeText(content.size()) + ", shorter than its journal " +
                   m_journalFile.string() + " says (" + what + " end at byte " + std::to_string(to) + ")");
        }
        if (common::crc32Of(std::string_view(content).substr(from, to - from)) != checksum) {
            refuse(what + " in " + path.string() + " (bytes " + std::to_string(from) + " to " + std::to_string(to) +
                   ") are not what its journal " + m_journalFile.string() + " says was written");
        }
    }

    // What lies after the last order kept: orders the run wrote and did not mark, so they are dropped;
    // unless the host has one of them marked (the journal lost its entries) or cannot tell.
    void checkTail(const JournalContent& journal, const std::vector<bool>& working,
                   const std::vector<std::string>& content, const std::vector<std::uint64_t>& cut) const
    {
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            if (!working[i] || content[i].size() <= cut[i]) {
                continue;
            }
            const fs::path& path = m_names[i].working;
            // In a committed run the cut lies at the end of the last order, or of the carried
            // lines when there was none, so nothing may follow it.
            if (journal.committed) {
                refuse(path.string() + " holds " + sizeText(content[i].size()) + ", longer than its journal " +
                       m_journalFile.string() + " says the complete run wrote (" + sizeText(cut[i]) + ")");
            }
            if (i > 0) {
                continue; // formulas name no order; they go with the orders of the main file
            }
            const std::vector<std::string> lines = completeLines(std::string_view(content[i]).substr(cut[i]));
            if (lines.empty()) {
                continue;
            }
            // The lines are everything behind the cut, including orders that the journal names but
            // the host denied. Only a clear no lets them go: without a host, or with a
            // SingleOrderHost, a single line here leads to a refusal.
            const std::optional<bool> marked = m_host != nullptr ? m_host->anyMarked(lines) : std::nullopt;
            if (marked != false) {
                refuse(path.string() + " holds " + std::to_string(lines.size()) + " line(s) after the orders its " +
                       "journal " + m_journalFile.string() + " names, and " +
                       (marked ? std::string("the host has an order of them marked")
                               : std::string("the host cannot tell whether an order of them is marked")));
            }
        }
    }

    // Cuts a working file back to `length` bytes and puts it on disk.
    static void settle(const fs::path& path, std::uint64_t length)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            throw common::FileError(withReason("Unable to open " + path.string(), errno));
        }
        struct stat info
        {};
        // The file is only ever made shorter. The first error is kept and the steps after it are
        // skipped, so that the descriptor is closed before anything is thrown.
        int error = ::fstat(fd, &info) == 0 ? 0 : errno;
        if (error == 0 && static_cast<std::uint64_t>(info.st_size) > length &&
            ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
            error = errno;
        }
        if (error == 0) {
            error = common::syncFileDescriptor(fd);
        }
        ::close(fd);
        if (error != 0) {
            throw common::FileError(withReason("Unable to write " + path.string() + " to disk", error));
        }
    }

    fs::path giveFinalName(std::size_t file, bool aside, const std::optional<SetAsideFile>& earlier)
    {
        const ExportFileNames& names = m_names[file];
        // An aside entry means the final name was found taken when the run tried it, so it is not
        // tried again.
        if (!aside) {
            const int error = common::renameNoReplace(names.working, names.finalName);
            if (error == 0) {
                common::syncFolderOf(names.finalName);
                return names.finalName;
            }
            if (error != EEXIST) {
                throw common::FileError(withReason(
                    "Unable to rename " + names.working.string() + " to " + names.finalName.string(), error));
            }
        }
        // A file appeared under the final name: the working file takes the ".TMP" name, where only the
        // earlier file it carries over may stand.
        if (present(names.setAside) && setAsideFileAt(names.setAside) != earlier) {
            refuse("both " + names.finalName.string() + " and " + names.setAside.string() +
                   " exist besides the finished " + names.working.string() + ", and neither may be replaced");
        }
        // rename() replaces what stands under the ".TMP" name. The check above lets that happen
        // only to the earlier file noted in the journal, whose lines the working file begins with.
        if (::rename(names.working.c_str(), names.setAside.c_str()) != 0) {
            throw common::FileError(
                withReason("Unable to rename " + names.working.string() + " to " + names.setAside.string(), errno));
        }
        common::syncFolderOf(names.setAside);
        return names.setAside;
    }

    // The earlier file is in the finished one; it goes unless it has changed since the run carried it.
    void dropEarlier(std::size_t file, const std::optional<SetAsideFile>& earlier)
    {
        const fs::path& setAside = m_names[file].setAside;
        if (!present(setAside)) {
            return;
        }
        // A file that the journal does not mention was not carried over by the run, so it is kept
        // and reported like one that has changed.
        if (!earlier || setAsideFileAt(setAside) != earlier) {
            m_result.keptEarlier.push_back(setAside);
            return;
        }
        ::unlink(setAside.c_str());
        common::syncFolderOf(setAside);
    }

    void restoreSetAside()
    {
        for (const ExportFileNames& file : m_names) {
            // A file may still take the final name between the test and the rename.
            // renameNoReplace() then fails, and the set-aside file keeps its ".TMP" name without
            // an entry in `restored`.
            if (common::nodeKindOf(file.setAside) == common::NodeKind::RegularFile && !present(file.finalName) &&
                common::renameNoReplace(file.setAside, file.finalName) == 0) {
                common::syncFolderOf(file.finalName);
                m_result.restored.push_back(file.finalName);
            }
        }
    }

    MarkedOrders* m_host;
    bool m_keepSetAside;
    fs::path m_journalFile;
    std::vector<ExportFileNames> m_names;
    ExportRecovery m_result;
};

// A host that answers for single orders only: it cannot tell about lines.
class SingleOrderHost final : public MarkedOrders
{
public:
    // Keeps only a reference, so the query has to outlive this object. A query without a function
    // in it answers like a host that cannot tell.
    explicit SingleOrderHost(const MarkedQuery& isMarked) : m_isMarked(isMarked) {}
    std::optional<bool> isMarked(const OrderKey& key) override { return m_isMarked ? m_isMarked(key) : std::nullopt; }
    std::optional<bool> anyMarked(const std::vector<std::string>&) override { return std::nullopt; }

private:
    const MarkedQuery& m_isMarked;
};

} // namespace

// The names follow from the final name alone, which is how a later recovery finds the files of a
// run that was cut off.
ExportFileNames exportFileNames(const fs::path& finalName)
{
    return ExportFileNames{finalName, common::TempNameOf(finalName), hiddenBeside(finalName, ".new")};
}

fs::path exportLockFile(const fs::path& mainFile)
{
    return hiddenBeside(mainFile, ".lock");
}

fs::path exportJournalFile(const fs::path& mainFile)
{
    return hiddenBeside(mainFile, ".journal");
}

ExportOutputOpener fileOutputOpener()
{
    // An existing file is emptied, and a symbolic link under the name makes the open fail. Failure
    // gives a null pointer instead of an exception, so the caller has to test the result.
    return [](const fs::path& path) -> std::unique_ptr<ExportOutput> {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            return nullptr;
        }
        return std::make_unique<FileExportOutput>(path, fd);
    };
}

std::string fileAccessError(int error, const fs::path& path)
{
    return "Error accessing " + std::to_string(error) + " " + path.string();
}

// Size and modification time stand in for the content, which is not compared. Where no identity
// can be had the result is empty and therefore differs from any recorded file.
std::optional<SetAsideFile> setAsideFileAt(const fs::path& path) noexcept
{
    const std::optional<common::FileIdentity> identity = common::fileIdentity(path);
    if (!identity) {
        return std::nullopt;
    }
    return SetAsideFile{identity->size, identity->modifiedNanoseconds};
}

ExportJournal::ExportJournal(std::unique_ptr<ExportOutput> output) : m_output(std::move(output)) {}

void ExportJournal::appendEntry(const std::string& entry, std::string& out)
{
    out += entry;
    out += " *";
    out += common::crc32Text(common::crc32Of(entry));
    out += '\n';
}

// Hands over the line in one append and does not sync; an entry that must be on disk before the
// next step needs a sync() after it.
void ExportJournal::write(const std::string& entry)
{
    std::string line;
    appendEntry(entry, line);
    m_output->append(line);
}

// JournalReader::take() accepts only this same "2" and a count of one or two files.
void ExportJournal::begin(std::size_t files)
{
    write("begin 2 " + std::to_string(files));
}

void ExportJournal::carrying(const std::vector<std::uint64_t>& lengths,
                             const std::vector<std::optional<SetAsideFile>>& earlier)
{
    std::string entry = "carrying" + joined(lengths);
    for (const std::optional<SetAsideFile>& file : earlier) {
        // The two dashes keep two words for each file, so the word count that take() tests is the
        // same with and without an earlier file.
        entry += file ? " " + std::to_string(file->size) + " " + std::to_string(file->modifiedNanoseconds) : " - -";
    }
    write(entry);
}

void ExportJournal::carried(const std::vector<std::uint64_t>& lengths, const std::vector<std::uint32_t>& checksums)
{
    std::string entry = "carried" + joined(lengths);
    for (const std::uint32_t checksum : checksums) {
        entry += " " + common::crc32Text(checksum);
    }
    write(entry);
}

std::string ExportJournal::orderEntry(const JournalOrder& order)
{
    std::string entry = "order " + std::to_string(order.key.customer) + " " + std::to_string(order.key.invoice) + " " +
                        std::to_string(order.key.location) + " " + order.key.date.toIso() + joined(order.before) +
                        joined(order.after);
    for (const std::uint32_t checksum : order.checksums) {
        entry += " " + common::crc32Text(checksum);
    }
    return entry;
}

void ExportJournal::order(const JournalOrder& order)
{
    write(orderEntry(order));
}

// Writes the same lines as repeated calls of order(), but in a single append. An empty list writes
// nothing.
void ExportJournal::orders(const std::vector<JournalOrder>& orders)
{
    std::string lines;
    for (const JournalOrder& order : orders) {
        appendEntry(orderEntry(order), lines);
    }
    if (!lines.empty()) {
        m_output->append(lines);
    }
}

// `first` is the index of the first order covered, counted from 0, and has to follow directly on
// the last one settled. `marked` needs at least one outcome: without any the entry has only two
// words, which take() does not accept.
void ExportJournal::settled(std::size_t first, const std::vector<bool>& marked)
{
    std::string outcomes;
    for (const bool one : marked) {
        outcomes += one ? '1' : '0';
    }
    write("settled " + std::to_string(first) + " " + outcomes);
}

void ExportJournal::commit()
{
    write("commit");
}

// Belongs after commit(), since take() accepts no aside entry before it. `file` is the index in
// the list of names, counted from 0.
void ExportJournal::keptAside(std::size_t file)
{
    write("aside " + std::to_string(file));
}

void ExportJournal::sync()
{
    m_output->sync();
}

// Puts a newline between its sentences and gives empty text when there is nothing to tell.
std::string ExportRecovery::message() const
{
    std::string text;
    const auto add = [&text](const std::string& line) { text += (text.empty() ? "" : "\n") + line; };
    if (!finished.empty()) {
        add("An export that was cut off has been completed: " + std::to_string(ordersKept) +
            " order(s) marked on the host are in " + finished.front().string() + ".");
    }
    if (!unmarked.empty()) {
        add("These orders are in " + finished.front().string() +
            " but could not be marked on the host; they will be offered again: " + invoiceList(unmarked));
    }
    for (const fs::path& file : keptEarlier) {
        add("The earlier export file " + file.string() +
            " was changed while it was set aside, so it is kept; give the mixer the file it has not taken yet.");
    }
    for (const fs::path& file : restored) {
        add("The export file " + file.string() + " that was set aside has its name back.");
    }
    return text;
}

ExportRecovery recoverExportFiles(const std::vector<fs::path>& finalNames, MarkedOrders* host, bool keepSetAside)
{
    // Recovery derives the journal's name from the first final name, so it needs at least one. The
    // names have to come in the same order as in the run, because the journal knows the files only
    // by position.
    if (finalNames.empty()) {
        return {};
    }
    return Recovery(finalNames, host, keepSetAside).run();
}

ExportRecovery recoverExportFiles(const std::vector<fs::path>& finalNames, const MarkedQuery& isMarked,
                                  bool keepSetAside)
{
    SingleOrderHost host(isMarked);
    return recoverExportFiles(finalNames, &host, keepSetAside);
}

// Does for a complete run what Recovery::finish() does for one that was cut off, also from the
// last file to the first. The journal must already hold its commit entry. The result follows the
// order of `names`, not that of the renames.
std::vector<fs::path> putInPlace(const std::vector<ExportFileNames>& names, ExportJournal& journal,
                                 const std::vector<std::optional<SetAsideFile>>& earlier)
{
    std::vector<fs::path> where(names.size());
    for (std::size_t i = names.size(); i-- > 0;) {
        const int error = common::renameNoReplace(names[i].working, names[i].finalName);
        if (error == 0) {
            common::syncFolderOf(names[i].finalName);
            where[i] = names[i].finalName;
            continue;
        }
        if (error != EEXIST) {
            throw common::FileError(withReason(
                "Unable to rename " + names[i].working.string() + " to " + names[i].finalName.string(), error));
        }
        // The ".TMP" name may be taken only if it is free or still held by the earlier file. Where
        // no earlier file was recorded, anything standing there differs from the empty value and
        // ends the call, with the orders still in the working file.
        if (present(names[i].setAside) && setAsideFileAt(names[i].setAside) != earlier[i]) {
            throw common::FileError("Both " + names[i].finalName.string() + " and " + names[i].setAside.string() +
                                    " have appeared while the orders were written; the orders are kept in " +
                                    names[i].working.string() + ".");
        }
        // The entry is on disk before the rename. After a stop between the two, recovery goes
        // straight to the ".TMP" name; after a stop behind the rename, it leaves the file there
        // alone instead of taking it for the earlier one.
        journal.keptAside(i);
        journal.sync();
        if (::rename(names[i].working.c_str(), names[i].setAside.c_str()) != 0) {
            throw common::FileError(withReason(
                "Unable to rename " + names[i].working.string() + " to " + names[i].setAside.string(), errno));
        }
        common::syncFolderOf(names[i].setAside);
        where[i] = names[i].setAside;
    }
    bool dropped = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // earlier[i] is tested on its own because two empty optionals compare equal, and a file
        // without an earlier one would otherwise pass. Where the orders went to the ".TMP" name
        // the first test fails, as that name now holds them.
        if (where[i] == names[i].finalName && earlier[i] && setAsideFileAt(names[i].setAside) == earlier[i]) {
            ::unlink(names[i].setAside.c_str());
            dropped = true;
        }
    }
    // Each rename above has synced its folder already; only a file dropped since changes it again.
    if (dropped) {
        common::syncFolderOf(names.front().finalName);
    }
    return where;
}

} // namespace mixorder
