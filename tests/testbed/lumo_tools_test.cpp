// The testbed's trace tools on their own: lumotool's text, and lumo_play
// refusing, before any replay, a trace it cannot replay whole.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch.h"
#include "tests/testbed/mpi_command.h"

namespace {

using testbed::mpiCommand;
using testbed::runMpi;
using testbed::testbedProgram;
using testsupport::ScratchFile;
using testsupport::shellQuoted;

TEST(Lumotool, PrintsAHeaderLineAndTheTraceText)
{
    // No trailing newline, so the output must end exactly at "last line".
    const ScratchFile trace("NCPUS 2\nlast line");
    const std::string path = trace.path().string();
    const testsupport::ProgramResult r = runMpi(testbedProgram("lumotool") + " " + shellQuoted(path));
    EXPECT_EQ(r.status, 0);
    // One header line naming the path, then the file byte for byte.
    EXPECT_EQ(r.out, "# lumotool: trace text of " + path + "\nNCPUS 2\nlast line");

    const testsupport::ScratchDir dir("lumotool");
    // A missing file and a directory must both fail the same way: status 1, nothing on stdout, one
    // message naming the path.
    for (const std::string& unreadable : {(dir / "missing.txt").string(), dir.path().string()}) {
        const testsupport::ProgramResult bad = runMpi(testbedProgram("lumotool") + " " + shellQuoted(unreadable));
        EXPECT_EQ(bad.status, 1);
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(bad.err, "lumotool: cannot read the trace file " + unreadable + "\n");
    }
}

// One GLOBALOP line for a process of communicator 0; the root and the SENT count vary, while RECVD
// 8 and DURATION 3 stay fixed.
std::string op(const std::string& name, int process, const std::string& root = "0", const std::string& sent = "8")
{
    return "1 GLOBALOP MPI_" + name + " ON 0:" + std::to_string(process) + " COM MPI_COMM_WORLD(0) ROOT " + root +
           " SENT " + sent + " RECVD 8 DURATION 3\n";
}

TEST(LumoPlay, ReplaysTheCallsOfEachRankOrRefusesTheWholeTrace)
{
    struct Case {
        std::string what;
        std::string trace;
        std::string out;
        std::string err;
    };
    // In the first case, the two Bcast and two Allreduce lines count as replayed, the SENT -3 ones
    // included; the Barrier line, whose ON field is the single element "7", is counted among the 5
    // but not replayed.
    const Case cases[] = {
        {"replayed; a wrapped count moves nothing; a descriptor of one element names no process",
         "NCPUS 2\n" + op("Bcast", 0, "1") + op("Bcast", 1, "1") + op("Allreduce", 0, "0", "-3") +
             op("Allreduce", 1, "0", "-3") + "1 GLOBALOP MPI_Barrier ON 7 COM c(0) ROOT 0 SENT 0 RECVD 0 DURATION 1\n",
         "lumo_play: 2 processes replayed 4 of 5 GLOBALOP lines\n", ""},
        {"no NCPUS line", op("Bcast", 0), "", "lumo_play: the trace has no NCPUS line\n"},
        {"an operation it cannot replay", "NCPUS 2\n" + op("Scan", 0) + op("Scan", 1), "",
         "lumo_play: cannot replay MPI_Scan of the line \"" + op("Scan", 0).substr(0, op("Scan", 0).size() - 1) +
             "\"\n"},
        {"a malformed GLOBALOP line", "NCPUS 2\n1 GLOBALOP MPI_Bcast ON 0:0\n", "",
         "lumo_play: malformed GLOBALOP line \"1 GLOBALOP MPI_Bcast ON 0:0\"\n"},
        {"calls that differ between ranks", "NCPUS 2\n" + op("Bcast", 0) + op("Bcast", 1, "0", "16"), "",
         "lumo_play: the collective calls of process 1 do not match those of process 0\n"},
        {"a process the trace does not have", "NCPUS 2\n" + op("Barrier", 2), "",
         "lumo_play: a GLOBALOP line names process 2, which the trace does not have\n"},
        {"a root beyond the processes", "NCPUS 2\n" + op("Bcast", 0, "2") + op("Bcast", 1, "2"), "",
         "lumo_play: a GLOBALOP line has the root 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchFile trace(c.trace);
        const testsupport::ProgramResult r = runMpi(mpiCommand(2, "lumo_play", shellQuoted(trace.path().string())));
        // Only an accepted trace gives status 0 and a summary on stdout; every refusal has empty
        // stdout and status 1.
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

} // namespace
