/* The trace switch of the tag-matching layer, set by ULMA_DEBUG: "1", "on",
 * "true" or "yes" switch it on, "0", "off", "false" or "no" switch it off
 * (the words in any case); any other value, or none, leaves it as it was. */
#ifndef ULMA_INCLUDE_DEBUG_SWITCH_H
#define ULMA_INCLUDE_DEBUG_SWITCH_H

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

#endif
