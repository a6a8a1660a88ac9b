#include "placement/search_globals.h"

#include <cmath>
#include <limits>
#include <utility>

int MAX_T = 0;
double BASE = 0;
double OPT = 0;
long NUM_NODES_EXPANDED = 0;
long NUM_NODES_GENERATED = 0;
long CUR_MEM = 0;
long CUR_MAX_MEM = 0;

std::vector<int> solution;
std::vector<double> h;
std::vector<double> totv;
boost::multi_array<int, 2> from_best_index;
boost::multi_array<int, 2> to_best_index;
boost::multi_array<int, 2> frm_lrg_wgt_idx;
boost::multi_array<int, 2> to_lrg_wgt_idx;
boost::multi_array<double, 2> comm_with_iplus;
boost::multi_array<double, 2> comm_with_iminus;
boost::multi_array<double, 2> tov;

namespace placement {

std::size_t commonSquareSize(const Matrix& appGraph, const Matrix& topGraph)
{
    const std::size_t n = appGraph.shape()[0];
    if (n == 0 || appGraph.shape()[1] != n || topGraph.shape()[0] != n || topGraph.shape()[1] != n)
        return 0;
    return n;
}

namespace {

template <typename T>
bool hasShape(const boost::multi_array<T, 2>& table, std::size_t rows, std::size_t columns)
{
    return table.shape()[0] == rows && table.shape()[1] == columns;
}

// Emptied, then sized afresh with every entry 0.
template <typename T>
void resetTable(boost::multi_array<T, 2>& table, std::size_t rows, std::size_t columns)
{
    table.resize(boost::extents[0][0]);
    table.resize(boost::extents[rows][columns]);
}

void resetVector(std::vector<double>& values, std::size_t size)
{
    values.clear();
    values.resize(size, 0.0);
}

// The exchange sort of the index tables: each pass t swaps v[t] with every
// earlier value that belongs after it, carrying the indexes along. Not
// stable; rows with ties come out in the order these swaps give, and a NaN
// never moves by comparison.
void exchangeSort(std::vector<double>& values, std::vector<int>& indexes, bool ascending)
{
    for (std::size_t t = 1; t < values.size(); ++t) {
        for (std::size_t k = 0; k < t; ++k) {
            const bool swap = ascending ? values[k] > values[t] : values[t] > values[k];
            if (!swap)
                continue;
            std::swap(values[k], values[t]);
            std::swap(indexes[k], indexes[t]);
        }
    }
}

// Row i of an index table: the n - 1 indexes j other than i, sorted by
// value(j); the last column stays 0.
template <typename ValueOf>
void fillIndexRow(boost::multi_array<int, 2>& table, int i, int n, bool ascending, ValueOf value)
{
    std::vector<double> values;
    std::vector<int> indexes;
    for (int j = 0; j < n; ++j) {
        if (j == i)
            continue;
        values.push_back(value(j));
        indexes.push_back(j);
    }
    exchangeSort(values, indexes, ascending);
    for (std::size_t k = 0; k < indexes.size(); ++k)
        table[i][k] = indexes[k];
}

// The smallest latency between two different hosts, zeros included and NaNs
// passed over; the largest double when there is none.
double smallestLatency(const Matrix& topGraph, int n)
{
    double c = std::numeric_limits<double>::max();
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
            if (j != k && !std::isnan(topGraph[j][k]) && topGraph[j][k] < c)
                c = topGraph[j][k];
    return c;
}

}  // namespace

bool tablesSizedFor(std::size_t n)
{
    return n >= 1 && h.size() == n + 1 && totv.size() == n + 1 && hasShape(from_best_index, n, n)
           && hasShape(to_best_index, n, n) && hasShape(frm_lrg_wgt_idx, n, n) && hasShape(to_lrg_wgt_idx, n, n)
           && hasShape(comm_with_iplus, n, n) && hasShape(comm_with_iminus, n, n) && hasShape(tov, n + 1, n + 1);
}

void buildTables(const Matrix& appGraph, const Matrix& topGraph)
{
    initFromIndexes(appGraph, topGraph);
    initToIndexes(appGraph, topGraph);
    initCommBounds(appGraph, topGraph);
    initTotals(appGraph, topGraph);
}

}  // namespace placement

using placement::commonSquareSize;

namespace placement {
namespace {

// One pair of index tables: hosts by latency (nearest first) and ranks by
// volume (largest first), from each host or rank (`outgoing`) or to it.
void fillIndexTables(const Matrix& appGraph, const Matrix& topGraph, bool outgoing,
                     boost::multi_array<int, 2>& hosts, boost::multi_array<int, 2>& ranks)
{
    const int n = static_cast<int>(commonSquareSize(appGraph, topGraph));
    resetTable(hosts, n, n);
    resetTable(ranks, n, n);
    for (int i = 0; i < n; ++i) {
        fillIndexRow(hosts, i, n, true, [&](int j) { return outgoing ? topGraph[i][j] : topGraph[j][i]; });
        fillIndexRow(ranks, i, n, false, [&](int j) { return outgoing ? appGraph[i][j] : appGraph[j][i]; });
    }
}

}  // namespace
}  // namespace placement

void initFromIndexes(const boost::multi_array<double, 2>& appGraph, const boost::multi_array<double, 2>& topGraph)
{
    placement::fillIndexTables(appGraph, topGraph, true, from_best_index, frm_lrg_wgt_idx);
}

void initToIndexes(const boost::multi_array<double, 2>& appGraph, const boost::multi_array<double, 2>& topGraph)
{
    placement::fillIndexTables(appGraph, topGraph, false, to_best_index, to_lrg_wgt_idx);
}

void initCommBounds(const boost::multi_array<double, 2>& appGraph, const boost::multi_array<double, 2>& topGraph)
{
    const int n = static_cast<int>(commonSquareSize(appGraph, topGraph));
    placement::resetTable(comm_with_iplus, n, n);
    placement::resetTable(comm_with_iminus, n, n);
    placement::resetVector(h, n == 0 ? 0 : n + 1);
    for (int i = 0; i < n; ++i) {
        for (int l = n - 2; l >= i; --l)
            comm_with_iplus[i][l] = comm_with_iplus[i][l + 1] + appGraph[i][l + 1];
        for (int l = 0; l < i; ++l)
            comm_with_iminus[i][l + 1] = comm_with_iminus[i][l] + appGraph[i][l];
    }
    if (n < 2)
        return;

    // Every unit of volume between two different hosts costs at least c.
    const double c = placement::smallestLatency(topGraph, n);
    double volume = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j)
                volume += appGraph[i][j];
    h[0] = c * volume;
    for (int d = 1; d <= n - 2; ++d) {
        double remaining = 0;
        for (int k = 0; k < d; ++k)
            remaining += comm_with_iplus[k][d - 1];
        for (int m = d; m < n; ++m)
            remaining += comm_with_iplus[m][m] + comm_with_iminus[m][m];
        h[d] = c * remaining;
    }
}

void initTotals(const boost::multi_array<double, 2>& appGraph, const boost::multi_array<double, 2>& topGraph)
{
    int n = static_cast<int>(commonSquareSize(appGraph, topGraph));
    // The totals read comm_with_iplus: without it they stay empty.
    if (!placement::hasShape(comm_with_iplus, n, n))
        n = 0;
    placement::resetTable(tov, n == 0 ? 0 : n + 1, n == 0 ? 0 : n + 1);
    placement::resetVector(totv, n == 0 ? 0 : n + 1);
    for (int i = 0; i < n; ++i)
        for (int k = n - 1; k >= i + 1; --k)
            tov[i][k] = tov[i][k + 1] + appGraph[k][i];
    for (int k = n - 1; k >= 0; --k)
        totv[k] = totv[k + 1] + comm_with_iplus[k][k] + tov[k][k + 1];
}
