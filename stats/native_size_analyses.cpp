/*
 * Summarises a collection's native ranks by message size and by per-rank time counters. The
 * message size functions walk every operation of each rank's functions, except those
 * isLeftOutOfTotals excludes, and sum call counts with addCalls. The counter functions read each
 * rank's lifetime and getTotalMPITime. The functions taking callbacks report progress per rank or
 * per size through Progress and call finish before returning.
 */
#include "stats/native_size_analyses.h"

#include "stats/native_analysis_helpers.h"

#include <algorithm>
#include <limits>

namespace stats {
namespace native {
namespace algo {

namespace {

using Rank = Storage::Rank;
using Operation = Rank::Activity::Operation;

// Calls `add(function name, operation)` for every operation of the rank's
// functions, "Csend" and "CSendRecv" left out.
template <class Add>
void forEachCountedOperation(const Rank& rank, Add add)
{
    for (const auto& function : rank.functions) {
        if (isLeftOutOfTotals(function.first)) {
            continue;
        }
        for (const Operation& operation : function.second.operations) {
            add(function.first, operation);
        }
    }
}

// The volume of a message size: calls × size.
double bytesOf(const std::pair<unsigned long, unsigned long>& entry)
{
    // Computed in doubles so that a large size times many calls does not wrap; 1024 bytes at 3
    // calls give 3072.
    return static_cast<double>(entry.first) * static_cast<double>(entry.second);
}

// Larger volume first; equal volumes by ascending size.
bool byFallingVolume(const std::pair<unsigned long, unsigned long>& a, const std::pair<unsigned long, unsigned long>& b)
{
    const double aBytes = bytesOf(a);
    const double bBytes = bytesOf(b);
    if (aBytes != bBytes) {
        return aBytes > bBytes;
    }
    // (8 bytes, 100 calls) and (100 bytes, 8 calls) both carry 800 bytes, so the 8-byte entry
    // comes first.
    return a.first < b.first;
}

bool isCounter(CounterType counter)
{
    return counter == eLifetime || counter == eNonMpiTime || counter == eMpiTime;
}

double counterValue(const Rank& rank, CounterType counter)
{
    switch (counter) {
    case eLifetime:
        return rank.lifetime;
    case eNonMpiTime:
        return rank.lifetime - getTotalMPITime(rank);
    // Any other counter falls to MPI time, so callers check isCounter first.
    default:
        return getTotalMPITime(rank);
    }
}

} // namespace

bool getMessageSizes(MessageSizeTable& sizes, const Collection& collection)
{
    sizes.clear();
    for (const Rank& rank : collection.native.ranks) {
        forEachCountedOperation(rank, [&sizes](const std::string& name, const Operation& operation) {
            auto& functions = sizes[operation.msgSize];
            unsigned long& calls = functions[name];
            calls = addCalls(calls, operation.callNum);
            // The total at a size sums every counted function there: 3 MPI_Send and 2 MPI_Recv
            // calls at 8 bytes give MPI_TOTAL 5.
            unsigned long& all = functions["MPI_TOTAL"];
            all = addCalls(all, operation.callNum);
        });
    }
    return !sizes.empty();
}

bool getSortedMessageSizes(MessageSizeList& sizes, MessageSizeTotal& total, const Collection& collection,
                           helpers::OperationCallbacks* callbacks)
{
    const Progress progress(callbacks);
    sizes.clear();
    total = MessageSizeTotal(0, 0.0);
    std::map<unsigned long, unsigned long> callsPerSize;
    const auto& ranks = collection.native.ranks;
    unsigned long done = 0;
    for (const Rank& rank : ranks) {
        forEachCountedOperation(rank, [&callsPerSize](const std::string&, const Operation& operation) {
            unsigned long& calls = callsPerSize[operation.msgSize];
            calls = addCalls(calls, operation.callNum);
        });
        // The rank pass reports within the first 0.4 of the progress range, and the size pass
        // within the next 0.4.
        progress.report(0.0f, 0.4f, ++done, ranks.size());
    }
    done = 0;
    // The map yields sizes in ascending order; the sort afterwards reorders them by volume.
    for (const auto& entry : callsPerSize) {
        sizes.push_back(entry);
        total.first = addCalls(total.first, entry.second);
        total.second += bytesOf(entry);
        progress.report(0.4f, 0.4f, ++done, callsPerSize.size());
    }
    std::sort(sizes.begin(), sizes.end(), byFallingVolume);
    progress.finish();
    return !sizes.empty();
}

bool getSumData(CounterSums& sums, const Collection& collection, helpers::OperationCallbacks* callbacks)
{
    const Progress progress(callbacks);
    sums.clear();
    const auto& ranks = collection.native.ranks;
    unsigned long done = 0;
    for (const Rank& rank : ranks) {
        const double mpiTime = getTotalMPITime(rank);
        // Entries start at 0 on first use; for each rank, time outside MPI plus MPI time equals
        // its lifetime.
        sums[eLifetime] += rank.lifetime;
        sums[eNonMpiTime] += rank.lifetime - mpiTime;
        sums[eMpiTime] += mpiTime;
        progress.report(0.0f, 1.0f, ++done, ranks.size());
    }
    progress.finish();
    return !ranks.empty();
}

bool getMinMaxForCounter(RankValue& smallest, RankValue& largest, double& sum, CounterType counter,
                         const Collection& collection, helpers::OperationCallbacks* callbacks)
{
    if (!isCounter(counter)) {
        return false;
    }
    const Progress progress(callbacks);
    // Sentinels that any real value replaces; with no ranks, or only values that are not numbers,
    // they stay as set here, with rank id 0.
    smallest = RankValue(0, std::numeric_limits<double>::max());
    largest = RankValue(0, std::numeric_limits<double>::lowest());
    sum = 0;
    const auto& ranks = collection.native.ranks;
    unsigned long done = 0;
    for (const Rank& rank : ranks) {
        const double value = counterValue(rank, counter);
        sum += value;
        // A value that is not a number fails both comparisons.
        if (value < smallest.second) {
            // Strict comparisons keep the first rank met among equal values.
            smallest = RankValue(rank.id, value);
        }
        if (value > largest.second) {
            largest = RankValue(rank.id, value);
        }
        progress.report(0.0f, 1.0f, ++done, ranks.size());
    }
    progress.finish();
    return !ranks.empty();
}

} // namespace algo
} // namespace native
} // namespace stats
