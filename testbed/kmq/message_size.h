#pragma once
// The message size of a collective call, as the statistics record it and as
// the size rules of the settings match it (statistics.h says which bytes
// count). Bcast, Reduce, Allreduce, Scan and Exscan take bytesOf(count, type).
#include <mpi.h>

#include <cstdint>

namespace kmq {

// The sum of the received blocks.
std::uint64_t sizeOfReduceScatter(const int recvcounts[], MPI_Datatype type, MPI_Comm comm);
// One process's block, from the send side (the receive side in place):
// Gather, Allgather, Alltoall.
std::uint64_t sizeOfGather(const void* sendbuf, int sendcount, MPI_Datatype sendtype,
                           int recvcount, MPI_Datatype recvtype);
// One process's block, from the receive side (the send side in place).
std::uint64_t sizeOfScatter(const void* recvbuf, int sendcount, MPI_Datatype sendtype,
                            int recvcount, MPI_Datatype recvtype);
// The bytes this rank sends: Gatherv, Allgatherv.
std::uint64_t sizeOfGatherv(const void* sendbuf, int sendcount, MPI_Datatype sendtype,
                            const int recvcounts[], MPI_Datatype recvtype, MPI_Comm comm);
// The bytes this rank receives.
std::uint64_t sizeOfScatterv(const void* recvbuf, const int sendcounts[], MPI_Datatype sendtype,
                             int recvcount, MPI_Datatype recvtype, MPI_Comm comm);
// This rank's mean block: the bytes it sends over the communicator size.
std::uint64_t sizeOfAlltoallv(const void* sendbuf, const int sendcounts[], MPI_Datatype sendtype,
                              const int recvcounts[], MPI_Datatype recvtype, MPI_Comm comm);
std::uint64_t sizeOfAlltoallw(const void* sendbuf, const int sendcounts[],
                              const MPI_Datatype sendtypes[], const int recvcounts[],
                              const MPI_Datatype recvtypes[], MPI_Comm comm);

}  // namespace kmq
