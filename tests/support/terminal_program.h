#pragma once
// Runs a program on a terminal of its own, as a user at a terminal starts it:
// a pseudo-terminal whose session the program leads, with the program's group
// in its foreground. The test reads the screen, types, and hangs up.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "helpers/descriptors.h"
#include "tests/support/program_run.h"

namespace testsupport {

class TerminalProgram {
public:
    // `args[0]` is the program's path. With `inputFromTerminal` false the
    // program's standard input is /dev/null (its output still goes to the
    // terminal, which stays its controlling terminal).
    TerminalProgram(const std::vector<std::string>& args, const RunOptions& options, bool inputFromTerminal = true);
    // A program not finished yet is killed and waited for.
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    // -1 when it did not start.
    pid_t pid() const { return pid_; }

    // Reads the screen until `text` is on it, at most for `timeout`; returns
    // whether it came.
    bool awaitScreen(const std::string& text, std::chrono::milliseconds timeout);
    // Everything shown so far.
    const std::string& screen() const { return screen_; }

    // Keys typed on the terminal (the terminal's own keys too: "\x03" is Ctrl-C).
    void type(const std::string& keys);
    // Closes the terminal, as a lost connection or a closed window does.
    void hangUp();

    // Reads what is still shown, then waits for the program's end.
    ProgramResult finish();

private:
    // Reads what the terminal has within `timeout`; false once it is closed.
    bool readScreen(std::chrono::milliseconds timeout);
    // Reads what the terminal holds, without waiting for more.
    void drainScreen();

    helpers::Descriptor master_;
    pid_t pid_ = -1;
    std::string screen_;
};

}  // namespace testsupport
