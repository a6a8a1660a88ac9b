// The exports of libulma: the provider table, loading a provider's plug-in
// and releasing it again.
#include "ulma/include/ulma.h"
#include "ulma/provider_table.h"
#include "ulma/trace.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

struct library_closer {
  void operator()(void *library) const { dlclose(library); }
};
using library_ptr = std::unique_ptr<void, library_closer>;

uint32_t interface_version(int major, int minor)
{
  return (static_cast<uint32_t>(major) << 16) | (static_cast<uint32_t>(minor) & 0xFFFFu);
}

const char *loader_error()
{
  const char *error = dlerror();
  return error != nullptr ? error : "";
}

// The folder that holds this library, as an absolute path with its final
// "/"; empty when unknown. The dynamic loader names a library opened by a
// relative path relative to the working directory of that moment, so the
// name is made absolute while this library is being loaded, before its
// caller can change directory. The loader gives the name the library was
// reached by: a symbolic link (as packagers link libraries into a system
// folder) is followed to the file itself, beside which the plug-ins are.
std::string find_own_folder()
{
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&interface_version), &info) == 0 ||
      info.dli_fname == nullptr || strchr(info.dli_fname, '/') == nullptr)
    return "";
  std::error_code error;
  fs::path file = fs::absolute(info.dli_fname, error);
  if (error)
    return "";
  file = fs::weakly_canonical(file, error);
  if (error)
    return "";
  return file.parent_path().string() + "/";
}

const std::string own_folder = find_own_folder();

// Opens a plug-in as the configuration line names it. A bare file name that
// the loader's search does not find is looked for beside this library, where
// the plug-ins are installed: the line works without a search path set.
// On failure, *error holds the loader's text for the file beside this
// library when there is one (it names what kept that file from loading),
// else for the name as written.
library_ptr open_plugin(const char *path, std::string *error)
{
  library_ptr library(dlopen(path, RTLD_NOW | RTLD_LOCAL));
  if (library)
    return library;
  *error = loader_error();
  if (strchr(path, '/') != nullptr || own_folder.empty())
    return nullptr;
  std::string beside = own_folder + path;
  std::error_code ignored;
  if (!fs::exists(beside, ignored))
    return nullptr;
  library.reset(dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library)
    *error = loader_error();
  return library;
}

// Opens the entry's plug-in and lets it create a provider handle in *out.
int init_provider_lib(const provider_entry *entry, ulma_provider **out)
{
  if (entry == nullptr)
    return ULMA_ERR_INVALID_PARAM;
  if (out == nullptr)
    return ULMA_ERR_INVALID_HANDLE;

  std::string open_error;
  library_ptr library = open_plugin(entry->path, &open_error);
  if (!library) {
    trace_err("%s: fail to load library %s, err=%s.\n", "init_provider_lib", entry->path,
              open_error.c_str());
    return ULMA_ERR_NO_PROVIDER;
  }
  auto init = reinterpret_cast<ulmap_init_fn>(dlsym(library.get(), "ulmap_init"));
  if (init == nullptr) {
    trace_err("%s: fail to load function ulmap_init, err=%s.\n", "init_provider_lib",
              loader_error());
    return ULMA_ERR_NO_PROVIDER;
  }
  ulma_provider *handle = nullptr;
  int result = init(entry->name, entry->args, interface_version(entry->major, entry->minor), &handle);
  // A success without a handle, or with a handle that has no descriptor,
  // gives nothing to work through or to release: a failed init.
  if (result == 0 && (handle == nullptr || handle->desc == nullptr))
    result = ULMA_ERR_NO_PROVIDER;
  if (result != 0) {
    trace_err("%s: fail to initialize provider %s, ret=%d\n", "init_provider_lib", entry->name,
              result);
    return result;
  }
  handle->desc->library = library.release();
  *out = handle;
  trace_out("%s: using provider: %s, version %d.%d\n", "init_provider_lib", entry->name,
            entry->major, entry->minor);
  return 0;
}

} // namespace

int ulma_get_api_version(int *version)
{
  if (version == nullptr)
    return ULMA_ERR_INVALID_HANDLE;
  *version = ULMA_API_VERSION;
  return 0;
}

int ulma_get_providers_num(int *count)
{
  init_provider_list();
  if (count == nullptr)
    return ULMA_ERR_INVALID_HANDLE;
  *count = num_providers;
  return 0;
}

int ulma_get_providers_list(int count, ulma_provider_info *out)
{
  init_provider_list();
  if (out == nullptr || count <= 0) {
    trace_err("%s: Invalid parameters passed\n", "ulma_get_providers_list");
    return ULMA_ERR_INVALID_PARAM;
  }
  int n = std::min(count, num_providers);
  for (int i = 0; i < n; ++i) {
    const provider_entry &entry = provider_list[i];
    out[i].major = entry.major;
    out[i].minor = entry.minor;
    // The entry's name has at most 31 characters: the public field gets them
    // and zeros up to its 32 bytes, so it is always terminated.
    memset(out[i].name, 0, sizeof out[i].name);
    memcpy(out[i].name, entry.name, strnlen(entry.name, sizeof out[i].name - 1));
  }
  return 0;
}

char **ulma_provider_list(void)
{
  init_provider_list();
  return provider_name_list;
}

int ulma_provider_init(const char *name, const void * /*reserved*/, ulma_provider **out)
{
  init_provider_list();
  trace_out("%s: user specified provider name: %s\n", "ulma_provider_init",
            name != nullptr ? name : "");
  bool any_name = name == nullptr || name[0] == '\0';
  for (int i = 0; i < num_providers; ++i) {
    if (!any_name && strcmp(name, provider_list[i].name) != 0)
      continue;
    if (init_provider_lib(&provider_list[i], out) == 0)
      return 0;
  }
  if (out != nullptr)
    *out = nullptr;
  return ULMA_ERR_NO_PROVIDER;
}

int ulma_specific_provider_init(const ulma_provider_info *info, ulma_provider **out)
{
  init_provider_list();
  if (info == nullptr)
    return ULMA_ERR_INVALID_PARAM;
  if (out == nullptr)
    return ULMA_ERR_INVALID_HANDLE;
  if (num_providers == 0)
    return ULMA_ERR_NO_PROVIDER;

  const provider_entry *candidate = nullptr;
  for (int i = 0; i < num_providers; ++i) {
    const provider_entry &entry = provider_list[i];
    if (strncmp(entry.name, info->name, sizeof info->name) == 0 && entry.major == info->major &&
        entry.minor == info->minor)
      candidate = &entry;
  }
  if (candidate == nullptr)
    return ULMA_ERR_NO_PROVIDER;
  int result = init_provider_lib(candidate, out);
  if (result != 0)
    *out = nullptr;
  return result;
}

int ulma_provider_fini(ulma_provider *handle)
{
  trace_out("%s\n", "ulma_provider_fini");
  if (handle == nullptr || handle->desc == nullptr)
    return ULMA_ERR_INVALID_HANDLE;
  void *library = handle->desc->library;
  int result = handle->desc->fini(handle);
  if (result != 0)
    fprintf(stderr, "%s: fail to finialize provider, ret=%d\n", "ulma_provider_fini", result);
  // A plug-in that refused the handle as not its own has not released it,
  // and the handle still points into the library: keep the library loaded.
  if (result == ULMA_ERR_INVALID_HANDLE)
    return result;
  // Any other fini has released the handle: the caller must not release it
  // again, so it sees success whatever the plug-in reported. A handle that
  // a plug-in's own init made, not this library, holds no library.
  if (library != nullptr)
    dlclose(library);
  return 0;
}
