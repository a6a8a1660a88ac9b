// The reader recognises most lines without its regular expressions. Whatever
// the text, it must store exactly what the expressions alone store, refuse
// what they refuse and fail where they fail.
#include "stats/native_parser.h"

#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ScratchFile;
using testsupport::readFile;
using testsupport::readLines;

// The reference: every line judged by the expressions.
class ExpressionsOnlyParser : public stats::native::Parser {
public:
    // Only sets expressionsOnly on an otherwise default Parser, so the two readers differ in
    // nothing but that flag and any mismatch in expectSameOutcome comes from the fast path.
    explicit ExpressionsOnlyParser(const boost::filesystem::path& path)
        : Parser(path)
    {
        expressionsOnly = true;
    }
};

// What one read left: its result or the text of its failure, and the dump.
struct Outcome {
    // Either "true", "false" or "throws " followed by the exception's text, so a refusal and a
    // failure never compare equal and two failures match only when their messages do.
    std::string result;
    std::string dump;
};

template <typename Reader>
Outcome read(const boost::filesystem::path& path)
{
    stats::Collection collection;
    Outcome outcome;
    try {
        Reader reader(path);
        outcome.result = reader.parse(collection) ? "true" : "false";
    } catch (const std::exception& e) {
        outcome.result = std::string("throws ") + e.what();
    }
    // Taken after the try whether or not parse threw, so the ranks stored before a failure are
    // compared as well.
    std::ostringstream dump;
    collection.native.dump(dump);
    outcome.dump = dump.str();
    return outcome;
}

// Reads the same file twice, first by the reference and then by the default reader; both the
// result text and the dump must match.
void expectSameOutcome(const boost::filesystem::path& path)
{
    const Outcome expected = read<ExpressionsOnlyParser>(path);
    const Outcome actual = read<stats::native::Parser>(path);
    EXPECT_EQ(actual.result, expected.result);
    EXPECT_EQ(actual.dump, expected.dump);
}

const std::vector<std::string> fixtures = {
    ORVANE_TEST_DATA "/stats/three_ranks.txt",
    ORVANE_TEST_DATA "/stats/pipeline_4ranks.txt",
    ORVANE_TEST_DATA "/stats/fuzz_corpus/by_context_only.txt",
    ORVANE_TEST_DATA "/stats/fuzz_corpus/crlf_three_ranks.txt",
    ORVANE_TEST_DATA "/stats/fuzz_corpus/full_three_ranks.txt",
    ORVANE_TEST_DATA "/stats/fuzz_corpus/header_only.txt",
    ORVANE_TEST_DATA "/stats/fuzz_corpus/malformed_count.txt",
};

TEST(NativeFastPath, FixturesReadAsByTheExpressions)
{
    for (const std::string& fixture : fixtures) {
        SCOPED_TRACE(fixture);
        expectSameOutcome(fixture);
    }
}

// Lines that are near a row, a title or a header but not quite one, or one
// written in an unusual way: each replaces a line or goes into a field.
const std::vector<std::string> oddFields = {
    "1.2.3", "NAN", "nan", "INF", "-inf", "1e999", "1e-999", "+5", ".5", "5.", "0x1A", "1e", "1E+", "-0", "007",
    "18446744073709551616", "99999999999999999999", "1,5", "A", "e", "_", "--", "1e5e", "",
};
// The empty separator glues neighbouring words, so "0" and "-->" can become "0-->"; "\r" and " \r
// " leave a carriage return where a line end or a field gap is expected.
const std::vector<std::string> oddSeparators = {" ", "\t", "  ", "\v", "\f", "\r", "", " \r "};
// The length 9 keeps the embedded null byte, which a plain literal would treat as the end of the
// string after "1 2 ".
const std::vector<std::string> oddLines = {
    "", " ", "\r", "\t\r", "Data Transfers", " Data\tTransfers \r", "Data  Transfers x", "DataTransfers",
    "Communication Activity", "Communication Activity by actual args", "Communication Activityby actual args",
    "Collectives by Context", "Collectives", "Collectives x", "P2P", "MPI_Send", " MPI_Send \r", "MPI_Send2",
    "Context 3: size = 2 state = active kind = intra", "Context3:size=2state=a kind=b", "Context 3: end",
    "Context 3 : end", "~~~~ Process 1 of 4 on node n lifetime = 5", "~~~~Process 9 of 4 on node n lifetime = 5",
    "~~~ Process 1 of 4 on node n lifetime = 5", "  ~~~~ Process 1 of 4 on node a-b.c lifetime = 1e3 \r",
    "0 --> 1 2 3", "0-->1 2 3", "0 -->1\t2 3 x", "0 --> 1 2", "ABC 1", "Sendall 12 3", "Send1.0 2", "Send 1 2 3 4 5 6",
    "1 2 3 4", "1 2 3 4 5 6 7 8", "1 2 3 4 5 6 7", "1 2 3 4 5 6 7 8 9 10 11", "1 2 3 4 5 6 7 8 9 10 11 12",
    std::string("1 2 \0 3 4", 9), "\xe9t\xe9 1 2",
};

std::string join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Splits a line into its fields and white space, rewrites some of them.
std::string mutateLine(const std::string& line, std::mt19937& random)
{
    // Reading with >> drops the line's own white space; the separators are chosen anew when the
    // line is rebuilt below.
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    // A line of no words, or one line in four, is replaced whole by an odd line; the short circuit
    // means a blank line draws no number for the one-in-four test.
    if (words.empty() || random() % 4 == 0)
        return oddLines[random() % oddLines.size()];
    const std::size_t field = random() % words.size();
    // Replace the chosen word by an odd field, erase it, insert an odd field before it, or keep
    // the words so that only the separators change.
    switch (random() % 4) {
    case 0:
        words[field] = oddFields[random() % oddFields.size()];
        break;
    case 1:
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(field));
        break;
    case 2:
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(field), oddFields[random() % oddFields.size()]);
        break;
    default:
        break;
    }
    // A separator goes before the first word and after every word, so the rebuilt line may carry
    // leading and trailing white space, or none.
    std::string mutated = oddSeparators[random() % oddSeparators.size()];
    for (const std::string& word : words)
        mutated += word + oddSeparators[random() % oddSeparators.size()];
    return mutated;
}

TEST(NativeFastPath, MutatedFilesReadAsByTheExpressions)
{
    // A fixed seed gives the same rounds on every run, so a failure reported with its round number
    // can be reproduced.
    std::mt19937 random(20261214);
    for (const std::string& fixture : {fixtures[0], fixtures[1]}) {
        const std::vector<std::string> original = readLines(fixture);
        for (int round = 0; round < 300; ++round) {
            std::vector<std::string> lines = original;
            // Between 1 and 6 changes; the same line can be drawn more than once and then mutates
            // its own mutated text.
            const int changes = 1 + static_cast<int>(random() % 6);
            for (int change = 0; change < changes; ++change) {
                std::string& line = lines[random() % lines.size()];
                line = mutateLine(line, random);
            }
            ScratchFile file(join(lines));
            SCOPED_TRACE(fixture + ", round " + std::to_string(round) + ":\n" + join(lines));
            expectSameOutcome(file.path());
            // Stops at the first failing round instead of reporting up to 600 of them (2 fixtures
            // of 300 rounds).
            if (HasFailure())
                return;
        }
    }
}

TEST(NativeFastPath, EveryOddLineInEverySectionReadsAsByTheExpressions)
{
    // Each odd line placed in each section of the 3-rank fixture.
    const std::vector<std::string> original = readLines(fixtures[0]);
    // at runs over every existing line and the odd line goes before it, so it is never placed
    // after the fixture's last line.
    for (std::size_t at = 0; at < original.size(); ++at) {
        for (const std::string& odd : oddLines) {
            std::vector<std::string> lines = original;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), odd);
            ScratchFile file(join(lines));
            SCOPED_TRACE("line " + std::to_string(at) + ": \"" + odd + "\"");
            expectSameOutcome(file.path());
            if (HasFailure())
                return;
        }
    }
}

} // namespace
