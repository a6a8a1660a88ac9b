/*
 * Checks the state of a new stats::Collection and the counter lookup of stats::vpm::Storage. It
 * also checks at compile time that the nested operation records of the binary and native_opt
 * storages are the shared detail types.
 */
#include "stats/collection.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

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

    // Every container starts empty and every number at 0, except the binary and native_opt
    // storages. Each of these begins with exactly one operation, named "*** UNKNOWN ***", and
    // binary gives it type 0.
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
    // A counter that was never set yields a reference to one shared empty vector, so two different
    // missing counters give the same address.
    const auto& lifetime = storage.counterDataFloat(stats::eLifetime);
    EXPECT_TRUE(lifetime.empty());
    EXPECT_EQ(&lifetime, &storage.counterDataFloat(stats::eMpiTime));

    // Once eMpiTime holds data, its lookup returns that data, while other missing counters still
    // give the shared empty vector.
    storage.countersFloat[stats::eMpiTime] = {1.5f, 2.5f};
    EXPECT_EQ(storage.counterDataFloat(stats::eMpiTime), (std::vector<float>{1.5f, 2.5f}));
    EXPECT_EQ(&storage.counterDataFloat(stats::eNonMpiTime), &lifetime);
}

// The records of the unfilled storages keep their nested names; both share
// the point-to-point and the collective record.
using SharedP2P = stats::detail::P2POperation;
using SharedColl = stats::detail::CollOperation;
static_assert(std::is_same_v<stats::binary::Storage::Rank::Activity::P2POperation, SharedP2P>);
static_assert(std::is_same_v<stats::binary::Storage::Rank::Activity::CollOperation, SharedColl>);
static_assert(std::is_same_v<stats::native_opt::Storage::Rank::Activity::P2POperation, SharedP2P>);
static_assert(std::is_same_v<stats::native_opt::Storage::Rank::Activity::CollOperation, SharedColl>);
// The binary storage's Activity::mpiOperations holds elements of the nested
// Rank::Activity::MpiOperation type.
static_assert(std::is_same_v<decltype(stats::binary::Storage::Activity::mpiOperations)::value_type,
                             stats::binary::Storage::Rank::Activity::MpiOperation>);

} // namespace
