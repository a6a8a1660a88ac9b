#pragma once
// The layer's settings, read from the environment: the algorithm of each
// tunable collective (KMQ_ADJUST_<NAME>) and the eager threshold
// (KMQ_EAGER_THRESHOLD), each a plain number or a rule list by communicator
// and message size (settings_syntax.h).
#include <array>
#include <cstdint>

#include "settings_syntax.h"

namespace kmq {

// Scatterv stays last: kOperationCount counts up to it.
enum class Operation {
  Allgather, Allgatherv, Allreduce, Alltoall, Alltoallv, Alltoallw, Barrier, Bcast, Exscan,
  Gather, Gatherv, Reduce_scatter, Reduce, Scan, Scatter, Scatterv
};
constexpr int kOperationCount = static_cast<int>(Operation::Scatterv) + 1;

struct OperationInfo {
  Operation op;
  const char* variable;  // KMQ_ADJUST_<NAME>
  int candidates;        // valid numbers are 1..candidates; 0 means none
};
const std::array<OperationInfo, kOperationCount>& operationTable();

// No threshold: every message takes the standard path.
constexpr std::uint64_t kNoEagerThreshold = UINT64_MAX;

struct Settings {
  // Algorithm numbers; unset, or no matching rule: MPICH's own operation.
  std::array<Setting, kOperationCount> algorithm{};
  // Thresholds in bytes; unset, or no matching rule: no threshold.
  Setting eagerThreshold;
  // KMQ_ADJUST_TRACE=1: report each choice (a testbed-only aid, see collectives.h).
  bool trace = false;
};

// The settings in force, read from the environment once, on first use.
const Settings& settings();
// Reads the environment again (for programs that switch settings while they run).
void reloadSettings();

}  // namespace kmq
