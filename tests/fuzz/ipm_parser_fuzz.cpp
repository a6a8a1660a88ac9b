// Feeds arbitrary text to the IPM statistics reader. A damaged row, named by
// file and line, is an expected outcome; anything else escaping the reader, a
// result that disagrees with what was stored, a value that is not finite, a
// sanitizer report or a hang is a fault.
#include "tuner/ipm_parser.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "stats/malformed_file.h"
#include "tests/fuzz/fuzz_input_file.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkFinite(const stats::ipm::Storage::FuncInfo& info)
{
    check(std::isfinite(info.time) && std::isfinite(info.mpiPercent) && std::isfinite(info.wallPercent));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    stats::Collection collection;
    const std::optional<bool> read = fuzzing::parseInput<stats::ipm::Parser, stats::MalformedLine>(data, size, collection);
    // Without a damaged row (which keeps the rows before it), the result
    // tells whether a function row was stored.
    check(!read || *read == !collection.ipm.funcs.empty());
    check(collection.types.count(stats::eIpm) == 1);
    checkFinite(collection.ipm.total);
    for (const auto& function : collection.ipm.funcs)
        checkFinite(function.second);
    return 0;
}
