#pragma once
// One partial assignment of the placement search: ranks 0 to depth - 1
// placed on hosts, the cost of that part, an estimate of the cost still to
// come and the state's priority.
#include <boost/multi_array.hpp>

#include <vector>

class TMState {
public:
    // `k` entries of assignment (none when 0); `chosen` is sized for the
    // rank count and not cleared.
    TMState(const boost::multi_array<double, 2>* appGraph, const boost::multi_array<double, 2>* topGraph, int k);
    // A state whose arrays (room for `k` and for the rank count) belong to
    // the caller and outlive it.
    TMState(const boost::multi_array<double, 2>* appGraph, const boost::multi_array<double, 2>* topGraph,
            int* assignmentStorage, char* chosenStorage);
    ~TMState();
    TMState(const TMState&) = delete;
    TMState& operator=(const TMState&) = delete;

    // The root: nothing placed, gn 0, hn = fn = h[0].
    void Initialize();
    // A new state that places the next rank on `host`.
    TMState* GetNewChild(int host);
    // Adds the cost between the rank placed last and every earlier rank.
    void updateGn();
    // The placed part of assignment becomes `solution` (sized for it).
    void saveGoal() const;
    void print() const;

    // The estimate family. They read the bound tables, which must be built
    // for this state's matrices. A complete state has nothing left: 0.
    double ComputeHn0() const;
    double ComputeHn00() const;
    double ComputeHn1(double cutoff) const;
    double ComputeHn2(double cutoff) const;
    double ComputeHn3(double cutoff) const;
    double getFromMinUnChosen() const;
    double getToMinUnChosen() const;
    double getFromMinUnChosenUnChosen() const;
    double getToMinUnChosenUnChosen() const;
    int GetMinEstUnChosenF(std::vector<int> weights, int count, int host, int cap) const;
    int GetMinEstUnChosenF(std::vector<int> weights, int count) const;
    int GetMinEstUnChosenT(std::vector<int> weights, int count, int host, int cap) const;
    int GetMinEstUnChosenT(std::vector<int> weights, int count) const;

    // What the search needs of a child before it decides to keep it, read
    // from this state without making the child:
    // the cost that placing the next rank on `host` adds to gn,
    double placementCost(int host) const;
    // the child's estimate: 0 when the child is complete, else ComputeHn2 of
    // the child with this cutoff,
    double childEstimate(int host, double cutoff) const;
    // and the child's priority, never below this state's.
    double childPriority(double childGn, double childHn) const;
    // Makes `child` (same matrices, room for depth + 1 ranks) the child for
    // `host` with the given cost and estimate.
    void fillChild(TMState& child, int host, double childGn, double childHn) const;

    bool complete() const { return depth == m; }

    int* assignment;
    char* chosen;
    int depth;
    int n;
    int m;
    const boost::multi_array<double, 2>* appGraph;
    const boost::multi_array<double, 2>* topGraph;
    double gn;
    double hn;
    double fn;

private:
    bool ownsArrays_ = true;

    // The cost between rank d on host p and ranks 0 to d - 1 where
    // assignment puts them.
    double costWithEarlier(int d, int p) const;
    // GetMinEstUnChosenF (`outgoing`) or T, four- and two-argument forms.
    int weightedEstimate(const std::vector<int>& weights, int count, int host, int cap, bool outgoing) const;
    int minWeightedEstimate(const std::vector<int>& weights, int count, bool outgoing) const;
};

// ComputeHn2 of the children of one state, read from that state: the free
// hosts nearest to each host are found once, then each child's estimate
// takes O(n). Reused from state to state.
class ChildEstimator {
public:
    // Prepares the estimates of the children of `parent`, which must stay
    // as it is while they are asked for.
    void reset(const TMState& parent);
    // ComputeHn2 of the child that places the next rank on `host` (0 when
    // that child is complete); with `host` -1, ComputeHn2 of the parent.
    double estimate(int host, double cutoff) const;

private:
    // Of the parent's free hosts, the first and the second along each
    // host's row of from_best_index and to_best_index; -1 when none.
    int nearest(const std::vector<int>& first, const std::vector<int>& second, int x, int host) const;

    const TMState* parent_ = nullptr;
    std::vector<int> fromFirst_, fromSecond_, toFirst_, toSecond_;
};
