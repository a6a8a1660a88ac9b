// Process-wide settings of a PSM-family plug-in (each plug-in library has
// its own copy): the trace switch, the connect time-out and the choice of
// the poll-first test and wait, read from the ULMA_ variables; and the job
// key taken from an endpoint's options.
#pragma once

#include <cstdint>

namespace psm_family {

// Connect time-out in seconds, 180 until a variable sets another.
extern int connect_timeout;

// ULMA_DEBUG, applied at every library initialisation.
void read_debug_switch();

// Prints a trace line on standard output while the trace is on.
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

// When the variable is set: its decimal value, or 180 for a value of 0 or
// less or a text that is not a number. Unset: the time-out stays.
void read_connect_timeout(const char *variable);

// The connect time-out in nanoseconds, as the libraries take it.
int64_t connect_timeout_ns();

// Whether the variable asks for the poll-first form ("1", "enable", "on").
// A value set but not accepted is reported while the trace is on.
bool poll_first(const char *variable);

// Fills the 16-byte job key from the first "ULMA_UUID=" option that has a
// text after optional white space; zero without one.
void job_key_from_options(char **options, unsigned char key[16]);

} // namespace psm_family
