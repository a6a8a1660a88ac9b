// An MPI program of the tests, linked with libkmq, for 2 ranks: rank 0 sends messages of
// 1 KiB, 64 KiB and 1 MiB (each 3 times) to rank 1, which receives every one
// into a buffer of 1 MiB, first with MPI_Recv, then with MPI_Irecv completed
// by each of the waits and tests. After each completion rank 1 waits for an
// unseen persistent receive of 3 KiB from itself, which may get the handle the
// receive had. Then rank 1 receives:
//  - 2 KiB on a duplicate of MPI_COMM_WORLD and 5 KiB on an
//    intercommunicator, each freed while the receive is pending;
//  - 6 KiB as pairs of chars, a type it frees while the receive is pending;
//  - 1 KiB into a buffer of 1 MiB by a receive whose request it frees, then
//    an unseen receive;
//  - two messages in one MPI_Waitall under MPI_ERRORS_RETURN: 8 KiB into a
//    buffer of 1 KiB (truncated) and 1 KiB into a buffer of 1 MiB; then an
//    unseen receive, and MPI_Wait for the receive the error left pending.
// Last, the two exchange messages by MPI_Sendrecv, each into a buffer of
// 1 MiB: rank 0 sends 1 KiB, rank 1 2 KiB. The statistics then show what the
// layer records of each kind of receive.
#include <mpi.h>

#include <vector>

namespace {

constexpr int kBuffer = 1 << 20;
constexpr int kSizes[] = {1 << 10, 1 << 16, 1 << 20};
constexpr int kRepeats = 3;

enum class Completion { Blocking, Wait, Waitall, Test, Testall, Testany, Testsome, Waitany, Waitsome };
constexpr Completion kCompletions[] = {
    Completion::Blocking, Completion::Wait,    Completion::Waitall,
    Completion::Test,     Completion::Testall, Completion::Testany,
    Completion::Testsome, Completion::Waitany, Completion::Waitsome};

void complete(MPI_Request& request, Completion completion) {
  int done = 0;
  int index = 0;
  switch (completion) {
    case Completion::Blocking:
    case Completion::Wait:
      MPI_Wait(&request, MPI_STATUS_IGNORE);
      return;
    case Completion::Waitall:
      MPI_Waitall(1, &request, MPI_STATUSES_IGNORE);
      return;
    case Completion::Test:
      while (!done) MPI_Test(&request, &done, MPI_STATUS_IGNORE);
      return;
    case Completion::Testall:
      while (!done) MPI_Testall(1, &request, &done, MPI_STATUSES_IGNORE);
      return;
    case Completion::Testany:
      while (!done) MPI_Testany(1, &request, &index, &done, MPI_STATUS_IGNORE);
      return;
    case Completion::Testsome:
      while (done == 0) MPI_Testsome(1, &request, &done, &index, MPI_STATUSES_IGNORE);
      return;
    case Completion::Waitany:
      MPI_Waitany(1, &request, &index, MPI_STATUS_IGNORE);
      return;
    case Completion::Waitsome:
      MPI_Waitsome(1, &request, &done, &index, MPI_STATUSES_IGNORE);
      return;
  }
}

// A receive the layer does not see (a persistent one, of 3 KiB from this
// process), whose request may reuse a handle that a completion released.
void unseenReceive() {
  std::vector<char> in(3 << 10);
  const std::vector<char> out(3 << 10);
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Recv_init(in.data(), 3 << 10, MPI_CHAR, 0, 9, MPI_COMM_SELF, &request);
  MPI_Start(&request);
  MPI_Rsend(out.data(), 3 << 10, MPI_CHAR, 0, 9, MPI_COMM_SELF);
  MPI_Wait(&request, MPI_STATUS_IGNORE);
  MPI_Request_free(&request);
}

void receive(std::vector<char>& buffer, Completion completion) {
  if (completion == Completion::Blocking) {
    MPI_Recv(buffer.data(), kBuffer, MPI_CHAR, 0, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return;
  }
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Irecv(buffer.data(), kBuffer, MPI_CHAR, MPI_ANY_SOURCE, 0, MPI_COMM_WORLD, &request);
  complete(request, completion);
  unseenReceive();
}

// Rank 1 receives `bytes` from rank 0 on `comm`, which both free while the
// receive is pending. On an intercommunicator between the two, each is rank
// 0 of the other's group.
void receiveOnFreedCommunicator(std::vector<char>& buffer, int rank, MPI_Comm comm, int bytes) {
  int inter = 0;
  MPI_Comm_test_inter(comm, &inter);
  MPI_Request request = MPI_REQUEST_NULL;
  if (rank == 0) MPI_Send(buffer.data(), bytes, MPI_CHAR, inter ? 0 : 1, 0, comm);
  if (rank == 1) MPI_Irecv(buffer.data(), kBuffer, MPI_CHAR, MPI_ANY_SOURCE, 0, comm, &request);
  MPI_Comm_free(&comm);
  MPI_Wait(&request, MPI_STATUS_IGNORE);
}

MPI_Comm duplicate() {
  MPI_Comm dup = MPI_COMM_NULL;
  MPI_Comm_dup(MPI_COMM_WORLD, &dup);
  return dup;
}

// The intercommunicator between rank 0 and rank 1, each a group of its own.
MPI_Comm intercommunicator(int rank) {
  MPI_Comm own = MPI_COMM_NULL;
  MPI_Comm_split(MPI_COMM_WORLD, rank, 0, &own);
  MPI_Comm inter = MPI_COMM_NULL;
  MPI_Intercomm_create(own, 0, MPI_COMM_WORLD, 1 - rank, 7, &inter);
  MPI_Comm_free(&own);
  return inter;
}

void receiveOfFreedType(std::vector<char>& buffer, int rank) {
  if (rank == 0) MPI_Send(buffer.data(), 6 << 10, MPI_CHAR, 1, 1, MPI_COMM_WORLD);
  if (rank != 1) return;
  MPI_Datatype pair = MPI_DATATYPE_NULL;
  MPI_Type_contiguous(2, MPI_CHAR, &pair);
  MPI_Type_commit(&pair);
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Irecv(buffer.data(), kBuffer / 2, pair, 0, 1, MPI_COMM_WORLD, &request);
  MPI_Type_free(&pair);
  MPI_Wait(&request, MPI_STATUS_IGNORE);
}

// Rank 1 frees the request of a receive of 1 KiB that it posted once the
// message was there, so the handle is free at once for the unseen receive.
void receiveOfFreedRequest(std::vector<char>& buffer, int rank) {
  if (rank == 0) MPI_Send(buffer.data(), 1 << 10, MPI_CHAR, 1, 4, MPI_COMM_WORLD);
  if (rank != 1) return;
  MPI_Probe(0, 4, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Irecv(buffer.data(), kBuffer, MPI_CHAR, 0, 4, MPI_COMM_WORLD, &request);
  MPI_Request_free(&request);
  unseenReceive();
}

void receiveWithErrorInStatus(std::vector<char>& buffer, int rank) {
  if (rank == 0) {
    MPI_Send(buffer.data(), 8 << 10, MPI_CHAR, 1, 2, MPI_COMM_WORLD);
    MPI_Send(buffer.data(), 1 << 10, MPI_CHAR, 1, 3, MPI_COMM_WORLD);
  }
  if (rank != 1) return;
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  MPI_Request requests[2] = {MPI_REQUEST_NULL, MPI_REQUEST_NULL};
  std::vector<char> small(1 << 10);
  MPI_Irecv(small.data(), 1 << 10, MPI_CHAR, 0, 2, MPI_COMM_WORLD, &requests[0]);
  MPI_Irecv(buffer.data(), kBuffer, MPI_CHAR, 0, 3, MPI_COMM_WORLD, &requests[1]);
  MPI_Status statuses[2];
  if (MPI_Waitall(2, requests, statuses) != MPI_ERR_IN_STATUS) MPI_Abort(MPI_COMM_WORLD, 3);
  unseenReceive();
  // A receive that the error left pending is waited for again.
  for (MPI_Request& request : requests) MPI_Wait(&request, MPI_STATUS_IGNORE);
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_ARE_FATAL);
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  std::vector<char> buffer(kBuffer, 'x');
  for (Completion completion : kCompletions) {
    for (int size : kSizes) {
      for (int k = 0; k < kRepeats; ++k) {
        if (rank == 0) MPI_Send(buffer.data(), size, MPI_CHAR, 1, 0, MPI_COMM_WORLD);
        if (rank == 1) receive(buffer, completion);
      }
    }
  }
  receiveOnFreedCommunicator(buffer, rank, duplicate(), 2 << 10);
  receiveOnFreedCommunicator(buffer, rank, intercommunicator(rank), 5 << 10);
  receiveOfFreedType(buffer, rank);
  receiveOfFreedRequest(buffer, rank);
  receiveWithErrorInStatus(buffer, rank);
  if (rank < 2) {
    std::vector<char> received(kBuffer);
    MPI_Sendrecv(buffer.data(), (rank + 1) << 10, MPI_CHAR, 1 - rank, 1, received.data(), kBuffer, MPI_CHAR,
                 1 - rank, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  }
  MPI_Finalize();
  return 0;
}
