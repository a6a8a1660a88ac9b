// The placement driver: the identity as the first bound, its log line, the
// best assignment handed back.
#include "placement/placement_driver.h"
#include "placement/search_globals.h"
#include "tests/placement/search_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using placement_problems::makeMatrix;
using placement_problems::Matrix;

// Everything before the first newline; with no newline, find gives npos and substr keeps the whole
// text.
std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// With callsPerSecond 0 the scripted clock reads 1000 s every time, so the logged run does not
// depend on wall time.
TEST(PlacementDriver, TwoRanks)
{
    searchtest::ScriptedClock clock(0);
    std::ostringstream log;
    std::vector<int> mapping;
    // Identity: 5·2 + 3·4 = 22; the swap: 5·4 + 3·2 = 26. So the identity is already the optimum,
    // both the returned cost and BASE are 22, and the mapping stays 0, 1.
    const double cost = runAPS(log, makeMatrix({{0, 5}, {3, 0}}), makeMatrix({{0, 2}, {4, 0}}), mapping);
    EXPECT_EQ(cost, 22);
    EXPECT_EQ(BASE, 22);
    EXPECT_EQ(OPT, 0);
    EXPECT_EQ(mapping, (std::vector<int>{0, 1}));
    // The driver leaves the global solution empty once it returns.
    EXPECT_TRUE(solution.empty());
    EXPECT_EQ(log.str(),
              "base solution 22.00 is atleast 72.73% close to optimal!\n"
              "time limit = 0\n"
              "22 1 16 72.7273\n"
              "2 22 1 1 1 2 22 100 0\n"
              "improvement 0% optimal  closeness 100%\n");
}

TEST(PlacementDriver, BestAssignmentHandedBack)
{
    // An hour-long limit, so that no case is cut short before the brute-force optimum is reached.
    searchtest::ScopedTimeLimit ample(3600);
    std::mt19937 rng(21);
    struct Case {
        const char* what;
        Matrix volumes;
        Matrix latencies;
    };
    // In the zero-latency case the identity costs 3·0 + 5·4 = 20 and the swap costs 3·4 + 5·0 =
    // 12, so the driver must move away from its first bound.
    const std::vector<Case> cases = {
        {"a zero latency", makeMatrix({{0, 3}, {5, 0}}), makeMatrix({{0, 0}, {4, 0}})},
        {"six ranks", placement_problems::randomMatrix(6, 1.0, 9.0, rng),
         placement_problems::randomMatrix(6, 1.0, 9.0, rng)},
        {"one rank", makeMatrix({{0}}), makeMatrix({{0}})},
    };
    for (const Case& c : cases) {
        std::ostringstream log;
        // Starts with the wrong length and values, so the test sees the driver resize and
        // overwrite it, down to one entry for one rank.
        std::vector<int> mapping{9, 9};
        const double cost = runAPS(log, c.volumes, c.latencies, mapping);
        const auto optimum = placement_problems::bruteForce(c.volumes, c.latencies);
        // For one rank the optimum is 0, so the tolerance is 0 and the cost must match exactly.
        EXPECT_NEAR(cost, optimum.cost, 1e-9 * optimum.cost) << c.what;
        EXPECT_NEAR(placement_problems::assignmentCost(c.volumes, c.latencies, mapping), cost, 1e-9 * cost) << c.what;
        EXPECT_EQ(mapping.size(), c.volumes.shape()[0]) << c.what;
        EXPECT_TRUE(solution.empty()) << c.what;
    }
}

TEST(PlacementDriver, LatencyOfAHostToItself)
{
    std::mt19937 rng(8);
    const Matrix volumes = placement_problems::randomMatrix(5, 1.0, 9.0, rng);
    Matrix latencies = placement_problems::randomMatrix(5, 1.0, 9.0, rng);
    latencies[3][3] = 0.1;
    std::vector<int> mapping;
    std::ostringstream log;
    // The driver reports a nonzero diagonal latency on stdout, naming the index, and still sets
    // BASE.
    testing::internal::CaptureStdout();
    runAPS(log, volumes, latencies, mapping);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "i=j=3 this is an error\n");
    // The diagonal never enters the cost.
    latencies[3][3] = 0;
    EXPECT_EQ(BASE, searchtest::identityCost(volumes, latencies));
}

TEST(PlacementDriver, NoVolumeAtAll)
{
    std::ostringstream log;
    std::vector<int> mapping;
    // Both volumes are zero, so every assignment costs 0 and the driver keeps the identity.
    EXPECT_EQ(runAPS(log, makeMatrix({{0, 0}, {0, 0}}), makeMatrix({{0, 1}, {1, 0}}), mapping), 0);
    // The share of a zero cost is not a number.
    EXPECT_EQ(firstLine(log.str()).rfind("base solution 0.00 is atleast ", 0), 0u) << log.str();
    EXPECT_NE(firstLine(log.str()).find("nan% close to optimal!"), std::string::npos) << log.str();
    EXPECT_EQ(mapping, (std::vector<int>{0, 1}));
}

TEST(PlacementDriver, UnfitMatrices)
{
    const Matrix three = makeMatrix({{0, 1, 1}, {1, 0, 1}, {1, 1, 0}});
    const Matrix two = makeMatrix({{0, 1}, {1, 0}});
    const Matrix empty;
    for (const auto& [volumes, latencies] : {std::pair<const Matrix&, const Matrix&>{three, two}, {two, three},
                                             {empty, empty}}) {
        std::ostringstream log;
        // Starts filled, so that the refusal of unfit matrices is seen to empty it: 0 is returned
        // and nothing is logged.
        std::vector<int> mapping{1, 0};
        EXPECT_EQ(runAPS(log, volumes, latencies, mapping), 0);
        EXPECT_TRUE(mapping.empty());
        EXPECT_EQ(log.str(), "");
    }
}

}  // namespace
