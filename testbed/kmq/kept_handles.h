#pragma once
// What a pending receive keeps of its communicator and datatype: the program
// may free both (MPI_Comm_free, MPI_Type_free) before the layer sees the
// receive complete, so the layer holds objects of its own, each freed once
// when its holder goes.
#include <mpi.h>

namespace kmq {

// The group a communicator's peer ranks belong to (the remote group of an
// intercommunicator), for translating them to ranks of MPI_COMM_WORLD.
class PeerGroup {
 public:
  explicit PeerGroup(MPI_Comm comm);
  ~PeerGroup();
  PeerGroup(PeerGroup&& other) noexcept;
  PeerGroup& operator=(PeerGroup&&) = delete;
  PeerGroup(const PeerGroup&) = delete;
  PeerGroup& operator=(const PeerGroup&) = delete;

  // `rank` of the communicator as a rank of `world` (the group of
  // MPI_COMM_WORLD); MPI_UNDEFINED when it is none.
  int worldRank(int rank, MPI_Group world) const;

 private:
  bool world_ = false;
  MPI_Group group_ = MPI_GROUP_NULL;
};

// A receive's datatype: a predefined one as it is, a derived one as a
// duplicate that stays valid after the program frees its own.
class KeptType {
 public:
  explicit KeptType(MPI_Datatype type);
  ~KeptType();
  KeptType(KeptType&& other) noexcept;
  KeptType& operator=(KeptType&&) = delete;
  KeptType(const KeptType&) = delete;
  KeptType& operator=(const KeptType&) = delete;

  MPI_Datatype get() const { return type_; }

 private:
  MPI_Datatype type_ = MPI_DATATYPE_NULL;
  bool owned_ = false;
};

}  // namespace kmq
