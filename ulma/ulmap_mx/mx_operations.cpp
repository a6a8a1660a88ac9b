// The operations of the MX provider plug-in, one MX call each.
#include "ulma/ulmap_mx/mx_provider.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// Connection filter of every endpoint and connection of this plug-in: only
// peers built with the same value connect.
constexpr uint32_t connection_filter = 0x554c4d41;
// Returned when calloc fails, before any MX call is made.
constexpr int no_memory = -12;
// Reported back through len by ulma_mx_ep_get_addr whether or not the address was written.
constexpr uint32_t address_length = 16;

ulmap_mx_endpoint *mx_endpoint_of(ulma_endpoint *ep)
{
  // Valid because base is the first member of ulmap_mx_endpoint, so both pointers share one
  // address.
  return reinterpret_cast<ulmap_mx_endpoint *>(ep);
}

unsigned long long as_number(const void *pointer)
{
  // Turns a pointer into a number for the %llx fields of the trace lines.
  return reinterpret_cast<uintptr_t>(pointer);
}

// The board named by the argument text: the number that follows the leading
// white space, or any board (-1) when no digit follows.
uint32_t board_of(const char *args)
{
  while (isspace(static_cast<unsigned char>(*args)))
    ++args;
  if (!isdigit(static_cast<unsigned char>(*args)))
    return MX_ANY_NIC;
  // For "  2" this is board 2; for "" or "eth0" the test above already gave MX_ANY_NIC.
  return static_cast<uint32_t>(strtoul(args, nullptr, 10));
}

void fill_status(const mx_status_t &from, ulma_status *to)
{
  to->context = from.context;
  to->error = from.code;
  to->tag = from.match_info;
  to->msg_length = from.msg_length;
  to->nbytes = from.xfer_length;
}

// A null buffer with a length would post a message without its data: it is
// refused after the warning, and nothing is posted.
bool buffer_is_missing(const char *operation, const void *buf, uint32_t len)
{
  // A null buffer of length 0 is accepted and posted as an empty message.
  if (buf != nullptr || len == 0)
    return false;
  printf("%s: WARNING: buf=NULL while size=%d\n", operation, static_cast<int>(len));
  return true;
}

using completion_call = mx_return_t (*)(mx_endpoint_t, mx_request_t *, mx_status_t *,
                                        uint32_t *);

// test and wait: the call on a copy of the request, then the status.
int complete(const char *operation, completion_call call, ulma_endpoint *ep, ulma_req req,
             int *done, void *status)
{
  // The call works on this local copy through the pointer, so the caller's req value stays as it
  // was.
  auto request = static_cast<mx_request_t>(req);
  mx_status_t mx_status{};
  uint32_t result = 0;
  int code = call(mx_endpoint_of(ep)->mx, &request, &mx_status, &result);
  *done = static_cast<int>(result);
  // While the request is pending, status is left untouched and nothing is traced.
  if (!*done)
    return code;
  // status is untyped because test and wait share the descriptor's signature; a null status skips
  // the copy.
  if (status != nullptr)
    fill_status(mx_status, static_cast<ulma_status *>(status));
  ulma_mx_trace("%s: ret=%d, req=%llx, context=%p, src_tag=%llx, src_size=%d, xfer_size=%d, "
                "err_code=%d\n",
                operation, code, as_number(req), mx_status.context,
                static_cast<unsigned long long>(mx_status.match_info),
                static_cast<int>(mx_status.msg_length), static_cast<int>(mx_status.xfer_length),
                static_cast<int>(mx_status.code));
  return code;
}

// Gives mx_wait the same shape as mx_test, so complete can take either one.
mx_return_t wait_without_limit(mx_endpoint_t endpoint, mx_request_t *request,
                               mx_status_t *status, uint32_t *result)
{
  return mx_wait(endpoint, request, MX_INFINITE, status, result);
}

} // namespace

extern "C" {

int ulma_mx_ep_open(ulma_provider *handle, char ** /*options*/, ulma_endpoint **out)
{
  uint32_t board = board_of(handle->args);
  // calloc zeroes the whole record, including base, before the fields are set.
  auto *ep = static_cast<ulmap_mx_endpoint *>(calloc(1, sizeof(ulmap_mx_endpoint)));
  if (ep == nullptr)
    return no_memory;
  ep->filter = connection_filter;
  ep->base.desc = handle->desc;
  int code = mx_open_endpoint(board, MX_ANY_ENDPOINT, ep->filter, nullptr, 0, &ep->mx);
  // An endpoint without an MX endpoint could be neither used nor closed.
  if (code != MX_SUCCESS)
    free(ep);
  else
    *out = &ep->base;
  // Traced on failure as well, with the board that was asked for.
  ulma_mx_trace("%s: ret=%d, nic=%d\n", "ulma_mx_ep_open", code, static_cast<int>(board));
  return code;
}

int ulma_mx_ep_close(ulma_endpoint *ep)
{
  ulmap_mx_endpoint *endpoint = mx_endpoint_of(ep);
  int code = mx_close_endpoint(endpoint->mx);
  // The record is freed whatever mx_close_endpoint returns, so ep must not be used after this
  // call.
  free(endpoint);
  ulma_mx_trace("%s: ret=%d\n", "ulma_mx_ep_close", code);
  return code;
}

int ulma_mx_ep_get_addr(ulma_endpoint *ep, ulma_addr *addr, uint32_t *len)
{
  // A record too short for the address is an invalid argument, not a success.
  int code = ULMA_ERR_INVALID_PARAM;
  if (*len >= address_length) {
    mx_endpoint_addr_t mx_addr;
    // len is both in and out: 16 or more lets the address be written.
    code = mx_get_endpoint_addr(mx_endpoint_of(ep)->mx, &mx_addr);
    if (code == MX_SUCCESS)
      code = mx_decompose_endpoint_addr(mx_addr, &addr->nid, &addr->epid_lo);
  }
  *len = address_length;
  ulma_mx_trace("%s: ret=%d\n", "ulma_mx_ep_get_addr", code);
  return code;
}

int ulma_mx_connect(ulma_endpoint *ep, const ulma_addr *peer, ulma_conn *out)
{
  auto *connection = static_cast<ulmap_mx_connection *>(calloc(1, sizeof(ulmap_mx_connection)));
  if (connection == nullptr)
    return no_memory;
  // The record joins the list before mx_connect, so it stays there even when the connect fails,
  // and only ulma_mx_fini frees it.
  ulma_mx_append_connection(connection);
  ulmap_mx_endpoint *endpoint = mx_endpoint_of(ep);
  // The time-out is ulma_mx_timeout, set from ULMA_MX_TIMEOUT, and the filter is the endpoint's
  // own.
  int code = mx_connect(endpoint->mx, peer->nid, peer->epid_lo, endpoint->filter,
                        static_cast<uint32_t>(ulma_mx_timeout), &connection->addr);
  *out = connection;
  ulma_mx_trace("%s: ret=%d, nic=%llx, ep_id=%x\n", "ulma_mx_connect", code,
                static_cast<unsigned long long>(peer->nid), peer->epid_lo);
  return code;
}

int ulma_mx_disconnect(ulma_endpoint * /*ep*/, ulma_conn /*conn*/)
{
  // Does nothing but trace: the connection record stays in the list until the library-wide fini.
  ulma_mx_trace("%s\n", "ulma_mx_disconnect");
  return 0;
}

int ulma_mx_isend(ulma_endpoint *ep, const void *buf, uint32_t len, uint64_t tag,
                  ulma_conn dest, void *context, ulma_req *out)
{
  const char *operation = "ulma_mx_isend";
  int code = ULMA_ERR_INVALID_PARAM;
  // Stays null when nothing is posted, so the trace then shows a request of 0.
  mx_request_t request = nullptr;
  if (!buffer_is_missing(operation, buf, len)) {
    // One segment; const_cast because mx_segment_t holds a non-const pointer.
    mx_segment_t segment{const_cast<void *>(buf), len};
    auto *connection = static_cast<ulmap_mx_connection *>(dest);
    // connection->addr is the address that ulma_mx_connect stored in the record.
    code = mx_isend(mx_endpoint_of(ep)->mx, &segment, 1, connection->addr, tag, context,
                    &request);
    // *out is written only on success.
    if (code == MX_SUCCESS)
      *out = request;
  }
  ulma_mx_trace("%s: ret=%d, tag=%llx, size=%d, context=%llx, req=%llx\n", operation, code,
                static_cast<unsigned long long>(tag), static_cast<int>(len), as_number(context),
                as_number(request));
  return code;
}

int ulma_mx_irecv(ulma_endpoint *ep, void *buf, uint32_t len, uint64_t tag, uint64_t mask,
                  void *context, ulma_req *out)
{
  const char *operation = "ulma_mx_irecv";
  int code = ULMA_ERR_INVALID_PARAM;
  mx_request_t request = nullptr;
  if (!buffer_is_missing(operation, buf, len)) {
    mx_segment_t segment{buf, len};
    // The receive names no source: any peer's message that matches tag under mask fills it.
    code = mx_irecv(mx_endpoint_of(ep)->mx, &segment, 1, tag, mask, context, &request);
    if (code == MX_SUCCESS)
      *out = request;
  }
  ulma_mx_trace("%s: ret=%d, tag=%llx, mask=%llx, size=%d, context=%llx, req=%llx\n", operation,
                code, static_cast<unsigned long long>(tag), static_cast<unsigned long long>(mask),
                static_cast<int>(len), as_number(context), as_number(request));
  return code;
}

int ulma_mx_test(ulma_endpoint *ep, ulma_req req, int *done, void *status)
{
  return complete("ulma_mx_test", mx_test, ep, req, done, status);
}

int ulma_mx_wait(ulma_endpoint *ep, ulma_req req, int *done, void *status)
{
  return complete("ulma_mx_wait", wait_without_limit, ep, req, done, status);
}

int ulma_mx_cancel(ulma_endpoint *ep, ulma_req req, int *done)
{
  auto request = static_cast<mx_request_t>(req);
  uint32_t result = 0;
  // *done takes the flag MX returns, which the trace labels succ.
  int code = mx_cancel(mx_endpoint_of(ep)->mx, &request, &result);
  *done = static_cast<int>(result);
  ulma_mx_trace("%s: ret=%d, req=%llx, succ=%d\n", "ulma_mx_cancel", code, as_number(req),
                *done);
  return code;
}

int ulma_mx_ipeek(ulma_endpoint *ep, int *found, ulma_req *out)
{
  mx_request_t request = nullptr;
  uint32_t result = 0;
  int code = mx_ipeek(mx_endpoint_of(ep)->mx, &request, &result);
  *found = static_cast<int>(result);
  // With no completed request, out is left as it was and nothing is traced.
  if (!*found)
    return code;
  *out = request;
  ulma_mx_trace("%s: ret=%d, req=%llx, ready=%d\n", "ulma_mx_ipeek", code, as_number(request),
                *found);
  return code;
}

int ulma_mx_iprobe(ulma_endpoint *ep, uint64_t tag, uint64_t mask, int *found,
                   ulma_status *status)
{
  mx_status_t mx_status{};
  uint32_t result = 0;
  int code = mx_iprobe(mx_endpoint_of(ep)->mx, tag, mask, &mx_status, &result);
  *found = static_cast<int>(result);
  if (!*found)
    return code;
  // The probe only looks at a matching message; status is copied only when one is found and a
  // record was given.
  if (status != nullptr)
    fill_status(mx_status, status);
  ulma_mx_trace("%s: ret=%d, tag=%llx, mask=%llx, src_tag=%llx, src_size=%d, xfer_size=%d, "
                "err_code=%d\n",
                "ulma_mx_iprobe", code, static_cast<unsigned long long>(tag),
                static_cast<unsigned long long>(mask),
                static_cast<unsigned long long>(mx_status.match_info),
                static_cast<int>(mx_status.msg_length), static_cast<int>(mx_status.xfer_length),
                static_cast<int>(mx_status.code));
  return code;
}

const char *ulma_mx_strerror(void * /*unused*/, int code)
{
  // The first argument is ignored; the code is handed straight to MX.
  return mx_strerror(static_cast<mx_return_t>(code));
}

} // extern "C"
