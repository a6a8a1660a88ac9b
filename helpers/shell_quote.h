// Quoting for command lines that run through the shell, and the words such a
// command line is split into.
#pragma once

#include <string>
#include <vector>

namespace helpers {

// `text` as one word of a shell command, whatever it holds: POSIX single
// quotes, a single quote inside written as '\''. Paths come from the current
// directory and values from the environment, so "$(...)", backquotes and
// double quotes in them must reach the program as plain characters.
std::string shellQuoted(const std::string& text);

// The words of a command line as the shell splits them, with its quoting
// removed: blanks, tabs and line ends outside quotes separate words (a line
// end does not end the command here, as it would in the shell); single
// quotes keep everything up to the next one; a backslash keeps the next
// character (inside double quotes only '$', '`', '"' and '\', else it stays
// itself); a backslash before a line end joins the lines. Nothing is
// expanded (variables, "~", patterns), and operators such as ';' or '>' stay
// inside their words. A quote left open runs to the end.
std::vector<std::string> shellWords(const std::string& command);

} // namespace helpers
