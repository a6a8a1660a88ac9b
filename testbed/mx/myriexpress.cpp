// The libmyriexpress stand-in: boards, endpoints, connections and matched
// one-segment messages, all inside the calling process.
#include "myriexpress.h"
#include "mx_testing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// mx__init_api accepts only this interface version; any other is recorded and then fails with
// MX_BAD_VERSION.
constexpr int api_version_served = 0x301;
// Boards are numbered 0 to 3 and each holds endpoint ids 0 to 7; mx_open_endpoint refuses anything
// outside these.
constexpr uint32_t board_count = 4;
constexpr uint32_t endpoints_per_board = 8;
// A board's nic id is first_nic_id plus its number, as find_endpoint, address_of and
// mx_testing_nic_id each compute it.
constexpr uint64_t first_nic_id = 0x0060dd7f1200ull;
// Upper half of an address's second word: marks addresses made here.
constexpr uint64_t address_mark = 0x6d786164ull << 32;

// A sent message waiting in a destination's unexpected queue; source is the sender's address and
// data is a copy of the one segment.
struct Message {
  mx_endpoint_addr_t source;
  uint64_t match_info;
  std::vector<char> data;
};

// One live request, send or receive, kept in Library::requests until it is tested, waited,
// cancelled or its endpoint closes. status is filled as the request progresses and handed out
// whole when it finishes.
struct Request {
  mx_endpoint *endpoint;
  bool completed = false;
  mx_status_t status{};
  // Receives only, while pending.
  mx_segment_t segment{};
  uint64_t match_info = 0;
  uint64_t match_mask = 0;
};

} // namespace

// A handle in posted is a receive with no message yet; completed holds both sends and receives
// until mx_test or mx_wait releases them.
struct mx_endpoint {
  uint32_t board;
  uint32_t id;
  uint32_t filter;
  std::deque<mx_request_t> posted;    // pending receives, in post order
  std::deque<Message> unexpected;     // in arrival order
  std::deque<mx_request_t> completed; // not yet tested, in completion order
};

namespace {

// The default handler: it prints the call and the error text and aborts, so until
// mx_set_error_handler replaces it any failure ends the process.
mx_return_t fatal_handler(const char *call, mx_return_t code)
{
  fprintf(stderr, "myriexpress: %s: %s\n", call, mx_strerror(code));
  abort();
}

// Installed through MX_ERRORS_RETURN: every failure then reaches the caller as its code.
mx_return_t returning_handler(const char * /*call*/, mx_return_t code)
{
  return code;
}

// mx_finalize discards this state by assigning a fresh Library, which also restores the fatal
// handler and clears initialized. Request handles are drawn from last_request.
struct Library {
  bool initialized = false;
  mx_error_handler_t handler = fatal_handler;
  std::vector<std::unique_ptr<mx_endpoint>> endpoints;
  std::map<mx_request_t, Request> requests;
  uintptr_t last_request = 0;
};

// Kept apart from Library so that mx_finalize leaves counters, injected failures and recorded
// values alone; only mx_testing_reset clears them.
struct Testing {
  std::map<std::string, unsigned> calls;
  std::map<std::string, mx_return_t> failures;
  uint32_t open_board = 0;
  uint32_t open_filter = 0;
  uint32_t connect_filter = 0;
  uint32_t connect_timeout = 0;
  uint32_t wait_timeout = 0;
  int api_version = 0;
  std::string trail; // one line per call, in order
};

Library library;
Testing testing;

mx_return_t fail(const char *call, mx_return_t code)
{
  // Every failing path goes through the current handler; with the fatal handler this call does not
  // return.
  return library.handler(call, code);
}

// Counts the call and hands out a failure injected into it (else success).
mx_return_t enter(const char *call)
{
  // The call is counted and traced before the failure lookup, so failed calls also appear in the
  // counters and the trail.
  ++testing.calls[call];
  testing.trail += std::string(call) + "\n";
  auto failure = testing.failures.find(call);
  if (failure == testing.failures.end())
    return MX_SUCCESS;
  // An injected failure is used once: it is erased here, so the following call of the same
  // function runs normally.
  mx_return_t code = failure->second;
  testing.failures.erase(failure);
  return code;
}

// enter(), for a call that needs the library started.
mx_return_t enter_initialized(const char *call)
{
  // An injected failure takes precedence over the initialization check.
  if (mx_return_t code = enter(call))
    return code;
  return library.initialized ? MX_SUCCESS : MX_NOT_INITIALIZED;
}

bool is_open(mx_endpoint_t endpoint)
{
  return std::any_of(library.endpoints.begin(), library.endpoints.end(),
                     [endpoint](const auto &open) { return open.get() == endpoint; });
}

// enter_initialized() for a call on an endpoint, which must be open.
mx_return_t enter_endpoint(const char *call, mx_endpoint_t endpoint)
{
  if (mx_return_t code = enter_initialized(call))
    return code;
  // Open means present in library.endpoints; the pointer of a closed endpoint no longer matches
  // any entry.
  return is_open(endpoint) ? MX_SUCCESS : MX_BAD_ENDPOINT;
}

mx_endpoint_t find_endpoint(uint64_t nic_id, uint32_t id)
{
  for (const auto &endpoint : library.endpoints)
    if (first_nic_id + endpoint->board == nic_id && endpoint->id == id)
      return endpoint.get();
  return nullptr;
}

mx_endpoint_addr_t address_of(const mx_endpoint &endpoint)
{
  // The first word is the nic id; the second puts address_mark in the upper 32 bits and the
  // endpoint id in the lower 32.
  return {{first_nic_id + endpoint.board, address_mark | endpoint.id}};
}

bool is_address(const mx_endpoint_addr_t &addr)
{
  // Only the upper half is checked; users read the lower half as the endpoint id.
  return (addr.words[1] & ~0xFFFFFFFFull) == address_mark;
}

// enter_endpoint() for a send or a receive of exactly one segment.
mx_return_t enter_transfer(const char *call, mx_endpoint_t endpoint, const mx_segment_t *segments,
                           uint32_t count)
{
  if (mx_return_t code = enter_endpoint(call, endpoint))
    return code;
  // Exactly one segment is allowed, and a null pointer only for a zero-length segment.
  bool one_segment = segments != nullptr && count == 1 &&
                     (segments->segment_ptr != nullptr || segments->segment_length == 0);
  return one_segment ? MX_SUCCESS : MX_BAD_SEGMENTS;
}

mx_request_t new_request(mx_endpoint_t endpoint, void *context)
{
  // Handles are counter values cast to pointers, not addresses; the pre-increment makes the first
  // one 1, so a fresh handle is never null.
  auto handle = reinterpret_cast<mx_request_t>(++library.last_request);
  Request &request = library.requests[handle];
  request.endpoint = endpoint;
  request.status.context = context;
  return handle;
}

void complete(mx_request_t handle)
{
  Request &request = library.requests.at(handle);
  request.completed = true;
  // Completion also queues the handle on its endpoint, where mx_ipeek finds it in completion
  // order.
  request.endpoint->completed.push_back(handle);
}

bool matches(uint64_t match_info, uint64_t wanted, uint64_t mask)
{
  // Only bits set in mask must agree: with mask 0xFF00, info 0x12AB matches wanted 0x1200.
  return (match_info & mask) == (wanted & mask);
}

// Copies the message into a receive and completes it.
void deliver(mx_request_t handle, const Message &message)
{
  Request &request = library.requests.at(handle);
  uint32_t length = static_cast<uint32_t>(message.data.size());
  // Longer messages are cut to the receive buffer: 100 bytes into a 64-byte segment copy 64, with
  // MX_STATUS_TRUNCATED, msg_length 100 and xfer_length 64.
  uint32_t copied = std::min(length, request.segment.segment_length);
  if (copied > 0)
    memcpy(request.segment.segment_ptr, message.data.data(), copied);
  request.status.code = copied < length ? MX_STATUS_TRUNCATED : MX_STATUS_SUCCESS;
  request.status.source = message.source;
  request.status.match_info = message.match_info;
  request.status.msg_length = length;
  request.status.xfer_length = copied;
  complete(handle);
}

void arrive(mx_endpoint &destination, Message message)
{
  // The first matching posted receive, in post order, takes the message; if none matches, the
  // message waits in unexpected, in arrival order, for a later mx_irecv.
  for (auto posted = destination.posted.begin(); posted != destination.posted.end(); ++posted) {
    const Request &request = library.requests.at(*posted);
    if (!matches(message.match_info, request.match_info, request.match_mask))
      continue;
    mx_request_t handle = *posted;
    // The handle leaves posted before delivery; the loop returns at once, so the erased iterator
    // is not used again.
    destination.posted.erase(posted);
    deliver(handle, message);
    return;
  }
  destination.unexpected.push_back(std::move(message));
}

template <typename Queue> void remove(Queue &queue, mx_request_t handle)
{
  // Erase-remove drops every occurrence of the handle and does nothing when it is absent.
  queue.erase(std::remove(queue.begin(), queue.end(), handle), queue.end());
}

void release(mx_request_t handle)
{
  // The endpoint is read before the map entry is erased; the handle is removed from whichever of
  // its queues holds it.
  mx_endpoint *endpoint = library.requests.at(handle).endpoint;
  remove(endpoint->posted, handle);
  remove(endpoint->completed, handle);
  library.requests.erase(handle);
}

Request *find_request(mx_endpoint_t endpoint, const mx_request_t *handle)
{
  // A null handle pointer, an unknown handle or a request of another endpoint all count as not
  // found, which callers report as MX_BAD_REQUEST.
  if (handle == nullptr)
    return nullptr;
  auto found = library.requests.find(*handle);
  if (found == library.requests.end() || found->second.endpoint != endpoint)
    return nullptr;
  return &found->second;
}

void close(mx_endpoint_t endpoint)
{
  // Drops every request of the endpoint, pending or completed; its queues go with it when its
  // unique_ptr is erased. Callers have already checked that the endpoint is open, so find_if finds
  // it.
  for (auto request = library.requests.begin(); request != library.requests.end();)
    request = request->second.endpoint == endpoint ? library.requests.erase(request)
                                                   : std::next(request);
  library.endpoints.erase(std::find_if(library.endpoints.begin(), library.endpoints.end(),
                                       [endpoint](const auto &open) {
                                         return open.get() == endpoint;
                                       }));
}

// Hands out a completed request's status and releases it.
void finish(mx_request_t *handle, mx_status_t *status, uint32_t *result)
{
  // status is optional; the copy is taken before release erases the request.
  if (status != nullptr)
    *status = library.requests.at(*handle).status;
  release(*handle);
  *handle = nullptr;
  *result = 1;
}

} // namespace

extern "C" {

const mx_error_handler_t MX_ERRORS_RETURN = returning_handler;

mx_error_handler_t mx_set_error_handler(mx_error_handler_t handler)
{
  ++testing.calls["mx_set_error_handler"];
  // The handler is classified by comparing it with the two known handlers, so tests can read from
  // the trail which one was set.
  const char *which = handler == MX_ERRORS_RETURN ? "return"
                      : handler == fatal_handler  ? "fatal"
                                                  : "other";
  testing.trail += std::string("mx_set_error_handler(") + which + ")\n";
  // The call skips enter(): it takes no injected failure and is traced with its argument rather
  // than its plain name.
  mx_error_handler_t previous = library.handler;
  library.handler = handler;
  return previous;
}

mx_return_t mx__init_api(int api_version)
{
  const char *call = "mx__init_api";
  // Uses enter instead of enter_initialized because this is the call that initializes the library.
  if (mx_return_t code = enter(call))
    return fail(call, code);
  // Recorded even when the version is then refused.
  testing.api_version = api_version;
  if (api_version != api_version_served)
    return fail(call, MX_BAD_VERSION);
  library.initialized = true;
  return MX_SUCCESS;
}

mx_return_t mx_finalize(void)
{
  const char *call = "mx_finalize";
  if (mx_return_t code = enter_initialized(call))
    return fail(call, code);
  // Replacing library closes every endpoint and drops every request; Testing is untouched.
  library = Library();
  return MX_SUCCESS;
}

mx_return_t mx_open_endpoint(uint32_t board_number, uint32_t endpoint_id, uint32_t filter,
                             mx_param_t *params, uint32_t params_count, mx_endpoint_t *endpoint)
{
  const char *call = "mx_open_endpoint";
  if (mx_return_t code = enter_initialized(call))
    return fail(call, code);
  // Recorded only after the call has passed the initialization check and any injected failure.
  testing.open_board = board_number;
  testing.open_filter = filter;
  if (params != nullptr || params_count != 0)
    return fail(call, MX_BAD_PARAMS);
  // MX_ANY_NIC means board 0.
  uint32_t board = board_number == MX_ANY_NIC ? 0 : board_number;
  if (board >= board_count)
    return fail(call, MX_BAD_BOARD);
  uint32_t id = endpoint_id;
  // MX_ANY_ENDPOINT takes the lowest free id: with ids 0 and 1 open on a board it picks 2; with
  // all eight taken it reaches 8 and fails below.
  if (id == MX_ANY_ENDPOINT) {
    id = 0;
    while (id < endpoints_per_board && find_endpoint(first_nic_id + board, id) != nullptr)
      ++id;
  }
  // An explicit id that is already open also fails with MX_NO_ENDPOINT.
  if (id >= endpoints_per_board || find_endpoint(first_nic_id + board, id) != nullptr)
    return fail(call, MX_NO_ENDPOINT);
  auto opened = std::make_unique<mx_endpoint>();
  opened->board = board;
  opened->id = id;
  opened->filter = filter;
  *endpoint = opened.get();
  // The library owns the endpoint; the caller's pointer remains usable until mx_close_endpoint or
  // mx_finalize.
  library.endpoints.push_back(std::move(opened));
  return MX_SUCCESS;
}

mx_return_t mx_close_endpoint(mx_endpoint_t endpoint)
{
  const char *call = "mx_close_endpoint";
  if (mx_return_t code = enter_endpoint(call, endpoint))
    return fail(call, code);
  // Closing discards the endpoint's pending and completed requests, so their handles become
  // unknown.
  close(endpoint);
  return MX_SUCCESS;
}

mx_return_t mx_get_endpoint_addr(mx_endpoint_t endpoint, mx_endpoint_addr_t *addr)
{
  const char *call = "mx_get_endpoint_addr";
  if (mx_return_t code = enter_endpoint(call, endpoint))
    return fail(call, code);
  *addr = address_of(*endpoint);
  return MX_SUCCESS;
}

mx_return_t mx_decompose_endpoint_addr(mx_endpoint_addr_t addr, uint64_t *nic_id,
                                       uint32_t *endpoint_id)
{
  const char *call = "mx_decompose_endpoint_addr";
  if (mx_return_t code = enter_initialized(call))
    return fail(call, code);
  // Needs only the library initialized; any value with the mark decomposes, whether or not an
  // endpoint of that address is open.
  if (!is_address(addr))
    return fail(call, MX_BAD_ADDRESS);
  *nic_id = addr.words[0];
  *endpoint_id = static_cast<uint32_t>(addr.words[1]);
  return MX_SUCCESS;
}

mx_return_t mx_connect(mx_endpoint_t endpoint, uint64_t nic_id, uint32_t endpoint_id,
                       uint32_t filter, uint32_t timeout_ms, mx_endpoint_addr_t *addr)
{
  const char *call = "mx_connect";
  // Recorded before enter_endpoint, so even a failed call leaves its filter and timeout readable.
  testing.connect_filter = filter;
  testing.connect_timeout = timeout_ms;
  if (mx_return_t code = enter_endpoint(call, endpoint))
    return fail(call, code);
  mx_endpoint_t peer = find_endpoint(nic_id, endpoint_id);
  if (peer == nullptr)
    return fail(call, MX_NO_PEER);
  // The peer must have been opened with the same filter; the timeout is never waited on.
  if (peer->filter != filter)
    return fail(call, MX_BAD_FILTER);
  *addr = address_of(*peer);
  return MX_SUCCESS;
}

mx_return_t mx_isend(mx_endpoint_t endpoint, mx_segment_t *segments, uint32_t segments_count,
                     mx_endpoint_addr_t dest, uint64_t match_info, void *context,
                     mx_request_t *request)
{
  const char *call = "mx_isend";
  if (mx_return_t code = enter_transfer(call, endpoint, segments, segments_count))
    return fail(call, code);
  // dest must carry the mark, but the endpoint it names may be closed.
  if (!is_address(dest))
    return fail(call, MX_BAD_ADDRESS);

  const char *data = static_cast<const char *>(segments->segment_ptr);
  // The data is copied here, so the caller's buffer may be reused as soon as the call returns.
  Message message{address_of(*endpoint), match_info,
                  std::vector<char>(data, data + segments->segment_length)};
  mx_request_t handle = new_request(endpoint, context);
  Request &sent = library.requests.at(handle);
  // The send's status names the destination as its source and carries the full length.
  sent.status.source = dest;
  sent.status.match_info = match_info;
  sent.status.msg_length = segments->segment_length;
  mx_endpoint_t destination = find_endpoint(dest.words[0], static_cast<uint32_t>(dest.words[1]));
  // Delivery is immediate: the message reaches a matching posted receive or the destination's
  // unexpected queue before mx_isend returns.
  if (destination != nullptr) {
    sent.status.xfer_length = segments->segment_length;
    arrive(*destination, std::move(message));
  } else {
    // With no open endpoint at dest the send still completes, with MX_STATUS_PEER_GONE and
    // xfer_length 0.
    sent.status.code = MX_STATUS_PEER_GONE;
  }
  // Sends always complete at once, so mx_test or mx_wait on them finishes immediately.
  complete(handle);
  *request = handle;
  return MX_SUCCESS;
}

mx_return_t mx_irecv(mx_endpoint_t endpoint, mx_segment_t *segments, uint32_t segments_count,
                     uint64_t match_info, uint64_t match_mask, void *context,
                     mx_request_t *request)
{
  const char *call = "mx_irecv";
  if (mx_return_t code = enter_transfer(call, endpoint, segments, segments_count))
    return fail(call, code);

  mx_request_t handle = new_request(endpoint, context);
  Request &received = library.requests.at(handle);
  // The segment is kept so that a later arrive can copy into it; the buffer must stay usable until
  // the receive completes.
  received.segment = *segments;
  received.match_info = match_info;
  received.match_mask = match_mask;
  auto &queue = endpoint->unexpected;
  // A message that has already arrived, earliest first, is taken before the receive is posted.
  auto message = std::find_if(queue.begin(), queue.end(), [&](const Message &m) {
    return matches(m.match_info, match_info, match_mask);
  });
  if (message != queue.end()) {
    // Delivered before the erase because deliver reads the message in the queue.
    deliver(handle, *message);
    queue.erase(message);
  } else {
    endpoint->posted.push_back(handle);
  }
  *request = handle;
  return MX_SUCCESS;
}

mx_return_t mx_test(mx_endpoint_t endpoint, mx_request_t *request, mx_status_t *status,
                    uint32_t *result)
{
  const char *call = "mx_test";
  // Only the library state is checked; find_request ties the request to this endpoint in place of
  // an open check.
  if (mx_return_t code = enter_initialized(call))
    return fail(call, code);
  const Request *found = find_request(endpoint, request);
  if (found == nullptr)
    return fail(call, MX_BAD_REQUEST);
  *result = 0;
  // A pending request is left as it is with result 0; a completed one is released and its handle
  // set to null.
  if (found->completed)
    finish(request, status, result);
  return MX_SUCCESS;
}

mx_return_t mx_wait(mx_endpoint_t endpoint, mx_request_t *request, uint32_t timeout_ms,
                    mx_status_t *status, uint32_t *result)
{
  const char *call = "mx_wait";
  if (mx_return_t code = enter_initialized(call))
    return fail(call, code);
  // The timeout is recorded but never waited on.
  testing.wait_timeout = timeout_ms;
  const Request *found = find_request(endpoint, request);
  if (found == nullptr)
    return fail(call, MX_BAD_REQUEST);
  *result = 0;
  // A pending request can only complete through a later mx_isend, so mx_wait fails with
  // MX_CANNOT_COMPLETE instead of blocking.
  if (!found->completed)
    return fail(call, MX_CANNOT_COMPLETE);
  finish(request, status, result);
  return MX_SUCCESS;
}

mx_return_t mx_cancel(mx_endpoint_t endpoint, mx_request_t *request, uint32_t *result)
{
  const char *call = "mx_cancel";
  if (mx_return_t code = enter_initialized(call))
    return fail(call, code);
  const Request *found = find_request(endpoint, request);
  if (found == nullptr)
    return fail(call, MX_BAD_REQUEST);
  *result = 0;
  // A completed request cannot be cancelled: result stays 0 and the request remains for mx_test or
  // mx_wait.
  if (found->completed)
    return MX_SUCCESS;
  // Only receives can still be pending; releasing one takes it out of posted, so a later matching
  // message goes to another receive or to the unexpected queue.
  release(*request);
  *request = nullptr;
  *result = 1;
  return MX_SUCCESS;
}

mx_return_t mx_ipeek(mx_endpoint_t endpoint, mx_request_t *request, uint32_t *result)
{
  const char *call = "mx_ipeek";
  if (mx_return_t code = enter_endpoint(call, endpoint))
    return fail(call, code);
  *result = endpoint->completed.empty() ? 0 : 1;
  if (*result)
    *request = endpoint->completed.front();
  return MX_SUCCESS;
}

mx_return_t mx_iprobe(mx_endpoint_t endpoint, uint64_t match_info, uint64_t match_mask,
                      mx_status_t *status, uint32_t *result)
{
  const char *call = "mx_iprobe";
  if (mx_return_t code = enter_endpoint(call, endpoint))
    return fail(call, code);
  *result = 0;
  // Takes the first matching unexpected message in arrival order. The message is only reported,
  // not taken, so a following mx_irecv with the same match receives it.
  for (const Message &message : endpoint->unexpected) {
    if (!matches(message.match_info, match_info, match_mask))
      continue;
    *status = mx_status_t{};
    status->source = message.source;
    status->match_info = message.match_info;
    status->msg_length = static_cast<uint32_t>(message.data.size());
    *result = 1;
    break;
  }
  return MX_SUCCESS;
}

const char *mx_strerror(mx_return_t code)
{
  switch (code) {
  case MX_SUCCESS: return "Success";
  case MX_NOT_INITIALIZED: return "Library not initialised";
  case MX_BAD_VERSION: return "Interface version not served";
  case MX_BAD_BOARD: return "No board of that number";
  case MX_NO_ENDPOINT: return "No endpoint free";
  case MX_BAD_ENDPOINT: return "Not an open endpoint";
  case MX_BAD_PARAMS: return "Parameters not supported";
  case MX_NO_PEER: return "No peer at that address";
  case MX_BAD_FILTER: return "Peer uses another filter";
  case MX_BAD_ADDRESS: return "Not an endpoint address";
  case MX_BAD_SEGMENTS: return "Bad segment list";
  case MX_BAD_REQUEST: return "Not a live request";
  case MX_CANNOT_COMPLETE: return "Nothing can complete the request";
  }
  // Codes outside the switch get "Unknown code".
  return "Unknown code";
}

unsigned mx_testing_calls(const char *function)
{
  auto found = testing.calls.find(function);
  // A function never called gives 0.
  return found == testing.calls.end() ? 0 : found->second;
}

void mx_testing_fail(const char *function, mx_return_t code)
{
  // One pending failure per function: a second call before the first failure is used replaces its
  // code.
  testing.failures[function] = code;
}

void mx_testing_reset(void)
{
  // Also clears the trail and the recorded values; the library state remains.
  testing = Testing();
}

uint32_t mx_testing_open_board(void) { return testing.open_board; }
uint32_t mx_testing_open_filter(void) { return testing.open_filter; }
uint32_t mx_testing_connect_filter(void) { return testing.connect_filter; }
uint32_t mx_testing_connect_timeout(void) { return testing.connect_timeout; }
uint32_t mx_testing_wait_timeout(void) { return testing.wait_timeout; }
int mx_testing_api_version(void) { return testing.api_version; }

const char *mx_testing_trail(void)
{
  // Points into trail, which every traced call appends to, hence it is valid only until the next
  // library call.
  return testing.trail.c_str();
}

uint64_t mx_testing_nic_id(uint32_t board_number)
{
  // A board number of board_count or more gives 0.
  return board_number < board_count ? first_nic_id + board_number : 0;
}

} // extern "C"
