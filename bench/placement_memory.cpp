// Peak memory of one placement: 64 ranks talking in a ring, 64 hosts in 8
// clusters of 8 (cheap inside a cluster, dear across), the clusters
// interleaved so that the identity crosses them at every step. Prints the
// live-state cap of the budget, the largest number of live states, the
// peak resident memory of the process and the cost reached.
//
//   bench_placement_memory [<seconds> [<budget MiB>]]   (defaults 20, 256)
#include "placement/placement_driver.h"
#include "placement/search_globals.h"
#include "placement/state_pool.h"

#include <boost/multi_array.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRanks = 64;
constexpr int kClusters = 8;

using Matrix = boost::multi_array<double, 2>;

Matrix ring()
{
    Matrix volumes(boost::extents[kRanks][kRanks]);
    for (int i = 0; i < kRanks; ++i) {
        volumes[i][(i + 1) % kRanks] = 1000;
        volumes[(i + 1) % kRanks][i] = 1000;
    }
    return volumes;
}

Matrix clusters()
{
    Matrix latencies(boost::extents[kRanks][kRanks]);
    for (int p = 0; p < kRanks; ++p)
        for (int q = 0; q < kRanks; ++q)
            if (p != q)
                latencies[p][q] = p % kClusters == q % kClusters ? 1.5 : 12.0;
    return latencies;
}

// The peak resident set of this process in KiB, from /proc.
long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmHWM:" && status >> value)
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
    placement::setStateMemoryBudget(static_cast<std::size_t>(budgetMiB) << 20);
    const Matrix volumes = ring();
    const Matrix latencies = clusters();

    std::ofstream log;  // never opened, as in a placement
    std::vector<int> mapping;
    const auto start = std::chrono::steady_clock::now();
    const double cost = runAPS(log, volumes, latencies, mapping);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("64-rank ring on 8 clusters, MAX_T = %d, budget %ld MiB (%zu B a state)\n", MAX_T, budgetMiB,
                placement::stateFootprint(kRanks));
    std::printf("live-state cap       %ld\n", placement::liveStateCap(kRanks));
    std::printf("peak live states     %ld\n", CUR_MAX_MEM);
    std::printf("peak resident        %.1f MiB\n", peakResidentKiB() / 1024.0);
    std::printf("states expanded      %ld\n", NUM_NODES_EXPANDED);
    std::printf("cost / identity      %.4f\n", cost / BASE);
    std::printf("wall                 %.1f s\n", wall);
    return 0;
}
