// Reports of uneven length. Every step three workers (ranks 0 to 2) each do
// their share of work and report 100 bytes to the collector, the last rank,
// with MPI_Gatherv; the collector's own report is 100 bytes in even steps and
// 200 bytes in odd ones, its block of the counts given per rank as Gatherv
// allows. The collector does no work of its own: it waits in the Gatherv for
// the workers, so that its calls of each size take a good share of its
// lifetime (about half each), while the workers' calls return at once.
//
// Usage: sample_reports [steps] [work per step in microseconds]
#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

#include "sample_app.h"

namespace {

constexpr int kWorkerReport = 100;
constexpr int kLongReport = 200;  // the collector's, in odd steps

}  // namespace

int main(int argc, char** argv) {
  const sample::Session session(argc, argv);
  const int rank = session.rank;
  const int size = session.size;
  const auto given = sample::readCounts(argc, argv, session, {200, 5000});
  const int steps = given[0];
  const std::chrono::microseconds work{given[1]};
  const int collector = size - 1;

  std::vector<int> counts(size, kWorkerReport);
  std::vector<int> displs(size);
  std::vector<char> report(kLongReport);
  std::vector<char> all(rank == collector ? (size - 1) * kWorkerReport + kLongReport : 0);
  long checksum = 0;

  for (int step = 0; step < steps; ++step) {
    counts[collector] = step % 2 == 0 ? kWorkerReport : kLongReport;
    std::exclusive_scan(counts.begin(), counts.end(), displs.begin(), 0);
    if (rank != collector) std::this_thread::sleep_for(work);
    std::fill(report.begin(), report.end(), static_cast<char>(step + rank));
    MPI_Gatherv(report.data(), counts[rank], MPI_CHAR, all.data(), counts.data(), displs.data(), MPI_CHAR,
                collector, MPI_COMM_WORLD);
    if (rank == collector) checksum += std::accumulate(all.begin(), all.begin() + displs.back() + counts.back(), 0L);
  }

  if (rank == collector) {
    std::printf("reports: %d steps on %d ranks, checksum %ld\n", steps, size, checksum);
  }
  return 0;
}
