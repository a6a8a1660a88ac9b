#include "helpers/pipe.h"

#include <sys/wait.h>

#include <cstring>
#include <iostream>

namespace helpers {

namespace {

// Turns a pclose result into a shell-style exit code.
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

// Reads up to `capacity` bytes into `out`, stopping after a newline, which
// is kept. Every byte counts, zero bytes included, so the caller takes the
// length from here and not from the text. Returns 0 at the end of the output
// or on a read error.
std::size_t readPiece(FILE* file, char* out, std::size_t capacity)
{
    std::size_t length = 0;
    while (length < capacity) {
        const int c = getc(file);
        if (c == EOF)
            break;
        out[length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return length;
}

} // namespace

Pipe::Pipe(const std::string& command, const std::string& mode)
    : file(popen(command.c_str(), mode.c_str())), status(file ? 0 : -1)
{
}

Pipe::~Pipe()
{
    close();
}

void Pipe::close()
{
    if (!file)
        return;
    status = exitCode(pclose(file));
    file = nullptr;
}

Pipe& Pipe::operator>>(std::string& line)
{
    std::memset(buffer.data, 0, Buffer::size + 1);
    const std::size_t length = file ? readPiece(file, buffer.data, Buffer::size - 1) : 0;
    if (length == 0) {
        close();
        return *this;
    }
    line.assign(buffer.data, length);
    return *this;
}

Pipe& Pipe::operator>>(std::ofstream& out)
{
    std::string line;
    *this >> line;
    if (file)
        out << line;
    return *this;
}

int Pipe::exec()
{
    std::string line;
    for (*this >> line; file; *this >> line)
        std::cout << line;
    std::cout.flush();
    return status;
}

int Pipe::exec(std::ofstream& out)
{
    while (file)
        *this >> out;
    return status;
}

} // namespace helpers
