#pragma once
// Readers of the latency matrix file that meshgauge writes: a decimal count
// N, then N x N decimal values separated by white space, row by row.
#include <boost/filesystem/path.hpp>
#include <boost/multi_array.hpp>

// Replaces the size and contents of `matrix` with the file's matrix.
//
// The matrix is N x N with N the file's count and holds the values read in
// row order; entries after the first one that cannot be read stay 0.0. A
// value that is not plain text of a finite number of at least 0 (NaN,
// infinity, a negative value, any other text) stops the reading as bad text
// does. Numbers are read in the C locale whatever the process's locale.
//
// The matrix is 0 x 0 when the file cannot be opened, holds no count, a
// count of 0 or less, or a count whose N x N values cannot fit in the file
// (each value takes at least two characters): a bad count never allocates.
//
// Returns true only when N > 0 and all N x N values were read; values after
// them are ignored.
bool readTopGraph(const char* path, boost::multi_array<double, 2>& matrix);
bool readTopGraph(const boost::filesystem::path& path, boost::multi_array<double, 2>& matrix);

// The same reader under a second name, for a matrix of transfer volumes.
bool readAppGraph(const char* path, boost::multi_array<double, 2>& matrix);
bool readAppGraph(const boost::filesystem::path& path, boost::multi_array<double, 2>& matrix);
