// The file a fuzz target hands its input to a statistics reader through: one
// per fuzzing process, rewritten for every input and removed when the process
// ends.
#pragma once

#include <boost/filesystem.hpp>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include <unistd.h>

class FuzzInputFile {
public:
    explicit FuzzInputFile(const std::string& prefix)
        : path_(boost::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()) + ".txt"))
    {
    }
    ~FuzzInputFile()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove(path_, ignored);
    }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    const boost::filesystem::path& write(const std::uint8_t* data, std::size_t size)
    {
        std::ofstream out(path_.string(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path_;
    }

private:
    boost::filesystem::path path_;
};
