#pragma once

// A function record (calls, volume, time and the breakdown by message size)
// built from many operation records. It holds the entries that adding them one
// by one to an MPIFuncInfo holds, where each addition to a size met before
// sorts the whole breakdown, and in that order, except that entries equal in
// both time and calls may stand in another order among themselves: the sort
// leaves such entries in no particular order. It finds a size through an
// index and moves only the entry that changed, so that a breakdown of
// thousands of sizes (the 'v' collectives of a large run, one size per rank)
// costs a logarithm per operation instead of a sort. Internal to the library,
// like the other helpers of the analyses.

#include "stats/mpi_info.h"
#include "stats/native_storage.h"

#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#pragma GCC visibility push(hidden)

namespace stats {
namespace native {
namespace algo {

// The calls and time per message size: the entries met up to the last
// addition to an existing size in function order, then the sizes first met
// since, as they came. Entries of equal time and calls keep among themselves
// the order they held before, one of the orders that sorting the whole list
// after every such addition may leave.
class MessageSizeBreakdown {
public:
    using OpInfo = stats::algo::MPIFuncInfo::OpInfo;

    MessageSizeBreakdown();
    // Takes over `ops` (one entry per size) in its order, all of it as yet
    // unsorted.
    explicit MessageSizeBreakdown(const std::vector<OpInfo>& ops);
    // Its order refers to its own entries: it stays where it was made.
    MessageSizeBreakdown(const MessageSizeBreakdown&) = delete;
    MessageSizeBreakdown& operator=(const MessageSizeBreakdown&) = delete;

    void add(unsigned long msgSize, unsigned long calls, double time);
    std::vector<OpInfo> list() const;

private:
    // Function order of two entries, by their index.
    struct ByEntryOrder {
        const std::vector<OpInfo>* entries;
        bool operator()(std::size_t a, std::size_t b) const;
    };
    using SortedEntries = std::multiset<std::size_t, ByEntryOrder>;

    void append(unsigned long msgSize, unsigned long calls, double time);
    void addToSorted(std::size_t index, unsigned long calls, double time);
    // Sorts the entries appended since the last sort in after the others.
    void sortInUnsorted();

    std::vector<OpInfo> entries_;
    std::unordered_map<unsigned long, std::size_t> indexOfSize_;
    SortedEntries sorted_;
    // Where an entry stands in `sorted_`, once it was sorted.
    struct Place {
        bool sorted = false;
        SortedEntries::iterator at;
    };

    std::vector<Place> places_;
    // The entries met since the last sort, as they came.
    std::vector<std::size_t> unsorted_;
};

// An MPIFuncInfo under construction: operations are added to its calls,
// volume, time and breakdown; info() gives the record. Not movable, like its
// breakdown: keep records in a container that does not move its elements.
class FunctionRecord {
public:
    explicit FunctionRecord(const std::string& name = std::string());
    // Continues from `info` as it stands.
    explicit FunctionRecord(const stats::algo::MPIFuncInfo& info);

    void operator+=(const Storage::Rank::Activity::Operation& operation);
    stats::algo::MPIFuncInfo info() const;

    std::string name;
    unsigned long calls = 0;
    double volume = 0;
    double time = 0;

private:
    MessageSizeBreakdown ops_;
};

} // namespace algo
} // namespace native
} // namespace stats

#pragma GCC visibility pop
