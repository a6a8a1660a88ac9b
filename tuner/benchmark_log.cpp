#include "tuner/benchmark_log.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <limits>
#include <string_view>

#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include "helpers/text_classes.h"
#include "tuner/knowledge_base.h"

namespace {

using helpers::text::isDigit;
using helpers::text::isSpace;

constexpr double noTime = std::numeric_limits<double>::max();

// A result row of the benchmark: Barrier rows hold the repetitions and three
// times, every other row the message length, the repetitions and three times.
// The last time is the one compared.
const boost::regex& resultRow(bool barrier)
{
    static const boost::regex barrierRow("^\\t*\\s*(\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\n*");
    static const boost::regex otherRow(
        "^\\s*(\\d+)\\s*(\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\n*");
    return barrier ? barrierRow : otherRow;
}

// Whether the text between two points of a row (or before the first) can be
// `fields` numbers of digits with optional white space between them: digits
// at both ends, at most `fields` words, and at least `fields` digits to share
// out among them.
bool holdsFields(std::string_view text, unsigned fields)
{
    if (text.empty() || !isDigit(text.front()) || !isDigit(text.back()))
        return false;
    unsigned words = 1;
    std::size_t digits = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (isDigit(text[at])) {
            ++digits;
        } else if (!isSpace(text[at])) {
            return false;
        } else if (!isSpace(text[at - 1])) {
            ++words;
        }
    }
    return words <= fields && digits >= fields;
}

// Exactly the lines that the row expression matches, decided in one pass.
// The expression itself, with no blank needed between its fields, tries
// every split of a run of digits before it gives up on a line: a line of a
// few hundred digits exceeds Boost's bound, so only lines of the right shape
// are handed to it. After leading white space and before trailing line
// feeds: the whole numbers and the first time's integer part, the first
// time's fraction and the second's integer part, the same for the second and
// third time, and the third time's fraction.
bool hasRowShape(std::string_view line, unsigned wholeNumbers)
{
    while (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    while (!line.empty() && isSpace(line.front()))
        line.remove_prefix(1);
    std::array<std::string_view, 3> parts;
    for (std::size_t part = 0; part < 3; ++part) {
        const std::size_t point = line.find('.');
        if (point == std::string_view::npos)
            return false;
        parts[part] = line.substr(0, point);
        line.remove_prefix(point + 1);
    }
    return holdsFields(parts[0], wholeNumbers + 1) && holdsFields(parts[1], 2) && holdsFields(parts[2], 2) &&
           !line.empty() && std::all_of(line.begin(), line.end(), isDigit);
}

// The row expression's match of the line. On a line of the right shape it
// finds its match after a few steps back at most per field.
bool matchesRow(const std::string& line, bool barrier, boost::smatch& match)
{
    return hasRowShape(line, barrier ? 1 : 2) && boost::regex_match(line, match, resultRow(barrier));
}

}  // namespace

double parseBenchmarkLog(const BenchmarkLog& log)
{
    const bool barrier = log.name == "Barrier";
    for (const std::string& line : log.lines) {
        boost::smatch match;
        if (matchesRow(line, barrier, match))
            return boost::lexical_cast<double>(match[static_cast<int>(match.size()) - 1].str());
    }
    std::cerr << "Warning: log parsing error:" << std::endl;
    for (const std::string& line : log.lines)
        std::cerr << line << "\n";
    std::cerr << std::endl;
    return noTime;
}

unsigned long bestCandidate(const TuneOperation& operation)
{
    double best = noTime;
    unsigned long value = 0;
    for (const auto& [candidate, lines] : operation.logs) {
        const double time = parseBenchmarkLog({lines, KnowledgeBase::keyOf(operation.name)});
        if (time < best) {
            best = time;
            value = candidate;
        }
    }
    return value;
}

std::string configValue(const std::list<TuneResult>& results)
{
    std::string value;
    for (const TuneResult& result : results) {
        if (result.bestValue == 0)
            continue;
        value += "(" + std::to_string(result.bestValue) + ":" + std::to_string(result.msgSizeMin) + "-" +
                 std::to_string(result.msgSizeMax) + ")@" + std::to_string(result.commSize) + ";";
    }
    if (!value.empty())
        value.pop_back();
    return value;
}
