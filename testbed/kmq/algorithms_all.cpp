// Collectives without a root: barrier, allreduce, reduce-scatter, exscan,
// allgather and all-to-all exchanges.
#include <algorithm>
#include <numeric>
#include <vector>

#include "algorithms.h"
#include "algorithms_common.h"

namespace kmq::algo {

namespace {

// Largest power of two not above n, found by doubling from 1: n = 6 gives 4, n = 8 gives 8, and
// any n of 1 or less gives 1.
int largestPowerOfTwo(int n) {
  int p = 1;
  while (p * 2 <= n) p *= 2;
  return p;
}

// One empty send to `to` paired with an empty receive from `from` in a single Sendrecv, so a rank
// cannot pass it until `from` has reached the same step; the barriers use it as a pure
// synchronisation hop and pass its return code on.
int zeroByteExchange(const Group& g, int to, int from) {
  return PMPI_Sendrecv(nullptr, 0, MPI_BYTE, to, kTag, nullptr, 0, MPI_BYTE, from, kTag, g.comm,
                       MPI_STATUS_IGNORE);
}

// Copies the caller's input into `recvbuf`, where the algorithm then works.
void startInPlace(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type) {
  // With MPI_IN_PLACE the input already sits in recvbuf, so nothing is copied.
  if (sendbuf != MPI_IN_PLACE) localCopy(sendbuf, count, type, recvbuf, count, type);
}

}  // namespace

// ---------------------------------------------------------------- Barrier

int barrierDissemination(MPI_Comm comm) {
  const Group g = groupOf(comm);
  // In the round with distance d each rank signals rank + d and waits for rank - d, both modulo
  // size, so after ceil(log2 size) rounds every rank has heard indirectly from all others; size 5
  // runs the rounds d = 1, 2 and 4.
  for (int dist = 1; dist < g.size; dist *= 2)
    zeroByteExchange(g, (g.rank + dist) % g.size, (g.rank - dist + g.size) % g.size);
  return MPI_SUCCESS;
}

int barrierRecursiveDoubling(MPI_Comm comm) {
  const Group g = groupOf(comm);
  // With size 6, pof2 is 4: ranks 4 and 5 lean on ranks 0 and 1, while ranks 0 to 3 run the two
  // XOR rounds among themselves.
  const int pof2 = largestPowerOfTwo(g.size);
  // Ranks beyond the largest power of two check in with a partner first and
  // are released by it at the end.
  if (g.rank >= pof2) {
    PMPI_Send(nullptr, 0, MPI_BYTE, g.rank - pof2, kTag, g.comm);
    return PMPI_Recv(nullptr, 0, MPI_BYTE, g.rank - pof2, kTag, g.comm, MPI_STATUS_IGNORE);
  }
  // A core rank with an extra partner waits for that partner's check-in before the rounds, so the
  // core cannot finish while the partner is still outside.
  if (g.rank + pof2 < g.size)
    PMPI_Recv(nullptr, 0, MPI_BYTE, g.rank + pof2, kTag, g.comm, MPI_STATUS_IGNORE);
  // Partners rank ^ mask stay below pof2, so each round pairs the core ranks exactly; after
  // log2(pof2) rounds every core rank depends on all the others.
  for (int mask = 1; mask < pof2; mask *= 2) zeroByteExchange(g, g.rank ^ mask, g.rank ^ mask);
  // The extra partner is released only after the core rounds, completing its pending receive.
  if (g.rank + pof2 < g.size) PMPI_Send(nullptr, 0, MPI_BYTE, g.rank + pof2, kTag, g.comm);
  return MPI_SUCCESS;
}

// A token goes round twice: the first round proves that everyone arrived,
// the second releases them.
int barrierRing(MPI_Comm comm) {
  const Group g = groupOf(comm);
  // With one rank both neighbours are the rank itself, and rank 0 would make a blocking send to
  // itself before posting the matching receive.
  if (g.size == 1) return MPI_SUCCESS;
  const int right = (g.rank + 1) % g.size, left = (g.rank - 1 + g.size) % g.size;
  for (int round = 0; round < 2; ++round) {
    // Rank 0 starts each round and every other rank forwards only after hearing from its left
    // neighbour, so the token returns to rank 0 only once all ranks have passed it.
    if (g.rank == 0) {
      PMPI_Send(nullptr, 0, MPI_BYTE, right, kTag, g.comm);
      PMPI_Recv(nullptr, 0, MPI_BYTE, left, kTag, g.comm, MPI_STATUS_IGNORE);
    } else {
      PMPI_Recv(nullptr, 0, MPI_BYTE, left, kTag, g.comm, MPI_STATUS_IGNORE);
      PMPI_Send(nullptr, 0, MPI_BYTE, right, kTag, g.comm);
    }
  }
  return MPI_SUCCESS;
}

int barrierTree(MPI_Comm comm, TreeShape fanIn, TreeShape fanOut) {
  const Group g = groupOf(comm);
  // Ranks serve directly as tree positions, so rank 0 is the root of both trees; a rank reports
  // upward only after all its children have reported, so the root learns that everyone arrived.
  const TreeNode in = shapeNode(fanIn, g.rank, g.size);
  for (int child : in.children)
    PMPI_Recv(nullptr, 0, MPI_BYTE, child, kTag, g.comm, MPI_STATUS_IGNORE);
  // Only a node whose parent index is 0 or more reports upward; the root has nowhere to report.
  if (in.parent >= 0) PMPI_Send(nullptr, 0, MPI_BYTE, in.parent, kTag, g.comm);
  // The fan-out tree may have a different shape; each rank waits for its parent's release before
  // releasing its own children.
  const TreeNode out = shapeNode(fanOut, g.rank, g.size);
  if (out.parent >= 0)
    PMPI_Recv(nullptr, 0, MPI_BYTE, out.parent, kTag, g.comm, MPI_STATUS_IGNORE);
  for (int child : out.children) PMPI_Send(nullptr, 0, MPI_BYTE, child, kTag, g.comm);
  return MPI_SUCCESS;
}

// ---------------------------------------------------------------- Allreduce

int allreduceReduceBcast(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                         MPI_Op op, MPI_Comm comm, TreeShape reduceShape, TreeShape bcastShape) {
  int rank = 0;
  PMPI_Comm_rank(comm, &rank);
  // Rank 0 is the reduction's root, where MPI_IN_PLACE keeps its meaning.
  const void* input = sendbuf == MPI_IN_PLACE && rank != 0 ? recvbuf : sendbuf;
  // For the other ranks MPI_IN_PLACE means their contribution already sits in recvbuf, so recvbuf
  // is passed as their input.
  reduceTree(input, recvbuf, count, type, op, 0, comm, reduceShape);
  return bcastTree(recvbuf, count, type, 0, comm, bcastShape);
}

int allreduceRecursiveDoubling(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                               MPI_Op op, MPI_Comm comm) {
  const Group g = groupOf(comm);
  startInPlace(sendbuf, recvbuf, count, type);
  // With zero elements or a single rank there is nothing to exchange, and the copied input is
  // already the result.
  if (count == 0 || g.size == 1) return MPI_SUCCESS;
  TypedBuffer incoming(count, type);
  // Example with size 6: pof2 = 4 and extra = 2, so ranks 0 and 2 hand their vectors to 1 and 3,
  // which become new ranks 0 and 1, while ranks 4 and 5 become new ranks 2 and 3.
  const int pof2 = largestPowerOfTwo(g.size);
  const int extra = g.size - pof2;
  // The first 2*extra ranks pair up: the even one hands its data over and
  // waits for the result.
  int newRank = -1;
  if (g.rank < 2 * extra) {
    if (g.rank % 2 == 0) {
      PMPI_Send(recvbuf, count, type, g.rank + 1, kTag, g.comm);
    } else {
      PMPI_Recv(incoming.get(), count, type, g.rank - 1, kTag, g.comm, MPI_STATUS_IGNORE);
      PMPI_Reduce_local(incoming.get(), recvbuf, count, type, op);
      newRank = g.rank / 2;
    }
  } else {
    newRank = g.rank - extra;
  }
  if (newRank >= 0) {
    for (int mask = 1; mask < pof2; mask *= 2) {
      const int newPartner = newRank ^ mask;
      // Maps a new rank back to a real one: new ranks below extra are the odd members of the pairs
      // (new 1 is rank 3), the rest are shifted by extra (new 2 is rank 4).
      const int partner = newPartner < extra ? newPartner * 2 + 1 : newPartner + extra;
      // Both partners send their whole current vector and fold in the other's, so after log2(pof2)
      // rounds every participating rank holds the reduction of all inputs.
      PMPI_Sendrecv(recvbuf, count, type, partner, kTag, incoming.get(), count, type, partner,
                    kTag, g.comm, MPI_STATUS_IGNORE);
      PMPI_Reduce_local(incoming.get(), recvbuf, count, type, op);
    }
  }
  // The odd rank of each pair returns the finished vector to the even rank that sat out the
  // rounds.
  if (g.rank < 2 * extra) {
    if (g.rank % 2 == 0)
      PMPI_Recv(recvbuf, count, type, g.rank + 1, kTag, g.comm, MPI_STATUS_IGNORE);
    else
      PMPI_Send(recvbuf, count, type, g.rank - 1, kTag, g.comm);
  }
  return MPI_SUCCESS;
}

int allreduceRing(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
                  MPI_Comm comm) {
  const Group g = groupOf(comm);
  startInPlace(sendbuf, recvbuf, count, type);
  if (count == 0 || g.size == 1) return MPI_SUCCESS;
  // Blocks differ by at most one element, with the larger ones first, so b.counts[0] is the
  // largest and sizes the receive buffer for any block.
  const Blocks b = splitEvenly(count, g.size);
  const int right = (g.rank + 1) % g.size, left = (g.rank - 1 + g.size) % g.size;
  TypedBuffer incoming(b.counts[0], type);
  for (int step = 0; step < g.size - 1; ++step) {
    // In step s a rank sends block rank - s - 1 and folds the incoming copy of block rank - s - 2
    // into its own; adding 2 * size keeps the modulo non-negative. With size 3, rank 0 sends block
    // 2 and receives block 1, then sends block 1 and receives block 0, which is then complete.
    const int out = (g.rank - step - 1 + 2 * g.size) % g.size;
    const int in = (g.rank - step - 2 + 2 * g.size) % g.size;
    PMPI_Sendrecv(elementAt(recvbuf, b.offsets[out], type), b.counts[out], type, right, kTag,
                  incoming.get(), b.counts[in], type, left, kTag, g.comm, MPI_STATUS_IGNORE);
    PMPI_Reduce_local(incoming.get(), elementAt(recvbuf, b.offsets[in], type), b.counts[in], type,
                      op);
  }
  // Each rank now holds the finished block of its own number; pass them round.
  for (int step = 0; step < g.size - 1; ++step) {
    // Each step forwards the block finished or received in the step before and receives the next
    // lower block straight into its place, so no extra buffer is needed.
    const int out = (g.rank - step + g.size) % g.size;
    const int in = (g.rank - step - 1 + g.size) % g.size;
    PMPI_Sendrecv(elementAt(recvbuf, b.offsets[out], type), b.counts[out], type, right, kTag,
                  elementAt(recvbuf, b.offsets[in], type), b.counts[in], type, left, kTag, g.comm,
                  MPI_STATUS_IGNORE);
  }
  return MPI_SUCCESS;
}

// Everyone sends its whole vector to everyone and reduces what arrives.
int allreduceExchangeAll(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                         MPI_Op op, MPI_Comm comm) {
  const Group g = groupOf(comm);
  startInPlace(sendbuf, recvbuf, count, type);
  if (count == 0 || g.size == 1) return MPI_SUCCESS;
  // The sends go out from a private copy because recvbuf is reduced into while they are still in
  // flight.
  TypedBuffer mine(count, type);
  localCopy(recvbuf, count, type, mine.get(), count, type);
  std::vector<MPI_Request> requests;
  for (int r = 0; r < g.size; ++r) {
    if (r == g.rank) continue;
    requests.emplace_back();
    PMPI_Isend(mine.get(), count, type, r, kTag, g.comm, &requests.back());
  }
  TypedBuffer incoming(count, type);
  // Receives are taken in rank order, so the sequence of reductions does not depend on which
  // message arrives first.
  for (int r = 0; r < g.size; ++r) {
    if (r == g.rank) continue;
    PMPI_Recv(incoming.get(), count, type, r, kTag, g.comm, MPI_STATUS_IGNORE);
    PMPI_Reduce_local(incoming.get(), recvbuf, count, type, op);
  }
  return waitAll(requests);
}

// Pairwise reduce-scatter of even blocks, then a ring allgather of them.
int allreducePairwiseRing(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                          MPI_Op op, MPI_Comm comm) {
  const Group g = groupOf(comm);
  startInPlace(sendbuf, recvbuf, count, type);
  if (count == 0 || g.size == 1) return MPI_SUCCESS;
  const Blocks b = splitEvenly(count, g.size);
  // With MPI_IN_PLACE the pairwise reduce-scatter takes the whole vector in recvbuf as its input
  // and writes its result only after reading all of it.
  reduceScatterPairwise(MPI_IN_PLACE, recvbuf, b.counts.data(), type, op, comm);
  // The own block came back at the start of the buffer; move it to its place.
  if (b.offsets[g.rank] != 0) {
    // The block is staged in a separate buffer so that neither localCopy reads and writes the same
    // memory.
    TypedBuffer own(b.counts[g.rank], type);
    localCopy(recvbuf, b.counts[g.rank], type, own.get(), b.counts[g.rank], type);
    localCopy(own.get(), b.counts[g.rank], type, elementAt(recvbuf, b.offsets[g.rank], type),
              b.counts[g.rank], type);
  }
  // With MPI_IN_PLACE the allgather leaves each rank's own block where it is and fills the rest of
  // recvbuf along the ring.
  return allgathervBlocks(MPI_IN_PLACE, 0, type, recvbuf, b.counts.data(), b.offsets.data(), type,
                          comm, Gathering::Ring);
}

// ---------------------------------------------------------------- Reduce_scatter

int reduceScatterReduceScatterv(const void* sendbuf, void* recvbuf, const int recvcounts[],
                                MPI_Datatype type, MPI_Op op, MPI_Comm comm) {
  const Group g = groupOf(comm);
  // Block offsets are running sums of recvcounts, so block r starts where block r - 1 ends.
  const Blocks l = packedBlocks(recvcounts, g.size);
  const void* input = reductionInput(sendbuf, recvbuf);
  // Only rank 0, the reduction root, needs room for the whole reduced vector; the other ranks
  // allocate none.
  TypedBuffer whole(g.rank == 0 ? l.total() : 0, type);
  reduceTree(input, whole.get(), l.total(), type, op, 0, comm, kBinomial);
  return scattervLinear(whole.get(), l.counts.data(), l.offsets.data(), type, recvbuf,
                        l.counts[g.rank], type, 0, comm, Linear::Nonblocking);
}

int reduceScatterPairwise(const void* sendbuf, void* recvbuf, const int recvcounts[],
                          MPI_Datatype type, MPI_Op op, MPI_Comm comm) {
  const Group g = groupOf(comm);
  const Blocks l = packedBlocks(recvcounts, g.size);
  const void* input = reductionInput(sendbuf, recvbuf);
  const int mine = l.counts[g.rank];
  TypedBuffer acc(mine, type), incoming(mine, type);
  // The accumulator starts with this rank's own contribution to its block.
  localCopy(elementAt(input, l.offsets[g.rank], type), mine, type, acc.get(), mine, type);
  for (int step = 1; step < g.size; ++step) {
    // In step s a rank sends rank + s its part of that rank's block and receives rank - s's part
    // of its own, so over size - 1 steps each other rank is sent to and heard from once. With size
    // 4, rank 1 sends to 2, 3, 0 and receives from 0, 3, 2.
    const int to = (g.rank + step) % g.size, from = (g.rank - step + g.size) % g.size;
    PMPI_Sendrecv(elementAt(input, l.offsets[to], type), l.counts[to], type, to, kTag,
                  incoming.get(), mine, type, from, kTag, g.comm, MPI_STATUS_IGNORE);
    PMPI_Reduce_local(incoming.get(), acc.get(), mine, type, op);
  }
  // recvbuf is written only here because with MPI_IN_PLACE it is also the input the loop reads
  // from.
  return localCopy(acc.get(), mine, type, recvbuf, mine, type);
}

int reduceScatterRing(const void* sendbuf, void* recvbuf, const int recvcounts[],
                      MPI_Datatype type, MPI_Op op, MPI_Comm comm) {
  const Group g = groupOf(comm);
  const Blocks l = packedBlocks(recvcounts, g.size);
  const void* input = reductionInput(sendbuf, recvbuf);
  // The whole input is copied because the ring reduces blocks in place and the caller's input must
  // stay as it was.
  TypedBuffer acc(l.total(), type);
  localCopy(input, l.total(), type, acc.get(), l.total(), type);
  // Blocks can differ in size, so the receive buffer is sized for the largest one.
  const int largest = *std::max_element(l.counts.begin(), l.counts.end());
  TypedBuffer incoming(largest, type);
  const int right = (g.rank + 1) % g.size, left = (g.rank - 1 + g.size) % g.size;
  // Same step order as allreduceRing: after size - 1 steps the block numbered like this rank has
  // collected every contribution.
  for (int step = 0; step < g.size - 1; ++step) {
    const int out = (g.rank - step - 1 + 2 * g.size) % g.size;
    const int in = (g.rank - step - 2 + 2 * g.size) % g.size;
    PMPI_Sendrecv(elementAt(acc.get(), l.offsets[out], type), l.counts[out], type, right, kTag,
                  incoming.get(), l.counts[in], type, left, kTag, g.comm, MPI_STATUS_IGNORE);
    PMPI_Reduce_local(incoming.get(), elementAt(acc.get(), l.offsets[in], type), l.counts[in],
                      type, op);
  }
  return localCopy(elementAt(acc.get(), l.offsets[g.rank], type), l.counts[g.rank], type, recvbuf,
                   l.counts[g.rank], type);
}

int reduceScatterViaAllreduce(const void* sendbuf, void* recvbuf, const int recvcounts[],
                              MPI_Datatype type, MPI_Op op, MPI_Comm comm) {
  const Group g = groupOf(comm);
  const Blocks l = packedBlocks(recvcounts, g.size);
  const void* input = reductionInput(sendbuf, recvbuf);
  // Every rank holds and reduces the full vector, then keeps only its own block of it.
  TypedBuffer whole(l.total(), type);
  allreduceRecursiveDoubling(input, whole.get(), l.total(), type, op, comm);
  return localCopy(elementAt(whole.get(), l.offsets[g.rank], type), l.counts[g.rank], type,
                   recvbuf, l.counts[g.rank], type);
}

int reduceScatterLinear(const void* sendbuf, void* recvbuf, const int recvcounts[],
                        MPI_Datatype type, MPI_Op op, MPI_Comm comm) {
  const Group g = groupOf(comm);
  const Blocks l = packedBlocks(recvcounts, g.size);
  const void* input = reductionInput(sendbuf, recvbuf);
  const int mine = l.counts[g.rank];
  std::vector<MPI_Request> requests;
  // Each block of the input goes straight to its owner with nonblocking sends, so all of them are
  // outstanding while the receives run.
  for (int r = 0; r < g.size; ++r) {
    if (r == g.rank) continue;
    requests.emplace_back();
    PMPI_Isend(elementAt(input, l.offsets[r], type), l.counts[r], type, r, kTag, g.comm,
               &requests.back());
  }
  TypedBuffer acc(mine, type), incoming(mine, type);
  localCopy(elementAt(input, l.offsets[g.rank], type), mine, type, acc.get(), mine, type);
  for (int r = 0; r < g.size; ++r) {
    if (r == g.rank) continue;
    PMPI_Recv(incoming.get(), mine, type, r, kTag, g.comm, MPI_STATUS_IGNORE);
    PMPI_Reduce_local(incoming.get(), acc.get(), mine, type, op);
  }
  // The input may be the receive buffer: overwrite it only once sent.
  waitAll(requests);
  return localCopy(acc.get(), mine, type, recvbuf, mine, type);
}

// ---------------------------------------------------------------- Exscan

int exscanChain(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
                MPI_Comm comm) {
  const Group g = groupOf(comm);
  const void* input = reductionInput(sendbuf, recvbuf);
  // A single rank has no lower ranks, so recvbuf is left as it is; rank 0 likewise only passes its
  // input on and never writes recvbuf.
  if (g.size == 1) return MPI_SUCCESS;
  if (g.rank == 0) return PMPI_Send(input, count, type, 1, kTag, g.comm);
  TypedBuffer running(count, type);
  // The input is saved first because with MPI_IN_PLACE it is recvbuf, which the next receive
  // overwrites.
  localCopy(input, count, type, running.get(), count, type);
  // Rank k receives the reduction of ranks 0 to k - 1, which is already its result.
  PMPI_Recv(recvbuf, count, type, g.rank - 1, kTag, g.comm, MPI_STATUS_IGNORE);
  // The last rank has no higher neighbour to forward to.
  if (g.rank == g.size - 1) return MPI_SUCCESS;
  // running = (prefix of lower ranks) op (own value), keeping rank order.
  PMPI_Reduce_local(recvbuf, running.get(), count, type, op);
  return PMPI_Send(running.get(), count, type, g.rank + 1, kTag, g.comm);
}

int exscanRecursiveDoubling(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                            MPI_Op op, MPI_Comm comm) {
  const Group g = groupOf(comm);
  const void* input = reductionInput(sendbuf, recvbuf);
  // partial: the reduction over the aligned block of ranks seen so far.
  TypedBuffer partial(count, type), incoming(count, type);
  localCopy(input, count, type, partial.get(), count, type);
  // haveResult turns true at the first lower partner; until then recvbuf holds no result, so that
  // first contribution is copied rather than reduced.
  bool haveResult = false;
  // After the round with mask m, partial covers the 2m ranks of the aligned group, clipped to
  // size. With size 4, rank 3 meets rank 2 at mask 1, giving partial v2 op v3 and result v2; at
  // mask 2 it meets rank 1 with v0 op v1, giving partial v0 to v3 and result (v0 op v1) op v2.
  for (int mask = 1; mask < g.size; mask *= 2) {
    const int partner = g.rank ^ mask;
    // Partners beyond the last rank are skipped; with size 3, rank 1 has none in the second round.
    // Rank 0 never meets a lower partner, so its recvbuf is never written.
    if (partner >= g.size) continue;
    PMPI_Sendrecv(partial.get(), count, type, partner, kTag, incoming.get(), count, type, partner,
                  kTag, g.comm, MPI_STATUS_IGNORE);
    if (partner < g.rank) {
      // Lower ranks come first: incoming op partial, incoming op result.
      PMPI_Reduce_local(incoming.get(), partial.get(), count, type, op);
      if (haveResult)
        PMPI_Reduce_local(incoming.get(), recvbuf, count, type, op);
      else
        localCopy(incoming.get(), count, type, recvbuf, count, type);
      haveResult = true;
    } else {
      // partial op incoming, computed into incoming and moved back.
      PMPI_Reduce_local(partial.get(), incoming.get(), count, type, op);
      localCopy(incoming.get(), count, type, partial.get(), count, type);
    }
  }
  return MPI_SUCCESS;
}

// ---------------------------------------------------------------- Allgather

namespace {

// The blocks of ranks first, first+1, ... (n of them, wrapping round).
BlockSetType wrappedBlocks(MPI_Datatype type, const int counts[], const int displs[], int first,
                           int n, int size) {
  // With first 3, n 2 and size 4 the type covers the blocks of ranks 3 and 0, in that order, at
  // their displacements counted in units of the type.
  std::vector<int> c, d;
  for (int i = 0; i < n; ++i) {
    const int r = (first + i) % size;
    c.push_back(counts[r]);
    d.push_back(displs[r]);
  }
  return BlockSetType(type, c, d);
}

}  // namespace

int allgathervBlocks(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                     const int recvcounts[], const int displs[], MPI_Datatype recvtype,
                     MPI_Comm comm, Gathering how) {
  const Group g = groupOf(comm);
  // Each rank first puts its own block in its slot, unless with MPI_IN_PLACE it is already there.
  if (sendbuf != MPI_IN_PLACE)
    localCopy(sendbuf, sendcount, sendtype, elementAt(recvbuf, displs[g.rank], recvtype),
              recvcounts[g.rank], recvtype);
  if (g.size == 1) return MPI_SUCCESS;
  auto block = [&](int r) { return elementAt(recvbuf, displs[r], recvtype); };
  // Recursive doubling needs a partner rank ^ mask for every rank, which exists for all ranks only
  // when size is a power of two; other sizes use Bruck's method.
  if (how == Gathering::RecursiveDoubling && largestPowerOfTwo(g.size) != g.size)
    how = Gathering::Bruck;
  switch (how) {
    case Gathering::Ring: {
      const int right = (g.rank + 1) % g.size, left = (g.rank - 1 + g.size) % g.size;
      for (int step = 0; step < g.size - 1; ++step) {
        // Each step forwards the block received in the step before, starting with the own block,
        // and receives the next lower block directly into its slot.
        const int out = (g.rank - step + g.size) % g.size;
        const int in = (g.rank - step - 1 + g.size) % g.size;
        PMPI_Sendrecv(block(out), recvcounts[out], recvtype, right, kTag, block(in),
                      recvcounts[in], recvtype, left, kTag, g.comm, MPI_STATUS_IGNORE);
      }
      return MPI_SUCCESS;
    }
    case Gathering::RecursiveDoubling:
      for (int mask = 1; mask < g.size; mask *= 2) {
        const int partner = g.rank ^ mask;
        // Before the round with mask m a rank holds the m blocks of its group starting at rank / m
        // * m and swaps them for the partner's group: rank 5 at mask 2 sends blocks 4 and 5 to
        // rank 7 and receives 6 and 7.
        const BlockSetType out = wrappedBlocks(recvtype, recvcounts, displs,
                                               g.rank / mask * mask, mask, g.size);
        const BlockSetType in = wrappedBlocks(recvtype, recvcounts, displs,
                                              partner / mask * mask, mask, g.size);
        PMPI_Sendrecv(recvbuf, 1, out.get(), partner, kTag, recvbuf, 1, in.get(), partner, kTag,
                      g.comm, MPI_STATUS_IGNORE);
      }
      return MPI_SUCCESS;
    case Gathering::Bruck:
      // After the step of distance d a rank holds the blocks of itself and
      // the 2d - 1 ranks above it.
      for (int dist = 1; dist < g.size; dist *= 2) {
        // The last step sends only as many blocks as are still missing: with size 5, distance 4
        // moves one block, so a rank ends with 1 + 1 + 2 + 1 = 5 blocks.
        const int n = std::min(dist, g.size - dist);
        const int to = (g.rank - dist + g.size) % g.size, from = (g.rank + dist) % g.size;
        // Blocks are described at their final displacements, so they land in place and no closing
        // rotation is needed.
        const BlockSetType out = wrappedBlocks(recvtype, recvcounts, displs, g.rank, n, g.size);
        const BlockSetType in = wrappedBlocks(recvtype, recvcounts, displs, from, n, g.size);
        PMPI_Sendrecv(recvbuf, 1, out.get(), to, kTag, recvbuf, 1, in.get(), from, kTag, g.comm,
                      MPI_STATUS_IGNORE);
      }
      return MPI_SUCCESS;
    case Gathering::Linear: {
      // Every receive and send is posted before the single wait, so no rank's progress depends on
      // the order in which peers post theirs.
      std::vector<MPI_Request> requests;
      for (int r = 0; r < g.size; ++r) {
        if (r == g.rank) continue;
        requests.emplace_back();
        PMPI_Irecv(block(r), recvcounts[r], recvtype, r, kTag, g.comm, &requests.back());
        requests.emplace_back();
        PMPI_Isend(block(g.rank), recvcounts[g.rank], recvtype, r, kTag, g.comm,
                   &requests.back());
      }
      return waitAll(requests);
    }
  }
  return MPI_SUCCESS;
}

// Linear gather at rank 0, then one binomial broadcast of all the blocks.
int allgathervGatherBcast(const void* sendbuf, int sendcount, MPI_Datatype sendtype,
                          void* recvbuf, const int recvcounts[], const int displs[],
                          MPI_Datatype recvtype, MPI_Comm comm) {
  const Group g = groupOf(comm);
  const void* own = sendbuf;
  int ownCount = sendcount;
  MPI_Datatype ownType = sendtype;
  // With MPI_IN_PLACE the root passes MPI_IN_PLACE on to the gather, while the other ranks send
  // the block in their slot of recvbuf, with the receive count and type.
  if (sendbuf == MPI_IN_PLACE) {
    own = g.rank == 0 ? MPI_IN_PLACE : elementAt(recvbuf, displs[g.rank], recvtype);
    ownCount = recvcounts[g.rank];
    ownType = recvtype;
  }
  gathervLinear(own, ownCount, ownType, recvbuf, recvcounts, displs, recvtype, 0, comm,
                Linear::Nonblocking);
  // One indexed type covering every block lets rank 0 broadcast all blocks in a single call
  // without touching the gaps between them.
  const BlockSetType all(recvtype, std::vector<int>(recvcounts, recvcounts + g.size),
                         std::vector<int>(displs, displs + g.size));
  return bcastTree(recvbuf, 1, all.get(), 0, comm, kBinomial);
}

int allgather(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
              int recvcount, MPI_Datatype recvtype, MPI_Comm comm, Gathering how) {
  // Equal blocks sit back to back: rank r's block starts at r * recvcount.
  const Blocks blocks = equalBlocks(recvcount, comm);
  return allgathervBlocks(sendbuf, sendcount, sendtype, recvbuf, blocks.counts.data(),
                          blocks.offsets.data(), recvtype, comm, how);
}

int allgatherGatherBcast(const void* sendbuf, int sendcount, MPI_Datatype sendtype,
                         void* recvbuf, int recvcount, MPI_Datatype recvtype, MPI_Comm comm) {
  int rank = 0, size = 1;
  PMPI_Comm_rank(comm, &rank);
  PMPI_Comm_size(comm, &size);
  if (sendbuf == MPI_IN_PLACE) {
    // With MPI_IN_PLACE non-root ranks send from their own slot at rank * recvcount, while the
    // root passes MPI_IN_PLACE on.
    const void* own = rank == 0 ? MPI_IN_PLACE : elementAt(recvbuf, rank * recvcount, recvtype);
    gatherBinomial(own, recvcount, recvtype, recvbuf, recvcount, recvtype, 0, comm);
  } else {
    gatherBinomial(sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, 0, comm);
  }
  // The gathered blocks are contiguous, so the broadcast sends size * recvcount plain elements.
  return bcastTree(recvbuf, size * recvcount, recvtype, 0, comm, kBinomial);
}

// ---------------------------------------------------------------- Alltoall

int alltoallvExchange(const void* sendbuf, const int sendcounts[], const int sdispls[],
                      MPI_Datatype sendtype, void* recvbuf, const int recvcounts[],
                      const int rdispls[], MPI_Datatype recvtype, MPI_Comm comm, Exchange how) {
  const Group g = groupOf(comm);
  // In place: the data to send is what the receive buffer holds now.
  std::vector<TypedBuffer> saved;
  // Every block is copied out before any is overwritten; sendcounts and sendtype then follow the
  // receive side and out() reads the copies, so sdispls is not used.
  if (sendbuf == MPI_IN_PLACE) {
    saved.reserve(g.size);
    for (int r = 0; r < g.size; ++r) {
      saved.emplace_back(recvcounts[r], recvtype);
      localCopy(elementAt(recvbuf, rdispls[r], recvtype), recvcounts[r], recvtype,
                saved.back().get(), recvcounts[r], recvtype);
    }
    sendtype = recvtype;
    sendcounts = recvcounts;
  }
  auto out = [&](int r) -> const void* {
    if (!saved.empty()) return saved[r].get();
    return elementAt(sendbuf, sdispls[r], sendtype);
  };
  auto in = [&](int r) { return elementAt(recvbuf, rdispls[r], recvtype); };
  // The block a rank keeps for itself is copied locally; the exchanges below handle only the other
  // ranks.
  localCopy(out(g.rank), sendcounts[g.rank], sendtype, in(g.rank), recvcounts[g.rank], recvtype);
  switch (how) {
    case Exchange::Pairwise:
      for (int step = 1; step < g.size; ++step) {
        // In step s a rank sends to rank + s and receives from rank - s in one Sendrecv, so each
        // step forms a permutation of the ranks. With size 4, rank 0 sends to 1, 2, 3 and receives
        // from 3, 2, 1.
        const int to = (g.rank + step) % g.size, from = (g.rank - step + g.size) % g.size;
        PMPI_Sendrecv(out(to), sendcounts[to], sendtype, to, kTag, in(from), recvcounts[from],
                      recvtype, from, kTag, g.comm, MPI_STATUS_IGNORE);
      }
      return MPI_SUCCESS;
    case Exchange::Linear: {
      std::vector<MPI_Request> requests;
      for (int step = 1; step < g.size; ++step) {
        const int to = (g.rank + step) % g.size, from = (g.rank - step + g.size) % g.size;
        requests.emplace_back();
        PMPI_Irecv(in(from), recvcounts[from], recvtype, from, kTag, g.comm, &requests.back());
        requests.emplace_back();
        PMPI_Isend(out(to), sendcounts[to], sendtype, to, kTag, g.comm, &requests.back());
      }
      return waitAll(requests);
    }
    case Exchange::RootRounds:
      // Round r: rank r hands every other rank its block, one after another.
      for (int root = 0; root < g.size; ++root) {
        // Every non-root rank posts one blocking receive from the root of each round, so the
        // rounds run one after another in root order.
        if (root != g.rank) {
          PMPI_Recv(in(root), recvcounts[root], recvtype, root, kTag, g.comm, MPI_STATUS_IGNORE);
          continue;
        }
        for (int r = 0; r < g.size; ++r)
          if (r != g.rank) PMPI_Send(out(r), sendcounts[r], sendtype, r, kTag, g.comm);
      }
      return MPI_SUCCESS;
  }
  return MPI_SUCCESS;
}

int alltoall(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
             int recvcount, MPI_Datatype recvtype, MPI_Comm comm, Exchange how) {
  const Blocks out = equalBlocks(sendcount, comm), in = equalBlocks(recvcount, comm);
  return alltoallvExchange(sendbuf, out.counts.data(), out.offsets.data(), sendtype, recvbuf,
                           in.counts.data(), in.offsets.data(), recvtype, comm, how);
}

// Bruck's exchange: rotate, then log2(size) steps that forward the blocks
// whose index has the step's bit set, then rotate back.
int alltoallBruck(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                  int recvcount, MPI_Datatype recvtype, MPI_Comm comm) {
  const Group g = groupOf(comm);
  if (sendbuf == MPI_IN_PLACE) {
    // With MPI_IN_PLACE the input is read from recvbuf; every block is copied into work before
    // recvbuf is written at the end.
    sendbuf = recvbuf;
    sendcount = recvcount;
    sendtype = recvtype;
  }
  // work[j]: the block that travels j ranks up; held in the receive type.
  TypedBuffer work(static_cast<MPI_Aint>(g.size) * recvcount, recvtype);
  for (int j = 0; j < g.size; ++j) {
    // Rotation: work[j] gets the block meant for rank + j, converted to the receive type; with
    // size 4 at rank 1, work[0] holds the block for rank 1 and work[3] the one for rank 0.
    const int r = (g.rank + j) % g.size;
    localCopy(elementAt(sendbuf, r * sendcount, sendtype), sendcount, sendtype,
              elementAt(work.get(), j * recvcount, recvtype), recvcount, recvtype);
  }
  TypedBuffer incoming(static_cast<MPI_Aint>(g.size) * recvcount, recvtype);
  // In the round for bit b every block whose index has bit b set moves b ranks up; since the bits
  // of j add up to j, the block in work[j] travels exactly j ranks in all. With size 4, work[3]
  // moves 1 and then 2 ranks.
  for (int bit = 1; bit < g.size; bit *= 2) {
    std::vector<int> counts, displs;
    for (int j = 0; j < g.size; ++j) {
      if ((j & bit) == 0) continue;
      counts.push_back(recvcount);
      displs.push_back(j * recvcount);
    }
    const BlockSetType moving(recvtype, counts, displs);
    // The moved blocks arrive in a separate buffer because the send and the receive use the same
    // slots of work.
    PMPI_Sendrecv(work.get(), 1, moving.get(), (g.rank + bit) % g.size, kTag, incoming.get(), 1,
                  moving.get(), (g.rank - bit + g.size) % g.size, kTag, g.comm,
                  MPI_STATUS_IGNORE);
    // Using the same indexed type on both sides copies back only the moved slots and leaves the
    // rest of work untouched.
    localCopy(incoming.get(), 1, moving.get(), work.get(), 1, moving.get());
  }
  // work[j] now came from rank - j.
  for (int j = 0; j < g.size; ++j) {
    // Un-rotation: the block that came from rank - j goes to that rank's slot in recvbuf.
    const int r = (g.rank - j + g.size) % g.size;
    localCopy(elementAt(work.get(), j * recvcount, recvtype), recvcount, recvtype,
              elementAt(recvbuf, r * recvcount, recvtype), recvcount, recvtype);
  }
  return MPI_SUCCESS;
}

}  // namespace kmq::algo
