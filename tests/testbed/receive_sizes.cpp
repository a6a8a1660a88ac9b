// An MPI program of the tests, linked with libkmq: rank 0 sends messages of
// 1 KiB, 64 KiB and 1 MiB (each 3 times) to rank 1, which receives every one
// into a buffer of 1 MiB, first with MPI_Recv, then with MPI_Irecv completed
// by MPI_Wait, by MPI_Waitall and by MPI_Test. Last, the two exchange
// messages by MPI_Sendrecv, each into a buffer of 1 MiB: rank 0 sends 1 KiB,
// rank 1 2 KiB. The statistics then show
// what the layer records of each kind of receive.
#include <mpi.h>

#include <vector>

namespace {

constexpr int kBuffer = 1 << 20;
constexpr int kSizes[] = {1 << 10, 1 << 16, 1 << 20};
constexpr int kRepeats = 3;

enum class Completion { Blocking, Wait, Waitall, Test };

void receive(std::vector<char>& buffer, Completion completion) {
  if (completion == Completion::Blocking) {
    MPI_Recv(buffer.data(), kBuffer, MPI_CHAR, 0, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return;
  }
  // From any source where the completion names the sender.
  const int source = completion == Completion::Test ? 0 : MPI_ANY_SOURCE;
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Irecv(buffer.data(), kBuffer, MPI_CHAR, source, 0, MPI_COMM_WORLD, &request);
  if (completion == Completion::Wait) {
    MPI_Wait(&request, MPI_STATUS_IGNORE);
  } else if (completion == Completion::Waitall) {
    MPI_Waitall(1, &request, MPI_STATUSES_IGNORE);
  } else {
    for (int done = 0; !done;) MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  }
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  std::vector<char> buffer(kBuffer, 'x');
  for (Completion completion :
       {Completion::Blocking, Completion::Wait, Completion::Waitall, Completion::Test}) {
    for (int size : kSizes) {
      for (int k = 0; k < kRepeats; ++k) {
        if (rank == 0) MPI_Send(buffer.data(), size, MPI_CHAR, 1, 0, MPI_COMM_WORLD);
        if (rank == 1) receive(buffer, completion);
      }
    }
  }
  if (rank < 2) {
    std::vector<char> received(kBuffer);
    MPI_Sendrecv(buffer.data(), (rank + 1) << 10, MPI_CHAR, 1 - rank, 1, received.data(), kBuffer, MPI_CHAR,
                 1 - rank, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  }
  MPI_Finalize();
  return 0;
}
