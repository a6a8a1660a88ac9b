#include "tuner/run_branches.h"

#include <fstream>
#include <iostream>
#include <stdexcept>

#include "stats/collection.h"
#include "tuner/collect_stats.h"
#include "tuner/fast_tuner.h"
#include "tuner/native_job_parser.h"
#include "tuner/selection.h"

namespace {

// Reads a native statistics file into the collection and the job's process
// count; on failure one line on standard error names the file.
bool readNativeStatistics(const std::string& path, stats::Collection& collection, unsigned long& processCount)
{
    if (path.empty()) {
        std::cerr << "Error: no native statistics were collected from the application run." << std::endl;
        return false;
    }
    NativeJobParser parser(path);
    const bool read = parser.parse(collection);
    processCount = parser.processCount();
    if (read)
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
    unsigned long processCount = 0;
    if (!readNativeStatistics(path, collection, processCount))
        return 1;

    const std::vector<TuneOperation> operations =
        keepOperationsWithinJob(selectNativeOperations(collection, settings.top, settings.value), processCount);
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
    if (!outputFileCanBeCreated(out))
        return 1;
    FastTuner tuner(operations);
    tuner.printTopOperations();
    tuner.runBenchmarks();
    tuner.analyze();
    const bool written = tuner.printConfig(out);
    const bool untimed = tuner.reportUntimedOperations();
    return written && !untimed ? 0 : 1;
}

int runIpmBranch(const RunSettings&)
{
    throw std::runtime_error("IPM statistics cannot be tuned yet: this build has no IPM tuning branch.");
}
