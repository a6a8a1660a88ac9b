#pragma once
// What the layer records of a rank's MPI calls while KMQ_STATS is set, and
// the record of one rank that the statistics texts are written from.
//
// Sizes, as written in the texts:
//  - the message size of a point-to-point call is the bytes of its send
//    buffer; for Recv, Sendrecv and an Irecv completed by a wait or test
//    the bytes received (MPI_Get_count of the status); for an Irecv that
//    completed with an error or whose completion the layer did not see the
//    bytes of its receive buffer;
//  - the message size of a collective call is the bytes of one block as the
//    benchmark counts it: the whole buffer for Bcast and the reductions, the
//    sum of the received blocks for Reduce_scatter, one process's block for
//    the gathers, scatters and Alltoall;
//  - the 'v' forms and Alltoallw, whose blocks differ between processes, take
//    this rank's own block: the bytes it sends for Gatherv and Allgatherv,
//    the bytes it receives for Scatterv, and the bytes it sends divided by
//    the communicator size (its mean block) for Alltoallv and Alltoallw;
//  - the volume of a call is its message size (for Sendrecv: the bytes sent).
// Recording is not thread-safe: one thread per process makes MPI calls.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <tuple>

namespace kmq {

enum class Function {
  Send, Recv, Isend, Irecv, Sendrecv, Wait, Waitall,
  Barrier, Allgather, Allgatherv, Allreduce, Alltoall, Alltoallv, Alltoallw, Bcast, Exscan,
  Gather, Gatherv, Reduce_scatter, Reduce, Scan, Scatter, Scatterv
};
constexpr int kFunctionCount = static_cast<int>(Function::Scatterv) + 1;

// The function's name without the "MPI_" prefix, as the benchmark takes it.
const char* functionName(Function function);

// Calls' times in microseconds.
struct Timing {
  double min = std::numeric_limits<double>::infinity();
  double max = 0;
  double total = 0;
  std::uint64_t calls = 0;

  void add(double us);
  double average() const { return calls == 0 ? 0 : total / static_cast<double>(calls); }
};

struct Activity {
  std::uint64_t bytes = 0;
  Timing timing;
};

// One row per (function, peer, message size) of the point-to-point calls.
struct PointToPointKey {
  Function function;
  int peer;  // rank in MPI_COMM_WORLD
  std::uint64_t msgSize;
  bool operator<(const PointToPointKey& o) const {
    return std::tie(function, peer, msgSize) < std::tie(o.function, o.peer, o.msgSize);
  }
};

// One row per (function, context, message size) of the collective calls.
struct CollectiveKey {
  Function function;
  unsigned context;
  std::uint64_t msgSize;
  bool operator<(const CollectiveKey& o) const {
    return std::tie(function, context, msgSize) < std::tie(o.function, o.context, o.msgSize);
  }
};

struct CollectiveRecord {
  int root = 0;  // root of the first call; 0 for operations without a root
  int commSize = 0;
  bool inter = false;
  Timing timing;
};

struct Transfer {
  std::uint64_t bytes = 0;
  std::uint64_t count = 0;
};

struct RankRecord {
  std::array<Activity, kFunctionCount> functions{};
  std::map<PointToPointKey, Timing> pointToPoint;
  std::map<CollectiveKey, CollectiveRecord> collectives;
  std::map<int, Transfer> transfers;  // by destination rank in MPI_COMM_WORLD
  double lifetime = 0;                // microseconds from MPI_Init to MPI_Finalize
};

enum class StatsMode { Off, Native, Ipm };

// KMQ_STATS: "10" native text, "ipm" IPM text, anything else nothing.
StatsMode statsModeFromEnvironment();

}  // namespace kmq
