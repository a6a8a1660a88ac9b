// orvane_app tunes a sample application of the testbed end to end: the
// application runs under mpiexec.hydra with the statistics collection the
// tuner switches on, its top operation is benchmarked with KBX-MPI1 for every
// candidate, and the fastest candidate is printed as a -genv line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "tests/support/program_run.h"
#include "tests/support/scratch.h"
#include "tests/testbed/mpi_command.h"
#include "tuner/knowledge_base.h"

namespace {

namespace fs = boost::filesystem;
using testsupport::readFile;
using testsupport::readLines;

std::size_t count(const std::string& text, const std::regex& pattern)
{
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

// The temporary files of the one tuning run in `dir` whose whole text
// matches `pattern`: the host files of its benchmark runs ("name\n"...), or
// their message-length files (one number).
std::vector<fs::path> runFilesMatching(const fs::path& dir, const std::regex& pattern)
{
    std::vector<fs::path> files;
    const fs::path tmpDir = testsupport::orvaneTmpDir(dir);
    if (tmpDir.empty())
        return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(tmpDir))
        if (std::regex_match(readFile(entry.path()), pattern))
            files.push_back(entry.path());
    return files;
}

// The sizes of a rule value "(v:lo-hi)@n;..." of the given comm size, each
// range once per rule that has it.
std::multiset<std::pair<unsigned long, unsigned long>> ruleRanges(const std::string& value, unsigned long commSize)
{
    std::multiset<std::pair<unsigned long, unsigned long>> ranges;
    const std::regex rule(R"(\([0-9]+:([0-9]+)-([0-9]+)\)@)" + std::to_string(commSize));
    for (std::sregex_iterator it(value.begin(), value.end(), rule), end; it != end; ++it)
        ranges.emplace(std::stoul((*it)[1]), std::stoul((*it)[2]));
    return ranges;
}

TEST(NativeTuning, TunesTheTopOperationOfASampleApplication)
{
    const testsupport::ScratchDir dir("e2e-native");
    // 100 iterations, each an Allreduce of 4096 doubles: short benchmark runs.
    // The library's settings and the tuner's options come from the test alone.
    const testsupport::ProgramResult result =
        testsupport::runOrvaneApp({"-a", "mpiexec.hydra -n 4 sample_solver 100 4096", "-t", "1", "-o", "tuned.conf"},
                                  testbed::onTestbedPath(dir.path()));
    const std::string& out = result.out;
    const std::string& err = result.err;
    const std::string conf = readFile(dir / "tuned.conf");

    EXPECT_EQ(result.status, 0) << out << err;
    EXPECT_EQ(err, "");
    // The application ran and its statistics were read.
    EXPECT_NE(out.find("solver: 100 iterations on 4 ranks"), std::string::npos) << out;
    EXPECT_NE(out.find("Top 1 operations to tune:\nAllreduce\t32768bytes;\tcomm size: 4\n"), std::string::npos)
        << out;
    // Every candidate of KMQ_ADJUST_ALLREDUCE ran and succeeded.
    const std::regex run(R"(Allreduce: 32768 bytes, comm size 4, range: +[1-9] from  9 done;\n)"
                         R"(       return code: 0; timing: )");
    EXPECT_EQ(count(out, run), 9u) << out;

    const std::regex line(R"(-genv KMQ_ADJUST_ALLREDUCE "\(([1-9]):32768-32768\)@4"\n)");
    std::smatch tuned;
    ASSERT_TRUE(std::regex_search(out, tuned, line)) << out;
    EXPECT_NE(out.find("Tuned config:\n" + std::string(80, '~') + "\n" + tuned.str()), std::string::npos) << out;
    EXPECT_EQ(conf, tuned.str());
    testsupport::beforeFinalLine(out);
}

TEST(NativeTuning, OperationsOnRowCommunicatorsAreTunedAtOneRowsMeans)
{
    const testsupport::ScratchDir dir("e2e-grid");
    // 8 ranks in 4 rows of 2 (one context id for all rows): per rank, the
    // world's Allreduce takes about 40% of the run, the rows' Bcast 20%, and
    // two Gatherv of 4096 and 64 bytes from every rank 3.5% and 1.6%.
    const testsupport::ProgramResult result = testsupport::runOrvaneApp(
        {"-a", "mpiexec.hydra -n 8 sample_grid 50 2", "-t", "4", "-v", "0.5", "-o", "tuned.conf"},
        testbed::onTestbedPath(dir.path()));
    const std::string& out = result.out;

    EXPECT_EQ(result.status, 0) << out << result.err;
    EXPECT_NE(out.find("grid: 50 steps on 8 ranks in rows of 2"), std::string::npos) << out;
    // Each row's own mean cost and message size, as one row alone would give.
    EXPECT_NE(out.find("Top 4 operations to tune:\n"
                       "Allreduce\t32768bytes;\tcomm size: 8\n"
                       "Bcast\t131072bytes;\tcomm size: 2\n"
                       "Gatherv\t4096bytes;\tcomm size: 2\n"
                       "Gatherv\t64bytes;\tcomm size: 2\n"),
              std::string::npos)
        << out;
    // The benchmark runs at the sizes selected, one rule per size.
    EXPECT_EQ(count(out, std::regex(R"(Gatherv: 4096 bytes, comm size 2, range: [1-3] from 3 done;)")), 3u) << out;
    EXPECT_EQ(count(out, std::regex(R"(Gatherv: 64 bytes, comm size 2, range: [1-3] from 3 done;)")), 3u) << out;
    const std::regex gatherv(R"(-genv KMQ_ADJUST_GATHERV "\([1-3]:4096-4096\)@2;\([1-3]:64-64\)@2"\n)");
    EXPECT_TRUE(std::regex_search(readFile(dir / "tuned.conf"), gatherv)) << readFile(dir / "tuned.conf");
    EXPECT_NE(readFile(dir / "tuned.conf").find("-genv KMQ_ADJUST_BCAST \"("), std::string::npos);
    testsupport::beforeFinalLine(out);
}

TEST(NativeTuning, AGroupWithoutRankZeroAndADuplicateAreTunedOnceEachHeaviestFirst)
{
    const testsupport::ScratchDir dir("e2e-groups");
    // 8 ranks split 3 + 5, rank 0 in the 3: the 5's Allreduce of 64 KiB is
    // the heaviest operation; the world and its dup each get a Bcast of
    // 1 KiB (a few percent each); the 3 sum 8 bytes. The Bcast of 8 bytes
    // that hands out the arguments may pass 1% when the ranks start far
    // apart: it may come fourth.
    const testsupport::ProgramResult result = testsupport::runOrvaneApp(
        {"-a", "mpiexec.hydra -n 8 sample_groups 30 3", "-t", "4", "-v", "1", "-o", "tuned.conf"},
        testbed::onTestbedPath(dir.path()));
    const std::string& out = result.out;
    const std::string conf = readFile(dir / "tuned.conf");

    EXPECT_EQ(result.status, 0) << out << result.err;
    EXPECT_NE(out.find("groups: 30 steps on 8 ranks in groups of 3 and 5"), std::string::npos) << out;
    EXPECT_EQ(count(out, std::regex("Top [34] operations to tune:\nAllreduce\t65536bytes;\tcomm size: 5\n")), 1u)
        << out;
    // The Bcast of the world and of its dup is one operation: listed once,
    // benchmarked once per candidate.
    EXPECT_EQ(count(out, std::regex("Bcast\t1024bytes;\tcomm size: 8\n")), 1u) << out;
    EXPECT_EQ(count(out, std::regex("Allreduce\t8bytes;\tcomm size: 3\n")), 1u) << out;
    EXPECT_EQ(count(out, std::regex(R"(Bcast: 1024 bytes, comm size 8, range: [1-8] from 8 done;)")), 8u) << out;
    EXPECT_EQ(count(out, std::regex(R"(Allreduce: 65536 bytes, comm size 5, range: +[1-9] from  9 done;)")), 9u)
        << out;
    // One rule per range, the heaviest operation's first.
    const std::regex rules(R"(-genv KMQ_ADJUST_ALLREDUCE "\([1-9]:65536-65536\)@5;\([1-9]:8-8\)@3"\n)"
                           R"(-genv KMQ_ADJUST_BCAST "\([1-8]:1024-1024\)@8(;\([1-8]:8-8\)@8)?"\n)");
    EXPECT_TRUE(std::regex_match(conf, rules)) << conf;
    testsupport::beforeFinalLine(out);
}

TEST(NativeTuning, CollectivesOnAnIntercommunicatorAreLeftOut)
{
    const testsupport::ScratchDir dir("e2e-intergroups");
    // 8 ranks in groups of 3 (rank 0 among them) and 5 joined by an
    // intercommunicator: the 3's own Allreduce of 64 KiB, and an Allreduce
    // and a Bcast of 64 KiB across the intercommunicator, which the 5 record
    // with the size 3. Only the 3's own Allreduce has a setting that governs
    // it; the Bcast of 8 bytes that hands out the arguments may pass 1%.
    const testsupport::ProgramResult result = testsupport::runOrvaneApp(
        {"-a", "mpiexec.hydra -n 8 sample_intergroups 20 3", "-t", "4", "-v", "1", "-o", "tuned.conf"},
        testbed::onTestbedPath(dir.path()));
    const std::string& out = result.out;
    const std::string conf = readFile(dir / "tuned.conf");

    EXPECT_EQ(result.status, 0) << out << result.err;
    EXPECT_NE(out.find("intergroups: 20 steps on 8 ranks in groups of 3 and 5"), std::string::npos) << out;
    EXPECT_EQ(count(out, std::regex("Top [12] operations to tune:\nAllreduce\t65536bytes;\tcomm size: 3\n")), 1u)
        << out;
    EXPECT_EQ(count(out, std::regex("65536bytes")), 1u) << out;
    EXPECT_EQ(count(out, std::regex(R"(Allreduce: 65536 bytes, comm size 3, range: +[1-9] from  9 done;)")), 9u)
        << out;
    const std::regex rules(R"(-genv KMQ_ADJUST_ALLREDUCE "\([1-9]:65536-65536\)@3"\n)"
                           R"((-genv KMQ_ADJUST_BCAST "\([1-8]:8-8\)@8"\n)?)");
    EXPECT_TRUE(std::regex_match(conf, rules)) << conf;
    testsupport::beforeFinalLine(out);
}

TEST(NativeTuning, TheApplicationReadsTheCallersInputAndTheBenchmarkRunsLeaveTheRest)
{
    const testsupport::ScratchDir dir("e2e-input");
    // Statistics of this host's sample application, which the application of
    // -a hands over as if it had collected them.
    const testsupport::ProgramResult collected =
        testbed::runMpi(testbed::mpiCommand(2, testbed::kSolver.program, "100 512"),
                        {{"KMQ_STATS", "10"}, {"KMQ_STATS_FILE", "solver.txt"}}, dir.path());
    ASSERT_EQ(collected.status, 0) << collected.out << collected.err;
    std::string input;
    for (int i = 0; input.size() < 8192; ++i)
        input += "line " + std::to_string(i) + " of the caller's input\n";
    std::ofstream((dir / "input.txt").string()) << input;

    // The caller, its application and the command after it share one input,
    // as in `orvane_app ... < input`: the application takes 100 bytes (with
    // a read that does not wait, so that an input it does not get shows as
    // none), the probe and benchmark runs take none.
    const std::string application =
        "dd iflag=nonblock bs=100 count=1 of=taken.txt 2>/dev/null; cp solver.txt \"$KMQ_STATS_FILE\"";
    const testsupport::ProgramResult result = testsupport::runShell(
        "{ " + testsupport::shellQuoted(testsupport::orvaneAppPath()) + " -a " +
            testsupport::shellQuoted(application) + " -t 1 -o tuned.conf; echo \"left: $(wc -c)\"; } < input.txt",
        testbed::onTestbedPath(dir.path()));

    EXPECT_EQ(readFile(dir / "taken.txt"), input.substr(0, 100));
    const auto left = result.out.rfind("left: ");
    ASSERT_NE(left, std::string::npos) << result.out << result.err;
    EXPECT_EQ(result.out.substr(left), "left: " + std::to_string(input.size() - 100) + "\n") << result.out;
    // The benchmark ran every candidate of the top operation: whichever the
    // statistics' timed run made top (Allreduce as a rule, Bcast of 8 bytes
    // at times on a loaded machine), each of its runs succeeded without any
    // of the caller's input.
    std::smatch top;
    ASSERT_TRUE(std::regex_search(result.out, top, std::regex("Top 1 operations to tune:\n([^\t\n]+)\t")))
        << result.out;
    const std::size_t candidates = globalKnowledgeBase.getItem(top[1].str()).candidates().size();
    EXPECT_GT(candidates, 0u) << top[1];
    EXPECT_EQ(count(result.out, std::regex(R"(return code: )")), candidates) << result.out << result.err;
    EXPECT_EQ(count(result.out, std::regex(R"(return code: 0; timing: )")), candidates) << result.out << result.err;
    EXPECT_NE(readFile(dir / "tuned.conf"), "");
}

TEST(NativeTuning, AGathervWhoseRanksSendSizesOfTheirOwnGetsOneRulePerRangeBenchmarkedInsideIt)
{
    const testsupport::ScratchDir dir("e2e-reports");
    // 4 ranks, 200 steps: ranks 0 to 2 send 100 bytes with Gatherv in every
    // step, rank 3 (the root, which waits in Gatherv for the others' 5 ms of
    // work) 100 bytes in half of them and 200 in the other half. Its 100
    // calls of 100 bytes join the other ranks' rule, its 200 bytes are a rule
    // of their own. The Bcast of 8 bytes that hands out the arguments may
    // come in.
    const testsupport::ProgramResult result = testsupport::runOrvaneApp(
        {"-a", "mpiexec.hydra -n 4 sample_reports 200 5000", "-t", "3", "-v", "0", "-o", "tuned.conf"},
        testbed::onTestbedPath(dir.path()));
    const std::string& out = result.out;
    const std::string conf = readFile(dir / "tuned.conf");

    EXPECT_EQ(result.status, 0) << out << result.err;
    EXPECT_NE(out.find("reports: 200 steps on 4 ranks"), std::string::npos) << out;
    std::smatch gatherv;
    ASSERT_TRUE(std::regex_search(conf, gatherv, std::regex("-genv KMQ_ADJUST_GATHERV \"([^\"]*)\"\n"))) << conf;
    const auto ranges = ruleRanges(gatherv[1], 4);
    EXPECT_EQ(ranges, (std::multiset<std::pair<unsigned long, unsigned long>>{{100, 100}, {200, 200}})) << conf;

    // Each range was benchmarked once, at a size inside it that the
    // benchmark read from its message-length file.
    std::multiset<unsigned long> lengths;
    for (const fs::path& file : runFilesMatching(dir.path(), std::regex("[0-9]+\n")))
        lengths.insert(std::stoul(readFile(file)));
    const std::regex benchmarked("\\[ *[0-9]+%\\] Gatherv: ([0-9]+) bytes, comm size 4, range: 1 from 3 done;");
    std::multiset<unsigned long> sizes;
    for (std::sregex_iterator it(out.begin(), out.end(), benchmarked), end; it != end; ++it)
        sizes.insert(std::stoul((*it)[1]));
    EXPECT_EQ(sizes.size(), ranges.size()) << out;
    for (const auto& [lo, hi] : ranges) {
        const auto inside = std::distance(sizes.lower_bound(lo), sizes.upper_bound(hi));
        EXPECT_EQ(inside, 1) << lo << "-" << hi << "\n" << out;
    }
    for (const unsigned long size : sizes)
        EXPECT_EQ(lengths.count(size), 1u) << size;
    testsupport::beforeFinalLine(out);
}

TEST(NativeTuning, PointToPointTrafficBetweenTwoNodesIsBenchmarkedOnBothNodes)
{
    // libkmq records this host's own name for every rank, so a run on the
    // host file's two names would look like one node: the statistics are
    // those of a Send of 1 MiB from rank 0 on "localhost" to rank 1 on
    // "127.0.0.1", two names that the real launcher starts on this host.
    const testsupport::ScratchDir dir("e2e-p2p");
    const fs::path stats = fs::path(ORVANE_TEST_DATA) / "stats" / "send_between_two_nodes_2ranks.txt";
    // The launcher, found on PATH after this one, started after its
    // arguments are recorded, one launch a line.
    std::ofstream((dir / "mpiexec.hydra").string())
        << "#!/bin/sh\n"
           "printf '%s\\n' \"$*\" >> launches.txt\n"
           "PATH=${PATH#*:} exec mpiexec.hydra \"$@\"\n";
    fs::permissions(dir / "mpiexec.hydra", fs::owner_all);
    const testsupport::ProgramResult result = testsupport::runOrvaneApp(
        {"-f", stats.string(), "-t", "2", "-v", "0"},
        testsupport::settingsOnly({{"PATH", dir.path().string() + ":" + testbed::testbedPath()}}, dir.path()));
    const std::string& out = result.out;

    EXPECT_EQ(result.status, 0) << out << result.err;
    // The sender's and the receiver's records, each benchmarked between the
    // two nodes: every run of both used a host file that names both.
    EXPECT_NE(out.find("Top 2 operations to tune:\nRecv\t1048576bytes;\tcomm size: 2\n"
                       "Send\t1048576bytes;\tcomm size: 2\n"),
              std::string::npos)
        << out;
    const auto hostFiles = runFilesMatching(dir.path(), std::regex("(?![0-9]+\n$)([-.0-9A-Za-z]+\n)+"));
    ASSERT_EQ(hostFiles.size(), 2u);
    const std::vector<std::string> launches = readLines(dir / "launches.txt");
    EXPECT_FALSE(launches.empty());
    for (const fs::path& file : hostFiles) {
        EXPECT_EQ(readLines(file), (std::vector<std::string>{"127.0.0.1", "localhost"})) << file;
        const std::string used = "-f " + file.string() + " -n 2 KBX-MPI1 ";
        EXPECT_GT(std::count_if(launches.begin(), launches.end(),
                                [&used](const std::string& launch) { return launch.find(used) != std::string::npos; }),
                  1)
            << used;
    }
    const std::regex eager(R"(-genv KMQ_EAGER_THRESHOLD "\([0-9]+:1048576-1048576\)@2"\n)");
    EXPECT_EQ(count(out, eager), 2u) << out;
    testsupport::beforeFinalLine(out);
}

}  // namespace
