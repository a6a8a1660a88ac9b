/*
 * Builds the messages of the statistics-file errors: each opens with one prefix naming the file
 * and the line, then gives its reason. MalformedNumber keeps the cause's source and target types
 * and stores the composed text that its what() returns.
 */
#include "stats/malformed_file.h"

namespace stats {

namespace {

std::string malformedFile(const std::string& path, unsigned long line)
{
    return "Error: malformed statistics file " + path + ", line " + std::to_string(line) + ": ";
}

} // namespace

MalformedNumber::MalformedNumber(const boost::bad_lexical_cast& cause, const std::string& path, unsigned long line)
    : boost::bad_lexical_cast(cause.source_type(), cause.target_type())
    , text_(malformedFile(path, line) + cause.what())
{
}

MalformedLine::MalformedLine(const std::string& path, unsigned long line, const std::string& reason)
    : std::runtime_error(malformedFile(path, line) + reason)
{
}

LineTooLong::LineTooLong(const std::string& path, unsigned long line, std::size_t limit)
    : MalformedLine(path, line, "longer than " + std::to_string(limit) + " bytes")
{
}

} // namespace stats
