// The lines of a text stream, read one at a time with a bound on their
// length, and the short quotation of a line that a message about it shows.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

namespace helpers {

class LineReader {
public:
    enum class Outcome {
        line,       // a line was read
        end,        // the stream has no more lines
        tooLong,    // the line goes on past the bound; nothing more is read
        unreadable, // the stream failed to read (a folder, no memory left)
    };

    // Reads from `in`, which must outlive the reader. A line may hold up to
    // `maxLength` characters before its line end: of an endless line no more
    // than that and one piece of 4 KiB is read.
    LineReader(std::istream& in, std::size_t maxLength);

    // The next line, without its line end, into `line`.
    Outcome next(std::string& line);

    // The number of the line last read, refused or failed, counting from 1.
    unsigned long number() const { return number_; }

    // Whether the line last read ended with a line end: only the last line of
    // a stream may lack one.
    bool ended() const { return ended_; }

private:
    std::istream& in_;
    std::size_t maxLength_;
    unsigned long number_ = 0;
    bool ended_ = false;
};

// The start of `line` between double quotes: at most `length` characters,
// followed by "..." after the closing quote when the line is longer.
std::string quotedExcerpt(std::string_view line, std::size_t length = 200);

} // namespace helpers
