#pragma once

#include "stats/native_base_parser.h"
#include "stats/native_storage.h"

#include <set>
#include <string>
#include <vector>

namespace stats {
namespace native {

// Reads a native statistics text into the native storage of a collection,
// one Rank record per rank block.
class Parser : public NativeBaseParser {
public:
    explicit Parser(const boost::filesystem::path& path);
    ~Parser() override;

protected:
    bool initStorage(Collection& collection) override;
    bool finalizeStorage() override;
    bool initRank(unsigned long rank, unsigned long nranks, const std::string& node, double lifetime) override;
    bool finalizeRank(unsigned long rank) override;
    void initContext(unsigned long context, unsigned long size, const std::string& kind) override;
    void saveDataTransfers(unsigned long dst, double volume, unsigned long count) override;
    void saveComActivity(const std::string& function, double volume, unsigned long calls,
                         const STiming& timing) override;
    void saveP2POperation(const std::string& function, unsigned long dst, unsigned long msgSize,
                          unsigned long calls, EOpType type, const STiming& timing) override;
    void saveCollOperation(const std::string& function, unsigned long context, unsigned long commSize,
                           unsigned long msgSize, unsigned long calls, double cost, EOpType type,
                           const STiming& timing) override;

    Storage* storage = nullptr;
    Storage::Rank current;

private:
    using Activity = Storage::Rank::Activity;

    // The operations of a rank arrive one by one, those of one activity in a
    // row. They wait here and join their activity's list in one piece, so
    // the list is allocated once at its size instead of growing: a growing
    // list frees a block at every step, and in a large file those freed
    // blocks make every later allocation slow.
    void append(Activity& activity, Activity::Operation&& operation);
    void flushPending();

    Activity* pendingActivity_ = nullptr;
    std::vector<Activity::Operation> pending_;

    // The rank's contexts of intercommunicators. Its rows by actual
    // arguments come before the contexts are described: they are marked
    // when the rank ends.
    void markIntercommunicators();
    std::set<unsigned long> interContexts_;
};

} // namespace native
} // namespace stats
