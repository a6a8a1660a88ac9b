// A program outside the system that links only liborvane, as the caller of
// the placement does. Copied into scratch installation trees, it shows what
// the launcher finds from there and what it starts.
//
//   meshgauge_driver find                           the two builds, or "-"
//   meshgauge_driver run <machinefile> <matrix> <n>  Meshgauge::run's result,
//                                                   or "error: " and what it threw
#include "placement/meshgauge.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    // liborvane leaves signals to its caller: a caller under a file size
    // limit that wants the write error rather than SIGXFSZ's end ignores it.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "find") {
        char path[Meshgauge::pathBufferSize];
        const bool host = Meshgauge::get_meshgauge_path(path);
        std::cout << "host: " << (host ? path : "-") << std::endl;
        const bool coprocessor = Meshgauge::get_meshgauge_zeph_path(path);
        std::cout << "zeph: " << (coprocessor ? path : "-") << std::endl;
        return 0;
    }
    if (mode == "run" && argc == 5) {
        const boost::filesystem::path machines(argv[2]);
        const boost::filesystem::path matrix(argv[3]);
        const Meshgauge job{&machines, &matrix, std::strtoul(argv[4], nullptr, 10)};
        try {
            const int status = job.run();
            std::cout << "status: " << status << std::endl;
        } catch (const std::exception& error) {
            std::cout << "error: " << error.what() << std::endl;
        }
        return 0;
    }
    std::cerr << "usage: meshgauge_driver find | run <machinefile> <matrix> <n>\n";
    return 2;
}
