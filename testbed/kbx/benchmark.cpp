/*
 * Runs one named MPI operation many times and returns the mean seconds per call on the calling
 * rank. A Workload built from the message length and the communicator size holds every buffer,
 * count and displacement array. Two lookup tables map each name either to a collective lambda over
 * the whole communicator or to a round trip between ranks 0 and 1. kindOf classifies a name from
 * those tables, and measure picks the table by that kind, makes one untimed call, then times the
 * requested calls with PMPI_Wtime, synchronising through PMPI_Barrier.
 */
#include "benchmark.h"

#include <functional>
#include <map>
#include <vector>

namespace kbx {

namespace {

// Buffers and counts for one message length: each rank contributes and
// receives `bytes` bytes per partner, except in Reduce_scatter, whose length
// is the whole vector: `bytes` bytes split over the ranks (`shares`).
struct Workload {
  // Buffers hold size blocks of bytes plus one byte, which is enough for the largest pattern (size
  // * count) and keeps data() pointing at real storage when bytes is 0; e.g. bytes 1000 on 4 ranks
  // gives 4001-byte buffers and displs 0, 1000, 2000, 3000.
  Workload(long bytes, int size)
      : count(static_cast<int>(bytes)),
        send(static_cast<size_t>(bytes) * size + 1),
        recv(static_cast<size_t>(bytes) * size + 1),
        counts(size, count),
        displs(size),
        shares(size),
        types(size, MPI_BYTE) {
    // With count 10 on 4 ranks, shares come out as 3, 3, 2, 2, which sum back to the full 10 that
    // Reduce_scatter is given.
    for (int r = 0; r < size; ++r) {
      displs[r] = r * count;
      // bytes / size each, the remainder spread over the first ranks.
      shares[r] = count / size + (r < count % size ? 1 : 0);
    }
  }
  // bytes as an int; the lengths run passes in are at most INT_MAX, so the cast keeps the value.
  int count;
  std::vector<char> send, recv;
  std::vector<int> counts, displs, shares;
  // All entries are MPI_BYTE, so the byte displacements Alltoallw takes coincide with displs.
  std::vector<MPI_Datatype> types;
};

using Call = std::function<void(Workload&, MPI_Comm)>;

// Built once on first use and shared by kindOf and measure; every entry uses MPI_BYTE and root 0.
const std::map<std::string, Call>& collectives() {
  static const std::map<std::string, Call> table = {
      {"Barrier", [](Workload&, MPI_Comm c) { MPI_Barrier(c); }},
      {"Bcast", [](Workload& w, MPI_Comm c) { MPI_Bcast(w.send.data(), w.count, MPI_BYTE, 0, c); }},
      {"Reduce",
       [](Workload& w, MPI_Comm c) {
         // Bitwise OR is defined for MPI_BYTE, so the reductions run on raw bytes; the reduced
         // contents are never checked.
         MPI_Reduce(w.send.data(), w.recv.data(), w.count, MPI_BYTE, MPI_BOR, 0, c);
       }},
      {"Allreduce",
       [](Workload& w, MPI_Comm c) {
         MPI_Allreduce(w.send.data(), w.recv.data(), w.count, MPI_BYTE, MPI_BOR, c);
       }},
      {"Reduce_scatter",
       [](Workload& w, MPI_Comm c) {
         // shares sum to count, so the whole send vector is count bytes, not size blocks.
         MPI_Reduce_scatter(w.send.data(), w.recv.data(), w.shares.data(), MPI_BYTE, MPI_BOR, c);
       }},
      {"Scan",
       [](Workload& w, MPI_Comm c) {
         MPI_Scan(w.send.data(), w.recv.data(), w.count, MPI_BYTE, MPI_BOR, c);
       }},
      {"Exscan",
       [](Workload& w, MPI_Comm c) {
         MPI_Exscan(w.send.data(), w.recv.data(), w.count, MPI_BYTE, MPI_BOR, c);
       }},
      {"Gather",
       [](Workload& w, MPI_Comm c) {
         MPI_Gather(w.send.data(), w.count, MPI_BYTE, w.recv.data(), w.count, MPI_BYTE, 0, c);
       }},
      {"Gatherv",
       [](Workload& w, MPI_Comm c) {
         MPI_Gatherv(w.send.data(), w.count, MPI_BYTE, w.recv.data(), w.counts.data(),
                     w.displs.data(), MPI_BYTE, 0, c);
       }},
      {"Scatter",
       [](Workload& w, MPI_Comm c) {
         MPI_Scatter(w.send.data(), w.count, MPI_BYTE, w.recv.data(), w.count, MPI_BYTE, 0, c);
       }},
      {"Scatterv",
       [](Workload& w, MPI_Comm c) {
         MPI_Scatterv(w.send.data(), w.counts.data(), w.displs.data(), MPI_BYTE, w.recv.data(),
                      w.count, MPI_BYTE, 0, c);
       }},
      {"Allgather",
       [](Workload& w, MPI_Comm c) {
         MPI_Allgather(w.send.data(), w.count, MPI_BYTE, w.recv.data(), w.count, MPI_BYTE, c);
       }},
      {"Allgatherv",
       [](Workload& w, MPI_Comm c) {
         MPI_Allgatherv(w.send.data(), w.count, MPI_BYTE, w.recv.data(), w.counts.data(),
                        w.displs.data(), MPI_BYTE, c);
       }},
      {"Alltoall",
       [](Workload& w, MPI_Comm c) {
         MPI_Alltoall(w.send.data(), w.count, MPI_BYTE, w.recv.data(), w.count, MPI_BYTE, c);
       }},
      {"Alltoallv",
       [](Workload& w, MPI_Comm c) {
         // The same counts and displs serve both sides, giving the Alltoall layout.
         MPI_Alltoallv(w.send.data(), w.counts.data(), w.displs.data(), MPI_BYTE, w.recv.data(),
                       w.counts.data(), w.displs.data(), MPI_BYTE, c);
       }},
      {"Alltoallw",
       [](Workload& w, MPI_Comm c) {
         MPI_Alltoallw(w.send.data(), w.counts.data(), w.displs.data(), w.types.data(),
                       w.recv.data(), w.counts.data(), w.displs.data(), w.types.data(), c);
       }},
  };
  return table;
}

// One round trip between ranks 0 and 1 made of the named call.
using RoundTrip = std::function<void(Workload&, int rank, MPI_Comm)>;

// Rank 0 sends first and rank 1 receives first, so the blocking calls pair up; measure never calls
// this with a rank above 1.
void sendRecv(Workload& w, int rank, MPI_Comm c) {
  if (rank == 0) {
    MPI_Send(w.send.data(), w.count, MPI_BYTE, 1, 0, c);
    MPI_Recv(w.recv.data(), w.count, MPI_BYTE, 1, 0, c, MPI_STATUS_IGNORE);
  } else {
    MPI_Recv(w.recv.data(), w.count, MPI_BYTE, 0, 0, c, MPI_STATUS_IGNORE);
    MPI_Send(w.send.data(), w.count, MPI_BYTE, 0, 0, c);
  }
}

// Rank 1 posts its blocking Recv before sending, so rank 0's Isend is the outbound leg and rank
// 0's closing Recv the return leg.
void isendWait(Workload& w, int rank, MPI_Comm c) {
  const int peer = 1 - rank;
  MPI_Request request;
  if (rank == 1) MPI_Recv(w.recv.data(), w.count, MPI_BYTE, peer, 0, c, MPI_STATUS_IGNORE);
  MPI_Isend(w.send.data(), w.count, MPI_BYTE, peer, 0, c, &request);
  MPI_Wait(&request, MPI_STATUS_IGNORE);
  if (rank == 0) MPI_Recv(w.recv.data(), w.count, MPI_BYTE, peer, 0, c, MPI_STATUS_IGNORE);
}

// Both ranks post the receive first; rank 1's Wait returns once rank 0's send arrives, and its
// reply then completes rank 0's pending Irecv.
void irecvWait(Workload& w, int rank, MPI_Comm c) {
  const int peer = 1 - rank;
  MPI_Request request;
  MPI_Irecv(w.recv.data(), w.count, MPI_BYTE, peer, 0, c, &request);
  if (rank == 0) MPI_Send(w.send.data(), w.count, MPI_BYTE, peer, 0, c);
  MPI_Wait(&request, MPI_STATUS_IGNORE);
  if (rank == 1) MPI_Send(w.send.data(), w.count, MPI_BYTE, peer, 0, c);
}

// One call moves data both ways at once and counts as a full round trip.
void exchange(Workload& w, int rank, MPI_Comm c) {
  const int peer = 1 - rank;
  MPI_Sendrecv(w.send.data(), w.count, MPI_BYTE, peer, 0, w.recv.data(), w.count, MPI_BYTE, peer,
               0, c, MPI_STATUS_IGNORE);
}

void waitAll(Workload& w, int rank, MPI_Comm c) {
  const int peer = 1 - rank;
  MPI_Request requests[2];
  MPI_Irecv(w.recv.data(), w.count, MPI_BYTE, peer, 0, c, &requests[0]);
  MPI_Isend(w.send.data(), w.count, MPI_BYTE, peer, 0, c, &requests[1]);
  MPI_Waitall(2, requests, MPI_STATUSES_IGNORE);
}

// "Send" and "Recv" share one routine, as do "Isend" and "Wait".
const std::map<std::string, RoundTrip>& pingPongs() {
  static const std::map<std::string, RoundTrip> table = {
      {"Send", sendRecv},     {"Recv", sendRecv},     {"Isend", isendWait}, {"Irecv", irecvWait},
      {"Sendrecv", exchange}, {"Wait", isendWait},    {"Waitall", waitAll},
  };
  return table;
}

}  // namespace

// "Barrier" is tested first because it is also a key of the collective table.
Kind kindOf(const std::string& name) {
  if (name == "Barrier") return Kind::Barrier;
  if (collectives().count(name) != 0) return Kind::Collective;
  if (pingPongs().count(name) != 0) return Kind::PingPong;
  return Kind::Unknown;
}

double measure(const std::string& name, long bytes, int iterations, MPI_Comm comm) {
  int rank = 0, size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  // Rebuilt on every call, so its size follows this length and communicator.
  Workload work(bytes, size);
  if (kindOf(name) == Kind::PingPong) {
    const RoundTrip& trip = pingPongs().at(name);
    // Every rank enters the barrier before ranks above 1 leave, so no rank is left waiting in it.
    PMPI_Barrier(comm);
    // This 0.0 is excluded by the caller's statistics.
    if (rank > 1) return 0.0;
    trip(work, rank, comm);
    const double start = PMPI_Wtime();
    for (int i = 0; i < iterations; ++i) trip(work, rank, comm);
    // Half a round trip per call: 1000 trips in 4 ms is 4 µs each, reported as 2 µs.
    return (PMPI_Wtime() - start) / iterations / 2;
  }
  const Call& call = collectives().at(name);
  // The untimed call comes before the barrier, so all ranks start the clock together after the
  // warm-up.
  call(work, comm);
  PMPI_Barrier(comm);
  const double start = PMPI_Wtime();
  for (int i = 0; i < iterations; ++i) call(work, comm);
  return (PMPI_Wtime() - start) / iterations;
}

}  // namespace kbx
