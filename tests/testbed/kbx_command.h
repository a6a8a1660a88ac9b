#pragma once
// Runs a shell command and keeps its exit status, its standard output and
// its standard error, for the tests of the testbed's programs.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kbxtest {

struct Result {
  int status = -1;  // exit status, -1 when the command did not exit normally
  std::string out;
  std::string err;
  std::vector<std::string> outLines() const {  // each with its "\n"
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
  }
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `command` runs under /bin/sh; standard error goes to a scratch file.
inline Result run(const std::string& command) {
  char errPath[] = "/tmp/kbxtest-err-XXXXXX";
  const int fd = mkstemp(errPath);
  if (fd >= 0) close(fd);
  Result r;
  const std::string full = "(" + command + ") 2>" + errPath;
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.err = slurp(errPath);
  std::remove(errPath);
  return r;
}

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
