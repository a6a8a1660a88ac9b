/*
 * Runs one placement search: builds the shared bound tables, takes the identity assignment as the
 * starting bound and solution, then moves the global solution the search leaves into the caller's
 * mapping.
 */
#include "placement/placement_driver.h"

#include "placement/beam_search.h"
#include "placement/search_globals.h"

#include <boost/format.hpp>

#include <cstdio>
#include <numeric>
#include <ostream>

namespace {

// The cost of rank i on host i for every rank; a latency of a host to
// itself that is not 0 is reported and never costed.
double identityCost(const placement::Matrix& appGraph, const placement::Matrix& topGraph, int n)
{
    double cost = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i == j) {
                if (topGraph[i][i] != 0)
                    std::printf("i=j=%d this is an error\n", i);
            } else if (appGraph[i][j] != 0) {
                cost += appGraph[i][j] * topGraph[i][j];
            }
        }
    }
    return cost;
}

}  // namespace

double runAPS(std::ostream& log, const boost::multi_array<double, 2>& appGraph,
              const boost::multi_array<double, 2>& topGraph, std::vector<int>& mapping)
{
    const int n = static_cast<int>(placement::commonSquareSize(appGraph, topGraph));
    if (n == 0) {
        mapping.clear();
        return 0;
    }
    placement::buildTables(appGraph, topGraph);
    OPT = 0;
    const double base = identityCost(appGraph, topGraph, n);
    solution.resize(n);
    std::iota(solution.begin(), solution.end(), 0);

    // h[0] is a lower bound on any cost, so h[0] / base is the share of the optimum that base
    // reaches: h[0] = 40 and base = 50 print 80%.
    log << boost::format("base solution %.2f is atleast %.2f%% close to optimal!") % base % (h[0] / base * 100)
        << '\n'
        << std::flush;
    BASE = base;

    const double cost = APS(log, appGraph, topGraph, base);
    // The swap hands the result over, and clear leaves solution empty for the next search.
    mapping.swap(solution);
    solution.clear();
    return cost;
}
