// A signal that ends orvane_app ends the launch it is running first: the
// application of -a and a benchmark run, each under the real mpiexec.hydra,
// whose proxies and ranks run in sessions of their own, out of reach of a
// signal to orvane_app's process group. Once orvane_app has ended, nothing
// that it started runs any more, whatever the moment of the signal. The loss
// of the reader of its output ends it so too.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/marked_processes.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch.h"
#include "tests/testbed/mpi_command.h"

namespace {

using namespace std::chrono_literals;
using testsupport::shellQuoted;

struct StopCase {
    const char* name;
    int signal;
    std::vector<std::string> args;  // of orvane_app
    std::string awaited;            // how the command lines of the processes awaited start
    std::size_t count;              // how many of them the signal waits for (read only with cpuSeconds > 0)
    double cpuSeconds;              // the processor time each has used by then (0: the first, as it appears)
    int tries;                      // runs, each ended by the signal (later by a millisecond in each)
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopSignal : public ::testing::TestWithParam<StopCase> {};

// Whether a process below `parent` has a command line that starts with
// `prefix`. Reads only the processes below it, so that a check takes far
// less than the first milliseconds of a launch.
bool startedBelow(pid_t parent, const std::string& prefix)
{
    const std::string task = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent);
    std::istringstream children(testsupport::readFile(task + "/children"));
    for (pid_t child = 0; children >> child;) {
        const std::string commandLine = testsupport::readFile("/proc/" + std::to_string(child) + "/cmdline");
        if (commandLine.compare(0, prefix.size(), prefix) == 0 || startedBelow(child, prefix))
            return true;
    }
    return false;
}

// Waits until the processes of `app` are as the case awaits them: `count`
// of them busy, or with no processor time asked for, the first to appear,
// seen without a pause.
bool awaitProcesses(pid_t app, const testsupport::MarkedProcesses& launch, const StopCase& c)
{
    if (c.cpuSeconds > 0)
        return testsupport::eventually([&] { return launch.countBusy(c.awaited, c.cpuSeconds) >= c.count; }, 60s);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!startedBelow(app, c.awaited))
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    return true;
}

TEST_P(StopSignal, EndsTheLaunchAndThenOrvaneApp)
{
    const StopCase& c = GetParam();
    const testsupport::ScratchDir dir("e2e-stop");
    const testsupport::MarkedProcesses launch;
    const std::string path = testbed::testbedPath();
    std::vector<std::string> args = {testsupport::orvaneAppPath()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    for (int run = 0; run < c.tries; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        testsupport::StartedProgram app(args, testsupport::settingsOnly({{"PATH", path}, launch.variable()}, dir.path()));
        ASSERT_GT(app.pid(), 0);

        // The signal comes as a batch system sends it, to orvane_app alone;
        // at a moment one millisecond later in each run.
        ASSERT_TRUE(awaitProcesses(app.pid(), launch, c)) << launch.listed();
        std::this_thread::sleep_for(std::chrono::milliseconds(run));
        const std::map<pid_t, testsupport::MarkedProcesses::Process> started = launch.running();
        ASSERT_EQ(kill(app.pid(), c.signal), 0);

        ASSERT_TRUE(testsupport::awaitEnd(app.pid(), 30s)) << "still running:\n" << launch.listed();
        // orvane_app itself has ended and waits to be reaped.
        const std::string left = launch.stillRunning(started);
        EXPECT_EQ(left, "") << "left running after orvane_app ended";
        // What is left may hold orvane_app's output open.
        launch.killAll();
        const testsupport::ProgramResult result = app.finish();
        EXPECT_EQ(result.signal, c.signal) << "exit status " << result.status << "\n" << result.out << result.err;
        if (!left.empty() || result.signal != c.signal)
            return;
    }
}

// The application never ends by itself; the statistics name two ranks on
// this host with so many calls that the first benchmark run never ends.
const std::string solver = "mpiexec.hydra -n 2 sample_solver 2000000000 64";
const std::vector<std::string> application = {"-a", solver};
const std::vector<std::string> applicationToAFile = {"-a", solver + " > app.log 2>&1"};
const std::vector<std::string> benchmark = {"-f", ORVANE_TEST_DATA "/tuner/endless_allreduce.txt", "-t", "1"};
const std::string ranks = "sample_solver 2000000000";
const std::string benchmarkRanks = "KBX-MPI1 Allreduce";

INSTANTIATE_TEST_SUITE_P(
    Runs, StopSignal,
    ::testing::Values(
        StopCase{/*name=*/"ApplicationBySigterm", /*signal=*/SIGTERM, /*args=*/application, /*awaited=*/ranks,
                 /*count=*/2, /*cpuSeconds=*/0.2, /*tries=*/1},
        StopCase{/*name=*/"ApplicationBySighup", /*signal=*/SIGHUP, /*args=*/application, /*awaited=*/ranks,
                 /*count=*/2, /*cpuSeconds=*/0.2, /*tries=*/1},
        StopCase{/*name=*/"ApplicationBySigquit", /*signal=*/SIGQUIT, /*args=*/application, /*awaited=*/ranks,
                 /*count=*/2, /*cpuSeconds=*/0.2, /*tries=*/1},
        // Nothing of the launch holds orvane_app's output.
        StopCase{/*name=*/"ApplicationWithItsOutputInAFile", /*signal=*/SIGTERM, /*args=*/applicationToAFile,
                 /*awaited=*/ranks, /*count=*/2, /*cpuSeconds=*/0.2, /*tries=*/3},
        StopCase{/*name=*/"BenchmarkBySigterm", /*signal=*/SIGTERM, /*args=*/benchmark, /*awaited=*/benchmarkRanks,
                 /*count=*/2, /*cpuSeconds=*/0.2, /*tries=*/1},
        StopCase{/*name=*/"BenchmarkBySigint", /*signal=*/SIGINT, /*args=*/benchmark, /*awaited=*/benchmarkRanks,
                 /*count=*/2, /*cpuSeconds=*/0.2, /*tries=*/1},
        // The launcher, signalled in its first milliseconds, may never end by
        // itself.
        StopCase{/*name=*/"AsTheLauncherAppears", /*signal=*/SIGTERM, /*args=*/benchmark,
                 /*awaited=*/"mpiexec.hydra", /*count=*/1, /*cpuSeconds=*/0.0, /*tries=*/12}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The reader of orvane_app's output goes away (`| head -2`, a pager quit)
// while the application prints: the launch ends as at a stop signal, what
// was written before stays written, and orvane_app ends by SIGPIPE, the
// status a shell gives a pipeline's writer whose reader has gone.
TEST(LostOutput, EndsTheLaunchAndThenOrvaneAppBySigpipe)
{
    const testsupport::ScratchDir dir("e2e-lost-output");
    const testsupport::MarkedProcesses launch;
    // Each rank prints two bursts of lines (5 KB each, a second apart), then
    // runs on silent: a launcher that lost its own reader with the second
    // burst would notice only at its next write, never.
    const std::string ticking = "mpiexec.hydra -n 2 sh -c "
                                "'seq -f tick-%0100g 50; sleep 1; seq -f tick-%0100g 50; exec sleep 600'";
    // Standard error goes to a file: the shell's end, not that of the launch,
    // ends the run of the test.
    const std::string pipeline = "exec 2> err.txt; " + shellQuoted(testsupport::orvaneAppPath()) + " -a " +
                                 shellQuoted(ticking) + " | head -2; echo \"${PIPESTATUS[0]}\" > status.txt";
    const testsupport::ProgramResult result = testsupport::runProgram(
        {"bash", "-c", pipeline}, testsupport::settingsOnly({{"PATH", testbed::testbedPath()}, launch.variable()},
                                                            dir.path()));
    // The shell has waited for orvane_app, which ended after its launch.
    EXPECT_EQ(launch.listed(), "") << "left running after orvane_app ended";
    const std::vector<std::string> lines = result.outLines();
    EXPECT_EQ(lines.size(), 2u) << result.out;
    for (const std::string& line : lines)
        EXPECT_EQ(line.size(), 106u) << line;
    EXPECT_EQ(testsupport::readFile(dir / "status.txt"), std::to_string(128 + SIGPIPE) + "\n")
        << testsupport::readFile(dir / "err.txt");
}

}  // namespace
