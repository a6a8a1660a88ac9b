// A library under a real plug-in's file name, in a folder that only a
// working directory may point at: loading it prints the mark line, which a
// loader that searches only beside itself never shows.
#include <cstdio>

__attribute__((constructor)) static void mark_the_load()
{
  printf("decoy plug-in loaded from the working directory\n");
  fflush(stdout);
}
