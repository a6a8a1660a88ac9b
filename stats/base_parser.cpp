/*
 * Opens the statistics file and turns the stream's read position into progress reports for the
 * optional callbacks. progressStart measures the file once, progressUpdate reports only fractions
 * above the last one sent, and progressEnd sends 1 if that was not yet reached, then finishes. The
 * steps are meant to run in that order, start, updates, end.
 */
#include "stats/base_parser.h"

#include <cstdint>

namespace stats {

const boost::regex BaseParser::s_reEmptyLine("^\\s*$");

BaseParser::BaseParser(const boost::filesystem::path& path, bool open)
    : path(path)
{
    if (!open) {
        return;
    }
    stream.open(path.string(), std::ios_base::in);
    if (stream.is_open()) {
        stream.clear();
    } else {
        stream.setstate(std::ios_base::failbit);
    }
}

BaseParser::~BaseParser()
{
    if (stream.is_open()) {
        stream.close();
    }
}

float BaseParser::getFileSize(const std::ifstream& stream)
{
    // Measuring moves the read position, which is put back afterwards.
    auto& in = const_cast<std::ifstream&>(stream);
    const std::streampos position = in.tellg();
    in.seekg(0, std::ios_base::end);
    const std::streamoff size = in.tellg();
    in.seekg(position);
    return static_cast<float>(static_cast<std::uint64_t>(size));
}

float BaseParser::calculateParsingPercent(const std::ifstream& stream, float size)
{
    if (!stream.is_open()) {
        return 0;
    }
    const std::streamoff position = const_cast<std::ifstream&>(stream).tellg();
    // Once the stream has failed, for example after reading past its end, tellg returns -1, so the
    // whole file counts as read.
    if (position < 0) {
        return 1;
    }
    return static_cast<float>(position) / size;
}

void BaseParser::progressStart()
{
    if (!callbacks) {
        return;
    }
    callbacks->start(1);
    fileSize = getFileSize(stream);
}

void BaseParser::progressUpdate()
{
    if (!callbacks) {
        return;
    }
    const float fraction = calculateParsingPercent(stream, fileSize);
    // Only rising fractions are sent, so progress never goes back: 0.25 followed by 0.25 again is
    // reported once.
    if (fraction > lastFraction) {
        lastFraction = fraction;
        callbacks->progress(fraction);
    }
}

void BaseParser::progressEnd()
{
    if (!callbacks) {
        return;
    }
    if (1 > lastFraction) {
        lastFraction = 1;
        callbacks->progress(1.0f);
    }
    callbacks->finish();
}

} // namespace stats
