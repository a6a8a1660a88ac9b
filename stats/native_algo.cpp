#include "stats/native_algo.h"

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
// gives the exact order wherever the comparison is consistent.
void sortByFallingCost(std::vector<Operation>& operations)
{
    const auto numbers = std::stable_partition(operations.begin(), operations.end(),
                                               [](const Operation& operation) { return !std::isnan(operation.cost); });
    std::stable_sort(operations.begin(), numbers, [](const Operation& a, const Operation& b) { return b < a; });
}

} // namespace

std::vector<Operation> Aggregator::getTopOperations(unsigned long, double threshold) const
{
    std::vector<Operation> result;
    result.reserve(size());
    for (const auto& entry : *this) {
        const auto& operations = entry.second.operations;
        result.insert(result.end(), operations.begin(), operations.end());
    }
    sortByFallingCost(result);
    // A cost or threshold that is not a number stops the removal.
    while (!result.empty() && threshold > result.back().cost) {
        result.pop_back();
    }
    return result;
}

} // namespace algo
} // namespace native
} // namespace stats
