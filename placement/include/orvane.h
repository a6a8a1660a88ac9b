/* The rank placement of liborvane, for a program that is about to start an
 * MPI job with one process per host. Usable from C and C++; link with
 * -lorvane. */
#ifndef ORVANE_INCLUDE_ORVANE_H
#define ORVANE_INCLUDE_ORVANE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The time the placement search may take, in whole seconds (it stops at its
 * first time test past it, so it may run up to a second longer). Any value
 * is kept until the next call; without a call the limit is 0. */
void set_time_limit(int seconds);

/* Reorders the caller's list of n host names so that rank i of a job
 * started in list order lands on the host the search chose for it. It
 * measures the latencies between the hosts with meshgauge under the
 * launcher, reads the rank-to-rank volumes from `stats_path` (the native
 * statistics of an earlier run with one rank per host) and, when `topo_out`
 * is not null, copies the n x n latencies into the caller's rows. The list
 * holds the same pointers afterwards, only their order changes; the strings
 * are never touched. Every failure prints one line on standard output and
 * leaves the list as it was; a host name that does not resolve is a usage
 * error, found before anything is started. Where the caller's handling of
 * SIGCHLD (ignored, SA_NOCLDWAIT, or a handler that reaps every child) takes
 * the launcher's exit status, the measurement counts when it left a complete
 * n x n matrix; the caller's signal settings are not changed. */
void get_topology(unsigned long n, const char *stats_path, char ***hosts, double ***topo_out);

#ifdef __cplusplus
}
#endif

#endif
