#include "helpers/pipe.h"

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "tests/support/program_run.h"
#include "tests/support/scoped.h"
#include "tests/support/scratch.h"

namespace fs = boost::filesystem;

namespace {

using testsupport::CoutCapture;

const std::string kUnread = "<unread>";

// Reads a pipe the way its callers do: a line counts only while the stream
// is still open after the read that produced it.
std::vector<std::string> readAll(helpers::Pipe& pipe, std::string& line)
{
    std::vector<std::string> lines;
    for (pipe >> line; pipe.file; pipe >> line)
        lines.push_back(line);
    return lines;
}

struct ReadCase {
    const char* name;
    std::string command;
    std::vector<std::string> lines;
    int status;
};

class PipeReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PipeReading, DeliversLinesThenExitCode)
{
    const ReadCase& c = GetParam();
    helpers::Pipe pipe(c.command, "r");
    ASSERT_NE(pipe.file, nullptr);
    EXPECT_EQ(pipe.status, 0);

    std::string line = kUnread;
    EXPECT_EQ(readAll(pipe, line), c.lines);
    EXPECT_EQ(pipe.status, c.status);
    // The closing read leaves the line as the last real read left it.
    EXPECT_EQ(line, c.lines.empty() ? kUnread : c.lines.back());

    // Reading after the close changes nothing.
    pipe >> line;
    EXPECT_EQ(pipe.file, nullptr);
    EXPECT_EQ(pipe.status, c.status);
    EXPECT_EQ(line, c.lines.empty() ? kUnread : c.lines.back());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PipeReading,
    ::testing::Values(
        ReadCase{"SilentExit3", "exit 3", {}, 3},
        ReadCase{"LinesThenExit7", "echo one; echo two; exit 7", {"one\n", "two\n"}, 7},
        ReadCase{"LastLineWithoutNewline", "printf 'one\\ntwo'", {"one\n", "two"}, 0},
        ReadCase{"LongLineInPieces", "head -c 3000 /dev/zero | tr '\\0' x; echo",
                 {std::string(1022, 'x'), std::string(1022, 'x'), std::string(956, 'x') + "\n"}, 0},
        ReadCase{"ZeroBytesAreKept", "printf 'ab\\0cd\\nef\\n'", {std::string("ab\0cd\n", 6), "ef\n"}, 0},
        ReadCase{"ZeroBytesCountInThePieceLength", "head -c 1500 /dev/zero; echo",
                 {std::string(1022, '\0'), std::string(478, '\0') + "\n"}, 0},
        ReadCase{"KilledBySignal", "echo before; kill -TERM $$", {"before\n"}, 128 + SIGTERM},
        ReadCase{"UnknownProgram", "orvane-no-such-program-here 2>/dev/null", {}, 127}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(PipeExec, EchoesOutputExactlyAndReturnsExitCode)
{
    const std::string expected =
        "first\n\n" + std::string(1500, 'y') + "\nlast without newline" + std::string("\0tail\0", 6);
    std::string echoed;
    int status = 0;
    {
        CoutCapture capture;
        helpers::Pipe pipe("printf 'first\\n\\n'; head -c 1500 /dev/zero | tr '\\0' y; "
                           "printf '\\nlast without newline\\0tail\\0'; exit 5",
                           "r");
        status = pipe.exec();
        echoed = capture.take();
    }
    EXPECT_EQ(echoed, expected);
    EXPECT_EQ(status, 5);
}

TEST(PipeExec, CopiesOutputExactlyIntoFile)
{
    const testsupport::ScratchDir dir("pipe-exec");
    const fs::path path = dir / "copy.txt";
    int status = 0;
    {
        std::ofstream out(path.string());
        helpers::Pipe pipe("printf 'a\\nb\\0b\\n\\nc'; kill -TERM $$", "r");
        status = pipe.exec(out);
    }
    EXPECT_EQ(testsupport::readFile(path), std::string("a\nb\0b\n\nc", 8));
    EXPECT_EQ(status, 128 + SIGTERM);
}

TEST(PipeFailures, PopenFailureLeavesMinusOneAndNoOutput)
{
    // An invalid mode makes popen fail without starting anything.
    helpers::Pipe pipe("echo never", "x");
    EXPECT_EQ(pipe.file, nullptr);
    EXPECT_EQ(pipe.status, -1);

    std::string line = kUnread;
    pipe >> line;
    EXPECT_EQ(line, kUnread);
    EXPECT_EQ(pipe.status, -1);

    CoutCapture capture;
    EXPECT_EQ(pipe.exec(), -1);
    EXPECT_EQ(capture.take(), "");
}

TEST(PipeFailures, FailedCloseIsNotReportedAsSuccess)
{
    // With SIGCHLD ignored the child is reaped by the system, so the close
    // cannot collect its status and fails.
    auto previous = std::signal(SIGCHLD, SIG_IGN);
    int status = 0;
    {
        helpers::Pipe pipe("exit 0", "r");
        std::string line;
        pipe >> line;
        status = pipe.status;
    }
    std::signal(SIGCHLD, previous);
    EXPECT_EQ(status, -1);
}

TEST(PipeFailures, DestructorWaitsForCommandStoppedEarly)
{
    const testsupport::ScratchDir dir("pipe-wait");
    const fs::path marker = dir / "marker";
    {
        // Nothing is written after the first line: a write into the closed pipe
        // would end the shell by SIGPIPE before it reaches the marker.
        helpers::Pipe pipe("echo first; sleep 0.2; touch " + testsupport::shellQuoted(marker.string()), "r");
        std::string line;
        pipe >> line;
        EXPECT_EQ(line, "first\n");
    }
    EXPECT_TRUE(fs::exists(marker));
}

} // namespace
