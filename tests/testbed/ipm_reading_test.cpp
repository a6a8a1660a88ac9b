// The tuner's IPM reader on the files that the sample applications write:
// every row and the total are read, with the values the text holds.
#include "tests/testbed/mpi_command.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>

#include "tests/support/scratch.h"
#include "tuner/ipm_parser.h"

namespace {

using Row = std::tuple<double, unsigned long, double, double>;

// The rows of the text, read word by word: "# MPI_<name> time calls %mpi %wall".
std::map<std::string, Row> rowsOfText(const boost::filesystem::path& path)
{
    // Rows are keyed by function name, so a name repeated in the text keeps only its last row; the
    // "MPI_TOTAL" line lands here too and the test splits it off afterwards.
    std::map<std::string, Row> rows;
    for (const std::string& line : testsupport::readLines(path)) {
        std::istringstream in(line);
        std::string hash, name;
        double time, calls, mpi, wall;
        // A line counts only when all six words parse and the second starts with "MPI_", so header
        // lines are skipped; calls is read as a double, so a count written with a decimal point or
        // exponent still parses before it is narrowed.
        if (in >> hash >> name >> time >> calls >> mpi >> wall && name.rfind("MPI_", 0) == 0)
            rows[name] = Row(time, static_cast<unsigned long>(calls), mpi, wall);
    }
    return rows;
}

// Fields go in the same order as rowsOfText builds them (time, calls, %mpi, %wall), so the two
// maps can be compared with ==.
Row rowOf(const stats::ipm::Storage::FuncInfo& info)
{
    return Row(info.time, info.calls, info.mpiPercent, info.wallPercent);
}

class IpmReading : public ::testing::TestWithParam<testbed::SampleApp> {};

TEST_P(IpmReading, ReadsEveryRowAndTheTotal)
{
    const testsupport::ScratchDir dir("ipm-reading");
    const testbed::SampleApp app = GetParam();
    const auto run = testbed::runMpi(testbed::mpiCommand(4, app.program, app.args),
                                     {{"KMQ_STATS", "ipm"}, {"KMQ_STATS_FILE", "ipm.txt"}}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;

    std::map<std::string, Row> expected = rowsOfText(dir / "ipm.txt");
    ASSERT_EQ(expected.count("MPI_TOTAL"), 1u);
    const Row total = expected["MPI_TOTAL"];
    // The parser's funcs map is compared against this map, so it must hold the function rows
    // alone, without the total.
    expected.erase("MPI_TOTAL");
    // Demands at least two function rows, so a text holding only the total, or a single function,
    // fails here rather than passing a trivial comparison.
    ASSERT_GE(expected.size(), 2u);

    stats::Collection collection;
    stats::ipm::Parser parser(dir / "ipm.txt");
    ASSERT_TRUE(parser.parse(collection));
    std::map<std::string, Row> read;
    for (const auto& function : collection.ipm.funcs)
        read[function.first] = rowOf(function.second);
    // The doubles are compared exactly, so the parser must read each word to the same value as
    // stream extraction does.
    EXPECT_EQ(read, expected);
    EXPECT_EQ(rowOf(collection.ipm.total), total);
}

INSTANTIATE_TEST_SUITE_P(SampleApps, IpmReading, ::testing::Values(testbed::kSolver, testbed::kPipeline),
                         [](const ::testing::TestParamInfo<testbed::SampleApp>& info) {
                             // The program name becomes the test's suffix, for example
                             // "sample_solver".
                             return std::string(info.param.program);
                         });

} // namespace
