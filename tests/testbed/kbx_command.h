#pragma once
// Shell commands that start the testbed's programs, for their tests; they run
// through the shared program runner.
#include <unistd.h>

#include <string>

#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace kbxtest {

// status (-1 when the command did not exit normally), out, err, outLines().
using Result = testsupport::ProgramResult;

inline std::string slurp(const std::string& path) { return testsupport::readFile(path); }

// `command` runs under /bin/sh.
inline Result run(const std::string& command) { return testsupport::runShell(command); }

inline std::string testbedProgram(const std::string& name) {
  return std::string("'") + ORVANE_TESTBED_BIN_DIR + "/" + name + "'";
}

// mpiexec.hydra -n <ranks> <program> <args>, with "NAME=value" words in `env`
// and no KMQ_ setting of the caller's environment leaking in.
inline std::string mpiCommand(int ranks, const std::string& program, const std::string& args,
                              const std::string& env = "") {
  std::string unset;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("KMQ_", 0) == 0) unset += " -u " + entry.substr(0, entry.find('='));
  }
  return "env" + unset + " " + env + " mpiexec.hydra -n " + std::to_string(ranks) + " " +
         testbedProgram(program) + " " + args;
}

}  // namespace kbxtest
