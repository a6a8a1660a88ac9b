/*
 * Keeps a pending receive's peer group and datatype valid after the program frees its own handles.
 * PeerGroup takes no group for MPI_COMM_WORLD, whose ranks are already world ranks, and otherwise
 * takes the local or, for an intercommunicator, the remote group. KeptType duplicates only derived
 * datatypes. The move constructors null or clear the source's handle, so each held object is freed
 * by exactly one destructor.
 */
#include "kept_handles.h"

#include <utility>

namespace kmq {

PeerGroup::PeerGroup(MPI_Comm comm) {
  // For MPI_COMM_WORLD no group is taken, and worldRank returns the rank unchanged.
  world_ = comm == MPI_COMM_WORLD;
  if (world_) return;
  int inter = 0;
  PMPI_Comm_test_inter(comm, &inter);
  if (inter) {
    PMPI_Comm_remote_group(comm, &group_);
  } else {
    PMPI_Comm_group(comm, &group_);
  }
}

PeerGroup::~PeerGroup() {
  if (group_ != MPI_GROUP_NULL) PMPI_Group_free(&group_);
}

PeerGroup::PeerGroup(PeerGroup&& other) noexcept
    : world_(other.world_), group_(std::exchange(other.group_, MPI_GROUP_NULL)) {}

int PeerGroup::worldRank(int rank, MPI_Group world) const {
  if (world_) return rank;
  if (group_ == MPI_GROUP_NULL) return MPI_UNDEFINED;
  int translated = MPI_UNDEFINED;
  PMPI_Group_translate_ranks(group_, 1, &rank, world, &translated);
  return translated;
}

namespace {

bool predefined(MPI_Datatype type) {
  int integers = 0;
  int addresses = 0;
  int types = 0;
  int combiner = MPI_COMBINER_NAMED;
  PMPI_Type_get_envelope(type, &integers, &addresses, &types, &combiner);
  return combiner == MPI_COMBINER_NAMED;
}

}  // namespace

KeptType::KeptType(MPI_Datatype type) : type_(type) {
  if (type == MPI_DATATYPE_NULL || predefined(type)) return;
  // A failed duplicate leaves MPI_DATATYPE_NULL and no ownership, so the destructor frees nothing.
  if (PMPI_Type_dup(type, &type_) != MPI_SUCCESS) {
    type_ = MPI_DATATYPE_NULL;
    return;
  }
  owned_ = true;
}

KeptType::~KeptType() {
  if (owned_) PMPI_Type_free(&type_);
}

KeptType::KeptType(KeptType&& other) noexcept
    : type_(other.type_), owned_(std::exchange(other.owned_, false)) {}

}  // namespace kmq
