#pragma once

namespace stats {
namespace native {

// Shortest, longest and summed time of a set of calls, in microseconds.
// Kept apart from the reader so that the records can use it on their own;
// the reader exposes it as NativeBaseParser::STiming.
struct STiming {
    double min = 0;
    double max = 0;
    double total = 0;

    // Takes in the times of other calls: the shorter shortest, the longer
    // longest, the sum of the totals.
    void widen(const STiming& other)
    {
        min = other.min < min ? other.min : min;
        max = other.max > max ? other.max : max;
        total += other.total;
    }
};

} // namespace native
} // namespace stats
