/*
 * Replays a structured trace: the constructor parses the trace into the caller's collection, and
 * run turns the parsed groups into a temporary machine file mapping each process to its group
 * name, then launches the replay program under the trace launcher through a shell pipe. The free
 * helpers find the all-processes group, match a process to a group by a descriptor's second
 * element and count processes. Nothing is started unless the load succeeded.
 */
#include "tuner/trace_replayer.h"

#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

#include "helpers/environment.h"
#include "helpers/mpi_installation.h"
#include "helpers/pipe.h"
#include "helpers/shell_quote.h"
#include "tuner/lumo_parser.h"

namespace fs = boost::filesystem;
using stats::lumo::Storage;

namespace {

const Storage::DefGroup* findAllProcesses(const Storage& storage)
{
    // The first match wins; a later group with the same name is never looked at.
    for (const Storage::DefGroup& group : storage.defGroups) {
        if (group._name == Storage::DefGroup::_allprocs_name)
            return &group;
    }
    return nullptr;
}

bool holdsProcess(const Storage::DefGroup& group, unsigned long process)
{
    for (const stats::lumo::Descriptor& descriptor : group._descriptors) {
        const std::vector<int>& elements = descriptor.elements;
        // Descriptors with fewer than two elements or a negative second element never match, which
        // also keeps the cast to unsigned from wrapping.
        if (elements.size() >= 2 && elements[1] >= 0 && static_cast<unsigned long>(elements[1]) == process)
            return true;
    }
    return false;
}

// The group of every process, in process order; nothing, with the reason on
// standard error, when the trace cannot place them all.
std::optional<std::vector<std::string>> placeProcesses(const Storage& storage)
{
    const Storage::DefGroup* all = findAllProcesses(storage);
    // A trace without the all-processes group yields an empty placement rather than a failure, so
    // the machine file is then written empty.
    if (!all)
        return std::vector<std::string>();
    // Members count as listed through either descriptors or names: 3 descriptors and 1 name allow
    // a count of up to 4.
    const unsigned long listed = all->_descriptors.size() + all->_names.size();
    if (all->_nmembs > listed) {
        std::cerr << "Error: the trace counts " << all->_nmembs << " processes in the group "
                  << Storage::DefGroup::_allprocs_name << " but lists " << listed << "; nothing is replayed."
                  << std::endl;
        return std::nullopt;
    }
    std::vector<std::string> groups;
    // Processes are numbered 0 to _nmembs - 1 and the vector index is the process number, which
    // fixes the line order of the machine file.
    for (unsigned long process = 0; process < all->_nmembs; ++process) {
        groups.push_back(findGroupOfProcess(process, storage));
        if (groups.back().empty()) {
            std::cerr << "Error: process " << process << " of the trace belongs to no group; nothing is replayed."
                      << std::endl;
            return std::nullopt;
        }
    }
    return groups;
}

} // namespace

TraceReplayer::TraceReplayer(const fs::path& traceFile, stats::Collection* collection)
    : traceFile(traceFile), collection(collection), loaded(false)
{
    // Loading here lets run rely on the flag alone; a failed load leaves it false.
    load();
}

bool TraceReplayer::load()
{
    if (loaded)
        return true;
    stats::lumo::Parser parser(traceFile);
    // The parse fills the collection the caller owns; run later reads its lumo part.
    loaded = parser.parse(*collection);
    return loaded;
}

int TraceReplayer::run()
{
    if (!loaded)
        return 1;
    // An empty path is the failure signal of writeMachineFile, which has already said why on
    // standard error.
    const fs::path machineFile = writeMachineFile(collection->lumo);
    if (machineFile.empty())
        return 1;

    namespace mi = mpi_installation;
    // Both paths are shell-quoted because the command goes through a shell; the launcher, option
    // and program come from the installation constants as they are.
    const std::string command = std::string(mi::traceLauncher) + " " + mi::launcher_options::machineFile + " " +
                                helpers::shellQuoted(machineFile.string()) + " " + mi::traceReplayProgram + " " +
                                helpers::shellQuoted(traceFile.string());
    helpers::Pipe pipe(command, "r");
    const int status = pipe.exec();
    if (status == 0)
        return 0;
    std::cerr << "Error: the trace replay ended with exit status " << status << ": " << command << std::endl;
    // A non-zero status is passed through unchanged to the caller.
    return status;
}

void TraceReplayer::analyze()
{
}

void TraceReplayer::printConfig(const std::string&)
{
}

fs::path writeMachineFile(const Storage& storage)
{
    const std::optional<std::vector<std::string>> groups = placeProcesses(storage);
    if (!groups)
        return {};

    const fs::path name = Environment::instance()->generateTmpFileName();
    // trunc empties the generated name if a file of that name already exists.
    std::ofstream out(name.string(), std::ios::trunc);
    for (const std::string& group : *groups)
        out << group << ":1" << std::endl;
    // Closing before the check makes a failed flush at close show in the stream state, so a short
    // write is caught as well.
    out.close();
    if (!out) {
        std::cerr << "Error: cannot write the machine file: " << name.string() << std::endl;
        return {};
    }
    return name;
}

unsigned long countProcesses(const Storage& storage)
{
    const Storage::DefGroup* all = findAllProcesses(storage);
    return all ? all->_nmembs : 0;
}

std::string findGroupOfProcess(unsigned long process, const Storage& storage)
{
    for (const Storage::DefGroup& group : storage.defGroups) {
        // Skipping the two umbrella groups keeps either from being returned as a process's group.
        if (group._name == Storage::DefGroup::_allnodes_name || group._name == Storage::DefGroup::_allprocs_name)
            continue;
        if (holdsProcess(group, process))
            return group._name;
    }
    return "";
}
