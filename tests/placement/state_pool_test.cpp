// The state pool of a search: what its states took goes back to the system
// when the pool ends, so that a caller placing job after job does not keep
// every search's memory.
#include "placement/state_pool.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using placement::Matrix;

// Whether the page holding `address` is mapped in this process.
bool mapped(const void* address)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(address) / page * page;
    unsigned char resident = 0;
    return ::mincore(reinterpret_cast<void*>(start), page, &resident) == 0;
}

TEST(StatePool, GivesTheMemoryOfItsStatesBackWhenItEnds)
{
    // 100,000 states of a 64-host search: the small first slabs and several
    // of the largest. States given back and taken again come from the same
    // slabs.
    const int n = 64;
    const Matrix volumes(boost::extents[n][n]);
    const Matrix latencies(boost::extents[n][n]);
    const std::size_t count = 100000;
    std::vector<const void*> places;
    places.reserve(3 * count);
    auto pool = std::make_unique<placement::StatePool>(&volumes, &latencies);
    std::vector<TMState*> taken;
    taken.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        taken.push_back(pool->acquire());
    for (std::size_t i = 0; i < count; i += 2)
        pool->release(taken[i]);
    for (std::size_t i = 0; i < count; i += 2)
        taken[i] = pool->acquire();
    for (TMState* state : taken) {
        places.push_back(state);
        places.push_back(state->assignment);
        places.push_back(state->chosen);
    }
    taken.clear();
    ASSERT_TRUE(mapped(places.front()));

    pool.reset();
    std::size_t stillMapped = 0;
    for (const void* place : places)
        stillMapped += mapped(place) ? 1 : 0;
    EXPECT_EQ(stillMapped, 0u) << "of " << places.size() << " places of states and their arrays";
}

}  // namespace
