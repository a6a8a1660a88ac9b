#include "stats/native_storage.h"

#include "stats/native_base_parser.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iomanip>
#include <limits>

namespace stats {
namespace native {

namespace {

using Activity = Storage::Rank::Activity;
using Operation = Activity::Operation;

using Totals = Operation::Totals;

// What the sums of a merge are divided by: the ranks of the communicator, or
// the records merged where there are more of them (several communicators
// that share one context). A communicator size of 0, which a file can give,
// counts for nothing.
unsigned long divisor(unsigned long commSize, unsigned long records)
{
    return std::max({commSize, records, 1UL});
}

// An operation as read is one record of its own values.
Totals ownTotals(const Operation& operation)
{
    return {1, operation.cost, operation.msgSize, operation.msgSize};
}

// A quotient of a wide sum, saturated at the largest unsigned long.
unsigned long narrowed(WideSum value)
{
    const unsigned long largest = std::numeric_limits<unsigned long>::max();
    return value > largest ? largest : static_cast<unsigned long>(value);
}

// The mean of a sum of sizes over `share`; a size that was there stays at
// least 1 byte.
unsigned long meanSize(WideSum sum, unsigned long share)
{
    const unsigned long mean = narrowed(sum / share);
    return sum > 0 && mean == 0 ? 1 : mean;
}

// What an operation adds to a merge: its totals once merged, else itself.
Totals contribution(const Operation& operation)
{
    return operation.totals.records > 0 ? operation.totals : ownTotals(operation);
}

// The calls of the records behind an operation, each of its call count.
WideSum recordCalls(const Operation& operation)
{
    return static_cast<WideSum>(contribution(operation).records) * operation.callNum;
}

// The totals behind an operation that is merged into: one as read holds the
// mean of its one record, which is brought back to a sum.
Totals totalsOfMean(const Operation& operation)
{
    if (operation.totals.records > 0)
        return operation.totals;
    const unsigned long share = divisor(operation.commSize, 1);
    const bool perRank = hasSizesPerRank(operation.name);
    const WideSum size = operation.msgSize;
    return {1, operation.cost * static_cast<double>(share), perRank ? size * share : size, operation.msgSize};
}

void addTotals(Totals& sum, const Totals& added)
{
    sum.records += added.records;
    sum.cost += added.cost;
    sum.msgSize += added.msgSize;
}

// Sets the means of an operation from its totals: the cost, and the message
// size of a function with sizes per rank, divided once.
void takeMeans(Operation& operation, const Totals& totals)
{
    operation.totals = totals;
    const unsigned long share = divisor(operation.commSize, totals.records);
    operation.cost = totals.cost / static_cast<double>(share);
    if (hasSizesPerRank(operation.name)) {
        operation.msgSize = meanSize(totals.msgSize, share);
    }
}

// The message size that the equal records of other ranks are matched against.
unsigned long firstMsgSize(const Operation& operation)
{
    return operation.totals.records > 0 ? operation.totals.firstMsgSize : operation.msgSize;
}

unsigned long sizeDistance(unsigned long a, unsigned long b)
{
    return a > b ? a - b : b - a;
}

Activity::MergeKey mergeKey(const Operation& operation)
{
    const unsigned long size = hasSizesPerRank(operation.name) ? 0 : operation.msgSize;
    return {operation.name, operation.context, operation.commSize, operation.callNum, size};
}

void addToIndex(Activity::MergeIndex& index, const std::vector<Operation>& operations, std::size_t position)
{
    index.positions[mergeKey(operations[position])].push_back(position);
}

// Brings the index up to `operations`: built anew unless it holds as many.
void refreshIndex(Activity::MergeIndex& index, const std::vector<Operation>& operations)
{
    if (index.indexed == operations.size())
        return;
    index.positions.clear();
    for (std::size_t k = 0; k < operations.size(); ++k)
        addToIndex(index, operations, k);
    index.indexed = operations.size();
}

// The operation among the first `held` of `operations` that `other` merges
// into: an equal one whose first message size is nearest to the other's, the
// first of ties; null when none is equal.
Operation* mergeTarget(std::vector<Operation>& operations, const Activity::MergeIndex& index, std::size_t held,
                       const Operation& other)
{
    const auto equal = index.positions.find(mergeKey(other));
    if (equal == index.positions.end())
        return nullptr;
    Operation* target = nullptr;
    unsigned long nearest = 0;
    for (const std::size_t k : equal->second) {
        if (k >= held)
            break;
        Operation& candidate = operations[k];
        const unsigned long distance = sizeDistance(firstMsgSize(candidate), other.msgSize);
        if (!target || distance < nearest) {
            target = &candidate;
            nearest = distance;
        }
    }
    return target;
}

void widen(STiming& into, const STiming& other)
{
    if (other.min < into.min) {
        into.min = other.min;
    }
    if (other.max > into.max) {
        into.max = other.max;
    }
    into.total += other.total;
}

void dumpFunction(std::ostream& out, const std::string& name, const Activity& activity)
{
    out << "  " << name << ":\t" << activity.volume << " Mb" << "\t" << activity.calls << " calls"
        << "\tTime(usec):min=" << activity.timing.min << "\tmax=" << activity.timing.max
        << "\ttotal=" << activity.timing.total << std::endl;
    unsigned long index = 0;
    for (const Operation& operation : activity.operations) {
        out << "    [" << index++ << "]:";
        if (operation.dst == NativeBaseParser::s_InvalidRankId) {
            out << " Cont=" << operation.context << " CommSize=" << operation.commSize << " Cost=" << operation.cost;
        } else {
            out << " Dst=" << operation.dst;
        }
        out << " MsgSize=" << operation.msgSize << " CallNum=" << operation.callNum
            << " Time(usec):min=" << operation.time.min << " max=" << operation.time.max
            << " total=" << operation.time.total << std::endl;
    }
}

void dumpContext(std::ostream& out, unsigned long context, const Activity& activity)
{
    out << "  CONTEXT " << context << ":" << std::endl;
    unsigned long index = 0;
    for (const Operation& operation : activity.operations) {
        out << "    [" << index++ << "]: " << operation.name << ":" << " Cont=" << operation.context
            << " CommSize=" << operation.commSize << " TotalTime(usec)=" << operation.cost
            << " MsgSize=" << operation.msgSize << " CallNum=" << operation.callNum << std::endl;
    }
}

} // namespace

bool hasSizesPerRank(const std::string& name)
{
    return !name.empty() && name.back() == 'v' && !boost::algorithm::iends_with(name, "recv");
}

bool Operation::operator==(const Operation& other) const
{
    return mergeKey(*this) == mergeKey(other);
}

bool Operation::operator<(const Operation& other) const
{
    // NaN differences fall through to the sizes.
    if (std::fabs(cost - other.cost) > DBL_EPSILON) {
        return cost < other.cost;
    }
    if (commSize != other.commSize) {
        return commSize < other.commSize;
    }
    return msgSize < other.msgSize;
}

void Operation::operator+=(const Operation& other)
{
    widen(time, other.time);
    Totals sum = totalsOfMean(*this);
    addTotals(sum, contribution(other));
    takeMeans(*this, sum);
    if (hasSizesPerRank(name)) {
        if (other.msgSize < msgSizeMin) {
            msgSizeMin = other.msgSize;
        }
        if (other.msgSize > msgSizeMax) {
            msgSizeMax = other.msgSize;
        }
    } else {
        msgSize = other.msgSize;
        msgSizeMin = other.msgSize;
        msgSizeMax = other.msgSize;
    }
    ranks.insert(other.ranks.begin(), other.ranks.end());
}

void Activity::operator+=(const Activity& other)
{
    MergeIndex index;
    add(other, index);
}

void Activity::add(const Activity& other, MergeIndex& index)
{
    if (operations.empty()) {
        volume = other.volume;
        calls = other.calls;
        timing = other.timing;
    } else {
        volume += other.volume;
        calls += other.calls;
        widen(timing, other.timing);
    }
    // The other's own records never merge into each other: they are matched
    // against the records held before the sum only.
    refreshIndex(index, operations);
    const std::size_t held = operations.size();
    for (const Operation& theirs : other.operations) {
        if (Operation* mine = mergeTarget(operations, index, held, theirs)) {
            *mine += theirs;
            continue;
        }
        operations.push_back(theirs);
        takeMeans(operations.back(), contribution(theirs));
        addToIndex(index, operations, operations.size() - 1);
    }
    index.indexed = operations.size();
}

Operation combineBenchmarkRecords(const std::vector<const Operation*>& records)
{
    Operation combined = *records.front();
    if (records.size() == 1 && combined.totals.records == 0)
        return combined;
    Totals sum = contribution(combined);
    WideSum calls = recordCalls(combined);
    for (std::size_t k = 1; k < records.size(); ++k) {
        const Operation& record = *records[k];
        addTotals(sum, contribution(record));
        calls += recordCalls(record);
        widen(combined.time, record.time);
        combined.ranks.insert(record.ranks.begin(), record.ranks.end());
    }
    const unsigned long ranks = std::max<unsigned long>(combined.ranks.size(), 1);
    combined.totals = sum;
    combined.cost = sum.cost / static_cast<double>(divisor(combined.commSize, ranks));
    combined.callNum = narrowed(calls / ranks);
    return combined;
}

Storage::Rank::Rank(unsigned long id)
    : id(id)
{
}

void Storage::dump(std::ostream& out) const
{
    out << "=== NATIVE STORAGE ===" << std::endl;
    for (const Rank& rank : ranks) {
        out << std::fixed << std::setprecision(2);
        out << "~~~~ RANK " << rank.id << " on " << rank.node << ":\t" << rank.lifetime << " usec" << std::endl;
        for (const auto& transfer : rank.transfers) {
            out << " --> " << transfer.first << ":\t" << transfer.second.first << " Mb" << "\t"
                << transfer.second.second << std::endl;
        }
        for (const auto& function : rank.functions) {
            dumpFunction(out, function.first, function.second);
        }
        for (const auto& context : rank.contexts) {
            dumpContext(out, context.first, context.second);
        }
        out << std::endl;
    }
}

} // namespace native
} // namespace stats
