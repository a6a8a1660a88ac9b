// The statistics files the testbed's MPI layer writes, checked line by line
// against the expressions their readers match them with.
#include "tests/testbed/mpi_command.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <boost/regex.hpp>

#include <map>
#include <set>
#include <utility>
#include <vector>
#include <string>

#include "tests/support/scratch.h"

namespace {

using testbed::kPipeline;
using testbed::kPipelineBatches;
using testbed::kSolver;
using testbed::SampleApp;
using testsupport::readLines;
using testbed::Settings;

// Runs `app` on four ranks in `dir`, with the statistics variables of `set`.
testsupport::ProgramResult runSample(const SampleApp& app, const Settings& set,
                                     const testsupport::ScratchDir& dir) {
    return testbed::runMpi(testbed::mpiCommand(4, app.program, app.args), set, dir.path());
}

const boost::regex& compiled(const char* expression) {
    static std::map<const char*, boost::regex> cache;
    auto it = cache.find(expression);
    if (it == cache.end()) it = cache.emplace(expression, boost::regex(expression)).first;
    return it->second;
}

bool matches(const std::string& line, const char* expression) {
    return boost::regex_match(line, compiled(expression));
}

// The native text's line expressions.
const char* const kRankHeader =
    R"(^\s*~~~~\s*Process\s*(\d+)\s*of\s*(\d+)\s*on\s+node\s+([-\w\.]+)\s+lifetime\s*=\s*([+-eE\d\.]+).*)";
const char* const kEmpty = R"(^\s*$)";
const char* const kFunctionName = R"(^\s*([[:alpha:]_]+)\s*$)";
const char* const kTransferRow = R"(^\s*(\d+)\s*-->\s*(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)";
const char* const kActivityShort = R"(^\s*([[:alpha:]_]+)\s*([+-eE\d\.]+)\s+([+-eE\d\.]+).*)";
const char* const kActivityLong =
    R"(^\s*([[:alpha:]_]+)\s*([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)";
const char* const kP2PShort = R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+([+-eE\d\.]+).*)";
const char* const kP2PLong =
    R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)";
const char* const kCollShort =
    R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)";
const char* const kCollLong =
    R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)";
const char* const kContextOpen =
    R"(^\s*Context\s*(\d+):\s*size\s*=\s*(\d+)\s*state\s*=\s*(\w+)\s*kind\s*=\s*(\w+).*)";
const char* const kContextEnd = R"(^\s*Context\s*(\d+):\s*end.*)";
const char* const kContextRow =
    R"(^\s*(\d+)\s+(\d+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)";


// A line that only labels (a column title) must be taken by no expression.
void expectIgnoredEverywhere(const std::string& line) {
    for (const char* expression :
         {kRankHeader, kEmpty, kFunctionName, kTransferRow, kActivityShort, kP2PShort, kCollShort,
          kContextOpen, kContextEnd, kContextRow}) {
        EXPECT_FALSE(matches(line, expression)) << line << "\n  taken by " << expression;
    }
}

enum class Section { None, Transfers, Activity, PointToPoint, Collectives, Contexts };

// The section heads, in the order a rank block holds them.
const std::vector<std::pair<std::string, Section>> kSectionHeads = {
    {"Data Transfers", Section::Transfers},
    {"Communication Activity", Section::Activity},
    {"Communication Activity by actual args", Section::PointToPoint},
    {"Collectives by Context", Section::Contexts}};

// Walks a native text the way its reader does and checks that every line is
// what its place in the block calls for. `sections` receives the rank ids
// met, with the number of section heads each rank block held.
void checkNativeText(const std::vector<std::string>& lines, std::map<unsigned long, int>& sections) {
    Section section = Section::None;
    bool inRank = false;
    unsigned long rank = 0;
    int empties = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        if (matches(line, kEmpty)) {
            ++empties;
            if (section == Section::Contexts && empties == 2) inRank = false;
            if (section != Section::Contexts || empties == 2) section = Section::None;
            continue;
        }
        empties = 0;
        if (line[0] == '#') {
            expectIgnoredEverywhere(line);
            continue;
        }
        boost::smatch match;
        if (!inRank) {
            ASSERT_TRUE(boost::regex_match(line, match, compiled(kRankHeader)));
            rank = std::stoul(match[1]);
            EXPECT_EQ(match[2], "4");
            EXPECT_TRUE(sections.emplace(rank, 0).second) << "rank " << rank << " twice";
            inRank = true;
            continue;
        }
        if (section == Section::None) {
            const int seen = sections[rank];
            ASSERT_LT(seen, 4);
            ASSERT_EQ(line, kSectionHeads[seen].first);
            section = kSectionHeads[seen].second;
            ++sections[rank];
            continue;
        }
        switch (section) {
        case Section::Transfers:
            EXPECT_TRUE(matches(line, kTransferRow));
            break;
        case Section::Activity:
            EXPECT_TRUE(matches(line, kActivityLong));
            break;
        case Section::PointToPoint:
            EXPECT_TRUE(matches(line, kFunctionName) || matches(line, kP2PLong));
            if (line == "Collectives") section = Section::Collectives;
            break;
        case Section::Collectives:
            EXPECT_TRUE(matches(line, kFunctionName) || matches(line, kCollLong));
            break;
        case Section::Contexts:
            EXPECT_TRUE(matches(line, kFunctionName) || matches(line, kContextOpen) ||
                        matches(line, kContextEnd) || matches(line, kContextRow));
            break;
        case Section::None:
            break;
        }
    }
    EXPECT_FALSE(inRank) << "the last rank block is not closed by two empty lines";
}

class NativeTextTest : public ::testing::TestWithParam<SampleApp> {};

TEST_P(NativeTextTest, EveryLineIsWhatItsPlaceInTheRankBlockCallsFor) {
    const testsupport::ScratchDir dir("testbed");
    const auto run = runSample(GetParam(), {{"KMQ_STATS", "10"}, {"KMQ_STATS_FILE", "native.txt"}}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = readLines(dir / "native.txt");
    ASSERT_FALSE(lines.empty());
    std::map<unsigned long, int> sections;
    checkNativeText(lines, sections);
    const std::map<unsigned long, int> expected = {{0, 4}, {1, 4}, {2, 4}, {3, 4}};
    EXPECT_EQ(sections, expected);
}

INSTANTIATE_TEST_SUITE_P(SampleApps, NativeTextTest,
                         ::testing::Values(kSolver, kPipeline),
                         [](const ::testing::TestParamInfo<SampleApp>& info) {
                             return info.index == 0 ? "solver" : "pipeline";
                         });

const char* const kIpmHeader = R"(^[#][\s]*\[time\][\s]*\[calls\][\s]*<\%mpi>[\s]*<\%wall>[\s]*)";
const char* const kIpmRow =
    R"(^\s*#\s*(MPI_[[:alpha:]_]+)\s*([+-eE\d\.]+)\s*([+-eE\d\.]+)\s*([+-eE\d\.]+)\s*([+-eE\d\.]+).*)";

TEST(IpmTextTest, HeaderIsFollowedByOneRowPerFunctionOfAllRanksAndTheTotal) {
    const testsupport::ScratchDir dir("testbed");
    const auto run = runSample(kPipeline, {{"KMQ_STATS", "ipm"}, {"KMQ_STATS_FILE", "ipm.txt"}}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = readLines(dir / "ipm.txt");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(matches(lines[0], kIpmHeader)) << lines[0];

    struct Row {
        double time, calls, mpi, wall;
    };
    std::map<std::string, Row> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        boost::smatch m;
        ASSERT_TRUE(boost::regex_match(lines[i], m, compiled(kIpmRow))) << lines[i];
        rows[m[1]] = {std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5])};
    }
    ASSERT_EQ(rows.count("MPI_TOTAL"), 1u);
    ASSERT_EQ(rows.count("MPI_Alltoall"), 1u);
    EXPECT_DOUBLE_EQ(rows["MPI_Alltoall"].calls, 4 * kPipelineBatches);  // one per rank and batch
    EXPECT_DOUBLE_EQ(rows["MPI_Gatherv"].calls, 4);
    EXPECT_DOUBLE_EQ(rows["MPI_TOTAL"].mpi, 100);

    std::string top;
    double mpiShares = 0;
    for (const auto& [name, row] : rows) {
        if (name == "MPI_TOTAL") continue;
        mpiShares += row.mpi;
        if (top.empty() || row.wall > rows[top].wall) top = name;
    }
    EXPECT_EQ(top, "MPI_Alltoall");
    EXPECT_GT(rows[top].wall, 10);
    EXPECT_NEAR(mpiShares, 100, 0.1);
    EXPECT_LT(rows["MPI_TOTAL"].wall, 100);
}

struct OutputCase {
    const char* name;
    Settings set;
    const char* writtenFile;  // empty: no file at all
};

void PrintTo(const OutputCase& c, std::ostream* out) {
    const char* separator = "";
    for (const auto& [name, value] : c.set) {
        *out << separator << name << "=" << value;
        separator = " ";
    }
}

class StatsOutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(StatsOutputTest, FileLandsWhereTheVariablesSay) {
    const testsupport::ScratchDir dir("testbed");
    const auto run = runSample(kPipeline, GetParam().set, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> files;
    for (const auto& entry : boost::filesystem::directory_iterator(dir.path()))
        files.insert(entry.path().filename().string());
    const std::string expected = GetParam().writtenFile;
    EXPECT_EQ(files, expected.empty() ? std::set<std::string>{} : std::set<std::string>{expected});
}

INSTANTIATE_TEST_SUITE_P(
    Variables, StatsOutputTest,
    ::testing::Values(
        OutputCase{"Unset", {{"KMQ_STATS_FILE", "named.txt"}}, ""},
        OutputCase{"Empty", {{"KMQ_STATS", ""}, {"KMQ_STATS_FILE", "named.txt"}}, ""},
        OutputCase{"NativeWithoutPath", {{"KMQ_STATS", "10"}}, "stats.txt"},
        OutputCase{"IpmWithEmptyPath", {{"KMQ_STATS", "ipm"}, {"KMQ_STATS_FILE", ""}}, "stats.txt"},
        OutputCase{"NativeWithPath", {{"KMQ_STATS", "10"}, {"KMQ_STATS_FILE", "named.txt"}}, "named.txt"}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

} // namespace
