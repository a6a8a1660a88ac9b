#include "ulma/provider_table.h"

#include "ulma/trace.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

provider_entry provider_list[MAX_PROVIDERS];
int num_providers = 0;
char *provider_name_list[MAX_PROVIDERS + 1];

namespace {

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

// The files to try, in order: ULMA_CONFIG, then the file under KMQ_ROOT,
// then the system file; null entries are not tried. Both variables are
// ignored in a privileged process, so that they cannot make it load
// libraries of someone else's choosing.
struct candidate_files {
  const char *paths[3] = {};
  char root_path[4096] = {};
};

void find_candidates(candidate_files *files)
{
  files->paths[0] = secure_getenv("ULMA_CONFIG");
  if (const char *root = secure_getenv("KMQ_ROOT")) {
    int length = snprintf(files->root_path, sizeof files->root_path, "%s%s", root,
                          "/arvex64/etc/ulma.conf");
    // A cut path would name some other file: leave it untried.
    if (length >= 0 && static_cast<size_t>(length) < sizeof files->root_path)
      files->paths[1] = files->root_path;
  }
  files->paths[2] = system_config;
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

// The valid lines of one file, registered only once the whole file was read.
struct read_lines {
  provider_line lines[MAX_PROVIDERS];
  int count = 0;
};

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

// Reads the file's valid lines into read. Returns 0, or the errno of a read
// that failed (the file is a folder, or its device fails).
int read_configuration(FILE *file, read_lines *read)
{
  char line[256];
  while (read_line(file, line, sizeof line)) {
    if (line[0] == '#')
      continue;
    if (read->count == MAX_PROVIDERS) {
      trace_out("%s: Too many providers in conf file, only %d are registered\n",
                "init_provider_list", MAX_PROVIDERS);
      return 0;
    }
    provider_line &fields = read->lines[read->count];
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
    ++read->count;
  }
  // getc has just failed with the reason in errno, or the file has ended.
  return ferror(file) ? errno : 0;
}

// Reads the first candidate file that opens and can be read into the table;
// a file that cannot be read counts as missing. Without any, the last
// failure's reason is reported and the table stays empty.
void read_provider_list()
{
  check_ulma_debug_flag();
  static candidate_files files;
  static read_lines read;
  find_candidates(&files);
  int failure = ENOENT;
  for (const char *path : files.paths) {
    if (path == nullptr)
      continue;
    file_ptr file = open_candidate(path);
    if (!file) {
      failure = errno;
      continue;
    }
    read.count = 0;
    failure = read_configuration(file.get(), &read);
    if (failure == 0) {
      for (int i = 0; i < read.count; ++i)
        add_provider(read.lines[i]);
      return;
    }
    trace_out("%s: can't read configuration file: %s: %s\n", "init_provider_list", path,
              strerror(failure));
  }
  errno = failure;
  perror(system_config);
}

} // namespace

// The first call reads the file; calls made meanwhile on other threads wait
// for the whole table.
void init_provider_list()
{
  static std::once_flag read_once;
  std::call_once(read_once, read_provider_list);
}
