#pragma once

#include "stats/lumo_storage.h"
#include "stats/native_storage.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace stats {

// Statistics kinds a reader marks as present in a collection.
enum Type : std::uint32_t {
    eIpm = 1,
    eNative = 2,
    eBinary = 4,
    eNativeOpt = 8,
    eLumo = 16,
    eDebug = 32,
    ePcs = 64,
    eVpm = 128,
};

// Per-rank time counters.
enum CounterType : std::uint32_t {
    eLifetime = 6,
    eNonMpiTime = 7,
    eMpiTime = 8,
};

namespace ipm {

// MPI function name to its row of an IPM-style text.
class Storage {
public:
    class FuncInfo {
    public:
        double time = 0;
        unsigned long calls = 0;
        double mpiPercent = 0;
        double wallPercent = 0;
    };

    std::map<std::string, FuncInfo> funcs;
    // The "MPI_TOTAL" row.
    FuncInfo total;
};

} // namespace ipm

// The storages below belong to statistics kinds that no reader of this
// system fills; a collection holds them empty.

namespace detail {

// Records that the binary and the native_opt storages share.
class P2POperation {
public:
    unsigned long dst = 0;
    unsigned long msgSize = 0;
    unsigned long calls = 0;
    double time = 0;
};

class CollOperation {
public:
    unsigned long context = 0;
    unsigned long commSize = 0;
    unsigned long msgSize = 0;
    unsigned long calls = 0;
    double time = 0;
};

// One rank of those storages; `ActivityT` is the storage's own activity record.
template <class ActivityT>
class Rank {
public:
    using Activity = ActivityT;

    unsigned long id = 0;
    double lifetime = 0;
    std::vector<std::pair<double, unsigned long>> transfers;
    std::map<unsigned long, Activity> activities;
};

} // namespace detail

namespace binary {

class BinaryBaseParser {
public:
    enum EOpType : std::uint32_t {
        eUnknown = 0,
    };
};

class Storage {
public:
    class Activity {
    public:
        class MpiOperation {
        public:
            unsigned long calls = 0;
            double time = 0;
        };
        using P2POperation = detail::P2POperation;
        using CollOperation = detail::CollOperation;

        unsigned long id = 0;
        double volume = 0;
        std::vector<MpiOperation> mpiOperations;
        std::vector<P2POperation> p2pOperations;
        std::vector<CollOperation> collOperations;
        std::vector<std::pair<unsigned long, double>> counters;
    };
    using Rank = detail::Rank<Activity>;

    Storage();

    std::vector<Rank> ranks;
    std::vector<std::string> opNames;
    std::vector<BinaryBaseParser::EOpType> opTypes;
    std::vector<std::string> names;
    unsigned long count = 0;
    std::string text1;
    std::string text2;
    bool flag = false;
};

} // namespace binary

namespace native_opt {

class Storage {
public:
    class Activity {
    public:
        using P2POperation = detail::P2POperation;
        using CollOperation = detail::CollOperation;

        unsigned long id = 0;
        double volume = 0;
        std::vector<P2POperation> p2pOperations;
        std::vector<CollOperation> collOperations;
        std::vector<std::pair<unsigned long, double>> counters;
    };
    using Rank = detail::Rank<Activity>;

    Storage();

    std::vector<Rank> ranks;
    std::vector<std::string> opNames;
    std::string text;
};

} // namespace native_opt

namespace debug {

class Storage {
public:
    class RankInfo {
    public:
        unsigned long id = 0;
        double lifetime = 0;
    };

    std::map<unsigned long, RankInfo> rankInfos;
    std::map<unsigned long, std::string> names;
    unsigned long count = 0;
};

} // namespace debug

namespace pcs {

class Storage {
public:
    std::map<CounterType, std::vector<unsigned long>> counters;
    unsigned long count = 0;
    std::string text1;
    std::string text2;
};

} // namespace pcs

namespace vpm {

class Storage {
public:
    std::string text;
    std::vector<std::string> names;
    std::map<CounterType, std::vector<float>> countersFloat;

    // The values of one counter, or an empty vector when there are none.
    const std::vector<float>& counterDataFloat(CounterType counter) const;
};

} // namespace vpm

// Everything read from one statistics file: the kinds present and one
// storage per kind. Filled by exactly one reader; never copied.
class Collection {
public:
    Collection() = default;
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    std::set<Type> types;
    ipm::Storage ipm;
    binary::Storage binary;
    native::Storage native;
    native_opt::Storage nativeOpt;
    debug::Storage debug;
    pcs::Storage pcs;
    vpm::Storage vpm;
    lumo::Storage lumo;
};

} // namespace stats
