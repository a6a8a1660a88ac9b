#include "helpers/line_reader.h"

#include <array>

namespace helpers {

namespace {

// Characters read at a time; a line is put together from such pieces, so
// that no more than its bound is ever held of it.
constexpr std::size_t chunkSize = 4096;

} // namespace

LineReader::LineReader(std::istream& in, std::size_t maxLength)
    : in_(in)
    , maxLength_(maxLength)
{
}

LineReader::Outcome LineReader::next(std::string& line)
{
    line.clear();
    ended_ = false;
    if (!in_)
        return in_.bad() ? Outcome::unreadable : Outcome::end;
    std::array<char, chunkSize> chunk;
    for (;;) {
        in_.getline(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto count = static_cast<std::size_t>(in_.gcount());
        if (in_.bad()) {
            ++number_;
            return Outcome::unreadable;
        }
        // The line end was found, extracted and counted when the read neither
        // hit the end of the stream nor filled the piece up.
        ended_ = in_.good();
        line.append(chunk.data(), ended_ ? count - 1 : count);
        if (line.size() > maxLength_) {
            ++number_;
            in_.setstate(std::ios_base::failbit);
            return Outcome::tooLong;
        }
        if (ended_ || in_.eof()) {
            // Nothing read at the end of the stream: no line, unless earlier
            // pieces made one up to there.
            if (line.empty() && !ended_)
                return Outcome::end;
            ++number_;
            return Outcome::line;
        }
        // The failbit alone: the piece filled up before the line end, or
        // else the read failed without saying so.
        if (count != chunk.size() - 1) {
            ++number_;
            return Outcome::unreadable;
        }
        in_.clear();
    }
}

std::string quotedExcerpt(std::string_view line, std::size_t length)
{
    std::string quoted = "\"" + std::string(line.substr(0, length)) + "\"";
    if (line.size() > length)
        quoted += "...";
    return quoted;
}

} // namespace helpers
