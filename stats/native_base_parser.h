#pragma once

#include "stats/base_parser.h"
#include "stats/native_timing.h"

#include <boost/regex.hpp>

#include <cstdint>
#include <string>

namespace stats {
namespace native {

// Reader of the MPI library's native statistics text. It recognises the
// rank blocks and their sections line by line and hands every record to a
// hook; a derived class decides what to keep.
class NativeBaseParser : public BaseParser {
public:
    // Sections of a rank block; `sectionMask` selects those that are read.
    enum ESection : unsigned long {
        eDataTransfers = 0x1,
        eComActivity = 0x2,
        eP2PByArgs = 0x4,
        eCollByArgs = 0x8,
        eCollByContext = 0x10,
    };

    // Kind of row an operation came from, as bits.
    enum EOpType : std::uint32_t {
        eP2P = 0x1,
        eColl = 0x2,
        eTiming = 0x100,
        eByContext = 0x200,
    };

    using STiming = native::STiming;

    // Id of no rank, and the destination of every collective operation.
    static const unsigned long s_InvalidRankId;

    explicit NativeBaseParser(const boost::filesystem::path& path);

    // Reads the whole file. False when initStorage refuses, at a rank header
    // whose rank is not below its rank count, or when a rank block fails;
    // otherwise what finalizeStorage says. A malformed field throws
    // boost::bad_lexical_cast.
    bool parse(Collection& collection) override;

protected:
    virtual bool initStorage(Collection& collection) = 0;
    virtual bool finalizeStorage() { return true; }
    virtual bool initRank(unsigned long rank, unsigned long nranks, const std::string& node, double lifetime);
    virtual bool finalizeRank(unsigned long rank);
    virtual void initContext(unsigned long context, unsigned long size);
    virtual void finalizeContext(unsigned long context);
    virtual void saveDataTransfers(unsigned long dst, double volume, unsigned long count);
    virtual void saveComActivity(const std::string& function, double volume, unsigned long calls,
                                 const STiming& timing);
    virtual void saveP2POperation(const std::string& function, unsigned long dst, unsigned long msgSize,
                                  unsigned long calls, EOpType type, const STiming& timing);
    virtual void saveCollOperation(const std::string& function, unsigned long context, unsigned long commSize,
                                   unsigned long msgSize, unsigned long calls, double cost, EOpType type,
                                   const STiming& timing);

    bool parseRank(unsigned long rank, unsigned long nranks, const std::string& node, double lifetime);
    unsigned long findEmptyLines(unsigned long n);
    unsigned long parseDataTransfers();
    unsigned long parseComActivity();
    unsigned long parseComActivityByArgs();
    unsigned long parseCollectivesByContext();
    void addOperation(const std::string& function, boost::smatch& match, EOpType type);

    unsigned long sectionMask = 0xffff;

private:
    bool readLine(std::string& line);
    bool isEmptyLine(const std::string& line) const;
};

} // namespace native
} // namespace stats
