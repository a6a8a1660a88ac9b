#include "helpers/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "helpers/descriptors.h"
#include "helpers/process_tree.h"

namespace helpers::stop_signals {

namespace {

using namespace std::chrono_literals;

constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The first stop signal received; 0 while none came.
std::atomic<int> asked{0};
// Where a stop signal goes: the negated process group of a command in a
// group of its own, the process id of one in this process's group; 0 while
// no command runs. One slot is enough: this program's commands never overlap
// (each is read to its end before the next one starts).
std::atomic<pid_t> target{0};
// Held while a command starts (`target` set), while adopted processes are
// reaped and while processes are signalled: a stop signal finds no command
// started or `target` set, and no adopted process is signalled after its id
// went to another process. The command itself is reaped without it (the
// wait of helpers::Pipe): `forget` clears `target` before that reap and,
// once a stop signal came, waits for the end instead of returning; the
// signal thread sets `asked` before it reads `target`, so it finds `target`
// cleared or the reap never comes. The kills of the end take living children
// only, and the command is reaped only after it ended.
std::mutex children;

bool installed = false;
// The stop signals that install() handles: blocked in every thread of this
// process, they get their default action and the mask from before back in
// a command.
sigset_t handled;
sigset_t maskBefore;

// Ends the process by `signal` as if it had not been handled.
[[noreturn]] void endBy(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// The calling thread waits for the stop signal's end of the program.
[[noreturn]] void awaitTheEnd()
{
    for (;;)
        pause();
}

// Whether this process holds the foreground of its controlling terminal.
bool holdsTerminalForeground()
{
    const Descriptor terminal(open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC));
    return terminal.get() >= 0 && tcgetpgrp(terminal.get()) == getpgrp();
}

// A command's start: the mask from before install(), the handled stop
// signals at their default action and, for `ownGroup`, a new process group.
void prepare(SpawnAttributes& attributes, bool ownGroup)
{
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setsigmask(attributes.get(), &maskBefore);
    posix_spawnattr_setsigdefault(attributes.get(), &handled);
    if (ownGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(attributes.get(), 0);
    }
    posix_spawnattr_setflags(attributes.get(), flags);
}

// Passes a stop signal on to the running command; called with the lock held.
void passOn(const siginfo_t& info)
{
    const pid_t to = target;
    if (to < 0) {
        kill(to, info.si_signo);
        return;
    }
    // A Ctrl-C of the terminal has reached its whole foreground group, the
    // command in this process's group included. A hangup from the kernel has
    // not: it goes to the session's leader alone.
    if (to == 0 || (info.si_signo == SIGINT && info.si_code == SI_KERNEL))
        return;
    for (const pid_t pid : process_tree::livingDescendantsInOwnGroup())
        kill(pid, info.si_signo);
}

// Waits up to the grace for every process this one started to end; returns
// early at a second stop signal.
void awaitGrace()
{
    const auto deadline = std::chrono::steady_clock::now() + grace;
    const timespec step{0, 50'000'000};
    siginfo_t info{};
    while (!process_tree::livingChildren().empty() && std::chrono::steady_clock::now() < deadline)
        if (sigtimedwait(&handled, &info, &step) > 0)
            return;
}

// Kills every process this one started. Each round kills the living
// children; the processes below them come back to this one as children when
// their parents have gone, and the next round kills them. A process that a
// kill cannot end (stuck in the kernel) is left after a while.
void killEverythingStarted()
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(children);
            const std::vector<pid_t> living = process_tree::livingChildren();
            if (living.empty() || std::chrono::steady_clock::now() >= deadline)
                return;
            for (const pid_t pid : living)
                kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Writes out what is buffered for standard output. The main thread may be
// in the middle of a write: the stream is taken only when free, and left
// unflushed rather than waited for without end.
void flushOutput()
{
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (ftrylockfile(stdout) != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(1ms);
    }
    fflush_unlocked(stdout);
    funlockfile(stdout);
}

// The thread that takes the stop signals and ends the program.
[[noreturn]] void endTheRun()
{
    // Output whose reader has gone fails here instead of ending the program
    // by SIGPIPE: the program ends by the stop signal.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    siginfo_t info{};
    while (sigwaitinfo(&handled, &info) <= 0) {
    }
    {
        const std::lock_guard<std::mutex> lock(children);
        asked = info.si_signo;
        passOn(info);
    }
    awaitGrace();
    killEverythingStarted();
    flushOutput();
    endBy(asked);
}

// Adopted processes that have ended, reaped (with the lock held, before a
// command starts, so no command of this process is among them) so that they
// do not pile up over a long run.
void reapAdopted()
{
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

} // namespace

void install()
{
    if (installed)
        return;
    sigemptyset(&handled);
    for (const int signal : stopSignals) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaddset(&handled, signal);
    }
    // Blocked before the thread starts, so that every thread inherits the
    // mask and only the thread's wait takes them.
    if (pthread_sigmask(SIG_BLOCK, &handled, &maskBefore) != 0)
        return;
    try {
        std::thread(endTheRun).detach();
    } catch (const std::system_error&) {
        // Without the thread nothing would take them.
        pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
        return;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    installed = true;
}

int spawn(pid_t& child, const char* path, const posix_spawn_file_actions_t* actions, char* const argv[],
          char* const envp[])
{
    if (!installed)
        return posix_spawn(&child, path, actions, nullptr, argv, envp);
    const bool ownGroup = !holdsTerminalForeground();
    SpawnAttributes attributes;
    prepare(attributes, ownGroup);
    // A stop signal is taken either before the start (and nothing starts) or
    // once the command is where it goes.
    std::unique_lock<std::mutex> lock(children);
    if (asked != 0) {
        lock.unlock();
        awaitTheEnd();
    }
    reapAdopted();
    const int error = posix_spawn(&child, path, actions, attributes.get(), argv, envp);
    if (error == 0)
        target = ownGroup ? -child : child;
    return error;
}

void forget(pid_t child)
{
    if (!installed)
        return;
    if (target == child || target == -child)
        target = 0;
    if (asked != 0)
        awaitTheEnd();
}

} // namespace helpers::stop_signals
