// The PSM2 test double: exactly the PSM2 calls the PSM2 plug-in makes, over
// endpoints, connections and matched queues held in this process.
//
// - Endpoint ids are 0x0A0B in the low 16 bits (the node id) and the
//   endpoint's slot number plus 1 in the upper 32 bits; the lowest free slot
//   is taken, so a closed endpoint's epid comes back with the next open.
// - A connection is an address object owned by the endpoint that made it and
//   freed when that endpoint closes: a stale address is a use-after-free.
// - Sends are delivered at once, to the first matching posted receive of the
//   destination's queue or else to its list of unexpected messages. A 64-bit
//   tag is the 96-bit tag with its third word 0; a 64-bit receive or probe
//   matches any third word.
// - A request is freed when test, wait or a wait after cancel completes it,
//   and the caller's copy is cleared. wait cannot block here: on a request
//   that has not completed it returns 60 like test.
// - The library counts its starts, as libpsm2 does (it reports
//   PSM2_LIB_REFCOUNT_CAP): every successful psm2_init adds one, every
//   psm2_finalize takes one away, and the library ends (its endpoints
//   closed) when the count comes back to 0; it may start again afterwards.
//   psm2_finalize in a process that never called psm2_init returns
//   PSM2_INIT_NOT_INIT; once more than the successful inits, or after an
//   init that failed, it aborts, as the real library crashes there.
// - Threads, as in libpsm2: psm2_ep_open, psm2_ep_close and psm2_ep_connect
//   may be called from several threads at once (the library serialises
//   them behind a lock of its own, which they hold to their end), and so
//   may the matched-queue calls on different queues, as long as no thread
//   sends into a queue that another thread is using meanwhile (a send is
//   delivered into the destination's queue at once). psm2_init and
//   psm2_finalize are the caller's to serialise (the library sets up and
//   tears down its state there): two of them at once are reported on
//   standard error and abort the process. The call record and the injected
//   failures may be used from any thread.
// - psm2_double_fail makes calls fail (or, with code 0, report success
//   without doing anything); psm2_double_take_record tells which calls were
//   made, with their arguments.
#include "tests/ulma/psm2_double/psm2_double.h"

#include <psm2.h>
#include <psm2_mq.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct psm2_epaddr {
  psm2_ep *target;
};

struct psm2_mq_req {
  psm2_mq *owner = nullptr; // the queue it was posted on, which owns it
  bool receive = false;
  bool complete = false;
  uint32_t tag[3] = {};
  uint32_t sel[3] = {};
  psm2_ep *source = nullptr; // receives from one peer only
  void *buf = nullptr;
  uint32_t len = 0;
  psm2_mq_status2_t status{};
};

struct message {
  uint32_t tag[3];
  std::vector<char> data;
  psm2_ep *sender;
};

struct psm2_mq {
  psm2_ep *ep;
  bool finalized = false;
  std::list<psm2_mq_req *> posted;
  std::deque<message> unexpected;
  std::list<psm2_mq_req *> completed;
  std::vector<std::unique_ptr<psm2_mq_req>> requests;
};

struct psm2_ep {
  int slot;
  psm2_epid_t epid;
  std::unique_ptr<psm2_mq> mq;
  std::vector<std::unique_ptr<psm2_epaddr>> addresses;
};

namespace {

constexpr uint64_t node_id = 0x0A0B;

// The library's lock: held by the calls that several threads may make at
// once, and by the start and end for the state they share with those.
std::mutex library_lock;
int init_count = 0;   // successful psm2_init calls not yet finalised
int end_count = 0;    // times the count came back to 0
bool init_called = false;
std::vector<std::unique_ptr<psm2_ep>> endpoints; // by slot

// Threads now in psm2_init or psm2_finalize.
std::atomic<int> starting_or_ending{0};

// Marks a call to psm2_init or psm2_finalize for its duration; aborts when
// another thread is in one of them.
class start_or_end {
public:
  explicit start_or_end(const char *call)
  {
    if (starting_or_ending.fetch_add(1) == 0)
      return;
    fprintf(stderr, "psm2 double: %s while another thread starts or ends the library\n", call);
    abort();
  }
  ~start_or_end() { starting_or_ending.fetch_sub(1); }
  start_or_end(const start_or_end &) = delete;
  start_or_end &operator=(const start_or_end &) = delete;
};

// The double's own bookkeeping, for any thread: the call record and the
// failures to inject.
std::mutex control_lock;
std::string record;
std::string taken;

struct failure {
  int code;
  int times;
};
std::map<std::string, failure> failures;

__attribute__((format(printf, 1, 2))) void note(const char *format, ...)
{
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(control_lock);
  record += line;
  record += '\n';
}

// The code this call returns without doing anything, when one was injected
// (0 included: a call that reports success and does nothing).
std::optional<int> injected(const char *call)
{
  std::lock_guard<std::mutex> guard(control_lock);
  auto it = failures.find(call);
  if (it == failures.end() || it->second.times == 0)
    return std::nullopt;
  --it->second.times;
  return it->second.code;
}

std::string name(const psm2_ep *ep)
{
  return ep == nullptr ? "none" : "ep" + std::to_string(ep->slot + 1);
}

std::string name(const psm2_epaddr *address)
{
  return address == nullptr ? "any" : "to-" + name(address->target);
}

std::string tag_text(const uint32_t tag[3])
{
  char text[40];
  snprintf(text, sizeof text, "%x:%x:%x", tag[0], tag[1], tag[2]);
  return text;
}

void split(uint64_t tag64, uint32_t tag[3])
{
  tag[0] = static_cast<uint32_t>(tag64);
  tag[1] = static_cast<uint32_t>(tag64 >> 32);
  tag[2] = 0;
}

// Only the three words of a 96-bit tag are read: callers may hand a
// 12-byte record.
void copy_tag(const psm2_mq_tag_t *from, uint32_t tag[3])
{
  const auto *words = reinterpret_cast<const uint32_t *>(from);
  std::copy(words, words + 3, tag);
}

bool matches(const uint32_t tag[3], const uint32_t sel[3], const message &m)
{
  for (int i = 0; i < 3; ++i)
    if ((m.tag[i] & sel[i]) != (tag[i] & sel[i]))
      return false;
  return true;
}

bool accepts(const psm2_mq_req *req, const message &m)
{
  return (req->source == nullptr || req->source == m.sender) && matches(req->tag, req->sel, m);
}

void fill_status(psm2_mq_status2_t &status, const message &m, uint32_t room, void *context)
{
  status.msg_peer = nullptr;
  std::copy(m.tag, m.tag + 3, status.msg_tag.tag);
  status.msg_length = static_cast<uint32_t>(m.data.size());
  status.nbytes = std::min(room, status.msg_length);
  status.error_code = m.data.size() > room ? PSM2_MQ_TRUNCATION : PSM2_OK;
  status.context = context;
}

void complete(psm2_mq *mq, psm2_mq_req *req)
{
  req->complete = true;
  mq->completed.push_back(req);
}

void complete_receive(psm2_mq *mq, psm2_mq_req *req, const message &m)
{
  fill_status(req->status, m, req->len, req->status.context);
  memcpy(req->buf, m.data.data(), req->status.nbytes);
  complete(mq, req);
}

psm2_mq_req *new_request(psm2_mq *mq, void *context)
{
  mq->requests.push_back(std::make_unique<psm2_mq_req>());
  psm2_mq_req *req = mq->requests.back().get();
  req->owner = mq;
  req->status.context = context;
  return req;
}

void deliver(psm2_mq *from, psm2_epaddr_t dest, const uint32_t tag[3], const void *buf,
             uint32_t len)
{
  psm2_mq *to = dest->target->mq.get();
  message m{{tag[0], tag[1], tag[2]},
            std::vector<char>(static_cast<const char *>(buf), static_cast<const char *>(buf) + len),
            from->ep};
  for (auto it = to->posted.begin(); it != to->posted.end(); ++it) {
    if (accepts(*it, m)) {
      psm2_mq_req *req = *it;
      to->posted.erase(it);
      complete_receive(to, req, m);
      return;
    }
  }
  to->unexpected.push_back(std::move(m));
}

int isend(psm2_mq_t mq, psm2_epaddr_t dest, const uint32_t tag[3], const void *buf, uint32_t len,
          void *context, psm2_mq_req_t *req)
{
  deliver(mq, dest, tag, buf, len);
  psm2_mq_req *sent = new_request(mq, context);
  message m{{tag[0], tag[1], tag[2]}, std::vector<char>(len), mq->ep};
  fill_status(sent->status, m, len, context);
  complete(mq, sent);
  *req = sent;
  return PSM2_OK;
}

int irecv(psm2_mq_t mq, psm2_ep *source, const uint32_t tag[3], const uint32_t sel[3], void *buf,
          uint32_t len, void *context, psm2_mq_req_t *req)
{
  psm2_mq_req *posted = new_request(mq, context);
  posted->receive = true;
  posted->source = source;
  std::copy(tag, tag + 3, posted->tag);
  std::copy(sel, sel + 3, posted->sel);
  posted->buf = buf;
  posted->len = len;
  *req = posted;
  for (auto it = mq->unexpected.begin(); it != mq->unexpected.end(); ++it) {
    if (accepts(posted, *it)) {
      complete_receive(mq, posted, *it);
      mq->unexpected.erase(it);
      return PSM2_OK;
    }
  }
  mq->posted.push_back(posted);
  return PSM2_OK;
}

const message *probe(psm2_mq_t mq, psm2_ep *source, const uint32_t tag[3], const uint32_t sel[3])
{
  psm2_mq_req filter;
  filter.source = source;
  std::copy(tag, tag + 3, filter.tag);
  std::copy(sel, sel + 3, filter.sel);
  for (const message &m : mq->unexpected)
    if (accepts(&filter, m))
      return &m;
  return nullptr;
}

// Completes the caller's request: its status out, the request freed and
// the caller's copy cleared.
int reap(psm2_mq_req_t *request, psm2_mq_status2_t *status)
{
  psm2_mq_req *req = *request;
  if (req == nullptr)
    return PSM2_OK;
  if (!req->complete)
    return PSM2_MQ_NO_COMPLETIONS;
  if (status != nullptr)
    *status = req->status;
  psm2_mq *mq = req->owner;
  mq->completed.remove(req);
  auto &requests = mq->requests;
  requests.erase(std::find_if(requests.begin(), requests.end(),
                              [req](const auto &owned) { return owned.get() == req; }));
  *request = nullptr;
  return PSM2_OK;
}

psm2_ep *open_endpoint(psm2_epid_t *epid)
{
  size_t slot = 0;
  while (slot < endpoints.size() && endpoints[slot])
    ++slot;
  if (slot == endpoints.size())
    endpoints.emplace_back();
  endpoints[slot] = std::make_unique<psm2_ep>();
  psm2_ep *ep = endpoints[slot].get();
  ep->slot = static_cast<int>(slot);
  ep->epid = (static_cast<uint64_t>(slot + 1) << 32) | node_id;
  *epid = ep->epid;
  return ep;
}

// Frees the endpoint's slot, and the free slots at the end of the table
// with it, as the library unlinks an endpoint from its list.
void close_endpoint(psm2_ep *ep)
{
  endpoints[ep->slot].reset();
  while (!endpoints.empty() && !endpoints.back())
    endpoints.pop_back();
}

psm2_ep *find(psm2_epid_t epid)
{
  for (auto &ep : endpoints)
    if (ep && ep->epid == epid)
      return ep.get();
  return nullptr;
}

} // namespace

extern "C" {

void psm2_double_fail(const char *call, int code, int times)
{
  std::lock_guard<std::mutex> guard(control_lock);
  failures[call] = {code, times};
}

const char *psm2_double_take_record(void)
{
  std::lock_guard<std::mutex> guard(control_lock);
  taken.swap(record);
  record.clear();
  return taken.c_str();
}

int psm2_double_init_count(void)
{
  std::lock_guard<std::mutex> guard(library_lock);
  return init_count;
}

int psm2_double_end_count(void)
{
  std::lock_guard<std::mutex> guard(library_lock);
  return end_count;
}

psm2_error_t psm2_init(int *major, int *minor)
{
  start_or_end marked("psm2_init");
  note("psm2_init(%d.%d)", *major, *minor);
  std::lock_guard<std::mutex> guard(library_lock);
  init_called = true;
  if (std::optional<int> code = injected("psm2_init"))
    return static_cast<psm2_error_t>(*code);
  ++init_count;
  return PSM2_OK;
}

psm2_error_t psm2_finalize(void)
{
  start_or_end marked("psm2_finalize");
  note("psm2_finalize()");
  std::lock_guard<std::mutex> guard(library_lock);
  if (!init_called)
    return PSM2_INIT_NOT_INIT;
  if (init_count == 0) {
    fprintf(stderr, "psm2 double: psm2_finalize without a psm2_init to end\n");
    abort();
  }
  if (--init_count > 0)
    return PSM2_OK;
  ++end_count;
  endpoints.clear();
  return PSM2_OK;
}

psm2_error_t psm2_error_register_handler(psm2_ep_t ep, const psm2_ep_errhandler_t handler)
{
  note("psm2_error_register_handler(%s, %s)", name(ep).c_str(),
       handler == PSM2_ERRHANDLER_NO_HANDLER ? "no handler" : "a handler");
  return PSM2_OK;
}

const char *psm2_error_get_string(psm2_error_t error)
{
  note("psm2_error_get_string(%d)", error);
  switch (error) {
  case PSM2_OK: return "Success";
  case PSM2_INTERNAL_ERR: return "Internal error";
  case PSM2_EPID_UNKNOWN: return "Endpoint id unknown";
  case PSM2_MQ_NO_COMPLETIONS: return "No completions";
  case PSM2_MQ_TRUNCATION: return "Message truncated";
  default: return "Unknown error";
  }
}

uint64_t psm2_epid_nid(psm2_epid_t epid)
{
  return epid & 0xFFFF;
}

psm2_error_t psm2_ep_open(const psm2_uuid_t key, const struct psm2_ep_open_opts *opts,
                          psm2_ep_t *ep, psm2_epid_t *epid)
{
  char hex[33];
  for (int i = 0; i < 16; ++i)
    snprintf(hex + 2 * i, 3, "%02x", key[i]);
  std::lock_guard<std::mutex> guard(library_lock);
  note("psm2_ep_open(key=%s, opts=%s)", hex, opts == nullptr ? "null" : "set");
  if (std::optional<int> code = injected("psm2_ep_open"))
    return static_cast<psm2_error_t>(*code);
  if (init_count == 0)
    return PSM2_INIT_NOT_INIT;
  *ep = open_endpoint(epid);
  return PSM2_OK;
}

psm2_error_t psm2_ep_close(psm2_ep_t ep, int mode, int64_t timeout)
{
  std::lock_guard<std::mutex> guard(library_lock);
  note("psm2_ep_close(%s, mode=%d, timeout=%lld)", name(ep).c_str(), mode,
       static_cast<long long>(timeout));
  if (std::optional<int> code = injected("psm2_ep_close"))
    return static_cast<psm2_error_t>(*code);
  close_endpoint(ep);
  return PSM2_OK;
}

psm2_error_t psm2_ep_connect(psm2_ep_t ep, int n, const psm2_epid_t *epids, const int *mask,
                             psm2_error_t *errors, psm2_epaddr_t *addresses, int64_t timeout)
{
  std::lock_guard<std::mutex> guard(library_lock);
  note("psm2_ep_connect(%s, n=%d, mask=%s, timeout=%lld)", name(ep).c_str(), n,
       mask == nullptr ? "null" : "set", static_cast<long long>(timeout));
  if (std::optional<int> code = injected("psm2_ep_connect"))
    return static_cast<psm2_error_t>(*code);
  if (n <= 0)
    return PSM2_PARAM_ERR;
  psm2_error_t result = PSM2_OK;
  for (int i = 0; i < n; ++i) {
    if (mask != nullptr && !mask[i])
      continue;
    psm2_ep *target = find(epids[i]);
    if (target == nullptr) {
      // What the library leaves there is not an address.
      errors[i] = PSM2_EPID_UNKNOWN;
      addresses[i] = reinterpret_cast<psm2_epaddr_t>(0xBAD);
      result = PSM2_EPID_UNREACHABLE;
      continue;
    }
    ep->addresses.push_back(std::make_unique<psm2_epaddr>(psm2_epaddr{target}));
    errors[i] = PSM2_OK;
    addresses[i] = ep->addresses.back().get();
  }
  return result;
}

psm2_error_t psm2_poll(psm2_ep_t ep)
{
  note("psm2_poll(%s)", name(ep).c_str());
  return PSM2_OK;
}

psm2_error_t psm2_mq_init(psm2_ep_t ep, uint64_t mask, const struct psm2_optkey *opts,
                          int numopts, psm2_mq_t *mq)
{
  note("psm2_mq_init(%s, mask=%llx, opts=%s, numopts=%d)", name(ep).c_str(),
       static_cast<unsigned long long>(mask), opts == nullptr ? "null" : "set", numopts);
  if (std::optional<int> code = injected("psm2_mq_init"))
    return static_cast<psm2_error_t>(*code);
  ep->mq = std::make_unique<psm2_mq>();
  ep->mq->ep = ep;
  *mq = ep->mq.get();
  return PSM2_OK;
}

psm2_error_t psm2_mq_finalize(psm2_mq_t mq)
{
  note("psm2_mq_finalize(%s)", name(mq->ep).c_str());
  if (std::optional<int> code = injected("psm2_mq_finalize"))
    return static_cast<psm2_error_t>(*code);
  if (mq->finalized)
    return PSM2_PARAM_ERR;
  mq->finalized = true;
  return PSM2_OK;
}

psm2_error_t psm2_mq_isend(psm2_mq_t mq, psm2_epaddr_t dest, uint32_t flags, uint64_t stag,
                           const void *buf, uint32_t len, void *context, psm2_mq_req_t *req)
{
  note("psm2_mq_isend(%s, %s, flags=%u, tag=%llx, len=%u, context=%p)", name(mq->ep).c_str(),
       name(dest).c_str(), flags, static_cast<unsigned long long>(stag), len, context);
  if (std::optional<int> code = injected("psm2_mq_isend"))
    return static_cast<psm2_error_t>(*code);
  uint32_t tag[3];
  split(stag, tag);
  return static_cast<psm2_error_t>(isend(mq, dest, tag, buf, len, context, req));
}

psm2_error_t psm2_mq_send(psm2_mq_t mq, psm2_epaddr_t dest, uint32_t flags, uint64_t stag,
                          const void *buf, uint32_t len)
{
  note("psm2_mq_send(%s, %s, flags=%u, tag=%llx, len=%u)", name(mq->ep).c_str(),
       name(dest).c_str(), flags, static_cast<unsigned long long>(stag), len);
  if (std::optional<int> code = injected("psm2_mq_send"))
    return static_cast<psm2_error_t>(*code);
  uint32_t tag[3];
  split(stag, tag);
  deliver(mq, dest, tag, buf, len);
  return PSM2_OK;
}

psm2_error_t psm2_mq_isend2(psm2_mq_t mq, psm2_epaddr_t dest, uint32_t flags,
                            psm2_mq_tag_t *stag, const void *buf, uint32_t len, void *context,
                            psm2_mq_req_t *req)
{
  uint32_t tag[3];
  copy_tag(stag, tag);
  note("psm2_mq_isend2(%s, %s, flags=%u, tag=%s, len=%u, context=%p)", name(mq->ep).c_str(),
       name(dest).c_str(), flags, tag_text(tag).c_str(), len, context);
  if (std::optional<int> code = injected("psm2_mq_isend2"))
    return static_cast<psm2_error_t>(*code);
  return static_cast<psm2_error_t>(isend(mq, dest, tag, buf, len, context, req));
}

psm2_error_t psm2_mq_send2(psm2_mq_t mq, psm2_epaddr_t dest, uint32_t flags, psm2_mq_tag_t *stag,
                           const void *buf, uint32_t len)
{
  uint32_t tag[3];
  copy_tag(stag, tag);
  note("psm2_mq_send2(%s, %s, flags=%u, tag=%s, len=%u)", name(mq->ep).c_str(),
       name(dest).c_str(), flags, tag_text(tag).c_str(), len);
  if (std::optional<int> code = injected("psm2_mq_send2"))
    return static_cast<psm2_error_t>(*code);
  deliver(mq, dest, tag, buf, len);
  return PSM2_OK;
}

psm2_error_t psm2_mq_irecv(psm2_mq_t mq, uint64_t rtag, uint64_t rtagsel, uint32_t flags,
                           void *buf, uint32_t len, void *context, psm2_mq_req_t *req)
{
  note("psm2_mq_irecv(%s, tag=%llx, mask=%llx, flags=%u, len=%u, context=%p)",
       name(mq->ep).c_str(), static_cast<unsigned long long>(rtag),
       static_cast<unsigned long long>(rtagsel), flags, len, context);
  if (std::optional<int> code = injected("psm2_mq_irecv"))
    return static_cast<psm2_error_t>(*code);
  uint32_t tag[3], sel[3];
  split(rtag, tag);
  split(rtagsel, sel);
  return static_cast<psm2_error_t>(irecv(mq, nullptr, tag, sel, buf, len, context, req));
}

psm2_error_t psm2_mq_irecv2(psm2_mq_t mq, psm2_epaddr_t src, psm2_mq_tag_t *rtag,
                            psm2_mq_tag_t *rtagsel, uint32_t flags, void *buf, uint32_t len,
                            void *context, psm2_mq_req_t *req)
{
  uint32_t tag[3], sel[3];
  copy_tag(rtag, tag);
  copy_tag(rtagsel, sel);
  note("psm2_mq_irecv2(%s, %s, tag=%s, mask=%s, flags=%u, len=%u, context=%p)",
       name(mq->ep).c_str(), name(src).c_str(), tag_text(tag).c_str(), tag_text(sel).c_str(),
       flags, len, context);
  if (std::optional<int> code = injected("psm2_mq_irecv2"))
    return static_cast<psm2_error_t>(*code);
  return static_cast<psm2_error_t>(
      irecv(mq, src == nullptr ? nullptr : src->target, tag, sel, buf, len, context, req));
}

psm2_error_t psm2_mq_test2(psm2_mq_req_t *request, psm2_mq_status2_t *status)
{
  note("psm2_mq_test2(status=%s)", status == nullptr ? "null" : "set");
  if (std::optional<int> code = injected("psm2_mq_test2"))
    return static_cast<psm2_error_t>(*code);
  return static_cast<psm2_error_t>(reap(request, status));
}

psm2_error_t psm2_mq_wait2(psm2_mq_req_t *request, psm2_mq_status2_t *status)
{
  note("psm2_mq_wait2(status=%s)", status == nullptr ? "null" : "set");
  if (std::optional<int> code = injected("psm2_mq_wait2"))
    return static_cast<psm2_error_t>(*code);
  return static_cast<psm2_error_t>(reap(request, status));
}

psm2_error_t psm2_mq_wait(psm2_mq_req_t *request, psm2_mq_status_t *status)
{
  note("psm2_mq_wait(status=%s)", status == nullptr ? "null" : "set");
  if (std::optional<int> code = injected("psm2_mq_wait"))
    return static_cast<psm2_error_t>(*code);
  psm2_mq_status2_t full;
  int rc = reap(request, &full);
  if (rc == PSM2_OK && status != nullptr) {
    status->msg_tag = full.msg_tag.tag0 | static_cast<uint64_t>(full.msg_tag.tag1) << 32;
    status->msg_length = full.msg_length;
    status->nbytes = full.nbytes;
    status->error_code = full.error_code;
    status->context = full.context;
  }
  return static_cast<psm2_error_t>(rc);
}

psm2_error_t psm2_mq_cancel(psm2_mq_req_t *request)
{
  note("psm2_mq_cancel()");
  if (std::optional<int> code = injected("psm2_mq_cancel"))
    return static_cast<psm2_error_t>(*code);
  psm2_mq_req *req = *request;
  if (!req->receive || req->complete)
    return PSM2_MQ_NO_COMPLETIONS;
  req->owner->posted.remove(req);
  complete(req->owner, req);
  return PSM2_OK;
}

psm2_error_t psm2_mq_ipeek2(psm2_mq_t mq, psm2_mq_req_t *req, psm2_mq_status2_t *status)
{
  note("psm2_mq_ipeek2(%s, status=%s)", name(mq->ep).c_str(), status == nullptr ? "null" : "set");
  if (std::optional<int> code = injected("psm2_mq_ipeek2"))
    return static_cast<psm2_error_t>(*code);
  if (mq->completed.empty())
    return PSM2_MQ_NO_COMPLETIONS;
  *req = mq->completed.front();
  if (status != nullptr)
    *status = (*req)->status;
  return PSM2_OK;
}

psm2_error_t psm2_mq_iprobe(psm2_mq_t mq, uint64_t rtag, uint64_t rtagsel,
                            psm2_mq_status_t *status)
{
  note("psm2_mq_iprobe(%s, tag=%llx, mask=%llx)", name(mq->ep).c_str(),
       static_cast<unsigned long long>(rtag), static_cast<unsigned long long>(rtagsel));
  if (std::optional<int> code = injected("psm2_mq_iprobe"))
    return static_cast<psm2_error_t>(*code);
  uint32_t tag[3], sel[3];
  split(rtag, tag);
  split(rtagsel, sel);
  const message *m = probe(mq, nullptr, tag, sel);
  if (m == nullptr)
    return PSM2_MQ_NO_COMPLETIONS;
  status->msg_tag = m->tag[0] | static_cast<uint64_t>(m->tag[1]) << 32;
  status->msg_length = static_cast<uint32_t>(m->data.size());
  status->nbytes = status->msg_length;
  status->error_code = PSM2_OK;
  status->context = nullptr;
  return PSM2_OK;
}

psm2_error_t psm2_mq_iprobe2(psm2_mq_t mq, psm2_epaddr_t src, psm2_mq_tag_t *rtag,
                             psm2_mq_tag_t *rtagsel, psm2_mq_status2_t *status)
{
  uint32_t tag[3], sel[3];
  copy_tag(rtag, tag);
  copy_tag(rtagsel, sel);
  note("psm2_mq_iprobe2(%s, %s, tag=%s, mask=%s)", name(mq->ep).c_str(), name(src).c_str(),
       tag_text(tag).c_str(), tag_text(sel).c_str());
  if (std::optional<int> code = injected("psm2_mq_iprobe2"))
    return static_cast<psm2_error_t>(*code);
  const message *m = probe(mq, src == nullptr ? nullptr : src->target, tag, sel);
  if (m == nullptr)
    return PSM2_MQ_NO_COMPLETIONS;
  fill_status(*status, *m, static_cast<uint32_t>(m->data.size()), nullptr);
  return PSM2_OK;
}

} // extern "C"
