// Hand-off of the operations selected from IPM statistics to the full tuning
// tool, with the hosts, fabric and process layout of the application's run.
#pragma once

#include <string>

#include "tuner/selection.h"

// The launch parameters that the application's command line gives through
// the launcher's own options (those before the program, see
// launcherOptions): the first host file ("-f", "-machinefile" or
// "-hostfile"), "-ppn", and "-n" or "-np" are taken, and KMQ_FABRIC as the
// ranks get it from "-genv KMQ_FABRIC <value>" or "-env KMQ_FABRIC <value>"
// (an -env over every -genv, the last of each); the program's arguments are
// its own.
//
// Throws std::runtime_error, naming the option and its value, for a process
// count that is not a whole number above 0; and, naming the host file, when
// no host can be told: a host file that cannot be read, names no host or has
// a line longer than 1022 characters, or a "hostname" that fails or prints
// nothing. Throws helpers::UnwritableFile when the temporary host file
// cannot be written whole.
class LaunchParams {
public:
    explicit LaunchParams(const std::string& application);

    unsigned long ppn = 0;    // processes per host
    unsigned long hosts = 0;  // number of distinct hosts
    std::string fabric;
    // The host file given to the launcher, its lines read as the launcher
    // reads them: a host name, then ":count" or a comment after '#'; without
    // one a temporary file holding the output of "hostname".
    std::string hostfile;
};

class FullTuner : public LaunchParams {
public:
    // The tool's command line for the settings that govern the selected
    // functions, in the selection's order, and the launch parameters of the
    // application; an empty selection gives an empty list.
    FullTuner(const IpmSelection& selection, const LaunchParams& launch);

    // Prints the command, then runs it through the shell with its output
    // passed through. Returns the tool's exit status (127 when the shell
    // cannot find it).
    int run() const;

    std::string command;
};
