// Memory of placements: 64 ranks talking in a ring, 64 hosts in 8 clusters
// of 8 (cheap inside a cluster, dear across), the clusters interleaved so
// that the identity crosses them at every step. Prints the live-state cap of
// the budget, the largest number of live states, the peak resident memory of
// the process and the cost reached; with several calls in one process, as a
// job starter makes them, also the resident memory after each call.
//
//   bench_placement_memory [<seconds> [<budget MiB> [<calls>]]]   (defaults 20, 256, 1)
#include "placement/placement_driver.h"
#include "placement/search_globals.h"
#include "placement/state_pool.h"
#include "tests/support/placement_problems.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRanks = 64;
constexpr int kClusters = 8;

// A line of /proc/self/status in KiB ("VmHWM:" the peak resident set,
// "VmRSS:" the current one).
long statusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == field && status >> value)
            return value;
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    MAX_T = argc > 1 ? std::atoi(argv[1]) : 20;
    const long budgetMiB = argc > 2 ? std::atol(argv[2]) : 256;
    const int calls = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    placement::setStateMemoryBudget(static_cast<std::size_t>(budgetMiB) << 20);
    const placement_problems::Problem problem = placement_problems::ringOnInterleavedClusters(kRanks, kClusters);

    std::ofstream log;  // never opened, as in a placement
    std::vector<long> residentKiB;
    double cost = 0;
    double wall = 0;
    for (int call = 0; call < calls; ++call) {
        std::vector<int> mapping;
        const auto start = std::chrono::steady_clock::now();
        cost = runAPS(log, problem.appGraph, problem.topGraph, mapping);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        residentKiB.push_back(statusKiB("VmRSS:"));
    }

    std::printf("64-rank ring on 8 clusters, MAX_T = %d, budget %ld MiB (%zu B a state)\n", MAX_T, budgetMiB,
                placement::stateFootprint(kRanks));
    std::printf("live-state cap       %ld\n", placement::liveStateCap(kRanks));
    std::printf("peak live states     %ld\n", CUR_MAX_MEM);
    std::printf("peak resident        %.1f MiB\n", statusKiB("VmHWM:") / 1024.0);
    std::printf("states expanded      %ld\n", NUM_NODES_EXPANDED);
    std::printf("cost / identity      %.4f\n", cost / BASE);
    std::printf("wall                 %.1f s\n", wall);
    for (std::size_t call = 0; call < residentKiB.size(); ++call)
        std::printf("resident after call %zu  %.1f MiB\n", call + 1, residentKiB[call] / 1024.0);
    return 0;
}
