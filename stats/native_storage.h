#pragma once

#include "stats/native_timing.h"

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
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

// A sum of message sizes or call counts over records: wide enough that no
// sum of unsigned long values over any number of records the statistics can
// hold wraps round.
using WideSum = unsigned __int128;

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

                // What a merge keeps so that its means are divided once, from
                // sums: `cost` and, for the functions with sizes per rank,
                // `msgSize` are the sums over the records merged divided by
                // the larger of `commSize` and their number. A record as read
                // has `records` 0 and is one record of its own values. Only
                // equal records merge, and equal records have one call count:
                // the calls of the records merged are `records` times
                // `callNum` (not so in what combineBenchmarkRecords returns,
                // whose call count is a mean per rank).
                struct Totals {
                    // Records merged into this one; 0 for a record as read.
                    unsigned long records = 0;
                    double cost = 0;
                    WideSum msgSize = 0;
                    // The message size of the first record, which the equal
                    // records of other ranks are matched against.
                    unsigned long firstMsgSize = 0;
                };
                Totals totals;

                // Same function, context, communicator size and call count;
                // message sizes must match too unless the function has sizes
                // per rank (hasSizesPerRank).
                bool operator==(const Operation& other) const;
                // By cost, then communicator size, then message size.
                bool operator<(const Operation& other) const;
                // Merges an equal operation of another rank into this one,
                // whose cost and message size are taken as a mean of its
                // records. Costs and, for the functions with sizes per rank,
                // message sizes become per-rank means (see Totals): records
                // of at most `commSize` ranks are shared out over the
                // communicator, more (several communicators on one context)
                // over their number. Other functions take the other's
                // message size.
                void operator+=(const Operation& other);
            };

            double volume = 0;
            unsigned long calls = 0;
            STiming timing;
            std::vector<Operation> operations;

            // What the equality of two operations compares: name, context,
            // communicator size, call count, and message size unless the
            // function has sizes per rank (then 0).
            using MergeKey = std::tuple<std::string, unsigned long, unsigned long, unsigned long, unsigned long>;
            // The positions in `operations` of the records of each key, so
            // that a sum finds the records an operation may merge into
            // without a pass over all of them.
            struct MergeIndex {
                std::map<MergeKey, std::vector<std::size_t>> positions;
                // The records indexed: the first `indexed` of `operations`.
                std::size_t indexed = 0;
            };

            // Sums the activity of another rank into this one: each
            // operation of the other merges into one equal operation that
            // this held before the sum, the one whose first message size is
            // nearest its own (the first of ties); one equal to none of them
            // becomes an operation of its own, into which the operations of
            // later ranks merge in the same way.
            void operator+=(const Activity& other);
            // The same sum through `index`, which describes this activity's
            // operations and is kept up to date: a caller that sums many
            // ranks into one activity, changing it in no other way, keeps
            // one index for it and so finds each record's match without a
            // pass over all the records held. An index of another number of
            // records than this activity holds is built anew.
            void add(const Activity& other, MergeIndex& index);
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

// Records that give the same benchmark runs and the same rule (same
// function, communicator size, message size and size range: a communicator
// and its dup, disjoint communicators of one shape, sends of one size to
// several peers; at least one record) as one operation to tune, with the
// figures of the distinct ranks taking part (every rank of their `ranks`, at
// least one): its cost is the sum of the records' costs divided by the
// larger of the communicator size and that number of ranks, its call count
// the sum of the records' calls divided by that number (saturated); it lists
// every rank, and its other fields are the first record's. A lone record as
// read (no Totals) is returned as it is.
Storage::Rank::Activity::Operation
combineBenchmarkRecords(const std::vector<const Storage::Rank::Activity::Operation*>& records);

} // namespace native
} // namespace stats
