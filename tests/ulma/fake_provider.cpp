// A provider plug-in for the loader's tests: it keeps the plug-in contract
// (handle, kind tag, name and argument copies, descriptor slots 0, 4 and 5)
// without any messaging library behind it. Built in several variants:
//   FAKE_KIND        the family's kind tag
//   FAKE_MAX_MINOR   the highest interface minor version accepted
//   FAKE_FINI_RESULT what the library-wide fini reports after the release
#include "ulma/include/ulma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int ulmap_init(const char *name, const char *args, uint32_t version, ulma_provider **out)
{
  printf("ulmap_init(%s, \"%s\", 0x%x)\n", name, args, version);
  if ((version >> 16) != 1 || (version & 0xFFFFu) > FAKE_MAX_MINOR)
    return ULMA_ERR_NOT_SUPPORTED;
  auto *handle = static_cast<ulma_provider *>(calloc(1, sizeof(ulma_provider)));
  if (handle == nullptr)
    return 4;
  handle->kind = FAKE_KIND;
  strncpy(handle->name, name, sizeof handle->name - 1);
  strncpy(handle->args, args, sizeof handle->args - 1);
  handle->desc = &handle->ops;
  handle->ops.name = handle->name;
  handle->ops.init = ulmap_init;
  handle->ops.fini = ulmap_fini;
  *out = handle;
  return 0;
}

int ulmap_fini(ulma_provider *handle)
{
  if (handle->kind != FAKE_KIND)
    return ULMA_ERR_INVALID_HANDLE;
  memset(handle, 0, sizeof *handle);
  free(handle);
  return FAKE_FINI_RESULT;
}
