// orvane_app on a terminal of its own, in the terminal's foreground: a
// launched program that asks on the terminal (as ssh does through the
// launcher, for a password or a new host key) shows its question and reads
// the answer, and every stop (a hangup, a kill of orvane_app alone, Ctrl-C)
// ends the whole job under the real mpiexec.hydra.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/marked_processes.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch.h"
#include "tests/support/terminal_program.h"
#include "tests/testbed/mpi_command.h"

namespace {

using namespace std::chrono_literals;

// Asks on the terminal and records the answer in the file answer.txt of the
// working directory.
const std::string ask = "printf 'Password: ' > /dev/tty; read answer < /dev/tty; echo \"$answer\" >> answer.txt";

struct QuestionCase {
    const char* name;
    std::vector<std::string> args;  // of orvane_app
    bool inputFromTerminal;         // orvane_app's standard input
};

class Question : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(Question, IsShownAndTheAnswerRead)
{
    const QuestionCase& c = GetParam();
    const testsupport::ScratchDir dir("e2e-question");
    // A launcher that asks before it starts the benchmark's ranks.
    const boost::filesystem::path bin = dir / "bin";
    boost::filesystem::create_directories(bin);
    boost::filesystem::ofstream(bin / "mpiexec.hydra") << "#!/bin/sh\n" << ask << "\nexec /usr/bin/mpiexec.hydra \"$@\"\n";
    chmod((bin / "mpiexec.hydra").c_str(), 0755);
    const std::string path = bin.string() + ":" + testbed::testbedPath();

    const testsupport::MarkedProcesses marked;
    std::vector<std::string> args = {testsupport::orvaneAppPath()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    testsupport::TerminalProgram app(args, testsupport::settingsOnly({{"PATH", path}, marked.variable()}, dir.path()),
                                     c.inputFromTerminal);
    ASSERT_GT(app.pid(), 0);

    ASSERT_TRUE(app.awaitScreen("Password: ", 60s)) << app.screen();
    app.type("secret\n");
    EXPECT_TRUE(testsupport::eventually(
        [&] { return testsupport::readFile(dir / "answer.txt").rfind("secret\n", 0) == 0; }, 30s))
        << app.screen();
    // Whatever still runs, Ctrl-C ends it.
    app.type("\x03");
    EXPECT_TRUE(testsupport::awaitEnd(app.pid(), 30s)) << marked.listed();
}

INSTANTIATE_TEST_SUITE_P(
    OnATerminal, Question,
    ::testing::Values(QuestionCase{"OfTheLauncherOfABenchmarkRun",
                                   {"-f", ORVANE_TEST_DATA "/tuner/endless_allreduce.txt", "-t", "1"},
                                   true},
                      QuestionCase{"OfTheApplicationWhoseInputIsNotTheTerminal", {"-a", ask}, false}),
    [](const ::testing::TestParamInfo<QuestionCase>& info) { return std::string(info.param.name); });

struct StopCase {
    const char* name;
    int signal;  // the one orvane_app ends by
    std::function<void(testsupport::TerminalProgram&)> stop;
};

class TerminalStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(TerminalStop, EndsTheWholeJob)
{
    const StopCase& c = GetParam();
    const testsupport::ScratchDir dir("e2e-terminal-stop");
    const testsupport::MarkedProcesses launch;
    const std::string path = testbed::testbedPath();
    // The shell of the application notes that a stop signal reached it, and
    // not only the kill that follows the grace.
    testsupport::TerminalProgram app(
        {testsupport::orvaneAppPath(), "-a",
         "trap 'echo reached > stop.txt; exit 1' TERM HUP INT; "
         "mpiexec.hydra -n 2 sample_solver 2000000000 64 & wait"},
        testsupport::settingsOnly({{"PATH", path}, launch.variable()}, dir.path()));
    ASSERT_GT(app.pid(), 0);
    ASSERT_TRUE(
        testsupport::eventually([&] { return launch.countBusy("sample_solver 2000000000", 0.2) == 2; }, 60s))
        << launch.listed();

    const std::map<pid_t, testsupport::MarkedProcesses::Process> started = launch.running();
    c.stop(app);
    ASSERT_TRUE(testsupport::awaitEnd(app.pid(), 30s)) << "still running:\n" << launch.listed();
    EXPECT_EQ(launch.stillRunning(started), "") << "left running after orvane_app ended";
    launch.killAll();
    const testsupport::ProgramResult result = app.finish();
    EXPECT_EQ(result.signal, c.signal) << "exit status " << result.status << "\n" << result.out;
    EXPECT_EQ(testsupport::readFile(dir / "stop.txt"), "reached\n") << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    OnATerminal, TerminalStop,
    ::testing::Values(
        // The kernel sends SIGHUP to the session's leader, orvane_app, alone.
        StopCase{"ClosedTerminal", SIGHUP, [](testsupport::TerminalProgram& app) { app.hangUp(); }},
        StopCase{"KillOfOrvaneAppAlone", SIGTERM,
                 [](testsupport::TerminalProgram& app) { kill(app.pid(), SIGTERM); }},
        StopCase{"CtrlC", SIGINT, [](testsupport::TerminalProgram& app) { app.type("\x03"); }}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
