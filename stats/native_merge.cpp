#include "stats/native_merge.h"

#include "stats/native_base_parser.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace stats {
namespace native {
namespace algo {

namespace {

using Operation = OperationMerge::Operation;

// The sizes a merged record covers.
struct Range {
    unsigned long min = 0;
    unsigned long max = 0;
};

// What makes records equal in step 1, with the position of their rank.
using EqualityKey = std::tuple<bool, unsigned long, unsigned long, unsigned long>;

EqualityKey equalityKey(const Operation& operation)
{
    return {operation.intercommunicator, operation.context, operation.commSize, operation.callNum};
}

// What makes records one operation to tune in step 2: the rule they write.
using RuleKey = std::tuple<bool, unsigned long, unsigned long, unsigned long, unsigned long>;

// A quotient of a wide sum, saturated at the largest unsigned long.
unsigned long narrowed(WideSum value)
{
    const unsigned long largest = std::numeric_limits<unsigned long>::max();
    return value > largest ? largest : static_cast<unsigned long>(value);
}

// Step 1 for the records of one function with sizes per rank, given in rank
// order: the range of the merged record each one joins.
template <class Record>
std::vector<Range> rangesOfEqualRecords(const std::vector<Record>& records)
{
    std::vector<std::size_t> order(records.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // Equal records together, each run in rank order.
    std::sort(order.begin(), order.end(), [&records](std::size_t a, std::size_t b) {
        const auto keyA = equalityKey(*records[a].operation);
        const auto keyB = equalityKey(*records[b].operation);
        return keyA != keyB ? keyA < keyB : a < b;
    });

    struct Merged {
        unsigned long firstSize;
        unsigned long rank;  // of the record that started it
        Range range;
    };
    std::vector<std::size_t> mergedOf(records.size());
    std::vector<Merged> merged;
    std::size_t runStart = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Record& record = records[order[k]];
        const unsigned long size = record.operation->msgSize;
        if (k > 0 && equalityKey(*records[order[k - 1]].operation) != equalityKey(*record.operation))
            runStart = merged.size();
        // The nearest among those an earlier rank started; they come first.
        std::size_t target = merged.size();
        unsigned long nearest = 0;
        for (std::size_t m = runStart; m < merged.size() && merged[m].rank < record.rank; ++m) {
            const unsigned long distance =
                size > merged[m].firstSize ? size - merged[m].firstSize : merged[m].firstSize - size;
            if (target == merged.size() || distance < nearest) {
                target = m;
                nearest = distance;
            }
            if (distance == 0)
                break;
        }
        if (target == merged.size()) {
            merged.push_back({size, record.rank, {size, size}});
        } else {
            merged[target].range.min = std::min(merged[target].range.min, size);
            merged[target].range.max = std::max(merged[target].range.max, size);
        }
        mergedOf[order[k]] = target;
    }
    std::vector<Range> ranges(records.size());
    for (std::size_t k = 0; k < records.size(); ++k)
        ranges[k] = merged[mergedOf[k]].range;
    return ranges;
}

// The sums of the records of one operation to tune.
struct Group {
    std::vector<const Operation*> records;
    Range range;
    double cost = 0;
    WideSum calls = 0;
    WideSum weightedSize = 0;
    WideSum weight = 0;
    STiming time;
    unsigned long ranks = 0;
    unsigned long lastRank = std::numeric_limits<unsigned long>::max();

    void add(const Operation& operation, unsigned long rank)
    {
        if (records.empty())
            time = operation.time;
        else
            time.widen(operation.time);
        records.push_back(&operation);
        cost += operation.cost;
        calls += operation.callNum;
        // A record without calls still counts for its size.
        const WideSum callsOfSize = std::max(operation.callNum, 1UL);
        weightedSize += callsOfSize * operation.msgSize;
        weight += callsOfSize;
        if (rank != lastRank) {
            ++ranks;
            lastRank = rank;
        }
    }
};

bool isPointToPoint(const Operation& operation)
{
    return operation.dst != NativeBaseParser::s_InvalidRankId;
}

} // namespace

void OperationMerge::add(const Storage::Rank& rank)
{
    const unsigned long position = nodes_.size();
    nodes_.emplace_back(rank.id, &rank.node);
    for (const auto& function : rank.functions) {
        const auto& operations = function.second.operations;
        if (operations.empty())
            continue;
        auto& records = records_[function.first];
        for (const Operation& operation : operations)
            records.push_back({&operation, position});
    }
}

std::vector<Operation> OperationMerge::operations() const
{
    std::vector<Operation> result;
    for (const auto& function : records_) {
        auto operations = operationsOf(function.first, function.second);
        result.insert(result.end(), std::make_move_iterator(operations.begin()),
                      std::make_move_iterator(operations.end()));
    }
    return result;
}

std::vector<Operation> OperationMerge::operationsOf(const std::string& function, const std::vector<Record>& records) const
{
    const bool perRank = hasSizesPerRank(function);
    const std::vector<Range> ranges = perRank ? rangesOfEqualRecords(records) : std::vector<Range>();

    std::vector<Group> groups;
    std::map<RuleKey, std::size_t> groupOf;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const Operation& operation = *records[k].operation;
        const Range range = perRank ? ranges[k] : Range{operation.msgSize, operation.msgSize};
        const RuleKey key{operation.intercommunicator, operation.commSize, perRank ? 0 : operation.msgSize, range.min,
                          range.max};
        const auto found = groupOf.emplace(key, groups.size());
        if (found.second) {
            groups.emplace_back();
            groups.back().range = range;
        }
        groups[found.first->second].add(operation, records[k].rank);
    }

    std::vector<Operation> operations;
    operations.reserve(groups.size());
    for (const Group& group : groups) {
        operations.push_back(*group.records.front());
        Operation& operation = operations.back();
        operation.msgSizeMin = group.range.min;
        operation.msgSizeMax = group.range.max;
        if (perRank)
            operation.msgSize = narrowed(group.weightedSize / group.weight);
        operation.cost = group.cost / static_cast<double>(std::max({operation.commSize, group.ranks, 1UL}));
        operation.callNum = narrowed(group.calls / group.ranks);
        operation.time = group.time;
        if (isPointToPoint(operation)) {
            takeEnds(operation, group.records);
            continue;
        }
        for (std::size_t k = 1; k < group.records.size(); ++k)
            operation.ranks.insert(group.records[k]->ranks.begin(), group.records[k]->ranks.end());
    }
    return operations;
}

const std::string* OperationMerge::nodeOf(unsigned long rank) const
{
    const auto found = std::lower_bound(nodes_.begin(), nodes_.end(), rank,
                                        [](const std::pair<unsigned long, const std::string*>& node,
                                           unsigned long id) { return node.first < id; });
    return found != nodes_.end() && found->first == rank ? found->second : nullptr;
}

// The ranks of a point-to-point operation: the sender and the destination of
// the first record whose messages went from one node to another, else of the
// first whose destination is known; else the first sender alone.
void OperationMerge::takeEnds(Operation& operation, const std::vector<const Operation*>& records) const
{
    const Operation* ends = nullptr;
    const std::string* peerNode = nullptr;
    for (const Operation* record : records) {
        const std::string* peer = nodeOf(record->dst);
        if (!peer || record->ranks.empty())
            continue;
        const bool crossed = *peer != record->ranks.begin()->second;
        if (!ends || crossed) {
            ends = record;
            peerNode = peer;
        }
        if (crossed)
            break;
    }
    if (!ends)
        return;
    operation.ranks = ends->ranks;
    operation.ranks.emplace(ends->dst, *peerNode);
}

} // namespace algo
} // namespace native
} // namespace stats
