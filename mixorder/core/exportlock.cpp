/*
 * Counts the steps running under each lock file, so nested steps share one FileLock. Entering
 * raises the count of an entry already held, or acquires the lock with a count of 1; if another
 * holder has it, the Scope comes back without an owner and carries the reason. Destroying an
 * owning Scope lowers the count, and at zero the entry goes unless its lock file is the kept one.
 * Scopes point back to the ExportLock, so it must outlive them.
 */
#include "mixorder/core/exportlock.h"

#include "mixorder/core/exportfiles.h"

#include <algorithm>

namespace mixorder {

namespace fs = std::filesystem;

ExportLock::Scope::Scope(ExportLock* owner, fs::path lockFile, std::string inUse)
    : m_owner(owner), m_lockFile(std::move(lockFile)), m_inUse(std::move(inUse))
{}

ExportLock::Scope::Scope(Scope&& other) noexcept
    : m_owner(other.m_owner), m_lockFile(std::move(other.m_lockFile)), m_inUse(std::move(other.m_inUse))
{
    // Without an owner the moved-from Scope's destructor does nothing; otherwise one step would be
    // counted down twice.
    other.m_owner = nullptr;
}

ExportLock::Scope::~Scope()
{
    if (m_owner != nullptr) {
        m_owner->leave(m_lockFile);
    }
}

ExportLock::Scope ExportLock::enter(const fs::path& mainFile, const common::LockHolder& me)
{
    const fs::path lockFile = exportLockFile(mainFile);
    const auto held = std::find_if(m_held.begin(), m_held.end(), [&](const Held& h) { return h.lockFile == lockFile; });
    if (held != m_held.end()) {
        ++held->steps;
        return Scope(this, lockFile, {});
    }
    std::optional<common::FileLock> lock = common::FileLock::tryAcquire(lockFile, me);
    if (!lock) {
        return Scope(nullptr, lockFile, exportInUseText(mainFile, common::FileLock::holderOf(lockFile), me.date));
    }
    m_held.push_back(Held{lockFile, std::move(*lock), 1});
    return Scope(this, lockFile, {});
}

void ExportLock::leave(const fs::path& lockFile) noexcept
{
    const auto held = std::find_if(m_held.begin(), m_held.end(), [&](const Held& h) { return h.lockFile == lockFile; });
    // A run that enters (1) and recovers inside another Scope (2) drops the lock only when the
    // outer one ends.
    if (held != m_held.end() && --held->steps == 0 && m_kept != lockFile) {
        m_held.erase(held);
    }
}

void ExportLock::keep(const std::optional<fs::path>& mainFile)
{
    // Cleared first, so naming a set that is not held still ends the earlier keep.
    m_kept.reset();
    if (mainFile && holds(*mainFile)) {
        m_kept = exportLockFile(*mainFile);
    }
    std::erase_if(m_held, [this](const Held& h) { return h.steps == 0 && h.lockFile != m_kept; });
}

bool ExportLock::holds(const fs::path& mainFile) const
{
    const fs::path lockFile = exportLockFile(mainFile);
    return std::any_of(m_held.begin(), m_held.end(), [&](const Held& h) { return h.lockFile == lockFile; });
}

std::string exportInUseText(const fs::path& mainFile, const std::optional<common::LockHolder>& holder,
                            const common::Date& today)
{
    return "The export file " + mainFile.string() + " is in use by " + common::lockHolderText(holder, today);
}

} // namespace mixorder
