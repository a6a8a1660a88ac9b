#include "tuner/run_branches.h"

#include <fstream>
#include <iostream>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "helpers/heap_reserve.h"
#include "helpers/kept_until_exit.h"
#include "helpers/mpi_installation.h"
#include "helpers/shell_quote.h"
#include "stats/collection.h"
#include "tuner/collect_stats.h"
#include "tuner/fast_tuner.h"
#include "tuner/full_tuner.h"
#include "tuner/ipm_parser.h"
#include "tuner/native_job_parser.h"
#include "tuner/selection.h"
#include "tuner/trace_replayer.h"

namespace {

// The line on standard error that says why the `kind` statistics of `path`
// were not read: none collected (an empty path), a file that holds none, or a
// file that cannot be opened.
void reportUnreadStatistics(const std::string& kind, const std::string& path)
{
    if (path.empty())
        std::cerr << "Error: no " << kind << " statistics were collected from the application run." << std::endl;
    else if (std::ifstream(path).is_open())
        std::cerr << "Error: no " << kind << " statistics found in the file: " << path << std::endl;
    else
        std::cerr << "Error: cannot open the statistics file: " << path << std::endl;
}

// Reads a native statistics file into the collection and the job's process
// count; on failure one line on standard error names the file.
bool readNativeStatistics(const std::string& path, stats::Collection& collection, unsigned long& processCount)
{
    if (path.empty()) {
        reportUnreadStatistics("native", path);
        return false;
    }
    boost::system::error_code unknown;
    const auto size = boost::filesystem::file_size(path, unknown);
    if (!unknown)
        // The records take about three times the text.
        helpers::reserveHeap(3 * size);
    NativeJobParser parser(path);
    const bool read = parser.parse(collection);
    processCount = parser.processCount();
    if (read)
        return true;
    reportUnreadStatistics("native", path);
    return false;
}

// Whether `out` is the statistics file `path`, however either is named
// (compared by device and inode): the tuned configuration would replace the
// statistics. One line on standard error says so.
bool outputIsTheStatistics(const std::string& out, const std::string& path)
{
    boost::system::error_code missing;
    if (out.empty() || path.empty() || !boost::filesystem::equivalent(out, path, missing))
        return false;
    std::cerr << "Error: the output file is the statistics file: " << out << std::endl;
    return true;
}

// Measures the operations and prints the tuned configuration, also into an
// `out` that was found writable. Returns the exit code of the branch.
int tuneOperations(const std::vector<TuneOperation>& operations, const std::string& out)
{
    FastTuner tuner(operations);
    tuner.printTopOperations();
    const bool launched = tuner.runBenchmarks();
    tuner.analyze();
    const bool written = tuner.printConfig(out);
    const bool untimed = tuner.reportUntimedOperations();
    return launched && written && !untimed ? 0 : 1;
}

}  // namespace

int runNativeBranch(const RunSettings& settings)
{
    // A wrong path costs neither the application run nor a benchmark.
    if (!outputFileCanBeWritten(settings.out))
        return 1;
    const std::string path = settings.file.empty() ? collectStats(settings.application, stats::eNative) : settings.file;
    if (outputIsTheStatistics(settings.out, path))
        return 1;
    // Left to the end of the process, which follows the tuning: freeing the
    // records of a large file block by block takes a quarter of the run.
    stats::Collection& collection = helpers::keptUntilExit<stats::Collection>();
    unsigned long processCount = 0;
    if (!readNativeStatistics(path, collection, processCount))
        return 1;

    const std::vector<TuneOperation> operations =
        keepOperationsWithinJob(selectNativeOperations(collection, settings.top, settings.value), processCount);
    if (operations.empty()) {
        std::cout << "Nothing to tune because statistics does not contain supported MPI operations with more then "
                  << settings.value << "% involvement. See the help message (--help) for details." << std::endl
                  << std::endl;
        return outputFileEmptied(settings.out) ? 0 : 1;
    }
    // The out file was found writable before the work.
    return tuneOperations(operations, settings.out);
}

int runFastTuner(const std::vector<TuneOperation>& operations, const std::string& out)
{
    if (!outputFileCanBeWritten(out))
        return 1;
    return tuneOperations(operations, out);
}

namespace {

// Reads an IPM statistics file into the collection; on failure one line on
// standard error names the file.
bool readIpmStatistics(const std::string& path, stats::Collection& collection)
{
    if (!path.empty()) {
        stats::ipm::Parser parser(path);
        if (parser.parse(collection))
            return true;
    }
    reportUnreadStatistics("IPM", path);
    return false;
}

}  // namespace

int runIpmBranch(const RunSettings& settings)
{
    if (!settings.out.empty())
        std::cerr << "Warning: the output file is not written with IPM statistics (the full tuning tool writes its own "
                     "results): "
                  << settings.out << std::endl;
    // A launch line that tells no hosts or layout costs no application run.
    const LaunchParams launch(settings.application);
    const std::string path = settings.file.empty() ? collectStats(settings.application, stats::eIpm) : settings.file;
    stats::Collection collection;
    if (!readIpmStatistics(path, collection))
        return 1;

    // The tool runs also for an empty selection.
    const FullTuner tuner(selectIpmOperations(collection, settings.top, settings.value), launch);
    const int status = tuner.run();
    if (status != 0) {
        std::cerr << "Error: the full tuning tool ended with exit status " << status << "." << std::endl;
        return 1;
    }
    return 0;
}

namespace {

// Reads and replays one trace file; the replayer has reported any failure.
int replayTrace(const std::string& path, const std::string& out)
{
    stats::Collection collection;
    TraceReplayer replayer(path, &collection);
    const int status = replayer.run();
    replayer.analyze();
    replayer.printConfig(out);
    return status == 0 ? 0 : 1;
}

} // namespace

int runTraceBranch(const RunSettings& settings)
{
    const std::string command = std::string(mpi_installation::traceTool) + " " + helpers::shellQuoted(settings.file);
    const std::string path = collectStats(command, stats::eLumo);
    if (path.empty()) {
        std::cerr << "Error: the trace tool failed: " << command << std::endl;
        return 1;
    }
    return replayTrace(path, settings.out);
}

int runLumoBranch(const RunSettings& settings)
{
    return replayTrace(settings.file, settings.out);
}
