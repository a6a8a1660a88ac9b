// The signals by which a user, a terminal or a batch system asks a program to
// end (SIGTERM, SIGINT, SIGHUP), passed on to the command the program runs.
//
// Only a program's main installs the handling: orvane_app does, liborvane
// never does, so the commands a library starts keep the process group and
// the signal handling of the library's caller. Once installed, a command
// starts in a process group of its own and a stop signal goes on to that
// group (the launcher is in it and passes the signal on to the proxies and
// ranks, which run in sessions of their own). When the command has ended,
// the program ends by the first stop signal it received, with the status a
// shell reports for it (128 plus the signal's number). A stop signal that
// comes while no command runs ends the program at once.
#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace helpers::stop_signals {

// Handles the stop signals in this process. A stop signal that is ignored
// here (as nohup leaves SIGHUP) stays ignored, here and in every command.
void install();

// posix_spawn of a command. Where the handling is installed, the command
// starts in a process group of its own, with the caller's signal mask and
// the default action of every handled stop signal, and the stop signals go
// to it from its first instant until `forget`. Without the handling it is
// plain posix_spawn.
//
// `readsCallersInput`: the command reads this process's own standard input.
// Where that input is a terminal whose foreground this process holds, the
// command stays in this process's group: a background group that reads the
// terminal is stopped, and the terminal's keys reach the whole foreground
// group anyway.
int spawn(pid_t& child, const char* path, const posix_spawn_file_actions_t* actions, char* const argv[],
          char* const envp[], bool readsCallersInput);

// The command has ended (and is not reaped yet, so that its id is not
// another process's): the stop signals no longer go to it.
void forget(pid_t child);

// Ends the program by the first stop signal it received, if any; called when
// the command that signal went to has ended.
void endIfAsked();

} // namespace helpers::stop_signals
