/*
 * Scope guards that change process-wide state when built and put it back when destroyed:
 * std::cout's stream buffer, named environment variables, the working directory, and the shared
 * Environment together with the working directory. Guards nest, so they undo their changes in
 * reverse order of construction.
 */
#include "tests/support/scoped.h"

#include <cstdlib>
#include <iostream>

#include <boost/filesystem/operations.hpp>

#include "helpers/environment.h"

namespace fs = boost::filesystem;

namespace testsupport {

// captured_ is declared before previous_, so it already exists when its buffer is swapped into
// std::cout here.
CoutCapture::CoutCapture() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}

CoutCapture::~CoutCapture() { std::cout.rdbuf(previous_); }

std::string CoutCapture::take()
{
    const std::string all = captured_.str();
    // taken_ is how much earlier calls returned: after 5 bytes were taken and 3 more written,
    // substr(5) yields just those 3.
    const std::string fresh = all.substr(taken_);
    taken_ = all.size();
    return fresh;
}

ScopedEnv::ScopedEnv(const EnvSettings& settings)
{
    for (const auto& [name, value] : settings) {
        const char* former = std::getenv(name.c_str());
        // The former value is saved for each entry, duplicates included, so the reverse restore
        // ends at the state before the first.
        saved_.emplace_back(name, former ? std::optional<std::string>(former) : std::nullopt);
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

ScopedEnv::~ScopedEnv()
{
    // Backwards, so that a name given twice ends with its first former value.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

WorkingDirectory::WorkingDirectory(const fs::path& dir) : previous_(fs::current_path())
{
    fs::current_path(dir);
}

WorkingDirectory::~WorkingDirectory()
{
    // The error_code overload does not throw, so a vanished directory cannot end the test from
    // inside a destructor.
    boost::system::error_code ignored;
    fs::current_path(previous_, ignored);
}

namespace {

const fs::path& freshEnvironmentIn(const fs::path& dir)
{
    Environment::destroy();
    fs::create_directories(dir);
    return dir;
}

}  // namespace

// freshEnvironmentIn runs in the initializer list, so the old Environment is gone and `dir` exists
// before cwd_ changes into it.
EnvironmentIn::EnvironmentIn(const fs::path& dir) : cwd_(freshEnvironmentIn(dir)) {}

EnvironmentIn::~EnvironmentIn()
{
    Environment::destroy();
}

}  // namespace testsupport
