#include "stats/native_line_scan.h"

#include "helpers/text_classes.h"

namespace stats {
namespace native {
namespace scan {

namespace {

using helpers::text::isDigit;
using helpers::text::isNameChar;
using helpers::text::isNumberChar;
using helpers::text::isSpace;
using helpers::text::isWordChar;
using helpers::text::Words;

bool isNodeChar(char c)
{
    return isWordChar(c) || c == '-' || c == '.';
}

template <typename Predicate>
bool allOf(std::string_view text, Predicate predicate)
{
    for (const char c : text) {
        if (!predicate(c))
            return false;
    }
    return true;
}

// Reads a line from its start the one way its expression can: white space,
// the literal words and the digits before a colon leave no choice.
class Cursor {
public:
    explicit Cursor(std::string_view line)
        : line_(line)
    {
    }

    void skipSpace()
    {
        while (position_ < line_.size() && isSpace(line_[position_]))
            ++position_;
    }

    bool literal(std::string_view text)
    {
        if (line_.substr(position_, text.size()) != text)
            return false;
        position_ += text.size();
        return true;
    }

    bool digits()
    {
        const std::size_t start = position_;
        while (position_ < line_.size() && isDigit(line_[position_]))
            ++position_;
        return position_ > start;
    }

    std::string_view rest() const { return line_.substr(position_); }

private:
    std::string_view line_;
    std::size_t position_ = 0;
};

// "Context\s*(\d+):\s*" after the line's leading blanks: true when the
// line starts so, with the cursor behind it.
bool contextPrefix(Cursor& cursor)
{
    cursor.skipSpace();
    if (!cursor.literal("Context"))
        return false;
    cursor.skipSpace();
    if (!cursor.digits() || !cursor.literal(":"))
        return false;
    cursor.skipSpace();
    return true;
}

// The words of a line against a pattern of words: a literal word, or a
// field whose every character passes its test.
struct WordPattern {
    std::string_view literal;
    bool (*test)(char);
};

bool wordsMatch(Words& words, std::initializer_list<WordPattern> patterns, Fields& fields, std::size_t& captured)
{
    for (const WordPattern& pattern : patterns) {
        if (words.atEnd())
            return false;
        const std::string_view word = words.next();
        if (pattern.test == nullptr) {
            if (word != pattern.literal)
                return false;
        } else {
            if (!allOf(word, pattern.test))
                return false;
            fields[captured++] = word;
        }
    }
    return true;
}

// `count` number fields from `at`, into fields[1] on: each the longest run
// of number characters after optional white space. A run ends at white
// space, at the end of the line or at a character that no field admits, so
// "\s+" between two fields holds whenever the second one can begin.
bool numberFieldsAt(std::string_view line, std::size_t at, unsigned count, Fields& fields)
{
    for (unsigned index = 1; index <= count; ++index) {
        while (at < line.size() && isSpace(line[at]))
            ++at;
        const std::size_t first = at;
        while (at < line.size() && isNumberChar(line[at]))
            ++at;
        if (at == first)
            return false;
        fields[index] = line.substr(first, at - first);
    }
    return true;
}

// A row led by a name, decided exactly: the name ends where the line's first
// run of name characters ends, else one character before, where the volume
// then begins (the only two places, see native_activity_rows.h).
Scan scanNamedRow(std::string_view line, unsigned numberFields, Fields& fields)
{
    std::size_t start = 0;
    while (start < line.size() && isSpace(line[start]))
        ++start;
    std::size_t end = start;
    while (end < line.size() && isNameChar(line[end]))
        ++end;
    if (end == start)
        return Scan::NoMatch;
    if (numberFieldsAt(line, end, numberFields, fields)) {
        fields[0] = line.substr(start, end - start);
        return Scan::Match;
    }
    if (end - start >= 2 && isNumberChar(line[end - 1]) && numberFieldsAt(line, end - 1, numberFields, fields)) {
        fields[0] = line.substr(start, end - 1 - start);
        return Scan::Match;
    }
    return Scan::NoMatch;
}

} // namespace

bool isBlank(std::string_view line)
{
    return allOf(line, isSpace);
}

bool isFunctionName(std::string_view line, std::string_view& name)
{
    Words words(line);
    if (words.atEnd())
        return false;
    const std::string_view word = words.next();
    if (!words.atEnd() || !allOf(word, isNameChar))
        return false;
    name = word;
    return true;
}

bool isTitle(std::string_view line, std::initializer_list<std::string_view> expected)
{
    Words words(line);
    for (const std::string_view word : expected) {
        if (words.atEnd() || words.next() != word)
            return false;
    }
    return words.atEnd();
}

Scan scanRow(std::string_view line, const RowShape& shape, Fields& fields)
{
    if (shape.leadingName)
        return scanNamedRow(line, shape.numberFields, fields);
    Words words(line);
    // The first capture starts at the first non-blank character.
    if (words.atEnd() || !isDigit(words.peek()))
        return Scan::NoMatch;

    const unsigned count = shape.digitFields + shape.numberFields;
    bool plain = true;
    for (unsigned index = 0; index < count; ++index) {
        // Fields after "\s+" lie in words of their own.
        if (words.atEnd())
            return Scan::NoMatch;
        const std::string_view word = words.next();
        fields[index] = word;
        plain = plain && allOf(word, index < shape.digitFields ? isDigit : isNumberChar);
    }
    return plain ? Scan::Match : Scan::Unknown;
}

Scan scanTransferRow(std::string_view line, Fields& fields)
{
    if (line.find("-->") == std::string_view::npos)
        return Scan::NoMatch;
    Words words(line);
    if (words.atEnd() || !isDigit(words.peek()))
        return Scan::NoMatch;
    std::array<std::string_view, 5> word;
    for (std::string_view& each : word) {
        if (words.atEnd())
            return Scan::Unknown;
        each = words.next();
    }
    const bool plain = allOf(word[0], isDigit) && word[1] == "-->" && allOf(word[2], isDigit) &&
                       allOf(word[3], isNumberChar) && allOf(word[4], isNumberChar);
    if (!plain)
        return Scan::Unknown;
    fields[0] = word[0];
    fields[1] = word[2];
    fields[2] = word[3];
    fields[3] = word[4];
    return Scan::Match;
}

Scan scanRankHeader(std::string_view line, Fields& fields)
{
    Cursor cursor(line);
    cursor.skipSpace();
    if (!cursor.literal("~~~~"))
        return Scan::NoMatch;
    Words words(line);
    std::size_t captured = 0;
    const bool plain = wordsMatch(words,
                                  {{"~~~~", nullptr},
                                   {"Process", nullptr},
                                   {"", isDigit},
                                   {"of", nullptr},
                                   {"", isDigit},
                                   {"on", nullptr},
                                   {"node", nullptr},
                                   {"", isNodeChar},
                                   {"lifetime", nullptr},
                                   {"=", nullptr},
                                   {"", isNumberChar}},
                                  fields, captured);
    return plain ? Scan::Match : Scan::Unknown;
}

Scan scanContextOpen(std::string_view line, Fields& fields)
{
    Cursor cursor(line);
    if (!contextPrefix(cursor) || !cursor.literal("size"))
        return Scan::NoMatch;
    Words words(line);
    if (words.next() != "Context" || words.atEnd())
        return Scan::Unknown;
    // The context number with its colon.
    const std::string_view number = words.next();
    if (number.size() < 2 || number.back() != ':' || !allOf(number.substr(0, number.size() - 1), isDigit))
        return Scan::Unknown;
    fields[0] = number.substr(0, number.size() - 1);
    std::size_t captured = 1;
    const bool plain = wordsMatch(words,
                                  {{"size", nullptr},
                                   {"=", nullptr},
                                   {"", isDigit},
                                   {"state", nullptr},
                                   {"=", nullptr},
                                   {"", isWordChar},
                                   {"kind", nullptr},
                                   {"=", nullptr},
                                   {"", isWordChar}},
                                  fields, captured);
    return plain ? Scan::Match : Scan::Unknown;
}

bool isContextEnd(std::string_view line)
{
    Cursor cursor(line);
    return contextPrefix(cursor) && cursor.literal("end");
}

} // namespace scan
} // namespace native
} // namespace stats
