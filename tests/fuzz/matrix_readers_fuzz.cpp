// Feeds arbitrary text to both readers of the latency matrix file. Whatever
// the text, the matrix is square, its size fits the file, its entries are
// finite and not negative, and both readers give the same result.
#include "placement/matrix_readers.h"
#include "tests/fuzz/fuzz_input_file.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzing::InputFile input("orvane_matrix_fuzz_");
    const boost::filesystem::path& path = input.write(data, size);

    boost::multi_array<double, 2> top;
    boost::multi_array<double, 2> app;
    const bool topComplete = readTopGraph(path, top);
    const bool appComplete = readAppGraph(path.c_str(), app);

    const std::size_t n = top.shape()[0];
    check(top.shape()[1] == n);
    check(n * n * 2 <= size);
    check(!topComplete || n > 0);
    for (std::size_t k = 0; k < top.num_elements(); ++k)
        check(std::isfinite(top.data()[k]) && top.data()[k] >= 0.0);

    check(appComplete == topComplete);
    check(app == top);
    return 0;
}
