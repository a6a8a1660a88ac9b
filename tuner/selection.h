// Which MPI operations of the statistics are worth tuning.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "stats/collection.h"
#include "tuner/tune_operation.h"

// MPI function name and its share, in percent.
using IpmSelection = std::vector<std::pair<std::string, double>>;

// The native operations to tune summed over all ranks, by falling cost, at
// most `top` of them, each with a cost of at least `value`; operations whose
// knowledge-base item has no candidate values and collectives on
// intercommunicators are left out.
std::vector<TuneOperation> selectNativeOperations(const stats::Collection& collection, unsigned long top,
                                                  double value);

// The operations whose communicator size is within the job: at least 1 and
// at most `processCount`. Each one left out is named in a warning line on
// standard error, as its benchmark could not be launched in that size.
std::vector<TuneOperation> keepOperationsWithinJob(std::vector<TuneOperation> operations, unsigned long processCount);

TuneOperation makeTuneOperation(const stats::native::Storage::Rank::Activity::Operation& operation);

// The IPM functions that the knowledge base can tune, by falling share of the
// wall-clock time, at most `top` of them, each with a share above `value`.
IpmSelection selectIpmOperations(const stats::Collection& collection, unsigned long top, double value);

// Sorts `shares` by falling share (shares that are not a number last) and
// returns the head of at most `top` pairs whose shares are above `value`.
IpmSelection selectTopShares(IpmSelection& shares, unsigned long top, double value);

// Every IPM function by falling time, at most `top` of them, each with a
// time above `value`; no knowledge-base filter.
IpmSelection selectAllIpmOperations(const stats::Collection& collection, unsigned long top, double value);
