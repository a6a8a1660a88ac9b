// Launch lines as users write them: where the launcher is behind the
// commands in front of it, how many values each of its options takes, where
// the program begins, and what the line tells of the job.
#include "tuner/launch_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/testbed/mpi_command.h"

namespace {

// The options as "name=value,value" words, joined by blanks.
std::string described(const std::vector<LauncherOption>& options)
{
    std::string text;
    for (const LauncherOption& option : options) {
        text += (text.empty() ? "" : " ") + option.name + "=";
        for (std::size_t k = 0; k < option.values.size(); ++k)
            text += (k == 0 ? "" : ",") + option.values[k];
    }
    return text;
}

TEST(LauncherOptions, EachOptionTakesItsValuesAndTheProgramEndsThem)
{
    struct Case {
        std::string command;
        std::string options;
    };
    const Case cases[] = {
        // The program's own options are its own.
        {"mpiexec.hydra -n 4 ./my_app -f input.cfg -n 2", "-n=4"},
        {"mpiexec.hydra ./app -f hosts.txt", ""},
        {"", ""},
        // No value, one value, two values; a value is taken whatever it holds.
        {"mpiexec.hydra -genvall -verbose -n 4 -prepend-rank ./app", "-genvall= -verbose= -n=4 -prepend-rank="},
        {"mpiexec.hydra -genv -f x -n 2 ./app", "-genv=-f,x -n=2"},
        {"mpiexec.hydra -env KMQ_FABRIC shm -genvlist A,B -wdir /tmp -ppn -1 app",
         "-env=KMQ_FABRIC,shm -genvlist=A,B -wdir=/tmp -ppn=-1"},
        {"mpiexec.hydra -machinefile m -hostfile h -hosts a,b -host a -configfile c -envlist A -np 2 -launcher fork "
         "-launcher-exec e -bootstrap fork -bootstrap-exec e -rmk user -topolib hwloc -bind-to core -map-by core "
         "-membind b -demux poll -iface lo -prepend-pattern p -outfile-pattern o -errfile-pattern e -nameserver n "
         "-order-nodes ascending -localhost l -usize 4 -gpus-per-proc 0 ./app",
         "-machinefile=m -hostfile=h -hosts=a,b -host=a -configfile=c -envlist=A -np=2 -launcher=fork "
         "-launcher-exec=e -bootstrap=fork -bootstrap-exec=e -rmk=user -topolib=hwloc -bind-to=core -map-by=core "
         "-membind=b -demux=poll -iface=lo -prepend-pattern=p -outfile-pattern=o -errfile-pattern=e -nameserver=n "
         "-order-nodes=ascending -localhost=l -usize=4 -gpus-per-proc=0"},
        // A variable and its value also as one word, as the launcher takes it.
        {"mpiexec.hydra -genv KMQ_FABRIC=ofi -f hosts.txt -env A=1 -env B 2 -n 2 ./app",
         "-genv=KMQ_FABRIC=ofi -f=hosts.txt -env=A=1 -env=B,2 -n=2"},
        {"mpiexec.hydra -genv A a=b ./app", "-genv=A,a=b"},
        // Forms the launcher's help does not list.
        {"mpiexec.hydra -outfile o -errfile e -machine a -machines a,b -machinelist a -hostlist a -binding core "
         "-n 2 ./app",
         "-outfile=o -errfile=e -machine=a -machines=a,b -machinelist=a -hostlist=a -binding=core -n=2"},
        // The launcher is the word that names one, with any folder.
        {"/usr/bin/mpiexec.hydra -n 2 ./app", "-n=2"},
        {"mpiexec -n 2 ./app", "-n=2"},
        {"../bin/mpirun -np 2 ./app", "-np=2"},
        // No word names a launcher: the options are the program's own.
        {"./app -n 4", ""},
        {"nice -n 5 ./app -n 4", ""},
        {"./mpirun.sh -n 4 ./app", ""},
        // Words before the launcher: the shell's assignments, env with its
        // options and assignments.
        {"X=1 Y_2='a b' mpiexec.hydra -n 2 ./app", "-n=2"},
        {"env X=1 mpiexec.hydra -n 2 ./app", "-n=2"},
        {"/usr/bin/env -i -u A --unset B --unset=C -uD -C /tmp --chdir=/ -iv -- X=1 mpiexec.hydra -n 2 ./app",
         "-n=2"},
        {"env -S -x --ch /tmp --un -x - X=1 mpiexec.hydra -n 2 ./app", "-n=2"},
        {"X=1 env", ""},
        // Commands that run the launcher, with their options and operands:
        // a value is never read as the launcher's option, nor as the
        // launcher when it names one.
        {"nice -n 5 mpiexec.hydra -f hosts.txt -ppn 2 -n 4 ./app", "-f=hosts.txt -ppn=2 -n=4"},
        {"nice -n5 mpirun -n 2 ./app", "-n=2"},
        {"nice --adjustment 5 mpirun -n 2 ./app", "-n=2"},
        {"nice --adj=5 -- mpirun -n 2 ./app", "-n=2"},
        {"nice -5 mpirun -n 2 ./app", "-n=2"},
        {"env -C /opt/mpirun mpiexec.hydra -n 2 ./app", "-n=2"},
        {"time -f '%e %C' -o mpirun -a mpiexec -n 3 ./app", "-n=3"},
        {"time -p mpiexec -n 3 ./app", "-n=3"},
        {"taskset 0x3 mpiexec.hydra -n 2 ./app", "-n=2"},
        {"taskset -c 0-3 mpiexec.hydra -n 2 ./app", "-n=2"},
        {"numactl --interleave all -N 0 -C0-3 --membind=0 -l --phys 1 mpirun -n 2 ./app", "-n=2"},
        {"stdbuf -oL -e 0 --input=0 mpirun -n 2 ./app", "-n=2"},
        {"timeout -s INT -k 10 600 mpiexec.hydra -n 2 ./app", "-n=2"},
        {"timeout --signal=KILL 10m mpirun -n 2 ./app", "-n=2"},
        {"KMQ_FABRIC=dapl env -u X nice -n 5 timeout 600 /usr/bin/mpiexec.hydra -ppn 2 ./app", "-ppn=2"},
        // Behind another command, the first word that names a launcher.
        {"chrt -f 5 mpiexec.hydra -n 2 ./app", "-n=2"},
        {"1X=1 mpiexec.hydra -n 2 ./app", "-n=2"},
        {"=1 -n 3 mpirun -n 2 ./app", "-n=2"},
        // The launcher reads every option with two dashes as well.
        {"mpiexec.hydra --f hosts.txt --genv A 1 --verbose --ppn 2 ./app", "-f=hosts.txt -genv=A,1 -verbose= -ppn=2"},
        // An option it does not know takes no value.
        {"mpiexec.hydra -f=hosts.txt -n 2 ./app", "-f=hosts.txt= -n=2"},
        // ":" begins the next program of a multi-program launch.
        {"mpiexec.hydra -n 2 : -n 3 ./b", "-n=2"},
        // Words as the shell reads them: a quoted value is one word.
        {"mpiexec.hydra -genv GREETING \"hello -f there\" -wdir '/my dir' -n 2 ./app",
         "-genv=GREETING,hello -f there -wdir=/my dir -n=2"},
        // An option whose values the command line lacks.
        {"mpiexec.hydra -n 2 -f", "-n=2"},
        {"mpiexec.hydra -genv KMQ_FABRIC", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(described(launcherOptions(c.command)), c.options);
    }
}

// What a line tells of the job, with KMQ_FABRIC "shm" in the environment the
// line runs in.
TEST(LaunchLine, TellsTheHostsTheLayoutAndTheFabricTheRanksGet)
{
    struct Case {
        std::string command;
        std::optional<std::string> hostFile;
        std::optional<unsigned long> processesPerHost;
        std::optional<unsigned long> processCount;
        std::string fabric;
    };
    const Case cases[] = {
        {"mpiexec.hydra -f hosts.txt -ppn 2 -n 4 ./app", "hosts.txt", 2, 4, "shm"},
        {"mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, "shm"},
        {"mpiexec.hydra -machinefile m.txt -np 3 ./app", "m.txt", std::nullopt, 3, "shm"},
        {"mpiexec.hydra --hostfile h.txt ./app", "h.txt", std::nullopt, std::nullopt, "shm"},
        // nice's -n is nice's own.
        {"nice -n 5 mpiexec.hydra -f hosts.txt -ppn 2 -n 4 ./app", "hosts.txt", 2, 4, "shm"},
        {"nice -n 5 mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, "shm"},
        // The program's options and those of the next program are not the
        // launcher's, nor is a second setting there a duplicate.
        {"mpiexec.hydra -n 2 ./app -n 4 -f x -genv KMQ_FABRIC ofi", std::nullopt, std::nullopt, 2, "shm"},
        {"mpiexec.hydra -n 2 ./a : -n 4 ./b", std::nullopt, std::nullopt, 2, "shm"},
        // The fabric: the launcher's options over its environment, which the
        // words in front of it change.
        {"KMQ_FABRIC=dapl mpiexec.hydra -n 2 ./app", std::nullopt, std::nullopt, 2, "dapl"},
        {"env KMQ_FABRIC=dapl mpiexec.hydra -n 2 ./app", std::nullopt, std::nullopt, 2, "dapl"},
        {"KMQ_FABRIC=dapl nice -n 5 mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, "dapl"},
        {"KMQ_FABRIC=dapl mpiexec.hydra -genv KMQ_FABRIC ofi ./app", std::nullopt, std::nullopt, std::nullopt, "ofi"},
        {"env KMQ_FABRIC=dapl mpiexec.hydra -env KMQ_FABRIC ofi -genv KMQ_FABRIC tcp ./app", std::nullopt,
         std::nullopt, std::nullopt, "ofi"},
        {"env -u KMQ_FABRIC mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, ""},
        {"env --unset=KMQ_FABRIC mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, ""},
        {"KMQ_FABRIC=dapl env -uKMQ_FABRIC mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, ""},
        {"env -u KMQ_FABRIC KMQ_FABRIC=ofi mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, "ofi"},
        {"env -i PATH=/usr/bin mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, ""},
        {"env - mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, ""},
        {"env --ignore-environment KMQ_FABRIC=ofi mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt,
         "ofi"},
        {"KMQ_FABRIC= mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, ""},
        {"env KMQ_FABRIC=a env KMQ_FABRIC=b mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, "b"},
        {"X=1 env -u X mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, "shm"},
        // Each command in front takes its own options' values and operands,
        // so that an env behind it is still read.
        {"nice -n 5 env KMQ_FABRIC=dapl mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, "dapl"},
        {"nice --adjustment 5 env KMQ_FABRIC=dapl mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt,
         "dapl"},
        {"taskset -c 0-3 env KMQ_FABRIC=dapl mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, "dapl"},
        {"numactl --interleave all -N 0 -C0-3 --membind=0 -l --phys 1 env KMQ_FABRIC=dapl mpiexec.hydra ./app",
         std::nullopt, std::nullopt, std::nullopt, "dapl"},
        {"stdbuf -o L -e0 --input 0 env KMQ_FABRIC=dapl mpiexec.hydra ./app", std::nullopt, std::nullopt,
         std::nullopt, "dapl"},
        {"timeout -s INT -k 10 600 env KMQ_FABRIC=dapl mpiexec.hydra ./app", std::nullopt, std::nullopt,
         std::nullopt, "dapl"},
        {"time -f %e -o log.txt env KMQ_FABRIC=dapl mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt,
         "dapl"},
        {"env -C /tmp env KMQ_FABRIC=dapl mpiexec.hydra ./app", std::nullopt, std::nullopt, std::nullopt, "dapl"},
        // An assignment behind the launcher is the program's argument.
        {"mpiexec.hydra ./app KMQ_FABRIC=ofi", std::nullopt, std::nullopt, std::nullopt, "shm"},
        // No launcher: the application runs as it is, in the environment the
        // words in front of it give.
        {"KMQ_FABRIC=dapl ./app -n 4 -f hosts.txt", std::nullopt, std::nullopt, std::nullopt, "dapl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const LaunchLine line(c.command, "shm");
        EXPECT_EQ(line.hostFile, c.hostFile);
        EXPECT_EQ(line.processesPerHost, c.processesPerHost);
        EXPECT_EQ(line.processCount, c.processCount);
        EXPECT_EQ(line.fabric, c.fabric);
    }
}

// The error of a launch line that the launcher would refuse or misread.
std::string refusal(const std::string& command)
{
    try {
        LaunchLine(command, "");
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(LaunchLine, RefusesASettingGivenTwiceOrACountThatIsNone)
{
    const std::string duplicate = "Error: duplicate setting of the launcher option ";
    const std::string needs = "Error: the launcher option ";
    const std::pair<std::string, std::string> cases[] = {
        {"mpiexec.hydra -n 2 -n 4 ./app", duplicate + "-n: -n 2 and -n 4"},
        {"mpiexec.hydra -n 2 -np 4 ./app", duplicate + "-np: -n 2 and -np 4"},
        {"mpiexec.hydra -np 2 -f h.txt --np 2 ./app", duplicate + "-np: -np 2 and -np 2"},
        {"mpiexec.hydra -ppn 1 -n 4 -ppn 2 ./app", duplicate + "-ppn: -ppn 1 and -ppn 2"},
        {"nice -n 5 mpiexec.hydra -n 2 -n 4 ./app", duplicate + "-n: -n 2 and -n 4"},
        {"mpiexec.hydra -f a.txt -machinefile b.txt ./app", duplicate + "-machinefile: -f a.txt and -machinefile b.txt"},
        {"mpiexec.hydra -f a.txt -f a.txt ./app", duplicate + "-f: -f a.txt and -f a.txt"},
        {"mpiexec.hydra -hosts a,b -f h.txt ./app", duplicate + "-f: -hosts a,b and -f h.txt"},
        {"mpiexec.hydra -f h.txt -host a ./app", duplicate + "-host: -f h.txt and -host a"},
        {"mpiexec.hydra -n 4x ./app", needs + "-n needs a whole number above 0: 4x"},
        {"mpiexec.hydra -n 2 -ppn 0 ./app", needs + "-ppn needs a whole number above 0: 0"},
        {"nice -n 5 mpiexec.hydra -np -1 ./app", needs + "-np needs a whole number above 0: -1"},
    };
    for (const auto& [command, message] : cases) {
        SCOPED_TRACE(command);
        EXPECT_EQ(refusal(command), message);
    }
}

// The real launcher on such lines: the fabric its ranks get is the one the
// line tells, and it refuses the lines that are refused here.
TEST(LaunchLine, AgreesWithTheRealLauncher)
{
    const std::string printFabric = "sh -c 'echo \"<$KMQ_FABRIC>\"'";
    const std::string lines[] = {
        "KMQ_FABRIC=dapl mpiexec.hydra -n 1 " + printFabric,
        "env KMQ_FABRIC=dapl mpiexec.hydra -n 1 " + printFabric,
        "env -u KMQ_FABRIC mpiexec.hydra -n 1 " + printFabric,
        "env -i PATH=\"$PATH\" mpiexec.hydra -n 1 " + printFabric,
        "KMQ_FABRIC=dapl nice -n 5 mpiexec.hydra -n 1 " + printFabric,
        "KMQ_FABRIC=dapl env -u KMQ_FABRIC KMQ_FABRIC=ofi timeout -s INT 60 mpiexec.hydra " + printFabric,
        "KMQ_FABRIC=dapl mpiexec.hydra -genv KMQ_FABRIC ofi -n 1 " + printFabric,
        "mpiexec.hydra -genv KMQ_FABRIC shm:tcp -n 1 -genv KMQ_FABRIC shm:ofa " + printFabric,
        "mpiexec.hydra -genv KMQ_FABRIC a -env KMQ_FABRIC b " + printFabric,
        "mpiexec.hydra -env KMQ_FABRIC b -genv KMQ_FABRIC a -n 1 " + printFabric,
        "mpiexec.hydra -genv KMQ_FABRIC=x -env A=1 -genv KMQ_FABRIC a " + printFabric,
        "mpiexec.hydra -errfile /dev/null -machine localhost -binding core -genv KMQ_FABRIC a " + printFabric,
        "mpiexec.hydra -machines localhost -genv KMQ_FABRIC a " + printFabric,
        "mpiexec.hydra -genv KMQ_FABRIC b -machinelist localhost -genv KMQ_FABRIC a " + printFabric,
        "mpiexec.hydra -hostlist localhost -env KMQ_FABRIC a " + printFabric,
        "nice -n 5 mpiexec.hydra -n 1 -n 1 " + printFabric,
        "mpiexec.hydra -n 1 -np 1 " + printFabric,
        "mpiexec.hydra -ppn 1 --ppn 1 " + printFabric,
        "mpiexec.hydra -hosts localhost -f /dev/null " + printFabric,
    };
    const testsupport::RunOptions inherited{{{"KMQ_FABRIC", "shm"}}, {}, {}, std::nullopt};
    for (const std::string& command : lines) {
        SCOPED_TRACE(command);
        const testsupport::ProgramResult ranks = testbed::runLaunch(command, inherited);
        const std::string refused = refusal(command);
        if (!refused.empty()) {
            EXPECT_NE(ranks.status, 0);
            EXPECT_NE(ranks.err.find("duplicate"), std::string::npos) << ranks.err;
            continue;
        }
        ASSERT_EQ(ranks.status, 0) << ranks.err;
        EXPECT_EQ(ranks.out, "<" + LaunchLine(command, "shm").fabric + ">\n");
    }
}

} // namespace
