#include "tuner/benchmark_log.h"

#include <iostream>
#include <limits>

#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include "tuner/knowledge_base.h"

namespace {

constexpr double noTime = std::numeric_limits<double>::max();

// A result row of the benchmark: Barrier rows hold the repetitions and three
// times, every other row the message length, the repetitions and three times.
// The last time is the one compared.
const boost::regex& resultRow(const std::string& name)
{
    static const boost::regex barrierRow("^\\t*\\s*(\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\n*");
    static const boost::regex otherRow(
        "^\\s*(\\d+)\\s*(\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\n*");
    return name == "Barrier" ? barrierRow : otherRow;
}

}  // namespace

double parseBenchmarkLog(const BenchmarkLog& log)
{
    const boost::regex& row = resultRow(log.name);
    for (const std::string& line : log.lines) {
        boost::smatch match;
        if (boost::regex_match(line, match, row))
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
