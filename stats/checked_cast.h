// Checked conversions of the number fields that the statistics readers
// capture. A reader's field patterns let through text that is not a usable
// measurement ("NAN", "INF", "-1", "1e30" as a count); each conversion below
// raises boost::bad_lexical_cast for such text, as for text that is not a
// number at all.
#pragma once

#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>
#include <boost/throw_exception.hpp>

#include <cmath>
#include <string>
#include <typeinfo>

namespace stats {

[[noreturn]] inline void malformed(const std::type_info& target)
{
    boost::throw_exception(boost::bad_lexical_cast(typeid(std::string), target));
}

// A volume, time, cost, lifetime or share. The field's pattern lets "NAN" and
// "INF" through; neither is a measurement.
inline double toNumber(const boost::ssub_match& field)
{
    const double value = boost::lexical_cast<double>(field.str());
    if (!std::isfinite(value)) {
        malformed(typeid(double));
    }
    return value;
}

// A number of calls or transfers, written as a floating-point value whose
// fraction is dropped. Values outside the unsigned range would make the
// conversion undefined, so they count as malformed.
inline unsigned long toCount(const boost::ssub_match& field)
{
    const double value = boost::lexical_cast<double>(field.str());
    constexpr double limit = 18446744073709551616.0; // 2^64
    if (!(value >= 0 && value < limit)) {
        malformed(typeid(unsigned long));
    }
    return static_cast<unsigned long>(value);
}

} // namespace stats
