#pragma once
// The placement entry points of liborvane, exported under their plain names
// (declared in the C header that is installed for callers), and the steps of
// get_topology that the tests reach.
#include "placement/include/orvane.h"

#include <boost/multi_array.hpp>

#include <vector>

namespace stats {
class Collection;
}

namespace placement {

// Position i of `hosts` takes the pointer that position mapping[i] held.
// Nothing changes unless `mapping` is a permutation of the positions.
bool reorderHosts(char** hosts, unsigned long n, const std::vector<int>& mapping);

// The n x n volumes rank i sent rank j, from statistics of exactly n ranks;
// false, with nothing built, when the statistics hold another number.
bool rankToRankVolumes(const stats::Collection& collection, unsigned long n, boost::multi_array<double, 2>& appGraph);

}  // namespace placement
