#include "stats/native_base_parser.h"

#include "stats/checked_cast.h"

#include <boost/lexical_cast.hpp>
#include <boost/throw_exception.hpp>

#include <cmath>
#include <limits>
#include <typeinfo>

namespace stats {
namespace native {

const unsigned long NativeBaseParser::s_InvalidRankId = std::numeric_limits<unsigned long>::max();

namespace {

// A rank id, destination, context, size: digits only, bounded by the type.
unsigned long toUnsigned(const boost::ssub_match& field)
{
    return boost::lexical_cast<unsigned long>(field.str());
}

// The timing columns of a row: the minimum at `first`, the maximum two
// columns on (the average between them is not kept), the total right after.
STiming timingAt(const boost::smatch& match, int first)
{
    STiming timing;
    timing.min = toNumber(match[first]);
    timing.max = toNumber(match[first + 2]);
    timing.total = toNumber(match[first + 3]);
    return timing;
}

bool matches(const std::string& line, boost::smatch& match, const boost::regex& expression)
{
    return boost::regex_match(line, match, expression);
}

bool matches(const std::string& line, const boost::regex& expression)
{
    return boost::regex_match(line, expression);
}

} // namespace

NativeBaseParser::NativeBaseParser(const boost::filesystem::path& path)
    : BaseParser(path, true)
{
}

bool NativeBaseParser::readLine(std::string& line)
{
    return static_cast<bool>(std::getline(stream, line));
}

bool NativeBaseParser::isEmptyLine(const std::string& line) const
{
    return matches(line, s_reEmptyLine);
}

bool NativeBaseParser::parse(Collection& collection)
{
    static const boost::regex reRank(
        R"(^\s*~~~~\s*Process\s*(\d+)\s*of\s*(\d+)\s*on\s+node\s+([-\w\.]+)\s+lifetime\s*=\s*([+-eE\d\.]+).*)");

    if (!initStorage(collection)) {
        return false;
    }
    progressStart();
    std::string line;
    boost::smatch match;
    while (readLine(line)) {
        if (!matches(line, match, reRank)) {
            continue;
        }
        const unsigned long rank = toUnsigned(match[1]);
        const unsigned long nranks = toUnsigned(match[2]);
        const double lifetime = toNumber(match[4]);
        if (rank >= nranks) {
            progressEnd();
            return false;
        }
        const std::string node = match[3].str();
        if (!parseRank(rank, nranks, node, lifetime)) {
            progressEnd();
            return false;
        }
        progressUpdate();
    }
    progressEnd();
    return finalizeStorage();
}

bool NativeBaseParser::parseRank(unsigned long rank, unsigned long nranks, const std::string& node, double lifetime)
{
    static const boost::regex reDataTransfers(R"(^\s*Data\s+Transfers\s*)");
    static const boost::regex reComActivity(R"(^\s*Communication\s+Activity\s*)");
    static const boost::regex reByArgs(R"(^\s*Communication\s+Activity\s+by\s+actual\s+args\s*)");
    static const boost::regex reByContext(R"(^\s*Collectives\s+by\s+Context\s*)");

    if (!initRank(rank, nranks, node, lifetime)) {
        return false;
    }
    unsigned long emptyLines = 0;
    std::string line;
    while (readLine(line)) {
        if (isEmptyLine(line)) {
            if (++emptyLines == 3) {
                break;
            }
        } else if (matches(line, reDataTransfers)) {
            emptyLines = (sectionMask & eDataTransfers) ? parseDataTransfers() : findEmptyLines(1);
        } else if (matches(line, reComActivity)) {
            emptyLines = (sectionMask & eComActivity) ? parseComActivity() : findEmptyLines(1);
        } else if (matches(line, reByArgs)) {
            emptyLines = (sectionMask & (eP2PByArgs | eCollByArgs)) ? parseComActivityByArgs() : findEmptyLines(1);
        } else if (matches(line, reByContext)) {
            emptyLines = (sectionMask & eCollByContext) ? parseCollectivesByContext() : findEmptyLines(2);
            if (emptyLines >= 2) {
                break;
            }
        }
    }
    return finalizeRank(rank);
}

unsigned long NativeBaseParser::findEmptyLines(unsigned long n)
{
    unsigned long emptyLines = 0;
    std::string line;
    while (readLine(line)) {
        if (!isEmptyLine(line)) {
            emptyLines = 0;
        } else if (++emptyLines == n) {
            return n;
        }
    }
    return 0;
}

unsigned long NativeBaseParser::parseDataTransfers()
{
    static const boost::regex reTransfer(R"(^\s*(\d+)\s*-->\s*(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)");

    std::string line;
    boost::smatch match;
    while (readLine(line)) {
        if (isEmptyLine(line)) {
            return 1;
        }
        if (matches(line, match, reTransfer)) {
            const unsigned long dst = toUnsigned(match[2]);
            const double volume = toNumber(match[3]);
            saveDataTransfers(dst, volume, toCount(match[4]));
        }
    }
    return 0;
}

unsigned long NativeBaseParser::parseComActivity()
{
    static const boost::regex reShort(R"(^\s*([[:alpha:]_]+)\s*([+-eE\d\.]+)\s+([+-eE\d\.]+).*)");
    static const boost::regex reLong(
        R"(^\s*([[:alpha:]_]+)\s*([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)");

    bool longRows = true;
    std::string line;
    boost::smatch match;
    while (readLine(line)) {
        if (isEmptyLine(line)) {
            return 1;
        }
        if (longRows && matches(line, match, reLong)) {
            const unsigned long calls = toCount(match[3]);
            if (calls == 0) {
                continue;
            }
            const double volume = toNumber(match[2]);
            const STiming timing = timingAt(match, 4);
            saveComActivity(match[1].str(), volume, calls, timing);
        } else if (matches(line, match, reShort)) {
            // Once a row lacks the timing columns, the section has none.
            longRows = false;
            const unsigned long calls = toCount(match[3]);
            if (calls == 0) {
                continue;
            }
            saveComActivity(match[1].str(), toNumber(match[2]), calls, STiming());
        }
    }
    return 0;
}

unsigned long NativeBaseParser::parseComActivityByArgs()
{
    static const boost::regex reFunction(R"(^\s*([[:alpha:]_]+)\s*$)");
    static const boost::regex reP2PShort(R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+([+-eE\d\.]+).*)");
    static const boost::regex reP2PLong(
        R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)");
    static const boost::regex reCollShort(
        R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)");
    static const boost::regex reCollLong(
        R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)");

    std::string function;
    bool longRows = true;
    std::string line;
    boost::smatch match;

    // Point-to-point part, up to the "Collectives" line.
    while (readLine(line)) {
        if (isEmptyLine(line)) {
            return 1;
        }
        if (matches(line, match, reFunction)) {
            if (match[1] == "Collectives") {
                function.clear();
                break;
            }
            function = match[1].str();
        } else if (sectionMask & eP2PByArgs) {
            if (longRows && matches(line, match, reP2PLong)) {
                addOperation(function, match, static_cast<EOpType>(eP2P | eTiming));
            } else if (matches(line, match, reP2PShort)) {
                addOperation(function, match, eP2P);
                longRows = false;
            }
        }
    }

    if (!(sectionMask & eCollByArgs)) {
        return findEmptyLines(1);
    }
    longRows = true;
    while (readLine(line)) {
        if (isEmptyLine(line)) {
            return 1;
        }
        if (matches(line, match, reFunction)) {
            function = match[1].str();
        } else if (longRows && matches(line, match, reCollLong)) {
            addOperation(function, match, static_cast<EOpType>(eColl | eTiming));
        } else if (matches(line, match, reCollShort)) {
            addOperation(function, match, eColl);
            longRows = false;
        }
    }
    return 0;
}

void NativeBaseParser::addOperation(const std::string& function, boost::smatch& match, EOpType type)
{
    const bool timed = (type & eTiming) != 0;
    switch (type & ~eTiming) {
    case eP2P: {
        const unsigned long calls = toCount(match[4]);
        if (calls == 0) {
            return;
        }
        const unsigned long dst = toUnsigned(match[2]);
        const unsigned long msgSize = toUnsigned(match[3]);
        const STiming timing = timed ? timingAt(match, 5) : STiming();
        saveP2POperation(function, dst, msgSize, calls, type, timing);
        return;
    }
    case eColl: {
        const unsigned long calls = toCount(match[6]);
        if (calls == 0) {
            return;
        }
        const unsigned long context = toUnsigned(match[2]);
        const unsigned long commSize = toUnsigned(match[4]);
        const unsigned long msgSize = toUnsigned(match[5]);
        const double cost = toNumber(match[7]);
        const STiming timing = timed ? timingAt(match, 8) : STiming();
        saveCollOperation(function, context, commSize, msgSize, calls, cost, type, timing);
        return;
    }
    default:
        return;
    }
}

unsigned long NativeBaseParser::parseCollectivesByContext()
{
    static const boost::regex reFunction(R"(^\s*([[:alpha:]_]+)\s*$)");
    static const boost::regex reContextOpen(
        R"(^\s*Context\s*(\d+):\s*size\s*=\s*(\d+)\s*state\s*=\s*(\w+)\s*kind\s*=\s*(\w+).*)");
    static const boost::regex reContextEnd(R"(^\s*Context\s*(\d+):\s*end.*)");
    static const boost::regex reContextRow(
        R"(^\s*(\d+)\s+(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)");

    unsigned long context = s_InvalidRankId;
    unsigned long size = 0;
    std::string function;
    unsigned long emptyLines = 0;
    std::string line;
    boost::smatch match;
    while (readLine(line)) {
        if (isEmptyLine(line)) {
            if (++emptyLines == 2) {
                return 2;
            }
            continue;
        }
        emptyLines = 0;
        if (matches(line, match, reFunction)) {
            function = match[1].str();
        } else if (matches(line, match, reContextOpen)) {
            context = toUnsigned(match[1]);
            size = toUnsigned(match[2]);
            function.clear();
            initContext(context, size);
        } else if (matches(line, match, reContextEnd)) {
            finalizeContext(context);
            context = s_InvalidRankId;
            size = 0;
            function.clear();
        } else if (context != s_InvalidRankId && !function.empty() && matches(line, match, reContextRow)) {
            const unsigned long calls = toCount(match[3]);
            if (calls == 0) {
                continue;
            }
            const unsigned long msgSize = toUnsigned(match[2]);
            const STiming timing = timingAt(match, 4);
            saveCollOperation(function, context, size, msgSize, calls, timing.total,
                              static_cast<EOpType>(eColl | eTiming | eByContext), timing);
        }
    }
    return 0;
}

bool NativeBaseParser::initRank(unsigned long, unsigned long, const std::string&, double)
{
    return true;
}

bool NativeBaseParser::finalizeRank(unsigned long)
{
    return true;
}

void NativeBaseParser::initContext(unsigned long, unsigned long) {}

void NativeBaseParser::finalizeContext(unsigned long) {}

void NativeBaseParser::saveDataTransfers(unsigned long, double, unsigned long) {}

void NativeBaseParser::saveComActivity(const std::string&, double, unsigned long, const STiming&) {}

void NativeBaseParser::saveP2POperation(const std::string&, unsigned long, unsigned long, unsigned long, EOpType,
                                        const STiming&)
{
}

void NativeBaseParser::saveCollOperation(const std::string&, unsigned long, unsigned long, unsigned long,
                                         unsigned long, double, EOpType, const STiming&)
{
}

} // namespace native
} // namespace stats
