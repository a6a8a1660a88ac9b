#pragma once
// The layer's settings, read from the environment: one algorithm number per
// tunable collective (KMQ_ADJUST_<NAME>) and the eager threshold
// (KMQ_EAGER_THRESHOLD).
#include <array>
#include <cstdint>

namespace kmq {

enum class Operation {
  Allgather, Allgatherv, Allreduce, Alltoall, Alltoallv, Alltoallw, Barrier, Bcast, Exscan,
  Gather, Gatherv, Reduce_scatter, Reduce, Scan, Scatter, Scatterv
};
constexpr int kOperationCount = 16;

struct OperationInfo {
  Operation op;
  const char* variable;  // KMQ_ADJUST_<NAME>
  int candidates;        // valid numbers are 1..candidates; 0 means none
};
const std::array<OperationInfo, kOperationCount>& operationTable();

// No threshold: every message takes the standard path.
constexpr std::uint64_t kNoEagerThreshold = UINT64_MAX;

struct Settings {
  std::array<int, kOperationCount> algorithm{};  // 0: MPICH's own operation
  std::uint64_t eagerThreshold = kNoEagerThreshold;
};

// The settings in force, read from the environment on first use.
const Settings& settings();
// Reads the environment again (for programs that switch settings while they run).
void reloadSettings();

}  // namespace kmq
