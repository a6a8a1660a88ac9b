// Runs one scenario of the MX provider plug-in, loaded through libulma over
// the libmyriexpress stand-in, and prints a transcript: the results of the
// plug-in's operations, what the stand-in was given, and (under ULMA_DEBUG)
// the plug-in's trace lines in between.
//
//   ulma_mx_driver flow | board | timeout | connects | trace | faults
//                  | version MAJOR.MINOR | foreign-fini | two-handles
//                  | failed-init PLUGIN | calls
#include "ulma/include/ulma.h"

#include <mx_testing.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Context values of the operations posted.
void *context(uintptr_t value)
{
  return reinterpret_cast<void *>(value);
}

// A status record between guard bytes: the plug-in must write its fields and
// nothing else (the 4 bytes after error are not written either).
struct GuardedStatus {
  unsigned char before[8];
  ulma_status status;
  unsigned char after[8];
};

constexpr unsigned char guard = 0x5a;

GuardedStatus guarded()
{
  GuardedStatus record;
  memset(&record, guard, sizeof record);
  return record;
}

bool guards_kept(const GuardedStatus &record)
{
  unsigned char reserved[4];
  memcpy(reserved, &record.status.reserved, sizeof reserved);
  for (const auto &bytes : {std::string(reinterpret_cast<const char *>(record.before), 8),
                            std::string(reinterpret_cast<const char *>(record.after), 8),
                            std::string(reinterpret_cast<const char *>(reserved), 4)})
    if (bytes.find_first_not_of(static_cast<char>(guard)) != std::string::npos)
      return false;
  return true;
}

void print_status(const GuardedStatus &record)
{
  const ulma_status &s = record.status;
  printf("  status context=%p error=%d tag=0x%llx msg_length=%u nbytes=%u guards %s\n",
         s.context, s.error, static_cast<unsigned long long>(s.tag), s.msg_length, s.nbytes,
         guards_kept(record) ? "kept" : "overwritten");
}

ulma_provider *load()
{
  ulma_provider *handle = nullptr;
  int rc = ulma_provider_init("mx", nullptr, &handle);
  if (rc != 0) {
    printf("ulma_provider_init rc=0x%x\n", rc);
    exit(1);
  }
  return handle;
}

void unload(ulma_provider *handle)
{
  int rc = ulma_provider_fini(handle);
  printf("fini rc=0x%x, mx_finalize calls %u\n", rc, mx_testing_calls("mx_finalize"));
}

struct Endpoint {
  ulma_endpoint *ep = nullptr;
  ulma_provider_desc *ops = nullptr;
};

Endpoint open(ulma_provider *handle)
{
  Endpoint endpoint;
  endpoint.ops = handle->desc;
  int rc = endpoint.ops->ep_open(handle, nullptr, &endpoint.ep);
  if (rc != 0 || endpoint.ep == nullptr || endpoint.ep->desc != handle->desc) {
    printf("ep_open rc=%d\n", rc);
    exit(1);
  }
  return endpoint;
}

void close(const Endpoint &endpoint)
{
  printf("ep_close rc=%d\n", endpoint.ops->ep_close(endpoint.ep));
}

ulma_addr address(const Endpoint &endpoint)
{
  ulma_addr addr{};
  uint32_t len = sizeof addr;
  endpoint.ops->ep_get_addr(endpoint.ep, &addr, &len);
  return addr;
}

ulma_conn connect(const Endpoint &from, const Endpoint &to)
{
  ulma_addr peer = address(to);
  ulma_conn conn = nullptr;
  int rc = from.ops->connect(from.ep, &peer, &conn);
  if (rc != 0)
    printf("connect rc=%d\n", rc);
  return conn;
}

ulma_req send(const Endpoint &from, ulma_conn to, const char *text, uint64_t tag,
              uintptr_t ctx)
{
  ulma_req req = nullptr;
  int rc = from.ops->isend(from.ep, text, static_cast<uint32_t>(strlen(text)), tag, to,
                           context(ctx), &req);
  printf("isend \"%s\" tag=0x%llx rc=%d\n", text, static_cast<unsigned long long>(tag), rc);
  return req;
}

ulma_req receive(const Endpoint &at, char *buf, uint32_t len, uint64_t tag, uint64_t mask,
                 uintptr_t ctx)
{
  ulma_req req = nullptr;
  int rc = at.ops->irecv(at.ep, buf, len, tag, mask, context(ctx), &req);
  printf("irecv %u bytes tag=0x%llx mask=0x%llx rc=%d\n", len,
         static_cast<unsigned long long>(tag), static_cast<unsigned long long>(mask), rc);
  return req;
}

// test or wait, with the status between guards.
void complete(const char *what, const Endpoint &at, ulma_req req)
{
  GuardedStatus record = guarded();
  int done = -1;
  auto call = strcmp(what, "wait") == 0 ? at.ops->wait : at.ops->test;
  int rc = call(at.ep, req, &done, &record.status);
  printf("%s rc=%d done=%d\n", what, rc, done);
  if (done)
    print_status(record);
}

// --- Scenarios -----------------------------------------------------------

// A message flow between two endpoints: every status field, the guards
// around the record, unexpected messages, truncation, ipeek, iprobe, cancel.
void flow()
{
  ulma_provider *handle = load();
  Endpoint a = open(handle), b = open(handle);

  ulma_addr addr;
  memset(&addr, guard, sizeof addr);
  uint32_t len = sizeof addr;
  int rc = b.ops->ep_get_addr(b.ep, &addr, &len);
  printf("ep_get_addr rc=%d len=%u nic_id matches board 0: %s endpoint_id=%u last 4 bytes %s\n",
         rc, len, addr.nid == mx_testing_nic_id(0) ? "yes" : "no", addr.epid_lo,
         addr.epid_hi == 0x5a5a5a5au ? "kept" : "written");
  ulma_conn to_b = connect(a, b);

  printf("-- posted, then sent\n");
  char buf[16] = {};
  ulma_req recv = receive(b, buf, sizeof buf, 0x1234, ~0ull, 0xa1);
  ulma_req sent = send(a, to_b, "payload1", 0x1234, 0xb1);
  complete("test", b, recv);
  printf("  received \"%s\"\n", buf);
  int found = -1;
  ulma_req peeked = nullptr;
  rc = a.ops->ipeek(a.ep, &found, &peeked);
  printf("ipeek rc=%d found=%d the send: %s\n", rc, found, peeked == sent ? "yes" : "no");
  complete("wait", a, sent);

  printf("-- sent, probed, then posted under a mask\n");
  sent = send(a, to_b, "second", 0x22ab, 0xb2);
  GuardedStatus probed = guarded();
  rc = b.ops->iprobe(b.ep, 0x2200, 0xff00, &found, &probed.status);
  printf("iprobe rc=%d found=%d\n", rc, found);
  print_status(probed);
  memset(buf, 0, sizeof buf);
  recv = receive(b, buf, sizeof buf, 0x2200, 0xff00, 0xa2);
  complete("test", b, recv);
  printf("  received \"%s\"\n", buf);
  complete("test", a, sent);

  printf("-- truncated\n");
  sent = send(a, to_b, "longer!!", 0x3, 0xb3);
  memset(buf, 0, sizeof buf);
  recv = receive(b, buf, 4, 0x3, ~0ull, 0xa3);
  complete("wait", b, recv);
  printf("  received \"%s\"\n", buf);
  complete("wait", a, sent);

  printf("-- nothing sent\n");
  recv = receive(b, buf, sizeof buf, 0x4, ~0ull, 0xa4);
  complete("test", b, recv);
  complete("wait", b, recv);
  rc = b.ops->iprobe(b.ep, 0x4, ~0ull, &found, nullptr);
  printf("iprobe rc=%d found=%d\n", rc, found);
  rc = b.ops->cancel(b.ep, recv, &found);
  printf("cancel rc=%d done=%d\n", rc, found);
  printf("strerror(%d) \"%s\"\n", MX_CANNOT_COMPLETE, a.ops->strerror(nullptr, MX_CANNOT_COMPLETE));

  printf("disconnect rc=%d\n", a.ops->disconnect(a.ep, to_b));
  close(a);
  close(b);
  unload(handle);
}

// The board that the argument text selects, and an absent board.
void board()
{
  ulma_provider *handle = load();
  ulma_endpoint *untouched = reinterpret_cast<ulma_endpoint *>(0x1);
  ulma_endpoint *ep = untouched;
  int rc = handle->desc->ep_open(handle, nullptr, &ep);
  printf("ep_open rc=%d board=%d out %s\n", rc, static_cast<int>(mx_testing_open_board()),
         ep == untouched ? "kept" : "written");
  if (rc == 0)
    handle->desc->ep_close(ep);
  unload(handle);
}

// The time-out and filter that mx_connect was given.
void timeout()
{
  ulma_provider *handle = load();
  Endpoint a = open(handle), b = open(handle);
  connect(a, b);
  printf("mx_connect time-out %d, filter of the endpoint: %s\n",
         static_cast<int>(mx_testing_connect_timeout()),
         mx_testing_connect_filter() == mx_testing_open_filter() ? "yes" : "no");
  close(a);
  close(b);
  unload(handle);
}

// Every connect makes its own record, also a failed one; all are released
// at fini (the leak checker watches).
void connects()
{
  ulma_provider *handle = load();
  Endpoint a = open(handle), b = open(handle);
  ulma_conn first = connect(a, b), second = connect(a, b), third = connect(a, b);
  printf("three records: %s, mx_connect calls %u\n",
         first != second && second != third && first != third && first != nullptr ? "yes" : "no",
         mx_testing_calls("mx_connect"));
  for (ulma_conn conn : {first, second, third})
    printf("disconnect rc=%d\n", a.ops->disconnect(a.ep, conn));

  ulma_addr nobody{mx_testing_nic_id(3), 7, 0};
  ulma_conn conn = nullptr;
  int rc = a.ops->connect(a.ep, &nobody, &conn);
  printf("connect to nobody rc=%d record %s\n", rc, conn != nullptr ? "handed out" : "none");
  mx_endpoint_t stranger = nullptr;
  mx_open_endpoint(1, MX_ANY_ENDPOINT, 0x1234, nullptr, 0, &stranger);
  mx_endpoint_addr_t stranger_addr;
  mx_get_endpoint_addr(stranger, &stranger_addr);
  ulma_addr peer{};
  mx_decompose_endpoint_addr(stranger_addr, &peer.nid, &peer.epid_lo);
  conn = nullptr;
  rc = a.ops->connect(a.ep, &peer, &conn);
  printf("connect to another filter rc=%d record %s\n", rc,
         conn != nullptr ? "handed out" : "none");
  close(a);
  close(b);
  unload(handle);
}

// Each operation once, for the trace lines; the driver prints nothing.
void trace()
{
  ulma_provider *handle = load();
  Endpoint a = open(handle), b = open(handle);
  ulma_conn to_b = connect(a, b);
  char buf[8];
  int found = 0;
  ulma_req req = nullptr;
  ulma_status status;
  a.ops->irecv(b.ep, buf, sizeof buf, 0x11, 0xff, context(0xa1), &req);
  a.ops->test(b.ep, req, &found, &status);         // pending: no line
  a.ops->ipeek(b.ep, &found, &req);                // nothing completed: no line
  a.ops->iprobe(b.ep, 0x22, ~0ull, &found, nullptr); // nothing queued: no line
  ulma_req sent = nullptr;
  a.ops->isend(a.ep, "12345678", 8, 0x11, to_b, context(0xb1), &sent);
  a.ops->test(b.ep, req, &found, &status);
  a.ops->ipeek(a.ep, &found, &req);
  a.ops->wait(a.ep, sent, &found, &status);
  a.ops->isend(a.ep, "1234", 4, 0x22, to_b, context(0xb2), &sent);
  a.ops->iprobe(b.ep, 0x22, ~0ull, &found, &status);
  a.ops->irecv(b.ep, buf, sizeof buf, 0x33, ~0ull, context(0xa3), &req);
  a.ops->cancel(b.ep, req, &found);
  a.ops->disconnect(a.ep, to_b);
  a.ops->ep_close(a.ep);
  a.ops->ep_close(b.ep);
  ulma_provider_fini(handle);
}

// Null buffers with a length and a short address record are refused.
void faults()
{
  ulma_provider *handle = load();
  Endpoint a = open(handle);
  ulma_conn to_a = connect(a, a);
  ulma_req untouched = context(0x1);
  ulma_req req = untouched;
  int rc = a.ops->isend(a.ep, nullptr, 8, 0x5, to_a, nullptr, &req);
  printf("isend rc=0x%x request %s\n", rc, req == untouched ? "kept" : "written");
  rc = a.ops->irecv(a.ep, nullptr, 8, 0x5, ~0ull, nullptr, &req);
  printf("irecv rc=0x%x request %s\n", rc, req == untouched ? "kept" : "written");
  printf("mx_isend calls %u, mx_irecv calls %u\n", mx_testing_calls("mx_isend"),
         mx_testing_calls("mx_irecv"));
  rc = a.ops->isend(a.ep, nullptr, 0, 0x6, to_a, nullptr, &req);
  printf("empty isend rc=%d\n", rc);
  complete("test", a, req);

  unsigned char record[16];
  memset(record, guard, sizeof record);
  uint32_t len = 8;
  rc = a.ops->ep_get_addr(a.ep, reinterpret_cast<ulma_addr *>(record), &len);
  printf("ep_get_addr len 8: rc=0x%x len=%u record %s\n", rc, len,
         std::string(reinterpret_cast<char *>(record), sizeof record)
                     .find_first_not_of(static_cast<char>(guard)) == std::string::npos
             ? "kept"
             : "written");
  close(a);
  unload(handle);
}

// Which descriptor slots the plug-in fills for the version on the
// configuration line (asked for by name and version).
void version(const char *text)
{
  ulma_provider_info info{};
  strcpy(info.name, "mx");
  sscanf(text, "%d.%d", &info.major, &info.minor);
  ulma_provider *handle = nullptr;
  int rc = ulma_specific_provider_init(&info, &handle);
  printf("version %s rc=0x%x\n", text, rc);
  if (rc != 0)
    return;
  void *slots[25];
  memcpy(slots, handle->desc, sizeof slots);
  printf("slots set:");
  for (int i = 0; i < 25; ++i)
    if (slots[i] != nullptr)
      printf(" %d", i);
  printf("\n");
  unload(handle);
}

// A handle of the PSM family is refused and left alone.
void foreign_fini()
{
  ulma_provider *handle = load();
  auto *foreign = static_cast<ulma_provider *>(calloc(1, sizeof(ulma_provider)));
  foreign->kind = 0x504d53504d53ull; // any kind tag but the MX family's
  strcpy(foreign->name, "psm2");
  int rc = handle->desc->fini(foreign);
  printf("fini of a PSM handle rc=0x%x, handle %s\n", rc,
         strcmp(foreign->name, "psm2") == 0 ? "kept" : "cleared");
  free(foreign);
  unload(handle);
}

// Two live handles share MX and the connection list: the first fini leaves
// both to the second; each init reads the variables again.
void two_handles()
{
  ulma_provider *first = load();
  Endpoint a = open(first), b = open(first);
  connect(a, b);
  printf("first handle: time-out %u\n", mx_testing_connect_timeout());

  setenv("ULMA_MX_TIMEOUT", "77", 1);
  setenv("ULMA_DEBUG", "1", 1);
  ulma_provider *second = load();
  Endpoint c = open(second);
  ulma_conn c_to_b = connect(c, b);
  printf("second handle: time-out %u, mx__init_api calls %u\n", mx_testing_connect_timeout(),
         mx_testing_calls("mx__init_api"));

  char buf[8] = {};
  ulma_req recv = receive(b, buf, sizeof buf, 0x7, ~0ull, 0xa7);
  ulma_req sent = send(c, c_to_b, "to b", 0x7, 0xc7);
  complete("test", b, recv);
  complete("test", c, sent);
  close(a);
  close(b);
  unload(first);

  ulma_conn c_to_c = connect(c, c);
  recv = receive(c, buf, sizeof buf, 0x8, ~0ull, 0xa8);
  sent = send(c, c_to_c, "to c", 0x8, 0xc8);
  complete("test", c, recv);
  complete("test", c, sent);
  close(c);
  unload(second);
}

// A failed library start releases the handle and keeps *out.
void failed_init(const char *plugin)
{
  void *library = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
  auto init = reinterpret_cast<ulmap_init_fn>(dlsym(library, "ulmap_init"));
  mx_testing_fail("mx__init_api", MX_BAD_VERSION);
  ulma_provider *untouched = reinterpret_cast<ulma_provider *>(0x1);
  ulma_provider *out = untouched;
  int rc = init("mx", " ", 0x10003, &out);
  printf("ulmap_init rc=%d out %s\n", rc, out == untouched ? "kept" : "written");
  dlclose(library);
}

// The calls the plug-in makes of MX in a short message flow, in their
// order, and the time-out its wait hands to mx_wait.
void calls()
{
  ulma_provider *handle = load();
  Endpoint a = open(handle);
  ulma_conn to_a = connect(a, a);
  char buf[8] = {};
  ulma_req recv = receive(a, buf, sizeof buf, 0x9, ~0ull, 0xa9);
  ulma_req sent = send(a, to_a, "wait", 0x9, 0xb9);
  complete("wait", a, recv);
  complete("wait", a, sent);
  printf("mx_wait time-out %u\n", mx_testing_wait_timeout());
  close(a);
  unload(handle);
  printf("-- calls of MX\n%s", mx_testing_trail());
}

} // namespace

int main(int argc, char **argv)
{
  std::string scenario = argc > 1 ? argv[1] : "";
  const char *arg = argc > 2 ? argv[2] : "";
  if (scenario == "flow")
    flow();
  else if (scenario == "board")
    board();
  else if (scenario == "timeout")
    timeout();
  else if (scenario == "connects")
    connects();
  else if (scenario == "trace")
    trace();
  else if (scenario == "faults")
    faults();
  else if (scenario == "version")
    version(arg);
  else if (scenario == "foreign-fini")
    foreign_fini();
  else if (scenario == "two-handles")
    two_handles();
  else if (scenario == "failed-init")
    failed_init(arg);
  else if (scenario == "calls")
    calls();
  else {
    printf("unknown scenario: %s\n", scenario.c_str());
    return 2;
  }
  return 0;
}
