#include "tuner/selection.h"
#include "tuner/native_job_parser.h"
#include "stats/native_base_parser.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using Operation = stats::native::Storage::Rank::Activity::Operation;
using Rank = stats::native::Storage::Rank;

Operation makeOperation(const std::string& name, double cost)
{
    Operation operation;
    operation.name = name;
    operation.cost = cost;
    operation.commSize = 1;
    return operation;
}

void addRank(stats::Collection& collection, Rank rank)
{
    collection.types.insert(stats::eNative);
    collection.native.ranks.insert(std::move(rank));
}

std::vector<std::string> namesOf(const std::vector<TuneOperation>& operations)
{
    std::vector<std::string> names;
    for (const TuneOperation& operation : operations) {
        names.push_back(operation.name);
    }
    return names;
}

std::vector<std::string> namesOf(const IpmSelection& selection)
{
    std::vector<std::string> names;
    for (const auto& pair : selection) {
        names.push_back(pair.first);
    }
    return names;
}

TEST(NativeSelection, KeepsAtMostTopOperationsWhoseCostReachesTheValue)
{
    // One rank on a communicator of one: the summed costs are the costs read.
    Rank rank(0);
    rank.functions["MPI_Allreduce"].operations = {makeOperation("MPI_Allreduce", 30)};
    rank.functions["MPI_Bcast"].operations = {makeOperation("MPI_Bcast", 10)};
    rank.functions["MPI_Gather"].operations = {makeOperation("MPI_Gather", 20)};
    rank.functions["MPI_Send"].operations = {makeOperation("MPI_Send", 5)};
    stats::Collection collection;
    addRank(collection, rank);

    struct Case {
        unsigned long top;
        double value;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {10, 0, {"MPI_Allreduce", "MPI_Gather", "MPI_Bcast", "MPI_Send"}},
        {10, 10, {"MPI_Allreduce", "MPI_Gather", "MPI_Bcast"}}, // an equal cost stays
        {10, 10.01, {"MPI_Allreduce", "MPI_Gather"}},
        {2, 0, {"MPI_Allreduce", "MPI_Gather"}},
        {0, 0, {}},
        {10, 31, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "top " << c.top << ", value " << c.value);
        EXPECT_EQ(namesOf(selectNativeOperations(collection, c.top, c.value)), c.expected);
    }

    stats::Collection empty;
    EXPECT_TRUE(selectNativeOperations(empty, 10, 0).empty());
}

TEST(NativeSelection, ListsTheNodeOfEveryRankThatPerformedTheOperation)
{
    // Four ranks, two per node, each with the same broadcast: the records
    // merge into one operation of all four ranks.
    stats::Collection collection;
    const char* nodes[] = {"node-a", "node-a", "node-b", "node-b"};
    for (unsigned long id = 0; id < 4; ++id) {
        Operation operation = makeOperation("MPI_Bcast", 8);
        operation.context = 1;
        operation.commSize = 4;
        operation.msgSize = operation.msgSizeMin = operation.msgSizeMax = 4096;
        operation.callNum = 5;
        operation.dst = stats::native::NativeBaseParser::s_InvalidRankId;
        operation.ranks[id] = nodes[id];
        Rank rank(id);
        rank.node = nodes[id];
        rank.functions["MPI_Bcast"].operations = {operation};
        addRank(collection, rank);
    }
    const auto selected = selectNativeOperations(collection, 5, 0);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].hosts, (std::multiset<std::string>{"node-a", "node-a", "node-b", "node-b"}));
    EXPECT_EQ(selected[0].callCount, 5u);
    EXPECT_EQ(selected[0].commSize, 4u);
}

TEST(NativeSelection, OperationsWhoseCommSizeIsOutsideTheJobAreLeftOutWithAWarning)
{
    struct Case {
        unsigned long commSize;
        bool kept;
    };
    const Case cases[] = {{0, false}, {1, true}, {3, true}, {4, true}, {5, false}, {1000000, false}};
    std::vector<TuneOperation> operations;
    std::vector<std::string> kept;
    std::string warnings;
    for (const Case& c : cases) {
        TuneOperation operation;
        operation.name = "Op" + std::to_string(c.commSize);
        operation.commSize = c.commSize;
        operation.msgSize = 8;
        operations.push_back(operation);
        if (c.kept)
            kept.push_back(operation.name);
        else
            warnings += "Warning: " + operation.name + " (8 bytes) is not tuned: its comm size " +
                        std::to_string(c.commSize) + " is outside the job of 4 processes.\n";
    }
    ::testing::internal::CaptureStderr();
    const std::vector<TuneOperation> within = keepOperationsWithinJob(operations, 4);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), warnings);
    EXPECT_EQ(namesOf(within), kept);
}

TEST(NativeSelection, TheJobsProcessCountIsTheOfNOfTheRankHeaders)
{
    const std::pair<std::string, unsigned long> cases[] = {
        {ORVANE_TEST_DATA "/stats/three_ranks.txt", 3},
        {ORVANE_TEST_DATA "/tuner/outside_job.txt", 2},
        {ORVANE_TEST_DATA "/tuner/no_ranks.txt", 0},
    };
    for (const auto& [path, count] : cases) {
        SCOPED_TRACE(path);
        stats::Collection collection;
        NativeJobParser parser(path);
        parser.parse(collection);
        EXPECT_EQ(parser.processCount(), count);
    }
}

TEST(NativeSelection, ReceivesOfEachSizeStayApartAtTheirOwnSize)
{
    // Every one of four ranks receives ten messages of 8 bytes and ten of
    // 1 MiB from its neighbour, all on one node.
    stats::Collection collection;
    NativeJobParser(ORVANE_TEST_DATA "/stats/irecv_two_sizes_4ranks.txt").parse(collection);
    const std::vector<TuneOperation> selected = selectNativeOperations(collection, 10, 0);
    ASSERT_EQ(selected.size(), 2u);
    const unsigned long sizes[] = {1048576, 8};
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(sizes[k]);
        EXPECT_EQ(selected[k].name, "Irecv");
        EXPECT_EQ(selected[k].msgSize, sizes[k]);
        EXPECT_EQ(selected[k].msgSizeMin, sizes[k]);
        EXPECT_EQ(selected[k].msgSizeMax, sizes[k]);
        EXPECT_EQ(selected[k].commSize, 2u);
        EXPECT_EQ(selected[k].callCount, 10u);
        // The two ends of a message, both on one node.
        EXPECT_EQ(selected[k].hosts, (std::multiset<std::string>{"localhost", "localhost"}));
    }
}

std::vector<TuneOperation> selectFromFixture(const std::string& fixture, unsigned long top, double value)
{
    stats::Collection collection;
    NativeJobParser(std::string(ORVANE_TEST_DATA "/stats/") + fixture).parse(collection);
    return selectNativeOperations(collection, top, value);
}

// The node names of the ranks, once per rank.
struct Hosts : std::multiset<std::string> {
    using std::multiset<std::string>::multiset;
    Hosts(std::size_t ranks, const std::string& node)
    {
        for (std::size_t k = 0; k < ranks; ++k)
            insert(node);
    }
};

// What the selection sees of each operation: its per-rank mean cost and
// message size, the range of the sizes merged and, where given, the
// benchmark's call count and the hosts of its ranks.
struct Selected {
    std::string name;
    unsigned long msgSize, commSize;
    double cost;
    unsigned long msgSizeMin, msgSizeMax;
    std::optional<unsigned long> callCount = std::nullopt;
    std::optional<Hosts> hosts = std::nullopt;
};

std::ostream& operator<<(std::ostream& out, const Selected& s)
{
    return out << s.name << " " << s.msgSize << " bytes, comm size " << s.commSize << ", cost " << s.cost << ", "
               << s.msgSizeMin << "-" << s.msgSizeMax;
}

void expectSelected(const std::vector<TuneOperation>& selected, const std::vector<Selected>& expected)
{
    ASSERT_EQ(selected.size(), expected.size());
    for (std::size_t k = 0; k < selected.size(); ++k) {
        const TuneOperation& s = selected[k];
        const Selected& e = expected[k];
        SCOPED_TRACE(e);
        EXPECT_EQ(s.name, e.name);
        EXPECT_EQ(s.msgSize, e.msgSize);
        EXPECT_EQ(s.commSize, e.commSize);
        EXPECT_NEAR(s.cost, e.cost, 1e-5);
        EXPECT_EQ(s.msgSizeMin, e.msgSizeMin);
        EXPECT_EQ(s.msgSizeMax, e.msgSizeMax);
        if (e.callCount) {
            EXPECT_EQ(s.callCount, *e.callCount);
        }
        if (e.hosts) {
            EXPECT_EQ(s.hosts, *e.hosts);
        }
    }
}

TEST(NativeSelection, CostsAndSizesPerRankAreOneCommunicatorsMeans)
{
    const struct {
        const char* fixture;
        std::vector<Selected> expected;
    } cases[] = {
        // Four rows of 2 that share context 1: each row's mean, as one row
        // alone would give; the world's Allreduce stays ahead of the rows'.
        {"rows_sharing_a_context_8ranks.txt",
         {{"Allreduce", 8192, 8, 79, 8192, 8192},
          {"Bcast", 16384, 2, 21, 16384, 16384},
          {"Gatherv", 4096, 2, 1, 4096, 4096}}},
        // Small sizes per rank are divided once: equal sizes give that size.
        {"small_sizes_per_rank_8ranks.txt",
         {{"Gatherv", 4, 8, 3, 4, 4}, {"Allgatherv", 12, 8, 2, 12, 12}, {"Alltoallv", 4, 8, 1, 1, 8}}},
        // Two sizes a step on one communicator: each record of a rank merges
        // into the one of the first rank at its own size.
        {"two_sizes_one_communicator_4ranks.txt", {{"Gatherv", 64, 4, 3, 64, 64}, {"Gatherv", 4096, 4, 2, 4096, 4096}}},
        // One rule per range, benchmarked inside it: rank 3's 10 calls of 100
        // bytes are one operation with the 20 of the other ranks, its 10 of
        // 200 bytes one of their own.
        {"gatherv_one_rank_in_two_sizes_4ranks.txt",
         {{"Gatherv", 100, 4, 1.75, 100, 100, 17, Hosts(4, "localhost")}, {"Gatherv", 200, 4, 0.25, 200, 200, 10}}},
        // Two communicators of 4 whose sizes span 100-400: one operation at
        // the mean of the eight ranks.
        {"gatherv_two_communicators_8ranks.txt", {{"Gatherv", 250, 4, 3, 100, 400, 10}}},
        // One communicator per context, as before.
        {"four_ranks_solver.txt",
         {{"Allreduce", 131072, 4, 82.9006, 131072, 131072},
          {"Allreduce", 8, 4, 1.67825, 8, 8},
          {"Bcast", 8, 4, 0.221375, 8, 8},
          {"Reduce", 8, 4, 0.03265, 8, 8},
          {"Sendrecv", 8, 2, 0, 8, 8}}},
        // An operation that one rank of three reports is still shared out over
        // its communicator, at the size it has; rank 1's Send of 4096 bytes,
        // equal to none of rank 0's, is an operation of its own.
        {"three_ranks.txt",
         {{"MPI_Allgatherv", 2048, 3, 12.5 / 3, 2048, 2048},
          {"MPI_Bcast", 4096, 2, 2.875, 4096, 4096},
          {"MPI_Recv", 4096, 2, 0, 4096, 4096},
          {"MPI_Send", 4096, 2, 0, 4096, 4096},
          {"MPI_Send", 1024, 2, 0, 1024, 1024},
          {"MPI_Send", 512, 2, 0, 512, 512}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        expectSelected(selectFromFixture(c.fixture, 10, 0), c.expected);
    }
}

TEST(NativeSelection, EachOperationToTuneOnceWithTheFiguresOfEveryRankTakingPart)
{
    const Hosts four{"localhost", "localhost", "localhost", "localhost"};
    const struct {
        const char* fixture;
        unsigned long top;
        double value;
        std::vector<Selected> expected;
    } cases[] = {
        // The trio's Allreduce equals none of rank 0's records: its own, first.
        {"group_without_rank0_5ranks.txt", 10, 0,
         {{"Allreduce", 65536, 3, 60, 65536, 65536, 50, Hosts{"node-b", "node-b", "node-b"}},
          {"Allreduce", 8, 2, 2, 8, 8, 50, Hosts{"node-a", "node-a"}}}},
        // A communicator and its dup over the same ranks: the shares add up,
        // and so do the calls of a rank.
        {"dup_of_a_communicator_4ranks.txt", 10, 8,
         {{"Bcast", 131072, 4, 10.6, 131072, 131072, 40, four}, {"Allreduce", 8, 4, 9, 8, 8, 40, four}}},
        {"dup_of_a_communicator_4ranks.txt", 1, 0, {{"Bcast", 131072, 4, 10.6, 131072, 131072, 40, four}}},
        // Two pairs of one shape on contexts of their own: their mean.
        {"disjoint_pairs_4ranks.txt", 10, 0,
         {{"Bcast", 16384, 2, 15, 16384, 16384, 30, Hosts{"node-0", "node-1", "node-2", "node-3"}}}},
        // Sends of one size to two peers: one operation of every rank's
        // calls, run on the two ends of a message between nodes;
        // point-to-point operations carry no share.
        {"sends_to_two_peers_3ranks.txt", 10, 0,
         {{"Send", 1048576, 2, 0, 1048576, 1048576, 4, Hosts{"node-a", "node-b"}},
          {"Send", 8, 2, 0, 8, 8, 20, Hosts{"node-a", "node-b"}}}},
        // Messages from one node to another: both ends, for the send and the
        // receive alike.
        {"send_between_two_nodes_2ranks.txt", 10, 0,
         {{"Recv", 1048576, 2, 0, 1048576, 1048576, 4, Hosts{"127.0.0.1", "localhost"}},
          {"Send", 1048576, 2, 0, 1048576, 1048576, 4, Hosts{"127.0.0.1", "localhost"}}}},
        // Collectives on an intercommunicator are left out, and are not one
        // operation with those of an ordinary communicator of the same size:
        // group A's own Allreduce alone.
        {"intercommunicator_5ranks.txt", 10, 0,
         {{"Allreduce", 65536, 3, 28, 65536, 65536, 10, Hosts(3, "node-a")}}},
        {"sends_to_two_peers_3ranks.txt", 10, 0.001, {}},
        // Scan and Alltoallw have no values to choose: they take no place.
        {"scan_exscan_alltoallw_2ranks.txt", 1, 0, {{"Exscan", 1024, 2, 10, 1024, 1024, 10, Hosts{"localhost", "localhost"}}}},
        {"scan_exscan_alltoallw_2ranks.txt", 3, 0, {{"Exscan", 1024, 2, 10, 1024, 1024, 10, Hosts{"localhost", "localhost"}}}},
        // Sizes per rank whose sum passes 2^64.
        {"huge_gatherv_2ranks.txt", 10, 0,
         {{"Gatherv", 9223372036854775808UL, 2, 30, 9223372036854775808UL, 9223372036854775808UL, 1, Hosts{"localhost", "localhost"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fixture << ", top " << c.top << ", value " << c.value);
        expectSelected(selectFromFixture(c.fixture, c.top, c.value), c.expected);
    }
}

TEST(NativeSelection, TuneOperationTakesTheOperationsFields)
{
    Operation operation = makeOperation("MPI_Allgatherv", 12.5);
    operation.context = 3;
    operation.commSize = 3;
    operation.msgSize = 100;
    operation.msgSizeMin = 30;
    operation.msgSizeMax = 200;
    operation.callNum = 9;
    operation.dst = 7;
    operation.ranks = {{2, "node-b"}, {0, "node-a"}, {1, "node-b"}};

    const TuneOperation tune = makeTuneOperation(operation);
    EXPECT_EQ(tune.name, "MPI_Allgatherv");
    EXPECT_EQ(tune.commSize, 3u);
    EXPECT_EQ(tune.msgSize, 100u);
    EXPECT_EQ(tune.msgSizeMin, 30u);
    EXPECT_EQ(tune.msgSizeMax, 200u);
    EXPECT_EQ(tune.callCount, 9u);
    EXPECT_EQ(tune.cost, 12.5);
    EXPECT_EQ(tune.hosts, (std::multiset<std::string>{"node-a", "node-b", "node-b"}));
    EXPECT_TRUE(tune.libraryDefault.empty());
    EXPECT_TRUE(tune.logs.empty());
}

TEST(IpmSelection, KeepsTunableFunctionsWhoseShareIsAboveTheValue)
{
    stats::Collection collection;
    collection.types.insert(stats::eIpm);
    auto& funcs = collection.ipm.funcs;
    funcs["MPI_Allreduce"].wallPercent = 30;
    funcs["MPI_Bcast"].wallPercent = 10;
    funcs["MPI_Gather"].wallPercent = 20;
    // Not in the knowledge base, or without candidates: never selected.
    funcs["MPI_Send"].wallPercent = 50;
    funcs["MPI_Wait"].wallPercent = 40;
    funcs["MPI_Scan"].wallPercent = 35;
    collection.ipm.total.wallPercent = 100;

    struct Case {
        unsigned long top;
        double value;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {10, 0, {"MPI_Allreduce", "MPI_Gather", "MPI_Bcast"}},
        {10, 10, {"MPI_Allreduce", "MPI_Gather"}}, // an equal share is dropped
        {1, 0, {"MPI_Allreduce"}},
        {0, 0, {}},
        {10, 30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "top " << c.top << ", value " << c.value);
        EXPECT_EQ(namesOf(selectIpmOperations(collection, c.top, c.value)), c.expected);
    }
    const auto selected = selectIpmOperations(collection, 1, 0);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].second, 30);

    stats::Collection empty;
    EXPECT_TRUE(selectIpmOperations(empty, 10, 0).empty());
}

TEST(IpmSelection, AllFunctionsAreRankedByTimeWithoutTheKnowledgeBase)
{
    stats::Collection collection;
    collection.ipm.funcs["MPI_Send"].time = 5;
    collection.ipm.funcs["MPI_Bcast"].time = 2;
    collection.ipm.funcs["MPI_Wait"].time = 9;
    EXPECT_EQ(namesOf(selectAllIpmOperations(collection, 10, 2)), (std::vector<std::string>{"MPI_Wait", "MPI_Send"}));
}

TEST(IpmSelection, SharesThatAreNotANumberEndTheSelection)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    IpmSelection shares = {{"a", nan}, {"b", 3}, {"c", nan}, {"d", 5}};
    EXPECT_EQ(namesOf(selectTopShares(shares, 10, 0)), (std::vector<std::string>{"d", "b"}));
    // Sorted in place, shares that are not a number at the back.
    EXPECT_EQ(shares[0].first, "d");
    EXPECT_EQ(shares[1].first, "b");
}

} // namespace
