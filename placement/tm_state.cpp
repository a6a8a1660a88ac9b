#include "placement/tm_state.h"

#include "placement/search_globals.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

// The placed ranks and the free hosts of a state, or of its child for
// `extraHost` (the next rank placed there) when that is not negative.
struct View {
    const TMState& state;
    int extraHost;

    int placed() const { return state.depth + (extraHost >= 0 ? 1 : 0); }
    int hostOf(int rank) const { return rank < state.depth ? state.assignment[rank] : extraHost; }
    bool isFree(int host) const { return !state.chosen[host] && host != extraHost; }
};

// The next free host in the first n - 1 entries of an index table row,
// from position `pos` on (advanced past it); -1 when none is left.
int nextFreeHost(const View& view, const int* row, int n, int& pos)
{
    while (pos < n - 1) {
        const int host = row[pos++];
        if (view.isFree(host))
            return host;
    }
    return -1;
}

int firstFreeHost(const View& view, const int* row, int n)
{
    int pos = 0;
    return nextFreeHost(view, row, n, pos);
}

const int* row(const boost::multi_array<int, 2>& table, int i)
{
    return table.data() + static_cast<std::size_t>(i) * table.shape()[1];
}

// latency(a, b): the latency from host a to host b.
struct Latency {
    const double* data;
    int n;
    double operator()(int from, int to) const { return data[static_cast<std::size_t>(from) * n + to]; }
};

// The smallest latency from a free host to the first other free host of its
// row in `table` (`outgoing`: from it, else to it); the largest double when
// no free host has another free host in its row.
double minFreeToFree(const View& view, const boost::multi_array<int, 2>& table, const Latency& latency, bool outgoing)
{
    const int n = view.state.n;
    double best = kLargest;
    for (int i = 0; i < n; ++i) {
        if (!view.isFree(i))
            continue;
        const int f = firstFreeHost(view, row(table, i), n);
        if (f < 0)
            continue;
        const double value = outgoing ? latency(i, f) : latency(f, i);
        if (value < best)
            best = value;
    }
    return best;
}

// The smallest latency from (or to) a free host to its nearest host.
double minFreeToNearest(const TMState& state, const boost::multi_array<int, 2>& table, const Latency& latency,
                        bool outgoing)
{
    double best = kLargest;
    for (int i = 0; i < state.n; ++i) {
        if (state.chosen[i])
            continue;
        const int nearest = table[i][0];
        const double value = outgoing ? latency(i, nearest) : latency(nearest, i);
        if (value < best)
            best = value;
    }
    return best;
}

// The walk of ComputeHn3 along one rank's row of a volume index table:
// each entry r whose `chosen` entry is 0 is paired with the next free host
// f along the host's row of a latency index table, and cost(r, f) summed.
template <typename Cost>
double pairedWalk(const TMState& state, const int* rankRow, const int* hostRow, Cost cost)
{
    const View view{state, -1};
    double sum = 0;
    int pos = 0;
    for (int e = 0; e < state.n - 1; ++e) {
        const int r = rankRow[e];
        if (state.chosen[r])
            continue;
        const int f = nextFreeHost(view, hostRow, state.n, pos);
        if (f < 0)
            break;
        sum += cost(r, f);
    }
    return sum;
}

// The weighted walk of GetMinEstUnChosenF/T along one index table row:
// weights[j] times the latency to the j-th free host met, summed as an int.
template <typename LatencyTo>
int weightedWalk(const View& view, const std::vector<int>& weights, int count, const int* tableRow, int cap,
                 LatencyTo latencyTo)
{
    const int n = view.state.n;
    int sum = 0;
    std::size_t added = 0;
    for (int pos = 0; pos < n - 1 && static_cast<long>(added) < count && added < weights.size(); ++pos) {
        const int host = tableRow[pos];
        if (!view.isFree(host))
            continue;
        const double total = sum + weights[added] * latencyTo(host);
        ++added;
        if (std::isnan(total) || total >= 2147483648.0)
            return cap;
        sum = total <= static_cast<double>(INT_MIN) ? INT_MIN : static_cast<int>(total);
        if (sum > cap)
            return cap;
    }
    return sum;
}

}  // namespace

TMState::TMState(const boost::multi_array<double, 2>* appGraph, const boost::multi_array<double, 2>* topGraph, int k)
    : TMState(appGraph, topGraph, nullptr, nullptr)
{
    // Constructed already: should the second array fail, the destructor
    // frees the first.
    ownsArrays_ = true;
    assignment = k != 0 ? new int[k] : nullptr;
    chosen = new char[n];
}

TMState::TMState(const boost::multi_array<double, 2>* appGraph, const boost::multi_array<double, 2>* topGraph,
                 int* assignmentStorage, char* chosenStorage)
    : assignment(assignmentStorage),
      chosen(chosenStorage),
      depth(0),
      n(static_cast<int>(appGraph->shape()[0])),
      m(static_cast<int>(topGraph->shape()[0])),
      appGraph(appGraph),
      topGraph(topGraph),
      gn(0),
      hn(0),
      fn(0),
      ownsArrays_(false)
{
}

TMState::~TMState()
{
    if (!ownsArrays_)
        return;
    delete[] assignment;
    delete[] chosen;
}

void TMState::Initialize()
{
    std::memset(chosen, 0, n);
    gn = 0;
    depth = 0;
    hn = fn = h.empty() ? 0 : h[0];
}

TMState* TMState::GetNewChild(int host)
{
    auto child = std::make_unique<TMState>(appGraph, topGraph, depth + 1);
    fillChild(*child, host, gn, 0);
    child->updateGn();
    child->hn = childEstimate(host, std::numeric_limits<double>::infinity());
    child->fn = childPriority(child->gn, child->hn);
    return child.release();
}

void TMState::fillChild(TMState& child, int host, double childGn, double childHn) const
{
    std::copy(assignment, assignment + depth, child.assignment);
    std::memcpy(child.chosen, chosen, n);
    child.depth = depth + 1;
    child.assignment[depth] = host;
    child.chosen[host] = 1;
    child.gn = childGn;
    child.hn = childHn;
    child.fn = childPriority(childGn, childHn);
}

double TMState::childPriority(double childGn, double childHn) const
{
    const double f = childGn + childHn;
    if (std::isnan(f))
        return fn;
    return std::max(f, fn);
}

double TMState::costWithEarlier(int d, int p) const
{
    const double* volume = appGraph->data();
    const Latency latency{topGraph->data(), m};
    double cost = 0;
    for (int k = 0; k < d; ++k) {
        const int q = assignment[k];
        cost += volume[static_cast<std::size_t>(d) * n + k] * latency(p, q)
                + volume[static_cast<std::size_t>(k) * n + d] * latency(q, p);
    }
    return cost;
}

void TMState::updateGn()
{
    const int d = depth - 1;
    gn += costWithEarlier(d, assignment[d]);
}

double TMState::placementCost(int host) const
{
    return costWithEarlier(depth, host);
}

double TMState::childEstimate(int host, double cutoff) const
{
    ChildEstimator estimator;
    estimator.reset(*this);
    return estimator.estimate(host, cutoff);
}

void TMState::saveGoal() const
{
    std::copy(assignment, assignment + depth, solution.begin());
}

void TMState::print() const
{
    std::puts("---------------");
    for (int i = 0; i < depth; ++i)
        std::printf("%d ", assignment[i]);
    std::printf("\ngn: %f, hn: %f, fn: %f\n", gn, hn, fn);
}

double TMState::ComputeHn0() const
{
    return complete() ? 0 : h[depth];
}

double TMState::ComputeHn00() const
{
    // The completion term of a complete state would place a rank that does
    // not exist; a complete state has nothing left to cost.
    return 0;
}

double TMState::ComputeHn1(double cutoff) const
{
    if (complete())
        return 0;
    const Latency latency{topGraph->data(), m};
    double sum = 0;
    for (int i = 0; i < depth; ++i) {
        const int q = assignment[i];
        sum += comm_with_iplus[i][depth - 1] * latency(q, from_best_index[q][0])
               + tov[i][depth] * latency(to_best_index[q][0], q);
        if (sum >= cutoff)
            return cutoff;
    }
    return sum + totv[depth] * std::max(getFromMinUnChosen(), getToMinUnChosen());
}

double TMState::ComputeHn2(double cutoff) const
{
    return childEstimate(-1, cutoff);
}

void ChildEstimator::reset(const TMState& parent)
{
    parent_ = &parent;
    const int n = parent.n;
    for (auto* table : {&fromFirst_, &fromSecond_, &toFirst_, &toSecond_})
        table->assign(n, -1);
    const View view{parent, -1};
    for (int x = 0; x < n; ++x) {
        int pos = 0;
        fromFirst_[x] = nextFreeHost(view, row(from_best_index, x), n, pos);
        fromSecond_[x] = fromFirst_[x] < 0 ? -1 : nextFreeHost(view, row(from_best_index, x), n, pos);
        pos = 0;
        toFirst_[x] = nextFreeHost(view, row(to_best_index, x), n, pos);
        toSecond_[x] = toFirst_[x] < 0 ? -1 : nextFreeHost(view, row(to_best_index, x), n, pos);
    }
}

int ChildEstimator::nearest(const std::vector<int>& first, const std::vector<int>& second, int x, int host) const
{
    // The child has taken `host` as well: then the next free one.
    return first[x] == host && host >= 0 ? second[x] : first[x];
}

double ChildEstimator::estimate(int host, double cutoff) const
{
    const TMState& parent = *parent_;
    const View view{parent, host};
    const int d = view.placed();
    if (d == parent.m)
        return 0;
    const Latency latency{parent.topGraph->data(), parent.m};
    // Read along columns d - 1 and d of the sums, row by row (column d - 1
    // only below d, where d is at least 1).
    const double* sentOn = comm_with_iplus.data();
    const double* receivedOn = tov.data();
    const std::size_t sentStride = comm_with_iplus.shape()[1];
    const std::size_t receivedStride = tov.shape()[1];
    double sum = 0;
    for (int i = 0; i < d; ++i) {
        const int q = view.hostOf(i);
        const int nearestFrom = nearest(fromFirst_, fromSecond_, q, host);
        const int nearestTo = nearest(toFirst_, toSecond_, q, host);
        sum += sentOn[i * sentStride + (d - 1)] * (nearestFrom < 0 ? kLargest : latency(q, nearestFrom))
               + receivedOn[i * receivedStride + d] * (nearestTo < 0 ? kLargest : latency(nearestTo, q));
        if (sum >= cutoff)
            return cutoff;
    }
    // The smallest latency between two free hosts of the child.
    double closest = kLargest;
    for (int x = 0; x < parent.n; ++x) {
        if (!view.isFree(x))
            continue;
        const int f = nearest(fromFirst_, fromSecond_, x, host);
        if (f >= 0 && latency(x, f) < closest)
            closest = latency(x, f);
    }
    return sum + totv[d] * closest;
}

double TMState::ComputeHn3(double cutoff) const
{
    if (complete())
        return 0;
    const Latency latency{topGraph->data(), m};
    double sum = 0;
    for (int i = 0; i < depth && n >= 2; ++i) {
        const int q = assignment[i];
        const double* volume = appGraph->data();
        sum += pairedWalk(*this, row(frm_lrg_wgt_idx, i), row(from_best_index, q),
                          [&](int r, int f) { return volume[static_cast<std::size_t>(i) * n + r] * latency(q, f); });
        sum += pairedWalk(*this, row(to_lrg_wgt_idx, i), row(to_best_index, q),
                          [&](int r, int f) { return volume[static_cast<std::size_t>(r) * n + i] * latency(f, q); });
        if (sum >= cutoff)
            return cutoff;
    }
    return sum + totv[depth] * getFromMinUnChosenUnChosen();
}

double TMState::getFromMinUnChosen() const
{
    return minFreeToNearest(*this, from_best_index, Latency{topGraph->data(), m}, true);
}

double TMState::getToMinUnChosen() const
{
    return minFreeToNearest(*this, to_best_index, Latency{topGraph->data(), m}, false);
}

double TMState::getFromMinUnChosenUnChosen() const
{
    return minFreeToFree(View{*this, -1}, from_best_index, Latency{topGraph->data(), m}, true);
}

double TMState::getToMinUnChosenUnChosen() const
{
    return minFreeToFree(View{*this, -1}, to_best_index, Latency{topGraph->data(), m}, false);
}

int TMState::GetMinEstUnChosenF(std::vector<int> weights, int count, int host, int cap) const
{
    return weightedEstimate(weights, count, host, cap, true);
}

int TMState::GetMinEstUnChosenT(std::vector<int> weights, int count, int host, int cap) const
{
    return weightedEstimate(weights, count, host, cap, false);
}

int TMState::weightedEstimate(const std::vector<int>& weights, int count, int host, int cap, bool outgoing) const
{
    if (n < 2)
        return 0;
    const Latency latency{topGraph->data(), m};
    return weightedWalk(View{*this, -1}, weights, count, row(outgoing ? from_best_index : to_best_index, host), cap,
                        [&](int p) { return outgoing ? latency(host, p) : latency(p, host); });
}

int TMState::minWeightedEstimate(const std::vector<int>& weights, int count, bool outgoing) const
{
    int result = 2147483647;
    for (int i = 0; i < n; ++i)
        if (!chosen[i])
            result = weightedEstimate(weights, count, i, result, outgoing);
    return result;
}

int TMState::GetMinEstUnChosenF(std::vector<int> weights, int count) const
{
    return minWeightedEstimate(weights, count, true);
}

int TMState::GetMinEstUnChosenT(std::vector<int> weights, int count) const
{
    return minWeightedEstimate(weights, count, false);
}
