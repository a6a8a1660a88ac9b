#pragma once
// Launcher of the topology benchmark meshgauge: finds its two builds next to
// the running program and starts it under mpiexec.hydra, one process per
// line of a machine file, to write the latency matrix file.
#include <boost/filesystem/path.hpp>

#include <cstddef>

// Built on the caller's stack; the caller owns both paths.
class Meshgauge {
public:
    // Bytes of the buffers that hold an executable path, terminator included.
    // A path that does not fit counts as not found.
    static constexpr std::size_t pathBufferSize = 4096;

    // The machine file: one line "<host>:1" per host.
    const boost::filesystem::path* machinefile;
    // Where meshgauge is to write the matrix.
    const boost::filesystem::path* outputfile;
    // Processes to start: the number of hosts.
    unsigned long n;

    // What run() returns for a launch whose exit status the caller's own
    // handling of SIGCHLD took (see helpers::Pipe::statusLost).
    static constexpr int statusLost = -2;

    // -1 when one of the two builds is not found (both must exist, also for
    // a host run), statusLost when the launch ran but its status could not
    // be had, else the launcher's exit status. The coprocessor run, a
    // wrapper script that picks the build on each host, is chosen when
    // KMQ_ZEPH is enabled. Every path reaches the shell single-quoted. A
    // wrapper script that cannot be written whole throws
    // helpers::UnwritableFile; nothing is launched then.
    int run() const;

    // The host build: "meshgauge" in the directory of the executable of this
    // process, else in its "tune" subdirectory; anything present there
    // counts. Prints "meshgauge benchmark not found" when there is none.
    static bool get_meshgauge_path(char* path);
    // The coprocessor build: the host build's path with its last "arvex64"
    // replaced by "zeph". Prints "meshgauge benchmark not found" when there
    // is none (a second time after a missing host build).
    static bool get_meshgauge_zeph_path(char* path);
};
