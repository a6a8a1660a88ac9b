/*
 * Reads the PSM family's settings from environment variables and from endpoint options.
 * read_debug_switch sets a trace flag private to this file, and trace consults that flag on every
 * line. read_connect_timeout updates the shared connect_timeout, which connect_timeout_ns converts
 * to nanoseconds. poll_first and job_key_from_options read nothing but their arguments and the
 * environment.
 */
#include "ulma/psm_common/settings.h"

#include "ulma/include/debug_switch.h"
#include "ulma/include/uuid_utils.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Starts at 0 and is handed back to ulma_debug_switch as the current value on each read.
int ulma_debug_flag = 0;

constexpr int default_connect_timeout = 180;
constexpr char job_key_option[] = "ULMA_UUID=";
// Longest key text copied: longer text is cut at this length, and copy keeps one more byte for the
// terminator.
constexpr size_t max_job_key_text = 47;

bool is_space(char c)
{
  // The cast keeps a negative char from reaching isspace, where its behaviour is undefined.
  return isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

namespace psm_family {

int connect_timeout = default_connect_timeout;

void read_debug_switch()
{
  // Reads ULMA_DEBUG on every call, unlike check_ulma_debug_flag in the loader, which reads it
  // once.
  ulma_debug_flag = ulma_debug_switch(getenv("ULMA_DEBUG"), ulma_debug_flag);
}

void trace(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  ulma_trace_line(ulma_debug_flag, stdout, format, args);
  va_end(args);
}

void read_connect_timeout(const char *variable)
{
  const char *value = getenv(variable);
  if (value == nullptr)
    return;
  // A text that is not a number parses as 0, so "abc" falls back to 180, "12abc" gives 12 and "-5"
  // gives 180.
  long seconds = strtol(value, nullptr, 10);
  connect_timeout = seconds <= 0 || seconds > INT32_MAX ? default_connect_timeout
                                                         : static_cast<int>(seconds);
}

int64_t connect_timeout_ns()
{
  // Goes through double, so 180 becomes 180000000000; even INT32_MAX seconds (about 2.1e18 ns)
  // fits in int64_t.
  return static_cast<int64_t>(static_cast<double>(connect_timeout) * 1000000000.0);
}

bool poll_first(const char *variable)
{
  const char *value = getenv(variable);
  if (value == nullptr)
    return false;
  // The match is exact and case-sensitive: "ON" or "yes" is refused and traced.
  for (const char *accepted : {"1", "enable", "on"})
    if (strcmp(value, accepted) == 0)
      return true;
  trace("Incorrect value is provided for %s: %s\n", variable, value);
  return false;
}

void job_key_from_options(char **options, unsigned char key[16])
{
  memset(key, 0, 16);
  // A null options array is accepted and leaves the key zero.
  for (char **option = options; option != nullptr && *option != nullptr; ++option) {
    if (strncmp(*option, job_key_option, sizeof job_key_option - 1) != 0)
      continue;
    // sizeof minus one drops the terminator, so the text starts right after '='.
    const char *text = *option + sizeof job_key_option - 1;
    while (is_space(*text))
      ++text;
    size_t length = 0;
    // For "ULMA_UUID=  abc def" the text is "abc": leading blanks are skipped, and the scan stops
    // at the next blank, the end or 47 characters.
    while (text[length] != '\0' && !is_space(text[length]) && length < max_job_key_text)
      ++length;
    // An option with nothing after '=' is skipped and later options are still tried.
    if (length == 0)
      continue;
    char copy[max_job_key_text + 1];
    memcpy(copy, text, length);
    copy[length] = '\0';
    string_to_uuid_array(copy, key, 16);
    return;
  }
}

} // namespace psm_family
