#include "stats/native_storage.h"

#include "stats/native_base_parser.h"

#include <boost/algorithm/string/predicate.hpp>

#include <cfloat>
#include <cmath>
#include <iomanip>

namespace stats {
namespace native {

namespace {

using Activity = Storage::Rank::Activity;
using Operation = Activity::Operation;

// Costs, and the message sizes of the functions with sizes per rank, are added
// per rank of the communicator. A communicator size of 0 can come from a
// file; it counts as a single rank.
unsigned long ranksToShare(const Operation& operation)
{
    return operation.commSize == 0 ? 1 : operation.commSize;
}

void widen(STiming& into, const STiming& other)
{
    if (other.min < into.min) {
        into.min = other.min;
    }
    if (other.max > into.max) {
        into.max = other.max;
    }
    into.total += other.total;
}

// Brings an operation taken over as it was read to the scale that merging
// gives: what merging adds per rank, the first record contributes per rank too.
void scaleToShare(Operation& operation)
{
    const unsigned long share = ranksToShare(operation);
    operation.cost /= share;
    if (hasSizesPerRank(operation.name)) {
        operation.msgSize /= share;
    }
}

void dumpFunction(std::ostream& out, const std::string& name, const Activity& activity)
{
    out << "  " << name << ":\t" << activity.volume << " Mb" << "\t" << activity.calls << " calls"
        << "\tTime(usec):min=" << activity.timing.min << "\tmax=" << activity.timing.max
        << "\ttotal=" << activity.timing.total << std::endl;
    unsigned long index = 0;
    for (const Operation& operation : activity.operations) {
        out << "    [" << index++ << "]:";
        if (operation.dst == NativeBaseParser::s_InvalidRankId) {
            out << " Cont=" << operation.context << " CommSize=" << operation.commSize << " Cost=" << operation.cost;
        } else {
            out << " Dst=" << operation.dst;
        }
        out << " MsgSize=" << operation.msgSize << " CallNum=" << operation.callNum
            << " Time(usec):min=" << operation.time.min << " max=" << operation.time.max
            << " total=" << operation.time.total << std::endl;
    }
}

void dumpContext(std::ostream& out, unsigned long context, const Activity& activity)
{
    out << "  CONTEXT " << context << ":" << std::endl;
    unsigned long index = 0;
    for (const Operation& operation : activity.operations) {
        out << "    [" << index++ << "]: " << operation.name << ":" << " Cont=" << operation.context
            << " CommSize=" << operation.commSize << " TotalTime(usec)=" << operation.cost
            << " MsgSize=" << operation.msgSize << " CallNum=" << operation.callNum << std::endl;
    }
}

} // namespace

bool hasSizesPerRank(const std::string& name)
{
    return !name.empty() && name.back() == 'v' && !boost::algorithm::iends_with(name, "recv");
}

bool Operation::operator==(const Operation& other) const
{
    return name == other.name && context == other.context && commSize == other.commSize &&
           callNum == other.callNum && (hasSizesPerRank(name) || msgSize == other.msgSize);
}

bool Operation::operator<(const Operation& other) const
{
    // NaN differences fall through to the sizes.
    if (std::fabs(cost - other.cost) > DBL_EPSILON) {
        return cost < other.cost;
    }
    if (commSize != other.commSize) {
        return commSize < other.commSize;
    }
    return msgSize < other.msgSize;
}

void Operation::operator+=(const Operation& other)
{
    widen(time, other.time);
    const unsigned long share = ranksToShare(*this);
    cost += other.cost / static_cast<double>(share);
    if (hasSizesPerRank(name)) {
        msgSize += other.msgSize / share;
        if (other.msgSize < msgSizeMin) {
            msgSizeMin = other.msgSize;
        }
        if (other.msgSize > msgSizeMax) {
            msgSizeMax = other.msgSize;
        }
    } else {
        msgSize = other.msgSize;
        msgSizeMin = other.msgSize;
        msgSizeMax = other.msgSize;
    }
    ranks.insert(other.ranks.begin(), other.ranks.end());
}

void Activity::operator+=(const Activity& other)
{
    if (operations.empty()) {
        volume = other.volume;
        calls = other.calls;
        timing = other.timing;
        operations = other.operations;
        for (Operation& operation : operations) {
            scaleToShare(operation);
        }
        return;
    }
    volume += other.volume;
    calls += other.calls;
    widen(timing, other.timing);
    for (Operation& mine : operations) {
        for (const Operation& theirs : other.operations) {
            if (mine == theirs) {
                mine += theirs;
            }
        }
    }
}

Storage::Rank::Rank(unsigned long id)
    : id(id)
{
}

void Storage::dump(std::ostream& out) const
{
    out << "=== NATIVE STORAGE ===" << std::endl;
    for (const Rank& rank : ranks) {
        out << std::fixed << std::setprecision(2);
        out << "~~~~ RANK " << rank.id << " on " << rank.node << ":\t" << rank.lifetime << " usec" << std::endl;
        for (const auto& transfer : rank.transfers) {
            out << " --> " << transfer.first << ":\t" << transfer.second.first << " Mb" << "\t"
                << transfer.second.second << std::endl;
        }
        for (const auto& function : rank.functions) {
            dumpFunction(out, function.first, function.second);
        }
        for (const auto& context : rank.contexts) {
            dumpContext(out, context.first, context.second);
        }
        out << std::endl;
    }
}

} // namespace native
} // namespace stats
