#include "tuner/full_tuner.h"

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

#include "helpers/environment.h"
#include "helpers/file_writing.h"
#include "helpers/line_reader.h"
#include "helpers/mpi_installation.h"
#include "helpers/pipe.h"
#include "helpers/shell_quote.h"
#include "tuner/knowledge_base.h"
#include "tuner/launch_line.h"

namespace mi = mpi_installation;

namespace {

const char localHostCommand[] = "hostname";
const char defaultFabric[] = "tcp";
// Longest host file line that is read; the reading has always stopped at a
// longer one, so such a file cannot be taken as a host list.
const std::size_t maxHostLine = 1022;
// Begins a comment: the rest of a host file line is no part of the host.
const char commentMark = '#';
// Separates a host file line's host name from its process count.
const char countMark = ':';

[[noreturn]] void hostFileError(const std::string& problem, const std::string& path)
{
    throw std::runtime_error("Error: " + problem + ": " + path);
}

// The host that a host file line names, as the launcher reads it: the text
// before a '#' and before a ":count", blanks around it dropped; empty for a
// line that names none.
std::string hostOfLine(const std::string& line)
{
    std::string host = line.substr(0, line.find(commentMark));
    host = host.substr(0, host.find(countMark));
    boost::algorithm::trim(host);
    return host;
}

// The distinct hosts of a host file, one per line (see hostOfLine). A line
// longer than maxHostLine is refused, so that a file without line ends (such
// as a device) is refused after a bounded read.
std::set<std::string> readHostNames(const std::string& path)
{
    std::ifstream in(path);
    if (!in.is_open())
        hostFileError("cannot read the host file", path);
    using Outcome = helpers::LineReader::Outcome;
    helpers::LineReader lines(in, maxHostLine);
    std::set<std::string> names;
    std::string line;
    Outcome outcome;
    while ((outcome = lines.next(line)) == Outcome::line) {
        const std::string host = hostOfLine(line);
        if (!host.empty())
            names.insert(host);
    }
    if (outcome == Outcome::unreadable)
        hostFileError("cannot read the host file", path);
    if (outcome == Outcome::tooLong)
        hostFileError("the host file has a line longer than " + std::to_string(maxHostLine) + " characters", path);
    if (names.empty())
        hostFileError("the host file names no host", path);
    return names;
}

// A new temporary host file naming this host, as "hostname" prints it. A
// file that cannot be written whole throws helpers::UnwritableFile.
std::string writeLocalHostFile()
{
    const std::string path = Environment::instance()->generateTmpFileName().string();
    std::ostringstream output;
    const int status = helpers::Pipe(localHostCommand, "r").exec(output);
    helpers::writeFile(path, output.str());
    if (status != 0)
        hostFileError("\"" + std::string(localHostCommand) + "\" ended with exit status " + std::to_string(status) +
                          "; no host in the host file",
                      path);
    readHostNames(path);
    return path;
}

std::string variableList(const IpmSelection& selection)
{
    const KnowledgeBase knowledgeBase;
    std::string list;
    for (const auto& function : selection)
        list += knowledgeBase.getItem(function.first).variable + ",";
    if (!list.empty())
        list.pop_back();
    return list;
}

// orvane -hf %1% -fl %2% -pr %3%:%3% -hr %4%:%4% -os %5% -od %6% -odr %7%
// (with a blank at the end).
std::string commandFormat()
{
    namespace option = mi::full_tuner_options;
    return std::string(mi::fullTuner) + " " + option::hostFile + " %1% " + option::fabric + " %2% " +
           option::processesPerHostRange + " %3%:%3% " + option::hostCountRange + " %4%:%4% " + option::variables +
           " %5% " + option::workDirectory + " %6% " + option::resultDirectory + " %7% ";
}

} // namespace

LaunchParams::LaunchParams(const std::string& application)
{
    // Read first: a launch line the launcher would refuse costs no host lookup.
    const LaunchLine line(application, Environment::instance()->getValue(mi::fabricVariable));
    if (line.hostFile) {
        hostfile = *line.hostFile;
        hosts = readHostNames(hostfile).size();
    } else {
        hostfile = writeLocalHostFile();
        hosts = 1;
    }

    if (line.processesPerHost)
        ppn = *line.processesPerHost;
    else if (hosts == 1 && line.processCount)
        ppn = *line.processCount;
    else
        ppn = 1;

    fabric = line.fabric.empty() ? defaultFabric : line.fabric;
}

FullTuner::FullTuner(const IpmSelection& selection, const LaunchParams& launch)
    : LaunchParams(launch)
{
    // Host file, fabric and directory come from the user's command line, the
    // environment and the working directory: each is one quoted shell word.
    const std::string directory = Environment::instance()->getTmpDir().string();
    command = (boost::format(commandFormat()) % helpers::shellQuoted(hostfile) % helpers::shellQuoted(fabric) % ppn %
               hosts % variableList(selection) % helpers::shellQuoted(directory) % helpers::shellQuoted(directory))
                  .str();
}

int FullTuner::run() const
{
    std::cout << command << std::endl;
    helpers::Pipe pipe(command, "r");
    return pipe.exec();
}
