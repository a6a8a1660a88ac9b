/*
 * Finds processes by one environment entry, NAME=value, with a random value: running() scans
 * /proc, keeps each numeric directory whose environ holds that exact entry and whose state is not
 * zombie, and reads the command line and the CPU time of each. countBusy filters that scan, listed
 * formats it, and killAll and the destructor signal what it finds. stillRunning first checks an
 * earlier snapshot pid by pid with isRunning, then merges a fresh scan. eventually is a polling
 * wait for the tests' conditions.
 */
#include "tests/support/marked_processes.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "tests/support/scratch.h"

namespace fs = boost::filesystem;

namespace testsupport {

namespace {

// The zero-separated entries of a file of /proc, such as environ or cmdline.
std::vector<std::string> entriesOf(const fs::path& path)
{
    std::vector<std::string> entries;
    const std::string text = readFile(path);
    // find gives npos for a last entry with no trailing zero, and min clamps that to the end. For
    // example, "A=1\0B=2\0" yields "A=1" and "B=2", and then start is 8 and the loop stops. An
    // empty file yields no entries, and two zeros in a row yield an empty entry.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// The fields of /proc/<pid>/stat after the parenthesised name, from the
// state letter on; empty when it cannot be read.
std::vector<std::string> statusFields(const fs::path& process)
{
    const std::string stat = readFile(process / "stat");
    // The last ')' is taken because the name between the parentheses may itself hold blanks or
    // ')'.
    const std::size_t name = stat.rfind(')');
    std::vector<std::string> fields;
    if (name == std::string::npos)
        return fields;
    std::istringstream in(stat.substr(name + 1));
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

// User and system time, the 12th and 13th fields from the state letter on,
// in clock ticks.
double cpuSecondsOf(const std::vector<std::string>& fields)
{
    constexpr std::size_t userTime = 11;
    constexpr std::size_t systemTime = 12;
    // fields.at throws when there are fewer than 13 fields, and running() calls this only when
    // there are more than 12. The sum is divided by ticks per second, so 150 user and 50 system
    // ticks at 100 per second give 2.0 seconds.
    const double ticks = std::stod(fields.at(userTime)) + std::stod(fields.at(systemTime));
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Words are joined with one blank and no leading blank, so {"sh", "-c", "x"} gives "sh -c x".
std::string joined(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

// One line for each process: its pid and its command line.
std::string linesOf(const std::map<pid_t, MarkedProcesses::Process>& processes)
{
    std::string text;
    for (const auto& [pid, process] : processes)
        text += std::to_string(pid) + " " + process.commandLine + "\n";
    return text;
}

}  // namespace

MarkedProcesses::MarkedProcesses()
    : variable_("ORVANE_TEST_MARK", fs::unique_path("%%%%-%%%%-%%%%-%%%%").string())
{
}

MarkedProcesses::~MarkedProcesses()
{
    killAll();
}

void MarkedProcesses::killAll() const
{
    // The error returned by kill is ignored, so a process that ended after the scan does no harm.
    for (const auto& process : running())
        kill(process.first, SIGKILL);
}

std::map<pid_t, MarkedProcesses::Process> MarkedProcesses::running() const
{
    // Whole environ entries are compared with this text, so a value that only begins with the mark
    // does not match.
    const std::string mark = variable_.first + "=" + variable_.second;
    std::map<pid_t, Process> found;
    boost::system::error_code error;
    // With the error_code overloads, a failure to open or advance /proc ends the loop and keeps
    // what was found, without throwing.
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Only all-digit names are processes; entries such as "self" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::vector<std::string> environment = entriesOf(it->path() / "environ");
        if (std::find(environment.begin(), environment.end(), mark) == environment.end())
            continue;
        const std::vector<std::string> fields = statusFields(it->path());
        // More than 12 fields guarantees the two indices that cpuSecondsOf reads.
        if (fields.size() > 12 && fields[0] != "Z")
            found.emplace(std::stoi(name), Process{joined(entriesOf(it->path() / "cmdline")), cpuSecondsOf(fields)});
    }
    return found;
}

std::size_t MarkedProcesses::countBusy(const std::string& prefix, double cpuSeconds) const
{
    const std::map<pid_t, Process> processes = running();
    return static_cast<std::size_t>(std::count_if(processes.begin(), processes.end(), [&](const auto& entry) {
        const Process& process = entry.second;
        // This is a prefix test, so an empty prefix matches every command line.
        return process.commandLine.compare(0, prefix.size(), prefix) == 0 && process.cpuSeconds >= cpuSeconds;
    }));
}

std::string MarkedProcesses::listed() const
{
    return linesOf(running());
}

std::string MarkedProcesses::stillRunning(const std::map<pid_t, Process>& snapshot) const
{
    std::map<pid_t, Process> left;
    for (const auto& [pid, process] : snapshot)
        if (isRunning(pid))
            left.emplace(pid, process);
    // merge keeps the entries already in `left`, so a pid found in both keeps its snapshot entry,
    // and only new pids come from the fresh scan.
    left.merge(running());
    return linesOf(left);
}

bool isRunning(pid_t pid)
{
    const std::vector<std::string> fields = statusFields("/proc/" + std::to_string(pid));
    // Empty fields (no /proc entry, or no ')') count as not running, as does state "Z".
    return !fields.empty() && fields[0] != "Z";
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the deadline is, so one that already holds returns true even
    // with a zero timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace testsupport
