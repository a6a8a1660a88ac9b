/*
 * Adds operations to an MPIFuncInfo through FunctionRecord and computes a rank's MPI times,
 * falling back from the recorded timing totals to the operation records.
 */
#include "stats/native_analysis_helpers.h"

#include "stats/function_record.h"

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

// The info is rebuilt as a FunctionRecord, which places the new size in its breakdown, and is then
// copied back whole.
void operator+=(stats::algo::MPIFuncInfo& info, const Operation& operation)
{
    FunctionRecord record(info);
    record += operation;
    info = record.info();
}

double getActivityTime(const Storage::Rank& rank, const std::string& name, const Activity& activity)
{
    // The fallbacks run in order: the timing total, then the sum of the function's own operations,
    // then the context operations bearing its name. A zero at each step passes to the next, so a
    // function with only zero times gives 0.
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
    // The context operations are counted only when the function totals sum to zero, leaving out
    // the same names.
    if (sum != 0) {
        return sum;
    }
    return contextOperationsTime(rank, [](const Operation& operation) { return !isLeftOutOfTotals(operation.name); });
}

} // namespace algo
} // namespace native
} // namespace stats
