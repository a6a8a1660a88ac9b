// The IPM statistics reader on small texts: which lines open a section, which
// rows it stores, and which rows it refuses, naming the file and the line.
#include "tuner/ipm_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "stats/malformed_file.h"
#include "tests/support/failing_buffer.h"
#include "tests/support/scratch.h"

namespace {

using stats::ipm::Storage;
using testsupport::ScratchFile;

// time, calls, %mpi, %wall
using Row = std::tuple<double, unsigned long, double, double>;
using Rows = std::map<std::string, Row>;

// Turns one stored function entry into a tuple in the table's column order: time, calls, %mpi,
// %wall. Whole rows can then be compared with one equality check, and a mismatch prints every
// field.
Row rowOf(const Storage::FuncInfo& info)
{
    return Row(info.time, info.calls, info.mpiPercent, info.wallPercent);
}

// Collects every stored function row by name into an ordered map. Tests can then compare the whole
// set of rows at once, whatever order the storage keeps them in.
Rows rowsOf(const Storage& storage)
{
    Rows rows;
    for (const auto& function : storage.funcs)
        rows[function.first] = rowOf(function.second);
    return rows;
}

const std::string header = "# [time] [calls] <%mpi> <%wall>\n";

TEST(IpmParser, StoresTheRowsOfEverySection)
{
    struct Case {
        std::string name;
        std::string text;
        Rows rows;
        Row total;
        bool read;
    };
    // The value of the total when the text has no MPI_TOTAL row; its zero calls are also what the
    // cut test below relies on.
    const Row none(0, 0, 0, 0);
    // In these cases the parse returns true only when at least one function row was stored. The
    // "only MPI_TOTAL" case fills the total and still returns false.
    const Case cases[] = {
        {"header with trailing blanks and CR, CRLF rows",
         "# [time] [calls] <%mpi> <%wall>  \t\r\n# MPI_Bcast 1.5 10 60 30\r\n  #  MPI_Reduce\t2 3 40 20 more\r\n",
         {{"MPI_Bcast", Row(1.5, 10, 60, 30)}, {"MPI_Reduce", Row(2, 3, 40, 20)}},
         none,
         true},
        {"blanks inside the header", "#[time]   [calls]<%mpi>\t<%wall>\n# MPI_Bcast 1 2 3 4\n",
         {{"MPI_Bcast", Row(1, 2, 3, 4)}}, none, true},
        {"header with a leading blank", " " + header + "# MPI_Bcast 1 2 3 4\n", {}, none, false},
        {"header without #", "[time] [calls] <%mpi> <%wall>\n# MPI_Bcast 1 2 3 4\n", {}, none, false},
        {"rows without a header", "# MPI_Bcast 1 2 3 4\n", {}, none, false},
        {"calls with a fraction", header + "# MPI_Bcast 1 12.7 3 4\n", {{"MPI_Bcast", Row(1, 12, 3, 4)}}, none, true},
        {"calls kept to the last digit, up to 2^64 - 1",
         header + "# MPI_Bcast 1 18446744073709551615 3 4\n# MPI_Reduce 1 9007199254740993.9 3 4\n",
         {{"MPI_Bcast", Row(1, 18446744073709551615ul, 3, 4)}, {"MPI_Reduce", Row(1, 9007199254740993ul, 3, 4)}},
         none,
         true},
        {"only MPI_TOTAL", header + "# MPI_TOTAL 9 99 100 45\n", {}, Row(9, 99, 100, 45), false},
        {"one name in two sections, the later wins",
         header + "# MPI_Bcast 1 2 3 4\n# MPI_TOTAL 1 2 100 4\nother text\n\n" + header + "# MPI_Bcast 5 6 7 8\n",
         {{"MPI_Bcast", Row(5, 6, 7, 8)}},
         Row(1, 2, 100, 4),
         true},
        {"a header right behind rows", header + "# MPI_Bcast 1 2 3 4\n" + header + "# MPI_Reduce 5 6 7 8\n",
         {{"MPI_Bcast", Row(1, 2, 3, 4)}, {"MPI_Reduce", Row(5, 6, 7, 8)}}, none, true},
        {"a header right behind a header", header + header + "# MPI_Reduce 5 6 7 8\n",
         {{"MPI_Reduce", Row(5, 6, 7, 8)}}, none, true},
        {"function names with digits", header + "# MPI_Comm_c2f 0.5 9 5 1\n# MPI_Bcast 3 2 30 4\n",
         {{"MPI_Comm_c2f", Row(0.5, 9, 5, 1)}, {"MPI_Bcast", Row(3, 2, 30, 4)}}, none, true},
        {"a section ends at the first other line", header + "# MPI_Bcast 1 2 3 4\n\n# MPI_Reduce 5 6 7 8\n",
         {{"MPI_Bcast", Row(1, 2, 3, 4)}}, none, true},
        {"a last line without a line end that begins no row", header + "# MPI_Bcast 1 2 3 4\nend",
         {{"MPI_Bcast", Row(1, 2, 3, 4)}}, none, true},
        {"empty file", "", {}, none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFile file(c.text);
        stats::Collection collection;
        // Each case gets a fresh parser and collection, so no rows or total carry over from an
        // earlier case.
        stats::ipm::Parser parser(file.path());
        EXPECT_EQ(parser.parse(collection), c.read);
        EXPECT_EQ(rowsOf(collection.ipm), c.rows);
        EXPECT_EQ(rowOf(collection.ipm.total), c.total);
        // The collection is marked as holding IPM statistics in every case, even for an empty file
        // that stores nothing.
        EXPECT_EQ(collection.types, std::set<stats::Type>{stats::eIpm});
    }
}

// Reads the file; the error's text when the reader refused it, else empty.
std::string refusal(const std::string& path, stats::Collection& collection)
{
    // Turns the thrown MalformedLine into a string so a test can compare the whole message. A
    // normal return, true or false, gives "".
    stats::ipm::Parser parser(path);
    try {
        parser.parse(collection);
    } catch (const stats::MalformedLine& e) {
        return e.what();
    }
    return "";
}

TEST(IpmParser, RefusesDamagedRowsNamingTheFileAndTheLine)
{
    const std::string rows[] = {
        "# MPI_Allreduce 0.05 800 89.02 inf",
        "# MPI_Bcast 1234 5 12.5",
        "# MPI_Reduce 1 2 3 nan",
        "# MPI_Reduce 1.2.3 2 3 4",
        "# MPI_Reduce NAN 2 3 4",
        "# MPI_Reduce 1 2 3 -INF",
        "# MPI_Reduce 1 -1 3 4",
        "# MPI_Reduce 1 1e30 3 4",
        "# MPI_Reduce 1 ABC 3 4",
        "# MPI_Reduce 1 2 3 4x",
        "# MPI_Reduce 1 2 3e 4",
        "# MPI_Reduce1 2 3 4",
        "# MPI_ 1 2 3 4",
        "# MPI_Comm-c2f 1 2 3 4",
        "  #MPI_Reduce\t1 2\t3",
        "# MPI_Reduce",
    };
    for (const std::string& row : rows) {
        SCOPED_TRACE(row);
        const ScratchFile file(header + "# MPI_Bcast 1 2 3 4\n" + row + "\n# MPI_Gather 1 2 3 4\n");
        stats::Collection collection;
        EXPECT_EQ(refusal(file.path().string(), collection),
                  "Error: malformed statistics file " + file.path().string() +
                      ", line 3: a row is a function name and four numbers (time, calls, %mpi, %wall): \"" + row +
                      "\"");
        // The row before the damaged one stays stored, but MPI_Gather after it does not, because
        // the refusal ends the read.
        EXPECT_EQ(rowsOf(collection.ipm), (Rows{{"MPI_Bcast", Row(1, 2, 3, 4)}}));
        EXPECT_EQ(collection.types, std::set<stats::Type>{stats::eIpm});
    }

    // The message quotes the start of a long row only.
    const ScratchFile file(header + "# MPI_Reduce 1 2 3 " + std::string(300, '4') + "x\n");
    stats::Collection collection;
    // The prefix "# MPI_Reduce 1 2 3 " is 19 characters, and with 181 fours the quote holds 200
    // characters. The "..." then follows outside the closing quote.
    EXPECT_EQ(refusal(file.path().string(), collection),
              "Error: malformed statistics file " + file.path().string() +
                  ", line 2: a row is a function name and four numbers (time, calls, %mpi, %wall): \"# MPI_Reduce "
                  "1 2 3 " + std::string(181, '4') + "\"...");
}

// Every cut of a real file: one inside a line of its section, rows and total
// included, is refused, naming that line; one at a line end keeps the
// complete rows before it. No cut is read with a value the file does not hold.
TEST(IpmParser, AFileCutInsideALineOfItsSectionIsRefused)
{
    const std::string real = ORVANE_TEST_DATA "/tuner/ipm_pipeline_4ranks.txt";
    const std::string text = testsupport::readFile(real);
    // Cuts start after the header line, so every cut text still opens a section.
    const std::size_t headerEnd = text.find('\n') + 1;
    // The file's last byte is a line end. The loop stops before it, so the whole file is never one
    // of the cuts.
    ASSERT_EQ(text.back(), '\n');
    stats::Collection whole;
    // The uncut file must read without refusal, because its rows are the reference for every cut
    // below.
    ASSERT_EQ(refusal(real, whole), "");
    for (std::size_t cut = headerEnd; cut < text.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string kept = text.substr(0, cut);
        const ScratchFile file(kept);
        stats::Collection collection;
        const std::string error = refusal(file.path().string(), collection);
        // This is the start of the last, possibly partial line. A line end always exists here,
        // because every cut keeps the header's line end.
        const std::size_t lineStart = kept.rfind('\n') + 1;
        if (lineStart == cut) {
            EXPECT_EQ(error, "");
            const Rows rows = rowsOf(collection.ipm);
            // After the header, each complete line is one function row or the total, whose nonzero
            // calls show it was read. For example, a cut after the header and two rows has 3 line
            // ends, so 2 lines are expected.
            EXPECT_EQ(rows.size() + (collection.ipm.total.calls ? 1 : 0),
                      std::count(kept.begin(), kept.end(), '\n') - 1);
            // Each row kept from a cut must equal the same row read from the whole file, so no
            // partial number is stored.
            for (const auto& row : rows)
                EXPECT_EQ(row.second, rowOf(whole.ipm.funcs.at(row.first))) << row.first;
            continue;
        }
        EXPECT_EQ(error, "Error: malformed statistics file " + file.path().string() + ", line " +
                             std::to_string(std::count(kept.begin(), kept.end(), '\n') + 1) +
                             ": the file ends inside the line \"" + kept.substr(lineStart) + "\"");
    }
}

// A complete report ends with a banner line after its table; the end of the
// file right after it, without a line end, is no cut. A last line that is or
// may begin a row is.
TEST(IpmParser, OnlyARowOrTheBeginningOfOneCanBeCutOff)
{
    const std::string report = testsupport::readFile(ORVANE_TEST_DATA "/tuner/ipm_report.txt");
    // Keeps the report up to, but not including, its MPI_TOTAL row: the header and the three
    // function rows.
    const std::string table = report.substr(0, report.find("# MPI_TOTAL"));
    const std::string banner(79, '#');
    // MPI_Waitall's calls are 2^53 + 1, which a double cannot hold exactly, so a match shows calls
    // are read as whole numbers. The total's calls, 9007199254741797, are that value plus 400 plus
    // 404.
    const Rows rows = {{"MPI_Alltoall", Row(0.461759, 400, 67.38, 62.93)},
                       {"MPI_Bcast", Row(0.160783, 404, 23.46, 21.91)},
                       {"MPI_Waitall", Row(0.062735, 9007199254740993ul, 9.15, 8.55)}};
    const Row total(0.685277, 9007199254741797ul, 100.00, 93.39);
    const std::string totalRow = "# MPI_TOTAL                0.685277 9007199254741797        100.00        93.39";
    struct Case {
        std::string name;
        std::string ending;  // what follows the function rows
        bool cut;
    };
    const Case cases[] = {
        {"the whole report", totalRow + "\n" + banner + "\n", false},
        {"a closing banner without a line end", totalRow + "\n" + banner, false},
        {"a cut banner", totalRow + "\n##", false},
        {"a comment line without a line end", totalRow + "\n# end of report", false},
        {"a total row without a line end", totalRow, true},
        {"a row cut inside its name", "# MPI_TO", true},
        {"a row cut inside the name's prefix", "# MP", true},
        {"a row cut after its name", "# MPI_TOTAL", true},
        {"a row cut before its name", "#  ", true},
        {"a row cut at its mark", "#", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFile file(table + c.ending);
        stats::Collection collection;
        const std::string error = refusal(file.path().string(), collection);
        // The function rows are stored in every case, since they come before the cut line.
        EXPECT_EQ(rowsOf(collection.ipm), rows);
        if (!c.cut) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(rowOf(collection.ipm.total), total);
            continue;
        }
        // Each ending's last line is what the message quotes. If there is no line end, rfind gives
        // npos, and npos + 1 wraps to 0, which quotes the whole ending.
        const std::string lastLine = c.ending.substr(c.ending.rfind('\n') + 1);
        EXPECT_EQ(error, "Error: malformed statistics file " + file.path().string() + ", line 12: the file ends "
                         "inside the line \"" + lastLine + "\"");
    }
}

TEST(IpmParser, ALineBeyondAMebibyteEndsTheRead)
{
    stats::Collection collection;
    // /dev/zero gives endless bytes with no line end. The reader stops at 1048576 bytes with a
    // refusal instead of reading on.
    EXPECT_EQ(refusal("/dev/zero", collection),
              "Error: malformed statistics file /dev/zero, line 1: longer than 1048576 bytes");
    EXPECT_EQ(collection.types, std::set<stats::Type>{stats::eIpm});
}

TEST(IpmParser, AMissingFileIsNotRead)
{
    stats::Collection collection;
    stats::ipm::Parser parser("/nonexistent/ipm.txt");
    // A file that cannot be opened gives false rather than a MalformedLine. The branch test turns
    // that into its own "cannot open" message.
    EXPECT_FALSE(parser.parse(collection));
    EXPECT_EQ(collection.types, std::set<stats::Type>{stats::eIpm});
}

using ParserReadingThrough = testsupport::ReadingThrough<stats::ipm::Parser>;

// A read that fails is no end of the file: wherever it fails, before the
// first row, between rows or inside one, the read is refused naming the line
// it failed in, rather than taken as the statistics up to there. A folder
// fails at its first read.
TEST(IpmParser, AReadThatFailsIsRefusedNamingItsLine)
{
    const std::string real = ORVANE_TEST_DATA "/tuner/ipm_pipeline_4ranks.txt";
    const std::string text = testsupport::readFile(real);
    // The loop runs up to and including text.size(), so a failure after the last byte is tested
    // too.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        // The buffer is built from the file's text and the cut offset. The parser reads through
        // it, while messages still name the real file's path.
        testsupport::FailingBuffer buffer(text, cut);
        ParserReadingThrough parser(real, buffer);
        stats::Collection collection;
        const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(cut), '\n') + 1;
        try {
            parser.parse(collection);
            // Any parse that returns normally, even with every row read, counts as a failure of
            // this test.
            ADD_FAILURE() << "read with " << collection.ipm.funcs.size() << " rows";
        } catch (const stats::MalformedLine& e) {
            EXPECT_EQ(std::string(e.what()), "Error: malformed statistics file " + real + ", line " +
                                                 std::to_string(line) + ": cannot read the file");
        }
    }

    const testsupport::ScratchDir folder("ipm-folder");
    stats::Collection collection;
    EXPECT_EQ(refusal(folder.path().string(), collection),
              "Error: malformed statistics file " + folder.path().string() + ", line 1: cannot read the file");
    EXPECT_EQ(collection.types, std::set<stats::Type>{stats::eIpm});
}

} // namespace
