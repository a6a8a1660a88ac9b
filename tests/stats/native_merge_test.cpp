#include "stats/native_merge.h"

#include "stats/native_base_parser.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using stats::native::algo::OperationMerge;
using Rank = stats::native::Storage::Rank;
using Operation = Rank::Activity::Operation;
using Ranks = std::map<unsigned long, std::string>;

const unsigned long noRank = stats::native::NativeBaseParser::s_InvalidRankId;

// A collective record as the reader makes it, of no rank yet.
Operation coll(const std::string& name, unsigned long commSize, unsigned long msgSize, double cost = 0,
               unsigned long calls = 1, unsigned long context = 1)
{
    Operation operation;
    operation.name = name;
    operation.context = context;
    operation.commSize = commSize;
    operation.msgSize = msgSize;
    operation.msgSizeMin = msgSize;
    operation.msgSizeMax = msgSize;
    operation.callNum = calls;
    operation.dst = noRank;
    operation.cost = cost;
    return operation;
}

Operation send(unsigned long dst, unsigned long msgSize, unsigned long calls = 1)
{
    Operation operation = coll("Send", 2, msgSize, 0, calls, 0);
    operation.dst = dst;
    return operation;
}

Operation inter(Operation operation)
{
    operation.intercommunicator = true;
    return operation;
}

// One rank's records, all of one function each, on `node`.
struct RankRecords {
    std::string node;
    std::vector<Operation> records;
};

// The ranks, with ids from 0, merged; the storage they refer to is kept.
class Merged {
public:
    explicit Merged(const std::vector<RankRecords>& ranks)
    {
        for (std::size_t id = 0; id < ranks.size(); ++id) {
            Rank rank(id);
            rank.node = ranks[id].node;
            for (Operation record : ranks[id].records) {
                record.ranks = {{id, rank.node}};
                rank.functions[record.name].operations.push_back(record);
            }
            storage_.ranks.insert(rank);
        }
        for (const Rank& rank : storage_.ranks)
            merge_.add(rank);
    }

    std::vector<Operation> operations() const { return merge_.operations(); }

private:
    stats::native::Storage storage_;
    OperationMerge merge_;
};

// The same records on `count` ranks of node "n".
std::vector<RankRecords> times(unsigned long count, const std::vector<Operation>& records)
{
    return std::vector<RankRecords>(count, RankRecords{"n", records});
}

std::vector<RankRecords> firstAndOthers(const std::vector<Operation>& first, const std::vector<Operation>& others,
                                        unsigned long ranks)
{
    std::vector<RankRecords> result = times(ranks, others);
    result[0].records = first;
    return result;
}

// What an operation to tune shows of its merge.
struct Expected {
    std::string name;
    unsigned long msgSize, msgSizeMin, msgSizeMax, commSize;
    double cost;
    unsigned long callNum;
    std::size_t ranks;
};

struct Case {
    const char* name;
    std::vector<RankRecords> ranks;
    std::vector<Expected> expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

void expectOperations(const std::vector<Operation>& operations, const std::vector<Expected>& expected)
{
    ASSERT_EQ(operations.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        const Operation& o = operations[k];
        const Expected& e = expected[k];
        EXPECT_EQ(o.name, e.name);
        EXPECT_EQ(o.msgSize, e.msgSize);
        EXPECT_EQ(o.msgSizeMin, e.msgSizeMin);
        EXPECT_EQ(o.msgSizeMax, e.msgSizeMax);
        EXPECT_EQ(o.commSize, e.commSize);
        EXPECT_DOUBLE_EQ(o.cost, e.cost);
        EXPECT_EQ(o.callNum, e.callNum);
        EXPECT_EQ(o.ranks.size(), e.ranks);
    }
}

class MergedOperations : public ::testing::TestWithParam<Case> {};

TEST_P(MergedOperations, AreOnePerRuleWithTheMeansOfTheirRecords)
{
    expectOperations(Merged(GetParam().ranks).operations(), GetParam().expected);
}

// Each rank's record of a function with sizes per rank joins the equal
// record of an earlier rank nearest to it in size; its range and that of
// every record writing the same rule make one operation, whose size is
// their calls' mean and so inside the range; costs are shared out once over
// the larger of the communicator and the ranks taking part.
const Case means[] = {
    {"one communicator's ranks: one rank's worth", times(3, {coll("Allgatherv", 3, 300, 6)}),
     {{"Allgatherv", 300, 300, 300, 3, 6, 1, 3}}},
    {"two sizes a rank, each with the first rank's record of its size",
     firstAndOthers({coll("Gatherv", 4, 64, 4), coll("Gatherv", 4, 4096, 8)},
                    {coll("Gatherv", 4, 4096, 8), coll("Gatherv", 4, 64, 4)}, 4),
     {{"Gatherv", 64, 64, 64, 4, 4, 1, 4}, {"Gatherv", 4096, 4096, 4096, 4, 8, 1, 4}}},
    // The first rank's 100 stays alone, at its own size.
    {"between two sizes: the nearer",
     firstAndOthers({coll("Gatherv", 4, 100, 4), coll("Gatherv", 4, 300, 8)}, {coll("Gatherv", 4, 250, 4)}, 4),
     {{"Gatherv", 100, 100, 100, 4, 1, 1, 1}, {"Gatherv", (300 + 3 * 250) / 4, 250, 300, 4, 5, 1, 4}}},
    {"equally near: the first",
     firstAndOthers({coll("Gatherv", 4, 100, 4), coll("Gatherv", 4, 300, 8)}, {coll("Gatherv", 4, 200, 4)}, 4),
     {{"Gatherv", (100 + 3 * 200) / 4, 100, 200, 4, 4, 1, 4}, {"Gatherv", 300, 300, 300, 4, 2, 1, 1}}},
    // Several communicators of one shape on one context: their mean.
    {"4 rows of 2", times(8, {coll("Gatherv", 2, 4096, 21)}), {{"Gatherv", 4096, 4096, 4096, 2, 21, 1, 8}}},
    {"2 halves of 4", times(8, {coll("Bcast", 4, 16384, 5)}), {{"Bcast", 16384, 16384, 16384, 4, 5, 1, 8}}},
    {"4 bytes on 8 ranks", times(8, {coll("Gatherv", 8, 4, 3)}), {{"Gatherv", 4, 4, 4, 8, 3, 1, 8}}},
    // Records that only some ranks have keep their size.
    {"2 of 4 ranks", times(2, {coll("Gatherv", 4, 4096, 8)}), {{"Gatherv", 4096, 4096, 4096, 4, 4, 1, 2}}},
    {"1 of 4 ranks", times(1, {coll("Gatherv", 4, 800, 8)}), {{"Gatherv", 800, 800, 800, 4, 2, 1, 1}}},
    {"1 byte of 1 of 8 ranks", times(1, {coll("Gatherv", 8, 1, 8)}), {{"Gatherv", 1, 1, 1, 8, 1, 1, 1}}},
    // 20 calls a rank; rank 3 sends 100 bytes in 10 of them and 200 in the
    // other 10: one operation for 100 bytes, one for 200.
    {"one rank's calls in two sizes",
     {{"n", {coll("Gatherv", 4, 100, 2, 20)}},
      {"n", {coll("Gatherv", 4, 100, 2, 20)}},
      {"n", {coll("Gatherv", 4, 100, 2, 20)}},
      {"n", {coll("Gatherv", 4, 100, 1, 10), coll("Gatherv", 4, 200, 1, 10)}}},
     {{"Gatherv", 100, 100, 100, 4, 7 / 4.0, 70 / 4, 4}, {"Gatherv", 200, 200, 200, 4, 1 / 4.0, 10, 1}}},
    // Two communicators of 4 with sizes 100/400/400/400 and 100/100/100/400:
    // one range, one operation at the mean of the eight.
    {"two communicators of one range",
     {{"n", {coll("Gatherv", 4, 100, 1, 5, 1)}},
      {"n", {coll("Gatherv", 4, 400, 1, 5, 1)}},
      {"n", {coll("Gatherv", 4, 400, 1, 5, 1)}},
      {"n", {coll("Gatherv", 4, 400, 1, 5, 1)}},
      {"n", {coll("Gatherv", 4, 100, 1, 5, 2)}},
      {"n", {coll("Gatherv", 4, 100, 1, 5, 2)}},
      {"n", {coll("Gatherv", 4, 100, 1, 5, 2)}},
      {"n", {coll("Gatherv", 4, 400, 1, 5, 2)}}},
     {{"Gatherv", 250, 100, 400, 4, 1, 5, 8}}},
    // Sizes weigh by their calls: 100/400/400 at 30 calls and 100/100/400
    // at 10 on two communicators of 3.
    {"a mean of calls",
     {{"n", {coll("Gatherv", 3, 100, 1, 30, 1)}},
      {"n", {coll("Gatherv", 3, 400, 1, 30, 1)}},
      {"n", {coll("Gatherv", 3, 400, 1, 30, 1)}},
      {"n", {coll("Gatherv", 3, 100, 1, 10, 2)}},
      {"n", {coll("Gatherv", 3, 100, 1, 10, 2)}},
      {"n", {coll("Gatherv", 3, 400, 1, 10, 2)}}},
     {{"Gatherv", (900 * 30 + 600 * 10) / 120, 100, 400, 3, 1, 120 / 6, 6}}},
};
INSTANTIATE_TEST_SUITE_P(Means, MergedOperations, ::testing::ValuesIn(means));

// The rule a record writes is its function, its kind of communicator, its
// communicator size and its range: records that differ in any of these are
// operations of their own, records that differ in nothing else one.
const Case rules[] = {
    {"communicator sizes apart", {{"n", {coll("Bcast", 2, 8, 2)}}, {"n", {coll("Bcast", 4, 8, 4)}}},
     {{"Bcast", 8, 8, 8, 2, 1, 1, 1}, {"Bcast", 8, 8, 8, 4, 1, 1, 1}}},
    {"message sizes apart", {{"n", {coll("Bcast", 2, 8, 2)}}, {"n", {coll("Bcast", 2, 16, 4)}}},
     {{"Bcast", 8, 8, 8, 2, 1, 1, 1}, {"Bcast", 16, 16, 16, 2, 2, 1, 1}}},
    {"ranges apart", {{"n", {coll("Gatherv", 2, 8, 2, 5)}}, {"n", {coll("Gatherv", 2, 16, 4, 7)}}},
     {{"Gatherv", 8, 8, 8, 2, 1, 5, 1}, {"Gatherv", 16, 16, 16, 2, 2, 7, 1}}},
    {"kinds of communicator apart", {{"n", {coll("Allreduce", 3, 8, 3)}}, {"n", {inter(coll("Allreduce", 3, 8, 6))}}},
     {{"Allreduce", 8, 8, 8, 3, 1, 1, 1}, {"Allreduce", 8, 8, 8, 3, 2, 1, 1}}},
    {"contexts and call counts together",
     {{"n", {coll("Bcast", 2, 8, 2, 10, 1), coll("Bcast", 2, 8, 2, 30, 2)}}, {"n", {coll("Bcast", 2, 8, 2, 20, 3)}}},
     {{"Bcast", 8, 8, 8, 2, 3, 30, 2}}},
};
INSTANTIATE_TEST_SUITE_P(Rules, MergedOperations, ::testing::ValuesIn(rules));

TEST(MergedOperations, CallCountsSaturateInsteadOfWrapping)
{
    // One rank's calls on a communicator and its dup: their sum per rank
    // passes 2^64 - 1.
    const unsigned long most = std::numeric_limits<unsigned long>::max();
    const Merged merged({{"n", {coll("Bcast", 2, 8, 2, most, 1), coll("Bcast", 2, 8, 2, most, 2)}}});
    const auto operations = merged.operations();
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].callNum, most);
}

TEST(MergedOperations, SizesWhoseSumPassesTheLargestCountKeepTheirMean)
{
    const unsigned long half = 1UL << 63;
    const Merged merged(times(3, {coll("Gatherv", 3, half, 3, 4)}));
    const auto operations = merged.operations();
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].msgSize, half);
}

// A point-to-point operation lists the two ends of one of its messages, one
// between two nodes where there is one.
TEST(MergedOperations, PointToPointOperationsListTheEndsOfTheirMessages)
{
    const struct {
        const char* name;
        std::vector<RankRecords> ranks;
        Ranks expected;
    } cases[] = {
        {"to another node", {{"a", {send(1, 1048576)}}, {"b", {}}}, {{0, "a"}, {1, "b"}}},
        {"on one node", {{"a", {send(1, 8)}}, {"a", {send(0, 8)}}}, {{0, "a"}, {1, "a"}}},
        {"the first between two nodes",
         {{"a", {send(1, 8)}}, {"a", {send(2, 8)}}, {"b", {send(0, 8)}}},
         {{1, "a"}, {2, "b"}}},
        {"a destination of no rank: the sender", {{"a", {send(9, 8)}}}, {{0, "a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto operations = Merged(c.ranks).operations();
        ASSERT_EQ(operations.size(), 1u);
        EXPECT_EQ(operations[0].ranks, c.expected);
    }
}

TEST(MergedOperations, ACollectiveListsEveryRankTakingPart)
{
    const Merged merged({{"a", {coll("Bcast", 3, 8, 3)}}, {"b", {coll("Bcast", 3, 8, 3)}}, {"b", {}},
                         {"c", {coll("Bcast", 3, 8, 3)}}});
    const auto operations = merged.operations();
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].ranks, (Ranks{{0, "a"}, {1, "b"}, {3, "c"}}));
}

} // namespace
