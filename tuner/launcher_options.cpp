#include "tuner/launcher_options.h"

#include <algorithm>
#include <iterator>

#include "helpers/mpi_installation.h"
#include "helpers/shell_quote.h"

namespace lo = mpi_installation::launcher_options;

namespace {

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

std::size_t valueCount(const std::string& name)
{
    if (listed(lo::withTwoValues, name))
        return 2;
    return listed(lo::withOneValue, name) ? 1 : 0;
}

bool isOption(const std::string& word) { return !word.empty() && word.front() == '-'; }

} // namespace

std::vector<LauncherOption> launcherOptions(const std::string& command)
{
    const std::vector<std::string> words = helpers::shellWords(command);
    std::vector<LauncherOption> options;
    // words[0] is the launcher; ":" is no option, so it ends them too.
    for (std::size_t at = 1; at < words.size() && isOption(words[at]);) {
        LauncherOption option{optionName(words[at]), {}};
        const std::size_t count = valueCount(option.name);
        if (words.size() - at - 1 < count)
            break;
        option.values.assign(words.begin() + static_cast<std::ptrdiff_t>(at + 1),
                             words.begin() + static_cast<std::ptrdiff_t>(at + 1 + count));
        options.push_back(std::move(option));
        at += 1 + count;
    }
    return options;
}
