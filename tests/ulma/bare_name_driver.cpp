// Loads the provider named argv[2] through the libulma at the path argv[1],
// opened with dlopen: this program has no run path of its own, so a plug-in
// that ulma.conf names by its bare file name is found only where libulma
// looks beside itself. With argv[3], the program changes to that directory
// once libulma is loaded (argv[1] may be relative to the first one). Prints
// the results of the load and of the release.
#include "ulma/include/ulma.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

// libpsm_infinipath (behind libulmap_psm) keeps some allocations of its own
// to the end of the process; main keeps it loaded, so that the leak checker
// still knows them as the library's.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libpsm_infinipath.so\n";
}

int main(int argc, char **argv)
{
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s LIBULMA PROVIDER [DIRECTORY]\n", argv[0]);
    return 2;
  }
  dlopen("libpsm_infinipath.so.1", RTLD_NOW);
  void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    printf("libulma not loaded: %s\n", dlerror());
    return 1;
  }
  if (argc == 4 && chdir(argv[3]) != 0) {
    perror(argv[3]);
    return 1;
  }
  auto init = reinterpret_cast<decltype(&ulma_provider_init)>(dlsym(library, "ulma_provider_init"));
  auto fini = reinterpret_cast<decltype(&ulma_provider_fini)>(dlsym(library, "ulma_provider_fini"));
  ulma_provider *handle = nullptr;
  int rc = init(argv[2], nullptr, &handle);
  printf("init(%s) rc=0x%x\n", argv[2], rc);
  if (rc == 0)
    printf("fini rc=0x%x\n", fini(handle));
  return 0;
}
