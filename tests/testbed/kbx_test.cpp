// KBX-MPI1 as the tuner runs it: every candidate of every tunable collective
// gives result rows that the tuner's patterns read, the probe reports the
// defaults, and bad command lines fail clearly.
#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include "kbx_command.h"

namespace {

using kbxtest::mpiCommand;
using kbxtest::run;

// The tuner's result-row patterns.
const boost::regex kBarrierRow("^\\t*\\s*(\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\n*");
const boost::regex kRow(
    "^\\s*(\\d+)\\s*(\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\n*");

const std::string kMsglen = std::string(ORVANE_TEST_DATA) + "/testbed/kbx_msglen.txt";

// The captures of each output line that `pattern` matches as a whole.
using Row = std::vector<std::string>;
std::vector<Row> rows(const kbxtest::Result& r, const boost::regex& pattern) {
  std::vector<Row> found;
  for (const std::string& line : r.outLines()) {
    boost::smatch m;
    if (!boost::regex_match(line, m, pattern)) continue;
    found.emplace_back(m.begin(), m.end());
  }
  return found;
}

struct Tunable {
  const char* name;
  const char* variable;
  int candidates;
};

const Tunable kTunables[] = {
    {"Allgather", "KMQ_ADJUST_ALLGATHER", 5},   {"Allgatherv", "KMQ_ADJUST_ALLGATHERV", 4},
    {"Allreduce", "KMQ_ADJUST_ALLREDUCE", 9},   {"Alltoall", "KMQ_ADJUST_ALLTOALL", 4},
    {"Alltoallv", "KMQ_ADJUST_ALLTOALLV", 2},   {"Barrier", "KMQ_ADJUST_BARRIER", 6},
    {"Bcast", "KMQ_ADJUST_BCAST", 8},           {"Exscan", "KMQ_ADJUST_EXSCAN", 2},
    {"Gather", "KMQ_ADJUST_GATHER", 3},         {"Gatherv", "KMQ_ADJUST_GATHERV", 3},
    {"Reduce", "KMQ_ADJUST_REDUCE", 7},         {"Reduce_scatter", "KMQ_ADJUST_REDUCE_SCATTER", 5},
    {"Scatter", "KMQ_ADJUST_SCATTER", 3},       {"Scatterv", "KMQ_ADJUST_SCATTERV", 2},
};

void PrintTo(const Tunable& t, std::ostream* os) { *os << t.name; }

class EveryCandidate : public testing::TestWithParam<Tunable> {};

TEST_P(EveryCandidate, PrintsOneReadableRowPerLength) {
  const Tunable& t = GetParam();
  const bool barrier = std::string(t.name) == "Barrier";
  for (int ranks : {2, 4}) {
    for (int v = 1; v <= t.candidates; ++v) {
      SCOPED_TRACE(std::string(t.variable) + "=" + std::to_string(v) + " on " +
                   std::to_string(ranks) + " ranks");
      const auto r = run(mpiCommand(ranks, "KBX-MPI1",
                                    std::string(t.name) + " -iter 5 -msglen '" + kMsglen +
                                        "' -npmin " + std::to_string(ranks),
                                    std::string(t.variable) + "=" + std::to_string(v)));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const auto found = rows(r, barrier ? kBarrierRow : kRow);
      if (barrier) {
        ASSERT_EQ(found.size(), 1u) << r.out;
        EXPECT_EQ(found[0][1], "5");
        continue;
      }
      ASSERT_EQ(found.size(), 2u) << r.out;  // the header lines never match
      EXPECT_EQ(found[0][1], "0");
      EXPECT_EQ(found[1][1], "4096");
      EXPECT_EQ(found[1][2], "5");
      EXPECT_GT(std::stod(found[1][5]), 0.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Collectives, EveryCandidate, testing::ValuesIn(kTunables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KbxProbe, ReportsEveryDefaultOnceAndABarrierRow) {
  const auto r = run(mpiCommand(2, "KBX-MPI1", "Barrier -iter 1 -npmin 2", "KMQ_PRINT_ENV=1"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected;
  for (const Tunable& t : kTunables) expected.push_back(std::string(t.variable) + "=0");
  expected.push_back("KMQ_ADJUST_SCAN=0");
  expected.push_back("KMQ_ADJUST_ALLTOALLW=0");
  expected.push_back("KMQ_EAGER_THRESHOLD=");
  for (const std::string& setting : expected) {
    const std::string probe = "KMQ_env_printf(): dflt: " + setting;
    size_t count = 0;
    for (const std::string& line : r.outLines()) count += line.rfind(probe, 0) == 0 ? 1 : 0;
    EXPECT_EQ(count, 1u) << setting << "\n" << r.out;
  }
  EXPECT_EQ(rows(r, kBarrierRow).size(), 1u) << r.out;
}

TEST(KbxProbe, SaysNothingWithoutThePrintSetting) {
  const auto r = run(mpiCommand(2, "KBX-MPI1", "Barrier -iter 1 -npmin 2"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("KMQ_env_printf"), std::string::npos);
}

TEST(KbxPointToPoint, PingPongsGiveRowsAlsoOnTheSynchronousPath) {
  for (const char* name : {"Send", "Recv", "Isend", "Irecv", "Sendrecv", "Wait", "Waitall"}) {
    SCOPED_TRACE(name);
    const auto r = run(mpiCommand(3, "KBX-MPI1",
                                  std::string(name) + " -iter 5 -msglen '" + kMsglen + "' -npmin 2",
                                  "KMQ_EAGER_THRESHOLD=1024"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows(r, kRow).size(), 2u) << r.out;
  }
}

TEST(KbxSettings, InvalidAlgorithmIsReportedOnceAndMpichsOwnRuns) {
  const auto r = run(mpiCommand(4, "KBX-MPI1", "Bcast -iter 5 -msglen '" + kMsglen + "' -npmin 4",
                                "KMQ_ADJUST_BCAST=9"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(rows(r, kRow).size(), 2u);
  const std::string message = "invalid KMQ_ADJUST_BCAST=\"9\"";
  const size_t first = r.err.find(message);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(message, first + 1), std::string::npos) << r.err;
}

struct BadCommand {
  std::string args;
  std::string message;
};

TEST(KbxCommandLine, MalformedCommandsFailWithAMessage) {
  const std::string bad = std::string(ORVANE_TEST_DATA) + "/testbed/kbx_msglen_bad.txt";
  const BadCommand cases[] = {
      {"", "missing benchmark name"},
      {"Bcst -iter 1", "unknown benchmark \"Bcst\""},
      {"Bcast -iter x", "-iter: \"x\" is not a whole number"},
      {"Bcast -iter", "-iter needs a value"},
      {"Bcast -repeat 3", "unknown option \"-repeat\""},
      {"Bcast -msglen /nonexistent/lengths", "cannot read message-length file"},
      {"Bcast -msglen '" + bad + "'", "\"big\" is not a length"},
      {"Bcast -npmin 3", "-npmin 3 exceeds the 2 processes"},
      {"Bcast -npmin 0", "at least 1 process"},
  };
  for (const BadCommand& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = run(mpiCommand(2, "KBX-MPI1", c.args));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(rows(r, kRow).size(), 0u);
  }
  const auto single = run(mpiCommand(1, "KBX-MPI1", "Send -iter 1"));
  EXPECT_EQ(single.status, 1);
  EXPECT_NE(single.err.find("at least 2"), std::string::npos) << single.err;
}

}  // namespace
