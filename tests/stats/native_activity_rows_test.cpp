// The expressions of the Communication Activity rows against their naive
// form, in which the name and the volume may share a run of letters at any
// place: the same lines match, with the same captures.
#include "stats/native_activity_rows.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const boost::regex naiveShort(R"(^\s*([[:alpha:]_]+)\s*([+-eE\d\.]+)\s+([+-eE\d\.]+).*)");
const boost::regex naiveLong(R"(^\s*([[:alpha:]_]+)\s*([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+)"
                             R"(([+-eE\d\.]+)\s+([+-eE\d\.]+)\s+([+-eE\d\.]+).*)");

// "-" when the line does not match, else every capture in brackets.
std::string capturesOf(const boost::regex& expression, const std::string& line)
{
    boost::smatch match;
    if (!boost::regex_match(line, match, expression))
        return "-";
    std::string captures;
    for (std::size_t index = 1; index < match.size(); ++index)
        captures += "[" + match[index].str() + "]";
    return captures;
}

TEST(NativeActivityRows, CapturesOfExampleRows)
{
    const boost::regex shortRow(stats::native::activityShortRow);
    const boost::regex longRow(stats::native::activityLongRow);
    const struct {
        const char* line;
        const char* shortCaptures;
        const char* longCaptures;
    } cases[] = {
        {"MPI_Send 1.5 2", "[MPI_Send][1.5][2]", "-"},
        {"  MPI_Send1.5\t2 3 4 5 6 \r", "[MPI_Send][1.5][2]", "[MPI_Send][1.5][2][3][4][5][6]"},
        // The name gives its last letter to the volume when nothing else fits.
        {"Sende 1", "[Send][e][1]", "-"},
        {"AB 1 2 3 4 5", "[AB][1][2]", "[A][B][1][2][3][4][5]"},
        // A volume that starts inside the name runs to the next blank.
        {"ABC,5 6", "[ABC][,5][6]", "-"},
        {"Send 1 x", "[Sen][d][1]", "-"},
        // A last letter outside the number field cannot be given.
        {"Sendz 1 x", "-", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(capturesOf(shortRow, c.line), c.shortCaptures);
        EXPECT_EQ(capturesOf(longRow, c.line), c.longCaptures);
        EXPECT_EQ(capturesOf(naiveShort, c.line), c.shortCaptures);
        EXPECT_EQ(capturesOf(naiveLong, c.line), c.longCaptures);
    }
}

// Lines of short pieces: names, letters inside and outside the number field,
// numbers, signs and white space, in every order.
TEST(NativeActivityRows, MatchLikeTheNaiveFormOnGeneratedLines)
{
    const std::vector<std::string> pieces = {" ", "\t", "  ", "\r", "1", "12", "1.5", "-", ",", "A", "AB", "e", "E",
                                             "f", "x", "_", "Send", "MPI_", " 1", " 2.5", " e", " x", "\xe9"};
    const boost::regex shortRow(stats::native::activityShortRow);
    const boost::regex longRow(stats::native::activityLongRow);
    std::mt19937 random(20260311);
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        for (unsigned count = random() % 16; count > 0; --count)
            line += pieces[random() % pieces.size()];
        ASSERT_EQ(capturesOf(shortRow, line), capturesOf(naiveShort, line)) << "\"" << line << "\"";
        ASSERT_EQ(capturesOf(longRow, line), capturesOf(naiveLong, line)) << "\"" << line << "\"";
    }
}

} // namespace
