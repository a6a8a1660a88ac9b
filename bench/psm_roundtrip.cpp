// Cost of the provider layer on the message path: a round trip of 0 and 8
// bytes (post a receive, send, wait for the receive) through libulma and
// libulmap_psm, against the same calls made directly on libpsm_infinipath,
// on a second endpoint of the same process. Both run on the library's
// in-process device (PSM_DEVICES=self), in alternating rounds; the program
// prints the nanoseconds per round trip of each and their ratio.
//
//   psm_roundtrip [round trips per round] [rounds]
#include "ulma/include/ulma.h"
#include "ulma/include/uuid_utils.h"

#include <psm.h>
#include <psm_mq.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Every send and receive in both loops carries this tag.
constexpr uint64_t tag = 0x42;
// An all-ones mask makes a posted receive match only a message whose tag equals `tag` in every
// bit.
constexpr uint64_t all = ~0ull;

using clock_type = std::chrono::steady_clock;

// State for the direct PSM calls: the endpoint, its matched queue, and the address of the endpoint
// itself.
struct direct_endpoint {
  psm_ep_t ep;
  psm_mq_t mq;
  // Sends go to the endpoint's own address, so every message loops back to the receive the same
  // loop posted.
  psm_epaddr_t self;
};

// The same three roles on the layer side: the provider's operation table, its endpoint, and a
// connection back to itself.
struct layer_endpoint {
  const ulma_provider_desc *ops;
  ulma_endpoint *ep;
  ulma_conn self;
};

[[noreturn]] void die(const char *what, int code)
{
  fprintf(stderr, "psm_roundtrip: %s failed: %d\n", what, code);
  exit(1);
}

void check(const char *what, int code)
{
  if (code != 0)
    die(what, code);
}

// Each iteration posts the receive first, so the send that follows finds it already waiting, and
// then waits on it. `buf` is both source and target, so `len` must not exceed its 8 bytes. The
// result is the mean wall time of one iteration in nanoseconds, for example 2 000 000 ns over
// 20000 iterations gives 100.
double layer_round(const layer_endpoint &l, char *buf, uint32_t len, int count)
{
  auto start = clock_type::now();
  for (int i = 0; i < count; ++i) {
    ulma_req req;
    int done = 0;
    ulma_status status;
    check("irecv", l.ops->irecv(l.ep, buf, len, tag, all, nullptr, &req));
    check("send", l.ops->send(l.ep, buf, len, tag, l.self));
    check("wait", l.ops->wait(l.ep, req, &done, &status));
  }
  return std::chrono::duration<double, std::nano>(clock_type::now() - start).count() / count;
}

// Mirror of layer_round, making the same three steps as plain PSM calls, so that the two timings
// differ only by the layer.
double direct_round(const direct_endpoint &d, char *buf, uint32_t len, int count)
{
  auto start = clock_type::now();
  for (int i = 0; i < count; ++i) {
    psm_mq_req_t req;
    psm_mq_status_t status;
    check("psm_mq_irecv", psm_mq_irecv(d.mq, tag, all, 0, buf, len, nullptr, &req));
    check("psm_mq_send", psm_mq_send(d.mq, d.self, 0, tag, buf, len));
    check("psm_mq_wait", psm_mq_wait(&req, &status));
  }
  return std::chrono::duration<double, std::nano>(clock_type::now() - start).count() / count;
}

// Takes a copy so the caller's order is kept. With an even count it returns the upper of the two
// middle values; the default 21 rounds gives index 10.
double median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
  // atoi turns a non-numeric argument into 0, which the check below rejects.
  int count = argc > 1 ? atoi(argv[1]) : 20000;
  int rounds = argc > 2 ? atoi(argv[2]) : 21;
  if (count <= 0 || rounds <= 0) {
    fprintf(stderr, "usage: psm_roundtrip [round trips per round] [rounds]\n");
    return 2;
  }

  // A UUID-shaped key built from the pid and the low 48 bits of the clock, so concurrent runs do
  // not share a key.
  char key[40];
  snprintf(key, sizeof key, "%08x-0000-4000-8000-%012llx", static_cast<unsigned>(getpid()),
           static_cast<unsigned long long>(clock_type::now().time_since_epoch().count()) &
               0xFFFFFFFFFFFFull);
  std::filesystem::path conf = std::filesystem::temp_directory_path() /
                               ("psm_roundtrip_" + std::to_string(getpid()) + ".conf");
  // A one-line config naming provider "psm" version 1.2 and its plug-in file, matching the info
  // requested below.
  std::ofstream(conf) << "psm 1.2 " << ULMAP_PSM_FILE << " \" \"\n";
  setenv("ULMA_CONFIG", conf.c_str(), 1);
  setenv("PSM_DEVICES", "self", 1);

  ulma_provider_info info{};
  snprintf(info.name, sizeof info.name, "psm");
  info.major = 1;
  info.minor = 2;
  ulma_provider *handle = nullptr;
  check("ulma_specific_provider_init", ulma_specific_provider_init(&info, &handle));
  // The config is removed once the provider is initialised; nothing later in this program reads
  // it.
  std::filesystem::remove(conf);

  // Through the layer: the plug-in starts the library.
  layer_endpoint layer{handle->desc, nullptr, nullptr};
  // The layer endpoint receives the key as a NULL-terminated option list.
  std::string option = std::string("ULMA_UUID=") + key;
  char *options[] = {option.data(), nullptr};
  check("ep_open", layer.ops->ep_open(handle, options, &layer.ep));
  ulma_addr addr;
  uint32_t addr_len = sizeof addr;
  check("ep_get_addr", layer.ops->ep_get_addr(layer.ep, &addr, &addr_len));
  // Connecting to the endpoint's own address gives the loop-back connection used by layer_round.
  check("connect", layer.ops->connect(layer.ep, &addr, &layer.self));

  // Directly, on a second endpoint with the same key.
  direct_endpoint direct{};
  // Zero-initialised, so bytes the conversion does not fill stay zero.
  psm_uuid_t uuid = {};
  string_to_uuid_array(key, uuid, sizeof uuid);
  psm_epid_t epid;
  check("psm_ep_open", psm_ep_open(uuid, nullptr, &direct.ep, &epid));
  check("psm_mq_init", psm_mq_init(direct.ep, PSM_MQ_ORDERMASK_ALL, nullptr, 0, &direct.mq));
  psm_error_t peer_error;
  // Connects the endpoint to its own id, giving the self address used by direct_round.
  check("psm_ep_connect",
        psm_ep_connect(direct.ep, 1, &epid, nullptr, &peer_error, &direct.self, 30000000000ll));

  char buf[8] = {};
  printf("round trip (irecv, send, wait), %d per round, median of %d alternating rounds\n", count,
         rounds);
  printf("%6s %14s %14s %8s\n", "bytes", "libulma ns", "direct ns", "ratio");
  for (uint32_t len : {0u, 8u}) {
    // Each warm-up runs count/10 + 1 round trips (2001 for 20000); the +1 keeps it above zero when
    // count is under 10.
    layer_round(layer, buf, len, count / 10 + 1); // warm-up
    direct_round(direct, buf, len, count / 10 + 1);
    std::vector<double> through, plain;
    for (int r = 0; r < rounds; ++r) {
      // The side that goes first swaps every round, so neither side is always measured right after
      // the other.
      if (r % 2 == 0) {
        through.push_back(layer_round(layer, buf, len, count));
        plain.push_back(direct_round(direct, buf, len, count));
      } else {
        plain.push_back(direct_round(direct, buf, len, count));
        through.push_back(layer_round(layer, buf, len, count));
      }
    }
    // A ratio above 1 means the layer costs more per round trip than the direct calls.
    double t = median(through), p = median(plain);
    printf("%6u %14.1f %14.1f %8.3f\n", len, t, p, t / p);
  }

  // The library wants its first endpoint closed first.
  check("ep_close", layer.ops->ep_close(layer.ep));
  // The queue is finalised before its endpoint is closed, and the provider is finalised only after
  // both endpoints are gone.
  check("psm_mq_finalize", psm_mq_finalize(direct.mq));
  check("psm_ep_close", psm_ep_close(direct.ep, PSM_EP_CLOSE_GRACEFUL, 1000000000));
  check("ulma_provider_fini", ulma_provider_fini(handle));
  std::error_code ignored;
  // The error_code overload keeps a missing shared-memory file from throwing at exit.
  std::filesystem::remove(std::string("/dev/shm/psm_shm.") + key, ignored);
  return 0;
}
