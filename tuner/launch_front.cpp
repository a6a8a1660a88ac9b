#include "tuner/launch_front.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "helpers/mpi_installation.h"
#include "helpers/text_classes.h"

namespace {

using Words = std::vector<std::string>;

// A command that runs the command after its options and operands.
struct RunningCommand {
    std::string_view name;
    std::string_view shortWithValue;              // letters of the short options that take a value
    std::vector<std::string_view> longWithValue;  // names of the long options that take one
    std::size_t operands;                         // words between the options and the command
};

const char envCommand[] = "env";

// The commands as their own help and behaviour show them.
const std::vector<RunningCommand>& runningCommands()
{
    static const std::vector<RunningCommand> commands = {
        {envCommand, "uCS", {"unset", "chdir", "split-string"}, 0},
        {"nice", "n", {"adjustment"}, 0},
        {"time", "fo", {"format", "output"}, 0},
        {"taskset", "", {}, 1},
        {"numactl",
         "cCfiILmMNopPS",
         {"interleave", "preferred", "preferred-many", "physcpubind", "cpunodebind", "cpubind", "membind", "length",
          "offset", "shmmode", "shmid", "shm", "file"},
         0},
        {"stdbuf", "ioe", {"input", "output", "error"}, 0},
        {"timeout", "sk", {"signal", "kill-after"}, 1},
    };
    return commands;
}

std::string_view baseName(std::string_view word) { return word.substr(word.rfind('/') + 1); }

const RunningCommand* runningCommand(const std::string& word)
{
    const std::string_view name = baseName(word);
    for (const RunningCommand& command : runningCommands())
        if (command.name == name)
            return &command;
    return nullptr;
}

bool namesLauncher(const std::string& word)
{
    const std::string_view name = baseName(word);
    const auto& names = mpi_installation::launcherNames;
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// A word that the shell takes as a variable assignment before a command:
// a name of letters, digits and '_' (ASCII ones, whatever the locale), not
// beginning with a digit, then '='.
bool isShellAssignment(const std::string& word)
{
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0 || helpers::text::isDigit(word.front()))
        return false;
    return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals), helpers::text::isWordChar);
}

// Applies the assignments from words[at] on; `at` is left after them.
void readAssignments(const Words& words, std::size_t& at, EnvironmentChanges& environment)
{
    for (; at < words.size() && isShellAssignment(words[at]); ++at) {
        const std::size_t equals = words[at].find('=');
        environment.set(words[at].substr(0, equals), words[at].substr(equals + 1));
    }
}

// One option as a command reads it: its letter or long name, and its value
// (empty for an option without one).
struct CommandOption {
    std::string name;
    std::string value;
};

// The long option "--name[=value]" of `word`; a name that begins one with a
// value (as the command takes a unique beginning of a name) takes the next
// word when it holds none, `at` pointing there.
CommandOption longOption(const RunningCommand& command, const std::string& word, const Words& words, std::size_t& at)
{
    const std::size_t equals = word.find('=');
    CommandOption option{word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2), ""};
    if (equals != std::string::npos) {
        option.value = word.substr(equals + 1);
        return option;
    }
    for (const std::string_view name : command.longWithValue)
        if (name.substr(0, option.name.size()) == option.name) {
            option.name = name;
            if (at < words.size())
                option.value = words[at++];
            break;
        }
    return option;
}

// The short options of `word` ("-ab"): the first one that takes a value
// takes the rest of the word, or the next word, `at` pointing there.
void shortOptions(const RunningCommand& command, const std::string& word, const Words& words, std::size_t& at,
                  std::vector<CommandOption>& options)
{
    for (std::size_t letter = 1; letter < word.size(); ++letter) {
        CommandOption option{std::string(1, word[letter]), ""};
        const bool valued = command.shortWithValue.find(word[letter]) != std::string_view::npos;
        if (valued && letter + 1 < word.size())
            option.value = word.substr(letter + 1);
        else if (valued && at < words.size())
            option.value = words[at++];
        options.push_back(option);
        if (valued)
            return;
    }
}

// The options of `command` from words[at] on, read as the command reads them
// (getopt's way, stopping at the first word that is none); `at` is left at
// the first word after them.
std::vector<CommandOption> readOptions(const RunningCommand& command, const Words& words, std::size_t& at)
{
    std::vector<CommandOption> options;
    while (at < words.size()) {
        const std::string& word = words[at];
        if (word == "--") {
            ++at;
            break;
        }
        if (word.size() < 2 || word.front() != '-')
            break;
        ++at;
        if (word[1] == '-')
            options.push_back(longOption(command, word, words, at));
        else
            shortOptions(command, word, words, at, options);
    }
    return options;
}

bool ignoresEnvironment(const std::string& option)
{
    // "--ignore-e" is the shortest beginning that tells the option from
    // env's "--ignore-signal".
    const std::string_view name = "ignore-environment";
    return option == "i" || (option.size() >= 8 && name.substr(0, option.size()) == option);
}

// What env's options, its "-" and its assignments from words[at] on do to
// the environment.
void readEnv(const std::vector<CommandOption>& options, const Words& words, std::size_t& at,
             EnvironmentChanges& environment)
{
    for (const CommandOption& option : options) {
        if (option.name == "u" || option.name == "unset")
            environment.unset(option.value);
        else if (ignoresEnvironment(option.name))
            environment.clear();
    }
    if (at < words.size() && words[at] == "-") {
        environment.clear();
        ++at;
    }
    readAssignments(words, at, environment);
}

} // namespace

void EnvironmentChanges::set(const std::string& name, const std::string& value) { values_[name] = value; }

void EnvironmentChanges::unset(const std::string& name) { values_[name].clear(); }

void EnvironmentChanges::clear()
{
    values_.clear();
    cleared_ = true;
}

std::string EnvironmentChanges::valueOf(const std::string& name, const std::string& inherited) const
{
    const auto found = values_.find(name);
    if (found != values_.end())
        return found->second;
    return cleared_ ? std::string() : inherited;
}

LaunchFront::LaunchFront(const Words& words)
    : launcher(words.size())
{
    std::size_t at = 0;
    readAssignments(words, at, environment);
    while (at < words.size()) {
        if (namesLauncher(words[at])) {
            launcher = at;
            return;
        }
        const RunningCommand* command = runningCommand(words[at]);
        if (!command)
            break;
        ++at;
        const std::vector<CommandOption> options = readOptions(*command, words, at);
        if (command->name == envCommand)
            readEnv(options, words, at, environment);
        at = std::min(at + command->operands, words.size());
    }
    // Behind a command whose options are not known.
    const auto found = std::find_if(words.begin() + static_cast<std::ptrdiff_t>(at), words.end(), namesLauncher);
    launcher = static_cast<std::size_t>(found - words.begin());
}
