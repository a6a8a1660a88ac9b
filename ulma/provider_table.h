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

extern provider_entry provider_list[MAX_PROVIDERS];
extern int num_providers;
// A copy of each entry's name in table order, then a null pointer.
extern char *provider_name_list[MAX_PROVIDERS + 1];

// Reads the configuration file into the table, once per process; calls on
// other threads meanwhile wait until it is read.
void init_provider_list();
