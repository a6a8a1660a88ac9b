// A search whose allocations fail: it ends as at a time-out, with the best
// assignment found so far, and frees what it made. This executable replaces
// the global allocation functions so that one allocation can be made to fail.
#include "placement/beam_search.h"
#include "placement/search_globals.h"
#include "tests/placement/search_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <sstream>

namespace {

// Allocations still allowed before one fails; negative: no failure.
long allowance = -1;

void* allocate(std::size_t size)
{
    if (allowance >= 0 && allowance-- == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using placement_problems::Matrix;

TEST(SearchOutOfMemory, EndsWithTheBestFoundSoFar)
{
    std::mt19937 rng(17);
    const Matrix volumes = placement_problems::randomMatrix(7, 1.0, 100.0, rng);
    const Matrix latencies = placement_problems::randomMatrix(7, 1.0, 50.0, rng);
    const double optimum = placement_problems::bruteForce(volumes, latencies).cost;
    searchtest::ScopedTimeLimit ample(3600);

    int failures = 0;
    for (long allowed = 0; allowed < 400; allowed += 7) {
        const double base = searchtest::prepareSearch(volumes, latencies);
        std::ostringstream log;
        allowance = allowed;
        const double cost = APS(log, volumes, latencies, base);
        failures += allowance < 0 ? 1 : 0;
        allowance = -1;
        EXPECT_LE(cost, base) << allowed;
        EXPECT_GE(cost, optimum - 1e-9 * optimum) << allowed;
        ASSERT_TRUE(placement_problems::isPermutation(solution, 7)) << allowed;
        EXPECT_NEAR(placement_problems::assignmentCost(volumes, latencies, solution), cost, 1e-9 * cost) << allowed;
    }
    EXPECT_GT(failures, 10) << "the search made too few allocations to fail";
}

}  // namespace
