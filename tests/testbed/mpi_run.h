#pragma once
// Runs a sample application on four ranks under mpiexec.hydra in a scratch
// directory of its own, with the statistics variables the test gives.
#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace testbed {

// The sample applications with short runs: enough calls for their statistics,
// and quick also where four ranks share two cores.
constexpr const char* kSolver = "sample_solver 200";
constexpr const char* kPipeline = "sample_pipeline 100";
constexpr int kPipelineBatches = 100;

class MpiRun {
public:
    MpiRun()
        : dir_(boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("testbed-%%%%-%%%%-%%%%")) {
        boost::filesystem::create_directories(dir_);
    }
    ~MpiRun() {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(dir_, ignored);
    }
    MpiRun(const MpiRun&) = delete;
    MpiRun& operator=(const MpiRun&) = delete;

    const boost::filesystem::path& dir() const { return dir_; }

    // `app` is the program's name and its arguments; `env` holds "NAME=value"
    // words, and KMQ_STATS and KMQ_STATS_FILE are unset unless it sets them.
    // Returns the launcher's exit status.
    int run(const std::string& app, const std::string& env) const {
        const std::string command = "cd '" + dir_.string() +
                                    "' && env -u KMQ_STATS -u KMQ_STATS_FILE " + env +
                                    " mpiexec.hydra -n 4 '" + ORVANE_TESTBED_BIN_DIR + "'/" + app +
                                    " > output.txt 2>&1";
        return std::system(command.c_str());
    }

    static std::vector<std::string> lines(const boost::filesystem::path& file) {
        std::ifstream in(file.string());
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

private:
    boost::filesystem::path dir_;
};

} // namespace testbed
