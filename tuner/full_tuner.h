// Hand-off of the operations selected from IPM statistics to the full tuning
// tool, with the hosts, fabric and process layout of the application's run.
#pragma once

#include <string>

#include "tuner/selection.h"

// The launch parameters of the application's run, from what its launch line
// tells (see LaunchLine): the host file given to the launcher, else one
// naming this host; the number of its hosts; the processes per host ("-ppn",
// else on one host the process count, else 1); and the fabric the ranks get,
// "tcp" when they get none.
//
// Throws std::runtime_error for a launch line that LaunchLine refuses, and,
// naming the host file, when no host can be told: a host file that cannot
// be read, names no host or has a line longer than 1022 characters, or a
// "hostname" that fails or prints nothing. Throws helpers::UnwritableFile
// when the temporary host file cannot be written whole.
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
