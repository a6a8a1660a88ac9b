#pragma once
// Scratch files and directories of the tests, removed when they go out of
// scope, whole-file reads, and counts in what was read.
#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// A new, empty directory under the system's temporary directory, named after
// `prefix` and a random part. `prefix` may hold characters a shell must quote.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "orvane-test");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const boost::filesystem::path& path() const { return path_; }
    boost::filesystem::path operator/(const boost::filesystem::path& name) const { return path_ / name; }

private:
    boost::filesystem::path path_;
};

// A file with the given content under the system's temporary directory.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& content);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const boost::filesystem::path& path() const { return path_; }

private:
    boost::filesystem::path path_;
};

// The whole file, byte for byte; empty when it cannot be read.
std::string readFile(const boost::filesystem::path& path);

// The lines of a file, without their line ends.
std::vector<std::string> readLines(const boost::filesystem::path& path);

// How often `part` occurs in `text`, occurrences not overlapping; 0 for an
// empty `part`.
std::size_t countOf(const std::string& text, const std::string& part);

}  // namespace testsupport
