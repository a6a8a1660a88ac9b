// The character classes of the readers' regular expressions under the "C"
// locale, for the scans that decide a line's shape before (or instead of) an
// expression: "\s", "\d", "[[:alpha:]_]" and "[+-eE\d\.]" (the range from
// '+' to 'e' holds the digits, the point and 'E' already).
#pragma once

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

inline bool isNumberChar(char c)
{
    return c >= '+' && c <= 'e';
}

} // namespace text
} // namespace helpers
