#pragma once
// Scratch files and directories of the tests, removed when they go out of
// scope, and whole-file reads.
#include <boost/filesystem/path.hpp>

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

}  // namespace testsupport
