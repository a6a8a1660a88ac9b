// The fast tuner: benchmarks every candidate value of the setting that
// governs each selected operation and prints the fastest values as launcher
// options.
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "helpers/console.h"
#include "helpers/host_names.h"
#include "tuner/benchmark_log.h"
#include "tuner/tune_operation.h"

class FastTuner {
public:
    explicit FastTuner(std::vector<TuneOperation> operations) : operations(std::move(operations)) {}

    // Lists the operations and sums the number of benchmark runs.
    void printTopOperations();
    // Benchmarks every operation in order under one progress bar. Returns
    // false when a host that the launch of an operation uses did not resolve.
    // Throws helpers::UnwritableFile as benchmarkOperation does: the
    // operations after it are not benchmarked.
    bool runBenchmarks();
    // Probe run for the library's default, then one benchmark run per
    // candidate value, each reported on the bar. The launch of `commSize`
    // processes uses the first `commSize` lines of the host file (all of
    // them when it has fewer): when one of those names does not resolve, one
    // line on standard error names the first such and nothing is started
    // (its runs count as done on the bar); returns false. A host file or
    // message-length file that cannot be written whole throws
    // helpers::UnwritableFile before anything is started.
    bool benchmarkOperation(TuneOperation& operation, helpers::AsciiProgress& progress);
    // Keeps the fastest candidate of every operation, grouped by name.
    void analyze();
    // Prints one "-genv" line per MPI function name on standard output and,
    // when `out` is not empty, into that file. Returns false when the file
    // could not be opened, written or closed (reported on standard error).
    bool printConfig(const std::string& out);
    // One line on standard error for every analysed operation that has
    // candidates of which none gave a time. Returns whether there was one.
    bool reportUntimedOperations() const;

    std::vector<TuneOperation> operations;
    unsigned long totalRuns = 0;
    std::map<std::string, std::list<TuneResult>> results;
    // The answers about host names of this run, shared by its operations.
    helpers::HostLookups hostLookups;
};

// The launcher command, found on the search path.
std::string getLauncherName();

// Whether the output file opens for writing (or is empty: standard output
// only), tried before the work so that a wrong path costs none. The file
// system is left as it was: an existing file is opened for appending with
// nothing written, a missing one is created and removed again. A failure is
// reported on standard error.
bool outputFileCanBeWritten(const std::string& out);

// Empties the output file, creating it when missing (nothing to do for an
// empty `out`): a run that tunes nothing leaves no configuration of an
// earlier run behind. A failure is reported on standard error.
bool outputFileEmptied(const std::string& out);
