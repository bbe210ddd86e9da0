#include "common/core/heapsetup.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace common {

void growHeapOnHugePages() noexcept
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    // Each growth of the heap adds this much room, and the room is kept when blocks are freed; blocks
    // up to the other size come from the heap too, not from a mapping of their own each.
    constexpr int kRoom = 256 << 20;
    constexpr int kOwnMapping = 32 << 20;
    if (mallopt(M_TOP_PAD, kRoom) == 0 || mallopt(M_MMAP_THRESHOLD, kOwnMapping) == 0) {
        return;
    }
    // A block larger than what the heap has left makes it grow now, by the block and the room; the
    // room is then marked for huge pages (only whole, aligned ones count).
    void* block = std::malloc(std::size_t{1} << 20);
    if (block == nullptr) {
        return;
    }
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(kHugePage - 1);
    if (end > start) {
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
    std::free(block);
#endif
}

} // namespace common
