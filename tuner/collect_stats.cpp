#include "tuner/collect_stats.h"

#include <fstream>
#include <iostream>

#include <boost/filesystem.hpp>

#include "helpers/environment.h"
#include "helpers/mpi_installation.h"
#include "helpers/pipe.h"

namespace fs = boost::filesystem;

namespace {

// The value of the statistics switch that asks the library for `kind`.
std::string statsKindValue(stats::Type kind)
{
    switch (kind) {
    case stats::eIpm:
        return mpi_installation::ipmStatsKind;
    case stats::eNative:
        return mpi_installation::nativeStatsKind;
    default:
        return "";
    }
}

// Copies the command's whole output into the file: the output is the trace.
// A command that failed wrote no trace: the empty string.
std::string captureOutput(const std::string& command, const std::string& path)
{
    std::ofstream out(path, std::ios::trunc);
    helpers::Pipe pipe(command, "r");
    return pipe.exec(out) == 0 ? path : std::string();
}

// Runs the application with the statistics switched on for its run only.
void runWithStatistics(const std::string& command, stats::Type kind, const std::string& path)
{
    Environment& environment = *Environment::instance();
    environment.setValue(mpi_installation::statsVariable, statsKindValue(kind));
    environment.setValue(mpi_installation::statsFileVariable, path);
    {
        helpers::Pipe pipe(command, "r");
        pipe.exec();
    }
    environment.restoreValue(mpi_installation::statsFileVariable, 1);
    environment.restoreValue(mpi_installation::statsVariable, 1);
}

// Status tests without an error code: errors other than "not found" throw.
bool fileExists(const fs::path& path)
{
    return fs::exists(fs::status(path));
}

} // namespace

std::string collectStats(const std::string& command, stats::Type kind)
{
    const std::string path = Environment::instance()->generateTmpFileName().string();
    if (kind == stats::eLumo)
        return captureOutput(command, path);

    runWithStatistics(command, kind, path);
    if (fileExists(path))
        return path;

    const fs::path candidate = fs::current_path() / mpi_installation::defaultStatsFile;
    const bool found = fileExists(candidate);
    std::cerr << "Error: stats isn't collected by internal path: " << path << ". Trying the default path: "
              << candidate << " ... " << (found ? "found. It will be used." : "fail.") << std::endl;
    return found ? candidate.string() : std::string();
}
