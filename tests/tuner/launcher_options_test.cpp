// The launcher's own options at the head of an application's command line:
// how many values each takes, and where the program begins.
#include "tuner/launcher_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        {"./app -n 4", "-n=4"},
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
        // Words before the launcher: the shell's assignments, env with its
        // options and assignments.
        {"X=1 Y_2='a b' mpiexec.hydra -n 2 ./app", "-n=2"},
        {"env X=1 mpiexec.hydra -n 2 ./app", "-n=2"},
        {"/usr/bin/env -i -u A --unset B --unset=C -uD -C /tmp --chdir=/ -iv -- X=1 mpiexec.hydra -n 2 ./app",
         "-n=2"},
        {"env -S -x --ch /tmp --un -x - X=1 mpiexec.hydra -n 2 ./app", "-n=2"},
        {"X=1 env", ""},
        // A word that is no assignment to the shell is the launcher.
        {"1X=1 -n 2 ./app", "-n=2"},
        {"=1 -n 2 ./app", "-n=2"},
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

} // namespace
