#include "tuner/app_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <locale>
#include <vector>

#include <unistd.h>

#include <boost/algorithm/string/join.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/program_options/parsers.hpp>

#include "helpers/console.h"
#include "tuner/knowledge_base.h"

namespace po = boost::program_options;

po::options_description optionsDescription("Options list", 80, 40);

namespace {

const std::string environmentPrefix = "KMQ_TUNE_";

// The table is process-wide: it is declared once, by the first AppOptions,
// so that a later instance does not declare every option a second time.
void declareOptions(const std::set<std::string>& stats)
{
    if (!optionsDescription.options().empty())
        return;
    const std::string statHelp =
        (boost::format("Type of statistics to be used:: [%1%]") % boost::algorithm::join(stats, "|")).str();
    optionsDescription.add_options()
        ("help,h", "Print this message and exit")
        ("application,a", po::value<std::string>()->default_value(""), "Command line for application run")
        ("top,t", po::value<unsigned long>()->default_value(5),
         "Number of the most intensive MPI operations to be tuned. To define the exact tuning scope, "
         "see the --value option and supported parameters below.")
        ("value,v", po::value<double>()->default_value(10),
         "Minimal necessary statistical threshold for MPI operation to be tuned (in percent). To define "
         "the exact tuning scope, see the --top option and supported parameters below.")
        ("kmq-root,r", po::value<std::string>()->default_value(""), "Path to installed Arvex(R) MPI Library")
        ("stat,s", po::value<std::string>()->default_value("native"), statHelp.c_str())
        ("file,f", po::value<std::string>()->default_value(""), "Path to previously collected stats file")
        ("out,o", po::value<std::string>()->default_value(""), "Path to output config file, the default is stdout");
}

// Whether `text` is a value the option takes: what the option library's
// conversion accepts, without the negative counts it would wrap around and
// without negative or non-finite percentages. Options without a number are
// not looked at here.
bool acceptsNumber(const std::string& option, const std::string& text)
{
    try {
        if (option == "top") {
            boost::lexical_cast<unsigned long>(text);  // throws when malformed
            return text.find('-') == std::string::npos;
        }
        if (option == "value") {
            const double value = boost::lexical_cast<double>(text);
            return std::isfinite(value) && value >= 0;
        }
    } catch (const boost::bad_lexical_cast&) {
        return false;
    }
    return true;
}

std::string refusal(const std::string& option, const std::string& text)
{
    return "the argument ('" + text + "') for option '--" + option + "' is invalid";
}

// A number given on the command line that its option does not take. The
// malformed ones are left to the option library, whose error says the same.
void checkCommandLineNumbers(const po::parsed_options& parsed)
{
    for (const po::option& option : parsed.options)
        for (const std::string& text : option.value)
            if (!acceptsNumber(option.string_key, text))
                throw po::error(refusal(option.string_key, text));
}

// A number from a KMQ_TUNE_ variable that its option does not take,
// malformed ones included: the error names the variable. Options already
// set on the command line do not read their variable.
void checkEnvironmentNumbers(const po::variables_map& commandLine)
{
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string::size_type equals = text.find('=');
        const std::string variable = text.substr(0, equals);
        const std::string option = mapEnvironmentName(variable);
        const auto given = commandLine.find(option);
        if (option.empty() || (given != commandLine.end() && !given->second.defaulted()))
            continue;
        const std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
        if (!acceptsNumber(option, value))
            throw po::error(refusal(option, value) + ": it comes from the variable " + variable);
    }
}

}  // namespace

AppOptions::AppOptions(int argc, char** argv)
{
    _stats = {"ipm", "native"};
    declareOptions(_stats);

    // Re-join quoted arguments into one buffer of cmd_arg_max bytes each.
    std::vector<std::vector<char>> storage(argc, std::vector<char>(helpers::cmd_arg_max));
    std::vector<char*> buffers;
    for (auto& b : storage)
        buffers.push_back(b.data());
    char** results = buffers.data();
    int count = 0;
    helpers::cmd_args_prepare(argc, argv, &count, &results);

    // The first store keeps its explicit values: command line before
    // environment before defaults.
    const po::parsed_options commandLine = po::parse_command_line(count, results, optionsDescription);
    checkCommandLineNumbers(commandLine);
    po::store(commandLine, _vm);
    const po::parsed_options environment = po::parse_environment(optionsDescription, mapEnvironmentName);
    checkEnvironmentNumbers(_vm);
    po::store(environment, _vm);
    po::notify(_vm);
}

bool AppOptions::validate() const
{
    const std::string stat = getString("stat");
    const bool canRun = !has("help") && _stats.count(stat) != 0 &&
                        (!getString("application").empty() || !getString("file").empty());
    if (!canRun)
        printUsage();
    return canRun;
}

std::string mapEnvironmentName(const std::string& variable)
{
    if (variable.compare(0, environmentPrefix.size(), environmentPrefix) != 0)
        return "";
    std::string name = variable.substr(environmentPrefix.size());
    const std::locale locale;
    std::transform(name.begin(), name.end(), name.begin(), [&](char c) { return std::tolower(c, locale); });
    std::replace(name.begin(), name.end(), '_', '-');
    // A unique beginning of a long name passes here (the store refuses it
    // later); several long names beginning with it raise the ambiguity error.
    if (optionsDescription.find_nothrow(name, true) == nullptr)
        return "";
    return name;
}

void printUsage()
{
    std::cout << "This is an automatic fast application tuning tool from the orvane utilities" << std::endl
              << "set. It performs tuning of statistically the most intensive MPI operations used" << std::endl
              << "by the application. See the Arvex(R) MPI Library documentation for details." << std::endl
              << std::endl
              << optionsDescription << std::endl
              << std::endl
              << "Supported parameters:" << std::endl;
    const KnowledgeBase knowledgeBase;
    for (const std::string& name : knowledgeBase.getFunctionNames())
        std::cout << "  " << knowledgeBase.getItem(name).toString() << std::endl;
    std::cout << std::endl;
}
