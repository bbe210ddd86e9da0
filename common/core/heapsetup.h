#pragma once

namespace common {

// For a program that builds large in-memory copies out of many small blocks (mixorder-cli: the order
// lines, the order rows of the list): lets the heap grow in large steps and asks the system to back it
// with huge pages, where it offers them on request (Linux, transparent huge pages "madvise" or
// "always"). That spares the kernel a page fault, and the processor a TLB entry, for every 4 KiB of the
// heap; the price is memory rounded up to 2 MiB and freed memory kept for reuse until the program ends.
// Call first thing in main(), before the heap has grown. Does nothing where the system has no such
// pages or the C library no such settings.
void growHeapOnHugePages() noexcept;

} // namespace common
