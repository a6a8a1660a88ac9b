/* Test-only side of the libmyriexpress stand-in: what the library was given,
 * how often each call ran, and failures injected into the next call of a
 * function. Counters, failures and the values recorded survive mx_finalize. */
#ifndef TESTBED_MX_MX_TESTING_H
#define TESTBED_MX_MX_TESTING_H

#include "myriexpress.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number of calls of the named function (e.g. "mx_connect") so far. */
MX_EXPORT unsigned mx_testing_calls(const char *function);
/* The next call of the named function does nothing and fails with code. */
MX_EXPORT void mx_testing_fail(const char *function, mx_return_t code);
/* Forgets the counters, the failures not yet used and the values recorded. */
MX_EXPORT void mx_testing_reset(void);

/* Values given to the latest mx_open_endpoint, mx_connect, mx_wait and
 * mx__init_api. */
MX_EXPORT uint32_t mx_testing_open_board(void);
MX_EXPORT uint32_t mx_testing_open_filter(void);
MX_EXPORT uint32_t mx_testing_connect_filter(void);
MX_EXPORT uint32_t mx_testing_connect_timeout(void);
MX_EXPORT uint32_t mx_testing_wait_timeout(void);
MX_EXPORT int mx_testing_api_version(void);

/* The calls made so far, one name a line in call order; mx_set_error_handler
 * with the handler it was given: (return), (fatal) for the library's own
 * default, or (other). Valid until the next call of the library. */
MX_EXPORT const char *mx_testing_trail(void);

/* Nic id of a board number, 0 when there is no such board. */
MX_EXPORT uint64_t mx_testing_nic_id(uint32_t board_number);

#ifdef __cplusplus
}
#endif

#endif
