/*
 * Computes the byte size that the statistics record, and the size rules match, for collectives
 * whose size depends on counts per rank, root position or MPI_IN_PLACE. With MPI_IN_PLACE the
 * other side's count and type stand in for the missing send or receive buffer. The vector forms
 * index their count arrays by this rank or sum them over the communicator size from
 * PMPI_Comm_size, so each array must hold at least that many entries.
 */
#include "message_size.h"

#include "recorder.h"

namespace kmq {

namespace {

int commSize(MPI_Comm comm) {
  int size = 0;
  PMPI_Comm_size(comm, &size);
  return size;
}

int commRank(MPI_Comm comm) {
  int rank = 0;
  PMPI_Comm_rank(comm, &rank);
  return rank;
}

// The mean bytes of the blocks of `counts`, one block per process.
std::uint64_t meanBlock(const int counts[], MPI_Datatype type, MPI_Comm comm) {
  const int size = commSize(comm);
  std::uint64_t total = 0;
  for (int i = 0; i < size; ++i) total += bytesOf(counts[i], type);
  // Integer division truncates: three ranks with int counts {1, 2, 4} at 4 bytes each give 28 / 3
  // = 9 bytes; a size of zero gives 0 instead of dividing.
  return size > 0 ? total / static_cast<std::uint64_t>(size) : 0;
}

// Same mean for alltoallw, where each block has its own datatype.
std::uint64_t meanBlock(const int counts[], const MPI_Datatype types[], MPI_Comm comm) {
  const int size = commSize(comm);
  std::uint64_t total = 0;
  for (int i = 0; i < size; ++i) total += bytesOf(counts[i], types[i]);
  return size > 0 ? total / static_cast<std::uint64_t>(size) : 0;
}

}  // namespace

std::uint64_t sizeOfReduceScatter(const int recvcounts[], MPI_Datatype type, MPI_Comm comm) {
  std::uint64_t bytes = 0;
  // The whole reduced vector, not this rank's share: recvcounts {2, 3} of 8-byte doubles give 40
  // bytes.
  for (int i = 0, n = commSize(comm); i < n; ++i) bytes += bytesOf(recvcounts[i], type);
  return bytes;
}

std::uint64_t sizeOfGather(const void* sendbuf, int sendcount, MPI_Datatype sendtype,
                           int recvcount, MPI_Datatype recvtype) {
  // In place the root's send buffer is absent, so its receive block stands for the block it
  // contributes.
  return sendbuf == MPI_IN_PLACE ? bytesOf(recvcount, recvtype) : bytesOf(sendcount, sendtype);
}

std::uint64_t sizeOfScatter(const void* recvbuf, int sendcount, MPI_Datatype sendtype,
                            int recvcount, MPI_Datatype recvtype) {
  return recvbuf == MPI_IN_PLACE ? bytesOf(sendcount, sendtype) : bytesOf(recvcount, recvtype);
}

std::uint64_t sizeOfGatherv(const void* sendbuf, int sendcount, MPI_Datatype sendtype,
                            const int recvcounts[], MPI_Datatype recvtype, MPI_Comm comm) {
  // In place, only the root's own entry of recvcounts, found by its rank, gives the size of its
  // block.
  return sendbuf == MPI_IN_PLACE ? bytesOf(recvcounts[commRank(comm)], recvtype)
                                 : bytesOf(sendcount, sendtype);
}

std::uint64_t sizeOfScatterv(const void* recvbuf, const int sendcounts[], MPI_Datatype sendtype,
                             int recvcount, MPI_Datatype recvtype, MPI_Comm comm) {
  return recvbuf == MPI_IN_PLACE ? bytesOf(sendcounts[commRank(comm)], sendtype)
                                 : bytesOf(recvcount, recvtype);
}

std::uint64_t sizeOfAlltoallv(const void* sendbuf, const int sendcounts[], MPI_Datatype sendtype,
                              const int recvcounts[], MPI_Datatype recvtype, MPI_Comm comm) {
  // In place there are no send counts, so the mean of the receive blocks is taken instead.
  return sendbuf == MPI_IN_PLACE ? meanBlock(recvcounts, recvtype, comm)
                                 : meanBlock(sendcounts, sendtype, comm);
}

std::uint64_t sizeOfAlltoallw(const void* sendbuf, const int sendcounts[],
                              const MPI_Datatype sendtypes[], const int recvcounts[],
                              const MPI_Datatype recvtypes[], MPI_Comm comm) {
  return sendbuf == MPI_IN_PLACE ? meanBlock(recvcounts, recvtypes, comm)
                                 : meanBlock(sendcounts, sendtypes, comm);
}

}  // namespace kmq
