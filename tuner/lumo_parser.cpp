#include "tuner/lumo_parser.h"

#include <iostream>

#include <boost/lexical_cast.hpp>

#include "helpers/line_reader.h"
#include "stats/malformed_file.h"

namespace stats {
namespace lumo {

// Compiled in this order at program start, Boost's default syntax. After
// COM, one white-space character and then the communicator's name up to its
// parenthesis: "\s+[^\(]+" would say the same, but a line that fails later on
// would be retried at every split of the blanks between the two.
const boost::regex Parser::_re_comm(R"(COMDEF\s+(\d+)\s+(\d+)\s+([\d\:]+)\s+NAME\s+(".*"))");
const boost::regex Parser::_re_ncpus(R"(NCPUS\s+(\d+))");
const boost::regex Parser::_re_def_group(R"(DEFGROUP\s+([^\s]+)\s+NMEMBS\s+(\d+)\s+(.*))");
const boost::regex Parser::_re_glob_op(
    R"(\d+\s+GLOBALOP\s+(MPI_[A-Za-z_]+)\s+ON\s+([\d\:]+)\s+COM\s[^\(]+\((\d+)\)\s+ROOT\s+(\d+)\s+)"
    R"(SENT\s+(-??\d+)\s+RECVD\s+(-??\d+)\s+DURATION\s+\d+)");

namespace {

unsigned long toUnsigned(const boost::ssub_match& capture)
{
    // A leading minus sign is accepted: -n is stored as 2^64 - n.
    return boost::lexical_cast<unsigned long>(capture.str());
}

} // namespace

Parser::Parser(const boost::filesystem::path& path)
    : BaseParser(path, true)
{
}

Parser::~Parser() = default;

bool Parser::parse(Collection& collection)
{
    collection.types.insert(eLumo);
    if (!stream.is_open()) {
        std::cerr << "Error: cannot open the trace file: " << path.string() << std::endl;
        return false;
    }
    progressStart();
    using Outcome = helpers::LineReader::Outcome;
    helpers::LineReader lines(stream, s_MaxLineLength);
    std::string line;
    Outcome outcome;
    while ((outcome = lines.next(line)) == Outcome::line) {
        if (!parseLine(line, collection.lumo)) {
            const std::string reason = "Parsing error in the string : " + helpers::quotedExcerpt(line);
            std::cerr << MalformedLine(path.string(), lines.number(), reason).what() << std::endl;
            return false;
        }
        progressUpdate();
    }
    if (outcome == Outcome::tooLong) {
        std::cerr << LineTooLong(path.string(), lines.number(), s_MaxLineLength).what() << std::endl;
        return false;
    }
    if (outcome == Outcome::unreadable) {
        std::cerr << "Error: cannot read the trace file: " << path.string() << std::endl;
        return false;
    }
    progressEnd();
    return true;
}

bool Parser::parseLine(const std::string& line, Storage& storage)
{
    try {
        boost::smatch match;
        if (boost::regex_match(line, match, _re_comm)) {
            Storage::Communicator communicator = parseCommunicator(match);
            const unsigned long id = communicator._id;
            storage.comms.insert({id, std::move(communicator)});
        } else if (boost::regex_match(line, match, _re_glob_op)) {
            storage.globOps.push_back(parseGlobOp(match));
        } else if (boost::regex_match(line, match, _re_ncpus)) {
            storage.ncpus = toUnsigned(match[1]);
        } else if (boost::regex_match(line, match, _re_def_group)) {
            storage.defGroups.push_back(parseDefGroup(match));
        }
        return true;
    } catch (...) {
        // A number out of range, an empty descriptor token, the regular
        // expression engine giving up on a line, or memory running out.
        return false;
    }
}

Storage::Communicator Parser::parseCommunicator(const boost::smatch& match)
{
    Storage::Communicator communicator;
    communicator._id = toUnsigned(match[1]);
    communicator._rank_num = toUnsigned(match[2]);
    parseDescriptor(communicator._descriptor, match[3].str());
    // The capture holds the enclosing double quotes.
    const std::string quoted = match[4].str();
    communicator._name = quoted.substr(1, quoted.size() - 2);
    return communicator;
}

Storage::GlobOp Parser::parseGlobOp(const boost::smatch& match)
{
    Storage::GlobOp operation;
    operation._name = match[1].str();
    parseDescriptor(operation._on, match[2].str());
    operation._comm = toUnsigned(match[3]);
    operation._root = toUnsigned(match[4]);
    operation._sent = toUnsigned(match[5]);
    operation._recvd = toUnsigned(match[6]);
    return operation;
}

Storage::DefGroup Parser::parseDefGroup(const boost::smatch& match)
{
    return Storage::DefGroup(match[1].str(), toUnsigned(match[2]), match[3].str());
}

} // namespace lumo
} // namespace stats
