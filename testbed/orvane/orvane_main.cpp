// Stand-in for the full tuning tool: checks its command line and reports
// what it was asked to tune. Exit status 1 on a malformed command line.
#include <iostream>

#include "command_line.h"

namespace {

const char kUsage[] =
    "usage: orvane -hf <hostfile> -fl <fabric> -pr <a:b> -hr <a:b> -os <variables> -od <dir> "
    "-odr <dir>";

void report(const orvane::Request& r) {
  std::cout << "orvane: hosts (" << r.hostfile << "):";
  for (const std::string& host : r.hosts) std::cout << ' ' << host;
  std::cout << "\norvane: fabric: " << r.fabric << "\n"
            << "orvane: processes per host: " << r.processesPerHost.low << " to "
            << r.processesPerHost.high << "\n"
            << "orvane: hosts: " << r.hostCount.low << " to " << r.hostCount.high << "\n"
            << "orvane: output directory: " << r.outputDir << "\n"
            << "orvane: results directory: " << r.resultsDir << "\n"
            << "orvane: " << r.variables.size() << " settings to tune\n";
  for (const std::string& variable : r.variables) std::cout << "orvane: tune " << variable << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    report(orvane::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const orvane::UsageError& e) {
    std::cerr << "orvane: " << e.what() << "\n" << kUsage << "\n";
    return 1;
  }
  return 0;
}
