// Room on the heap for a large read, backed by huge pages.
#pragma once

#include <cstddef>

namespace helpers {

// Grows the heap by about `bytes` in one step and asks the kernel to back
// the new part with huge pages where it offers them. Reading a large
// statistics file allocates millions of small records one after the other;
// on 4 KiB pages every new page costs a fault, which on a virtual machine
// weighs more than all the reading. Does nothing for less than 8 MiB.
void reserveHeap(std::size_t bytes);

} // namespace helpers
