#include "mixorder/core/exportfiles.h"

#include "common/core/filesafety.h"
#include "common/core/tempname.h"
#include "common/core/textfile.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mixorder {

namespace fs = std::filesystem;

namespace {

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

class FileExportOutput final : public ExportOutput
{
public:
    explicit FileExportOutput(fs::path path) : m_path(std::move(path)) {}

    bool open()
    {
        errno = 0;
        m_out.open(m_path, std::ios::binary | std::ios::out | std::ios::trunc);
        return m_out.is_open();
    }

    std::ostream& stream() override { return m_out; }

    std::optional<std::uintmax_t> position() override
    {
        const auto at = m_out.tellp();
        if (at < 0) {
            return std::nullopt;
        }
        return static_cast<std::uintmax_t>(at);
    }

    void finish() override
    {
        errno = 0;
        m_out.flush();
        if (!m_out) {
            throw common::FileError(withReason("Unable to write to " + m_path.string(), errno));
        }
        m_out.close();
        if (m_out.fail()) {
            throw common::FileError(withReason("Unable to write to " + m_path.string(), errno));
        }
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
        const int error = fd < 0 ? errno : common::syncFileDescriptor(fd);
        if (fd >= 0) {
            ::close(fd);
        }
        if (error != 0) {
            throw common::FileError(withReason("Unable to write " + m_path.string() + " to disk", error));
        }
    }

    void abandon() noexcept override
    {
        m_out.clear();
        m_out.close();
    }

private:
    fs::path m_path;
    std::ofstream m_out;
};

std::string joinLengths(const std::vector<std::uintmax_t>& lengths)
{
    std::string text;
    for (const std::uintmax_t length : lengths) {
        text += " " + std::to_string(length);
    }
    return text;
}

// The journal as read back: only complete entries (a line cut off by a crash is not one).
struct JournalContent
{
    struct Order
    {
        OrderKey key;
        std::vector<std::uintmax_t> before;
        std::vector<std::uintmax_t> after;
        std::optional<bool> marked;
    };
    bool carried = false;
    std::vector<std::uintmax_t> carriedLengths;
    std::vector<Order> orders;
    bool committed = false;
    bool keptAside = false;
};

std::vector<std::uintmax_t> readLengths(std::istringstream& in, std::size_t count)
{
    std::vector<std::uintmax_t> lengths(count);
    for (std::uintmax_t& length : lengths) {
        in >> length;
    }
    return lengths;
}

JournalContent readJournal(const fs::path& path, std::size_t files)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw common::FileError(withReason("Unable to read " + path.string(), errno));
    }
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    JournalContent journal;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        std::istringstream entry(text.substr(start, end - start));
        start = end + 1;
        std::string word;
        entry >> word;
        if (word == "carried") {
            journal.carried = true;
            journal.carriedLengths = readLengths(entry, files);
        } else if (word == "order") {
            JournalContent::Order order;
            std::string date;
            entry >> order.key.customer >> order.key.invoice >> order.key.location >> date;
            order.key.date = common::Date::parseIso(date).value_or(common::Date{});
            order.before = readLengths(entry, files);
            order.after = readLengths(entry, files);
            if (entry) {
                journal.orders.push_back(std::move(order));
            }
        } else if ((word == "marked" || word == "unmarked") && !journal.orders.empty()) {
            journal.orders.back().marked = word == "marked";
        } else if (word == "commit") {
            journal.committed = true;
        } else if (word == "aside") {
            journal.keptAside = true;
        }
    }
    return journal;
}

// Cuts a working file back to `length` bytes and puts it on disk.
void settle(const fs::path& path, std::uintmax_t length)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        throw common::FileError(withReason("Unable to open " + path.string(), errno));
    }
    struct stat info
    {};
    int error = ::fstat(fd, &info) == 0 ? 0 : errno;
    if (error == 0 && static_cast<std::uintmax_t>(info.st_size) > length &&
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

} // namespace

ExportFileNames exportFileNames(const fs::path& finalName)
{
    return ExportFileNames{finalName, common::TempNameOf(finalName), hiddenBeside(finalName, ".new")};
}

fs::path putInPlace(const ExportFileNames& names, ExportJournal* journal, bool alreadyAside)
{
    if (!alreadyAside) {
        const int error = common::renameNoReplace(names.working, names.finalName);
        if (error == 0) {
            common::syncFolderOf(names.finalName);
            ::unlink(names.setAside.c_str());
            return names.finalName;
        }
        if (error != EEXIST) {
            throw common::FileError(
                withReason("Unable to rename " + names.working.string() + " to " + names.finalName.string(), error));
        }
        if (journal != nullptr) {
            journal->keptAside();
        }
    }
    if (::rename(names.working.c_str(), names.setAside.c_str()) != 0) {
        throw common::FileError(
            withReason("Unable to rename " + names.working.string() + " to " + names.setAside.string(), errno));
    }
    common::syncFolderOf(names.setAside);
    return names.setAside;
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
    return [](const fs::path& path) -> std::unique_ptr<ExportOutput> {
        auto output = std::make_unique<FileExportOutput>(path);
        if (!output->open()) {
            return nullptr;
        }
        return output;
    };
}

ExportJournal::ExportJournal(std::unique_ptr<ExportOutput> output) : m_output(std::move(output)) {}

void ExportJournal::write(const std::string& entry)
{
    std::ostream& out = m_output->stream();
    errno = 0;
    out << entry << '\n';
    out.flush();
    if (!out) {
        throw common::FileError(withReason("Unable to write the export journal", errno));
    }
}

void ExportJournal::begin()
{
    write("begin");
}

void ExportJournal::carried(const std::vector<std::uintmax_t>& lengths)
{
    write("carried" + joinLengths(lengths));
}

void ExportJournal::order(const OrderKey& key, const std::vector<std::uintmax_t>& before,
                          const std::vector<std::uintmax_t>& after)
{
    write("order " + std::to_string(key.customer) + " " + std::to_string(key.invoice) + " " +
          std::to_string(key.location) + " " + key.date.toIso() + joinLengths(before) + joinLengths(after));
}

void ExportJournal::marked(bool success)
{
    write(success ? "marked" : "unmarked");
}

void ExportJournal::commit()
{
    write("commit");
}

void ExportJournal::keptAside()
{
    write("aside");
}

void ExportJournal::close() noexcept
{
    m_output->abandon();
}

std::string ExportRecovery::message() const
{
    std::string text;
    for (const fs::path& file : finished) {
        text += (text.empty() ? "" : "\n") + std::string("An export that was cut off has been completed: ") +
                std::to_string(ordersKept) + " order(s) marked on the host are in " + file.string() + ".";
    }
    for (const fs::path& file : restored) {
        text += (text.empty() ? "" : "\n") + std::string("The export file ") + file.string() +
                " that was set aside has its name back.";
    }
    return text;
}

ExportRecovery recoverExportFiles(const std::vector<fs::path>& finalNames, const MarkedQuery& isMarked,
                                  bool keepSetAside)
{
    ExportRecovery recovery;
    if (finalNames.empty()) {
        return recovery;
    }
    std::vector<ExportFileNames> names;
    for (const fs::path& finalName : finalNames) {
        names.push_back(exportFileNames(finalName));
    }
    const fs::path journalFile = exportJournalFile(finalNames.front());
    if (present(journalFile)) {
        const JournalContent journal = readJournal(journalFile, names.size());
        if (journal.carried || journal.committed) {
            std::vector<std::uintmax_t> lengths = journal.carriedLengths;
            for (const JournalContent::Order& order : journal.orders) {
                // An order whose marking was not settled when the run stopped is kept exactly when the host
                // has it marked; when the host cannot tell, it is kept, so that no marked order goes missing.
                const bool keep = order.marked.has_value() || isMarked == nullptr || isMarked(order.key) != false;
                if (!keep) {
                    break;
                }
                lengths = order.after;
                ++recovery.ordersKept;
            }
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (present(names[i].working)) {
                    if (!journal.committed && i < lengths.size()) {
                        settle(names[i].working, lengths[i]);
                    }
                    recovery.finished.push_back(putInPlace(names[i], nullptr, journal.keptAside));
                } else if (journal.committed && !journal.keptAside) {
                    // The run had given this file its final name (the mixer may have taken it since):
                    // the earlier file it carried over is in it.
                    ::unlink(names[i].setAside.c_str());
                }
            }
        } else {
            // Cut off before the earlier lines were all carried over: nothing was marked, and the
            // earlier files are still whole under their own or their ".TMP" names.
            for (const ExportFileNames& file : names) {
                ::unlink(file.working.c_str());
            }
        }
        ::unlink(journalFile.c_str());
        common::syncFolderOf(journalFile);
    } else {
        // A working file without a journal holds nothing that is not elsewhere.
        for (const ExportFileNames& file : names) {
            ::unlink(file.working.c_str());
        }
    }
    if (!keepSetAside) {
        for (const ExportFileNames& file : names) {
            if (present(file.setAside) && !present(file.finalName) &&
                common::renameNoReplace(file.setAside, file.finalName) == 0) {
                common::syncFolderOf(file.finalName);
                recovery.restored.push_back(file.finalName);
            }
        }
    }
    return recovery;
}

} // namespace mixorder
