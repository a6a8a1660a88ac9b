// The numeric fields of statistics texts: what is taken, what is refused.
#include "stats/checked_number.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using stats::toCount;
using stats::toDouble;
using stats::toNumber;
using stats::toUnsigned;

// toUnsigned takes leading zeros and the whole range up to 2^64 - 1.
TEST(CheckedNumber, Unsigned)
{
    EXPECT_EQ(toUnsigned("0"), 0ul);
    EXPECT_EQ(toUnsigned("007"), 7ul);
    EXPECT_EQ(toUnsigned("18446744073709551615"), 18446744073709551615ul);
    // One past the largest value, an empty text, either sign (even "+") and trailing blanks or
    // letters are all refused with bad_lexical_cast.
    for (const char* bad : {"18446744073709551616", "", "-1", "+1", "1 ", "1a"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(toUnsigned(bad), boost::bad_lexical_cast);
    }
}

// taken says whether toNumber must accept the text; value is checked only when it does.
struct Case {
    const char* text;
    bool taken;
    double value;
};

TEST(CheckedNumber, NumbersAndCounts)
{
    // Exponents are accepted and an underflow such as 1e-999 is taken as 0. Not-a-number, infinity
    // in either case or sign, an overflow to infinity, a second point, a bare "e", a comma and the
    // empty text are refused.
    const std::vector<Case> numbers = {
        {"1.5e6", true, 1.5e6}, {"-2.25", true, -2.25}, {"0", true, 0}, {"1e-999", true, 0},
        {"NAN", false, 0},      {"INF", false, 0},      {"-inf", false, 0}, {"1e999", false, 0},
        {"1.2.3", false, 0},    {"1e", false, 0},       {"1,5", false, 0},  {"", false, 0},
    };
    for (const Case& c : numbers) {
        SCOPED_TRACE(c.text);
        if (c.taken)
            EXPECT_EQ(toNumber(c.text), c.value);
        else
            EXPECT_THROW(toNumber(c.text), boost::bad_lexical_cast);
    }
}

// Counts are whole numbers: the fraction dropped, every digit kept up to the
// largest count, 2^64 - 1.
TEST(CheckedNumber, Counts)
{
    struct CountCase {
        const char* text;
        // An empty optional means toCount must throw.
        std::optional<unsigned long> value;
    };
    // "12.7" and "12." drop the fraction. 2^53 + 1 keeps its last digit even with leading zeros
    // and ".0", so plain digits are not read through a double. "1.8446744073709550e19" gives
    // 18446744073709549568, the double value of its exponent form. "-0" is taken as 0, but any
    // other negative value throws, even -0.5. 2^64 throws with or without a fraction.
    const CountCase counts[] = {
        {"12.7", 12},
        {"0.5", 0},
        {"123", 123},
        {"18446744073709551615", 18446744073709551615ul},
        {"18446744073709551615.99", 18446744073709551615ul},
        {"9007199254740993", 9007199254740993ul},
        {"0009007199254740993.0", 9007199254740993ul},
        {"1.5e3", 1500},
        {"1.8446744073709550e19", 18446744073709549568ul},
        {"-0", 0},
        {"-1", std::nullopt},
        {"-0.5", std::nullopt},
        {"1e30", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"18446744073709551616.0", std::nullopt},
        {"12.", 12},
        {"1 2", std::nullopt},
        {"NAN", std::nullopt},
        {"", std::nullopt},
    };
    for (const CountCase& c : counts) {
        SCOPED_TRACE(c.text);
        if (c.value)
            EXPECT_EQ(toCount(c.text), *c.value);
        else
            EXPECT_THROW(toCount(c.text), boost::bad_lexical_cast);
    }
}

// The quick conversion of plain decimals gives the lexical cast's value to
// the last bit, and anything else is the lexical cast's own answer.
TEST(CheckedNumber, AgreesWithTheLexicalCast)
{
    // A fixed seed, so a failing text is the same on every run.
    std::mt19937_64 random(7);
    const char* const alphabet = "0123456789.eE+-";
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        // Even rounds build well-formed decimals; odd rounds build 1 to 8 random characters of the
        // number alphabet, most of them malformed.
        if (round % 2 == 0) {
            // A plain decimal: digits, maybe a fraction, maybe an exponent.
            if (random() % 4 == 0)
                text += '-';
            // A modulus of 2^k with random k in 0..63 gives integers of every length up to 2^63.
            // The exponent, from -350 to 349, reaches both underflow and overflow.
            text += std::to_string(random() % (1ull << (random() % 64)));
            if (random() % 2)
                text += "." + std::to_string(random() % 1000000007);
            if (random() % 3 == 0)
                text += (random() % 2 ? "e" : "E") + std::to_string(static_cast<int>(random() % 700) - 350);
        } else {
            const std::size_t length = 1 + random() % 8;
            for (std::size_t i = 0; i < length; ++i)
                text += alphabet[random() % std::strlen(alphabet)];
        }
        SCOPED_TRACE(text);
        double expected = 0;
        bool taken = true;
        try {
            expected = boost::lexical_cast<double>(text);
        } catch (const boost::bad_lexical_cast&) {
            taken = false;
        }
        if (!taken) {
            EXPECT_THROW(toDouble(text), boost::bad_lexical_cast);
        } else {
            const double actual = toDouble(text);
            // The bits are compared rather than the values, so 0 and -0, or two doubles one bit
            // apart, count as different.
            EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << actual << " " << expected;
        }
        // The first failure ends the test instead of repeating over 200000 rounds.
        if (HasFailure())
            return;
    }
}

} // namespace
