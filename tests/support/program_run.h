#pragma once
// Runs a program the way a user would start it and keeps everything it left
// behind: its standard output, its standard error and its exit status.
#include <sys/types.h>

#include <boost/filesystem/path.hpp>

#include "helpers/descriptors.h"
#include "helpers/shell_quote.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ProgramResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status; -1 when it did not start or did not exit normally
    int signal = 0;   // the signal that ended it; 0 when it exited or did not start

    // The lines of `out`, each with its "\n" (also the last when it had none).
    std::vector<std::string> outLines() const;
};

struct RunOptions {
    // Variables added to the caller's environment, replacing any of that name.
    std::vector<std::pair<std::string, std::string>> set;
    // Variables of the caller's environment left out; a name ending in '*'
    // leaves out every variable that starts with what comes before the '*'.
    std::vector<std::string> unset;
    // Working directory of the program; empty: the caller's.
    boost::filesystem::path dir;
    // The largest file the program (and what it starts) may write, in bytes,
    // as `ulimit -f` sets it in a user's shell: SIGXFSZ stays at its default
    // action, so a write past it ends a program that does not take the
    // signal itself. None: the caller's limit.
    std::optional<unsigned long> fileSizeLimit;
};

// The options of a run in `dir` (empty: the current directory) with the
// variables of `set` and none of the caller's other KMQ_ variables, so that
// a test runs with exactly the settings it names.
RunOptions settingsOnly(std::vector<std::pair<std::string, std::string>> set,
                        const boost::filesystem::path& dir = {});

// A program's arguments, and the caller's environment changed as the run's
// options say, as exec takes them.
class ExecLine {
public:
    ExecLine(const std::vector<std::string>& args, const RunOptions& options);
    ExecLine(const ExecLine&) = delete;
    ExecLine& operator=(const ExecLine&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::vector<std::string> args_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// Kills a started program that has not been waited for and waits for its end.
void killAndReap(pid_t pid);

// Waits at most `timeout` for a started program to end, leaving it to be
// waited for; returns whether it ended. Looks every millisecond, so that
// what the program leaves behind is seen right after its end.
bool awaitEnd(pid_t pid, std::chrono::milliseconds timeout);

// Records in `result` how a program ended, from its wait status.
void recordEnd(int waitStatus, ProgramResult& result);

// A program started and left running while the test works with it (signals
// it, looks at what it started). What it prints is read by `finish` only, so
// it must not print more than a pipe holds (64 KiB) before then.
class StartedProgram {
public:
    // `args[0]` is the program: a path, or a name looked up in the caller's PATH.
    explicit StartedProgram(const std::vector<std::string>& args, const RunOptions& options = {});
    // A program not finished yet is killed and waited for.
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // -1 when it did not start.
    pid_t pid() const { return pid_; }
    // Reads what it prints until it closes its output, then waits for its end.
    ProgramResult finish();

private:
    helpers::PipeEnds out_;
    helpers::PipeEnds err_;
    pid_t pid_ = -1;
};

// `args[0]` is the program: a path, or a name looked up in the caller's PATH.
// Runs it to its end.
ProgramResult runProgram(const std::vector<std::string>& args, const RunOptions& options = {});

// `command` run by /bin/sh.
ProgramResult runShell(const std::string& command, const RunOptions& options = {});

// The path of the built orvane_app.
std::string orvaneAppPath();

// The built orvane_app with these arguments.
ProgramResult runOrvaneApp(const std::vector<std::string>& args, const RunOptions& options = {});

// The temporary directory `orvane_tmp_dir_<id>` that a run of orvane_app
// made in `dir`: a failed expectation unless there is exactly one, and then
// an empty path.
boost::filesystem::path orvaneTmpDir(const boost::filesystem::path& dir);

// The caller's PATH with `dir` first; `dir` alone when the caller has no
// PATH.
std::string pathStartingWith(const boost::filesystem::path& dir);

// Copies the named stand-in scripts of tests/data/tuner/standins into `bin`
// (created when missing); returns the caller's PATH with `bin` first.
std::string pathWithStandIns(const boost::filesystem::path& bin, const std::vector<std::string>& scripts);

// `text` as one word of a shell command (the product's own quoting).
using helpers::shellQuoted;

// Every run of orvane_app ends with "Done. Elapsed time: " and the timer's
// report on a line of its own. Checks that line (a failed expectation when
// it is missing or malformed) and returns what was printed before it.
std::string beforeFinalLine(const std::string& out);

}  // namespace testsupport
