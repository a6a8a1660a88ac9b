// The table of providers read from ulma.conf, once per process.
#pragma once

enum { MAX_PROVIDERS = 32 };

struct provider_entry {
  char name[32];
  int major;
  int minor;
  char *path; // owned by the table, lives until the process ends
  char *args; // likewise
};

// The fields of one configuration line, as the line syntax yields them.
struct provider_line {
  char name[32];
  int major;
  int minor;
  char path[200];
  char args[32];
};

extern provider_entry provider_list[MAX_PROVIDERS];
extern int num_providers;
// A copy of each entry's name in table order, then a null pointer.
extern char *provider_name_list[MAX_PROVIDERS + 1];

// Matches a configuration line against the line syntax. Returns the number
// of fields matched (6 for a valid line), or -1 when the line ends before its
// first field (an empty or white-space line).
int scan_provider_line(const char *line, provider_line *fields);

// Reads the configuration file into the table, once per process.
void init_provider_list();
