/*
 * Small helpers of the statistics: the display name of each Function, the running minimum,
 * maximum, total and call count of a Timing, and the mode read from KMQ_STATS.
 */
#include "statistics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kmq {

const char* functionName(Function function) {
  static const char* const names[kFunctionCount] = {
      "Send", "Recv", "Isend", "Irecv", "Sendrecv", "Wait", "Waitall",
      "Barrier", "Allgather", "Allgatherv", "Allreduce", "Alltoall", "Alltoallv", "Alltoallw",
      "Bcast", "Exscan", "Gather", "Gatherv", "Reduce_scatter", "Reduce", "Scan", "Scatter",
      "Scatterv"};
  // Names are indexed by the enum value, so their order must follow Function's.
  return names[static_cast<int>(function)];
}

void Timing::add(double us) {
  min = std::min(min, us);
  max = std::max(max, us);
  total += us;
  ++calls;
}

StatsMode statsModeFromEnvironment() {
  const char* value = std::getenv("KMQ_STATS");
  if (value == nullptr) return StatsMode::Off;
  // Only these exact strings select a mode; anything else, including an empty value, means Off.
  if (std::strcmp(value, "10") == 0) return StatsMode::Native;
  if (std::strcmp(value, "ipm") == 0) return StatsMode::Ipm;
  return StatsMode::Off;
}

}  // namespace kmq
