#pragma once
// What the sample applications share: their MPI session and the two counts
// they take on the command line.
#include <mpi.h>

#include <array>
#include <cstdlib>

namespace sample {

// MPI is started for the object's lifetime; rank and size are the caller's
// place in MPI_COMM_WORLD.
class Session {
public:
  Session(int& argc, char**& argv) {
    MPI_Init(&argc, &argv);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
  }
  ~Session() { MPI_Finalize(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  int rank = 0;
  int size = 1;
};

// argv[1] and argv[2] as rank 0 reads them with atoi, `defaults` where they
// are missing, sent to every rank; a value below 1 becomes 1.
inline std::array<int, 2> readCounts(int argc, char** argv, const Session& session,
                                     std::array<int, 2> defaults) {
  std::array<int, 2> values = defaults;
  if (session.rank == 0) {
    if (argc > 1) values[0] = std::atoi(argv[1]);
    if (argc > 2) values[1] = std::atoi(argv[2]);
  }
  MPI_Bcast(values.data(), 2, MPI_INT, 0, MPI_COMM_WORLD);
  for (int& value : values) value = value > 0 ? value : 1;
  return values;
}

// The world split into a first group of `wanted` ranks (at most all but
// one), rank 0 among them, and a second group of the rest; `comm` is the
// caller's group and `rank` its place there.
class TwoGroups {
public:
  TwoGroups(const Session& session, int wanted)
      : firstSize(wanted < session.size ? wanted : session.size - 1), first(session.rank < firstSize) {
    MPI_Comm_split(MPI_COMM_WORLD, first ? 0 : 1, session.rank, &comm);
    MPI_Comm_rank(comm, &rank);
  }
  ~TwoGroups() { MPI_Comm_free(&comm); }
  TwoGroups(const TwoGroups&) = delete;
  TwoGroups& operator=(const TwoGroups&) = delete;

  const int firstSize;
  const bool first;
  MPI_Comm comm = MPI_COMM_NULL;
  int rank = 0;
};

}  // namespace sample
