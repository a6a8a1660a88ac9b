/*
 * Loads providers through libulma under the tests' own configuration, and opens plug-in libraries
 * directly to reach their entry points. The variable is set during static initialisation, before
 * any test calls the loader.
 */
#include "tests/ulma/psm/plugin_access.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The loader reads its configuration at its first call: the tests' own.
const int configured = setenv("ULMA_CONFIG", PSM_TEST_CONF, 1);

} // namespace

namespace psmtest {

int load(const char *name, int major, int minor, ulma_provider **out)
{
  ulma_provider_info info{};
  snprintf(info.name, sizeof info.name, "%s", name);
  info.major = major;
  info.minor = minor;
  return ulma_specific_provider_init(&info, out);
}

PluginLibrary::PluginLibrary(const char *file) : library_(dlopen(file, RTLD_NOW | RTLD_LOCAL))
{
  // If the library fails to open, init and fini stay null.
  if (library_ == nullptr)
    return;
  init = reinterpret_cast<ulmap_init_fn>(dlsym(library_, "ulmap_init"));
  fini = reinterpret_cast<ulmap_fini_fn>(dlsym(library_, "ulmap_fini"));
}

PluginLibrary::~PluginLibrary()
{
  if (library_ != nullptr)
    dlclose(library_);
}

std::string defining_library(void *library, const char *symbol)
{
  void *address = library != nullptr ? dlsym(library, symbol) : nullptr;
  Dl_info info{};
  // A missing library, symbol or file name each give "".
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
    return "";
  return info.dli_fname;
}

} // namespace psmtest
