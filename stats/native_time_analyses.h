#pragma once

// Where the time of a run went: the MPI time of one rank or of every rank,
// and the calls, volume, time and message sizes per MPI function or per
// collective operation. Entry points of liborvane for outside callers; the
// callbacks may be null.

#include "helpers/operation_callbacks.h"
#include "stats/collection.h"
#include "stats/mpi_info.h"

#include <vector>

namespace stats {
namespace native {
namespace algo {

// The rank's lifetime and MPI time. False, with `info` untouched and nothing
// reported, when the storage has no rank `rankId`.
bool getMPITimeForRank(stats::algo::MPIInfo& info, unsigned long rankId, const Collection& collection,
                       helpers::OperationCallbacks* callbacks);

// As getMPITimeForRank, but adds the costs of the operations of the rank's
// communicator contexts to what `info.mpiTime` held.
bool getCollOpsTimeForRank(stats::algo::MPIInfo& info, unsigned long rankId, const Collection& collection,
                           helpers::OperationCallbacks* callbacks);

// One record per MPI function of the rank, in function order (larger time
// first, then more calls); `total` sums the functions other than "Csend" and
// "CSendRecv", while its `ops` holds every operation. False when the rank is
// missing (after the start was reported) or has no function.
bool getMPIFuncInfoForRank(std::vector<stats::algo::MPIFuncInfo>& list, stats::algo::MPIFuncInfo& total,
                           unsigned long rankId, const Collection& collection, helpers::OperationCallbacks* callbacks);

// One record per collective operation name of the rank's communicator
// contexts, in function order; `total` sums them but "Csend" and "CSendRecv".
bool getCollOpFuncInfoForRank(std::vector<stats::algo::MPIFuncInfo>& list, stats::algo::MPIFuncInfo& total,
                              unsigned long rankId, const Collection& collection,
                              helpers::OperationCallbacks* callbacks);

// One record per MPI function summed over every rank, in function order;
// `total` is named "TOTAL".
bool getPerFuncMPIFuncInfo(std::vector<stats::algo::MPIFuncInfo>& list, stats::algo::MPIFuncInfo& total,
                           const Collection& collection, helpers::OperationCallbacks* callbacks);

// One record per rank id below the number of ranks, by falling share of MPI
// time in the lifetime (an infinite share first, one that is not a number
// last, equal shares by rank id). `total.rank` becomes the number of ranks;
// the lifetimes and MPI times are added to what `total` held.
bool getPerRankMPITime(std::vector<stats::algo::MPIInfo>& list, stats::algo::MPIInfo& total,
                       const Collection& collection, helpers::OperationCallbacks* callbacks);

// As getPerRankMPITime, with the costs of each rank's context operations as
// its MPI time.
bool getPerRankCollOpsTime(std::vector<stats::algo::MPIInfo>& list, stats::algo::MPIInfo& total,
                           const Collection& collection, helpers::OperationCallbacks* callbacks);

} // namespace algo
} // namespace native
} // namespace stats
