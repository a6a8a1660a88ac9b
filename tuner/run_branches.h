// The statistics branches of one tuning run, called by the main flow with the
// option values it has read.
#pragma once

#include <string>
#include <vector>

#include "tuner/tune_operation.h"

struct RunSettings {
    std::string application;  // command line of the application to run
    std::string file;         // statistics collected earlier; when empty the application is run
    std::string out;          // file for the tuned configuration; empty for standard output only
    double value;             // minimal share of an operation, in percent
    unsigned long top;        // number of operations to tune at most
};

// Native statistics: select the most intensive operations and measure them.
// An `out` that cannot be written ends the branch with 1 before anything
// runs (the application included); one that is the statistics file, before
// the statistics are read. A selection that leaves nothing to tune empties
// the `out` file. Returns the exit code of the branch.
int runNativeBranch(const RunSettings& settings);

// Measures the selected operations and prints the tuned configuration, also
// into `out` when that is not empty. Returns the exit code of the branch: 1
// when `out` cannot be created (before any run), written or closed, when a
// host name of an operation does not resolve (its runs are not started), or
// when an operation with candidates got no time from any of its runs. A file
// of a benchmark run that cannot be written whole throws
// helpers::UnwritableFile, nothing is launched with it and `out` is left as
// it was.
int runFastTuner(const std::vector<TuneOperation>& operations, const std::string& out);

// IPM statistics: select the operations and hand them to the full tuning tool.
// The tool writes its own results: an `out` is not written, which one line on
// standard error says first. The launch parameters are read from the
// application's command line before the application runs; one it cannot
// give throws (see LaunchParams). Returns the exit code of the branch.
int runIpmBranch(const RunSettings& settings);

// Structured trace written by the trace tool for `file`: the tool's output is
// captured and replayed. Returns the exit code of the branch.
int runTraceBranch(const RunSettings& settings);

// The structured trace `file` is replayed. Returns the exit code of the branch.
int runLumoBranch(const RunSettings& settings);
