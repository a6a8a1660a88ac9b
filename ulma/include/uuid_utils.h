/* Job key of the PSM plug-ins: a 16-byte key read from its usual text form
 * xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx (hexadecimal digits and dashes). */
#ifndef ULMA_INCLUDE_UUID_UTILS_H
#define ULMA_INCLUDE_UUID_UTILS_H

#include <assert.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* Fills key (size must be 16) from text, byte i from the i-th group of up to
 * two hexadecimal digits. A null text clears the key. A text that yields
 * fewer than 16 bytes is reported on standard output; the bytes converted
 * keep their new values and the others their previous contents. */
static inline void string_to_uuid_array(const char *text, unsigned char *key, size_t size)
{
  assert(size == 16);
  (void)size;
  if (text == NULL) {
    memset(key, 0, 16);
    return;
  }
  int converted = sscanf(text,
                         "%2hhx%2hhx%2hhx%2hhx-%2hhx%2hhx-%2hhx%2hhx-%2hhx%2hhx-"
                         "%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx",
                         &key[0], &key[1], &key[2], &key[3], &key[4], &key[5], &key[6],
                         &key[7], &key[8], &key[9], &key[10], &key[11], &key[12], &key[13],
                         &key[14], &key[15]);
  if (converted < 16) {
    printf("Warning: %s: wrong uuid format: %s\n", "string_to_uuid_array", text);
    printf("Warning: %s: correct uuid format is: xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\n",
           "string_to_uuid_array");
  }
}

#endif
