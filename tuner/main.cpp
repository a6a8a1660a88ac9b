// The tuning program: reads its options, then tunes the application's most
// intensive MPI operations from native or IPM statistics.
//
// Exit codes: 0 after the help text or a finished run (or the branch's own
// code), 1 when an error ended the run or standard output could not be
// written, 2 when the options do not allow a run.
// A SIGTERM, SIGINT, SIGHUP or SIGQUIT ends the command being run (the
// application or a benchmark run, with everything its launcher started: what
// has not ended after a short grace is killed) and then the program by that
// signal, with what it printed written out; so does a standard output whose
// reader has gone, and the program then ends by SIGPIPE.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// The last line: "Done. Elapsed time: " and the timer's report of the run.
// Returns the error number of standard output once all is written: of this
// last write, or of the close that some file systems report a lost write in
// only (a copy of the descriptor is closed, so that the stream stays usable
// to the end); 0 when all went out. A stream whose write failed writes
// nothing more: it is cleared first, so that the last write shows why the
// output fails. A write that failed earlier but not now is an input/output
// error.
int printLastLine(const boost::timer::cpu_timer& timer)
{
    const bool failedBefore = std::ferror(stdout) != 0;
    std::clearerr(stdout);
    std::cout.clear();
    errno = 0;
    std::cout << "Done. Elapsed time: " << boost::timer::format(timer.elapsed(), 6) << std::flush;
    if (std::cout.fail())
        return errno != 0 ? errno : EIO;
    const int copy = dup(STDOUT_FILENO);
    if (copy >= 0 && close(copy) != 0)
        return errno;
    return failedBefore ? EIO : 0;
}

// A standard output that did not take everything (a full disk, a file size
// limit) ends the run with an error: what it lost, such as the tuned
// configuration, is nowhere else. A code that already says that the run
// failed stays.
int withOutputChecked(int code, int error)
{
    if (error == 0)
        return code;
    std::cerr << "Error: " << helpers::unwritable("standard output", error).what() << std::endl;
    return code == exitDone ? exitError : code;
}

}  // namespace

int main(int argc, char** argv)
{
    takeChildStatuses();
    // A signal that ends the run ends the command it is running first.
    helpers::stop_signals::install();
    const boost::timer::cpu_timer timer;
    const int code = tune(argc, argv);
    Environment::destroy();
    return withOutputChecked(code, printLastLine(timer));
}
