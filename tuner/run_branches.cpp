#include "tuner/run_branches.h"

#include <fstream>
#include <iostream>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "helpers/heap_reserve.h"
#include "helpers/mpi_installation.h"
#include "helpers/shell_quote.h"
#include "stats/collection.h"
#include "stats/native_parser.h"
#include "tuner/collect_stats.h"
#include "tuner/fast_tuner.h"
#include "tuner/full_tuner.h"
#include "tuner/ipm_parser.h"
#include "tuner/selection.h"
#include "tuner/trace_replayer.h"

namespace {

// Reads a native statistics file into the collection; on failure one line on
// standard error names the file.
bool readNativeStatistics(const std::string& path, stats::Collection& collection)
{
    if (path.empty()) {
        std::cerr << "Error: no native statistics were collected from the application run." << std::endl;
        return false;
    }
    boost::system::error_code unknown;
    const auto size = boost::filesystem::file_size(path, unknown);
    if (!unknown)
        // The records take about three times the text.
        helpers::reserveHeap(3 * size);
    stats::native::Parser parser(path);
    if (parser.parse(collection))
        return true;
    if (std::ifstream(path).is_open())
        std::cerr << "Error: no native statistics found in the file: " << path << std::endl;
    else
        std::cerr << "Error: cannot open the statistics file: " << path << std::endl;
    return false;
}

}  // namespace

int runNativeBranch(const RunSettings& settings)
{
    const std::string path = settings.file.empty() ? collectStats(settings.application, stats::eNative) : settings.file;
    stats::Collection collection;
    if (!readNativeStatistics(path, collection))
        return 1;

    const std::vector<TuneOperation> operations = selectNativeOperations(collection, settings.top, settings.value);
    if (operations.empty()) {
        std::cout << "Nothing to tune because statistics does not contain supported MPI operations with more then "
                  << settings.value << "% involvement. See the help message (--help) for details." << std::endl
                  << std::endl;
        return 0;
    }
    return runFastTuner(operations, settings.out);
}

int runFastTuner(const std::vector<TuneOperation>& operations, const std::string& out)
{
    FastTuner tuner(operations);
    tuner.printTopOperations();
    tuner.runBenchmarks();
    tuner.analyze();
    return tuner.printConfig(out) ? 0 : 1;
}

namespace {

// Reads an IPM statistics file into the collection; on failure one line on
// standard error names the file.
bool readIpmStatistics(const std::string& path, stats::Collection& collection)
{
    if (path.empty()) {
        std::cerr << "Error: no IPM statistics were collected from the application run." << std::endl;
        return false;
    }
    stats::ipm::Parser parser(path);
    if (parser.parse(collection))
        return true;
    if (std::ifstream(path).is_open())
        std::cerr << "Error: no IPM statistics found in the file: " << path << std::endl;
    else
        std::cerr << "Error: cannot open the statistics file: " << path << std::endl;
    return false;
}

}  // namespace

int runIpmBranch(const RunSettings& settings)
{
    const std::string path = settings.file.empty() ? collectStats(settings.application, stats::eIpm) : settings.file;
    stats::Collection collection;
    if (!readIpmStatistics(path, collection))
        return 1;

    // The tool runs also for an empty selection.
    const FullTuner tuner(selectIpmOperations(collection, settings.top, settings.value), settings.application);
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
