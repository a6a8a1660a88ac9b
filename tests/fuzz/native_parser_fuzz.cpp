// Feeds arbitrary text to the native statistics reader and dumps what it
// stored. A malformed field is an expected outcome; anything else escaping
// the reader, a sanitizer report or a hang is a fault.
#include "stats/native_parser.h"

#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

// One input file per fuzzing process, removed when the process ends.
class InputFile {
public:
    InputFile()
        : path_(boost::filesystem::temp_directory_path() /
                ("orvane_native_fuzz_" + std::to_string(getpid()) + ".txt"))
    {
    }
    ~InputFile()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove(path_, ignored);
    }

    const boost::filesystem::path& write(const std::uint8_t* data, std::size_t size)
    {
        std::ofstream out(path_.string(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path_;
    }

private:
    boost::filesystem::path path_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static InputFile input;
    const boost::filesystem::path& path = input.write(data, size);

    stats::Collection collection;
    stats::native::Parser parser(path);
    try {
        parser.parse(collection);
    } catch (const boost::bad_lexical_cast&) {
        // A malformed field: the ranks finalised before it stay.
    }
    std::ostringstream dump;
    collection.native.dump(dump);
    return 0;
}
