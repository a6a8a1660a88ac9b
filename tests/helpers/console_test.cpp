/*
 * Tests the text progress bar drawn on standard output, the rejoining of quoted command-line
 * pieces into fixed-size buffers, and in-place substring replacement. Each take() yields only what
 * std::cout received since the previous take().
 */
#include "helpers/console.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/scoped.h"

namespace {

using testsupport::CoutCapture;

// Expected drawing of one step: a carriage return, `hashes` marks padded with blanks to `width`,
// then the percent text as given; `hashes` must not exceed `width`.
std::string bar(unsigned long hashes, unsigned long width, const std::string& percent)
{
    return "\r[" + std::string(hashes, '#') + std::string(width - hashes, ' ') + "] " + percent + "%";
}

TEST(AsciiProgress, DrawsBarAndPercentPerStep)
{
    CoutCapture cout;
    // Marks are steps done over total times width, rounded down: 1 of 4 at width 72 gives 18, and
    // 3 of 4 gives 54. The percent is right-aligned in three characters.
    helpers::AsciiProgress quarters(4, 72);
    quarters += 1;
    EXPECT_EQ(cout.take(), bar(18, 72, " 25"));
    quarters += 2;
    EXPECT_EQ(cout.take(), bar(54, 72, " 75"));
    quarters += 5;  // clamped to the total; the last step ends the line
    EXPECT_EQ(cout.take(), bar(72, 72, "100") + "\n");

    helpers::AsciiProgress thirds(3, 72);
    thirds += 1;
    // Thirds give 24 and 48 marks with 33 and 66 percent, so the percent is truncated, not
    // rounded.
    EXPECT_EQ(cout.take(), bar(24, 72, " 33"));
    thirds += 1;
    EXPECT_EQ(cout.take(), bar(48, 72, " 66"));

    helpers::AsciiProgress twentieths(20, 10);
    twentieths += 1;
    EXPECT_EQ(cout.take(), bar(0, 10, "  5"));
}

TEST(AsciiProgress, MessageReplacesOneDrawing)
{
    CoutCapture cout;
    helpers::AsciiProgress progress(4, 72);
    progress.message = "first run";
    progress += 1;  // nothing written yet: no carriage return
    // The message takes the bar's place for one drawing and is then cleared, so the next step
    // draws a bar again.
    EXPECT_EQ(cout.take(), "[ 25%] first run");
    EXPECT_TRUE(progress.message.empty());

    progress += 1;
    EXPECT_EQ(cout.take(), bar(36, 72, " 50"));

    progress.message = "last run";
    progress += 2;  // no line end, also at the last step
    EXPECT_EQ(cout.take(), "\r[100%] last run");
}

TEST(AsciiProgress, WithoutStepsDrawsACompleteBar)
{
    CoutCapture cout;
    helpers::AsciiProgress empty(0, 8);
    // With no steps at all, any step draws a full bar and ends the line.
    empty += 1;
    EXPECT_EQ(cout.take(), bar(8, 8, "100") + "\n");
    empty.message = "nothing to do";
    empty.show();
    EXPECT_EQ(cout.take(), "\r[100%] nothing to do");
}

// Runs cmd_args_prepare on zero-terminated copies of `args` and reads the first `count` results as
// strings from buffers of cmd_arg_max bytes each.
std::vector<std::string> prepare(const std::vector<std::string>& args)
{
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    for (const std::string& a : args) {
        storage.emplace_back(a.begin(), a.end());
        storage.back().push_back('\0');
        argv.push_back(storage.back().data());
    }
    // Buffers exactly as large as promised, so that the sanitizer sees any
    // write past one.
    std::vector<std::vector<char>> buffers(args.size(), std::vector<char>(helpers::cmd_arg_max, 'x'));
    std::vector<char*> pointers;
    for (auto& b : buffers)
        pointers.push_back(b.data());
    char** results = pointers.data();
    // Above any count the cases can give, so a count left unwritten fails the check below.
    int count = 99;
    helpers::cmd_args_prepare(static_cast<int>(argv.size()), argv.data(), &count, &results);
    EXPECT_LE(count, static_cast<int>(args.size()));
    return std::vector<std::string>(pointers.begin(), pointers.begin() + count);
}

TEST(CmdArgsPrepare, RejoinsQuotedGroups)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> expected;
    };
    // Pieces of a quoted group are joined with a blank before each, so "mpirun, -n, 2" gives "
    // mpirun -n 2"; a single quoted piece only loses its quotes.
    const Case cases[] = {
        {{"prog", "-a", "x", ""}, {"prog", "-a", "x", ""}},
        {{"prog", "\"one word\""}, {"prog", "one word"}},
        {{"prog", "-a", "\"mpirun", "-n", "2\"", "-t", "3"}, {"prog", "-a", " mpirun -n 2", "-t", "3"}},
        // A leading quote inside an open group stays.
        {{"prog", "\"a", "\"b\""}, {"prog", " a \"b"}},
        // A closing piece that is only a quote leaves a trailing blank.
        {{"prog", "\"a", "\""}, {"prog", " a "}},
        // A lone quote opens a group with an empty first piece.
        {{"prog", "\"", "x\""}, {"prog", "  x"}},
        {{"prog", "\"\""}, {"prog", ""}},
        // Malformed input is passed on as the original arguments.
        {{"prog", "\"a", "b", "-t"}, {"prog", "\"a", "b", "-t"}},
        {{"prog", "x", "\""}, {"prog", "x", "\""}},
        {{"prog", "a\"", "b"}, {"prog", "a\"", "b"}},
        {{"prog", "a\"", "\"b", "c\""}, {"prog", "a\"", " b c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(prepare(c.args), c.expected);
    }
}

TEST(CmdArgsPrepare, RefusesResultsThatDoNotFitABuffer)
{
    // cmd_arg_max - 1 characters fit, leaving room for the terminating zero; quotes stripped from
    // a group don't count toward the size.
    const std::string longest(helpers::cmd_arg_max - 1, 'a');
    EXPECT_EQ(prepare({"prog", longest}), (std::vector<std::string>{"prog", longest}));

    EXPECT_THROW(prepare({"prog", longest + "a"}), std::length_error);
    EXPECT_EQ(prepare({"prog", "\"" + longest + "\""}), (std::vector<std::string>{"prog", longest}));
    EXPECT_THROW(prepare({"prog", "\"" + longest + "a\""}), std::length_error);
    // Each piece fits, the joined group does not.
    const std::string half(helpers::cmd_arg_max / 2, 'b');
    EXPECT_THROW(prepare({"prog", "\"" + half, half + "\""}), std::length_error);
}

TEST(ReplaceSubStr, ReplacesWithoutSearchingInsertedText)
{
    struct Case {
        std::string text, from, to, expected;
        std::uint64_t count;
    };
    const Case cases[] = {
        {"aaaa", "aa", "a", "aa", 2},
        {"a", "a", "aa", "aa", 1},
        {"-genv X 1 -genv Y 2", "-genv", "-env", "-env X 1 -env Y 2", 2},
        {"abc", "d", "x", "abc", 0},
        {"abc", "", "x", "abc", 0},
        {"", "", "", "", 0},
    };
    // Taken by copy because replaceSubStr edits the text in place.
    for (Case c : cases) {
        SCOPED_TRACE(c.text + " / " + c.from + " / " + c.to);
        EXPECT_EQ(helpers::replaceSubStr(c.text, c.from, c.to), c.count);
        EXPECT_EQ(c.text, c.expected);
    }
}

}  // namespace
