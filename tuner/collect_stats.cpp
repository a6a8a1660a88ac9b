#include "tuner/collect_stats.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <optional>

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
// Returns its exit status.
int runWithStatistics(const std::string& command, stats::Type kind, const std::string& path)
{
    Environment& environment = *Environment::instance();
    environment.setValue(mpi_installation::statsVariable, statsKindValue(kind));
    environment.setValue(mpi_installation::statsFileVariable, path);
    int status = 0;
    {
        helpers::Pipe pipe(command, "r");
        status = pipe.exec();
    }
    environment.restoreValue(mpi_installation::statsFileVariable, 1);
    environment.restoreValue(mpi_installation::statsVariable, 1);
    return status;
}

// What tells one version of a file from another. A file written or replaced
// during the run differs from what was there before in one of these, however
// coarse the file system's times and whatever the writing node's clock.
struct FileVersion {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;

    bool operator==(const FileVersion& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
    bool operator!=(const FileVersion& other) const { return !(*this == other); }
};

// The version of the file at `path`; none when there is no file to stat.
std::optional<FileVersion> fileVersion(const fs::path& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileVersion{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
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

    // Only a file written during this run holds this run's statistics: the
    // fallback file must have been absent before the run, or have changed.
    const fs::path candidate = fs::current_path() / mpi_installation::defaultStatsFile;
    const std::optional<FileVersion> before = fileVersion(candidate);
    const int status = runWithStatistics(command, kind, path);
    if (status != 0)
        std::cerr << "Warning: the application ended with exit status " << status << "." << std::endl;
    if (fileExists(path))
        return path;

    const bool found = fileExists(candidate);
    const bool fresh = found && fileVersion(candidate) != before;
    std::cerr << "Error: stats isn't collected by internal path: " << path << ". Trying the default path: "
              << candidate << " ... "
              << (fresh   ? "found. It will be used."
                  : found ? "found, but not written by this run: not used."
                          : "fail.")
              << std::endl;
    return fresh ? candidate.string() : std::string();
}
