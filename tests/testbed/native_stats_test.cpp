// The native statistics of the sample applications, read back with the
// product's own native reader and ranked by the tuner's own selection.
#include "tests/testbed/mpi_command.h"

#include "stats/collection.h"
#include "stats/native_parser.h"
#include "tests/support/scratch.h"
#include "tuner/selection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Operation = stats::native::Storage::Rank::Activity::Operation;

struct AppCase {
    testbed::SampleApp app;
    std::vector<std::string> pointToPoint;  // functions with point-to-point rows
    std::vector<std::string> collectives;
    const char* dominant;
    unsigned long dominantMsgSize;
    unsigned long halfCommSize;  // 0: the application uses MPI_COMM_WORLD only
};

void PrintTo(const AppCase& c, std::ostream* out) { testbed::PrintTo(c.app, out); }

class NativeStatsTest : public ::testing::TestWithParam<AppCase> {
protected:
    void SetUp() override {
        const testbed::SampleApp& app = GetParam().app;
        const testsupport::ProgramResult run =
            testbed::runMpi(testbed::mpiCommand(4, app.program, app.args),
                            {{"KMQ_STATS", "10"}, {"KMQ_STATS_FILE", "native.txt"}}, dir.path());
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        stats::native::Parser parser(dir / "native.txt");
        ASSERT_TRUE(parser.parse(collection));
    }

    const stats::native::Storage& storage() const { return collection.native; }

    testsupport::ScratchDir dir{"testbed"};
    stats::Collection collection;
};

TEST_P(NativeStatsTest, EveryRankHoldsEverySection) {
    const AppCase& app = GetParam();
    ASSERT_EQ(storage().ranks.size(), 4u);
    unsigned long expectedId = 0;
    std::set<unsigned long> halfContexts;
    for (const auto& rank : storage().ranks) {
        SCOPED_TRACE("rank " + std::to_string(rank.id));
        EXPECT_EQ(rank.id, expectedId++);
        EXPECT_FALSE(rank.node.empty());
        EXPECT_GT(rank.lifetime, 0);

        ASSERT_FALSE(rank.transfers.empty());
        for (const auto& [dst, transfer] : rank.transfers) {
            EXPECT_LT(dst, 4u);
            EXPECT_NE(dst, rank.id);
            EXPECT_GT(transfer.first, 0);
            EXPECT_GT(transfer.second, 0u);
        }

        for (const std::string& name : app.pointToPoint) {
            ASSERT_EQ(rank.functions.count(name), 1u) << name;
            const auto& activity = rank.functions.at(name);
            EXPECT_GT(activity.timing.total, 0) << name;
            ASSERT_FALSE(activity.operations.empty()) << name;
            for (const Operation& op : activity.operations) {
                EXPECT_EQ(op.commSize, 2u);
                EXPECT_LT(op.dst, 4u);
                EXPECT_GT(op.callNum, 0u);
            }
        }
        for (const std::string& name : app.collectives) {
            ASSERT_EQ(rank.functions.count(name), 1u) << name;
            const auto& activity = rank.functions.at(name);
            EXPECT_GT(activity.calls, 0u) << name;
            ASSERT_FALSE(activity.operations.empty()) << name;
            for (const Operation& op : activity.operations) {
                SCOPED_TRACE(name);
                EXPECT_EQ(op.name, name);
                EXPECT_TRUE(op.commSize == 4 || op.commSize == app.halfCommSize) << op.commSize;
                EXPECT_GT(op.msgSize, 0u);
                EXPECT_GT(op.cost, 0);
                EXPECT_GT(op.time.total, 0);
                const std::map<unsigned long, std::string> own = {{rank.id, rank.node}};
                EXPECT_EQ(op.ranks, own);
                if (op.commSize != 4) halfContexts.insert(op.context);
            }
        }

        ASSERT_EQ(rank.contexts.count(0), 1u);
        EXPECT_FALSE(rank.contexts.at(0).operations.empty());
        EXPECT_EQ(rank.contexts.size(), app.halfCommSize == 0 ? 1u : 2u);
    }
    // Both halves of the job agree on their communicator's context id.
    EXPECT_EQ(halfContexts.size(), app.halfCommSize == 0 ? 0u : 1u);
    EXPECT_EQ(halfContexts.count(0), 0u);
}

TEST_P(NativeStatsTest, DominantOperationTopsTheTunersRanking) {
    const std::vector<TuneOperation> top = selectNativeOperations(collection, 10, 10.0);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.front().name, GetParam().dominant);
    EXPECT_EQ(top.front().msgSize, GetParam().dominantMsgSize);
    EXPECT_GT(top.front().cost, 20);
    EXPECT_EQ(top.front().hosts.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    SampleApps, NativeStatsTest,
    ::testing::Values(
        AppCase{testbed::kSolver, {"Sendrecv"}, {"Allreduce", "Bcast", "Reduce"}, "Allreduce",
                16384 * sizeof(double), 0},
        AppCase{testbed::kPipeline,
                {"Isend", "Irecv"},
                {"Bcast", "Alltoall", "Allgather", "Gatherv"},
                "Alltoall",
                16384 * sizeof(double),
                2}),
    [](const ::testing::TestParamInfo<AppCase>& info) {
        return std::string(info.param.dominant);
    });

} // namespace
