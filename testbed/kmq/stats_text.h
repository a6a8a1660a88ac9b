#pragma once
// The two statistics texts the layer writes.
#include "statistics.h"

#include <array>
#include <string>

namespace kmq {

// One rank's block of the native text: the rank header and the sections
// Data Transfers, Communication Activity, Communication Activity by actual
// args and Collectives by Context. Column titles start with "#" so that no
// reader takes them for rows. Volumes are in MB (2^20 bytes), times in
// microseconds; a collective row's cost is its total time in percent of the
// rank's lifetime.
std::string nativeRankBlock(const RankRecord& record, int rank, int size, const std::string& node);

// Per function, summed over all ranks.
struct IpmTotals {
  std::array<double, kFunctionCount> seconds{};
  std::array<double, kFunctionCount> calls{};
  double wallSeconds = 0;  // the ranks' lifetimes, summed
};

// The IPM-style text: a "# [time] [calls] <%mpi> <%wall>" header, one row per
// called function ("# MPI_<name> <time> <calls> <%mpi> <%wall>", by falling
// time) and the "MPI_TOTAL" row.
std::string ipmText(const IpmTotals& totals);

}  // namespace kmq
