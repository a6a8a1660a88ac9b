/* Tag-matching provider layer: the interface between an MPI library, the
 * loader libulma and the provider plug-ins it loads.
 *
 * Every record here crosses a shared-library boundary, so its size and the
 * offsets of its fields are fixed (Linux x86-64) and checked at compile time.
 * Usable from C and C++. */
#ifndef ULMA_INCLUDE_ULMA_H
#define ULMA_INCLUDE_ULMA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define ULMA_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ULMA_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* The entry points of libulma and of a plug-in stay visible when the rest
 * of the library is built with hidden visibility. */
#define ULMA_EXPORT __attribute__((visibility("default")))

/* Status codes of the loader; any other non-zero value is a plug-in's own. */
#define ULMA_ERR_INVALID_HANDLE 0x8001 /* null handle or result pointer */
#define ULMA_ERR_NOT_SUPPORTED 0x8002  /* plug-in refuses the interface version */
#define ULMA_ERR_NO_PROVIDER 0x8003    /* no provider matched or could be loaded */
#define ULMA_ERR_INVALID_PARAM 0x8004  /* invalid argument */

/* Interface version: major in the upper 16 bits, minor in the lower 16. */
#define ULMA_API_VERSION 0x10003

typedef struct ulma_provider ulma_provider;
typedef struct ulma_provider_desc ulma_provider_desc;

/* An endpoint is owned by its plug-in; callers may only rely on its first
 * word, the descriptor pointer copied from the handle at ep_open. */
typedef struct ulma_endpoint {
  ulma_provider_desc *desc;
} ulma_endpoint;

/* Pointer-sized connection and request values, meaningful to the plug-in. */
typedef void *ulma_conn;
typedef void *ulma_req;

/* Endpoint address: node id (MX: nic id) and the two halves of the endpoint
 * id (MX: endpoint id in the lower half, upper half not written). */
typedef struct ulma_addr {
  uint64_t nid;
  uint32_t epid_lo;
  uint32_t epid_hi;
} ulma_addr;

typedef struct ulma_tag96 {
  uint32_t tag0;
  uint32_t tag1;
  uint32_t tag2;
} ulma_tag96;

typedef struct ulma_status {
  void *context;
  int32_t error;
  uint32_t reserved;
  uint64_t tag;
  uint32_t msg_length;
  uint32_t nbytes;
} ulma_status;

typedef struct ulma_status2 {
  void *context;
  int32_t error;
  uint32_t reserved;
  ulma_tag96 tag;
  uint32_t reserved2;
  uint32_t msg_length;
  uint32_t nbytes;
} ulma_status2;

/* Public record of one configured provider. */
typedef struct ulma_provider_info {
  char name[32];
  int32_t major;
  int32_t minor;
} ulma_provider_info;

typedef int (*ulmap_init_fn)(const char *name, const char *args, uint32_t version,
                             ulma_provider **out);
typedef int (*ulmap_fini_fn)(ulma_provider *handle);

/* The operations descriptor: 25 slots in this order. Slots 19 and up are set
 * only for the minor versions that bring them (send 1, connect_all 2, the
 * 96-bit-tag forms 3); a caller must not use a slot its version lacks.
 * test and wait write ulma_status2 (PSM2) or ulma_status (PSM, MX). */
struct ulma_provider_desc {
  char *name;                 /* 0: the handle's name field */
  void *reserved1;            /* 1 */
  void *reserved2;            /* 2 */
  void *library;              /* 3: dynamic-library handle, set by the loader */
  ulmap_init_fn init;         /* 4 */
  ulmap_fini_fn fini;         /* 5 */
  int (*ep_open)(ulma_provider *handle, char **options, ulma_endpoint **out);
  int (*ep_close)(ulma_endpoint *ep);
  int (*ep_get_addr)(ulma_endpoint *ep, ulma_addr *addr, uint32_t *len);
  int (*connect)(ulma_endpoint *ep, const ulma_addr *peer, ulma_conn *out);
  int (*disconnect)(ulma_endpoint *ep, ulma_conn conn);
  int (*isend)(ulma_endpoint *ep, const void *buf, uint32_t len, uint64_t tag,
               ulma_conn dest, void *context, ulma_req *out);
  int (*irecv)(ulma_endpoint *ep, void *buf, uint32_t len, uint64_t tag, uint64_t mask,
               void *context, ulma_req *out);
  int (*test)(ulma_endpoint *ep, ulma_req req, int *done, void *status);
  int (*wait)(ulma_endpoint *ep, ulma_req req, int *done, void *status);
  int (*cancel)(ulma_endpoint *ep, ulma_req req, int *done);
  int (*ipeek)(ulma_endpoint *ep, int *found, ulma_req *out);
  int (*iprobe)(ulma_endpoint *ep, uint64_t tag, uint64_t mask, int *found,
                ulma_status *status);
  const char *(*strerror)(void *unused, int code);
  int (*send)(ulma_endpoint *ep, const void *buf, uint32_t len, uint64_t tag,
              ulma_conn dest);
  int (*connect_all)(ulma_endpoint *ep, const ulma_addr **peers, ulma_conn *out, int n);
  int (*isend2)(ulma_endpoint *ep, const void *buf, uint32_t len, const ulma_tag96 *tag,
                ulma_conn dest, void *context, ulma_req *out);
  int (*send2)(ulma_endpoint *ep, const void *buf, uint32_t len, const ulma_tag96 *tag,
               ulma_conn dest);
  int (*irecv2)(ulma_endpoint *ep, void *buf, uint32_t len, const ulma_tag96 *tag,
                const ulma_tag96 *mask, ulma_conn src, void *context, ulma_req *out);
  int (*iprobe2)(ulma_endpoint *ep, ulma_conn src, const ulma_tag96 *tag,
                 const ulma_tag96 *mask, int *found, ulma_status2 *status);
};

/* The provider handle, allocated by ulmap_init and released by ulmap_fini.
 * desc always points at ops, the handle's own descriptor. */
struct ulma_provider {
  ulma_provider_desc *desc;
  ulma_provider_desc ops;
  uint64_t kind; /* one fixed value per plug-in family */
  char name[32];
  char args[32];
};

ULMA_STATIC_ASSERT(sizeof(void *) == 8, "the layer's records are laid out for 64-bit pointers");
ULMA_STATIC_ASSERT(sizeof(ulma_provider_desc) == 200, "descriptor: 25 slots of 8 bytes");
ULMA_STATIC_ASSERT(offsetof(ulma_provider_desc, library) == 3 * 8, "library in slot 3");
ULMA_STATIC_ASSERT(offsetof(ulma_provider_desc, fini) == 5 * 8, "fini in slot 5");
ULMA_STATIC_ASSERT(offsetof(ulma_provider_desc, strerror) == 18 * 8, "strerror in slot 18");
ULMA_STATIC_ASSERT(offsetof(ulma_provider_desc, iprobe2) == 24 * 8, "iprobe2 in slot 24");
ULMA_STATIC_ASSERT(sizeof(ulma_provider) == 280, "provider handle is 280 bytes");
ULMA_STATIC_ASSERT(offsetof(ulma_provider, desc) == 0, "descriptor pointer at 0");
ULMA_STATIC_ASSERT(offsetof(ulma_provider, ops) == 8, "descriptor at 8");
ULMA_STATIC_ASSERT(offsetof(ulma_provider, kind) == 208, "kind tag at 208");
ULMA_STATIC_ASSERT(offsetof(ulma_provider, name) == 216, "name at 216");
ULMA_STATIC_ASSERT(offsetof(ulma_provider, args) == 248, "args at 248");
ULMA_STATIC_ASSERT(offsetof(ulma_endpoint, desc) == 0, "endpoint starts with the descriptor pointer");
ULMA_STATIC_ASSERT(sizeof(ulma_addr) == 16, "address is 16 bytes");
ULMA_STATIC_ASSERT(offsetof(ulma_addr, epid_lo) == 8 && offsetof(ulma_addr, epid_hi) == 12,
                   "address halves at 8 and 12");
ULMA_STATIC_ASSERT(sizeof(ulma_tag96) == 12, "96-bit tag");
ULMA_STATIC_ASSERT(sizeof(ulma_status) == 32, "status is 32 bytes");
ULMA_STATIC_ASSERT(offsetof(ulma_status, error) == 8 && offsetof(ulma_status, tag) == 16 &&
                       offsetof(ulma_status, msg_length) == 24 &&
                       offsetof(ulma_status, nbytes) == 28,
                   "status field offsets");
ULMA_STATIC_ASSERT(sizeof(ulma_status2) == 40, "status2 is 40 bytes");
ULMA_STATIC_ASSERT(offsetof(ulma_status2, error) == 8 && offsetof(ulma_status2, tag) == 16 &&
                       offsetof(ulma_status2, msg_length) == 32 &&
                       offsetof(ulma_status2, nbytes) == 36,
                   "status2 field offsets");
ULMA_STATIC_ASSERT(sizeof(ulma_provider_info) == 40 &&
                       offsetof(ulma_provider_info, major) == 32 &&
                       offsetof(ulma_provider_info, minor) == 36,
                   "provider info is 40 bytes");

/* Plug-in entry points (exported by every provider plug-in). */
ULMA_EXPORT int ulmap_init(const char *name, const char *args, uint32_t version,
                           ulma_provider **out);
ULMA_EXPORT int ulmap_fini(ulma_provider *handle);

/* libulma exports. */
ULMA_EXPORT int ulma_get_api_version(int *version);
ULMA_EXPORT int ulma_get_providers_num(int *count);
ULMA_EXPORT int ulma_get_providers_list(int count, ulma_provider_info *out);
ULMA_EXPORT char **ulma_provider_list(void);
/* The second argument is reserved and never read. */
ULMA_EXPORT int ulma_provider_init(const char *name, const void *reserved, ulma_provider **out);
ULMA_EXPORT int ulma_specific_provider_init(const ulma_provider_info *info, ulma_provider **out);
ULMA_EXPORT int ulma_provider_fini(ulma_provider *handle);

#ifdef __cplusplus
}
#endif

#endif
