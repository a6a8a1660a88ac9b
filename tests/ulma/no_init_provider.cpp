// A library that looks like a plug-in but lacks ulmap_init.
#include "ulma/include/ulma.h"

int ulmap_fini(ulma_provider *)
{
  return 0;
}
