#include "tuner/ipm_parser.h"

#include <string_view>

#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include "helpers/text_classes.h"
#include "stats/checked_number.h"
#include "stats/malformed_file.h"

namespace stats {
namespace ipm {

namespace {

using helpers::text::isSpace;

const boost::regex& headerExpression()
{
    static const boost::regex expression(R"(^[#][\s]*\[time\][\s]*\[calls\][\s]*<\%mpi>[\s]*<\%wall>[\s]*)");
    return expression;
}

const char rowMark = '#';
constexpr std::string_view functionPrefix = "MPI_";

// The text after the leading "#" and the white space around it; false when
// the line does not begin with "#" (after white space).
bool afterRowMark(std::string_view line, std::string_view& text)
{
    std::size_t at = 0;
    while (at < line.size() && isSpace(line[at]))
        ++at;
    if (at == line.size() || line[at] != rowMark)
        return false;
    ++at;
    while (at < line.size() && isSpace(line[at]))
        ++at;
    text = line.substr(at);
    return true;
}

bool beginsAsRow(std::string_view text)
{
    return text.substr(0, functionPrefix.size()) == functionPrefix;
}

// Whether the text after the row mark is a row or the beginning of one: cut
// by the end of the file, such a line may have been a row. A banner line
// ("####...") or a comment line is none.
bool mayBeginARow(std::string_view text)
{
    return beginsAsRow(text) || functionPrefix.substr(0, text.size()) == text;
}

bool isFunctionName(std::string_view word)
{
    if (word.size() == functionPrefix.size() || !beginsAsRow(word))
        return false;
    for (const char c : word.substr(functionPrefix.size())) {
        if (!helpers::text::isWordChar(c))
            return false;
    }
    return true;
}

// The function name and the four number fields of a row, each a whole word;
// false when the text holds no such row or a field is no usable number.
bool readRow(std::string_view row, std::string& name, Storage::FuncInfo& info)
{
    helpers::text::Words words(row);
    const std::string_view function = words.next();
    std::string_view fields[4];
    for (std::string_view& field : fields)
        field = words.next();
    if (!isFunctionName(function) || fields[3].empty())
        return false;
    try {
        info.time = toNumber(fields[0]);
        info.calls = toCount(fields[1]);
        info.mpiPercent = toNumber(fields[2]);
        info.wallPercent = toNumber(fields[3]);
    } catch (const boost::bad_lexical_cast&) {
        return false;
    }
    name = function;
    return true;
}

} // namespace

Parser::Parser(const boost::filesystem::path& file)
    : BaseParser(file, true)
    , lines(stream, s_MaxLineLength)
{
}

bool Parser::readLine(std::string& line)
{
    const helpers::LineReader::Outcome outcome = lines.next(line);
    progressUpdate();
    if (outcome == helpers::LineReader::Outcome::tooLong)
        throw LineTooLong(path.string(), lines.number(), s_MaxLineLength);
    // Not the end of the file: the rows after it would be lost unseen.
    if (outcome == helpers::LineReader::Outcome::unreadable)
        throw MalformedLine(path.string(), lines.number(), "cannot read the file");
    return outcome == helpers::LineReader::Outcome::line;
}

bool Parser::parse(Collection& collection)
{
    progressStart();
    collection.types.insert(eIpm);
    std::string line;
    bool haveLine = readLine(line);
    while (haveLine) {
        if (boost::regex_match(line, headerExpression()))
            haveLine = parseSection(collection.ipm, line);
        else
            haveLine = readLine(line);
    }
    progressEnd();
    return !collection.ipm.funcs.empty();
}

bool Parser::parseSection(Storage& storage, std::string& line)
{
    while (readLine(line)) {
        std::string_view text;
        if (!afterRowMark(line, text))
            return true;
        // The file was cut inside what may have been a row, and the rows
        // after it are lost.
        if (!lines.ended() && mayBeginARow(text))
            throw MalformedLine(path.string(), lines.number(),
                                "the file ends inside the line " + helpers::quotedExcerpt(line));
        if (!beginsAsRow(text))
            return true;
        storeRow(storage, text, line);
    }
    return false;
}

void Parser::storeRow(Storage& storage, std::string_view row, const std::string& line)
{
    std::string name;
    Storage::FuncInfo info;
    if (!readRow(row, name, info))
        throw MalformedLine(path.string(), lines.number(),
                            "a row is a function name and four numbers (time, calls, %mpi, %wall): " +
                                helpers::quotedExcerpt(line));
    if (name == "MPI_TOTAL")
        storage.total = info;
    else
        storage.funcs[name] = info;
}

} // namespace ipm
} // namespace stats
