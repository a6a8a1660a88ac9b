// The signals by which a user, a terminal or a batch system asks a program to
// end (SIGTERM, SIGINT, SIGHUP), passed on to the command the program runs,
// and the end of everything that command started.
//
// Only a program's main installs the handling: orvane_app does, liborvane
// never does, so the commands a library starts keep the process group and
// the signal handling of the library's caller.
//
// Once installed, the program adopts whatever its commands leave behind (it
// is their subreaper), and a thread of its own takes the stop signals. The
// first one goes on to the running command: to its process group where the
// command has one of its own; where it shares the program's group (on a
// terminal, see `spawn`), to every process of the command in that group, as
// the terminal sends a Ctrl-C. Then the program waits up to `grace` for all
// it started to end, kills (SIGKILL) what is still there, those in sessions
// of their own included, flushes its standard output and ends by that first
// signal, with the status a shell reports for it (128 plus its number). A
// second stop signal cuts the grace short. With nothing running the program
// ends at once.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <chrono>

namespace helpers::stop_signals {

// How long the processes of a command get to end after a stop signal.
constexpr std::chrono::seconds grace{3};

// Handles the stop signals in this process. A stop signal that is ignored
// here (as nohup leaves SIGHUP) stays ignored, here and in every command.
void install();

// posix_spawn of a command. Where the handling is installed, the command
// starts with the caller's signal mask and the default action of every
// handled stop signal; no command starts once a stop signal came (the
// calling thread waits for the program's end instead). Without the handling
// it is plain posix_spawn.
//
// Where this process holds the foreground of its controlling terminal, the
// command stays in this process's group, so that what it starts can ask on
// the terminal (as ssh does for a password) and the terminal's keys reach it.
// Elsewhere it starts in a process group of its own.
int spawn(pid_t& child, const char* path, const posix_spawn_file_actions_t* actions, char* const argv[],
          char* const envp[]);

// The command has ended (and is not reaped yet, so that its id is not
// another process's): the stop signals no longer go to it. Where a stop
// signal came, the calling thread waits here for the program's end.
void forget(pid_t child);

} // namespace helpers::stop_signals
