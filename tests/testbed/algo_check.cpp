// MPI program run by algo_test: compares every algorithm that a
// KMQ_ADJUST_<NAME> number selects with MPICH's own operation, over several
// communicators (the world, a reversed subset, a pair, self), datatypes (int,
// a strided type with gaps, a non-commutative pair type), counts, roots and
// MPI_IN_PLACE. It also checks that the eager threshold switches sends to the
// synchronous path. Prints one line per mismatch and a summary; exits 1 on
// any mismatch.
#include <mpi.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "collectives.h"
#include "settings.h"

namespace {

// One datatype under test with the reduction op used for it; reductionOnly types are skipped for
// operations that do not reduce.
struct TypeCase {
  const char* name;
  MPI_Datatype type;
  // Buffers are vectors of int, so every size and offset is scaled by this: 4 for the strided
  // type, whose extent is resized to four ints.
  int ints;  // extent of one element in ints
  MPI_Op op;
  bool reductionOnly;
};

// One case as seen by one rank. All ranks of comm must agree on type, count, root and inPlace,
// because each case is a matching collective call.
struct Context {
  MPI_Comm comm;
  int rank;
  int size;
  const TypeCase* t;
  int count;
  int root;
  bool inPlace;
};

using Buffer = std::vector<int>;
// Receive buffers start filled with this, so elements a call leaves unwritten hold the same value
// in both runs and still compare equal.
constexpr int kSentinel = -7;

Buffer pattern(size_t ints, int rank, int salt) {
  Buffer b(ints);
  // Values depend on rank, index and salt, so a block that lands at the wrong rank or offset
  // differs: rank 2, index 3, salt 1 gives 2018 + 21 + 1 = 2040.
  for (size_t i = 0; i < ints; ++i) b[i] = rank * 1009 + static_cast<int>(i) * 7 + salt;
  return b;
}
Buffer sentinel(size_t ints) { return Buffer(ints, kSentinel); }
size_t ints(const Context& c, long elements) {
  // At least one element even for count 0, so data() points into storage; count 7 of the strided
  // type is 28 ints.
  return static_cast<size_t>(std::max(1L, elements)) * c.t->ints;
}
// Steps by the type's extent in ints, as MPI displacements are counted in extents.
int* at(Buffer& b, const Context& c, long element) { return b.data() + element * c.t->ints; }

// Runs the operation twice from the same inputs, through the layer and
// through MPICH; `run` returns the buffer that holds its result.
bool agrees(const Context& c, Buffer (*run)(const Context&, bool)) {
  // Both runs are collectives, so every rank calls them in this same order: the layer first, then
  // MPICH.
  const Buffer mine = run(c, false);
  const Buffer theirs = run(c, true);
  // The whole buffer is compared, sentinels and gaps included, so a write outside the expected
  // blocks also counts as a mismatch.
  return mine == theirs;
}

// ---- one function per operation: returns the buffer that holds the result

Buffer runBcast(const Context& c, bool ref) {
  // Only the root holds data; the other ranks start with sentinels that the broadcast must
  // overwrite.
  Buffer b = c.rank == c.root ? pattern(ints(c, c.count), c.rank, 1) : sentinel(ints(c, c.count));
  if (ref) PMPI_Bcast(b.data(), c.count, c.t->type, c.root, c.comm);
  else kmq::bcast(b.data(), c.count, c.t->type, c.root, c.comm);
  return b;
}

Buffer runReduce(const Context& c, bool ref) {
  Buffer in = pattern(ints(c, c.count), c.rank, 2);
  Buffer out = sentinel(ints(c, c.count));
  const void* send = in.data();
  // MPICH's own Reduce crashes in place at a root other than 0, so the
  // reference always gets a separate send buffer.
  if (c.inPlace && c.rank == c.root) {
    // In place, the root's input doubles as its receive buffer.
    out = in;
    if (!ref) send = MPI_IN_PLACE;
  }
  if (ref) PMPI_Reduce(send, out.data(), c.count, c.t->type, c.t->op, c.root, c.comm);
  else kmq::reduce(send, out.data(), c.count, c.t->type, c.t->op, c.root, c.comm);
  return out;
}

Buffer runAllreduce(const Context& c, bool ref) {
  Buffer in = pattern(ints(c, c.count), c.rank, 3);
  // With MPI_IN_PLACE the input is read from the receive buffer, so out starts as a copy of it.
  Buffer out = c.inPlace ? in : sentinel(ints(c, c.count));
  const void* send = c.inPlace ? MPI_IN_PLACE : in.data();
  if (ref) PMPI_Allreduce(send, out.data(), c.count, c.t->type, c.t->op, c.comm);
  else kmq::allreduce(send, out.data(), c.count, c.t->type, c.t->op, c.comm);
  return out;
}

std::vector<int> growingCounts(const Context& c) {
  std::vector<int> counts(c.size);
  // Rank r gets count + r elements, so block sizes differ, and with count 0 only rank 0's block is
  // empty.
  for (int r = 0; r < c.size; ++r) counts[r] = c.count + r;
  return counts;
}

// Displacements in reverse rank order with a one-element gap before each block.
std::vector<int> gappyDispls(const std::vector<int>& counts, int& total) {
  std::vector<int> displs(counts.size());
  total = 0;
  // For counts {2, 3, 4}: rank 2 starts at 1, rank 1 at 1 + 4 + 1 = 6, rank 0 at 6 + 3 + 1 = 10,
  // and total is 12.
  for (int r = static_cast<int>(counts.size()) - 1; r >= 0; --r) {
    total += 1;
    displs[r] = total;
    total += counts[r];
  }
  return displs;
}

Buffer runReduceScatter(const Context& c, bool ref) {
  const std::vector<int> counts = growingCounts(c);
  // Every rank supplies the whole vector, all blocks together.
  const int total = std::accumulate(counts.begin(), counts.end(), 0);
  Buffer in = pattern(ints(c, total), c.rank, 4);
  Buffer out = c.inPlace ? in : sentinel(ints(c, total));
  const void* send = c.inPlace ? MPI_IN_PLACE : in.data();
  if (ref) PMPI_Reduce_scatter(send, out.data(), counts.data(), c.t->type, c.t->op, c.comm);
  else kmq::reduceScatter(send, out.data(), counts.data(), c.t->type, c.t->op, c.comm);
  out.resize(ints(c, counts[c.rank]));  // beyond the own block: unspecified when in place
  // ints() kept one element even for a zero count, so that block is cleared here to compare
  // nothing.
  if (counts[c.rank] == 0) out.clear();
  return out;
}

Buffer runExscan(const Context& c, bool ref) {
  Buffer in = pattern(ints(c, c.count), c.rank, 5);
  Buffer out = c.inPlace ? in : sentinel(ints(c, c.count));
  const void* send = c.inPlace ? MPI_IN_PLACE : in.data();
  if (ref) PMPI_Exscan(send, out.data(), c.count, c.t->type, c.t->op, c.comm);
  else kmq::exscan(send, out.data(), c.count, c.t->type, c.t->op, c.comm);
  if (c.rank == 0) out.clear();  // undefined on rank 0
  return out;
}

Buffer runGather(const Context& c, bool ref) {
  Buffer in = pattern(ints(c, c.count), c.rank, 6);
  Buffer out = sentinel(ints(c, static_cast<long>(c.count) * c.size));
  const void* send = in.data();
  if (c.inPlace && c.rank == c.root) {
    // In place, the root's own block must already sit at its slot, root * count elements in,
    // before the call.
    std::copy(in.begin(), in.begin() + static_cast<long>(c.count) * c.t->ints,
              out.begin() + static_cast<long>(c.root) * c.count * c.t->ints);
    send = MPI_IN_PLACE;
  }
  if (ref)
    PMPI_Gather(send, c.count, c.t->type, out.data(), c.count, c.t->type, c.root, c.comm);
  else
    kmq::gather(send, c.count, c.t->type, out.data(), c.count, c.t->type, c.root, c.comm);
  return out;
}

Buffer runGatherv(const Context& c, bool ref) {
  const std::vector<int> counts = growingCounts(c);
  int total = 0;
  const std::vector<int> displs = gappyDispls(counts, total);
  Buffer in = pattern(ints(c, counts[c.rank]), c.rank, 7);
  Buffer out = sentinel(ints(c, total));
  const void* send = in.data();
  if (c.inPlace && c.rank == c.root) {
    // The root's block goes to its gapped displacement before the call, as MPI_IN_PLACE requires.
    std::copy(in.begin(), in.begin() + static_cast<long>(counts[c.rank]) * c.t->ints,
              at(out, c, displs[c.rank]));
    send = MPI_IN_PLACE;
  }
  if (ref)
    PMPI_Gatherv(send, counts[c.rank], c.t->type, out.data(), counts.data(), displs.data(),
                 c.t->type, c.root, c.comm);
  else
    kmq::gatherv(send, counts[c.rank], c.t->type, out.data(), counts.data(), displs.data(),
                 c.t->type, c.root, c.comm);
  return out;
}

Buffer runScatter(const Context& c, bool ref) {
  Buffer in = pattern(ints(c, static_cast<long>(c.count) * c.size), c.rank, 8);
  Buffer out = sentinel(ints(c, c.count));
  void* recv = out.data();
  // In place, the root's own block stays in the send buffer, so `in` is the buffer compared for
  // it.
  if (c.inPlace && c.rank == c.root) recv = MPI_IN_PLACE;
  if (ref) PMPI_Scatter(in.data(), c.count, c.t->type, recv, c.count, c.t->type, c.root, c.comm);
  else kmq::scatter(in.data(), c.count, c.t->type, recv, c.count, c.t->type, c.root, c.comm);
  return recv == MPI_IN_PLACE ? in : out;
}

Buffer runScatterv(const Context& c, bool ref) {
  const std::vector<int> counts = growingCounts(c);
  int total = 0;
  const std::vector<int> displs = gappyDispls(counts, total);
  Buffer in = pattern(ints(c, total), c.rank, 9);
  Buffer out = sentinel(ints(c, counts[c.rank]));
  void* recv = out.data();
  if (c.inPlace && c.rank == c.root) recv = MPI_IN_PLACE;
  if (ref)
    PMPI_Scatterv(in.data(), counts.data(), displs.data(), c.t->type, recv, counts[c.rank],
                  c.t->type, c.root, c.comm);
  else
    kmq::scatterv(in.data(), counts.data(), displs.data(), c.t->type, recv, counts[c.rank],
                  c.t->type, c.root, c.comm);
  return recv == MPI_IN_PLACE ? in : out;
}

Buffer runAllgather(const Context& c, bool ref) {
  Buffer in = pattern(ints(c, c.count), c.rank, 10);
  Buffer out = sentinel(ints(c, static_cast<long>(c.count) * c.size));
  const void* send = in.data();
  if (c.inPlace) {
    // Allgather in place applies on every rank, so each rank copies its block to rank * count
    // elements in.
    std::copy(in.begin(), in.begin() + static_cast<long>(c.count) * c.t->ints,
              at(out, c, static_cast<long>(c.rank) * c.count));
    send = MPI_IN_PLACE;
  }
  if (ref) PMPI_Allgather(send, c.count, c.t->type, out.data(), c.count, c.t->type, c.comm);
  else kmq::allgather(send, c.count, c.t->type, out.data(), c.count, c.t->type, c.comm);
  return out;
}

Buffer runAllgatherv(const Context& c, bool ref) {
  const std::vector<int> counts = growingCounts(c);
  int total = 0;
  std::vector<int> displs = gappyDispls(counts, total);
  // MPICH's own Allgatherv on a single process ignores the displacement.
  if (c.size == 1) displs[0] = 0;
  Buffer in = pattern(ints(c, counts[c.rank]), c.rank, 11);
  Buffer out = sentinel(ints(c, total));
  const void* send = in.data();
  if (c.inPlace) {
    std::copy(in.begin(), in.begin() + static_cast<long>(counts[c.rank]) * c.t->ints,
              at(out, c, displs[c.rank]));
    send = MPI_IN_PLACE;
  }
  if (ref)
    PMPI_Allgatherv(send, counts[c.rank], c.t->type, out.data(), counts.data(), displs.data(),
                    c.t->type, c.comm);
  else
    kmq::allgatherv(send, counts[c.rank], c.t->type, out.data(), counts.data(), displs.data(),
                    c.t->type, c.comm);
  return out;
}

Buffer runAlltoall(const Context& c, bool ref) {
  const long all = static_cast<long>(c.count) * c.size;
  Buffer in = pattern(ints(c, all), c.rank, 12);
  Buffer out = c.inPlace ? in : sentinel(ints(c, all));
  const void* send = c.inPlace ? MPI_IN_PLACE : in.data();
  if (ref) PMPI_Alltoall(send, c.count, c.t->type, out.data(), c.count, c.t->type, c.comm);
  else kmq::alltoall(send, c.count, c.t->type, out.data(), c.count, c.t->type, c.comm);
  return out;
}

Buffer runAlltoallv(const Context& c, bool ref) {
  // The count between two ranks depends on both symmetrically, so the same
  // counts serve sending, receiving and MPI_IN_PLACE.
  std::vector<int> counts(c.size);
  // count + (rank + r) % 3 is symmetric in the two ranks, so what a sends to b equals what b
  // expects from a: ranks 1 and 2 both use count + 0.
  for (int r = 0; r < c.size; ++r) counts[r] = c.count + (c.rank + r) % 3;
  int total = 0;
  const std::vector<int> displs = gappyDispls(counts, total);
  Buffer in = pattern(ints(c, total), c.rank, 13);
  Buffer out = c.inPlace ? in : sentinel(ints(c, total));
  const void* send = c.inPlace ? MPI_IN_PLACE : in.data();
  if (ref)
    PMPI_Alltoallv(send, counts.data(), displs.data(), c.t->type, out.data(), counts.data(),
                   displs.data(), c.t->type, c.comm);
  else
    kmq::alltoallv(send, counts.data(), displs.data(), c.t->type, out.data(), counts.data(),
                   displs.data(), c.t->type, c.comm);
  return out;
}

// A barrier must hold everyone until the late rank arrives. The ranks share
// one host, so the system-wide monotonic clock orders the late rank's arrival
// against every rank's departure, however the ranks happen to be scheduled.
Buffer runBarrier(const Context& c, bool ref) {
  // checkOperation calls only the layer's run for Barrier, so the reference run does nothing.
  if (ref) return {};
  const int late = c.root;
  const auto nanoseconds = [] {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
  };
  // MPICH's barrier lines the ranks up first, so the late rank's delay starts from a common point.
  PMPI_Barrier(c.comm);
  long long arrived = 0;
  if (c.rank == late) {
    // The late rank arrives 30 ms later, so a rank that left without waiting shows a departure
    // time before `arrived`.
    usleep(30000);
    arrived = nanoseconds();
  }
  kmq::barrier(c.comm);
  const long long left = nanoseconds();
  // Every rank gets the late rank's arrival time; the others held 0 until this call.
  PMPI_Bcast(&arrived, 1, MPI_LONG_LONG, late, c.comm);
  // 1 when this rank left no earlier than the late rank arrived.
  return {left >= arrived ? 1 : 0};
}

// ---- the table of operations

struct OperationCheck {
  kmq::Operation op;
  const char* name;
  Buffer (*run)(const Context&, bool);
  // Takes an MPI_Op, so the reduction-only type is also checked.
  bool reduction;
  // Roots 0 and size - 1 are both tried; Barrier uses root as its late rank.
  bool rooted;
  // The MPI_IN_PLACE variant is tried as well.
  bool inPlace;
};

// main runs each entry on every communicator, in this order.
const OperationCheck kChecks[] = {
    {kmq::Operation::Allgather, "Allgather", runAllgather, false, false, true},
    {kmq::Operation::Allgatherv, "Allgatherv", runAllgatherv, false, false, true},
    {kmq::Operation::Allreduce, "Allreduce", runAllreduce, true, false, true},
    {kmq::Operation::Alltoall, "Alltoall", runAlltoall, false, false, true},
    {kmq::Operation::Alltoallv, "Alltoallv", runAlltoallv, false, false, true},
    {kmq::Operation::Barrier, "Barrier", runBarrier, false, true, false},
    {kmq::Operation::Bcast, "Bcast", runBcast, false, true, false},
    {kmq::Operation::Exscan, "Exscan", runExscan, true, false, true},
    {kmq::Operation::Gather, "Gather", runGather, false, true, true},
    {kmq::Operation::Gatherv, "Gatherv", runGatherv, false, true, true},
    {kmq::Operation::Reduce_scatter, "Reduce_scatter", runReduceScatter, true, false, true},
    {kmq::Operation::Reduce, "Reduce", runReduce, true, true, true},
    {kmq::Operation::Scatter, "Scatter", runScatter, false, true, true},
    {kmq::Operation::Scatterv, "Scatterv", runScatterv, false, true, true},
};

// (a, b) stands for x -> a*x + b; combining composes the maps, which is
// associative but not commutative.
void composeAffine(void* in, void* inout, int* len, MPI_Datatype*) {
  auto* x = static_cast<unsigned*>(in);
  auto* y = static_cast<unsigned*>(inout);
  for (int i = 0; i < *len; ++i) {
    // In (2, 1) and inout (3, 5) give (6, 1 * 3 + 5 = 8), that is 3 * (2x + 1) + 5 = 6x + 8, so
    // the in map is applied first.
    const unsigned a = x[2 * i], b = x[2 * i + 1], c = y[2 * i], d = y[2 * i + 1];
    y[2 * i] = a * c;
    y[2 * i + 1] = b * c + d;
  }
}

// Sum over the strided type: two ints per element, at 0 and 2 of 4.
void sumStrided(void* in, void* inout, int* len, MPI_Datatype*) {
  auto* x = static_cast<int*>(in);
  auto* y = static_cast<int*>(inout);
  for (int i = 0; i < *len; ++i) {
    // Only ints 0 and 2 of each four-int element belong to the type; 1 and 3 are gaps left
    // untouched.
    y[4 * i] += x[4 * i];
    y[4 * i + 2] += x[4 * i + 2];
  }
}

struct Tally {
  long checks = 0;
  long mismatches = 0;
};

const kmq::OperationInfo& infoOf(kmq::Operation op) {
  for (const auto& info : kmq::operationTable())
    if (info.op == op) return info;
  // A checked operation missing from the table aborts the whole run.
  std::abort();
}

// Reloading makes the layer's next call use the newly set algorithm number.
void select(const char* variable, int number) {
  setenv(variable, std::to_string(number).c_str(), 1);
  kmq::reloadSettings();
}

void checkOperation(const OperationCheck& check, MPI_Comm comm, const std::vector<TypeCase>& types,
                    Tally& tally) {
  const kmq::OperationInfo& info = infoOf(check.op);
  int rank = 0, size = 1, worldRank = 0;
  PMPI_Comm_rank(comm, &rank);
  PMPI_Comm_size(comm, &size);
  PMPI_Comm_rank(MPI_COMM_WORLD, &worldRank);
  const int counts[] = {0, 1, 7, 20000};
  // Algorithm numbers run from 1 to the operation's candidate count; every rank loops identically,
  // so the collectives inside match.
  for (int number = 1; number <= info.candidates; ++number) {
    select(info.variable, number);
    for (const TypeCase& t : types) {
      if (t.reductionOnly && !check.reduction) continue;
      for (int count : counts) {
        // Barrier moves no data, so per algorithm and root it runs only with count 1 and the first
        // type.
        if (check.op == kmq::Operation::Barrier && (count != 1 || &t != &types[0])) continue;
        // On a single-process communicator size - 1 is 0, so the same case runs twice.
        for (int root : {0, size - 1}) {
          if (!check.rooted && root != 0) continue;
          for (bool inPlace : {false, true}) {
            if (inPlace && !check.inPlace) continue;
            const Context c{comm, rank, size, &t, count, root, inPlace};
            if (std::getenv("ALGO_CHECK_VERBOSE") != nullptr && rank == 0) {
              std::printf("case %s=%d size %d %s count %d root %d%s\n", info.variable, number,
                          size, t.name, count, root, inPlace ? " in place" : "");
              std::fflush(stdout);
            }
            bool ok;
            if (check.op == kmq::Operation::Barrier) {
              const bool waited = check.run(c, false)[0] == 1;
              // Ranks other than the late one must have waited; the late rank and a lone process
              // pass either way.
              ok = waited || size == 1 || rank == root;
            }
            else
              ok = agrees(c, check.run);
            ++tally.checks;
            if (!ok) {
              ++tally.mismatches;
              std::printf("MISMATCH %s %s=%d comm size %d rank %d type %s count %d root %d%s\n",
                          check.name, info.variable, number, size, worldRank, t.name, count, root,
                          inPlace ? " in place" : "");
              std::fflush(stdout);
            }
          }
        }
      }
    }
    // Unset after each operation's algorithms, so the next operation starts with no selection.
    unsetenv(info.variable);
    kmq::reloadSettings();
  }
}

// Above the threshold a send is synchronous: it cannot finish before the
// receiver, who arrives late, takes the message.
void checkEagerThreshold(Tally& tally) {
  int rank = 0, size = 1;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  PMPI_Comm_size(MPI_COMM_WORLD, &size);
  // The checks need ranks 0 and 1.
  if (size < 2) return;
  setenv("KMQ_EAGER_THRESHOLD", "64", 1);
  kmq::reloadSettings();
  struct Case {
    int bytes;
    bool nonblocking;
    bool synchronous;
  };
  // Sizes just above and at the 64-byte threshold, blocking and nonblocking: 65 bytes must wait
  // for the receiver, 64 and 8 must not.
  const Case cases[] = {{65, false, true}, {64, false, false}, {65, true, true}, {8, true, false}};
  char data[128] = {};
  for (const Case& k : cases) {
    // Lines the two ranks up, so rank 1's delay counts from the moment rank 0 starts its send.
    PMPI_Barrier(MPI_COMM_WORLD);
    if (rank == 1) {
      // The receive is posted 200 ms late, so a synchronous send cannot complete within the 0.1 s
      // that rank 0 measures.
      usleep(200000);
      PMPI_Recv(data, k.bytes, MPI_BYTE, 0, 5, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    } else if (rank == 0) {
      bool completedEarly = false;
      const double start = PMPI_Wtime();
      if (k.nonblocking) {
        MPI_Request request;
        kmq::isend(data, k.bytes, MPI_BYTE, 1, 5, MPI_COMM_WORLD, &request);
        int done = 0;
        while (!done && PMPI_Wtime() - start < 0.1) PMPI_Test(&request, &done, MPI_STATUS_IGNORE);
        completedEarly = done != 0;
        // The request is completed either way before the next case starts.
        PMPI_Wait(&request, MPI_STATUS_IGNORE);
      } else {
        kmq::send(data, k.bytes, MPI_BYTE, 1, 5, MPI_COMM_WORLD);
        completedEarly = PMPI_Wtime() - start < 0.1;
      }
      ++tally.checks;
      // Completion timing that contradicts the expected mode is a mismatch, for example a 65-byte
      // send that returned within 0.1 s.
      if (completedEarly == k.synchronous) {
        ++tally.mismatches;
        std::printf("MISMATCH KMQ_EAGER_THRESHOLD=64: %s of %d bytes %s\n",
                    k.nonblocking ? "isend" : "send", k.bytes,
                    k.synchronous ? "completed before the receive" : "waited for the receiver");
      }
    }
  }
  unsetenv("KMQ_EAGER_THRESHOLD");
  kmq::reloadSettings();
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 1;
  PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
  PMPI_Comm_size(MPI_COMM_WORLD, &size);
  // Every selection variable is cleared at the start, whatever the launching environment set.
  for (const auto& info : kmq::operationTable()) unsetenv(info.variable);

  MPI_Datatype gappy, strided, pair;
  // Two ints with stride 2, at 0 and 2; resizing the extent to four ints leaves gaps between
  // consecutive elements.
  PMPI_Type_vector(2, 1, 2, MPI_INT, &strided);
  PMPI_Type_create_resized(strided, 0, 4 * sizeof(int), &gappy);
  PMPI_Type_commit(&gappy);
  PMPI_Type_contiguous(2, MPI_UNSIGNED, &pair);
  PMPI_Type_commit(&pair);
  MPI_Op affine, stridedSum;
  // Commute flag 0: the affine composition is not commutative, so MPI must keep the operands in
  // rank order.
  PMPI_Op_create(composeAffine, 0, &affine);
  PMPI_Op_create(sumStrided, 1, &stridedSum);
  const std::vector<TypeCase> types = {{"int", MPI_INT, 1, MPI_SUM, false},
                                       {"strided", gappy, 4, stridedSum, false},
                                       {"affine", pair, 2, affine, true}};

  // Communicators: the world, all but the last rank in reverse order, the
  // first two ranks, and self.
  std::vector<MPI_Comm> comms = {MPI_COMM_WORLD};
  MPI_Comm reversed = MPI_COMM_NULL, pairComm = MPI_COMM_NULL;
  // Key -rank orders the ranks in reverse; the last rank passes MPI_UNDEFINED and gets
  // MPI_COMM_NULL.
  PMPI_Comm_split(MPI_COMM_WORLD, rank < size - 1 ? 0 : MPI_UNDEFINED, -rank, &reversed);
  PMPI_Comm_split(MPI_COMM_WORLD, rank < 2 ? 0 : MPI_UNDEFINED, rank, &pairComm);
  // Both splits are collective and run on every rank, but their communicators are added only above
  // two ranks; with two ranks pairComm holds the same ranks as the world.
  if (size > 2) comms.push_back(reversed);
  if (size > 2) comms.push_back(pairComm);
  comms.push_back(MPI_COMM_SELF);

  // ALGO_CHECK_ONLY=<name> narrows the run to one operation (for debugging).
  const char* only = std::getenv("ALGO_CHECK_ONLY");
  Tally tally;
  for (const OperationCheck& check : kChecks)
    for (MPI_Comm comm : comms)
      if (only == nullptr || std::string(only) == check.name)
        if (comm != MPI_COMM_NULL) checkOperation(check, comm, types, tally);
  checkEagerThreshold(tally);

  long totals[2] = {tally.checks, tally.mismatches}, sums[2] = {0, 0};
  // Rank 0 gets each rank's counts summed.
  PMPI_Reduce(totals, sums, 2, MPI_LONG, MPI_SUM, 0, MPI_COMM_WORLD);
  if (rank == 0)
    std::printf("algo-check: %d ranks, %ld checks, %ld mismatches\n", size, sums[0], sums[1]);
  std::fflush(stdout);
  long failed = sums[1];
  // Broadcast, so every rank exits with the same status.
  PMPI_Bcast(&failed, 1, MPI_LONG, 0, MPI_COMM_WORLD);

  if (reversed != MPI_COMM_NULL) PMPI_Comm_free(&reversed);
  if (pairComm != MPI_COMM_NULL) PMPI_Comm_free(&pairComm);
  PMPI_Op_free(&affine);
  PMPI_Op_free(&stridedSum);
  PMPI_Type_free(&gappy);
  PMPI_Type_free(&strided);
  PMPI_Type_free(&pair);
  MPI_Finalize();
  return failed == 0 ? 0 : 1;
}
