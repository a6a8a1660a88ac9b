// The anytime beam search: every wrapper finds the optimum when given time,
// the time limit and the memory cap end it cleanly, and the wrappers called
// on their own neither overrun nor crash.
#include "placement/beam_search.h"
#include "placement/search_globals.h"
#include "placement/state_pool.h"
#include "tests/placement/search_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using placement_problems::Matrix;
using searchtest::prepareSearch;
using searchtest::ScopedTimeLimit;
using searchtest::ScriptedClock;

using Run = std::function<double(std::ostream&, const Matrix&, const Matrix&, double)>;

struct Wrapper {
    const char* name;
    Run run;
};

const std::vector<Wrapper> kWrappers = {
    {"API", [](std::ostream& log, const Matrix& a, const Matrix& t, double ub) { return API(log, a, t, 3, ub); }},
    {"APP", [](std::ostream& log, const Matrix& a, const Matrix& t, double ub) { return APP(log, a, t, ub); }},
    {"APS", [](std::ostream& log, const Matrix& a, const Matrix& t, double ub) { return APS(log, a, t, ub); }},
    {"APA", [](std::ostream& log, const Matrix& a, const Matrix& t, double ub) { return APA(log, a, t, ub); }},
    {"APG", [](std::ostream& log, const Matrix& a, const Matrix& t, double ub) { return APG(log, a, t, 1, 2, 16, ub); }},
    {"APGS",
     [](std::ostream& log, const Matrix& a, const Matrix& t, double ub) { return APGS(log, a, t, 1, 2, 16, ub); }},
    {"APGA",
     [](std::ostream& log, const Matrix& a, const Matrix& t, double ub) { return APGA(log, a, t, 2, 3, 20, ub); }},
};

void PrintTo(const Wrapper& wrapper, std::ostream* out)
{
    *out << wrapper.name;
}

double tolerance(double cost)
{
    return 1e-9 * std::max(1.0, std::fabs(cost));
}

class EveryWrapper : public ::testing::TestWithParam<Wrapper> {};

TEST_P(EveryWrapper, FindsTheOptimum)
{
    const Wrapper& wrapper = GetParam();
    ScopedTimeLimit ample(3600);
    std::mt19937 rng(2024);
    for (int n = 2; n <= 9; ++n) {
        for (const searchtest::Problem& problem : searchtest::problemsOfEveryKind(n, rng)) {
            const std::string what = "n " + std::to_string(n) + ", " + problem.kind;
            const double base = prepareSearch(problem.appGraph, problem.topGraph);
            std::ostringstream log;
            const double cost = wrapper.run(log, problem.appGraph, problem.topGraph, base);
            EXPECT_NEAR(cost, problem.optimum, tolerance(problem.optimum)) << what;
            ASSERT_TRUE(placement_problems::isPermutation(solution, n)) << what;
            EXPECT_NEAR(placement_problems::assignmentCost(problem.appGraph, problem.topGraph, solution), cost,
                        tolerance(cost))
                << what;
            EXPECT_EQ(CUR_MEM, 0) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BeamSearch, EveryWrapper, ::testing::ValuesIn(kWrappers),
                         [](const ::testing::TestParamInfo<Wrapper>& info) { return std::string(info.param.name); });

TEST(BeamSearch, LogOfASearch)
{
    const Matrix volumes = placement_problems::makeMatrix({{0, 3}, {5, 0}});
    const Matrix latencies = placement_problems::makeMatrix({{0, 0}, {4, 0}});
    ScopedTimeLimit limit(7);
    ScriptedClock clock(0);
    const double base = prepareSearch(volumes, latencies);
    std::ostringstream log;
    EXPECT_EQ(APS(log, volumes, latencies, base), 12);
    EXPECT_EQ(solution, (std::vector<int>{1, 0}));
    // Header; the goal (width, bound, its share of BASE, peak states,
    // expanded, generated, lower bound, its share, seconds); the end.
    EXPECT_EQ(log.str(),
              "time limit = 7\n"
              "20 1 0 0\n"
              "1 12 0.6 2 2 3 12 100 0\n"
              "1 12 0.6 2 2 3 12 100 0\n"
              "improvement 40% optimal  closeness 100%\n");
}

// The width column of the progress lines: one line per goal with the width
// of its cycle, and the last line with the width after the last cycle.
std::vector<int> widthsLogged(const std::string& log)
{
    std::istringstream in(log);
    std::vector<int> widths;
    std::string line;
    std::getline(in, line);  // the time limit
    std::getline(in, line);  // the bound to beat
    while (std::getline(in, line))
        if (line.rfind("improvement ", 0) != 0)
            widths.push_back(std::stoi(line));
    return widths;
}

TEST(BeamSearch, WidthRuleOfEveryWrapper)
{
    // At width 1 the first cycle dives into a leaf no cheaper than the
    // identity (76) and improves nothing; at width 2 or more a cycle finds
    // the optimum (75) and leaves nothing to search. So a wrapper starting
    // at 1 shows the width after a cycle without improvement at its goal,
    // and every wrapper shows the width after an improving cycle last.
    const Matrix volumes = placement_problems::makeMatrix({{0, 4, 5}, {0, 0, 3}, {3, 1, 0}});
    const Matrix latencies = placement_problems::makeMatrix({{0, 2, 6}, {8, 0, 8}, {3, 5, 0}});
    using Call = std::function<double(std::ostream&, double)>;
    using Fixed = double (*)(std::ostream&, const Matrix&, const Matrix&, double);
    using Geometric = double (*)(std::ostream&, const Matrix&, const Matrix&, int, int, int, double);
    const auto fixed = [&](Fixed wrapper) -> Call {
        return [&, wrapper](std::ostream& log, double ub) { return wrapper(log, volumes, latencies, ub); };
    };
    const auto geometric = [&](Geometric wrapper, int width, int step, int limit) -> Call {
        return [&, wrapper, width, step, limit](std::ostream& log, double ub) {
            return wrapper(log, volumes, latencies, width, step, limit, ub);
        };
    };
    const auto fixedWidth = [&](int width) -> Call {
        return [&, width](std::ostream& log, double ub) { return API(log, volumes, latencies, width, ub); };
    };
    struct Case {
        const char* what;
        Call run;
        std::vector<int> widths;  // at each goal, then at the end
    };
    const std::vector<Case> cases = {
        {"API 1: fixed", fixedWidth(1), {1, 1}},
        {"API 3: fixed", fixedWidth(3), {3, 3}},
        {"APP: +1 after every cycle", fixed(APP), {2, 3}},
        {"APS: +1, back to 1 after an improvement", fixed(APS), {2, 1}},
        {"APA: +1 only without improvement", fixed(APA), {2, 2}},
        {"APG 1 2 16: doubles", geometric(APG, 1, 2, 16), {2, 4}},
        {"APG 2 3 16: triples", geometric(APG, 2, 3, 16), {2, 6}},
        {"APG 1 1 16: a step of 1 never widens", geometric(APG, 1, 1, 16), {1, 1}},
        {"APG 2 2 2: a limit not above the width", geometric(APG, 2, 2, 2), {2, 2}},
        {"APGS 1 2 16: doubles, back to 1 after an improvement", geometric(APGS, 1, 2, 16), {2, 1}},
        {"APGS 3 2 16: back to 3 after an improvement", geometric(APGS, 3, 2, 16), {3, 3}},
        {"APGA 1 2 16: doubles only without improvement", geometric(APGA, 1, 2, 16), {2, 2}},
        {"APGA 2 2 16: kept after an improvement", geometric(APGA, 2, 2, 16), {2, 2}},
    };
    ScopedTimeLimit ample(3600);
    for (const Case& c : cases) {
        const double base = prepareSearch(volumes, latencies);
        ASSERT_EQ(base, 76);
        std::ostringstream log;
        EXPECT_EQ(c.run(log, base), 75) << c.what;
        EXPECT_EQ(widthsLogged(log.str()), c.widths) << c.what << "\n" << log.str();
    }
}

TEST(BeamSearch, StopsAtTheFirstTimeTestPastTheLimit)
{
    std::mt19937 rng(7);
    const Matrix volumes = placement_problems::randomMatrix(9, 1.0, 100.0, rng);
    const Matrix latencies = placement_problems::randomMatrix(9, 1.0, 50.0, rng);
    ScopedTimeLimit limit(2);
    ScriptedClock clock(10);
    const double base = prepareSearch(volumes, latencies);
    std::ostringstream log;
    const double cost = APS(log, volumes, latencies, base);

    const long atTwo = ScriptedClock::expandedWhenFirst(2);
    const long atThree = ScriptedClock::expandedWhenFirst(3);
    ASSERT_GE(atThree, 0) << "the search ended before its time";
    EXPECT_GT(atThree, atTwo) << "2 s elapsed is not past a limit of 2 s";
    EXPECT_EQ(NUM_NODES_EXPANDED, atThree) << "expanded after the time test that saw 3 s";
    EXPECT_LE(cost, base);
    EXPECT_TRUE(placement_problems::isPermutation(solution, 9));
    EXPECT_NEAR(placement_problems::assignmentCost(volumes, latencies, solution), cost, tolerance(cost));
}

TEST(BeamSearch, NothingExpandedWithoutTime)
{
    std::mt19937 rng(5);
    const Matrix volumes = placement_problems::randomMatrix(5, 1.0, 100.0, rng);
    const Matrix latencies = placement_problems::randomMatrix(5, 1.0, 50.0, rng);
    struct Case {
        const char* what;
        int limit;
        std::function<double(std::ostream&, double)> run;
    };
    const std::vector<Case> cases = {
        {"negative MAX_T", -1, [&](std::ostream& log, double ub) { return APS(log, volumes, latencies, ub); }},
        {"API of width 0", 2, [&](std::ostream& log, double ub) { return API(log, volumes, latencies, 0, ub); }},
    };
    for (const Case& c : cases) {
        ScopedTimeLimit limit(c.limit);
        ScriptedClock clock(3);
        const double base = prepareSearch(volumes, latencies);
        std::ostringstream log;
        EXPECT_EQ(c.run(log, base), base) << c.what;
        EXPECT_EQ(NUM_NODES_EXPANDED, 0) << c.what;
        EXPECT_EQ(solution, (std::vector<int>{0, 1, 2, 3, 4})) << c.what;
        // The root is back in the open list, not lost.
        EXPECT_EQ(CUR_MEM, 1) << c.what;
    }
}

TEST(BeamSearch, LiveStatesNeverPassTheCap)
{
    // Twelve ranks, and a search long enough (20 scripted seconds of 2,000
    // clock reads) for the widening wrappers to grow their beams past the
    // cap; every wrapper first shown to pass it uncapped.
    std::mt19937 rng(3);
    const int n = 12;
    const Matrix volumes = placement_problems::randomMatrix(n, 1.0, 100.0, rng);
    const Matrix latencies = placement_problems::randomMatrix(n, 1.0, 50.0, rng);
    ScopedTimeLimit limit(20);
    for (const long cap : {40L, 300L}) {
        for (const Wrapper& wrapper : kWrappers) {
            const std::string what = std::string(wrapper.name) + ", cap " + std::to_string(cap);
            std::ostringstream log;
            {
                ScriptedClock clock(2000);
                wrapper.run(log, volumes, latencies, prepareSearch(volumes, latencies));
            }
            ASSERT_GT(CUR_MAX_MEM, cap) << what << ": the problem is too small to reach the cap";

            searchtest::ScopedStateCap capped(cap, n);
            ScriptedClock clock(2000);
            const double base = prepareSearch(volumes, latencies);
            const double cost = wrapper.run(log, volumes, latencies, base);
            EXPECT_LE(CUR_MAX_MEM, cap) << what;
            EXPECT_LT(cost, base) << what;
            ASSERT_TRUE(placement_problems::isPermutation(solution, n)) << what;
            EXPECT_NEAR(placement_problems::assignmentCost(volumes, latencies, solution), cost, tolerance(cost))
                << what;
        }
    }
}

TEST(BeamSearch, AtTheCapABetterChildTakesTheBeamsWorstPlace)
{
    // At the cap a better child takes the place of the beam's worst state,
    // so each level keeps the best children it has seen and the capped
    // search still reaches the planted optimum. With two live states (the
    // state in hand and one child) every level keeps the best child and the
    // search dives greedily, here straight to the optimum; keeping the first
    // child made instead dives into assignments no cheaper than the
    // identity. In a wider beam, where best and worst are different states,
    // dropping the beam's best state instead ends far above it.
    struct Case {
        const char* what;
        std::vector<int> groups;
        unsigned seed;
        int width;
        long cap;
    };
    const std::vector<Case> cases = {
        {"three groups of 3, width 1, cap 2", {3, 3, 3}, 11, 1, 2},
        {"two groups of 4, width 2, cap 4", {4, 4}, 1, 2, 4},
        {"four groups of 3, width 3, cap 6", {3, 3, 3, 3}, 1, 3, 6},
        {"five groups of 2, width 4, cap 8", {2, 2, 2, 2, 2}, 2, 4, 8},
    };
    ScopedTimeLimit ample(3600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(c.seed);
        const auto planted = placement_problems::plantedClusters(c.groups, 1.0, rng);
        const int n = static_cast<int>(planted.appGraph.shape()[0]);
        searchtest::ScopedStateCap capped(c.cap, n);
        const double base = prepareSearch(planted.appGraph, planted.topGraph);
        std::ostringstream log;
        const double cost = API(log, planted.appGraph, planted.topGraph, c.width, base);
        EXPECT_EQ(CUR_MAX_MEM, c.cap);
        EXPECT_NEAR(cost, planted.optimum, tolerance(planted.optimum)) << "the identity costs " << base;
        ASSERT_TRUE(placement_problems::isPermutation(solution, n));
        EXPECT_NEAR(placement_problems::assignmentCost(planted.appGraph, planted.topGraph, solution), cost,
                    tolerance(cost));
    }
}

TEST(BeamSearch, WrappersOnTheirOwn)
{
    ScopedTimeLimit ample(3600);
    std::mt19937 rng(9);
    const Matrix volumes = placement_problems::randomMatrix(5, 1.0, 100.0, rng);
    const Matrix latencies = placement_problems::randomMatrix(5, 1.0, 50.0, rng);
    const double optimum = placement_problems::bruteForce(volumes, latencies).cost;
    const double base = searchtest::identityCost(volumes, latencies);
    const Matrix small = placement_problems::randomMatrix(3, 1.0, 9.0, rng);

    struct Case {
        const char* what;
        std::function<void()> before;
    };
    const std::vector<Case> cases = {
        {"no tables, no solution",
         [] {
             placement::buildTables(Matrix(), Matrix());
             solution.clear();
         }},
        {"tables and solution of 3 hosts", [&] { prepareSearch(small, small); }},
    };
    for (const Case& c : cases) {
        for (const Wrapper& wrapper : kWrappers) {
            c.before();
            std::ostringstream log;
            EXPECT_NEAR(wrapper.run(log, volumes, latencies, base), optimum, tolerance(optimum))
                << wrapper.name << ": " << c.what;
            EXPECT_TRUE(placement_problems::isPermutation(solution, 5)) << wrapper.name << ": " << c.what;
        }
    }
}

TEST(BeamSearch, UnfitMatricesLeaveEverythingAlone)
{
    std::mt19937 rng(4);
    const Matrix three = placement_problems::randomMatrix(3, 1.0, 9.0, rng);
    const Matrix two = placement_problems::randomMatrix(2, 1.0, 9.0, rng);
    const Matrix wide(boost::extents[2][3]);
    const Matrix empty;
    struct Case {
        const char* what;
        const Matrix& appGraph;
        const Matrix& topGraph;
    };
    const std::vector<Case> cases = {
        {"3 ranks on 2 hosts", three, two},
        {"2 ranks on 3 hosts", two, three},
        {"2 by 3", wide, wide},
        {"empty", empty, empty},
    };
    for (const Case& c : cases) {
        for (const Wrapper& wrapper : kWrappers) {
            solution = {7};
            std::ostringstream log;
            EXPECT_EQ(wrapper.run(log, c.appGraph, c.topGraph, 12.5), 12.5) << wrapper.name << ": " << c.what;
            EXPECT_EQ(solution, std::vector<int>{7}) << wrapper.name << ": " << c.what;
            EXPECT_EQ(log.str(), "") << wrapper.name << ": " << c.what;
        }
    }
    const AP_args noMatrices{nullptr, nullptr, 3.5, 1, 1, 1, 0};
    std::ostringstream log;
    EXPECT_EQ(AP(log, noMatrices), 3.5);
}

}  // namespace
