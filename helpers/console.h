// Console and argument utilities used around the tuner's runs: a text
// progress bar, the re-joining of quoted command-line arguments, a substring
// replacement and the separator line that frames printed blocks.
#pragma once

#include <cstdint>
#include <string>

namespace helpers {

// Size in bytes of each buffer handed to cmd_args_prepare.
constexpr unsigned long cmd_arg_max = 4096;

// 80 "~" characters.
extern const std::string log_block_separator;

// A progress bar drawn on std::cout. When `message` is set, the next drawing
// shows the percentage and the message instead of the bar, then clears it.
class AsciiProgress {
public:
    AsciiProgress(unsigned long total, unsigned long width);

    // Advances by n steps (never past the total) and draws.
    void operator+=(unsigned long n);
    void show();

private:
    unsigned long total;
    unsigned long current = 0;

public:
    std::string message;

private:
    unsigned long width;

    unsigned long percent() const;
    void showBar();
    void showMessage();
};

// Re-joins arguments that double quotes hold together although they arrived
// as separate words, and copies the results into the caller's buffers (one
// per argument, each cmd_arg_max bytes). Throws std::length_error, before
// writing anything, when a result would not fit its buffer.
void cmd_args_prepare(int argc, char** argv, int* count, char*** buffers);

// Replaces every occurrence of `from` in `text` by `to`; text inserted by a
// replacement is not searched again. An empty `from` changes nothing.
// Returns the number of replacements.
std::uint64_t replaceSubStr(std::string& text, const std::string& from, const std::string& to);

}  // namespace helpers
