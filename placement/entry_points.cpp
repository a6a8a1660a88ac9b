#include "placement/entry_points.h"

#include "helpers/environment.h"
#include "helpers/file_writing.h"
#include "helpers/host_names.h"
#include "placement/matrix_readers.h"
#include "placement/meshgauge.h"
#include "placement/placement_driver.h"
#include "placement/search_globals.h"
#include "stats/collection.h"
#include "stats/native_algo.h"
#include "stats/native_parser.h"

#include <boost/filesystem/operations.hpp>
#include <boost/multi_array.hpp>

#include <cctype>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Matrix = boost::multi_array<double, 2>;

void report(const std::string& line)
{
    std::cout << line << std::endl;
}

// A name the machine file can carry on a line of its own before ":1".
bool usableHostName(const char* name)
{
    if (name == nullptr || *name == '\0')
        return false;
    for (const char* c = name; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (std::isspace(byte) || std::iscntrl(byte) || byte == ':')
            return false;
    }
    return true;
}

bool existingPath(const char* path)
{
    boost::system::error_code error;
    const auto status = boost::filesystem::status(path, error);
    return status.type() != boost::filesystem::status_error && boost::filesystem::exists(status);
}

bool usableLatencyOutput(unsigned long n, double*** topoOut)
{
    if (topoOut == nullptr)
        return true;
    if (*topoOut == nullptr)
        return false;
    for (unsigned long i = 0; i < n; ++i)
        if ((*topoOut)[i] == nullptr)
            return false;
    return true;
}

// Looked up last, after the checks that cost nothing: the launcher would
// wait for ever on a name that does not resolve. It starts one process on
// every host, so every name is checked, each once, up to the first failure.
bool hostsResolve(char** hosts, unsigned long n)
{
    helpers::HostLookups lookups;
    return lookups.firstUnresolvable(hosts, hosts + n) == hosts + n;
}

bool usableArguments(unsigned long n, const char* statsPath, char*** hosts, double*** topoOut)
{
    if (n < 2)
        return false;
    if (statsPath == nullptr || !existingPath(statsPath))
        return false;
    if (hosts == nullptr || *hosts == nullptr)
        return false;
    for (unsigned long i = 0; i < n; ++i)
        if (!usableHostName((*hosts)[i]))
            return false;
    return usableLatencyOutput(n, topoOut) && hostsResolve(*hosts, n);
}

bool isSquare(const Matrix& matrix, unsigned long n)
{
    return matrix.shape()[0] == n && matrix.shape()[1] == n;
}

// One line per host, in the caller's order: the name and ":1". Written
// whole or not at all as far as the placement is concerned: a file cut short
// by a full disk or a size limit throws helpers::UnwritableFile, so that no
// job is started on part of the hosts.
void writeMachineFile(const boost::filesystem::path& path, char** hosts, unsigned long n)
{
    std::string lines;
    for (unsigned long i = 0; i < n; ++i)
        lines.append(hosts[i]).append(":1\n");
    helpers::writeFile(path, lines);
}

// The native statistics of `path`; false when they cannot be read.
bool readStatistics(const char* path, stats::Collection& collection)
{
    try {
        stats::native::Parser parser{boost::filesystem::path(path)};
        return parser.parse(collection);
    } catch (const std::exception&) {
        return false;  // a malformed field
    }
}

void placeRanks(unsigned long n, const char* statsPath, char** hosts, double** topoOut)
{
    Environment* environment = Environment::instance();
    const boost::filesystem::path machineFile = environment->generateTmpFileName();
    writeMachineFile(machineFile, hosts, n);
    const boost::filesystem::path matrixFile = environment->generateTmpFileName();

    const Meshgauge benchmark{&machineFile, &matrixFile, n};
    const int status = benchmark.run();
    // Where the caller's handling of SIGCHLD took the launch's status, the
    // launch is judged by the matrix it left alone; the caller's signal
    // settings stay as they are.
    if (status != 0 && status != Meshgauge::statusLost) {
        report("errcode: " + std::to_string(status));
        return;
    }

    Matrix topGraph;
    if (!readTopGraph(matrixFile, topGraph) || !isSquare(topGraph, n)) {
        report("latency matrix error");
        return;
    }
    stats::Collection collection;
    if (!readStatistics(statsPath, collection)) {
        report("stats parsing error");
        return;
    }
    Matrix appGraph;
    if (!placement::rankToRankVolumes(collection, n, appGraph)) {
        report("rank to rank transfers error");
        return;
    }

    if (topoOut != nullptr)
        for (unsigned long i = 0; i < n; ++i)
            for (unsigned long j = 0; j < n; ++j)
                topoOut[i][j] = topGraph[i][j];

    std::ofstream log;  // never opened: the search's lines are not kept
    std::vector<int> mapping;
    runAPS(log, appGraph, topGraph, mapping);
    if (!placement::reorderHosts(hosts, n, mapping))
        report("rank placement internal error");
}

}  // namespace

namespace placement {

bool reorderHosts(char** hosts, unsigned long n, const std::vector<int>& mapping)
{
    if (mapping.size() != n)
        return false;
    std::vector<bool> seen(n, false);
    for (int k : mapping) {
        if (k < 0 || static_cast<unsigned long>(k) >= n || seen[k])
            return false;
        seen[k] = true;
    }
    const std::vector<char*> before(hosts, hosts + n);
    for (unsigned long i = 0; i < n; ++i)
        hosts[i] = before[mapping[i]];
    return true;
}

bool rankToRankVolumes(const stats::Collection& collection, unsigned long n, Matrix& appGraph)
{
    // The counts first: statistics of far more ranks than hosts would make
    // a matrix of their size before it could be found unfit.
    if (collection.native.ranks.size() != n)
        return false;
    return stats::native::algo::getRankToRankTransfers(appGraph, collection);
}

}  // namespace placement

extern "C" void set_time_limit(int seconds)
{
    MAX_T = seconds;
}

extern "C" void get_topology(unsigned long n, const char* stats_path, char*** hosts, double*** topo_out)
{
    try {
        if (!usableArguments(n, stats_path, hosts, topo_out)) {
            report("incorrect internal usage of rank placement API");
            return;
        }
        placeRanks(n, stats_path, *hosts, topo_out != nullptr ? *topo_out : nullptr);
    } catch (...) {
        // Nothing may leave through a plain C entry point; the list is
        // changed only in the last step, after everything that can fail.
        try {
            report("rank placement internal error");
        } catch (...) {
        }
    }
}
