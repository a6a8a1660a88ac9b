// An application's launch line as the user writes it: the commands in front
// of the launcher, the launcher's own options, and what they tell of the job.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One option of the launcher with the values it took.
struct LauncherOption {
    std::string name;  // as the launcher reads it: "--f" is given as "-f"
    std::vector<std::string> values;
};

// The options of the launcher that `command` starts, in their order; none
// when no word names a launcher. The command line's words are read as the
// shell splits them.
//
// The launcher is the word whose base name names one ("mpiexec.hydra",
// "mpiexec" or "mpirun", with any folder before it). It may come after the
// shell's variable assignments ("X=1 mpiexec.hydra") and after commands that
// run it: env with its options and assignments ("env -u Y X=1
// mpiexec.hydra"), nice, time, taskset, numactl, stdbuf and timeout, each
// with its options (and their values: "nice -n 5" sets no process count) and
// its operands (taskset's mask, timeout's duration). Behind any other
// command it is the first word that names one.
//
// The options end at the program: the first word that is neither an option
// (a word beginning with '-') nor a value of one; they end as well at ":",
// which begins the next program of a multi-program launch. Each option takes
// as many of the next words as the launcher reads for it, whatever they hold;
// an option the launcher does not know takes none. An option that sets a
// variable takes one word "NAME=VALUE" or the two words NAME and VALUE. An
// option that the command line ends before its values is left out.
std::vector<LauncherOption> launcherOptions(const std::string& command);

// What the launch line tells of the job: the launcher's own options (see
// launcherOptions) and, for the fabric, the environment that the commands in
// front of the launcher give it. The program's arguments are its own.
//
// Throws std::runtime_error with a one-line message naming the option, for a
// line that the launcher would refuse or misread: a process count that is
// not a whole number above 0, and a setting given twice, which the launcher
// refuses ("duplicate setting"): the process count ("-n", "-np"), "-ppn", or
// the hosts ("-f", "-machinefile", "-hostfile", "-hosts" and the launcher's
// other host list options).
struct LaunchLine {
    // `inheritedFabric` is KMQ_FABRIC in the environment the line runs in.
    LaunchLine(const std::string& command, const std::string& inheritedFabric);

    std::optional<std::string> hostFile;            // "-f", "-machinefile" or "-hostfile"
    std::optional<unsigned long> processesPerHost;  // "-ppn"
    std::optional<unsigned long> processCount;      // "-n" or "-np"
    // KMQ_FABRIC as the ranks get it: from "-env KMQ_FABRIC <value>" over
    // every "-genv KMQ_FABRIC <value>" (the last of each), else from the
    // launcher's environment: the inherited one as the assignments and the
    // env commands in front of the launcher change it. Empty when the ranks
    // get none.
    std::string fabric;
};
