/*
 * Picks the MPI operations worth tuning from native or IPM statistics. Native records are summed
 * over ranks, stripped of operations no setting governs, cut to `top` and turned into
 * TuneOperation values; keepOperationsWithinJob then drops those the job's size cannot launch. IPM
 * functions become name and value pairs, filtered by knowledge-base name or not at all, and
 * selectTopShares orders them and keeps the head above the threshold.
 */
#include "tuner/selection.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <set>

#include "stats/native_algo.h"
#include "tuner/knowledge_base.h"

std::vector<TuneOperation> selectNativeOperations(const stats::Collection& collection, unsigned long top,
                                                  double value)
{
    stats::native::algo::Aggregator aggregator;
    for (const auto& rank : collection.native.ranks) {
        aggregator.add(rank);
    }
    auto operations = aggregator.getTopOperations(top, value);
    // An operation that no setting governs takes no place: one whose setting
    // has no value to choose, and a collective on an intercommunicator, for
    // which the library's own algorithm runs whatever the settings say.
    const auto untunable = [](const stats::native::Storage::Rank::Activity::Operation& operation) {
        return operation.intercommunicator || globalKnowledgeBase.getItem(operation.name).candidates().empty();
    };
    operations.erase(std::remove_if(operations.begin(), operations.end(), untunable), operations.end());
    // n bounds the copy so the iterator arithmetic never passes the end, whatever count the
    // aggregator returned.
    const auto n = std::min<std::size_t>(top, operations.size());
    std::vector<TuneOperation> result;
    result.reserve(n);
    std::transform(operations.begin(), operations.begin() + static_cast<std::ptrdiff_t>(n),
                   std::back_inserter(result), makeTuneOperation);
    return result;
}

std::vector<TuneOperation> keepOperationsWithinJob(std::vector<TuneOperation> operations, unsigned long processCount)
{
    const auto outside = [processCount](const TuneOperation& operation) {
        // A size of 0 is always outside, and with processCount 0 every operation is: commSize 4 in
        // a job of 2 is dropped with a warning, commSize 2 is kept.
        if (operation.commSize >= 1 && operation.commSize <= processCount)
            return false;
        std::cerr << "Warning: " << operation.name << " (" << operation.msgSize << " bytes) is not tuned: its comm size "
                  << operation.commSize << " is outside the job of " << processCount << " processes." << std::endl;
        return true;
    };
    // remove_if keeps the relative order of the kept operations, so the falling-cost order
    // survives.
    operations.erase(std::remove_if(operations.begin(), operations.end(), outside), operations.end());
    return operations;
}

TuneOperation makeTuneOperation(const stats::native::Storage::Rank::Activity::Operation& operation)
{
    TuneOperation result;
    // Each rank inserts its node, so a node that ran three ranks appears three times.
    for (const auto& rank : operation.ranks) {
        result.hosts.insert(rank.second);
    }
    result.name = operation.name;
    result.commSize = operation.commSize;
    result.msgSizeMin = operation.msgSizeMin;
    result.msgSizeMax = operation.msgSizeMax;
    result.msgSize = operation.msgSize;
    result.callCount = operation.callNum;
    result.cost = operation.cost;
    return result;
}

IpmSelection selectIpmOperations(const stats::Collection& collection, unsigned long top, double value)
{
    // A set gives a logarithmic lookup per IPM function instead of a scan of the name list.
    const auto names = KnowledgeBase().getFunctionNames();
    const std::set<std::string> tunable(names.begin(), names.end());
    IpmSelection shares;
    shares.reserve(collection.ipm.funcs.size());
    for (const auto& function : collection.ipm.funcs) {
        if (tunable.count(function.first)) {
            shares.emplace_back(function.first, function.second.wallPercent);
        }
    }
    return selectTopShares(shares, top, value);
}

IpmSelection selectTopShares(IpmSelection& shares, unsigned long top, double value)
{
    using Share = IpmSelection::value_type;
    // A share that is not a number compares equal to every share, which
    // std::sort does not allow: such shares go to the back, unsorted.
    const auto numbers =
        std::partition(shares.begin(), shares.end(), [](const Share& share) { return !std::isnan(share.second); });
    // Falling share; equal shares end in no fixed order, as std::sort is not stable.
    std::sort(shares.begin(), numbers, [](const Share& a, const Share& b) { return a.second > b.second; });

    // Only the first min(top, size) entries are examined, so a top of 0 returns nothing.
    const auto lookedAt = shares.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(top, shares.size()));
    // Shares 40, 25, 10 and NaN with top 3 and value 20: the look covers 40, 25 and 10, stops at
    // 10 and returns the pairs of 40 and 25; a share of exactly 20, or a NaN, stops it too.
    const auto end = std::find_if(shares.begin(), lookedAt, [value](const Share& share) { return !(share.second > value); });
    return IpmSelection(shares.begin(), end);
}

IpmSelection selectAllIpmOperations(const stats::Collection& collection, unsigned long top, double value)
{
    IpmSelection times;
    times.reserve(collection.ipm.funcs.size());
    // Raw times, not percentages, so `value` is compared against a time here.
    for (const auto& function : collection.ipm.funcs) {
        times.emplace_back(function.first, function.second.time);
    }
    return selectTopShares(times, top, value);
}
