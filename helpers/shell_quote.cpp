/*
 * Splits a command line into words and quotes single words for the shell. shellQuoted wraps any
 * text in single quotes. shellWords walks the line once and hands each quote or backslash to a
 * reader; the reader appends what the quoting keeps to the current word and returns the position
 * to go on from.
 */
#include "helpers/shell_quote.h"

#include <string_view>

namespace helpers {

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        // Nothing escapes inside single quotes, so a quote is written as close, escaped quote,
        // reopen: "it's" becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

namespace {

bool isWordBreak(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Each reader below starts at the character after its opening one, appends
// what the quoting keeps to `word` and returns where the reading goes on.

std::size_t readSingleQuoted(const std::string& command, std::size_t at, std::string& word)
{
    const std::size_t close = command.find('\'', at);
    const std::size_t end = close == std::string::npos ? command.size() : close;
    word.append(command, at, end - at);
    // An unclosed quote returns the end, which stops the caller's loop; otherwise reading goes on
    // past the closing quote.
    return end == command.size() ? end : end + 1;
}

std::size_t readEscaped(const std::string& command, std::size_t at, std::string& word)
{
    // A backslash that ends the command line stays itself.
    if (at == command.size()) {
        word += '\\';
        return at;
    }
    // A backslash before a line end keeps neither character, which joins the lines.
    if (command[at] != '\n')
        word += command[at];
    return at + 1;
}

std::size_t readDoubleQuoted(const std::string& command, std::size_t at, std::string& word)
{
    while (at < command.size() && command[at] != '"') {
        const char c = command[at];
        // The bound check leaves a backslash that ends the text inside double quotes as itself.
        const bool escapes = c == '\\' && at + 1 < command.size() &&
                             std::string_view("$`\"\\\n").find(command[at + 1]) != std::string_view::npos;
        if (escapes)
            at = readEscaped(command, at + 1, word);
        else
            word += command[at++];
    }
    return at == command.size() ? at : at + 1;
}

} // namespace

std::vector<std::string> shellWords(const std::string& command)
{
    std::vector<std::string> words;
    std::string word;
    // Tracks whether a word began, so '' yields an empty word while a run of blanks yields none.
    bool inWord = false;
    for (std::size_t at = 0; at < command.size();) {
        const char c = command[at];
        if (isWordBreak(c)) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
            ++at;
            continue;
        }
        // A joined line end starts no word.
        if (c == '\\' && at + 1 < command.size() && command[at + 1] == '\n') {
            at += 2;
            continue;
        }
        inWord = true;
        if (c == '\'')
            at = readSingleQuoted(command, at + 1, word);
        else if (c == '"')
            at = readDoubleQuoted(command, at + 1, word);
        else if (c == '\\')
            at = readEscaped(command, at + 1, word);
        else
            word += command[at++];
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

} // namespace helpers
