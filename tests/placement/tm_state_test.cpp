// Search states: the root, children and their cost, and the estimate family.
#include "tests/support/placement_problems.h"
#include "placement/search_globals.h"
#include "placement/tm_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

using placement_problems::makeMatrix;
using placement_problems::Matrix;

// Asymmetric volumes over symmetric latencies with a zero diagonal.
const Matrix kVolumes = makeMatrix({{0, 1, 2, 3}, {4, 0, 5, 6}, {7, 8, 0, 9}, {1, 2, 3, 0}});
const Matrix kLatencies = makeMatrix({{0, 1, 5, 3}, {1, 0, 4, 6}, {5, 4, 0, 2}, {3, 6, 2, 0}});

// A state of the 4 x 4 fixture with ranks 0, 1, ... placed on `hosts`.
std::unique_ptr<TMState> placed(const std::vector<int>& hosts)
{
    auto s = std::make_unique<TMState>(&kVolumes, &kLatencies, 0);
    s->Initialize();
    // Each child places the next rank. The child is made from the parent before reset frees the
    // parent.
    for (int host : hosts)
        s.reset(s->GetNewChild(host));
    return s;
}

class TMStateTest : public ::testing::Test {
protected:
    // Every test starts from tables of the 4 x 4 fixture; a test on other matrices rebuilds the
    // tables itself.
    void SetUp() override { placement::buildTables(kVolumes, kLatencies); }
};

TEST_F(TMStateTest, RootAndFirstChild)
{
    TMState root(&kVolumes, &kLatencies, 0);
    root.Initialize();
    EXPECT_EQ(root.depth, 0);
    EXPECT_EQ(root.assignment, nullptr);
    EXPECT_EQ(root.gn, 0);
    EXPECT_EQ(root.fn, h[0]);
    EXPECT_EQ(std::vector<char>(root.chosen, root.chosen + 4), std::vector<char>(4, 0));

    std::unique_ptr<TMState> child(root.GetNewChild(3));
    EXPECT_EQ(child->depth, 1);
    EXPECT_EQ(child->assignment[0], 3);
    // Only one rank is placed, so no pair has both ends placed and there is no cost yet.
    EXPECT_EQ(child->gn, 0);
    EXPECT_EQ(std::vector<char>(child->chosen, child->chosen + 4), (std::vector<char>{0, 0, 0, 1}));
    EXPECT_GE(child->fn, root.fn);
}

TEST_F(TMStateTest, CostOfThePlacedPart)
{
    const Matrix volumes = makeMatrix({{0, 5}, {3, 0}});
    const Matrix latencies = makeMatrix({{0, 2}, {4, 0}});
    // Replaces the fixture's tables with ones for this 2 x 2 problem.
    placement::buildTables(volumes, latencies);
    TMState root(&volumes, &latencies, 0);
    root.Initialize();
    std::unique_ptr<TMState> first(root.GetNewChild(1));
    std::unique_ptr<TMState> complete(first->GetNewChild(0));
    // Rank 0 on host 1 and rank 1 on host 0: 5 · latency[1][0] 4 plus 3 · latency[0][1] 2 gives
    // 26. With nothing left, hn is 0 and fn equals gn.
    EXPECT_EQ(complete->gn, 5 * 4 + 3 * 2);
    EXPECT_EQ(complete->hn, 0);
    EXPECT_EQ(complete->fn, 26);
    // Placing rank 1 on host 0 from first costs the same 26 as the complete child.
    EXPECT_EQ(first->placementCost(0), 26);

    // Filled with -1, so that the goal's write of its assignment can be seen.
    solution.assign(2, -1);
    complete->saveGoal();
    EXPECT_EQ(solution, (std::vector<int>{1, 0}));
}

TEST_F(TMStateTest, EstimatesOfOnePlacedRank)
{
    const auto s = placed({2});  // rank 0 on host 2; hosts 0, 1 and 3 free
    const double largest = std::numeric_limits<double>::max();
    EXPECT_EQ(s->ComputeHn0(), 51);
    EXPECT_EQ(s->ComputeHn00(), 0);
    // 6 sent and 12 received by rank 0, nearest other host at 2; 33 among
    // the others at 1 at least.
    EXPECT_EQ(s->ComputeHn1(largest), 69);
    EXPECT_EQ(s->ComputeHn2(largest), 69);
    // A bound below the full estimate caps it: 69 becomes 10, as 55 becomes 5 below.
    EXPECT_EQ(s->ComputeHn2(10), 10);
    EXPECT_EQ(s->ComputeHn3(largest), 55);
    EXPECT_EQ(s->ComputeHn3(5), 5);
    EXPECT_EQ(s->getFromMinUnChosen(), 1);
    EXPECT_EQ(s->getToMinUnChosen(), 1);
    EXPECT_EQ(s->getFromMinUnChosenUnChosen(), 1);
    EXPECT_EQ(s->getToMinUnChosenUnChosen(), 1);
    // The child estimate is the child's own ComputeHn2.
    EXPECT_EQ(s->childEstimate(3, largest), placed({2, 3})->ComputeHn2(largest));
}

TEST_F(TMStateTest, EstimatesOfAlmostCompleteAndCompleteStates)
{
    const double largest = std::numeric_limits<double>::max();
    const auto last = placed({0, 1, 2});  // only host 3 free
    EXPECT_EQ(last->getFromMinUnChosen(), 2);
    // With one free host there is no pair of free hosts, so both free-to-free minima stay at the
    // largest double.
    EXPECT_EQ(last->getFromMinUnChosenUnChosen(), largest);
    EXPECT_EQ(last->getToMinUnChosenUnChosen(), largest);

    const auto complete = placed({0, 1, 2, 3});
    EXPECT_TRUE(complete->complete());
    // Every rank is placed, so every estimate is 0.
    for (double estimate : {complete->ComputeHn0(), complete->ComputeHn00(), complete->ComputeHn1(largest),
                            complete->ComputeHn2(largest), complete->ComputeHn3(largest)})
        EXPECT_EQ(estimate, 0);
    EXPECT_EQ(complete->getFromMinUnChosen(), largest);
    // Placing the last rank on the last host completes the state, so its estimate is 0.
    EXPECT_EQ(last->childEstimate(3, largest), 0);
}

TEST_F(TMStateTest, WeightedEstimatesOverFreeHosts)
{
    const auto s = placed({2});
    struct Case {
        std::vector<int> weights;
        int count;
        int host;
        int cap;
        int expected;
    };
    // From host 0 the free hosts by latency are 1 (1) and 3 (3).
    const std::vector<Case> cases = {
        {{3, 2}, 2, 0, 100, 9},
        {{3, 2}, 2, 0, 5, 5},
        {{3, 2}, 1, 0, 100, 3},
        {{3, 2}, 0, 0, 100, 0},
        {{3}, 2, 0, 100, 3},
    };
    // Latencies are symmetric, so the from and to forms agree. Weights pair in the given order
    // with the free hosts nearest first, under the cap: 3·1 + 2·3 = 9, a cap of 5 gives 5, count 1
    // gives 3 and count 0 gives 0. A single weight yields one term however large the count.
    for (const Case& c : cases) {
        EXPECT_EQ(s->GetMinEstUnChosenF(c.weights, c.count, c.host, c.cap), c.expected);
        EXPECT_EQ(s->GetMinEstUnChosenT(c.weights, c.count, c.host, c.cap), c.expected);
    }
    // Host 0 gives 9, hosts 1 and 3 more.
    EXPECT_EQ(s->GetMinEstUnChosenF({3, 2}, 2), 9);
    EXPECT_EQ(s->GetMinEstUnChosenT({3, 2}, 2), 9);
}

TEST_F(TMStateTest, PrintedState)
{
    // Rank 0 on host 1 and rank 1 on host 0: 1·1 + 4·1 = 5 is the gn printed. to_string formats
    // with six decimals as %f does, so the expected line matches the output.
    const auto s = placed({1, 0});
    testing::internal::CaptureStdout();
    s->print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "---------------\n1 0 \ngn: 5.000000, hn: " + std::to_string(s->hn) + ", fn: " + std::to_string(s->fn)
                  + "\n");
}

}  // namespace
