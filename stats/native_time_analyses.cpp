#include "stats/native_time_analyses.h"

#include "stats/function_record.h"
#include "stats/native_analysis_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace stats {
namespace native {
namespace algo {

namespace {

using stats::algo::MPIFuncInfo;
using stats::algo::MPIInfo;
using Rank = Storage::Rank;
using Activity = Rank::Activity;
using Operation = Activity::Operation;

const Rank* findRank(const Collection& collection, unsigned long id)
{
    const auto& ranks = collection.native.ranks;
    const auto found = ranks.find(Rank(id));
    return found == ranks.end() ? nullptr : &*found;
}

// The costs (total times) of the operations of the rank's communicator
// contexts, "Csend" and "CSendRecv" left out.
double getContextOperationsCost(const Rank& rank)
{
    double sum = 0;
    for (const auto& context : rank.contexts) {
        for (const Operation& operation : context.second.operations) {
            if (!isLeftOutOfTotals(operation.name)) {
                sum += operation.cost;
            }
        }
    }
    return sum;
}

// Rank order: larger share of MPI time in the lifetime first. An infinite
// share (lifetime 0) is larger than every finite one; a share that is not a
// number (0 / 0) comes after every number. Equal shares by ascending rank.
struct ByFallingShare {
    bool operator()(const MPIInfo& a, const MPIInfo& b) const
    {
        const double aShare = a.mpiTime / a.lifetime;
        const double bShare = b.mpiTime / b.lifetime;
        const bool aNumber = !std::isnan(aShare);
        const bool bNumber = !std::isnan(bShare);
        if (aNumber != bNumber) {
            return aNumber;
        }
        if (aNumber && aShare != bShare) {
            return aShare > bShare;
        }
        return a.rank < b.rank;
    }
};

// Calls, volume and time of the functions that count towards a total.
class Sums {
public:
    void add(const std::string& name, unsigned long addedCalls, double addedVolume, double addedTime)
    {
        if (isLeftOutOfTotals(name)) {
            return;
        }
        calls = addCalls(calls, addedCalls);
        volume += addedVolume;
        time += addedTime;
    }
    void storeIn(MPIFuncInfo& total) const
    {
        total.calls = calls;
        total.volume = volume;
        total.time = time;
    }

private:
    unsigned long calls = 0;
    double volume = 0;
    double time = 0;
};

// The records of a function list by name, appended as names come, built up
// operation by operation and written to the caller's list at the end.
class FunctionList {
public:
    explicit FunctionList(std::vector<MPIFuncInfo>& list)
        : list(list)
    {
        list.clear();
    }

    // The record of `name`; a new one holds the name and zeros.
    FunctionRecord& recordOf(const std::string& name)
    {
        const auto inserted = positions.emplace(name, records.size());
        if (inserted.second) {
            records.emplace_back(name);
        }
        return records[inserted.first->second];
    }

    // Adds one function activity of `rank`: its operations go into the
    // record's and the total's `ops`, while the record's calls, volume and
    // time grow by the activity's own figures.
    void addFunction(const Rank& rank, const std::string& name, const Activity& activity, FunctionRecord& total,
                     Sums& sums)
    {
        FunctionRecord& record = recordOf(name);
        const unsigned long callsBefore = record.calls;
        const double volumeBefore = record.volume;
        const double timeBefore = record.time;
        for (const Operation& operation : activity.operations) {
            record += operation;
            total += operation;
        }
        const double time = getActivityTime(rank, name, activity);
        record.calls = addCalls(callsBefore, activity.calls);
        record.volume = volumeBefore + activity.volume;
        record.time = timeBefore + time;
        sums.add(name, activity.calls, activity.volume, time);
    }

    // Writes the records to the list in function order; true when there are
    // any.
    bool finish()
    {
        list.reserve(records.size());
        for (const FunctionRecord& record : records) {
            list.push_back(record.info());
        }
        std::sort(list.begin(), list.end(), ByFunctionOrder());
        return !list.empty();
    }

private:
    std::vector<MPIFuncInfo>& list;
    std::map<std::string, std::size_t> positions;
    // A deque: records do not move once made.
    std::deque<FunctionRecord> records;
};

// One record per rank id below the number of ranks, with `mpiTimeOf` as the
// rank's MPI time; the total adds to what the caller left.
bool getPerRankTime(std::vector<MPIInfo>& list, MPIInfo& total, const Collection& collection,
                    helpers::OperationCallbacks* callbacks, double (*mpiTimeOf)(const Rank&))
{
    const Progress progress(callbacks);
    const auto& ranks = collection.native.ranks;
    const unsigned long n = ranks.size();
    list.assign(n, MPIInfo());
    total.rank = n;
    unsigned long handled = 0;
    for (const Rank& rank : ranks) {
        if (rank.id >= n) {
            continue;
        }
        MPIInfo& record = list[rank.id];
        record.rank = rank.id;
        record.lifetime += rank.lifetime;
        record.mpiTime = mpiTimeOf(rank);
        total.lifetime += record.lifetime;
        total.mpiTime += record.mpiTime;
        progress.report(0.0f, 0.8f, ++handled, n);
    }
    std::sort(list.begin(), list.end(), ByFallingShare());
    progress.finish();
    return n > 0;
}

// Sets the rank's id and lifetime in `info`, and lets `setMpiTime` set or
// add to its MPI time. False, with nothing reported, when the rank is missing.
template <class SetMpiTime>
bool getTimeForRank(MPIInfo& info, unsigned long rankId, const Collection& collection,
                    helpers::OperationCallbacks* callbacks, SetMpiTime setMpiTime)
{
    const Rank* rank = findRank(collection, rankId);
    if (!rank) {
        return false;
    }
    const Progress progress(callbacks);
    info.rank = rankId;
    info.lifetime = rank->lifetime;
    setMpiTime(*rank, info.mpiTime);
    progress.finish();
    return true;
}

} // namespace

bool getMPITimeForRank(MPIInfo& info, unsigned long rankId, const Collection& collection,
                       helpers::OperationCallbacks* callbacks)
{
    return getTimeForRank(info, rankId, collection, callbacks,
                          [](const Rank& rank, double& mpiTime) { mpiTime = getTotalMPITime(rank); });
}

bool getCollOpsTimeForRank(MPIInfo& info, unsigned long rankId, const Collection& collection,
                           helpers::OperationCallbacks* callbacks)
{
    return getTimeForRank(info, rankId, collection, callbacks,
                          [](const Rank& rank, double& mpiTime) { mpiTime += getContextOperationsCost(rank); });
}

bool getMPIFuncInfoForRank(std::vector<MPIFuncInfo>& list, MPIFuncInfo& total, unsigned long rankId,
                           const Collection& collection, helpers::OperationCallbacks* callbacks)
{
    // The start is reported before the look-up, so also for a missing rank.
    const Progress progress(callbacks);
    const Rank* rank = findRank(collection, rankId);
    if (!rank) {
        return false;
    }
    FunctionList functions(list);
    FunctionRecord allOperations;
    Sums sums;
    const unsigned long count = rank->functions.size();
    unsigned long done = 0;
    for (const auto& function : rank->functions) {
        functions.addFunction(*rank, function.first, function.second, allOperations, sums);
        progress.report(0.0f, 0.8f, ++done, count);
    }
    total = allOperations.info();
    sums.storeIn(total);
    const bool found = functions.finish();
    progress.finish();
    return found;
}

bool getCollOpFuncInfoForRank(std::vector<MPIFuncInfo>& list, MPIFuncInfo& total, unsigned long rankId,
                              const Collection& collection, helpers::OperationCallbacks* callbacks)
{
    const Rank* rank = findRank(collection, rankId);
    if (!rank) {
        return false;
    }
    const Progress progress(callbacks);
    FunctionList operations(list);
    FunctionRecord counted;
    const unsigned long count = rank->contexts.size();
    unsigned long done = 0;
    for (const auto& context : rank->contexts) {
        for (const Operation& operation : context.second.operations) {
            operations.recordOf(operation.name) += operation;
            if (!isLeftOutOfTotals(operation.name)) {
                counted += operation;
            }
        }
        progress.report(0.0f, 0.8f, ++done, count);
    }
    total = counted.info();
    const bool found = operations.finish();
    progress.finish();
    return found;
}

bool getPerFuncMPIFuncInfo(std::vector<MPIFuncInfo>& list, MPIFuncInfo& total, const Collection& collection,
                           helpers::OperationCallbacks* callbacks)
{
    const Progress progress(callbacks);
    FunctionList functions(list);
    FunctionRecord allOperations;
    Sums sums;
    const auto& ranks = collection.native.ranks;
    const unsigned long n = ranks.size();
    unsigned long done = 0;
    for (const Rank& rank : ranks) {
        for (const auto& function : rank.functions) {
            functions.addFunction(rank, function.first, function.second, allOperations, sums);
        }
        progress.report(0.0f, 0.8f, ++done, n);
    }
    total = allOperations.info();
    sums.storeIn(total);
    total.name = "TOTAL";
    const bool found = functions.finish();
    progress.finish();
    return found;
}

bool getPerRankMPITime(std::vector<MPIInfo>& list, MPIInfo& total, const Collection& collection,
                       helpers::OperationCallbacks* callbacks)
{
    return getPerRankTime(list, total, collection, callbacks, getTotalMPITime);
}

bool getPerRankCollOpsTime(std::vector<MPIInfo>& list, MPIInfo& total, const Collection& collection,
                           helpers::OperationCallbacks* callbacks)
{
    return getPerRankTime(list, total, collection, callbacks, getContextOperationsCost);
}

} // namespace algo
} // namespace native
} // namespace stats
