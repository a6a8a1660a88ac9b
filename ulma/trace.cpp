#include "ulma/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

int ulma_debug_flag = 0;

namespace {

int debug_flag_checked = 0;

bool is_any_of(const char *value, const char *const (&words)[3])
{
  for (const char *word : words)
    if (strcasecmp(value, word) == 0)
      return true;
  return false;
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
  if (!ulma_debug_flag)
    return;
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fflush(stdout);
}

void trace_err(const char *format, ...)
{
  if (!ulma_debug_flag)
    return;
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}
