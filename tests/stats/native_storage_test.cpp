/*
 * Pins down how native storage records behave as values: which operation fields take part in ==,
 * how < orders operations by cost within an absolute DBL_EPSILON bound, and how += merges one
 * operation into another and sums one activity into another. The op helper sets context 1, an
 * invalid destination and size bounds equal to the size, so each case differs from its base only
 * in the field under test. Summing activities builds on both rules: each incoming operation merges
 * into the first equal one already held, taking its per-rank share, and the others are appended.
 * The last tests check that ranks are kept unique by id and how an empty storage dumps.
 */
#include "stats/native_base_parser.h"
#include "stats/native_storage.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Rank = stats::native::Storage::Rank;
using Activity = Rank::Activity;
using Operation = Activity::Operation;

// Cost and call count default to 0 and 1, so op("x", 4, 8) and op("x", 4, 8, 0.0) build the same
// record.
Operation op(const std::string& name, unsigned long commSize, unsigned long msgSize, double cost = 0,
             unsigned long callNum = 1)
{
    Operation operation;
    operation.name = name;
    operation.context = 1;
    operation.commSize = commSize;
    operation.msgSize = msgSize;
    operation.msgSizeMin = msgSize;
    operation.msgSizeMax = msgSize;
    operation.callNum = callNum;
    operation.dst = stats::native::NativeBaseParser::s_InvalidRankId;
    operation.cost = cost;
    return operation;
}

TEST(NativeOperation, Equality)
{
    const Operation base = op("MPI_Bcast", 4, 100);
    // Changes only destination, cost, time, size bounds and ranks; the "differ only in what takes
    // no part" case expects it still equal to base.
    Operation otherBookkeeping = base;
    otherBookkeeping.dst = 3;
    otherBookkeeping.cost = 99;
    otherBookkeeping.time = {1, 2, 3};
    otherBookkeeping.msgSizeMin = 1;
    otherBookkeeping.msgSizeMax = 1000;
    otherBookkeeping.ranks = {{5, "n5"}};
    Operation otherContext = base;
    otherContext.context = 2;
    Operation intercommunicator = base;
    intercommunicator.intercommunicator = true;

    const struct {
        const char* name;
        Operation a;
        Operation b;
        bool equal;
    } cases[] = {
        {"identical", base, base, true},
        {"differ only in what takes no part", base, otherBookkeeping, true},
        {"message size, plain name", base, op("MPI_Bcast", 4, 200), false},
        {"message size, name ending in v", op("MPI_Gatherv", 4, 100), op("MPI_Gatherv", 4, 200), true},
        {"message size, empty name", op("", 4, 100), op("", 4, 200), false},
        {"name", base, op("MPI_Reduce", 4, 100), false},
        {"context", base, otherContext, false},
        {"kind of communicator", base, intercommunicator, false},
        {"communicator size", base, op("MPI_Bcast", 8, 100), false},
        {"call count", base, op("MPI_Bcast", 4, 100, 0, 2), false},
        {"call count, name ending in v", op("MPI_Gatherv", 4, 100), op("MPI_Gatherv", 4, 100, 0, 2), false},
    };
    for (const auto& c : cases) {
        // The equality rule these cases fix: name, context, intercommunicator, communicator size
        // and call count must match. Message size must match too, except for names that
        // hasSizesPerRank accepts, and an empty name is not among those.
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    }
}

// The collectives whose counts are given per rank end in 'v'; so do the
// receives, which record the size of their messages. Two records that differ
// only in size are the same operation exactly for the former.
TEST(NativeOperation, SizesPerRankAreTheVCollectivesNotTheReceives)
{
    // The receive names end in 'v' as well but are expected false, so hasSizesPerRank does more
    // than test the last letter; a bare "v" counts as per rank, "Alltoallw" does not.
    const struct {
        bool perRank;
        std::vector<std::string> names;
    } cases[] = {
        {true,
         {"MPI_Allgatherv", "Allgatherv", "MPI_Alltoallv", "Gatherv", "MPI_Scatterv", "MPI_Iallgatherv",
          "Ineighbor_alltoallv", "MPI_Neighbor_allgatherv", "v"}},
        {false,
         {"MPI_Recv", "Recv", "Irecv", "MPI_Irecv", "MPI_Sendrecv", "Mrecv", "MPI_Imrecv", "CSendRecv", "recv",
          "MPI_Bcast", "Alltoallw", ""}},
    };
    for (const auto& c : cases) {
        for (const std::string& name : c.names) {
            SCOPED_TRACE(name);
            EXPECT_EQ(stats::native::hasSizesPerRank(name), c.perRank);
            // The sizes 8 and 1048576 compare equal exactly when the name has sizes per rank,
            // tying == to hasSizesPerRank.
            EXPECT_EQ(op(name, 2, 8) == op(name, 2, 1048576), c.perRank);
        }
    }
}

TEST(NativeOperation, OrderByCostThenCommSizeThenMsgSize)
{
    // Every comparison with NaN is false, so a NaN cost can never decide; the "NaN cost" case
    // expects the communicator sizes to decide instead.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        Operation a;
        Operation b;
        bool less;
    } cases[] = {
        {"lower cost wins over larger sizes", op("x", 64, 1 << 20, 1.0), op("x", 2, 8, 2.0), true},
        {"higher cost", op("x", 2, 8, 2.0), op("x", 64, 1 << 20, 1.0), false},
        {"costs 1e-17 apart: communicator size", op("x", 2, 800, 1e-17), op("x", 4, 8, 0.0), true},
        {"costs 1e-17 apart: communicator size, reversed", op("x", 4, 8, 0.0), op("x", 2, 800, 1e-17), false},
        {"costs 1e-17 apart, same communicator: message size", op("x", 4, 8, 1e-17), op("x", 4, 16, 0.0), true},
        {"equal everything", op("x", 4, 8, 1.0), op("x", 4, 8, 1.0), false},
        // One step of a double at 1e6 is far above DBL_EPSILON, yet far below a
        // relative epsilon of that magnitude.
        {"bound is absolute, not relative", op("x", 2, 8, 1e6 + 1.2e-10), op("x", 64, 64, 1e6), false},
        {"NaN cost: communicator size", op("x", 2, 8, nan), op("x", 4, 8, 1.0), true},
        // A difference of exactly DBL_EPSILON is not greater than it.
        {"costs DBL_EPSILON apart: communicator size", op("x", 2, 8, DBL_EPSILON), op("x", 4, 8, 0.0), true},
        {"costs DBL_EPSILON apart: communicator size, reversed", op("x", 4, 8, 0.0), op("x", 2, 8, DBL_EPSILON),
         false},
        {"costs 1 and 1 + DBL_EPSILON: message size", op("x", 4, 16, 1.0), op("x", 4, 8, 1.0 + DBL_EPSILON), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less) << c.name;
    }
}

// Worked shares for the cases below. Point-to-point: cost 10 + 4/2 = 12 and the size becomes the
// other's 30. Gatherv over 4: cost 1 + 8/4 = 3, size 100 + 30/4 = 107 with integer division,
// bounds widened to 30..100. With 500: 100 + 500/4 = 225. Communicator size 0 divides by 1: cost
// 1+5 = 6, size 10+7 = 17.
TEST(NativeOperation, MergeAddsPerRankShares)
{
    const struct {
        const char* name;
        Operation a;
        Operation b;
        double cost;
        unsigned long msgSize, msgSizeMin, msgSizeMax;
    } cases[] = {
        {"point-to-point adds half the cost", op("MPI_Send", 2, 100, 10), op("MPI_Send", 2, 30, 4), 12, 30, 30, 30},
        {"v name: truncated share of the size, widened bounds", op("MPI_Gatherv", 4, 100, 1),
         op("MPI_Gatherv", 4, 30, 8), 3, 107, 30, 100},
        {"v name: larger message", op("MPI_Gatherv", 4, 100, 0), op("MPI_Gatherv", 4, 500, 0), 0, 225, 100, 500},
        // A communicator size of 0 shares out as 1.
        {"communicator size 0", op("MPI_Gatherv", 0, 10, 1), op("MPI_Gatherv", 0, 7, 5), 6, 17, 7, 10},
        {"communicator size 1", op("MPI_Gatherv", 1, 10, 1), op("MPI_Gatherv", 1, 7, 5), 6, 17, 7, 10},
        {"empty name takes the other's size", op("", 2, 100, 0), op("", 2, 30, 0), 0, 30, 30, 30},
        {"receive keeps the size of its messages", op("MPI_Irecv", 4, 1048576, 0), op("MPI_Irecv", 4, 1048576, 0), 0,
         1048576, 1048576, 1048576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied so each case merges into a fresh record; communicator size and call count must
        // stay those of the left side.
        Operation merged = c.a;
        merged += c.b;
        EXPECT_DOUBLE_EQ(merged.cost, c.cost);
        EXPECT_EQ(merged.msgSize, c.msgSize);
        EXPECT_EQ(merged.msgSizeMin, c.msgSizeMin);
        EXPECT_EQ(merged.msgSizeMax, c.msgSizeMax);
        EXPECT_EQ(merged.commSize, c.a.commSize);
        EXPECT_EQ(merged.callNum, c.a.callNum);
    }
}

// Timings are {min, max, total}: min(2, 1)=1, max(5, 4)=5, total 10+7=17. The rank maps join, and
// for id 1, held by both, the left side's name "b" is kept.
TEST(NativeOperation, MergeWidensTimesAndJoinsRanks)
{
    Operation a = op("MPI_Bcast", 2, 8);
    a.time = {2, 5, 10};
    a.ranks = {{0, "a"}, {1, "b"}};
    Operation b = a;
    b.time = {1, 4, 7};
    b.ranks = {{1, "other"}, {2, "c"}};
    a += b;
    EXPECT_EQ(a.time.min, 1);
    EXPECT_EQ(a.time.max, 5);
    EXPECT_EQ(a.time.total, 17);
    EXPECT_EQ(a.ranks, (std::map<unsigned long, std::string>{{0, "a"}, {1, "b"}, {2, "c"}}));
}

Activity activity(double volume, unsigned long calls, stats::native::STiming timing, std::vector<Operation> ops)
{
    Activity result;
    result.volume = volume;
    result.calls = calls;
    result.timing = timing;
    result.operations = std::move(ops);
    return result;
}

TEST(NativeActivity, SumIntoActivityWithoutOperationsTakesTheOthersAsTheyStand)
{
    // A sum with no operations of its own does not combine; volume, calls and timing all become
    // the other's, even the min of 1 over 0.5, and its operations are copied with undivided cost
    // and unchanged size bounds.
    Activity sum = activity(99, 9, {0.5, 99, 99}, {});
    Operation gatherv = op("MPI_Gatherv", 4, 100, 8);
    gatherv.msgSizeMin = 40;
    gatherv.msgSizeMax = 160;
    const std::vector<Operation> theirs = {op("MPI_Bcast", 4, 100, 8), gatherv, op("MPI_Irecv", 2, 8, 8)};
    sum += activity(3, 2, {1, 2, 3}, theirs);

    EXPECT_EQ(sum.volume, 3);
    EXPECT_EQ(sum.calls, 2u);
    EXPECT_EQ(sum.timing.min, 1);
    EXPECT_EQ(sum.timing.max, 2);
    EXPECT_EQ(sum.timing.total, 3);
    ASSERT_EQ(sum.operations.size(), theirs.size());
    for (std::size_t k = 0; k < theirs.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(sum.operations[k].cost, theirs[k].cost);
        EXPECT_EQ(sum.operations[k].msgSize, theirs[k].msgSize);
        EXPECT_EQ(sum.operations[k].msgSizeMin, theirs[k].msgSizeMin);
        EXPECT_EQ(sum.operations[k].msgSizeMax, theirs[k].msgSizeMax);
    }
}

// Volume 1+3, calls 2+4, timing widened as in the operation merge. Both incoming Gatherv records
// equal the held one, since size is ignored for v names, so it becomes size 150 and cost 3 over a
// communicator of 2.
TEST(NativeActivity, SumMergesEqualRecordsAndKeepsTheOthersAsTheirOwn)
{
    Activity sum = activity(1, 2, {2, 5, 10}, {op("MPI_Gatherv", 2, 100, 0), op("MPI_Bcast", 2, 8, 0)});
    sum += activity(3, 4, {1, 4, 7},
                    {op("MPI_Gatherv", 2, 40, 2), op("MPI_Gatherv", 2, 60, 4), op("MPI_Reduce", 2, 8, 100)});

    EXPECT_EQ(sum.volume, 4);
    EXPECT_EQ(sum.calls, 6u);
    EXPECT_EQ(sum.timing.min, 1);
    EXPECT_EQ(sum.timing.max, 5);
    EXPECT_EQ(sum.timing.total, 17);
    ASSERT_EQ(sum.operations.size(), 3u);
    // Both Gatherv records of the other merged into the one of this activity,
    // each with its share of the communicator of 2.
    EXPECT_EQ(sum.operations[0].msgSize, 100u + 40 / 2 + 60 / 2);
    EXPECT_DOUBLE_EQ(sum.operations[0].cost, 2 / 2.0 + 4 / 2.0);
    EXPECT_EQ(sum.operations[0].msgSizeMin, 40u);
    EXPECT_EQ(sum.operations[0].msgSizeMax, 100u);
    EXPECT_EQ(sum.operations[1].cost, 0);
    // The Reduce equals none of this activity's records: added as it is.
    EXPECT_EQ(sum.operations[2].name, "MPI_Reduce");
    EXPECT_DOUBLE_EQ(sum.operations[2].cost, 100);
}

TEST(NativeActivity, TheOthersRecordsMergeIntoTheFirstEqualRecordHeldBefore)
{
    // Two equal records of this activity: the other's merges into the first;
    // the other's two equal records do not merge into each other.
    Activity sum = activity(1, 1, {}, {op("MPI_Bcast", 2, 8, 2), op("MPI_Bcast", 2, 8, 4)});
    // The first held Bcast takes 2 + 6/2 + 10/2 = 10 and the second keeps 4, so matching stops at
    // the first equal held record and appended records are not matched.
    sum += activity(1, 1, {}, {op("MPI_Bcast", 2, 8, 6), op("MPI_Bcast", 2, 8, 10)});
    ASSERT_EQ(sum.operations.size(), 2u);
    EXPECT_DOUBLE_EQ(sum.operations[0].cost, 2 + 6 / 2.0 + 10 / 2.0);
    EXPECT_DOUBLE_EQ(sum.operations[1].cost, 4);
}

TEST(NativeActivity, SumWithNoMatchingOperationsAddsVolumeCallsAndTheRecords)
{
    // No incoming record equals a held one, so volume and calls add, the held Bcast keeps its cost
    // and the Reduce is appended with its whole cost.
    Activity sum = activity(1, 2, {}, {op("MPI_Bcast", 2, 8, 1)});
    sum += activity(3, 4, {}, {op("MPI_Reduce", 2, 8, 100)});
    EXPECT_EQ(sum.volume, 4);
    EXPECT_EQ(sum.calls, 6u);
    ASSERT_EQ(sum.operations.size(), 2u);
    EXPECT_EQ(sum.operations[0].name, "MPI_Bcast");
    EXPECT_EQ(sum.operations[0].cost, 1);
    EXPECT_EQ(sum.operations[1].name, "MPI_Reduce");
    EXPECT_DOUBLE_EQ(sum.operations[1].cost, 100);
}

TEST(NativeStorage, RanksAreUniqueByIdAndStartWithZeroLifetime)
{
    stats::native::Storage storage;
    Rank first(7);
    first.node = "first";
    Rank second(7);
    second.node = "second";
    // ranks is ordered and unique by id: the second insert of id 7 is dropped, "first" stays, and
    // id 3 sorts ahead of it.
    storage.ranks.insert(first);
    storage.ranks.insert(second);
    storage.ranks.insert(Rank(3));
    ASSERT_EQ(storage.ranks.size(), 2u);
    EXPECT_EQ(storage.ranks.begin()->id, 3u);
    EXPECT_EQ(storage.ranks.begin()->lifetime, 0);
    EXPECT_EQ(storage.ranks.rbegin()->node, "first");
}

TEST(NativeStorage, DumpOfEmptyStorageIsItsTitle)
{
    std::ostringstream out;
    // A storage with no ranks prints only its title line and a newline.
    stats::native::Storage().dump(out);
    EXPECT_EQ(out.str(), "=== NATIVE STORAGE ===\n");
}

} // namespace
