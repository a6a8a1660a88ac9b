#include "helpers/pipe.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "helpers/stop_signals.h"

extern char** environ;

namespace helpers {

namespace {

// The shell that runs every command, as popen runs it.
const char shell[] = "/bin/sh";

// Modes of popen that read: "r", with any number of "e" (close on exec,
// which every descriptor here is anyway).
bool readingMode(const std::string& mode)
{
    return mode.find('r') != std::string::npos && mode.find_first_not_of("re") == std::string::npos;
}

// Returns once the child has ended, leaving it unreaped.
void awaitEnd(pid_t child)
{
    siginfo_t info{};
    while (waitid(P_PID, child, &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
    }
}

// The child's wait status, or -1 when it cannot be had. The stop signals stop
// going to the child before it is reaped: until then its id is its own. Where
// a stop signal went to it, the program ends instead.
int waitFor(pid_t child)
{
    awaitEnd(child);
    stop_signals::commandEnded(child);
    int waitStatus = 0;
    while (waitpid(child, &waitStatus, 0) == -1)
        if (errno != EINTR)
            return -1;
    return waitStatus;
}

// Turns a wait status into a shell-style exit code.
int exitCode(int waitStatus)
{
    if (waitStatus == -1)
        return -1;
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

// Appends what the command has written so far (at least one byte, waiting
// for it) to `unread`; false at the end of the output or on a read error.
bool readMore(FILE* file, std::string& unread)
{
    char chunk[4096];
    for (;;) {
        const ssize_t length = read(fileno(file), chunk, sizeof chunk);
        if (length > 0) {
            unread.append(chunk, static_cast<std::size_t>(length));
            return true;
        }
        if (length == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

Pipe::Pipe(const std::string& command, const std::string& mode, Input input) : file(nullptr), status(0)
{
    if (!start(command, mode, input))
        status = -1;
}

// The command's output is a pipe whose read end becomes `file`; an empty
// input is a second pipe whose read end the command gets and whose write end
// stays here. The child's ends are closed here as soon as it has them.
bool Pipe::start(const std::string& command, const std::string& mode, Input input)
{
    if (!readingMode(mode))
        return false;
    PipeEnds output;
    PipeEnds emptyInput;
    if (!output.open() || (input == Input::empty && !emptyInput.open()))
        return false;

    // The input is handed on first. Where the caller runs with standard
    // streams closed, the output's ends may take the numbers 0 and 1 but the
    // input's read end never takes 1, so neither action undoes the other; an
    // end that already sits on its number loses close-on-exec (a dup2 onto
    // itself in posix_spawn). Every descriptor above the standard streams is
    // closed last, once the ends sit on theirs: not only the ends here are
    // open in the caller, and not all of its descriptors close on exec.
    SpawnFileActions actions;
    if (input == Input::empty)
        posix_spawn_file_actions_adddup2(actions.get(), emptyInput.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    FILE* stream = fdopen(output.read.get(), "r");
    if (!stream)
        return false;
    output.read.release();

    std::string commandText = command;
    char shellName[] = "sh";
    char option[] = "-c";
    char* const argv[] = {shellName, option, commandText.data(), nullptr};
    // A failed start may leave anything in the id it was given.
    pid_t started = -1;
    if (stop_signals::spawn(started, shell, actions.get(), argv, environ) != 0) {
        std::fclose(stream);
        return false;
    }
    child = started;
    file = stream;
    heldInput = std::move(emptyInput.write);
    return true;
}

Pipe::~Pipe()
{
    close();
}

void Pipe::close()
{
    if (!file)
        return;
    std::fclose(file);
    file = nullptr;
    status = exitCode(waitFor(child));
    heldInput.reset();
}

// Up to `capacity` bytes of the output into `out`, stopping after a
// newline, which is kept. Every byte counts, zero bytes included, so the
// caller takes the length from here and not from the text. Returns 0 at the
// end of the output or on a read error.
std::size_t Pipe::readPiece(char* out, std::size_t capacity)
{
    std::size_t newline = std::string::npos;
    while ((newline = unread.find('\n')) == std::string::npos && unread.size() < capacity && readMore(file, unread)) {
    }
    const std::size_t length = std::min(newline == std::string::npos ? unread.size() : newline + 1, capacity);
    unread.copy(out, length);
    unread.erase(0, length);
    return length;
}

Pipe& Pipe::operator>>(std::string& line)
{
    std::memset(buffer.data, 0, Buffer::size + 1);
    const std::size_t length = file ? readPiece(buffer.data, Buffer::size - 1) : 0;
    if (length == 0) {
        close();
        return *this;
    }
    line.assign(buffer.data, length);
    return *this;
}

Pipe& Pipe::operator>>(std::ostream& out)
{
    std::string line;
    *this >> line;
    if (file)
        out << line;
    return *this;
}

int Pipe::exec()
{
    const int code = exec(std::cout);
    std::cout.flush();
    return code;
}

int Pipe::exec(std::ostream& out)
{
    if (!file)
        return status;
    do {
        out.write(unread.data(), static_cast<std::streamsize>(unread.size()));
        out.flush();
        unread.clear();
    } while (readMore(file, unread));
    close();
    return status;
}

} // namespace helpers
