#pragma once
// Runs a sample application on four ranks under mpiexec.hydra in a scratch
// directory of its own, with the statistics variables the test gives.
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace testbed {

// The sample applications with short runs: enough calls for their statistics,
// and quick also where four ranks share two cores.
constexpr const char* kSolver = "sample_solver 200";
constexpr const char* kPipeline = "sample_pipeline 100";
constexpr int kPipelineBatches = 100;

class MpiRun {
public:
    const boost::filesystem::path& dir() const { return dir_.path(); }

    // `app` is the program's name and its arguments; `env` holds "NAME=value"
    // words, and KMQ_STATS and KMQ_STATS_FILE are unset unless it sets them.
    // The output of the ranks goes to output.txt. Returns the launcher's exit
    // status.
    int run(const std::string& app, const std::string& env) const {
        const std::string command = "env " + env + " mpiexec.hydra -n 4 '" + ORVANE_TESTBED_BIN_DIR + "'/" + app +
                                    " > output.txt 2>&1";
        return testsupport::runShell(command, {{}, {"KMQ_STATS", "KMQ_STATS_FILE"}, dir()}).status;
    }

    static std::vector<std::string> lines(const boost::filesystem::path& file) {
        return testsupport::readLines(file);
    }

private:
    testsupport::ScratchDir dir_{"testbed"};
};

} // namespace testbed
