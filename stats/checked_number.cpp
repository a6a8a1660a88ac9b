#include "stats/checked_number.h"

#include <boost/lexical_cast.hpp>
#include <boost/throw_exception.hpp>

#include <charconv>
#include <cmath>
#include <string>
#include <typeinfo>

namespace stats {

namespace {

[[noreturn]] void malformed(const std::type_info& target)
{
    boost::throw_exception(boost::bad_lexical_cast(typeid(std::string), target));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Skips the digits from `at`; returns how many there were.
std::size_t digitsFrom(std::string_view text, std::size_t& at)
{
    const std::size_t start = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at - start;
}

// Skips "\d+(\.\d+)?" from `at`: digits, maybe a fraction. False when the
// text there is not so.
bool skipDigitsAndFraction(std::string_view text, std::size_t& at)
{
    if (digitsFrom(text, at) == 0)
        return false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (digitsFrom(text, at) == 0)
            return false;
    }
    return true;
}

// "\d+(\.\d+)?" as the whole text.
bool isDigitsAndFraction(std::string_view text)
{
    std::size_t at = 0;
    return skipDigitsAndFraction(text, at) && at == text.size();
}

// "-?\d+(\.\d+)?([eE][+-]?\d+)?": the numbers a statistics file holds. For
// these the lexical cast and std::from_chars agree (both round correctly);
// anything else takes the lexical cast itself.
bool isPlainDecimal(std::string_view text)
{
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-')
        ++at;
    if (!skipDigitsAndFraction(text, at))
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (digitsFrom(text, at) == 0)
            return false;
    }
    return at == text.size();
}

} // namespace

unsigned long toUnsigned(std::string_view field)
{
    unsigned long value = 0;
    const char* end = field.data() + field.size();
    const auto result = std::from_chars(field.data(), end, value);
    if (field.empty() || result.ec != std::errc() || result.ptr != end)
        malformed(typeid(unsigned long));
    return value;
}

double toDouble(std::string_view field)
{
    if (isPlainDecimal(field)) {
        double value = 0;
        const char* end = field.data() + field.size();
        const auto result = std::from_chars(field.data(), end, value);
        // Out of range (overflow, underflow) goes the lexical cast's way.
        if (result.ec == std::errc() && result.ptr == end)
            return value;
    }
    return boost::lexical_cast<double>(std::string(field));
}

double toNumber(std::string_view field)
{
    const double value = toDouble(field);
    if (!std::isfinite(value))
        malformed(typeid(double));
    return value;
}

unsigned long toCount(std::string_view field)
{
    // Digits, maybe with a fraction: the whole part is read as a whole
    // number, exact up to 2^64 - 1 (through a double, counts above 2^53 would
    // lose their last digits and 2^64 - 1 would round up to 2^64).
    if (isDigitsAndFraction(field))
        return toUnsigned(field.substr(0, field.find('.')));
    const double value = toDouble(field);
    constexpr double limit = 18446744073709551616.0; // 2^64
    if (!(value >= 0 && value < limit))
        malformed(typeid(unsigned long));
    return static_cast<unsigned long>(value);
}

} // namespace stats
