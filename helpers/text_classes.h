// The character classes of the readers' regular expressions under the "C"
// locale, for the scans that decide a line's shape before (or instead of) an
// expression: "\s", "\d", "[[:alpha:]_]", "\w" and "[+-eE\d\.]" (the range
// from '+' to 'e' holds the digits, the point and 'E' already); and the walk
// over the whitespace-separated words of a line.
#pragma once

#include <cstddef>
#include <string_view>

namespace helpers {
namespace text {

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool isWordChar(char c)
{
    return isNameChar(c) || isDigit(c);
}

inline bool isNumberChar(char c)
{
    return c >= '+' && c <= 'e';
}

// Walks the whitespace-separated words of a line.
class Words {
public:
    explicit Words(std::string_view line)
        : line_(line)
    {
        skipSpace();
    }

    bool atEnd() const { return position_ == line_.size(); }

    std::string_view next()
    {
        const std::size_t start = position_;
        while (position_ < line_.size() && !isSpace(line_[position_]))
            ++position_;
        const std::string_view word = line_.substr(start, position_ - start);
        skipSpace();
        return word;
    }

    // The character at the start of the next word.
    char peek() const { return line_[position_]; }

private:
    void skipSpace()
    {
        while (position_ < line_.size() && isSpace(line_[position_]))
            ++position_;
    }

    std::string_view line_;
    std::size_t position_ = 0;
};

} // namespace text
} // namespace helpers
