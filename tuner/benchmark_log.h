// Reading the benchmark's result tables and turning the fastest candidates
// into the values of the tuned configuration.
#pragma once

#include <list>
#include <string>

#include "tuner/tune_operation.h"

// One benchmark run's log as kept in TuneOperation::logs (the command text,
// then the output pieces) and the benchmark's name of the MPI function.
struct BenchmarkLog {
    std::list<std::string> lines;
    std::string name;
};

// One tuned operation: where its best candidate applies, and that candidate
// (0 when no candidate gave a time).
struct TuneResult {
    unsigned long msgSizeMin = 0;
    unsigned long msgSizeMax = 0;
    unsigned long msgSize = 0;
    unsigned long commSize = 0;
    unsigned long bestValue = 0;
};

// The time of the first result row of the log (the last of its three times).
// A log without a result row is reported on standard error and gives the
// largest finite double, so that it never wins.
double parseBenchmarkLog(const BenchmarkLog& log);

// The candidate with the smallest time, the smaller value among equal times;
// 0 when no candidate gave a time. The logs are read by the benchmark's name
// of the operation, with or without the "MPI_" prefix in its own.
unsigned long bestCandidate(const TuneOperation& operation);

// "(best:min-max)@commSize" of every result with a best value, joined by ";".
std::string configValue(const std::list<TuneResult>& results);
