// An MPI program of the tests, linked with libkmq, for 8 ranks: every step it
// makes three communicators, uses each a few times and frees them. A
// duplicate of MPI_COMM_WORLD (MPI_Allreduce of 64 bytes), a half of that
// duplicate split by rank parity (MPI_Bcast of 1 KiB) and a communicator of
// ranks 0 to 5 made from it (MPI_Reduce of 64 bytes). Before each call the
// ranks work for uneven times (sleeps of a few milliseconds that differ by
// rank), so every call, the first on a new communicator too, begins with the
// ranks arriving apart.
//
// The program times each of its own calls with MPI_Wtime, from right after
// MPI_Init, and rank 0 prints, per function, the mean over the ranks of the
// time spent in it as a share of the rank's lifetime:
//     <function> <percent>
// for Allreduce, Bcast and Reduce (a rank that never calls one counts 0).
//
// Usage: kmq-new-communicators [steps]
#include <mpi.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

enum Timed { kAllreduce, kBcast, kReduce, kTimedCount };
constexpr const char* kNames[kTimedCount] = {"Allreduce", "Bcast", "Reduce"};

constexpr int kRanks = 8;
constexpr int kReduceRanks = 6;
constexpr int kDefaultSteps = 25;
constexpr std::chrono::microseconds kUnit{600};

// The program's own clock of the calls it times.
class Clock {
 public:
  template <class Call>
  void time(Timed function, Call&& call) {
    const double begin = MPI_Wtime();
    call();
    spent[function] += MPI_Wtime() - begin;
  }

  std::array<double, kTimedCount> spent{};
};

// Uneven work before a call: `units` of kUnit.
void work(int units) { std::this_thread::sleep_for(units * kUnit); }

// The communicator of ranks 0 to kReduceRanks - 1 of `dup`; MPI_COMM_NULL
// on the other ranks.
MPI_Comm firstRanksOf(MPI_Comm dup) {
  MPI_Group all = MPI_GROUP_NULL;
  MPI_Group first = MPI_GROUP_NULL;
  MPI_Comm_group(dup, &all);
  int range[1][3] = {{0, kReduceRanks - 1, 1}};
  MPI_Group_range_incl(all, 1, range, &first);
  MPI_Comm comm = MPI_COMM_NULL;
  MPI_Comm_create(dup, first, &comm);
  MPI_Group_free(&first);
  MPI_Group_free(&all);
  return comm;
}

void step(int rank, Clock& clock) {
  std::vector<double> vector(8, rank);
  std::vector<double> sum(8);
  std::vector<char> table(1024, 'x');

  MPI_Comm dup = MPI_COMM_NULL;
  MPI_Comm_dup(MPI_COMM_WORLD, &dup);
  for (int call = 0; call < 2; ++call) {
    work((rank + 3 * call) % kRanks);
    clock.time(kAllreduce,
               [&] { MPI_Allreduce(vector.data(), sum.data(), 8, MPI_DOUBLE, MPI_SUM, dup); });
  }

  MPI_Comm half = MPI_COMM_NULL;
  MPI_Comm_split(dup, rank % 2, rank, &half);
  for (int call = 0; call < 2; ++call) {
    work((kRanks - 1 - rank + call) % kRanks / 2);
    clock.time(kBcast, [&] { MPI_Bcast(table.data(), 1024, MPI_CHAR, 0, half); });
  }

  MPI_Comm first = firstRanksOf(dup);
  if (first != MPI_COMM_NULL) {
    work(rank / 2);
    clock.time(kReduce,
               [&] { MPI_Reduce(vector.data(), sum.data(), 8, MPI_DOUBLE, MPI_SUM, 0, first); });
    MPI_Comm_free(&first);
  }
  MPI_Comm_free(&half);
  MPI_Comm_free(&dup);
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  const double started = MPI_Wtime();
  int rank = 0;
  int size = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  if (size != kRanks) {
    if (rank == 0) std::fprintf(stderr, "kmq-new-communicators: run it on %d ranks\n", kRanks);
    MPI_Finalize();
    return 1;
  }
  const int steps = argc > 1 ? std::atoi(argv[1]) : kDefaultSteps;

  Clock clock;
  for (int i = 0; i < steps; ++i) step(rank, clock);

  // Shares of this rank's lifetime; the gather that collects them is no
  // call of the compared functions.
  const double lifetime = MPI_Wtime() - started;
  std::array<double, kTimedCount> shares{};
  for (int f = 0; f < kTimedCount; ++f) shares[f] = clock.spent[f] / lifetime * 100.0;
  std::vector<double> all(rank == 0 ? kRanks * kTimedCount : 0);
  MPI_Gather(shares.data(), kTimedCount, MPI_DOUBLE, all.data(), kTimedCount, MPI_DOUBLE, 0,
             MPI_COMM_WORLD);
  if (rank == 0) {
    for (int f = 0; f < kTimedCount; ++f) {
      double mean = 0;
      for (int r = 0; r < kRanks; ++r) mean += all[r * kTimedCount + f] / kRanks;
      std::printf("%s %.3f\n", kNames[f], mean);
    }
  }
  MPI_Finalize();
  return 0;
}
