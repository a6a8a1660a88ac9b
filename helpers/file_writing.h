// Files of a run that a later step reads (host files, message-length files):
// written whole or not at all as far as the run is concerned, so that no
// command is started with a file that a full disk or a size limit cut short.
#pragma once

#include <stdexcept>
#include <string>

#include <boost/filesystem/path.hpp>

namespace helpers {

// A file (or directory) of the run could not be written: the text names it
// and the system's reason. The run ends with it.
class UnwritableFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The failure to write `what` (a path, or a name such as "standard output")
// for the system's reason `error`: "cannot write <what>: <reason>".
UnwritableFile unwritable(const std::string& what, int error);

// Creates or truncates the file at `path` and writes `content` into it.
// Every write and the close are checked: a file that cannot be opened,
// written whole (no space left, a file size limit) or closed throws
// UnwritableFile with the text "cannot write <path>: <reason>". What was
// written before the failure stays in the file.
void writeFile(const boost::filesystem::path& path, const std::string& content);

} // namespace helpers
