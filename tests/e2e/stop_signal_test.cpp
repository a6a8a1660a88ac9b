// A signal that ends orvane_app ends the launch it is running first: the
// application of -a and a benchmark run, each under the real mpiexec.hydra,
// whose proxies and ranks run in sessions of their own, out of reach of a
// signal to orvane_app's process group.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/marked_processes.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace {

using namespace std::chrono_literals;

struct StopCase {
    const char* name;
    int signal;
    std::vector<std::string> args;  // of orvane_app
    std::string ranks;              // how the command lines of the launch's ranks start
};

class StopSignal : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopSignal, EndsTheLaunchAndThenOrvaneApp)
{
    const StopCase& c = GetParam();
    const testsupport::ScratchDir dir("e2e-stop");
    const testsupport::MarkedProcesses launch;
    const std::string path = std::string(ORVANE_TESTBED_BIN_DIR ":") + std::getenv("PATH");
    std::vector<std::string> args = {testsupport::orvaneAppPath()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testsupport::StartedProgram app(args, {{{"PATH", path}, launch.variable()}, {"KMQ_*"}, dir.path()});
    ASSERT_GT(app.pid(), 0);

    // Both ranks are past their start (a launch cut off before its first
    // output reached orvane_app would end by a broken pipe anyway); the
    // signal comes as a batch system sends it, to orvane_app alone.
    ASSERT_TRUE(testsupport::eventually([&] { return launch.countBusy(c.ranks, 0.2) == 2; }, 60s))
        << launch.listed();
    ASSERT_EQ(kill(app.pid(), c.signal), 0);

    // orvane_app itself carries the mark: once nothing marked runs, it has
    // ended too. (What is left holds orvane_app's output open: the guards,
    // not the reading of that output, end it.)
    ASSERT_TRUE(testsupport::eventually([&] { return launch.running().empty(); }, 10s))
        << "left running:\n" << launch.listed();
    const testsupport::ProgramResult result = app.finish();
    EXPECT_EQ(result.signal, c.signal) << "exit status " << result.status << "\n" << result.out << result.err;
}

// The application never ends by itself; the statistics name two ranks on
// this host with so many calls that the first benchmark run never ends.
const std::vector<std::string> application = {"-a", "mpiexec.hydra -n 2 sample_solver 2000000000 64"};
const std::vector<std::string> benchmark = {"-f", ORVANE_TEST_DATA "/tuner/endless_allreduce.txt", "-t", "1"};

INSTANTIATE_TEST_SUITE_P(
    Runs, StopSignal,
    ::testing::Values(StopCase{"ApplicationBySigterm", SIGTERM, application, "sample_solver 2000000000"},
                      StopCase{"ApplicationBySighup", SIGHUP, application, "sample_solver 2000000000"},
                      StopCase{"BenchmarkBySigterm", SIGTERM, benchmark, "KBX-MPI1 Allreduce"},
                      StopCase{"BenchmarkBySigint", SIGINT, benchmark, "KBX-MPI1 Allreduce"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
