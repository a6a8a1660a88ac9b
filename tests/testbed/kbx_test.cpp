// KBX-MPI1 as the tuner runs it: every candidate of every tunable collective
// gives result rows that the tuner's patterns read, the probe reports the
// defaults, and bad command lines fail clearly.
#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "stats/collection.h"
#include "stats/native_parser.h"
#include "tests/support/scratch.h"
#include "tests/testbed/mpi_command.h"
#include "tuner/knowledge_base.h"

namespace {

using testbed::mpiCommand;
using testbed::runMpi;

// The tuner's result-row patterns.
const boost::regex kBarrierRow("^\\t*\\s*(\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\n*");
// Capture 1 is the length, 2 the repetitions and 5 the last decimal column; kBarrierRow has no
// length column, so its capture 1 is the repetition count.
const boost::regex kRow(
    "^\\s*(\\d+)\\s*(\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\s*(\\d+\\.\\d+)\\n*");

const std::string kMsglen = testsupport::shellQuoted(ORVANE_TEST_DATA "/testbed/kbx_msglen.txt");

// The captures of each output line that `pattern` matches as a whole.
using Row = std::vector<std::string>;
// The match results begin with the whole match, so Row[0] is the full line and the captures start
// at index 1.
std::vector<Row> rows(const testsupport::ProgramResult& r, const boost::regex& pattern) {
  std::vector<Row> found;
  for (const std::string& line : r.outLines()) {
    boost::smatch m;
    if (!boost::regex_match(line, m, pattern)) continue;
    found.emplace_back(m.begin(), m.end());
  }
  return found;
}

// A collective the tuner tunes: its benchmark name, its setting and the
// values the tuner tries.
struct Tunable {
  std::string name;
  std::string variable;
  std::vector<unsigned long> candidates;
};

// Every collective of the tuner's knowledge base.
const std::vector<Tunable>& tunables() {
  // Built once on first use and shared by the parameter list and the probe test.
  static const std::vector<Tunable> all = [] {
    const KnowledgeBase knowledge;
    std::vector<Tunable> found;
    for (const std::string& function : knowledge.getFunctionNames()) {
      const KnowledgeBase::Item item = knowledge.getItem(function);
      // The benchmark name drops the "MPI_" prefix: "MPI_Bcast" gives "Bcast".
      found.push_back({function.substr(std::string("MPI_").size()), item.variable, item.candidates()});
    }
    return found;
  }();
  return all;
}

// gtest prints a parameter through this, so a failure names the collective instead of dumping the
// struct.
void PrintTo(const Tunable& t, std::ostream* os) { *os << t.name; }

class EveryCandidate : public testing::TestWithParam<Tunable> {};

TEST_P(EveryCandidate, PrintsOneReadableRowPerLength) {
  const Tunable& t = GetParam();
  const bool barrier = t.name == "Barrier";
  for (int ranks : {2, 4}) {
    for (const unsigned long v : t.candidates) {
      SCOPED_TRACE(t.variable + "=" + std::to_string(v) + " on " + std::to_string(ranks) + " ranks");
      // The candidate reaches the program only through the environment variable named by the
      // knowledge base; -npmin equals the rank count.
      const auto r = runMpi(mpiCommand(ranks, "KBX-MPI1",
                                       t.name + " -iter 5 -msglen " + kMsglen + " -npmin " +
                                           std::to_string(ranks)),
                            {{t.variable, std::to_string(v)}});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const auto found = rows(r, barrier ? kBarrierRow : kRow);
      if (barrier) {
        ASSERT_EQ(found.size(), 1u) << r.out;
        // Barrier prints a single row whose first number is the -iter value, 5.
        EXPECT_EQ(found[0][1], "5");
        continue;
      }
      // One row per length of kMsglen, 0 then 4096, in that order.
      ASSERT_EQ(found.size(), 2u) << r.out;  // the header lines never match
      EXPECT_EQ(found[0][1], "0");
      EXPECT_EQ(found[1][1], "4096");
      EXPECT_EQ(found[1][2], "5");
      // A positive last column on the 4096 row rules out a run that timed nothing.
      EXPECT_GT(std::stod(found[1][5]), 0.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Collectives, EveryCandidate, testing::ValuesIn(tunables()),
                         [](const auto& info) { return info.param.name; });

// The tuner benchmarks an operation with the message size that the
// statistics recorded for it, so KBX-MPI1 at a length must make the calls
// that the statistics record at that length. 1000 bytes on 3 ranks does not
// split evenly, which is where a per-rank and a whole-vector reading differ.
TEST_P(EveryCandidate, RunsTheMessageSizeThatTheStatisticsRecord) {
  const Tunable& t = GetParam();
  if (t.name == "Barrier") GTEST_SKIP() << "Barrier moves no message";
  testsupport::ScratchDir dir{"kbx_size"};
  // 1000 bytes over 3 ranks leaves a remainder (333 each, 1 over), which tells a per-rank reading
  // from a whole-vector one.
  std::ofstream((dir / "length.txt").string()) << "1000\n";
  const auto r = runMpi(mpiCommand(3, "KBX-MPI1", t.name + " -iter 2 -msglen length.txt -npmin 3"),
                        {{"KMQ_STATS", "10"}, {"KMQ_STATS_FILE", "stats.txt"}}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;

  stats::Collection collection;
  stats::native::Parser parser(dir / "stats.txt");
  ASSERT_TRUE(parser.parse(collection));
  ASSERT_EQ(collection.native.ranks.size(), 3u);
  for (const auto& rank : collection.native.ranks) {
    SCOPED_TRACE("rank " + std::to_string(rank.id));
    const auto function = rank.functions.find(t.name);
    ASSERT_NE(function, rank.functions.end());
    ASSERT_FALSE(function->second.operations.empty());
    // Every operation on every rank must be recorded at exactly 1000 bytes.
    for (const auto& operation : function->second.operations) EXPECT_EQ(operation.msgSize, 1000u);
  }
}

TEST(KbxProbe, ReportsEveryDefaultOnceAndABarrierRow) {
  const auto r =
      runMpi(mpiCommand(2, "KBX-MPI1", "Barrier -iter 1 -npmin 2"), {{"KMQ_PRINT_ENV", "1"}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected;
  // Default 0 for each knowledge-base variable, plus two settings outside it; only the prefix of
  // the eager threshold is checked, not its value.
  for (const Tunable& t : tunables()) expected.push_back(t.variable + "=0");
  expected.push_back("KMQ_ADJUST_SCAN=0");
  expected.push_back("KMQ_ADJUST_ALLTOALLW=0");
  expected.push_back("KMQ_EAGER_THRESHOLD=");
  for (const std::string& setting : expected) {
    const std::string probe = "KMQ_env_printf(): dflt: " + setting;
    size_t count = 0;
    // Counts lines starting with the probe text, so a default printed twice or not at all gives a
    // count other than 1.
    for (const std::string& line : r.outLines()) count += line.rfind(probe, 0) == 0 ? 1 : 0;
    EXPECT_EQ(count, 1u) << setting << "\n" << r.out;
  }
  EXPECT_EQ(rows(r, kBarrierRow).size(), 1u) << r.out;
}

TEST(KbxProbe, SaysNothingWithoutThePrintSetting) {
  const auto r = runMpi(mpiCommand(2, "KBX-MPI1", "Barrier -iter 1 -npmin 2"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("KMQ_env_printf"), std::string::npos);
}

TEST(KbxPointToPoint, PingPongsGiveRowsAlsoOnTheSynchronousPath) {
  for (const char* name : {"Send", "Recv", "Isend", "Irecv", "Sendrecv", "Wait", "Waitall"}) {
    SCOPED_TRACE(name);
    const auto r = runMpi(
        mpiCommand(3, "KBX-MPI1", std::string(name) + " -iter 5 -msglen " + kMsglen + " -npmin 2"),
        {{"KMQ_EAGER_THRESHOLD", "1024"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows(r, kRow).size(), 2u) << r.out;
  }
}

TEST(KbxSettings, InvalidAlgorithmIsReportedOnceAndMpichsOwnRuns) {
  const auto r = runMpi(mpiCommand(4, "KBX-MPI1", "Bcast -iter 5 -msglen " + kMsglen + " -npmin 4"),
                        {{"KMQ_ADJUST_BCAST", "9"}});
  ASSERT_EQ(r.status, 0) << r.err;
  // MPICH's own algorithm still gives both rows despite the invalid value.
  EXPECT_EQ(rows(r, kRow).size(), 2u);
  const std::string message = "invalid KMQ_ADJUST_BCAST=\"9\"";
  const size_t first = r.err.find(message);
  ASSERT_NE(first, std::string::npos) << r.err;
  // Searching again past the first hit finds any second copy; four ranks read the setting but the
  // message must appear once.
  EXPECT_EQ(r.err.find(message, first + 1), std::string::npos) << r.err;
}

struct BadCommand {
  std::string args;
  std::string message;
};

TEST(KbxCommandLine, MalformedCommandsFailWithAMessage) {
  const std::string bad = testsupport::shellQuoted(ORVANE_TEST_DATA "/testbed/kbx_msglen_bad.txt");
  const BadCommand cases[] = {
      {"", "missing benchmark name"},
      {"Bcst -iter 1", "unknown benchmark \"Bcst\""},
      {"Bcast -iter x", "-iter: \"x\" is not a whole number"},
      {"Bcast -iter", "-iter needs a value"},
      {"Bcast -repeat 3", "unknown option \"-repeat\""},
      {"Bcast -msglen /nonexistent/lengths", "cannot read message-length file"},
      {"Bcast -msglen " + bad, "\"big\" is not a length"},
      {"Bcast -npmin 3", "-npmin 3 exceeds the 2 processes"},
      {"Bcast -npmin 0", "at least 1 process"},
  };
  for (const BadCommand& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = runMpi(mpiCommand(2, "KBX-MPI1", c.args));
    // Each malformed command exits 1, names its fault on stderr and prints no result row.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(rows(r, kRow).size(), 0u);
  }
  // One process fails even without -npmin, since the message asks for at least 2.
  const auto single = runMpi(mpiCommand(1, "KBX-MPI1", "Send -iter 1"));
  EXPECT_EQ(single.status, 1);
  EXPECT_NE(single.err.find("at least 2"), std::string::npos) << single.err;
}

}  // namespace
