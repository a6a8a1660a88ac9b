// libulmap_psm: the provider plug-in over the PSM library (interface minor
// versions 0 to 2). Its operations are those of the PSM family
// (ulma/psm_common/provider.h) over the PSM calls below; there are no
// 96-bit-tag forms. test and wait write the 32-byte ulma_status.
#include "ulma/psm_common/provider.h"

#include <psm.h>
#include <psm_mq.h>

namespace {

// Supplies psm_family::operations with PSM's types and calls under the fixed names the template
// expects. completion_status and probe_status are the same type here.
struct psm_library {
  using ep_t = psm_ep_t;
  using epid_t = psm_epid_t;
  using epaddr_t = psm_epaddr_t;
  using mq_t = psm_mq_t;
  using req_t = psm_mq_req_t;
  using error_t = psm_error_t;
  using completion_status = psm_mq_status_t;
  using probe_status = psm_mq_status_t;

  // Version requests whose minor is above 2 are refused.
  static constexpr unsigned max_minor = 2;
  static constexpr const char *init_name = "ulma_psm_init";
  static constexpr const char *cancel_name = "ulma_psm_cancel";
  static constexpr const char *connect_timeout_name = "ulma_psm_connect_timeout";
  static constexpr const char *connect_timeout_variable = "ULMA_PSM_CONNECT_TIMEOUT";
  static constexpr const char *test_poll_variable = "ULMA_PSM_TEST_POLL";
  static constexpr const char *wait_poll_variable = "ULMA_PSM_WAIT_POLL";

  static int init()
  {
    // With no handler, PSM reports errors through return codes.
    psm_error_register_handler(nullptr, PSM_ERRHANDLER_NO_HANDLER);
    int major = 1;
    int minor = 14;
    // The requested API version is passed by address.
    return psm_init(&major, &minor);
  }
  static int finalize() { return psm_finalize(); }
  static int ep_open(const unsigned char *key, ep_t *ep, uint64_t *epid)
  {
    return psm_ep_open(key, nullptr, ep, epid);
  }
  static int mq_init(ep_t ep, mq_t *mq)
  {
    return psm_mq_init(ep, PSM_MQ_ORDERMASK_ALL, nullptr, 0, mq);
  }
  static int mq_finalize(mq_t mq) { return psm_mq_finalize(mq); }
  static int ep_close(ep_t ep, int mode, int64_t timeout) { return psm_ep_close(ep, mode, timeout); }
  static int ep_connect(ep_t ep, int n, const epid_t *epids, error_t *errors, epaddr_t *addresses,
                        int64_t timeout)
  {
    // The null argument is the per-entry mask, so no mask array is given.
    return psm_ep_connect(ep, n, epids, nullptr, errors, addresses, timeout);
  }
  static uint64_t epid_nid(uint64_t epid) { return psm_epid_nid(epid); }
  static int poll(ep_t ep) { return psm_poll(ep); }
  static int mq_isend(mq_t mq, epaddr_t dest, uint32_t flags, uint64_t tag, const void *buf,
                      uint32_t len, void *context, req_t *req)
  {
    return psm_mq_isend(mq, dest, flags, tag, buf, len, context, req);
  }
  static int mq_send(mq_t mq, epaddr_t dest, uint32_t flags, uint64_t tag, const void *buf,
                     uint32_t len)
  {
    return psm_mq_send(mq, dest, flags, tag, buf, len);
  }
  static int mq_irecv(mq_t mq, uint64_t tag, uint64_t mask, uint32_t flags, void *buf,
                      uint32_t len, void *context, req_t *req)
  {
    return psm_mq_irecv(mq, tag, mask, flags, buf, len, context, req);
  }
  static int mq_test(req_t *req, completion_status *status) { return psm_mq_test(req, status); }
  static int mq_wait(req_t *req, completion_status *status) { return psm_mq_wait(req, status); }
  static int mq_cancel(req_t *req) { return psm_mq_cancel(req); }
  // Waits on the request with no status, which completes it and discards the result.
  static int mq_release(req_t *req) { return psm_mq_wait(req, nullptr); }
  // The null status means the peek reports only which request is ready.
  static int mq_ipeek(mq_t mq, req_t *req) { return psm_mq_ipeek(mq, req, nullptr); }
  static int mq_iprobe(mq_t mq, uint64_t tag, uint64_t mask, probe_status *status)
  {
    return psm_mq_iprobe(mq, tag, mask, status);
  }
  static const char *error_string(int code)
  {
    return psm_error_get_string(static_cast<psm_error_t>(code));
  }

  static void write_completion(const completion_status &from, void *status)
  {
    // PSM's status goes into the 32-byte ulma_status through the shared write_status.
    psm_family::write_status(from, static_cast<ulma_status *>(status));
  }

  // PSM adds no descriptor slots for any minor version.
  static void fill_own(ulma_provider_desc &, unsigned) {}
};

using ops = psm_family::operations<psm_library>;

} // namespace

int ulmap_init(const char *name, const char *args, uint32_t version, ulma_provider **out)
{
  // All of the work is in the shared template, instantiated with psm_library.
  return ops::init(name, args, version, out);
}

int ulmap_fini(ulma_provider *handle)
{
  return ops::fini(handle);
}
