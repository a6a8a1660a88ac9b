// A plug-in whose ulmap_init reports success without a usable handle:
// built with NO_DESCRIPTOR it hands over a handle whose descriptor pointer is
// null, otherwise it hands over nothing at all.
#include "ulma/include/ulma.h"

#include <cstdio>

namespace {

ulma_provider handle_without_descriptor{};

} // namespace

int ulmap_init(const char *name, const char *, uint32_t, ulma_provider **out)
{
  printf("ulmap_init(%s)\n", name);
#ifdef NO_DESCRIPTOR
  *out = &handle_without_descriptor;
#else
  (void)out;
  (void)handle_without_descriptor;
#endif
  return 0;
}

int ulmap_fini(ulma_provider *)
{
  printf("ulmap_fini\n");
  return 0;
}
