// The native statistics of the sample applications, read back with the
// product's own native reader and ranked by the tuner's own selection.
#include "tests/testbed/mpi_command.h"

#include "stats/collection.h"
#include "stats/native_parser.h"
#include "tests/support/scratch.h"
#include "tuner/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Operation = stats::native::Storage::Rank::Activity::Operation;

struct AppCase {
    testbed::SampleApp app;
    std::vector<std::string> pointToPoint;  // functions with point-to-point rows
    std::vector<std::string> collectives;
    // The operations that may top the ranking, each with its message size:
    // the first does on a quiet machine; under load the waits of a later one
    // can outweigh it.
    std::vector<std::pair<std::string, unsigned long>> dominant;
    unsigned long halfCommSize;  // 0: the application uses MPI_COMM_WORLD only
};

void PrintTo(const AppCase& c, std::ostream* out) { testbed::PrintTo(c.app, out); }

// Runs `program` of the testbed with `args` on `ranks` ranks in `dir` with the
// native statistics on, and reads them into `collection`; `run` holds what
// the program printed.
void runRecorded(int ranks, const std::string& program, const std::string& args,
                 const boost::filesystem::path& dir, stats::Collection& collection,
                 testsupport::ProgramResult& run) {
    run = testbed::runMpi(testbed::mpiCommand(ranks, program, args),
                          {{"KMQ_STATS", "10"}, {"KMQ_STATS_FILE", "native.txt"}}, dir);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_TRUE(stats::native::Parser(dir / "native.txt").parse(collection));
}

class NativeStatsTest : public ::testing::TestWithParam<AppCase> {
protected:
    void SetUp() override {
        const testbed::SampleApp& app = GetParam().app;
        testsupport::ProgramResult run;
        ASSERT_NO_FATAL_FAILURE(runRecorded(4, app.program, app.args, dir.path(), collection, run));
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
    const std::pair<std::string, unsigned long> first{top.front().name, top.front().msgSize};
    EXPECT_NE(std::find(GetParam().dominant.begin(), GetParam().dominant.end(), first), GetParam().dominant.end())
        << first.first << " " << first.second;
    EXPECT_GT(top.front().cost, 20);
    EXPECT_EQ(top.front().hosts.size(), 4u);
}

// Rank 1 of kmq-receive-sizes receives 1 KiB, 64 KiB and 1 MiB, 3 times
// each, into a buffer of 1 MiB with MPI_Recv and with MPI_Irecv completed by
// each wait and test, every completion followed by a receive the layer does
// not see (3 KiB, from itself) that may get the released handle; then 2 KiB
// on a duplicate of MPI_COMM_WORLD, 5 KiB on an intercommunicator and 6 KiB
// of a type, each freed while the receive is pending; 1 KiB by a receive
// whose request it frees; a truncated receive and one of 1 KiB in an
// MPI_Waitall that returns MPI_ERR_IN_STATUS. By MPI_Sendrecv it sends 2 KiB
// to rank 0 while it receives 1 KiB from it.
TEST(NativeStatsReceives, EachReceiveIsRecordedAtTheSizeReceivedWhereItsCompletionIsSeen) {
    testsupport::ScratchDir dir{"receives"};
    stats::Collection collection;
    testsupport::ProgramResult run;
    ASSERT_NO_FATAL_FAILURE(runRecorded(2, "kmq-receive-sizes", "", dir.path(), collection, run));
    ASSERT_EQ(collection.native.ranks.size(), 2u);
    const auto& receiver = *std::next(collection.native.ranks.begin());

    // Message size to calls of the rows of a function, every row from rank 0.
    const auto rows = [&receiver](const std::string& name) {
        std::map<unsigned long, unsigned long> calls;
        if (receiver.functions.count(name) == 0) return calls;
        for (const Operation& op : receiver.functions.at(name).operations) {
            EXPECT_EQ(op.dst, 0u) << name;
            calls[op.msgSize] += op.callNum;
        }
        return calls;
    };
    using Rows = std::map<unsigned long, unsigned long>;
    EXPECT_EQ(rows("Recv"), (Rows{{1024, 3}, {65536, 3}, {1048576, 3}}));

    // Each of the 8 completions, 9 receives: the size received. The freed
    // communicators' and type's: theirs. In the Waitall that failed, the
    // truncated receive at the size of its buffer (its status's count is not
    // to be trusted), the 1 KiB one, pending after the error and waited for
    // again, at its size. The one whose request was freed at the size of its
    // buffer. None of the unseen receives' 3 KiB.
    EXPECT_EQ(rows("Irecv"),
              (Rows{{1024, 24 + 2}, {2048, 1}, {5120, 1}, {6144, 1}, {65536, 24}, {1048576, 24 + 1}}));

    // The size received; what it sent counts as its volume and transfer.
    EXPECT_EQ(rows("Sendrecv"), (Rows{{1024, 1}}));
    ASSERT_EQ(receiver.transfers.count(0), 1u);
    EXPECT_NEAR(receiver.transfers.at(0).first, 2048.0 / (1 << 20), 1e-6);
}

// Per function, the mean over the ranks of its time as a share of the rank's
// lifetime, in percent, from the lines "<function> <percent>" that
// kmq-new-communicators prints.
std::map<std::string, double> ownShares(const std::string& out) {
    std::map<std::string, double> shares;
    std::istringstream lines(out);
    std::string function;
    double percent = 0;
    while (lines >> function >> percent) shares[function] = percent;
    return shares;
}

// The same shares as the statistics record them: the function's total time
// of each rank (0 for a rank without it) over that rank's lifetime.
double recordedShare(const stats::native::Storage& storage, const std::string& function) {
    double sum = 0;
    for (const auto& rank : storage.ranks) {
        const auto found = rank.functions.find(function);
        if (found != rank.functions.end()) sum += found->second.timing.total / rank.lifetime * 100.0;
    }
    return sum / static_cast<double>(storage.ranks.size());
}

// kmq-new-communicators makes three communicators every step (a duplicate of
// the world, a half of it, six of its ranks), calls a collective on each
// after uneven work and frees them; it times its own calls. The time of the
// first call on a new communicator includes the ranks' arrival skew, which
// the layer's agreement on the context id absorbs: it must be recorded as
// the call's, so that the recorded shares are the program's own. Left out,
// they came to about two thirds of the program's.
TEST(NativeStatsTimes, CallsOnNewCommunicatorsAreRecordedWhole) {
    testsupport::ScratchDir dir{"new-communicators"};
    stats::Collection collection;
    testsupport::ProgramResult run;
    ASSERT_NO_FATAL_FAILURE(runRecorded(8, "kmq-new-communicators", "", dir.path(), collection, run));
    const std::map<std::string, double> own = ownShares(run.out);
    ASSERT_EQ(own.size(), 3u) << run.out;
    ASSERT_EQ(collection.native.ranks.size(), 8u);
    for (const auto& [function, share] : own) {
        SCOPED_TRACE(function);
        EXPECT_GT(share, 2.0);
        EXPECT_NEAR(recordedShare(collection.native, function), share, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    SampleApps, NativeStatsTest,
    ::testing::Values(
        AppCase{testbed::kSolver, {"Sendrecv"}, {"Allreduce", "Bcast", "Reduce"},
                {{"Allreduce", 16384 * sizeof(double)}}, 0},
        AppCase{testbed::kPipeline,
                {"Isend", "Irecv"},
                {"Bcast", "Alltoall", "Allgather", "Gatherv"},
                {{"Alltoall", 16384 * sizeof(double)}, {"Bcast", 2048 * sizeof(double)}},
                2}),
    [](const ::testing::TestParamInfo<AppCase>& info) {
        return info.param.dominant.front().first;
    });

} // namespace
