#pragma once
// Command lines that start the testbed's programs, and their runs through the
// shared program runner.
#include <csignal>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "tests/support/program_run.h"

namespace testbed {

// A sample application and the arguments of a short run: enough calls for
// its statistics, and quick also where four ranks share two cores.
struct SampleApp {
    const char* program;
    const char* args;
};
constexpr SampleApp kSolver{"sample_solver", "200"};
constexpr SampleApp kPipeline{"sample_pipeline", "100"};
constexpr int kPipelineBatches = 100;

inline void PrintTo(const SampleApp& app, std::ostream* out) { *out << app.program << " " << app.args; }

// Environment variables of a run, by name.
using Settings = std::vector<std::pair<std::string, std::string>>;

// A program of the testbed as one shell word.
inline std::string testbedProgram(const std::string& name)
{
    return testsupport::shellQuoted(std::string(ORVANE_TESTBED_BIN_DIR) + "/" + name);
}

// "mpiexec.hydra -n <ranks> <program of the testbed> <args>"; `args` are
// shell words.
inline std::string mpiCommand(int ranks, const std::string& program, const std::string& args)
{
    return "mpiexec.hydra -n " + std::to_string(ranks) + " " + testbedProgram(program) + " " + args;
}

// The caller's PATH with the testbed's programs first, as testbed-env.sh
// puts them.
inline std::string testbedPath()
{
    return testsupport::pathStartingWith(ORVANE_TESTBED_BIN_DIR);
}

// The options of a run in `dir` with the testbed's programs first on PATH
// and no KMQ_ setting: the caller's environment otherwise.
inline testsupport::RunOptions onTestbedPath(const boost::filesystem::path& dir)
{
    return testsupport::settingsOnly({{"PATH", testbedPath()}}, dir);
}

// Runs `command` under /bin/sh in `dir`, with the caller's environment less
// its KMQ_ variables, and the variables of `set`.
inline testsupport::ProgramResult runMpi(const std::string& command, Settings set = {},
                                         const boost::filesystem::path& dir = {})
{
    return testsupport::runShell(command, testsupport::settingsOnly(std::move(set), dir));
}

// Runs `command`, a line that starts the launcher, under /bin/sh for at most
// 60 seconds. Now and then, on a loaded machine, the launcher dies of SIGPIPE
// (status 141) on its own sockets as its proxies end; what it printed is then
// cut short, so such a launch is made again (three launches at most).
inline testsupport::ProgramResult runLaunch(const std::string& command, const testsupport::RunOptions& options = {})
{
    testsupport::ProgramResult result;
    for (int attempt = 0; attempt < 3; ++attempt) {
        result = testsupport::runShell("timeout 60 sh -c " + testsupport::shellQuoted(command), options);
        if (result.status != 128 + SIGPIPE)
            break;
    }
    return result;
}

}  // namespace testbed
