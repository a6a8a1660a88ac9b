// libulmap_psm through libulma over the system's libpsm_infinipath, on its
// in-process device (PSM_DEVICES=self). The library starts once per
// process, so every scenario needs a process of its own (ctest runs each
// case alone); each opens its endpoints with a job key of its own and
// removes the shared-memory file the library may leave under that key.
#include "tests/ulma/psm/plugin_access.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <psm.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/scoped.h"

// libpsm_infinipath keeps some allocations of its own to the end of the
// process: leaks whose stacks pass through that library are let pass.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libpsm_infinipath.so\n";
}

namespace {

using psmtest::Guarded;
using testsupport::ScopedEnv;

constexpr uint64_t all = ~0ull;

bool scenario_ran = false;

std::string fresh_job_key()
{
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  char key[40];
  snprintf(key, sizeof key, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(getpid()),
           static_cast<unsigned>(now & 0xFFFF), 0x4000u, 0x8000u,
           static_cast<unsigned long long>(now) & 0xFFFFFFFFFFFFull);
  return key;
}

class PsmSelf : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (scenario_ran)
      GTEST_SKIP() << "the library starts once per process: run this case alone";
    scenario_ran = true;
    // Kept loaded to the end of the process, so that the leak checker still
    // knows its allocations as the library's.
    psm_library_ = dlopen("libpsm_infinipath.so.1", RTLD_NOW);
    ASSERT_NE(psm_library_, nullptr) << dlerror();
    remove_shared_memory();
  }

  void TearDown() override
  {
    for (ulma_endpoint *ep : endpoints_)
      EXPECT_EQ(ops().ep_close(ep), 0);
    if (handle_ != nullptr) {
      EXPECT_EQ(ulma_provider_fini(handle_), 0);
    }
    remove_shared_memory();
  }

  void remove_shared_memory()
  {
    std::error_code ignored;
    std::filesystem::remove("/dev/shm/psm_shm." + key_, ignored);
  }

  void start(int minor = 2) { ASSERT_EQ(psmtest::load("psm", 1, minor, &handle_), 0); }

  const ulma_provider_desc &ops() const { return *handle_->desc; }

  ulma_endpoint *open()
  {
    std::string option = "ULMA_UUID=" + key_;
    char *options[] = {option.data(), nullptr};
    ulma_endpoint *ep = nullptr;
    EXPECT_EQ(ops().ep_open(handle_, options, &ep), 0);
    if (ep != nullptr)
      endpoints_.push_back(ep);
    return ep;
  }

  ulma_addr address(ulma_endpoint *ep)
  {
    ulma_addr addr{};
    uint32_t len = sizeof addr;
    EXPECT_EQ(ops().ep_get_addr(ep, &addr, &len), 0);
    EXPECT_EQ(len, 16u);
    return addr;
  }

  ulma_conn connect(ulma_endpoint *ep, const ulma_addr &peer)
  {
    ulma_conn conn = nullptr;
    EXPECT_EQ(ops().connect(ep, &peer, &conn), 0);
    EXPECT_NE(conn, nullptr);
    return conn;
  }

  // Tests until the request completes (a bounded number of times).
  int test_until_done(ulma_endpoint *ep, ulma_req req, ulma_status *status)
  {
    int done = 0;
    for (int i = 0; i < 100000 && !done; ++i)
      EXPECT_EQ(ops().test(ep, req, &done, status), 0);
    return done;
  }

  void *psm_library_ = nullptr;
  std::string key_ = fresh_job_key();
  ScopedEnv devices_{{{"PSM_DEVICES", "self"}}};
  ulma_provider *handle_ = nullptr;
  std::vector<ulma_endpoint *> endpoints_;
};

TEST_F(PsmSelf, MessagesOnAnEndpointConnectedToItself)
{
  start();
  ulma_endpoint *ep = open();
  ASSERT_NE(ep, nullptr);
  EXPECT_EQ(ep->desc, handle_->desc);
  ulma_addr own = address(ep);
  ulma_conn conn = connect(ep, own);
  // The library aborts on a second connection to one epid: the cache
  // serves this one.
  EXPECT_EQ(connect(ep, own), conn);
  auto *const context = reinterpret_cast<void *>(0xC0);

  // 12 bytes into 4: the receive completes with the truncation code.
  char buf[16] = {};
  ulma_req recv;
  int done = -1;
  ASSERT_EQ(ops().irecv(ep, buf, 4, 0x1234, 0xFFFF, context, &recv), 0);
  ASSERT_EQ(ops().test(ep, recv, &done, nullptr), 0);
  EXPECT_EQ(done, 0);
  ASSERT_EQ(ops().send(ep, "hello world", 12, 0xAB001234, conn), 0);
  Guarded<ulma_status> status;
  ASSERT_EQ(ops().wait(ep, recv, &done, &status.record), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(std::string(buf, 4), "hell");
  EXPECT_EQ(status.record.context, context);
  EXPECT_EQ(status.record.error, 61);
  EXPECT_EQ(status.record.tag, 0xAB001234u);
  EXPECT_EQ(status.record.msg_length, 12u);
  EXPECT_EQ(status.record.nbytes, 4u);
  EXPECT_TRUE(status.untouched(12, 4) && status.guards_intact());
  EXPECT_STRNE(ops().strerror(nullptr, 61), "");

  // An unexpected message: probed, then received; isend completes.
  ulma_req send;
  ASSERT_EQ(ops().isend(ep, "abc", 4, 5, conn, context, &send), 0);
  int found = -1;
  Guarded<ulma_status> probed;
  ASSERT_EQ(ops().iprobe(ep, 6, all, &found, &probed.record), 0);
  EXPECT_EQ(found, 0);
  for (int i = 0; i < 100000 && found != 1; ++i)
    ASSERT_EQ(ops().iprobe(ep, 5, all, &found, &probed.record), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(probed.record.tag, 5u);
  EXPECT_EQ(probed.record.msg_length, 4u);
  EXPECT_TRUE(probed.untouched(12, 4) && probed.guards_intact());
  ASSERT_EQ(ops().irecv(ep, buf, 16, 5, all, nullptr, &recv), 0);
  ulma_req peeked = nullptr;
  found = 0;
  for (int i = 0; i < 100000 && found != 1; ++i)
    ASSERT_EQ(ops().ipeek(ep, &found, &peeked), 0);
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(peeked == send || peeked == recv);
  Guarded<ulma_status> sent;
  EXPECT_EQ(test_until_done(ep, send, &sent.record), 1);
  EXPECT_EQ(sent.record.context, context);
  EXPECT_EQ(test_until_done(ep, recv, nullptr), 1);
  EXPECT_STREQ(buf, "abc");

  // A receive that nothing matches is cancelled.
  ASSERT_EQ(ops().irecv(ep, buf, 16, 99, all, nullptr, &recv), 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ops().cancel(ep, recv, &done), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(done, 1);
}

TEST_F(PsmSelf, TwoEndpointsEachConnectedToItself)
{
  // Both endpoints have the same epid: each keeps its own connection, and
  // each message arrives on its own endpoint's queue.
  start();
  ulma_endpoint *first = open();
  ulma_endpoint *second = open();
  ASSERT_TRUE(first != nullptr && second != nullptr);
  ulma_conn to_first = connect(first, address(first));
  ulma_conn to_second = connect(second, address(second));
  EXPECT_NE(to_first, to_second);
  ASSERT_EQ(ops().send(first, "one", 4, 1, to_first), 0);
  ASSERT_EQ(ops().send(second, "two", 4, 1, to_second), 0);
  char buf1[4] = {}, buf2[4] = {};
  ulma_req r1, r2;
  ASSERT_EQ(ops().irecv(second, buf2, 4, 1, all, nullptr, &r2), 0);
  ASSERT_EQ(ops().irecv(first, buf1, 4, 1, all, nullptr, &r1), 0);
  EXPECT_EQ(test_until_done(first, r1, nullptr), 1);
  EXPECT_EQ(test_until_done(second, r2, nullptr), 1);
  EXPECT_STREQ(buf1, "one");
  EXPECT_STREQ(buf2, "two");
}

// The library aborts the process on a second connection from one endpoint
// to one peer: connect and connect_all take every connection they made
// before from the cache.
TEST_F(PsmSelf, ConnectAllTwiceThenConnect)
{
  start();
  ulma_endpoint *ep = open();
  ASSERT_NE(ep, nullptr);
  ulma_addr own = address(ep);
  const ulma_addr *peers[] = {&own};
  ulma_conn first = nullptr, second = nullptr;
  ASSERT_EQ(ops().connect_all(ep, peers, &first, 1), 0);
  ASSERT_EQ(ops().connect_all(ep, peers, &second, 1), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(connect(ep, own), first);
}

TEST_F(PsmSelf, ConnectThenConnectAllNamingThePeerTwice)
{
  start();
  ulma_endpoint *ep = open();
  ASSERT_NE(ep, nullptr);
  ulma_addr own = address(ep);
  ulma_conn conn = connect(ep, own);
  const ulma_addr *peers[] = {&own, &own};
  ulma_conn out[2] = {};
  ASSERT_EQ(ops().connect_all(ep, peers, out, 2), 0);
  EXPECT_EQ(out[0], conn);
  EXPECT_EQ(out[1], conn);
}

TEST_F(PsmSelf, ConnectAllWithAnUnknownPeerCachesTheKnownOne)
{
  start();
  ulma_endpoint *ep = open();
  ASSERT_NE(ep, nullptr);
  ulma_addr own = address(ep), unknown = own;
  unknown.epid_hi ^= 0x77;
  const ulma_addr *peers[] = {&own, &unknown};
  ulma_conn out[2] = {nullptr, reinterpret_cast<ulma_conn>(0x1)};
  EXPECT_EQ(ops().connect_all(ep, peers, out, 2), 41);
  EXPECT_NE(out[0], nullptr);
  EXPECT_EQ(out[1], nullptr);
  EXPECT_EQ(connect(ep, own), out[0]);
}

TEST_F(PsmSelf, TestAndWaitRefuseANullRequest)
{
  start();
  ulma_endpoint *ep = open();
  ASSERT_NE(ep, nullptr);
  psmtest::expect_null_request_refused<ulma_status>(ops(), ep);
}

TEST_F(PsmSelf, UnknownDeviceFailsTheOpen)
{
  ScopedEnv devices{{{"PSM_DEVICES", "nosuchdevice"}}};
  start();
  auto *const kept = reinterpret_cast<ulma_endpoint *>(0x1);
  ulma_endpoint *out = kept;
  char *none[] = {nullptr};
  EXPECT_EQ(ops().ep_open(handle_, none, &out), 3);
  EXPECT_EQ(out, kept);
}

TEST_F(PsmSelf, TwoHandlesEndTheLibraryOnceWithTheLast)
{
  // Two components of one process may each hold a handle: the release of
  // the first must not end the library under the second's endpoint, the
  // release of the last ends it, once (the library does not count its
  // starts: a second psm_finalize would fail).
  ulma_provider *first = nullptr;
  ASSERT_EQ(psmtest::load("psm", 1, 2, &first), 0);
  start();
  ulma_endpoint *ep = open();
  ASSERT_NE(ep, nullptr);
  ASSERT_EQ(ulma_provider_fini(first), 0);

  // Over an ended library the connect fails (and a receive would spin).
  ulma_addr own = address(ep);
  ulma_conn conn = nullptr;
  ASSERT_EQ(ops().connect(ep, &own, &conn), 0);
  char buf[8] = {};
  ulma_req recv;
  ASSERT_EQ(ops().irecv(ep, buf, sizeof buf, 3, all, nullptr, &recv), 0);
  ASSERT_EQ(ops().send(ep, "alive", 6, 3, conn), 0);
  EXPECT_EQ(test_until_done(ep, recv, nullptr), 1);
  EXPECT_STREQ(buf, "alive");

  ASSERT_EQ(ops().ep_close(ep), 0);
  endpoints_.clear();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ulma_provider_fini(handle_), 0);
  handle_ = nullptr;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // An ended library refuses to start again in the same process.
  auto psm_init = reinterpret_cast<int (*)(int *, int *)>(dlsym(psm_library_, "psm_init"));
  ASSERT_NE(psm_init, nullptr);
  int major = 1, minor = 14;
  EXPECT_EQ(psm_init(&major, &minor), PSM_IS_FINALIZED);
}

// A version the plug-in refuses fills no slot: its case leaves them out.
struct VersionCase {
  int major, minor, rc;
  bool send = false, connect_all = false;
};

// "1.3", the version asked for.
std::string versionOf(const VersionCase &c)
{
  return std::to_string(c.major) + "." + std::to_string(c.minor);
}

void PrintTo(const VersionCase &c, std::ostream *out) { *out << "version " << versionOf(c); }

class PsmVersions : public PsmSelf, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(PsmVersions, FillSlotsUpToMinorTwo)
{
  const VersionCase &c = GetParam();
  auto *const kept = reinterpret_cast<ulma_provider *>(0x1);
  ulma_provider *out = kept;
  ASSERT_EQ(psmtest::load("psm", c.major, c.minor, &out), c.rc);
  if (c.rc != 0) {
    EXPECT_EQ(out, nullptr);
    return;
  }
  handle_ = out;
  EXPECT_EQ(ops().send != nullptr, c.send);
  EXPECT_EQ(ops().connect_all != nullptr, c.connect_all);
  EXPECT_TRUE(ops().isend2 == nullptr && ops().send2 == nullptr && ops().irecv2 == nullptr &&
              ops().iprobe2 == nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, PsmVersions,
                         ::testing::Values(VersionCase{1, 0, 0, false, false},
                                           VersionCase{1, 1, 0, true, false},
                                           VersionCase{1, 2, 0, true, true},
                                           VersionCase{1, 3, ULMA_ERR_NOT_SUPPORTED},
                                           VersionCase{2, 0, ULMA_ERR_NOT_SUPPORTED}),
                         [](const ::testing::TestParamInfo<VersionCase> &info) {
                           return "Version" + std::to_string(info.param.major) + "_" +
                                  std::to_string(info.param.minor);
                         });

} // namespace
