#include "helpers/stop_signals.h"

#include <fcntl.h>
#include <pthread.h>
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

constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The signal the run ends by: the first stop signal received, or SIGPIPE for
// lost output; 0 while none came.
std::atomic<int> endingSignal{0};
// Where a stop signal goes: the negated process group of a command in a
// group of its own, the process id of one in this process's group; 0 while
// no command runs. One slot is enough: this program's commands never overlap
// (each is read to its end before the next one starts).
std::atomic<pid_t> target{0};
// Held while process ids are taken and used: while a command starts
// (`target` set), while adopted processes are reaped and while processes are
// signalled. So a stop signal finds no command started or `target` set, and
// no child (the command, or an adopted process) is signalled after its id
// went to another process: this process reaps none of them meanwhile. The
// command itself is reaped without it (the wait of helpers::Pipe):
// `commandEnded` clears `target` before that reap and, once a stop signal
// came, waits for the end instead of returning; the signal thread sets
// `endingSignal` before it reads `target`, so it finds `target` cleared or
// the reap never comes. The kills of the end take living children only, and
// the command is reaped only after it ended.
// The grandchildren in this process's group that a stop signal goes to on a
// terminal are no children: their ids are read from /proc and signalled at
// once, and one that ends in between is reaped by its own parent, which the
// lock does not hold back. Its id could reach another process only if the
// system handed out every other free id in those microseconds; the kills
// that follow the grace take children only.
std::mutex processIdsLock;

bool installed = false;
// The stop signals that install() handles: blocked in every thread of this
// process, they get their default action and the mask from before back in
// a command. A second one cuts the grace short.
sigset_t handled;
// What the signal thread waits for: the handled stop signals, and SIGPIPE
// where lost output ends the run.
sigset_t endingSignals;
// The signals that get their default action back in a command: the handled
// ones, and SIGPIPE and SIGXFSZ where they had it here before install().
sigset_t defaultInCommands;
sigset_t maskBefore;
// The thread that takes the stop signals.
pthread_t endingThread;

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

// The calling thread waits for the end of the program.
[[noreturn]] void awaitTheEnd()
{
    for (;;)
        pause();
}

// Whether this process has a controlling terminal, in its foreground or not.
bool hasControllingTerminal()
{
    const Descriptor terminal(open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC));
    return terminal.get() >= 0;
}

// A command's start: the mask from before install(), the signals taken here
// at their default action and, for `ownGroup`, a new process group.
void prepare(SpawnAttributes& attributes, bool ownGroup)
{
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setsigmask(attributes.get(), &maskBefore);
    posix_spawnattr_setsigdefault(attributes.get(), &defaultInCommands);
    if (ownGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(attributes.get(), 0);
    }
    posix_spawnattr_setflags(attributes.get(), flags);
}

// Whether the terminal itself has sent `info` to its whole foreground group
// (Ctrl-C, Ctrl-\), the command in this process's group included. A hangup
// from the kernel is not such a signal: it goes to the session's leader alone.
bool fromTheTerminalKeys(const siginfo_t& info)
{
    return (info.si_signo == SIGINT || info.si_signo == SIGQUIT) && info.si_code == SI_KERNEL;
}

// Passes a stop signal on to the running command; called with the lock held.
// Lost output asks the command to end as a batch system does.
void passOn(const siginfo_t& info)
{
    const int signal = info.si_signo == SIGPIPE ? SIGTERM : info.si_signo;
    const pid_t to = target;
    if (to < 0) {
        kill(to, signal);
        return;
    }
    if (to == 0 || fromTheTerminalKeys(info))
        return;
    for (const pid_t pid : process_tree::livingDescendantsInOwnGroup())
        kill(pid, signal);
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
            const std::lock_guard<std::mutex> lock(processIdsLock);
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

// The thread that takes the stop signals and ends the program. SIGPIPE is
// blocked here from its start: a flush whose reader has gone fails here
// instead of ending the program before its time.
[[noreturn]] void endTheRun()
{
    siginfo_t info{};
    while (sigwaitinfo(&endingSignals, &info) <= 0) {
    }
    {
        const std::lock_guard<std::mutex> lock(processIdsLock);
        endingSignal = info.si_signo;
        passOn(info);
    }
    awaitGrace();
    killEverythingStarted();
    flushOutput();
    endBy(endingSignal);
}

// SIGPIPE, in the thread whose write found no reader (or sent by someone):
// the signal thread ends the run. Nothing this thread would go on to do is
// of use, so it waits here for the end; it holds the lock of no process ids
// (spawn keeps SIGPIPE blocked while it holds it).
void relayLostOutput(int)
{
    pthread_kill(endingThread, SIGPIPE);
    awaitTheEnd();
}

// Adopted processes that have ended, reaped (with the lock held, before a
// command starts, so no command of this process is among them) so that they
// do not pile up over a long run.
void reapAdopted()
{
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Whether `signal` is ignored in this process.
bool ignored(int signal)
{
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Sets the action of `signal` to `handler` (SIG_IGN or a function).
void setAction(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// The sets of install(), from the signals not ignored at its start.
void chooseSignals()
{
    sigemptyset(&handled);
    for (const int signal : stopSignals)
        if (!ignored(signal))
            sigaddset(&handled, signal);
    endingSignals = handled;
    defaultInCommands = handled;
    if (!ignored(SIGPIPE)) {
        sigaddset(&endingSignals, SIGPIPE);
        sigaddset(&defaultInCommands, SIGPIPE);
    }
    if (!ignored(SIGXFSZ))
        sigaddset(&defaultInCommands, SIGXFSZ);
}

} // namespace

void install()
{
    if (installed)
        return;
    chooseSignals();
    // Blocked before the thread starts, so that every thread inherits the
    // mask and only the thread's wait takes them. SIGPIPE is blocked for the
    // thread only: raised in the thread that writes, it must reach the relay.
    if (pthread_sigmask(SIG_BLOCK, &endingSignals, &maskBefore) != 0)
        return;
    try {
        std::thread thread(endTheRun);
        endingThread = thread.native_handle();
        thread.detach();
    } catch (const std::system_error&) {
        // Without the thread nothing would take them.
        pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
        return;
    }
    sigset_t main;
    sigorset(&main, &maskBefore, &handled);
    pthread_sigmask(SIG_SETMASK, &main, nullptr);
    if (sigismember(&endingSignals, SIGPIPE))
        setAction(SIGPIPE, relayLostOutput);
    if (sigismember(&defaultInCommands, SIGXFSZ))
        setAction(SIGXFSZ, SIG_IGN);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    installed = true;
}

int spawn(pid_t& child, const char* path, const posix_spawn_file_actions_t* actions, char* const argv[],
          char* const envp[])
{
    if (!installed)
        return posix_spawn(&child, path, actions, nullptr, argv, envp);
    const bool ownGroup = !hasControllingTerminal();
    SpawnAttributes attributes;
    prepare(attributes, ownGroup);
    // SIGPIPE's relay never returns: it must not come while the lock is held.
    sigset_t pipeSignal, maskOutside;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &maskOutside);
    int error = 0;
    {
        // A stop signal is taken either before the start (and nothing
        // starts) or once the command is where it goes.
        std::unique_lock<std::mutex> lock(processIdsLock);
        if (endingSignal != 0) {
            lock.unlock();
            awaitTheEnd();
        }
        reapAdopted();
        error = posix_spawn(&child, path, actions, attributes.get(), argv, envp);
        if (error == 0)
            target = ownGroup ? -child : child;
    }
    pthread_sigmask(SIG_SETMASK, &maskOutside, nullptr);
    return error;
}

void commandEnded(pid_t child)
{
    if (!installed)
        return;
    if (target == child || target == -child)
        target = 0;
    if (endingSignal != 0)
        awaitTheEnd();
}

} // namespace helpers::stop_signals
