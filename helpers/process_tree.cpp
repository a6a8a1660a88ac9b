#include "helpers/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "helpers/descriptors.h"

namespace helpers::process_tree {

namespace {

struct Entry {
    pid_t pid;
    pid_t parent;
    pid_t group;
};

// The text of /proc/<pid>/stat; empty once the process is gone (a read of a
// vanished process's file fails, and a stream would throw for it).
std::string statOf(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char text[1024];
    const ssize_t length = file.get() < 0 ? -1 : read(file.get(), text, sizeof text);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

// The parent and group of a process that still runs, from /proc/<pid>/stat;
// false for an ended one or one that is gone.
bool readEntry(pid_t pid, Entry& entry)
{
    const std::string stat = statOf(pid);
    // The name in parentheses may hold blanks and parentheses itself.
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos)
        return false;
    std::istringstream fields(stat.substr(name + 1));
    char state = 0;
    if (!(fields >> state >> entry.parent >> entry.group))
        return false;
    entry.pid = pid;
    return state != 'Z' && state != 'X';
}

// Every process that still runs.
std::vector<Entry> livingProcesses()
{
    std::vector<Entry> entries;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc)
        return entries;
    while (const dirent* item = readdir(proc.get())) {
        const std::string name = item->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        Entry entry{};
        if (readEntry(static_cast<pid_t>(std::stol(name)), entry))
            entries.push_back(entry);
    }
    return entries;
}

} // namespace

std::vector<pid_t> livingChildren()
{
    std::vector<pid_t> children;
    for (const Entry& entry : livingProcesses())
        if (entry.parent == getpid())
            children.push_back(entry.pid);
    return children;
}

std::vector<pid_t> livingDescendantsInOwnGroup()
{
    const std::vector<Entry> entries = livingProcesses();
    // Parents come before their children in no particular order: the set
    // grows until a pass adds nothing.
    std::set<pid_t> below = {getpid()};
    for (std::size_t before = 0; before != below.size();) {
        before = below.size();
        for (const Entry& entry : entries)
            if (below.count(entry.parent) != 0)
                below.insert(entry.pid);
    }
    std::vector<pid_t> found;
    for (const Entry& entry : entries)
        if (entry.pid != getpid() && below.count(entry.pid) != 0 && entry.group == getpgrp())
            found.push_back(entry.pid);
    return found;
}

} // namespace helpers::process_tree
