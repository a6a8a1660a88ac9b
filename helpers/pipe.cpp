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
    if (file && std::fgets(buffer.data, static_cast<int>(Buffer::size), file)) {
        line = buffer.data;
        return *this;
    }
    close();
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
