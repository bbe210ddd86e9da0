/*
 * Gives tests an export output that writes a real file but reports a full disk once a byte budget
 * is spent. cappedOpener() asks a callback about the path: given a number, it opens the file
 * itself and wraps the descriptor in a CappedFileOutput; otherwise it passes the path to the
 * ordinary opener. Successive append() calls draw on one budget, so the limit counts for the file
 * as a whole.
 */
#pragma once

// A real export file that takes `capacity` bytes and refuses the rest, as a full disk does.

#include "common/core/filesafety.h"
#include "common/core/textfile.h"
#include "mixorder/core/exportfiles.h"
#include "tests/support/failingstream.h"

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

class CappedFileOutput final : public mixorder::ExportOutput
{
public:
    // Takes over the open descriptor: the destructor closes it, which is why copying is ruled out.
    CappedFileOutput(std::filesystem::path path, int fd, std::size_t capacity)
        : m_path(std::move(path)), m_fd(fd), m_room(capacity)
    {}
    ~CappedFileOutput() override { ::close(m_fd); }
    CappedFileOutput(const CappedFileOutput&) = delete;
    CappedFileOutput& operator=(const CappedFileOutput&) = delete;

    void append(std::string_view bytes) override
    {
        // With a capacity of 10, two appends of 6 bytes write 6 and then 4, and the second throws:
        // what still fits reaches the file before the error.
        const std::size_t taken = m_room.take(bytes.size());
        if (taken > 0 && ::write(m_fd, bytes.data(), taken) != static_cast<ssize_t>(taken)) {
            throw common::FileError("Unable to write to " + m_path.string() + ": " + common::systemErrorText(errno));
        }
        if (taken < bytes.size()) {
            throw common::FileError("Unable to write to " + m_path.string() + ": " + common::systemErrorText(ENOSPC));
        }
    }
    void sync() override { ::fsync(m_fd); }

private:
    std::filesystem::path m_path;
    int m_fd;
    DiskRoom m_room;
};

// Opens real files; those for which `capacityOf` gives a number take only that many bytes.
inline mixorder::ExportOutputOpener
cappedOpener(std::function<std::optional<std::size_t>(const std::filesystem::path&)> capacityOf)
{
    return [capacityOf](const std::filesystem::path& path) -> std::unique_ptr<mixorder::ExportOutput> {
        const auto capacity = capacityOf(path);
        if (!capacity) {
            return mixorder::fileOutputOpener()(path);
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            return nullptr;
        }
        return std::make_unique<CappedFileOutput>(path, fd, *capacity);
    };
}

inline bool isWorkingFile(const std::filesystem::path& path)
{
    return path.filename().string().ends_with(".new");
}

} // namespace testsupport
