/* Stand-in for the Myrinet Express messaging library (libmyriexpress), for
 * machines without the hardware. Everything happens inside the calling
 * process: a few boards, endpoints with ids and a connection filter, and
 * one-segment messages matched by match information and a mask. Only what
 * the MX provider plug-in calls is here; the codes, texts and layouts are
 * this stand-in's own. Usable from C and C++. */
#ifndef TESTBED_MX_MYRIEXPRESS_H
#define TESTBED_MX_MYRIEXPRESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MX_EXPORT __attribute__((visibility("default")))

/* Result of every call. */
typedef enum {
  MX_SUCCESS = 0,
  MX_NOT_INITIALIZED = 1, /* no mx__init_api yet, or after mx_finalize */
  MX_BAD_VERSION = 2,     /* interface version not served */
  MX_BAD_BOARD = 3,       /* no board of that number */
  MX_NO_ENDPOINT = 4,     /* no free endpoint, or the id asked for is taken */
  MX_BAD_ENDPOINT = 5,    /* not an open endpoint */
  MX_BAD_PARAMS = 6,      /* parameter list not supported */
  MX_NO_PEER = 7,         /* no endpoint at that nic id and endpoint id */
  MX_BAD_FILTER = 8,      /* the peer endpoint uses another filter */
  MX_BAD_ADDRESS = 9,     /* not an address made by this library */
  MX_BAD_SEGMENTS = 10,   /* not exactly one segment, or a null one with a length */
  MX_BAD_REQUEST = 11,    /* not a live request of that endpoint */
  MX_CANNOT_COMPLETE = 12 /* a wait for what nothing in the process can complete */
} mx_return_t;

/* Completion code of one operation, in its status. */
typedef enum {
  MX_STATUS_SUCCESS = 0,
  MX_STATUS_TRUNCATED = 101, /* the message was longer than the receive buffer */
  MX_STATUS_PEER_GONE = 102  /* the destination endpoint was closed */
} mx_status_code_t;

#define MX_ANY_NIC 0xFFFFFFFFu      /* board number: the first board */
#define MX_ANY_ENDPOINT 0xFFFFFFFFu /* endpoint id: the lowest free one */
#define MX_INFINITE 0u              /* time-out of mx_wait: no limit */
#define MX_MATCH_MASK_NONE (~(uint64_t)0)

typedef struct mx_endpoint *mx_endpoint_t;
typedef struct mx_request *mx_request_t;
typedef struct mx_param mx_param_t; /* no parameters are served */

/* Address of an endpoint, as a 16-byte value. */
typedef struct {
  uint64_t words[2];
} mx_endpoint_addr_t;

typedef struct {
  void *segment_ptr;
  uint32_t segment_length;
} mx_segment_t;

typedef struct {
  mx_status_code_t code;
  mx_endpoint_addr_t source; /* the sender's endpoint */
  uint64_t match_info;       /* of the message matched */
  uint32_t msg_length;       /* length of the message as sent */
  uint32_t xfer_length;      /* bytes transferred (0 for a probe) */
  void *context;             /* of the request (null for a probe) */
} mx_status_t;

/* An error handler gets the failing call's name and its code, and returns
 * the code to hand to the caller (or ends the process). */
typedef mx_return_t (*mx_error_handler_t)(const char *call, mx_return_t code);

/* The handler that makes every call return its errors as codes. Until it is
 * set, an error ends the process with a message on standard error. */
MX_EXPORT extern const mx_error_handler_t MX_ERRORS_RETURN;

/* Sets the handler and returns the previous one. */
MX_EXPORT mx_error_handler_t mx_set_error_handler(mx_error_handler_t handler);

/* Starts the library for interface version 0x301; a repeated call succeeds. */
MX_EXPORT mx_return_t mx__init_api(int api_version);
/* Ends the library: closes every endpoint, drops every request and message,
 * and puts the default error handler back. */
MX_EXPORT mx_return_t mx_finalize(void);

MX_EXPORT mx_return_t mx_open_endpoint(uint32_t board_number, uint32_t endpoint_id,
                                       uint32_t filter, mx_param_t *params,
                                       uint32_t params_count, mx_endpoint_t *endpoint);
/* Drops the endpoint's requests and queued messages. */
MX_EXPORT mx_return_t mx_close_endpoint(mx_endpoint_t endpoint);
MX_EXPORT mx_return_t mx_get_endpoint_addr(mx_endpoint_t endpoint, mx_endpoint_addr_t *addr);
MX_EXPORT mx_return_t mx_decompose_endpoint_addr(mx_endpoint_addr_t addr, uint64_t *nic_id,
                                                 uint32_t *endpoint_id);
/* Finds the endpoint at nic_id and endpoint_id, which must use the same
 * filter; timeout_ms is how long a real network would be searched. */
MX_EXPORT mx_return_t mx_connect(mx_endpoint_t endpoint, uint64_t nic_id, uint32_t endpoint_id,
                                 uint32_t filter, uint32_t timeout_ms, mx_endpoint_addr_t *addr);

/* A send completes at once: the message goes to the first matching receive
 * posted at the destination, or is queued there as unexpected. */
MX_EXPORT mx_return_t mx_isend(mx_endpoint_t endpoint, mx_segment_t *segments,
                               uint32_t segments_count, mx_endpoint_addr_t dest,
                               uint64_t match_info, void *context, mx_request_t *request);
/* A receive takes the oldest unexpected message whose match information
 * equals match_info under match_mask, or waits for one. */
MX_EXPORT mx_return_t mx_irecv(mx_endpoint_t endpoint, mx_segment_t *segments,
                               uint32_t segments_count, uint64_t match_info,
                               uint64_t match_mask, void *context, mx_request_t *request);

/* result 1: the request completed; its status is written and the request
 * released (*request becomes null). result 0: still pending. */
MX_EXPORT mx_return_t mx_test(mx_endpoint_t endpoint, mx_request_t *request, mx_status_t *status,
                              uint32_t *result);
/* As mx_test; a request that is still pending cannot complete while the
 * caller waits, so the wait ends at once with MX_CANNOT_COMPLETE. */
MX_EXPORT mx_return_t mx_wait(mx_endpoint_t endpoint, mx_request_t *request, uint32_t timeout_ms,
                              mx_status_t *status, uint32_t *result);
/* result 1: a pending receive was cancelled and released; 0: the request had
 * completed already and stays for mx_test. */
MX_EXPORT mx_return_t mx_cancel(mx_endpoint_t endpoint, mx_request_t *request, uint32_t *result);
/* result 1: *request is the oldest completed request not yet tested. */
MX_EXPORT mx_return_t mx_ipeek(mx_endpoint_t endpoint, mx_request_t *request, uint32_t *result);
/* result 1: an unexpected message matches; it stays queued. */
MX_EXPORT mx_return_t mx_iprobe(mx_endpoint_t endpoint, uint64_t match_info, uint64_t match_mask,
                                mx_status_t *status, uint32_t *result);
MX_EXPORT const char *mx_strerror(mx_return_t code);

#ifdef __cplusplus
}
#endif

#endif
