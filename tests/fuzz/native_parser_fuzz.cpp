// Feeds arbitrary text to the native statistics reader and dumps what it
// stored. A malformed field is an expected outcome (the ranks finalised
// before it stay); anything else escaping the reader, a sanitizer report or a
// hang is a fault.
#include "stats/native_parser.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "tests/fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    stats::Collection collection;
    fuzzing::parseInput<stats::native::Parser>(data, size, collection);
    std::ostringstream dump;
    collection.native.dump(dump);
    return 0;
}
