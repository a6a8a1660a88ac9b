// Runs the application once with the MPI library's statistics collection
// switched on and finds the file the statistics landed in.
#pragma once

#include <string>

#include "stats/collection.h"

// Runs `command` through the shell and echoes its output. For eIpm and
// eNative the library is asked to write that kind of statistics into a new
// temporary file; when it did not, "stats.txt" in the current directory is
// tried (one line on standard error says so), and taken only when it was
// written during the run: absent before it, or changed since in device,
// inode, size or modification time. A non-zero exit status of the command is
// reported on standard error. For eLumo the command's output itself is the statistics
// and is copied into the temporary file; a command that does not end with
// exit status 0 gives no file. Returns the path to read, or the empty string
// when no file was found.
std::string collectStats(const std::string& command, stats::Type kind);
