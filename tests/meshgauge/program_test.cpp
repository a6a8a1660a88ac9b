// meshgauge under the real mpiexec.hydra, one process per machine-file line,
// all on this host.
#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::runProgram;

// Zero-fills the buffer and lets gethostname write at most 255 bytes, so the last byte always
// stays zero and the returned string ends there even if the name was cut short.
std::string hostName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// A machine file of `lines` lines "<host>:1".
boost::filesystem::path machineFile(const testsupport::ScratchDir& dir, int lines, const std::string& host)
{
    const auto path = dir / "machines.txt";
    std::ofstream out(path.string());
    for (int k = 0; k < lines; ++k)
        out << host << ":1\n";
    return path;
}

// The launcher under a time-out, so that a hung job fails instead of hanging.
testsupport::ProgramResult launch(const boost::filesystem::path& machines, int n, std::vector<std::string> args)
{
    // timeout kills the launcher after 120 seconds and exits with a status other than the expected
    // ones, so a hung job fails the status checks. The extra arguments go after the program path,
    // so they reach meshgauge rather than mpiexec.hydra.
    std::vector<std::string> command = {"timeout", "120", "mpiexec.hydra", "-machinefile", machines.string(),
                                        "-n", std::to_string(n), MESHGAUGE_PROGRAM};
    command.insert(command.end(), args.begin(), args.end());
    return runProgram(command);
}

// Reads whitespace-separated numbers until the first one that does not parse, e.g. "0.0 12.5 "
// gives {0.0, 12.5}.
std::vector<double> valuesOf(const std::string& line)
{
    std::istringstream in(line);
    std::vector<double> values;
    for (double value; in >> value;)
        values.push_back(value);
    return values;
}

TEST(MeshgaugeProgram, WritesTheLatencyMatrixForOneToFourProcesses)
{
    // Each pair is a process count and the host written in the machine file; the two-process run
    // uses this host's own name instead of localhost.
    const std::vector<std::pair<int, std::string>> runs = {
        {1, "localhost"}, {2, hostName()}, {3, "localhost"}, {4, "localhost"}};
    // Every value has exactly one decimal digit and a trailing space, so "0.0 3.2 " matches while
    // "3.25 " or a row without its final space does not.
    const std::regex rowFormat(R"(([0-9]+\.[0-9] )+)");
    for (const auto& [n, host] : runs) {
        SCOPED_TRACE(std::to_string(n) + " on " + host);
        testsupport::ScratchDir dir;
        const auto matrix = dir / "matrix.txt";
        // The file starts with a long line, so a run that appended or left old bytes would fail
        // the line-count or first-line checks below.
        std::ofstream(matrix.string()) << std::string(4096, 'x') << "\n";  // truncated by the run

        const auto result = launch(machineFile(dir, n, host), n, {matrix.string()});
        ASSERT_EQ(result.status, 0) << result.out << result.err;

        const auto lines = testsupport::readLines(matrix);
        // The first line is the process count and each of the n rows follows it.
        ASSERT_EQ(lines.size(), static_cast<size_t>(n + 1));
        EXPECT_EQ(lines[0], std::to_string(n));
        for (int k = 0; k < n; ++k) {
            const std::string& line = lines[k + 1];
            EXPECT_TRUE(std::regex_match(line, rowFormat)) << line;
            const auto values = valuesOf(line);
            ASSERT_EQ(values.size(), static_cast<size_t>(n)) << line;
            for (int c = 0; c < n; ++c) {
                // The diagonal is a process with itself and must be exactly zero; every other
                // entry must be a positive time.
                if (c == k)
                    EXPECT_EQ(values[c], 0.0) << line;
                else
                    EXPECT_GT(values[c], 0.0) << line;
            }
        }
    }
}

TEST(MeshgaugeProgram, FailuresPrintTheirLineAndEndTheJobWithStatusOne)
{
    testsupport::ScratchDir dir;
    // The parent directory does not exist, so the program cannot create this file.
    const auto unwritable = (dir / "missing-dir" / "matrix.txt").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"unwritable path", {unwritable}, "File " + unwritable + " not found\n"},
        {"no argument", {}, "usage: meshgauge <latency matrix file>\n"},
        {"a full device", {"/dev/full"}, "File /dev/full not written\n"},
    };
    // Each failing case runs on three processes; its message only has to appear somewhere in the
    // captured output, among any other lines.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = launch(machineFile(dir, 3, "localhost"), 3, c.args);
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out;
    }
    // The failed run must not have created the file.
    EXPECT_FALSE(boost::filesystem::exists(unwritable));
}

}  // namespace
