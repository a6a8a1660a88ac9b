// orvane_app on IPM statistics end to end: a sample application of the
// testbed runs under mpiexec.hydra with the IPM statistics switched on, its
// top operation is selected and handed to the testbed's full tuning tool
// with the hosts, fabric and layout of the application's command line.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "tests/support/program_run.h"
#include "tests/support/scratch.h"
#include "tests/testbed/mpi_command.h"

namespace {

std::string thisHost()
{
    const testsupport::ProgramResult result = testsupport::runProgram({"hostname"});
    EXPECT_EQ(result.status, 0);
    return result.out.substr(0, result.out.find('\n'));
}

testsupport::ProgramResult tune(const std::string& application, const testsupport::ScratchDir& dir)
{
    // The library's settings and the tuner's options come from the test alone.
    return testsupport::runOrvaneApp({"-s", "ipm", "-t", "1", "-a", application},
                                     testbed::onTestbedPath(dir.path()));
}

// The collective with the largest share of the wall-clock time in the
// statistics that the run collected (the only temporary file besides the host
// file), as its KMQ_ADJUST_ variable. On a quiet machine it is Alltoall; under
// load the waits in Bcast may outweigh it.
std::string topCollectiveSetting(const boost::filesystem::path& tmpDir, const std::string& hostFile)
{
    const std::map<std::string, std::string> collectives = {{"MPI_Alltoall", "KMQ_ADJUST_ALLTOALL"},
                                                            {"MPI_Bcast", "KMQ_ADJUST_BCAST"},
                                                            {"MPI_Allgather", "KMQ_ADJUST_ALLGATHER"},
                                                            {"MPI_Gatherv", "KMQ_ADJUST_GATHERV"}};
    std::string top;
    double topShare = -1;
    for (const auto& entry : boost::filesystem::directory_iterator(tmpDir)) {
        if (entry.path() == hostFile)
            continue;
        for (const std::string& line : testsupport::readLines(entry.path())) {
            std::istringstream in(line);
            std::string hash, name;
            double time, calls, mpi, wall;
            if (in >> hash >> name >> time >> calls >> mpi >> wall && collectives.count(name) && wall > topShare) {
                top = collectives.at(name);
                topShare = wall;
            }
        }
    }
    return top;
}

TEST(IpmTuning, HandsTheTopOperationOfASampleApplicationToTheFullTuningTool)
{
    const testsupport::ScratchDir dir("e2e-ipm");
    const testsupport::ProgramResult result = tune("mpiexec.hydra -n 4 sample_pipeline 100", dir);
    const std::string out = testsupport::beforeFinalLine(result.out);

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(out.find("pipeline: 100 batches on 4 ranks"), std::string::npos) << out;
    const std::regex command(R"(\norvane -hf '((.*/orvane_tmp_dir_[-0-9a-f]+)/orvane_temp_[-0-9a-f]+\.txt)' )"
                             R"(-fl 'tcp' -pr 4:4 -hr 1:1 -os (KMQ_ADJUST_[A-Z]+) -od '\2' -odr '\2' \n)");
    std::smatch printed;
    ASSERT_TRUE(std::regex_search(out, printed, command)) << out;
    const std::string setting = printed[3].str();
    EXPECT_EQ(setting, topCollectiveSetting(printed[2].str(), printed[1].str()));
    EXPECT_NE(out.find("orvane: hosts (" + printed[1].str() + "): " + thisHost() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("orvane: 1 settings to tune\norvane: tune " + setting + "\n"), std::string::npos) << out;
}

TEST(IpmTuning, TakesHostsFabricAndLayoutFromTheLaunchersOptions)
{
    const testsupport::ScratchDir dir("e2e-ipm");
    const std::string host = thisHost();
    std::ofstream((dir / "hosts.txt").string()) << host << "\n  " << host << " \t\n";
    const testsupport::ProgramResult result =
        tune("mpiexec.hydra -f hosts.txt -ppn 2 -n 4 -genv KMQ_FABRIC shm sample_pipeline 100", dir);
    const std::string out = testsupport::beforeFinalLine(result.out);

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(out.find("pipeline: 100 batches on 4 ranks"), std::string::npos) << out;
    EXPECT_NE(out.find("\norvane -hf 'hosts.txt' -fl 'shm' -pr 2:2 -hr 1:1 -os KMQ_ADJUST_"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("orvane: hosts (hosts.txt): " + host + "\norvane: fabric: shm\n"), std::string::npos) << out;
}

// Launch lines as users write them: an assignment or env in front of the
// launcher gives the fabric its ranks get, and nice's own -n is no process
// count.
TEST(IpmTuning, ReadsTheLaunchLineAsTheShellAndTheCommandsInFrontReadIt)
{
    const std::string host = thisHost();
    struct Case {
        std::string application;
        std::string handed;  // the tool's options from -hf to -hr
    };
    const Case cases[] = {
        {"env KMQ_FABRIC=dapl mpiexec.hydra -f hosts.txt -n 2 sample_pipeline 100",
         "-hf 'hosts.txt' -fl 'dapl' -pr 2:2 -hr 1:1"},
        {"KMQ_FABRIC=dapl nice -n 5 mpiexec.hydra -f hosts.txt -ppn 2 -n 4 sample_pipeline 100",
         "-hf 'hosts.txt' -fl 'dapl' -pr 2:2 -hr 1:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.application);
        const testsupport::ScratchDir dir("e2e-ipm");
        std::ofstream((dir / "hosts.txt").string()) << host << "\n";
        const testsupport::ProgramResult result = tune(c.application, dir);
        const std::string out = testsupport::beforeFinalLine(result.out);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(out.find("\norvane " + c.handed + " -os KMQ_ADJUST_"), std::string::npos) << out;
        EXPECT_NE(out.find("orvane: hosts (hosts.txt): " + host + "\norvane: fabric: dapl\n"), std::string::npos)
            << out;
    }
}

// A launch line that the launcher refuses ends the run before the
// application runs, with the option named.
TEST(IpmTuning, ADuplicateSettingEndsTheRunBeforeTheApplication)
{
    const testsupport::ScratchDir dir("e2e-ipm");
    const testsupport::ProgramResult result = tune("nice -n 5 mpiexec.hydra -n 2 -n 4 sample_pipeline 100", dir);
    EXPECT_EQ(testsupport::beforeFinalLine(result.out),
              "Error: duplicate setting of the launcher option -n: -n 2 and -n 4\n");
    EXPECT_EQ(result.status, 1);
}

// A file cut inside its last row (here by the application itself, after the
// run) is refused before the tool would get a share the run never had.
TEST(IpmTuning, StatisticsCutInsideARowEndTheRunBeforeTheTool)
{
    const testsupport::ScratchDir dir("e2e-ipm");
    const testsupport::ProgramResult result =
        tune("mpiexec.hydra -n 4 sample_pipeline 100 && truncate -s -4 \"$KMQ_STATS_FILE\"", dir);
    const std::string out = testsupport::beforeFinalLine(result.out);

    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::regex refused(R"(pipeline: 100 batches on 4 ranks, checksum .*\n)"
                             R"(Error: malformed statistics file .*/orvane_tmp_dir_[-0-9a-f]+/.*, line [0-9]+: )"
                             R"(the file ends inside the line "# MPI_TOTAL [0-9.]+ [0-9]+ 100\.00 [0-9.]*"\n)");
    EXPECT_TRUE(std::regex_match(out, refused)) << out;
}

}  // namespace
