#include "tuner/launcher_options.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "helpers/mpi_installation.h"
#include "helpers/shell_quote.h"
#include "helpers/text_classes.h"

namespace lo = mpi_installation::launcher_options;

namespace {

using Words = std::vector<std::string>;

// The single-dash name of an option the launcher also reads with two dashes.
std::string optionName(const std::string& word)
{
    return word.rfind("--", 0) == 0 ? word.substr(1) : word;
}

template <std::size_t N>
bool listed(const char* const (&names)[N], const std::string& name)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool isOption(const std::string& word) { return !word.empty() && word.front() == '-'; }

bool holdsAssignment(const std::string& word) { return word.find('=') != std::string::npos; }

// How many words after the option `name` are its values; `next` is the first
// of them, empty at the end of the line.
std::size_t valueCount(const std::string& name, const std::string& next)
{
    if (listed(lo::settingVariable, name))
        return holdsAssignment(next) ? 1 : 2;
    return listed(lo::withOneValue, name) ? 1 : 0;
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

bool isEnv(const std::string& word) { return word.substr(word.rfind('/') + 1) == "env"; }

// How many words one option word of "env" and its value take. Its options
// with a value are -u NAME, -C DIR and -S TEXT, each also as --unset,
// --chdir and --split-string (or a unique beginning of the name); the value
// follows in the same word ("-uNAME", "--unset=NAME") or in the next one.
std::size_t envOptionWords(const std::string& word)
{
    if (word.rfind("--", 0) == 0) {
        if (holdsAssignment(word) || word.size() == 2)
            return 1;
        for (const std::string_view name : {"--unset", "--chdir", "--split-string"})
            if (name.substr(0, word.size()) == word)
                return 2;
        return 1;
    }
    // Short options may come together ("-iu NAME"); one with a value takes
    // the rest of the word as its value, or the next word.
    const std::size_t valued = word.find_first_of("uCS", 1);
    return valued == word.size() - 1 ? 2 : 1;
}

// Where the launcher's word is: after the shell's assignments, and after
// "env" with its options ("--" ending them) and assignments.
std::size_t launcherAt(const Words& words)
{
    std::size_t at = 0;
    while (at < words.size() && isShellAssignment(words[at]))
        ++at;
    if (at == words.size() || !isEnv(words[at]))
        return at;
    for (++at; at < words.size() && isOption(words[at]); at += envOptionWords(words[at]))
        if (words[at] == "--") {
            ++at;
            break;
        }
    while (at < words.size() && holdsAssignment(words[at]))
        ++at;
    return at;
}

} // namespace

std::vector<LauncherOption> launcherOptions(const std::string& command)
{
    const Words words = helpers::shellWords(command);
    std::vector<LauncherOption> options;
    // ":" is no option, so it ends them too.
    for (std::size_t at = launcherAt(words) + 1; at < words.size() && isOption(words[at]);) {
        LauncherOption option{optionName(words[at]), {}};
        const std::size_t count = valueCount(option.name, at + 1 < words.size() ? words[at + 1] : std::string());
        if (words.size() - at - 1 < count)
            break;
        option.values.assign(words.begin() + static_cast<std::ptrdiff_t>(at + 1),
                             words.begin() + static_cast<std::ptrdiff_t>(at + 1 + count));
        options.push_back(std::move(option));
        at += 1 + count;
    }
    return options;
}
