// The fast tuner: the configuration of operations whose logs were made by
// hand, and whole benchmark runs against stand-in launcher and benchmark
// scripts (tests/data/tuner/standins) put first on PATH.
#include "tuner/fast_tuner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "helpers/environment.h"
#include "tests/support/program_run.h"
#include "tests/support/scoped.h"
#include "tests/support/scratch.h"
#include "tests/support/tune_operations.h"
#include "tuner/native_job_parser.h"
#include "tuner/run_branches.h"
#include "tuner/selection.h"

namespace fs = boost::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;
using testsupport::logWithTime;
using testsupport::makeOperation;
using testsupport::readFile;
using testsupport::readLines;

namespace {

// Eighty tildes frame the tuned configuration on standard output. Several expected texts below are
// built from this line.
const std::string separator(80, '~');

// Operations whose logs were filled by hand: analyze and printConfig only.
class TunedConfig : public ::testing::Test {
protected:
    // Each candidate value has one log with one time, and analyze keeps the smallest time. So
    // small picks 3, large 5, send 4096 and recv 8. Scan has no logs and gets an empty value.
    void SetUp() override
    {
        TuneOperation small = makeOperation("Bcast", 64, 4);
        small.logs = {{2, logWithTime("3.00")}, {3, logWithTime("1.00")}};
        TuneOperation large = makeOperation("Bcast", 1024, 4);
        large.logs = {{4, logWithTime("3.00")}, {5, logWithTime("1.00")}};
        TuneOperation send = makeOperation("Send", 2048, 2);
        send.logs = {{8, logWithTime("3.00")}, {4096, logWithTime("2.00")}};
        TuneOperation recv = makeOperation("Recv", 16, 2);
        recv.logs = {{8, logWithTime("1.00")}, {16, logWithTime("2.00")}};
        TuneOperation scan = makeOperation("Scan", 8, 2);
        // Selection order (falling cost) is not name order.
        tuner.operations = {large, send, scan, small, recv};
    }
    testsupport::ScratchDir dir{"tuned-config"};
    FastTuner tuner{{}};

    // The lines come in name order (Bcast, Recv, Scan, Send), not in the order of operations.
    // Within Bcast the results keep the operations' order, large before small. Recv and Send each
    // give their own line even though both set KMQ_EAGER_THRESHOLD. Each range runs from half the
    // message size to the size, so 1024 gives 512-1024.
    const std::string lines = "-genv KMQ_ADJUST_BCAST \"(5:512-1024)@4;(3:32-64)@4\"\n"
                              "-genv KMQ_EAGER_THRESHOLD \"(8:8-16)@2\"\n"
                              "-genv KMQ_ADJUST_SCAN \"\"\n"
                              "-genv KMQ_EAGER_THRESHOLD \"(4096:1024-2048)@2\"\n";
    // Standard output frames the lines with a header, separators and blank lines. The file gets
    // only the bare lines.
    const std::string block = "\nTuned config:\n" + separator + "\n" + lines + separator + "\n\n";
};

TEST_F(TunedConfig, PrintsOneLinePerFunctionNameAndOnlyTheLinesIntoTheFile)
{
    tuner.analyze();
    const fs::path out = dir / "tuned.conf";
    CaptureStdout();
    EXPECT_TRUE(tuner.printConfig(out.string()));
    EXPECT_EQ(GetCapturedStdout(), block);
    EXPECT_EQ(readFile(out), lines);

    // An empty path prints to standard output only and still counts as success.
    CaptureStdout();
    EXPECT_TRUE(tuner.printConfig(""));
    EXPECT_EQ(GetCapturedStdout(), block);
}

TEST_F(TunedConfig, AnOutFileThatCannotBeOpenedIsReportedAndTheConfigStillPrinted)
{
    tuner.analyze();
    // The parent directory does not exist, so opening the file fails. printConfig returns false
    // but still prints the block.
    const std::string out = (dir / "missing" / "tuned.conf").string();
    CaptureStdout();
    CaptureStderr();
    EXPECT_FALSE(tuner.printConfig(out));
    EXPECT_EQ(GetCapturedStderr(), "Error: cannot open the output file: " + out + "\n");
    EXPECT_EQ(GetCapturedStdout(), block);
}

// Whole benchmark runs of the tuner with the stand-in scripts first on PATH,
// in a scratch working directory (which holds the tuner's temporary files).
class BenchmarkRuns : public ::testing::Test {
protected:
    // Each variable read by the tuner or by the scripts on PATH is listed, and the nullopt ones
    // are unset for the test. The three file paths are where the scripts record their launcher
    // arguments, a mark that the probe finished, and the message lengths run.
    void SetUp() override
    {
        // Also the variables that only the tests set are put back afterwards.
        env.emplace(testsupport::EnvSettings{
            {"PATH", testsupport::pathWithStandIns(scratch / "bin", {"mpiexec.hydra", "KBX-MPI1"})},
            {"STANDIN_ARGS", (scratch / "launcher-args.txt").string()},
            {"STANDIN_PROBE_DONE", (scratch / "probe-done").string()},
            {"STANDIN_MSGLENS", (scratch / "message-lengths.txt").string()},
            {"KMQ_ZEPH", std::nullopt},
            {"KMQ_ROOT", std::nullopt},
            {"KMQ_PRINT_ENV", std::nullopt},
            {"STANDIN_VARIABLE", std::nullopt},
            {"STANDIN_TIMES", std::nullopt},
            {"STANDIN_DEFAULT", std::nullopt},
            {"STANDIN_SECOND_DEFAULT", std::nullopt},
            {"STANDIN_PREAMBLE", std::nullopt},
        });
        // The tuner writes its temporary host files under the working directory, so each test runs
        // inside its own scratch directory.
        enter(scratch / "work");
    }

    // The working directory of the run, which holds the tuner's temporary files.
    void enter(const fs::path& work) { cwd.emplace(work); }

    // The benchmark script reads the candidate from `variable` and prints the time paired with its
    // value in `times`, as value=time words. A value that is not listed gives a log without a
    // result row, and an empty list gives no row at all.
    static void standInTimes(const std::string& variable, const std::string& times)
    {
        setenv("STANDIN_VARIABLE", variable.c_str(), 1);
        setenv("STANDIN_TIMES", times.c_str(), 1);
    }

    // Runs the tuner's first three stages; returns its standard output.
    std::string tune(FastTuner& tuner, std::string* err = nullptr)
    {
        // Order matters: runBenchmarks fills each operation's logs, and analyze turns those logs
        // into results.
        CaptureStdout();
        CaptureStderr();
        tuner.printTopOperations();
        tuner.runBenchmarks();
        tuner.analyze();
        const std::string e = GetCapturedStderr();
        if (err)
            *err = e;
        return GetCapturedStdout();
    }

    // Every launch, the probe first, appends its arguments, one per line. Tests remove the file to
    // tell whether any launch happened.
    std::vector<std::string> launcherArgs() const { return readLines(scratch / "launcher-args.txt"); }

    testsupport::ScratchDir scratch{"fast-tuner"};
    std::optional<testsupport::ScopedEnv> env;
    std::optional<testsupport::EnvironmentIn> cwd;  // left before the scratch directory is removed
};

TEST_F(BenchmarkRuns, TheFastestCandidateWinsAndARunWithoutARowNeverDoes)
{
    struct Case {
        std::string times;
        unsigned long best;
        bool warned;
    };
    // The candidates are 1 to 8. Equal times of 2.25 at 3 and at 6 keep 3. Without 3, value 2
    // (4.50) is the fastest left, and the missing row warns. With no times, best stays 0.
    const Case cases[] = {
        {"1=9.00 2=4.50 3=2.25 4=6.00 5=8.00 6=7.00 7=9.50 8=9.50", 3, false},
        {"1=9.00 2=4.50 3=2.25 4=6.00 5=8.00 6=2.25 7=9.50 8=9.50", 3, false},
        {"1=9.00 2=4.50 4=6.00 5=8.00 6=7.00 7=9.50 8=9.50", 2, true},
        {"", 0, true},
    };
    for (const Case& c : cases) {
        standInTimes("KMQ_ADJUST_BCAST", c.times);
        FastTuner tuner({makeOperation("Bcast", 1024, 4)});
        std::string err;
        tune(tuner, &err);
        ASSERT_EQ(tuner.results.count("Bcast"), 1u) << c.times;
        EXPECT_EQ(tuner.results["Bcast"].front().bestValue, c.best) << c.times;
        // logs has an entry for every candidate, even when its run printed no row.
        EXPECT_EQ(tuner.operations[0].logs.size(), 8u) << c.times;
        EXPECT_EQ(err.find("Warning: log parsing error:") != std::string::npos, c.warned) << c.times << "\n" << err;
        // The variable under test is stepped back after the runs.
        EXPECT_STREQ(std::getenv("KMQ_ADJUST_BCAST"), "") << c.times;
    }
}

TEST_F(BenchmarkRuns, TheProbeReadsTheDefaultAndLetsTheLauncherFinish)
{
    // Scan has no candidate values, so only the probe launches. It records ten arguments, and the
    // last six are a one-iteration Barrier run on two processes.
    standInTimes("KMQ_ADJUST_SCAN", "");
    setenv("STANDIN_DEFAULT", "2", 1);
    FastTuner tuner({makeOperation("Scan", 8, 2)});
    tune(tuner);
    EXPECT_EQ(tuner.operations[0].libraryDefault, "2");
    EXPECT_TRUE(fs::exists(scratch / "probe-done")) << "the probe was cut off before the end of its output";
    EXPECT_TRUE(tuner.operations[0].logs.empty());
    EXPECT_EQ(tuner.totalRuns, 0u);
    // KMQ_PRINT_ENV was unset before the run. Ending as an empty string shows that the tuner set
    // it for the probe and stepped it back.
    EXPECT_STREQ(std::getenv("KMQ_PRINT_ENV"), "");
    const std::vector<std::string> args = launcherArgs();
    ASSERT_EQ(args.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(args.begin() + 4, args.end()),
              (std::vector<std::string>{"KBX-MPI1", "Barrier", "-iter", "1", "-npmin", "2"}));
}

TEST_F(BenchmarkRuns, TheProbeTakesTheFirstReportOfTheDefault)
{
    standInTimes("KMQ_ADJUST_SCAN", "");
    setenv("STANDIN_DEFAULT", "2", 1);
    // The launcher script reports a second default after the first one, and only the first is
    // kept.
    setenv("STANDIN_SECOND_DEFAULT", "7", 1);
    FastTuner tuner({makeOperation("Scan", 8, 2)});
    tune(tuner);
    EXPECT_EQ(tuner.operations[0].libraryDefault, "2");
}

TEST_F(BenchmarkRuns, KmqZephAddsTheCoprocessorPrefix)
{
    struct Case {
        const char* zeph;  // nullptr: unset
        std::string prefix;
    };
    // Only a KMQ_ZEPH that is set and not empty adds the prefix, and "0" counts as set. The prefix
    // is KMQ_ROOT followed by /zeph/bin/, in single quotes.
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"0", " -genv KMQ_ZEPH_PREFIX '/opt/kmq/zeph/bin/'"},
    };
    // Temporary file names hold generated parts, so the quoted host file and message length file
    // are both replaced by FILE before comparing.
    const std::regex file("'[^']*/orvane_tmp_dir_[-0-9a-f]+/orvane_temp_[-0-9a-f]+\\.txt'");
    for (const Case& c : cases) {
        // Each case gets a fresh working directory, which keeps each run's temporary files apart.
        enter(scratch / ("work-" + std::string(c.zeph ? c.zeph : "unset")));
        if (c.zeph)
            setenv("KMQ_ZEPH", c.zeph, 1);
        else
            unsetenv("KMQ_ZEPH");
        setenv("KMQ_ROOT", "/opt/kmq", 1);
        standInTimes("KMQ_ADJUST_SCATTERV", "1=1.00 2=2.00");
        FastTuner tuner({makeOperation("Scatterv", 64, 3)});
        tune(tuner);

        // The first line of a log is the launch command that produced it.
        const std::string command = tuner.operations[0].logs[1].front();
        const std::string expected = "mpiexec.hydra" + c.prefix + " -f FILE -n 3 KBX-MPI1 Scatterv -iter 10 " +
                                     "-msglen FILE -npmin 3\n";
        EXPECT_EQ(std::regex_replace(command, file, "FILE"), expected);
        EXPECT_EQ(tuner.results["Scatterv"].front().bestValue, 1u);

        std::smatch hostFile;
        ASSERT_TRUE(std::regex_search(command, hostFile, file));
        // This drops the single quotes around the matched path.
        const std::string path = hostFile.str().substr(1, hostFile.length() - 2);
        // The host file has three lines for the launch of -n 3.
        EXPECT_EQ(readFile(path), "127.0.0.1\n127.0.0.1\nlocalhost\n");
    }
}

// A send from a rank on one node to a rank on another is benchmarked with
// one process on each: the host file names both nodes (two names of this
// machine), so the launch of 2 processes takes one line each.
TEST_F(BenchmarkRuns, APointToPointOperationRunsOnTheNodesOfBothEndsOfItsMessages)
{
    standInTimes("KMQ_EAGER_THRESHOLD", "8=1.00");
    stats::Collection collection;
    NativeJobParser(ORVANE_TEST_DATA "/stats/send_between_two_nodes_2ranks.txt").parse(collection);
    FastTuner tuner(selectNativeOperations(collection, 10, 0));
    ASSERT_EQ(tuner.operations.size(), 2u);
    tune(tuner);

    // Unlike the pattern above, this one captures the path without its quotes and does not name
    // the temporary directory.
    const std::regex file("'([^']*/orvane_temp_[-0-9a-f]+\\.txt)'");
    for (const TuneOperation& operation : tuner.operations) {
        SCOPED_TRACE(operation.name);
        ASSERT_FALSE(operation.logs.empty());
        const std::string command = operation.logs.begin()->second.front();
        std::smatch hostFile;
        ASSERT_TRUE(std::regex_search(command, hostFile, file)) << command;
        EXPECT_EQ(readFile(hostFile[1].str()), "127.0.0.1\nlocalhost\n");
        EXPECT_NE(command.find(" -n 2 "), std::string::npos) << command;
    }
}

TEST_F(BenchmarkRuns, QuotesAndCommandsInPathsAndKmqRootReachTheLauncherAsText)
{
    // The working directory and KMQ_ROOT hold quotes, $(...), backticks and &. None of the touch
    // commands may run, so every path must reach the launcher quoted as plain text.
    const fs::path work = scratch / "it's \"quoted\" $(touch ran-dollar) `touch ran-tick` & more";
    enter(work);
    setenv("KMQ_ZEPH", "1", 1);
    setenv("KMQ_ROOT", "/opt/it's $(touch ran-root)", 1);
    // Value 4 is the only fast one of nine candidates. Best 4 therefore shows that each run's
    // output was still read from the odd paths.
    standInTimes("KMQ_ADJUST_ALLREDUCE", "1=5.00 2=5.00 3=5.00 4=1.00 5=5.00 6=5.00 7=5.00 8=5.00 9=5.00");
    FastTuner tuner({makeOperation("Allreduce", 256, 2)});
    std::string err;
    tune(tuner, &err);

    EXPECT_EQ(tuner.results["Allreduce"].front().bestValue, 4u) << err;
    for (const char* name : {"ran-dollar", "ran-tick", "ran-root"}) {
        EXPECT_FALSE(fs::exists(work / name)) << name;
        EXPECT_FALSE(fs::exists(scratch / name)) << name;
    }
    const std::vector<std::string> args = launcherArgs();
    ASSERT_GE(args.size(), 7u);
    EXPECT_EQ(args[0], "-genv");
    EXPECT_EQ(args[2], "/opt/it's $(touch ran-root)/zeph/bin/");
    // The host file lies inside the tuner's temporary directory, one level below the working
    // directory.
    EXPECT_EQ(fs::path(args[4]).parent_path().parent_path(), fs::current_path());
    EXPECT_TRUE(fs::exists(args[4])) << args[4];
}

TEST_F(BenchmarkRuns, ReportsEveryRunOnTheProgressBar)
{
    standInTimes("KMQ_EAGER_THRESHOLD", "");
    FastTuner tuner({makeOperation("Allreduce", 64, 2), makeOperation("Alltoallw", 32, 4),
                     makeOperation("Send", 128, 2)});
    std::string err;
    const std::string out = tune(tuner, &err);

    // Allreduce has 9 candidate runs and Send has 19 (8 doubling to 2097152), 28 in all, so
    // Alltoallw adds none.
    EXPECT_EQ(tuner.totalRuns, 28u);
    // The percentage is runs done over 28, rounded down: 1/28 gives 3%, 9/28 gives 32%, and 10/28
    // gives 35%. The list of operations ends with a carriage return before the first progress
    // line.
    EXPECT_EQ(out.substr(0, out.find("[  3%]")), "Top 3 operations to tune:\n"
                                             "Allreduce\t64bytes;\tcomm size: 2\n"
                                             "Alltoallw\t32bytes;\tcomm size: 4\n"
                                             "Send\t128bytes;\tcomm size: 2\n\r");
    // Times differ from run to run, so the timing line is matched by its shape only.
    const std::string timing = R"(return code: 0; timing:  [0-9.]+s wall, [0-9.]+s user \+ [0-9.]+s system = )"
                               R"([0-9.]+s CPU \([^)]*%\)\n)";
    const std::regex firstAllreduce(R"(\[  3%\] Allreduce: 64 bytes, comm size 2, range:  1 from  9 done;\n       )" +
                                    timing);
    const std::regex lastAllreduce(R"(\[ 32%\] Allreduce: 64 bytes, comm size 2, range:  9 from  9 done;\n)");
    const std::regex firstSend(R"(\[ 35%\] Send: 128 bytes, comm size 2, range:       8 from 4194303 done;\n)");
    const std::regex lastSend(R"(\[100%\] Send: 128 bytes, comm size 2, range: 2097152 from 4194303 done;\n       )" +
                              timing + "$");
    for (const std::regex* message : {&firstAllreduce, &lastAllreduce, &firstSend, &lastSend})
        EXPECT_TRUE(std::regex_search(out, *message)) << out;
    // Send's candidates run from 8, doubling, to 2097152: 19 values, the last being the largest
    // key of logs.
    EXPECT_EQ(tuner.operations[2].logs.size(), 19u);
    EXPECT_EQ(tuner.operations[2].logs.rbegin()->first, 2097152u);
}

TEST_F(BenchmarkRuns, TheBranchChecksTheOutFileBeforeAnyRunAndItsWritingAfterwards)
{
    standInTimes("KMQ_ADJUST_BCAST", "1=3.00 2=1.00 3=2.00 4=3.00 5=3.00 6=3.00 7=3.00 8=3.00");
    const TuneOperation bcast = makeOperation("Bcast", 1024, 2);
    const std::string line = "-genv KMQ_ADJUST_BCAST \"(2:512-1024)@2\"\n";
    struct Case {
        std::string name;
        std::string out;
        std::string err;
        int code;
        bool ran;          // the benchmarks ran and the config was printed
        std::string file;  // what the out file holds afterwards; "-": not looked at
    };
    const std::string missing = (scratch / "missing" / "tuned.conf").string();
    const std::string fine = (scratch / "tuned.conf").string();
    // An out file that cannot be opened fails before any launch, so launcher-args.txt never
    // appears. /dev/full opens but the write fails, so the runs and the printing happen first and
    // the code is still 1.
    const Case cases[] = {
        {"a directory that does not exist", missing, "Error: cannot open the output file: " + missing + "\n", 1, false,
         "-"},
        {"a full device", "/dev/full", "Error: cannot write the output file: /dev/full\n", 1, true, "-"},
        {"a file that can be written", fine, "", 0, true, line},
        {"standard output only", "", "", 0, true, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed so that its presence tells whether this case launched anything.
        fs::remove(scratch / "launcher-args.txt");
        CaptureStdout();
        CaptureStderr();
        const int code = runFastTuner({bcast}, c.out);
        const std::string printed = GetCapturedStdout();
        EXPECT_EQ(GetCapturedStderr(), c.err);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(fs::exists(scratch / "launcher-args.txt"), c.ran);
        EXPECT_EQ(printed.find("Tuned config:\n" + separator + "\n" + line) != std::string::npos, c.ran) << printed;
        if (c.file != "-") {
            EXPECT_EQ(readFile(c.out), c.file);
        }
    }
}

// `text` with the node of its k-th rank header replaced by `nodes`[k]; the
// last of `nodes` serves every further rank.
std::string onNodes(const std::string& text, const std::vector<std::string>& nodes)
{
    const std::regex header(" on node \\S+");
    std::string result;
    std::size_t done = 0;
    std::size_t k = 0;
    // Text between matches is copied as it is, and each header gets its node. nodes must hold at
    // least one name. For example, {"a..gone", "localhost"} puts rank 0 on a..gone and every later
    // rank on localhost.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), header); it != std::sregex_iterator(); ++it, ++k) {
        const auto at = static_cast<std::size_t>(it->position());
        result += text.substr(done, at - done) + " on node " + nodes[std::min(k, nodes.size() - 1)];
        done = at + static_cast<std::size_t>(it->length());
    }
    return result + text.substr(done);
}

TEST_F(BenchmarkRuns, AnOutFileThatIsTheStatisticsFileIsRefusedBeforeAnyRun)
{
    // On this machine's own names, so that the one run that is not refused can start.
    const fs::path work = fs::current_path();
    const std::string fixture = (work / "source.txt").string();
    // Every rank is put on localhost so that the one run that is not refused can launch.
    std::ofstream(fixture) << onNodes(readFile(ORVANE_TEST_DATA "/stats/three_ranks.txt"), {"localhost"});
    fs::copy_file(fixture, work / "stats.txt");
    fs::create_hard_link(work / "stats.txt", work / "hard.txt");
    fs::create_symlink("stats.txt", work / "link.txt");
    fs::create_directory(work / "sub");
    struct Case {
        std::string file;  // -f; empty: the statistics are collected (written to stats.txt, absent before)
        std::string out;
    };
    // Every spelling of the out path that ends at the statistics file is refused: relative,
    // absolute, through "..", through a hard link or a symlink, and the reverse where -f names the
    // link. With no -f, the application copies the fixture to stats.txt, which then counts as the
    // statistics file.
    const Case cases[] = {
        {"stats.txt", "stats.txt"},
        {"stats.txt", "./stats.txt"},
        {"stats.txt", (work / "stats.txt").string()},
        {"stats.txt", "sub/../stats.txt"},
        {"stats.txt", "hard.txt"},
        {"stats.txt", "link.txt"},
        {"link.txt", "stats.txt"},
        {"", "stats.txt"},
        {"", "link.txt"},
    };
    const std::string application = "cp " + testsupport::shellQuoted(fixture) + " stats.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " -o " + c.out);
        fs::remove(scratch / "launcher-args.txt");
        if (c.file.empty())
            fs::remove(work / "stats.txt");
        const testsupport::ProgramResult run = testsupport::runOrvaneApp(
            {c.file.empty() ? "-a" : "-f", c.file.empty() ? application : c.file, "-o", c.out});
        EXPECT_EQ(run.status, 1);
        const std::string refusal = "Error: the output file is the statistics file: " + c.out + "\n";
        // A collected run has said first that it found stats.txt.
        EXPECT_EQ(c.file.empty() ? run.err.substr(run.err.find('\n') + 1) : run.err, refusal);
        EXPECT_EQ(testsupport::beforeFinalLine(run.out), "");
        EXPECT_FALSE(fs::exists(scratch / "launcher-args.txt"));
        // No refused run changes stats.txt.
        EXPECT_EQ(readFile(work / "stats.txt"), readFile(fixture));
    }

    // A file of the same name and content elsewhere is another file.
    fs::copy_file(fixture, work / "sub" / "stats.txt");
    // sub/stats.txt is a copy, so it is a different file and the run reaches the launcher.
    const testsupport::ProgramResult run =
        testsupport::runOrvaneApp({"-f", "stats.txt", "-t", "1", "-v", "0", "-o", "sub/stats.txt"});
    EXPECT_EQ(run.err.find("Error: the output file"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(scratch / "launcher-args.txt"));
    EXPECT_EQ(readFile(work / "stats.txt"), readFile(fixture));
}

// A line of the benchmark's output that the result-row expression would
// split in every way before Boost gave up on it: the configuration comes from
// the rows, and the line counts as no row.
TEST_F(BenchmarkRuns, ALineOfDigitsBeforeTheTableLeavesTheConfigurationToTheRows)
{
    standInTimes("KMQ_ADJUST_BCAST", "1=3.00 2=1.00 3=2.00 4=3.00 5=3.00 6=3.00 7=3.00 8=3.00");
    // The benchmark script prints 300 sevens before its table. Value 2 (1.00) still wins and
    // standard error stays empty, so the line is neither taken as a row nor warned about.
    setenv("STANDIN_PREAMBLE", std::string(300, '7').c_str(), 1);
    const std::string out = (scratch / "tuned.conf").string();
    CaptureStdout();
    CaptureStderr();
    const int code = runFastTuner({makeOperation("Bcast", 1024, 2)}, out);
    const std::string printed = GetCapturedStdout();
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(code, 0);
    const std::string line = "-genv KMQ_ADJUST_BCAST \"(2:512-1024)@2\"\n";
    EXPECT_NE(printed.find("Tuned config:\n" + separator + "\n" + line), std::string::npos) << printed;
    EXPECT_EQ(readFile(out), line);
}

// A stand-in launcher that fails every run, first on PATH.
void failingLauncher(const fs::path& bin)
{
    // This overwrites the script in place, so it keeps its executable mode. Every launch now exits
    // 7 and prints nothing.
    std::ofstream(fs::path(bin / "mpiexec.hydra").string()) << "#!/bin/sh\nexit 7\n";
}

TEST_F(BenchmarkRuns, TheProgramEndsWithCode1WhenNoRunOfAnOperationGaveATime)
{
    standInTimes("KMQ_ADJUST_ALLGATHERV", "1=3.00 2=1.00 3=2.00 4=3.00");
    failingLauncher(scratch / "bin");
    const testsupport::ScratchFile stats(onNodes(readFile(ORVANE_TEST_DATA "/stats/three_ranks.txt"), {"localhost"}));
    const testsupport::ProgramResult run =
        testsupport::runOrvaneApp({"-f", stats.path().string(), "-t", "2", "-v", "0", "-o", "tuned.conf"});
    EXPECT_EQ(run.status, 1);
    // Both operations chosen with -t 2 get empty values. The out file is still written, yet the
    // program ends with code 1.
    const std::string lines = "-genv KMQ_ADJUST_ALLGATHERV \"\"\n-genv KMQ_ADJUST_BCAST \"\"\n";
    EXPECT_NE(testsupport::beforeFinalLine(run.out).find("Tuned config:\n" + separator + "\n" + lines + separator),
              std::string::npos)
        << run.out;
    EXPECT_EQ(readFile(fs::current_path() / "tuned.conf"), lines);
    // Output before the first error line is dropped.
    const std::string err = run.err.substr(run.err.find("Error:"));
    EXPECT_EQ(err, "Error: no benchmark run of MPI_Allgatherv (2048 bytes, comm size 3) gave a time.\n"
                   "Error: no benchmark run of MPI_Bcast (4096 bytes, comm size 2) gave a time.\n");
}

// Native statistics of 8 ranks that all called MPI_Bcast on communicators
// of `commSize` ranks: ranks 0 to 3 on localhost, 4 to 7 on a node whose
// name does not resolve. The host file lists localhost 4 times first.
std::string eightRanksOnTwoNodes(unsigned long commSize)
{
    std::string text;
    for (int rank = 0; rank < 8; ++rank)
        text += "~~~~ Process " + std::to_string(rank) + " of 8 on node " + (rank < 4 ? "localhost" : "node-e..gone") +
                " lifetime = 1.0e6\n\nCommunication Activity\nMPI_Bcast      1.0   5     1.0   2.0   3.0   9.0\n\n"
                "Communication Activity by actual args\nCollectives\nMPI_Bcast\n0   0   1   " +
                std::to_string(commSize) + "         1024   5   40.0\n\n\n\n";
    return text;
}

// A launch of n processes takes the first n lines of the host file (all of
// them, wrapping round, when there are fewer): those names must resolve.
TEST_F(BenchmarkRuns, AHostNameOfTheLaunchThatDoesNotResolveFailsItsOperationWithoutALaunch)
{
    standInTimes("KMQ_ADJUST_BCAST", "1=3.00 2=1.00 3=2.00 4=3.00 5=3.00 6=3.00 7=3.00 8=3.00");
    // Rank 1 ran on node-b..gone; the resolver rejects such a name at once.
    const std::string fixture = readFile(ORVANE_TEST_DATA "/tuner/unresolvable_node.txt");
    // This puts the fixture's ranks on `nodes` (leaving the file's own nodes when the list is
    // empty) and renames the function.
    const auto calls = [&fixture](const std::vector<std::string>& nodes, const std::string& function) {
        return std::regex_replace(nodes.empty() ? fixture : onNodes(fixture, nodes), std::regex("MPI_Bcast"), function);
    };
    const auto notRun = [](const std::string& function, unsigned long commSize, const std::string& host) {
        return "Error: " + function + " (1024 bytes, comm size " + std::to_string(commSize) +
               ") is not benchmarked: cannot resolve the host name " + host + "\n";
    };
    const auto noTime = [](const std::string& function, unsigned long commSize) {
        return "Error: no benchmark run of " + function + " (1024 bytes, comm size " + std::to_string(commSize) +
               ") gave a time.\n";
    };
    struct Case {
        std::string what;
        std::string statistics;
        std::string err;
        int status;
        std::string line;  // of the configuration
    };
    const auto config = [](const std::string& line) { return separator + "\n" + line + separator; };
    const std::string failed = config("-genv KMQ_ADJUST_BCAST \"\"\n");
    // A name that does not resolve stops its operation before any launch, even the probe. Its
    // error is followed by the no-time error, the line stays empty and the code is 1. With ranks
    // on a..gone and then localhost, the first host line is the one that fails.
    const Case cases[] = {
        {"the last name of the host list", calls({}, "MPI_Bcast"),
         notRun("MPI_Bcast", 2, "node-b..gone") + noTime("MPI_Bcast", 2), 1, failed},
        {"the first name of the host list", calls({"a..gone", "localhost"}, "MPI_Bcast"),
         notRun("MPI_Bcast", 2, "a..gone") + noTime("MPI_Bcast", 2), 1, failed},
        {"two names, a line for the first", calls({"a..gone", "node-b..gone"}, "MPI_Bcast"),
         notRun("MPI_Bcast", 2, "a..gone") + noTime("MPI_Bcast", 2), 1, failed},
        // Nothing to choose: not selected, so its hosts are never looked at.
        {"an operation without candidates", calls({}, "MPI_Scan"), "", 0,
         "Nothing to tune because statistics does not contain supported MPI operations with more then 0% involvement."},
        {"every name resolves", calls({"localhost", "127.0.0.1"}, "MPI_Bcast"), "", 0,
         config("-genv KMQ_ADJUST_BCAST \"(2:1024-1024)@2\"\n")},
        {"4 of 8 lines, all on localhost", eightRanksOnTwoNodes(4), "", 0,
         config("-genv KMQ_ADJUST_BCAST \"(2:1024-1024)@4\"\n")},
        {"8 of 8 lines", eightRanksOnTwoNodes(8), notRun("MPI_Bcast", 8, "node-e..gone") + noTime("MPI_Bcast", 8), 1,
         failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(scratch / "launcher-args.txt");
        const testsupport::ScratchFile stats(c.statistics);
        const testsupport::ProgramResult run = testsupport::runOrvaneApp({"-f", stats.path().string(), "-v", "0"});
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
        // A case is tuned when its expected text starts with the separator. The Scan case expects
        // the nothing-to-tune message instead.
        const bool tuned = c.line.compare(0, separator.size(), separator) == 0;
        EXPECT_EQ(fs::exists(scratch / "launcher-args.txt"), c.status == 0 && tuned) << "whether a launcher was started";
        // Only tuned runs print the configuration before the final line, so only their text is cut
        // there.
        const std::string printed = tuned ? testsupport::beforeFinalLine(run.out) : run.out;
        EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
    }
}

// The operations of one run share the answers: a name is looked up once in
// the run, only when a launch would use it, and never after the first name
// of its operation that failed.
TEST_F(BenchmarkRuns, EachHostNameIsLookedUpOnceAndOnlyUpToTheFirstFailure)
{
    standInTimes("KMQ_ADJUST_BCAST", "1=3.00 2=1.00 3=2.00 4=3.00 5=3.00 6=3.00 7=3.00 8=3.00");
    const auto on = [](TuneOperation operation, const std::multiset<std::string>& hosts) {
        operation.hosts = hosts;
        return operation;
    };
    // Four lines, two of them localhost. A launch of 4 processes needs all four lines, while a
    // launch of 2 needs only the two localhost lines.
    const std::multiset<std::string> twoGone = {"localhost", "localhost", "x1..gone", "x2..gone"};
    FastTuner tuner({
        on(makeOperation("Bcast", 1024, 4), twoGone),
        on(makeOperation("Bcast", 2048, 4), twoGone),
        on(makeOperation("Bcast", 4096, 2), twoGone),  // the launch uses the two localhost lines
        on(makeOperation("Bcast", 8192, 3), {"127.0.0.1", "x3..gone"}),  // the launch wraps round both lines
    });
    std::map<std::string, int> asked;
    // The counting resolver accepts any name without "..". Replacing hostLookups lets the test see
    // each name that the tuner asks about.
    tuner.hostLookups = helpers::HostLookups([&asked](const std::string& host) {
        ++asked[host];
        return host.find("..") == std::string::npos;
    });
    std::string err;
    tune(tuner, &err);
    const auto notRun = [](unsigned long bytes, unsigned long commSize, const std::string& host) {
        return "Error: Bcast (" + std::to_string(bytes) + " bytes, comm size " + std::to_string(commSize) +
               ") is not benchmarked: cannot resolve the host name " + host + "\n";
    };
    EXPECT_EQ(err, notRun(1024, 4, "x1..gone") + notRun(2048, 4, "x1..gone") + notRun(8192, 3, "x3..gone"));
    EXPECT_EQ(asked, (std::map<std::string, int>{{"127.0.0.1", 1}, {"localhost", 1}, {"x1..gone", 1}, {"x3..gone", 1}}));
    const std::vector<std::string> args = launcherArgs();
    // Every -n found in the recorded arguments must be followed by 2.
    for (auto it = std::find(args.begin(), args.end(), "-n"); it != args.end(); it = std::find(it + 1, args.end(), "-n"))
        EXPECT_EQ(*(it + 1), "2") << "only the operation on resolving hosts is launched";
    std::vector<unsigned long> best;
    for (const TuneResult& result : tuner.results["Bcast"])
        best.push_back(result.bestValue);
    // Only the 4096-byte operation is launched and tuned, and the failed ones keep 0.
    EXPECT_EQ(best, (std::vector<unsigned long>{0, 0, 2, 0}));
}

TEST_F(BenchmarkRuns, TheProgramBenchmarksOnlyOperationsWithinTheJob)
{
    standInTimes("KMQ_ADJUST_REDUCE", "1=3.00 2=1.00 3=2.00 4=3.00 5=3.00 6=3.00 7=3.00");
    const testsupport::ProgramResult run = testsupport::runOrvaneApp({"-f", ORVANE_TEST_DATA "/tuner/outside_job.txt", "-v", "0"});
    EXPECT_EQ(run.status, 0);
    // Comm sizes 0 and 1000000 lie outside the 2-process job, so those operations are warned about
    // and dropped. Only the first two lines of standard error are compared.
    EXPECT_EQ(run.err.substr(0, run.err.find("\n", run.err.find("\n") + 1) + 1),
              "Warning: MPI_Bcast (1024 bytes) is not tuned: its comm size 0 is outside the job of 2 processes.\n"
              "Warning: MPI_Allreduce (2048 bytes) is not tuned: its comm size 1000000 is outside the job of 2 "
              "processes.\n");
    const std::string printed = testsupport::beforeFinalLine(run.out);
    EXPECT_EQ(printed.substr(0, printed.find('\r')), "Top 1 operations to tune:\nMPI_Reduce\t4096bytes;\tcomm size: 2\n");
    EXPECT_NE(printed.find("-genv KMQ_ADJUST_REDUCE \"(2:4096-4096)@2\"\n"), std::string::npos) << printed;
    // No launch got either outside size as an argument.
    for (const std::string& arg : launcherArgs())
        EXPECT_TRUE(arg != "0" && arg != "1000000") << "launched with -n " << arg;
}

// Each of four ranks receives messages of 8 bytes and of 1 MiB: two
// operations, each benchmarked and configured at the size of its messages.
TEST_F(BenchmarkRuns, ReceivesAreBenchmarkedAtTheSizesTheStatisticsRecord)
{
    std::string times;
    // The candidates run from 8, doubling, to 2097152, 19 values in all, and only 64 is fast.
    for (unsigned long value = 8; value < 4194304; value *= 2)
        times += std::to_string(value) + (value == 64 ? "=1.00 " : "=3.00 ");
    standInTimes("KMQ_EAGER_THRESHOLD", times);
    const testsupport::ProgramResult run = testsupport::runOrvaneApp(
        {"-f", ORVANE_TEST_DATA "/stats/irecv_two_sizes_4ranks.txt", "-v", "0", "-o", "tuned.conf"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const std::string printed = testsupport::beforeFinalLine(run.out);
    EXPECT_EQ(printed.substr(0, printed.find('\r')),
              "Top 2 operations to tune:\nIrecv\t1048576bytes;\tcomm size: 2\nIrecv\t8bytes;\tcomm size: 2\n");
    std::map<std::string, unsigned> runs;
    for (const std::string& line : readLines(scratch / "message-lengths.txt"))
        ++runs[line];
    // Each message length is benchmarked with all 19 candidates.
    EXPECT_EQ(runs, (std::map<std::string, unsigned>{{"Irecv 1048576", 19}, {"Irecv 8", 19}}));
    // Both results pick 64 and join into one line, larger size first, in the order the operations
    // were listed.
    EXPECT_EQ(readFile(fs::current_path() / "tuned.conf"),
              "-genv KMQ_EAGER_THRESHOLD \"(64:1048576-1048576)@2;(64:8-8)@2\"\n");
}

TEST_F(BenchmarkRuns, TheBenchmarkKnowsAnOperationByItsNameWithoutThePrefix)
{
    struct Case {
        std::string name;
        std::string variable;
        std::string benchmark;
    };
    // The operation name keeps its MPI_ prefix in the results, while the benchmark gets the name
    // without it.
    const Case cases[] = {
        {"MPI_Bcast", "KMQ_ADJUST_BCAST", "Bcast"},
        {"MPI_Barrier", "KMQ_ADJUST_BARRIER", "Barrier"},  // read with the Barrier row pattern
        {"Bcast", "KMQ_ADJUST_BCAST", "Bcast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(scratch / "launcher-args.txt");
        standInTimes(c.variable, "1=3.00 2=1.00 3=2.00 4=3.00 5=3.00 6=3.00 7=3.00 8=3.00");
        FastTuner tuner({makeOperation(c.name, 1024, 2)});
        std::string err;
        tune(tuner, &err);
        EXPECT_EQ(tuner.results[c.name].front().bestValue, 2u) << err;
        const std::vector<std::string> args = launcherArgs();
        ASSERT_GT(args.size(), 15u);
        EXPECT_EQ(args[15], c.benchmark);  // the first benchmark run, after the probe's 10 arguments
    }
}

}  // namespace
