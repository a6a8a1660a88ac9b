#pragma once
// Placement problems with known answers, for the placement tests (the search
// benchmark takes them from here too): random and clustered matrices, the
// cost of an assignment, and the optimum by trying every assignment.
#include <boost/multi_array.hpp>

#include <random>
#include <vector>

namespace placement_problems {

using Matrix = boost::multi_array<double, 2>;

Matrix makeMatrix(const std::vector<std::vector<double>>& rows);

// n by n, every entry off the diagonal drawn from `values` with equal
// chance, the diagonal 0.
Matrix randomMatrix(int n, const std::vector<double>& values, std::mt19937& rng);
// The same with entries uniform in [low, high).
Matrix randomMatrix(int n, double low, double high, std::mt19937& rng);

// Sum over ordered pairs of different ranks i, j of
// appGraph[i][j] * topGraph[mapping[i]][mapping[j]].
double assignmentCost(const Matrix& appGraph, const Matrix& topGraph, const std::vector<int>& mapping);

struct Optimum {
    double cost = 0;
    std::vector<int> mapping;
};

// Every one of the n! assignments tried.
Optimum bruteForce(const Matrix& appGraph, const Matrix& topGraph);

// True when `mapping` holds each of 0 to n - 1 once.
bool isPermutation(const std::vector<int>& mapping, int n);

// Ranks in groups that talk only among themselves, hosts in clusters of
// the same sizes with latency `near` inside a cluster and more across:
// the optimum puts each group on one cluster. Ranks and hosts are shuffled.
struct PlantedProblem {
    Matrix appGraph;
    Matrix topGraph;
    double optimum = 0;
};
PlantedProblem plantedClusters(const std::vector<int>& groupSizes, double near, std::mt19937& rng);

// n ranks talking in a ring (1000 each way between neighbours), n hosts in
// `clusters` clusters (1.5 inside a cluster, 12 across), host p in cluster
// p % clusters: the identity crosses clusters at every step, and the search
// has far to go. Its optimum is not known.
struct Problem {
    Matrix appGraph;
    Matrix topGraph;
};
Problem ringOnInterleavedClusters(int n, int clusters);

}  // namespace placement_problems
