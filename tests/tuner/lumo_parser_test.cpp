// The structured-trace reader: which lines it takes, the records it stores,
// where it stops, and its progress reports.
#include "tuner/lumo_parser.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace {

using stats::lumo::Parser;
using stats::lumo::Storage;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using testsupport::ScratchFile;

// One line per record, in the storage's order, for comparing whole storages.
std::string render(const Storage& storage)
{
    // Communicators come out keyed by id with their fields, then the process count, then the
    // collective operations and the groups in stored order.
    std::ostringstream out;
    for (const auto& [id, comm] : storage.comms)
        out << "comm " << id << ": " << comm._id << " " << comm._rank_num << " [" << comm._name << "] "
            << comm._descriptor << "\n";
    // A zero count prints nothing, so an empty file and a file without an NCPUS line both render
    // as the empty string.
    if (storage.ncpus)
        out << "ncpus " << storage.ncpus << "\n";
    for (const Storage::GlobOp& op : storage.globOps)
        out << "globop " << op._name << " on " << op._on << " comm " << op._comm << " root " << op._root << " sent "
            << op._sent << " recvd " << op._recvd << "\n";
    for (const Storage::DefGroup& group : storage.defGroups) {
        out << "group " << group._name << " " << group._nmembs;
        // Members parsed as descriptors print bare and members kept as text print in brackets.
        // That way an empty name left by a trailing blank shows as [].
        for (const stats::lumo::Descriptor& descriptor : group._descriptors)
            out << " " << descriptor;
        for (const std::string& name : group._names)
            out << " [" << name << "]";
        out << "\n";
    }
    return out.str();
}

// The outcome of one parse: its return value, the rendered storage, everything parse wrote to
// stderr, and the trace types the collection recorded.
struct Read {
    bool result;
    std::string storage;
    std::string err;
    std::set<stats::Type> types;
};

Read read(const boost::filesystem::path& path)
{
    stats::Collection collection;
    Parser parser(path);
    // Capture starts after the parser is built and ends in GetCapturedStderr, so only what parse
    // writes is compared.
    CaptureStderr();
    const bool result = parser.parse(collection);
    return {result, render(collection.lumo), GetCapturedStderr(), collection.types};
}

// The exact message for a rejected line. The caller passes the line already wrapped in double
// quotes, and the message ends with a line end.
std::string parseError(const boost::filesystem::path& path, int number, const std::string& quoted)
{
    return "Error: malformed statistics file " + path.string() + ", line " + std::to_string(number) +
           ": Parsing error in the string : " + quoted + "\n";
}

// A complete collective line. Its rendering drops DURATION and takes the communicator id from the
// parentheses after the communicator's name.
const std::string bcast = "1234 GLOBALOP MPI_Bcast ON 0:1 COM MPI_COMM_WORLD(0) ROOT 0 SENT 8 RECVD 8 DURATION 56";
const std::string bcastRecord = "globop MPI_Bcast on 0:1 comm 0 root 0 sent 8 recvd 8\n";

TEST(LumoParser, StoresTheRecordsOfTheLinesThatMatchWhole)
{
    struct Case {
        std::string what;
        std::string text;
        std::string storage;
    };
    // Lines are matched whole and exactly. A blank at either end or a carriage return skips an
    // NCPUS line. Negative counts wrap modulo 2^64, so -1 becomes 18446744073709551615 and -5
    // becomes 18446744073709551611.
    const Case cases[] = {
        {"process count", "NCPUS 16\n", "ncpus 16\n"},
        {"the last process count wins", "NCPUS 16\nNCPUS 8\n", "ncpus 8\n"},
        {"a leading blank skips the line", "  NCPUS 16\n", ""},
        {"a trailing blank skips the line", "NCPUS 16 \n", ""},
        {"a carriage return skips the line", "NCPUS 16\r\n", ""},
        {"communicator", "COMDEF 3 2 0:1 NAME \"world\"\n", "comm 3: 3 2 [world] 0:1\n"},
        {"empty name", "COMDEF 3 2 0:1 NAME \"\"\n", "comm 3: 3 2 [] 0:1\n"},
        {"the name runs to the last double quote", "COMDEF 5 1 7 NAME \"a \"b\" c\"\n",
         "comm 5: 5 1 [a \"b\" c] 7\n"},
        {"the first definition of an id stays", "COMDEF 3 2 0:1 NAME \"a\"\nCOMDEF 3 4 0:2 NAME \"b\"\n",
         "comm 3: 3 2 [a] 0:1\n"},
        {"collective operation", bcast + "\n", bcastRecord},
        {"a blank before the communicator id",
         "1234 GLOBALOP MPI_Bcast ON 0:1 COM MPI_COMM_WORLD (0) ROOT 0 SENT 8 RECVD 8 DURATION 56\n", bcastRecord},
        {"negative counts wrap",
         "1 GLOBALOP MPI_Allreduce ON 0:3:1 COM c(2) ROOT 1 SENT -1 RECVD -5 DURATION 0\n",
         "globop MPI_Allreduce on 0:3:1 comm 2 root 1 sent 18446744073709551615 recvd 18446744073709551611\n"},
        {"a function name with a digit is no operation",
         "1 GLOBALOP MPI_Bcast2 ON 0:1 COM c(0) ROOT 0 SENT 8 RECVD 8 DURATION 56\n", ""},
        {"group of descriptors", "DEFGROUP All_Processes NMEMBS 4 0:0 0:1 1:0 1:1\n",
         "group All_Processes 4 0:0 0:1 1:0 1:1\n"},
        {"group of names; the count is kept as written", "DEFGROUP All_Nodes NMEMBS 3 node1 node2\n",
         "group All_Nodes 3 [node1] [node2]\n"},
        {"a trailing blank turns descriptors into names", "DEFGROUP g NMEMBS 2 0:0 0:1 \n",
         "group g 2 [0:0] [0:1] []\n"},
        {"so does a carriage return", "DEFGROUP g NMEMBS 2 0:0 0:1\r\n", "group g 2 [0:0] [0:1\r]\n"},
        {"a group without member text", "DEFGROUP G NMEMBS 2\n", ""},
        {"other lines are skipped", "# header\n\nEVENT 12 ENTER MPI_Init\n", ""},
        {"the last line needs no line end", "NCPUS 4", "ncpus 4\n"},
        {"empty file", "", ""},
    };
    // Every case parses successfully with nothing on stderr. The collection records only the lumo
    // type, even for an empty file or one whose lines are all skipped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchFile file(c.text);
        const Read r = read(file.path());
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.storage, c.storage);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.types, std::set<stats::Type>{stats::eLumo});
    }
}

TEST(LumoParser, StopsAtTheFirstLineWhoseRecordFailsAndKeepsTheEarlierOnes)
{
    // Each line has a record's form but a value that does not fit. 1::2 is no descriptor,
    // 2147483648 is 2^31 and past a 32-bit int, 18446744073709551616 is 2^64 and past unsigned
    // long, and -2^64 lies beyond what wrapping covers.
    const std::vector<std::string> failing = {
        "COMDEF 4 2 1::2 NAME \"bad\"",
        "COMDEF 4 2 2147483648 NAME \"int overflow\"",
        "COMDEF 18446744073709551616 2 0 NAME \"id overflow\"",
        "1 GLOBALOP MPI_Bcast ON 0:1 COM c(0) ROOT 0 SENT -18446744073709551616 RECVD 8 DURATION 56",
        "DEFGROUP g NMEMBS 2 0:0 0:2147483648",
    };
    for (const std::string& line : failing) {
        SCOPED_TRACE(line);
        const ScratchFile file("NCPUS 2\n" + bcast + "\n" + line + "\nNCPUS 9\n" + bcast + "\n");
        const Read r = read(file.path());
        EXPECT_FALSE(r.result);
        EXPECT_EQ(r.storage, "ncpus 2\n" + bcastRecord);
        EXPECT_EQ(r.err, parseError(file.path(), 3, "\"" + line + "\""));
        EXPECT_EQ(r.types, std::set<stats::Type>{stats::eLumo});
    }

    // Of a long line only the start is quoted.
    const std::string digits(10000000, '9');
    const ScratchFile file("NCPUS 2\nCOMDEF " + digits + " 2 0 NAME \"big\"\n");
    const Read r = read(file.path());
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.err, parseError(file.path(), 2, "\"COMDEF " + digits.substr(0, 193) + "\"..."));
}

// Collective lines with a long run of blanks after COM: the expression could
// once split the run between its blanks and the communicator's name in every
// way, until Boost gave up on the line and the read stopped there. Each is
// now judged like any other line, and the read goes on.
TEST(LumoParser, ManyBlanksAfterComAreReadLikeAnyOtherLine)
{
    const std::string com = "1 GLOBALOP MPI_Bcast ON 0:1 COM" + std::string(50000, ' ');
    const struct {
        const char* name;
        std::string line;
        std::string stored;
    } cases[] = {
        {"nothing after the blanks", com, ""},
        {"no parenthesis", com + "MPI_COMM_WORLD ROOT 0 SENT 8 RECVD 8 DURATION 56", ""},
        {"no duration", com + "MPI_COMM_WORLD(0) ROOT 0 SENT 8 RECVD 8", ""},
        {"a whole record", com + "MPI_COMM_WORLD(0) ROOT 0 SENT 8 RECVD 8 DURATION 56", bcastRecord},
    };
    // Every case reads to the end: the result is true, nothing goes to stderr and the later NCPUS
    // 9 wins. Only the whole record adds a collective.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFile file("NCPUS 2\n" + c.line + "\nNCPUS 9\n");
        const Read r = read(file.path());
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.storage, "ncpus 9\n" + c.stored);
        EXPECT_EQ(r.err, "");
    }
}

TEST(LumoParser, AFileThatDoesNotOpenOrReadIsAFailedRead)
{
    // The folder's missing.txt does not exist. The folder itself opens but cannot be read as a
    // trace, which gives the second message.
    const testsupport::ScratchDir dir("lumo-parser");
    const struct {
        boost::filesystem::path file;
        std::string err;
    } cases[] = {
        {dir / "missing.txt", "Error: cannot open the trace file: " + (dir / "missing.txt").string() + "\n"},
        {dir.path(), "Error: cannot read the trace file: " + dir.path().string() + "\n"},
        // An endless line: read no further than the longest line taken.
        {"/dev/zero", "Error: malformed statistics file /dev/zero, line 1: longer than 67108864 bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Read r = read(c.file);
        EXPECT_FALSE(r.result);
        EXPECT_EQ(r.storage, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.types, std::set<stats::Type>{stats::eLumo});
    }
}

// Records every report; throws from `progress` once asked to.
class Recorder : public helpers::OperationCallbacks {
public:
    // Start and finish go to events and fractions to their own list. With throwOnProgress set,
    // progress throws before recording anything.
    void start(int steps) override { events.push_back("start " + std::to_string(steps)); }
    void progress(float fraction) override
    {
        if (throwOnProgress)
            throw std::runtime_error("stop");
        fractions.push_back(fraction);
    }
    void finish() override { events.push_back("finish"); }

    std::vector<std::string> events;
    std::vector<float> fractions;
    bool throwOnProgress = false;
};

// Parser's constructor takes only the path, so this subclass installs the callbacks afterwards by
// assigning the inherited callbacks member.
class ReportingParser : public Parser {
public:
    ReportingParser(const boost::filesystem::path& path, helpers::OperationCallbacks* progress)
        : Parser(path)
    {
        callbacks = progress;
    }
};

TEST(LumoParser, ReportsStartRisingFractionsAndFinish)
{
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += bcast + "\n";
    // Twenty collective lines come first, then one NCPUS line.
    const ScratchFile file(text + "NCPUS 4");  // the last line without a line end
    Recorder recorder;
    stats::Collection collection;
    ReportingParser parser(file.path(), &recorder);
    ASSERT_TRUE(parser.parse(collection));

    // There is one start with step count 1 and one finish. At least one fraction comes per
    // collective line, each strictly above the one before, the first above 0 and the last exactly
    // 1.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start 1", "finish"}));
    ASSERT_GE(recorder.fractions.size(), 20u);
    for (std::size_t i = 1; i < recorder.fractions.size(); ++i)
        EXPECT_GT(recorder.fractions[i], recorder.fractions[i - 1]);
    EXPECT_GT(recorder.fractions.front(), 0.0f);
    EXPECT_EQ(recorder.fractions.back(), 1.0f);
    // All 20 collectives are stored.
    EXPECT_EQ(collection.lumo.globOps.size(), 20u);
}

TEST(LumoParser, AnExceptionOfTheCallbacksReachesTheCaller)
{
    const ScratchFile file(bcast + "\n" + bcast + "\n");
    Recorder recorder;
    // The first progress call throws.
    recorder.throwOnProgress = true;
    stats::Collection collection;
    ReportingParser parser(file.path(), &recorder);
    CaptureStderr();
    // The exception escapes parse instead of turning into a false result, and no error message is
    // written.
    EXPECT_THROW(parser.parse(collection), std::runtime_error);
    EXPECT_EQ(GetCapturedStderr(), "");
    // The line read before the report stays.
    EXPECT_EQ(collection.lumo.globOps.size(), 1u);
}

} // namespace
