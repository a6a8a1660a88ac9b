#include "stats/function_record.h"

#include "stats/native_analysis_helpers.h"

namespace stats {
namespace native {
namespace algo {

using stats::algo::MPIFuncInfo;

bool MessageSizeBreakdown::ByEntryOrder::operator()(std::size_t a, std::size_t b) const
{
    return ByFunctionOrder()((*entries)[a], (*entries)[b]);
}

MessageSizeBreakdown::MessageSizeBreakdown()
    : sorted_(ByEntryOrder{&entries_})
{
}

MessageSizeBreakdown::MessageSizeBreakdown(const std::vector<OpInfo>& ops)
    : MessageSizeBreakdown()
{
    for (const OpInfo& op : ops) {
        append(op.msgSize, op.calls, op.time);
    }
}

void MessageSizeBreakdown::add(unsigned long msgSize, unsigned long calls, double time)
{
    const auto found = indexOfSize_.find(msgSize);
    if (found == indexOfSize_.end()) {
        append(msgSize, calls, time);
        return;
    }
    const std::size_t index = found->second;
    if (places_[index].sorted) {
        addToSorted(index, calls, time);
    } else {
        entries_[index].calls = addCalls(entries_[index].calls, calls);
        entries_[index].time += time;
    }
    sortInUnsorted();
}

void MessageSizeBreakdown::append(unsigned long msgSize, unsigned long calls, double time)
{
    indexOfSize_.emplace(msgSize, entries_.size());
    unsorted_.push_back(entries_.size());
    entries_.push_back({msgSize, calls, time});
    places_.emplace_back();
}

// A sorted entry whose time or calls change keeps its place among the
// entries of equal time and calls that stood on the side it comes from: one
// that moves towards the front goes behind those it joins, one that moves
// back goes before them, one that stays equal stays where it was.
void MessageSizeBreakdown::addToSorted(std::size_t index, unsigned long calls, double time)
{
    OpInfo& entry = entries_[index];
    const OpInfo before = entry;
    const auto next = sorted_.erase(places_[index].at);
    entry.calls = addCalls(entry.calls, calls);
    entry.time += time;
    const ByFunctionOrder order;
    SortedEntries::iterator at;
    if (order(entry, before)) {
        at = sorted_.insert(index);
    } else if (order(before, entry)) {
        at = sorted_.emplace_hint(sorted_.lower_bound(index), index);
    } else {
        at = sorted_.emplace_hint(next, index);
    }
    places_[index].at = at;
}

void MessageSizeBreakdown::sortInUnsorted()
{
    // Each goes behind the entries of equal time and calls sorted before it.
    for (const std::size_t index : unsorted_) {
        places_[index] = {true, sorted_.insert(index)};
    }
    unsorted_.clear();
}

std::vector<MessageSizeBreakdown::OpInfo> MessageSizeBreakdown::list() const
{
    std::vector<OpInfo> ops;
    ops.reserve(entries_.size());
    for (const std::size_t index : sorted_) {
        ops.push_back(entries_[index]);
    }
    for (const std::size_t index : unsorted_) {
        ops.push_back(entries_[index]);
    }
    return ops;
}

FunctionRecord::FunctionRecord(const std::string& name)
    : name(name)
{
}

FunctionRecord::FunctionRecord(const MPIFuncInfo& info)
    : name(info.name)
    , calls(info.calls)
    , volume(info.volume)
    , time(info.time)
    , ops_(info.ops)
{
}

void FunctionRecord::operator+=(const Storage::Rank::Activity::Operation& operation)
{
    constexpr double megabytesPerByte = 9.5367431640625e-07;
    calls = addCalls(calls, operation.callNum);
    volume += static_cast<double>(operation.callNum) * megabytesPerByte * static_cast<double>(operation.msgSize);
    time += operation.time.total;
    ops_.add(operation.msgSize, operation.callNum, operation.time.total);
}

MPIFuncInfo FunctionRecord::info() const
{
    return MPIFuncInfo{name, calls, volume, time, ops_.list()};
}

} // namespace algo
} // namespace native
} // namespace stats
