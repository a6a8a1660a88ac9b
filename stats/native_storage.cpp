/*
 * Defines how native storage records compare, order and merge, and writes the whole storage as
 * text. Equality and merging hinge on hasSizesPerRank. For those functions, equal records may
 * differ in message size, and merging adds each record's size divided by the communicator size
 * while widening a min–max range. For the others, equal records share one size.
 * Activity::operator+= finds an equal operation among those it already held and folds the other in
 * with Operation::operator+=, or else appends it.
 */
#include "stats/native_storage.h"

#include "stats/native_base_parser.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iomanip>

namespace stats {
namespace native {

namespace {

using Activity = Storage::Rank::Activity;
using Operation = Activity::Operation;

// What the shares of a merge are divided by: the ranks of the communicator;
// a communicator size of 0, which a file can give, counts as 1.
unsigned long shareDivisor(unsigned long commSize)
{
    // A size of 4 gives 4, and 0 gives 1, so the divisor is never zero.
    return std::max(commSize, 1UL);
}

void dumpFunction(std::ostream& out, const std::string& name, const Activity& activity)
{
    out << "  " << name << ":\t" << activity.volume << " Mb" << "\t" << activity.calls << " calls"
        << "\tTime(usec):min=" << activity.timing.min << "\tmax=" << activity.timing.max
        << "\ttotal=" << activity.timing.total << std::endl;
    unsigned long index = 0;
    for (const Operation& operation : activity.operations) {
        out << "    [" << index++ << "]:";
        // An invalid destination marks a collective, printed with its context, size and cost.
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
    // For example, "MPI_Alltoallv" qualifies, while "MPI_Recv" and "MPI_Sendrecv" end with "recv"
    // and "MPI_Bcast" does not end with 'v', so those three do not.
    return !name.empty() && name.back() == 'v' && !boost::algorithm::iends_with(name, "recv");
}

bool Operation::operator==(const Operation& other) const
{
    if (name != other.name || intercommunicator != other.intercommunicator || context != other.context ||
        commSize != other.commSize || callNum != other.callNum)
        return false;
    // For functions with sizes per rank, the message size takes no part in equality.
    return hasSizesPerRank(name) || msgSize == other.msgSize;
}

bool Operation::operator<(const Operation& other) const
{
    // NaN differences fall through to the sizes.
    if (std::fabs(cost - other.cost) > DBL_EPSILON) {
        return cost < other.cost;
    }
    // Costs within DBL_EPSILON of each other count as equal, so the order falls to communicator
    // size, then message size.
    if (commSize != other.commSize) {
        return commSize < other.commSize;
    }
    return msgSize < other.msgSize;
}

void Operation::operator+=(const Operation& other)
{
    time.widen(other.time);
    // With a communicator size of 4, another record's cost 8 adds 2 and its size 1023 adds 255,
    // the integer division dropping the remainder; the range takes the other's raw size.
    const unsigned long share = shareDivisor(commSize);
    cost += other.cost / static_cast<double>(share);
    if (hasSizesPerRank(name)) {
        msgSize += other.msgSize / share;
        msgSizeMin = std::min(msgSizeMin, other.msgSize);
        msgSizeMax = std::max(msgSizeMax, other.msgSize);
    } else {
        // Within this file, += follows a match by operator==, which for these functions already
        // requires equal sizes, so the other's size is taken as it stands.
        msgSize = other.msgSize;
        msgSizeMin = other.msgSize;
        msgSizeMax = other.msgSize;
    }
    ranks.insert(other.ranks.begin(), other.ranks.end());
}

void Activity::addFigures(const Activity& other)
{
    volume += other.volume;
    calls += other.calls;
    timing.widen(other.timing);
}

void Activity::operator+=(const Activity& other)
{
    // An activity holding no operations takes the other's figures instead of adding them, so
    // volume 5 with no operations becomes the other's volume, not the sum.
    if (operations.empty()) {
        volume = other.volume;
        calls = other.calls;
        timing = other.timing;
    } else {
        addFigures(other);
    }
    // The other's own operations never merge into each other.
    const std::size_t held = operations.size();
    for (const Operation& theirs : other.operations) {
        const auto end = operations.begin() + static_cast<std::ptrdiff_t>(held);
        // The first held operation equal to theirs absorbs it; unmatched ones are appended,
        // keeping the order of first appearance.
        const auto mine = std::find(operations.begin(), end, theirs);
        if (mine != end)
            *mine += theirs;
        else
            operations.push_back(theirs);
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
        // Fixed notation with two decimals; the stream keeps this format after dump returns.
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
