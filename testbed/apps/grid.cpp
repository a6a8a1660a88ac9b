// A process grid. The ranks form rows of a fixed length (MPI_Comm_split of
// the world, so every row communicator has the same context id on all its
// ranks). Every step each row's first rank prepares the step's stencil and
// broadcasts it to its row, the row's other ranks prepare a header and then
// their boundary values, which the row gathers at its first rank
// (MPI_Gatherv, two blocks a step: 64 and 4096 bytes from every rank), and
// once rank 0 has prepared the step's source term the whole world sums its
// field (MPI_Allreduce). The preparations are modelled as fixed waits, so
// that the shares of the run are known: in rows of 2 each rank spends about
// 45% of its lifetime in the Allreduce, 20% in the Bcast (the row's other
// rank waits in it while the first prepares), 2% and 1% in the two Gatherv
// (the first rank waits for the others' blocks).
//
// Usage: sample_grid [steps] [row length]
#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

#include "sample_app.h"

namespace {

constexpr int kStencilDoubles = 16384;  // 128 KiB broadcast on the row
constexpr int kHeaderDoubles = 8;       // 64 bytes gathered from every rank
constexpr int kBoundaryDoubles = 512;   // 4096 bytes gathered from every rank
constexpr int kFieldDoubles = 4096;     // 32 KiB summed over the world
constexpr std::chrono::microseconds kStencilPreparation{20000};
constexpr std::chrono::microseconds kSourcePreparation{20000};
constexpr std::chrono::microseconds kHeaderPreparation{1500};
constexpr std::chrono::microseconds kBoundaryPreparation{3000};

// Gathers `block` doubles from every rank of `row` at its rank 0.
void gatherAtRowHead(MPI_Comm row, const std::vector<double>& block, std::vector<double>& gathered) {
  int rowSize = 1;
  MPI_Comm_size(row, &rowSize);
  const int count = static_cast<int>(block.size());
  std::vector<int> counts(rowSize, count);
  std::vector<int> displs(rowSize);
  std::exclusive_scan(counts.begin(), counts.end(), displs.begin(), 0);
  gathered.resize(static_cast<std::size_t>(count) * rowSize);
  MPI_Gatherv(block.data(), count, MPI_DOUBLE, gathered.data(), counts.data(), displs.data(),
              MPI_DOUBLE, 0, row);
}

}  // namespace

int main(int argc, char** argv) {
  const sample::Session session(argc, argv);
  const int rank = session.rank;
  const auto given = sample::readCounts(argc, argv, session, {50, 4});
  const int steps = given[0];
  const int rowLength = given[1];

  MPI_Comm row = MPI_COMM_NULL;
  MPI_Comm_split(MPI_COMM_WORLD, rank / rowLength, rank, &row);

  std::vector<double> stencil(kStencilDoubles);
  std::vector<double> header(kHeaderDoubles);
  std::vector<double> boundary(kBoundaryDoubles);
  std::vector<double> gathered;
  std::vector<double> field(kFieldDoubles);
  std::vector<double> total(kFieldDoubles);
  double checksum = 0;

  for (int step = 0; step < steps; ++step) {
    if (rank % rowLength == 0) {
      std::this_thread::sleep_for(kStencilPreparation);
      for (int i = 0; i < kStencilDoubles; ++i) stencil[i] = step + i * 1e-3;
    }
    MPI_Bcast(stencil.data(), kStencilDoubles, MPI_DOUBLE, 0, row);

    const bool rowHead = rank % rowLength == 0;
    if (!rowHead) std::this_thread::sleep_for(kHeaderPreparation);
    for (int i = 0; i < kHeaderDoubles; ++i) header[i] = rank + step;
    gatherAtRowHead(row, header, gathered);
    if (!rowHead) std::this_thread::sleep_for(kBoundaryPreparation);
    for (int i = 0; i < kBoundaryDoubles; ++i) boundary[i] = stencil[i] * (rank + 1);
    gatherAtRowHead(row, boundary, gathered);

    if (rank == 0) std::this_thread::sleep_for(kSourcePreparation);
    for (int i = 0; i < kFieldDoubles; ++i) field[i] = stencil[i % kStencilDoubles] + rank;
    MPI_Allreduce(field.data(), total.data(), kFieldDoubles, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    checksum += total[step % kFieldDoubles];
  }

  if (rank == 0) {
    std::printf("grid: %d steps on %d ranks in rows of %d, checksum %.6e\n", steps, session.size,
                rowLength, checksum);
  }
  MPI_Comm_free(&row);
  return 0;
}
