/*
 * Shared helpers for the collective algorithms. Each user communicator gets a private duplicate,
 * created on first use and cached as an attribute that frees it with the communicator, so
 * algorithm messages cannot match the caller's own. Typed scratch buffers take zero-filled storage
 * from a pool of up to eight released ones. Local copies run as a Sendrecv on MPI_COMM_SELF, block
 * layouts are built as counts and offsets, indexed datatypes are freed on destruction, and
 * k-nomial and k-ary trees give each position its parent and children.
 */
#include "algorithms_common.h"

#include <algorithm>

namespace kmq::algo {

namespace {

// Attribute delete callback: frees the duplicate and the heap cell holding its handle when the
// attribute goes away, such as when the user communicator is freed.
int deleteDuplicate(MPI_Comm, int, void* value, void*) {
  auto* dup = static_cast<MPI_Comm*>(value);
  PMPI_Comm_free(dup);
  delete dup;
  return MPI_SUCCESS;
}

// The key is created once, on the first call; MPI_COMM_NULL_COPY_FN stops communicators duplicated
// from a user one inheriting its cached duplicate.
int duplicateKey() {
  static const int key = [] {
    int k = MPI_KEYVAL_INVALID;
    PMPI_Comm_create_keyval(MPI_COMM_NULL_COPY_FN, deleteDuplicate, &k, nullptr);
    return k;
  }();
  return key;
}

}  // namespace

// MPI_Comm_dup is collective, so the first call for a communicator must be made by all its ranks
// together; later calls only read the cached handle.
MPI_Comm privateComm(MPI_Comm comm) {
  void* value = nullptr;
  int found = 0;
  PMPI_Comm_get_attr(comm, duplicateKey(), &value, &found);
  if (found) return *static_cast<MPI_Comm*>(value);
  // The handle lives on the heap because the attribute stores a pointer to it.
  auto* dup = new MPI_Comm(MPI_COMM_NULL);
  PMPI_Comm_dup(comm, dup);
  PMPI_Comm_set_attr(comm, duplicateKey(), dup);
  return *dup;
}

Group groupOf(MPI_Comm comm) {
  Group g{privateComm(comm), 0, 1};
  PMPI_Comm_rank(g.comm, &g.rank);
  PMPI_Comm_size(g.comm, &g.size);
  return g;
}

// Steps by the type's extent, ignoring its lower bound: extent 8 and index 3 give base + 24.
void* elementAt(const void* base, MPI_Aint index, MPI_Datatype type) {
  MPI_Aint lb = 0, extent = 0;
  PMPI_Type_get_extent(type, &lb, &extent);
  return const_cast<char*>(static_cast<const char*>(base)) + index * extent;
}

namespace {

// Storage of ended TypedBuffers, for the next ones; a few at most.
std::vector<std::vector<char>>& keptStorage() {
  static std::vector<std::vector<char>> kept;
  return kept;
}

constexpr std::size_t kKeptStorageLimit = 8;

// Zero-filled storage of `bytes`, from the kept ones where one is large enough.
std::vector<char> takeStorage(std::size_t bytes) {
  auto& kept = keptStorage();
  // Best fit: capacities 100, 40 and 64 with 50 bytes requested pick the 64; assign then
  // zero-fills while keeping that capacity.
  auto best = kept.end();
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if (it->capacity() >= bytes && (best == kept.end() || it->capacity() < best->capacity())) best = it;
  std::vector<char> storage;
  if (best != kept.end()) {
    storage = std::move(*best);
    kept.erase(best);
  }
  storage.assign(bytes, 0);
  return storage;
}

}  // namespace

TypedBuffer::TypedBuffer(MPI_Aint count, MPI_Datatype type) {
  MPI_Aint lb = 0, extent = 0, trueLb = 0, trueExtent = 0;
  PMPI_Type_get_extent(type, &lb, &extent);
  PMPI_Type_get_true_extent(type, &trueLb, &trueExtent);
  // Bytes spanned by count elements: the true extent of the last plus count - 1 strides; count 3,
  // extent 8 and true extent 4 give 20.
  const MPI_Aint bytes = count > 0 ? trueExtent + (count - 1) * extent : 0;
  // The extra byte keeps the storage non-empty even for count 0, so its capacity is never zero,
  // which the destructor reads as moved from.
  _storage = takeStorage(static_cast<std::size_t>(bytes) + 1);
  // Shifting by the true lower bound makes the first byte of storage the first byte the type's
  // data touches.
  _base = _storage.data() - trueLb;
}

TypedBuffer::~TypedBuffer() {
  auto& kept = keptStorage();
  if (_storage.capacity() == 0) return;  // moved from
  // A full pool keeps the larger storages: its smallest one is dropped only if this one is larger,
  // otherwise this one is discarded.
  if (kept.size() == kKeptStorageLimit) {
    // The smallest kept one gives way.
    auto smallest = std::min_element(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
      return a.capacity() < b.capacity();
    });
    if (smallest->capacity() >= _storage.capacity()) return;
    kept.erase(smallest);
  }
  kept.push_back(std::move(_storage));
}

int localCopy(const void* src, int scount, MPI_Datatype stype, void* dst, int rcount,
              MPI_Datatype rtype) {
  if (scount == 0 && rcount == 0) return MPI_SUCCESS;
  // Rank 0 of MPI_COMM_SELF is the caller itself, so MPI converts between the two layouts; the
  // type signatures must match as for any send and receive.
  return PMPI_Sendrecv(src, scount, stype, 0, kTag, dst, rcount, rtype, 0, kTag, MPI_COMM_SELF,
                       MPI_STATUS_IGNORE);
}

int waitAll(std::vector<MPI_Request>& requests) {
  if (requests.empty()) return MPI_SUCCESS;
  const int rc = PMPI_Waitall(static_cast<int>(requests.size()), requests.data(),
                              MPI_STATUSES_IGNORE);
  // Cleared so the same vector can collect the next batch.
  requests.clear();
  return rc;
}

TreeNode knomialTree(int vrank, int size, int radix) {
  TreeNode node;
  node.subtreeEnd = size;
  int mask = 1;
  // Finds the lowest non-zero radix digit of vrank: the parent clears it and the subtree runs from
  // vrank to the next multiple; vrank 0 keeps the whole range. With radix 2, size 8, vrank 4 stops
  // at mask 4, giving parent 0, subtreeEnd 8, then children 6 (end 8) and 5 (end 6).
  while (mask < size) {
    const int digit = vrank % (radix * mask);
    if (digit != 0) {
      node.parent = vrank - digit;
      node.subtreeEnd = std::min(vrank + mask, size);
      break;
    }
    mask *= radix;
  }
  // The children hang below the digit where the parent link starts, larger
  // subtrees first.
  for (int m = mask / radix; m >= 1; m /= radix) {
    for (int j = radix - 1; j >= 1; --j) {
      const int child = vrank + j * m;
      if (child >= size) continue;
      node.children.push_back(child);
      node.subtreeEnds.push_back(std::min(child + m, size));
    }
  }
  return node;
}

TreeNode karyTree(int vrank, int size, int arity) {
  TreeNode node;
  node.subtreeEnd = -1;
  // Heap layout, with the product in long so it cannot overflow int: with arity 2, vrank 2 has
  // parent 0 and children 5 and 6.
  if (vrank > 0) node.parent = (vrank - 1) / arity;
  for (int j = 1; j <= arity; ++j) {
    const long child = static_cast<long>(vrank) * arity + j;
    if (child >= size) break;
    node.children.push_back(static_cast<int>(child));
    node.subtreeEnds.push_back(-1);  // k-ary subtrees are not contiguous
  }
  return node;
}

TreeNode shapeNode(TreeShape shape, int vrank, int size) {
  if (shape.kind == Tree::Knomial) return knomialTree(vrank, size, shape.degree);
  // A degree of 0 or less gives a flat tree with the root as every rank's parent; max(1, ...)
  // keeps the arity positive for one rank.
  return karyTree(vrank, size, shape.degree > 0 ? shape.degree : std::max(1, size - 1));
}

const void* reductionInput(const void* sendbuf, void* recvbuf) {
  return sendbuf == MPI_IN_PLACE ? recvbuf : sendbuf;
}

bool isCommutative(MPI_Op op) {
  int commute = 0;
  PMPI_Op_commutative(op, &commute);
  return commute != 0;
}

bool isIntercomm(MPI_Comm comm) {
  int inter = 0;
  PMPI_Comm_test_inter(comm, &inter);
  return inter != 0;
}

Blocks splitEvenly(int count, int parts) {
  Blocks b;
  b.counts.resize(parts);
  b.offsets.resize(parts);
  int offset = 0;
  for (int i = 0; i < parts; ++i) {
    // The first count % parts blocks get one extra element: 10 over 4 gives 3, 3, 2, 2 at offsets
    // 0, 3, 6, 8.
    b.counts[i] = count / parts + (i < count % parts ? 1 : 0);
    b.offsets[i] = offset;
    offset += b.counts[i];
  }
  return b;
}

Blocks equalBlocks(int count, MPI_Comm comm) {
  int size = 1;
  PMPI_Comm_size(comm, &size);
  Blocks b;
  b.counts.assign(size, count);
  b.offsets.resize(size);
  for (int r = 0; r < size; ++r) b.offsets[r] = r * count;
  return b;
}

Blocks packedBlocks(const int counts[], int parts) {
  Blocks b;
  b.counts.assign(counts, counts + parts);
  b.offsets.resize(parts);
  int offset = 0;
  for (int i = 0; i < parts; ++i) {
    b.offsets[i] = offset;
    offset += counts[i];
  }
  return b;
}

BlockSetType::BlockSetType(MPI_Datatype base, const std::vector<int>& counts,
                           const std::vector<int>& displs) {
  // Displacements are in units of base's extent; committing makes the type usable in
  // communication.
  PMPI_Type_indexed(static_cast<int>(counts.size()), counts.data(), displs.data(), base, &_type);
  PMPI_Type_commit(&_type);
}

BlockSetType::~BlockSetType() {
  if (_type != MPI_DATATYPE_NULL) PMPI_Type_free(&_type);
}

}  // namespace kmq::algo
