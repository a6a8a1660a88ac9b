// orvane_app on a terminal of its own, in the terminal's foreground: a
// launched program that asks on the terminal (as ssh does through the
// launcher, for a password or a new host key) shows its question and reads
// the answer, a question without a line end included, and every stop (a
// hangup, a kill of orvane_app alone, Ctrl-C, Ctrl-\) ends the whole job
// under the real mpiexec.hydra. And orvane_app as a background job of an
// interactive shell on such a terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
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

void PrintTo(const QuestionCase& c, std::ostream* os)
{
    *os << c.name;
}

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

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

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
         "trap 'echo reached > stop.txt; exit 1' TERM HUP INT QUIT; "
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
        StopCase{"CtrlC", SIGINT, [](testsupport::TerminalProgram& app) { app.type("\x03"); }},
        StopCase{"CtrlBackslash", SIGQUIT, [](testsupport::TerminalProgram& app) { app.type("\x1c"); }}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Rank 0 asks for its input with a question on the line where the answer is
// typed, as an interactive MPI program does, under the real launcher: the
// question is on the screen before the answer is typed, not after it.
TEST(Prompt, WithoutALineEndIsShownBeforeTheAnswer)
{
    const testsupport::ScratchDir dir("e2e-prompt");
    const std::string asking = "if [ \"$PMI_RANK\" = 0 ]; then printf 'Enter the number of intervals: '; "
                               "read n; echo \"intervals: $n\"; fi";
    testsupport::TerminalProgram app(
        {testsupport::orvaneAppPath(), "-a", "mpiexec.hydra -n 2 sh -c " + testsupport::shellQuoted(asking)},
        testsupport::settingsOnly({{"PATH", testbed::testbedPath()}}, dir.path()));
    ASSERT_GT(app.pid(), 0);

    ASSERT_TRUE(app.awaitScreen("Enter the number of intervals: ", 60s)) << app.screen();
    app.type("12\n");
    EXPECT_TRUE(app.awaitScreen("intervals: 12", 30s)) << app.screen();
    // It gave no statistics.
    EXPECT_EQ(app.finish().status, 1);
}

// orvane_app as a background job of an interactive shell (started with `&`),
// its standard input left on the terminal: the launcher reads the terminal
// and so stops, and with it the whole job, as the shell reports; the shell's
// `fg` finishes it. Nothing waits for ever on a stopped command.
TEST(BackgroundJob, StopsAsTheShellsJobAndFgFinishesIt)
{
    const testsupport::ScratchDir dir("e2e-background");
    const testsupport::MarkedProcesses marked;
    testsupport::TerminalProgram shell(
        {"/bin/bash", "--norc", "--noprofile", "-i"},
        testsupport::settingsOnly({{"PATH", testbed::testbedPath()}, {"PS1", "ready> "}, marked.variable()},
                                  dir.path()));
    ASSERT_TRUE(shell.awaitScreen("ready> ", 30s)) << shell.screen();
    // `set -b`: the shell reports a job that stops or ends at once, as
    // "[1]+  Stopped" or "[1]+  Done". Nothing is above 100% of the run.
    shell.type("set -b; " + testsupport::shellQuoted(testsupport::orvaneAppPath()) +
               " -v 100 -a 'mpiexec.hydra -n 2 sample_solver 200 64' > log 2>&1 &\n");
    ASSERT_TRUE(shell.awaitScreen("[1]+  ", 60s)) << shell.screen() << marked.listed();
    if (shell.screen().find("[1]+  Stopped") != std::string::npos)
        shell.type("fg\n");
    shell.type("echo \"status=$?\"\n");
    EXPECT_TRUE(shell.awaitScreen("status=0", 60s)) << shell.screen() << marked.listed();
    const std::string log = testsupport::readFile(dir / "log");
    EXPECT_NE(log.find("solver: 200 iterations on 2 ranks"), std::string::npos) << log;
    EXPECT_NE(log.find("Done. Elapsed time: "), std::string::npos) << log;
}

}  // namespace
