#pragma once
// The command line of the full tuning tool:
//   orvane -hf <hostfile> -fl <fabric> -pr a:b -hr a:b -os <variables> -od <dir> -odr <dir>
// Every option is required, once. The variable list is comma-separated and
// may be empty (then "-os" is directly followed by the next option).
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {

struct Range {
  unsigned long low = 0;
  unsigned long high = 0;
};

struct Request {
  std::string hostfile;
  std::vector<std::string> hosts;  // distinct, in file order
  std::string fabric;
  Range processesPerHost;
  Range hostCount;
  std::vector<std::string> variables;
  std::string outputDir;
  std::string resultsDir;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws UsageError with a message that names the problem.
Request parseCommandLine(const std::vector<std::string>& args);

}  // namespace orvane
