#pragma once

#include "helpers/operation_callbacks.h"
#include "stats/collection.h"

#include <boost/filesystem/path.hpp>
#include <boost/regex.hpp>

#include <cstddef>
#include <fstream>

namespace stats {

// Reader of one statistics file: owns the file's input stream and reports
// its progress to an optional callbacks interface.
class BaseParser {
public:
    // Opens the file for reading when `open` is set; a file that does not
    // open leaves the stream failed, so the reader sees no line.
    BaseParser(const boost::filesystem::path& path, bool open);
    virtual ~BaseParser();

    BaseParser(const BaseParser&) = delete;
    BaseParser& operator=(const BaseParser&) = delete;

    // Reads the whole file into the collection; returns whether it was read.
    virtual bool parse(Collection& collection) = 0;

    // Size of the stream's file in bytes; the read position is kept.
    static float getFileSize(const std::ifstream& stream);
    // Read position as a fraction of `size`: 0 for a closed stream, 1 when
    // the position cannot be told.
    static float calculateParsingPercent(const std::ifstream& stream, float size);

    // A line that is empty or holds white space only.
    static const boost::regex s_reEmptyLine;

    // The longest line of a statistics file, in bytes without its line end.
    static const std::size_t s_MaxLineLength = 1 << 20;

protected:
    // The progress protocol: each step does nothing without callbacks.
    void progressStart();
    void progressUpdate();
    void progressEnd();

    boost::filesystem::path path;
    std::ifstream stream;
    float fileSize = 0;
    float lastFraction = 0;
    helpers::OperationCallbacks* callbacks = nullptr;
};

} // namespace stats
