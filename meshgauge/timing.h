/* Timing of one meshgauge measurement: a run of exchanges with one peer, of
 * which the first ones warm the path up and the rest are timed. Pure, with
 * the exchange and the clock handed in, so that the arithmetic can be
 * checked without MPI. */
#ifndef MESHGAUGE_TIMING_H
#define MESHGAUGE_TIMING_H

#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { MESHGAUGE_WARM_UP = 20, MESHGAUGE_TIMED = 100 };

/* One exchange with the peer, and the clock (gettimeofday's reading). */
typedef struct meshgauge_timing {
    void (*exchange)(void *context);
    void (*clock)(void *context, struct timeval *now);
    void *context;
} meshgauge_timing;

/* Runs MESHGAUGE_WARM_UP + MESHGAUGE_TIMED exchanges and returns the mean
 * microseconds of one timed exchange: the clock is read when the last
 * warm-up exchange and when the last timed exchange have completed. */
double meshgauge_time_exchanges(const meshgauge_timing *timing);

#ifdef __cplusplus
}
#endif

#endif
