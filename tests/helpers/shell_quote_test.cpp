// Shell quoting and the split of a command line into the shell's words,
// checked against the shell itself.
#include "helpers/shell_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

using Words = std::vector<std::string>;

// The words /bin/sh hands a program for `words`, as printf sees them.
std::string shellSplit(const std::string& words)
{
    const testsupport::ProgramResult result = testsupport::runShell("printf '<%s>' " + words);
    EXPECT_EQ(result.status, 0) << words;
    return result.out;
}

std::string bracketed(const Words& words)
{
    std::string text;
    for (const std::string& word : words)
        text += "<" + word + ">";
    return text;
}

TEST(ShellWords, SplitAndUnquoteAsTheShellDoes)
{
    const std::string cases[] = {
        "mpiexec.hydra  -n\t4 ./app",
        "-f 'my hosts.txt' ./app",
        "-genv KMQ_FABRIC \"shm dapl\" app",
        "a\\ b c\\'d",
        "\"a\\\"b\\\\c\\d\\$e\"",
        "'it'\\''s' 'a\\b' '\"'",
        "x\"y\"'z'w",
        "'' \"\" a",
        "a\\\nb c \\\n d \"e\\\nf\"",
        "a b\\",
    };
    for (const std::string& command : cases) {
        SCOPED_TRACE(command);
        EXPECT_EQ(bracketed(helpers::shellWords(command)), shellSplit(command));
    }
}

// Where the shell would end the command, or refuse it.
TEST(ShellWords, ALineEndSeparatesWordsAndAnOpenQuoteRunsToTheEnd)
{
    EXPECT_EQ(helpers::shellWords("mpirun\n-n\n2"), (Words{"mpirun", "-n", "2"}));
    EXPECT_EQ(helpers::shellWords("a 'b  c"), (Words{"a", "b  c"}));
    EXPECT_EQ(helpers::shellWords("a \"b \\\" c\\"), (Words{"a", "b \" c\\"}));
    EXPECT_EQ(helpers::shellWords(" \t\n"), Words{});
}

TEST(ShellQuoted, AnyTextIsOneWordThatReadsBackUnchanged)
{
    const std::string text = "it's \"q\" $(touch x) `touch z`; touch w \\ \n~ *";
    EXPECT_EQ(shellSplit(helpers::shellQuoted(text)), "<" + text + ">");
    EXPECT_EQ(helpers::shellWords(helpers::shellQuoted(text)), Words{text});
}

} // namespace
