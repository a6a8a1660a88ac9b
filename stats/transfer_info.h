#pragma once
// Records of the transfer analyses (stats/native_algo.h).

#include <cstdint>
#include <string>

namespace stats {
namespace algo {

// One line of a transfer list: a pair of ranks (or one rank, `to` unused),
// the megabytes moved and the number of transfers.
struct TransferInfo {
    unsigned long from = 0;
    unsigned long to = 0;
    double volume = 0;
    unsigned long count = 0;
    // Reserved for callers; no analysis writes or reads them.
    std::uint64_t reserved[2] = {0, 0};
};

// One MPI function's megabytes and calls.
struct FuncTransferInfo {
    std::string name;
    double volume = 0;
    unsigned long calls = 0;
};

} // namespace algo
} // namespace stats
