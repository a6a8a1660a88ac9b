#include "placement/meshgauge.h"

#include "helpers/environment.h"
#include "helpers/file_writing.h"
#include "helpers/mpi_installation.h"
#include "helpers/pipe.h"
#include "helpers/shell_quote.h"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

namespace fs = boost::filesystem;
namespace mi = mpi_installation;
using helpers::shellQuoted;

namespace {

const char hostPlatform[] = "arvex64";
const char coprocessorPlatform[] = "zeph";
// What `uname -m` prints on a coprocessor card.
const char coprocessorMachine[] = "zx7m";

void reportNotFound()
{
    std::cout << "meshgauge benchmark not found" << std::endl;
}

// Something of any kind is there; a symbolic link is followed.
bool present(const fs::path& path)
{
    boost::system::error_code error;
    return fs::exists(fs::status(path, error));
}

// `path` with its terminator into a caller's buffer, when it fits.
bool copyPath(const std::string& path, char* buffer)
{
    if (path.size() >= Meshgauge::pathBufferSize)
        return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

// The executable of this process; empty when it cannot be read whole.
std::string ownExecutable()
{
    char target[Meshgauge::pathBufferSize] = {};
    // One byte is kept for the terminator: a result that fills the rest may
    // have been cut short.
    const ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target - 1)
        return {};
    return std::string(target, static_cast<std::size_t>(length));
}

bool findHostBuild(char* path)
{
    const std::string executable = ownExecutable();
    if (executable.empty())
        return false;
    const fs::path dir = fs::path(executable).parent_path();
    for (const fs::path& candidate : {dir / "meshgauge", dir / "tune" / "meshgauge"}) {
        if (present(candidate))
            return copyPath(candidate.string(), path);
    }
    return false;
}

bool findCoprocessorBuild(char* path)
{
    char host[Meshgauge::pathBufferSize];
    if (!Meshgauge::get_meshgauge_path(host))
        return false;
    std::string build = host;
    const auto at = build.rfind(hostPlatform);
    if (at == std::string::npos)
        return false;
    build.replace(at, std::strlen(hostPlatform), coprocessorPlatform);
    return present(build) && copyPath(build, path);
}

// The launcher forwards its input to rank 0: it gets an empty one of its own,
// so that the caller's input stays the caller's.
int launch(const std::string& command)
{
    helpers::Pipe pipe(command, "r", helpers::Pipe::Input::empty);
    const int status = pipe.exec();
    return pipe.statusLost() ? Meshgauge::statusLost : status;
}

} // namespace

bool Meshgauge::get_meshgauge_path(char* path)
{
    std::memset(path, 0, pathBufferSize);
    if (findHostBuild(path))
        return true;
    reportNotFound();
    return false;
}

bool Meshgauge::get_meshgauge_zeph_path(char* path)
{
    if (findCoprocessorBuild(path))
        return true;
    reportNotFound();
    return false;
}

namespace {

// "mpiexec.hydra <settings> -machinefile <file> -n <n> <program>".
std::string launcherCommand(const Meshgauge& job, const std::string& settings, const std::string& program)
{
    namespace option = mi::launcher_options;
    return std::string(mi::launcher) + " " + settings + " " + option::machineFile + " " +
           shellQuoted(job.machinefile->string()) + " " + option::processCount + " " + std::to_string(job.n) + " " +
           program;
}

// The wrapper that runs the coprocessor build on a card and the host build
// elsewhere, each with the matrix file as its only argument.
std::string wrapperScript(const char* host, const char* coprocessor, const fs::path& output)
{
    const std::string matrix = shellQuoted(output.string());
    return std::string("#!/bin/sh\n") + "if [ `uname -m` = \"" + coprocessorMachine + "\" ] ; then exec " +
           shellQuoted(coprocessor) + " " + matrix + " ; else exec " + shellQuoted(host) + " " + matrix +
           " ; fi \n";
}

// The wrapper script of one coprocessor run: written whole when made (a
// script cut short by a full disk or a size limit throws
// helpers::UnwritableFile and is removed, so that nothing is launched with
// it) and removed when the run is over.
class WrapperScript {
public:
    WrapperScript(Environment& environment, const std::string& content)
        : environment_(environment), path_(environment.generateTmpFileName())
    {
        try {
            helpers::writeFile(path_, content);
        } catch (...) {
            remove();
            throw;
        }
        Environment::makeExecutable(path_);
    }
    ~WrapperScript() { remove(); }
    WrapperScript(const WrapperScript&) = delete;
    WrapperScript& operator=(const WrapperScript&) = delete;

    const fs::path& path() const { return path_; }

private:
    // A script that cannot be removed stays in the temporary directory; the
    // run's result does not depend on it.
    void remove() noexcept
    {
        try {
            environment_.removeFile(path_);
        } catch (...) {
        }
    }

    Environment& environment_;
    fs::path path_;
};

int runOnCoprocessors(const Meshgauge& job, const char* host, const char* coprocessor)
{
    const WrapperScript script(*Environment::instance(), wrapperScript(host, coprocessor, *job.outputfile));
    // The launcher's coprocessor settings are passed empty.
    const std::string settings = std::string(mi::launcher_options::globalVariable) + " " +
                                 mi::coprocessorPrefixVariable + "=\"\" " + mi::launcher_options::globalVariable +
                                 " " + mi::coprocessorPostfixVariable + "=\"\"";
    return launch(launcherCommand(job, settings, shellQuoted(script.path().string())));
}

} // namespace

int Meshgauge::run() const
{
    char host[pathBufferSize];
    char coprocessor[pathBufferSize];
    if (!get_meshgauge_path(host) || !get_meshgauge_zeph_path(coprocessor))
        return -1;
    if (Environment::instance()->isVariableEnabled(mi::coprocessorVariable) && get_meshgauge_zeph_path(coprocessor))
        return runOnCoprocessors(*this, host, coprocessor);
    return launch(launcherCommand(*this, "", shellQuoted(host) + " " + shellQuoted(outputfile->string())));
}
