/* The trace switch of the tag-matching layer, set by ULMA_DEBUG: "1", "on",
 * "true" or "yes" switch it on, "0", "off", "false" or "no" switch it off
 * (the words in any case); any other value, or none, leaves it as it was.
 * Also the writing of one trace line, shared by libulma and the plug-ins. */
#ifndef ULMA_INCLUDE_DEBUG_SWITCH_H
#define ULMA_INCLUDE_DEBUG_SWITCH_H

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

static inline int ulma_debug_word_is(const char *value, const char *number,
                                     const char *const words[3])
{
  if (strcmp(value, number) == 0)
    return 1;
  for (int i = 0; i < 3; ++i)
    if (strcasecmp(value, words[i]) == 0)
      return 1;
  return 0;
}

/* The switch after reading value (the variable's text, or null when unset). */
static inline int ulma_debug_switch(const char *value, int current)
{
  static const char *const on[3] = {"on", "true", "yes"};
  static const char *const off[3] = {"off", "false", "no"};
  if (value == NULL)
    return current;
  if (ulma_debug_word_is(value, "1", on))
    current = 1;
  if (ulma_debug_word_is(value, "0", off))
    current = 0;
  return current;
}

/* Writes a trace line to stream and flushes it, while the switch is on. */
__attribute__((format(printf, 3, 0))) static inline void
ulma_trace_line(int on, FILE *stream, const char *format, va_list args)
{
  if (!on)
    return;
  vfprintf(stream, format, args);
  fflush(stream);
}

#endif
