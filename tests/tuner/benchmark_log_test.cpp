// Reading the benchmark's result tables: the time of a log, the best
// candidate of an operation and the value of a configuration line, from
// hand-made logs.
#include "tuner/benchmark_log.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/tune_operations.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using testsupport::logWithRow;
using testsupport::logWithTime;
using testsupport::makeOperation;

namespace {

constexpr double noTime = std::numeric_limits<double>::max();

TEST(ParseBenchmarkLog, TakesTheLastTimeOfTheFirstResultRow)
{
    struct Case {
        std::string what;
        BenchmarkLog log;
        double time;
    };
    const Case cases[] = {
        {"five numbers", {logWithTime("1.50"), "Bcast"}, 1.5},
        {"first row of two", {{"cmd\n", "  64  100  1.0  2.0  3.25\n", "  128  100  1.0  2.0  0.5\n"}, "Allreduce"}, 3.25},
        {"barrier row of four numbers",
         {{"cmd\n", "  #repetitions  t_min[usec]  t_max[usec]  t_avg[usec]\n", "\t   100   0.50   9.00   4.75\n"},
          "Barrier"},
         4.75},
        {"a row with trailing text is no row", {logWithRow("  64  100  1.0  2.0  3.25 usec\n"), "Bcast"}, noTime},
        {"a row without decimals is no row", {logWithRow("  64  100  1  2  3\n"), "Bcast"}, noTime},
    };
    for (const Case& c : cases) {
        CaptureStderr();
        EXPECT_EQ(parseBenchmarkLog(c.log), c.time) << c.what;
        GetCapturedStderr();
    }
}

// Lines that the row expressions would split in every way before Boost gave
// up on them: no rows, so the first real row decides.
TEST(ParseBenchmarkLog, LinesThatOnlyLookLikeRowsAreNoRows)
{
    struct Case {
        std::string what;
        std::string name;
        std::string line;
    };
    const Case cases[] = {
        {"a line of digits", "Bcast", std::string(200, '1') + "\n"},
        {"digits, then times cut short", "Bcast", std::string(1000, '1') + ".5 1.5 2.5 x\n"},
        {"four whole numbers", "Bcast", std::string(1000, '1') + " 1 1 1.5 1.5 1.5\n"},
        {"tabs before the repetitions", "Barrier", std::string(2000, '\t') + "1\n"},
    };
    for (const Case& c : cases) {
        const std::string row = c.name == "Barrier" ? "  100  1.0  2.0  3.25\n" : "  64  100  1.0  2.0  3.25\n";
        CaptureStderr();
        EXPECT_EQ(parseBenchmarkLog({{"cmd\n", c.line, row}, c.name}), 3.25) << c.what;
        GetCapturedStderr();
    }
}

// A row of one to three whole numbers and two to four times, with or without
// white space between its fields, and a character changed or added now and
// then.
std::string generatedRow(std::mt19937& random)
{
    const std::vector<std::string> separators = {"", " ", "  ", "\t", " \t"};
    const std::vector<std::string> odd = {"1", ".", " ", "\t", "\n", "\r", "x", "-"};
    const auto digits = [&] { return std::to_string(random() % (random() % 2 ? 10 : 1000)); };
    const auto separator = [&] { return separators[random() % separators.size()]; };
    std::string line = random() % 2 ? " " : "";
    for (unsigned numbers = 1 + random() % 3; numbers > 0; --numbers)
        line += digits() + separator();
    for (unsigned times = 2 + random() % 3; times > 0; --times)
        line += digits() + "." + digits() + (times > 1 ? separator() : "");
    line += std::string(random() % 3, '\n');
    if (random() % 2) {
        const std::size_t at = random() % (line.size() + 1);
        line.replace(at, random() % 2, odd[random() % odd.size()]);
    }
    return line;
}

// Near-rows judged by the reader and by the row expressions themselves: the
// same time, or no row for both.
TEST(ParseBenchmarkLog, TakesTheLinesThatTheRowExpressionsMatch)
{
    const std::regex barrierRow(R"(^\t*\s*(\d+)\s*(\d+\.\d+)\s*(\d+\.\d+)\s*(\d+\.\d+)\n*)");
    const std::regex otherRow(R"(^\s*(\d+)\s*(\d+)\s*(\d+\.\d+)\s*(\d+\.\d+)\s*(\d+\.\d+)\n*)");
    std::mt19937 random(20260311);
    std::map<bool, unsigned> rows;  // lines that are rows, by kind
    CaptureStderr();
    for (int round = 0; round < 20000; ++round) {
        const std::string line = generatedRow(random);
        for (const bool barrier : {true, false}) {
            std::smatch match;
            const double expected = std::regex_match(line, match, barrier ? barrierRow : otherRow)
                                        ? std::stod(match[match.size() - 1].str())
                                        : noTime;
            rows[barrier] += expected != noTime;
            const double time = parseBenchmarkLog({{line}, barrier ? "Barrier" : "Bcast"});
            if (time != expected) {
                GetCapturedStderr();
                FAIL() << (barrier ? "Barrier" : "Bcast") << " \"" << line << "\": " << time << " != " << expected;
            }
        }
    }
    GetCapturedStderr();
    // Both kinds of row, and lines of neither, were judged.
    EXPECT_GT(rows[true], 2000u);
    EXPECT_GT(rows[false], 2000u);
    EXPECT_LT(rows[true] + rows[false], 30000u);
}

TEST(ParseBenchmarkLog, ALogWithoutResultRowIsReportedWithEveryLine)
{
    CaptureStderr();
    const double time = parseBenchmarkLog({{"mpiexec.hydra -n 2 KBX-MPI1 Bcast\n", "no table"}, "Bcast"});
    EXPECT_EQ(GetCapturedStderr(),
              "Warning: log parsing error:\nmpiexec.hydra -n 2 KBX-MPI1 Bcast\n\nno table\n\n");
    EXPECT_EQ(time, noTime);
}

TEST(BestCandidate, KeepsTheFastestAndTheSmallerOfEqualTimes)
{
    struct Case {
        std::string what;
        std::map<unsigned long, std::string> times;  // "" for a log without a result row
        unsigned long best;
    };
    const Case cases[] = {
        {"fastest", {{1, "5.00"}, {2, "2.50"}, {3, "4.00"}}, 2},
        {"equal times keep the smaller value", {{1, "5.00"}, {2, "2.50"}, {3, "2.50"}}, 2},
        {"a run without a row never wins", {{1, "5.00"}, {2, ""}, {3, "7.00"}}, 1},
        {"no run gave a time", {{1, ""}, {2, ""}}, 0},
        {"no candidates", {}, 0},
    };
    for (const Case& c : cases) {
        TuneOperation operation = makeOperation("Bcast", 1024, 4);
        for (const auto& [value, time] : c.times)
            operation.logs[value] = time.empty() ? std::list<std::string>{"cmd\n"} : logWithTime(time);
        CaptureStderr();
        EXPECT_EQ(bestCandidate(operation), c.best) << c.what;
        GetCapturedStderr();
    }
}

TEST(ConfigValue, JoinsTheResultsWithABestValue)
{
    EXPECT_EQ(configValue({{0, 64, 32, 4, 3}, {65, 1024, 512, 8, 5}}), "(3:0-64)@4;(5:65-1024)@8");
    EXPECT_EQ(configValue({{0, 64, 32, 4, 0}, {65, 1024, 512, 8, 5}, {0, 0, 0, 2, 0}}), "(5:65-1024)@8");
    EXPECT_EQ(configValue({{0, 64, 32, 4, 0}}), "");
    EXPECT_EQ(configValue({}), "");
}

}  // namespace
