// Rooted collectives: broadcast, reduction to a root, gather and scatter.
#include <algorithm>
#include <vector>

#include "algorithms.h"
#include "algorithms_common.h"

namespace kmq::algo {

namespace {

// Maps a rank relative to the root back to its rank in the communicator, undoing the (rank - root
// + size) % size used by every algorithm here; with 5 processes and root 3, relative rank 4 is
// real rank 2 and relative rank 0 is the root itself.
int toReal(int vrank, int root, int size) { return (vrank + root) % size; }

}  // namespace

// ---------------------------------------------------------------- Bcast

int bcastTree(void* buf, int count, MPI_Datatype type, int root, MPI_Comm comm, TreeShape shape) {
  const Group g = groupOf(comm);
  // A single process already holds the data, and an empty buffer needs no messages.
  if (g.size == 1 || count == 0) return MPI_SUCCESS;
  const int vrank = (g.rank - root + g.size) % g.size;
  const TreeNode node = shapeNode(shape, vrank, g.size);
  // Without a segment size the buffer travels as one piece; with one, 10 elements in segments of 4
  // go as pieces of 4, 4 and 2.
  const int segment = shape.segment > 0 ? shape.segment : count;
  std::vector<MPI_Request> requests;
  for (int offset = 0; offset < count; offset += segment) {
    const int n = std::min(segment, count - offset);
    void* piece = elementAt(buf, offset, type);
    // Each piece is received from the parent before it is forwarded. Pieces from one parent arrive
    // in the order sent, because messages between two processes on the same communicator and tag
    // do not overtake one another.
    if (node.parent >= 0)
      PMPI_Recv(piece, n, type, toReal(node.parent, root, g.size), kTag, g.comm,
                MPI_STATUS_IGNORE);
    // Sends to children are nonblocking, so the next piece's receive from the parent overlaps the
    // forwarding of this one. Every request is kept until the end because each send reads from
    // `buf` until it completes.
    for (int child : node.children) {
      requests.emplace_back();
      PMPI_Isend(piece, n, type, toReal(child, root, g.size), kTag, g.comm, &requests.back());
    }
  }
  return waitAll(requests);
}

// Binomial scatter of the buffer's pieces, then a ring that circulates them.
int bcastScatterRing(void* buf, int count, MPI_Datatype type, int root, MPI_Comm comm) {
  const Group g = groupOf(comm);
  if (g.size == 1 || count == 0) return MPI_SUCCESS;
  const int vrank = (g.rank - root + g.size) % g.size;
  // Block v belongs to relative rank v, so every process computes the same layout whatever the
  // root.
  const Blocks blocks = splitEvenly(count, g.size);
  // Number of elements in blocks [first, end), which lie back to back. With blocks of 3, 3 and 2
  // at offsets 0, 3 and 6, span(1, 3) is 6 + 2 - 3 = 5.
  auto span = [&](int first, int end) {
    const int last = end - 1;
    return blocks.offsets[last] + blocks.counts[last] - blocks.offsets[first];
  };
  const TreeNode node = knomialTree(vrank, g.size, 2);
  // A non-root process receives the blocks of its whole binomial subtree [vrank, subtreeEnd) in
  // one message, straight into their final positions in `buf`; the root already holds every block.
  if (node.parent >= 0)
    PMPI_Recv(elementAt(buf, blocks.offsets[vrank], type), span(vrank, node.subtreeEnd), type,
              toReal(node.parent, root, g.size), kTag, g.comm, MPI_STATUS_IGNORE);
  // Each child gets the blocks of its own subtree, a contiguous part of what this node has just
  // received.
  for (size_t i = 0; i < node.children.size(); ++i) {
    const int child = node.children[i];
    PMPI_Send(elementAt(buf, blocks.offsets[child], type), span(child, node.subtreeEnds[i]), type,
              toReal(child, root, g.size), kTag, g.comm);
  }
  // The ring runs over relative ranks: each process sends to the next relative rank and receives
  // from the previous one.
  const int right = toReal((vrank + 1) % g.size, root, g.size);
  const int left = toReal((vrank - 1 + g.size) % g.size, root, g.size);
  // At step s a process forwards block vrank - s and receives block vrank - s - 1 (mod size). With
  // 4 processes, relative rank 2 sends blocks 2, 1, 0 and receives 1, 0, 3, so after size - 1
  // steps it holds all four blocks.
  for (int step = 0; step < g.size - 1; ++step) {
    const int out = (vrank - step + g.size) % g.size;
    const int in = (vrank - step - 1 + g.size) % g.size;
    PMPI_Sendrecv(elementAt(buf, blocks.offsets[out], type), blocks.counts[out], type, right, kTag,
                  elementAt(buf, blocks.offsets[in], type), blocks.counts[in], type, left, kTag,
                  g.comm, MPI_STATUS_IGNORE);
  }
  return MPI_SUCCESS;
}

// ---------------------------------------------------------------- Reduce

int reduceTree(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,
               int root, MPI_Comm comm, TreeShape shape) {
  const Group g = groupOf(comm);
  // At the root, MPI_IN_PLACE makes the receive buffer the input; other processes read only
  // `sendbuf`.
  const void* input = g.rank == root ? reductionInput(sendbuf, recvbuf) : sendbuf;
  if (count == 0) return MPI_SUCCESS;
  const int vrank = (g.rank - root + g.size) % g.size;
  const TreeNode node = shapeNode(shape, vrank, g.size);
  // The partial result: the root builds it in its receive buffer.
  TypedBuffer own(g.rank == root ? 0 : count, type);
  void* acc = g.rank == root ? recvbuf : own.get();
  // Seeds the accumulator with this process's own contribution. This is skipped at an in-place
  // root, whose input already is the accumulator.
  if (input != acc) localCopy(input, count, type, acc, count, type);
  const int segment = shape.segment > 0 ? shape.segment : count;
  // Only nodes with children receive. One segment of scratch serves all the children because each
  // received piece is combined before the next receive.
  TypedBuffer incoming(node.children.empty() ? 0 : segment, type);
  for (int offset = 0; offset < count; offset += segment) {
    const int n = std::min(segment, count - offset);
    void* piece = elementAt(acc, offset, type);
    // Children are combined in the order they are served, not in rank order, which is why the
    // dispatcher uses this only for commutative operations.
    for (int child : node.children) {
      PMPI_Recv(incoming.get(), n, type, toReal(child, root, g.size), kTag, g.comm,
                MPI_STATUS_IGNORE);
      // MPI_Reduce_local stores incoming op piece into piece, so after the loop this segment holds
      // the reduction over the whole subtree.
      PMPI_Reduce_local(incoming.get(), piece, n, type, op);
    }
    // Each segment goes to the parent as soon as it is complete. With a segment size set, the
    // parent can combine early pieces while later ones are still being reduced below it.
    if (node.parent >= 0)
      PMPI_Send(piece, n, type, toReal(node.parent, root, g.size), kTag, g.comm);
  }
  return MPI_SUCCESS;
}

// Ring reduce-scatter of even pieces, then the pieces gathered at the root.
int reduceScatterGather(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                        MPI_Op op, int root, MPI_Comm comm) {
  const Group g = groupOf(comm);
  const void* input = g.rank == root ? reductionInput(sendbuf, recvbuf) : sendbuf;
  // The pieces are even splits of `count`, and block r is indexed by real rank, not relative rank;
  // it is reduced onto process r.
  const Blocks blocks = splitEvenly(count, g.size);
  TypedBuffer mine(blocks.counts[g.rank], type);
  // The ring leaves in `mine` the full reduction of this process's piece. The gather then places
  // that piece at its offset in the root's `recvbuf`.
  reduceScatterRing(input, mine.get(), blocks.counts.data(), type, op, comm);
  return gathervLinear(mine.get(), blocks.counts[g.rank], type, recvbuf, blocks.counts.data(),
                       blocks.offsets.data(), type, root, comm, Linear::Nonblocking);
}

int reduceViaAllreduce(const void* sendbuf, void* recvbuf, int count, MPI_Datatype type,
                       MPI_Op op, int root, MPI_Comm comm) {
  const Group g = groupOf(comm);
  // Every process computes the full result, but only the root keeps it; an in-place root's
  // MPI_IN_PLACE passes straight through as `sendbuf`.
  if (g.rank == root) return allreduceRecursiveDoubling(sendbuf, recvbuf, count, type, op, comm);
  // A non-root process has no result buffer of its own here, so its copy of the result lands in
  // scratch space that is discarded.
  TypedBuffer scratch(count, type);
  return allreduceRecursiveDoubling(sendbuf, scratch.get(), count, type, op, comm);
}

// ---------------------------------------------------------------- Gather

int gathervLinear(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                  const int recvcounts[], const int displs[], MPI_Datatype recvtype, int root,
                  MPI_Comm comm, Linear mode) {
  const Group g = groupOf(comm);
  // Non-root processes send their block once. In FlowControlled mode they first wait for an empty
  // message from the root, so the root receives at most one block at a time.
  if (g.rank != root) {
    if (mode == Linear::FlowControlled)
      PMPI_Recv(nullptr, 0, MPI_BYTE, root, kTag, g.comm, MPI_STATUS_IGNORE);
    return PMPI_Send(sendbuf, sendcount, sendtype, root, kTag, g.comm);
  }
  // The root copies its own block to its slot locally, unless MPI_IN_PLACE says the block is
  // already there.
  if (sendbuf != MPI_IN_PLACE)
    localCopy(sendbuf, sendcount, sendtype, elementAt(recvbuf, displs[root], recvtype),
              recvcounts[root], recvtype);
  std::vector<MPI_Request> requests;
  for (int r = 0; r < g.size; ++r) {
    if (r == root) continue;
    void* slot = elementAt(recvbuf, displs[r], recvtype);
    // Nonblocking posts every receive at once and waits at the end. Ordered takes the blocks one
    // at a time in rank order. FlowControlled releases each sender with an empty message just
    // before receiving that sender's block.
    switch (mode) {
      case Linear::Nonblocking:
        requests.emplace_back();
        PMPI_Irecv(slot, recvcounts[r], recvtype, r, kTag, g.comm, &requests.back());
        break;
      case Linear::Ordered:
        PMPI_Recv(slot, recvcounts[r], recvtype, r, kTag, g.comm, MPI_STATUS_IGNORE);
        break;
      case Linear::FlowControlled:
        // The empty go-ahead travels from the root to r, while the data travels from r to the
        // root, so sharing `kTag` cannot mix the two.
        PMPI_Send(nullptr, 0, MPI_BYTE, r, kTag, g.comm);
        PMPI_Recv(slot, recvcounts[r], recvtype, r, kTag, g.comm, MPI_STATUS_IGNORE);
        break;
    }
  }
  return waitAll(requests);
}

int gatherLinear(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                 int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm, Linear mode) {
  // One block of `recvcount` elements per rank, at offsets 0, recvcount, 2 * recvcount and so on,
  // so the fixed-size gather runs through its v-form.
  const Blocks blocks = equalBlocks(recvcount, comm);
  return gathervLinear(sendbuf, sendcount, sendtype, recvbuf, blocks.counts.data(),
                       blocks.offsets.data(), recvtype, root, comm, mode);
}

// Each node collects its binomial subtree's blocks (in relative rank order)
// and hands them up in one message.
int gatherBinomial(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                   int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm) {
  const Group g = groupOf(comm);
  const int vrank = (g.rank - root + g.size) % g.size;
  const TreeNode node = knomialTree(vrank, g.size, 2);
  // Blocks land in `recvbuf` in real-rank order, but subtrees are ranges of relative ranks, and
  // those ranges can wrap past the last real rank.
  if (g.rank == root) {
    if (sendbuf != MPI_IN_PLACE)
      localCopy(sendbuf, sendcount, sendtype, elementAt(recvbuf, root * recvcount, recvtype),
                recvcount, recvtype);
    for (size_t i = 0; i < node.children.size(); ++i) {
      const int first = node.children[i], end = node.subtreeEnds[i];
      const int source = toReal(first, root, g.size);
      const int blocks = end - first;
      // Relative ranks [first, end) are real ranks root + first through root + end - 1. When these
      // all stay below size they form one contiguous stretch of `recvbuf`, and the subtree is
      // received straight into place.
      if (root + end <= g.size) {  // the subtree's ranks do not wrap around
        PMPI_Recv(elementAt(recvbuf, (root + first) * recvcount, recvtype), blocks * recvcount,
                  recvtype, source, kTag, g.comm, MPI_STATUS_IGNORE);
        continue;
      }
      // A wrapping subtree is received into scratch in relative order and then copied out in two
      // parts.
      TypedBuffer staged(static_cast<MPI_Aint>(blocks) * recvcount, recvtype);
      PMPI_Recv(staged.get(), blocks * recvcount, recvtype, source, kTag, g.comm,
                MPI_STATUS_IGNORE);
      // Blocks before the wrap. With 8 processes and root 5, subtree [2, 4) is real ranks 7 and 0:
      // beforeWrap is 8 - 5 - 2 = 1, so one block goes to slot 7 and the rest start at slot 0. For
      // subtree [4, 8), root + first is already past the end, beforeWrap is clamped to 0, and all
      // four blocks start at slot 1.
      const int beforeWrap = std::max(0, g.size - root - first);
      localCopy(staged.get(), beforeWrap * recvcount, recvtype,
                elementAt(recvbuf, (root + first) * recvcount, recvtype), beforeWrap * recvcount,
                recvtype);
      // The first relative rank after the wrap; its real rank is root + firstAfter - size.
      const int firstAfter = first + beforeWrap;
      localCopy(elementAt(staged.get(), beforeWrap * recvcount, recvtype),
                (blocks - beforeWrap) * recvcount, recvtype,
                elementAt(recvbuf, (root + firstAfter - g.size) * recvcount, recvtype),
                (blocks - beforeWrap) * recvcount, recvtype);
    }
    return MPI_SUCCESS;
  }
  const int parent = toReal(node.parent, root, g.size);
  // A leaf sends only its own block.
  if (node.children.empty()) return PMPI_Send(sendbuf, sendcount, sendtype, parent, kTag, g.comm);
  // An interior node collects its subtree's blocks in relative order: its own block first, then
  // each child's subtree at (first - vrank) blocks in. It forwards them as one message laid out in
  // the send type and count, so each block must have the signature the root expects for a block.
  const int blocks = node.subtreeEnd - vrank;
  TypedBuffer collected(static_cast<MPI_Aint>(blocks) * sendcount, sendtype);
  localCopy(sendbuf, sendcount, sendtype, collected.get(), sendcount, sendtype);
  for (size_t i = 0; i < node.children.size(); ++i) {
    const int first = node.children[i];
    PMPI_Recv(elementAt(collected.get(), (first - vrank) * sendcount, sendtype),
              (node.subtreeEnds[i] - first) * sendcount, sendtype, toReal(first, root, g.size),
              kTag, g.comm, MPI_STATUS_IGNORE);
  }
  return PMPI_Send(collected.get(), blocks * sendcount, sendtype, parent, kTag, g.comm);
}

// ---------------------------------------------------------------- Scatter

int scattervLinear(const void* sendbuf, const int sendcounts[], const int displs[],
                   MPI_Datatype sendtype, void* recvbuf, int recvcount, MPI_Datatype recvtype,
                   int root, MPI_Comm comm, Linear mode) {
  const Group g = groupOf(comm);
  if (g.rank != root)
    return PMPI_Recv(recvbuf, recvcount, recvtype, root, kTag, g.comm, MPI_STATUS_IGNORE);
  std::vector<MPI_Request> requests;
  for (int r = 0; r < g.size; ++r) {
    if (r == root) continue;
    const void* slot = elementAt(sendbuf, displs[r], sendtype);
    // Only Nonblocking starts the sends without waiting; any other mode sends one block at a time
    // in rank order.
    if (mode == Linear::Nonblocking) {
      requests.emplace_back();
      PMPI_Isend(slot, sendcounts[r], sendtype, r, kTag, g.comm, &requests.back());
    } else {
      PMPI_Send(slot, sendcounts[r], sendtype, r, kTag, g.comm);
    }
  }
  // The root's own block is copied after the other sends have started. In Nonblocking mode those
  // sends may still be reading `sendbuf`, and this copy also only reads it.
  if (recvbuf != MPI_IN_PLACE)
    localCopy(elementAt(sendbuf, displs[root], sendtype), sendcounts[root], sendtype, recvbuf,
              recvcount, recvtype);
  return waitAll(requests);
}

int scatterLinear(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                  int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm, Linear mode) {
  const Blocks blocks = equalBlocks(sendcount, comm);
  return scattervLinear(sendbuf, blocks.counts.data(), blocks.offsets.data(), sendtype, recvbuf, recvcount,
                        recvtype, root, comm, mode);
}

// Mirror of the binomial gather: each node receives its subtree's blocks and
// passes the children theirs.
int scatterBinomial(const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,
                    int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm) {
  const Group g = groupOf(comm);
  const int vrank = (g.rank - root + g.size) % g.size;
  const TreeNode node = knomialTree(vrank, g.size, 2);
  // The root mirrors the gather's wrap handling: a subtree whose real ranks stay below size is
  // sent straight from `sendbuf`, and a wrapping one is first assembled in relative order.
  if (g.rank == root) {
    for (size_t i = 0; i < node.children.size(); ++i) {
      const int first = node.children[i], end = node.subtreeEnds[i];
      const int dest = toReal(first, root, g.size);
      const int blocks = end - first;
      if (root + end <= g.size) {
        PMPI_Send(elementAt(sendbuf, (root + first) * sendcount, sendtype), blocks * sendcount,
                  sendtype, dest, kTag, g.comm);
        continue;
      }
      TypedBuffer staged(static_cast<MPI_Aint>(blocks) * sendcount, sendtype);
      // With 8 processes and root 5, subtree [2, 4) takes beforeWrap = 1 block from slot 7 and
      // then one block from slot 0.
      const int beforeWrap = std::max(0, g.size - root - first);
      localCopy(elementAt(sendbuf, (root + first) * sendcount, sendtype), beforeWrap * sendcount,
                sendtype, staged.get(), beforeWrap * sendcount, sendtype);
      const int firstAfter = first + beforeWrap;
      localCopy(elementAt(sendbuf, (root + firstAfter - g.size) * sendcount, sendtype),
                (blocks - beforeWrap) * sendcount, sendtype,
                elementAt(staged.get(), beforeWrap * sendcount, sendtype),
                (blocks - beforeWrap) * sendcount, sendtype);
      PMPI_Send(staged.get(), blocks * sendcount, sendtype, dest, kTag, g.comm);
    }
    // The root's own block is copied last, unless MPI_IN_PLACE leaves it where it is.
    if (recvbuf != MPI_IN_PLACE)
      localCopy(elementAt(sendbuf, root * sendcount, sendtype), sendcount, sendtype, recvbuf,
                recvcount, recvtype);
    return MPI_SUCCESS;
  }
  const int parent = toReal(node.parent, root, g.size);
  // A leaf receives its single block directly into `recvbuf`.
  if (node.children.empty())
    return PMPI_Recv(recvbuf, recvcount, recvtype, parent, kTag, g.comm, MPI_STATUS_IGNORE);
  // An interior node receives its subtree's blocks into scratch, passes each child its range, and
  // keeps the first block, which is its own.
  const int blocks = node.subtreeEnd - vrank;
  TypedBuffer held(static_cast<MPI_Aint>(blocks) * recvcount, recvtype);
  PMPI_Recv(held.get(), blocks * recvcount, recvtype, parent, kTag, g.comm, MPI_STATUS_IGNORE);
  for (size_t i = 0; i < node.children.size(); ++i) {
    const int first = node.children[i];
    PMPI_Send(elementAt(held.get(), (first - vrank) * recvcount, recvtype),
              (node.subtreeEnds[i] - first) * recvcount, recvtype, toReal(first, root, g.size),
              kTag, g.comm);
  }
  // The result is that of the final copy of this process's own block.
  return localCopy(held.get(), recvcount, recvtype, recvbuf, recvcount, recvtype);
}

}  // namespace kmq::algo
