#pragma once
// What the analysis tests share: the fixtures read into collections, and
// comparison and printing of the analyses' records.
#include "stats/collection.h"
#include "stats/mpi_info.h"
#include "stats/native_parser.h"
#include "tests/support/recording_callbacks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace analysis_fixtures {

inline std::unique_ptr<stats::Collection> read(const std::string& path)
{
    auto collection = std::make_unique<stats::Collection>();
    stats::native::Parser parser(path);
    EXPECT_TRUE(parser.parse(*collection)) << path;
    return collection;
}

// Three ranks of three, rank 2 without activity and with lifetime 0.
inline const stats::Collection& threeRanks()
{
    static const auto collection = read(ORVANE_TEST_DATA "/stats/three_ranks.txt");
    return *collection;
}

// Ranks 0 and 2 of three: "Csend" and "CSendRecv", times that come from
// context operations, a message size met twice in one function.
inline const stats::Collection& twoOfThreeRanks()
{
    static const auto collection = read(ORVANE_TEST_DATA "/stats/two_of_three_ranks.txt");
    return *collection;
}

inline const stats::Collection& fixture(bool twoOfThree)
{
    return twoOfThree ? twoOfThreeRanks() : threeRanks();
}

// Adds ranks 0, 1, ... with the given (lifetime, MPI time); the MPI time is
// the timing of one function, "MPI_Send", which holds the given operations
// (message size, calls).
inline stats::Collection& addRanks(stats::Collection& collection,
                                   const std::vector<std::pair<double, double>>& times,
                                   const std::vector<std::pair<unsigned long, unsigned long>>& operations = {})
{
    unsigned long id = 0;
    for (const auto& time : times) {
        stats::native::Storage::Rank rank(id++);
        rank.lifetime = time.first;
        auto& activity = rank.functions["MPI_Send"];
        activity.timing.total = time.second;
        for (const auto& operation : operations) {
            activity.operations.emplace_back();
            activity.operations.back().msgSize = operation.first;
            activity.operations.back().callNum = operation.second;
        }
        collection.native.ranks.insert(rank);
    }
    return collection;
}

// One run of an analysis with the given callbacks, and the reports it must
// give: "start 1", "progress" and "finish" events and the exact fractions.
struct ProgressCase {
    const char* name;
    std::function<bool(helpers::OperationCallbacks*)> run;
    std::vector<std::string> events;
    std::vector<float> fractions;
};

// Runs each case with a recording interface, then without callbacks, which
// must give the same result.
inline void expectProgress(const std::vector<ProgressCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RecordingCallbacks recorder;
        const bool withCallbacks = c.run(&recorder);
        EXPECT_EQ(recorder.events, c.events);
        EXPECT_EQ(recorder.fractions, c.fractions);
        EXPECT_EQ(c.run(nullptr), withCallbacks);
    }
}

} // namespace analysis_fixtures

namespace stats {
namespace algo {

inline bool operator==(const MPIInfo& a, const MPIInfo& b)
{
    return a.rank == b.rank && a.lifetime == b.lifetime && a.mpiTime == b.mpiTime && a.reserved == b.reserved;
}

inline bool operator==(const MPIFuncInfo::OpInfo& a, const MPIFuncInfo::OpInfo& b)
{
    return a.msgSize == b.msgSize && a.calls == b.calls && a.time == b.time;
}

inline bool operator==(const MPIFuncInfo& a, const MPIFuncInfo& b)
{
    return a.name == b.name && a.calls == b.calls && a.volume == b.volume && a.time == b.time && a.ops == b.ops;
}

inline void PrintTo(const MPIInfo& info, std::ostream* out)
{
    *out << "(" << info.rank << ", " << info.lifetime << ", " << info.mpiTime << ", reserved " << info.reserved << ")";
}

inline void PrintTo(const MPIFuncInfo::OpInfo& op, std::ostream* out)
{
    *out << "(" << op.msgSize << ", " << op.calls << ", " << op.time << ")";
}

inline void PrintTo(const MPIFuncInfo& info, std::ostream* out)
{
    *out << "{\"" << info.name << "\", " << info.calls << ", " << info.volume << ", " << info.time << ", ops";
    for (const auto& op : info.ops) {
        *out << " ";
        PrintTo(op, out);
    }
    *out << "}";
}

} // namespace algo
} // namespace stats
