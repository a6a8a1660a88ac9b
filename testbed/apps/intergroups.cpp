// Two groups joined by an intercommunicator. The world is split into a first
// group of a few ranks, rank 0 among them, and a second group of the rest,
// and MPI_Intercomm_create joins them. Every step the first group sums a
// block of 64 KiB that its first rank prepares (MPI_Allreduce on the group's
// own communicator), then both groups sum a block of 64 KiB across the
// intercommunicator (each group gets the other's sum) and the first group's
// first rank broadcasts a block of 64 KiB to the second group. The two
// collectives on the intercommunicator are recorded with the remote group's
// size: the second group's Allreduce and Bcast with the size of the first
// group, like the first group's own Allreduce.
//
// Usage: sample_intergroups [steps] [first group size]
#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "sample_app.h"

namespace {

constexpr int kBlockDoubles = 8192;  // 64 KiB
constexpr std::chrono::microseconds kOwnPreparation{20000};
constexpr std::chrono::microseconds kBroadcastPreparation{5000};
constexpr int kTag = 17;

}  // namespace

int main(int argc, char** argv) {
  const sample::Session session(argc, argv);
  const int rank = session.rank;
  const auto given = sample::readCounts(argc, argv, session, {30, 3});
  const int steps = given[0];
  const sample::TwoGroups groups(session, given[1]);
  const int firstSize = groups.firstSize;
  const bool first = groups.first;
  const MPI_Comm group = groups.comm;
  const int groupRank = groups.rank;
  // The other group's leader, by its rank in the world.
  const int remoteLeader = first ? firstSize : 0;
  MPI_Comm inter = MPI_COMM_NULL;
  MPI_Intercomm_create(group, 0, MPI_COMM_WORLD, remoteLeader, kTag, &inter);

  std::vector<double> block(kBlockDoubles);
  std::vector<double> summed(kBlockDoubles);
  double checksum = 0;
  for (int step = 0; step < steps; ++step) {
    for (int i = 0; i < kBlockDoubles; ++i) block[i] = step + i * 1e-3 + rank;
    if (first) {
      if (groupRank == 0) std::this_thread::sleep_for(kOwnPreparation);
      MPI_Allreduce(block.data(), summed.data(), kBlockDoubles, MPI_DOUBLE, MPI_SUM, group);
      checksum += summed[step % kBlockDoubles];
    }
    MPI_Allreduce(block.data(), summed.data(), kBlockDoubles, MPI_DOUBLE, MPI_SUM, inter);
    checksum += summed[(step + 1) % kBlockDoubles];
    int root = 0;
    if (first) {
      root = groupRank == 0 ? MPI_ROOT : MPI_PROC_NULL;
      if (groupRank == 0) std::this_thread::sleep_for(kBroadcastPreparation);
    }
    MPI_Bcast(block.data(), kBlockDoubles, MPI_DOUBLE, root, inter);
    if (!first) checksum += block[step % kBlockDoubles];
  }

  MPI_Comm_free(&inter);
  if (rank == 0) {
    std::printf("intergroups: %d steps on %d ranks in groups of %d and %d, checksum %.6e\n", steps,
                session.size, firstSize, session.size - firstSize, checksum);
  }
  return 0;
}
