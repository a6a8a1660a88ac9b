// libulmap_psm2: the provider plug-in over the PSM2 library (interface
// minor versions 0 to 3). Its operations are those of the PSM family
// (ulma/psm_common/provider.h) over the PSM2 calls below, plus the 96-bit-tag
// forms that only PSM2 has. test and wait write the 40-byte ulma_status2.
#include "ulma/psm_common/provider.h"

#include <psm2.h>
#include <psm2_mq.h>

namespace {

// Supplies psm_family::operations with PSM2's types and calls under the same names as psm_library.
struct psm2_library {
  using ep_t = psm2_ep_t;
  using epid_t = psm2_epid_t;
  using epaddr_t = psm2_epaddr_t;
  using mq_t = psm2_mq_t;
  using req_t = psm2_mq_req_t;
  using error_t = psm2_error_t;
  using completion_status = psm2_mq_status2_t;
  using probe_status = psm2_mq_status_t;

  // Minor 3 is the version at which fill_own adds the 96-bit-tag slots.
  static constexpr unsigned max_minor = 3;
  static constexpr const char *init_name = "ulma_psm2_init";
  static constexpr const char *cancel_name = "ulma_psm2_cancel";
  static constexpr const char *connect_timeout_name = "ulma_psm2_connect_timeout";
  static constexpr const char *connect_timeout_variable = "ULMA_PSM2_CONNECT_TIMEOUT";
  static constexpr const char *test_poll_variable = "ULMA_PSM2_TEST_POLL";
  static constexpr const char *wait_poll_variable = "ULMA_PSM2_WAIT_POLL";

  static int init()
  {
    psm2_error_register_handler(nullptr, PSM2_ERRHANDLER_NO_HANDLER);
    // The requested API version, passed by address.
    int major = 2;
    int minor = 1;
    return psm2_init(&major, &minor);
  }
  static int finalize() { return psm2_finalize(); }
  static int ep_open(const unsigned char *key, ep_t *ep, uint64_t *epid)
  {
    return psm2_ep_open(key, nullptr, ep, epid);
  }
  static int mq_init(ep_t ep, mq_t *mq)
  {
    return psm2_mq_init(ep, PSM2_MQ_ORDERMASK_ALL, nullptr, 0, mq);
  }
  static int mq_finalize(mq_t mq) { return psm2_mq_finalize(mq); }
  static int ep_close(ep_t ep, int mode, int64_t timeout) { return psm2_ep_close(ep, mode, timeout); }
  static int ep_connect(ep_t ep, int n, const epid_t *epids, error_t *errors, epaddr_t *addresses,
                        int64_t timeout)
  {
    return psm2_ep_connect(ep, n, epids, nullptr, errors, addresses, timeout);
  }
  static uint64_t epid_nid(uint64_t epid) { return psm2_epid_nid(epid); }
  static int poll(ep_t ep) { return psm2_poll(ep); }
  static int mq_isend(mq_t mq, epaddr_t dest, uint32_t flags, uint64_t tag, const void *buf,
                      uint32_t len, void *context, req_t *req)
  {
    return psm2_mq_isend(mq, dest, flags, tag, buf, len, context, req);
  }
  static int mq_send(mq_t mq, epaddr_t dest, uint32_t flags, uint64_t tag, const void *buf,
                     uint32_t len)
  {
    return psm2_mq_send(mq, dest, flags, tag, buf, len);
  }
  static int mq_irecv(mq_t mq, uint64_t tag, uint64_t mask, uint32_t flags, void *buf,
                      uint32_t len, void *context, req_t *req)
  {
    return psm2_mq_irecv(mq, tag, mask, flags, buf, len, context, req);
  }
  // test2 and wait2 fill status2, so write_completion receives the full tag.
  static int mq_test(req_t *req, completion_status *status) { return psm2_mq_test2(req, status); }
  static int mq_wait(req_t *req, completion_status *status) { return psm2_mq_wait2(req, status); }
  static int mq_cancel(req_t *req) { return psm2_mq_cancel(req); }
  // Releasing uses the plain wait with no status, as in the PSM plug-in.
  static int mq_release(req_t *req) { return psm2_mq_wait(req, nullptr); }
  static int mq_ipeek(mq_t mq, req_t *req) { return psm2_mq_ipeek2(mq, req, nullptr); }
  static int mq_iprobe(mq_t mq, uint64_t tag, uint64_t mask, probe_status *status)
  {
    return psm2_mq_iprobe(mq, tag, mask, status);
  }
  static const char *error_string(int code)
  {
    return psm2_error_get_string(static_cast<psm2_error_t>(code));
  }

  static void write_completion(const completion_status &from, void *status)
  {
    // The caller's record must be the 40-byte ulma_status2, since the tag takes three words.
    auto *to = static_cast<ulma_status2 *>(status);
    to->context = from.context;
    to->error = from.error_code;
    // Each of the three tag words is copied.
    to->tag.tag0 = from.msg_tag.tag0;
    to->tag.tag1 = from.msg_tag.tag1;
    to->tag.tag2 = from.msg_tag.tag2;
    to->msg_length = from.msg_length;
    to->nbytes = from.nbytes;
  }

  // Defined after the 96-bit functions, whose addresses it stores.
  static void fill_own(ulma_provider_desc &ops, unsigned minor);
};

using ops = psm_family::operations<psm2_library>;

// The caller's 96-bit tag is handed to PSM2 as it is: the same three words.
psm2_mq_tag_t *psm2_tag(const ulma_tag96 *tag)
{
  // Relies on ulma_tag96 having the same three-word layout as psm2_mq_tag_t; const_cast because
  // PSM2 takes non-const pointers.
  return reinterpret_cast<psm2_mq_tag_t *>(const_cast<ulma_tag96 *>(tag));
}

int ulma_psm2_isend2(ulma_endpoint *ep, const void *buf, uint32_t len, const ulma_tag96 *tag,
                     ulma_conn dest, void *context, ulma_req *out)
{
  // Flags are 0. The queue comes from the endpoint record and the destination from the conn value,
  // both through the template.
  return psm2_mq_isend2(ops::own(ep)->mq, ops::address(dest), 0, psm2_tag(tag), buf, len,
                        context, ops::request_out(out));
}

int ulma_psm2_send2(ulma_endpoint *ep, const void *buf, uint32_t len, const ulma_tag96 *tag,
                    ulma_conn dest)
{
  // The blocking form: it returns once PSM2 has taken the buffer.
  return psm2_mq_send2(ops::own(ep)->mq, ops::address(dest), 0, psm2_tag(tag), buf, len);
}

int ulma_psm2_irecv2(ulma_endpoint *ep, void *buf, uint32_t len, const ulma_tag96 *tag,
                     const ulma_tag96 *mask, ulma_conn src, void *context, ulma_req *out)
{
  // Unlike the 64-bit irecv, this one names a source connection and takes a 96-bit mask.
  return psm2_mq_irecv2(ops::own(ep)->mq, ops::address(src), psm2_tag(tag), psm2_tag(mask), 0,
                        buf, len, context, ops::request_out(out));
}

int ulma_psm2_iprobe2(ulma_endpoint *ep, ulma_conn src, const ulma_tag96 *tag,
                      const ulma_tag96 *mask, int *found, ulma_status2 *status)
{
  // Left uninitialised; it is read only when the probe returns 0.
  psm2_mq_status2_t probed;
  int rc = psm2_mq_iprobe2(ops::own(ep)->mq, ops::address(src), psm2_tag(tag), psm2_tag(mask),
                           &probed);
  // status is written only for a successful probe and a non-null record.
  if (rc == 0 && status != nullptr)
    psm2_library::write_completion(probed, status);
  return psm_family::found_or_not(rc, found);
}

void psm2_library::fill_own(ulma_provider_desc &desc, unsigned minor)
{
  // Minor versions 0 to 2 leave the four 96-bit slots as they are.
  if (minor < 3)
    return;
  desc.isend2 = ulma_psm2_isend2;
  desc.send2 = ulma_psm2_send2;
  desc.irecv2 = ulma_psm2_irecv2;
  desc.iprobe2 = ulma_psm2_iprobe2;
}

} // namespace

int ulmap_init(const char *name, const char *args, uint32_t version, ulma_provider **out)
{
  // Same entry point as the PSM plug-in, instantiated with psm2_library.
  return ops::init(name, args, version, out);
}

int ulmap_fini(ulma_provider *handle)
{
  return ops::fini(handle);
}
