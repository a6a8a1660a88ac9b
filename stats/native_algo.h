#pragma once

#include "stats/native_storage.h"

#include <map>
#include <string>
#include <vector>

namespace stats {
namespace native {
namespace algo {

// Activity of each MPI function summed over all ranks, by function name.
// Callers fill it through the map's own operations, adding each rank's
// activity with Activity::operator+=.
class Aggregator : public std::map<std::string, Storage::Rank::Activity> {
public:
    using Operation = Storage::Rank::Activity::Operation;

    // The operations of all functions by falling cost (then communicator
    // size, then message size), without the trailing ones whose cost is
    // below `threshold`; operations with a cost that is not a number come
    // last. `count` does not shorten the list: callers take its head.
    std::vector<Operation> getTopOperations(unsigned long count, double threshold) const;
};

} // namespace algo
} // namespace native
} // namespace stats
