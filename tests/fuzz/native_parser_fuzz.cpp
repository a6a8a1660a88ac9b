// Feeds arbitrary text to the native statistics reader and dumps what it
// stored. A malformed field is an expected outcome; anything else escaping
// the reader, a sanitizer report or a hang is a fault.
#include "stats/native_parser.h"
#include "tests/fuzz/input_file.h"

#include <boost/lexical_cast.hpp>

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::InputFile input("orvane_native_fuzz_");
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
