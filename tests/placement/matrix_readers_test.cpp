// The two readers of the latency matrix file, on well-formed and damaged files.
#include "placement/matrix_readers.h"

#include "tests/support/program_run.h"
#include "tests/support/scoped.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <vector>

// glibc's newlocale does not free its copy of LOCPATH: not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer reads its suppressions from the string this function returns, one rule per
    // line.
    return "leak:__newlocale\nleak:argz_add_sep\n";
}

namespace {

using Matrix = boost::multi_array<double, 2>;
using Rows = std::vector<std::vector<double>>;
using Reader = bool (*)(const boost::filesystem::path&, Matrix&);

// Pairs a reader with the name used both in failure messages and in the instantiated test names.
struct NamedReader {
    const char* name;
    Reader read;
};

// GoogleTest calls PrintTo to show a parameter, so failures name the reader instead of dumping its
// bytes.
void PrintTo(const NamedReader& reader, std::ostream* out)
{
    *out << reader.name;
}

// Copies the matrix into nested vectors, which EXPECT_EQ can compare and print.
Rows rowsOf(const Matrix& matrix)
{
    Rows rows;
    for (const auto& row : matrix)
        rows.emplace_back(row.begin(), row.end());
    return rows;
}

// content is written to a file, complete is the reader's expected return value, and rows are the
// expected contents afterwards.
struct ReadCase {
    const char* name;
    std::string content;
    bool complete;
    Rows rows;
};

// Damaged values keep what was read before them and leave the rest zero: "short file" fills 1, 2,
// 3 and leaves the last cell 0. A bad count empties the matrix instead. Count 3 with seven values
// expects an empty matrix, while count 2 with three values expects partial rows.
const std::vector<ReadCase> readCases = {
    {"one host as meshgauge writes it", "1\n0.0 \n", true, {{0.0}}},
    {"full matrix", "2\n0.0 12.5 \n13.0 0.0 \n", true, {{0.0, 12.5}, {13.0, 0.0}}},
    {"CRLF line ends", "2\r\n0.0 1.5 \r\n2.5 0.0 \r\n", true, {{0.0, 1.5}, {2.5, 0.0}}},
    {"values after the matrix are ignored", "2\n1 2 3 4 5 6\n", true, {{1, 2}, {3, 4}}},
    {"exponent notation", "1\n1e2\n", true, {{100.0}}},
    {"short file", "2\n1.0 2.0 3.0\n", false, {{1.0, 2.0}, {3.0, 0.0}}},
    {"text stops the reading", "2\n1.0 x 3.0 4.0\n", false, {{1.0, 0.0}, {0.0, 0.0}}},
    {"decimal comma is not a decimal point", "2\n1,5 2 3 4\n", false, {{1.0, 0.0}, {0.0, 0.0}}},
    {"nan stops the reading", "2\n1.0 nan 3.0 4.0\n", false, {{1.0, 0.0}, {0.0, 0.0}}},
    {"infinity stops the reading", "2\n1.0 2.0 inf 4.0\n", false, {{1.0, 2.0}, {0.0, 0.0}}},
    {"overflowing value stops the reading", "2\n1.0 2.0 1e999 4.0\n", false, {{1.0, 2.0}, {0.0, 0.0}}},
    {"negative value stops the reading", "2\n1.0 2.0 3.0 -1\n", false, {{1.0, 2.0}, {3.0, 0.0}}},
    {"empty file", "", false, {}},
    {"no count", "abc\n", false, {}},
    {"count 0", "0\n", false, {}},
    {"negative count", "-3\n1 2 3 4 5 6 7 8 9\n", false, {}},
    {"count beyond int", "4294967298\n0 0 0 0\n", false, {}},
    {"count beyond long long", "99999999999999999999999\n0\n", false, {}},
    {"count whose values cannot fit in the file", "100000\n0.0 0.0 0.0 \n", false, {}},
    {"count just too big for the file", "3\n0 0 0 0 0 0 0\n", false, {}},
};

// The same tests run once for each reader.
class MatrixReaders : public ::testing::TestWithParam<NamedReader> {};

TEST_P(MatrixReaders, ReadTheTableOfFiles)
{
    const Reader read = GetParam().read;
    for (const auto& c : readCases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchFile file(c.content);
        // The matrix starts at 3x3, so every case also checks that the reader reshapes it rather
        // than leaving the old size.
        Matrix matrix(boost::extents[3][3]);
        EXPECT_EQ(read(file.path(), matrix), c.complete);
        EXPECT_EQ(rowsOf(matrix), c.rows);
        // The element count must be the square of the expected row count, for example 4 for a 2x2
        // read and 0 for any rejected count.
        EXPECT_EQ(matrix.num_elements(), c.rows.size() * c.rows.size());
    }
}

TEST_P(MatrixReaders, MissingFileOrDirectoryGivesAnEmptyMatrix)
{
    const Reader read = GetParam().read;
    testsupport::ScratchDir dir;
    // A path that does not exist and a path that is a directory must both fail and empty the
    // matrix.
    for (const auto& path : {dir / "missing.txt", dir.path()}) {
        SCOPED_TRACE(path.string());
        Matrix matrix(boost::extents[2][2]);
        EXPECT_FALSE(read(path, matrix));
        EXPECT_EQ(matrix.num_elements(), 0u);
    }
}

// The lambda turns each parameter's name into the test-name suffix, for example
// ReadTheTableOfFiles/readTopGraph.
INSTANTIATE_TEST_SUITE_P(BothNames, MatrixReaders,
                         ::testing::Values(NamedReader{"readTopGraph", readTopGraph},
                                           NamedReader{"readAppGraph", readAppGraph}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MatrixReaders, CharacterPathOverloadsReadTheSameFile)
{
    testsupport::ScratchFile file("2\n0.0 1.5 \n2.5 0.0 \n");
    // The static_cast picks the const char* overload out of each overloaded name.
    for (auto read : {static_cast<bool (*)(const char*, Matrix&)>(readTopGraph),
                      static_cast<bool (*)(const char*, Matrix&)>(readAppGraph)}) {
        Matrix matrix;
        EXPECT_TRUE(read(file.path().c_str(), matrix));
        EXPECT_EQ(rowsOf(matrix), (Rows{{0.0, 1.5}, {2.5, 0.0}}));
        // A null path must return false and leave an empty matrix, even right after a successful
        // read into the same matrix.
        EXPECT_FALSE(read(nullptr, matrix));
        EXPECT_EQ(matrix.num_elements(), 0u);
    }
}

// A process whose locale writes numbers with a decimal comma still reads the
// file meshgauge writes with a decimal point. The locale is compiled into a
// scratch directory, found through LOCPATH.
TEST(MatrixReaders, ReadNumbersInTheCLocaleWhateverTheProcessLocale)
{
    testsupport::ScratchDir dir;
    // localedef compiles a German UTF-8 locale into the scratch directory, so the test does not
    // depend on the locales installed on the machine.
    const auto built = testsupport::runProgram(
        {"localedef", "-i", "de_DE", "-f", "UTF-8", (dir / "de_DE.UTF-8").string()});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    // LOCPATH makes std::locale look for locales in the scratch directory while the guard lives.
    testsupport::ScopedEnv locpath({{"LOCPATH", dir.path().string()}});

    // std::locale::global also sets the C locale when the locale has a name, which is why
    // localeconv below reports the comma.
    const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    // If the comma were not in effect, the reads below would prove nothing about locale
    // independence.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    testsupport::ScratchFile file("2\n0.0 1.5 \n2.5 0.0 \n");
    Matrix top;
    Matrix app;
    const bool topRead = readTopGraph(file.path(), top);
    const bool appRead = readAppGraph(file.path(), app);
    // The previous locale is restored straight after the reads, so nothing after them runs under
    // the German locale.
    std::locale::global(previous);

    EXPECT_TRUE(topRead);
    EXPECT_TRUE(appRead);
    EXPECT_EQ(rowsOf(top), (Rows{{0.0, 1.5}, {2.5, 0.0}}));
    EXPECT_EQ(rowsOf(app), rowsOf(top));
}

}  // namespace
