/* The values of ULMA_DEBUG, shared by the loader and the plug-ins: exactly
 * "1", or "on", "true" or "yes" in any case switch the trace on; exactly
 * "0", or "off", "false" or "no" in any case switch it off; any other value
 * leaves the switch as it was. */
#ifndef ULMA_INCLUDE_DEBUG_SWITCH_H
#define ULMA_INCLUDE_DEBUG_SWITCH_H

#include <string.h>
#include <strings.h>

static inline int ulma_debug_word_is(const char *value, const char *one, const char *words[3])
{
  if (strcmp(value, one) == 0)
    return 1;
  for (int i = 0; i < 3; ++i)
    if (strcasecmp(value, words[i]) == 0)
      return 1;
  return 0;
}

/* Applies a value of ULMA_DEBUG (null: unset) to the switch. */
static inline void apply_ulma_debug(const char *value, int *flag)
{
  static const char *on_words[3] = {"on", "true", "yes"};
  static const char *off_words[3] = {"off", "false", "no"};
  if (value == NULL)
    return;
  if (ulma_debug_word_is(value, "1", on_words))
    *flag = 1;
  if (ulma_debug_word_is(value, "0", off_words))
    *flag = 0;
}

#endif
