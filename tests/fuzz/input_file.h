#pragma once
// The file through which a fuzz target hands its input to a reader of files.
#include <boost/filesystem.hpp>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fuzzsupport {

// One input file per fuzzing process, removed when the process ends.
class InputFile {
public:
    explicit InputFile(const std::string& prefix)
        : path_(boost::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()) + ".txt"))
    {
    }
    ~InputFile()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove(path_, ignored);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const boost::filesystem::path& write(const std::uint8_t* data, std::size_t size)
    {
        std::ofstream out(path_.string(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path_;
    }

private:
    boost::filesystem::path path_;
};

} // namespace fuzzsupport
