// Runs the built tuning program on native statistics, given as a file or
// collected from an application run, in a scratch working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace {

using testsupport::beforeFinalLine;
using testsupport::shellQuoted;

const std::string fixture = ORVANE_TEST_DATA "/stats/three_ranks.txt";

class NativeBranch : public ::testing::Test {
protected:
    // Runs orvane_app in the scratch directory; nothing of the test's own
    // environment may choose options or statistics.
    testsupport::ProgramResult run(const std::vector<std::string>& args) const
    {
        testsupport::RunOptions options;
        options.unset = {"KMQ_TUNE_*", "KMQ_STATS", "KMQ_STATS_FILE"};
        options.dir = dir.path();
        return testsupport::runOrvaneApp(args, options);
    }

    testsupport::ScratchDir dir{"native-branch"};
};

std::string nothingToTune(const std::string& value)
{
    return "Nothing to tune because statistics does not contain supported MPI operations with more then " + value +
           "% involvement. See the help message (--help) for details.\n\n";
}

const char fallbackLine[] = R"(Error: stats isn't collected by internal path: .*/orvane_tmp_dir_[-0-9a-f]+/)"
                            R"(orvane_temp_[-0-9a-f]+\.txt\. Trying the default path: ".*/stats\.txt" \.\.\. )";

TEST_F(NativeBranch, ReadsTheStatisticsOfTheApplicationRunOrOfTheGivenFile)
{
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string out;
        std::string err; // a regular expression
        int exitCode;
        bool staleStatsTxt = false;  // a stats.txt of an earlier run, an hour old, is there
    };
    const std::string application = "echo 'from the application'; ";
    const Case cases[] = {
        {"file, nothing reaches the value", {"-f", fixture, "-v", "50"}, nothingToTune("50"), "", 0},
        {"the value printed as a double", {"-f", fixture, "--value", "1e9"}, nothingToTune("1e+09"), "", 0},
        {"statistics written where KMQ_STATS_FILE says",
         {"-a", application + "test \"$KMQ_STATS\" = 10 && cp " + shellQuoted(fixture) + " \"$KMQ_STATS_FILE\"", "-v",
          "50"},
         "from the application\n" + nothingToTune("50"),
         "",
         0},
        {"statistics written to stats.txt",
         {"-a", application + "cp " + shellQuoted(fixture) + " stats.txt", "-v", "50"},
         "from the application\n" + nothingToTune("50"),
         std::string(fallbackLine) + "found\\. It will be used\\.\n",
         0},
        {"no statistics written",
         {"-a", application},
         "from the application\n",
         std::string(fallbackLine) + "fail\\.\nError: no native statistics were collected from the application run\\.\n",
         1},
        {"a stale stats.txt does not hide a failed application",
         {"-a", "no_such_app 2>/dev/null"},
         "",
         "Warning: the application ended with exit status 127\\.\n" + std::string(fallbackLine) +
             "found, but not written by this run: not used\\.\n"
             "Error: no native statistics were collected from the application run\\.\n",
         1,
         true},
        {"missing file", {"-f", "missing.txt"}, "", "Error: cannot open the statistics file: missing\\.txt\n", 1},
        {"file without ranks",
         {"-f", ORVANE_TEST_DATA "/tuner/no_ranks.txt"},
         "",
         "Error: no native statistics found in the file: .*/tests/data/tuner/no_ranks\\.txt\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::filesystem::remove(dir / "stats.txt");
        if (c.staleStatsTxt) {
            boost::filesystem::copy_file(fixture, dir / "stats.txt");
            boost::filesystem::last_write_time(dir / "stats.txt", std::time(nullptr) - 3600);
        }
        const testsupport::ProgramResult result = run(c.args);
        EXPECT_EQ(beforeFinalLine(result.out), c.out);
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << result.err;
        EXPECT_EQ(result.status, c.exitCode);
    }
}

// A run that tunes nothing writes no configuration: an `-o` file of an
// earlier run must not be applied to this application.
TEST_F(NativeBranch, NothingToTuneLeavesTheOutFileEmpty)
{
    std::ofstream((dir / "tuned.conf").string()) << "-genv KMQ_ADJUST_BCAST \"(2:512-1024)@2\"\n";
    struct Case {
        std::string name;
        std::string out;
        std::string err;
        int exitCode;
    };
    const Case cases[] = {
        {"a file of an earlier run", "tuned.conf", "", 0},
        {"a missing file", "new.conf", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::ProgramResult result = run({"-f", fixture, "-v", "50", "-o", c.out});
        EXPECT_EQ(beforeFinalLine(result.out), nothingToTune("50"));
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.exitCode);
        EXPECT_EQ(boost::filesystem::exists(dir / c.out), c.exitCode == 0);
        EXPECT_EQ(testsupport::readFile(dir / c.out), "");
    }
}

// An -o that cannot be written is found before the application runs (and
// before the statistics of -f are read): nothing is run or printed. The
// cases fail also for root, who may write any file whatever its mode.
TEST_F(NativeBranch, AnOutFileThatCannotBeWrittenEndsTheRunBeforeAnythingRuns)
{
    boost::filesystem::create_directory(dir / "conf.d");
    struct Case {
        std::string name;
        std::vector<std::string> source;
        std::string out;
    };
    const std::vector<std::string> application = {"-a", "touch ran.txt"};
    const Case cases[] = {
        {"a missing directory", application, "missing/tuned.conf"},
        {"a directory", application, "conf.d"},
        {"a file no one may write", application, "/proc/sys/kernel/osrelease"},
        {"a missing directory, statistics of a file that tune nothing", {"-f", fixture, "-v", "50"},
         "missing/tuned.conf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.source;
        args.insert(args.end(), {"-o", c.out});
        const testsupport::ProgramResult result = run(args);
        EXPECT_EQ(beforeFinalLine(result.out), "");
        EXPECT_EQ(result.err, "Error: cannot open the output file: " + c.out + "\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(boost::filesystem::exists(dir / "ran.txt"));
    }
}

// The check of -o changes nothing: when a later step ends the run, an
// existing file keeps its content and a missing one is not left behind.
TEST_F(NativeBranch, TheCheckOfTheOutFileLeavesItAsItWas)
{
    const std::string earlier = "-genv KMQ_ADJUST_BCAST \"(2:512-1024)@2\"\n";
    std::ofstream((dir / "tuned.conf").string()) << earlier;
    boost::filesystem::create_symlink("gone.conf", dir / "link.conf");
    struct Case {
        std::string out;
        std::string file;  // its content afterwards; "-": there is none
    };
    const Case cases[] = {{"tuned.conf", earlier}, {"new.conf", "-"}, {"link.conf", "-"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const testsupport::ProgramResult result = run({"-a", "echo no statistics", "-o", c.out});
        EXPECT_EQ(beforeFinalLine(result.out), "no statistics\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(boost::filesystem::exists(dir / c.out), c.file != "-");
        if (c.file != "-") {
            EXPECT_EQ(testsupport::readFile(dir / c.out), c.file);
        }
    }
    EXPECT_TRUE(boost::filesystem::is_symlink(dir / "link.conf"));
}

// A disk that cannot take a file of a benchmark run (a file size limit
// stands in for the full disk): the run ends with one line naming the file
// and the system's reason before anything is launched with it, and -o keeps
// what it held.
TEST_F(NativeBranch, AFileOfABenchmarkRunThatCannotBeWrittenWholeEndsTheRunBeforeItsLaunch)
{
    const std::string earlier = "-genv KMQ_ADJUST_BCAST \"(2:512-1024)@2\"\n";
    std::ofstream((dir / "tuned.conf").string()) << earlier;
    const testsupport::ScratchDir records("native-records");
    const std::string path = testsupport::pathWithStandIns(records / "bin", {"mpiexec.hydra", "KBX-MPI1"});
    // The host file holds "localhost\n", the message-length file "10000000000\n".
    struct Case {
        std::string file;
        unsigned long limit;
        std::string written;  // what the file holds afterwards
    };
    const Case cases[] = {
        {"the host file", 4, "loca"},
        {"the message-length file", 10, "1000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::RunOptions options;
        options.set = {{"PATH", path}, {"STANDIN_ARGS", (records / "launched").string()}};
        options.unset = {"KMQ_*", "STANDIN_*"};
        options.dir = dir.path();
        options.fileSizeLimit = c.limit;
        const testsupport::ProgramResult result = testsupport::runOrvaneApp(
            {"-f", ORVANE_TEST_DATA "/tuner/one_rank_large_message.txt", "-o", "tuned.conf"}, options);

        std::smatch named;
        ASSERT_TRUE(std::regex_match(
            result.err, named,
            std::regex(R"(Error: cannot write (.*/orvane_tmp_dir_[-0-9a-f]+/orvane_temp_[-0-9a-f]+\.txt): )"
                       R"(File too large\n)")))
            << result.err;
        EXPECT_EQ(testsupport::readFile(named[1].str()), c.written);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(beforeFinalLine(result.out).find("return code"), std::string::npos) << result.out;
        EXPECT_FALSE(boost::filesystem::exists(records / "launched")) << "a launch";
        EXPECT_EQ(testsupport::readFile(dir / "tuned.conf"), earlier);
    }
}

TEST_F(NativeBranch, MalformedFilesEndTheRunWithOneLineNamingFileAndLine)
{
    // The fixture's first transfer row, on line 8, with a malformed volume.
    std::string text = testsupport::readFile(fixture);
    const std::string row = "000 --> 000    0.000000e+00   0";
    const auto at = text.find(row);
    ASSERT_EQ(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'), 7);
    text.replace(at, row.size(), "000 --> 000    0.0.0   0");
    const testsupport::ScratchFile malformed(text);

    struct Case {
        std::string name;
        std::string file;
        std::string out;
    };
    const Case cases[] = {
        {"a line of a megabyte and more", "/dev/zero",
         "Error: malformed statistics file /dev/zero, line 1: longer than 1048576 bytes\n"},
        {"a malformed number", malformed.path().string(),
         "Error: malformed statistics file " + malformed.path().string() +
             ", line 8: bad lexical cast: source type value could not be interpreted as target\n"},
        {"a folder, whose first read fails", dir.path().string(),
         "Error: malformed statistics file " + dir.path().string() + ", line 1: cannot read the file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::ProgramResult result = run({"-f", c.file});
        EXPECT_EQ(beforeFinalLine(result.out), c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 1);
    }
}

} // namespace
