/* The provider handle of a plug-in: made by its ulmap_init, released by its
 * ulmap_fini. Shared by the plug-in families. */
#ifndef ULMA_INCLUDE_PROVIDER_HANDLE_H
#define ULMA_INCLUDE_PROVIDER_HANDLE_H

#include "ulma/include/ulma.h"

#include <stdlib.h>
#include <string.h>

/* A zeroed handle with the family's kind tag, the name and argument text
 * (cut to 31 characters; null: empty) and desc pointing at its own ops, or
 * null when no memory is left. */
static inline ulma_provider *ulma_new_provider_handle(uint64_t kind, const char *name,
                                                      const char *args)
{
  ulma_provider *handle = (ulma_provider *)calloc(1, sizeof(ulma_provider));
  if (handle == NULL)
    return NULL;
  handle->kind = kind;
  if (name != NULL)
    strncpy(handle->name, name, sizeof handle->name - 1);
  if (args != NULL)
    strncpy(handle->args, args, sizeof handle->args - 1);
  handle->desc = &handle->ops;
  return handle;
}

/* Clears and releases a handle of the family's kind: 0, or
 * ULMA_ERR_INVALID_HANDLE, with nothing done, for a handle of another kind. */
static inline int ulma_free_provider_handle(ulma_provider *handle, uint64_t kind)
{
  if (handle->kind != kind)
    return ULMA_ERR_INVALID_HANDLE;
  memset(handle, 0, sizeof *handle);
  free(handle);
  return 0;
}

#endif
