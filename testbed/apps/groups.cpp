// Uneven groups. The world is split into a first group of a few ranks, rank
// 0 among them, and a second group of the rest; the program also works on a
// duplicate of the world, as a library does with the communicator it is
// given. Every step the second group's first rank prepares a block that the
// group then sums (MPI_Allreduce of 64 KiB on the second group: the heaviest
// operation of the run, on a communicator without rank 0), the first group
// sums a counter that rank 0 prepares (MPI_Allreduce of 8 bytes) and then
// works as long as the second group, and rank 0 broadcasts a table of 1 KiB
// once on the world and once on its duplicate, preparing each. The
// preparations and the work are fixed waits, so that the order of the shares
// is known: with 8 ranks in 3 + 5 the second group's Allreduce takes well over
// half of its ranks' lifetime (four of five wait for the block), the first
// group's and the two Bcasts a few percent each.
//
// Usage: sample_groups [steps] [first group size]
#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "sample_app.h"

namespace {

constexpr int kBlockDoubles = 8192;  // 64 KiB summed over the second group
constexpr int kTableDoubles = 128;  // 1 KiB broadcast on the world and its dup
constexpr std::chrono::microseconds kBlockPreparation{50000};
constexpr std::chrono::microseconds kCounterPreparation{5000};
constexpr std::chrono::microseconds kOwnWork{45000};  // the first group's, after its sum
constexpr std::chrono::microseconds kTablePreparation{2000};

}  // namespace

int main(int argc, char** argv) {
  const sample::Session session(argc, argv);
  const int rank = session.rank;
  const auto given = sample::readCounts(argc, argv, session, {40, 3});
  const int steps = given[0];
  const sample::TwoGroups groups(session, given[1]);
  const int firstSize = groups.firstSize;
  const bool first = groups.first;
  const MPI_Comm group = groups.comm;
  const int groupRank = groups.rank;
  MPI_Comm dup = MPI_COMM_NULL;
  MPI_Comm_dup(MPI_COMM_WORLD, &dup);

  std::vector<double> block(kBlockDoubles);
  std::vector<double> summed(kBlockDoubles);
  std::vector<double> table(kTableDoubles);
  double counter = 0;
  double checksum = 0;

  for (int step = 0; step < steps; ++step) {
    if (first) {
      if (groupRank == 0) std::this_thread::sleep_for(kCounterPreparation);
      double mine = step + rank;
      MPI_Allreduce(&mine, &counter, 1, MPI_DOUBLE, MPI_SUM, group);
      std::this_thread::sleep_for(kOwnWork);
    } else {
      if (groupRank == 0) std::this_thread::sleep_for(kBlockPreparation);
      for (int i = 0; i < kBlockDoubles; ++i) block[i] = step + i * 1e-3 + rank;
      MPI_Allreduce(block.data(), summed.data(), kBlockDoubles, MPI_DOUBLE, MPI_SUM, group);
    }
    for (MPI_Comm comm : {MPI_COMM_WORLD, dup}) {
      if (rank == 0) {
        std::this_thread::sleep_for(kTablePreparation);
        for (int i = 0; i < kTableDoubles; ++i) table[i] = step + counter + i * 1e-3;
      }
      MPI_Bcast(table.data(), kTableDoubles, MPI_DOUBLE, 0, comm);
    }
    checksum += table[step % kTableDoubles] + (first ? counter : summed[step % kBlockDoubles]);
  }

  if (rank == 0) {
    std::printf("groups: %d steps on %d ranks in groups of %d and %d, checksum %.6e\n", steps,
                session.size, firstSize, session.size - firstSize, checksum);
  }
  MPI_Comm_free(&dup);
  return 0;
}
