// KBX-MPI1: measures one MPI operation over a set of message lengths and
// prints one result row per length (for Barrier a single row):
//
//   KBX-MPI1 <name> [-iter N] [-msglen FILE] [-npmin N]
//
// Rows hold the message length in bytes (not for Barrier), the repetitions,
// and the minimum, maximum and average over the ranks of each rank's mean
// time per call, in microseconds. The average is the figure to compare.
#include <mpi.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "benchmark.h"

namespace {

// Printed by rank 0 beneath the message of any Failure caught in main.
const char kUsage[] = "usage: KBX-MPI1 <benchmark> [-iter N] [-msglen FILE] [-npmin N]";

struct Options {
  std::string name;
  int iterations = 0;  // 0: chosen per length
  std::string msglenFile;
  int npmin = 1;
};

// Carries the text for one rejected input; thrown by the parsers and by run, caught only in main.
struct Failure {
  std::string message;
};

// Accepts only unsigned decimal digits, so "", "-5" and "+5" fail and "007" gives 7; the 12-digit
// cap keeps std::stol in range where long is 64 bits; value is set before the max test, so callers
// use it only on true.
bool parseCount(const std::string& text, long max, long& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  if (text.size() > 12) return false;
  value = std::stol(text);
  return value <= max;
}

// argv[1] must be a known operation name; the rest are option and value pairs, a repeated option
// overwriting the earlier one, so "-iter 5 -iter 7" leaves 7.
Options parseOptions(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') throw Failure{"missing benchmark name"};
  Options o;
  o.name = argv[1];
  if (kbx::kindOf(o.name) == kbx::Kind::Unknown)
    throw Failure{"unknown benchmark \"" + o.name + "\""};
  for (int i = 2; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option != "-iter" && option != "-msglen" && option != "-npmin")
      throw Failure{"unknown option \"" + option + "\""};
    if (i + 1 >= argc) throw Failure{"option " + option + " needs a value"};
    const std::string value = argv[i + 1];
    long number = 0;
    // The name is taken as given; readLengths checks the file and its contents later.
    if (option == "-msglen") {
      o.msglenFile = value;
    } else if (!parseCount(value, std::numeric_limits<int>::max(), number)) {
      throw Failure{"option " + option + ": \"" + value + "\" is not a whole number"};
    } else if (option == "-iter") {
      // 0 passes here and keeps the per-length default.
      o.iterations = static_cast<int>(number);
    } else {
      if (number < 1) throw Failure{"option -npmin: needs at least 1 process"};
      o.npmin = static_cast<int>(number);
    }
  }
  return o;
}

// 0 followed by every power of two from 1 to 4194304, 24 lengths in all.
std::vector<long> defaultLengths() {
  std::vector<long> lengths = {0};
  for (long n = 1; n <= 4194304; n *= 2) lengths.push_back(n);
  return lengths;
}

// One length per line in file order, duplicates kept; blank lines are skipped, while a second word
// or a value outside 0 to INT_MAX stops the run.
std::vector<long> readLengths(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw Failure{"cannot read message-length file \"" + path + "\""};
  std::vector<long> lengths;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word, extra;
    if (!(words >> word)) continue;
    long value = 0;
    if ((words >> extra) || !parseCount(word, std::numeric_limits<int>::max(), value))
      throw Failure{"message-length file \"" + path + "\": \"" + line +
                    "\" is not a length in bytes"};
    lengths.push_back(value);
  }
  if (lengths.empty()) throw Failure{"message-length file \"" + path + "\" holds no length"};
  return lengths;
}

// Above 1024 bytes this is 2^26 / bytes clamped to 10..1000, about 64 MiB per length: 1048576
// gives 64, 4194304 gives 16, 16777216 gives 4, raised to 10. The first branch also keeps 0 from
// the division.
int defaultIterations(long bytes) {
  if (bytes <= 1024) return 1000;
  const long scaled = (1L << 26) / bytes;
  return static_cast<int>(std::max(10L, std::min(1000L, scaled)));
}

struct Times {
  double min, max, avg;
};

// Statistics over the ranks that took part, in microseconds.
Times summarize(double seconds, bool participates, MPI_Comm comm) {
  const double usec = seconds * 1e6;
  // Ranks that sat out pass neutral values (the largest double for MIN, 0 for MAX, 0 to both
  // sums), so they move no result.
  double low = participates ? usec : std::numeric_limits<double>::max();
  double high = participates ? usec : 0.0;
  // Time and participant count travel in one Allreduce; ping-pong ranks at 2 and 3 µs on 4 ranks
  // give min 2, max 3, avg 2.5.
  double sums[2] = {participates ? usec : 0.0, participates ? 1.0 : 0.0};
  Times t{};
  PMPI_Allreduce(&low, &t.min, 1, MPI_DOUBLE, MPI_MIN, comm);
  PMPI_Allreduce(&high, &t.max, 1, MPI_DOUBLE, MPI_MAX, comm);
  double total[2] = {0, 0};
  PMPI_Allreduce(sums, total, 2, MPI_DOUBLE, MPI_SUM, comm);
  // Guards the division when no rank took part.
  t.avg = total[1] > 0 ? total[0] / total[1] : 0.0;
  return t;
}

// Called on rank 0 only; the Barrier header drops the #bytes column, as its rows do.
void printHeader(const Options& o, int size, bool barrier) {
  std::printf("#------------------------------------------------------------\n");
  std::printf("# KBX-MPI1 benchmark\n");
  std::printf("# Benchmarking %s\n", o.name.c_str());
  std::printf("# #processes = %d\n", size);
  std::printf("#------------------------------------------------------------\n");
  if (barrier)
    std::printf(" #repetitions  t_min[usec]  t_max[usec]  t_avg[usec]\n");
  else
    std::printf("       #bytes #repetitions  t_min[usec]  t_max[usec]  t_avg[usec]\n");
  std::fflush(stdout);
}

// Every rank runs these checks on the same inputs, so all throw together before any measuring.
int run(const Options& o, MPI_Comm comm) {
  int rank = 0, size = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &size);
  const kbx::Kind kind = kbx::kindOf(o.name);
  if (size < o.npmin)
    throw Failure{"-npmin " + std::to_string(o.npmin) + " exceeds the " + std::to_string(size) +
                  " processes started"};
  if (kind == kbx::Kind::PingPong && size < 2)
    throw Failure{o.name + " is a ping-pong between two processes; start at least 2"};
  std::vector<long> lengths = o.msglenFile.empty() ? defaultLengths() : readLengths(o.msglenFile);
  // The length file is still read and checked above, so a bad -msglen file fails even for Barrier.
  if (kind == kbx::Kind::Barrier) lengths = {0};
  if (rank == 0) printHeader(o, size, kind == kbx::Kind::Barrier);
  for (long bytes : lengths) {
    const int iterations = o.iterations > 0 ? o.iterations : defaultIterations(bytes);
    const double seconds = kbx::measure(o.name, bytes, iterations, comm);
    const bool participates = kind != kbx::Kind::PingPong || rank < 2;
    // summarize is collective, so every rank reaches it before ranks other than 0 skip the
    // printing.
    const Times t = summarize(seconds, participates, comm);
    if (rank != 0) continue;
    if (kind == kbx::Kind::Barrier)
      std::printf("%13d %12.2f %12.2f %12.2f\n", iterations, t.min, t.max, t.avg);
    else
      std::printf("%13ld %12d %12.2f %12.2f %12.2f\n", bytes, iterations, t.min, t.max, t.avg);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  int status = 0;
  try {
    status = run(parseOptions(argc, argv), MPI_COMM_WORLD);
  } catch (const Failure& failure) {
    // Every rank sees the same command line and files, so all stop here.
    if (rank == 0) std::fprintf(stderr, "KBX-MPI1: %s\n%s\n", failure.message.c_str(), kUsage);
    status = 1;
  }
  // Reached on both the success and the Failure path.
  MPI_Finalize();
  return status;
}
