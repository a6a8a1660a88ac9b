// Reader of the IPM-style statistics text that the MPI library writes when
// its statistics kind is "ipm".
#pragma once

#include <string>
#include <string_view>

#include "helpers/line_reader.h"
#include "stats/base_parser.h"

namespace stats {
namespace ipm {

// Reads every section of the text: a header line
//     # [time] [calls] <%mpi> <%wall>
// followed by one row per MPI function,
//     # MPI_<Name> <time> <calls> <%mpi> <%wall> ...
// into the collection's IPM storage ("MPI_TOTAL" into its `total`). The name
// holds letters, digits and underscores; each field is one whole word between
// white space, a decimal number (calls is kept as a whole number, its
// fraction dropped), and words after the fourth are not read.
class Parser : public BaseParser {
public:
    explicit Parser(const boost::filesystem::path& file);

    // Marks eIpm present, then reads the file. True when at least one function
    // row was stored. A damaged row throws MalformedLine, which names the file
    // and the line: a line of a section that begins as a row ("#", then
    // "MPI_") but is not one, or a line of a section that the file ends in
    // before its line end where it is a row or could still become one ("#",
    // then "MPI_" or a beginning of it: a file cut short). A line
    // longer than s_MaxLineLength throws LineTooLong. A read that fails, at
    // the first line (a folder) or part-way, throws MalformedLine "cannot
    // read the file" naming the line it failed in. The rows stored before
    // stay. A file that does not open reads as an empty one.
    bool parse(Collection& collection) override;

    // Stores the rows that follow a header. Returns true when it stopped at a
    // line that is not a row, left in `line` for the caller to examine (it may
    // be the next header), false at the end of the file.
    bool parseSection(Storage& storage, std::string& line);

private:
    bool readLine(std::string& line);
    // Stores the row whose text after the "#" is `row`; `line` is the whole
    // line, for the error.
    void storeRow(Storage& storage, std::string_view row, const std::string& line);

    helpers::LineReader lines;
};

} // namespace ipm
} // namespace stats
