// The words in front of an application's launcher: the shell's variable
// assignments and the commands that run the launcher, with their options.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// How the words in front of the launcher change the environment it runs in.
class EnvironmentChanges {
public:
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    // Every variable unset ("env -i").
    void clear();

    // The value of `name` in the changed environment (empty when unset), where
    // `inherited` is its value in the environment the line runs in.
    std::string valueOf(const std::string& name, const std::string& inherited) const;

private:
    bool cleared_ = false;
    std::map<std::string, std::string> values_;
};

// Where the launcher is among the words of a command line (as the shell
// splits them), and what the words in front of it do to its environment.
//
// In front of the launcher may come the shell's variable assignments, then
// commands that run the next one: env (its options, "-", then assignments),
// nice, time, taskset, numactl, stdbuf and timeout, each with its options
// read as it reads them (up to the first word that is none, or past "--";
// with their values, in the same word or the next) and its operands
// (taskset's mask or cpu list, timeout's duration). The launcher is the next
// word when its base name names one; behind any other command, whose options
// cannot be known, it is the first word that names one.
struct LaunchFront {
    explicit LaunchFront(const std::vector<std::string>& words);

    std::size_t launcher;  // the size of `words` when no word names a launcher
    // The assignments and the env commands in front of the launcher.
    EnvironmentChanges environment;
};
