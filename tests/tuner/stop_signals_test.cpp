// orvane_app and the signals that end it, with commands that are no MPI jobs:
// the process group its application runs in, a signal that comes while no
// command runs, and a signal that its own caller ignores.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "helpers/descriptors.h"
#include "tests/support/marked_processes.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace {

using namespace std::chrono_literals;
using testsupport::shellQuoted;

// An application that prints the process group of the shell that runs it and
// that of its parent, orvane_app.
const std::string printGroups = "cut -d' ' -f5 /proc/$$/stat /proc/$PPID/stat";

// Where orvane_app runs: the shell command that starts `run`.
enum class Place {
    // In a session of its own, with no controlling terminal.
    withoutTerminal,
    // script gives orvane_app a terminal of its own whose foreground group is
    // orvane_app's.
    terminalForeground,
    // A shell with job control on such a terminal starts orvane_app as a
    // background job, in a process group of its own.
    terminalBackground,
};

std::string startIn(Place place, const std::string& run)
{
    switch (place) {
    case Place::withoutTerminal:
        return "setsid -w " + run;
    case Place::terminalForeground:
        return "script -qec " + shellQuoted(run) + " /dev/null";
    case Place::terminalBackground:
        return "script -qec " + shellQuoted("bash -c " + shellQuoted("set -m; " + run + " & wait")) + " /dev/null";
    }
    return run;
}

struct GroupCase {
    const char* name;
    Place place;
    bool sharedGroup;  // the application runs in orvane_app's group
};

void PrintTo(const GroupCase& c, std::ostream* os)
{
    *os << c.name;
}

class ApplicationGroup : public ::testing::TestWithParam<GroupCase> {};

TEST_P(ApplicationGroup, IsOrvaneAppsWhereOrvaneAppHasATerminal)
{
    const GroupCase& c = GetParam();
    const testsupport::ScratchDir dir("stop-group");
    const std::string run = shellQuoted(testsupport::orvaneAppPath()) + " -a " + shellQuoted(printGroups);
    const testsupport::ProgramResult result =
        testsupport::runShell(startIn(c.place, run) + " < /dev/null", testsupport::settingsOnly({}, dir.path()));

    std::istringstream printed(result.out);
    long application = 0, orvaneApp = 0;
    ASSERT_TRUE(printed >> application >> orvaneApp) << result.out << result.err;
    EXPECT_EQ(application == orvaneApp, c.sharedGroup) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Runs, ApplicationGroup,
                         ::testing::Values(GroupCase{"WithoutTerminal", Place::withoutTerminal, false},
                                           GroupCase{"InTheTerminalsForeground", Place::terminalForeground, true},
                                           GroupCase{"InTheTerminalsBackground", Place::terminalBackground, true}),
                         [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST(StopSignals, OneWhileNoCommandRunsEndsOrvaneAppAtOnce)
{
    // orvane_app waits in the read of a statistics file that is a named pipe
    // with nothing in it.
    const testsupport::ScratchDir dir("stop-idle");
    const std::string fifo = (dir / "stats.txt").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const testsupport::MarkedProcesses marked;
    testsupport::StartedProgram app({testsupport::orvaneAppPath(), "-f", fifo},
                                    testsupport::settingsOnly({marked.variable()}, dir.path()));
    helpers::Descriptor writer;
    // The open succeeds once orvane_app has opened the other end.
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            writer.reset(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            return writer.get() >= 0;
        },
        30s));

    ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
    ASSERT_TRUE(testsupport::eventually([&] { return marked.running().empty(); }, 10s)) << marked.listed();
    const testsupport::ProgramResult result = app.finish();
    EXPECT_EQ(result.signal, SIGTERM) << "exit status " << result.status << "\n" << result.out << result.err;
}

TEST(StopSignals, ASighupThatTheCallerIgnoresStaysIgnoredInOrvaneAppAndItsCommands)
{
    // As nohup starts it. The application sends SIGHUP to orvane_app, then to
    // its own shell.
    const testsupport::ScratchDir dir("stop-nohup");
    const testsupport::ProgramResult result = testsupport::runShell(
        "trap '' HUP; exec " + shellQuoted(testsupport::orvaneAppPath()) + " -a " +
            shellQuoted("kill -HUP $PPID; kill -HUP $$; echo survived"),
        testsupport::settingsOnly({}, dir.path()));
    EXPECT_EQ(result.signal, 0);
    // Its application gave no statistics.
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(result.out.rfind("survived\n", 0), 0u) << result.out;
}

TEST(StopSignals, ACommandThatCleansUpOnTheSignalGetsTheGraceForIt)
{
    // Its clean-up takes a fraction of the grace.
    const testsupport::ScratchDir dir("stop-cleanup");
    const testsupport::MarkedProcesses marked;
    testsupport::StartedProgram app(
        {testsupport::orvaneAppPath(), "-a", "trap 'sleep 0.3; echo cleaned > cleaned.txt; exit 1' TERM; sleep 60 & wait"},
        testsupport::settingsOnly({marked.variable()}, dir.path()));
    ASSERT_TRUE(testsupport::eventually([&] { return marked.countBusy("sleep 60", 0) == 1; }, 30s))
        << marked.listed();

    ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
    ASSERT_TRUE(testsupport::awaitEnd(app.pid(), 30s)) << marked.listed();
    marked.killAll();
    EXPECT_EQ(app.finish().signal, SIGTERM);
    EXPECT_EQ(testsupport::readFile(dir / "cleaned.txt"), "cleaned\n");
}

TEST(StopSignals, WhatHasNotEndedAfterTheGraceIsKilledInASessionOfItsOwnToo)
{
    // The application takes no SIGTERM, as a launcher that hangs in its
    // start, and runs in a session of its own, as the launcher's proxies do.
    const testsupport::ScratchDir dir("stop-grace");
    const testsupport::MarkedProcesses marked;
    testsupport::StartedProgram app({testsupport::orvaneAppPath(), "-a", "trap '' TERM; exec setsid sleep 60"},
                                    testsupport::settingsOnly({marked.variable()}, dir.path()));
    ASSERT_TRUE(testsupport::eventually([&] { return marked.countBusy("sleep 60", 0) == 1; }, 30s))
        << marked.listed();

    const std::map<pid_t, testsupport::MarkedProcesses::Process> started = marked.running();
    ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
    ASSERT_TRUE(testsupport::awaitEnd(app.pid(), 30s)) << marked.listed();
    EXPECT_EQ(marked.stillRunning(started), "");
    // What is left holds orvane_app's output open.
    marked.killAll();
    EXPECT_EQ(app.finish().signal, SIGTERM);
}

// Whether the process's main thread waits in a read (/proc gives the number
// of the system call it waits in).
bool waitsInRead(pid_t pid)
{
    std::istringstream call(testsupport::readFile("/proc/" + std::to_string(pid) + "/syscall"));
    std::string number;
    return call >> number && number == std::to_string(SYS_read);
}

TEST(StopSignals, WhatOrvaneAppPrintedBeforeIsKept)
{
    // Its standard output is a pipe, written through a buffer as a file is.
    const testsupport::ScratchDir dir("stop-flush");
    const testsupport::MarkedProcesses marked;
    testsupport::StartedProgram app({testsupport::orvaneAppPath(), "-a", "echo line; exec sleep 60"},
                                    testsupport::settingsOnly({marked.variable()}, dir.path()));
    // Once the application is past its echo and orvane_app waits in a read,
    // the line has been read and passed on.
    ASSERT_TRUE(testsupport::eventually(
        [&] { return marked.countBusy("sleep 60", 0) == 1 && waitsInRead(app.pid()); }, 30s))
        << marked.listed();

    ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
    const testsupport::ProgramResult result = app.finish();
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(result.out, "line\n");
}

} // namespace
