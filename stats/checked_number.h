// Conversions of the numeric fields of statistics texts. Each accepts only a
// field that is entirely a number and raises boost::bad_lexical_cast
// otherwise, as Boost's lexical cast does; plain decimal numbers are
// converted without streams.
#pragma once

#include <string_view>

namespace stats {

// A field of digits: a rank id, destination, context or size. Beyond 64 bits
// it is malformed.
unsigned long toUnsigned(std::string_view field);

// Any number the lexical cast takes, "nan" and "inf" among them.
double toDouble(std::string_view field);

// A measurement: a volume, time, cost, share or lifetime. "NAN" and "INF"
// are no measurement, so they are malformed here.
double toNumber(std::string_view field);

// A number of calls or transfers, written as a floating-point value whose
// fraction is dropped. Digits with or without a fraction are read exactly
// (their whole part as a whole number); other forms, with an exponent or a
// sign, go through a double. Negative values, values of 2^64 or more and
// values that are not a number would make the conversion undefined:
// malformed.
unsigned long toCount(std::string_view field);

} // namespace stats
