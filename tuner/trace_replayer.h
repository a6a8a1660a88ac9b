// Replays a structured trace: reads it into a collection, writes a machine
// file that places every process of the trace on the host its group names,
// and runs the replay program on the trace under the MPI launcher.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "stats/collection.h"
#include "stats/lumo_storage.h"

class TraceReplayer {
public:
    // Reads the trace file into the collection, which must outlive the
    // replayer.
    TraceReplayer(const boost::filesystem::path& traceFile, stats::Collection* collection);

    // Reads the trace file unless an earlier call read it; returns whether
    // it has been read. A failed read may be repeated and appends to what
    // the failed one stored.
    bool load();

    // Writes the machine file and replays the trace through the shell,
    // echoing the output. Returns 0 when the replay ran and ended with 0.
    // Nothing is started after a failed read or when no machine file could
    // be written (the read or the machine file has reported why); a replay
    // that ended with another status is reported on standard error. Both
    // return a non-zero status.
    int run();

    // The replay measures nothing: no analysis and no configuration.
    void analyze();
    void printConfig(const std::string& out);

private:
    boost::filesystem::path traceFile;
    stats::Collection* collection;
    bool loaded;
};

// Writes a new temporary file with one line per process of the trace,
// process i on line i + 1: the name of its group and ":1", one slot on that
// host. Refuses, with one line on standard error and an empty path, a trace
// whose "All_Processes" count exceeds the members that group lists or that
// has a process in no group, and a file that cannot be written.
boost::filesystem::path writeMachineFile(const stats::lumo::Storage& storage);

// The member count written for the first "All_Processes" group; 0 without one.
unsigned long countProcesses(const stats::lumo::Storage& storage);

// The first group in file order, "All_Nodes" and "All_Processes" aside, with
// a descriptor whose second element is `process`; empty when none has one.
std::string findGroupOfProcess(unsigned long process, const stats::lumo::Storage& storage);
