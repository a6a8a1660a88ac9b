/*
 * Turns the environment into the layer's Settings. A table gives each tunable collective its
 * variable and its number of candidate algorithms, and each variable is parsed with parseSetting
 * against its own range. The result is cached in a function-local static that is read on first
 * use; reloadSettings overwrites that object in place, so references from settings() stay valid
 * and see the new values. A malformed or out-of-range value leaves its setting unset and is
 * reported by one process only.
 */
#include "settings.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <mpi.h>

namespace kmq {

const std::array<OperationInfo, kOperationCount>& operationTable() {
  // readSettings indexes results by each entry's op, so the row order here only sets the order in
  // which the variables are read.
  static const std::array<OperationInfo, kOperationCount> table{{
      {Operation::Allgather, "KMQ_ADJUST_ALLGATHER", 5},
      {Operation::Allgatherv, "KMQ_ADJUST_ALLGATHERV", 4},
      {Operation::Allreduce, "KMQ_ADJUST_ALLREDUCE", 9},
      {Operation::Alltoall, "KMQ_ADJUST_ALLTOALL", 4},
      {Operation::Alltoallv, "KMQ_ADJUST_ALLTOALLV", 2},
      {Operation::Alltoallw, "KMQ_ADJUST_ALLTOALLW", 0},
      {Operation::Barrier, "KMQ_ADJUST_BARRIER", 6},
      {Operation::Bcast, "KMQ_ADJUST_BCAST", 8},
      {Operation::Exscan, "KMQ_ADJUST_EXSCAN", 2},
      {Operation::Gather, "KMQ_ADJUST_GATHER", 3},
      {Operation::Gatherv, "KMQ_ADJUST_GATHERV", 3},
      {Operation::Reduce_scatter, "KMQ_ADJUST_REDUCE_SCATTER", 5},
      {Operation::Reduce, "KMQ_ADJUST_REDUCE", 7},
      {Operation::Scan, "KMQ_ADJUST_SCAN", 0},
      {Operation::Scatter, "KMQ_ADJUST_SCATTER", 3},
      {Operation::Scatterv, "KMQ_ADJUST_SCATTERV", 2},
  }};
  return table;
}

namespace {

// Settings are read on every rank; only one of them reports a bad value.
bool reportsProblems() {
  int initialized = 0;
  PMPI_Initialized(&initialized);
  // Before MPI is initialised the rank is unknown, so every process reports.
  if (!initialized) return true;
  int rank = 0;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank == 0;
}

const char* const kRuleForm =
    "rules \"(<value>:<min bytes>-<max bytes>)@<processes>\" joined by ';'";

Setting readAlgorithm(const OperationInfo& info) {
  const char* raw = std::getenv(info.variable);
  if (raw == nullptr || *raw == '\0') return Setting{};
  // An operation without candidates ignores any value it is given.
  if (info.candidates == 0) {
    if (reportsProblems())
      std::fprintf(stderr, "kmq: %s=%s ignored: this operation has no algorithms to choose from; "
                 "using MPICH's own\n", info.variable, raw);
    return Setting{};
  }
  const std::optional<Setting> parsed =
      parseSetting(raw, 1, static_cast<std::uint64_t>(info.candidates));
  if (!parsed) {
    if (reportsProblems())
      std::fprintf(stderr, "kmq: invalid %s=\"%s\" (expected a number from 1 to %d, or %s "
                 "with values from 1 to %d); using MPICH's own\n",
                 info.variable, raw, info.candidates, kRuleForm, info.candidates);
    return Setting{};
  }
  return *parsed;
}

Setting readEagerThreshold() {
  const char* raw = std::getenv("KMQ_EAGER_THRESHOLD");
  if (raw == nullptr || *raw == '\0') return Setting{};
  // Any 64-bit byte count is accepted, up to and including kNoEagerThreshold.
  const std::optional<Setting> parsed = parseSetting(raw, 0, kNoEagerThreshold);
  if (!parsed) {
    if (reportsProblems())
      std::fprintf(stderr, "kmq: invalid KMQ_EAGER_THRESHOLD=\"%s\" (expected a number of bytes, "
                 "or %s); using no threshold\n", raw, kRuleForm);
    return Setting{};
  }
  return *parsed;
}

bool readTrace() {
  const char* raw = std::getenv("KMQ_ADJUST_TRACE");
  // Only the exact text "1" turns tracing on.
  return raw != nullptr && std::string(raw) == "1";
}

Settings readSettings() {
  Settings result;
  for (const OperationInfo& info : operationTable())
    result.algorithm[static_cast<int>(info.op)] = readAlgorithm(info);
  result.eagerThreshold = readEagerThreshold();
  result.trace = readTrace();
  return result;
}

Settings& current() {
  // The static is initialised once, on the first call.
  static Settings instance = readSettings();
  return instance;
}

}  // namespace

const Settings& settings() { return current(); }

// Assigning into the cached object keeps every earlier reference valid.
void reloadSettings() { current() = readSettings(); }

}  // namespace kmq
