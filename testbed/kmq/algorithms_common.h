#pragma once
// Building blocks of the layer's collective algorithms: the private
// communicator they talk on, typed scratch buffers, local copies and the
// tree shapes shared by the rooted algorithms.
#include <mpi.h>

#include <vector>

#include "algorithms.h"

namespace kmq::algo {

// A duplicate of `comm` kept as its attribute, so that the algorithms' own
// point-to-point messages never meet the application's.
MPI_Comm privateComm(MPI_Comm comm);

constexpr int kTag = 1;

struct Group {
  MPI_Comm comm;  // the private duplicate
  int rank;
  int size;
};
Group groupOf(MPI_Comm comm);

// Address of element `index` of a buffer of `type`.
void* elementAt(const void* base, MPI_Aint index, MPI_Datatype type);

// Scratch space for `count` elements of `type`, laid out as a user buffer
// would be (true lower bound and extent honoured), zero-filled.
//
// The storage is kept for later buffers when this one ends: a collective
// runs many times with the same sizes, and a large block taken fresh from
// the system each time is mapped and unmapped per call, which costs a page
// fault per page and makes the transport drop and redo its registration of
// that memory. On a busy host that made an algorithm with scratch space
// (Alltoall's Bruck) many times slower than one sending from the user's
// buffers.
class TypedBuffer {
 public:
  TypedBuffer(MPI_Aint count, MPI_Datatype type);
  ~TypedBuffer();
  TypedBuffer(TypedBuffer&&) = default;  // the storage moves, so `_base` stays valid
  TypedBuffer(const TypedBuffer&) = delete;
  TypedBuffer& operator=(const TypedBuffer&) = delete;
  void* get() { return _base; }

 private:
  std::vector<char> _storage;
  void* _base = nullptr;
};

// Copies `scount` elements of `stype` to `rcount` elements of `rtype` within
// this process (signatures must match, as for a message).
int localCopy(const void* src, int scount, MPI_Datatype stype, void* dst, int rcount,
              MPI_Datatype rtype);

// Waits for every request of the list; returns the first error.
int waitAll(std::vector<MPI_Request>& requests);

// Tree shapes over relative ranks (0 is the root).
struct TreeNode {
  int parent = -1;                // -1 at the root
  int subtreeEnd = 0;             // this node's subtree is [vrank, subtreeEnd)
  std::vector<int> children;      // in the order they are served
  std::vector<int> subtreeEnds;   // children[i]'s subtree is [children[i], subtreeEnds[i])
};
// k-nomial tree (k = 2: binomial); subtrees are contiguous ranges.
TreeNode knomialTree(int vrank, int size, int radix);
// k-ary tree (k = 1: chain, k = size - 1: flat).
TreeNode karyTree(int vrank, int size, int arity);
// The node of `vrank` in the tree of `shape` over `size` ranks.
TreeNode shapeNode(TreeShape shape, int vrank, int size);

// The input of a reduction: MPI_IN_PLACE means the receive buffer.
const void* reductionInput(const void* sendbuf, void* recvbuf);

bool isCommutative(MPI_Op op);
bool isIntercomm(MPI_Comm comm);

// Blocks of elements laid out back to back.
struct Blocks {
  std::vector<int> counts;
  std::vector<int> offsets;
  // The elements of all the blocks.
  int total() const { return counts.empty() ? 0 : offsets.back() + counts.back(); }
};
// Splits `count` elements into `parts` nearly equal blocks.
Blocks splitEvenly(int count, int parts);
// One block of `count` elements per rank of `comm`, back to back: the layout
// of the fixed-size collectives, for running them through their v-forms.
Blocks equalBlocks(int count, MPI_Comm comm);
// The `parts` blocks of `counts`, back to back.
Blocks packedBlocks(const int counts[], int parts);

// A committed indexed type selecting blocks of `base` (free with MPI_Type_free).
class BlockSetType {
 public:
  BlockSetType(MPI_Datatype base, const std::vector<int>& counts, const std::vector<int>& displs);
  ~BlockSetType();
  BlockSetType(const BlockSetType&) = delete;
  BlockSetType& operator=(const BlockSetType&) = delete;
  MPI_Datatype get() const { return _type; }

 private:
  MPI_Datatype _type = MPI_DATATYPE_NULL;
};

}  // namespace kmq::algo
