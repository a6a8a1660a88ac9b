/*
 * Checks how AppOptions merges the command line, KMQ_TUNE_ environment variables and defaults;
 * which Boost program_options errors malformed input raises; how mapEnvironmentName turns variable
 * names into option names; and when validate refuses a run and prints the help. Every case goes
 * through parse. It sets the case's variables only while AppOptions is constructed and puts a
 * program name first, so no case's variables reach another case.
 */
#include "tuner/app_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/program_options/errors.hpp>

#include "tests/support/scoped.h"

namespace po = boost::program_options;

namespace {

using testsupport::ScopedEnv;
using EnvList = testsupport::EnvSettings;

// args is taken by value because it is changed here and its strings own the buffers that argv
// points into. Those buffers stay alive until the constructor returns.
AppOptions parse(std::vector<std::string> args, const EnvList& env = {})
{
    // The variables are restored when parse returns. The environment cases only hold because
    // AppOptions reads the environment while it is being constructed.
    const ScopedEnv scoped(env);
    // argv[0] is the program name, which the parser skips, so the case's own arguments start at
    // argv[1].
    args.insert(args.begin(), "orvane_app");
    std::vector<char*> argv;
    // std::string::data gives a writable char* since C++17. The pointers stay valid because args
    // is not resized after this loop.
    for (std::string& a : args)
        argv.push_back(a.data());
    return AppOptions(static_cast<int>(argv.size()), argv.data());
}

// The stored value of an option as text, whatever its type.
std::string valueOf(const AppOptions& options, const std::string& name)
{
    // get<T> needs the stored type, so the two numeric options are turned into text here. A double
    // of 10 streams as "10", which the default case for value expects.
    if (name == "top")
        return std::to_string(options.get<unsigned long>(name));
    if (name == "value") {
        std::ostringstream text;
        text << options.get<double>(name);
        return text.str();
    }
    return options.getString(name);
}

TEST(AppOptions, CommandLineBeatsEnvironmentBeatsDefault)
{
    struct Case {
        std::vector<std::string> args;
        EnvList env;
        std::string option;
        std::string expected;
    };
    // Each row gives the arguments, the variables, the option read and its expected text. For
    // example, "-t7" beats KMQ_TUNE_TOP=3 and gives 7. A lowercase kmq_tune_top is not read, so
    // the default 5 stays. The quoted -a words are re-joined with a leading space.
    const Case cases[] = {
        {{}, {}, "top", "5"},
        {{}, {}, "value", "10"},
        {{}, {}, "stat", "native"},
        {{}, {}, "application", ""},
        {{}, {{"KMQ_TUNE_TOP", "3"}}, "top", "3"},
        {{"--top", "7"}, {{"KMQ_TUNE_TOP", "3"}}, "top", "7"},
        // A variable the command line overrides is not read, refused or not.
        {{"--top", "7"}, {{"KMQ_TUNE_TOP", "-3"}}, "top", "7"},
        {{"-v", "0"}, {{"KMQ_TUNE_VALUE", "nan"}}, "value", "0"},
        {{"-t7"}, {{"KMQ_TUNE_TOP", "3"}}, "top", "7"},
        {{"--to=8"}, {}, "top", "8"},  // unique abbreviation on the command line
        {{}, {{"KMQ_TUNE_top", "4"}}, "top", "4"},
        {{}, {{"kmq_tune_top", "4"}}, "top", "5"},
        {{}, {{"KMQ_TUNE_VALUE", "2.5"}}, "value", "2.5"},
        {{}, {{"KMQ_TUNE_KMQ_ROOT", "/opt/kmq"}}, "kmq-root", "/opt/kmq"},
        {{}, {{"KMQ_TUNE_STAT", "ipm"}}, "stat", "ipm"},
        {{"-s", "native"}, {{"KMQ_TUNE_STAT", "ipm"}}, "stat", "native"},
        {{}, {{"KMQ_TUNE_APPLICATION", "mpirun -n 2 ./app"}}, "application", "mpirun -n 2 ./app"},
        // Arguments that quotes hold together are re-joined before parsing.
        {{"-a", "\"mpirun", "-n", "2", "./app\""}, {}, "application", " mpirun -n 2 ./app"},
        // Words that are no options are ignored.
        {{"stray", "-f", "stats.txt", "words"}, {}, "file", "stats.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env));
        EXPECT_EQ(valueOf(parse(c.args, c.env), c.option), c.expected);
    }
}

TEST(AppOptions, MalformedOptionsRaiseTheLibraryErrors)
{
    using Check = std::function<void()>;
    // Each of these checks only needs to throw some po::error. The two environment names below are
    // also checked for the exact subclass.
    const std::vector<std::pair<std::string, Check>> cases = {
        {"undeclared", [] { parse({"--bogus"}); }},
        {"bad number", [] { parse({"--top", "abc"}); }},
        {"bad number from environment", [] { parse({}, {{"KMQ_TUNE_TOP", "abc"}}); }},
        {"negative count", [] { parse({"--top", "-1"}); }},
        {"negative count from environment", [] { parse({}, {{"KMQ_TUNE_TOP", "-3"}}); }},
        {"share that is no number", [] { parse({"-v", "nan"}); }},
        {"missing value", [] { parse({"--file"}); }},
        {"given twice", [] { parse({"-t", "1", "--top", "2"}); }},
        {"value for help", [] { parse({"--help=yes"}); }},
    };
    for (const auto& [what, check] : cases) {
        SCOPED_TRACE(what);
        EXPECT_THROW(check(), po::error);
    }
    // mapEnvironmentName keeps "t", but "t" is no declared long name, so parsing it throws
    // unknown_option. An empty suffix begins every option name, so it is ambiguous.
    EXPECT_THROW(parse({}, {{"KMQ_TUNE_T", "3"}}), po::unknown_option);
    EXPECT_THROW(parse({}, {{"KMQ_TUNE_", "3"}}), po::ambiguous_option);
}

TEST(AppOptions, EnvironmentNamesMapToOptionNames)
{
    parse({});  // declares the options
    // Case is folded after the prefix (Top gives top), and underscores become hyphens (KMQ_ROOT
    // gives kmq-root). A name without the exact uppercase prefix at its start maps to the empty
    // string, which tells the Boost parser to skip the variable.
    const std::pair<std::string, std::string> cases[] = {
        {"KMQ_TUNE_TOP", "top"},
        {"KMQ_TUNE_Top", "top"},
        {"KMQ_TUNE_KMQ_ROOT", "kmq-root"},
        {"KMQ_TUNE_HELP", "help"},
        {"KMQ_TUNE_T", "t"},  // kept: only "top" begins with it
        {"KMQ_TUNE_NOPE", ""},
        {"KMQ_TUNE_R", ""},  // short names are not looked at
        {"kmq_tune_top", ""},
        {"XKMQ_TUNE_TOP", ""},
        {"PATH", ""},
    };
    for (const auto& [variable, option] : cases)
        EXPECT_EQ(mapEnvironmentName(variable), option) << variable;
    EXPECT_THROW(mapEnvironmentName("KMQ_TUNE_"), po::ambiguous_option);
}

TEST(AppOptions, ValidationPrintsTheHelpWhenNoRunCanStart)
{
    struct Case {
        std::vector<std::string> args;
        EnvList env;
        bool canRun;
    };
    // A run needs a statistics file or an application whose value is not empty, no help request,
    // and a stat kind of native or ipm in that exact case. Any value of KMQ_TUNE_HELP, even "no",
    // counts as a help request.
    const Case cases[] = {
        {{"-f", "stats.txt"}, {}, true},
        {{"-a", "./app"}, {}, true},
        {{"-a", "./app", "-s", "ipm"}, {}, true},
        {{}, {{"KMQ_TUNE_FILE", "stats.txt"}}, true},
        {{}, {}, false},
        {{"-a", "", "-f", ""}, {}, false},
        {{"-h", "-f", "stats.txt"}, {}, false},
        {{"-f", "stats.txt"}, {{"KMQ_TUNE_HELP", "no"}}, false},
        {{"-f", "stats.txt", "-s", "IPM"}, {}, false},
        {{"-f", "stats.txt", "-s", "trace"}, {}, false},
        {{"-f", "stats.txt", "-s", "lumo"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env));
        const AppOptions options = parse(c.args, c.env);
        bool canRun = false;
        std::string out;
        {
            // validate prints the help to std::cout. The block ends the capture before the result
            // is checked.
            testsupport::CoutCapture cout;
            canRun = options.validate();
            out = cout.take();
        }
        EXPECT_EQ(canRun, c.canRun);
        if (canRun)
            EXPECT_EQ(out, "");
        else
            EXPECT_EQ(out.rfind("This is an automatic fast application tuning tool", 0), 0u) << out;
    }
}

}  // namespace
