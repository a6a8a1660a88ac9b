#pragma once
// What the search tests share: problems of several kinds, the set-up that
// the placement driver makes before a search, and guards for the search's
// time limit, clock and memory budget.
#include "tests/support/placement_problems.h"
#include "placement/search_clock.h"

#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace searchtest {

using placement_problems::Matrix;

struct Problem {
    std::string kind;
    Matrix appGraph;
    Matrix topGraph;
    double optimum;
};

// Random asymmetric, clustered, equal latencies, zero volumes, and random
// with one zero latency: one problem of each kind with n ranks, with its
// optimum (known by construction, or tried out over every assignment).
std::vector<Problem> problemsOfEveryKind(int n, std::mt19937& rng);

// The cost of the identity, as the driver computes it.
double identityCost(const Matrix& appGraph, const Matrix& topGraph);

// The driver's set-up: tables built, `solution` the identity, BASE its
// cost. Returns that cost.
double prepareSearch(const Matrix& appGraph, const Matrix& topGraph);

// Sets MAX_T while it lives.
class ScopedTimeLimit {
public:
    explicit ScopedTimeLimit(int seconds);
    ~ScopedTimeLimit();

private:
    int previous_;
};

// The search's clock while it lives: it starts at 1000 s and moves on one
// second every `callsPerSecond` calls (never when 0); each call is recorded
// with the number of states expanded so far.
class ScriptedClock {
public:
    struct Call {
        std::time_t seconds;
        long expanded;
    };

    explicit ScriptedClock(int callsPerSecond);
    ~ScriptedClock();

    static const std::vector<Call>& calls();
    // The number of states expanded when the clock first read `elapsed`
    // seconds after 1000; -1 when it never did.
    static long expandedWhenFirst(int elapsed);
};

// Sets the search's memory budget to `states` live states of an n-host
// search while it lives.
class ScopedStateCap {
public:
    ScopedStateCap(long states, int n);
    ~ScopedStateCap();
};

}  // namespace searchtest
