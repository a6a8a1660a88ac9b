// The trace replay against a stand-in launcher (tests/data/tuner/standins/
// mpirun) put first on PATH: the machine file it is given, its exact
// arguments, and the cases in which nothing may be started.
#include "tuner/trace_replayer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "helpers/environment.h"
#include "tests/support/program_run.h"
#include "tests/support/scoped.h"
#include "tests/support/scratch.h"

namespace fs = boost::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;
using testsupport::readLines;
using testsupport::shellQuoted;

namespace {

using Lines = std::vector<std::string>;

// What one replay leaves behind: the value run() returned, what it printed to each stream, and the
// two files that the mpirun found on PATH writes when it is started; the tests judge the replayer
// only through these.
struct Replay {
    int status;
    std::string out;
    std::string err;
    std::optional<Lines> args;         // none: the launcher was not started
    std::optional<Lines> machineFile;  // as the launcher found it
};

class TraceReplay : public ::testing::Test {
protected:
    // Each test starts with PATH leading to the scratch bin directory holding the mpirun the tests
    // use, told where to record its arguments and its machine file; STANDIN_STATUS gets no value
    // here, and ALauncherThatFailsIsReported sets it itself.
    void SetUp() override
    {
        env.emplace(testsupport::EnvSettings{
            {"PATH", testsupport::pathWithStandIns(scratch / "bin", {"mpirun"})},
            {"STANDIN_ARGS", (scratch / "args.txt").string()},
            {"STANDIN_MACHINEFILE", (scratch / "machinefile.txt").string()},
            {"STANDIN_STATUS", std::nullopt},
        });
        // enter() replaces whatever directory cwd held before, so PathsReachTheLauncherAsTheyAre
        // can call it again to move elsewhere.
        enter(scratch / "work");
    }

    // The working directory, which holds the replayer's temporary files.
    void enter(const fs::path& work) { cwd.emplace(work); }

    // The old recordings are removed first, because loops call this several times in one fixture
    // and a launcher that is not started must leave args and machineFile empty instead of showing
    // an earlier case's files.
    Replay replayFile(const fs::path& trace)
    {
        fs::remove(scratch / "args.txt");
        fs::remove(scratch / "machinefile.txt");
        stats::Collection collection;
        // Capture begins before the replayer is built, so text printed while constructing it lands
        // in out and err as well as text printed by run().
        CaptureStdout();
        CaptureStderr();
        TraceReplayer replayer(trace, &collection);
        // run() is called inside the initializer, so it finishes before either capture is
        // collected below.
        Replay r{replayer.run(), "", "", std::nullopt, std::nullopt};
        r.err = GetCapturedStderr();
        r.out = GetCapturedStdout();
        // The launcher writes these files only when it runs, so their presence is what tells the
        // tests whether anything was started.
        if (fs::exists(scratch / "args.txt"))
            r.args = readLines(scratch / "args.txt");
        if (fs::exists(scratch / "machinefile.txt"))
            r.machineFile = readLines(scratch / "machinefile.txt");
        return r;
    }

    Replay replay(const std::string& trace)
    {
        const fs::path path = scratch / "trace.txt";
        // The temporary stream is closed at the end of this statement, so the trace is on disk
        // before replayFile reads it.
        std::ofstream(path.string()) << trace;
        return replayFile(path);
    }

    // Declared first, so it is destroyed after env and cwd.
    testsupport::ScratchDir scratch{"trace-replay"};
    std::optional<testsupport::ScopedEnv> env;
    std::optional<testsupport::EnvironmentIn> cwd;  // left before the scratch directory is removed
};

TEST_F(TraceReplay, PlacesEveryProcessOnOneSlotOfItsGroup)
{
    struct Case {
        std::string what;
        std::string groups;
        Lines machineFile;
    };
    // Each expected machine file has one "group:1" line per process that All_Processes counts,
    // naming the first group that holds it. In the fourth case "5" names no process, "7:1" names
    // process 1 and "1:2:0" names process 2, so processes 0 and 1 go to a and process 2 to b.
    const Case cases[] = {
        {"two groups of two",
         "DEFGROUP node1 NMEMBS 2 0:0 0:1\nDEFGROUP node2 NMEMBS 2 0:2 0:3\n"
         "DEFGROUP All_Processes NMEMBS 4 0:0 0:1 0:2 0:3\n",
         {"node1:1", "node1:1", "node2:1", "node2:1"}},
        {"a process in two groups belongs to the first",
         "DEFGROUP All_Processes NMEMBS 2 0:0 0:1\nDEFGROUP b NMEMBS 2 0:1 0:0\nDEFGROUP a NMEMBS 1 0:0\n",
         {"b:1", "b:1"}},
        {"the count decides, not the members listed",
         "DEFGROUP h NMEMBS 5 0:0 0:1 0:2 0:3 0:4\nDEFGROUP All_Processes NMEMBS 3 0:0 0:1 0:2 0:3 0:4\n",
         {"h:1", "h:1", "h:1"}},
        {"only the second element names the process",
         "DEFGROUP All_Processes NMEMBS 3 0:0 0:1 0:2\nDEFGROUP a NMEMBS 3 5 0:0 7:1\nDEFGROUP b NMEMBS 1 1:2:0\n",
         {"a:1", "a:1", "b:1"}},
        {"All_Nodes places no process",
         "DEFGROUP All_Nodes NMEMBS 1 0:0\nDEFGROUP All_Processes NMEMBS 1 0:0\nDEFGROUP n NMEMBS 1 0:0\n",
         {"n:1"}},
        {"no All_Processes: an empty machine file", "DEFGROUP n NMEMBS 1 0:0\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // NCPUS 4 comes before every case's groups, so the groups are read after a CPU count.
        const Replay r = replay("NCPUS 4\n" + c.groups);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "replayed by the stand-in\n");
        EXPECT_EQ(r.err, "");
        // Only existence is checked: the launcher is started even when the machine file is empty,
        // as in the last case.
        EXPECT_TRUE(r.args);
        EXPECT_EQ(r.machineFile, c.machineFile);
    }
}

TEST_F(TraceReplay, StartsNothingForATraceItCannotPlaceOrRead)
{
    const std::string trace = (scratch / "trace.txt").string();
    struct Case {
        std::string what;
        std::string trace;  // written to trace.txt, unless `file` names another trace
        std::string err;
        fs::path file;
    };
    // Every case must fail with a non-zero status, print nothing on stdout, give exactly this
    // message on stderr and leave no argument file; an empty file means the trace text is written
    // to trace.txt.
    const Case cases[] = {
        {"a process in no group",
         "DEFGROUP All_Processes NMEMBS 2 0:0 0:1\nDEFGROUP n NMEMBS 1 0:0\n",
         "Error: process 1 of the trace belongs to no group; nothing is replayed.\n", {}},
        {"groups of host names place no process",
         "DEFGROUP All_Processes NMEMBS 1 0:0\nDEFGROUP hosts NMEMBS 1 node1\n",
         "Error: process 0 of the trace belongs to no group; nothing is replayed.\n", {}},
        {"a count above the members listed",
         "DEFGROUP n NMEMBS 2 0:0 0:1\nDEFGROUP All_Processes NMEMBS 3000000000 0:0 0:1\n",
         "Error: the trace counts 3000000000 processes in the group All_Processes but lists 2; nothing is "
         "replayed.\n", {}},
        {"a failed read",
         "DEFGROUP All_Processes NMEMBS 1 0:0\nDEFGROUP n NMEMBS 1 0:0\nCOMDEF 1 1 1::2 NAME \"c\"\n",
         "Error: malformed statistics file " + trace + ", line 3: Parsing error in the string : \"COMDEF 1 1 1::2 NAME "
         "\"c\"\"\n", {}},
        {"a file that does not open", "",
         "Error: cannot open the trace file: " + (scratch / "missing.txt").string() + "\n", scratch / "missing.txt"},
        {"a folder", "", "Error: cannot read the trace file: " + scratch.path().string() + "\n", scratch.path()},
        {"an endless line", "", "Error: malformed statistics file /dev/zero, line 1: longer than 67108864 bytes\n",
         "/dev/zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Replay r = c.file.empty() ? replay(c.trace) : replayFile(c.file);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(r.args);
    }
}

TEST_F(TraceReplay, StartsNothingWhenTheMachineFileCannotBeWritten)
{
    // A file where the temporary directory should be: even root cannot
    // write below it.
    const fs::path tmpDir = Environment::instance()->getTmpDir();
    // A regular file now stands where the temporary directory was, so no file can be created below
    // it.
    fs::remove(tmpDir);
    std::ofstream(tmpDir.string()) << "not a directory";

    const Replay r = replay("DEFGROUP All_Processes NMEMBS 1 0:0\nDEFGROUP n NMEMBS 1 0:0\n");
    EXPECT_NE(r.status, 0);
    // Only the prefix is compared, since the replayer chooses the machine file's name below
    // tmpDir.
    EXPECT_TRUE(r.err.rfind("Error: cannot write the machine file: " + tmpDir.string() + "/", 0) == 0) << r.err;
    EXPECT_FALSE(r.args);
}

TEST_F(TraceReplay, ALauncherThatFailsIsReported)
{
    // The launcher then exits with status 3; the replayer must return that status and name the
    // command, whose machine file path is read back from args[1].
    setenv("STANDIN_STATUS", "3", 1);
    const Replay r = replay("DEFGROUP All_Processes NMEMBS 1 0:0\nDEFGROUP n NMEMBS 1 0:0\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "replayed by the stand-in\n");
    ASSERT_TRUE(r.args);
    ASSERT_EQ(r.args->size(), 4u);
    EXPECT_EQ(r.err, "Error: the trace replay ended with exit status 3: mpirun -machinefile " +
                         shellQuoted((*r.args)[1]) + " lumo_play " + shellQuoted((scratch / "trace.txt").string()) +
                         "\n");
}

TEST_F(TraceReplay, PathsReachTheLauncherAsTheyAre)
{
    // The names hold $(...), backticks, quotes and &; any of them reaching a shell unquoted would
    // run touch and create "ran" in the working directory, which the last check looks for.
    const testsupport::ScratchDir odd("odd dir $(touch ran) `touch ran` \"q\" & 'x'");
    enter(odd.path());
    const fs::path trace = odd / "a $(touch ran) `touch ran` \"q\" & 'x'.txt";
    std::ofstream(trace.string()) << "DEFGROUP All_Processes NMEMBS 1 0:0\nDEFGROUP n NMEMBS 1 0:0\n";

    const Replay r = replayFile(trace);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(r.args);
    ASSERT_EQ(r.args->size(), 4u);
    EXPECT_EQ((*r.args)[0], "-machinefile");
    EXPECT_EQ(fs::path((*r.args)[1]).parent_path(), Environment::instance()->getTmpDir());
    EXPECT_EQ((*r.args)[2], "lumo_play");
    EXPECT_EQ((*r.args)[3], trace.string());
    EXPECT_EQ(r.machineFile, Lines{"n:1"});
    EXPECT_FALSE(fs::exists(odd / "ran"));
    // The working directory is left before odd, a local, is removed at the end of the test.
    cwd.reset();
}

TEST_F(TraceReplay, ATraceIsReadOnce)
{
    const fs::path trace = scratch / "trace.txt";
    std::ofstream(trace.string()) << "NCPUS 4\n";
    stats::Collection collection;
    TraceReplayer replayer(trace, &collection);
    // The file is gone before load() runs, so the replayer must already hold the file or its
    // content from when it was built; ncpus 4 comes from the NCPUS line.
    fs::remove(trace);
    EXPECT_TRUE(replayer.load());
    EXPECT_EQ(collection.lumo.ncpus, 4u);
}

} // namespace
