// Every algorithm of the layer against MPICH's own operation: one launch of
// the checking program per world size does all the comparisons (see
// algo_check.cpp) and the eager-threshold checks.
#include <gtest/gtest.h>

#include "tests/testbed/mpi_command.h"

namespace {

TEST(AlgorithmsMatchMpich, OnTwoThreeAndFourRanks) {
  // The number of checks each world size makes, summed over its ranks: a run
  // that skipped operations, candidates or communicators makes fewer, and
  // "0 mismatches" alone would not show it.
  const std::pair<int, long> cases[] = {{2, 7060}, {3, 16396}, {4, 21376}};
  for (const auto& [ranks, checks] : cases) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    const auto r = testbed::runMpi(testbed::mpiCommand(ranks, "kmq-algo-check", ""));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string summary = "algo-check: " + std::to_string(ranks) + " ranks, " + std::to_string(checks) +
                                " checks, 0 mismatches\n";
    EXPECT_NE(r.out.find(summary), std::string::npos) << "expected " << summary << r.out;
    EXPECT_EQ(r.out.find("MISMATCH"), std::string::npos) << r.out;
  }
}

}  // namespace
