// Barrier and the collectives: timed and recorded, then run through the
// algorithm the layer's settings select. Message sizes as statistics.h says;
// they are worked out only while the statistics are on.
#include "collectives.h"
#include "message_size.h"
#include "recorder.h"

#include <mpi.h>

#include <cstdint>

using kmq::bytesOf;
using kmq::Function;
using kmq::recordCollective;

extern "C" {

// Each entry point replaces the MPI function of the same name and passes recordCollective the
// function, the communicator, the root (0 where the operation has none), a callable giving the
// message size and a callable that runs the operation through the layer's dispatcher. A barrier
// moves no data, so its size callable returns 0.
int MPI_Barrier(MPI_Comm comm) {
  return recordCollective(Function::Barrier, comm, 0, [] { return std::uint64_t{0}; },
                          [&] { return kmq::barrier(comm); });
}

int MPI_Bcast(void* buf, int count, MPI_Datatype type, int root, MPI_Comm comm) {
  // The size lambda captures the arguments by reference and computes bytesOf(count, type) only
  // when it is called.
  const auto bytes = [&] { return bytesOf(count, type); };
  return recordCollective(Function::Bcast, comm, root, bytes,
                          [&] { return kmq::bcast(buf, count, type, root, comm); });
}

int MPI_Reduce(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
               int root, MPI_Comm comm) {
  // Reduce records the size of one process's contribution, `count` elements of `type`.
  const auto bytes = [&] { return bytesOf(count, type); };
  return recordCollective(Function::Reduce, comm, root, bytes, [&] {
    return kmq::reduce(sendbuf, recvbuf, count, type, op, root, comm);
  });
}

int MPI_Allreduce(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
                  MPI_Comm comm) {
  const auto bytes = [&] { return bytesOf(count, type); };
  return recordCollective(Function::Allreduce, comm, 0, bytes, [&] {
    return kmq::allreduce(sendbuf, recvbuf, count, type, op, comm);
  });
}

int MPI_Reduce_scatter(const void* sendbuf, void* recvbuf, const int recvcounts[],
                       MPI_Datatype type, MPI_Op op, MPI_Comm comm) {
  // Reduce_scatter's counts differ per process, so its size helper takes the whole `recvcounts`
  // array and the communicator.
  const auto bytes = [&] { return kmq::sizeOfReduceScatter(recvcounts, type, comm); };
  return recordCollective(Function::Reduce_scatter, comm, 0, bytes, [&] {
    return kmq::reduceScatter(sendbuf, recvbuf, recvcounts, type, op, comm);
  });
}

int MPI_Scan(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
             MPI_Comm comm) {
  const auto bytes = [&] { return bytesOf(count, type); };
  return recordCollective(Function::Scan, comm, 0, bytes,
                          [&] { return kmq::scan(sendbuf, recvbuf, count, type, op, comm); });
}

int MPI_Exscan(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
               MPI_Comm comm) {
  const auto bytes = [&] { return bytesOf(count, type); };
  return recordCollective(Function::Exscan, comm, 0, bytes,
                          [&] { return kmq::exscan(sendbuf, recvbuf, count, type, op, comm); });
}

int MPI_Gather(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
               int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm) {
  // The size helper is given `sendbuf` as well as both sides' counts and types; `sendbuf` is the
  // buffer that a gather's root may pass as MPI_IN_PLACE.
  const auto bytes = [&] {
    return kmq::sizeOfGather(sendbuf, sendcount, sendtype, recvcount, recvtype);
  };
  return recordCollective(Function::Gather, comm, root, bytes, [&] {
    return kmq::gather(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, root, comm);
  });
}

int MPI_Gatherv(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                const int recvcounts[], const int displs[], MPI_Datatype recvtype, int root,
                MPI_Comm comm) {
  const auto bytes = [&] {
    // Gatherv's helper takes the per-rank receive counts and the communicator in place of a single
    // receive count.
    return kmq::sizeOfGatherv(sendbuf, sendcount, sendtype, recvcounts, recvtype, comm);
  };
  return recordCollective(Function::Gatherv, comm, root, bytes, [&] {
    return kmq::gatherv(sendbuf, sendcount, sendtype, recvbuf, recvcounts, displs, recvtype, root,
                        comm);
  });
}

int MPI_Scatter(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm) {
  const auto bytes = [&] {
    // Scatter's helper takes `recvbuf` where Gather's takes `sendbuf`, because in a scatter it is
    // the receive buffer that the root may pass as MPI_IN_PLACE.
    return kmq::sizeOfScatter(recvbuf, sendcount, sendtype, recvcount, recvtype);
  };
  return recordCollective(Function::Scatter, comm, root, bytes, [&] {
    return kmq::scatter(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, root, comm);
  });
}

int MPI_Scatterv(const void* sendbuf, const int sendcounts[], const int displs[],
                 MPI_Datatype sendtype, void* recvbuf, int recvcount, MPI_Datatype recvtype,
                 int root, MPI_Comm comm) {
  const auto bytes = [&] {
    // Scatterv's helper takes the per-rank send counts and the communicator.
    return kmq::sizeOfScatterv(recvbuf, sendcounts, sendtype, recvcount, recvtype, comm);
  };
  return recordCollective(Function::Scatterv, comm, root, bytes, [&] {
    return kmq::scatterv(sendbuf, sendcounts, displs, sendtype, recvbuf, recvcount, recvtype, root,
                         comm);
  });
}

int MPI_Allgather(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                  int recvcount, MPI_Datatype recvtype, MPI_Comm comm) {
  const auto bytes = [&] {
    // Allgather uses the same size helper, with the same arguments, as Gather.
    return kmq::sizeOfGather(sendbuf, sendcount, sendtype, recvcount, recvtype);
  };
  return recordCollective(Function::Allgather, comm, 0, bytes, [&] {
    return kmq::allgather(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, comm);
  });
}

int MPI_Allgatherv(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                   const int recvcounts[], const int displs[], MPI_Datatype recvtype,
                   MPI_Comm comm) {
  const auto bytes = [&] {
    // Allgatherv uses the same size helper as Gatherv.
    return kmq::sizeOfGatherv(sendbuf, sendcount, sendtype, recvcounts, recvtype, comm);
  };
  return recordCollective(Function::Allgatherv, comm, 0, bytes, [&] {
    return kmq::allgatherv(sendbuf, sendcount, sendtype, recvbuf, recvcounts, displs, recvtype,
                           comm);
  });
}

int MPI_Alltoall(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                 int recvcount, MPI_Datatype recvtype, MPI_Comm comm) {
  const auto bytes = [&] {
    // Alltoall also uses Gather's size helper.
    return kmq::sizeOfGather(sendbuf, sendcount, sendtype, recvcount, recvtype);
  };
  return recordCollective(Function::Alltoall, comm, 0, bytes, [&] {
    return kmq::alltoall(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, comm);
  });
}

int MPI_Alltoallv(const void* sendbuf, const int sendcounts[], const int sdispls[],
                  MPI_Datatype sendtype, void* recvbuf, const int recvcounts[],
                  const int rdispls[], MPI_Datatype recvtype, MPI_Comm comm) {
  const auto bytes = [&] {
    // Alltoallv's helper takes both count arrays and the communicator, because each process's
    // blocks may differ.
    return kmq::sizeOfAlltoallv(sendbuf, sendcounts, sendtype, recvcounts, recvtype, comm);
  };
  return recordCollective(Function::Alltoallv, comm, 0, bytes, [&] {
    return kmq::alltoallv(sendbuf, sendcounts, sdispls, sendtype, recvbuf, recvcounts, rdispls,
                          recvtype, comm);
  });
}

int MPI_Alltoallw(const void* sendbuf, const int sendcounts[], const int sdispls[],
                  const MPI_Datatype sendtypes[], void* recvbuf, const int recvcounts[],
                  const int rdispls[], const MPI_Datatype recvtypes[], MPI_Comm comm) {
  const auto bytes = [&] {
    // Alltoallw has a type per peer, so its helper takes both type arrays along with the counts.
    return kmq::sizeOfAlltoallw(sendbuf, sendcounts, sendtypes, recvcounts, recvtypes, comm);
  };
  return recordCollective(Function::Alltoallw, comm, 0, bytes, [&] {
    // kmq::alltoallw hands the call straight to MPICH, so timing and recording are the only work
    // added here.
    return kmq::alltoallw(sendbuf, sendcounts, sdispls, sendtypes, recvbuf, recvcounts, rdispls,
                          recvtypes, comm);
  });
}

}  // extern "C"
