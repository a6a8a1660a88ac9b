// How close the placement search gets to the optimum in MAX_T = 1: random
// problems (optimum by trying every assignment), planted clusters (optimum
// by construction) and the quadratic-assignment instances of a directory
// (optimum from each instance's companion file). For each: cost / optimum,
// wall time, states expanded per second, peak live states, and the cost /
// optimum that swap hill climbing with random restarts reaches in the same
// wall time.
//
//   bench_placement_search [<instance directory>]
#include "placement/placement_driver.h"
#include "placement/search_globals.h"
#include "tests/support/placement_problems.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using placement_problems::Matrix;
using Clock = std::chrono::steady_clock;

// A problem as measure takes it: the volume matrix passed to runAPS as the application graph, the
// host matrix passed as the topology, and the cost that both the search's and the climb's results
// are divided by.
struct Problem {
    std::string name;
    Matrix appGraph;
    Matrix topGraph;
    double optimum;
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Best-improvement pairwise swaps from random starts until `budget` has
// passed; the cheapest local optimum.
class HillClimbing {
public:
    HillClimbing(const Matrix& appGraph, const Matrix& topGraph)
        : n_(static_cast<int>(appGraph.shape()[0])), a_(appGraph.data()), t_(topGraph.data())
    {
    }

    // Starts from a fresh random permutation at least once, even for a zero or negative budget,
    // then keeps restarting until the clock passes end; each start is descended to a local optimum
    // and the cheapest is kept, so the result is never infinity.
    double run(double budget, std::mt19937& rng)
    {
        const auto end = Clock::now() + std::chrono::duration<double>(budget);
        double best = std::numeric_limits<double>::infinity();
        std::vector<int> p(n_);
        do {
            std::iota(p.begin(), p.end(), 0);
            std::shuffle(p.begin(), p.end(), rng);
            best = std::min(best, descend(p));
        } while (Clock::now() < end);
        return best;
    }

private:
    // Both matrices are read row-major with n_ columns, so a(i, j) is appGraph[i][j] and t(p, q)
    // is topGraph[p][q].
    double a(int i, int j) const { return a_[i * n_ + j]; }
    double t(int p, int q) const { return t_[p * n_ + q]; }

    // The terms of rank k with every other rank.
    double rankCost(const std::vector<int>& p, int k) const
    {
        // Counts both directions of every pair that holds k, so a swap of r and s changes only the
        // terms summed by rankCost(p, r) and rankCost(p, s).
        double cost = 0;
        for (int j = 0; j < n_; ++j)
            if (j != k)
                cost += a(k, j) * t(p[k], p[j]) + a(j, k) * t(p[j], p[k]);
        return cost;
    }

    double swapDelta(std::vector<int>& p, int r, int s) const
    {
        const auto involved = [&] {
            // The pair r, s appears in both rank costs, so its two terms are taken off once to
            // count them a single time.
            return rankCost(p, r) + rankCost(p, s) - a(r, s) * t(p[r], p[s]) - a(s, r) * t(p[s], p[r]);
        };
        // Swaps in place to price the after state and swaps back, so p is unchanged on return;
        // each pair costs O(n) instead of a full assignmentCost.
        const double before = involved();
        std::swap(p[r], p[s]);
        const double after = involved();
        std::swap(p[r], p[s]);
        return after - before;
    }

    double descend(std::vector<int>& p) const
    {
        // The cost is computed once in full and then kept up by adding each applied delta.
        double cost = placement_problems::assignmentCost(view(a_), view(t_), p);
        for (;;) {
            // Best improvement: every pair is priced before one swap is made, and a delta must lie
            // below -1e-12, so a swap that gains only rounding noise ends the descent instead of
            // looping.
            double bestDelta = 0;
            int bestR = -1, bestS = -1;
            for (int r = 0; r < n_; ++r)
                for (int s = r + 1; s < n_; ++s) {
                    const double delta = swapDelta(p, r, s);
                    if (delta < bestDelta - 1e-12) {
                        bestDelta = delta;
                        bestR = r;
                        bestS = s;
                    }
                }
            // No pair swap lowers the cost: p is a local optimum for pairwise swaps.
            if (bestR < 0)
                return cost;
            std::swap(p[bestR], p[bestS]);
            cost += bestDelta;
        }
    }

    boost::const_multi_array_ref<double, 2> view(const double* data) const
    {
        return boost::const_multi_array_ref<double, 2>(data, boost::extents[n_][n_]);
    }

    int n_;
    const double* a_;
    const double* t_;
};

void printHeader()
{
    std::printf("%-22s %3s %12s %9s %7s %12s %11s %11s\n", "problem", "n", "optimum", "cost/opt", "wall s",
                "expanded/s", "peak states", "climb c/o");
}

// Runs the search once, then gives the hill climbing exactly the search's wall time with seed 7,
// so the climb column compares both at equal time; checked recomputes the mapping's cost, and the
// row is flagged when it differs from runAPS's by more than a millionth of the cost (absolute 1e-6
// below cost 1).
void measure(const Problem& problem)
{
    std::ofstream log;  // never opened: the search's lines are dropped, as in a placement
    std::vector<int> mapping;
    const auto start = Clock::now();
    const double cost = runAPS(log, problem.appGraph, problem.topGraph, mapping);
    const double wall = seconds(Clock::now() - start);
    const double checked = placement_problems::assignmentCost(problem.appGraph, problem.topGraph, mapping);
    std::mt19937 rng(7);
    HillClimbing climbing(problem.appGraph, problem.topGraph);
    const double climbed = climbing.run(wall, rng);
    std::printf("%-22s %3zu %12.1f %9.3f %7.2f %12.0f %11ld %11.3f%s\n", problem.name.c_str(),
                problem.appGraph.shape()[0], problem.optimum, cost / problem.optimum, wall,
                NUM_NODES_EXPANDED / wall, CUR_MAX_MEM, climbed / problem.optimum,
                std::abs(checked - cost) > 1e-6 * std::max(1.0, cost) ? "  (mapping cost differs!)" : "");
    std::fflush(stdout);
}

// A failed read leaves the stream failed, which readInstance checks after both matrices and the
// permutation are read.
std::vector<std::vector<double>> readRows(std::istream& in, int n)
{
    std::vector<std::vector<double>> rows(n, std::vector<double>(n));
    for (auto& row : rows)
        for (double& value : row)
            in >> value;
    return rows;
}

int offDiagonalZeros(const Matrix& m)
{
    int zeros = 0;
    for (std::size_t i = 0; i < m.shape()[0]; ++i)
        for (std::size_t j = 0; j < m.shape()[1]; ++j)
            zeros += i != j && m[i][j] == 0 ? 1 : 0;
    return zeros;
}

// An instance: volumes A and latencies B, or the other way round when B has
// more zero latencies than A (the optimum stays the same). Nothing when it
// cannot be read or the companion's permutation does not cost the optimum.
std::optional<Problem> readInstance(const boost::filesystem::path& dat)
{
    std::ifstream in(dat.string());
    // The companion has the same path with the .sln extension: its size, the optimum, then the
    // permutation.
    std::ifstream sln(boost::filesystem::path(dat).replace_extension(".sln").string());
    int n = 0, m = 0;
    double optimum = 0;
    if (!(in >> n) || !(sln >> m >> optimum) || n != m || n < 1)
        return std::nullopt;
    const Matrix a = placement_problems::makeMatrix(readRows(in, n));
    const Matrix b = placement_problems::makeMatrix(readRows(in, n));
    std::vector<int> permutation(n);
    for (int& host : permutation) {
        sln >> host;
        // The companion numbers hosts from 1; the cost function takes 0-based hosts.
        --host;
    }
    if (!in || !sln || placement_problems::assignmentCost(a, b, permutation) != optimum)
        return std::nullopt;
    // With 5 off-diagonal zeros in B and 2 in A, B becomes the volume matrix and A the latencies;
    // a tie keeps A as volumes.
    if (offDiagonalZeros(b) > offDiagonalZeros(a))
        return Problem{dat.stem().string() + " (B vol)", b, a, optimum};
    return Problem{dat.stem().string() + " (A vol)", a, b, optimum};
}

std::vector<boost::filesystem::path> instances(const boost::filesystem::path& dir)
{
    std::vector<boost::filesystem::path> found;
    boost::system::error_code ec;
    // An error opening or reading the directory sets ec and ends the loop, keeping what was found
    // so far.
    for (boost::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".dat")
            found.push_back(it->path());
    // Sorted so the instances come out in the same order on every run, whatever order the
    // directory gives.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    MAX_T = 1;
    // One generator for all random and planted problems, so the same problems are drawn on every
    // run.
    std::mt19937 rng(20261214);
    std::printf("placement search at MAX_T = %d; climb: swap hill climbing in the same wall time\n\n", MAX_T);
    printHeader();

    // Sizes stay small because bruteForce tries every assignment: 10 ranks already mean 10! =
    // 3,628,800 of them; two problems are drawn at each size.
    for (int n : {6, 8, 10}) {
        for (int round = 0; round < 2; ++round) {
            // The optimum starts at 0 and is set from bruteForce before measure divides by it.
            Problem problem{"random", placement_problems::randomMatrix(n, 1.0, 100.0, rng),
                            placement_problems::randomMatrix(n, 1.0, 50.0, rng), 0};
            problem.optimum = placement_problems::bruteForce(problem.appGraph, problem.topGraph).cost;
            measure(problem);
        }
    }
    // Four groups of 3, 4 and 5 give 12, 16 and 20 ranks, whose optimum comes from the
    // construction rather than bruteForce.
    for (const std::vector<int>& groups : std::vector<std::vector<int>>{{3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}}) {
        const auto planted = placement_problems::plantedClusters(groups, 1.0, rng);
        measure({"planted clusters", planted.appGraph, planted.topGraph, planted.optimum});
    }

    // Without an argument the instances are looked for in ../shared/qap relative to the working
    // directory; a missing directory gives no rows.
    const boost::filesystem::path dir = argc > 1 ? argv[1] : "../shared/qap";
    for (const auto& dat : instances(dir)) {
        if (const auto problem = readInstance(dat))
            measure(*problem);
        else
            std::printf("%-22s unreadable, or its companion's permutation does not cost the optimum\n",
                        dat.filename().string().c_str());
    }
    return 0;
}
