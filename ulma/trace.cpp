#include "ulma/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

int ulma_debug_flag = 0;
int debug_flag_checked = 0;

bool is_any_of(const char *value, const char *const (&words)[3])
{
  for (const char *word : words)
    if (strcasecmp(value, word) == 0)
      return true;
  return false;
}

// Writes a trace line to stream and flushes it, while the trace is on.
__attribute__((format(printf, 2, 0))) void vtrace(FILE *stream, const char *format,
                                                   va_list args)
{
  if (!ulma_debug_flag)
    return;
  vfprintf(stream, format, args);
  fflush(stream);
}

} // namespace

void check_ulma_debug_flag()
{
  if (debug_flag_checked)
    return;
  debug_flag_checked = 1;
  const char *value = getenv("ULMA_DEBUG");
  if (value == nullptr)
    return;
  if (strcmp(value, "1") == 0 || is_any_of(value, {"on", "true", "yes"}))
    ulma_debug_flag = 1;
  if (strcmp(value, "0") == 0 || is_any_of(value, {"off", "false", "no"}))
    ulma_debug_flag = 0;
}

void trace_out(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  vtrace(stdout, format, args);
  va_end(args);
}

void trace_err(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  vtrace(stderr, format, args);
  va_end(args);
}
