#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include <sys/types.h>

#include <boost/noncopyable.hpp>

#include "helpers/buffer.h"
#include "helpers/descriptors.h"

namespace helpers {

// One shell command (/bin/sh -c) whose standard output is read through a
// pipe. The command runs to its end before the caller goes on; its exit code
// lands in `status`. No descriptor of the caller reaches the command beyond
// its standard streams: neither the pipes of other open Pipes nor anything
// the caller opened without close-on-exec (or was handed by its own caller).
// Where the program handles the stop signals (helpers/stop_signals.h), a stop
// signal goes on to the command, and the close that waits for it does not
// return: the program ends by that signal.
//
// Reading pattern: read a line, and while `file` is not null use it and read
// the next one. A line is valid only while `file` is still open after the read
// that produced it.
class Pipe : private boost::noncopyable {
public:
    // What the command reads on its standard input.
    enum class Input {
        // The caller's own, as popen leaves it: the user's application reads
        // what the user typed or piped in.
        inherited,
        // An empty pipe whose write end the Pipe holds until the command has
        // been waited for: the command finds nothing to read and no end of
        // the input either. For the system's own launches: the launcher
        // forwards its input to rank 0, so it must take none of the caller's,
        // and at an end of input (/dev/null) it may write to a rank's proxy
        // that has already gone and die of SIGPIPE.
        empty,
    };

    // `mode` must ask for reading ("r", as for popen, "e" allowed); any
    // other mode starts nothing.
    Pipe(const std::string& command, const std::string& mode, Input input = Input::inherited);
    virtual ~Pipe();

    // Next line (newline kept, at most Buffer::size - 1 bytes per piece, zero
    // bytes included); at the end of the output closes the stream and leaves
    // `line` unchanged.
    Pipe& operator>>(std::string& line);
    // Copies the next line unchanged into `out`.
    Pipe& operator>>(std::ostream& out);

    // Echoes the whole output to std::cout as it comes, a part of a line
    // included (a question that waits for its answer on the same line is
    // shown before the answer is typed), and flushes it; returns `status`.
    int exec();
    // Copies the whole output into `out` (a file, a string stream) as it
    // comes, flushing `out` after each piece; returns `status`.
    int exec(std::ostream& out);

    // The command's output; null once closed or when it could not start.
    FILE* file;
    Buffer buffer;
    // 0 while open, -1 when it could not start, the exit code once closed:
    // the program's code for a normal exit, 128 plus the signal number for a
    // program ended by a signal, -1 when the wait itself failed.
    int status;

    // Whether the command ran but its exit status could not be had (`status`
    // is then -1): a caller that ignores SIGCHLD, sets SA_NOCLDWAIT or reaps
    // every child from its own handler takes it before the close does. A
    // command that started and was waited for otherwise ends with a status
    // of 0 or more, so the -1 of a started command is this case alone.
    bool statusLost() const { return child > 0 && status == -1; }

private:
    bool start(const std::string& command, const std::string& mode, Input input);
    void close();
    std::size_t readPiece(char* out, std::size_t capacity);

    // Output read from the command and not handed on yet. The output is read
    // through the descriptor of `file`, never through the stream, so that
    // what has come is at hand at once.
    std::string unread;
    // The command's process; -1 unless it started.
    pid_t child = -1;
    // The write end of an empty input; closed once the command was waited for.
    Descriptor heldInput;
};

} // namespace helpers
