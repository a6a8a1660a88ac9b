// The signals by which a user, a terminal or a batch system asks a program to
// end (SIGTERM, SIGINT, SIGHUP, SIGQUIT), and the loss of the reader of the
// program's output (SIGPIPE), passed on to the command the program runs, and
// the end of everything that command started.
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
//
// A write whose reader has gone (a pager quit, `| head`) raises SIGPIPE in
// the writing thread: that thread stops there, and the run ends as by a stop
// signal, the command being asked to end by SIGTERM, and the program ends by
// SIGPIPE (a shell reports 141). A write past the file size limit fails with
// EFBIG instead of ending the program by SIGXFSZ, so that the failure is
// reported. Commands start with both signals at their default action.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <chrono>

namespace helpers::stop_signals {

// How long the processes of a command get to end after a stop signal.
constexpr std::chrono::seconds grace{3};

// Handles the stop signals in this process. A signal that is ignored here
// (as nohup leaves SIGHUP, or a caller SIGPIPE or SIGXFSZ) stays ignored,
// here and in every command.
void install();

// posix_spawn of a command. Where the handling is installed, the command
// starts with the caller's signal mask and the default action of every
// handled signal; no command starts once a stop signal came (the calling
// thread waits for the program's end instead). Without the handling it is
// plain posix_spawn.
//
// Where this process has a controlling terminal, the command stays in this
// process's group: in the terminal's foreground, what it starts can ask on
// the terminal (as ssh does for a password) and the terminal's keys reach
// it; in the background (a shell's job started with `&`), a read from the
// terminal stops the whole job, this program included, as the shell's job
// control expects, and the shell's `fg` continues it. Elsewhere it starts in
// a process group of its own.
int spawn(pid_t& child, const char* path, const posix_spawn_file_actions_t* actions, char* const argv[],
          char* const envp[]);

// The command has ended (and is not reaped yet, so that its id is not
// another process's): the stop signals no longer go to it. Where a stop
// signal came, the calling thread waits here for the program's end.
void commandEnded(pid_t child);

} // namespace helpers::stop_signals
