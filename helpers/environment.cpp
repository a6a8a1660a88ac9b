/*
 * Tracks, per environment variable, a stack of values the program has read or set. getValue seeds
 * a stack from the live environment, setValue writes through putenv and pushes, and restoreValue
 * pops and writes back the value left on top. Each putenv text lives in a Buffer owned here; the
 * destructor restores every tracked variable and then hands buffers still referenced by the
 * environment to a list that is never freed. The same singleton, reached through instance() and
 * released by destroy(), also owns a uniquely named temporary directory under the current
 * directory, created on first use, and a list of the file names issued in it.
 */
#include "helpers/environment.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

extern char** environ;

Environment* Environment::_self = nullptr;

namespace {

std::string newUuidText()
{
    return boost::uuids::to_string(boost::uuids::random_generator()());
}

bool environmentHolds(const char* text)
{
    // Compares pointers, not texts: true only when an environment entry is that very buffer.
    for (char** entry = environ; entry && *entry; ++entry)
        if (*entry == text)
            return true;
    return false;
}

// Texts that the process environment still refers to after their object is
// gone. Never released, and reachable for as long as the process lives.
std::list<std::unique_ptr<helpers::Buffer>>& textsStillInEnvironment()
{
    // Heap-allocated and never deleted, so the list survives static destruction at exit.
    static auto* texts = new std::list<std::unique_ptr<helpers::Buffer>>;
    return *texts;
}

} // namespace

Environment* Environment::instance()
{
    if (!_self)
        _self = new Environment;
    return _self;
}

void Environment::destroy()
{
    delete _self;
    _self = nullptr;
}

Environment::Environment()
    : _tmpDir(boost::filesystem::current_path() /
              (boost::format("orvane_tmp_dir_%1%") % newUuidText()).str()),
      _tmpDirCreated(false)
{
}

Environment::~Environment()
{
    while (!_history.empty()) {
        // A copy: restoreValue erases the entry that holds the key.
        const std::string name = _history.begin()->first;
        restoreValue(name, allValues);
    }

    // putenv made these texts part of the environment: they must outlive us.
    for (auto& buffer : _buffers)
        if (environmentHolds(buffer->data))
            textsStillInEnvironment().push_back(std::move(buffer));
}

// The environment is read only on the first call for a name, with an unset variable recorded as
// "". Later calls return the top of the stack, so a change made outside this class is not seen.
std::string& Environment::getValue(const std::string& name)
{
    auto found = _history.find(name);
    if (found != _history.end())
        return found->second.top();
    const char* current = std::getenv(name.c_str());
    auto& values = _history[name];
    values.push(current ? current : "");
    return values.top();
}

void Environment::setValue(const std::string& name, const std::string& value)
{
    // A value is pushed only when putenv succeeded. Without an earlier getValue the stack holds
    // only the new value, and restoreValue(name, 1) then writes "name=" instead of an older value.
    if (setValueP(name, value))
        _history[name].push(value);
}

void Environment::restoreValue(const std::string& name, unsigned long count)
{
    auto found = _history.find(name);
    if (found == _history.end() || count == 0)
        return;

    auto& values = found->second;
    // Asking for more values than the stack holds pops them all; the variable is then set to an
    // empty value and its history erased.
    const auto n = std::min<unsigned long>(count, values.size());
    for (unsigned long i = 0; i < n; ++i)
        values.pop();
    const std::string value = values.empty() ? std::string() : values.top();
    if (values.empty())
        _history.erase(found);
    setValueP(name, value);
}

bool Environment::setValueP(const std::string& name, const std::string& value)
{
    const std::string text = (boost::format("%1%=%2%") % name % value).str();
    // Buffer adds a zeroed extra byte, so the copied text is terminated. Every call allocates a
    // new buffer, and none are freed while this object lives.
    _buffers.push_back(std::make_unique<helpers::Buffer>(text.size()));
    char* data = _buffers.back()->data;
    std::memcpy(data, text.data(), text.size());
    if (putenv(data) != 0) {
        std::cerr << "Warning! Environment variable putting was failed: " << '\t' << data << std::endl;
        return false;
    }
    return true;
}

bool Environment::isVariableEnabled(const std::string& name)
{
    const std::string& value = getValue(name);
    // The comparison is case-sensitive, so "ON" or "True" count as disabled.
    return value == "enable" || value == "on" || value == "1" || value == "true";
}

boost::filesystem::path Environment::generateTmpFileName()
{
    createTmpDir();
    // Only a fresh name in the directory is made, not a file; it is remembered so removeFile can
    // forget it.
    _tmpFiles.push_back(_tmpDir / (boost::format("orvane_temp_%1%.txt") % newUuidText()).str());
    return _tmpFiles.back();
}

void Environment::createTmpDir()
{
    if (_tmpDirCreated)
        return;
    boost::system::error_code error;
    if (!boost::filesystem::exists(boost::filesystem::status(_tmpDir, error)))
        boost::filesystem::create_directory(_tmpDir, error);
    // An error from either the status check or the creation lands in `error` and throws here.
    if (error)
        throw UnwritableDirectory("the current directory must be writable for the temporary files: " +
                                  _tmpDir.parent_path().string() + " (" + error.message() + ")");
    // Only a directory that is there counts: after a failure the next name
    // tries again instead of pointing into a directory that never was made.
    _tmpDirCreated = true;
}

boost::filesystem::path Environment::getTmpDir()
{
    createTmpDir();
    return _tmpDir;
}

bool Environment::makeExecutable(const boost::filesystem::path& path)
{
    if (!boost::filesystem::is_regular_file(boost::filesystem::status(path)))
        return false;
    // Adds owner-execute permission and keeps the existing permission bits.
    boost::filesystem::permissions(path, boost::filesystem::add_perms | boost::filesystem::owner_exe);
    return true;
}

bool Environment::removeFile(const boost::filesystem::path& path)
{
    auto found = std::find(_tmpFiles.begin(), _tmpFiles.end(), path);
    // The name is dropped from the list whether or not the removal below succeeds.
    if (found != _tmpFiles.end())
        _tmpFiles.erase(found);
    return boost::filesystem::remove(path);
}
