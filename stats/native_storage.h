#pragma once

#include "stats/native_timing.h"

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace stats {
namespace native {

// Whether the message size of an MPI function (named with or without the
// "MPI_" prefix) is given per rank and so differs from rank to rank: the
// collectives whose counts are per rank, whose names end in 'v' (Allgatherv,
// Alltoallv, Gatherv, Scatterv, their nonblocking and neighbourhood forms).
// The receives end in 'v' too (Recv, Irecv, Sendrecv, Mrecv, Imrecv, any
// name ending in "recv" in any case, CSendRecv among them) but record the
// size of their messages: they are not among them.
bool hasSizesPerRank(const std::string& name);

// Native statistics of every rank of one run, ordered by rank id.
class Storage {
public:
    class Rank {
    public:
        // Communication activity of one MPI function or one communicator
        // context, with its operation records.
        class Activity {
        public:
            // One operation record: a point-to-point destination or a
            // collective on one communicator, with one message size.
            class Operation {
            public:
                std::string name;
                unsigned long context = 0;
                unsigned long commSize = 0;
                unsigned long msgSize = 0;
                unsigned long msgSizeMin = 0;
                unsigned long msgSizeMax = 0;
                unsigned long callNum = 0;
                unsigned long dst = 0;
                double cost = 0;
                STiming time;
                std::map<unsigned long, std::string> ranks;
                // A collective on an intercommunicator: `commSize` is then
                // the remote group's size. No setting governs it.
                bool intercommunicator = false;

                // Same function, kind of communicator, context, communicator
                // size and call count; message sizes must match too unless
                // the function has sizes per rank (hasSizesPerRank).
                bool operator==(const Operation& other) const;
                // By cost, then communicator size, then message size.
                bool operator<(const Operation& other) const;
                // Merges an equal operation of another rank into this one:
                // the other's share of the communicator (its cost and, for
                // the functions with sizes per rank, its message size divided
                // by `commSize`, taken as 1 when 0) is added; other functions
                // take the other's message size. Times widen and the ranks
                // join. The merge of many ranks' records into operations to
                // tune, with its means divided once, is the aggregation's
                // (stats/native_merge.h).
                void operator+=(const Operation& other);
            };

            double volume = 0;
            unsigned long calls = 0;
            STiming timing;
            std::vector<Operation> operations;

            // Sums the activity of another rank into this one: volume, calls
            // and timing add up (taken over by an activity without
            // operations); each operation of the other merges into the first
            // equal operation this held before the sum, and one equal to none
            // of them is added as it is.
            void operator+=(const Activity& other);
            // Adds the volume, calls and timing of another activity.
            void addFigures(const Activity& other);
        };

        Rank(unsigned long id);

        // Ranks are ordered by id alone.
        bool operator<(const Rank& other) const { return id < other.id; }

        unsigned long id;
        double lifetime = 0;
        std::string node;
        std::map<unsigned long, std::pair<double, unsigned long>> transfers;
        std::map<std::string, Activity> functions;
        std::map<unsigned long, Activity> contexts;
    };

    std::set<Rank> ranks;

    // Writes every rank as text; leaves the stream in fixed notation with
    // two digits after the point once a rank was written.
    void dump(std::ostream& out) const;
};

} // namespace native
} // namespace stats
