// The MX provider plug-in: its records, its process-wide state and its
// operations, which the descriptor of every handle points at.
#pragma once

#include "ulma/include/ulma.h"

#include <myriexpress.h>

extern "C" {

// An endpoint handed out as ulma_endpoint: base holds the descriptor pointer.
struct ulmap_mx_endpoint {
  ulma_endpoint base;
  mx_endpoint_t mx;
  uint32_t filter;
};

// One connection; the conn value handed out is a pointer to it. Every record
// stays in the process-wide list until the library-wide fini.
struct ulmap_mx_connection {
  mx_endpoint_addr_t addr;
  ulmap_mx_connection *next;
};

extern ulmap_mx_connection *context_list_head;
extern ulmap_mx_connection *context_list_tail;
extern int ulma_mx_timeout; // milliseconds, handed to mx_connect
extern int ulma_debug_flag;

// Writes a trace line on standard output and flushes it, while the trace is on.
void ulma_mx_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Appends a record to the connection list; connects of several threads may
// append at once.
void ulma_mx_append_connection(ulmap_mx_connection *connection);

int ulma_mx_init(void);
int ulma_mx_fini(void);

int ulma_mx_ep_open(ulma_provider *handle, char **options, ulma_endpoint **out);
int ulma_mx_ep_close(ulma_endpoint *ep);
int ulma_mx_ep_get_addr(ulma_endpoint *ep, ulma_addr *addr, uint32_t *len);
int ulma_mx_connect(ulma_endpoint *ep, const ulma_addr *peer, ulma_conn *out);
int ulma_mx_disconnect(ulma_endpoint *ep, ulma_conn conn);
int ulma_mx_isend(ulma_endpoint *ep, const void *buf, uint32_t len, uint64_t tag,
                  ulma_conn dest, void *context, ulma_req *out);
int ulma_mx_irecv(ulma_endpoint *ep, void *buf, uint32_t len, uint64_t tag, uint64_t mask,
                  void *context, ulma_req *out);
int ulma_mx_test(ulma_endpoint *ep, ulma_req req, int *done, void *status);
int ulma_mx_wait(ulma_endpoint *ep, ulma_req req, int *done, void *status);
int ulma_mx_cancel(ulma_endpoint *ep, ulma_req req, int *done);
int ulma_mx_ipeek(ulma_endpoint *ep, int *found, ulma_req *out);
int ulma_mx_iprobe(ulma_endpoint *ep, uint64_t tag, uint64_t mask, int *found,
                   ulma_status *status);
const char *ulma_mx_strerror(void *unused, int code);

} // extern "C"
