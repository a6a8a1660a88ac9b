// The records of many ranks merged into the operations to tune.
#pragma once

#include "stats/native_storage.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace stats {
namespace native {
namespace algo {

// A sum of message sizes or call counts over records: wide enough that no
// sum of unsigned long values over any number of records the statistics can
// hold wraps round.
using WideSum = unsigned __int128;

// The operation records of ranks, merged in two steps:
// 1. Records of one function with sizes per rank (hasSizesPerRank) that are
//    equal (Operation::operator==: same kind of communicator, context,
//    communicator size and call count) are one record of the communicator:
//    each rank's record joins the equal record of an earlier rank whose own
//    first size is nearest to its size (the first of ties), or starts one;
//    the sizes it joins give its range. The records of other functions are
//    each their own range: their message size.
// 2. Records that write the same rule, the same function, kind of
//    communicator, communicator size and range (and message size for the
//    functions without sizes per rank), are one operation to tune, with the
//    figures of the distinct ranks taking part (at least one): its cost is
//    the sum of the records' costs divided by the larger of the communicator
//    size and that number of ranks; its call count the sum of the records'
//    calls divided by that number (saturated); its message size the mean of
//    its records' sizes weighted by their calls, so it lies inside the range;
//    its times widened over the records; its other fields the first
//    record's. A collective lists every rank taking part; a point-to-point
//    operation the two ends of one of its messages, one between two nodes
//    where there is one, so that its benchmark runs where its traffic went.
//
// The merge refers to the records of the ranks added, which must stay in
// place until its operations are taken.
class OperationMerge {
public:
    using Operation = Storage::Rank::Activity::Operation;

    // Adds the records of every function of `rank`; ranks come in the order
    // in which step 1 is to see them (ascending id).
    void add(const Storage::Rank& rank);

    // The operations to tune of every function, by function name, each
    // function's in the order in which their first records came.
    std::vector<Operation> operations() const;

private:
    struct Record {
        const Operation* operation;
        // The position of its rank among the ranks added.
        unsigned long rank;
    };

    std::map<std::string, std::vector<Record>> records_;
    // Rank id to node name of every rank added, by id.
    std::vector<std::pair<unsigned long, const std::string*>> nodes_;

    std::vector<Operation> operationsOf(const std::string& function, const std::vector<Record>& records) const;
    const std::string* nodeOf(unsigned long rank) const;
    void takeEnds(Operation& operation, const std::vector<const Operation*>& records) const;
};

} // namespace algo
} // namespace native
} // namespace stats
