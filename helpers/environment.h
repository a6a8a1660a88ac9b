#pragma once

#include <deque>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <stack>
#include <string>

#include <boost/filesystem/path.hpp>

#include "helpers/buffer.h"
#include "helpers/file_writing.h"

// Process-wide singleton that changes environment variables for child
// programs and steps those changes back, tests switches, and names
// temporary files inside one directory per object under the current
// directory.
class Environment {
public:
    using History = std::map<std::string, std::stack<std::string, std::deque<std::string>>>;

    // The temporary directory could not be made: the current directory must
    // be writable. The text names that directory and the system's reason.
    class UnwritableDirectory : public helpers::UnwritableFile {
    public:
        using helpers::UnwritableFile::UnwritableFile;
    };

    // Count for restoreValue that steps back every recorded value.
    static constexpr unsigned long allValues = std::numeric_limits<unsigned long>::max();

    static Environment* instance();
    static void destroy();

    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // Current value; the first use of a name records getenv's value (empty
    // when unset) as the bottom of its history.
    std::string& getValue(const std::string& name);
    // Puts the variable and, when that worked, records the value.
    void setValue(const std::string& name, const std::string& value);
    // Steps the variable back by `count` recorded values. A variable stepped
    // back past its bottom value ends set to the empty string.
    void restoreValue(const std::string& name, unsigned long count);
    // Puts "name=value" into the process environment without recording it.
    bool setValueP(const std::string& name, const std::string& value);

    // True for exactly "enable", "on", "1" or "true".
    bool isVariableEnabled(const std::string& name);

    // Names in the temporary directory, made on first use; both throw
    // UnwritableDirectory when it cannot be made.
    boost::filesystem::path generateTmpFileName();
    void createTmpDir();
    boost::filesystem::path getTmpDir();

    static bool makeExecutable(const boost::filesystem::path& path);
    bool removeFile(const boost::filesystem::path& path);

    // Recorded values per variable, for inspection.
    const History& history() const { return _history; }

private:
    Environment();
    ~Environment();

    History _history;
    std::list<boost::filesystem::path> _tmpFiles;
    boost::filesystem::path _tmpDir;
    bool _tmpDirCreated;
    // Every text handed to putenv, the text of a failed call included.
    std::list<std::unique_ptr<helpers::Buffer>> _buffers;

    static Environment* _self;
};
