// Every algorithm of the layer against MPICH's own operation: one launch of
// the checking program per world size does all the comparisons (see
// algo_check.cpp) and the eager-threshold checks.
#include <gtest/gtest.h>

#include "tests/testbed/mpi_command.h"

namespace {

TEST(AlgorithmsMatchMpich, OnTwoThreeAndFourRanks) {
  for (int ranks : {2, 3, 4}) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    const auto r = testbed::runMpi(testbed::mpiCommand(ranks, "kmq-algo-check", ""));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string summary = "algo-check: " + std::to_string(ranks) + " ranks, ";
    EXPECT_NE(r.out.find(summary), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" checks, 0 mismatches"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("MISMATCH"), std::string::npos) << r.out;
  }
}

}  // namespace
