#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace filehop {

// Tells whether a local file has been written to the end. A file is settled when it was seen with the
// same size and modification time at two looks at least the settle time apart (at the first look when
// the settle time is 0) and no process holds it open for writing where the system can tell (a read
// lease is refused then). Times are the cycle clock's milliseconds, never a file's time stamps, which
// come from another clock.
class SettledFiles final
{
public:
    // A round of looks begins (one tick).
    void beginRound() { m_looked.clear(); }
    bool settled(const std::string& path, std::int64_t nowMilliseconds, std::int64_t settleMilliseconds);
    // Forgets the files not looked at in this round, so that a file gone and back is new.
    void endRound();

private:
    struct Look
    {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t since = 0; // when it was first seen so

        bool sameFile(const Look& other) const noexcept
        {
            return device == other.device && inode == other.inode && size == other.size &&
                   modifiedNanoseconds == other.modifiedNanoseconds;
        }
    };

    std::unordered_map<std::string, Look> m_looks;
    std::unordered_set<std::string> m_looked;
};

// True when the system can tell that some process has the file open for writing. False when nobody has,
// and also where the system cannot tell (a file of another user, a file system without leases).
bool openForWriting(const std::string& path) noexcept;

} // namespace filehop
