// The rows of the Communication Activity section: an MPI function name, then
// the volume, the calls and, in the long form, four timing columns.
//
// The letters A to Z, a to e and the underscore belong both to a name and to
// a number field, and the name may run straight into the volume, so read
// naively ("([[:alpha:]_]+)\s*([+-eE\d\.]+)...") a long run of such letters
// can be split between the two at every place, and a row that fails further
// on is retried at each of them: matching time grows with the square of the
// line. Only two places can ever succeed: the end of the run of name
// characters, or one character before it. A volume that starts inside the
// run takes the rest of the run and what follows up to the next blank; if it
// fits starting anywhere in the run, it fits starting at the run's last
// character, with the same fields after it. The lookahead after the name
// admits exactly those two places, in the same order, so the expressions
// accept the same lines with the same captures as the naive ones, in linear
// time.
#pragma once

namespace stats {
namespace native {

inline constexpr const char* activityShortRow =
    R"(^\s*([[:alpha:]_]+)(?=[[:alpha:]_]?(?![[:alpha:]_]))\s*([+-eE\d\.]+)\s+([+-eE\d\.]+).*)";

inline constexpr const char* activityLongRow =
    R"(^\s*([[:alpha:]_]+)(?=[[:alpha:]_]?(?![[:alpha:]_]))\s*([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+))"
    R"(\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)";

} // namespace native
} // namespace stats
