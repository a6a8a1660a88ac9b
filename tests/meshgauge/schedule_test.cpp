// The pairing schedule of meshgauge, walked for every process of jobs of 1
// to 64 processes: who meets whom after which barrier.
#include "meshgauge/schedule.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

// One rank's walk: its barriers, and each meeting with the number of
// barriers passed before it.
struct Walk {
    // Counts the barrier callbacks so far.
    int barriers = 0;
    std::vector<std::pair<int, int>> meetings;  // (barrier, peer)
    // Keyed by the barrier count, so a second meeting in the same turn would overwrite the first
    // entry.
    std::map<int, int> sides;                   // barrier -> upper
};

// Runs the schedule for one rank; the first callback counts a barrier, and the second records each
// meeting against the number of barriers already passed.
Walk walk(int rank, int size)
{
    Walk w;
    const meshgauge_steps steps = {
        [](void* context) { ++static_cast<Walk*>(context)->barriers; },
        [](void* context, int peer, int upper) {
            auto* w = static_cast<Walk*>(context);
            w->meetings.emplace_back(w->barriers, peer);
            w->sides[w->barriers] = upper;
        },
        &w};
    meshgauge_run_schedule(rank, size, &steps);
    return w;
}

// Smallest exponent whose power of two is not below the argument, e.g. 8 gives 3, 5 also gives 3,
// and 1 gives 0.
int log2Of(int power)
{
    int log = 0;
    while ((1 << log) < power)
        ++log;
    return log;
}

TEST(MeshgaugeSchedule, PowerOfTwoIsTheSmallestNotBelowTheSize)
{
    const std::vector<std::pair<int, int>> cases = {{1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {33, 64}, {64, 64}};
    for (const auto& [size, power] : cases)
        EXPECT_EQ(meshgauge_power_of_two(size), power) << size;
}

TEST(MeshgaugeSchedule, EveryOrderedPairMeetsOnceInTheSameTurnOnBothSides)
{
    for (int size = 1; size <= 64; ++size) {
        SCOPED_TRACE(size);
        const int power = meshgauge_power_of_two(size);
        std::vector<Walk> walks;
        for (int rank = 0; rank < size; ++rank)
            walks.push_back(walk(rank, size));

        std::map<std::pair<int, int>, int> met;
        for (int rank = 0; rank < size; ++rank) {
            const Walk& w = walks[rank];
            // For size 5 the power is 8, so each rank passes 3 + 7 = 10 barriers; a single rank
            // passes none.
            EXPECT_EQ(w.barriers, log2Of(power) + power - 1);
            int lastBarrier = -1;
            for (const auto& [barrier, peer] : w.meetings) {
                ASSERT_TRUE(peer >= 0 && peer < size && peer != rank) << rank << " meets " << peer;
                // Strictly rising barrier counts mean a rank meets at most one peer per turn.
                EXPECT_GT(barrier, lastBarrier) << "two peers in one turn for " << rank;
                lastBarrier = barrier;
                ++met[{rank, peer}];
                // The peer meets this rank after the same barrier, on the other side.
                const auto& other = walks[peer].meetings;
                // The peer must record a meeting with this rank after the same number of barriers.
                const auto found = std::find(other.begin(), other.end(), std::make_pair(barrier, rank));
                EXPECT_NE(found, other.end()) << rank << " and " << peer << " at barrier " << barrier;
                // The two sides of a meeting hold different upper flags.
                EXPECT_NE(w.sides.at(barrier), walks[peer].sides.at(barrier));
            }
        }
        for (int rank = 0; rank < size; ++rank)
            for (int peer = 0; peer < size; ++peer)
                if (peer != rank) {
                    // A pair that never met reads as 0 from the map, so a missing meeting fails
                    // here.
                    EXPECT_EQ((met[{rank, peer}]), 1) << rank << " with " << peer;
                }
    }
}

TEST(MeshgaugeSchedule, FourProcessesMeetInTheDocumentedOrder)
{
    // Stage 2: (0,2) (1,3), then (0,3) (1,2); stage 1: (0,1) (2,3).
    const std::vector<std::vector<int>> peers = {{2, 3, 1}, {3, 2, 0}, {0, 1, 3}, {1, 0, 2}};
    for (int rank = 0; rank < 4; ++rank) {
        std::vector<int> order;
        for (const auto& meeting : walk(rank, 4).meetings)
            order.push_back(meeting.second);
        EXPECT_EQ(order, peers[rank]) << rank;
    }
}

}  // namespace
