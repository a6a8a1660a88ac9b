/*
 * Test helper that writes a string to a uniquely named file in the temporary directory and deletes
 * that file when the object is destroyed; readWholeFile reads a file back byte for byte. Copying
 * is disabled, so no two objects share a path to remove.
 */
#pragma once

#include <boost/filesystem.hpp>

#include <fstream>
#include <string>

// A file with the given content in the temporary directory, removed when the
// object goes out of scope.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& content)
        : path_(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("stats-%%%%-%%%%-%%%%.txt"))
    {
        std::ofstream out(path_.string(), std::ios::binary);
        out << content;
    }
    ~ScratchFile()
    {
        // The error-code overload reports a failed removal here instead of throwing, which a
        // destructor must not do.
        boost::system::error_code ignored;
        boost::filesystem::remove(path_, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const boost::filesystem::path& path() const { return path_; }

private:
    boost::filesystem::path path_;
};

inline std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
