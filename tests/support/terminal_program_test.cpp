// What a program on a terminal of its own showed reaches the test whole,
// also what it wrote right before its end.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "tests/support/terminal_program.h"

namespace {

TEST(TerminalProgram, FinishReadsWhatTheProgramWroteBeforeItEnded)
{
    // Less than the terminal holds unread, so that the program ends.
    const std::string text(1000, 'x');
    testsupport::TerminalProgram program({"/usr/bin/printf", text}, testsupport::RunOptions{});
    ASSERT_GT(program.pid(), 0);
    // The program has ended, not reaped yet, before finish() reads anything.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(program.pid()), &info, WEXITED | WNOWAIT), 0);

    const testsupport::ProgramResult result = program.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.size(), text.size());
    EXPECT_EQ(result.out, text);
}

}  // namespace
