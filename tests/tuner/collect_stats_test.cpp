#include "tuner/collect_stats.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <list>
#include <optional>
#include <regex>
#include <string>

#include <boost/filesystem.hpp>

#include "helpers/environment.h"
#include "tests/support/scoped.h"
#include "tests/support/scratch.h"

namespace fs = boost::filesystem;

namespace {

using testsupport::readFile;

std::string regexEscape(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// Runs every case in a fresh working directory, named by the case so that it
// can hold characters the path quoting must escape. The environment object
// is dropped afterwards: it puts its temporary directory under the working
// directory it was created in.
class CollectStats : public ::testing::Test {
protected:
    void enter(const std::string& name)
    {
        cwd.emplace(scratch.emplace_back("collect-" + name).path());
        dir = fs::current_path();
    }

    void SetUp() override
    {
        unsetenv("KMQ_STATS");
        unsetenv("KMQ_STATS_FILE");
        enter("plain");
    }

    void TearDown() override { Environment::destroy(); }

    std::string tmpDir() const { return Environment::instance()->getTmpDir().string(); }

    // Runs the collection of native statistics in a new working directory
    // that holds, when `stale`, a stats.txt of "stale\n" modified at
    // `staleTime`. Returns the path found; standard error goes to `err`.
    std::string collectIn(const std::string& name, bool stale, const std::string& command, std::string& err)
    {
        TearDown();
        enter(name);
        if (stale) {
            std::ofstream((dir / "stats.txt").string()) << "stale\n";
            fs::last_write_time(dir / "stats.txt", staleTime);
        }
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const std::string path = collectStats(command, stats::eNative);
        ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        return path;
    }

    // The line on standard error that tries the fallback `statsTxt`, as a
    // regular expression, ending with `ending`.
    std::string fallbackLine(const fs::path& statsTxt, const std::string& ending) const
    {
        return "Error: stats isn't collected by internal path: " + regexEscape(tmpDir()) +
               R"(/orvane_temp_[-0-9a-f]+\.txt\. Trying the default path: )" +
               regexEscape("\"" + statsTxt.string() + "\" ... " + ending) + "\n";
    }

    // The modification time of a stats.txt left by an earlier run: an hour
    // before the test.
    const std::time_t staleTime = std::time(nullptr) - 3600;
    fs::path dir;
    std::list<testsupport::ScratchDir> scratch;  // every directory entered, removed after the test
    std::optional<testsupport::WorkingDirectory> cwd;  // left before the directories are removed
};

TEST_F(CollectStats, ReturnsTheFileTheApplicationWroteAtTheGivenPath)
{
    struct Case {
        stats::Type kind;
        std::string statsValue;
    };
    const Case cases[] = {{stats::eNative, "10"}, {stats::eIpm, "ipm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statsValue);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const std::string path =
            collectStats(R"(printf 'first line\nlast line'; echo "$KMQ_STATS" > "$KMQ_STATS_FILE")", c.kind);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(fs::path(path).parent_path().string(), tmpDir());
        EXPECT_EQ(readFile(path), c.statsValue + "\n");
        EXPECT_EQ(out, "first line\nlast line");
        EXPECT_EQ(err, "");
        // Stepped back past their first value: set and empty.
        for (const char* name : {"KMQ_STATS", "KMQ_STATS_FILE"}) {
            ASSERT_NE(std::getenv(name), nullptr) << name;
            EXPECT_STREQ(std::getenv(name), "") << name;
            EXPECT_EQ(Environment::instance()->history().count(name), 0u) << name;
        }
    }
}

TEST_F(CollectStats, FallsBackToAStatsTxtWrittenDuringTheRunAndReportsAFailedApplication)
{
    struct Case {
        std::string name;
        bool staleFile;  // stats.txt of an earlier run, an hour old, is there
        std::string command;
        std::string status;  // the warning's exit status; empty: no warning
        std::string ending;  // of the fallback line; empty: no fallback line
        std::string content; // of the file returned; empty: none returned
    };
    const Case cases[] = {
        {"written by the application", false, "echo collected > stats.txt", "", "found. It will be used.",
         "collected\n"},
        {"rewritten by the application", true, "echo collected > stats.txt", "", "found. It will be used.",
         "collected\n"},
        {"stale, the application failed", true, "no_such_app_anywhere 2>/dev/null", "127",
         "found, but not written by this run: not used.", ""},
        {"stale, the application ran", true, "true", "", "found, but not written by this run: not used.", ""},
        {"written where asked, then failed", true, R"(echo collected > "$KMQ_STATS_FILE"; exit 4)", "4", "",
         "collected\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        const std::string path = collectIn("fallback", c.staleFile, c.command, err);
        const fs::path statsTxt = dir / "stats.txt";

        std::string expected;
        if (!c.status.empty())
            expected = "Warning: the application ended with exit status " + c.status + "\\.\n";
        if (!c.ending.empty())
            expected += fallbackLine(statsTxt, c.ending);
        EXPECT_TRUE(std::regex_match(err, std::regex(expected))) << err;
        EXPECT_EQ(path.empty() ? "" : readFile(path), c.content);
        if (!c.ending.empty() && !c.content.empty()) {
            EXPECT_EQ(path, statsTxt.string());
        }
    }
}

// stats.txt is this run's when it was absent before the run or differs
// after it in inode, size or modification time, whatever those times are:
// file systems may keep whole seconds, and the writing node's clock may be
// behind.
TEST_F(CollectStats, TakesAStatsTxtThatWasAbsentOrChangedAndRefusesOneLeftAsItWas)
{
    const std::string atEarlier = "touch -d @" + std::to_string(staleTime);
    struct Case {
        std::string name;
        bool before;          // "stale\n", modified at `staleTime`, is there before the run
        std::string command;  // %START% is the run's start in seconds
        std::string content;  // of the file taken; empty: refused
    };
    const Case cases[] = {
        {"absent, then written with a time before the run's start", false,
         "echo collected > stats.txt && touch -d @$((%START% - 1)) stats.txt", "collected\n"},
        {"present and untouched", true, "true", ""},
        {"rewritten with the same time and another size", true,
         "echo collected > stats.txt && " + atEarlier + " stats.txt", "collected\n"},
        {"rewritten with the same size", true, "echo fresh > stats.txt", "fresh\n"},
        {"replaced by a file of the same size and time", true,
         "echo fresh > new.txt && " + atEarlier + " new.txt && mv new.txt stats.txt", "fresh\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string start = std::to_string(std::time(nullptr));
        const std::string command = std::regex_replace(c.command, std::regex("%START%"), start);
        std::string err;
        const std::string path = collectIn("freshness", c.before, command, err);
        const fs::path statsTxt = dir / "stats.txt";

        const bool taken = !c.content.empty();
        const std::string ending = taken ? "found. It will be used." : "found, but not written by this run: not used.";
        EXPECT_TRUE(std::regex_match(err, std::regex(fallbackLine(statsTxt, ending)))) << err;
        EXPECT_EQ(path, taken ? statsTxt.string() : "");
        EXPECT_EQ(readFile(statsTxt), taken ? c.content : "stale\n");
    }
}

TEST_F(CollectStats, ReportsFailureAndReturnsNothingWhenNoFileWasWritten)
{
    // A working directory whose name holds a double quote and an ampersand:
    // the candidate path is quoted with an ampersand before each.
    TearDown();
    enter("q\"uote&amp");

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const std::string path = collectStats("exit 3", stats::eIpm);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(path, "");
    EXPECT_EQ(out, "");
    std::string quoted = (dir / "stats.txt").string();
    quoted = "\"" + std::regex_replace(quoted, std::regex("[\"&]"), "&$&") + "\"";
    EXPECT_NE(quoted.find("q&\"uote&&amp"), std::string::npos) << quoted;
    const std::regex line("Warning: the application ended with exit status 3\\.\n"
                          "Error: stats isn't collected by internal path: " + regexEscape(tmpDir()) +
                          R"(/orvane_temp_[-0-9a-f]+\.txt\. Trying the default path: )" + regexEscape(quoted) +
                          R"( \.\.\. fail\.\n)");
    EXPECT_TRUE(std::regex_match(err, line)) << err;
}

TEST_F(CollectStats, TraceKindCopiesTheCommandsOutputIntoTheFile)
{
    ::testing::internal::CaptureStdout();
    const std::string path = collectStats("printf 'trace 1\\ntrace 2'", stats::eLumo);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readFile(path), "trace 1\ntrace 2");
    EXPECT_EQ(std::getenv("KMQ_STATS"), nullptr);
}

TEST_F(CollectStats, TraceKindGivesNoFileWhenTheCommandFails)
{
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(collectStats("echo partial; exit 3", stats::eLumo), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

} // namespace
