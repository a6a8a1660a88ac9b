#include "stats/collection.h"

#include <gtest/gtest.h>

namespace {

TEST(Collection, FreshCollectionIsEmptyBesidesTheUnknownOperation)
{
    const stats::Collection collection;
    EXPECT_TRUE(collection.types.empty());
    EXPECT_TRUE(collection.ipm.funcs.empty());
    EXPECT_EQ(collection.ipm.total.time, 0);
    EXPECT_EQ(collection.ipm.total.calls, 0u);
    EXPECT_EQ(collection.ipm.total.mpiPercent, 0);
    EXPECT_EQ(collection.ipm.total.wallPercent, 0);
    EXPECT_TRUE(collection.native.ranks.empty());
    EXPECT_TRUE(collection.lumo.comms.empty());
    EXPECT_EQ(collection.lumo.ncpus, 0u);
    EXPECT_TRUE(collection.lumo.globOps.empty());
    EXPECT_TRUE(collection.lumo.defGroups.empty());

    const std::vector<std::string> unknown{"*** UNKNOWN ***"};
    EXPECT_EQ(collection.binary.opNames, unknown);
    EXPECT_EQ(collection.nativeOpt.opNames, unknown);
    ASSERT_EQ(collection.binary.opTypes.size(), 1u);
    EXPECT_EQ(collection.binary.opTypes[0], 0u);
    EXPECT_EQ(collection.binary.count, 0u);
    EXPECT_FALSE(collection.binary.flag);
    EXPECT_EQ(collection.debug.count, 0u);
    EXPECT_EQ(collection.pcs.count, 0u);
}

TEST(Collection, MissingCounterGivesTheSameEmptyVector)
{
    stats::vpm::Storage storage;
    const auto& lifetime = storage.counterDataFloat(stats::eLifetime);
    EXPECT_TRUE(lifetime.empty());
    EXPECT_EQ(&lifetime, &storage.counterDataFloat(stats::eMpiTime));

    storage.countersFloat[stats::eMpiTime] = {1.5f, 2.5f};
    EXPECT_EQ(storage.counterDataFloat(stats::eMpiTime), (std::vector<float>{1.5f, 2.5f}));
    EXPECT_EQ(&storage.counterDataFloat(stats::eNonMpiTime), &lifetime);
}

// The record types of the unfilled storages keep their nested names.
TEST(Collection, UnfilledStoragesHoldRanksOfActivitiesOfRecords)
{
    stats::Collection collection;
    auto& binary = collection.binary.ranks.emplace_back().activities[3];
    binary.mpiOperations.push_back(stats::binary::Storage::Rank::Activity::MpiOperation{});
    binary.p2pOperations.push_back(stats::binary::Storage::Rank::Activity::P2POperation{});
    binary.collOperations.push_back(stats::binary::Storage::Rank::Activity::CollOperation{});
    auto& nativeOpt = collection.nativeOpt.ranks.emplace_back().activities[3];
    nativeOpt.p2pOperations.push_back(stats::native_opt::Storage::Rank::Activity::P2POperation{});
    nativeOpt.collOperations.push_back(stats::native_opt::Storage::Rank::Activity::CollOperation{});

    EXPECT_EQ(collection.binary.ranks[0].activities.size(), 1u);
    EXPECT_EQ(binary.p2pOperations[0].dst, 0u);
    EXPECT_EQ(nativeOpt.collOperations[0].commSize, 0u);
}

} // namespace
