// Time of each analysis of liborvane against the time of reading the file
// it analyses, on native statistics files generated from a real 4-rank
// testbed file:
//   bench_native_analyses [ranks (4096)]
// The first file has the template's seven functions with a few message sizes
// each; in the second its 'v' collective has sizes that differ from rank to
// rank, so that the per-size lists hold about as many entries as there are
// ranks (thousands by default). The second is read again with twice the
// ranks, and the ratios to the read at both sizes are printed side by side:
// an analysis that grows linearly with the ranks keeps its ratio. The per-rank analyses are run once for every rank.
#include "bench/native_stats_generator.h"
#include "stats/native_parser.h"
#include "stats/native_size_analyses.h"
#include "stats/native_time_analyses.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using namespace stats::native::algo;

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `analysis` for every rank id.
std::function<void()> forEveryRank(const stats::Collection& collection,
                                   const std::function<void(unsigned long)>& analysis)
{
    return [&collection, analysis]() {
        for (const auto& rank : collection.native.ranks) {
            analysis(rank.id);
        }
    };
}

struct Analysis {
    const char* name;
    std::function<void()> run;
};

std::vector<Analysis> analysesOf(const stats::Collection& c)
{
    return {
        {"getMPITimeForRank (every rank)", forEveryRank(c, [&c](unsigned long id) {
             stats::algo::MPIInfo info;
             getMPITimeForRank(info, id, c, nullptr);
         })},
        {"getCollOpsTimeForRank (every rank)", forEveryRank(c, [&c](unsigned long id) {
             stats::algo::MPIInfo info;
             getCollOpsTimeForRank(info, id, c, nullptr);
         })},
        {"getMPIFuncInfoForRank (every rank)", forEveryRank(c, [&c](unsigned long id) {
             std::vector<stats::algo::MPIFuncInfo> list;
             stats::algo::MPIFuncInfo total;
             getMPIFuncInfoForRank(list, total, id, c, nullptr);
         })},
        {"getCollOpFuncInfoForRank (every rank)", forEveryRank(c, [&c](unsigned long id) {
             std::vector<stats::algo::MPIFuncInfo> list;
             stats::algo::MPIFuncInfo total;
             getCollOpFuncInfoForRank(list, total, id, c, nullptr);
         })},
        {"getPerFuncMPIFuncInfo", [&c]() {
             std::vector<stats::algo::MPIFuncInfo> list;
             stats::algo::MPIFuncInfo total;
             getPerFuncMPIFuncInfo(list, total, c, nullptr);
         }},
        {"getPerRankMPITime", [&c]() {
             std::vector<stats::algo::MPIInfo> list;
             stats::algo::MPIInfo total;
             getPerRankMPITime(list, total, c, nullptr);
         }},
        {"getPerRankCollOpsTime", [&c]() {
             std::vector<stats::algo::MPIInfo> list;
             stats::algo::MPIInfo total;
             getPerRankCollOpsTime(list, total, c, nullptr);
         }},
        {"getMessageSizes", [&c]() {
             MessageSizeTable table;
             getMessageSizes(table, c);
         }},
        {"getSortedMessageSizes", [&c]() {
             MessageSizeList list;
             MessageSizeTotal total;
             getSortedMessageSizes(list, total, c, nullptr);
         }},
        {"getSumData", [&c]() {
             CounterSums sums;
             getSumData(sums, c, nullptr);
         }},
        {"getMinMaxForCounter (6, 7, 8)", [&c]() {
             for (stats::CounterType counter : {stats::eLifetime, stats::eNonMpiTime, stats::eMpiTime}) {
                 RankValue smallest;
                 RankValue largest;
                 double sum = 0;
                 getMinMaxForCounter(smallest, largest, sum, counter, c, nullptr);
             }
         }},
    };
}

// An analysis' time as a multiple of the read's.
struct Ratio {
    const char* name;
    double ratio;
};

// Writes the file of `shape`, reads it and runs every analysis on it;
// prints the times and returns each analysis' time as a ratio to the read.
std::vector<Ratio> run(const char* title, const bench::NativeStatsTemplate& source, const bench::NativeStatsShape& shape,
                       const fs::path& file)
{
    {
        std::ofstream out(file.string());
        source.write(out, shape);
    }
    // The better of two reads, the first of which may still fill caches.
    const double firstRead = secondsOf([&]() {
        stats::Collection discarded;
        stats::native::Parser parser(file);
        parser.parse(discarded);
    });
    stats::Collection collection;
    const double read = std::min(firstRead, secondsOf([&]() {
                                     stats::native::Parser parser(file);
                                     parser.parse(collection);
                                 }));
    MessageSizeList sizes;
    MessageSizeTotal total;
    getSortedMessageSizes(sizes, total, collection, nullptr);
    std::printf("%s: %lu ranks, %.1f MB, %zu distinct message sizes\n", title,
                static_cast<unsigned long>(collection.native.ranks.size()),
                static_cast<double>(fs::file_size(file)) / 1e6, sizes.size());
    std::printf("  %-40s %9.3f s\n", "read", read);
    std::vector<Ratio> ratios;
    for (const Analysis& analysis : analysesOf(collection)) {
        const double seconds = secondsOf(analysis.run);
        ratios.push_back({analysis.name, seconds / read});
        std::printf("  %-40s %9.3f s  %8.4f x read\n", analysis.name, seconds, ratios.back().ratio);
    }
    std::fflush(stdout);
    return ratios;
}

// The ratios of two sizes of one file side by side, and how much each grew.
void printGrowth(unsigned long ranks, const std::vector<Ratio>& once, const std::vector<Ratio>& twice)
{
    std::printf("Ratio to the read, 'v' collectives with sizes per rank:\n");
    std::printf("  %-40s %12lu %12lu %9s\n", "ranks", ranks, 2 * ranks, "growth");
    for (std::size_t k = 0; k < once.size(); ++k) {
        std::printf("  %-40s %10.4f x %10.4f x %8.3f\n", once[k].name, once[k].ratio, twice[k].ratio,
                    twice[k].ratio / once[k].ratio);
    }
    std::fflush(stdout);
}

// A scratch directory removed with everything in it at the end of the run.
class ScratchDir {
public:
    ScratchDir()
        : path(fs::temp_directory_path() / fs::unique_path("orvane-bench-%%%%-%%%%"))
    {
        fs::create_directories(path);
    }
    ~ScratchDir()
    {
        boost::system::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path path;
};

} // namespace

int main(int argc, char** argv)
{
    bench::NativeStatsShape shape;
    shape.ranks = argc > 1 ? std::stoul(argv[1]) : 4096;
    const bench::NativeStatsTemplate source(ORVANE_BENCH_DATA "/pipeline_4ranks.txt");
    const ScratchDir dir;
    run("Seven functions, a few sizes each", source, shape, dir.path / "fixed.txt");
    shape.sizesPerRank = true;
    const std::vector<Ratio> once = run("'v' collectives with sizes per rank", source, shape, dir.path / "varying.txt");
    const unsigned long ranks = shape.ranks;
    shape.ranks = 2 * ranks;
    const std::vector<Ratio> twice =
        run("'v' collectives with sizes per rank", source, shape, dir.path / "varying2.txt");
    printGrowth(ranks, once, twice);
    return 0;
}
