#pragma once
// Runs a program the way a user would start it and keeps everything it left
// behind: its standard output, its standard error and its exit status.
#include <boost/filesystem/path.hpp>

#include "helpers/shell_quote.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ProgramResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status; -1 when it did not start or did not exit normally

    // The lines of `out`, each with its "\n" (also the last when it had none).
    std::vector<std::string> outLines() const;
};

struct RunOptions {
    // Variables added to the caller's environment, replacing any of that name.
    std::vector<std::pair<std::string, std::string>> set;
    // Variables of the caller's environment left out; a name ending in '*'
    // leaves out every variable that starts with what comes before the '*'.
    std::vector<std::string> unset;
    // Working directory of the program; empty: the caller's.
    boost::filesystem::path dir;
};

// `args[0]` is the program: a path, or a name looked up in the caller's PATH.
ProgramResult runProgram(const std::vector<std::string>& args, const RunOptions& options = {});

// `command` run by /bin/sh.
ProgramResult runShell(const std::string& command, const RunOptions& options = {});

// The path of the built orvane_app.
std::string orvaneAppPath();

// The built orvane_app with these arguments.
ProgramResult runOrvaneApp(const std::vector<std::string>& args, const RunOptions& options = {});

// Copies the named stand-in scripts of tests/data/tuner/standins into `bin`
// (created when missing); returns the caller's PATH with `bin` first.
std::string pathWithStandIns(const boost::filesystem::path& bin, const std::vector<std::string>& scripts);

// `text` as one word of a shell command (the product's own quoting).
using helpers::shellQuoted;

// Every run of orvane_app ends with "Done. Elapsed time: " and the timer's
// report on a line of its own. Checks that line (a failed expectation when
// it is missing or malformed) and returns what was printed before it.
std::string beforeFinalLine(const std::string& out);

}  // namespace testsupport
