// A two-level Jacobi solver for a 1-D Poisson problem. Each rank owns a slab
// of the fine grid and trades halo values with its neighbours; every
// iteration the ranks sum their residuals on a shared coarse grid
// (MPI_Allreduce of the whole coarse grid), which dominates the run.
//
// Usage: sample_solver [iterations] [coarse points]
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "sample_app.h"

namespace {

constexpr int kLocalPoints = 2048;
constexpr int kNormInterval = 10;

struct Problem {
  int iterations;
  int coarsePoints;
};

}  // namespace

int main(int argc, char** argv) {
  const sample::Session session(argc, argv);
  const int rank = session.rank;
  const int size = session.size;
  const auto given = sample::readCounts(argc, argv, session, {5000, 16384});
  const Problem problem{given[0], given[1]};

  const int left = rank > 0 ? rank - 1 : MPI_PROC_NULL;
  const int right = rank + 1 < size ? rank + 1 : MPI_PROC_NULL;
  const long globalPoints = static_cast<long>(kLocalPoints) * size;
  const double h2 = 1.0 / static_cast<double>(globalPoints * globalPoints);

  std::vector<double> u(kLocalPoints + 2, 0.0);  // with one halo point each side
  std::vector<double> next(kLocalPoints + 2, 0.0);
  std::vector<double> coarse(problem.coarsePoints);
  std::vector<double> correction(problem.coarsePoints);
  auto coarseIndex = [&](int i) {
    const long global = static_cast<long>(rank) * kLocalPoints + i;
    return static_cast<int>(global * problem.coarsePoints / globalPoints);
  };

  double norm = 0;
  for (int it = 0; it < problem.iterations; ++it) {
    MPI_Sendrecv(&u[1], 1, MPI_DOUBLE, left, 0, &u[kLocalPoints + 1], 1, MPI_DOUBLE, right, 0,
                 MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    MPI_Sendrecv(&u[kLocalPoints], 1, MPI_DOUBLE, right, 1, &u[0], 1, MPI_DOUBLE, left, 1,
                 MPI_COMM_WORLD, MPI_STATUS_IGNORE);

    std::fill(coarse.begin(), coarse.end(), 0.0);
    double local = 0;
    for (int i = 1; i <= kLocalPoints; ++i) {
      const double residual = h2 + u[i - 1] - 2 * u[i] + u[i + 1];
      next[i] = u[i] + 0.5 * residual;
      coarse[coarseIndex(i - 1)] += residual;
      local += residual * residual;
    }
    u.swap(next);

    MPI_Allreduce(coarse.data(), correction.data(), problem.coarsePoints, MPI_DOUBLE, MPI_SUM,
                  MPI_COMM_WORLD);
    const double scale = 0.1 / static_cast<double>(globalPoints);
    for (int i = 1; i <= kLocalPoints; ++i) u[i] += scale * correction[coarseIndex(i - 1)];

    if (it % kNormInterval == 0) {
      MPI_Allreduce(&local, &norm, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    }
  }

  double sum = 0;
  for (int i = 1; i <= kLocalPoints; ++i) sum += u[i];
  double total = 0;
  MPI_Reduce(&sum, &total, 1, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
  if (rank == 0) {
    std::printf("solver: %d iterations on %d ranks, residual %.3e, mean %.6e\n",
                problem.iterations, size, std::sqrt(norm), total / globalPoints);
  }
  return 0;
}
