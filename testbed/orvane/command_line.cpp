/*
 * Turns the tuning tool's argument words into a Request, throwing UsageError at the first problem
 * found. parseCommandLine first collects each option with its value in a map, rejecting unknown,
 * repeated and missing options, and then hands each value to a helper that checks it. Those
 * helpers read the host file and check the two directories on disk at parse time.
 */
#include "command_line.h"

#include <boost/algorithm/string.hpp>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace orvane {

namespace {

// Also decides whether the next word is a value: a value spelled like one of these options is read
// as the next option. The missing-option check reports the first absent option in this order.
const std::vector<std::string> kOptions = {"-hf", "-fl", "-pr", "-hr", "-os", "-od", "-odr"};

bool isOption(const std::string& word) {
  return std::find(kOptions.begin(), kOptions.end(), word) != kOptions.end();
}

// The settings the tool can tune: the algorithm selectors and the eager threshold.
bool isTunable(const std::string& variable) {
  static const std::set<std::string> known = {
      "KMQ_ADJUST_ALLGATHER", "KMQ_ADJUST_ALLGATHERV",     "KMQ_ADJUST_ALLREDUCE",
      "KMQ_ADJUST_ALLTOALL",  "KMQ_ADJUST_ALLTOALLV",      "KMQ_ADJUST_ALLTOALLW",
      "KMQ_ADJUST_BARRIER",   "KMQ_ADJUST_BCAST",          "KMQ_ADJUST_EXSCAN",
      "KMQ_ADJUST_GATHER",    "KMQ_ADJUST_GATHERV",        "KMQ_ADJUST_REDUCE",
      "KMQ_ADJUST_REDUCE_SCATTER", "KMQ_ADJUST_SCAN",      "KMQ_ADJUST_SCATTER",
      "KMQ_ADJUST_SCATTERV",  "KMQ_EAGER_THRESHOLD"};
  return known.count(variable) != 0;
}

// At most 9 digits keeps the value at or below 999999999, so std::stoul cannot throw or overflow.
// Signs, spaces and zero are refused; "007" gives 7.
unsigned long positive(const std::string& text, const std::string& option) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError(option + ": \"" + text + "\" is not a positive number");
  const unsigned long value = std::stoul(text);
  if (value == 0) throw UsageError(option + ": \"" + text + "\" is not a positive number");
  return value;
}

Range parseRange(const std::string& text, const std::string& option) {
  // Only the first colon splits the text: "2:4:6" leaves "4:6" as the high part, which positive
  // refuses. Equal ends such as "4:4" pass.
  const auto colon = text.find(':');
  if (colon == std::string::npos)
    throw UsageError(option + ": \"" + text + "\" is not a range a:b");
  Range r{positive(text.substr(0, colon), option), positive(text.substr(colon + 1), option)};
  if (r.low > r.high) throw UsageError(option + ": \"" + text + "\" ends before it starts");
  return r;
}

std::vector<std::string> parseVariables(const std::string& text) {
  std::vector<std::string> variables;
  // An empty -os value means nothing to tune. A stray comma, as in "a,,b", still fails on its
  // empty name.
  if (text.empty()) return variables;
  boost::split(variables, text, boost::is_any_of(","));
  for (const std::string& v : variables)
    if (!isTunable(v)) throw UsageError("-os: \"" + v + "\" is not a setting that can be tuned");
  return variables;
}

std::vector<std::string> readHosts(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw UsageError("-hf: cannot read host file \"" + path + "\"");
  std::vector<std::string> hosts;
  // Lines are trimmed, blank ones skipped and repeats dropped, keeping file order: "h\n  h \t\n"
  // gives just {h}.
  for (std::string line; std::getline(in, line);) {
    boost::trim(line);
    if (!line.empty() && std::find(hosts.begin(), hosts.end(), line) == hosts.end())
      hosts.push_back(line);
  }
  if (hosts.empty()) throw UsageError("-hf: host file \"" + path + "\" names no host");
  return hosts;
}

std::string directory(const std::string& path, const std::string& option) {
  if (!boost::filesystem::is_directory(path))
    throw UsageError(option + ": \"" + path + "\" is not a directory");
  return path;
}

}  // namespace

Request parseCommandLine(const std::vector<std::string>& args) {
  std::map<std::string, std::string> values;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (!isOption(option)) throw UsageError("unexpected argument \"" + option + "\"");
    if (values.count(option) != 0) throw UsageError(option + " given twice");
    // Only -os may go without a value; it then stores "".
    const bool hasValue = i + 1 < args.size() && !isOption(args[i + 1]);
    if (!hasValue && option != "-os") throw UsageError(option + " needs a value");
    // The pre-increment consumes the value word so the loop resumes at the next option.
    values[option] = hasValue ? args[++i] : "";
  }
  for (const std::string& option : kOptions)
    if (values.count(option) == 0) throw UsageError("missing option " + option);
  Request r;
  r.hostfile = values["-hf"];
  r.hosts = readHosts(r.hostfile);
  r.fabric = values["-fl"];
  r.processesPerHost = parseRange(values["-pr"], "-pr");
  r.hostCount = parseRange(values["-hr"], "-hr");
  r.variables = parseVariables(values["-os"]);
  r.outputDir = directory(values["-od"], "-od");
  r.resultsDir = directory(values["-odr"], "-odr");
  return r;
}

}  // namespace orvane
