#include "stats/native_algo.h"

#include "stats/native_analysis_helpers.h"

#include <algorithm>
#include <cmath>

namespace stats {
namespace native {
namespace algo {

namespace {

using Operation = Aggregator::Operation;

// Operation::operator< counts costs within DBL_EPSILON of each other as
// equal, which is not transitive, and costs that are not a number compare
// equal to everything. std::sort may run out of its range under such an
// order, so: costs that are not a number go to the back first, and the rest
// is merge-sorted, which only ever compares elements inside its range and
// gives the exact order wherever the comparison is consistent. The records
// themselves are not moved: an aggregated operation lists every rank.
void sortByFallingCost(std::vector<Operation*>& operations)
{
    const auto numbers = std::stable_partition(operations.begin(), operations.end(),
                                               [](const Operation* operation) { return !std::isnan(operation->cost); });
    std::stable_sort(operations.begin(), numbers, [](const Operation* a, const Operation* b) { return *b < *a; });
}

} // namespace

void Aggregator::add(const Storage::Rank& rank)
{
    for (const auto& function : rank.functions) {
        const auto& theirs = function.second;
        const auto entry = try_emplace(function.first);
        auto& mine = entry.first->second;
        if (entry.second) {
            mine.volume = theirs.volume;
            mine.calls = theirs.calls;
            mine.timing = theirs.timing;
            continue;
        }
        mine.addFigures(theirs);
    }
    merge_.add(rank);
}

std::vector<Operation> Aggregator::getTopOperations(unsigned long, double threshold) const
{
    std::vector<Operation> operations = merge_.operations();
    for (const auto& entry : *this)
        operations.insert(operations.end(), entry.second.operations.begin(), entry.second.operations.end());
    std::vector<Operation*> order;
    order.reserve(operations.size());
    for (Operation& operation : operations) {
        order.push_back(&operation);
    }
    sortByFallingCost(order);
    // A cost or threshold that is not a number stops the removal.
    while (!order.empty() && threshold > order.back()->cost) {
        order.pop_back();
    }
    // The records move into place: an operation of many ranks lists each.
    std::vector<Operation> result;
    result.reserve(order.size());
    for (Operation* operation : order) {
        result.push_back(std::move(*operation));
    }
    return result;
}

namespace {

using Rank = Storage::Rank;
using stats::algo::FuncTransferInfo;
using stats::algo::TransferInfo;

// The ranks by id, null where a rank is missing; the first fifth of the
// progress.
std::vector<const Rank*> rankTable(const Collection& collection, Progress& progress)
{
    const auto& ranks = collection.native.ranks;
    std::vector<const Rank*> table(ranks.size(), nullptr);
    unsigned long entered = 0;
    for (const Rank& rank : ranks) {
        if (rank.id < table.size())
            table[rank.id] = &rank;
        progress.report(0.0f, 0.2f, ++entered, table.size());
    }
    return table;
}

// What `rank` sent to `destination`, added to the record.
void addTransfer(TransferInfo& record, const Rank* rank, unsigned long destination)
{
    if (!rank)
        return;
    const auto found = rank->transfers.find(destination);
    if (found == rank->transfers.end())
        return;
    record.volume += found->second.first;
    record.count = addCalls(record.count, found->second.second);
}

void addToTotal(TransferInfo& total, const TransferInfo& record)
{
    total.volume += record.volume;
    total.count = addCalls(total.count, record.count);
}

using TransferList = std::vector<TransferInfo>;

// The frame of the pair and per-rank lists: `records` zero records, filled
// row by row (rank by rank) by `fillRow`, which returns where the next row
// starts; their sums added to `total`, whose from and to become n; the list
// sorted by falling volume, then by `from` and `to`.
template <class FillRow>
bool buildTransferList(TransferList& list, TransferInfo& total, const Collection& collection,
                       helpers::OperationCallbacks* callbacks, std::size_t records, FillRow fillRow)
{
    Progress progress(callbacks);
    const auto table = rankTable(collection, progress);
    const auto n = table.size();
    total.from = total.to = n;

    list.assign(records, TransferInfo{});
    auto row = list.begin();
    for (unsigned long i = 0; i < n; ++i) {
        const auto next = fillRow(table, i, row);
        for (; row != next; ++row)
            addToTotal(total, *row);
        progress.report(0.2f, 0.6f, i + 1, n);
    }
    std::sort(list.begin(), list.end(), [](const TransferInfo& a, const TransferInfo& b) {
        if (a.volume != b.volume)
            return a.volume > b.volume;
        return a.from != b.from ? a.from < b.from : a.to < b.to;
    });
    progress.finish();
    return n > 0;
}

} // namespace

bool getRankToRankTransfers(boost::multi_array<double, 2>& matrix, const Collection& collection)
{
    const auto n = collection.native.ranks.size();
    matrix.resize(boost::extents[0][0]);
    matrix.resize(boost::extents[n][n]);
    std::fill_n(matrix.data(), matrix.num_elements(), 0.0);
    for (const Rank& rank : collection.native.ranks) {
        if (rank.id >= n)
            continue;
        for (const auto& transfer : rank.transfers) {
            if (transfer.first < n)
                matrix[rank.id][transfer.first] = transfer.second.first;
        }
    }
    return n > 0;
}

bool getRankToRankTransfers(std::vector<TransferInfo>& list, TransferInfo& total, const Collection& collection,
                            helpers::OperationCallbacks* callbacks)
{
    const auto pairsOfRow = [](const std::vector<const Rank*>& table, unsigned long i, TransferList::iterator record) {
        for (unsigned long j = i; j < table.size(); ++j, ++record) {
            record->from = i;
            record->to = j;
            addTransfer(*record, table[i], j);
            if (j != i)
                addTransfer(*record, table[j], i);
        }
        return record;
    };
    const auto n = collection.native.ranks.size();
    return buildTransferList(list, total, collection, callbacks, n * (n + 1) / 2, pairsOfRow);
}

bool getPerRankTransfers(std::vector<TransferInfo>& list, TransferInfo& total, const Collection& collection,
                         helpers::OperationCallbacks* callbacks)
{
    const auto sentAndReceived = [](const std::vector<const Rank*>& table, unsigned long i, TransferList::iterator record) {
        record->from = i;
        if (table[i]) {
            for (const auto& sent : table[i]->transfers) {
                record->volume += sent.second.first;
                record->count = addCalls(record->count, sent.second.second);
            }
        }
        for (unsigned long j = 0; j < table.size(); ++j) {
            if (j != i)
                addTransfer(*record, table[j], i);
        }
        return record + 1;
    };
    return buildTransferList(list, total, collection, callbacks, collection.native.ranks.size(), sentAndReceived);
}

bool getPerFuncTransfers(std::vector<FuncTransferInfo>& list, FuncTransferInfo& total, const Collection& collection,
                         helpers::OperationCallbacks* callbacks)
{
    Progress progress(callbacks);
    total = FuncTransferInfo{"TOTAL", 0.0, 0};
    const auto& ranks = collection.native.ranks;
    const auto n = ranks.size();

    // Positions of the records this call appends; earlier records are kept
    // as they are.
    std::map<std::string, std::size_t> position;
    unsigned long done = 0;
    for (const Rank& rank : ranks) {
        if (rank.id < n) {
            for (const auto& function : rank.functions) {
                const auto& activity = function.second;
                const auto found = position.emplace(function.first, list.size());
                if (found.second) {
                    list.push_back(FuncTransferInfo{function.first, activity.volume, activity.calls});
                } else {
                    auto& record = list[found.first->second];
                    record.volume += activity.volume;
                    record.calls = addCalls(record.calls, activity.calls);
                }
                if (!isLeftOutOfTotals(function.first)) {
                    total.volume += activity.volume;
                    total.calls = addCalls(total.calls, activity.calls);
                }
            }
        }
        progress.report(0.0f, 0.8f, ++done, n);
    }
    std::stable_sort(list.begin(), list.end(), [](const FuncTransferInfo& a, const FuncTransferInfo& b) {
        if (a.volume != b.volume)
            return a.volume > b.volume;
        return a.calls != b.calls ? a.calls > b.calls : a.name < b.name;
    });
    progress.finish();
    return !list.empty();
}

bool getRankToNodeMap(std::vector<unsigned long>& nodeOfRank, std::vector<std::string>& nodes,
                      const Collection& collection)
{
    const auto& ranks = collection.native.ranks;
    nodes.clear();
    nodeOfRank.assign(ranks.size(), 0);
    std::map<std::string, unsigned long> indexOf;
    for (const Rank& rank : ranks) {
        if (rank.id >= ranks.size())
            continue;
        const auto found = indexOf.emplace(rank.node, nodes.size());
        if (found.second)
            nodes.push_back(rank.node);
        nodeOfRank[rank.id] = found.first->second;
    }
    return !nodes.empty();
}

} // namespace algo
} // namespace native
} // namespace stats
