/*
 * Checks the time analyses: the MPI and collective-operation time of one rank, the per-function
 * and per-collective records of one rank, per-function records summed over all ranks, per-rank
 * lists sorted by MPI share, and the helpers that fill a function record and give activity and MPI
 * times. Inputs come from the shared fixtures, from addRanks collections, from a data file with
 * sizes that differ per rank, and from hand-built Rank objects. Outputs start from marker values
 * such as 7, 9 or "earlier", so each expectation also shows whether an analysis replaces, adds to
 * or leaves alone what it was given. The last test checks the progress events, weighted 0.8,
 * against the ranks or functions walked.
 */
#include "stats/native_time_analyses.h"

#include "stats/native_analysis_helpers.h"
#include "tests/stats/native_analysis_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace stats::native::algo;
using stats::algo::MPIFuncInfo;
using stats::algo::MPIInfo;
using Ops = std::vector<MPIFuncInfo::OpInfo>;
using Rank = stats::native::Storage::Rank;
using Operation = Rank::Activity::Operation;
using analysis_fixtures::addRanks;
using analysis_fixtures::fixture;
using analysis_fixtures::threeRanks;
using analysis_fixtures::twoOfThreeRanks;

using RankFunctionAnalysis = bool (*)(std::vector<MPIFuncInfo>&, MPIFuncInfo&, unsigned long, const stats::Collection&,
                                      helpers::OperationCallbacks*);
using PerRankAnalysis = bool (*)(std::vector<MPIInfo>&, MPIInfo&, const stats::Collection&,
                                 helpers::OperationCallbacks*);

// Sets only name, size, call count, total time and cost; everything else keeps its default, for
// instance no timing min or max.
Operation makeOperation(const std::string& name, unsigned long msgSize, unsigned long calls, double total,
                        double cost = 0)
{
    Operation operation;
    operation.name = name;
    operation.msgSize = msgSize;
    operation.callNum = calls;
    operation.time.total = total;
    operation.cost = cost;
    return operation;
}

TEST(TimeAnalyses, MPITimeOfOneRank)
{
    // MPIInfo's first field is the rank id here; a missing rank expects the seed {7, 7, 7, 0} back
    // unchanged along with false.
    const struct {
        bool second;
        unsigned long rank;
        bool found;
        MPIInfo mpiTime;
        MPIInfo collOpsTime; // added to a zero record
    } cases[] = {
        {false, 0, true, {0, 1.5e6, 123, 0}, {0, 1.5e6, 32, 0}},
        // Rank 1's MPI_Bcast has no timing; its MPI time is its MPI_Send.
        {false, 1, true, {1, 2e6, 6, 0}, {1, 2e6, 0, 0}},
        {false, 2, true, {2, 0, 0, 0}, {2, 0, 0, 0}},
        {false, 3, false, {7, 7, 7, 0}, {7, 7, 7, 0}},
        // "Csend" and "CSendRecv" left out; MPI_Bcast's zero timing adds 0.
        {true, 0, true, {0, 1000, 112, 0}, {0, 1000, 7, 0}},
        {true, 1, false, {7, 7, 7, 0}, {7, 7, 7, 0}},
        // Only zero timings outside "Csend": the context operations count.
        {true, 2, true, {2, 0, 5, 0}, {2, 0, 5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.second ? "two of three" : "three") << ", rank " << c.rank);
        MPIInfo info = {7, 7, 7, 0};
        EXPECT_EQ(getMPITimeForRank(info, c.rank, fixture(c.second), nullptr), c.found);
        EXPECT_EQ(info, c.mpiTime);
        // The collective-operation time adds to what info holds, so it starts from a zero record
        // when the rank exists; RepeatedCalls shows 32 becoming 64 after two calls.
        info = c.found ? MPIInfo() : MPIInfo{7, 7, 7, 0};
        EXPECT_EQ(getCollOpsTimeForRank(info, c.rank, fixture(c.second), nullptr), c.found);
        EXPECT_EQ(info, c.collOpsTime);
    }
}

TEST(TimeAnalyses, FunctionsAndCollectiveOperationsOfOneRank)
{
    // Marker that a missing rank must leave in both outputs; a rank that exists but has nothing to
    // report clears them and returns false.
    const MPIFuncInfo untouched = {"untouched", 1, 1, 1, {{1, 1, 1}}};
    const std::vector<MPIFuncInfo> untouchedList = {untouched};
    const struct {
        const char* name;
        bool second;
        RankFunctionAnalysis analysis;
        unsigned long rank;
        bool result;
        std::vector<MPIFuncInfo> list;
        MPIFuncInfo total;
    } cases[] = {
        {"functions", false, getMPIFuncInfoForRank, 0, true,
         {{"MPI_Allgatherv", 3, 2.0, 60, {{2048, 3, 60}}},
          {"MPI_Send", 19, 4.75, 38, {{1024, 12, 24}, {512, 7, 14}}},
          {"MPI_Bcast", 5, 1.0, 25, {{4096, 5, 25}}}},
         {"", 27, 7.75, 123, {{2048, 3, 60}, {4096, 5, 25}, {1024, 12, 24}, {512, 7, 14}}}},
        // Equal times: more calls first. The total's one size sums all three.
        {"functions", false, getMPIFuncInfoForRank, 1, true,
         {{"MPI_Send", 2, 1.0, 6, {{4096, 2, 0}}},
          {"MPI_Bcast", 5, 0.5, 0, {{4096, 5, 0}}},
          {"MPI_Recv", 2, 1.0, 0, {{4096, 2, 0}}}},
         {"", 9, 2.5, 6, {{4096, 9, 0}}}},
        {"functions", false, getMPIFuncInfoForRank, 2, false, {}, {}},
        {"functions", false, getMPIFuncInfoForRank, 3, false, untouchedList, untouched},
        // MPI_Bcast's time comes from the context operations of its name;
        // MPI_Send's size 1024 met twice re-sorts its sizes, the size 8 added
        // after that stays at the end. "Csend" and "CSendRecv" have records
        // and operations in the total, but not its calls, volume or time.
        {"functions", true, getMPIFuncInfoForRank, 0, true,
         {{"MPI_Send", 7, 1.0, 112, {{1024, 5, 9}, {64, 1, 3}, {8, 1, 100}}},
          {"MPI_Bcast", 3, 0.5, 7, {{512, 3, 0}}},
          {"Csend", 4, 0.5, 4, {{256, 4, 4}}},
          {"CSendRecv", 2, 0.25, 2, {{128, 2, 2}}}},
         {"", 10, 1.5, 119, {{1024, 5, 9}, {256, 4, 4}, {64, 1, 3}, {128, 2, 2}, {512, 3, 0}, {8, 1, 100}}}},
        {"functions", true, getMPIFuncInfoForRank, 2, true,
         {{"MPI_Allreduce", 2, 0.0, 5, {{16, 2, 0}}}, {"Csend", 1, 0.125, 1, {{32, 1, 1}}}},
         {"", 2, 0.0, 5, {{32, 1, 1}, {16, 2, 0}}}},

        {"collectives", false, getCollOpFuncInfoForRank, 0, true,
         {{"MPI_Bcast", 5, 0.01953125, 25, {{4096, 5, 25}}},
          {"MPI_Barrier", 4, 0.0, 4, {{0, 4, 4}}},
          {"MPI_Reduce", 2, 3.0517578125e-05, 3, {{16, 2, 3}}}},
         {"", 11, 0.019561767578125, 32, {{4096, 5, 25}, {16, 2, 3}, {0, 4, 4}}}},
        {"collectives", false, getCollOpFuncInfoForRank, 1, false, {}, {}},
        {"collectives", false, getCollOpFuncInfoForRank, 3, false, untouchedList, untouched},
        {"collectives", true, getCollOpFuncInfoForRank, 0, true,
         {{"MPI_Bcast", 3, 0.00146484375, 7, {{512, 3, 7}}}, {"Csend", 1, 7.62939453125e-06, 0.5, {{8, 1, 0.5}}}},
         {"", 3, 0.00146484375, 7, {{512, 3, 7}}}},
        {"collectives", true, getCollOpFuncInfoForRank, 1, false, untouchedList, untouched},
        {"collectives", true, getCollOpFuncInfoForRank, 2, true,
         {{"MPI_Allreduce", 2, 3.0517578125e-05, 5, {{16, 2, 5}}},
          {"CSendRecv", 1, 3.814697265625e-06, 0.25, {{4, 1, 0.25}}}},
         {"", 2, 3.0517578125e-05, 5, {{16, 2, 5}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << (c.second ? "two of three" : "three") << ", rank "
                                          << c.rank);
        // Fresh copies of the marker for every case, because the rank analyses may write through
        // both outputs.
        std::vector<MPIFuncInfo> list = untouchedList;
        MPIFuncInfo total = untouched;
        EXPECT_EQ(c.analysis(list, total, c.rank, fixture(c.second), nullptr), c.result);
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(total, c.total);
    }
}

TEST(TimeAnalyses, FunctionsSummedOverRanks)
{
    const struct {
        bool second;
        std::vector<MPIFuncInfo> list;
        MPIFuncInfo total;
    } cases[] = {
        {false,
         {{"MPI_Allgatherv", 3, 2.0, 60, {{2048, 3, 60}}},
          {"MPI_Send", 21, 5.75, 44, {{1024, 12, 24}, {512, 7, 14}, {4096, 2, 0}}},
          {"MPI_Bcast", 10, 1.5, 25, {{4096, 10, 25}}},
          {"MPI_Recv", 2, 1.0, 0, {{4096, 2, 0}}}},
         {"TOTAL", 36, 10.25, 129, {{2048, 3, 60}, {4096, 14, 25}, {1024, 12, 24}, {512, 7, 14}}}},
        // Equal times of Csend and MPI_Allreduce: more calls first.
        {true,
         {{"MPI_Send", 7, 1.0, 112, {{1024, 5, 9}, {64, 1, 3}, {8, 1, 100}}},
          {"MPI_Bcast", 3, 0.5, 7, {{512, 3, 0}}},
          {"Csend", 5, 0.625, 5, {{256, 4, 4}, {32, 1, 1}}},
          {"MPI_Allreduce", 2, 0.0, 5, {{16, 2, 0}}},
          {"CSendRecv", 2, 0.25, 2, {{128, 2, 2}}}},
         {"TOTAL",
          12,
          1.5,
          124,
          {{1024, 5, 9}, {256, 4, 4}, {64, 1, 3}, {128, 2, 2}, {512, 3, 0}, {8, 1, 100}, {32, 1, 1}, {16, 2, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second ? "two of three" : "three");
        // Both markers are replaced, not added to; EmptyStorage shows the same for a collection
        // with no ranks.
        std::vector<MPIFuncInfo> list = {{"earlier", 1, 1, 1, {}}};
        MPIFuncInfo total = {"earlier", 1, 1, 1, {{1, 1, 1}}};
        EXPECT_TRUE(getPerFuncMPIFuncInfo(list, total, fixture(c.second), nullptr));
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(total, c.total);
    }
}

// Sizes that differ per rank, additions to sizes met before, and entries of
// equal time and calls: each `ops` list is in function order after its last
// addition to an existing size, equal entries in the order they held before,
// and sizes first met after that follow unsorted.
TEST(TimeAnalyses, FunctionsSummedOverRanksWithSizesPerRank)
{
    // Read from a data file rather than the fixtures so that one function's sizes differ from rank
    // to rank.
    const auto collection = analysis_fixtures::read(ORVANE_TEST_DATA "/stats/varying_sizes_3ranks.txt");
    std::vector<MPIFuncInfo> list;
    MPIFuncInfo total;
    EXPECT_TRUE(getPerFuncMPIFuncInfo(list, total, *collection, nullptr));
    // MPI_Alltoallv, size by size: 128 joins 64 and 192 at (2, 2.0) and goes
    // after them, before 256 that came later; 64 falls back to (3, 1.0) and
    // goes before 448; 512 came after the last re-sort.
    const std::vector<MPIFuncInfo> expected = {
        {"MPI_Alltoallv",
         18,
         1.5,
         25,
         {{320, 2, 5}, {192, 2, 2}, {128, 2, 2}, {256, 2, 2}, {64, 3, 1}, {448, 3, 1}, {384, 3, 1}, {512, 1, 9}}},
        {"MPI_Send", 6, 0.375, 10, {{8, 3, 4}, {32, 2, 4}, {16, 1, 2}}},
    };
    EXPECT_EQ(list, expected);
    // The last addition to a size met before (MPI_Send's 32 of rank 2)
    // sorted 512 in as well.
    EXPECT_EQ(total, (MPIFuncInfo{"TOTAL",
                                  24,
                                  1.875,
                                  35,
                                  {{512, 1, 9},
                                   {320, 2, 5},
                                   {8, 3, 4},
                                   {32, 2, 4},
                                   {192, 2, 2},
                                   {128, 2, 2},
                                   {256, 2, 2},
                                   {16, 1, 2},
                                   {64, 3, 1},
                                   {448, 3, 1},
                                   {384, 3, 1}}}));
}

TEST(TimeAnalyses, PerRankTimes)
{
    const struct {
        const char* name;
        bool second;
        PerRankAnalysis analysis;
        std::vector<MPIInfo> list;
        MPIInfo total; // from a zero total
    } cases[] = {
        // Rank 2's share is 0 / 0: last.
        {"MPI time", false, getPerRankMPITime, {{0, 1.5e6, 123, 0}, {1, 2e6, 6, 0}, {2, 0, 0, 0}}, {3, 3.5e6, 129, 0}},
        {"coll ops", false, getPerRankCollOpsTime, {{0, 1.5e6, 32, 0}, {1, 2e6, 0, 0}, {2, 0, 0, 0}}, {3, 3.5e6, 32, 0}},
        // Two ranks: rank 2 is skipped, missing id 1 keeps a zero record.
        {"MPI time", true, getPerRankMPITime, {{0, 1000, 112, 0}, {0, 0, 0, 0}}, {2, 1000, 112, 0}},
        {"coll ops", true, getPerRankCollOpsTime, {{0, 1000, 7, 0}, {0, 0, 0, 0}}, {2, 1000, 7, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << (c.second ? "two of three" : "three"));
        // Seeded with one stale record that must not survive.
        std::vector<MPIInfo> list = {{9, 9, 9, 9}};
        MPIInfo total;
        EXPECT_TRUE(c.analysis(list, total, fixture(c.second), nullptr));
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(total, c.total);
    }
}

TEST(TimeAnalysisHelpers, AddingOperationsToAFunctionRecord)
{
    // The volume 0.013671875 equals 14336/1048576, where 14336 = 1024*10 + 2048*1 + 1024*2.
    MPIFuncInfo info;
    info += makeOperation("MPI_Send", 1024, 10, 5.0);
    info += makeOperation("MPI_Send", 2048, 1, 8.0);
    // A new size is appended without sorting.
    EXPECT_EQ(info.ops, (Ops{{1024, 10, 5.0}, {2048, 1, 8.0}}));
    info += makeOperation("MPI_Send", 1024, 2, 1.0);
    // Adding to the existing size 1024 brings it to 12 calls and 6.0 and re-sorts the sizes by
    // time, descending, which puts 2048 with 8.0 first.
    EXPECT_EQ(info, (MPIFuncInfo{"", 13, 0.013671875, 14.0, {{2048, 1, 8.0}, {1024, 12, 6.0}}}));
}

TEST(TimeAnalysisHelpers, TimesOfFunctionsAndRanks)
{
    // Functions: timed; timed only through its operations; untimed, with
    // context operations of its name; untimed without; left out of totals.
    Rank rank(0);
    // Its own total of 6 is used, not its operation's 100.
    rank.functions["MPI_Send"].timing.total = 6;
    rank.functions["MPI_Send"].operations = {makeOperation("MPI_Send", 8, 1, 100)};
    // Untimed, so its time is its operations' 2+3 = 5.
    rank.functions["MPI_Recv"].operations = {makeOperation("MPI_Recv", 8, 1, 2), makeOperation("MPI_Recv", 16, 1, 3)};
    // Untimed, and its operation's time is 0, so the context operations named MPI_Bcast give 4+1 =
    // 5.
    rank.functions["MPI_Bcast"].operations = {makeOperation("MPI_Bcast", 8, 1, 0)};
    rank.functions["MPI_Gather"];
    rank.functions["Csend"].timing.total = 50;
    rank.contexts[1].operations = {makeOperation("MPI_Bcast", 8, 1, 4, 40), makeOperation("Csend", 8, 1, 30)};
    rank.contexts[2].operations = {makeOperation("MPI_Bcast", 8, 1, 1, 10), makeOperation("MPI_Reduce", 8, 1, 2)};

    const struct {
        const char* function;
        double time;
    } functions[] = {{"MPI_Send", 6}, {"MPI_Recv", 5}, {"MPI_Bcast", 5}, {"MPI_Gather", 0}, {"Csend", 50}};
    for (const auto& f : functions) {
        EXPECT_EQ(getActivityTime(rank, f.function, rank.functions.at(f.function)), f.time) << f.function;
    }
    // Only MPI_Send counts: MPI_Recv's time through its operations adds nothing here, and "Csend"
    // is left out.
    EXPECT_EQ(getTotalMPITime(rank), 6);

    // Without timed functions other than "Csend", the context operations
    // count, "Csend" left out; without them as well, the MPI time is 0.
    rank.functions.erase("MPI_Send");
    // The context operations other than "Csend" give 4+1+2 = 7.
    EXPECT_EQ(getTotalMPITime(rank), 7);
    rank.contexts.clear();
    EXPECT_EQ(getTotalMPITime(rank), 0);
}

TEST(TimeAnalyses, RepeatedCalls)
{
    MPIInfo info;
    // Called twice on the same info: the collective time adds (32 twice gives 64) while the MPI
    // time below replaces (123 after two calls).
    getCollOpsTimeForRank(info, 0, threeRanks(), nullptr);
    getCollOpsTimeForRank(info, 0, threeRanks(), nullptr);
    EXPECT_EQ(info, (MPIInfo{0, 1.5e6, 64, 0}));

    getMPITimeForRank(info, 0, threeRanks(), nullptr);
    getMPITimeForRank(info, 0, threeRanks(), nullptr);
    EXPECT_EQ(info, (MPIInfo{0, 1.5e6, 123, 0}));

    // The per-rank lists are made afresh; their totals add up.
    for (PerRankAnalysis analysis : {getPerRankMPITime, getPerRankCollOpsTime}) {
        std::vector<MPIInfo> first;
        std::vector<MPIInfo> second;
        MPIInfo total;
        analysis(first, total, threeRanks(), nullptr);
        const MPIInfo once = total;
        analysis(second, total, threeRanks(), nullptr);
        EXPECT_EQ(second, first);
        // The rank count stays 3 while lifetime and MPI time double, so the total is added to but
        // its count is set afresh.
        EXPECT_EQ(total, (MPIInfo{3, 2 * once.lifetime, 2 * once.mpiTime, 0}));
    }

    // The function lists are made afresh too.
    std::vector<MPIFuncInfo> list;
    MPIFuncInfo total;
    getPerFuncMPIFuncInfo(list, total, threeRanks(), nullptr);
    const std::vector<MPIFuncInfo> firstList = list;
    const MPIFuncInfo firstTotal = total;
    getPerFuncMPIFuncInfo(list, total, threeRanks(), nullptr);
    EXPECT_EQ(list, firstList);
    EXPECT_EQ(total, firstTotal);
}

TEST(TimeAnalysesOrder, EqualSharesByRankId)
{
    const struct {
        std::vector<std::pair<double, double>> times;
        std::vector<unsigned long> order;
    } cases[] = {
        {{{100, 50}, {200, 50}}, {0, 1}},
        {{{200, 50}, {100, 50}}, {1, 0}},
        {{{200, 50}, {100, 25}, {400, 100}}, {0, 1, 2}},
        {{{400, 100}, {0, 0}, {100, 25}, {0, 0}, {200, 50}}, {0, 2, 4, 1, 3}},
    };
    for (const auto& c : cases) {
        stats::Collection collection;
        std::vector<MPIInfo> list;
        MPIInfo total;
        getPerRankMPITime(list, total, addRanks(collection, c.times), nullptr);
        std::vector<unsigned long> order;
        for (const MPIInfo& info : list) {
            order.push_back(info.rank);
        }
        EXPECT_EQ(order, c.order);
    }
}

TEST(TimeAnalysesEdges, EmptyStorage)
{
    const stats::Collection empty;
    MPIInfo info = {7, 7, 7, 0};
    // With no ranks the rank cannot be found, so both calls return false and info keeps its seed.
    EXPECT_FALSE(getMPITimeForRank(info, 0, empty, nullptr));
    EXPECT_FALSE(getCollOpsTimeForRank(info, 0, empty, nullptr));
    EXPECT_EQ(info, (MPIInfo{7, 7, 7, 0}));

    for (PerRankAnalysis analysis : {getPerRankMPITime, getPerRankCollOpsTime}) {
        std::vector<MPIInfo> list = {{1, 1, 1, 0}};
        MPIInfo total = {7, 7, 7, 0};
        EXPECT_FALSE(analysis(list, total, empty, nullptr));
        EXPECT_TRUE(list.empty());
        // The per-rank analyses clear the list and set the rank count to 0 but leave lifetime and
        // MPI time as they were.
        EXPECT_EQ(total, (MPIInfo{0, 7, 7, 0}));
    }

    std::vector<MPIFuncInfo> list = {{"earlier", 1, 1, 1, {}}};
    MPIFuncInfo total = {"earlier", 1, 1, 1, {{1, 1, 1}}};
    EXPECT_FALSE(getPerFuncMPIFuncInfo(list, total, empty, nullptr));
    EXPECT_TRUE(list.empty());
    // The summed analysis resets its total to an empty "TOTAL" record; the one-rank analyses below
    // leave both outputs as given.
    EXPECT_EQ(total, (MPIFuncInfo{"TOTAL", 0, 0, 0, {}}));
    for (RankFunctionAnalysis analysis : {getMPIFuncInfoForRank, getCollOpFuncInfoForRank}) {
        list = {{"earlier", 1, 1, 1, {}}};
        total = {"earlier", 1, 1, 1, {}};
        EXPECT_FALSE(analysis(list, total, 0, empty, nullptr));
        EXPECT_EQ(list, (std::vector<MPIFuncInfo>{{"earlier", 1, 1, 1, {}}}));
        EXPECT_EQ(total, (MPIFuncInfo{"earlier", 1, 1, 1, {}}));
    }
}

TEST(TimeAnalyses, ProgressReports)
{
    std::vector<MPIFuncInfo> functions;
    MPIFuncInfo function;
    std::vector<MPIInfo> ranks;
    MPIInfo rank;
    // Factories that bind an analysis, a rank id and a collection into the one-argument callback
    // form that expectProgress runs.
    const auto forRank = [&](RankFunctionAnalysis analysis, unsigned long id, const stats::Collection& collection) {
        return [&, analysis, id](helpers::OperationCallbacks* callbacks) {
            return analysis(functions, function, id, collection, callbacks);
        };
    };
    const auto timeOf = [&](decltype(&getMPITimeForRank) analysis, unsigned long id) {
        return [&, analysis, id](helpers::OperationCallbacks* callbacks) {
            return analysis(rank, id, threeRanks(), callbacks);
        };
    };
    const auto perRank = [&](PerRankAnalysis analysis, const stats::Collection& collection) {
        return [&, analysis](helpers::OperationCallbacks* callbacks) {
            return analysis(ranks, rank, collection, callbacks);
        };
    };
    // Per-rank and per-function reports run k/n times 0.8, so the last of three is 0.8, not 1.
    const std::vector<float> thirds = {0.8f * 1 / 3, 0.8f * 2 / 3, 0.8f * 3 / 3};
    analysis_fixtures::expectProgress({
        {"MPI time", timeOf(getMPITimeForRank, 0), {"start 1", "finish"}, {}},
        {"MPI time, missing rank", timeOf(getMPITimeForRank, 3), {}, {}},
        {"coll ops time", timeOf(getCollOpsTimeForRank, 0), {"start 1", "finish"}, {}},
        {"coll ops time, missing rank", timeOf(getCollOpsTimeForRank, 3), {}, {}},
        {"functions",
         forRank(getMPIFuncInfoForRank, 0, threeRanks()),
         {"start 1", "progress", "progress", "progress", "finish"},
         thirds},
        {"functions, missing rank", forRank(getMPIFuncInfoForRank, 3, threeRanks()), {"start 1"}, {}},
        {"functions, rank without any", forRank(getMPIFuncInfoForRank, 2, threeRanks()), {"start 1", "finish"}, {}},
        {"collectives",
         forRank(getCollOpFuncInfoForRank, 0, threeRanks()),
         {"start 1", "progress", "progress", "finish"},
         {0.8f * 1 / 2, 0.8f * 2 / 2}},
        {"collectives, missing rank", forRank(getCollOpFuncInfoForRank, 3, threeRanks()), {}, {}},
        {"per function",
         [&](helpers::OperationCallbacks* callbacks) {
             return getPerFuncMPIFuncInfo(functions, function, threeRanks(), callbacks);
         },
         {"start 1", "progress", "progress", "progress", "finish"},
         thirds},
        {"per rank", perRank(getPerRankMPITime, threeRanks()), {"start 1", "progress", "progress", "progress", "finish"},
         thirds},
        {"per rank coll ops",
         perRank(getPerRankCollOpsTime, threeRanks()),
         {"start 1", "progress", "progress", "progress", "finish"},
         thirds},
        // Rank 2 of two ranks is skipped without a report.
        {"per rank, id beyond", perRank(getPerRankMPITime, twoOfThreeRanks()), {"start 1", "progress", "finish"},
         {0.8f * 1 / 2}},
    });
}

} // namespace
