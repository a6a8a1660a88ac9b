// What the tuner relies on of the installed MPI library: its programs, the
// variables it reads and the options of its outside programs. The library is
// driven only through these, so they are gathered here in one place.
#pragma once

namespace mpi_installation {

// Statistics collection: the application runs with KMQ_STATS set to one of
// the kinds below and KMQ_STATS_FILE set to a path; the library writes its
// statistics there, else into defaultStatsFile in the current directory.
inline constexpr char statsVariable[] = "KMQ_STATS";
inline constexpr char statsFileVariable[] = "KMQ_STATS_FILE";
inline constexpr char ipmStatsKind[] = "ipm";
inline constexpr char nativeStatsKind[] = "10";
inline constexpr char defaultStatsFile[] = "stats.txt";

// Default report: with KMQ_PRINT_ENV set to printEnvEnabled a run prints a
// line holding defaultReportMarker, then "NAME=default value".
inline constexpr char printEnvVariable[] = "KMQ_PRINT_ENV";
inline constexpr char printEnvEnabled[] = "1";
inline constexpr char defaultReportMarker[] = "KMQ_env_printf(): dflt: ";

// Settings read by the library in every run.
inline constexpr char eagerThresholdVariable[] = "KMQ_EAGER_THRESHOLD";

// Settings of the installation read by the tuner itself.
inline constexpr char rootVariable[] = "KMQ_ROOT";
inline constexpr char coprocessorVariable[] = "KMQ_ZEPH";
inline constexpr char coprocessorPrefixVariable[] = "KMQ_ZEPH_PREFIX";
inline constexpr char coprocessorPostfixVariable[] = "KMQ_ZEPH_POSTFIX";
inline constexpr char fabricVariable[] = "KMQ_FABRIC";

// The launcher, found on the search path; its exit status is the job's.
inline constexpr char launcher[] = "mpiexec.hydra";
// The names a user's command line starts the launcher by.
inline constexpr const char* launcherNames[] = {launcher, "mpiexec", "mpirun"};
namespace launcher_options {
inline constexpr char hostFile[] = "-f";
// The launcher's other names of the host file option.
inline constexpr char machineFile[] = "-machinefile";
inline constexpr char hostFileAlias[] = "-hostfile";
inline constexpr char processCount[] = "-n";
inline constexpr char processCountAlias[] = "-np";
inline constexpr char processesPerHost[] = "-ppn";
inline constexpr char globalVariable[] = "-genv";
inline constexpr char localVariable[] = "-env";
// How many of the next words each option takes as its values. Any other word
// that begins with '-' is an option without a value (such as -genvall,
// -verbose or -prepend-rank); the launcher also reads each option written
// with two dashes ("--f"). The options setting a variable take its name and
// value as two words, or as one word "NAME=VALUE".
inline constexpr const char* withOneValue[] = {
    hostFile, machineFile, hostFileAlias, "-hosts", "-host", "-hostlist", "-machine", "-machines", "-machinelist",
    "-wdir", "-configfile", "-genvlist", "-envlist", processCount, processCountAlias, processesPerHost,
    "-launcher", "-launcher-exec", "-bootstrap", "-bootstrap-exec", "-rmk", "-topolib", "-bind-to", "-binding",
    "-map-by", "-membind", "-demux", "-iface", "-prepend-pattern", "-outfile-pattern", "-errfile-pattern",
    "-outfile", "-errfile", "-nameserver", "-order-nodes", "-localhost", "-usize", "-gpus-per-proc"};
inline constexpr const char* settingVariable[] = {globalVariable, localVariable};
// The options that give the hosts, as a host file or a list of names: the
// launcher takes one of them at most.
inline constexpr const char* hostSettings[] = {hostFile, machineFile, hostFileAlias, "-hosts", "-host",
                                               "-hostlist", "-machine", "-machines", "-machinelist"};
} // namespace launcher_options

// The structured-trace tools: the trace tool prints the trace text of the
// file it is given; the replay program, started by traceLauncher with a
// machine file, replays the trace it is given.
inline constexpr char traceTool[] = "lumotool";
inline constexpr char traceReplayProgram[] = "lumo_play";
inline constexpr char traceLauncher[] = "mpirun";

// The benchmark program: a benchmark name, then these options.
inline constexpr char benchmark[] = "KBX-MPI1";
namespace benchmark_options {
inline constexpr char iterations[] = "-iter";
inline constexpr char messageLengthFile[] = "-msglen";
inline constexpr char minimalProcessCount[] = "-npmin";
} // namespace benchmark_options

// The full tuning tool.
inline constexpr char fullTuner[] = "orvane";
namespace full_tuner_options {
inline constexpr char hostFile[] = "-hf";
inline constexpr char fabric[] = "-fl";
inline constexpr char processesPerHostRange[] = "-pr";
inline constexpr char hostCountRange[] = "-hr";
inline constexpr char variables[] = "-os";
inline constexpr char workDirectory[] = "-od";
inline constexpr char resultDirectory[] = "-odr";
} // namespace full_tuner_options

} // namespace mpi_installation
