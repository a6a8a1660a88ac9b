// Cheap recognition of the lines of a native statistics text.
//
// The reader's regular expressions define what each line is. The functions
// here answer the same question faster for the lines that make up nearly all
// of a real file, and say so where they cannot tell: the reader then asks the
// expression itself. Each answer is one the expression would give:
// - a title, an empty line or a function name line is recognised exactly
//   (these expressions have one way only of matching a line);
// - a row led by a name is recognised exactly, with the fields the
//   expression would capture;
// - any other row is "NoMatch" when a condition that every matching line
//   meets fails, "Match" with the fields the expression would capture when
//   the line is a plain row (leading blanks, then whitespace-separated fields
//   each made only of the characters its capture admits), "Unknown" else.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace stats {
namespace native {
namespace scan {

// The captures of one row, in the expression's order.
using Fields = std::array<std::string_view, 11>;

enum class Scan { NoMatch, Match, Unknown };

// How a row expression is built: an optional leading MPI function name
// ("([[:alpha:]_]+)\s*"), then `digitFields` captures "(\d+)" and
// `numberFields` captures "([+-eE\d\.]+)", all separated by "\s+", then ".*".
struct RowShape {
    bool leadingName;
    unsigned digitFields;
    unsigned numberFields;
};

// "^\s*$".
bool isBlank(std::string_view line);

// "^\s*([[:alpha:]_]+)\s*$": true with the name when the line is one.
bool isFunctionName(std::string_view line, std::string_view& name);

// A title: the given words separated by "\s+", with optional white space
// before and after ("^\s*Data\s+Transfers\s*" is {"Data", "Transfers"}).
bool isTitle(std::string_view line, std::initializer_list<std::string_view> words);

// A row of the given shape.
Scan scanRow(std::string_view line, const RowShape& shape, Fields& fields);

// "^\s*(\d+)\s*-->\s*(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*".
Scan scanTransferRow(std::string_view line, Fields& fields);

// "^\s*~~~~\s*Process\s*(\d+)\s*of\s*(\d+)\s*on\s+node\s+([-\w\.]+)\s+lifetime\s*=\s*([+-eE\d\.]+).*"
Scan scanRankHeader(std::string_view line, Fields& fields);

// "^\s*Context\s*(\d+):\s*size\s*=\s*(\d+)\s*state\s*=\s*(\w+)\s*kind\s*=\s*(\w+).*"
Scan scanContextOpen(std::string_view line, Fields& fields);

// "^\s*Context\s*(\d+):\s*end.*", recognised exactly.
bool isContextEnd(std::string_view line);

} // namespace scan
} // namespace native
} // namespace stats
