// get_topology end to end: a program that links liborvane, copied into a
// scratch installation tree beside meshgauge (or a stand-in of it), run
// under the real mpiexec.hydra on names of this host.
#include "tests/support/placement_problems.h"
#include "stats/collection.h"
#include "stats/native_algo.h"
#include "stats/native_parser.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch.h"
#include "tests/testbed/mpi_command.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using placement_problems::Matrix;
using testsupport::ProgramResult;

// Parent directories are created, an earlier copy is overwritten, and the owner gets every
// permission. Reinstalling over a path works, and the copy is executable whatever the source's
// mode.
void copyProgram(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_option::overwrite_if_exists);
    fs::permissions(to, fs::owner_all);
}

void writeScript(const fs::path& path, const std::string& body)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before its mode is set.
    std::ofstream(path.string()) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::owner_all);
}

// Keeps only the first line of the output. If there is no newline, find gives npos and the whole
// output is kept.
std::string hostName()
{
    const ProgramResult result = testsupport::runProgram({"hostname"});
    return result.out.substr(0, result.out.find('\n'));
}

// What get_topology printed, and the list and latencies after the call.
struct Outcome {
    std::vector<std::string> lines;  // between the driver's markers
    // A "?" in the driver's order line is stored as -1.
    std::vector<int> order;          // position before the call of each pointer
    // Filled from every unmarked line that comes after the order line.
    std::vector<std::vector<double>> topo;
    std::string sigchld;             // the caller's handling of SIGCHLD after the call
    std::vector<long> residentKiB;   // after each call, when the driver makes several
    // Standard output followed by standard error, used in failure messages.
    std::string all;
};

// The last character of each line is cut off before matching. For an empty line, size() - 1 wraps
// to npos and the line stays empty.
Outcome parse(const ProgramResult& run)
{
    Outcome outcome;
    outcome.all = run.out + run.err;
    bool inCall = false;
    std::vector<std::string> lines = run.outLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines between the markers are collected as they are. Outside them the known prefixes are
        // read first. After the order line, any other line becomes a row of latencies, and before
        // it such lines are dropped.
        std::string line = lines[i].substr(0, lines[i].size() - 1);
        if (line == "--- call") {
            inCall = true;
        } else if (line == "--- done") {
            inCall = false;
        } else if (inCall) {
            outcome.lines.push_back(line);
        } else if (line.rfind("resident: ", 0) == 0) {
            outcome.residentKiB.push_back(std::stol(line.substr(10)));
        } else if (line.rfind("sigchld: ", 0) == 0) {
            outcome.sigchld = line.substr(9);
        } else if (line.rfind("order:", 0) == 0) {
            std::istringstream in(line.substr(6));
            for (std::string word; in >> word;)
                outcome.order.push_back(word == "?" ? -1 : std::stoi(word));
        } else if (!outcome.order.empty()) {
            std::istringstream in(line);
            std::vector<double> row;
            // Reading stops at the first token that is not a number, so a line with no numbers
            // adds an empty row.
            for (double value; in >> value;)
                row.push_back(value);
            outcome.topo.push_back(row);
        }
    }
    return outcome;
}

// The statistics directory is shared by every test of the suite and deleted when the suite ends.
// Each test gets a fresh tree and working directory.
class GetTopology : public ::testing::Test {
protected:
    static void TearDownTestSuite()
    {
        delete statsDir;
        statsDir = nullptr;
    }

    // Native statistics of sample_solver on `ranks` ranks, collected once.
    static fs::path solverStats(int ranks)
    {
        // Created on first use. Each rank count is collected once and then reused from its file.
        if (statsDir == nullptr)
            statsDir = new testsupport::ScratchDir("placement-stats");
        const std::string name = "solver" + std::to_string(ranks) + ".txt";
        const fs::path path = statsDir->path() / name;
        if (fs::exists(path))
            return path;
        // Runs the sample solver under MPI with KMQ_STATS set, writing the named file in the
        // statistics directory. If the run fails, the test is marked failed but the path is still
        // returned.
        const ProgramResult run =
            testbed::runMpi(testbed::mpiCommand(ranks, testbed::kSolver.program, testbed::kSolver.args),
                            {{"KMQ_STATS", "10"}, {"KMQ_STATS_FILE", name}}, statsDir->path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        return path;
    }

    // The scratch tree: the driver in arvex64/bin, meshgauge in tune/ of
    // both platforms.
    void SetUp() override
    {
        // The tree is new for each test, so the driver and the real meshgauge are copied into it
        // every time.
        copyProgram(TOPOLOGY_DRIVER, driver());
        installMeshgauge(MESHGAUGE_PROGRAM);
    }

    fs::path driver() const { return tree / "arvex64/bin/topology_driver"; }

    // Installs meshgauge in the tune directory of both platforms, arvex64 and zeph.
    void installMeshgauge(const fs::path& program)
    {
        copyProgram(program, tree / "arvex64/bin/tune/meshgauge");
        copyProgram(program, tree / "zeph/bin/tune/meshgauge");
    }

    // Writes the given shell script as meshgauge for both platforms. A script receives the output
    // path as $1.
    void standInMeshgauge(const std::string& body)
    {
        writeScript(tree / "arvex64/bin/tune/meshgauge", body);
        writeScript(tree / "zeph/bin/tune/meshgauge", body);
    }

    Outcome run(const std::vector<std::string>& args, const fs::path& dir = {},
                const std::vector<std::pair<std::string, std::string>>& set = {})
    {
        return run(args, options(dir, set));
    }

    // The driver's path comes first and the test's arguments follow.
    Outcome run(const std::vector<std::string>& args, const testsupport::RunOptions& options)
    {
        std::vector<std::string> command{driver().string()};
        command.insert(command.end(), args.begin(), args.end());
        return parse(testsupport::runProgram(command, options));
    }

    // The program runs in the working directory unless another is given. Every KMQ_ variable is
    // unset so that the runner's environment cannot change the call, then the given variables are
    // set.
    testsupport::RunOptions options(const fs::path& dir = {},
                                    const std::vector<std::pair<std::string, std::string>>& set = {}) const
    {
        testsupport::RunOptions options;
        options.dir = dir.empty() ? work.path() : dir;
        options.unset = {"KMQ_*"};
        options.set = set;
        return options;
    }

    static testsupport::ScratchDir* statsDir;
    testsupport::ScratchDir tree{"placement-tree"};
    testsupport::ScratchDir work{"placement-work"};
};

testsupport::ScratchDir* GetTopology::statsDir = nullptr;

const std::vector<int> kUnchanged{0, 1, 2, 3};

// The reported order must be a permutation of 0 to 3. The returned latencies must be zero on the
// diagonal and positive elsewhere.
TEST_F(GetTopology, ReordersTheHostsOfSampleSolver)
{
    const std::string self = hostName();
    const fs::path stats = solverStats(4);
    const Outcome outcome = run({"5", "4", stats.string(), "topo", "localhost", "127.0.0.1", self,
                                 "localhost"});
    ASSERT_EQ(outcome.order.size(), 4u) << outcome.all;
    std::vector<int> sorted = outcome.order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, kUnchanged) << outcome.all;

    ASSERT_EQ(outcome.topo.size(), 4u) << outcome.all;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(outcome.topo[i].size(), 4u);
        for (int j = 0; j < 4; ++j) {
            if (i == j)
                EXPECT_EQ(outcome.topo[i][j], 0) << i;
            else
                EXPECT_GT(outcome.topo[i][j], 0) << i << " " << j;
        }
    }

    // The same volumes as the library reads; no other order of the four
    // hosts is cheaper.
    stats::Collection collection;
    // The same statistics file is parsed again with the library's parser, so the volumes are
    // exactly those the search saw.
    stats::native::Parser parser(stats);
    ASSERT_TRUE(parser.parse(collection));
    Matrix volumes;
    ASSERT_TRUE(stats::native::algo::getRankToRankTransfers(volumes, collection));
    const Matrix latencies = placement_problems::makeMatrix(outcome.topo);
    const double cheapest = placement_problems::bruteForce(volumes, latencies).cost;
    // The factor 1 + 1e-12 lets an order that ties with brute force pass despite rounding in the
    // sums.
    EXPECT_LE(placement_problems::assignmentCost(volumes, latencies, outcome.order), cheapest * (1 + 1e-12))
        << outcome.all;
}

TEST_F(GetTopology, HandsBackTheLatenciesOfTheMatrixFileRowByRow)
{
    // No two mirrored entries agree, so a transposed or shifted copy shows.
    standInMeshgauge("printf '4\\n0 1.5 2 3\\n10 0 12 13\\n20 21.25 0 23\\n30 31 32 0.5\\n' > \"$1\"");
    const Outcome outcome = run({"1", "4", solverStats(4).string(), "topo", "localhost", "127.0.0.1", hostName(),
                                 "localhost"});
    const std::vector<std::vector<double>> matrix = {
        {0, 1.5, 2, 3}, {10, 0, 12, 13}, {20, 21.25, 0, 23}, {30, 31, 32, 0.5}};
    // The script writes its matrix to the file it is given, and the call must return it unchanged,
    // row i as row i.
    EXPECT_EQ(outcome.topo, matrix) << outcome.all;
    EXPECT_EQ(outcome.order.size(), 4u) << outcome.all;
}

// Each case must print exactly the usage line, leave the list in its original order, and write
// nothing into the working directory.
TEST_F(GetTopology, UsageErrors)
{
    const std::string usage = "incorrect internal usage of rank placement API";
    // Any file passes the check of the path.
    const std::string four = std::string(ORVANE_TEST_DATA) + "/stats/three_ranks.txt";
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"no host", {"-", "0", four, "topo"}},
        {"one host", {"-", "1", four, "topo", "localhost"}},
        {"no statistics path", {"-", "2", "null", "topo", "localhost", "localhost"}},
        {"a missing statistics file", {"-", "2", (work.path() / "none.txt").string(), "topo", "localhost", "localhost"}},
        {"no list", {"-", "2", four, "null-hosts", "localhost", "localhost"}},
        {"a null list", {"-", "2", four, "null-list", "localhost", "localhost"}},
        {"a null host name", {"-", "2", four, "topo", "localhost", "localhost"}},
        {"an empty host name", {"-", "2", four, "topo", "localhost", ""}},
        {"a blank in a host name", {"-", "2", four, "topo", "localhost", "local host"}},
        {"a line end in a host name", {"-", "2", four, "topo", "localhost", "local\nhost"}},
        {"a control character in a host name", {"-", "2", four, "topo", "localhost", "local\x01host"}},
        {"a colon in a host name", {"-", "2", four, "topo", "localhost", "localhost:2"}},
        {"a null latency output", {"-", "2", four, "null-rows", "localhost", "localhost"}},
        {"a null latency row", {"-", "2", four, "null-row", "localhost", "localhost"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // This case keeps the listed hosts but switches the mode argument so that the driver
        // passes a null name.
        if (std::string(c.what) == "a null host name")
            args[3] = "null-name";
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.lines, std::vector<std::string>{usage}) << c.what << "\n" << outcome.all;
        // The expected order is 0, 1, 2 and so on for as many entries as were reported. If no
        // order line was printed, both sides are empty.
        std::vector<int> unchanged(outcome.order.size());
        std::iota(unchanged.begin(), unchanged.end(), 0);
        EXPECT_EQ(outcome.order, unchanged) << c.what;
        EXPECT_TRUE(fs::is_empty(work.path())) << c.what << ": nothing is written";
    }
}

TEST_F(GetTopology, AHostNameThatDoesNotResolveIsAUsageErrorFoundBeforeAnyLaunch)
{
    // A launcher first on PATH that only leaves a mark: no matrix follows.
    const fs::path launched = tree / "launched";
    // The script only touches a file, so a launch leaves a mark but no matrix.
    writeScript(tree / "bin/mpiexec.hydra", "touch " + testsupport::shellQuoted(launched.string()));
    // The scratch bin directory goes first on PATH, so this script is found before the real
    // launcher.
    const std::string path = testsupport::pathStartingWith(tree / "bin");
    const std::string stats = std::string(ORVANE_TEST_DATA) + "/stats/three_ranks.txt";
    const std::string self = hostName();
    // The resolver itself rejects a name with an empty label, at once.
    struct Case {
        const char* what;
        std::vector<std::string> hosts;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"the first name", {"gone..node", "localhost", self}, "incorrect internal usage of rank placement API"},
        {"the last name", {"localhost", "127.0.0.1", "gone..node"}, "incorrect internal usage of rank placement API"},
        {"every name resolves", {"localhost", "127.0.0.1", self}, "latency matrix error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mark is removed before each case, so a launch in one case does not show in the next.
        fs::remove_all(launched);
        std::vector<std::string> args{"-", "3", stats, "topo"};
        args.insert(args.end(), c.hosts.begin(), c.hosts.end());
        const Outcome outcome = run(args, {}, {{"PATH", path}});
        const bool usage = c.line != "latency matrix error";
        ASSERT_FALSE(outcome.lines.empty()) << outcome.all;
        EXPECT_EQ(outcome.lines.back(), c.line) << outcome.all;
        EXPECT_EQ(outcome.order, (std::vector<int>{0, 1, 2}));
        // The mark exists exactly when the names passed: a usage error is found before any launch,
        // while the case where every name resolves launches and then finds no matrix.
        EXPECT_NE(fs::exists(launched), usage) << "whether the launcher was started";
        if (usage) {
            EXPECT_EQ(outcome.lines.size(), 1u) << outcome.all;
            EXPECT_TRUE(fs::is_empty(work.path())) << "nothing is written";
        }
    }
}

// The cases build on one tree: removing meshgauge in one case is undone by the install or script
// of the next, and missing directories are recreated on the way. Whatever fails, the list must
// keep its original order.
TEST_F(GetTopology, FailuresLeaveTheListAlone)
{
    const std::string self = hostName();
    struct Case {
        const char* what;
        std::string meshgauge;  // "": the real one; "-": none; else a stand-in's shell script
        int statsRanks;  // 0: a directory
        std::string lastLine;
    };
    const std::vector<Case> cases = {
        {"no meshgauge", "-", 4, "errcode: -1"},
        {"meshgauge exits 3", "exit 3", 4, "errcode: 3"},
        {"a 3 by 3 matrix", "printf '3\\n0 1 1\\n1 0 1\\n1 1 0\\n' > \"$1\"", 4, "latency matrix error"},
        {"a short matrix", "printf '4\\n0 1 1 1\\n1 0 1\\n' > \"$1\"", 4, "latency matrix error"},
        {"no matrix", "true", 4, "latency matrix error"},
        {"a directory as statistics", "", 0, "stats parsing error"},
        {"statistics of 2 ranks", "", 2, "rank to rank transfers error"},
    };
    for (const Case& c : cases) {
        // Removes arvex64's tune directory and the whole zeph tree, which gives errcode -1.
        if (c.meshgauge == "-") {
            fs::remove_all(tree / "arvex64/bin/tune");
            fs::remove_all(tree / "zeph");
        } else if (!c.meshgauge.empty()) {
            standInMeshgauge(c.meshgauge);
        } else {
            installMeshgauge(MESHGAUGE_PROGRAM);
        }
        // The working directory itself serves as a statistics path that is a directory. Statistics
        // of 2 ranks do not match the 4 hosts.
        const fs::path stats = c.statsRanks == 0 ? work.path() : solverStats(c.statsRanks);
        const Outcome outcome = run({"1", "4", stats.string(), "topo", "localhost", "127.0.0.1", self,
                                     "localhost"});
        ASSERT_FALSE(outcome.lines.empty()) << c.what << "\n" << outcome.all;
        EXPECT_EQ(outcome.lines.back(), c.lastLine) << c.what << "\n" << outcome.all;
        EXPECT_EQ(outcome.order, kUnchanged) << c.what;
    }
}

TEST_F(GetTopology, TheCallersInputIsLeftToTheCaller)
{
    // The caller and the command after it share one input, as in
    // `program < input`: every byte is still there after the call, however
    // much there is. The launcher would forward its input to rank 0.
    const fs::path stats = solverStats(2);
    for (const std::size_t bytes : {std::size_t{19}, std::size_t{100000}}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes of input");
        std::string input;
        // Whole lines are added until the input is at least as long as asked, and then it is cut
        // to the exact byte count.
        for (int i = 0; input.size() < bytes; ++i)
            input += "line " + std::to_string(i) + " of the input\n";
        input.resize(bytes);
        std::ofstream(work / "input.txt") << input;

        // The braces give the driver and wc the same redirected input, so wc -c counts what the
        // driver left unread.
        ProgramResult result = testsupport::runShell(
            "{ " + testsupport::shellQuoted(driver().string()) + " 1 2 " + testsupport::shellQuoted(stats.string()) +
                " topo localhost 127.0.0.1; echo \"left: $(wc -c)\"; } < input.txt",
            options());
        const auto left = result.out.rfind("left: ");
        ASSERT_NE(left, std::string::npos) << result.out << result.err;
        EXPECT_EQ(result.out.substr(left), "left: " + std::to_string(bytes) + "\n") << result.out << result.err;
        // The count line is removed before parsing. Otherwise, coming after the order line, it
        // would be read as a latency row.
        result.out.erase(left);
        const Outcome outcome = parse(result);
        EXPECT_TRUE(outcome.lines.empty()) << outcome.all;
        EXPECT_EQ(outcome.topo.size(), 2u) << outcome.all;
    }
}

TEST_F(GetTopology, ACallerThatTakesTheLaunchersStatusStillGetsTheMatrixItLeft)
{
    // The caller's own handling of SIGCHLD takes the launcher's exit status
    // before get_topology can wait for it: the launch counts by the matrix
    // it left, and the caller's handling stays as it was.
    const std::string whole = "";  // the real meshgauge
    // Declares two hosts but writes only part of one row.
    const std::string cut = "printf '2\\n0 1.5\\n' > \"$1\"";
    struct Case {
        std::string sigchld;
        std::string handling;
        std::string meshgauge;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"ignore", "ignore", whole, {}},
        {"nocldwait", "default nocldwait", whole, {}},
        {"reap", "handler", whole, {}},
        {"ignore", "ignore", cut, {"latency matrix error"}},
    };
    const fs::path stats = solverStats(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigchld + (c.meshgauge.empty() ? "" : ", a matrix cut short"));
        if (c.meshgauge.empty())
            installMeshgauge(MESHGAUGE_PROGRAM);
        else
            standInMeshgauge(c.meshgauge);
        const Outcome outcome = run({"1", "2", stats.string(), "topo", "localhost", "127.0.0.1"}, {},
                                    {{"TOPOLOGY_DRIVER_SIGCHLD", c.sigchld}});
        EXPECT_EQ(outcome.lines, c.lines) << outcome.all;
        EXPECT_EQ(outcome.sigchld, c.handling) << outcome.all;
        // When the matrix is short, the list keeps its order and there are no latencies to check.
        if (!c.lines.empty()) {
            EXPECT_EQ(outcome.order, (std::vector<int>{0, 1}));
            continue;
        }
        EXPECT_EQ(outcome.order.size(), 2u) << outcome.all;
        ASSERT_EQ(outcome.topo.size(), 2u) << outcome.all;
        EXPECT_GT(outcome.topo[0][1], 0) << outcome.all;
        EXPECT_GT(outcome.topo[1][0], 0) << outcome.all;
    }
}

// The text of native statistics whose transfers are `volumes` (in MB), one
// process per row.
std::string nativeStatistics(const Matrix& volumes)
{
    // Zero volumes are left out. Values are written with the stream's default precision of 6
    // significant digits.
    const std::size_t n = volumes.shape()[0];
    std::ostringstream text;
    text << "Native statistics of the job: " << n << " processes\n\n";
    for (std::size_t i = 0; i < n; ++i) {
        text << "~~~~ Process " << i << " of " << n << " on node localhost lifetime = 1\n\n"
             << "Data Transfers\nSrc --> Dst    Amount(MB)     Transfers\n"
             << "-----------------------------------------\n";
        for (std::size_t j = 0; j < n; ++j)
            if (volumes[i][j] != 0)
                text << i << " --> " << j << "    " << volumes[i][j] << "   1\n";
        // A process's part ends at its third empty line.
        text << "=========================================\n\n\n\n";
    }
    return text.str();
}

// The text of a latency matrix file.
std::string matrixFile(const Matrix& latencies)
{
    // A line with the size, then one line per row with a space before each value.
    const std::size_t n = latencies.shape()[0];
    std::ostringstream text;
    text << n << "\n";
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j)
            text << ' ' << latencies[i][j];
        text << "\n";
    }
    return text.str();
}

// Detects AddressSanitizer through GCC's macro or Clang's __has_feature. Any other build counts as
// not sanitized.
bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

TEST_F(GetTopology, AJobStarterPlacingJobAfterJobDoesNotGrow)
{
    // A sanitizer's allocator keeps and hands back memory on its own terms:
    // the resident figures mean something only in a build without one. The
    // search's slabs are checked in every build by the state pool's tests.
    if (sanitized())
        GTEST_SKIP() << "resident memory is measured in a build without sanitizers";
    // A search of 64 hosts that fills hundreds of MiB in a second; a
    // launcher first on PATH hands back its latencies at once.
    const auto problem = placement_problems::ringOnInterleavedClusters(64, 8);
    const fs::path stats = work.path() / "ring.txt";
    const fs::path matrix = tree / "clusters.txt";
    std::ofstream(stats.string()) << nativeStatistics(problem.appGraph);
    std::ofstream(matrix.string()) << matrixFile(problem.topGraph);
    // The loop leaves the last argument in $last, and the script copies the prepared matrix there
    // at once, without measuring anything.
    writeScript(tree / "bin/mpiexec.hydra", "for last; do :; done; cp " +
                                                testsupport::shellQuoted(matrix.string()) + " \"$last\"");
    std::vector<std::string> args{"1", "64", stats.string(), "no-topo"};
    args.insert(args.end(), 64, "localhost");

    // The driver calls get_topology four times in one process and prints its resident size after
    // each call.
    const int calls = 4;
    const Outcome outcome = run(args, {}, {{"PATH", testsupport::pathStartingWith(tree / "bin")},
                                           {"TOPOLOGY_DRIVER_CALLS", std::to_string(calls)}});
    EXPECT_TRUE(outcome.lines.empty()) << outcome.all;
    ASSERT_EQ(outcome.residentKiB.size(), std::size_t(calls)) << outcome.all;
    // What the heap keeps for reuse stays well below one search's memory.
    const long marginKiB = 64 * 1024;
    EXPECT_LT(outcome.residentKiB.back() - outcome.residentKiB.front(), marginKiB)
        << "resident KiB after each call: " << ::testing::PrintToString(outcome.residentKiB);
}

TEST_F(GetTopology, AMachineFileCutShortLaunchesNothing)
{
    // 64 lines of "localhost:1" take 768 bytes; the caller may write 512.
    const fs::path launched = tree / "launched";
    writeScript(tree / "bin/mpiexec.hydra", "touch " + testsupport::shellQuoted(launched.string()));
    const std::string stats = std::string(ORVANE_TEST_DATA) + "/stats/three_ranks.txt";
    std::vector<std::string> args{"1", "64", stats, "topo"};
    args.insert(args.end(), 64, "localhost");
    testsupport::RunOptions limited = options({}, {{"PATH", testsupport::pathStartingWith(tree / "bin")}});
    // The 512-byte file size limit stops the machine file partway, so the call reports an internal
    // error, launches nothing, and leaves all 64 hosts in place.
    limited.fileSizeLimit = 512;

    const Outcome outcome = run(args, limited);
    EXPECT_EQ(outcome.lines, std::vector<std::string>{"rank placement internal error"}) << outcome.all;
    std::vector<int> unchanged(64);
    std::iota(unchanged.begin(), unchanged.end(), 0);
    EXPECT_EQ(outcome.order, unchanged);
    EXPECT_FALSE(fs::exists(launched)) << "the launcher was started";
}

TEST_F(GetTopology, NothingCanBeCreatedInTheCurrentDirectory)
{
    const std::string anyFile = std::string(ORVANE_TEST_DATA) + "/stats/three_ranks.txt";
    // Files cannot be created in /proc, so the call fails with an internal error and the two hosts
    // stay in order.
    const Outcome outcome = run({"1", "2", anyFile, "topo", "localhost", "localhost"}, "/proc");
    EXPECT_EQ(outcome.lines, std::vector<std::string>{"rank placement internal error"}) << outcome.all;
    EXPECT_EQ(outcome.order, (std::vector<int>{0, 1}));
}

}  // namespace
