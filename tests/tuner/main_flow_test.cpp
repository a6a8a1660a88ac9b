// Runs the built tuning program and checks what it prints and its exit code.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using EnvList = std::vector<std::pair<std::string, std::string>>;

struct AppRun {
    std::string out;
    int exitCode = -1;
};

// Starts orvane_app with the given arguments in the current environment
// without any KMQ_TUNE_ variable, plus `env`; collects its standard output.
AppRun runApp(const std::vector<std::string>& args, const EnvList& env = {})
{
    std::vector<std::string> argStore = {ORVANE_BIN_DIR "/orvane_app"};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KMQ_TUNE_", 9) != 0)
            envStore.emplace_back(*e);
    for (const auto& [name, value] : env)
        envStore.push_back(name + "=" + value);

    std::vector<char*> argv, envp;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);

    AppRun run;
    char chunk[4096];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        run.out.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    if (spawned != 0)
        return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Every run ends with this text and the timer's report; returns what was
// printed before it.
std::string beforeFinalLine(const std::string& out)
{
    static const std::regex finalLine(
        R"(Done\. Elapsed time:  [0-9]+\.[0-9]{6}s wall, [0-9]+\.[0-9]{6}s user \+ [0-9]+\.[0-9]{6}s system = )"
        R"([0-9]+\.[0-9]{6}s CPU \(([0-9]+\.[0-9]|n/a)%\)\n)");
    const auto at = out.rfind("Done. Elapsed time: ");
    EXPECT_NE(at, std::string::npos) << out;
    if (at == std::string::npos)
        return out;
    EXPECT_TRUE(std::regex_match(out.substr(at), finalLine)) << out.substr(at);
    return out.substr(0, at);
}

std::string helpText()
{
    std::ifstream golden(ORVANE_TEST_DATA "/tuner/help.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(golden), std::istreambuf_iterator<char>()};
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
    const std::string help = helpText();
    ASSERT_FALSE(help.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env));
        const AppRun run = runApp(c.args, c.env);
        EXPECT_EQ(beforeFinalLine(run.out), help);
        EXPECT_EQ(run.exitCode, c.exitCode);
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
        {{"-f", "stats.txt"}, {{"KMQ_TUNE_VALUE", "ten"}}, "the argument ('ten') for option 'value' is invalid\n"},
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
        const AppRun run = runApp(c.args, c.env);
        EXPECT_EQ(beforeFinalLine(run.out), c.printed);
        EXPECT_EQ(run.exitCode, 1);
    }
}

}  // namespace
