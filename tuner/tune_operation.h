// One MPI operation selected for tuning: what the benchmark reproduces and,
// once measured, its results.
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>

struct TuneOperation {
    // Node of every rank that performed the operation, once per rank.
    std::multiset<std::string> hosts;
    // MPI function name.
    std::string name;
    // The library's default value of the tuned variable; filled by the probe run.
    std::string libraryDefault;
    unsigned long commSize = 0;
    unsigned long msgSizeMin = 0;
    unsigned long msgSizeMax = 0;
    // The message size that is benchmarked.
    unsigned long msgSize = 0;
    // Number of calls, the benchmark's iteration count.
    unsigned long callCount = 0;
    double cost = 0;
    // Candidate value to the output lines of its benchmark run.
    std::map<unsigned long, std::list<std::string>> logs;
};
