// The analyses on values the reader never gives them: times and lifetimes
// that are not numbers or infinite (the sorts must stay within their lists
// and give the decided order) and call counts whose sums pass 2^64 - 1.
#include "stats/native_analysis_helpers.h"
#include "stats/native_size_analyses.h"
#include "stats/native_time_analyses.h"
#include "tests/stats/native_analysis_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace stats::native::algo;
using stats::algo::MPIFuncInfo;
using stats::algo::MPIInfo;
using Rank = stats::native::Storage::Rank;
using Operation = Rank::Activity::Operation;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
const unsigned long most = std::numeric_limits<unsigned long>::max();

// More records than the sort handles by insertion alone, where a comparison
// that is not a strict weak ordering lets it run past the list's front.
const struct {
    double time;
    unsigned long calls;
} functionTimes[] = {
    {nan, 1}, {5, 1}, {inf, 2}, {0, 7}, {nan, 9}, {5, 3}, {0, 1}, {inf, 1}, {nan, 4}, {2, 2},
    {5, 2},   {nan, 2}, {0, 3}, {2, 8}, {inf, 5}, {nan, 6}, {1, 1}, {0, 2}, {2, 1}, {7, 1},
};
// Larger time first, infinite before finite, then more calls; times that are
// not numbers last, by calls.
const std::vector<unsigned long> functionOrder = {14, 2, 7, 19, 5, 10, 1, 13, 9, 18, 16, 3, 12, 17, 6, 4, 15, 8, 11, 0};

std::string functionName(unsigned long index)
{
    return "f" + std::to_string(100 + index);
}

TEST(AnalysisLimits, FunctionListsPutTimesThatAreNotNumbersLast)
{
    Rank rank(0);
    for (unsigned long i = 0; i < std::size(functionTimes); ++i) {
        auto& activity = rank.functions[functionName(i)];
        activity.timing.total = functionTimes[i].time;
        activity.calls = functionTimes[i].calls;
    }
    stats::Collection collection;
    collection.native.ranks.insert(rank);

    std::vector<MPIFuncInfo> list;
    MPIFuncInfo total;
    ASSERT_TRUE(getMPIFuncInfoForRank(list, total, 0, collection, nullptr));
    std::vector<std::string> names;
    for (const MPIFuncInfo& info : list) {
        names.push_back(info.name);
    }
    std::vector<std::string> expected;
    for (unsigned long index : functionOrder) {
        expected.push_back(functionName(index));
    }
    EXPECT_EQ(names, expected);
}

TEST(AnalysisLimits, OpsListsPutTimesThatAreNotNumbersLast)
{
    MPIFuncInfo info;
    Operation operation;
    for (unsigned long i = 0; i < std::size(functionTimes); ++i) {
        operation.msgSize = i;
        operation.callNum = functionTimes[i].calls;
        operation.time.total = functionTimes[i].time;
        info += operation;
    }
    // An addition to an existing size sorts the whole list.
    operation.msgSize = 0;
    operation.callNum = 0;
    operation.time.total = 0;
    info += operation;
    std::vector<unsigned long> sizes;
    for (const auto& op : info.ops) {
        sizes.push_back(op.msgSize);
    }
    EXPECT_EQ(sizes, functionOrder);
}

TEST(AnalysisLimits, PerRankListsPutInfiniteSharesFirstAndSharesThatAreNotNumbersLast)
{
    const std::vector<std::pair<double, double>> times = {
        {0, 0},     {100, 10}, {0, 5},    {100, 20}, {nan, 1},   {200, 20}, {100, inf}, {50, 0},  {0, 0},  {100, nan},
        {0, 1},     {300, 60}, {100, 0},  {inf, inf}, {10, 1},   {0, -3},   {400, 40},  {inf, 5}, {0, 0},  {100, 50},
    };
    stats::Collection collection;
    std::vector<MPIInfo> list;
    MPIInfo total;
    ASSERT_TRUE(getPerRankMPITime(list, total, analysis_fixtures::addRanks(collection, times), nullptr));
    std::vector<unsigned long> order;
    for (const MPIInfo& info : list) {
        order.push_back(info.rank);
    }
    // +inf; 0.5; 0.2; 0.1; 0; -inf; not a number (0 / 0, inf / inf, NaN).
    EXPECT_EQ(order, (std::vector<unsigned long>{2, 6, 10, 19, 3, 11, 1, 5, 14, 16, 7, 12, 17, 15, 0, 4, 8, 9, 13, 18}));
    EXPECT_TRUE(std::isnan(total.lifetime));
    EXPECT_TRUE(std::isnan(total.mpiTime));
}

TEST(AnalysisLimits, ValuesThatAreNotNumbersAreNoExtremesButSpoilTheSum)
{
    stats::Collection collection;
    analysis_fixtures::addRanks(collection, {{nan, 0}, {5, 0}, {3, 0}, {nan, 0}});
    RankValue smallest;
    RankValue largest;
    double sum = 0;
    EXPECT_TRUE(getMinMaxForCounter(smallest, largest, sum, stats::eLifetime, collection, nullptr));
    EXPECT_EQ(smallest, (RankValue{2, 3.0}));
    EXPECT_EQ(largest, (RankValue{1, 5.0}));
    EXPECT_TRUE(std::isnan(sum));
}

Operation operationOf(const std::string& name, unsigned long msgSize, unsigned long calls)
{
    Operation operation;
    operation.name = name;
    operation.msgSize = msgSize;
    operation.callNum = calls;
    return operation;
}

TEST(AnalysisLimits, CallCountsSaturate)
{
    // Two ranks, each with the largest count in one function activity, in
    // one of its operations, and in two collective operations of a context.
    stats::Collection collection;
    for (unsigned long id : {0ul, 1ul}) {
        Rank rank(id);
        rank.functions["MPI_Send"].calls = most;
        rank.functions["MPI_Send"].operations = {operationOf("MPI_Send", 8, most)};
        rank.functions["MPI_Recv"].calls = most;
        rank.functions["MPI_Recv"].operations = {operationOf("MPI_Recv", 16, most)};
        rank.contexts[1].operations = {operationOf("MPI_Bcast", 8, most), operationOf("MPI_Bcast", 8, most)};
        collection.native.ranks.insert(rank);
    }

    std::vector<MPIFuncInfo> list;
    MPIFuncInfo total;
    getMPIFuncInfoForRank(list, total, 0, collection, nullptr);
    EXPECT_EQ(total.calls, most);
    EXPECT_EQ(total.ops.size(), 2u);

    getCollOpFuncInfoForRank(list, total, 0, collection, nullptr);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].calls, most);
    EXPECT_EQ(list[0].ops[0].calls, most);
    EXPECT_EQ(total.calls, most);

    getPerFuncMPIFuncInfo(list, total, collection, nullptr);
    ASSERT_EQ(list.size(), 2u);
    for (const MPIFuncInfo& info : list) {
        EXPECT_EQ(info.calls, most) << info.name;
        EXPECT_EQ(info.ops[0].calls, most) << info.name;
    }
    EXPECT_EQ(total.calls, most);

    MessageSizeTable table;
    getMessageSizes(table, collection);
    EXPECT_EQ(table.at(8).at("MPI_Send"), most);
    EXPECT_EQ(table.at(8).at("MPI_TOTAL"), most);

    MessageSizeList sizes;
    MessageSizeTotal sizesTotal;
    getSortedMessageSizes(sizes, sizesTotal, collection, nullptr);
    EXPECT_EQ(sizes, (MessageSizeList{{16, most}, {8, most}}));
    EXPECT_EQ(sizesTotal.first, most);
}

} // namespace
