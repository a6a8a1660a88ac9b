#include "tests/support/terminal_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace testsupport {

namespace {

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void execOnTerminal(char* const argv[], char* const envp[], const std::string& dir, bool inputFromTerminal)
{
    // Every signal at its default action and none blocked, whatever the
    // test's own runner left ignored or blocked.
    for (int signal = 1; signal < NSIG; ++signal)
        ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!dir.empty() && chdir(dir.c_str()) != 0)
        _exit(127);
    if (!inputFromTerminal) {
        const int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, STDIN_FILENO) < 0)
            _exit(127);
        close(null);
    }
    execve(argv[0], argv, envp);
    _exit(127);
}

}  // namespace

TerminalProgram::TerminalProgram(const std::vector<std::string>& args, const RunOptions& options,
                                 bool inputFromTerminal)
{
    if (args.empty())
        return;
    const ExecLine line(args, options);
    const std::string dir = options.dir.string();

    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0)
        execOnTerminal(line.argv(), line.envp(), dir, inputFromTerminal);
    if (pid < 0)
        return;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    master_.reset(master);
    pid_ = pid;
}

TerminalProgram::~TerminalProgram()
{
    killAndReap(pid_);
}

bool TerminalProgram::readScreen(std::chrono::milliseconds timeout)
{
    if (master_.get() < 0)
        return false;
    pollfd fd{master_.get(), POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(timeout.count()));
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return true;
    char chunk[4096];
    const ssize_t n = read(master_.get(), chunk, sizeof chunk);
    // EIO: every process has let go of the terminal.
    if (n <= 0)
        return false;
    screen_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

void TerminalProgram::drainScreen()
{
    std::size_t before = 0;
    do
        before = screen_.size();
    while (readScreen(std::chrono::milliseconds(0)) && screen_.size() > before);
}

bool TerminalProgram::awaitScreen(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (screen_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readScreen(std::min(left, std::chrono::milliseconds(100))))
            return screen_.find(text) != std::string::npos;
    }
    return true;
}

void TerminalProgram::type(const std::string& keys)
{
    if (master_.get() >= 0 && write(master_.get(), keys.data(), keys.size()) < 0)
        master_.reset();
}

void TerminalProgram::hangUp()
{
    master_.reset();
}

ProgramResult TerminalProgram::finish()
{
    ProgramResult result;
    if (pid_ < 0)
        return result;
    int status = 0;
    // What is still shown is read while the program ends, so that it never
    // waits for a full terminal.
    pid_t ended = 0;
    while ((ended = waitpid(pid_, &status, WNOHANG)) == 0) {
        if (!readScreen(std::chrono::milliseconds(50))) {
            ended = waitpid(pid_, &status, 0);
            break;
        }
    }
    if (ended == pid_)
        recordEnd(status, result);
    // What it wrote between the last read and its end is still on the
    // terminal.
    drainScreen();
    result.out = screen_;
    pid_ = -1;
    return result;
}

}  // namespace testsupport
