/*
 * Times exchanges with one peer through handed-in callbacks, leaving the warm-up exchanges out of
 * the mean.
 */
#include "meshgauge/timing.h"

double meshgauge_time_exchanges(const meshgauge_timing *timing)
{
    struct timeval t0 = {0, 0};
    struct timeval t1 = {0, 0};
    for (int exchange = 1; exchange <= MESHGAUGE_WARM_UP + MESHGAUGE_TIMED; ++exchange) {
        timing->exchange(timing->context);
        /* t0 is read after exchange 20, so 100 exchanges fall between the reads. For example, 5000
           µs of elapsed time gives 50. */
        if (exchange == MESHGAUGE_WARM_UP)
            timing->clock(timing->context, &t0);
    }
    timing->clock(timing->context, &t1);
    const long elapsed = (long)(t1.tv_sec - t0.tv_sec) * 1000000L + (long)(t1.tv_usec - t0.tv_usec);
    return elapsed / (double)MESHGAUGE_TIMED;
}
