/*
 * Builds n-by-n matrices of rank-to-rank volume (appGraph) and host-to-host latency (topGraph),
 * and scores a mapping from rank to host as the sum of volume times latency over ordered pairs.
 * bruteForce finds the least such sum by depth-first enumeration of every permutation, adding each
 * rank's share of the cost as it is placed. plantedClusters and ringOnInterleavedClusters build
 * structured instances, and the former also returns the cost of its planted answer.
 */
#include "tests/support/placement_problems.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace placement_problems {

Matrix makeMatrix(const std::vector<std::vector<double>>& rows)
{
    // The size is the number of rows. Longer rows are cut at that size, and entries that shorter
    // rows do not reach stay 0.
    Matrix m(boost::extents[rows.size()][rows.size()]);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size() && j < rows.size(); ++j)
            m[i][j] = rows[i][j];
    return m;
}

namespace {

template <typename Draw>
Matrix offDiagonal(int n, Draw draw)
{
    Matrix m(boost::extents[n][n]);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m[i][j] = i == j ? 0.0 : draw();
    return m;
}

}  // namespace

Matrix randomMatrix(int n, const std::vector<double>& values, std::mt19937& rng)
{
    std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
    // Each off-diagonal entry is drawn on its own, so the matrix is generally not symmetric.
    return offDiagonal(n, [&] { return values[pick(rng)]; });
}

Matrix randomMatrix(int n, double low, double high, std::mt19937& rng)
{
    std::uniform_real_distribution<double> value(low, high);
    return offDiagonal(n, [&] { return value(rng); });
}

double assignmentCost(const Matrix& appGraph, const Matrix& topGraph, const std::vector<int>& mapping)
{
    double cost = 0;
    // For example, with app[0][1]=5, app[1][0]=3 and mapping {1,0}, the cost is 5*top[1][0] +
    // 3*top[0][1].
    for (std::size_t i = 0; i < mapping.size(); ++i)
        for (std::size_t j = 0; j < mapping.size(); ++j)
            if (i != j)
                cost += appGraph[i][j] * topGraph[mapping[i]][mapping[j]];
    return cost;
}

namespace {

// Places rank `depth` on every free host in turn, carrying the cost of the
// ranks placed so far.
class Enumeration {
public:
    Enumeration(const Matrix& appGraph, const Matrix& topGraph)
        : n_(static_cast<int>(appGraph.shape()[0])),
          volume_(appGraph.data()),
          latency_(topGraph.data()),
          mapping_(n_),
          used_(n_, false)
    {
        // Starting at infinity lets the first complete mapping become the best. With n = 0 the
        // result is cost 0 and an empty mapping.
        best_.cost = std::numeric_limits<double>::infinity();
    }

    Optimum run()
    {
        place(0, 0.0);
        return best_;
    }

private:
    void place(int depth, double cost)
    {
        // With the strict <, ties keep the first optimum found, in the order in which hosts are
        // tried.
        if (depth == n_) {
            if (cost < best_.cost)
                best_ = Optimum{cost, mapping_};
            return;
        }
        for (int host = 0; host < n_; ++host) {
            if (used_[host])
                continue;
            double added = 0;
            // Only the pairs between the new rank and the ranks already placed are added, in both
            // directions. Each pair is therefore counted once, when its later rank is placed, and
            // a full mapping's cost equals assignmentCost.
            for (int k = 0; k < depth; ++k)
                added += volume_[depth * n_ + k] * latency_[host * n_ + mapping_[k]]
                         + volume_[k * n_ + depth] * latency_[mapping_[k] * n_ + host];
            used_[host] = true;
            mapping_[depth] = host;
            place(depth + 1, cost + added);
            // The host is freed after the recursion so that the next branch may use it.
            used_[host] = false;
        }
    }

    int n_;
    const double* volume_;
    const double* latency_;
    std::vector<int> mapping_;
    std::vector<bool> used_;
    Optimum best_;
};

}  // namespace

Optimum bruteForce(const Matrix& appGraph, const Matrix& topGraph)
{
    return Enumeration(appGraph, topGraph).run();
}

bool isPermutation(const std::vector<int>& mapping, int n)
{
    std::vector<int> sorted = mapping;
    // Sorting and comparing with 0..n-1 rejects a duplicate, a value out of range and a wrong
    // length. {2,0,1} with n = 3 passes.
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> identity(n);
    std::iota(identity.begin(), identity.end(), 0);
    return sorted == identity;
}

PlantedProblem plantedClusters(const std::vector<int>& groupSizes, double near, std::mt19937& rng)
{
    const int n = std::accumulate(groupSizes.begin(), groupSizes.end(), 0);
    std::vector<int> group;
    for (std::size_t g = 0; g < groupSizes.size(); ++g)
        group.insert(group.end(), groupSizes[g], static_cast<int>(g));
    // Rank r belongs to group group[rankSlot[r]]; host p to cluster group[hostSlot[p]].
    std::vector<int> rankSlot(n), hostSlot(n);
    std::iota(rankSlot.begin(), rankSlot.end(), 0);
    std::iota(hostSlot.begin(), hostSlot.end(), 0);
    std::shuffle(rankSlot.begin(), rankSlot.end(), rng);
    std::shuffle(hostSlot.begin(), hostSlot.end(), rng);

    std::uniform_real_distribution<double> volume(1.0, 100.0);
    // A latency across clusters lies in [2*near, 10*near), at least twice a latency inside a
    // cluster.
    std::uniform_real_distribution<double> far(2.0 * near, 10.0 * near);
    PlantedProblem problem{Matrix(boost::extents[n][n]), Matrix(boost::extents[n][n]), 0};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i == j)
                continue;
            if (group[rankSlot[i]] == group[rankSlot[j]]) {
                problem.appGraph[i][j] = volume(rng);
                // The optimum is the sum of volume times near over talking pairs, which each group
                // placed on the cluster of the same index achieves. For a positive near, no
                // talking pair can cost less than that.
                problem.optimum += problem.appGraph[i][j] * near;
            }
            // A latency across clusters is drawn per ordered pair, so topGraph is not symmetric
            // there.
            problem.topGraph[i][j] = group[hostSlot[i]] == group[hostSlot[j]] ? near : far(rng);
        }
    }
    return problem;
}

Problem ringOnInterleavedClusters(int n, int clusters)
{
    Problem problem{Matrix(boost::extents[n][n]), Matrix(boost::extents[n][n])};
    for (int i = 0; i < n; ++i) {
        // The ring includes the edge from n-1 back to 0. With n = 2 both writes set the same pair.
        problem.appGraph[i][(i + 1) % n] = 1000;
        problem.appGraph[(i + 1) % n][i] = 1000;
    }
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q)
            if (p != q)
                problem.topGraph[p][q] = p % clusters == q % clusters ? 1.5 : 12.0;
    return problem;
}

}  // namespace placement_problems
