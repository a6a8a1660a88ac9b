// Dispatch of every collective to the algorithm that its KMQ_ADJUST_<NAME>
// variable selects, or to MPICH's own operation.
//
// The algorithm that each number of each variable names is listed in
// testbed/README.md (every number in an operation's range is valid and names
// a distinct algorithm); the switches below follow that table.
//
// A value may also be a rule list (settings_syntax.h): the first rule for the
// communicator's size whose byte range holds the call's message size (the
// size the statistics record, message_size.h) picks the algorithm.
//
// MPICH's own operation runs instead when the variable is unset, empty or
// invalid, when no rule matches the call, for Scan and Alltoallw (nothing to
// choose), on intercommunicators, and for Reduce, Allreduce and
// Reduce_scatter with a non-commutative operation (their algorithms combine
// contributions out of rank order; the Exscan algorithms keep rank order and
// serve every operation).
#include "collectives.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "algorithms.h"
#include "algorithms_common.h"
#include "message_size.h"
#include "recorder.h"
#include "settings.h"

namespace kmq {

namespace {

using namespace kmq::algo;

// Size of the application's communicator; it selects among rule-list entries and keys the trace.
int sizeOf(MPI_Comm comm) {
  int size = 0;
  PMPI_Comm_size(comm, &size);
  return size;
}

// KMQ_ADJUST_TRACE=1: rank 0 of the communicator reports on standard error
// the algorithm chosen for each (operation, communicator size, message size),
// once per process.
void trace(Operation op, int commSize, std::uint64_t msgSize, int number, MPI_Comm comm) {
  // Combinations already reported. The communicator is not part of the key, so two communicators
  // of the same size with the same message size are reported once between them.
  static std::set<std::tuple<int, int, std::uint64_t>> reported;
  int rank = 0;
  PMPI_Comm_rank(comm, &rank);
  // Only rank 0 of the communicator prints. emplace returns false in its second field for a
  // combination already in the set, which stops any repeat.
  if (rank != 0 || !reported.emplace(static_cast<int>(op), commSize, msgSize).second) return;
  const char* variable = operationTable()[static_cast<int>(op)].variable;
  // Number 0 is reported as MPICH's own operation, not as an algorithm.
  if (number == 0)
    std::fprintf(stderr, "kmq: %s on %d processes, %llu bytes: MPICH's own\n", variable, commSize,
                 static_cast<unsigned long long>(msgSize));
  else
    std::fprintf(stderr, "kmq: %s on %d processes, %llu bytes: algorithm %d\n", variable,
                 commSize, static_cast<unsigned long long>(msgSize), number);
}

// The chosen algorithm number, 0 for MPICH's own. `msgSize` gives the call's
// message size; it is asked only when a rule list or the trace needs it.
// With `agree`, for the operations whose blocks may differ between processes,
// a rule list's choice is compared over the communicator: when the ranks'
// message sizes led them to different algorithms, all run MPICH's own.
template <class MsgSize>
int chosen(Operation op, MPI_Comm comm, MsgSize&& msgSize, bool agree = false) {
  const Settings& current = settings();
  const Setting& setting = current.algorithm[static_cast<int>(op)];
  // An unset variable or an intercommunicator goes to MPICH at once, before any size is worked out
  // or any message is sent.
  if (setting.unset() || isIntercomm(comm)) return 0;
  // A plain number with tracing off is looked up without the communicator size or message size, so
  // this common case costs no size calculation and no communication.
  if (!setting.perCall() && !current.trace)  // a plain number: the same for every call
    return static_cast<int>(*setting.forCollective(0, 0));
  const int commSize = sizeOf(comm);
  // The message size is computed only past this point, that is, for rule lists or for the trace.
  const std::uint64_t bytes = msgSize();
  // When no rule covers this communicator size and byte count the result is empty, which becomes
  // 0, MPICH's own.
  int number = static_cast<int>(setting.forCollective(commSize, bytes).value_or(0));
  // Only a rule list can lead processes to different choices, so a plain number is not compared.
  // The comparison is itself a collective over `comm`.
  if (agree && setting.perCall()) {
    // One MPI_MAX yields both the largest choice and, negated, the smallest; they are equal only
    // when every process chose the same number. With choices 2, 2 and 3 the result is {3, -2}, and
    // since 3 != 2 every process falls back to 0.
    int extremes[2] = {number, -number};  // the largest and the negated smallest choice
    PMPI_Allreduce(MPI_IN_PLACE, extremes, 2, MPI_INT, MPI_MAX, comm);
    if (extremes[0] != -extremes[1]) number = 0;
  }
  // The trace reports the number after the agreement step, which is the one actually run.
  if (current.trace) trace(op, commSize, bytes, number, comm);
  return number;
}

// For Gatherv, Scatterv, Allgatherv and Alltoallv, whose blocks may differ
// between processes.
template <class MsgSize>
int chosenAlike(Operation op, MPI_Comm comm, MsgSize&& msgSize) {
  // These four operations take per-process counts, so their message sizes, and with them their
  // rule-list choices, can differ between ranks.
  return chosen(op, comm, msgSize, true);
}

template <class MsgSize>
int chosenReduction(Operation op, MPI_Op mpiOp, MPI_Comm comm, MsgSize&& msgSize) {
  // Commutativity is checked first, so a non-commutative operation never reads the setting and
  // never computes a message size.
  return isCommutative(mpiOp) ? chosen(op, comm, msgSize) : 0;
}

// Pieces of about 8 KiB for the pipelined algorithms.
TreeShape pipelined(Tree kind, int degree, MPI_Datatype type) {
  // Pieces are 8192 / type size elements. For example, MPI_DOUBLE (8 bytes) gives 1024 elements, a
  // 3-byte type gives 2730 (8190 bytes), and a type of 8192 bytes or more, or of size zero, gives
  // 1 element.
  int bytes = 1;
  PMPI_Type_size(type, &bytes);
  return TreeShape{kind, degree, bytes > 0 ? std::max(1, 8192 / bytes) : 1};
}

// Arity 1: each process forwards to a single child, forming a chain.
const TreeShape kChain{Tree::Kary, 1};
const TreeShape kBinary{Tree::Kary, 2};
// A k-nomial tree of radix 4, where a binomial tree has radix 2.
const TreeShape kFournomial{Tree::Knomial, 4};

}  // namespace

int barrier(MPI_Comm comm) {
  // A barrier's message size is 0, so a rule list picks its algorithm by communicator size alone.
  switch (chosen(Operation::Barrier, comm, [] { return std::uint64_t{0}; })) {
    case 1: return barrierDissemination(comm);
    case 2: return barrierTree(comm, kFlat, kFlat);
    case 3: return barrierTree(comm, kBinomial, kBinomial);
    case 4: return barrierRecursiveDoubling(comm);
    case 5: return barrierRing(comm);
    case 6: return barrierTree(comm, kBinomial, kFlat);
    default: return PMPI_Barrier(comm);
  }
}

int bcast(void* buf, int count, MPI_Datatype type, int root, MPI_Comm comm) {
  switch (chosen(Operation::Bcast, comm, [&] { return bytesOf(count, type); })) {
    case 1: return bcastTree(buf, count, type, root, comm, kBinomial);
    case 2: return bcastTree(buf, count, type, root, comm, kFlat);
    case 3: return bcastTree(buf, count, type, root, comm, kChain);
    case 4: return bcastTree(buf, count, type, root, comm, kBinary);
    case 5: return bcastScatterRing(buf, count, type, root, comm);
    // Cases 6 and 8 pipeline the chain and the binary tree in pieces of about 8 KiB; the other
    // tree cases send the whole buffer at once.
    case 6: return bcastTree(buf, count, type, root, comm, pipelined(Tree::Kary, 1, type));
    case 7: return bcastTree(buf, count, type, root, comm, kFournomial);
    case 8: return bcastTree(buf, count, type, root, comm, pipelined(Tree::Kary, 2, type));
    default: return PMPI_Bcast(buf, count, type, root, comm);
  }
}

int reduce(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op, int root,
           MPI_Comm comm) {
  // A non-commutative `op` yields 0 here and reaches PMPI_Reduce at the default case.
  switch (chosenReduction(Operation::Reduce, op, comm, [&] { return bytesOf(count, type); })) {
    case 1: return reduceTree(sendbuf, recvbuf, count, type, op, root, comm, kBinomial);
    case 2: return reduceTree(sendbuf, recvbuf, count, type, op, root, comm, kFlat);
    case 3:
      return reduceTree(sendbuf, recvbuf, count, type, op, root, comm,
                        pipelined(Tree::Kary, 1, type));
    // Case 4 splits the buffer into even pieces, reduces them around a ring and gathers them at
    // the root.
    case 4: return reduceScatterGather(sendbuf, recvbuf, count, type, op, root, comm);
    case 5: return reduceTree(sendbuf, recvbuf, count, type, op, root, comm, kFournomial);
    case 6:
      return reduceTree(sendbuf, recvbuf, count, type, op, root, comm,
                        pipelined(Tree::Knomial, 2, type));
    // Case 7 has every process compute the full result, and only the root keeps it.
    case 7: return reduceViaAllreduce(sendbuf, recvbuf, count, type, op, root, comm);
    default: return PMPI_Reduce(sendbuf, recvbuf, count, type, op, root, comm);
  }
}

int allreduce(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
              MPI_Comm comm) {
  switch (chosenReduction(Operation::Allreduce, op, comm, [&] { return bytesOf(count, type); })) {
    case 1:
      return allreduceReduceBcast(sendbuf, recvbuf, count, type, op, comm, kBinomial, kBinomial);
    case 2: return allreduceRecursiveDoubling(sendbuf, recvbuf, count, type, op, comm);
    case 3: return allreduceRing(sendbuf, recvbuf, count, type, op, comm);
    case 4: return allreduceReduceBcast(sendbuf, recvbuf, count, type, op, comm, kFlat, kFlat);
    case 5: return allreduceExchangeAll(sendbuf, recvbuf, count, type, op, comm);
    case 6:
      // Case 6 pairs a binomial shape with a pipelined chain; case 9 passes a pipelined chain for
      // both shapes.
      return allreduceReduceBcast(sendbuf, recvbuf, count, type, op, comm, kBinomial,
                                  pipelined(Tree::Kary, 1, type));
    case 7:
      return allreduceReduceBcast(sendbuf, recvbuf, count, type, op, comm, kFournomial,
                                  kFournomial);
    case 8: return allreducePairwiseRing(sendbuf, recvbuf, count, type, op, comm);
    case 9:
      return allreduceReduceBcast(sendbuf, recvbuf, count, type, op, comm,
                                  pipelined(Tree::Kary, 1, type), pipelined(Tree::Kary, 1, type));
    default: return PMPI_Allreduce(sendbuf, recvbuf, count, type, op, comm);
  }
}

int reduceScatter(const void* sendbuf, void* recvbuf, const int recvcounts[], MPI_Datatype type,
                  MPI_Op op, MPI_Comm comm) {
  switch (chosenReduction(Operation::Reduce_scatter, op, comm,
                                  [&] { return sizeOfReduceScatter(recvcounts, type, comm); })) {
    case 1: return reduceScatterReduceScatterv(sendbuf, recvbuf, recvcounts, type, op, comm);
    case 2: return reduceScatterPairwise(sendbuf, recvbuf, recvcounts, type, op, comm);
    case 3: return reduceScatterRing(sendbuf, recvbuf, recvcounts, type, op, comm);
    case 4: return reduceScatterViaAllreduce(sendbuf, recvbuf, recvcounts, type, op, comm);
    case 5: return reduceScatterLinear(sendbuf, recvbuf, recvcounts, type, op, comm);
    default: return PMPI_Reduce_scatter(sendbuf, recvbuf, recvcounts, type, op, comm);
  }
}

int scan(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
         MPI_Comm comm) {
  // Scan goes to MPICH without reading any setting.
  return PMPI_Scan(sendbuf, recvbuf, count, type, op, comm);
}

int exscan(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
           MPI_Comm comm) {
  // Uses chosen rather than chosenReduction, so Exscan's algorithms run for non-commutative
  // operations as well.
  switch (chosen(Operation::Exscan, comm, [&] { return bytesOf(count, type); })) {
    case 1: return exscanChain(sendbuf, recvbuf, count, type, op, comm);
    case 2: return exscanRecursiveDoubling(sendbuf, recvbuf, count, type, op, comm);
    default: return PMPI_Exscan(sendbuf, recvbuf, count, type, op, comm);
  }
}

int gather(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
           int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm) {
  switch (chosen(Operation::Gather, comm, [&] {
    return sizeOfGather(sendbuf, sendcount, sendtype, recvcount, recvtype);
  })) {
    case 1:
      return gatherLinear(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, root, comm,
                          Linear::Nonblocking);
    case 2:
      return gatherBinomial(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, root,
                            comm);
    case 3:
      // Case 3 releases one sender at a time, so at most one block is in flight to the root.
      return gatherLinear(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, root, comm,
                          Linear::FlowControlled);
    default:
      return PMPI_Gather(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, root, comm);
  }
}

int gatherv(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
            const int recvcounts[], const int displs[], MPI_Datatype recvtype, int root,
            MPI_Comm comm) {
  // Number n picks modes[n - 1]: 1 posts every receive at once, 2 receives in rank order, and 3
  // releases each sender in turn.
  const Linear modes[] = {Linear::Nonblocking, Linear::Ordered, Linear::FlowControlled};
  const int number = chosenAlike(Operation::Gatherv, comm, [&] {
    return sizeOfGatherv(sendbuf, sendcount, sendtype, recvcounts, recvtype, comm);
  });
  if (number == 0)
    return PMPI_Gatherv(sendbuf, sendcount, sendtype, recvbuf, recvcounts, displs, recvtype, root,
                        comm);
  // Relies on a nonzero number lying in 1..3, the operation's range, to index `modes`.
  return gathervLinear(sendbuf, sendcount, sendtype, recvbuf, recvcounts, displs, recvtype, root,
                       comm, modes[number - 1]);
}

int scatter(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
            int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm) {
  switch (chosen(Operation::Scatter, comm, [&] {
    return sizeOfScatter(recvbuf, sendcount, sendtype, recvcount, recvtype);
  })) {
    case 1:
      return scatterLinear(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, root, comm,
                           Linear::Nonblocking);
    case 2:
      return scatterBinomial(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, root,
                             comm);
    case 3:
      // Scatter's third algorithm sends the blocks one at a time in rank order; there is no
      // flow-controlled form for scatter.
      return scatterLinear(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, root, comm,
                           Linear::Ordered);
    default:
      return PMPI_Scatter(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, root, comm);
  }
}

int scatterv(const void* sendbuf, const int sendcounts[], const int displs[],
             MPI_Datatype sendtype, void* recvbuf, int recvcount, MPI_Datatype recvtype, int root,
             MPI_Comm comm) {
  switch (chosenAlike(Operation::Scatterv, comm, [&] {
    return sizeOfScatterv(recvbuf, sendcounts, sendtype, recvcount, recvtype, comm);
  })) {
    case 1:
      return scattervLinear(sendbuf, sendcounts, displs, sendtype, recvbuf, recvcount, recvtype,
                            root, comm, Linear::Nonblocking);
    case 2:
      return scattervLinear(sendbuf, sendcounts, displs, sendtype, recvbuf, recvcount, recvtype,
                            root, comm, Linear::Ordered);
    default:
      return PMPI_Scatterv(sendbuf, sendcounts, displs, sendtype, recvbuf, recvcount, recvtype,
                           root, comm);
  }
}

int allgather(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
              int recvcount, MPI_Datatype recvtype, MPI_Comm comm) {
  const Gathering ways[] = {Gathering::Ring, Gathering::RecursiveDoubling, Gathering::Bruck};
  // The switch's init-statement keeps `number`, so cases 1 to 3 can index `ways` with number - 1.
  switch (const int number = chosen(Operation::Allgather, comm, [&] {
    return sizeOfGather(sendbuf, sendcount, sendtype, recvcount, recvtype);
  })) {
    case 1:
    case 2:
    case 3:
      return algo::allgather(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, comm,
                             ways[number - 1]);
    case 4:
      return allgatherGatherBcast(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype,
                                  comm);
    case 5:
      // Case 5 uses the linear exchange, which is listed after gather-then-broadcast.
      return algo::allgather(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, comm,
                             Gathering::Linear);
    default:
      return PMPI_Allgather(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, comm);
  }
}

int allgatherv(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
               const int recvcounts[], const int displs[], MPI_Datatype recvtype, MPI_Comm comm) {
  switch (chosenAlike(Operation::Allgatherv, comm, [&] {
    return sizeOfGatherv(sendbuf, sendcount, sendtype, recvcounts, recvtype, comm);
  })) {
    case 1:
      return allgathervBlocks(sendbuf, sendcount, sendtype, recvbuf, recvcounts, displs, recvtype,
                              comm, Gathering::Ring);
    case 2:
      return allgathervBlocks(sendbuf, sendcount, sendtype, recvbuf, recvcounts, displs, recvtype,
                              comm, Gathering::Linear);
    case 3:
      // Case 3 gathers the blocks and then broadcasts them.
      return allgathervGatherBcast(sendbuf, sendcount, sendtype, recvbuf, recvcounts, displs,
                                   recvtype, comm);
    case 4:
      return allgathervBlocks(sendbuf, sendcount, sendtype, recvbuf, recvcounts, displs, recvtype,
                              comm, Gathering::Bruck);
    default:
      return PMPI_Allgatherv(sendbuf, sendcount, sendtype, recvbuf, recvcounts, displs, recvtype,
                             comm);
  }
}

int alltoall(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
             int recvcount, MPI_Datatype recvtype, MPI_Comm comm) {
  switch (chosen(Operation::Alltoall, comm, [&] {
    return sizeOfGather(sendbuf, sendcount, sendtype, recvcount, recvtype);
  })) {
    case 1:
      return algo::alltoall(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, comm,
                            Exchange::Pairwise);
    case 2:
      return algo::alltoall(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, comm,
                            Exchange::Linear);
    case 3:
      // Case 3 is Bruck's algorithm, the one with scratch space.
      return alltoallBruck(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, comm);
    case 4:
      return algo::alltoall(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, comm,
                            Exchange::RootRounds);
    default:
      return PMPI_Alltoall(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, comm);
  }
}

int alltoallv(const void* sendbuf, const int sendcounts[], const int sdispls[],
              MPI_Datatype sendtype, void* recvbuf, const int recvcounts[], const int rdispls[],
              MPI_Datatype recvtype, MPI_Comm comm) {
  switch (chosenAlike(Operation::Alltoallv, comm, [&] {
    return sizeOfAlltoallv(sendbuf, sendcounts, sendtype, recvcounts, recvtype, comm);
  })) {
    case 1:
      // Cases 1 and 2 share alltoallvExchange and differ only in their Exchange mode.
      return alltoallvExchange(sendbuf, sendcounts, sdispls, sendtype, recvbuf, recvcounts,
                               rdispls, recvtype, comm, Exchange::Linear);
    case 2:
      return alltoallvExchange(sendbuf, sendcounts, sdispls, sendtype, recvbuf, recvcounts,
                               rdispls, recvtype, comm, Exchange::Pairwise);
    default:
      return PMPI_Alltoallv(sendbuf, sendcounts, sdispls, sendtype, recvbuf, recvcounts, rdispls,
                            recvtype, comm);
  }
}

int alltoallw(const void* sendbuf, const int sendcounts[], const int sdispls[],
              const MPI_Datatype sendtypes[], void* recvbuf, const int recvcounts[],
              const int rdispls[], const MPI_Datatype recvtypes[], MPI_Comm comm) {
  // Alltoallw goes to MPICH without reading any setting.
  return PMPI_Alltoallw(sendbuf, sendcounts, sdispls, sendtypes, recvbuf, recvcounts, rdispls,
                        recvtypes, comm);
}

namespace {

// Decides whether a point-to-point message is sent in synchronous mode.
bool aboveEagerThreshold(int count, MPI_Datatype type) {
  const Setting& threshold = settings().eagerThreshold;
  // With no threshold set, every message goes as an ordinary send.
  if (threshold.unset()) return false;
  const std::uint64_t bytes = bytesOf(count, type);
  // The limit is looked up for this byte count and may be absent, which gives false. The
  // comparison is strict: with a limit of 65536, a 100000-byte message is sent synchronously, but
  // a 65536-byte one is not.
  const std::optional<std::uint64_t> limit = threshold.forMessage(bytes);
  return limit && bytes > *limit;
}

}  // namespace

int send(const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm) {
  // MPI_Ssend completes only once the matching receive has started, so a message above the
  // threshold cannot complete early from a buffered copy.
  if (aboveEagerThreshold(count, type)) return PMPI_Ssend(buf, count, type, dest, tag, comm);
  return PMPI_Send(buf, count, type, dest, tag, comm);
}

int isend(const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm,
          MPI_Request* request) {
  // The nonblocking form makes the same choice, using MPI_Issend.
  if (aboveEagerThreshold(count, type))
    return PMPI_Issend(buf, count, type, dest, tag, comm, request);
  return PMPI_Isend(buf, count, type, dest, tag, comm, request);
}

void reportDefaults(MPI_Comm world) {
  // Only the exact value "1" turns the report on.
  const char* flag = std::getenv("KMQ_PRINT_ENV");
  if (flag == nullptr || std::string(flag) != "1") return;
  int rank = 0;
  PMPI_Comm_rank(world, &rank);
  // Only rank 0 of `world` prints, so the defaults appear once.
  if (rank != 0) return;
  // Each operation's variable is listed with the default 0, the number that means MPICH's own
  // operation.
  for (const OperationInfo& info : operationTable())
    std::printf("KMQ_env_printf(): dflt: %s=0\n", info.variable);
  std::printf("KMQ_env_printf(): dflt: KMQ_EAGER_THRESHOLD=%llu\n",
              static_cast<unsigned long long>(kNoEagerThreshold));
  // Flushes so the lines are written at once, even when standard output is a pipe or a file.
  std::fflush(stdout);
}

}  // namespace kmq
