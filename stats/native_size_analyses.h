#pragma once

// Summaries of a run by message size (calls of each MPI function per size)
// and by per-rank time counters (lifetime, time outside MPI, time in MPI).
// Entry points of liborvane for outside callers; the callbacks may be null.
// "Csend" and "CSendRecv" are not counted by message size.

#include "helpers/operation_callbacks.h"
#include "stats/collection.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace stats {
namespace native {
namespace algo {

// Message size (bytes) to MPI function name to calls; each size also holds
// "MPI_TOTAL", the calls of all functions at that size.
using MessageSizeTable = std::map<unsigned long, std::map<std::string, unsigned long>>;
// (message size, calls) pairs.
using MessageSizeList = std::vector<std::pair<unsigned long, unsigned long>>;
// (calls, bytes: the sum of size × calls).
using MessageSizeTotal = std::pair<unsigned long, double>;
// Counter to its sum over the ranks (microseconds).
using CounterSums = std::map<CounterType, double>;
// (rank id, value).
using RankValue = std::pair<unsigned long, double>;

// Fills the table from every rank's function operations; true when it is
// not empty.
bool getMessageSizes(MessageSizeTable& sizes, const Collection& collection);

// One pair per message size, the largest volume (size × calls) first, equal
// volumes by ascending size; true when the list is not empty.
bool getSortedMessageSizes(MessageSizeList& sizes, MessageSizeTotal& total, const Collection& collection,
                           helpers::OperationCallbacks* callbacks);

// The sums of the counters eLifetime, eNonMpiTime and eMpiTime over the
// ranks; true when there is a rank.
bool getSumData(CounterSums& sums, const Collection& collection, helpers::OperationCallbacks* callbacks);

// The ranks with the smallest and the largest value of `counter` (the lowest
// id among equals) and the sum of its values. False, with nothing touched,
// for a counter other than eLifetime, eNonMpiTime and eMpiTime; else true
// when there is a rank.
bool getMinMaxForCounter(RankValue& smallest, RankValue& largest, double& sum, CounterType counter,
                         const Collection& collection, helpers::OperationCallbacks* callbacks);

} // namespace algo
} // namespace native
} // namespace stats
