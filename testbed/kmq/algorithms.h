/*
 * Declares the alternative implementations among which each collective can be chosen, grouped by
 * operation, each returning an int as the MPI calls do. Every variant takes its MPI counterpart's
 * arguments, plus, where the method has a choice, a trailing TreeShape, Linear, Gathering or
 * Exchange that the caller fills. TreeShape describes a tree once and is shared by the barrier,
 * broadcast, reduce and allreduce variants. kBinomial and kFlat are ready-made shapes for the two
 * common cases.
 */
#pragma once
// The layer's collective algorithms, built on PMPI point-to-point calls over
// a private duplicate of the caller's communicator. They take the caller's
// (intra)communicator and follow the MPI argument rules, MPI_IN_PLACE
// included. The reductions among them assume a commutative operation.
#include <mpi.h>

namespace kmq::algo {

// Which tree family a TreeShape describes; degree then gives its radix or arity.
enum class Tree { Knomial, Kary };
// Aggregate shape of a tree; segment defaults to 0, so two-field initialisers, as in the constants
// below, mean no pipelining.
struct TreeShape {
  Tree kind;
  int degree;        // radix of a k-nomial tree, arity of a k-ary tree; 0: flat (size - 1)
  int segment = 0;   // elements per pipelined piece; 0: the whole buffer at once
};
// Radix 2 k-nomial, unsegmented.
constexpr TreeShape kBinomial{Tree::Knomial, 2};
// k-ary with degree 0, so the root's children are all size - 1 other ranks, e.g. 7 on 8 ranks;
// unsegmented.
constexpr TreeShape kFlat{Tree::Kary, 0};

// --- Barrier
int barrierDissemination(MPI_Comm comm);
int barrierRecursiveDoubling(MPI_Comm comm);
int barrierRing(MPI_Comm comm);
// Takes separate shapes for the fan-in and fan-out phases, so the two may differ.
int barrierTree(MPI_Comm comm, TreeShape fanIn, TreeShape fanOut);

// --- Bcast
int bcastTree(void* buf, int count, MPI_Datatype type, int root, MPI_Comm comm, TreeShape shape);
// Takes no shape; only bcastTree is configurable.
int bcastScatterRing(void* buf, int count, MPI_Datatype type, int root, MPI_Comm comm);

// --- Reduce
int reduceTree(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
               int root, MPI_Comm comm, TreeShape shape);
// As in MPI_Reduce, recvbuf matters only at root; of the reduce variants only reduceTree takes a
// shape.
int reduceScatterGather(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                        MPI_Op op, int root, MPI_Comm comm);
int reduceViaAllreduce(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                       MPI_Op op, int root, MPI_Comm comm);

// --- Allreduce
int allreduceReduceBcast(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                         MPI_Op op, MPI_Comm comm, TreeShape reduceShape, TreeShape bcastShape);
// This and the variants below take just the MPI_Allreduce arguments, while allreduceReduceBcast
// above takes one shape per phase.
int allreduceRecursiveDoubling(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                               MPI_Op op, MPI_Comm comm);
int allreduceRing(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
                  MPI_Comm comm);
int allreduceExchangeAll(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                         MPI_Op op, MPI_Comm comm);
int allreducePairwiseRing(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                          MPI_Op op, MPI_Comm comm);

// --- Reduce_scatter
int reduceScatterReduceScatterv(const void* sendbuf, void* recvbuf, const int recvcounts[],
                                MPI_Datatype type, MPI_Op op, MPI_Comm comm);
// As in MPI_Reduce_scatter, sendbuf holds the sum of recvcounts elements and rank i keeps
// recvcounts[i] of the result.
int reduceScatterPairwise(const void* sendbuf, void* recvbuf, const int recvcounts[],
                          MPI_Datatype type, MPI_Op op, MPI_Comm comm);
int reduceScatterRing(const void* sendbuf, void* recvbuf, const int recvcounts[],
                      MPI_Datatype type, MPI_Op op, MPI_Comm comm);
int reduceScatterViaAllreduce(const void* sendbuf, void* recvbuf, const int recvcounts[],
                              MPI_Datatype type, MPI_Op op, MPI_Comm comm);
int reduceScatterLinear(const void* sendbuf, void* recvbuf, const int recvcounts[],
                        MPI_Datatype type, MPI_Op op, MPI_Comm comm);

// --- Exscan (these two keep rank order, so any operation is fine)
int exscanChain(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
                MPI_Comm comm);
// As in MPI_Exscan, recvbuf on rank 0 is left undefined.
int exscanRecursiveDoubling(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                            MPI_Op op, MPI_Comm comm);

// --- Gather / Gatherv
enum class Linear { Nonblocking, Ordered, FlowControlled };
// recvcounts and displs matter only at root; displs count in units of recvtype's extent.
int gathervLinear(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                  const int recvcounts[], const int displs[], MPI_Datatype recvtype, int root,
                  MPI_Comm comm, Linear mode);
int gatherLinear(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                 int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm, Linear mode);
// Takes no Linear mode, unlike the linear variant above.
int gatherBinomial(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                   int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm);

// --- Scatter / Scatterv
int scattervLinear(const void* sendbuf, const int sendcounts[], const int displs[],
                   MPI_Datatype sendtype, void* recvbuf, int recvcount, MPI_Datatype recvtype,
                   int root, MPI_Comm comm, Linear mode);
// sendbuf matters only at root; the Linear mode is shared with the gathers.
int scatterLinear(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                  int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm, Linear mode);
int scatterBinomial(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                    int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm);

// --- Allgather / Allgatherv
enum class Gathering { Ring, RecursiveDoubling, Bruck, Linear };
// One Gathering value selects the method in both allgathervBlocks and allgather.
int allgathervBlocks(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                     const int recvcounts[], const int displs[], MPI_Datatype recvtype,
                     MPI_Comm comm, Gathering how);
int allgathervGatherBcast(const void* sendbuf, int sendcount, MPI_Datatype sendtype,
                          void* recvbuf, const int recvcounts[], const int displs[],
                          MPI_Datatype recvtype, MPI_Comm comm);
int allgather(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
              int recvcount, MPI_Datatype recvtype, MPI_Comm comm, Gathering how);
// Takes no Gathering value; only the two functions above do.
int allgatherGatherBcast(const void* sendbuf, int sendcount, MPI_Datatype sendtype,
                         void* recvbuf, int recvcount, MPI_Datatype recvtype, MPI_Comm comm);

// --- Alltoall / Alltoallv
enum class Exchange { Pairwise, Linear, RootRounds };
// Per-peer counts and displacements on both sides, as in MPI_Alltoallv; how picks one Exchange
// strategy.
int alltoallvExchange(const void* sendbuf, const int sendcounts[], const int sdispls[],
                      MPI_Datatype sendtype, void* recvbuf, const int recvcounts[],
                      const int rdispls[], MPI_Datatype recvtype, MPI_Comm comm, Exchange how);
int alltoall(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
             int recvcount, MPI_Datatype recvtype, MPI_Comm comm, Exchange how);
// Takes no Exchange value, unlike alltoall above.
int alltoallBruck(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                  int recvcount, MPI_Datatype recvtype, MPI_Comm comm);

}  // namespace kmq::algo
