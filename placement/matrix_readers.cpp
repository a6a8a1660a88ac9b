/*
 * Reads a count and then count x count values into a multi_array. Every public reader forwards to
 * one parser, which checks the count against the file's size before it allocates anything.
 */
#include "placement/matrix_readers.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <locale>

namespace {

// The largest count whose N x N values, two characters each at least, fit
// in a file of `size` bytes.
bool countFits(long long count, unsigned long long size) {
    const auto n = static_cast<unsigned long long>(count);
    // Written as n <= size / 2 / n so that n * n is never formed. For a 100-byte file, 50 / 7 = 7
    // lets N = 7 through, while 50 / 8 = 6 stops N = 8.
    return n <= size / 2 / n;
}

unsigned long long fileSize(const char* path) {
    boost::system::error_code error;
    const auto size = boost::filesystem::file_size(path, error);
    // A size that cannot be read gives 0, which every count of 1 or more fails.
    return error ? 0 : size;
}

bool readMatrix(const char* path, boost::multi_array<double, 2>& matrix) {
    // Emptied first so that each early return leaves 0 x 0.
    matrix.resize(boost::extents[0][0]);
    if (path == nullptr)
        return false;
    std::ifstream in(path);
    if (!in)
        return false;
    in.imbue(std::locale::classic());

    long long count = 0;
    if (!(in >> count) || count <= 0 || count > std::numeric_limits<int>::max() || !countFits(count, fileSize(path)))
        return false;

    const auto n = static_cast<std::size_t>(count);
    matrix.resize(boost::extents[n][n]);
    std::fill_n(matrix.data(), matrix.num_elements(), 0.0);
    for (std::size_t k = 0; k < n * n; ++k) {
        double value = 0.0;
        if (!(in >> value) || !std::isfinite(value) || value < 0.0)
            return false;
        matrix.data()[k] = value;
    }
    return true;
}

}  // namespace

bool readTopGraph(const char* path, boost::multi_array<double, 2>& matrix) {
    return readMatrix(path, matrix);
}

bool readTopGraph(const boost::filesystem::path& path, boost::multi_array<double, 2>& matrix) {
    return readTopGraph(path.c_str(), matrix);
}

bool readAppGraph(const char* path, boost::multi_array<double, 2>& matrix) {
    return readMatrix(path, matrix);
}

bool readAppGraph(const boost::filesystem::path& path, boost::multi_array<double, 2>& matrix) {
    return readAppGraph(path.c_str(), matrix);
}
