// Transfer analyses of the native storage: the rank-to-rank matrix, the pair
// and per-rank lists, the per-function list and the rank-to-node map.
#include "stats/native_algo.h"
#include "stats/native_parser.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace algo = stats::native::algo;
using stats::algo::FuncTransferInfo;
using stats::algo::TransferInfo;
using Rank = stats::native::Storage::Rank;
using Matrix = boost::multi_array<double, 2>;

// A rank: id, node, transfers (destination, megabytes, count), functions
// (name, megabytes, calls).
struct RankFixture {
    unsigned long id;
    std::string node;
    std::vector<std::tuple<unsigned long, double, unsigned long>> transfers;
    std::vector<std::tuple<std::string, double, unsigned long>> functions;
};

// Builds one Rank per fixture and inserts it into the native storage. A destination or function
// name repeated within one fixture overwrites the earlier entry, since both go through operator[].
// Ids need not be dense, which the cases below use to test ids at or beyond the rank count.
void fill(stats::Collection& collection, const std::vector<RankFixture>& fixtures)
{
    for (const auto& fixture : fixtures) {
        Rank rank(fixture.id);
        rank.node = fixture.node;
        for (const auto& [destination, volume, count] : fixture.transfers)
            rank.transfers[destination] = {volume, count};
        for (const auto& [name, volume, calls] : fixture.functions) {
            rank.functions[name].volume = volume;
            rank.functions[name].calls = calls;
        }
        collection.native.ranks.insert(rank);
    }
}

// Copies a 2-D matrix into nested vectors row by row, so gtest can compare it with a table literal
// and print both on failure; a 0-by-0 matrix gives no rows.
std::vector<std::vector<double>> rowsOf(const Matrix& matrix)
{
    std::vector<std::vector<double>> rows;
    for (const auto& row : matrix)
        rows.emplace_back(row.begin(), row.end());
    return rows;
}

using Record = std::tuple<unsigned long, unsigned long, double, unsigned long>;

// Reduces each record to from, to, volume and count in that order, so whole lists compare as
// tuples; any other field of TransferInfo is not compared through this.
std::vector<Record> recordsOf(const std::vector<TransferInfo>& list)
{
    std::vector<Record> records;
    for (const auto& r : list)
        records.emplace_back(r.from, r.to, r.volume, r.count);
    return records;
}

Record recordOf(const TransferInfo& r)
{
    return {r.from, r.to, r.volume, r.count};
}

// One table row: the ranks to store, then the expected matrix, pair list, per-rank list and
// pair-list total.
struct TransferCase {
    const char* name;
    std::vector<RankFixture> ranks;
    std::vector<std::vector<double>> matrix;
    std::vector<Record> pairs;
    std::vector<Record> perRank;
    Record total;  // of the pair list, from a zero total
};

// Matrix rows are senders and columns are receivers. A pair record merges both directions of a
// pair with from <= to, self pairs included, and records go by falling volume: in the second case
// 1.0 with 3 calls plus 2.0 with 4 gives {0, 1, 3.0, 7}. A per-rank record adds what a rank sent
// and received, with to left 0: rank 0 of the third case sent 1.0 and received 4.0, giving 5.0 and
// 3 calls. The total's from and to hold the number of stored ranks.
const std::vector<TransferCase> transferCases = {
    {"one rank sending to itself",
     {{0, "a", {{0, 3.5, 2}}, {}}},
     {{3.5}},
     {{0, 0, 3.5, 2}},
     {{0, 0, 3.5, 2}},
     {1, 1, 3.5, 2}},
    {"two ranks, both directions in one pair record",
     {{0, "a", {{1, 1.0, 3}}, {}}, {1, "b", {{0, 2.0, 4}}, {}}},
     {{0.0, 1.0}, {2.0, 0.0}},
     {{0, 1, 3.0, 7}, {0, 0, 0.0, 0}, {1, 1, 0.0, 0}},
     {{0, 0, 3.0, 7}, {1, 0, 3.0, 7}},
     {2, 2, 3.0, 7}},
    {"three ranks, ties by from then to",
     {{0, "a", {{2, 1.0, 1}}, {}}, {1, "a", {{2, 1.0, 1}, {0, 4.0, 2}}, {}}, {2, "b", {}, {}}},
     {{0, 0, 1.0}, {4.0, 0, 1.0}, {0, 0, 0}},
     {{0, 1, 4.0, 2}, {0, 2, 1.0, 1}, {1, 2, 1.0, 1}, {0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}},
     {{0, 0, 5.0, 3}, {1, 0, 5.0, 3}, {2, 0, 2.0, 2}},
     {3, 3, 6.0, 4}},
    {"a missing rank: ids beyond the count are skipped",
     {{0, "a", {{1, 1.0, 1}, {5, 9.0, 9}}, {}}, {2, "b", {{0, 2.0, 2}}, {}}},
     {{0.0, 1.0}, {0.0, 0.0}},
     {{0, 1, 1.0, 1}, {0, 0, 0, 0}, {1, 1, 0, 0}},
     // The sent total counts every entry of the map, also the destination 5.
     {{0, 0, 10.0, 10}, {1, 0, 1.0, 1}},
     {2, 2, 1.0, 1}},
    {"no ranks", {}, {}, {}, {}, {0, 0, 0.0, 0}},
};

TEST(TransferAnalyses, MatrixPairAndPerRankListsFollowTheTable)
{
    for (const auto& c : transferCases) {
        SCOPED_TRACE(c.name);
        stats::Collection collection;
        fill(collection, c.ranks);
        // Every analysis is expected to report success exactly when the collection holds a rank.
        const bool expected = !c.ranks.empty();

        // A 3-by-3 matrix of 7.0 shows that the call resizes to the rank count and overwrites each
        // cell; with no ranks it must end up empty even though the call returns false.
        Matrix matrix(boost::extents[3][3]);
        std::fill_n(matrix.data(), matrix.num_elements(), 7.0);  // nothing of it may survive
        EXPECT_EQ(algo::getRankToRankTransfers(matrix, collection), expected);
        EXPECT_EQ(rowsOf(matrix), c.matrix);

        // Four stale records here and in perRank: the expected lists show that each call replaces
        // the list instead of appending to it.
        std::vector<TransferInfo> pairs(4);  // emptied first
        TransferInfo total;
        EXPECT_EQ(algo::getRankToRankTransfers(pairs, total, collection, nullptr), expected);
        EXPECT_EQ(recordsOf(pairs), c.pairs);
        EXPECT_EQ(recordOf(total), c.total);

        std::vector<TransferInfo> perRank(4);
        TransferInfo rankTotal;
        EXPECT_EQ(algo::getPerRankTransfers(perRank, rankTotal, collection, nullptr), expected);
        EXPECT_EQ(recordsOf(perRank), c.perRank);
        // Both reserved words of every pair record are expected to be zero; OR-ing them checks the
        // two in one comparison.
        for (const auto& record : pairs)
            EXPECT_EQ(record.reserved[0] | record.reserved[1], 0u);
    }
}

// Six ranks, two of which sent something: the 21 pairs are mostly of volume
// 0, many of them of one source, and those go by source, then destination.
TEST(TransferAnalyses, PairsOfEqualVolumeGoBySourceThenDestination)
{
    stats::Collection collection;
    fill(collection, {{0, "a", {{5, 1.0, 1}}, {}},
                      {1, "a", {}, {}},
                      {2, "a", {}, {}},
                      {3, "a", {{4, 1.0, 1}}, {}},
                      {4, "a", {}, {}},
                      {5, "a", {}, {}}});
    std::vector<TransferInfo> pairs;
    TransferInfo total;
    ASSERT_TRUE(algo::getRankToRankTransfers(pairs, total, collection, nullptr));
    std::vector<std::pair<unsigned long, unsigned long>> order;
    for (const auto& record : pairs)
        order.emplace_back(record.from, record.to);
    // Six ranks give 6 x 7 / 2 = 21 pairs with from <= to. The two pairs that carried data lead,
    // {0, 5} before {3, 4} by source; every other pair has volume 0 and follows in
    // source-then-destination order.
    const std::vector<std::pair<unsigned long, unsigned long>> expected = {
        {0, 5}, {3, 4},                                  // volume 1.0
        {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4},          // volume 0
        {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5},
        {2, 2}, {2, 3}, {2, 4}, {2, 5},
        {3, 3}, {3, 5},
        {4, 4}, {4, 5},
        {5, 5}};
    EXPECT_EQ(order, expected);
}

TEST(TransferAnalyses, TotalsAreAddedToWhatTheCallerPassed)
{
    stats::Collection collection;
    fill(collection, {{0, "a", {{0, 3.5, 2}}, {}}});
    std::vector<TransferInfo> list;
    TransferInfo total;
    algo::getRankToRankTransfers(list, total, collection, nullptr);
    algo::getRankToRankTransfers(list, total, collection, nullptr);
    // Two runs into one total: 3.5 + 3.5 gives 7.0 and 2 + 2 gives 4 calls, while from and to stay
    // at the rank count of 1. The list still holds one record, so it is refilled, not extended.
    EXPECT_EQ(recordOf(total), (Record{1, 1, 7.0, 4}));
    EXPECT_EQ(list.size(), 1u);

    TransferInfo rankTotal;
    rankTotal.volume = 1.0;
    rankTotal.count = 1;
    algo::getPerRankTransfers(list, rankTotal, collection, nullptr);
    // A per-rank total preset to 1.0 and 1 call ends at 4.5 and 3, so rank 0's self transfer of
    // 3.5 and 2 calls is counted once, not as both sent and received.
    EXPECT_EQ(recordOf(rankTotal), (Record{1, 1, 4.5, 3}));
}

using FuncRecord = std::tuple<std::string, double, unsigned long>;

std::vector<FuncRecord> funcRecordsOf(const std::vector<FuncTransferInfo>& list)
{
    std::vector<FuncRecord> records;
    for (const auto& r : list)
        records.emplace_back(r.name, r.volume, r.calls);
    return records;
}

TEST(TransferAnalyses, PerFunctionListSumsRanksAndLeavesCsendOutOfTheTotal)
{
    stats::Collection collection;
    fill(collection, {{0, "a", {}, {{"Csend", 5.0, 1}, {"Send", 1.0, 2}, {"Bcast", 1.0, 3}}},
                      {1, "a", {}, {{"Csend", 5.0, 1}, {"CSendRecv", 0.5, 1}, {"Send", 2.0, 2}}},
                      {7, "b", {}, {{"Send", 100.0, 100}}}});  // beyond the count: skipped
    std::vector<FuncTransferInfo> list;
    FuncTransferInfo total{"old", 9.0, 9};
    EXPECT_TRUE(algo::getPerFuncTransfers(list, total, collection, nullptr));
    // Rank 7 is beyond the three stored ranks, so only ranks 0 and 1 are summed by name, as in
    // Csend 5.0 + 5.0 with 1 + 1 calls; records go by falling volume.
    const std::vector<FuncRecord> once = {
        {"Csend", 10.0, 2}, {"Send", 3.0, 4}, {"Bcast", 1.0, 3}, {"CSendRecv", 0.5, 1}};
    EXPECT_EQ(funcRecordsOf(list), once);
    // Csend and CSendRecv both stay out of the total: Send 3.0 + Bcast 1.0 gives 4.0, and 4 + 3
    // calls give 7. The preset "old", 9.0, 9 is replaced, not added to.
    EXPECT_EQ((FuncRecord{total.name, total.volume, total.calls}), (FuncRecord{"TOTAL", 4.0, 7}));

    // A second call appends a second set, sorted with the first.
    EXPECT_TRUE(algo::getPerFuncTransfers(list, total, collection, nullptr));
    ASSERT_EQ(list.size(), 8u);
    // Both sets are sorted together, so the two equal Csend records come first; the total is again
    // 4.0 and 7, set afresh rather than doubled.
    EXPECT_EQ(funcRecordsOf(list)[0], once[0]);
    EXPECT_EQ(funcRecordsOf(list)[1], once[0]);
    EXPECT_EQ((FuncRecord{total.name, total.volume, total.calls}), (FuncRecord{"TOTAL", 4.0, 7}));

    stats::Collection empty;
    std::vector<FuncTransferInfo> none;
    // The result follows whether the list is non-empty after the call: false for an empty list and
    // no ranks, true when the list already held records.
    EXPECT_FALSE(algo::getPerFuncTransfers(none, total, empty, nullptr));
    EXPECT_TRUE(algo::getPerFuncTransfers(list, total, empty, nullptr));  // the list held records
}

TEST(TransferAnalyses, EqualVolumesGoByMoreCallsThenName)
{
    stats::Collection collection;
    fill(collection, {{0, "a", {}, {{"B", 1.0, 1}, {"A", 1.0, 1}, {"C", 1.0, 2}}}});
    std::vector<FuncTransferInfo> list;
    FuncTransferInfo total;
    algo::getPerFuncTransfers(list, total, collection, nullptr);
    // All three have volume 1.0: C leads with 2 calls, then A and B by name.
    EXPECT_EQ(funcRecordsOf(list), (std::vector<FuncRecord>{{"C", 1.0, 2}, {"A", 1.0, 1}, {"B", 1.0, 1}}));
}

TEST(TransferAnalyses, CallCountsSaturate)
{
    // Every count at 2^64 - 1: each sum of two of them, in a record, a
    // per-rank sent or received count, a function record and every total,
    // stops there.
    const unsigned long most = std::numeric_limits<unsigned long>::max();
    stats::Collection collection;
    fill(collection, {{0, "a", {{1, 1.0, most}, {2, 2.0, most}}, {{"Send", 1.0, most}}},
                      {1, "a", {{2, 4.0, most}}, {{"Send", 1.0, most}}},
                      {2, "a", {}, {}}});

    std::vector<TransferInfo> list;
    TransferInfo total;
    algo::getRankToRankTransfers(list, total, collection, nullptr);
    // Each pair carries one count of most, and the three go by falling volume 4.0, 2.0, 1.0; the
    // total's three counts saturate at most while volumes add to 7.0.
    EXPECT_EQ(recordsOf(list), (std::vector<Record>{{1, 2, 4.0, most},
                                                    {0, 2, 2.0, most},
                                                    {0, 1, 1.0, most},
                                                    {0, 0, 0.0, 0},
                                                    {1, 1, 0.0, 0},
                                                    {2, 2, 0.0, 0}}));
    EXPECT_EQ(recordOf(total), (Record{3, 3, 7.0, most}));

    // Rank 0 only sends, rank 2 only receives.
    TransferInfo rankTotal;
    algo::getPerRankTransfers(list, rankTotal, collection, nullptr);
    // Rank 0 sent 1.0 + 2.0, rank 1 received 1.0 and sent 4.0, rank 2 received 2.0 + 4.0; each sum
    // of two counts of most stays most, and the total is 3 + 5 + 6 = 14.0. The six pair records
    // left in list are replaced.
    EXPECT_EQ(recordsOf(list), (std::vector<Record>{{2, 0, 6.0, most}, {1, 0, 5.0, most}, {0, 0, 3.0, most}}));
    EXPECT_EQ(recordOf(rankTotal), (Record{3, 3, 14.0, most}));

    std::vector<FuncTransferInfo> functions;
    FuncTransferInfo functionTotal;
    algo::getPerFuncTransfers(functions, functionTotal, collection, nullptr);
    // Send from ranks 0 and 1 adds up to 2.0, with its calls saturated.
    EXPECT_EQ(funcRecordsOf(functions), (std::vector<FuncRecord>{{"Send", 2.0, most}}));
    EXPECT_EQ(functionTotal.calls, most);
}

TEST(TransferAnalyses, NodesAreNumberedInOrderOfFirstAppearance)
{
    struct Case {
        const char* name;
        std::vector<RankFixture> ranks;
        std::vector<unsigned long> nodeOfRank;
        std::vector<std::string> nodes;
    };
    // Nodes are numbered in order of first appearance over rank ids: b, a, b gives 0, 1, 0.
    // nodeOfRank gets one slot per stored rank, so ranks 0 and 4 give two slots; a rank whose id
    // has no slot is left out, and a slot with no rank holds 0.
    const std::vector<Case> cases = {
        {"b, a, b", {{0, "b", {}, {}}, {1, "a", {}, {}}, {2, "b", {}, {}}}, {0, 1, 0}, {"b", "a"}},
        {"a rank beyond the count", {{0, "a", {}, {}}, {4, "z", {}, {}}}, {0, 0}, {"a"}},
        // Ranks 0 and 2 of two: id 2 has no slot in a table of two.
        {"a rank whose id is the count", {{0, "a", {}, {}}, {2, "z", {}, {}}}, {0, 0}, {"a"}},
        {"no ranks", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stats::Collection collection;
        fill(collection, c.ranks);
        // Stale contents in both outputs show that the call replaces them, also when it returns
        // false for no ranks.
        std::vector<unsigned long> nodeOfRank = {9, 9, 9, 9, 9};
        std::vector<std::string> nodes = {"old"};
        EXPECT_EQ(algo::getRankToNodeMap(nodeOfRank, nodes, collection), !c.nodes.empty());
        EXPECT_EQ(nodeOfRank, c.nodeOfRank);
        EXPECT_EQ(nodes, c.nodes);
    }
}

// Records the calls of an analysis.
class RecordingCallbacks : public helpers::OperationCallbacks {
public:
    void start(int steps) override { calls.push_back("start " + std::to_string(steps)); }
    void progress(float fraction) override { fractions.push_back(fraction); }
    void finish() override { calls.push_back("finish"); }

    // Start and finish share one log, so their order and count are checked together; progress
    // values go to fractions.
    std::vector<std::string> calls;
    std::vector<float> fractions;
};

TEST(TransferAnalyses, ProgressRisesOnceFromStartToFinish)
{
    stats::Collection collection;
    fill(collection, {{0, "a", {{1, 1.0, 1}}, {{"Send", 1.0, 1}}}, {1, "b", {}, {{"Send", 1.0, 1}}}});
    // With these two ranks, the two rank analyses report 0.1, 0.2, 0.5 and 0.8 and the
    // per-function one reports 0.4 and 0.8; each analysis is expected to call start(1) once and
    // finish once.
    const std::vector<std::pair<const char*, std::vector<float>>> expected = {
        {"pairs", {0.1f, 0.2f, 0.5f, 0.8f}}, {"per rank", {0.1f, 0.2f, 0.5f, 0.8f}}, {"per function", {0.4f, 0.8f}}};
    for (const auto& [name, fractions] : expected) {
        SCOPED_TRACE(name);
        RecordingCallbacks callbacks;
        std::vector<TransferInfo> list;
        TransferInfo total;
        std::vector<FuncTransferInfo> funcs;
        FuncTransferInfo funcTotal;
        // Picks the analysis by the table's name; any name other than the two rank analyses runs
        // the per-function one.
        if (std::string(name) == "pairs")
            algo::getRankToRankTransfers(list, total, collection, &callbacks);
        else if (std::string(name) == "per rank")
            algo::getPerRankTransfers(list, total, collection, &callbacks);
        else
            algo::getPerFuncTransfers(funcs, funcTotal, collection, &callbacks);
        EXPECT_EQ(callbacks.calls, (std::vector<std::string>{"start 1", "finish"}));
        ASSERT_EQ(callbacks.fractions.size(), fractions.size());
        for (std::size_t k = 0; k < fractions.size(); ++k)
            EXPECT_FLOAT_EQ(callbacks.fractions[k], fractions[k]);
    }
}

// On the statistics of a 4-rank run of the testbed's solver sample: the
// pair list and the per-rank list agree with the matrix.
TEST(TransferAnalyses, ListsAgreeWithTheMatrixOnATestbedRun)
{
    stats::Collection collection;
    stats::native::Parser parser(ORVANE_TEST_DATA "/stats/four_ranks_solver.txt");
    ASSERT_TRUE(parser.parse(collection));

    Matrix matrix;
    ASSERT_TRUE(algo::getRankToRankTransfers(matrix, collection));
    // The parsed file is expected to give four ranks and some transfer volume.
    ASSERT_EQ(matrix.shape()[0], 4u);
    double sum = 0;
    for (const auto& row : matrix)
        for (double value : row)
            sum += value;
    EXPECT_GT(sum, 0.0);

    std::vector<TransferInfo> pairs;
    TransferInfo total;
    ASSERT_TRUE(algo::getRankToRankTransfers(pairs, total, collection, nullptr));
    // The pair total must equal the sum of every matrix cell, since merging both directions of a
    // pair keeps all the volume; four ranks give 4 x 5 / 2 = 10 pairs with from <= to.
    EXPECT_DOUBLE_EQ(total.volume, sum);
    EXPECT_EQ(pairs.size(), 10u);

    std::vector<TransferInfo> perRank;
    TransferInfo rankTotal;
    ASSERT_TRUE(algo::getPerRankTransfers(perRank, rankTotal, collection, nullptr));
    ASSERT_EQ(perRank.size(), 4u);
    for (const auto& record : perRank) {
        const auto i = record.from;
        // A rank's volume is its row plus its column, minus the diagonal cell that both contain:
        // for rank 0 of the first table case, 3.5 + 3.5 - 3.5 = 3.5.
        double expected = -matrix[i][i];
        for (unsigned long k = 0; k < 4; ++k)
            expected += matrix[i][k] + matrix[k][i];
        EXPECT_DOUBLE_EQ(record.volume, expected) << "rank " << i;
    }

    // A matrix used before keeps nothing of its old size or values.
    stats::Collection two;
    fill(two, {{0, "a", {{1, 1.0, 1}}, {}}, {1, "a", {}, {}}});
    ASSERT_TRUE(algo::getRankToRankTransfers(matrix, two));
    // The 4-by-4 matrix shrinks to 2 by 2, holding only rank 0's 1.0 to rank 1.
    EXPECT_EQ(rowsOf(matrix), (std::vector<std::vector<double>>{{0.0, 1.0}, {0.0, 0.0}}));
}

}  // namespace
