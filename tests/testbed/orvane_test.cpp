// The full-tuning stand-in: well-formed command lines are reported, malformed
// ones fail with a message and exit status 1.
#include <gtest/gtest.h>

#include "tests/testbed/mpi_command.h"

namespace {

// The host file path is built from the same prefix the program is given, so the expected "hosts
// (...)" line checks that it echoes the path exactly as passed.
const std::string kHosts = std::string(ORVANE_TEST_DATA) + "/testbed/orvane_hosts.txt";
const std::string kDir = std::string(ORVANE_TEST_DATA) + "/testbed";

// Each case's args follow the program name in a shell command. expected is matched as a substring,
// not as the whole output.
struct Case {
  std::string args;
  int status;
  std::string expected;  // in standard output when status is 0, else in standard error
};

// Builds a well-formed line with all seven options, varying only -os, -pr and -hr. The trailing
// space lets a case append more words, e.g. line("") + "-fl tcp" repeats -fl. With os empty, the
// shell sees -os followed directly by -od, which the cases expect to be read as an empty list,
// while "-fl -pr" is expected to fail.
std::string line(const std::string& os, const std::string& pr = "4:4",
                 const std::string& hr = "2:2") {
  return "-hf " + kHosts + " -fl shm:dapl -pr " + pr + " -hr " + hr + " -os " + os + " -od " +
         kDir + " -odr " + kDir + " ";
}

TEST(OrvaneStandIn, ChecksAndReportsItsCommandLine) {
  const Case cases[] = {
      // As the tuner writes it, also with an empty variable list.
      {line("KMQ_ADJUST_BCAST,KMQ_ADJUST_REDUCE"), 0,
       "orvane: 2 settings to tune\norvane: tune KMQ_ADJUST_BCAST\norvane: tune KMQ_ADJUST_REDUCE\n"},
      {line(""), 0, "orvane: 0 settings to tune\n"},
      {line("KMQ_EAGER_THRESHOLD"), 0, "orvane: hosts (" + kHosts + "): node1 node2\n"},
      {line("KMQ_ADJUST_BCAST", "1:8", "1:3"), 0,
       "orvane: processes per host: 1 to 8\norvane: hosts: 1 to 3\n"},
      {line("KMQ_ADJUST_BCAST"), 0, "orvane: fabric: shm:dapl\n"},
      // Malformed.
      {line("KMQ_ADJUST_BCST"), 1, "-os: \"KMQ_ADJUST_BCST\" is not a setting that can be tuned"},
      {line("KMQ_ADJUST_BCAST,"), 1, "-os: \"\" is not a setting"},
      {line("KMQ_ADJUST_BCAST", "4"), 1, "-pr: \"4\" is not a range a:b"},
      {line("KMQ_ADJUST_BCAST", "4:2"), 1, "-pr: \"4:2\" ends before it starts"},
      {line("KMQ_ADJUST_BCAST", "4:4", "0:0"), 1, "-hr: \"0\" is not a positive number"},
      {line("KMQ_ADJUST_BCAST", "x:4"), 1, "-pr: \"x\" is not a positive number"},
      {"-hf /nonexistent -fl tcp -pr 1:1 -hr 1:1 -os -od /tmp -odr /tmp", 1,
       "-hf: cannot read host file"},
      {"-hf " + kHosts + " -fl tcp -pr 1:1 -hr 1:1 -os -od /nonexistent -odr /tmp", 1,
       "-od: \"/nonexistent\" is not a directory"},
      {"-hf " + kHosts + " -fl tcp -pr 1:1 -hr 1:1 -os -od /tmp", 1, "missing option -odr"},
      {"-hf " + kHosts + " -fl -pr 1:1 -hr 1:1 -os -od /tmp -odr /tmp", 1, "-fl needs a value"},
      {line("") + "-fl tcp", 1, "-fl given twice"},
      {line("") + "extra", 1, "unexpected argument \"extra\""},
      {"", 1, "missing option -hf"},
  };
  // SCOPED_TRACE puts each failing case's arguments into the report. On failure both streams are
  // printed with the status mismatch, and the usage text must also appear in standard error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = testsupport::runShell(testbed::testbedProgram("orvane") + " " + c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::string& where = c.status == 0 ? r.out : r.err;
    EXPECT_NE(where.find(c.expected), std::string::npos) << where;
    if (c.status != 0) {
      EXPECT_NE(r.err.find("usage: orvane"), std::string::npos);
    }
  }
}

}  // namespace
