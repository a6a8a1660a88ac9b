/*
 * Checks the message-size and counter analyses against the shared three-rank and two-of-three-rank
 * fixtures, against small collections built with addRanks, and against an empty collection. Before
 * each call the outputs are seeded with stale marker values, so each expectation also shows that
 * these analyses replace their outputs rather than add to them. The last test hands each analysis
 * to expectProgress with the callback events and fractions it must report, tying the number of
 * progress reports to the ranks and sizes walked.
 */
#include "stats/native_size_analyses.h"

#include "tests/stats/native_analysis_fixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace stats::native::algo;
using Rank = stats::native::Storage::Rank;
using Operation = Rank::Activity::Operation;
using testsupport::RecordingCallbacks;
using analysis_fixtures::addRanks;
using analysis_fixtures::fixture;
using analysis_fixtures::threeRanks;
using analysis_fixtures::twoOfThreeRanks;

// What an empty collection leaves in the largest value, paired with lowestDouble for the smallest:
// the starting values of a min/max scan that found nothing.
const double maxDouble = std::numeric_limits<double>::max();
const double lowestDouble = std::numeric_limits<double>::lowest();

TEST(SizeAnalyses, MessageSizes)
{
    // The second field picks the fixture, false for three ranks and true for two of three; the
    // other fields are the expected outputs of the three size analyses.
    const struct {
        bool second;
        MessageSizeTable table;
        MessageSizeList list;
        MessageSizeTotal total;
    } cases[] = {
        {false,
         {{512, {{"MPI_Send", 7}, {"MPI_TOTAL", 7}}},
          {1024, {{"MPI_Send", 12}, {"MPI_TOTAL", 12}}},
          {2048, {{"MPI_Allgatherv", 3}, {"MPI_TOTAL", 3}}},
          {4096, {{"MPI_Bcast", 10}, {"MPI_Recv", 2}, {"MPI_Send", 2}, {"MPI_TOTAL", 14}}}},
         {{4096, 14}, {1024, 12}, {2048, 3}, {512, 7}},
         {36, 79360.0}},
        // "Csend" and "CSendRecv" are not counted; context operations neither.
        {true,
         {{8, {{"MPI_Send", 1}, {"MPI_TOTAL", 1}}},
          {16, {{"MPI_Allreduce", 2}, {"MPI_TOTAL", 2}}},
          {64, {{"MPI_Send", 1}, {"MPI_TOTAL", 1}}},
          {512, {{"MPI_Bcast", 3}, {"MPI_TOTAL", 3}}},
          {1024, {{"MPI_Send", 5}, {"MPI_TOTAL", 5}}}},
         {{1024, 5}, {512, 3}, {64, 1}, {16, 2}, {8, 1}},
         {12, 6760.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second ? "two of three" : "three");
        // Seeded with a size of 1 that neither fixture holds, so matching c.table exactly proves
        // the table is cleared before it is filled.
        MessageSizeTable table = {{1, {{"earlier", 1}}}};
        EXPECT_TRUE(getMessageSizes(table, fixture(c.second)));
        EXPECT_EQ(table, c.table);
        MessageSizeList list = {{1, 1}};
        MessageSizeTotal total = {9, 9.0};
        // Expected list order is by size times count, descending. For three ranks that is
        // 4096*14=57344, 1024*12=12288, 2048*3=6144, 512*7=3584. The total is 36 calls (14+12+3+7)
        // and 79360 bytes, the sum of those products.
        EXPECT_TRUE(getSortedMessageSizes(list, total, fixture(c.second), nullptr));
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(total, c.total);
    }
}

TEST(SizeAnalyses, Counters)
{
    // For three ranks, the lifetime sum 3.5e6 splits into 3499871 outside MPI and 129 in MPI. For
    // two of three, 1000 splits into 883 and 117, where rank 2's lifetime of 0 with 5 in MPI gives
    // it -5 outside MPI.
    const struct {
        bool second;
        CounterSums sums;
        // Per counter 6, 7, 8: smallest, largest, sum.
        RankValue smallest[3];
        RankValue largest[3];
        double sum[3];
    } cases[] = {
        {false,
         {{stats::eLifetime, 3.5e6}, {stats::eNonMpiTime, 3499871}, {stats::eMpiTime, 129}},
         {{2, 0}, {2, 0}, {2, 0}},
         {{1, 2e6}, {1, 1999994}, {0, 123}},
         {3.5e6, 3499871, 129}},
        // Rank 2 spent 5 in MPI in a lifetime of 0.
        {true,
         {{stats::eLifetime, 1000}, {stats::eNonMpiTime, 883}, {stats::eMpiTime, 117}},
         {{2, 0}, {2, -5}, {2, 5}},
         {{0, 1000}, {0, 888}, {0, 112}},
         {1000, 883, 117}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second ? "two of three" : "three");
        // Counter 5 is none of the three that are summed, so its absence from the result shows the
        // map is cleared first.
        CounterSums sums = {{stats::CounterType(5), 1}};
        EXPECT_TRUE(getSumData(sums, fixture(c.second), nullptr));
        EXPECT_EQ(sums, c.sums);
        int index = 0;
        for (stats::CounterType counter : {stats::eLifetime, stats::eNonMpiTime, stats::eMpiTime}) {
            SCOPED_TRACE(counter);
            RankValue smallest = {9, 9};
            RankValue largest = {9, 9};
            double sum = 9;
            EXPECT_TRUE(getMinMaxForCounter(smallest, largest, sum, counter, fixture(c.second), nullptr));
            EXPECT_EQ(smallest, c.smallest[index]);
            EXPECT_EQ(largest, c.largest[index]);
            EXPECT_EQ(sum, c.sum[index]);
            ++index;
        }
    }
}

// Each size and count pair below multiplies to 64, so the order by product ties and falls back to
// ascending size. The total is 4+8+32=44 calls and 3*64=192 bytes.
TEST(SizeAnalysesEdges, TiesAndOddCounters)
{
    // Equal products: ascending size.
    stats::Collection equal;
    MessageSizeList list;
    MessageSizeTotal total;
    getSortedMessageSizes(list, total, addRanks(equal, {{1, 1}}, {{16, 4}, {8, 8}, {2, 32}}), nullptr);
    EXPECT_EQ(list, (MessageSizeList{{2, 32}, {8, 8}, {16, 4}}));
    EXPECT_EQ(total, (MessageSizeTotal{44, 192.0}));

    // Counter 7 (lifetime minus MPI time): one rank is both extremes; among
    // equal values the lowest id.
    const struct {
        // Each pair is one rank's lifetime and MPI time; counter 7 takes their difference, so
        // {100, 30} gives 70.
        std::vector<std::pair<double, double>> times;
        RankValue smallest;
        RankValue largest;
        double sum;
    } cases[] = {
        {{{100, 30}}, {0, 70}, {0, 70}, 70},
        {{{0, 0}, {0, 0}, {0, 0}}, {0, 0}, {0, 0}, 0},
        {{{5, 0}, {4, 0}, {4, 0}, {5, 0}}, {1, 4}, {0, 5}, 18},
    };
    for (const auto& c : cases) {
        stats::Collection collection;
        addRanks(collection, c.times);
        RankValue smallest;
        RankValue largest;
        // Seeded with 1, so a sum of 0 in the second case shows the sum is reset and not added to.
        double sum = 1;
        EXPECT_TRUE(getMinMaxForCounter(smallest, largest, sum, stats::eNonMpiTime, collection, nullptr));
        EXPECT_EQ(smallest, c.smallest);
        EXPECT_EQ(largest, c.largest);
        EXPECT_EQ(sum, c.sum);
    }

    // Counters other than 6, 7 and 8 touch nothing.
    stats::Collection one;
    addRanks(one, {{100, 30}});
    // 0 and 5 lie below counter 6 and 9 lies above counter 8. The call returns false without
    // resetting the outputs and without even the start event.
    for (int counter : {0, 5, 9}) {
        RecordingCallbacks recorder;
        RankValue smallest = {7, 7};
        RankValue largest = {7, 7};
        double sum = 7;
        EXPECT_FALSE(getMinMaxForCounter(smallest, largest, sum, stats::CounterType(counter), one, &recorder));
        EXPECT_EQ(smallest, (RankValue{7, 7}));
        EXPECT_EQ(largest, (RankValue{7, 7}));
        EXPECT_EQ(sum, 7);
        EXPECT_TRUE(recorder.events.empty());
    }
}

// On an empty collection every analysis returns false yet still resets its outputs: the table and
// list end empty, the total ends as zeros, and the extremes end at rank 0 with the scan's starting
// values.
TEST(SizeAnalysesEdges, EmptyStorage)
{
    const stats::Collection empty;
    MessageSizeTable table = {{1, {{"earlier", 1}}}};
    EXPECT_FALSE(getMessageSizes(table, empty));
    EXPECT_TRUE(table.empty());

    MessageSizeList list = {{1, 1}};
    MessageSizeTotal total = {9, 9.0};
    EXPECT_FALSE(getSortedMessageSizes(list, total, empty, nullptr));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(total, (MessageSizeTotal{0, 0.0}));

    CounterSums sums = {{stats::eLifetime, 1}};
    EXPECT_FALSE(getSumData(sums, empty, nullptr));
    EXPECT_TRUE(sums.empty());

    RankValue smallest = {7, 7};
    RankValue largest = {7, 7};
    double sum = 7;
    EXPECT_FALSE(getMinMaxForCounter(smallest, largest, sum, stats::eMpiTime, empty, nullptr));
    EXPECT_EQ(smallest, (RankValue{0, maxDouble}));
    EXPECT_EQ(largest, (RankValue{0, lowestDouble}));
    EXPECT_EQ(sum, 0);
}

// getSortedMessageSizes reports in two phases of weight 0.4, three ranks then four sizes. Its
// fractions run 0.4*k/3 and then 0.4+0.4*k/4, so its last report is 0.8, not 1. The other analyses
// report k/n of the ranks up to 1.
TEST(SizeAnalyses, ProgressReports)
{
    MessageSizeList list;
    MessageSizeTotal total;
    CounterSums sums;
    RankValue smallest;
    RankValue largest;
    double sum = 0;
    const std::vector<float> thirds = {1.0f / 3, 2.0f / 3, 1.0f};
    analysis_fixtures::expectProgress({
        // Three ranks, then four sizes.
        {"sorted sizes",
         [&](helpers::OperationCallbacks* callbacks) {
             return getSortedMessageSizes(list, total, threeRanks(), callbacks);
         },
         {"start 1", "progress", "progress", "progress", "progress", "progress", "progress", "progress", "finish"},
         {0.4f * 1 / 3, 0.4f * 2 / 3, 0.4f * 3 / 3, 0.4f * 1 / 4 + 0.4f, 0.4f * 2 / 4 + 0.4f, 0.4f * 3 / 4 + 0.4f,
          0.4f * 4 / 4 + 0.4f}},
        {"sums",
         [&](helpers::OperationCallbacks* callbacks) { return getSumData(sums, threeRanks(), callbacks); },
         {"start 1", "progress", "progress", "progress", "finish"},
         thirds},
        {"extremes",
         [&](helpers::OperationCallbacks* callbacks) {
             return getMinMaxForCounter(smallest, largest, sum, stats::eMpiTime, threeRanks(), callbacks);
         },
         {"start 1", "progress", "progress", "progress", "finish"},
         thirds},
        {"extremes of two ranks",
         [&](helpers::OperationCallbacks* callbacks) {
             // Two ranks give two reports, 0.5 and 1.
             return getMinMaxForCounter(smallest, largest, sum, stats::eLifetime, twoOfThreeRanks(), callbacks);
         },
         {"start 1", "progress", "progress", "finish"},
         {0.5f, 1.0f}},
        {"extremes of an empty storage",
         [&](helpers::OperationCallbacks* callbacks) {
             // Static, so one empty collection serves every run of this callback; with no ranks
             // there is only start and finish.
             static const stats::Collection empty;
             return getMinMaxForCounter(smallest, largest, sum, stats::eLifetime, empty, callbacks);
         },
         {"start 1", "finish"},
         {}},
    });
}

} // namespace
