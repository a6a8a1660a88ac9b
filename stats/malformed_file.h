// Errors that end the reading of a statistics file, each named by the file
// and the line before its reason.
#pragma once

#include <boost/lexical_cast.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace stats {

// A malformed number: a bad lexical cast whose text names the file and the
// line before the cast's own text.
class MalformedNumber : public boost::bad_lexical_cast {
public:
    MalformedNumber(const boost::bad_lexical_cast& cause, const std::string& path, unsigned long line);
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// A line that ends the read.
class MalformedLine : public std::runtime_error {
public:
    MalformedLine(const std::string& path, unsigned long line, const std::string& reason);
};

// A line longer than `limit` bytes (a device or a binary file read by
// mistake): the read ends there instead of holding the whole line in memory.
class LineTooLong : public MalformedLine {
public:
    LineTooLong(const std::string& path, unsigned long line, std::size_t limit);
};

} // namespace stats
