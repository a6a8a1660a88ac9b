// Trace switch and trace output of the loader. Trace lines go to standard
// output (flushed at once) or standard error, and only while ULMA_DEBUG has
// switched them on.
#pragma once

// Reads ULMA_DEBUG, once per process.
void check_ulma_debug_flag();

void trace_out(const char *format, ...) __attribute__((format(printf, 1, 2)));
void trace_err(const char *format, ...) __attribute__((format(printf, 1, 2)));
