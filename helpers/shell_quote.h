// Quoting for command lines that run through the shell.
#pragma once

#include <string>

namespace helpers {

// `text` as one word of a shell command, whatever it holds: POSIX single
// quotes, a single quote inside written as '\''. Paths come from the current
// directory and values from the environment, so "$(...)", backquotes and
// double quotes in them must reach the program as plain characters.
std::string shellQuoted(const std::string& text);

} // namespace helpers
