#pragma once

#include "stats/base_parser.h"
#include "stats/malformed_file.h"
#include "stats/native_line_scan.h"
#include "stats/native_timing.h"

#include <boost/regex.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
    ~NativeBaseParser() override;

    // Reads the whole file. False when initStorage refuses, at a rank header
    // whose rank is not below its rank count, or when a rank block fails;
    // otherwise what finalizeStorage says. A malformed field throws
    // MalformedNumber (a boost::bad_lexical_cast), a line longer than
    // s_MaxLineLength LineTooLong, a line on which the expression engine gives
    // up MalformedLine, and a read that fails (a folder, a read error
    // part-way) MalformedLine "cannot read the file", naming the line it
    // failed in. A file that does not open reads as an empty one.
    bool parse(Collection& collection) override;

protected:
    virtual bool initStorage(Collection& collection) = 0;
    virtual bool finalizeStorage() { return true; }
    virtual bool initRank(unsigned long rank, unsigned long nranks, const std::string& node, double lifetime);
    virtual bool finalizeRank(unsigned long rank);
    // `kind` as the context's line gives it: "intra" or "inter".
    virtual void initContext(unsigned long context, unsigned long size, const std::string& kind);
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
    void addOperation(const std::string& function, const scan::Fields& fields, EOpType type);

    unsigned long sectionMask = 0xffff;
    // When set, every line is judged by the regular expressions alone: the
    // reference against which the quicker recognition is checked.
    bool expressionsOnly = false;

private:
    class Expression;

    bool parseLines(Collection& collection);
    // The next line, without its line end, in `line_`; false at the end of
    // the file. Throws LineTooLong, and MalformedLine when the read fails.
    bool readLine();
    bool isEmptyLine() const;
    bool matchesTitle(const boost::regex& expression, std::initializer_list<std::string_view> words) const;
    bool matchesFunctionName(std::string& name) const;
    bool matchesContextEnd(const boost::regex& expression) const;
    bool matches(const Expression& expression, scan::Fields& fields) const;
    // The whole line against the expression; throws MalformedLine when the
    // engine gives up on it.
    bool matchesWhole(const boost::regex& expression, boost::cmatch& match) const;

    std::unique_ptr<char[]> buffer_;
    std::string_view line_;
    unsigned long lineNumber_ = 0;
};

} // namespace native
} // namespace stats
