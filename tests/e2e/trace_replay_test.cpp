// The trace branches replay a trace for real: MPICH's mpirun starts the
// testbed's lumo_play on the machine file the replayer wrote (two names of
// this host), and the "trace" branch first takes the trace text from the
// testbed's lumotool.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_run.h"
#include "tests/support/scoped.h"
#include "tests/support/scratch.h"
#include "tests/testbed/mpi_command.h"
#include "tuner/run_branches.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

const std::string traces = ORVANE_TEST_DATA "/tuner/traces/";

struct BranchRun {
    int code;
    std::string out;
    std::string err;
};

class TraceBranches : public ::testing::Test {
protected:
    // Starts capturing standard output and error before calling the branch, then collects both
    // into the result; the settings carry only the trace file, as the second field, with every
    // other field empty or zero.
    BranchRun run(int (*branch)(const RunSettings&), const std::string& file)
    {
        RunSettings settings{"", file, "", 0, 0};
        CaptureStdout();
        CaptureStderr();
        const int code = branch(settings);
        const std::string err = GetCapturedStderr();
        return {code, GetCapturedStdout(), err};
    }

    // Members are constructed in declaration order, so the scratch directory exists before PATH
    // points at the testbed and the working directory moves into it, and they are undone in
    // reverse order.
    testsupport::ScratchDir dir{"e2e-trace"};
    testsupport::ScopedEnv env{{{"PATH", testbed::testbedPath()}}};
    testsupport::EnvironmentIn cwd{dir.path()};  // holds the temporary files of the branches
};

TEST_F(TraceBranches, ReplayEveryCollectiveOfATraceOfFourProcesses)
{
    // Both branches must give the same result for the same trace; the scoped trace names which one
    // failed.
    for (auto branch : {runTraceBranch, runLumoBranch}) {
        SCOPED_TRACE(branch == runTraceBranch ? "trace" : "lumo");
        const BranchRun r = run(branch, traces + "four_processes.txt");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "lumo_play: 4 processes replayed 20 of 20 GLOBALOP lines\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(TraceBranches, ATraceWhoseProcessCountDisagreesEndsTheBranchWithCode1)
{
    for (auto branch : {runTraceBranch, runLumoBranch}) {
        SCOPED_TRACE(branch == runTraceBranch ? "trace" : "lumo");
        const BranchRun r = run(branch, traces + "ncpus_mismatch.txt");
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        // find, not equality: standard error carries both the replayer's own message and the
        // branch's error, whose command line continues with the machine file's path.
        EXPECT_NE(r.err.find("lumo_play: the trace has NCPUS 3 but 4 processes were started\n"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("Error: the trace replay ended with exit status 1: mpirun -machinefile "),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(TraceBranches, ATraceToolThatFailsEndsTheTraceBranchWithCode1)
{
    // The name holds a space and single quotes, so the expected error shows the command line with
    // the path quoted for a shell, while the tool's own message shows it unquoted.
    const std::string missing = (dir / "missing 'trace'.txt").string();
    const BranchRun r = run(runTraceBranch, missing);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lumotool: cannot read the trace file " + missing + "\nError: the trace tool failed: lumotool " +
                         testsupport::shellQuoted(missing) + "\n");
}

TEST_F(TraceBranches, ATraceThatCannotBeReadIsNotReplayed)
{
    // A directory stands in for the trace file: the lumo branch fails to read it and reports that,
    // printing nothing to standard output.
    const BranchRun r = run(runLumoBranch, dir.path().string());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: cannot read the trace file: " + dir.path().string() + "\n");
}

} // namespace
