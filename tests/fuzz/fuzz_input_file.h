// The file through which a fuzz target hands its input to a statistics
// reader, which reads files only, and the run of a reader on it.
#pragma once

#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>

#include "stats/collection.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

namespace fuzzing {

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

// Reads the fuzzer's input with a reader of type `Parser` into `collection`.
// The reader's error of type `Malformed` (by default a malformed number
// field) is an expected outcome: the reader's result, or nothing when such an
// error ended the reading.
template <class Parser, class Malformed = boost::bad_lexical_cast>
std::optional<bool> parseInput(const std::uint8_t* data, std::size_t size, stats::Collection& collection)
{
    static InputFile input("orvane_fuzz_");
    Parser parser(input.write(data, size));
    try {
        return parser.parse(collection);
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

} // namespace fuzzing
