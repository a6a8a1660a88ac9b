#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include <boost/noncopyable.hpp>

#include "helpers/buffer.h"

namespace helpers {

// One shell command whose standard output is read through popen. The command
// runs to its end before the caller goes on; its exit code lands in `status`.
//
// Reading pattern: read a line, and while `file` is not null use it and read
// the next one. A line is valid only while `file` is still open after the read
// that produced it.
class Pipe : private boost::noncopyable {
public:
    Pipe(const std::string& command, const std::string& mode);
    virtual ~Pipe();

    // Next line (newline kept, at most Buffer::size - 1 bytes per piece, zero
    // bytes included); at the end of the output closes the stream and leaves
    // `line` unchanged.
    Pipe& operator>>(std::string& line);
    // Copies the next line unchanged into `out`.
    Pipe& operator>>(std::ofstream& out);

    // Echoes the whole output to std::cout; returns `status`.
    int exec();
    // Copies the whole output into `out`; returns `status`.
    int exec(std::ofstream& out);

    // The popen stream; null once closed or when popen failed.
    FILE* file;
    Buffer buffer;
    // 0 while open, -1 when popen failed, the exit code once closed: the
    // program's code for a normal exit, 128 plus the signal number for a
    // program ended by a signal, -1 when the close itself failed.
    int status;

private:
    void close();
};

} // namespace helpers
