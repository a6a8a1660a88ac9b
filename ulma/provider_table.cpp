#include "ulma/provider_table.h"

#include "ulma/trace.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

provider_entry provider_list[MAX_PROVIDERS];
int num_providers = 0;
char *provider_name_list[MAX_PROVIDERS + 1];

namespace {

int provider_list_initialized = 0;

const char *const system_config = "/etc/ulma.conf";

// No configuration line is anywhere near this long.
const size_t max_line_length = 1 << 20;

// The fields of one configuration line, as the line syntax yields them.
struct provider_line {
  char name[32];
  int major;
  int minor;
  char path[200];
  char args[32];
};

struct file_closer {
  void operator()(FILE *file) const { fclose(file); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// A cursor over one line; each matcher consumes what it matched.
class line_cursor {
public:
  explicit line_cursor(const char *line) : m_pos(line) {}

  bool at_end() const { return *m_pos == '\0'; }

  void skip_space()
  {
    while (isspace(static_cast<unsigned char>(*m_pos)))
      ++m_pos;
  }

  // One or more blanks or tabs.
  bool blanks()
  {
    const char *start = m_pos;
    while (*m_pos == ' ' || *m_pos == '\t')
      ++m_pos;
    return m_pos != start;
  }

  bool literal(char c)
  {
    if (*m_pos != c)
      return false;
    ++m_pos;
    return true;
  }

  // 1 to size-1 characters accepted by keep, stopping at the limit.
  template <typename Keep>
  bool run(char *out, size_t size, Keep keep)
  {
    size_t n = 0;
    while (n + 1 < size && *m_pos != '\0' && keep(*m_pos))
      out[n++] = *m_pos++;
    out[n] = '\0';
    return n > 0;
  }

  bool word(char *out, size_t size)
  {
    return run(out, size, [](char c) { return !isspace(static_cast<unsigned char>(c)); });
  }

  // A decimal int: an optional sign, then digits (saturating at the int range).
  bool number(int *out)
  {
    const char *p = m_pos;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
      ++p;
    if (!isdigit(static_cast<unsigned char>(*p)))
      return false;
    long long value = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p)
      if (value <= INT_MAX)
        value = value * 10 + (*p - '0');
    if (negative)
      value = -value;
    *out = static_cast<int>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
    m_pos = p;
    return true;
  }

private:
  const char *m_pos;
};

// Matches a configuration line against the line syntax. Returns the number
// of fields matched (6 for a valid line), or -1 when the line ends before its
// first field (an empty or white-space line).
int scan_provider_line(const char *line, provider_line *fields)
{
  line_cursor cursor(line);
  cursor.skip_space();
  if (cursor.at_end())
    return -1;
  if (!cursor.word(fields->name, sizeof fields->name))
    return 0;
  if (!cursor.blanks() || !cursor.number(&fields->major))
    return 1;
  if (!cursor.literal('.') || !cursor.number(&fields->minor))
    return 2;
  if (!cursor.blanks() || !cursor.word(fields->path, sizeof fields->path))
    return 3;
  auto not_quote = [](char c) { return c != '"' && c != '\n'; };
  if (!cursor.blanks() || !cursor.literal('"') ||
      !cursor.run(fields->args, sizeof fields->args, not_quote))
    return 4;
  if (!cursor.literal('"'))
    return 5;
  if (!cursor.literal(' ') && !cursor.literal('\t') && !cursor.literal('\n') &&
      !cursor.literal('#'))
    return 5;
  return 6;
}

// On failure errno still holds the reason fopen gave.
file_ptr open_candidate(const char *path)
{
  trace_out("%s: using configuration file: %s\n", "init_provider_list", path);
  file_ptr file(fopen(path, "r"));
  if (!file) {
    int open_errno = errno;
    trace_out("%s: can't open configuration file: %s\n", "init_provider_list", path);
    errno = open_errno;
  }
  return file;
}

// ULMA_CONFIG, then the file under KMQ_ROOT, then the system file. Both
// variables are ignored in a privileged process, so that they cannot make it
// load libraries of someone else's choosing.
file_ptr open_configuration()
{
  if (const char *config = secure_getenv("ULMA_CONFIG"))
    if (file_ptr file = open_candidate(config))
      return file;
  if (const char *root = secure_getenv("KMQ_ROOT")) {
    char path[4096];
    int length = snprintf(path, sizeof path, "%s%s", root, "/arvex64/etc/ulma.conf");
    // A cut path would name some other file: leave it untried.
    if (length >= 0 && static_cast<size_t>(length) < sizeof path)
      if (file_ptr file = open_candidate(path))
        return file;
  }
  if (file_ptr file = open_candidate(system_config))
    return file;
  perror(system_config);
  return nullptr;
}

// Reads the next line into line (size bytes). A line longer than the buffer
// is handled by its first part alone, and a line holding a zero byte by its
// part before that byte: the rest up to its newline is dropped, so that the
// tail of a long comment is never taken for a line of its own. Returns false
// at the end of the file, and at a line longer than max_line_length, whose
// end may never come (a device of endless zero bytes): reading stops there.
bool read_line(FILE *file, char *line, size_t size)
{
  size_t kept = 0;
  size_t length = 0;
  bool cut = false;
  int c;
  while ((c = getc(file)) != EOF) {
    if (++length > max_line_length)
      return false;
    cut = cut || c == '\0' || kept + 1 == size;
    if (!cut)
      line[kept++] = static_cast<char>(c);
    if (c == '\n')
      break;
  }
  line[kept] = '\0';
  return length > 0;
}

bool ends_line(const char *line)
{
  size_t length = strlen(line);
  return length > 0 && line[length - 1] == '\n';
}

void add_provider(const provider_line &fields)
{
  provider_entry &entry = provider_list[num_providers];
  entry.major = fields.major;
  entry.minor = fields.minor;
  strncpy(entry.name, fields.name, sizeof entry.name);
  entry.path = strdup(fields.path);
  entry.args = strdup(fields.args);
  provider_name_list[num_providers] = strdup(fields.name);
  ++num_providers;
}

void read_configuration(FILE *file)
{
  char line[256];
  while (read_line(file, line, sizeof line)) {
    if (line[0] == '#')
      continue;
    if (num_providers == MAX_PROVIDERS) {
      trace_out("%s: Too many providers in conf file, only %d are registered\n",
                "init_provider_list", MAX_PROVIDERS);
      break;
    }
    provider_line fields;
    int count = scan_provider_line(line, &fields);
    if (count < 0)
      continue;
    if (count < 6) {
      // A line cut short has no newline of its own to end the trace.
      trace_out("%s: invalid configuration line (%d fields read): %s%s", "init_provider_list",
                count, line, ends_line(line) ? "" : "\n");
      continue;
    }
    trace_out("%s: valid configuration line: %s %d.%d %s \"%s\"\n", "init_provider_list",
              fields.name, fields.major, fields.minor, fields.path, fields.args);
    add_provider(fields);
  }
  provider_name_list[num_providers] = nullptr;
}

} // namespace

void init_provider_list()
{
  if (provider_list_initialized)
    return;
  provider_list_initialized = 1;
  check_ulma_debug_flag();
  file_ptr file = open_configuration();
  if (file)
    read_configuration(file.get());
}
