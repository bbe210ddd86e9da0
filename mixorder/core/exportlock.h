#pragma once

#include "common/core/date.h"
#include "common/core/filesafety.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mixorder {

// This program's hold on the export lock of a file set (the flock on the hidden lock file beside its
// main file). A step that changes the files (a run, a read-back, a restore, Clear Append Data) enters it
// for its time. A step inside another, or one while the program keeps the lock, finds it held and goes on
// under it: two opens of the lock file exclude each other even within one process, so every step of one
// program goes through this one object. The program keeps the lock between steps while it holds a file
// set aside or lines of it, so that no other window or command gives that file its name back or exports
// into it meanwhile; the lock goes with the program at the latest.
class ExportLock final
{
public:
    class Scope final
    {
    public:
        Scope(Scope&& other) noexcept;
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        Scope& operator=(Scope&&) = delete;
        ~Scope();

        bool held() const noexcept { return m_owner != nullptr; }
        // Why not: "The export file /x/FeedOrd.csv is in use by mixorder, process 1234, since 14:05",
        // for the caller to end with what it therefore leaves undone.
        const std::string& inUse() const noexcept { return m_inUse; }

    private:
        friend class ExportLock;
        Scope(ExportLock* owner, std::filesystem::path lockFile, std::string inUse);

        ExportLock* m_owner;
        std::filesystem::path m_lockFile;
        std::string m_inUse;
    };

    ExportLock() = default;
    ExportLock(const ExportLock&) = delete;
    ExportLock& operator=(const ExportLock&) = delete;

    // The lock of the file set of `mainFile` for one step: taken now, with `me` written into the lock
    // file as its holder, or found held by this program already. Throws common::Error when the lock file
    // cannot serve (not a regular file of its own, cannot be created).
    Scope enter(const std::filesystem::path& mainFile, const common::LockHolder& me);
    // Keeps the lock of `mainFile`'s set after its steps end (it must be held now); with nothing, a kept
    // lock goes as soon as no step holds it.
    void keep(const std::optional<std::filesystem::path>& mainFile);
    // Whether this program holds the lock of that file set now.
    bool holds(const std::filesystem::path& mainFile) const;

private:
    struct Held
    {
        std::filesystem::path lockFile;
        common::FileLock lock;
        int steps = 0;
    };
    void leave(const std::filesystem::path& lockFile) noexcept;

    std::vector<Held> m_held;
    std::optional<std::filesystem::path> m_kept; // the lock file kept between steps
};

// "The export file X is in use by mixorder, process 1234, since 14:05" (with the date when it is not
// `today`); "... by another program" when the lock file names no holder.
std::string exportInUseText(const std::filesystem::path& mainFile, const std::optional<common::LockHolder>& holder,
                            const common::Date& today);

} // namespace mixorder
