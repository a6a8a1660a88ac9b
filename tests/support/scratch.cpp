/*
 * Scratch paths are built from random unique_path patterns under the system temporary directory,
 * created in the constructor and removed in the destructor with errors ignored. Free helpers read
 * a file whole or line by line and count non-overlapping occurrences of a substring.
 */
#include "tests/support/scratch.h"

#include <fstream>
#include <iterator>

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace testsupport {

ScratchDir::ScratchDir(const std::string& prefix)
    : path_(fs::temp_directory_path() / fs::unique_path(prefix + "-%%%%-%%%%-%%%%"))
{
    // create_directories throws on failure, so a ScratchDir that was constructed always has its
    // directory.
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    boost::system::error_code ignored;
    fs::remove_all(path_, ignored);
}

ScratchFile::ScratchFile(const std::string& content)
    : path_(fs::temp_directory_path() / fs::unique_path("orvane-test-%%%%-%%%%-%%%%.txt"))
{
    std::ofstream(path_.string(), std::ios::binary) << content;
}

ScratchFile::~ScratchFile()
{
    boost::system::error_code ignored;
    fs::remove(path_, ignored);
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    // A file of /proc whose process has just gone fails in the middle of the
    // read: what could be read is nothing.
    try {
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

std::vector<std::string> readLines(const fs::path& path)
{
    std::ifstream in(path.string());
    std::vector<std::string> lines;
    // getline drops each '\n'; a last line with no line end is still returned, and an unopenable
    // file yields no lines.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    // An empty part would match at every position without advancing the search.
    if (part.empty())
        return 0;
    std::size_t count = 0;
    // The search resumes past each match, so "aaaa" holds "aa" twice, not three times.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

}  // namespace testsupport
