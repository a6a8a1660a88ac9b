#pragma once
// What lumo_play takes from a structured trace: the process count (the last
// NCPUS line) and, per process, the collective calls of the GLOBALOP lines
// whose ON descriptor names that process as its second element, in file
// order. Every other line is skipped.
#include <map>
#include <string>
#include <vector>

namespace lumo {

struct Call {
  std::string name;          // without "MPI_": Bcast, Allreduce, ...
  unsigned long long root = 0;
  unsigned long long bytes = 0;  // SENT; a negative count (a wrapped counter) is 0
  bool operator==(const Call& other) const {
    return name == other.name && root == other.root && bytes == other.bytes;
  }
};

struct Trace {
  long ncpus = -1;            // -1: no NCPUS line
  unsigned long globOps = 0;  // GLOBALOP lines, also those that name no process
  std::map<long, std::vector<Call>> calls;
};

// A trace that cannot be replayed; `message` says why.
struct BadTrace {
  std::string message;
};

// Reads the trace file; throws BadTrace for a file that cannot be read, a
// malformed GLOBALOP or NCPUS line, or an operation that cannot be replayed.
Trace readTrace(const std::string& path);

// Throws BadTrace unless the trace's NCPUS equals `processes`, names no other
// process, and every process makes the same calls in the same order (so that
// the replay cannot hang or mismatch).
void checkTrace(const Trace& trace, int processes);

// Whether lumo_play replays the collective `name` (without "MPI_").
bool canReplay(const std::string& name);

}  // namespace lumo
