/*
 * Provides the loader's trace. check_ulma_debug_flag reads ULMA_DEBUG into a file-local flag on
 * its first call only. trace_out and trace_err hand each formatted line and that flag to
 * ulma_trace_line, for standard output or standard error.
 */
#include "ulma/trace.h"
#include "ulma/include/debug_switch.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

int ulma_debug_flag = 0;
int debug_flag_checked = 0;

} // namespace

void check_ulma_debug_flag()
{
  if (debug_flag_checked)
    return;
  debug_flag_checked = 1;
  ulma_debug_flag = ulma_debug_switch(getenv("ULMA_DEBUG"), ulma_debug_flag);
}

void trace_out(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  ulma_trace_line(ulma_debug_flag, stdout, format, args);
  va_end(args);
}

void trace_err(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  ulma_trace_line(ulma_debug_flag, stderr, format, args);
  va_end(args);
}
