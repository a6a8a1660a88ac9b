// One design for the PSM-family plug-ins (PSM2 and PSM): the provider
// handle, the endpoint, the connection cache and every operation the two
// libraries share, written once over a traits type `Lib` that holds the
// library's calls, types, names and variables.
//
// Codes are the library's own, passed through, except its no-completion
// code 60: test, ipeek, iprobe and cancel report it as success with the
// done or found flag 0 (wait keeps it).
#pragma once

#include "ulma/include/live_handles.h"
#include "ulma/include/provider_handle.h"
#include "ulma/include/ulma.h"
#include "ulma/psm_common/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace psm_family {

// The kind tag of every PSM-family handle: "PSM_FMLY".
constexpr uint64_t kind_tag = 0x594C4D465F4D5350ull;
constexpr int no_memory = 4;
constexpr int no_completion = 60;
constexpr uint32_t address_size = sizeof(ulma_addr);
constexpr int graceful = 0;
constexpr int force = 1;
constexpr int64_t graceful_close_ns = 1000000000;

template <class Lib> struct ulmap_psm_endpoint : ulma_endpoint {
  typename Lib::ep_t ep{};
  uint64_t epid = 0;
  unsigned char key[16] = {};
  // Null once finalised, so that closing again after a failed endpoint
  // close does not finalise the queue twice.
  typename Lib::mq_t mq{};
};

// The connections made through each endpoint, by the peer's epid. The
// library hands out addresses per endpoint (every endpoint of one process
// may have the same epid) and frees them when that endpoint closes, so a
// connection is found only through the endpoint that made it and dropped at
// its close. The library aborts on a second connection from one endpoint to
// one peer: every connection it makes is kept here, and every connect looks
// here first.
template <class Lib> class connection_cache {
public:
  using epaddr_t = typename Lib::epaddr_t;

  // The connection of endpoint to epid, or null.
  epaddr_t find(const void *endpoint, uint64_t epid) const
  {
    auto found = m_connections.find({endpoint, epid});
    return found != m_connections.end() ? found->second : nullptr;
  }

  // Makes room for the connections of endpoint to the epids before the
  // library makes them, so that each one made can be kept (a connection
  // made and then lost to the cache would abort the next connect). False,
  // with nothing reserved, when memory runs out.
  template <class Epids> bool reserve(const void *endpoint, const Epids &epids)
  {
    size_t made = 0;
    try {
      for (; made < epids.size(); ++made)
        m_connections.emplace(key{endpoint, epids[made]}, nullptr);
    } catch (const std::bad_alloc &) {
      for (size_t j = 0; j < made; ++j)
        m_connections.erase(key{endpoint, epids[j]});
      return false;
    }
    return true;
  }

  // Fills a reserved place with the connection made, or frees it where the
  // connection failed (null).
  void settle(const void *endpoint, uint64_t epid, epaddr_t address)
  {
    auto place = m_connections.find({endpoint, epid});
    if (place == m_connections.end())
      return;
    if (address != nullptr)
      place->second = address;
    else
      m_connections.erase(place);
  }

  // Drops the connections of a closed endpoint.
  void forget(const void *endpoint)
  {
    auto first = m_connections.lower_bound({endpoint, 0});
    auto last = first;
    while (last != m_connections.end() && last->first.first == endpoint)
      ++last;
    m_connections.erase(first, last);
  }

  void clear() { m_connections.clear(); }

private:
  using key = std::pair<const void *, uint64_t>;
  std::map<key, epaddr_t> m_connections;
};

// Emptied by the library-wide fini.
template <class Lib> inline connection_cache<Lib> connections;

// Guards what the plug-in keeps for the whole process: the start and end of
// the library with its count of live handles, and the connection cache with
// the connections made into it. The messaging calls are not guarded.
template <class Lib> inline std::mutex process_state;

// The library is process-wide: the first live handle starts it and the
// release of the last one ends it, one start for one end. An earlier end
// would pull it from under the endpoints of the others; a start per handle
// would leave a library that counts its starts never ended.
template <class Lib> inline live_handles handles;

inline uint64_t peer_epid(const ulma_addr *peer)
{
  return (static_cast<uint64_t>(peer->epid_hi) << 32) | peer->epid_lo;
}

// 0 and code 60 set the flag to 1 and 0 and count as success.
inline int found_or_not(int rc, int *flag)
{
  *flag = rc == 0 ? 1 : 0;
  return rc == no_completion ? 0 : rc;
}

// The library's status records of the 64-bit tag (PSM's and PSM2's have the
// same fields) into the 32-byte record.
template <class Status> void write_status(const Status &from, ulma_status *to)
{
  to->context = from.context;
  to->error = from.error_code;
  to->tag = from.msg_tag;
  to->msg_length = from.msg_length;
  to->nbytes = from.nbytes;
}

template <class Lib> struct operations {
  using endpoint = ulmap_psm_endpoint<Lib>;
  using req_t = typename Lib::req_t;
  using epaddr_t = typename Lib::epaddr_t;

  static endpoint *own(ulma_endpoint *ep) { return static_cast<endpoint *>(ep); }
  static epaddr_t address(ulma_conn conn) { return static_cast<epaddr_t>(conn); }
  static req_t *request_out(ulma_req *out) { return reinterpret_cast<req_t *>(out); }

  static int ep_open(ulma_provider *handle, char **options, ulma_endpoint **out)
  {
    std::unique_ptr<endpoint> ep(new (std::nothrow) endpoint);
    if (!ep)
      return no_memory;
    ep->desc = handle->desc;
    job_key_from_options(options, ep->key);
    int rc = Lib::ep_open(ep->key, &ep->ep, &ep->epid);
    if (rc != 0)
      return rc;
    rc = Lib::mq_init(ep->ep, &ep->mq);
    if (rc != 0) {
      Lib::ep_close(ep->ep, force, 0);
      return rc;
    }
    *out = ep.release();
    return 0;
  }

  static int ep_close(ulma_endpoint *handle)
  {
    endpoint *ep = own(handle);
    if (ep->mq != nullptr) {
      int rc = Lib::mq_finalize(ep->mq);
      if (rc != 0)
        return rc;
      ep->mq = nullptr;
    }
    if (Lib::ep_close(ep->ep, graceful, graceful_close_ns) != 0) {
      int rc = Lib::ep_close(ep->ep, force, 0);
      if (rc != 0)
        return rc;
    }
    {
      std::lock_guard<std::mutex> guard(process_state<Lib>);
      connections<Lib>.forget(ep);
    }
    delete ep;
    return 0;
  }

  // A record shorter than an address is left alone.
  static int ep_get_addr(ulma_endpoint *handle, ulma_addr *addr, uint32_t *len)
  {
    const endpoint *ep = own(handle);
    bool fits = *len >= address_size;
    *len = address_size;
    if (!fits)
      return ULMA_ERR_INVALID_PARAM;
    addr->nid = Lib::epid_nid(ep->epid);
    addr->epid_lo = static_cast<uint32_t>(ep->epid);
    addr->epid_hi = static_cast<uint32_t>(ep->epid >> 32);
    return 0;
  }

  static int connect(ulma_endpoint *handle, const ulma_addr *peer, ulma_conn *out)
  {
    const ulma_addr *peers[1] = {peer};
    ulma_conn conn = nullptr;
    int rc = connect_all(handle, peers, &conn, 1);
    if (rc == 0)
      *out = conn;
    return rc;
  }

  // The peers' connections in their order: a cached one is taken from the
  // cache, the others are made with one library call (a peer named twice
  // once) and cached as each succeeds, also when others of the call fail.
  // A peer whose connection failed gets a null connection.
  static int connect_all(ulma_endpoint *handle, const ulma_addr **peers, ulma_conn *out, int n)
  {
    const endpoint *ep = own(handle);
    if (n < 0)
      return ULMA_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(process_state<Lib>);
    std::vector<typename Lib::epid_t> epids;
    std::unordered_map<uint64_t, size_t> asked; // epid -> position in epids
    std::vector<int> position; // peer -> position in epids, or -1: cached
    try {
      position.assign(n, -1);
      for (int i = 0; i < n; ++i) {
        uint64_t epid = peer_epid(peers[i]);
        if (epaddr_t cached = connections<Lib>.find(ep, epid)) {
          out[i] = cached;
          continue;
        }
        auto [entry, added] = asked.emplace(epid, epids.size());
        if (added)
          epids.push_back(epid);
        position[i] = static_cast<int>(entry->second);
      }
    } catch (const std::bad_alloc &) {
      return no_memory;
    }
    if (n > 0 && epids.empty())
      return 0;
    return connect_new(ep, epids, position, out);
  }

  // Connects ep to the epids with one library call and caches each
  // connection made; out[i] gets the connection at position[i] (-1: left as
  // it is).
  static int connect_new(const endpoint *ep, const std::vector<typename Lib::epid_t> &epids,
                         const std::vector<int> &position, ulma_conn *out)
  {
    std::vector<typename Lib::error_t> errors;
    std::vector<epaddr_t> addresses;
    try {
      errors.resize(epids.size());
      addresses.resize(epids.size(), nullptr);
    } catch (const std::bad_alloc &) {
      return no_memory;
    }
    if (!connections<Lib>.reserve(ep, epids))
      return no_memory;
    int rc = Lib::ep_connect(ep->ep, static_cast<int>(epids.size()), epids.data(), errors.data(),
                             addresses.data(), connect_timeout_ns());
    for (size_t j = 0; j < epids.size(); ++j) {
      if (errors[j] != 0)
        addresses[j] = nullptr;
      connections<Lib>.settle(ep, epids[j], addresses[j]);
    }
    for (size_t i = 0; i < position.size(); ++i)
      if (position[i] >= 0)
        out[i] = addresses[position[i]];
    return rc;
  }

  static int disconnect(ulma_endpoint *, ulma_conn) { return 0; }

  static int isend(ulma_endpoint *ep, const void *buf, uint32_t len, uint64_t tag, ulma_conn dest,
                   void *context, ulma_req *out)
  {
    return Lib::mq_isend(own(ep)->mq, address(dest), 0, tag, buf, len, context, request_out(out));
  }

  static int send(ulma_endpoint *ep, const void *buf, uint32_t len, uint64_t tag, ulma_conn dest)
  {
    return Lib::mq_send(own(ep)->mq, address(dest), 0, tag, buf, len);
  }

  static int irecv(ulma_endpoint *ep, void *buf, uint32_t len, uint64_t tag, uint64_t mask,
                   void *context, ulma_req *out)
  {
    return Lib::mq_irecv(own(ep)->mq, tag, mask, 0, buf, len, context, request_out(out));
  }

  // The library reports a null request as complete without writing the
  // status: it is refused, not done, and the status is left alone.
  static bool refused(ulma_req req, int *done)
  {
    if (req != nullptr)
      return false;
    *done = 0;
    return true;
  }

  // The library works on a copy of the request, which it clears when it
  // completes the request.
  static int test(ulma_endpoint *, ulma_req req, int *done, void *status)
  {
    if (refused(req, done))
      return ULMA_ERR_INVALID_PARAM;
    req_t copy = static_cast<req_t>(req);
    typename Lib::completion_status completed;
    int rc = Lib::mq_test(&copy, &completed);
    if (rc == 0 && status != nullptr)
      Lib::write_completion(completed, status);
    return found_or_not(rc, done);
  }

  static int wait(ulma_endpoint *, ulma_req req, int *done, void *status)
  {
    if (refused(req, done))
      return ULMA_ERR_INVALID_PARAM;
    req_t copy = static_cast<req_t>(req);
    typename Lib::completion_status completed;
    int rc = Lib::mq_wait(&copy, &completed);
    if (rc != 0) {
      *done = 0;
      return rc;
    }
    *done = copy == nullptr ? 1 : 0;
    if (status != nullptr)
      Lib::write_completion(completed, status);
    return 0;
  }

  static int test_poll(ulma_endpoint *ep, ulma_req req, int *done, void *status)
  {
    Lib::poll(own(ep)->ep);
    return test(ep, req, done, status);
  }

  static int wait_poll(ulma_endpoint *ep, ulma_req req, int *done, void *status)
  {
    Lib::poll(own(ep)->ep);
    return wait(ep, req, done, status);
  }

  // A cancelled request is released with a wait; cancel succeeds also when
  // that fails.
  static int cancel(ulma_endpoint *, ulma_req req, int *done)
  {
    req_t copy = static_cast<req_t>(req);
    int rc = Lib::mq_cancel(&copy);
    if (rc == 0 && Lib::mq_release(&copy) != 0) {
      printf("Warning: %s: failed to free up a canceled request\n", Lib::cancel_name);
      fflush(stdout);
    }
    return found_or_not(rc, done);
  }

  static int ipeek(ulma_endpoint *ep, int *found, ulma_req *out)
  {
    return found_or_not(Lib::mq_ipeek(own(ep)->mq, request_out(out)), found);
  }

  static int iprobe(ulma_endpoint *ep, uint64_t tag, uint64_t mask, int *found,
                    ulma_status *status)
  {
    typename Lib::probe_status probed;
    int rc = Lib::mq_iprobe(own(ep)->mq, tag, mask, &probed);
    if (rc == 0 && status != nullptr)
      write_status(probed, status);
    return found_or_not(rc, found);
  }

  static const char *strerror(void *, int code) { return Lib::error_string(code); }

  // Library initialisation: the settings at every handle, the library
  // itself only for the first live one.
  static int start()
  {
    read_debug_switch();
    read_connect_timeout(Lib::connect_timeout_variable);
    trace("%s: %s=%d\n", Lib::init_name, Lib::connect_timeout_name, connect_timeout);
    if (!handles<Lib>.none())
      return 0;
    return Lib::init();
  }

  // Library-wide fini, for the last live handle.
  static int stop()
  {
    connections<Lib>.clear();
    return Lib::finalize();
  }

  static void fill(ulma_provider *handle, unsigned minor)
  {
    ulma_provider_desc &ops = handle->ops;
    ops.name = handle->name;
    ops.init = ulmap_init;
    ops.fini = ulmap_fini;
    ops.ep_open = ep_open;
    ops.ep_close = ep_close;
    ops.ep_get_addr = ep_get_addr;
    ops.connect = connect;
    ops.disconnect = disconnect;
    ops.isend = isend;
    ops.irecv = irecv;
    ops.test = test;
    ops.wait = wait;
    ops.cancel = cancel;
    ops.ipeek = ipeek;
    ops.iprobe = iprobe;
    ops.strerror = strerror;
    if (poll_first(Lib::test_poll_variable))
      ops.test = test_poll;
    if (poll_first(Lib::wait_poll_variable))
      ops.wait = wait_poll;
    if (minor >= 1)
      ops.send = send;
    if (minor >= 2)
      ops.connect_all = connect_all;
    Lib::fill_own(ops, minor);
  }

  // ulmap_init. A handle whose library does not start is released and not
  // counted: the loader closes the plug-in without its fini, a library-wide
  // fini after a failed start is not allowed, and the next handle tries the
  // start again.
  static int init(const char *name, const char *args, uint32_t version, ulma_provider **out)
  {
    unsigned major = version >> 16;
    unsigned minor = version & 0xFFFFu;
    if (major != 1 || minor > Lib::max_minor)
      return ULMA_ERR_NOT_SUPPORTED;
    std::lock_guard<std::mutex> guard(process_state<Lib>);
    ulma_provider *handle = ulma_new_provider_handle(kind_tag, name, args);
    if (handle == nullptr)
      return no_memory;
    fill(handle, minor);
    int rc = start();
    if (rc != 0) {
      free(handle);
      return rc;
    }
    handles<Lib>.opened();
    *out = handle;
    return 0;
  }

  // ulmap_fini. Only the last live handle ends the library.
  static int fini(ulma_provider *handle)
  {
    std::lock_guard<std::mutex> guard(process_state<Lib>);
    int rc = ulma_free_provider_handle(handle, kind_tag);
    if (rc != 0)
      return rc;
    if (!handles<Lib>.released())
      return 0;
    return stop();
  }
};

} // namespace psm_family
