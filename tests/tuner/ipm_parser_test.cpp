// The IPM statistics reader on small texts: which lines open a section, which
// rows it stores, and which number fields it refuses.
#include "tuner/ipm_parser.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <map>
#include <string>
#include <tuple>

#include "tests/support/scratch.h"

namespace {

using stats::ipm::Storage;
using testsupport::ScratchFile;

// time, calls, %mpi, %wall
using Row = std::tuple<double, unsigned long, double, double>;
using Rows = std::map<std::string, Row>;

Row rowOf(const Storage::FuncInfo& info)
{
    return Row(info.time, info.calls, info.mpiPercent, info.wallPercent);
}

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
    const Row none(0, 0, 0, 0);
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
        {"a row of three numbers splits its last one", header + "# MPI_Bcast 1.5 10 50.0\n",
         {{"MPI_Bcast", Row(1.5, 10, 50, 0)}}, none, true},
        {"a section ends at the first other line", header + "# MPI_Bcast 1 2 3 4\n\n# MPI_Reduce 5 6 7 8\n",
         {{"MPI_Bcast", Row(1, 2, 3, 4)}}, none, true},
        {"last row without a line end", header + "# MPI_Bcast 1 2 3 4", {{"MPI_Bcast", Row(1, 2, 3, 4)}}, none, true},
        {"empty file", "", {}, none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFile file(c.text);
        stats::Collection collection;
        stats::ipm::Parser parser(file.path());
        EXPECT_EQ(parser.parse(collection), c.read);
        EXPECT_EQ(rowsOf(collection.ipm), c.rows);
        EXPECT_EQ(rowOf(collection.ipm.total), c.total);
        EXPECT_EQ(collection.types, std::set<stats::Type>{stats::eIpm});
    }
}

TEST(IpmParser, RefusesFieldsThatAreNoUsableNumberAndKeepsTheRowsBefore)
{
    const std::string fields[] = {
        "1.2.3 2 3 4", "NAN 2 3 4", "INF 2 3 4", "1 2 NAN 4", "1 2 3 -INF",
        "1 -1 3 4",    "1 1e30 3 4", "1 NAN 3 4", "1 INF 3 4", "1 ABC 3 4",
    };
    for (const std::string& field : fields) {
        SCOPED_TRACE(field);
        const ScratchFile file(header + "# MPI_Bcast 1 2 3 4\n# MPI_Reduce " + field + "\n# MPI_Gather 1 2 3 4\n");
        stats::Collection collection;
        stats::ipm::Parser parser(file.path());
        EXPECT_THROW(parser.parse(collection), boost::bad_lexical_cast);
        EXPECT_EQ(rowsOf(collection.ipm), (Rows{{"MPI_Bcast", Row(1, 2, 3, 4)}}));
        EXPECT_EQ(collection.types, std::set<stats::Type>{stats::eIpm});
    }
}

TEST(IpmParser, AMissingFileIsNotRead)
{
    stats::Collection collection;
    stats::ipm::Parser parser("/nonexistent/ipm.txt");
    EXPECT_FALSE(parser.parse(collection));
    EXPECT_EQ(collection.types, std::set<stats::Type>{stats::eIpm});
}

} // namespace
