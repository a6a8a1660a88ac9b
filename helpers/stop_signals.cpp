#include "helpers/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "helpers/descriptors.h"

namespace helpers::stop_signals {

namespace {

constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler's state: each is read and written in one access, so the
// handler never sees half a change.
//
// The first stop signal received; 0 while none came.
volatile sig_atomic_t asked = 0;
// Where a stop signal goes, as kill() takes it: the negated process group of
// a command in a group of its own, the process id of one in this process's
// group; 0 while no command runs. One slot is enough: this program's commands
// never overlap (each is read to its end before the next one starts).
volatile sig_atomic_t target = 0;
static_assert(sizeof(sig_atomic_t) >= sizeof(pid_t), "a process id fits the handler's slot");

bool installed = false;
// The stop signals that install() handles: they get their default action back
// in a command.
sigset_t handled;

sigset_t allStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : stopSignals)
        sigaddset(&set, signal);
    return set;
}

// Ends the process by `signal` as if it had not been handled. Safe in the
// handler, where the signal is delivered as soon as it is unblocked.
void endBy(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

void onStopSignal(int signal, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    if (asked == 0)
        asked = signal;
    const pid_t to = target;
    if (to == 0)
        endBy(asked);
    // A signal that the terminal sent (through the kernel) has reached its
    // whole foreground group, a command in this process's group included.
    else if (to < 0 || info->si_code != SI_KERNEL)
        kill(to, signal);
    errno = savedErrno;
}

// The stop signals blocked while it lives.
class Blocked {
public:
    Blocked()
    {
        const sigset_t set = allStopSignals();
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~Blocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    Blocked(const Blocked&) = delete;
    Blocked& operator=(const Blocked&) = delete;

    // The mask from before.
    const sigset_t& previous() const { return previous_; }

private:
    sigset_t previous_;
};

// Whether standard input is a terminal whose foreground group is this
// process's own.
bool holdsTerminalForeground()
{
    return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// A command's start: the given signal mask, the handled stop signals at
// their default action and, for `ownGroup`, a new process group.
void prepare(SpawnAttributes& attributes, const sigset_t& mask, bool ownGroup)
{
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setsigmask(attributes.get(), &mask);
    posix_spawnattr_setsigdefault(attributes.get(), &handled);
    if (ownGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(attributes.get(), 0);
    }
    posix_spawnattr_setflags(attributes.get(), flags);
}

} // namespace

void install()
{
    if (installed)
        return;
    struct sigaction action {};
    action.sa_sigaction = onStopSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    action.sa_mask = allStopSignals();
    sigemptyset(&handled);
    for (const int signal : stopSignals) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        if (sigaction(signal, &action, nullptr) == 0)
            sigaddset(&handled, signal);
    }
    installed = true;
}

int spawn(pid_t& child, const char* path, const posix_spawn_file_actions_t* actions, char* const argv[],
          char* const envp[], bool readsCallersInput)
{
    if (!installed)
        return posix_spawn(&child, path, actions, nullptr, argv, envp);
    const bool ownGroup = !(readsCallersInput && holdsTerminalForeground());
    // A stop signal that came between the start and the registration would
    // miss the command.
    const Blocked blocked;
    SpawnAttributes attributes;
    prepare(attributes, blocked.previous(), ownGroup);
    const int error = posix_spawn(&child, path, actions, attributes.get(), argv, envp);
    if (error == 0)
        target = ownGroup ? -child : child;
    return error;
}

void forget(pid_t child)
{
    if (target == child || target == -child)
        target = 0;
}

void endIfAsked()
{
    if (asked != 0)
        endBy(asked);
}

} // namespace helpers::stop_signals
