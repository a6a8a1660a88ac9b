#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stats {
namespace algo {

// Where one rank's time went: its lifetime and the part spent in MPI, both in
// microseconds. In a total, `rank` holds the number of ranks.
class MPIInfo {
public:
    unsigned long rank = 0;
    double lifetime = 0;
    double mpiTime = 0;
    // Kept for the record's layout; nothing writes or reads it.
    std::uint64_t reserved = 0;
};

// Calls, volume (megabytes) and time (microseconds) of one MPI function or
// collective operation, with a breakdown by message size.
class MPIFuncInfo {
public:
    // The calls and time of one message size (bytes).
    class OpInfo {
    public:
        unsigned long msgSize = 0;
        unsigned long calls = 0;
        double time = 0;
    };

    std::string name;
    unsigned long calls = 0;
    double volume = 0;
    double time = 0;
    // At most one entry per message size.
    std::vector<OpInfo> ops;
};

} // namespace algo
} // namespace stats
