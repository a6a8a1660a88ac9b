// Runs the built tuning program on native statistics, given as a file or
// collected from an application run, in a scratch working directory.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

extern char** environ;

namespace fs = boost::filesystem;

namespace {

const std::string fixture = ORVANE_TEST_DATA "/stats/three_ranks.txt";

struct AppRun {
    std::string out;
    std::string err;
    int exitCode = -1;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shellQuoted(const std::string& text)
{
    return "'" + std::regex_replace(text, std::regex("'"), "'\\''") + "'";
}

// Nothing of the test's own environment may choose options or statistics.
void clearTunerVariables()
{
    std::vector<std::string> names;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name.rfind("KMQ_TUNE_", 0) == 0 || name == "KMQ_STATS" || name == "KMQ_STATS_FILE")
            names.push_back(name);
    }
    for (const std::string& name : names)
        unsetenv(name.c_str());
}

class NativeBranch : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearTunerVariables();
        dir = fs::temp_directory_path() / fs::unique_path("native-branch-%%%%-%%%%");
        fs::create_directory(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    AppRun run(const std::vector<std::string>& args) const
    {
        std::string command = "cd " + shellQuoted(dir.string()) + " && " + shellQuoted(ORVANE_BIN_DIR "/orvane_app");
        for (const std::string& arg : args)
            command += " " + shellQuoted(arg);
        const fs::path out = dir / "app.out";
        const fs::path err = dir / "app.err";
        command += " > " + shellQuoted(out.string()) + " 2> " + shellQuoted(err.string());
        const int status = std::system(command.c_str());
        AppRun result;
        result.out = readFile(out);
        result.err = readFile(err);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    fs::path dir;
};

// What was printed before the final "Done. Elapsed time: " line.
std::string beforeFinalLine(const std::string& out)
{
    static const std::regex finalLine(R"(Done\. Elapsed time:  [0-9]+\.[0-9]{6}s wall, .* CPU \(.*%\)\n)");
    const auto at = out.rfind("Done. Elapsed time: ");
    EXPECT_NE(at, std::string::npos) << out;
    if (at == std::string::npos)
        return out;
    EXPECT_TRUE(std::regex_match(out.substr(at), finalLine)) << out.substr(at);
    return out.substr(0, at);
}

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
        {"missing file", {"-f", "missing.txt"}, "", "Error: cannot open the statistics file: missing\\.txt\n", 1},
        {"file without ranks",
         {"-f", ORVANE_TEST_DATA "/tuner/no_ranks.txt"},
         "",
         "Error: no native statistics found in the file: .*/tests/data/tuner/no_ranks\\.txt\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "stats.txt");
        const AppRun result = run(c.args);
        EXPECT_EQ(beforeFinalLine(result.out), c.out);
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << result.err;
        EXPECT_EQ(result.exitCode, c.exitCode);
    }
}

} // namespace
