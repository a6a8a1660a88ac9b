/*
 * Tests the static helpers of stats::BaseParser. These cover the file size measured without moving
 * the read position, parsing progress as a fraction of a given total, and the expression that
 * recognises blank lines.
 */
#include "stats/base_parser.h"

#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using testsupport::ScratchFile;

TEST(BaseParser, FileSizeKeepsTheReadPosition)
{
    ScratchFile file(std::string(1000, 'x'));
    std::ifstream stream(file.path().string());
    stream.seekg(10);
    // The size is found and the position is put back: after seekg(10) the helper reports 1000
    // bytes and the next check finds the stream still at 10.
    EXPECT_EQ(stats::BaseParser::getFileSize(stream), 1000.0f);
    EXPECT_EQ(stream.tellg(), std::streampos(10));
}

TEST(BaseParser, ParsingPercent)
{
    ScratchFile file(std::string(1000, 'x'));
    std::ifstream open(file.path().string());
    open.seekg(250);
    // 250 of 1000 bytes read gives 0.25.
    EXPECT_FLOAT_EQ(stats::BaseParser::calculateParsingPercent(open, 1000), 0.25f);

    std::ifstream closed;
    // A stream with no file open gives 0, and so does a total of 0.
    EXPECT_EQ(stats::BaseParser::calculateParsingPercent(closed, 1000), 0.0f);
    EXPECT_EQ(stats::BaseParser::calculateParsingPercent(closed, 0), 0.0f);

    // Past the end of the file the position cannot be told any more.
    std::string rest;
    // The first getline takes all 1000 characters and reaches end of file. The second extracts
    // nothing and fails the stream, so tellg has no position to give, and the helper then reports
    // 1.0.
    std::getline(open, rest);
    std::getline(open, rest);
    EXPECT_EQ(stats::BaseParser::calculateParsingPercent(open, 1000), 1.0f);
}

TEST(BaseParser, EmptyLineExpression)
{
    // Only spaces, tabs and carriage returns count as empty, in any mix or count including none;
    // any other character makes the line non-empty.
    const struct {
        const char* line;
        bool empty;
    } cases[] = {
        {"", true}, {"   ", true}, {"\t", true}, {"\r", true}, {" \t \r", true}, {" a", false}, {"x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boost::regex_match(std::string(c.line), stats::BaseParser::s_reEmptyLine), c.empty)
            << '"' << c.line << '"';
    }
}

} // namespace
