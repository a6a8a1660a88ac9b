/*
 * Turns the base parser's callbacks into Rank records of the native storage. initRank starts a
 * fresh current record, and the save calls fill its transfers, function activities and operations.
 * finalizeRank flushes the queued operations, marks those of intercommunicator contexts and
 * inserts the record into storage->ranks. Operations wait in pending_ while they belong to one
 * activity, and move into its list when another activity's operation arrives or the rank ends.
 * initStorage must run before finalizeRank or finalizeStorage, since both dereference storage,
 * which starts null.
 */
#include "stats/native_parser.h"

#include <iterator>

namespace stats {
namespace native {

namespace {

using Operation = Storage::Rank::Activity::Operation;

// A fresh record covers one message size, so its range starts and ends at msgSize; its ranks are
// left empty for the caller to fill.
Operation makeOperation(const std::string& function, unsigned long context, unsigned long commSize,
                        unsigned long msgSize, unsigned long calls, unsigned long dst, double cost,
                        const STiming& timing)
{
    Operation operation;
    operation.name = function;
    operation.context = context;
    operation.commSize = commSize;
    operation.msgSize = msgSize;
    operation.msgSizeMin = msgSize;
    operation.msgSizeMax = msgSize;
    operation.callNum = calls;
    operation.dst = dst;
    operation.cost = cost;
    operation.time = timing;
    return operation;
}

} // namespace

Parser::Parser(const boost::filesystem::path& path)
    : NativeBaseParser(path)
    , current(s_InvalidRankId)
{
}

Parser::~Parser() = default;

bool Parser::initStorage(Collection& collection)
{
    collection.types.insert(eNative);
    storage = &collection.native;
    return true;
}

bool Parser::finalizeStorage()
{
    return !storage->ranks.empty();
}

void Parser::append(Activity& activity, Activity::Operation&& operation)
{
    // An operation for another activity first flushes the queue, so pending_ only ever holds
    // operations of pendingActivity_, and each list receives them in arrival order.
    if (&activity != pendingActivity_) {
        flushPending();
        pendingActivity_ = &activity;
    }
    pending_.push_back(std::move(operation));
}

void Parser::flushPending()
{
    if (pendingActivity_ != nullptr) {
        auto& operations = pendingActivity_->operations;
        operations.reserve(operations.size() + pending_.size());
        std::move(pending_.begin(), pending_.end(), std::back_inserter(operations));
    }
    pending_.clear();
    pendingActivity_ = nullptr;
}

bool Parser::initRank(unsigned long rank, unsigned long, const std::string& node, double lifetime)
{
    // Operations of a rank whose block failed are dropped with it.
    pending_.clear();
    pendingActivity_ = nullptr;
    // Clearing the set keeps a previous rank's intercommunicator contexts from marking this rank's
    // operations.
    interContexts_.clear();
    current = Storage::Rank(rank);
    current.node = node;
    current.lifetime = lifetime;
    return true;
}

void Parser::initContext(unsigned long context, unsigned long, const std::string& kind)
{
    if (kind == "inter")
        interContexts_.insert(context);
}

void Parser::markIntercommunicators()
{
    if (interContexts_.empty())
        return;
    const auto mark = [this](Activity& activity) {
        for (Operation& operation : activity.operations) {
            // Only operations without a destination are marked, so point-to-point rows are never
            // flagged even in an inter context; function and context activities are both walked.
            if (operation.dst == s_InvalidRankId && interContexts_.count(operation.context))
                operation.intercommunicator = true;
        }
    };
    for (auto& function : current.functions)
        mark(function.second);
    for (auto& context : current.contexts)
        mark(context.second);
}

bool Parser::finalizeRank(unsigned long)
{
    // Flushing first puts the last activity's queued operations into its list, so they are marked
    // and then moved with the record.
    flushPending();
    markIntercommunicators();
    // A rank id met before keeps its first record. Ranks come in rising
    // order, so the end is the place to look first; the record moves into
    // the storage only when it is inserted.
    storage->ranks.insert(storage->ranks.end(), std::move(current));
    return true;
}

void Parser::saveDataTransfers(unsigned long dst, double volume, unsigned long count)
{
    current.transfers[dst] = std::make_pair(volume, count);
}

void Parser::saveComActivity(const std::string& function, double volume, unsigned long calls,
                             const STiming& timing)
{
    // A repeated row for one function replaces its figures but keeps the operations already
    // appended to it.
    auto& activity = current.functions[function];
    activity.volume = volume;
    activity.calls = calls;
    activity.timing = timing;
}

void Parser::saveP2POperation(const std::string& function, unsigned long dst, unsigned long msgSize,
                              unsigned long calls, EOpType, const STiming& timing)
{
    const auto found = current.functions.find(function);
    if (found == current.functions.end()) {
        return;
    }
    // Context 0, communicator size 2 for the two ends and cost 0; the rank itself is entered as
    // the sender, and a function without an earlier summary row drops the row.
    Operation operation = makeOperation(function, 0, 2, msgSize, calls, dst, 0, timing);
    operation.ranks.emplace(current.id, current.node);
    append(found->second, std::move(operation));
}

void Parser::saveCollOperation(const std::string& function, unsigned long context, unsigned long commSize,
                               unsigned long msgSize, unsigned long calls, double cost, EOpType type,
                               const STiming& timing)
{
    Operation operation = makeOperation(function, context, commSize, msgSize, calls, s_InvalidRankId, cost, timing);
    // Rows by context go into that context's activity, created if absent, with no rank entry;
    // other rows, like point-to-point ones, need an existing function activity.
    if (type & eByContext) {
        append(current.contexts[context], std::move(operation));
        return;
    }
    const auto found = current.functions.find(function);
    if (found == current.functions.end()) {
        return;
    }
    operation.ranks.emplace(current.id, current.node);
    append(found->second, std::move(operation));
}

} // namespace native
} // namespace stats
