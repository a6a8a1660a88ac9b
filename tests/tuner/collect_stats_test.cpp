#include "tuner/collect_stats.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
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

TEST_F(CollectStats, FallsBackToStatsTxtInTheWorkingDirectory)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const std::string path = collectStats("echo collected > stats.txt", stats::eNative);
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    const fs::path expected = dir / "stats.txt";
    EXPECT_EQ(path, expected.string());
    EXPECT_EQ(readFile(path), "collected\n");
    const std::regex line("Error: stats isn't collected by internal path: " + regexEscape(tmpDir()) +
                          R"(/orvane_temp_[-0-9a-f]+\.txt\. Trying the default path: )" +
                          regexEscape("\"" + expected.string() + "\"") + R"( \.\.\. found\. It will be used\.\n)");
    EXPECT_TRUE(std::regex_match(err, line)) << err;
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
    const std::regex line("Error: stats isn't collected by internal path: " + regexEscape(tmpDir()) +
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
