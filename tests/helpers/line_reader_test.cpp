// The bounded line reader: the lines and line ends it reports, the pieces a
// long line is read in, the bound, a stream that fails, and the quotation of
// a line's start.
#include "helpers/line_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace {

using helpers::LineReader;
using Events = std::vector<std::string>;

std::string nameOf(LineReader::Outcome outcome)
{
    const char* names[] = {"line", "end", "too long", "unreadable"};
    return names[static_cast<int>(outcome)];
}

// Every line as "<number> <length> <first character> ended|cut", then how
// the reading stopped with the number of the line last read, then what one
// more call gives.
Events readAll(std::istream& in, std::size_t maxLength)
{
    LineReader reader(in, maxLength);
    Events events;
    std::string line;
    for (;;) {
        const LineReader::Outcome outcome = reader.next(line);
        const std::string number = std::to_string(reader.number());
        if (outcome != LineReader::Outcome::line) {
            events.push_back(nameOf(outcome) + " " + number);
            events.push_back(nameOf(reader.next(line)));
            return events;
        }
        events.push_back(number + " " + std::to_string(line.size()) + " " + line.substr(0, 1) + " " +
                         (reader.ended() ? "ended" : "cut"));
    }
}

TEST(LineReader, ReadsEveryLineWithinTheBoundAndStopsAtALongerOne)
{
    const std::string piece(4095, 'a');  // a read fills up one piece and leaves the line end
    struct Case {
        std::string what;
        std::string text;
        std::size_t maxLength;
        Events events;
    };
    const Case cases[] = {
        {"empty", "", 100, {"end 0", "end"}},
        {"lines, an empty one and a last one without its line end", "a\n\nbc", 100,
         {"1 1 a ended", "2 0  ended", "3 2 b cut", "end 3", "end"}},
        {"a carriage return stays", "x\r\n", 100, {"1 2 x ended", "end 1", "end"}},
        {"one piece and its line end", piece + "\nb\n", 10000, {"1 4095 a ended", "2 1 b ended", "end 2", "end"}},
        {"one piece and one character", piece + "a\n", 10000, {"1 4096 a ended", "end 1", "end"}},
        {"two pieces and more without a line end", piece + piece + "ab", 10000, {"1 8192 a cut", "end 1", "end"}},
        {"exactly a piece without a line end", piece, 10000, {"1 4095 a cut", "end 1", "end"}},
        {"a line at the bound", "12345\n", 5, {"1 5 1 ended", "end 1", "end"}},
        {"a line past the bound ends the reading", "12345\n123456\n7\n", 5, {"1 5 1 ended", "too long 2", "end"}},
        {"a line past the bound in a later piece", "x\n" + piece + piece + "\ny\n", 5000,
         {"1 1 x ended", "too long 2", "end"}},
        {"an endless line past the bound", piece + piece + piece, 5000, {"too long 1", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        EXPECT_EQ(readAll(in, c.maxLength), c.events);
    }
}

TEST(LineReader, AStreamThatFailsToReadIsUnreadable)
{
    const testsupport::ScratchDir folder("line-reader");
    std::ifstream in(folder.path().string());
    ASSERT_TRUE(in.is_open());
    EXPECT_EQ(readAll(in, 100), (Events{"unreadable 1", "unreadable"}));
}

TEST(LineReader, QuotesAtMostTheStartOfALine)
{
    EXPECT_EQ(helpers::quotedExcerpt(""), "\"\"");
    EXPECT_EQ(helpers::quotedExcerpt("say \"hi\"", 8), "\"say \"hi\"\"");
    EXPECT_EQ(helpers::quotedExcerpt("say \"hi\"!", 8), "\"say \"hi\"\"...");
    EXPECT_EQ(helpers::quotedExcerpt(std::string(1000, '7')), "\"" + std::string(200, '7') + "\"...");
}

} // namespace
