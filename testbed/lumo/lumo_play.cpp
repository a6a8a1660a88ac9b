// lumo_play TRACE: replays a structured trace on MPICH. Started by mpirun
// with as many processes as the trace's NCPUS; each rank replays, in file
// order, the GLOBALOP lines whose ON descriptor names it as its second
// element, as that MPICH collective on MPI_COMM_WORLD moving the line's SENT
// bytes (per rank, per pair for Alltoall; a negative SENT, a wrapped
// counter, moves none). Rank 0 then prints one summary line:
//
//   lumo_play: <n> processes replayed <k> of <m> GLOBALOP lines
//
// A bad trace or a process count other than NCPUS: rank 0 prints a message on
// standard error and every rank ends with exit status 1 before any replay.
#include <mpi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "trace.h"

namespace {

using Bytes = std::vector<unsigned char>;

int count(unsigned long long bytes) { return static_cast<int>(bytes); }

void replay(const lumo::Call& call, int size, MPI_Comm comm) {
  const int n = count(call.bytes);
  const int root = static_cast<int>(call.root);
  Bytes send(call.bytes + 1), receive(call.bytes * size + 1);
  const std::string& name = call.name;
  if (name == "Barrier") {
    MPI_Barrier(comm);
  } else if (name == "Bcast") {
    MPI_Bcast(send.data(), n, MPI_BYTE, root, comm);
  } else if (name == "Reduce") {
    MPI_Reduce(send.data(), receive.data(), n, MPI_BYTE, MPI_BOR, root, comm);
  } else if (name == "Allreduce") {
    MPI_Allreduce(send.data(), receive.data(), n, MPI_BYTE, MPI_BOR, comm);
  } else if (name == "Gather") {
    MPI_Gather(send.data(), n, MPI_BYTE, receive.data(), n, MPI_BYTE, root, comm);
  } else if (name == "Scatter") {
    MPI_Scatter(receive.data(), n, MPI_BYTE, send.data(), n, MPI_BYTE, root, comm);
  } else if (name == "Allgather") {
    MPI_Allgather(send.data(), n, MPI_BYTE, receive.data(), n, MPI_BYTE, comm);
  } else if (name == "Alltoall") {
    Bytes blocks(call.bytes * size + 1);
    MPI_Alltoall(blocks.data(), n, MPI_BYTE, receive.data(), n, MPI_BYTE, comm);
  }
}

// Reads and checks the trace; every rank reaches the same verdict.
bool load(const char* path, int size, int rank, lumo::Trace& trace) {
  try {
    trace = lumo::readTrace(path);
    lumo::checkTrace(trace, size);
    return true;
  } catch (const lumo::BadTrace& bad) {
    if (rank == 0) std::fprintf(stderr, "lumo_play: %s\n", bad.message.c_str());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);

  lumo::Trace trace;
  if (argc != 2) {
    if (rank == 0) std::fprintf(stderr, "usage: lumo_play TRACE\n");
    MPI_Finalize();
    return 1;
  }
  if (!load(argv[1], size, rank, trace)) {
    MPI_Finalize();
    return 1;
  }

  const std::vector<lumo::Call>& calls = trace.calls[rank];
  for (const lumo::Call& call : calls) replay(call, size, MPI_COMM_WORLD);

  unsigned long mine = calls.size(), replayed = 0;
  MPI_Reduce(&mine, &replayed, 1, MPI_UNSIGNED_LONG, MPI_SUM, 0, MPI_COMM_WORLD);
  if (rank == 0)
    std::printf("lumo_play: %d processes replayed %lu of %lu GLOBALOP lines\n", size, replayed, trace.globOps);
  MPI_Finalize();
  return 0;
}
