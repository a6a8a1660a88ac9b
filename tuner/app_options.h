// The options of the tuning program: read from the command line, then from
// the KMQ_TUNE_<option> environment variables, then the table's defaults.
#pragma once

#include <set>
#include <string>

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

// The process-wide option table, "Options list", 80 columns.
extern boost::program_options::options_description optionsDescription;

class AppOptions {
public:
    // Declares the options and parses them; errors of the option library
    // propagate.
    AppOptions(int argc, char** argv);

    // True when a run can start; otherwise prints the help text.
    bool validate() const;

    // Whether the option was given (on the command line or through the
    // environment) or has a default.
    bool has(const std::string& name) const { return _vm.count(name) != 0; }

    // The stored value of an option; the option library's cast error when it
    // holds another type.
    template <typename T>
    T get(const std::string& name) const
    {
        return _vm[name].as<T>();
    }
    std::string getString(const std::string& name) const { return get<std::string>(name); }

private:
    boost::program_options::variables_map _vm;
    std::set<std::string> _stats;
};

// Maps an environment variable to the option it sets: "KMQ_TUNE_" followed by
// an option's long name in any case, "-" written as "_". Returns the empty
// text for variables that set no option.
std::string mapEnvironmentName(const std::string& variable);

// Prints the help text: banner, option table and the tunable operations.
void printUsage();
