/*
 * Starts programs with posix_spawnp, giving each the caller's environment minus the options'
 * removals and plus their settings, pipes on standard output and error, default signals, an
 * optional working directory and an optional file size limit. StartedProgram owns the child:
 * finish drains both pipes, then waits and records the exit status or signal, and the destructor
 * kills and reaps a child not yet finished. runProgram, runShell and runOrvaneApp run a program to
 * its end, and the rest help tests check orvane_app's output, temporary directory and PATH.
 */
#include "tests/support/program_run.h"

#include "helpers/descriptors.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

bool leftOut(const std::string& entry, const RunOptions& options)
{
    // The name is the text before the first '='. "KMQ_*" leaves out KMQ_A but not KMQ, and "*"
    // alone leaves out every variable.
    const std::string name = entry.substr(0, entry.find('='));
    for (const std::string& unset : options.unset) {
        if (!unset.empty() && unset.back() == '*') {
            if (name.compare(0, unset.size() - 1, unset, 0, unset.size() - 1) == 0)
                return true;
        } else if (name == unset) {
            return true;
        }
    }
    // Names being set are dropped here too, so environmentOf adds each of them exactly once, with
    // its new value.
    for (const auto& [setName, value] : options.set)
        if (name == setName)
            return true;
    return false;
}

// Reads both pipes until the program has closed them, so that neither fills
// up while the other is being waited for.
void collect(helpers::PipeEnds& out, helpers::PipeEnds& err, ProgramResult& result)
{
    pollfd fds[] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
    std::string* texts[] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        // A timeout of -1 blocks until a pipe has data or is closed. Any poll failure other than
        // EINTR ends the reading and leaves the texts partial.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            // A read of 0 (end of file) or an error retires that pipe. poll ignores a negative fd,
            // so the loop ends once both are retired.
            fds[i].fd = -1;
            --open;
        }
    }
}

// The file size limit of a program, set in this process while the program
// starts (it inherits the limit) and put back afterwards. Nothing while it
// lives writes a file of this process.
class FileSizeLimitForStart {
public:
    explicit FileSizeLimitForStart(const std::optional<unsigned long>& bytes) : active_(bytes.has_value())
    {
        if (!active_)
            return;
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // The soft limit cannot exceed the hard one, so the request is clamped: 1000 bytes under
        // an unlimited hard limit gives a soft limit of 1000.
        limit.rlim_cur = std::min<rlim_t>(*bytes, previous_.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimitForStart()
    {
        if (active_)
            setrlimit(RLIMIT_FSIZE, &previous_);
    }
    FileSizeLimitForStart(const FileSizeLimitForStart&) = delete;
    FileSizeLimitForStart& operator=(const FileSizeLimitForStart&) = delete;

private:
    bool active_;
    rlimit previous_{};
};

std::vector<std::string> environmentOf(const RunOptions& options)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        if (!leftOut(*entry, options))
            entries.emplace_back(*entry);
    for (const auto& [name, value] : options.set)
        entries.push_back(name + "=" + value);
    return entries;
}

// The pointers point into `texts`, which must not change or move while they are used, and a null
// ends the array as exec requires.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

RunOptions settingsOnly(std::vector<std::pair<std::string, std::string>> set, const boost::filesystem::path& dir)
{
    RunOptions options;
    options.set = std::move(set);
    options.unset = {"KMQ_*"};
    options.dir = dir;
    return options;
}

ExecLine::ExecLine(const std::vector<std::string>& args, const RunOptions& options)
    : args_(args), environment_(environmentOf(options)), argv_(pointersTo(args_)), envp_(pointersTo(environment_))
{
}

std::vector<std::string> ProgramResult::outLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    // getline drops each '\n' and it is added back, so "a\nb" gives {"a\n", "b\n"} and an empty
    // out gives no lines.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line + "\n");
    return lines;
}

StartedProgram::StartedProgram(const std::vector<std::string>& args, const RunOptions& options)
{
    // With no arguments pid_ stays -1, and finish returns the default result.
    if (args.empty())
        return;
    const ExecLine line(args, options);

    // Both ends close on exec: the program keeps only the copies on its
    // standard output and error.
    if (!out_.open() || !err_.open())
        return;
    helpers::SpawnFileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), out_.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err_.write.get(), STDERR_FILENO);
    if (!options.dir.empty())
        posix_spawn_file_actions_addchdir_np(actions.get(), options.dir.c_str());

    // Every signal at its default action and none blocked, whatever the
    // test's own runner left ignored or blocked.
    helpers::SpawnAttributes attributes;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(attributes.get(), &all);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    // These flags are what make the two signal attributes above take effect at spawn.
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int spawned = 0;
    {
        // The limit is scoped to the spawn alone, so the child inherits it and this process has it
        // back right after.
        const FileSizeLimitForStart limit(options.fileSizeLimit);
        spawned = posix_spawnp(&pid, line.argv()[0], actions.get(), attributes.get(), line.argv(), line.envp());
    }
    // The parent's write ends are closed after the spawn so that collect sees end of file once the
    // child and its descendants close their copies. Without this, finish would never return.
    out_.write.reset();
    err_.write.reset();
    if (spawned == 0)
        pid_ = pid;
}

void killAndReap(pid_t pid)
{
    if (pid < 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool awaitEnd(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the child waitable, so finish's waitpid still gets its status. With
        // WNOHANG and no child ended, waitid returns 0 with si_pid left 0, which is why si_pid is
        // checked.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void recordEnd(int waitStatus, ProgramResult& result)
{
    // The status is set only on a normal exit and the signal only on death by a signal, so the
    // other keeps its default.
    if (WIFEXITED(waitStatus))
        result.status = WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        result.signal = WTERMSIG(waitStatus);
}

StartedProgram::~StartedProgram()
{
    killAndReap(pid_);
}

ProgramResult StartedProgram::finish()
{
    ProgramResult result;
    if (pid_ < 0)
        return result;
    // The pipes are drained before the wait, so a child blocked on a full pipe cannot stall
    // waitpid. pid_ becomes -1 so that the destructor does not kill and wait a second time.
    collect(out_, err_, result);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_)
        recordEnd(status, result);
    pid_ = -1;
    return result;
}

ProgramResult runProgram(const std::vector<std::string>& args, const RunOptions& options)
{
    return StartedProgram(args, options).finish();
}

ProgramResult runShell(const std::string& command, const RunOptions& options)
{
    return runProgram({"/bin/sh", "-c", command}, options);
}

std::string orvaneAppPath()
{
    // ORVANE_BIN_DIR is a string literal joined to the file name at compile time.
    return ORVANE_BIN_DIR "/orvane_app";
}

ProgramResult runOrvaneApp(const std::vector<std::string>& args, const RunOptions& options)
{
    std::vector<std::string> argv = {orvaneAppPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, options);
}

boost::filesystem::path orvaneTmpDir(const boost::filesystem::path& dir)
{
    namespace fs = boost::filesystem;
    std::vector<fs::path> found;
    // rfind with position 0 tests only for the prefix "orvane_tmp_dir_".
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("orvane_tmp_dir_", 0) == 0)
            found.push_back(entry.path());
    EXPECT_EQ(found.size(), 1u) << dir;
    return found.size() == 1 ? found.front() : fs::path();
}

std::string pathStartingWith(const boost::filesystem::path& dir)
{
    const char* path = std::getenv("PATH");
    return dir.string() + (path ? std::string(":") + path : std::string());
}

std::string pathWithStandIns(const boost::filesystem::path& bin, const std::vector<std::string>& scripts)
{
    namespace fs = boost::filesystem;
    fs::create_directories(bin);
    for (const std::string& script : scripts) {
        fs::copy_file(fs::path(ORVANE_TEST_DATA) / "tuner" / "standins" / script, bin / script);
        // owner_all gives the owner read, write and execute, so the copied script can be run from
        // PATH.
        fs::permissions(bin / script, fs::owner_all);
    }
    return pathStartingWith(bin);
}

std::string beforeFinalLine(const std::string& out)
{
    static const std::regex finalLine(
        R"(Done\. Elapsed time:  [0-9]+\.[0-9]{6}s wall, [0-9]+\.[0-9]{6}s user \+ [0-9]+\.[0-9]{6}s system = )"
        R"([0-9]+\.[0-9]{6}s CPU \(([0-9]+\.[0-9]|n/a)%\)\n)");
    // The last occurrence is taken, and regex_match must cover everything from there on, so
    // nothing may follow that line's newline. The percentage is one decimal or "n/a", and
    // "x\nDone. Elapsed time:  ..." returns "x\n".
    const auto at = out.rfind("Done. Elapsed time: ");
    EXPECT_NE(at, std::string::npos) << out;
    if (at == std::string::npos)
        return out;
    EXPECT_TRUE(std::regex_match(out.substr(at), finalLine)) << out.substr(at);
    return out.substr(0, at);
}

}  // namespace testsupport
