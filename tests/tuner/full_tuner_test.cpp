// Launch parameters taken from the application's command line, and the
// command line of the full tuning tool built from them.
#include "tuner/full_tuner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "helpers/environment.h"
#include "tests/support/program_run.h"
#include "tests/support/scoped.h"
#include "tests/support/scratch.h"
#include "tests/testbed/mpi_command.h"

namespace fs = boost::filesystem;

namespace {

using testsupport::readFile;

const std::string twoHosts = ORVANE_TEST_DATA "/testbed/orvane_hosts.txt";  // node1, node2 padded, node1
const std::string hostnameStandIn = ORVANE_TEST_DATA "/tuner/hostname_standin";
// Two hosts among comment lines, as the launcher accepts them.
const std::string commentedHosts = ORVANE_TEST_DATA "/tuner/hosts_with_comments.txt";
// One host in two lines with slot counts and comments behind the names.
const std::string countedHosts = ORVANE_TEST_DATA "/tuner/hosts_with_counts.txt";

// Marks an expected host file: the temporary one holding hostname's output.
const std::string localHostFile = "<hostname>";

// Every case runs in a scratch working directory holding a few host files,
// with the "hostname" stand-in first on PATH, and drops the environment
// object afterwards (it keeps the values it has read and puts its temporary
// directory under the working directory it was made in).
class LaunchParamsTest : public ::testing::Test {
protected:
    LaunchParamsTest()
    {
        std::ofstream((dir / "one.txt").string()) << "\t solo \r\n\n";
        std::ofstream((dir / "blank.txt").string()) << " \n\t\n\n";
        std::ofstream((dir / "long.txt").string()) << std::string(1022, 'h') << "\nnode9\n";
        std::ofstream((dir / "too_long.txt").string()) << "node1\n" << std::string(1023, 'h') << "\nnode9\n";
        std::ofstream((dir / "too_long_last.txt").string()) << "node1\n" << std::string(1023, 'h');
        std::ofstream((dir / "unterminated.txt").string()) << "node1\nnode11";
        std::ofstream((dir / "comments.txt").string()) << "# cluster nodes\n  # none yet\n";
        std::ofstream((dir / "counted.txt").string()) << "node1:2#a:b\n  node2 # x\nnode1:1\nnode2#y\n";
        fs::copy_file(twoHosts, dir / "my hosts.txt");
    }
    ~LaunchParamsTest() override { Environment::destroy(); }

    testsupport::EnvSettings env(std::optional<std::string> fabric, std::optional<std::string> hostOutput,
                                 std::optional<std::string> hostStatus = std::nullopt) const
    {
        return {{"PATH", testsupport::pathStartingWith(hostnameStandIn)},
                {"KMQ_FABRIC", fabric},
                {"STANDIN_HOST_OUTPUT", hostOutput},
                {"STANDIN_HOST_STATUS", hostStatus}};
    }

    testsupport::ScratchDir dir{"launch-params"};
    testsupport::WorkingDirectory cwd{dir.path()};
};

TEST_F(LaunchParamsTest, TakesHostsLayoutAndFabricFromTheCommandLine)
{
    struct Case {
        std::string application;
        std::optional<std::string> fabricVariable;
        std::string hostfile;
        unsigned long hosts;
        unsigned long ppn;
        std::string fabric;
    };
    const Case cases[] = {
        {"mpirun -n 4 ./app", std::nullopt, localHostFile, 1, 4, "tcp"},
        {"mpirun -n 4 ./app", std::string("shm"), localHostFile, 1, 4, "shm"},
        {"mpirun -n 4 ./app", std::string(""), localHostFile, 1, 4, "tcp"},
        {"mpiexec.hydra -f " + twoHosts + " -ppn 2 -n 8 ./app", std::nullopt, twoHosts, 2, 2, "tcp"},
        // Several hosts without -ppn: one process per host, whatever -n says.
        {"mpiexec.hydra -f " + twoHosts + " -n 8 ./app", std::nullopt, twoHosts, 2, 1, "tcp"},
        {"mpiexec.hydra -f one.txt -n 6 ./app", std::nullopt, "one.txt", 1, 6, "tcp"},
        // The last line keeps its last character without a line end.
        {"mpiexec.hydra -f unterminated.txt ./app", std::nullopt, "unterminated.txt", 2, 1, "tcp"},
        {"./app", std::nullopt, localHostFile, 1, 1, "tcp"},
        {"mpirun ./app -n", std::nullopt, localHostFile, 1, 1, "tcp"},
        {"mpirun -n 2 ./app -f", std::nullopt, localHostFile, 1, 2, "tcp"},
        // The fabric the ranks get: an -env over every -genv, the last of each.
        {"mpirun\t-n\n2 -genv KMQ_FABRIC shm:dapl -env KMQ_FABRIC ofi ./app", std::string("shm"), localHostFile, 1, 2,
         "ofi"},
        {"mpirun -env KMQ_FABRIC a -genv KMQ_FABRIC b -env KMQ_FABRIC c -genv KMQ_FABRIC d ./app", std::nullopt,
         localHostFile, 1, 1, "c"},
        {"mpirun -genv KMQ_FABRIC shm:tcp -n 2 -genv KMQ_FABRIC shm:ofa ./app", std::nullopt, localHostFile, 1, 2,
         "shm:ofa"},
        // Only the two-word form gives the fabric; the joined one takes one word.
        {"mpirun -genv KMQ_FABRIC=ofi ./app", std::string("shm"), localHostFile, 1, 1, "shm"},
        {"mpirun -genv KMQ_FABRIC shm -genv KMQ_FABRIC=ofi -f " + twoHosts + " -ppn 2 ./app", std::nullopt, twoHosts, 2,
         2, "shm"},
        {"mpirun -env A=1 -genv KMQ_FABRIC ofi ./app", std::nullopt, localHostFile, 1, 1, "ofi"},
        // Options the launcher's help does not list shift nothing after them.
        {"mpiexec.hydra -outfile o.txt -errfile e.txt -binding core -f " + twoHosts + " -ppn 2 ./app",
         std::nullopt, twoHosts, 2, 2, "tcp"},
        // The launcher's other names of the host file.
        {"mpiexec.hydra -machinefile " + twoHosts + " -ppn 2 ./app", std::nullopt, twoHosts, 2, 2, "tcp"},
        {"mpiexec.hydra --hostfile one.txt -n 3 ./app", std::nullopt, "one.txt", 1, 3, "tcp"},
        // Words before the launcher: the options of the commands in front
        // are their own; the environment they give is the launcher's.
        {"env -u X KMQ_DEBUG=1 mpiexec.hydra -f " + twoHosts + " -ppn 2 ./app", std::nullopt, twoHosts, 2, 2, "tcp"},
        {"nice -n 5 mpiexec.hydra -f " + twoHosts + " -ppn 2 -n 4 ./app", std::nullopt, twoHosts, 2, 2, "tcp"},
        {"nice -n 5 mpiexec.hydra -n 3 ./app", std::nullopt, localHostFile, 1, 3, "tcp"},
        {"KMQ_FABRIC=dapl mpiexec.hydra -n 2 ./app", std::string("shm"), localHostFile, 1, 2, "dapl"},
        {"env KMQ_FABRIC=dapl mpiexec.hydra -n 2 ./app", std::nullopt, localHostFile, 1, 2, "dapl"},
        {"env -u KMQ_FABRIC mpiexec.hydra -n 2 ./app", std::string("shm"), localHostFile, 1, 2, "tcp"},
        {"OMP_NUM_THREADS=2 mpiexec.hydra -genv KMQ_FABRIC ofi -n 3 ./app", std::nullopt, localHostFile, 1, 3, "ofi"},
        {"mpirun ./app KMQ_FABRIC", std::nullopt, localHostFile, 1, 1, "tcp"},
        // Only the launcher's options count: the program's own -f, -n, -ppn
        // and -genv are the program's, quoted or not.
        {"mpiexec.hydra -n 4 ./my_app -f long.txt", std::nullopt, localHostFile, 1, 4, "tcp"},
        {"mpirun -n 2 ./app \"--opt -f long.txt --other\"", std::nullopt, localHostFile, 1, 2, "tcp"},
        {"mpiexec.hydra -n 2 ./app -ppn 7 -n 5 -genv KMQ_FABRIC ofi", std::string("shm"), localHostFile, 1, 2, "shm"},
        // Options without a value, and with two, do not hide the next ones.
        {"mpiexec.hydra -genvall -genv A -f -f one.txt -ppn 3 ./app", std::nullopt, "one.txt", 1, 3, "tcp"},
        // The launcher's other spellings: -np, two dashes, -env.
        {"mpiexec.hydra -np 3 ./app", std::nullopt, localHostFile, 1, 3, "tcp"},
        {"mpiexec.hydra --f one.txt --n 5 ./app", std::nullopt, "one.txt", 1, 5, "tcp"},
        {"mpiexec.hydra --f " + twoHosts + " --ppn 2 ./app", std::nullopt, twoHosts, 2, 2, "tcp"},
        {"mpiexec.hydra -env KMQ_FABRIC ofi -n 2 ./app", std::nullopt, localHostFile, 1, 2, "ofi"},
        // A quoted host file name is the name without its quotes.
        {"mpiexec.hydra -f 'my hosts.txt' -n 8 ./app", std::nullopt, "my hosts.txt", 2, 1, "tcp"},
        // Comment lines name no host.
        {"mpiexec.hydra -f " + commentedHosts + " -ppn 2 ./app", std::nullopt, commentedHosts, 2, 2, "tcp"},
        // A host name ends at ":count" and at '#'.
        {"mpiexec.hydra -f " + countedHosts + " -n 6 ./app", std::nullopt, countedHosts, 1, 6, "tcp"},
        {"mpiexec.hydra -f counted.txt -n 6 ./app", std::nullopt, "counted.txt", 2, 1, "tcp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.application);
        const testsupport::ScopedEnv scoped(env(c.fabricVariable, std::string("standin-host\n")));
        const LaunchParams params(c.application);
        if (c.hostfile == localHostFile) {
            EXPECT_EQ(fs::path(params.hostfile).parent_path(), Environment::instance()->getTmpDir());
            EXPECT_EQ(readFile(params.hostfile), "standin-host\n");
        } else {
            EXPECT_EQ(params.hostfile, c.hostfile);
        }
        EXPECT_EQ(params.hosts, c.hosts);
        EXPECT_EQ(params.ppn, c.ppn);
        EXPECT_EQ(params.fabric, c.fabric);
        Environment::destroy();
    }
}

TEST_F(LaunchParamsTest, RefusesACommandLineThatGivesNoHostOrNoProcessCount)
{
    struct Case {
        std::string application;
        std::optional<std::string> hostOutput;
        std::optional<std::string> hostStatus;
        std::string message;
    };
    const std::string badCount = "Error: the launcher option ";
    const std::string needs = " needs a whole number above 0: ";
    const Case cases[] = {
        {"mpirun -f missing.txt ./app", std::nullopt, std::nullopt, "Error: cannot read the host file: missing.txt"},
        {"mpirun -f . ./app", std::nullopt, std::nullopt, "Error: cannot read the host file: ."},
        {"mpirun -f blank.txt ./app", std::nullopt, std::nullopt, "Error: the host file names no host: blank.txt"},
        {"mpirun -f comments.txt ./app", std::nullopt, std::nullopt, "Error: the host file names no host: comments.txt"},
        {"mpirun -f too_long.txt ./app", std::nullopt, std::nullopt,
         "Error: the host file has a line longer than 1022 characters: too_long.txt"},
        {"mpirun -f too_long_last.txt ./app", std::nullopt, std::nullopt,
         "Error: the host file has a line longer than 1022 characters: too_long_last.txt"},
        // No line end ever: the bounded read stops at once (the whole file
        // read as one line would never end).
        {"mpiexec.hydra -f /dev/zero -n 2 ./app", std::nullopt, std::nullopt,
         "Error: the host file has a line longer than 1022 characters: /dev/zero"},
        {"mpirun -n 2 ./app", std::string(""), std::nullopt, "Error: the host file names no host: "},
        {"mpirun -n 2 ./app", std::string(" \n"), std::nullopt, "Error: the host file names no host: "},
        {"mpirun -n 2 ./app", std::string("standin-host\n"), std::string("3"),
         "Error: \"hostname\" ended with exit status 3; no host in the host file: "},
        // A process count that is not a whole number above 0 names its
        // option and value, whichever layout the hand-off takes; it is found
        // before the host file is read.
        {"mpirun -ppn abc ./app", std::string("h\n"), std::nullopt, badCount + "-ppn" + needs + "abc"},
        {"mpirun -ppn -1 ./app", std::string("h\n"), std::nullopt, badCount + "-ppn" + needs + "-1"},
        {"mpirun -ppn 0 -n 2 ./app", std::string("h\n"), std::nullopt, badCount + "-ppn" + needs + "0"},
        {"mpirun -n -1 ./app", std::string("h\n"), std::nullopt, badCount + "-n" + needs + "-1"},
        {"mpirun -f missing.txt -n 0 ./app", std::string("h\n"), std::nullopt, badCount + "-n" + needs + "0"},
        {"mpirun -f " + twoHosts + " -ppn 2 -n 4x ./app", std::nullopt, std::nullopt, badCount + "-n" + needs + "4x"},
        {"mpirun --np '$NP' ./app", std::string("h\n"), std::nullopt, badCount + "-np" + needs + "$NP"},
        {"mpirun -n '' ./app", std::string("h\n"), std::nullopt, badCount + "-n" + needs},
        {"mpirun -n 18446744073709551616 ./app", std::string("h\n"), std::nullopt,
         badCount + "-n" + needs + "18446744073709551616"},
        // A setting the launcher refuses to take twice; found before the
        // host file is read.
        {"mpirun -ppn 3 -ppn 5 -n 2 ./app", std::string("h\n"), std::nullopt,
         "Error: duplicate setting of the launcher option -ppn: -ppn 3 and -ppn 5"},
        {"mpirun -f missing.txt -f " + twoHosts + " ./app", std::nullopt, std::nullopt,
         "Error: duplicate setting of the launcher option -f: -f missing.txt and -f " + twoHosts},
        {"nice -n 5 mpirun -machinefile one.txt -n 2 -np 4 ./app", std::nullopt, std::nullopt,
         "Error: duplicate setting of the launcher option -np: -n 2 and -np 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.application);
        const testsupport::ScopedEnv scoped(env(std::nullopt, c.hostOutput, c.hostStatus));
        try {
            LaunchParams{c.application};
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
        Environment::destroy();
    }
}

// The real launcher run on the same options: the hosts and processes per
// host of its proxies, as its verbose report lists them, are the ones handed
// on.
TEST_F(LaunchParamsTest, TheHostsAreTheOnesTheLauncherGivesTheRanks)
{
    const testsupport::ScopedEnv scoped(env(std::nullopt, std::string("standin-host\n")));
    std::ofstream((dir / "two.txt").string()) << "localhost:1 # first\n127.0.0.1#:5\n";
    const std::pair<std::string, int> hostFiles[] = {{countedHosts, 6}, {"two.txt", 2}};
    const std::regex proxy(R"(\[\d+\] proxy: \S+ .*\n\s*Exec list: true \((\d+) processes\))");
    for (const auto& [hostFile, processes] : hostFiles) {
        const std::string application =
            "mpiexec.hydra -verbose -machinefile " + hostFile + " -n " + std::to_string(processes) + " true";
        SCOPED_TRACE(application);
        const testsupport::ProgramResult report = testbed::runLaunch(application + " 2>&1");
        ASSERT_EQ(report.status, 0) << report.out;
        const LaunchParams params(application);
        unsigned long proxies = 0;
        for (auto match = std::sregex_iterator(report.out.begin(), report.out.end(), proxy);
             match != std::sregex_iterator(); ++match, ++proxies)
            EXPECT_EQ(std::stoul((*match)[1]), params.ppn);
        EXPECT_EQ(proxies, params.hosts);
        Environment::destroy();
    }
}

TEST_F(LaunchParamsTest, TheToolsCommandQuotesTheTextsAndListsTheSettingsInOrder)
{
    const testsupport::ScopedEnv scoped(env(std::nullopt, std::nullopt));
    const std::string directory = Environment::instance()->getTmpDir().string();
    struct Case {
        IpmSelection selection;
        std::string application;
        std::string command;
    };
    const Case cases[] = {
        {{{"MPI_Bcast", 40}, {"MPI_Reduce", 20}},
         "mpiexec.hydra -f " + twoHosts + " -ppn 2 -genv KMQ_FABRIC \"it's\" ./app",
         "orvane -hf '" + twoHosts + "' -fl 'it'\\''s' -pr 2:2 -hr 2:2 -os KMQ_ADJUST_BCAST,KMQ_ADJUST_REDUCE -od '" +
             directory + "' -odr '" + directory + "' "},
        {{}, "mpiexec.hydra -f one.txt -n 3 ./app",
         "orvane -hf 'one.txt' -fl 'tcp' -pr 3:3 -hr 1:1 -os  -od '" + directory + "' -odr '" + directory + "' "},
        {{{"MPI_Alltoall", 60}, {"MPI_Send", 30}}, "mpiexec.hydra -f one.txt ./app",
         "orvane -hf 'one.txt' -fl 'tcp' -pr 1:1 -hr 1:1 -os KMQ_ADJUST_ALLTOALL,KMQ_EAGER_THRESHOLD -od '" +
             directory + "' -odr '" + directory + "' "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.application);
        EXPECT_EQ(FullTuner(c.selection, LaunchParams(c.application)).command, c.command);
    }
}

} // namespace
