#include "helpers/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <set>
#include <sstream>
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

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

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

// Takes what a command prints and answers its question once the question
// has come: it creates the file that the command waits for.
class Answering : public std::streambuf {
public:
    explicit Answering(fs::path answer) : answer_(std::move(answer)) {}

    std::string text;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        text.append(s, static_cast<std::size_t>(n));
        if (text == "question: ")
            std::ofstream(answer_.string()).put('\n');
        return n;
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char character = traits_type::to_char_type(c);
            xsputn(&character, 1);
        }
        return traits_type::not_eof(c);
    }

private:
    fs::path answer_;
};

TEST(PipeExec, PassesOnAPartOfALineAsItComes)
{
    // A question on the line where the answer is typed: the command waits up
    // to ten seconds for the answer before it goes on.
    const testsupport::ScratchDir dir("pipe-question");
    const std::string answer = testsupport::shellQuoted((dir / "answer").string());
    Answering answering(dir / "answer");
    std::ostream out(&answering);
    helpers::Pipe pipe("printf 'question: '; for i in $(seq 300); do [ -e " + answer +
                           " ] && { echo answered; exit 0; }; sleep 0.01; done; echo unanswered",
                       "r");
    EXPECT_EQ(pipe.exec(out), 0);
    EXPECT_EQ(answering.text, "question: answered\n");
}

TEST(PipeFailures, StartFailureLeavesMinusOneAndNoOutput)
{
    // A mode that does not read starts nothing, as popen refuses an invalid one.
    helpers::Pipe pipe("echo never", "x");
    EXPECT_EQ(pipe.file, nullptr);
    EXPECT_EQ(pipe.status, -1);
    EXPECT_FALSE(pipe.statusLost()) << "nothing ran";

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
    bool lost = false;
    {
        helpers::Pipe pipe("exit 0", "r");
        std::string line;
        pipe >> line;
        status = pipe.status;
        lost = pipe.statusLost();
    }
    std::signal(SIGCHLD, previous);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(lost);

    helpers::Pipe reaped("exit 0", "r");
    reaped.exec();
    EXPECT_EQ(reaped.status, 0);
    EXPECT_FALSE(reaped.statusLost());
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

TEST(PipeProcessGroup, WithoutStopSignalHandlingTheCommandStaysInTheCallersGroup)
{
    // As in a library, whose caller's signals reach the commands as before.
    helpers::Pipe pipe("cut -d' ' -f5 /proc/$$/stat", "r");
    std::string line;
    pipe >> line;
    EXPECT_EQ(line, std::to_string(getpgrp()) + "\n");
}

// ----- The command's standard input -----------------------------------------

// The test's own standard input is `content` in a file while the guard
// lives; the former one is put back afterwards.
class StdinFromFile {
public:
    explicit StdinFromFile(const std::string& content) : file_(content), saved_(dup(STDIN_FILENO))
    {
        const helpers::Descriptor opened(open(file_.path().c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_GE(opened.get(), 0);
        EXPECT_EQ(dup2(opened.get(), STDIN_FILENO), STDIN_FILENO);
    }
    ~StdinFromFile()
    {
        if (saved_.get() >= 0)
            dup2(saved_.get(), STDIN_FILENO);
        else
            close(STDIN_FILENO);
    }
    StdinFromFile(const StdinFromFile&) = delete;
    StdinFromFile& operator=(const StdinFromFile&) = delete;

    // What the test can still read of its standard input.
    static std::string rest()
    {
        std::string text;
        char chunk[4096];
        for (ssize_t n; (n = read(STDIN_FILENO, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(n));
        return text;
    }

private:
    testsupport::ScratchFile file_;
    helpers::Descriptor saved_;
};

// A read that does not wait tells the three inputs apart: the caller's file
// gives its bytes (taken from the caller's position, as dd reads fd 0
// itself), /dev/null or a pipe whose writer has gone give an end of input
// (dd exits 0), and only an open empty pipe has nothing yet (dd fails with
// EAGAIN and exits 1). A command that waited for input would never end on the
// empty one.
const std::string readWithoutWaiting = "dd iflag=nonblock bs=65536 count=1 2>/dev/null; echo \" dd $?\"";

struct InputCase {
    const char* name;
    std::optional<helpers::Pipe::Input> input;  // none: the constructor's default
    int commands;                               // reads of the command line, one after the other
    bool empty;                                 // each sees an open empty input; else the first takes the caller's
};

void PrintTo(const InputCase& c, std::ostream* os)
{
    *os << c.name;
}

class PipeInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(PipeInput, ReachesTheCommandOrIsLeftToTheCaller)
{
    const InputCase& c = GetParam();
    std::string input;
    for (int i = 0; i < 500; ++i)
        input += "line " + std::to_string(i) + " of the caller's input\n";
    const StdinFromFile stdinFile(input);

    std::string command = readWithoutWaiting;
    std::string expected = c.empty ? " dd 1\n" : input + " dd 0\n";
    for (int i = 1; i < c.commands; ++i) {
        command += "; " + readWithoutWaiting;
        expected += c.empty ? " dd 1\n" : " dd 0\n";
    }
    std::ostringstream output;
    {
        std::optional<helpers::Pipe> pipe;
        if (c.input)
            pipe.emplace(command, "r", *c.input);
        else
            pipe.emplace(command, "r");
        std::string line;
        for (*pipe >> line; pipe->file; *pipe >> line)
            output << line;
        EXPECT_EQ(pipe->status, 0);
    }
    EXPECT_EQ(output.str(), expected);
    EXPECT_EQ(StdinFromFile::rest(), c.empty ? input : "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PipeInput,
    ::testing::Values(InputCase{"InheritedByDefault", std::nullopt, 1, false},
                      InputCase{"Inherited", helpers::Pipe::Input::inherited, 2, false},
                      InputCase{"EmptyAndStillOpen", helpers::Pipe::Input::empty, 1, true},
                      InputCase{"EmptyForEveryCommandOfTheLine", helpers::Pipe::Input::empty, 2, true}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

// The standard streams that the test process has open.
std::set<int> openStandardStreams()
{
    std::set<int> fds;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (fcntl(fd, F_GETFD) >= 0)
            fds.insert(fd);
    return fds;
}

TEST(PipeDescriptors, TheCommandGetsNoDescriptorBeyondItsStandardStreams)
{
    // A descriptor that a child would inherit: it does not close on exec.
    const helpers::Descriptor inheritable(open("/dev/null", O_RDONLY));
    ASSERT_GT(inheritable.get(), STDERR_FILENO);
    ASSERT_EQ(fcntl(inheritable.get(), F_GETFD) & FD_CLOEXEC, 0);
    // Another pipe stays open meanwhile: neither its output nor its held
    // input reaches the command.
    helpers::Pipe other("echo other", "r", helpers::Pipe::Input::empty);
    ASSERT_NE(other.file, nullptr);
    for (const auto input : {helpers::Pipe::Input::empty, helpers::Pipe::Input::inherited}) {
        // ls lists the descriptors of the shell that runs the command.
        helpers::Pipe pipe("ls /proc/$$/fd", "r", input);
        std::set<int> seen;
        std::string line;
        for (pipe >> line; pipe.file; pipe >> line)
            seen.insert(std::stoi(line));
        EXPECT_EQ(pipe.status, 0);
        std::set<int> wanted = openStandardStreams();
        wanted.insert(STDOUT_FILENO);
        if (input == helpers::Pipe::Input::empty)
            wanted.insert(STDIN_FILENO);
        EXPECT_EQ(seen, wanted) << (input == helpers::Pipe::Input::empty ? "empty input" : "inherited input");
    }
}

} // namespace
