// Runs the built tuning program on IPM statistics: the command line of the
// full tuning tool it prints and runs (a stand-in that records its
// arguments), and the failures that end the branch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "tests/support/program_run.h"
#include "tests/support/scratch.h"

namespace fs = boost::filesystem;

namespace {

using testsupport::beforeFinalLine;
using testsupport::readLines;
using testsupport::shellQuoted;
using Settings = std::vector<std::pair<std::string, std::string>>;

const std::string smallIpm = ORVANE_TEST_DATA "/tuner/ipm_small.txt";
const std::string standIns = ORVANE_TEST_DATA "/tuner/standins";
const std::string hostnameStandIn = ORVANE_TEST_DATA "/tuner/hostname_standin";
const std::string twoHosts = ORVANE_TEST_DATA "/testbed/orvane_hosts.txt";
const std::string golden = "mpiexec.hydra -f hosts.txt -ppn 2 -n 8 -genv KMQ_FABRIC shm:dapl ./app";

// orvane_app runs in a scratch working directory with the stand-ins of the
// full tuning tool and of "hostname" first on PATH; nothing of the test's own
// environment chooses options, statistics or the fabric.
class IpmBranch : public ::testing::Test {
protected:
    explicit IpmBranch(const std::string& dirName = "ipm-branch") : dir(dirName)
    {
        fs::copy_file(twoHosts, dir / "hosts.txt");
    }

    testsupport::ProgramResult run(const std::vector<std::string>& args, Settings set = {},
                                   std::optional<unsigned long> fileSizeLimit = std::nullopt) const
    {
        set.insert(set.begin(), {{"PATH", testsupport::pathStartingWith(standIns + ":" + hostnameStandIn)},
                                 {"STANDIN_ARGS", (records / "args").string()},
                                 {"STANDIN_HOST_OUTPUT", "standin-host\n"}});
        return testsupport::runOrvaneApp(args, {set, {"KMQ_*"}, dir.path(), fileSizeLimit});
    }

    // The run's temporary directory: the only one in the working directory.
    std::string tmpDir() const { return testsupport::orvaneTmpDir(dir.path()).string(); }

    std::vector<std::string> recordedArgs() const { return readLines(records / "args"); }

    testsupport::ScratchDir dir;
    testsupport::ScratchDir records{"ipm-records"};
};

TEST_F(IpmBranch, HandsTheSelectedSettingsToTheFullTuningTool)
{
    const testsupport::ProgramResult result = run({"-s", "ipm", "-f", smallIpm, "-a", golden});
    const std::string t = tmpDir();
    // MPI_Send is above the value but has no setting of its own to tune;
    // MPI_Allreduce is at the value, which is not enough.
    EXPECT_EQ(beforeFinalLine(result.out),
              "orvane -hf 'hosts.txt' -fl 'shm:dapl' -pr 2:2 -hr 2:2 -os KMQ_ADJUST_BCAST,KMQ_ADJUST_REDUCE -od '" + t +
                  "' -odr '" + t + "' \nfull tuning stand-in: 14 arguments\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> expected = {"-hf", "hosts.txt", "-fl", "shm:dapl", "-pr", "2:2", "-hr",
                                               "2:2", "-os", "KMQ_ADJUST_BCAST,KMQ_ADJUST_REDUCE", "-od", t,
                                               "-odr", t};
    EXPECT_EQ(recordedArgs(), expected);
}

TEST_F(IpmBranch, RunsTheToolAlsoForAnEmptySelection)
{
    const testsupport::ProgramResult result = run({"-s", "ipm", "-f", smallIpm, "-v", "99", "-a", golden});
    const std::string t = tmpDir();
    EXPECT_EQ(beforeFinalLine(result.out), "orvane -hf 'hosts.txt' -fl 'shm:dapl' -pr 2:2 -hr 2:2 -os  -od '" + t +
                                               "' -odr '" + t + "' \nfull tuning stand-in: 13 arguments\n");
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> expected = {"-hf", "hosts.txt", "-fl", "shm:dapl", "-pr", "2:2", "-hr",
                                               "2:2", "-os", "-od", t, "-odr", t};
    EXPECT_EQ(recordedArgs(), expected);
}

TEST_F(IpmBranch, ReadsTheStatisticsOfTheApplicationRun)
{
    // The application's command line also gives the layout: the launcher
    // (the stand-in, recording nothing) with its options, one host, 3 ranks.
    const std::string application = "STANDIN_ARGS= mpiexec.hydra -n 3 true ; echo from the application; "
                                    "test \"$KMQ_STATS\" = ipm && cp " +
                                    shellQuoted(smallIpm) + " \"$KMQ_STATS_FILE\"";
    const testsupport::ProgramResult result = run({"-s", "ipm", "-a", application});
    const std::regex printed(R"(from the application\norvane -hf '.*/orvane_temp_[-0-9a-f]+\.txt' -fl 'tcp' )"
                             R"(-pr 3:3 -hr 1:1 -os KMQ_ADJUST_BCAST,KMQ_ADJUST_REDUCE -od '.*' -odr '.*' \n)"
                             R"(full tuning stand-in: 14 arguments\n)");
    EXPECT_TRUE(std::regex_match(beforeFinalLine(result.out), printed)) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(testsupport::readFile(recordedArgs().at(1)), "standin-host\n");
}

// The full tuning tool writes its own results: -o is said to be left alone.
TEST_F(IpmBranch, AnOutFileIsNotWrittenAndOneLineSaysSo)
{
    const testsupport::ProgramResult result = run({"-s", "ipm", "-f", smallIpm, "-a", golden, "-o", "tuned.conf"});
    EXPECT_EQ(result.err, "Warning: the output file is not written with IPM statistics (the full tuning tool writes "
                          "its own results): tuned.conf\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(recordedArgs().size(), 14u);
    EXPECT_FALSE(fs::exists(dir / "tuned.conf"));
}

TEST_F(IpmBranch, FailuresEndTheRunWithOneLineAndExitCodeOne)
{
    std::ofstream((dir / "blank.txt").string()) << "\n  \n";
    const std::string real = testsupport::readFile(ORVANE_TEST_DATA "/tuner/ipm_pipeline_4ranks.txt");
    std::ofstream((dir / "cut.txt").string()) << real.substr(0, real.size() - 4);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        Settings set;
        std::string out;  // regular expressions
        std::string err;
    };
    const std::string command = R"(orvane -hf 'hosts.txt' .*\nfull tuning stand-in: 14 arguments\n)";
    const std::string fallback = R"(Error: stats isn't collected by internal path: .*\. Trying the default path: )"
                                 R"(".*/stats\.txt" \.\.\. fail\.\n)";
    const Case cases[] = {
        {"statistics file missing", {"-f", "missing.txt"}, {}, "", "Error: cannot open the statistics file: missing\\.txt\n"},
        {"statistics without a function row",
         {"-f", ORVANE_TEST_DATA "/tuner/ipm_no_rows.txt"},
         {},
         "",
         "Error: no IPM statistics found in the file: .*/tuner/ipm_no_rows\\.txt\n"},
        {"statistics not collected", {"-a", "echo app"}, {}, "app\n", fallback +
             "Error: no IPM statistics were collected from the application run\\.\n"},
        {"malformed number",
         {"-f", ORVANE_TEST_DATA "/tuner/ipm_fuzz_corpus/malformed.txt"},
         {},
         "Error: malformed statistics file .*/tuner/ipm_fuzz_corpus/malformed\\.txt, line 3: a row is a function "
         "name and four numbers \\(time, calls, %mpi, %wall\\): \"# MPI_Recv 1 -1 3 4\"\n",
         ""},
        {"statistics cut inside a row",
         {"-f", "cut.txt"},
         {},
         "Error: malformed statistics file cut\\.txt, line 9: the file ends inside the line \"# MPI_TOTAL 0\\.717667 "
         "2060 100\\.00 97\"\n",
         ""},
        {"host file unreadable",
         {"-f", smallIpm, "-a", "mpiexec.hydra -f missing.txt ./app"},
         {},
         "Error: cannot read the host file: missing\\.txt\n",
         ""},
        {"host file empty",
         {"-f", smallIpm, "-a", "mpiexec.hydra -f blank.txt ./app"},
         {},
         "Error: the host file names no host: blank\\.txt\n",
         ""},
        {"-ppn abc",
         {"-f", smallIpm, "-a", "mpiexec.hydra -ppn abc ./app"},
         {},
         "Error: the launcher option -ppn needs a whole number above 0: abc\n",
         ""},
        {"hostname silent",
         {"-f", smallIpm, "-a", "mpiexec.hydra -n 2 ./app"},
         {{"STANDIN_HOST_OUTPUT", ""}},
         "Error: the host file names no host: .*/orvane_tmp_dir_[-0-9a-f]+/orvane_temp_[-0-9a-f]+\\.txt\n",
         ""},
        {"tool exits 3",
         {"-f", smallIpm, "-a", golden},
         {{"STANDIN_STATUS", "3"}},
         command,
         "Error: the full tuning tool ended with exit status 3\\.\n"},
        {"tool missing",
         {"-f", smallIpm, "-a", golden},
         {{"PATH", "/usr/bin:/bin"}},
         R"(orvane -hf 'hosts.txt' .*\n)",
         ".*orvane: not found\nError: the full tuning tool ended with exit status 127\\.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-s", "ipm"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testsupport::ProgramResult result = run(args, c.set);
        const std::string out = beforeFinalLine(result.out);
        EXPECT_TRUE(std::regex_match(out, std::regex(c.out))) << out;
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << result.err;
        EXPECT_EQ(result.status, 1);
    }
}

// The launch line's numbers and host file are read before the application
// runs: the real launcher would start it (taking "4x" as 4 and 0 as 1), or
// refuse it (a duplicate setting) after the statistics run was set up.
TEST_F(IpmBranch, ALaunchLineWithoutLayoutEndsTheRunBeforeTheApplicationRuns)
{
    struct Case {
        std::string head;
        std::string out;
    };
    const std::string bad = "Error: the launcher option ";
    const Case cases[] = {
        {"-n 4x", bad + "-n needs a whole number above 0: 4x\n"},
        {"-n 0", bad + "-n needs a whole number above 0: 0\n"},
        {"-f hosts.txt -ppn 0 -n 2", bad + "-ppn needs a whole number above 0: 0\n"},
        {"-ppn -1", bad + "-ppn needs a whole number above 0: -1\n"},
        {"-n $NP", bad + "-n needs a whole number above 0: $NP\n"},
        {"-machinefile missing.txt -n 2", "Error: cannot read the host file: missing.txt\n"},
        {"-n 2 -n 4", "Error: duplicate setting of the launcher option -n: -n 2 and -n 4\n"},
        {"-f hosts.txt -hosts a,b -n 2", "Error: duplicate setting of the launcher option -hosts: -f hosts.txt and "
                                          "-hosts a,b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        const testsupport::ProgramResult result =
            run({"-s", "ipm", "-a", "mpiexec.hydra " + c.head + " true; touch ran"});
        EXPECT_EQ(beforeFinalLine(result.out), c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(fs::exists(dir / "ran"));
    }
}

// A disk that cannot take the host file of "hostname" (a file size limit
// stands in for the full disk): the run ends with one line naming the file
// and the system's reason, and the tool is not started on what part of it
// was written.
TEST_F(IpmBranch, AHostFileThatCannotBeWrittenWholeEndsTheRunBeforeTheTool)
{
    const testsupport::ProgramResult result = run({"-s", "ipm", "-f", smallIpm, "-a", "mpiexec.hydra -n 2 ./app"}, {}, 4);
    std::smatch named;
    ASSERT_TRUE(std::regex_match(
        result.err, named,
        std::regex(R"(Error: cannot write (.*/orvane_temp_[-0-9a-f]+\.txt): File too large\n)")))
        << result.err;
    EXPECT_EQ(named[1].str().rfind(tmpDir() + "/", 0), 0u);
    EXPECT_EQ(testsupport::readFile(named[1].str()), "stan");
    EXPECT_EQ(beforeFinalLine(result.out), "");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(fs::exists(records / "args")) << "the tool was started";
}

// A working directory, fabric and host file name that a shell would take
// apart or run: each must reach the tool as one unchanged argument.
const std::string hostile = "it's \"q\" $(touch x) `touch z`; touch w ";

class IpmBranchHostile : public IpmBranch {
protected:
    IpmBranchHostile() : IpmBranch(hostile) {}
};

TEST_F(IpmBranchHostile, TextsReachTheToolUnchanged)
{
    const std::string hostFile = "h;touch${IFS}y";
    fs::copy_file(twoHosts, dir / hostFile);
    const testsupport::ProgramResult result =
        run({"-s", "ipm", "-f", smallIpm, "-a", "mpiexec.hydra -f " + hostFile + " ./app"}, {{"KMQ_FABRIC", hostile}});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    const std::string t = tmpDir();
    const std::vector<std::string> expected = {"-hf", hostFile, "-fl", hostile, "-pr", "1:1", "-hr",
                                               "2:2", "-os", "KMQ_ADJUST_BCAST,KMQ_ADJUST_REDUCE", "-od", t,
                                               "-odr", t};
    EXPECT_EQ(recordedArgs(), expected);
    std::set<std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        entries.insert(entry.path().filename().string());
    EXPECT_EQ(entries, (std::set<std::string>{"hosts.txt", hostFile, fs::path(t).filename().string()}));
}

} // namespace
