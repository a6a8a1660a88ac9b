// The statistics files the testbed's MPI layer writes: the native text read
// by the product's own reader, the IPM text checked line by line against the
// expressions its reader matches it with.
#include "tests/testbed/mpi_command.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <boost/regex.hpp>

#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>
#include <string>

#include "stats/collection.h"
#include "stats/native_base_parser.h"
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
    // Four ranks is what the checks below count on: four rank blocks, and call totals of 4 per
    // batch or per rank.
    return testbed::runMpi(testbed::mpiCommand(4, app.program, app.args), set, dir.path());
}

// The cache is keyed by the pointer, not the text, so each named expression constant is compiled
// once. Equal text behind a different pointer would be compiled again.
const boost::regex& compiled(const char* expression) {
    static std::map<const char*, boost::regex> cache;
    auto it = cache.find(expression);
    if (it == cache.end()) it = cache.emplace(expression, boost::regex(expression)).first;
    return it->second;
}

// regex_match must cover the whole line, so trailing text must be allowed by the expression
// itself, as kIpmRow's final .* does.
bool matches(const std::string& line, const char* expression) {
    return boost::regex_match(line, compiled(expression));
}

// The product's native reader, counting what it hands to its hooks per rank
// instead of storing it.
class CountingReader : public stats::native::NativeBaseParser {
public:
    // One entry per rank block. rows() adds the five row-saving hooks so it can be compared with
    // the plain-text row count of the same block.
    struct RankCounts {
        unsigned long nranks = 0;
        int transfers = 0, activities = 0, pointToPoint = 0, collectives = 0, byContext = 0;
        int contextsOpened = 0, contextsClosed = 0;
        bool finalized = false;

        int rows() const { return transfers + activities + pointToPoint + collectives + byContext; }
    };

    using NativeBaseParser::NativeBaseParser;

    // Keyed by the rank number the reader reports in initRank.
    std::map<unsigned long, RankCounts> ranks;

protected:
    // Returning true lets parsing go on although nothing is stored.
    bool initStorage(stats::Collection&) override { return true; }
    // Every later hook counts into the entry current points at, until the next rank header
    // switches it.
    bool initRank(unsigned long rank, unsigned long nranks, const std::string&, double) override {
        current = &ranks[rank];
        current->nranks = nranks;
        return true;
    }
    // Assigns true and returns it, so the reader sees the rank finalized successfully.
    bool finalizeRank(unsigned long) override { return current->finalized = true; }
    void initContext(unsigned long, unsigned long, const std::string&) override { ++current->contextsOpened; }
    void finalizeContext(unsigned long) override { ++current->contextsClosed; }
    void saveDataTransfers(unsigned long, double, unsigned long) override { ++current->transfers; }
    void saveComActivity(const std::string&, double, unsigned long, const STiming&) override {
        ++current->activities;
    }
    void saveP2POperation(const std::string&, unsigned long, unsigned long, unsigned long, EOpType,
                          const STiming&) override {
        ++current->pointToPoint;
    }
    void saveCollOperation(const std::string&, unsigned long, unsigned long, unsigned long, unsigned long, double,
                           EOpType type, const STiming&) override {
        // Collective rows flagged eByContext come from the by-context section and are counted
        // apart from plain collective rows; both still add to rows().
        ++(type & eByContext ? current->byContext : current->collectives);
    }

private:
    RankCounts* current = nullptr;
};

// What a rank block of the file holds, told apart by plain text tests: a
// row is a line of several words that is no comment, no rank header, no
// section head and no context line.
struct BlockLines {
    int rows = 0;
    int contextsOpened = 0, contextsClosed = 0;
};

// Reads only the first three words of each line. "~~~~ Process 2 of 4" opens block 2 (third word).
// Lines before any header, blank lines, '#' comments and exact section heads are skipped. "Context
// 3: end" has third word "end" and counts as closed; any other Context line counts as opened. Any
// remaining line of two or more words is a row.
std::map<unsigned long, BlockLines> blockLinesOf(const std::vector<std::string>& lines) {
    static const std::set<std::string> heads = {"Data Transfers", "Communication Activity",
                                                "Communication Activity by actual args", "Collectives by Context"};
    std::map<unsigned long, BlockLines> blocks;
    BlockLines* block = nullptr;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string first, second, third;
        words >> first >> second >> third;
        // stoul throws if a header's third word is not a number, which fails the test.
        if (first == "~~~~")
            block = &blocks[std::stoul(third)];  // "~~~~ Process <rank> of ..."
        else if (block == nullptr || first.empty() || first[0] == '#' || heads.count(line))
            continue;
        else if (first == "Context")  // "Context <id>: end" or "Context <id>: size = ..."
            ++(third == "end" ? block->contextsClosed : block->contextsOpened);
        else if (!second.empty())
            ++block->rows;
    }
    return blocks;
}

class NativeTextTest : public ::testing::TestWithParam<SampleApp> {};

TEST_P(NativeTextTest, TheReaderTakesEveryRowOfEveryRankBlock) {
    const testsupport::ScratchDir dir("testbed");
    // KMQ_STATS=10 selects the native text; the file is written into the scratch directory.
    const auto run = runSample(GetParam(), {{"KMQ_STATS", "10"}, {"KMQ_STATS_FILE", "native.txt"}}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // parse must succeed on the whole file before the counts are compared.
    CountingReader reader(dir / "native.txt");
    stats::Collection collection;
    ASSERT_TRUE(reader.parse(collection));
    const std::map<unsigned long, BlockLines> blocks = blockLinesOf(readLines(dir / "native.txt"));

    ASSERT_EQ(reader.ranks.size(), 4u);
    ASSERT_EQ(blocks.size(), 4u);
    for (const auto& [rank, counts] : reader.ranks) {
        SCOPED_TRACE("rank " + std::to_string(rank));
        ASSERT_EQ(blocks.count(rank), 1u);
        const BlockLines& block = blocks.at(rank);
        EXPECT_EQ(counts.nranks, 4u);
        EXPECT_TRUE(counts.finalized);
        // Every section reached the reader, and no row was passed over.
        EXPECT_GT(counts.transfers, 0);
        EXPECT_GT(counts.activities, 0);
        EXPECT_GT(counts.pointToPoint, 0);
        EXPECT_GT(counts.collectives, 0);
        EXPECT_GT(counts.byContext, 0);
        // Equal totals show the reader passed over no row line the text scan found. The context
        // counts are checked the same way just below.
        EXPECT_EQ(counts.rows(), block.rows);
        EXPECT_EQ(counts.contextsOpened, block.contextsOpened);
        EXPECT_EQ(counts.contextsClosed, block.contextsClosed);
        EXPECT_GT(block.contextsOpened, 0);
    }
}

// Each instance is named after its sample program.
INSTANTIATE_TEST_SUITE_P(SampleApps, NativeTextTest,
                         ::testing::Values(kSolver, kPipeline),
                         [](const ::testing::TestParamInfo<SampleApp>& info) {
                             return std::string(info.param.program);
                         });

// A '#' line with the column heads [time], [calls], <%mpi> and <%wall>, with optional whitespace
// between them.
const char* const kIpmHeader = R"(^[#][\s]*\[time\][\s]*\[calls\][\s]*<\%mpi>[\s]*<\%wall>[\s]*)";
// A '#' line with an MPI_ function name captured, then four number-like fields captured as time,
// calls, %mpi and %wall.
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
    std::vector<std::string> order;
    // Every line after the header must be a row. rows keys them by function name, and order keeps
    // the file's sequence for the sorting check.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        boost::smatch m;
        ASSERT_TRUE(boost::regex_match(lines[i], m, compiled(kIpmRow))) << lines[i];
        rows[m[1]] = {std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5])};
        order.push_back(m[1]);
    }
    ASSERT_EQ(rows.count("MPI_TOTAL"), 1u);
    ASSERT_EQ(rows.count("MPI_Alltoall"), 1u);
    // Calls are summed over ranks: four ranks times one per batch. MPI_Gatherv appears once per
    // rank.
    EXPECT_DOUBLE_EQ(rows["MPI_Alltoall"].calls, 4 * kPipelineBatches);  // one per rank and batch
    EXPECT_DOUBLE_EQ(rows["MPI_Gatherv"].calls, 4);
    EXPECT_DOUBLE_EQ(rows["MPI_TOTAL"].mpi, 100);

    std::string top;
    double mpiShares = 0;
    // Adds up the %mpi of every function except MPI_TOTAL, and finds the function with the largest
    // %wall.
    for (const auto& [name, row] : rows) {
        if (name == "MPI_TOTAL") continue;
        mpiShares += row.mpi;
        if (top.empty() || row.wall > rows[top].wall) top = name;
    }
    // The functions come by falling time, so the first row is the top one
    // (which one that is depends on the load the sample runs under).
    // MPI_TOTAL, the sum of them all, is left out.
    ASSERT_GE(order.size(), 2u);
    // The first row must be the top function. Each later row's time must not exceed the row before
    // it; MPI_TOTAL rows are skipped as the later member of a pair.
    EXPECT_EQ(order.front(), top);
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (order[i] == "MPI_TOTAL")
            continue;
        EXPECT_GE(rows[order[i - 1]].time, rows[order[i]].time) << order[i];
    }
    // The top function takes over 10% of wall time. The functions' MPI shares add up to 100 within
    // 0.1, and total MPI time is below all of wall time.
    EXPECT_GT(rows[top].wall, 10);
    EXPECT_NEAR(mpiShares, 100, 0.1);
    EXPECT_LT(rows["MPI_TOTAL"].wall, 100);
}

struct OutputCase {
    const char* name;
    Settings set;
    // An empty string means the directory must end up with no file.
    const char* writtenFile;  // empty: no file at all
};

// gtest prints a parameter with this, as space-separated name=value pairs.
void PrintTo(const OutputCase& c, std::ostream* out) {
    const char* separator = "";
    for (const auto& [name, value] : c.set) {
        *out << separator << name << "=" << value;
        separator = " ";
    }
}

class StatsOutputTest : public ::testing::TestWithParam<OutputCase> {};

// The scratch directory must hold exactly the expected file and nothing else.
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

// With KMQ_STATS unset or empty, no file is written even when a name is set. Native or IPM output
// with no path or an empty one goes to stats.txt; a given name is used as is.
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
