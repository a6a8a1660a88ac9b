/*
 * Builds test problems with known optima, repeats the placement driver's set-up of the search
 * globals, and gives scoped guards over MAX_T, the search clock and the state memory budget.
 * prepareSearch builds the tables before it sets solution to the identity and BASE to that
 * assignment's cost. The scripted clock keeps its read count and its records in file-scope
 * variables, so every ScriptedClock shares them and each new one resets them. Each guard's
 * destructor undoes the setting its constructor made.
 */
#include "tests/placement/search_fixtures.h"

#include "placement/search_globals.h"
#include "placement/state_pool.h"

#include <numeric>

namespace searchtest {

std::vector<Problem> problemsOfEveryKind(int n, std::mt19937& rng)
{
    using placement_problems::randomMatrix;
    const auto optimum = [](const Matrix& appGraph, const Matrix& topGraph) {
        return placement_problems::bruteForce(appGraph, topGraph).cost;
    };
    std::vector<Problem> problems;
    Problem random{"random asymmetric", randomMatrix(n, 1.0, 100.0, rng), randomMatrix(n, 1.0, 50.0, rng), 0};
    random.optimum = optimum(random.appGraph, random.topGraph);
    problems.push_back(random);

    auto planted = placement_problems::plantedClusters({n / 2, n - n / 2}, 2.0, rng);
    problems.push_back({"clustered", planted.appGraph, planted.topGraph, planted.optimum});

    // Every assignment costs the same.
    Problem equal{"equal latencies", randomMatrix(n, 1.0, 100.0, rng), randomMatrix(n, {3.0}, rng), 0};
    equal.optimum = identityCost(equal.appGraph, equal.topGraph);
    problems.push_back(equal);

    // No traffic at all, so every assignment costs 0 and the optimum stays at its initial 0.
    problems.push_back({"zero volumes", randomMatrix(n, {0.0}, rng), randomMatrix(n, 1.0, 50.0, rng), 0});

    Problem zeroLatency{"a zero latency", randomMatrix(n, 1.0, 100.0, rng), randomMatrix(n, 1.0, 50.0, rng), 0};
    // Set before the brute-force optimum is taken, so that the optimum counts the zero latency.
    zeroLatency.topGraph[n - 1][0] = 0;
    zeroLatency.optimum = optimum(zeroLatency.appGraph, zeroLatency.topGraph);
    problems.push_back(zeroLatency);
    return problems;
}

double identityCost(const Matrix& appGraph, const Matrix& topGraph)
{
    std::vector<int> identity(appGraph.shape()[0]);
    std::iota(identity.begin(), identity.end(), 0);
    return placement_problems::assignmentCost(appGraph, topGraph, identity);
}

double prepareSearch(const Matrix& appGraph, const Matrix& topGraph)
{
    placement::buildTables(appGraph, topGraph);
    solution.resize(appGraph.shape()[0]);
    std::iota(solution.begin(), solution.end(), 0);
    BASE = identityCost(appGraph, topGraph);
    return BASE;
}

// Saves the current limit before replacing it, so the destructor puts it back even when guards are
// nested.
ScopedTimeLimit::ScopedTimeLimit(int seconds) : previous_(MAX_T)
{
    MAX_T = seconds;
}

ScopedTimeLimit::~ScopedTimeLimit()
{
    MAX_T = previous_;
}

namespace {

int perSecond = 0;
std::vector<ScriptedClock::Call> recorded;

std::time_t scriptedNow()
{
    // Integer division of the reads made so far. With perSecond 3, reads 0 to 2 give 1000 and
    // reads 3 to 5 give 1001; with 0, every read gives 1000.
    const std::time_t seconds = 1000 + (perSecond > 0 ? static_cast<std::time_t>(recorded.size() / perSecond) : 0);
    recorded.push_back({seconds, NUM_NODES_EXPANDED});
    return seconds;
}

}  // namespace

ScriptedClock::ScriptedClock(int callsPerSecond)
{
    perSecond = callsPerSecond;
    recorded.clear();
    placement::setSearchClock(scriptedNow);
}

ScriptedClock::~ScriptedClock()
{
    placement::setSearchClock(nullptr);
}

const std::vector<ScriptedClock::Call>& ScriptedClock::calls()
{
    return recorded;
}

long ScriptedClock::expandedWhenFirst(int elapsed)
{
    // Records are kept in read order, so the first match is the earliest read of that second.
    for (const Call& call : recorded)
        if (call.seconds == 1000 + elapsed)
            return call.expanded;
    return -1;
}

ScopedStateCap::ScopedStateCap(long states, int n)
{
    // The budget is in bytes: states times the footprint of one n-host state, with the
    // multiplication done in size_t.
    placement::setStateMemoryBudget(static_cast<std::size_t>(states) * placement::stateFootprint(n));
}

ScopedStateCap::~ScopedStateCap()
{
    placement::setStateMemoryBudget(0);
}

}  // namespace searchtest
