#pragma once
// The layer's own way of running MPI operations. Each collective runs with
// the algorithm that its KMQ_ADJUST_<NAME> variable selects, or with MPICH's
// own operation when the variable is unset or empty. The algorithms are built
// on PMPI point-to-point calls, so nothing they do shows in the statistics.
// Point-to-point sends honour KMQ_EAGER_THRESHOLD. Each value is a plain
// number or a rule list by communicator and message size (settings_syntax.h).
// KMQ_ADJUST_TRACE=1, a testbed-only aid, makes rank 0 of each communicator
// report on standard error, once per operation, communicator size and message
// size, the algorithm that a set KMQ_ADJUST_<NAME> chose.
#include <mpi.h>

namespace kmq {

int barrier(MPI_Comm comm);
int bcast(void* buf, int count, MPI_Datatype type, int root, MPI_Comm comm);
int reduce(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op, int root,
           MPI_Comm comm);
int allreduce(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
              MPI_Comm comm);
int reduceScatter(const void* sendbuf, void* recvbuf, const int recvcounts[], MPI_Datatype type,
                  MPI_Op op, MPI_Comm comm);
int scan(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
         MPI_Comm comm);
int exscan(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
           MPI_Comm comm);
int gather(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
           int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm);
int gatherv(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
            const int recvcounts[], const int displs[], MPI_Datatype recvtype, int root,
            MPI_Comm comm);
int scatter(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
            int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm);
int scatterv(const void* sendbuf, const int sendcounts[], const int displs[],
             MPI_Datatype sendtype, void* recvbuf, int recvcount, MPI_Datatype recvtype, int root,
             MPI_Comm comm);
int allgather(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
              int recvcount, MPI_Datatype recvtype, MPI_Comm comm);
int allgatherv(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
               const int recvcounts[], const int displs[], MPI_Datatype recvtype, MPI_Comm comm);
int alltoall(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
             int recvcount, MPI_Datatype recvtype, MPI_Comm comm);
int alltoallv(const void* sendbuf, const int sendcounts[], const int sdispls[],
              MPI_Datatype sendtype, void* recvbuf, const int recvcounts[], const int rdispls[],
              MPI_Datatype recvtype, MPI_Comm comm);
int alltoallw(const void* sendbuf, const int sendcounts[], const int sdispls[],
              const MPI_Datatype sendtypes[], void* recvbuf, const int recvcounts[],
              const int rdispls[], const MPI_Datatype recvtypes[], MPI_Comm comm);

// Blocking and non-blocking standard sends: a message above the
// KMQ_EAGER_THRESHOLD bytes for its size takes the synchronous (rendezvous)
// path.
int send(const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm);
int isend(const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm,
          MPI_Request* request);

// Called by the MPI_Init wrappers once MPI is initialised: with KMQ_PRINT_ENV
// set to "1", rank 0 of `world` prints one
// "KMQ_env_printf(): dflt: <VARIABLE>=<value>" line per setting of the layer.
void reportDefaults(MPI_Comm world);

}  // namespace kmq
