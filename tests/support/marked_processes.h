#pragma once
// Finds every process a test started, however deep and wherever it went: a
// mark in the environment that each of them inherits (through a shell, a
// launcher and its proxies alike) and keeps after its parent has gone. And
// the wait for what such processes do, which takes its time.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace testsupport {

class MarkedProcesses {
public:
    // A mark of its own, different from every other.
    MarkedProcesses();
    // Kills whatever still runs with the mark: a failed test leaves nothing
    // behind.
    ~MarkedProcesses();
    MarkedProcesses(const MarkedProcesses&) = delete;
    MarkedProcesses& operator=(const MarkedProcesses&) = delete;

    // The variable to add to the environment of a run (RunOptions::set).
    const std::pair<std::string, std::string>& variable() const { return variable_; }

    struct Process {
        std::string commandLine;  // arguments joined by blanks
        double cpuSeconds;        // processor time used so far
    };
    // The marked processes that still run (ended ones that wait to be reaped
    // do not count).
    std::map<pid_t, Process> running() const;

    // How many of them have a command line that starts with `prefix` and
    // have used at least `cpuSeconds` of processor time (a rank that has
    // used some is past its start).
    std::size_t countBusy(const std::string& prefix, double cpuSeconds) const;

    // The command lines of those that run, one line each, for a message.
    std::string listed() const;

    // As listed(), for those of `snapshot` (an earlier running()) that still
    // run and any other that runs now; empty when none does. Those of the
    // snapshot are read one by one first: a scan of every process takes
    // long enough to miss one that ends a little later.
    std::string stillRunning(const std::map<pid_t, Process>& snapshot) const;

    // Kills (SIGKILL) those that run.
    void killAll() const;

private:
    std::pair<std::string, std::string> variable_;
};

// Whether the process runs (an ended one that waits to be reaped does not).
// Reads that process alone: quick enough to see one that ends a few
// milliseconds later.
bool isRunning(pid_t pid);

// Checks `condition` every 50 milliseconds until it holds, at most for
// `timeout`; returns whether it held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace testsupport
