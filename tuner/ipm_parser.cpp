#include "tuner/ipm_parser.h"

#include <boost/regex.hpp>

#include "stats/checked_number.h"

namespace stats {
namespace ipm {

namespace {

const boost::regex& headerExpression()
{
    static const boost::regex expression(R"(^[#][\s]*\[time\][\s]*\[calls\][\s]*<\%mpi>[\s]*<\%wall>[\s]*)");
    return expression;
}

// The brackets run from "+" to "e": they let letters and signs through, which
// the conversions then refuse.
const boost::regex& rowExpression()
{
    static const boost::regex expression(
        R"(^\s*#\s*(MPI_[[:alpha:]_]+)\s*([+-eE\d\.]+)\s*([+-eE\d\.]+)\s*([+-eE\d\.]+)\s*([+-eE\d\.]+).*)");
    return expression;
}

Storage::FuncInfo toFuncInfo(const boost::smatch& row)
{
    Storage::FuncInfo info;
    info.time = toNumber(row[2].str());
    info.calls = toCount(row[3].str());
    info.mpiPercent = toNumber(row[4].str());
    info.wallPercent = toNumber(row[5].str());
    return info;
}

} // namespace

Parser::Parser(const boost::filesystem::path& file)
    : BaseParser(file, true)
{
}

bool Parser::readLine(std::string& line)
{
    const bool read = static_cast<bool>(std::getline(stream, line));
    progressUpdate();
    return read;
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
    boost::smatch row;
    while (readLine(line)) {
        if (!boost::regex_match(line, row, rowExpression()))
            return true;
        const std::string name = row[1].str();
        const Storage::FuncInfo info = toFuncInfo(row);
        if (name == "MPI_TOTAL")
            storage.total = info;
        else
            storage.funcs[name] = info;
    }
    return false;
}

} // namespace ipm
} // namespace stats
