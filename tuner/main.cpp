// The tuning program: reads its options, then tunes the application's most
// intensive MPI operations from native or IPM statistics.
//
// Exit codes: 0 after the help text or a finished run (or the branch's own
// code), 1 when an error ended the run, 2 when the options do not allow a run.
// A SIGTERM, SIGINT or SIGHUP ends the command being run (the application or
// a benchmark run, with everything its launcher started: what has not ended
// after a short grace is killed) and then the program by that signal, with
// what it printed written out.

#include <signal.h>

#include <exception>
#include <iostream>

#include <boost/timer/timer.hpp>

#include "helpers/environment.h"
#include "helpers/file_writing.h"
#include "helpers/stop_signals.h"
#include "tuner/app_options.h"
#include "tuner/run_branches.h"

namespace {

enum ExitCode { exitDone = 0, exitError = 1, exitUsage = 2 };

int dispatch(const std::string& stat, const RunSettings& settings)
{
    if (stat == "ipm")
        return runIpmBranch(settings);
    if (stat == "native")
        return runNativeBranch(settings);
    // Validation lets only "ipm" and "native" through: the trace branches are
    // reached by the tests that call them.
    if (stat == "trace")
        return runTraceBranch(settings);
    if (stat == "lumo")
        return runLumoBranch(settings);
    // Validation accepts no other kind.
    return exitDone;
}

int tune(int argc, char** argv)
{
    try {
        const AppOptions options(argc, argv);
        if (!options.validate())
            return options.has("help") ? exitDone : exitUsage;

        RunSettings settings;
        settings.application = options.getString("application");
        settings.file = options.getString("file");
        settings.out = options.getString("out");
        settings.value = options.get<double>("value");
        settings.top = options.get<unsigned long>("top");
        return dispatch(options.getString("stat"), settings);
    } catch (const helpers::UnwritableFile& e) {
        // The temporary directory or a file of a run: one line names it.
        std::cerr << "Error: " << e.what() << std::endl;
        return exitError;
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return exitError;
    }
}

// The exit status of every command needs SIGCHLD at its default action. A
// parent may have left it ignored, which lasts across exec: the statuses
// would be lost, here and in the commands, which inherit it from here.
void takeChildStatuses()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    takeChildStatuses();
    // A signal that ends the run ends the command it is running first.
    helpers::stop_signals::install();
    const boost::timer::auto_cpu_timer timer(std::cout, 6);
    const int code = tune(argc, argv);
    Environment::destroy();
    std::cout << "Done. Elapsed time: ";
    return code;
}
