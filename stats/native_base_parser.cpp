/*
 * Reads the native statistics text one line at a time into a reused buffer, finds each rank header
 * and, inside a rank block, hands each section title to a section parser that splits rows into
 * fields and passes them to virtual hooks; every hook here does nothing and accepts everything.
 * Each line is first tried by the quick scanners of the scan namespace, and by the whole-line
 * regular expression only when a scanner answers Unknown or expressionsOnly is set. Section
 * parsers return how many blank lines they ended on, and parseRank uses that count to find the end
 * of the block. The current line, its number and the buffer are shared by all methods, so every
 * line must come through readLine in order.
 */
#include "stats/native_base_parser.h"

#include "stats/checked_number.h"
#include "stats/native_activity_rows.h"

#include <limits>

namespace stats {
namespace native {

// The largest unsigned long; parseCollectivesByContext also uses it to mean that no context is
// open.
const unsigned long NativeBaseParser::s_InvalidRankId = std::numeric_limits<unsigned long>::max();

using scan::Fields;
using scan::RowShape;
using scan::Scan;

namespace {

// A matched capture views the line buffer, so the view lasts only until the next readLine.
std::string_view view(const boost::csub_match& capture)
{
    return capture.matched ? std::string_view(capture.first, static_cast<std::size_t>(capture.length()))
                           : std::string_view();
}

// The timing columns of a row: the minimum at `first`, the maximum two
// columns on (the average between them is not kept), the total right after.
STiming timingAt(const Fields& fields, int first)
{
    STiming timing;
    // For a long activity row first is 3: fields 3, 5 and 6 give min, max and total, and field 4
    // is skipped.
    timing.min = toNumber(fields[first]);
    timing.max = toNumber(fields[first + 2]);
    timing.total = toNumber(fields[first + 3]);
    return timing;
}

} // namespace

// A line expression with the scanner that stands in for it: the row scan of
// its shape, or a scanner of its own.
class NativeBaseParser::Expression {
public:
    using Scanner = Scan (*)(std::string_view, Fields&);

    // A row expression: the scanner of scan::scanRow answers first, with this shape.
    Expression(const char* text, RowShape shape)
        : regex(text)
        , shape(shape)
    {
    }
    // A line with its own scanner function, such as the rank header; the shape then stays unused.
    Expression(const char* text, Scanner own)
        : regex(text)
        , own(own)
    {
    }

    // A scanner of its own takes precedence over the shape.
    Scan scan(std::string_view line, Fields& fields) const
    {
        return own != nullptr ? own(line, fields) : scan::scanRow(line, shape, fields);
    }

    const boost::regex regex;

private:
    const RowShape shape{false, 0, 0};
    const Scanner own = nullptr;
};

NativeBaseParser::NativeBaseParser(const boost::filesystem::path& path)
    : BaseParser(path, true)
{
}

NativeBaseParser::~NativeBaseParser() = default;

bool NativeBaseParser::readLine()
{
    // Allocated on the first read and reused for every line; the extra character holds getline's
    // terminating NUL.
    if (!buffer_) {
        buffer_.reset(new char[s_MaxLineLength + 1]);
    }
    // getline stores at most s_MaxLineLength characters; a longer line stops
    // it with the failbit set while the file goes on.
    stream.getline(buffer_.get(), static_cast<std::streamsize>(s_MaxLineLength + 1));
    // gcount includes the extracted line end but not the NUL: "abc\n" gives 4, and the view below
    // keeps 3.
    const auto count = static_cast<std::size_t>(stream.gcount());
    if (stream.fail()) {
        // A read error is no end of the file: the ranks after it would be
        // lost unseen, and the ranks read so far taken for the whole job.
        if (stream.bad()) {
            throw MalformedLine(path.string(), lineNumber_ + 1, "cannot read the file");
        }
        // A full buffer without a line end means the line ran past s_MaxLineLength; a line of
        // exactly that length still extracts its line end and does not fail.
        if (count == s_MaxLineLength) {
            throw LineTooLong(path.string(), lineNumber_ + 1, s_MaxLineLength);
        }
        // Nothing was extracted: the end of the file, or a stream that never opened, which reads
        // as an empty file.
        return false;
    }
    // Counts only lines read, so errors raised before this point name lineNumber_ + 1, the line
    // being read.
    ++lineNumber_;
    // Every line but an unterminated last one had its line end extracted.
    line_ = std::string_view(buffer_.get(), stream.eof() ? count : count - 1);
    return true;
}

bool NativeBaseParser::isEmptyLine() const
{
    // The quick path accepts a line of white space only.
    if (!expressionsOnly) {
        return scan::isBlank(line_);
    }
    boost::cmatch match;
    return matchesWhole(s_reEmptyLine, match);
}

bool NativeBaseParser::matchesTitle(const boost::regex& expression, std::initializer_list<std::string_view> words) const
{
    // Both ways require the whole line to be exactly these words, so "Communication Activity"
    // never matches the longer "by actual args" title.
    if (!expressionsOnly) {
        return scan::isTitle(line_, words);
    }
    boost::cmatch match;
    return matchesWhole(expression, match);
}

bool NativeBaseParser::matchesFunctionName(std::string& name) const
{
    static const boost::regex reFunction(R"(^\s*([[:alpha:]_]+)\s*$)");

    // Accepts one word standing alone on its line, such as "Collectives" or a function name
    // heading its rows.
    if (!expressionsOnly) {
        std::string_view found;
        if (!scan::isFunctionName(line_, found)) {
            return false;
        }
        name.assign(found.data(), found.size());
        return true;
    }
    boost::cmatch match;
    if (!matchesWhole(reFunction, match)) {
        return false;
    }
    name = match[1].str();
    return true;
}

bool NativeBaseParser::matchesContextEnd(const boost::regex& expression) const
{
    if (!expressionsOnly) {
        return scan::isContextEnd(line_);
    }
    boost::cmatch match;
    return matchesWhole(expression, match);
}

bool NativeBaseParser::matches(const Expression& expression, Fields& fields) const
{
    // Match and NoMatch from the scanner are final; only Unknown falls through to the expression.
    if (!expressionsOnly) {
        const Scan scanned = expression.scan(line_, fields);
        if (scanned != Scan::Unknown) {
            return scanned == Scan::Match;
        }
    }
    boost::cmatch match;
    if (!matchesWhole(expression.regex, match)) {
        return false;
    }
    // Captures are copied in order, and those beyond the size of fields are dropped.
    for (std::size_t index = 1; index < match.size() && index <= fields.size(); ++index) {
        fields[index - 1] = view(match[index]);
    }
    return true;
}

bool NativeBaseParser::matchesWhole(const boost::regex& expression, boost::cmatch& match) const
{
    try {
        // regex_match needs the whole line to match, which is why each expression ends in ".*" to
        // allow trailing text.
        return boost::regex_match(line_.begin(), line_.end(), match, expression);
    } catch (const std::runtime_error& engine) {
        // Boost's complexity or stack limit: the line is not statistics.
        throw MalformedLine(path.string(), lineNumber_, engine.what());
    }
}

bool NativeBaseParser::parse(Collection& collection)
{
    try {
        return parseLines(collection);
    } catch (const MalformedNumber&) {
        throw;
    } catch (const boost::bad_lexical_cast& cause) {
        throw MalformedNumber(cause, path.string(), lineNumber_);
    }
}

bool NativeBaseParser::parseLines(Collection& collection)
{
    static const Expression rankHeader(
        R"(^\s*~~~~\s*Process\s*(\d+)\s*of\s*(\d+)\s*on\s+node\s+([-\w\.]+)\s+lifetime\s*=\s*([+-eE\d\.]+).*)",
        scan::scanRankHeader);

    if (!initStorage(collection)) {
        return false;
    }
    progressStart();
    Fields fields;
    while (readLine()) {
        // Lines before the first header and between rank blocks are skipped.
        if (!matches(rankHeader, fields)) {
            continue;
        }
        const unsigned long rank = toUnsigned(fields[0]);
        const unsigned long nranks = toUnsigned(fields[1]);
        const double lifetime = toNumber(fields[3]);
        // "Process 4 of 4" ends the parse with false; progressEnd still runs so the caller's
        // progress is closed.
        if (rank >= nranks) {
            progressEnd();
            return false;
        }
        const std::string node(fields[2]);
        // parseRank reads up to the end of the block, and this loop then looks for the next
        // header.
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
    // Blank lines since the last section: unrecognised lines do not reset it, and three of them
    // end the rank block.
    unsigned long emptyLines = 0;
    while (readLine()) {
        if (isEmptyLine()) {
            if (++emptyLines == 3) {
                break;
            }
        } else if (matchesTitle(reDataTransfers, {"Data", "Transfers"})) {
            // A section returns 1 when a blank line ended it and 0 at the end of the file; that
            // value replaces the count, so two more blank lines end the block. A section that is
            // not selected is skipped up to its closing blank line.
            emptyLines = (sectionMask & eDataTransfers) ? parseDataTransfers() : findEmptyLines(1);
        } else if (matchesTitle(reComActivity, {"Communication", "Activity"})) {
            emptyLines = (sectionMask & eComActivity) ? parseComActivity() : findEmptyLines(1);
        } else if (matchesTitle(reByArgs, {"Communication", "Activity", "by", "actual", "args"})) {
            emptyLines = (sectionMask & (eP2PByArgs | eCollByArgs)) ? parseComActivityByArgs() : findEmptyLines(1);
        } else if (matchesTitle(reByContext, {"Collectives", "by", "Context"})) {
            // This section ends on two blank lines, which also end the rank block; at the end of
            // the file it returns 0 and readLine stops the loop.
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
    // Counts consecutive blank lines only: with n = 2, the lines blank, text, blank, blank return
    // 2 at the fourth line.
    unsigned long emptyLines = 0;
    while (readLine()) {
        if (!isEmptyLine()) {
            emptyLines = 0;
        } else if (++emptyLines == n) {
            return n;
        }
    }
    return 0;
}

unsigned long NativeBaseParser::parseDataTransfers()
{
    static const Expression transferRow(R"(^\s*(\d+)\s*-->\s*(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)",
                                        scan::scanTransferRow);

    Fields fields;
    // Rows matching neither way are ignored until a blank line ends the section.
    while (readLine()) {
        if (isEmptyLine()) {
            return 1;
        }
        if (matches(transferRow, fields)) {
            // fields[0], the number left of the arrow, is not passed on.
            const unsigned long dst = toUnsigned(fields[1]);
            const double volume = toNumber(fields[2]);
            saveDataTransfers(dst, volume, toCount(fields[3]));
        }
    }
    return 0;
}

unsigned long NativeBaseParser::parseComActivity()
{
    // Fields: 0 name, 1 volume, 2 calls; the long shape adds 3 to 6, the timing columns.
    static const Expression shortRow(activityShortRow, RowShape{true, 0, 2});
    static const Expression longRow(activityLongRow, RowShape{true, 0, 6});

    bool longRows = true;
    Fields fields;
    while (readLine()) {
        if (isEmptyLine()) {
            return 1;
        }
        // A long row also matches the short expression through its ".*" tail, so the long one must
        // be tried first.
        if (longRows && matches(longRow, fields)) {
            const unsigned long calls = toCount(fields[2]);
            // Functions with no calls are not saved.
            if (calls == 0) {
                continue;
            }
            const double volume = toNumber(fields[1]);
            const STiming timing = timingAt(fields, 3);
            saveComActivity(std::string(fields[0]), volume, calls, timing);
        } else if (matches(shortRow, fields)) {
            // Once a row lacks the timing columns, the section has none.
            longRows = false;
            const unsigned long calls = toCount(fields[2]);
            if (calls == 0) {
                continue;
            }
            saveComActivity(std::string(fields[0]), toNumber(fields[1]), calls, STiming());
        }
    }
    return 0;
}

unsigned long NativeBaseParser::parseComActivityByArgs()
{
    // Point-to-point fields: 1 destination, 2 message size, 3 calls, then 4 to 7 timing in the
    // long shape; collectives have 1 context, 3 communicator size, 4 message size, 5 calls, 6
    // cost, then 7 to 10 timing.
    static const Expression p2pShort(R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+([+-eE\d\.]+).*)", RowShape{false, 3, 1});
    static const Expression p2pLong(
        R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)",
        RowShape{false, 3, 5});
    static const Expression collShort(R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)",
                               RowShape{false, 5, 2});
    static const Expression collLong(
        R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)",
        RowShape{false, 5, 6});

    std::string function;
    bool longRows = true;
    Fields fields;

    // Point-to-point part, up to the "Collectives" line.
    while (readLine()) {
        if (isEmptyLine()) {
            return 1;
        }
        // A name line sets the function of the rows below it; "Collectives" switches to the second
        // part.
        if (matchesFunctionName(function)) {
            if (function == "Collectives") {
                function.clear();
                break;
            }
        } else if (sectionMask & eP2PByArgs) {
            if (longRows && matches(p2pLong, fields)) {
                addOperation(function, fields, static_cast<EOpType>(eP2P | eTiming));
            } else if (matches(p2pShort, fields)) {
                addOperation(function, fields, eP2P);
                longRows = false;
            }
        }
    }

    // Only the part up to the closing blank line is left to skip.
    if (!(sectionMask & eCollByArgs)) {
        return findEmptyLines(1);
    }
    // Each part decides its own row length.
    longRows = true;
    while (readLine()) {
        if (isEmptyLine()) {
            return 1;
        }
        // Collective rows before the first name line carry an empty function, since it was cleared
        // above.
        if (matchesFunctionName(function)) {
            continue;
        }
        if (longRows && matches(collLong, fields)) {
            addOperation(function, fields, static_cast<EOpType>(eColl | eTiming));
        } else if (matches(collShort, fields)) {
            addOperation(function, fields, eColl);
            longRows = false;
        }
    }
    return 0;
}

void NativeBaseParser::addOperation(const std::string& function, const Fields& fields, EOpType type)
{
    const bool timed = (type & eTiming) != 0;
    // The kind is chosen with the timing bit masked off.
    switch (type & ~eTiming) {
    case eP2P: {
        const unsigned long calls = toCount(fields[3]);
        if (calls == 0) {
            return;
        }
        const unsigned long dst = toUnsigned(fields[1]);
        const unsigned long msgSize = toUnsigned(fields[2]);
        // With timing, fields 4, 6 and 7 give min, max and total.
        const STiming timing = timed ? timingAt(fields, 4) : STiming();
        saveP2POperation(function, dst, msgSize, calls, type, timing);
        return;
    }
    case eColl: {
        const unsigned long calls = toCount(fields[5]);
        if (calls == 0) {
            return;
        }
        // fields[0] and fields[2] are not passed on.
        const unsigned long context = toUnsigned(fields[1]);
        const unsigned long commSize = toUnsigned(fields[3]);
        const unsigned long msgSize = toUnsigned(fields[4]);
        const double cost = toNumber(fields[6]);
        // With timing, fields 7, 9 and 10 give min, max and total.
        const STiming timing = timed ? timingAt(fields, 7) : STiming();
        saveCollOperation(function, context, commSize, msgSize, calls, cost, type, timing);
        return;
    }
    // Any other bit mix saves nothing.
    default:
        return;
    }
}

unsigned long NativeBaseParser::parseCollectivesByContext()
{
    static const Expression contextOpen(
        R"(^\s*Context\s*(\d+):\s*size\s*=\s*(\d+)\s*state\s*=\s*(\w+)\s*kind\s*=\s*(\w+).*)",
        scan::scanContextOpen);
    static const boost::regex reContextEnd(R"(^\s*Context\s*(\d+):\s*end.*)");
    static const Expression contextRow(
        R"(^\s*(\d+)\s+(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)",
        RowShape{false, 2, 5});

    // No context is open until a "Context N: size" line arrives.
    unsigned long context = s_InvalidRankId;
    unsigned long size = 0;
    std::string function;
    // Unlike parseRank, any non-blank line resets this count, so only two consecutive blank lines
    // end the section.
    unsigned long emptyLines = 0;
    Fields fields;
    while (readLine()) {
        if (isEmptyLine()) {
            if (++emptyLines == 2) {
                return 2;
            }
            continue;
        }
        emptyLines = 0;
        if (matchesFunctionName(function)) {
            continue;
        }
        if (matches(contextOpen, fields)) {
            context = toUnsigned(fields[0]);
            size = toUnsigned(fields[1]);
            function.clear();
            // fields[3] is the kind; the state in fields[2] is not passed on.
            initContext(context, size, std::string(fields[3]));
        } else if (matchesContextEnd(reContextEnd)) {
            // Closes the context tracked here, not the number written on the end line.
            finalizeContext(context);
            context = s_InvalidRankId;
            size = 0;
            function.clear();
        } else if (context != s_InvalidRankId && !function.empty() && matches(contextRow, fields)) {
            // Fields: 1 message size, 2 calls, then 3 to 6 timing, of which 3, 5 and 6 give min,
            // max and total.
            const unsigned long calls = toCount(fields[2]);
            if (calls == 0) {
                continue;
            }
            const unsigned long msgSize = toUnsigned(fields[1]);
            const STiming timing = timingAt(fields, 3);
            // The total time doubles as the cost of the operation.
            saveCollOperation(function, context, size, msgSize, calls, timing.total,
                              static_cast<EOpType>(eColl | eTiming | eByContext), timing);
        }
    }
    return 0;
}

// Default hooks accept and ignore everything, so a derived class overrides only what it keeps.
bool NativeBaseParser::initRank(unsigned long, unsigned long, const std::string&, double)
{
    return true;
}

bool NativeBaseParser::finalizeRank(unsigned long)
{
    return true;
}

void NativeBaseParser::initContext(unsigned long, unsigned long, const std::string&) {}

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
