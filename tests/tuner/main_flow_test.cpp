// Runs the built tuning program and checks what it prints and its exit code.
#include <gtest/gtest.h>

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
    return testsupport::runOrvaneApp(args, {env, {"KMQ_TUNE_*"}, {}});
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
        const testsupport::ProgramResult run =
            testsupport::runOrvaneApp({"-a", "echo from the application"}, {{}, {"KMQ_TUNE_*"}, directory});
        EXPECT_EQ(beforeFinalLine(run.out), "");
        const std::regex line("Error: the current directory must be writable for the temporary files: " + directory +
                              " \\([^\n]+\\)\n");
        EXPECT_TRUE(std::regex_match(run.err, line)) << run.err;
        EXPECT_EQ(run.status, 1);
    }
}

}  // namespace
