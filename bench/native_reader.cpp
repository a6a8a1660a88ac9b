// How fast the native statistics reader is against the plain reading of the
// file's lines, on generated files of many ranks:
//
//   bench_native_reader [--baseline <orvane_app>] [ranks...]
//                                         (default: 5000 20000 50000)
//
// For each size, in one run: the time of a std::getline loop over the file
// (after one warm-up read, so that everything comes from the page cache), the
// time to parse it into a stats::Collection and the ratio of the two, the
// time of the operation selection over the parsed ranks, and the wall time
// and peak resident set of a whole `orvane_app -f <file> -t 0` run against
// the file's size; each size also as a file whose ranks each have call
// counts of their own, against the one with equal counts. With --baseline, another build of orvane_app (an earlier
// version, say) runs on the same file too, for a comparison in one run.
// Last, files of 200 and 2,000 corrupt Communication Activity rows of 1.4 KB
// are read against generated valid files of the same size.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "bench/native_stats_generator.h"
#include "helpers/heap_reserve.h"
#include "stats/collection.h"
#include "stats/native_parser.h"
#include "tuner/selection.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The cheapest of `runs` timings of `work`.
template <typename Work>
double bestOf(int runs, Work work)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        work();
        best = std::min(best, secondsSince(start));
    }
    return best;
}

std::size_t getlineLoop(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::size_t lines = 0;
    while (std::getline(in, line))
        ++lines;
    return lines;
}

struct ProgramRun {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// orvane_app -f <path> -t 0, its output discarded.
ProgramRun runTuner(const std::string& program, const std::string& path)
{
    std::vector<std::string> args = {program, "-f", path, "-t", "0"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ProgramRun result;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.seconds = secondsSince(start);
    result.peakKiB = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The cheapest of `runs` whole runs of `program` on `path`, with its peak.
ProgramRun bestTunerRun(int runs, const std::string& program, const std::string& path)
{
    ProgramRun best;
    for (int run = 0; run < runs; ++run) {
        const ProgramRun one = runTuner(program, path);
        if (run == 0 || one.seconds < best.seconds)
            best = one;
    }
    return best;
}

// What one file costs: read, selection and a whole orvane_app run.
struct FileFigures {
    double getline = 0;
    ProgramRun tuner;
};

FileFigures benchOne(const bench::NativeStatsTemplate& source, const bench::NativeStatsShape& shape, const char* label,
                     const boost::filesystem::path& dir, const std::string& baseline)
{
    const std::string path = (dir / ("native_" + std::to_string(shape.ranks) + ".txt")).string();
    {
        std::ofstream out(path, std::ios::trunc);
        source.write(out, shape);
    }
    const double megabytes = static_cast<double>(boost::filesystem::file_size(path)) / 1048576.0;

    std::size_t lines = getlineLoop(path); // warm-up: the file into the page cache
    const double getline = bestOf(3, [&] { lines = getlineLoop(path); });

    // The reader as orvane_app runs it, with the heap reserved ahead.
    helpers::reserveHeap(3 * boost::filesystem::file_size(path));
    const std::size_t heapBefore = mallinfo2().uordblks;
    auto collection = std::make_unique<stats::Collection>();
    const double parse = bestOf(1, [&] {
        stats::native::Parser parser(path);
        parser.parse(*collection);
    });
    const double records = static_cast<double>(mallinfo2().uordblks - heapBefore) / 1048576.0;
    std::size_t selected = 0;
    const double selection = bestOf(1, [&] { selected = selectNativeOperations(*collection, 5, 10).size(); });
    collection.reset();

    const ProgramRun tuner = bestTunerRun(3, ORVANE_BIN_DIR "/orvane_app", path);
    std::printf("%7lu ranks %-9s %8.1f MB %9zu lines | getline %6.3f s | parse %6.3f s  x%5.1f | selection %6.3f s (%zu ops)"
                " | records %6.1f MB | orvane_app -f %6.3f s  x%5.1f (exit %d), peak %7.1f MB = %4.2f x file\n",
                static_cast<unsigned long>(shape.ranks), label, megabytes, lines, getline, parse, parse / getline,
                selection, selected, records, tuner.seconds, tuner.seconds / getline, tuner.status,
                tuner.peakKiB / 1024.0, tuner.peakKiB / 1024.0 / megabytes);
    if (!baseline.empty()) {
        const ProgramRun before = bestTunerRun(3, baseline, path);
        std::printf("%7lu ranks %-9s baseline orvane_app -f %6.3f s  x%5.1f (exit %d), peak %7.1f MB = %4.2f x file\n",
                    static_cast<unsigned long>(shape.ranks), label, before.seconds, before.seconds / getline,
                    before.status, before.peakKiB / 1024.0, before.peakKiB / 1024.0 / megabytes);
    }
    std::fflush(stdout);
    boost::filesystem::remove(path);
    return {getline, tuner};
}

// The file of `ranks` with equal call counts, then the same file whose ranks
// each count calls of their own: the second's orvane_app time and peak
// against the first's.
void benchSize(const bench::NativeStatsTemplate& source, unsigned long ranks, const boost::filesystem::path& dir,
               const std::string& baseline)
{
    bench::NativeStatsShape shape;
    shape.ranks = ranks;
    const FileFigures uniform = benchOne(source, shape, "uniform", dir, baseline);
    shape.callsPerRank = true;
    const FileFigures own = benchOne(source, shape, "own calls", dir, baseline);
    std::printf("%7lu ranks own calls against uniform: orvane_app time x%4.2f, peak x%4.2f\n", ranks,
                own.tuner.seconds / uniform.tuner.seconds,
                static_cast<double>(own.tuner.peakKiB) / static_cast<double>(uniform.tuner.peakKiB));
    std::fflush(stdout);
}

// The reader alone on `path`, after a warm-up read; whether it read the file
// (an error that ends the read counts as a refusal).
double readTime(const std::string& path, bool& read)
{
    getlineLoop(path);
    return bestOf(3, [&] {
        stats::Collection collection;
        stats::native::Parser parser(path);
        try {
            read = parser.parse(collection);
        } catch (const std::exception&) {
            read = false;
        }
    });
}

// A rank whose Communication Activity section holds `rows` corrupt rows of
// `length` bytes with their line end: a run of capitals that the name and
// the volume could share, then a word that is no number.
std::uintmax_t writeCorruptRows(const std::string& path, unsigned long rows, std::size_t length)
{
    {
        std::ofstream out(path, std::ios::trunc);
        out << "~~~~ Process 0 of 1 on node n lifetime = 5\n\nCommunication Activity\n";
        const std::string row = std::string(length - 3, 'A') + " x\n";
        for (unsigned long written = 0; written < rows; ++written)
            out << row;
        out << "\n\n\n";
    }
    return boost::filesystem::file_size(path);
}

// Generated valid statistics of at least `size` bytes, cut after the rank
// that reaches it.
void writeValidOfSize(const bench::NativeStatsTemplate& source, const std::string& path, std::uintmax_t size)
{
    std::ostringstream sample;
    source.write(sample, {100});
    const std::uintmax_t perRank = sample.str().size() / 100;
    std::ofstream out(path, std::ios::trunc);
    source.write(out, {size / perRank + 1});
}

// Files of corrupt activity rows against valid files of the same size: the
// read time of each and their ratio.
void benchCorruptRows(const bench::NativeStatsTemplate& source, const boost::filesystem::path& dir)
{
    std::printf("\nCorrupt Communication Activity rows against valid statistics of the same size\n");
    const std::string corrupt = (dir / "corrupt.txt").string();
    const std::string valid = (dir / "valid.txt").string();
    for (const unsigned long rows : {200ul, 2000ul}) {
        const std::uintmax_t size = writeCorruptRows(corrupt, rows, 1400);
        writeValidOfSize(source, valid, size);
        bool corruptRead = false;
        bool validRead = false;
        const double corruptTime = readTime(corrupt, corruptRead);
        const double validTime = readTime(valid, validRead);
        std::printf("%5lu rows of 1.4 KB, %5.2f MB (%s) %8.4f s | valid %5.2f MB (%s) %8.4f s | ratio x%5.2f\n", rows,
                    static_cast<double>(size) / 1048576.0, corruptRead ? "read" : "refused", corruptTime,
                    static_cast<double>(boost::filesystem::file_size(valid)) / 1048576.0,
                    validRead ? "read" : "refused", validTime, corruptTime / validTime);
        std::fflush(stdout);
    }
    boost::filesystem::remove(corrupt);
    boost::filesystem::remove(valid);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<unsigned long> sizes;
    std::string baseline;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--baseline" && i + 1 < argc)
            baseline = argv[++i];
        else
            sizes.push_back(std::stoul(argv[i]));
    }
    if (sizes.empty())
        sizes = {5000, 20000, 50000};

    const bench::NativeStatsTemplate source(ORVANE_BENCH_DATA "/pipeline_4ranks.txt");
    const boost::filesystem::path dir = boost::filesystem::temp_directory_path() /
                                        boost::filesystem::unique_path("orvane_bench_%%%%%%%%");
    boost::filesystem::create_directories(dir);
    std::printf("Native statistics reader, files made from a 4-rank testbed run with 8 transfer rows a rank\n");
    for (const unsigned long ranks : sizes)
        benchSize(source, ranks, dir, baseline);
    benchCorruptRows(source, dir);
    boost::filesystem::remove_all(dir);
    return 0;
}
