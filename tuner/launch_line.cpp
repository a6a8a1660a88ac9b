#include "tuner/launch_line.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include <boost/lexical_cast.hpp>

#include "helpers/mpi_installation.h"
#include "helpers/shell_quote.h"
#include "tuner/launch_front.h"

namespace mi = mpi_installation;
namespace lo = mpi_installation::launcher_options;

namespace {

using Words = std::vector<std::string>;
using Options = std::vector<LauncherOption>;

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

// The launcher's options after its word `launcher`; none when that is past
// the words (no launcher).
Options optionsAfter(const Words& words, std::size_t launcher)
{
    Options options;
    // ":" is no option, so it ends them too.
    for (std::size_t at = launcher + 1; at < words.size() && isOption(words[at]);) {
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

// "-n 4": the option as it was written, for messages.
std::string written(const LauncherOption& option)
{
    std::string text = option.name;
    for (const std::string& value : option.values)
        text += " " + value;
    return text;
}

// The options that make one setting of the launcher: it refuses a second one.
const char* const processCountOptions[] = {lo::processCount, lo::processCountAlias};
const char* const processesPerHostOptions[] = {lo::processesPerHost};
const char* const hostFileOptions[] = {lo::hostFile, lo::machineFile, lo::hostFileAlias};

template <std::size_t N>
void refuseSecondSetting(const Options& options, const char* const (&names)[N])
{
    const LauncherOption* first = nullptr;
    for (const LauncherOption& option : options) {
        if (!listed(names, option.name))
            continue;
        if (first)
            throw std::runtime_error("Error: duplicate setting of the launcher option " + option.name + ": " +
                                     written(*first) + " and " + written(option));
        first = &option;
    }
}

void refuseDuplicateSettings(const Options& options)
{
    refuseSecondSetting(options, processCountOptions);
    refuseSecondSetting(options, processesPerHostOptions);
    refuseSecondSetting(options, lo::hostSettings);
}

// The option of one of `names`; null without one.
template <std::size_t N>
const LauncherOption* optionOf(const Options& options, const char* const (&names)[N])
{
    const auto found =
        std::find_if(options.begin(), options.end(), [&](const LauncherOption& option) { return listed(names, option.name); });
    return found == options.end() ? nullptr : &*found;
}

// The process count of the option of one of `names`; none without one.
// Anything but a whole number above 0 is an error naming the option and its
// value (the conversion alone takes "-1" as 2^64 - 1 and lets 0 by).
template <std::size_t N>
std::optional<unsigned long> processCountOf(const Options& options, const char* const (&names)[N])
{
    const LauncherOption* option = optionOf(options, names);
    if (!option)
        return std::nullopt;
    const std::string& text = option->values.front();
    unsigned long value = 0;
    if (text.empty() || text.front() == '-' || !boost::conversion::try_lexical_convert(text, value) || value == 0)
        throw std::runtime_error("Error: the launcher option " + option->name + " needs a whole number above 0: " +
                                 text);
    return value;
}

// The value of the last option `name` that sets `variable` with its name and
// value as two words.
std::optional<std::string> lastSetting(const Options& options, const char* name, const std::string& variable)
{
    std::optional<std::string> value;
    for (const LauncherOption& given : options)
        if (given.name == name && given.values.size() == 2 && given.values.front() == variable)
            value = given.values.back();
    return value;
}

// The value the ranks get for `variable`: as the launcher gives it, an -env
// over every -genv, the last of each, else the launcher's own.
std::string ranksValue(const Options& options, const std::string& variable, const std::string& launchers)
{
    if (const std::optional<std::string> local = lastSetting(options, lo::localVariable, variable))
        return *local;
    if (const std::optional<std::string> global = lastSetting(options, lo::globalVariable, variable))
        return *global;
    return launchers;
}

} // namespace

std::vector<LauncherOption> launcherOptions(const std::string& command)
{
    const Words words = helpers::shellWords(command);
    return optionsAfter(words, LaunchFront(words).launcher);
}

LaunchLine::LaunchLine(const std::string& command, const std::string& inheritedFabric)
{
    const Words words = helpers::shellWords(command);
    const LaunchFront front(words);
    const Options options = optionsAfter(words, front.launcher);
    refuseDuplicateSettings(options);
    processesPerHost = processCountOf(options, processesPerHostOptions);
    processCount = processCountOf(options, processCountOptions);
    if (const LauncherOption* option = optionOf(options, hostFileOptions))
        hostFile = option->values.front();
    fabric = ranksValue(options, mi::fabricVariable, front.environment.valueOf(mi::fabricVariable, inheritedFabric));
}
