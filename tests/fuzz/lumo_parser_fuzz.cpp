// Feeds arbitrary text to the structured-trace reader, then walks what it
// stored the way the replay does. A parse error (the reader catches every
// one) is an expected outcome; an exception escaping the reader, a sanitizer
// report or a hang is a fault.
#include "tests/fuzz/fuzz_input_file.h"
#include "tuner/lumo_parser.h"
#include "tuner/trace_replayer.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>

namespace {

// Process counts the walk goes through; a corrupt count may be in the billions.
constexpr unsigned long kMaxProcesses = 4096;

void walk(const stats::lumo::Storage& storage)
{
    std::ostringstream out;
    for (const auto& entry : storage.comms)
        stats::lumo::dumpCommunicator(entry.second, out);
    for (const stats::lumo::Storage::GlobOp& op : storage.globOps)
        out << op._on.toString();
    const unsigned long processes = countProcesses(storage);
    for (unsigned long process = 0; process < processes && process < kMaxProcesses; ++process)
        out << findGroupOfProcess(process, storage);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzing::InputFile input("orvane_lumo_fuzz_");
    static const bool quiet = [] {
        // Every parse error writes a line: keep the fuzzer's output readable.
        std::cerr.setstate(std::ios::badbit);
        return true;
    }();
    (void)quiet;
    const boost::filesystem::path& path = input.write(data, size);

    stats::Collection collection;
    stats::lumo::Parser parser(path);
    parser.parse(collection);
    walk(collection.lumo);
    return 0;
}
