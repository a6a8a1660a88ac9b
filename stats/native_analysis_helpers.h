#pragma once

// Pieces shared by the time, function and message-size analyses. They are
// internal to the library: hidden from its dynamic symbol table, reachable
// only by code linked with the static statistics library (the analyses and
// their tests).

#include "helpers/operation_callbacks.h"
#include "stats/mpi_info.h"
#include "stats/native_storage.h"

#include <cmath>
#include <string>

#pragma GCC visibility push(hidden)

namespace stats {
namespace native {
namespace algo {

// Adds one operation record to a function record: its calls, its volume
// (message size times calls, in megabytes of 1048576 bytes) and its time,
// and the same into the entry of its message size in `ops`. An addition to an
// existing size re-sorts `ops` in function order, entries of equal time and
// calls keeping their order; a new size is appended. The analyses build
// their records with FunctionRecord (stats/function_record.h), which gives
// the same result for many operations at once.
void operator+=(stats::algo::MPIFuncInfo& info, const Storage::Rank::Activity::Operation& operation);

// The time of one function of a rank: the activity's timing total, else the
// sum of its operations' totals, else the totals of the operations of that
// name in the rank's communicator contexts.
double getActivityTime(const Storage::Rank& rank, const std::string& name, const Storage::Rank::Activity& activity);

// A rank's MPI time: the timing totals of its functions, or, when they sum
// to exactly 0, those of the operations of its communicator contexts.
double getTotalMPITime(const Storage::Rank& rank);

// "Csend" and "CSendRecv" stay out of the totals and message-size counts.
inline bool isLeftOutOfTotals(const std::string& name)
{
    return name == "Csend" || name == "CSendRecv";
}

// Call counts add up to at most the largest unsigned long instead of
// wrapping round to small numbers.
inline unsigned long addCalls(unsigned long a, unsigned long b)
{
    unsigned long sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? static_cast<unsigned long>(-1) : sum;
}

// Function order of MPIFuncInfo and OpInfo records: larger time first, a
// time that is not a number after every number; then more calls first.
struct ByFunctionOrder {
    template <class Info>
    bool operator()(const Info& a, const Info& b) const
    {
        const bool aNumber = !std::isnan(a.time);
        const bool bNumber = !std::isnan(b.time);
        if (aNumber != bNumber) {
            return aNumber;
        }
        if (aNumber && a.time != b.time) {
            return a.time > b.time;
        }
        return a.calls > b.calls;
    }
};

// Progress reports of one analysis to the caller's callbacks, when there are
// any: the start when made, then fractions, then the finish.
class Progress {
public:
    explicit Progress(helpers::OperationCallbacks* callbacks)
        : _callbacks(callbacks)
    {
        if (_callbacks) {
            _callbacks->start(1);
        }
    }
    // `done` of `steps`, scaled into [from, from + span], in single precision.
    void report(float from, float span, unsigned long done, unsigned long steps) const
    {
        if (_callbacks) {
            _callbacks->progress(from + span * static_cast<float>(done) / static_cast<float>(steps));
        }
    }
    void finish() const
    {
        if (_callbacks) {
            _callbacks->finish();
        }
    }

private:
    helpers::OperationCallbacks* _callbacks;
};

} // namespace algo
} // namespace native
} // namespace stats

#pragma GCC visibility pop
