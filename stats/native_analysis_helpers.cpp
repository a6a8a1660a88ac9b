#include "stats/native_analysis_helpers.h"

#include <algorithm>

namespace stats {
namespace native {
namespace algo {

namespace {

using Activity = Storage::Rank::Activity;
using Operation = Activity::Operation;

// Timing totals of the operations of the rank's communicator contexts that
// `counts` accepts.
template <class Predicate>
double contextOperationsTime(const Storage::Rank& rank, Predicate counts)
{
    double sum = 0;
    for (const auto& context : rank.contexts) {
        for (const Operation& operation : context.second.operations) {
            if (counts(operation)) {
                sum += operation.time.total;
            }
        }
    }
    return sum;
}

} // namespace

void operator+=(stats::algo::MPIFuncInfo& info, const Operation& operation)
{
    constexpr double megabytesPerByte = 9.5367431640625e-07;
    info.calls = addCalls(info.calls, operation.callNum);
    info.volume += static_cast<double>(operation.callNum) * megabytesPerByte * static_cast<double>(operation.msgSize);
    info.time += operation.time.total;

    auto& ops = info.ops;
    const auto same = std::find_if(ops.begin(), ops.end(), [&operation](const stats::algo::MPIFuncInfo::OpInfo& op) {
        return op.msgSize == operation.msgSize;
    });
    if (same == ops.end()) {
        ops.push_back({operation.msgSize, operation.callNum, operation.time.total});
        return;
    }
    same->calls = addCalls(same->calls, operation.callNum);
    same->time += operation.time.total;
    std::sort(ops.begin(), ops.end(), ByFunctionOrder());
}

double getActivityTime(const Storage::Rank& rank, const std::string& name, const Activity& activity)
{
    if (activity.timing.total != 0) {
        return activity.timing.total;
    }
    double sum = 0;
    for (const Operation& operation : activity.operations) {
        sum += operation.time.total;
    }
    if (sum != 0) {
        return sum;
    }
    return contextOperationsTime(rank, [&name](const Operation& operation) { return operation.name == name; });
}

double getTotalMPITime(const Storage::Rank& rank)
{
    double sum = 0;
    for (const auto& function : rank.functions) {
        if (!isLeftOutOfTotals(function.first)) {
            sum += function.second.timing.total;
        }
    }
    if (sum != 0) {
        return sum;
    }
    return contextOperationsTime(rank, [](const Operation& operation) { return !isLeftOutOfTotals(operation.name); });
}

} // namespace algo
} // namespace native
} // namespace stats
