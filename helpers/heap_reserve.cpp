#include "helpers/heap_reserve.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace helpers {

void reserveHeap(std::size_t bytes)
{
    constexpr std::size_t smallest = std::size_t(8) << 20;
    if (bytes < smallest) {
        return;
    }
    // Every growth of the heap adds `bytes`, and freeing keeps that much at
    // its top instead of handing it back at once.
    if (mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(bytes, 1u << 30))) == 0) {
        return;
    }
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Blocks below the size that malloc maps on its own come from the heap,
    // which grows once its top is used up.
    std::vector<void*> probes;
    while (reinterpret_cast<std::uintptr_t>(sbrk(0)) == before && probes.size() < 64) {
        probes.push_back(std::malloc(64 * 1024));
    }
    for (void* probe : probes) {
        std::free(probe);
    }
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));

    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (before + page - 1) / page * page;
    const std::uintptr_t to = after / page * page;
    if (to > from) {
        // Advice only: without huge pages the heap works as before.
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
}

} // namespace helpers
