#pragma once

#include "helpers/operation_callbacks.h"
#include "stats/collection.h"
#include "stats/native_merge.h"
#include "stats/native_storage.h"
#include "stats/transfer_info.h"

#include <boost/multi_array.hpp>

#include <map>
#include <string>
#include <vector>

namespace stats {
namespace native {
namespace algo {

// Activity of each MPI function summed over all ranks, by function name, and
// the operations to tune that its records make. The tuner's selection adds
// every rank with `add` and takes the head of `getTopOperations`; callers
// may also fill the map through its own operations (Activity::operator+=),
// whose operations are then taken as they stand.
class Aggregator : public std::map<std::string, Storage::Rank::Activity> {
public:
    using Operation = Storage::Rank::Activity::Operation;

    // Adds one rank, ranks in ascending id: the volume, calls and timing of
    // each of its functions to that function's entry (taken over by a new
    // entry), and its operation records to the merge (OperationMerge), which
    // refers to them: the rank must stay in place while this aggregator is
    // used.
    void add(const Storage::Rank& rank);

    // The operations to tune of all functions by falling cost (then
    // communicator size, then message size), without the trailing ones whose
    // cost is below `threshold`; operations with a cost that is not a number
    // come last. The merged records of the ranks added (OperationMerge), then
    // the operations of the map's own activities. `count` does not shorten
    // the list: callers take its head.
    std::vector<Operation> getTopOperations(unsigned long count, double threshold) const;

private:
    OperationMerge merge_;
};

// Transfer analyses of the point-to-point traffic in the native storage.
// Ranks are read by ascending id; n is their number, and a rank whose id is
// not below n is skipped (it gets no row, slot or node index). Callbacks may
// be null. Totals and the function list are added to, not reset, so that a
// caller can sum several collections.

// Element [i][j]: the megabytes rank i sent to rank j; nothing of the
// matrix's former contents survives. True when n > 0.
bool getRankToRankTransfers(boost::multi_array<double, 2>& matrix, const Collection& collection);

// One record per unordered pair (i <= j) holding both directions, largest
// volume first (then by `from`, then `to`). `total` gets from = to = n and
// the sums added to its volume and count. True when n > 0.
bool getRankToRankTransfers(std::vector<stats::algo::TransferInfo>& list, stats::algo::TransferInfo& total,
                            const Collection& collection, helpers::OperationCallbacks* callbacks);

// One record per rank (`from`): what it sent plus what the others sent to
// it, largest volume first. `total` as above. True when n > 0.
bool getPerRankTransfers(std::vector<stats::algo::TransferInfo>& list, stats::algo::TransferInfo& total,
                         const Collection& collection, helpers::OperationCallbacks* callbacks);

// Appends one record per MPI function name with its volume and calls summed
// over the ranks, then sorts the whole list: larger volume, then more calls,
// then name. `total` becomes "TOTAL" with the sums of every function but
// "Csend" and "CSendRecv". True when the list is not empty.
bool getPerFuncTransfers(std::vector<stats::algo::FuncTransferInfo>& list, stats::algo::FuncTransferInfo& total,
                         const Collection& collection, helpers::OperationCallbacks* callbacks);

// The node index of every rank and the node names, numbered in the order in
// which they first appear by ascending rank id. True when a node was found.
bool getRankToNodeMap(std::vector<unsigned long>& nodeOfRank, std::vector<std::string>& nodes,
                      const Collection& collection);

} // namespace algo
} // namespace native
} // namespace stats
