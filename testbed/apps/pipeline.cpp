// A batch pipeline. For every batch rank 0 broadcasts the batch's
// parameters, each rank turns them into records for every other rank, an
// all-to-all redistributes the records by key (the dominant operation), and
// a checksum token travels once around the ring of ranks. Every few batches
// the even and the odd ranks share their progress among themselves; at the
// end rank 0 gathers everyone's checksums.
//
// Usage: sample_pipeline [batches] [records per block]
#include <mpi.h>

#include <cstdio>
#include <numeric>
#include <vector>

#include "sample_app.h"

namespace {

constexpr int kParameters = 2048;
constexpr int kShareInterval = 8;

struct Job {
  int batches;
  int blockRecords;
};

}  // namespace

int main(int argc, char** argv) {
  const sample::Session session(argc, argv);
  const int rank = session.rank;
  const int size = session.size;
  const auto given = sample::readCounts(argc, argv, session, {1200, 16384});
  const Job job{given[0], given[1]};

  MPI_Comm half = MPI_COMM_NULL;
  MPI_Comm_split(MPI_COMM_WORLD, rank % 2, rank, &half);
  int halfSize = 1;
  MPI_Comm_size(half, &halfSize);

  const std::size_t records = static_cast<std::size_t>(job.blockRecords) * size;
  std::vector<double> parameters(kParameters);
  std::vector<double> outgoing(records);
  std::vector<double> incoming(records);
  std::vector<double> progress(halfSize);
  double checksum = 0;

  for (int batch = 0; batch < job.batches; ++batch) {
    if (rank == 0) {
      for (int i = 0; i < kParameters; ++i) parameters[i] = batch + i * 1e-3;
    }
    MPI_Bcast(parameters.data(), kParameters, MPI_DOUBLE, 0, MPI_COMM_WORLD);

    for (std::size_t i = 0; i < records; ++i) {
      outgoing[i] = parameters[i % kParameters] * (rank + 1);
    }
    MPI_Alltoall(outgoing.data(), job.blockRecords, MPI_DOUBLE, incoming.data(), job.blockRecords,
                 MPI_DOUBLE, MPI_COMM_WORLD);
    const double batchSum = incoming[batch % records] + incoming[records - 1];

    // The token: each rank adds its batch sum and passes it on.
    double token = checksum + batchSum;
    double received = 0;
    MPI_Request requests[2];
    MPI_Irecv(&received, 1, MPI_DOUBLE, (rank + size - 1) % size, 0, MPI_COMM_WORLD, &requests[0]);
    MPI_Isend(&token, 1, MPI_DOUBLE, (rank + 1) % size, 0, MPI_COMM_WORLD, &requests[1]);
    MPI_Waitall(2, requests, MPI_STATUSES_IGNORE);
    checksum = 0.5 * (received + batchSum);

    if (batch % kShareInterval == 0) {
      MPI_Allgather(&checksum, 1, MPI_DOUBLE, progress.data(), 1, MPI_DOUBLE, half);
    }
  }

  // Rank r reports r + 1 values.
  std::vector<double> mine(rank + 1, checksum);
  std::vector<int> counts(size);
  std::vector<int> displs(size);
  std::iota(counts.begin(), counts.end(), 1);
  std::exclusive_scan(counts.begin(), counts.end(), displs.begin(), 0);
  std::vector<double> all(rank == 0 ? displs.back() + counts.back() : 0);
  MPI_Gatherv(mine.data(), rank + 1, MPI_DOUBLE, all.data(), counts.data(), displs.data(),
              MPI_DOUBLE, 0, MPI_COMM_WORLD);
  if (rank == 0) {
    std::printf("pipeline: %d batches on %d ranks, checksum %.6e\n", job.batches, size,
                std::accumulate(all.begin(), all.end(), 0.0));
  }
  MPI_Comm_free(&half);
  return 0;
}
