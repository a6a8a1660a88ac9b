#include "tuner/fast_tuner.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/format.hpp>
#include <boost/timer/timer.hpp>

#include "helpers/environment.h"
#include "helpers/file_writing.h"
#include "helpers/host_names.h"
#include "helpers/mpi_installation.h"
#include "helpers/pipe.h"
#include "helpers/shell_quote.h"
#include "tuner/knowledge_base.h"

namespace mi = mpi_installation;
using helpers::shellQuoted;

namespace {

std::string hostFileContent(const TuneOperation& operation)
{
    std::string content;
    for (const std::string& host : operation.hosts)
        content += host + "\n";
    return content;
}

// Empty unless KMQ_ZEPH is set: then the benchmark runs the coprocessor build
// under KMQ_ROOT.
std::string coprocessorPrefix()
{
    Environment& environment = *Environment::instance();
    if (environment.getValue(mi::coprocessorVariable).empty())
        return "";
    return std::string(" ") + mi::launcher_options::globalVariable + " " + mi::coprocessorPrefixVariable + " " +
           shellQuoted(environment.getValue(mi::rootVariable) + "/zeph/bin/");
}

// Launcher, prefix and host file: the start of every run of one operation.
std::string launchPart(const std::string& prefix, const boost::filesystem::path& hostFile,
                       unsigned long commSize)
{
    return getLauncherName() + prefix + " " + mi::launcher_options::hostFile + " " + shellQuoted(hostFile.string()) +
           " " + mi::launcher_options::processCount + " " + std::to_string(commSize) + " " + mi::benchmark + " ";
}

std::string npmin(unsigned long commSize)
{
    return std::string(" ") + mi::benchmark_options::minimalProcessCount + " " + std::to_string(commSize) + "\n";
}

// Asks the library for the default of `variable`; the whole output is read so
// that the launcher is never cut off by a closed pipe.
void probeDefault(TuneOperation& operation, const std::string& command, const std::string& variable)
{
    Environment& environment = *Environment::instance();
    environment.setValue(mi::printEnvVariable, mi::printEnvEnabled);
    {
        const std::string wanted = std::string(mi::defaultReportMarker) + variable + "=";
        helpers::Pipe pipe(command, "r", helpers::Pipe::Input::empty);
        bool found = false;
        std::string line;
        for (pipe >> line; pipe.file; pipe >> line) {
            if (found || line.find(wanted) == std::string::npos)
                continue;
            found = true;
            operation.libraryDefault = boost::algorithm::trim_right_copy(line.substr(line.find('=') + 1));
        }
    }
    environment.restoreValue(mi::printEnvVariable, Environment::allValues);
}

unsigned long digitsOf(unsigned long n) { return std::to_string(n).size(); }

// The hosts that the launch of the operation uses: the first `commSize`
// lines of its host file, or every line when the launcher wraps round a
// shorter file. Their first name that does not resolve gets one line; true
// when there is none, so that the launcher can be started on them.
bool hostsResolve(const TuneOperation& operation, helpers::HostLookups& lookups)
{
    const auto first = operation.hosts.begin();
    const auto used = std::next(first, static_cast<std::ptrdiff_t>(
                                           std::min<std::size_t>(operation.commSize, operation.hosts.size())));
    const auto unresolvable = lookups.firstUnresolvable(first, used);
    if (unresolvable == used)
        return true;
    std::cerr << "Error: " << operation.name << " (" << operation.msgSize << " bytes, comm size " << operation.commSize
              << ") is not benchmarked: cannot resolve the host name " << *unresolvable << std::endl;
    return false;
}

void reportUnopenable(const std::string& out) { std::cerr << "Error: cannot open the output file: " << out << std::endl; }

// Whether the output file opens for writing in `mode` (an empty `out`, for
// standard output only, needs no file); a failure is reported.
bool outputFileOpens(const std::string& out, std::ios::openmode mode)
{
    if (out.empty() || std::ofstream(out, mode).is_open())
        return true;
    reportUnopenable(out);
    return false;
}

}  // namespace

std::string getLauncherName() { return mi::launcher; }

bool outputFileCanBeWritten(const std::string& out)
{
    namespace fs = boost::filesystem;
    // Only a file that is surely not there is removed afterwards: a status
    // that cannot be told leaves whatever opened in place.
    boost::system::error_code unknown;
    const bool missing = !out.empty() && fs::status(out, unknown).type() == fs::file_not_found;
    if (!outputFileOpens(out, std::ios::app))
        return false;
    if (missing)
        // Through a link to a missing file the file made is the link's target.
        fs::remove(fs::canonical(out, unknown), unknown);
    return true;
}

bool outputFileEmptied(const std::string& out)
{
    return outputFileOpens(out, std::ios::trunc);
}

void FastTuner::printTopOperations()
{
    std::cout << "Top " << operations.size() << " operations to tune:" << std::endl;
    for (const TuneOperation& operation : operations) {
        std::cout << operation.name << "\t" << operation.msgSize << "bytes;\t"
                  << "comm size: " << operation.commSize << std::endl;
        totalRuns += globalKnowledgeBase.getItem(operation.name).candidates().size();
    }
}

bool FastTuner::runBenchmarks()
{
    helpers::AsciiProgress progress(totalRuns, 72);
    bool launched = true;
    for (TuneOperation& operation : operations)
        launched = benchmarkOperation(operation, progress) && launched;
    return launched;
}

bool FastTuner::benchmarkOperation(TuneOperation& operation, helpers::AsciiProgress& progress)
{
    const KnowledgeBase::Item item = globalKnowledgeBase.getItem(operation.name);
    if (!hostsResolve(operation, hostLookups)) {
        // The bar still reaches its total with the last operation.
        if (const unsigned long skipped = item.candidates().size())
            progress += skipped;
        return false;
    }

    Environment& environment = *Environment::instance();
    const boost::filesystem::path hostFile = environment.generateTmpFileName();
    const boost::filesystem::path msgLenFile = environment.generateTmpFileName();
    // Both are written whole before anything is launched with them.
    helpers::writeFile(hostFile, hostFileContent(operation));
    helpers::writeFile(msgLenFile, std::to_string(operation.msgSize) + "\n");

    const std::string launch = launchPart(coprocessorPrefix(), hostFile, operation.commSize);

    probeDefault(operation, launch + "Barrier " + mi::benchmark_options::iterations + " 1" + npmin(operation.commSize),
                 item.variable);

    const std::string command = launch + KnowledgeBase::keyOf(operation.name) + " " + mi::benchmark_options::iterations + " " +
                                std::to_string(operation.callCount) + " " + mi::benchmark_options::messageLengthFile +
                                " " + shellQuoted(msgLenFile.string()) + npmin(operation.commSize);
    const unsigned long w = digitsOf(item.last);
    const std::string messageFormat = "%s: %d bytes, comm size %d, range: %" + std::to_string(w) + "d from %" +
                                      std::to_string(w) + "d done;\n       return code: %d; timing: %s";
    const std::vector<unsigned long> candidates = item.candidates();
    for (const unsigned long v : candidates) {
        environment.setValue(item.variable, std::to_string(v));
        std::list<std::string>& log = operation.logs[v];
        log.clear();

        boost::timer::cpu_timer timer;
        helpers::Pipe pipe(command, "r", helpers::Pipe::Input::empty);
        log.push_back(command);
        std::string piece;
        for (pipe >> piece; pipe.file; pipe >> piece)
            log.push_back(piece);
        timer.stop();

        progress.message = (boost::format(messageFormat) % operation.name % operation.msgSize % operation.commSize %
                            v % (item.last - 1) % pipe.status % boost::timer::format(timer.elapsed(), 6))
                               .str();
        progress += 1;
    }
    if (!candidates.empty())
        environment.restoreValue(item.variable, candidates.size());
    return true;
}

void FastTuner::analyze()
{
    std::multimap<std::string, const TuneOperation*> byName;
    for (const TuneOperation& operation : operations)
        byName.emplace(operation.name, &operation);
    for (auto first = byName.begin(); first != byName.end();) {
        const auto last = byName.upper_bound(first->first);
        std::list<TuneResult> list;
        for (auto it = first; it != last; ++it) {
            const TuneOperation& operation = *it->second;
            list.push_back({operation.msgSizeMin, operation.msgSizeMax, operation.msgSize, operation.commSize,
                            bestCandidate(operation)});
        }
        results[first->first] = std::move(list);
        first = last;
    }
}

bool FastTuner::printConfig(const std::string& out)
{
    std::ofstream file;
    bool written = true;
    if (!out.empty()) {
        file.open(out, std::ios::trunc);
        if (!file.is_open()) {
            reportUnopenable(out);
            written = false;
        }
    }
    std::cout << std::endl << "Tuned config:" << std::endl << helpers::log_block_separator << std::endl;
    for (const auto& [name, list] : results) {
        const KnowledgeBase::Item item = globalKnowledgeBase.getItem(name);
        const std::string line =
            (boost::format("%1% %2% \"%3%\"\n") % mi::launcher_options::globalVariable % item.variable %
             configValue(list))
                .str();
        if (file.is_open())
            file << line;
        std::cout << line;
    }
    std::cout << helpers::log_block_separator << std::endl << std::endl;
    if (!file.is_open())
        return written;
    // The lines reach the disk only now: a full device shows here.
    file.close();
    if (file.fail()) {
        std::cerr << "Error: cannot write the output file: " << out << std::endl;
        return false;
    }
    return written;
}

bool FastTuner::reportUntimedOperations() const
{
    bool untimed = false;
    for (const auto& [name, list] : results) {
        if (globalKnowledgeBase.getItem(name).candidates().empty())
            continue;
        for (const TuneResult& result : list) {
            if (result.bestValue != 0)
                continue;
            std::cerr << "Error: no benchmark run of " << name << " (" << result.msgSize << " bytes, comm size "
                      << result.commSize << ") gave a time." << std::endl;
            untimed = true;
        }
    }
    return untimed;
}
