// The launcher's own options at the head of an application's command line,
// told apart from the program and the program's own arguments.
#pragma once

#include <string>
#include <vector>

// One option of the launcher with the values it took.
struct LauncherOption {
    std::string name;  // as the launcher reads it: "--f" is given as "-f"
    std::vector<std::string> values;
};

// The options of the launcher that starts `command`, in their order. The
// command line's words are read as the shell splits them. The launcher is the
// first word after the shell's variable assignments ("X=1 mpiexec.hydra")
// and after an "env" with its options and assignments ("env -u Y X=1
// mpiexec.hydra"). The options end at the program: the first word that is
// neither an option (a word beginning with '-') nor a value of one; they end
// as well at ":", which begins the next program of a multi-program launch.
// Each option takes as many of the next words as the launcher reads for it,
// whatever they hold; an option the launcher does not know takes none. An
// option that sets a variable takes one word "NAME=VALUE" or the two words
// NAME and VALUE. An option that the command line ends before its values is
// left out.
std::vector<LauncherOption> launcherOptions(const std::string& command);
