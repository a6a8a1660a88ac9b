#pragma once
// Process state that a test changes for a while and puts back when the guard
// goes out of scope: standard output, environment variables, the working
// directory.
#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Captures what is written to std::cout while it lives.
class CoutCapture {
public:
    CoutCapture();
    ~CoutCapture();
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;

    // What was written since the last call.
    std::string take();

private:
    std::ostringstream captured_;
    std::size_t taken_ = 0;
    std::streambuf* previous_;
};

// A variable's name and its value; no value: the variable is unset.
using EnvSettings = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Applies the settings in order while it lives; then gives every variable it
// named its former value back, or unsets it where it had none. This holds
// also for values the test itself gave those variables in between.
class ScopedEnv {
public:
    explicit ScopedEnv(const EnvSettings& settings);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    EnvSettings saved_;
};

// Makes `dir` the working directory while it lives, then returns to the one
// that was current when it was made.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const boost::filesystem::path& dir);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    boost::filesystem::path previous_;
};

// Work of code that makes temporary files, in `dir` (created when missing):
// a fresh Environment, which puts its temporary directory under the working
// directory it is first used in, and `dir` as the working directory while the
// guard lives. The Environment is dropped again when the guard ends.
class EnvironmentIn {
public:
    explicit EnvironmentIn(const boost::filesystem::path& dir);
    ~EnvironmentIn();
    EnvironmentIn(const EnvironmentIn&) = delete;
    EnvironmentIn& operator=(const EnvironmentIn&) = delete;

private:
    WorkingDirectory cwd_;
};

}  // namespace testsupport
