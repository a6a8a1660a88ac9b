// Runs the built tuning program and checks what it prints and its exit code.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace {

using testsupport::beforeFinalLine;
using EnvList = std::vector<std::pair<std::string, std::string>>;

// Runs orvane_app with the given arguments in the current environment
// without any KMQ_TUNE_ variable, plus `env`.
testsupport::ProgramResult runApp(const std::vector<std::string>& args, const EnvList& env = {})
{
    testsupport::RunOptions options;
    options.set = env;
    options.unset = {"KMQ_TUNE_*"};
    return testsupport::runOrvaneApp(args, options);
}

TEST(MainFlow, PrintsTheHelpWhenAskedOrWhenNoRunCanStart)
{
    struct Case {
        std::vector<std::string> args;
        EnvList env;
        int exitCode;
    };
    const Case cases[] = {
        {{"--help"}, {}, 0},
        {{"-h", "-a", "./app"}, {}, 0},
        {{"-f", "stats.txt"}, {{"KMQ_TUNE_HELP", "1"}}, 0},
        {{}, {}, 2},
        {{"-a", "", "-f", ""}, {}, 2},
        {{"-s", "trace", "-f", "stats.txt"}, {}, 2},
        {{"-s", "lumo", "-f", "stats.txt"}, {}, 2},
        {{"-f", "stats.txt"}, {{"KMQ_TUNE_STAT", "IPM"}}, 2},
    };
    const std::string help = testsupport::readFile(ORVANE_TEST_DATA "/tuner/help.txt");
    ASSERT_FALSE(help.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env));
        const testsupport::ProgramResult run = runApp(c.args, c.env);
        EXPECT_EQ(beforeFinalLine(run.out), help);
        EXPECT_EQ(run.status, c.exitCode);
    }
}

TEST(MainFlow, ErrorsEndTheRunWithTheirTextAndExitCodeOne)
{
    struct Case {
        std::vector<std::string> args;
        EnvList env;
        std::string printed;
    };
    const Case cases[] = {
        {{"--top", "abc", "-f", "stats.txt"}, {}, "the argument ('abc') for option '--top' is invalid\n"},
        // Values the conversion would take but that mean nothing: a count
        // below 0 would wrap around, a percentage that is no finite number
        // at or above 0 would select everything or nothing.
        {{"-t", "-1", "-f", "stats.txt"}, {}, "the argument ('-1') for option '--top' is invalid\n"},
        {{"-v", "-1", "-f", "stats.txt"}, {}, "the argument ('-1') for option '--value' is invalid\n"},
        {{"--value=nan", "-f", "stats.txt"}, {}, "the argument ('nan') for option '--value' is invalid\n"},
        {{"-v", "inf", "-f", "stats.txt"}, {}, "the argument ('inf') for option '--value' is invalid\n"},
        // From a variable, malformed or refused, the error names the variable.
        {{"-f", "stats.txt"},
         {{"KMQ_TUNE_VALUE", "ten"}},
         "the argument ('ten') for option '--value' is invalid: it comes from the variable KMQ_TUNE_VALUE\n"},
        {{"-f", "stats.txt"},
         {{"KMQ_TUNE_TOP", "-3"}},
         "the argument ('-3') for option '--top' is invalid: it comes from the variable KMQ_TUNE_TOP\n"},
        {{"-f", "stats.txt"},
         {{"KMQ_TUNE_value", "NaN"}},
         "the argument ('NaN') for option '--value' is invalid: it comes from the variable KMQ_TUNE_value\n"},
        {{"-f", "stats.txt", "--bogus"}, {}, "unrecognised option '--bogus'\n"},
        {{"-f", "stats.txt", "-t", "1", "-t", "2"}, {}, "option '--top' cannot be specified more than once\n"},
        {{"-f", "stats.txt"}, {{"KMQ_TUNE_T", "3"}}, "unrecognised option\n"},
        {{"-f", "stats.txt"},
         {{"KMQ_TUNE_", "3"}},
         "option is ambiguous and matches 'application', 'file', 'help', 'kmq-root', 'out', 'stat', 'top', "
         "and 'value'\n"},
        {{"-a", std::string(5000, 'a')},
         {},
         "Command-line argument longer than 4095 characters: " + std::string(40, 'a') + "...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.env));
        const testsupport::ProgramResult run = runApp(c.args, c.env);
        EXPECT_EQ(beforeFinalLine(run.out), c.printed);
        EXPECT_EQ(run.status, 1);
    }
}

// The temporary files live under the current directory: one that cannot be
// written (read-only also for root) ends the run before the application runs.
TEST(MainFlow, ACurrentDirectoryThatCannotBeWrittenEndsTheRunWithOneLine)
{
    for (const std::string directory : {"/proc", "/sys"}) {
        SCOPED_TRACE(directory);
        testsupport::RunOptions options;
        options.unset = {"KMQ_TUNE_*"};
        options.dir = directory;
        const testsupport::ProgramResult run =
            testsupport::runOrvaneApp({"-a", "echo from the application"}, options);
        EXPECT_EQ(beforeFinalLine(run.out), "");
        const std::regex line("Error: the current directory must be writable for the temporary files: " + directory +
                              " \\([^\n]+\\)\n");
        EXPECT_TRUE(std::regex_match(run.err, line)) << run.err;
        EXPECT_EQ(run.status, 1);
    }
}

// A parent may start orvane_app with SIGCHLD ignored, which lasts across
// exec (bash's `trap '' CHLD` leaves it so; dash's does not): the exit status
// of every command, the application's included, is still its own.
TEST(MainFlow, ACallerThatIgnoresSigchldLeavesEveryCommandItsExitStatus)
{
    const testsupport::ScratchDir dir("sigchld-ignored");
    const std::string path = testsupport::pathWithStandIns(dir / "bin", {"mpiexec.hydra", "KBX-MPI1", "orvane"});
    const std::string fixture = ORVANE_TEST_DATA "/tuner/one_rank_large_message.txt";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string result;  // printed when every status was read
        std::size_t benchmarkRuns;
    };
    const Case cases[] = {
        {"the application and the benchmark runs",
         {"-a", "cp " + testsupport::shellQuoted(fixture) + " \"$KMQ_STATS_FILE\""},
         "-genv KMQ_ADJUST_BCAST \"(1:",
         8},
        {"hostname before the full tuning tool",
         {"-s", "ipm", "-f", ORVANE_TEST_DATA "/tuner/ipm_small.txt", "-a", "mpiexec.hydra -n 2 ./app"},
         "full tuning stand-in: 14 arguments\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> command = {"bash", "-c", "trap '' CHLD; exec \"$0\" \"$@\"",
                                            testsupport::orvaneAppPath()};
        command.insert(command.end(), c.args.begin(), c.args.end());
        testsupport::RunOptions options;
        options.set = {{"PATH", ORVANE_TEST_DATA "/tuner/hostname_standin:" + path},
                       {"STANDIN_HOST_OUTPUT", "standin-host\n"},
                       {"STANDIN_VARIABLE", "KMQ_ADJUST_BCAST"},
                       {"STANDIN_TIMES", "1=1.00 2=2.00 3=3.00 4=4.00 5=5.00 6=6.00 7=7.00 8=8.00"}};
        options.unset = {"KMQ_*", "STANDIN_*"};
        options.dir = dir.path();
        const testsupport::ProgramResult result = testsupport::runProgram(command, options);
        const std::string out = testsupport::beforeFinalLine(result.out);
        EXPECT_NE(out.find(c.result), std::string::npos) << out;
        EXPECT_EQ(testsupport::countOf(out, "return code: "), c.benchmarkRuns) << out;
        EXPECT_EQ(testsupport::countOf(out, "return code: 0;"), c.benchmarkRuns) << out;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

// A standard output that does not take what orvane_app prints (a full
// device or disk, a file size limit) ends the run with an error that names
// it and the system's reason: what was lost there, such as a tuned
// configuration, is nowhere else.
TEST(MainFlow, AStandardOutputThatCannotBeWrittenEndsTheRunWithAnError)
{
    const testsupport::ScratchDir dir("unwritable-output");
    struct Case {
        std::string name;
        std::string redirection;
        std::optional<unsigned long> fileSizeLimit;
        std::string reason;
    };
    const Case cases[] = {
        {"a full device", "> /dev/full", std::nullopt, "No space left on device"},
        {"a file size limit", "> out.txt", 100, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Its selection is empty: it prints a line longer than the limit.
        const std::string run = "exec " + testsupport::shellQuoted(testsupport::orvaneAppPath()) + " -v 100 -f " +
                                ORVANE_TEST_DATA "/tuner/endless_allreduce.txt " + c.redirection;
        testsupport::RunOptions options = testsupport::settingsOnly({}, dir.path());
        options.fileSizeLimit = c.fileSizeLimit;
        const testsupport::ProgramResult result = testsupport::runShell(run, options);
        EXPECT_EQ(result.err, "Error: cannot write standard output: " + c.reason + "\n");
        EXPECT_EQ(result.status, 1);
    }
    EXPECT_EQ(testsupport::readFile(dir / "out.txt").rfind("Nothing to tune because", 0), 0u);
    EXPECT_EQ(boost::filesystem::file_size(dir / "out.txt"), 100u);
}

}  // namespace
