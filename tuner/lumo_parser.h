// Reader of a structured-trace text: communicator definitions (COMDEF),
// collective operations (GLOBALOP), the process count (NCPUS) and process
// groups (DEFGROUP) go into the collection's trace storage; every other line
// is skipped.
#pragma once

#include <cstddef>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/regex.hpp>

#include "stats/base_parser.h"
#include "stats/collection.h"
#include "stats/lumo_storage.h"

namespace stats {
namespace lumo {

class Parser : public BaseParser {
public:
    // Opens the trace file for reading.
    explicit Parser(const boost::filesystem::path& path);
    ~Parser() override;

    // Marks the trace kind present and reads the file line by line. A line
    // counts only when one expression matches it whole. Returns false, with
    // one line on standard error, for a file that did not open, a file that
    // fails to read (a folder), at the first line longer than
    // s_MaxLineLength and at the first line whose record cannot be built;
    // the line's error names the file and the line and quotes at most the
    // line's start. What earlier lines stored stays. An exception of the
    // progress callbacks reaches the caller.
    bool parse(Collection& collection) override;

    // Records built from the captures of a matched line; they throw for a
    // number out of range or an empty descriptor token.
    static Storage::Communicator parseCommunicator(const boost::smatch& match);
    static Storage::GlobOp parseGlobOp(const boost::smatch& match);
    static Storage::DefGroup parseDefGroup(const boost::smatch& match);

    // The longest line read, in bytes without its line end. A group line
    // lists every process of the job, so a trace's lines may be far longer
    // than those of other statistics.
    static const std::size_t s_MaxLineLength = std::size_t(1) << 26;

    static const boost::regex _re_comm;
    static const boost::regex _re_ncpus;
    static const boost::regex _re_def_group;
    static const boost::regex _re_glob_op;

private:
    // Stores the record of one line; false when anything about it failed.
    static bool parseLine(const std::string& line, Storage& storage);
};

} // namespace lumo
} // namespace stats
