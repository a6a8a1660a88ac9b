// A caller of liborvane's placement entry points and nothing else of ours.
//
//   topology_driver <time limit|-> <n> <statistics path|null> <form> <host>...
//
// <form> says what get_topology is handed: "topo" (a latency output of n
// rows), "no-topo" (none), "null-hosts" (no list), "null-list" (a list
// pointer that is null), "null-name" (host 1 null), "null-rows" (a latency
// output pointer that is null), "null-row" (row 1 null). After the call it
// prints "order:" with the position each pointer of the list had before
// the call, then, with "topo", the n rows of latencies.
//
// TOPOLOGY_DRIVER_CALLS makes that many calls in a row on the same list, as
// a job starter that places job after job does; after each, a line
// "resident: <KiB>" tells the resident memory of the process then.
//
// TOPOLOGY_DRIVER_SIGCHLD sets the caller's own handling of SIGCHLD before
// the call: "ignore", "nocldwait" (default action with SA_NOCLDWAIT) or
// "reap" (a handler that reaps every child that has ended). After the call,
// before "order:", a line "sigchld:" tells the handling then in force.
#include "placement/entry_points.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void reapEveryChild(int)
{
    const int savedErrno = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = savedErrno;
}

void handleChildSignal(const char* how)
{
    if (how == nullptr)
        return;
    struct sigaction action {};
    const std::string mode = how;
    if (mode == "ignore")
        action.sa_handler = SIG_IGN;
    else if (mode == "nocldwait")
        action.sa_flags = SA_NOCLDWAIT;
    else if (mode == "reap")
        action.sa_handler = reapEveryChild;
    sigaction(SIGCHLD, &action, nullptr);
}

long residentKiB()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmRSS: %ld", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
}

std::string childSignalHandling()
{
    struct sigaction action {};
    sigaction(SIGCHLD, nullptr, &action);
    std::string text = action.sa_handler == SIG_IGN ? "ignore" : action.sa_handler == SIG_DFL ? "default" : "handler";
    if (action.sa_flags & SA_NOCLDWAIT)
        text += " nocldwait";
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    // liborvane leaves signals to its caller: a caller under a file size
    // limit that wants the write error rather than SIGXFSZ's end ignores it.
    signal(SIGXFSZ, SIG_IGN);
    if (argc < 5) {
        std::fprintf(stderr, "usage: topology_driver <time limit|-> <n> <statistics|null> <form> <host>...\n");
        return 2;
    }
    if (std::strcmp(argv[1], "-") != 0)
        set_time_limit(std::atoi(argv[1]));
    const unsigned long n = std::strtoul(argv[2], nullptr, 10);
    const char* stats = std::strcmp(argv[3], "null") == 0 ? nullptr : argv[3];
    const std::string form = argv[4];

    std::vector<char*> list(argv + 5, argv + argc);
    list.resize(std::max<std::size_t>(list.size(), n), nullptr);
    if (form == "null-name")
        list[1] = nullptr;
    const std::vector<char*> before = list;
    char** listPointer = form == "null-list" ? nullptr : list.data();

    std::vector<std::vector<double>> rows(n, std::vector<double>(n, -1.0));
    std::vector<double*> rowPointers;
    for (auto& row : rows)
        rowPointers.push_back(row.data());
    if (form == "null-row")
        rowPointers[1] = nullptr;
    double** topoPointer = form == "null-rows" ? nullptr : rowPointers.data();
    const bool withTopo = form != "no-topo" && form != "null-hosts";

    handleChildSignal(std::getenv("TOPOLOGY_DRIVER_SIGCHLD"));
    const char* callsText = std::getenv("TOPOLOGY_DRIVER_CALLS");
    const int calls = callsText != nullptr ? std::atoi(callsText) : 1;
    for (int call = 0; call < calls; ++call) {
        std::printf("--- call\n");
        std::fflush(stdout);
        get_topology(n, stats, form == "null-hosts" ? nullptr : &listPointer, withTopo ? &topoPointer : nullptr);
        std::fflush(stdout);
        std::printf("--- done\n");
        if (callsText != nullptr)
            std::printf("resident: %ld\n", residentKiB());
    }
    std::printf("sigchld: %s\norder:", childSignalHandling().c_str());
    for (std::size_t i = 0; i < before.size(); ++i) {
        std::size_t k = 0;
        while (k < before.size() && before[k] != list[i])
            ++k;
        std::printf(" %s", k < before.size() ? std::to_string(k).c_str() : "?");
    }
    std::printf("\n");
    if (form == "topo")
        for (const auto& row : rows) {
            for (double value : row)
                std::printf(" %.17g", value);
            std::printf("\n");
        }
    return 0;
}
