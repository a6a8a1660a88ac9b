#pragma once
// A stream buffer that serves the start of a text and then fails as a file's
// buffer does on a read error (an I/O error, a folder): its underflow throws,
// and the stream reading through it takes the badbit. And a reader that
// reads through such a buffer.
#include <cstddef>
#include <ios>
#include <streambuf>
#include <string>

#include <boost/filesystem/path.hpp>

namespace testsupport {

class FailingBuffer : public std::streambuf {
public:
    // Serves the first `count` bytes of `text`, then fails.
    FailingBuffer(const std::string& text, std::size_t count)
        : text_(text.substr(0, count))
    {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

protected:
    int_type underflow() override { throw std::ios_base::failure("error reading the file"); }

private:
    std::string text_;
};

// A statistics reader (a stats::BaseParser) of `path` whose stream reads
// through `buffer` instead of the file.
template <class Reader>
class ReadingThrough : public Reader {
public:
    ReadingThrough(const boost::filesystem::path& path, std::streambuf& buffer)
        : Reader(path)
    {
        this->stream.std::ios::rdbuf(&buffer);
    }
};

} // namespace testsupport
