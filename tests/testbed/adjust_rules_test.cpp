// Rule lists in KMQ_ADJUST_<NAME>, as the tuner prints them, select the
// algorithm per communicator size and message size in a real run; the
// layer's trace (KMQ_ADJUST_TRACE=1) shows each choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/testbed/mpi_command.h"

namespace {

using testbed::mpiCommand;
using testbed::runMpi;

const std::string kMsglen = testsupport::shellQuoted(ORVANE_TEST_DATA "/testbed/adjust_msglen.txt");

// The trace lines of a run's standard error, in order.
std::vector<std::string> traceLines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = err.substr(start, end - start);
    if (line.find(" processes, ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::string bcastChoice(const char* bytes, const char* choice) {
  return std::string("kmq: KMQ_ADJUST_BCAST on 4 processes, ") + bytes + " bytes: " + choice;
}

struct RuleCase {
  const char* value;
  std::vector<const char*> choices;  // for 0, 1024, 1025, 4096 and 65536 bytes
};

TEST(AdjustRules, BcastAlgorithmFollowsTheMessageSize) {
  const RuleCase cases[] = {
      {"(3:0-1024)@4;(5:4096-65536)@4",
       {"algorithm 3", "algorithm 3", "MPICH's own", "algorithm 5", "algorithm 5"}},
      // A rule for another communicator size never applies; blanks are fine.
      {" (7:1025-1025)@2 ; (2:0-4096)@4 ",
       {"algorithm 2", "algorithm 2", "algorithm 2", "algorithm 2", "MPICH's own"}},
      {"4", {"algorithm 4", "algorithm 4", "algorithm 4", "algorithm 4", "algorithm 4"}},
  };
  const char* const sizes[] = {"0", "1024", "1025", "4096", "65536"};
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.value);
    const auto r = runMpi(mpiCommand(4, "KBX-MPI1", "Bcast -iter 3 -msglen " + kMsglen + " -npmin 4"),
                          {{"KMQ_ADJUST_TRACE", "1"}, {"KMQ_ADJUST_BCAST", c.value}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("invalid"), std::string::npos) << r.err;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.choices.size(); ++i)
      expected.push_back(bcastChoice(sizes[i], c.choices[i]));
    EXPECT_EQ(traceLines(r.err), expected) << r.err;
  }
}

TEST(AdjustRules, MalformedRuleListIsReportedOnceAndMpichsOwnRuns) {
  // 9 is no Bcast algorithm.
  const auto r = runMpi(mpiCommand(4, "KBX-MPI1", "Bcast -iter 3 -msglen " + kMsglen + " -npmin 4"),
                        {{"KMQ_ADJUST_TRACE", "1"}, {"KMQ_ADJUST_BCAST", "(3:0-1024)@4;(9:4096-65536)@4"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string message = "invalid KMQ_ADJUST_BCAST=\"(3:0-1024)@4;(9:4096-65536)@4\"";
  const std::size_t first = r.err.find(message);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(message, first + 1), std::string::npos) << r.err;
  EXPECT_TRUE(traceLines(r.err).empty()) << r.err;
}

// In the sample pipeline's final Gatherv rank r sends r + 1 doubles, so the
// ranks see different message sizes. A rule that matches some ranks only must
// not split them between two algorithms (the run would hang): all then run
// MPICH's own.
TEST(AdjustRules, RanksWithDifferentBlocksAgreeOnOneAlgorithm) {
  struct Case {
    const char* value;
    const char* choice;  // rank 0 sends 8 bytes
  };
  const Case cases[] = {{"(2:8-8)@4", "MPICH's own"}, {"(2:8-32)@4", "algorithm 2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto r = runMpi("timeout 60 " + mpiCommand(4, "sample_pipeline", "10 64"),
                          {{"KMQ_ADJUST_TRACE", "1"}, {"KMQ_ADJUST_GATHERV", c.value}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> expected = {
        std::string("kmq: KMQ_ADJUST_GATHERV on 4 processes, 8 bytes: ") + c.choice};
    EXPECT_EQ(traceLines(r.err), expected) << r.err;
  }
}

}  // namespace
