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
// gives the exact order wherever the comparison is consistent. The records
// themselves are not moved: an aggregated operation lists every rank.
void sortByFallingCost(std::vector<const Operation*>& operations)
{
    const auto numbers = std::stable_partition(operations.begin(), operations.end(),
                                               [](const Operation* operation) { return !std::isnan(operation->cost); });
    std::stable_sort(operations.begin(), numbers, [](const Operation* a, const Operation* b) { return *b < *a; });
}

} // namespace

std::vector<Operation> Aggregator::getTopOperations(unsigned long, double threshold) const
{
    std::vector<const Operation*> order;
    for (const auto& entry : *this) {
        for (const Operation& operation : entry.second.operations) {
            order.push_back(&operation);
        }
    }
    sortByFallingCost(order);
    // A cost or threshold that is not a number stops the removal.
    while (!order.empty() && threshold > order.back()->cost) {
        order.pop_back();
    }
    std::vector<Operation> result;
    result.reserve(order.size());
    for (const Operation* operation : order) {
        result.push_back(*operation);
    }
    return result;
}

} // namespace algo
} // namespace native
} // namespace stats
