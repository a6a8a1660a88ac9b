/*
 * Tests Aggregator::getTopOperations. The tests expect it to join the operations of every function
 * into one list by falling cost and drop records at the back whose cost is below the threshold.
 * Costs within DBL_EPSILON are ordered by larger communicator, then larger message size, and costs
 * that are not numbers go last. The count argument does not shorten the list.
 */
#include "stats/native_algo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using stats::native::algo::Aggregator;
using Operation = Aggregator::Operation;

// Used both as a cost and as a threshold.
const double nan = std::numeric_limits<double>::quiet_NaN();

// commSize defaults to 1 and msgSize to 0.
Operation makeOperation(const std::string& name, double cost, unsigned long commSize = 1, unsigned long msgSize = 0)
{
    Operation operation;
    operation.name = name;
    operation.cost = cost;
    operation.commSize = commSize;
    operation.msgSize = msgSize;
    return operation;
}

std::vector<std::string> namesOf(const std::vector<Operation>& operations)
{
    std::vector<std::string> names;
    for (const Operation& operation : operations) {
        names.push_back(operation.name);
    }
    return names;
}

// Three functions; MPI_Bcast holds two operations.
Aggregator threeFunctions()
{
    Aggregator aggregator;
    // The costs 20, 5, 30 and 10 spread over three functions, so the sorted list 30, 20, 10, 5
    // interleaves them.
    aggregator["MPI_Bcast"].operations = {makeOperation("bcast-20", 20), makeOperation("bcast-5", 5)};
    aggregator["MPI_Allreduce"].operations = {makeOperation("allreduce-30", 30)};
    aggregator["MPI_Gather"].operations = {makeOperation("gather-10", 10)};
    return aggregator;
}

TEST(TopOperations, AreAllOperationsByFallingCostCutBelowTheThreshold)
{
    struct Case {
        unsigned long count;
        double threshold;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> all = {"allreduce-30", "bcast-20", "gather-10", "bcast-5"};
    // A threshold of 10 keeps gather-10 and 10.5 drops it. 31 drops everything. A NaN threshold
    // drops nothing, since no cost compares below it.
    const Case cases[] = {
        {5, 0, all},
        {5, -1, all},
        {5, 5, all}, // a cost equal to the threshold stays
        {5, 10, {"allreduce-30", "bcast-20", "gather-10"}},
        {5, 10.5, {"allreduce-30", "bcast-20"}},
        {5, 31, {}},
        {5, nan, all},
        // The count does not shorten the list.
        {0, 0, all},
        {1, 0, all},
        {100, 0, all},
    };
    // Built once and queried for every case, so getTopOperations must leave the aggregator as it
    // was.
    const Aggregator aggregator = threeFunctions();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << ", threshold " << c.threshold);
        EXPECT_EQ(namesOf(aggregator.getTopOperations(c.count, c.threshold)), c.expected);
    }
}

TEST(TopOperations, EmptyAggregatorsGiveEmptyLists)
{
    Aggregator withoutOperations;
    // A function with calls but no operations adds nothing to the list.
    withoutOperations["MPI_Bcast"].calls = 7;
    EXPECT_TRUE(Aggregator().getTopOperations(5, 0).empty());
    EXPECT_TRUE(withoutOperations.getTopOperations(5, 0).empty());
}

TEST(TopOperations, CostsWithinEpsilonAreOrderedByCommunicatorThenMessageSize)
{
    Aggregator aggregator;
    // 1e-3 and 1e-3 + 1e-17 are within DBL_EPSILON. So communicator 4 comes before both records of
    // communicator 2, and of those two, message size 64 comes before 8. 2e-3 is further apart and
    // leads.
    aggregator["MPI_Bcast"].operations = {
        makeOperation("cost-1e-3-comm-2-msg-8", 1e-3, 2, 8),
        makeOperation("cost-1e-3+1e-17-comm-2-msg-64", 1e-3 + 1e-17, 2, 64),
        makeOperation("cost-2e-3-comm-1", 2e-3, 1, 0),
    };
    aggregator["MPI_Reduce"].operations = {makeOperation("cost-1e-3-comm-4-msg-1", 1e-3, 4, 1)};
    EXPECT_EQ(namesOf(aggregator.getTopOperations(5, 0)),
              (std::vector<std::string>{"cost-2e-3-comm-1", "cost-1e-3-comm-4-msg-1", "cost-1e-3+1e-17-comm-2-msg-64",
                                        "cost-1e-3-comm-2-msg-8"}));
}

TEST(TopOperations, EqualRecordsOfTwoFunctionsBothStay)
{
    Aggregator aggregator;
    aggregator["MPI_Bcast"].operations = {makeOperation("bcast", 7, 4, 16)};
    aggregator["MPI_Reduce"].operations = {makeOperation("reduce", 7, 4, 16)};
    // Equal cost, communicator and message size in two functions: both records stay; with count 1
    // and threshold 7 equal to the cost. Their order is not fixed, so the names are sorted before
    // comparing.
    auto names = namesOf(aggregator.getTopOperations(1, 7));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bcast", "reduce"}));
}

TEST(TopOperations, ARecordJustBelowTheThresholdCanStayInFrontOfOneAtIt)
{
    // Within DBL_EPSILON the larger communicator comes first, so the record
    // below the threshold stands before the one at it, and the removal from
    // the back stops at the latter.
    Aggregator aggregator;
    // "below" has communicator 8 and sorts first within epsilon. The removal from the back meets
    // "at", which is not below 1e-3, and stops, so "below" stays.
    aggregator["MPI_Bcast"].operations = {makeOperation("at", 1e-3, 2), makeOperation("below", 1e-3 - 1e-17, 8)};
    EXPECT_EQ(namesOf(aggregator.getTopOperations(5, 1e-3)), (std::vector<std::string>{"below", "at"}));
}

TEST(TopOperations, NotANumberCostsGoLastAndStopTheRemoval)
{
    Aggregator aggregator;
    aggregator["MPI_Bcast"].operations = {makeOperation("nan-a", nan, 8), makeOperation("five", 5),
                                          makeOperation("one", 1)};
    aggregator["MPI_Gather"].operations = {makeOperation("nan-b", nan, 1), makeOperation("nine", 9)};
    // With threshold 2, "one" costs 1 but stays: the NaN records behind it stop the removal. The
    // two NaN records come last in no fixed order.
    const auto names = namesOf(aggregator.getTopOperations(5, 2));
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"nine", "five", "one"}));
    EXPECT_EQ(names[3].substr(0, 4), "nan-");
    EXPECT_EQ(names[4].substr(0, 4), "nan-");
}

// Costs that lie closer together than DBL_EPSILON without being equal make
// the order intransitive; many such records, shuffled, with NaN costs among
// them, must be sorted inside the list (the sanitizers watch the bounds) and
// keep the order wherever it is consistent: between the clusters.
TEST(TopOperations, IntransitiveCostsAndNotANumberStayInBoundsAndKeepTheClusterOrder)
{
    // A fixed seed, so the shuffle and the communicator sizes repeat on every run.
    std::mt19937 random(12345);
    std::uniform_int_distribution<unsigned long> size(1, 64);
    std::vector<Operation> operations;
    const double clusters[] = {1e-3, 2e-3, 3e-3};
    // Every record its own message size, so that none are one operation.
    for (double cluster : clusters) {
        for (int k = 0; k < 300; ++k) {
            // Neighbours in a cluster differ by 1e-17, within DBL_EPSILON of each other. The ends
            // of a cluster, about 3e-15 apart, are not, which makes the comparison intransitive
            // inside a cluster but consistent between clusters 1e-3 apart.
            operations.push_back(makeOperation(std::to_string(cluster), cluster + k * 1e-17, size(random), 1000 + k));
        }
    }
    for (int k = 0; k < 40; ++k) {
        operations.push_back(makeOperation("nan", nan, size(random), 1000 + k));
    }
    std::shuffle(operations.begin(), operations.end(), random);

    Aggregator aggregator;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        // Spread over 17 functions, so the list is gathered from many sources.
        aggregator["f" + std::to_string(i % 17)].operations.push_back(operations[i]);
    }
    const auto top = aggregator.getTopOperations(5, 0);
    ASSERT_EQ(top.size(), operations.size());
    // The first 900 records fall by cluster: 3e-3, then 2e-3, then 1e-3, the cluster index being 2
    // - i / 300.
    for (std::size_t i = 0; i < 900; ++i) {
        EXPECT_EQ(top[i].name, std::to_string(clusters[2 - i / 300])) << "at " << i;
    }
    // The 40 NaN records fill the rest; threshold 0 removes none of the clusters.
    for (std::size_t i = 900; i < top.size(); ++i) {
        EXPECT_TRUE(std::isnan(top[i].cost)) << "at " << i;
    }
}

} // namespace
