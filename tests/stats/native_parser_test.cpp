/*
 * Checks how stats::native::Parser turns a native statistics file into a Collection: the
 * three-rank fixture must dump to its golden text, and rewritten copies written to scratch files
 * must each be read, refused with false or failed with a named exception while storing only the
 * expected ranks. Further tests read the fixture under section masks, a progress recorder and a
 * stream that fails at a chosen offset, and small texts around block ends, line length and long
 * activity rows. Most checks compare the dump text or counts taken from the ranks, so they rest on
 * the dump format and on ranks iterating in order of id.
 */
#include "stats/native_parser.h"

#include "tests/support/failing_buffer.h"
#include "tests/support/recording_callbacks.h"
#include "tests/support/scratch.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::RecordingCallbacks;
using testsupport::ScratchFile;
using testsupport::readFile;

using stats::native::Parser;
using stats::native::Storage;

const std::string fixturePath = ORVANE_TEST_DATA "/stats/three_ranks.txt";
const std::string goldenPath = ORVANE_TEST_DATA "/stats/three_ranks.dump";

// A reader with a chosen section mask and progress interface.
class ConfiguredParser : public Parser {
public:
    // Sets sectionMask and callbacks after the Parser constructor has run; a null progress leaves
    // the reader with no progress interface.
    ConfiguredParser(const boost::filesystem::path& path, unsigned long mask,
                     helpers::OperationCallbacks* progress = nullptr)
        : Parser(path)
    {
        sectionMask = mask;
        callbacks = progress;
    }
};

std::string dumpOf(const stats::Collection& collection)
{
    std::ostringstream out;
    collection.native.dump(out);
    return out.str();
}

// Keyed by id, so the result compares directly with the node tables used by the mutation cases.
std::map<unsigned long, std::string> storedNodes(const stats::Collection& collection)
{
    std::map<unsigned long, std::string> nodes;
    for (const Storage::Rank& rank : collection.native.ranks) {
        nodes[rank.id] = rank.node;
    }
    return nodes;
}

TEST(NativeParser, FixtureDumpsToGoldenText)
{
    stats::Collection collection;
    Parser parser(fixturePath);
    ASSERT_TRUE(parser.parse(collection));
    // parse marks the collection as holding native statistics and nothing else; the missing-file
    // test expects the same mark when nothing is read.
    EXPECT_EQ(collection.types, std::set<stats::Type>{stats::eNative});
    EXPECT_EQ(dumpOf(collection), readFile(goldenPath));
}

TEST(NativeParser, FunctionOperationsNameTheirRankAndContextOperationsNone)
{
    stats::Collection collection;
    Parser parser(fixturePath);
    ASSERT_TRUE(parser.parse(collection));

    const std::map<unsigned long, std::string> own{{0, "node-a.example"}};
    // The first stored rank; each of its function operations must list exactly one entry, id 0 on
    // node-a.example.
    const Storage::Rank& rank0 = *collection.native.ranks.begin();
    for (const auto& function : rank0.functions) {
        for (const auto& operation : function.second.operations) {
            EXPECT_EQ(operation.ranks, own) << function.first;
        }
    }
    // Operations under contexts list no ranks and carry s_InvalidRankId as their destination.
    for (const auto& context : rank0.contexts) {
        for (const auto& operation : context.second.operations) {
            EXPECT_TRUE(operation.ranks.empty()) << operation.name;
            EXPECT_EQ(operation.dst, stats::native::NativeBaseParser::s_InvalidRankId);
        }
    }
    // at() throws when MPI_Send or its first operation is missing, failing the test there; that
    // operation must hold communicator size 2, context 0 and a 1024-byte range.
    const auto& send = rank0.functions.at("MPI_Send").operations.at(0);
    EXPECT_EQ(send.commSize, 2u);
    EXPECT_EQ(send.context, 0u);
    EXPECT_EQ(send.msgSizeMin, 1024u);
    EXPECT_EQ(send.msgSizeMax, 1024u);
}

// Rows of an intercommunicator's context are marked so, both the rows by
// actual arguments, read before the contexts are described, and the rows of
// the context itself; a later rank starts with no such context.
TEST(NativeParser, RowsOfIntercommunicatorContextsAreMarked)
{
    // Writes the text to a scratch file and parses it into the caller's collection, ignoring
    // parse's result so the checks below see whatever was stored.
    const auto read = [](const std::string& text, stats::Collection& collection) {
        const ScratchFile file(text);
        Parser(file.path()).parse(collection);
    };
    stats::Collection collection;
    read(readFile(ORVANE_TEST_DATA "/stats/intercommunicator_5ranks.txt"), collection);
    ASSERT_EQ(collection.native.ranks.size(), 5u);
    for (const Storage::Rank& rank : collection.native.ranks) {
        SCOPED_TRACE(rank.id);
        std::size_t marked = 0;
        for (const auto& function : rank.functions) {
            for (const auto& operation : function.second.operations) {
                // An operation under a function is marked exactly when its context is 2; adding
                // the bools counts the marked ones, which must be two per rank.
                EXPECT_EQ(operation.intercommunicator, operation.context == 2) << function.first;
                marked += operation.intercommunicator;
            }
        }
        EXPECT_EQ(marked, 2u);
        for (const auto& context : rank.contexts) {
            for (const auto& operation : context.second.operations)
                EXPECT_EQ(operation.intercommunicator, context.first == 2) << operation.name;
        }
    }
    // Rank 1's context 2 as an ordinary one: its rows are not marked.
    const std::string text = readFile(ORVANE_TEST_DATA "/stats/intercommunicator_5ranks.txt");
    const std::string rank1 = "~~~~ Process 1 of 5";
    // Finds the first "kind = inter" after rank 1's header; 12 is the length of "kind = inter", so
    // the splice swaps it for "kind = intra" and keeps the rest of the text.
    const std::size_t at = text.find("kind = inter", text.find(rank1));
    stats::Collection intra;
    read(text.substr(0, at) + "kind = intra" + text.substr(at + 12), intra);
    // The second stored rank, rank 1, whose context 2 is now described as intra.
    for (const auto& function : std::next(intra.native.ranks.begin())->functions) {
        for (const auto& operation : function.second.operations)
            EXPECT_FALSE(operation.intercommunicator) << function.first;
    }
}

// The EXPECT_NE flags a mutation whose text is absent from the fixture; replace_first_copy would
// otherwise return the text unchanged and the case would test the unmutated file.
std::function<std::string(const std::string&)> replaceLine(const std::string& from, const std::string& to)
{
    return [from, to](const std::string& text) {
        EXPECT_NE(text.find(from), std::string::npos) << from;
        return boost::algorithm::replace_first_copy(text, from, to);
    };
}

std::string withCrlf(const std::string& text)
{
    return boost::algorithm::replace_all_copy(text, "\n", "\r\n");
}

// Drops every line containing "~~~~" anywhere in it; getline strips the line end, so each kept
// line gets "\n" back and a final line without one gains it.
std::string withoutRankHeaders(const std::string& text)
{
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.find("~~~~") == std::string::npos) {
            kept += line + "\n";
        }
    }
    return kept;
}

enum class Outcome { Read, Refused, Throws };

struct Mutation {
    const char* name;
    std::function<std::string(const std::string&)> mutate;
    Outcome outcome;
    // The nodes, by rank id, expected in the storage after the read, whatever its outcome.
    std::map<unsigned long, std::string> stored;
    std::string dumpHolds; // a piece of the dump; the whole golden text when "golden"
};

const std::string rank1Header = "~~~~ Process 1 of 3 on node node-b lifetime = 2000000";
const std::string rank2Header = "~~~~ Process 2 of 3 on node node-c lifetime = 0";
const std::map<unsigned long, std::string> onlyRank0{{0, "node-a.example"}};
const std::map<unsigned long, std::string> ranks01{{0, "node-a.example"}, {1, "node-b"}};
const std::map<unsigned long, std::string> allRanks{{0, "node-a.example"}, {1, "node-b"}, {2, "node-c"}};

TEST(NativeParser, OneLineMutations)
{
    // Each entry rewrites the fixture text once; for example, the rank-count case turns rank 1's
    // header into Process 3 of 3, which is refused, leaving only rank 0 stored.
    const std::vector<Mutation> mutations = {
        {"CRLF line ends", withCrlf, Outcome::Read, allRanks, "golden"},
        {"no rank header", withoutRankHeaders, Outcome::Refused, {}, ""},
        {"rank id not below rank count",
         replaceLine(rank1Header, "~~~~ Process 3 of 3 on node node-b lifetime = 2000000"), Outcome::Refused,
         onlyRank0, ""},
        {"rank id beyond 64 bits",
         replaceLine(rank1Header, "~~~~ Process 18446744073709551616 of 3 on node node-b lifetime = 2000000"),
         Outcome::Throws, onlyRank0, ""},
        {"duplicate rank id keeps the first",
         replaceLine(rank2Header, "~~~~ Process 0 of 3 on node node-c lifetime = 0"), Outcome::Read, ranks01,
         "~~~~ RANK 0 on node-a.example:\t1500000.00 usec\n"},
        {"malformed volume", replaceLine("001 --> 000    1.0   2", "001 --> 000    1.0.0   2"), Outcome::Throws,
         onlyRank0, ""},
        {"negative transfer count", replaceLine("001 --> 000    1.0   2", "001 --> 000    1.0   -1"),
         Outcome::Throws, onlyRank0, ""},
        {"NaN call count", replaceLine("MPI_Send       1.0   2 ", "MPI_Send       1.0   NAN "), Outcome::Throws,
         onlyRank0, ""},
        {"call count beyond 64 bits", replaceLine("MPI_Recv       1.0   2", "MPI_Recv       1.0   1e30"),
         Outcome::Throws, onlyRank0, ""},
        {"infinite volume", replaceLine("MPI_Bcast      0.5   5", "MPI_Bcast      INF   5"), Outcome::Throws,
         onlyRank0, ""},
        {"NaN lifetime", replaceLine(rank1Header, "~~~~ Process 1 of 3 on node node-b lifetime = NAN"),
         Outcome::Throws, onlyRank0, ""},
        {"unterminated block swallows the next header",
         replaceLine("2.5\n\n\n\nSummary", "2.5\n\nSummary"), Outcome::Read, ranks01,
         "~~~~ RANK 1 on node-b:\t2000000.00 usec\n --> 0:\t0.25 Mb\t1\n"},
        {"header at the end of the file", replaceLine("002 --> 000    0.25   1\n", ""), Outcome::Read, allRanks,
         "~~~~ RANK 2 on node-c:\t0.00 usec\n\n"},
    };

    const std::string original = readFile(fixturePath);
    const std::string golden = readFile(goldenPath);
    for (const Mutation& mutation : mutations) {
        SCOPED_TRACE(mutation.name);
        ScratchFile file(mutation.mutate(original));
        stats::Collection collection;
        Parser parser(file.path());
        switch (mutation.outcome) {
        case Outcome::Read:
            EXPECT_TRUE(parser.parse(collection));
            break;
        case Outcome::Refused:
            EXPECT_FALSE(parser.parse(collection));
            break;
        case Outcome::Throws:
            // Only boost::bad_lexical_cast passes; no exception or one of another type fails the
            // case.
            EXPECT_THROW(parser.parse(collection), boost::bad_lexical_cast);
            break;
        }
        // Checked after every outcome, so a refused or failed read must still have kept exactly
        // the ranks read before it stopped.
        EXPECT_EQ(storedNodes(collection), mutation.stored);
        const std::string dump = dumpOf(collection);
        if (mutation.dumpHolds == "golden") {
            EXPECT_EQ(dump, golden);
        } else {
            EXPECT_NE(dump.find(mutation.dumpHolds), std::string::npos) << dump;
        }
    }
}

TEST(NativeParser, MissingFileReadsAsEmpty)
{
    stats::Collection collection;
    Parser parser(ORVANE_TEST_DATA "/stats/no_such_file.txt");
    // A file that cannot be opened is refused rather than thrown, yet the collection is still
    // marked native and holds no rank.
    EXPECT_FALSE(parser.parse(collection));
    EXPECT_EQ(collection.types, std::set<stats::Type>{stats::eNative});
    EXPECT_TRUE(collection.native.ranks.empty());
}

// Per rank: transfers / functions / operations under functions / operations
// under contexts.
std::string shape(const stats::Collection& collection)
{
    std::ostringstream out;
    for (const Storage::Rank& rank : collection.native.ranks) {
        std::size_t functionOps = 0;
        for (const auto& function : rank.functions) {
            functionOps += function.second.operations.size();
        }
        std::size_t contextOps = 0;
        for (const auto& context : rank.contexts) {
            contextOps += context.second.operations.size();
        }
        // For rank 1 of the full fixture this gives "1:1/3/3/0 ", with the trailing space after
        // each rank.
        out << rank.id << ":" << rank.transfers.size() << "/" << rank.functions.size() << "/" << functionOps << "/"
            << contextOps << " ";
    }
    return out.str();
}

TEST(NativeParser, SectionMaskSkipsSections)
{
    using P = stats::native::NativeBaseParser;
    // 0xffff sets every section bit. The rows show where by-argument operations are stored:
    // masking eP2PByArgs takes rank 0's function operations from 4 to 2 and rank 1's from 3 to 1,
    // while masking eComActivity leaves no function and no function operation, although both
    // by-argument sections stay enabled.
    const struct {
        unsigned long mask;
        const char* shape;
    } cases[] = {
        {0xffff, "0:3/3/4/3 1:1/3/3/0 2:1/0/0/0 "},
        {0xffff & ~P::eDataTransfers, "0:0/3/4/3 1:0/3/3/0 2:0/0/0/0 "},
        {0xffff & ~P::eComActivity, "0:3/0/0/3 1:1/0/0/0 2:1/0/0/0 "},
        {0xffff & ~P::eP2PByArgs, "0:3/3/2/3 1:1/3/1/0 2:1/0/0/0 "},
        {0xffff & ~P::eCollByArgs, "0:3/3/2/3 1:1/3/2/0 2:1/0/0/0 "},
        {0xffff & ~(P::eP2PByArgs | P::eCollByArgs), "0:3/3/0/3 1:1/3/0/0 2:1/0/0/0 "},
        {0xffff & ~P::eCollByContext, "0:3/3/4/0 1:1/3/3/0 2:1/0/0/0 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        stats::Collection collection;
        ConfiguredParser parser(fixturePath, c.mask);
        EXPECT_TRUE(parser.parse(collection));
        EXPECT_EQ(shape(collection), c.shape);
    }
}

// Where a rank block and its lines end, read from small files of one rank.
TEST(NativeParser, BlockAndLineBoundaries)
{
    using P = stats::native::NativeBaseParser;
    // The dump's heading and rank 0's line on node n0 with its 10 usec lifetime, shared by all
    // three expected dumps.
    const std::string rank0 = "=== NATIVE STORAGE ===\n~~~~ RANK 0 on n0:\t10.00 usec\n";
    const struct {
        const char* file;
        unsigned long mask;
        std::string dump;
    } cases[] = {
        // Two empty lines inside a block do not end it; the third does.
        {"block_ends_at_third_empty_line.txt", 0xffff,
         rank0 + " --> 0:\t1.50 Mb\t3\n"
                 "  MPI_Send:\t1.00 Mb\t2 calls\tTime(usec):min=1.00\tmax=3.00\ttotal=6.00\n\n"},
        // The last line is read up to its last character.
        {"no_final_line_end.txt", 0xffff, rank0 + " --> 1:\t2.50 Mb\t17\n\n"},
        // Each skipped section ends at its own first empty line, also when
        // that is the line right after its title.
        {"skipped_sections_end_at_first_empty_line.txt", 0xffff & ~(P::eComActivity | P::eP2PByArgs | P::eCollByArgs),
         rank0 + " --> 0:\t1.50 Mb\t3\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        stats::Collection collection;
        ConfiguredParser parser(std::string(ORVANE_TEST_DATA "/stats/") + c.file, c.mask);
        EXPECT_TRUE(parser.parse(collection));
        EXPECT_EQ(dumpOf(collection), c.dump);
    }
}

TEST(NativeParser, ReportsRisingProgressEndingAtOne)
{
    const std::string original = readFile(fixturePath);
    const struct {
        const char* name;
        std::string content;
        bool result;
    } cases[] = {
        {"whole fixture", original, true},
        {"refused at second header",
         boost::algorithm::replace_first_copy(original, rank1Header, "~~~~ Process 9 of 3 on node b lifetime = 1"),
         false},
        {"no rank", "nothing here\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFile file(c.content);
        RecordingCallbacks recorder;
        stats::Collection collection;
        ConfiguredParser parser(file.path(), 0xffff, &recorder);
        EXPECT_EQ(parser.parse(collection), c.result);
        // At least a start, one more event and a finish; the first must be "start 1" and the last
        // "finish" even when parse refuses the file or finds no rank.
        ASSERT_GE(recorder.events.size(), 3u);
        EXPECT_EQ(recorder.events.front(), "start 1");
        EXPECT_EQ(recorder.events.back(), "finish");
        ASSERT_FALSE(recorder.fractions.empty());
        // Fractions must rise strictly and end at exactly 1.0f, which the refused and rankless
        // cases must reach as well.
        for (std::size_t i = 1; i < recorder.fractions.size(); ++i) {
            EXPECT_GT(recorder.fractions[i], recorder.fractions[i - 1]);
        }
        EXPECT_EQ(recorder.fractions.back(), 1.0f);
    }
}

} // namespace

namespace {

// A line up to a megabyte is read like any other; a longer one ends the read
// with an error naming the file and the line, whatever follows.
TEST(NativeParser, LinesBeyondAMegabyteEndTheRead)
{
    const std::string header = "~~~~ Process 0 of 1 on node n lifetime = 5\n";
    const std::size_t limit = stats::native::NativeBaseParser::s_MaxLineLength;
    // The limit itself must be read; one byte more and four times the limit must both fail.
    for (const std::size_t length : {limit, limit + 1, 4 * limit}) {
        SCOPED_TRACE(length);
        ScratchFile file(header + std::string(length, 'x') + "\n" + header);
        stats::Collection collection;
        Parser parser(file.path());
        if (length <= limit) {
            EXPECT_TRUE(parser.parse(collection));
            continue;
        }
        try {
            parser.parse(collection);
            // Reached only if parse returned; an exception of another type leaves the test as a
            // failure.
            ADD_FAILURE() << "no error";
        } catch (const stats::LineTooLong& e) {
            EXPECT_EQ(std::string(e.what()), "Error: malformed statistics file " + file.path().string() +
                                                 ", line 2: longer than 1048576 bytes");
        }
    }
}

using ParserReadingThrough = testsupport::ReadingThrough<Parser>;

// A read that fails is no end of the file: wherever it fails, the read is
// refused naming the line it failed in, rather than taken as the ranks up to
// there (after rank 0's block, a whole job of one rank).
TEST(NativeParser, AReadThatFailsIsRefusedNamingItsLine)
{
    const std::string text = readFile(fixturePath);
    const struct {
        const char* name;
        std::string before; // the read fails right before this text
        std::size_t into;   // ... or this many characters into it
        unsigned long line;
    } cases[] = {
        {"at the first read", "Native statistics", 0, 1},
        {"inside a rank header", "~~~~ Process 0", 10, 3},
        {"between Data Transfers rows", "000 --> 001", 0, 9},
        {"inside a Communication Activity row", "MPI_Bcast      1.00", 12, 23},
        {"inside Collectives by Context", "Context 2: size", 0, 48},
        {"after rank 0's block", "~~~~ Process 1", 0, 58},
        {"inside the last rank's block", "002 --> 000", 4, 82},
        {"after the last line", "", text.size(), 83},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The failing offset is the start of before plus into; the last case has an empty before,
        // so at is 0 and into is the whole text length, failing only once every byte has been
        // served.
        const std::size_t at = c.before.empty() ? 0 : text.find(c.before);
        ASSERT_NE(at, std::string::npos);
        // The buffer serves the fixture text and fails at the given offset; the parser reads from
        // it while still reporting fixturePath in its errors.
        testsupport::FailingBuffer buffer(text, at + c.into);
        ParserReadingThrough parser(fixturePath, buffer);
        stats::Collection collection;
        try {
            parser.parse(collection);
            // A parse that returns at all fails the case, reporting how many ranks it stored.
            ADD_FAILURE() << "read as " << collection.native.ranks.size() << " ranks";
        } catch (const stats::MalformedLine& e) {
            // Every failing point must give the same message, differing only in the line number.
            EXPECT_EQ(std::string(e.what()), "Error: malformed statistics file " + fixturePath + ", line " +
                                                 std::to_string(c.line) + ": cannot read the file");
        }
    }
}

} // namespace

namespace {

// The functions stored for the ranks, or the error that ended the read.
std::string functionsOrError(const boost::filesystem::path& path)
{
    // Returns the exception's text on a throw; otherwise, rank by rank, up to 8 characters of each
    // function's name with its call count, for example "MPI_Send(2) ".
    stats::Collection collection;
    Parser parser(path);
    try {
        parser.parse(collection);
    } catch (const std::exception& e) {
        return e.what();
    }
    std::string names;
    for (const Storage::Rank& rank : collection.native.ranks) {
        for (const auto& function : rank.functions) {
            // Cutting names to 8 characters keeps the 12000-letter name of a case below to
            // "cccccccc(2) ".
            names += function.first.substr(0, 8) + "(" + std::to_string(function.second.calls) + ") ";
        }
    }
    return names;
}

// Rows of the Communication Activity section whose run of letters can be
// split between the name and the volume at every place: each used to end the
// read with the expression engine's complexity error, naming neither file
// nor line. Each is now read (the row after it still counts) or refused like
// any malformed field.
TEST(NativeParser, ActivityRowsWithLongRunsOfLettersAreReadOrRefusedByLine)
{
    const struct {
        const char* name;
        std::string row;
        std::string expected; // "" for the error of line 4
    } cases[] = {
        {"capitals, then a word that is no number", std::string(3000, 'A') + " x", "MPI_Send(2) "},
        {"underscores, then a word that is no number", std::string(3000, '_') + " z", "MPI_Send(2) "},
        // The long row's expression is larger, so Boost lets it run longer.
        {"letters a to e, then a long row cut short", std::string(12000, 'c') + " 1 2 3 4 x",
         "MPI_Send(2) cccccccc(2) "},
        {"capitals, then a call count that is no number", std::string(12000, 'A') + " 1 E 3 4 x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFile file("~~~~ Process 0 of 1 on node n lifetime = 5\n\nCommunication Activity\n" + c.row +
                         "\nMPI_Send 1.0 2\n\n");
        const std::string outcome = functionsOrError(file.path());
        if (!c.expected.empty()) {
            EXPECT_EQ(outcome, c.expected);
            continue;
        }
        const std::string named = "Error: malformed statistics file " + file.path().string() + ", line 4: ";
        EXPECT_EQ(outcome.substr(0, named.size()), named);
    }
}

} // namespace
