// Reader of the IPM-style statistics text that the MPI library writes when
// its statistics kind is "ipm".
#pragma once

#include <string>

#include "stats/base_parser.h"

namespace stats {
namespace ipm {

// Reads every section of the text: a header line
//     # [time] [calls] <%mpi> <%wall>
// followed by one row per MPI function,
//     # MPI_<Name> <time> <calls> <%mpi> <%wall> ...
// into the collection's IPM storage ("MPI_TOTAL" into its `total`).
class Parser : public BaseParser {
public:
    explicit Parser(const boost::filesystem::path& file);

    // Marks eIpm present, then reads the file. True when at least one function
    // row was stored. A number field that is not a usable number raises
    // boost::bad_lexical_cast; the rows stored before it stay.
    bool parse(Collection& collection) override;

    // Stores the rows that follow a header. Returns true when it stopped at a
    // line that is not a row, left in `line` for the caller to examine (it may
    // be the next header), false at the end of the file.
    bool parseSection(Storage& storage, std::string& line);

private:
    bool readLine(std::string& line);
};

} // namespace ipm
} // namespace stats
