// libulmap_psm2 through libulma over the PSM2 test double, which records
// the calls the plug-in makes and fails the calls a case asks it to. Every
// case first makes sure that the libpsm2 it runs on is the double.
#include "tests/ulma/psm/plugin_access.h"
#include "tests/ulma/psm2_double/psm2_double.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped.h"
#include "tests/support/scratch.h"

namespace {

using psmtest::Guarded;
using testsupport::ScopedEnv;

constexpr uint64_t all = ~0ull;
constexpr uint64_t nid = 0x0A0B; // the double's node id
const std::string started = "psm2_error_register_handler(none, no handler)\npsm2_init(2.1)\n";
const std::string opened =
    "psm2_ep_open(key=00000000000000000000000000000000, opts=null)\n"
    "psm2_mq_init(ep1, mask=ffffffffffffffff, opts=null, numopts=0)\n";

// A message from ep to itself over conn arrives whole.
void expect_message_to_itself(const ulma_provider_desc &ops, ulma_endpoint *ep, ulma_conn conn)
{
  char buf[4] = {};
  ulma_req req;
  int done = 0;
  ASSERT_EQ(ops.irecv(ep, buf, 4, 7, all, nullptr, &req), 0);
  ASSERT_EQ(ops.send(ep, "hi!", 4, 7, conn), 0);
  ASSERT_EQ(ops.wait(ep, req, &done, nullptr), 0);
  EXPECT_EQ(done, 1);
  EXPECT_STREQ(buf, "hi!");
}

class Psm2Double : public ::testing::Test {
protected:
  void SetUp() override
  {
    library_ = dlopen("libpsm2.so.2", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    fail_ = reinterpret_cast<psm2_double_fail_fn>(dlsym(library_, "psm2_double_fail"));
    take_ = reinterpret_cast<psm2_double_take_record_fn>(dlsym(library_, "psm2_double_take_record"));
    init_count_ = reinterpret_cast<psm2_double_count_fn>(dlsym(library_, "psm2_double_init_count"));
    end_count_ = reinterpret_cast<psm2_double_count_fn>(dlsym(library_, "psm2_double_end_count"));
    ASSERT_TRUE(fail_ != nullptr && take_ != nullptr && init_count_ != nullptr &&
                end_count_ != nullptr)
        << "libpsm2.so.2 is " << psmtest::defining_library(library_, "psm2_init")
        << ", not the test double: run under ctest (LD_LIBRARY_PATH)";
    take_();
  }

  void TearDown() override
  {
    for (ulma_endpoint *ep : endpoints_)
      EXPECT_EQ(ops().ep_close(ep), 0);
    if (handle_ != nullptr) {
      EXPECT_EQ(ulma_provider_fini(handle_), 0);
    }
    if (library_ != nullptr)
      dlclose(library_);
  }

  // Loads the plug-in at version 1.minor; the record starts after it.
  void start(int minor = 3)
  {
    ASSERT_EQ(psmtest::load("psm2", 1, minor, &handle_), 0);
    EXPECT_EQ(take_(), started);
  }

  const ulma_provider_desc &ops() const { return *handle_->desc; }

  ulma_endpoint *open(std::vector<const char *> options = {})
  {
    options.push_back(nullptr);
    ulma_endpoint *ep = nullptr;
    EXPECT_EQ(ops().ep_open(handle_, const_cast<char **>(options.data()), &ep), 0);
    if (ep != nullptr)
      endpoints_.push_back(ep);
    return ep;
  }

  void close(ulma_endpoint *ep)
  {
    ASSERT_EQ(ops().ep_close(ep), 0);
    endpoints_.erase(std::find(endpoints_.begin(), endpoints_.end(), ep));
  }

  ulma_addr address(ulma_endpoint *ep)
  {
    ulma_addr addr{};
    uint32_t len = sizeof addr;
    EXPECT_EQ(ops().ep_get_addr(ep, &addr, &len), 0);
    return addr;
  }

  ulma_conn connect(ulma_endpoint *ep, const ulma_addr &peer)
  {
    ulma_conn conn = nullptr;
    EXPECT_EQ(ops().connect(ep, &peer, &conn), 0);
    return conn;
  }

  // An endpoint connected to itself; the record starts after it.
  ulma_endpoint *self_connected(ulma_conn *conn)
  {
    ulma_endpoint *ep = open();
    *conn = connect(ep, address(ep));
    take_();
    return ep;
  }


  std::string take() { return take_(); }
  void fail(const char *call, int code, int times = 1) { fail_(call, code, times); }
  // The library's count of starts not yet ended, and how often it ended.
  int init_count() { return init_count_(); }
  int end_count() { return end_count_(); }

  ulma_provider *handle_ = nullptr;
  std::vector<ulma_endpoint *> endpoints_;

private:
  void *library_ = nullptr;
  psm2_double_fail_fn fail_ = nullptr;
  psm2_double_take_record_fn take_ = nullptr;
  psm2_double_count_fn init_count_ = nullptr;
  psm2_double_count_fn end_count_ = nullptr;
};

// The lines of text that do not come from the loader's own trace.
std::string without_loader_trace(const std::string &text)
{
  std::istringstream lines(text);
  std::string kept, line;
  while (std::getline(lines, line))
    if (line.rfind("init_provider_", 0) != 0)
      kept += line + "\n";
  return kept;
}

// --- Versions and the library's start ---------------------------------------

TEST_F(Psm2Double, EachMinorVersionFillsItsSlots)
{
  // A version the plug-in refuses fills no slot: its case leaves them out.
  struct {
    int major, minor, rc;
    bool send = false, connect_all = false, tag96 = false;
  } cases[] = {
      {1, 0, 0, false, false, false}, {1, 1, 0, true, false, false},
      {1, 2, 0, true, true, false},   {1, 3, 0, true, true, true},
      {1, 4, ULMA_ERR_NOT_SUPPORTED}, {2, 0, ULMA_ERR_NOT_SUPPORTED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    ulma_provider *handle = nullptr;
    ASSERT_EQ(psmtest::load("psm2", c.major, c.minor, &handle), c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(take(), "");
      continue;
    }
    const ulma_provider_desc &d = *handle->desc;
    EXPECT_EQ(d.name, handle->name);
    EXPECT_STREQ(handle->name, "psm2");
    EXPECT_STREQ(handle->args, " ");
    EXPECT_TRUE(d.ep_open && d.ep_close && d.ep_get_addr && d.connect && d.disconnect &&
                d.isend && d.irecv && d.test && d.wait && d.cancel && d.ipeek && d.iprobe &&
                d.strerror);
    EXPECT_EQ(d.send != nullptr, c.send);
    EXPECT_EQ(d.connect_all != nullptr, c.connect_all);
    for (bool filled : {d.isend2 != nullptr, d.send2 != nullptr, d.irecv2 != nullptr,
                        d.iprobe2 != nullptr})
      EXPECT_EQ(filled, c.tag96);
    EXPECT_EQ(take(), started);
    EXPECT_EQ(ulma_provider_fini(handle), 0);
    EXPECT_EQ(take(), "psm2_finalize()\n");
  }
}

TEST_F(Psm2Double, LibraryThatDoesNotStartLeavesNoHandle)
{
  // Loaded directly, the plug-in leaves *out as it was; through the loader
  // *out is null. psm2_finalize is never called (the double would abort),
  // and the handle is not leaked.
  psmtest::PluginLibrary plugin(ULMAP_PSM2_FILE);
  ASSERT_NE(plugin.init, nullptr);
  auto *const kept = reinterpret_cast<ulma_provider *>(0x1);
  ulma_provider *out = kept;
  fail("psm2_init", 8);
  EXPECT_EQ(plugin.init("psm2", "", 0x10003, &out), 8);
  EXPECT_EQ(out, kept);

  fail("psm2_init", 8);
  EXPECT_EQ(psmtest::load("psm2", 1, 3, &out), 8);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(take(), started + started);
  EXPECT_EQ(init_count(), 0);
}

TEST_F(Psm2Double, FiniRefusesAHandleOfAnotherFamily)
{
  start();
  psmtest::PluginLibrary plugin(ULMAP_PSM2_FILE);
  ulma_provider other{};
  other.kind = 0x4D58; // not the PSM family's tag
  EXPECT_EQ(plugin.fini(&other), ULMA_ERR_INVALID_HANDLE);
  EXPECT_EQ(other.kind, 0x4D58u);
  EXPECT_EQ(take(), "");
}

// Two components of one process may each hold a handle. libpsm2 counts its
// starts: the library is started with the first handle and ended with the
// last, once; releasing one handle leaves the library and its connections
// to the other.
TEST_F(Psm2Double, TwoHandlesStartAndEndTheLibraryOnce)
{
  ulma_provider *first = nullptr;
  ASSERT_EQ(psmtest::load("psm2", 1, 3, &first), 0);
  EXPECT_EQ(take(), started);
  ASSERT_EQ(psmtest::load("psm2", 1, 3, &handle_), 0);
  EXPECT_EQ(take(), "");
  EXPECT_EQ(init_count(), 1);
  ulma_conn conn;
  ulma_endpoint *ep = self_connected(&conn);

  ASSERT_EQ(ulma_provider_fini(first), 0);
  EXPECT_EQ(connect(ep, address(ep)), conn); // still cached
  EXPECT_EQ(take(), "");
  expect_message_to_itself(ops(), ep, conn);

  close(ep);
  take();
  EXPECT_EQ(ulma_provider_fini(handle_), 0);
  handle_ = nullptr;
  EXPECT_EQ(take(), "psm2_finalize()\n");
  EXPECT_EQ(init_count(), 0);
  EXPECT_EQ(end_count(), 1);
}

// --- Settings ----------------------------------------------------------------

TEST_F(Psm2Double, ConnectTimeoutComesFromTheVariable)
{
  struct {
    const char *value; // null: unset
    const char *ns;
  } cases[] = {
      {nullptr, "180000000000"}, {"30", "30000000000"}, {"abc", "180000000000"},
      {"0", "180000000000"},     {"-5", "180000000000"}, {"", "180000000000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    ScopedEnv env({{"ULMA_PSM2_CONNECT_TIMEOUT",
                    c.value != nullptr ? std::optional<std::string>(c.value) : std::nullopt}});
    start();
    ulma_endpoint *ep = open();
    take();
    connect(ep, address(ep));
    EXPECT_EQ(take(), std::string("psm2_ep_connect(ep1, n=1, mask=null, timeout=") + c.ns + ")\n");
    close(ep);
    EXPECT_EQ(ulma_provider_fini(handle_), 0);
    handle_ = nullptr;
    take();
  }
}

TEST_F(Psm2Double, TraceShowsTheTimeoutAndRefusedPollValues)
{
  // The poll variables are read before ULMA_DEBUG: at the first start the
  // trace is still off, at the second it is on (the plug-in stays loaded
  // in between, and with it the switch).
  psmtest::PluginLibrary loaded(ULMAP_PSM2_FILE);
  ScopedEnv env({{"ULMA_DEBUG", "1"},
                 {"ULMA_PSM2_CONNECT_TIMEOUT", "30"},
                 {"ULMA_PSM2_TEST_POLL", "ON"},
                 {"ULMA_PSM2_WAIT_POLL", "yes"}});
  for (const char *expected :
       {"ulma_psm2_init: ulma_psm2_connect_timeout=30\n",
        "Incorrect value is provided for ULMA_PSM2_TEST_POLL: ON\n"
        "Incorrect value is provided for ULMA_PSM2_WAIT_POLL: yes\n"
        "ulma_psm2_init: ulma_psm2_connect_timeout=30\n"}) {
    ::testing::internal::CaptureStdout();
    start();
    EXPECT_EQ(without_loader_trace(::testing::internal::GetCapturedStdout()), expected);
    EXPECT_EQ(ulma_provider_fini(handle_), 0);
    handle_ = nullptr;
    take();
  }
}

TEST_F(Psm2Double, PollVariablesChooseThePollFirstForms)
{
  struct {
    const char *value;
    bool polls;
  } cases[] = {{"1", true}, {"enable", true}, {"on", true}, {"ON", false}, {"yes", false},
               {"", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    ScopedEnv env({{"ULMA_PSM2_TEST_POLL", c.value}, {"ULMA_PSM2_WAIT_POLL", c.value}});
    start();
    ulma_conn conn;
    ulma_endpoint *ep = self_connected(&conn);
    char buf[4];
    ulma_req req;
    int done = -1;
    ASSERT_EQ(ops().irecv(ep, buf, 4, 1, all, nullptr, &req), 0);
    EXPECT_EQ(ops().test(ep, req, &done, nullptr), 0);
    ASSERT_EQ(ops().send(ep, "abc", 4, 1, conn), 0);
    EXPECT_EQ(ops().wait(ep, req, &done, nullptr), 0);
    std::string poll = c.polls ? "psm2_poll(ep1)\n" : "";
    std::string record = take();
    EXPECT_EQ(record.substr(record.find("psm2_mq_send")),
              "psm2_mq_send(ep1, to-ep1, flags=0, tag=1, len=4)\n" + poll +
                  "psm2_mq_wait2(status=set)\n");
    EXPECT_EQ(record.substr(0, record.find("psm2_mq_test2")).find("psm2_poll") != std::string::npos,
              c.polls);
    close(ep);
    EXPECT_EQ(ulma_provider_fini(handle_), 0);
    handle_ = nullptr;
    take();
  }
}

TEST_F(Psm2Double, JobKeyComesFromTheUuidOption)
{
  auto warning_for = [](const std::string &text) {
    return "Warning: string_to_uuid_array: wrong uuid format: " + text +
           "\n"
           "Warning: string_to_uuid_array: correct uuid format is: "
           "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\n";
  };
  const std::string warning = warning_for("00112233-4455-6677-8899-aabbccddee");
  // 47 characters are taken of a longer text, as its warning shows.
  const std::string text47 = "k" + std::string(45, '-') + "k";
  const std::string long_option = "ULMA_UUID=" + text47 + "cut off";
  struct {
    const char *what;
    std::vector<const char *> options;
    const char *key;
    std::string printed;
  } cases[] = {
      {"no option", {}, "00000000000000000000000000000000", ""},
      {"a key", {"ULMA_UUID=00112233-4455-6677-8899-aabbccddeeff"},
       "00112233445566778899aabbccddeeff", ""},
      {"white space before the key, text after it, other options first",
       {"OTHER=1", "ULMA_UUID= \t00112233-4455-6677-8899-aabbccddeeff trailing"},
       "00112233445566778899aabbccddeeff", ""},
      {"an empty key gives way to a later one",
       {"ULMA_UUID=  ", "ULMA_UUID=ffeeddcc-bbaa-9988-7766-554433221100"},
       "ffeeddccbbaa99887766554433221100", ""},
      {"15 groups: both warnings, the bytes read",
       {"ULMA_UUID=00112233-4455-6677-8899-aabbccddee"}, "00112233445566778899aabbccddee00",
       warning},
      {"the name must match exactly", {"ulma_uuid=00112233-4455-6677-8899-aabbccddeeff"},
       "00000000000000000000000000000000", ""},
      {"a text is taken up to 47 characters", {long_option.c_str()},
       "00000000000000000000000000000000", warning_for(text47)},
  };
  start();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStdout();
    ulma_endpoint *ep = open(c.options);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    std::string record = take();
    EXPECT_EQ(record.substr(0, record.find('\n')),
              std::string("psm2_ep_open(key=") + c.key + ", opts=null)");
    close(ep);
    take();
  }
  // A null option array: no key.
  ulma_endpoint *ep = nullptr;
  ASSERT_EQ(ops().ep_open(handle_, nullptr, &ep), 0);
  endpoints_.push_back(ep);
  EXPECT_EQ(take(), opened);
}

// --- Endpoints -----------------------------------------------------------------

TEST_F(Psm2Double, AddressOfAnEndpoint)
{
  start();
  ulma_endpoint *first = open();
  ulma_endpoint *second = open();
  EXPECT_EQ(first->desc, handle_->desc);
  Guarded<ulma_addr> addr;
  uint32_t len = 64;
  ASSERT_EQ(ops().ep_get_addr(second, &addr.record, &len), 0);
  EXPECT_EQ(len, 16u);
  EXPECT_EQ(addr.record.nid, nid);
  EXPECT_EQ(addr.record.epid_lo, nid);
  EXPECT_EQ(addr.record.epid_hi, 2u); // the double's second endpoint
  EXPECT_TRUE(addr.guards_intact());

  // A record shorter than an address is not written.
  Guarded<ulma_addr> small;
  len = 8;
  EXPECT_EQ(ops().ep_get_addr(first, &small.record, &len), ULMA_ERR_INVALID_PARAM);
  EXPECT_EQ(len, 16u);
  EXPECT_TRUE(small.untouched(0, sizeof(ulma_addr)));
}

TEST_F(Psm2Double, OpenFailuresReleaseTheEndpoint)
{
  start();
  auto *const kept = reinterpret_cast<ulma_endpoint *>(0x1);
  ulma_endpoint *out = kept;
  char *none[] = {nullptr};
  fail("psm2_ep_open", 21);
  EXPECT_EQ(ops().ep_open(handle_, none, &out), 21);
  EXPECT_EQ(out, kept);
  EXPECT_EQ(take(), "psm2_ep_open(key=00000000000000000000000000000000, opts=null)\n");

  fail("psm2_mq_init", 8);
  EXPECT_EQ(ops().ep_open(handle_, none, &out), 8);
  EXPECT_EQ(out, kept);
  EXPECT_EQ(take(), opened + "psm2_ep_close(ep1, mode=1, timeout=0)\n");
}

TEST_F(Psm2Double, CloseFailuresKeepTheEndpointForAnotherTry)
{
  const std::string finalize = "psm2_mq_finalize(ep1)\n";
  const std::string graceful = "psm2_ep_close(ep1, mode=0, timeout=1000000000)\n";
  const std::string forced = "psm2_ep_close(ep1, mode=1, timeout=0)\n";
  start();
  ulma_endpoint *ep = open();
  take();

  fail("psm2_mq_finalize", 8);
  EXPECT_EQ(ops().ep_close(ep), 8);
  EXPECT_EQ(take(), finalize);

  fail("psm2_ep_close", 24, 2);
  EXPECT_EQ(ops().ep_close(ep), 24);
  EXPECT_EQ(take(), finalize + graceful + forced);

  // The queue is finalised once only; the graceful close fails, the forced
  // one closes.
  fail("psm2_ep_close", 24, 1);
  EXPECT_EQ(ops().ep_close(ep), 0);
  endpoints_.clear();
  EXPECT_EQ(take(), graceful + forced);
}

// --- Connections -----------------------------------------------------------------

TEST_F(Psm2Double, ConnectionsAreCachedPerEndpoint)
{
  start();
  ulma_endpoint *first = open();
  ulma_endpoint *second = open();
  ulma_addr target = address(first);
  take();

  ulma_conn a = connect(first, target);
  ulma_conn again = connect(first, target);
  EXPECT_EQ(again, a);
  EXPECT_EQ(take(), "psm2_ep_connect(ep1, n=1, mask=null, timeout=180000000000)\n");

  // Another endpoint gets a connection of its own.
  ulma_conn b = connect(second, target);
  EXPECT_NE(b, a);
  EXPECT_EQ(take(), "psm2_ep_connect(ep2, n=1, mask=null, timeout=180000000000)\n");

  // Closed and opened again, the endpoint has the same epid and connects
  // anew: the old connection died with it (a send on it would be a
  // use-after-free).
  close(first);
  ulma_endpoint *reopened = open();
  ASSERT_EQ(address(reopened).epid_hi, target.epid_hi);
  take();
  ulma_conn fresh = connect(reopened, target);
  EXPECT_EQ(take(), "psm2_ep_connect(ep1, n=1, mask=null, timeout=180000000000)\n");
  expect_message_to_itself(ops(), reopened, fresh);

  // A failed connect caches nothing.
  ulma_addr unknown = target;
  unknown.epid_hi = 9;
  ulma_conn conn = nullptr;
  EXPECT_EQ(ops().connect(reopened, &unknown, &conn), 41);
  EXPECT_EQ(ops().connect(reopened, &unknown, &conn), 41);
  take();
  fail("psm2_ep_connect", 11);
  EXPECT_EQ(ops().connect(second, &target, &conn), 0); // cached earlier
  EXPECT_EQ(conn, b);
  EXPECT_EQ(take(), "");
}

TEST_F(Psm2Double, ConnectAllTakesAndFillsTheCache)
{
  auto call_of = [&](int n) {
    return "psm2_ep_connect(ep1, n=" + std::to_string(n) + ", mask=null, timeout=180000000000)\n";
  };
  start(2);
  ulma_endpoint *ep = open();
  ulma_endpoint *other = open();
  ulma_endpoint *third = open();
  ulma_addr own = address(ep), peer = address(other), last = address(third), unknown = own;
  unknown.epid_hi = 9;
  take();

  // A peer that fails gets a null connection; the others are cached all
  // the same, and a later connect takes them from the cache.
  const ulma_addr *with_unknown[] = {&own, &unknown, &peer};
  ulma_conn out[3] = {};
  EXPECT_EQ(ops().connect_all(ep, with_unknown, out, 3), 41);
  EXPECT_NE(out[0], nullptr);
  EXPECT_EQ(out[1], nullptr);
  EXPECT_NE(out[2], nullptr);
  EXPECT_EQ(connect(ep, own), out[0]);
  EXPECT_EQ(connect(ep, peer), out[2]);
  EXPECT_EQ(take(), call_of(3));

  // Cached peers are not asked for again, a peer named twice is asked for
  // once, and all of them come back in the peers' order.
  const ulma_addr *mixed[] = {&last, &own, &last, &peer};
  ulma_conn again[4] = {};
  EXPECT_EQ(ops().connect_all(ep, mixed, again, 4), 0);
  EXPECT_EQ(take(), call_of(1));
  EXPECT_NE(again[0], nullptr);
  EXPECT_EQ(again[1], out[0]);
  EXPECT_EQ(again[2], again[0]);
  EXPECT_EQ(again[3], out[2]);
  expect_message_to_itself(ops(), ep, again[1]);

  // All cached: no call at all.
  EXPECT_EQ(ops().connect_all(ep, mixed, again, 4), 0);
  EXPECT_EQ(connect(ep, last), again[0]);
  EXPECT_EQ(take().find("psm2_ep_connect"), std::string::npos);

  // n = 0 still calls the library; a negative n does not.
  EXPECT_EQ(ops().connect_all(ep, nullptr, nullptr, 0), 3);
  EXPECT_EQ(ops().connect_all(ep, nullptr, nullptr, -1), ULMA_ERR_INVALID_PARAM);
  EXPECT_EQ(take(), call_of(0));
}

// Runs step(thread, round) on the threads, all released together in every
// round; before(round), when given, runs alone before the threads are
// released into that round. The threads wait for their release running
// (yielding), not asleep, so that they all start at the same moment.
template <class Step, class Before>
void on_threads_together(int threads, int rounds, Step step, Before before)
{
  std::atomic<int> released{-1}; // the last round released
  std::atomic<int> steps_done{0};
  auto run = [&](int thread) {
    for (int round = 0; round < rounds; ++round) {
      while (released.load() < round)
        std::this_thread::yield();
      step(thread, round);
      ++steps_done;
    }
  };
  std::vector<std::thread> running;
  for (int thread = 0; thread < threads; ++thread)
    running.emplace_back(run, thread);
  for (int round = 0; round < rounds; ++round) {
    before(round);
    released = round;
    while (steps_done.load() < threads * (round + 1))
      std::this_thread::yield();
  }
  for (std::thread &thread : running)
    thread.join();
}

template <class Step> void on_threads_together(int threads, int rounds, Step step)
{
  on_threads_together(threads, rounds, step, [](int) {});
}

size_t connect_calls(const std::string &record)
{
  return testsupport::countOf(record, "psm2_ep_connect(");
}

// Two threads connect at once, to a new peer in every round: each its own
// endpoint, then both the same one. Every peer is connected once per
// endpoint (the library aborts on a second connection), and every
// connection lands in the cache: asked for again, none goes to the library.
TEST_F(Psm2Double, ConnectionsFromTwoThreadsAtOnce)
{
  constexpr int rounds = 100;
  start(2);
  ulma_endpoint *own[2] = {open(), open()};
  ulma_endpoint *both = open();
  std::vector<ulma_addr> peers;
  for (int i = 0; i < rounds; ++i)
    peers.push_back(address(open()));
  take();

  std::vector<ulma_conn> made[2] = {std::vector<ulma_conn>(rounds),
                                    std::vector<ulma_conn>(rounds)};
  on_threads_together(2, rounds, [&](int side, int round) {
    ops().connect(own[side], &peers[round], &made[side][round]);
  });
  EXPECT_EQ(connect_calls(take()), 2u * rounds);

  std::vector<ulma_conn> shared[2] = {std::vector<ulma_conn>(rounds),
                                      std::vector<ulma_conn>(rounds)};
  on_threads_together(2, rounds, [&](int side, int round) {
    const ulma_addr *peer[] = {&peers[round]};
    if (side == 0)
      ops().connect(both, peer[0], &shared[side][round]);
    else
      ops().connect_all(both, peer, &shared[side][round], 1);
  });
  EXPECT_EQ(connect_calls(take()), static_cast<size_t>(rounds));
  EXPECT_TRUE(shared[0] == shared[1]);

  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < rounds; ++i) {
      ASSERT_NE(made[side][i], nullptr);
      ASSERT_EQ(connect(own[side], peers[i]), made[side][i]) << side << " " << i;
    }
  EXPECT_EQ(take(), "");
}

// Eight threads close their endpoints at once, four each, round after
// round, every endpoint connected to itself and the next one: every close succeeds and
// lands in the library's table (the next round's endpoints get its lowest
// slots again), and the connections go with their endpoints (the next
// round's are made anew).
TEST_F(Psm2Double, EndpointsClosedOnManyThreadsAtOnce)
{
  constexpr int threads = 8;
  constexpr int each = 4;
  constexpr int count = threads * each;
  constexpr int rounds = 200;
  start(2);
  ulma_endpoint *eps[count] = {};
  size_t closes = 0;
  on_threads_together(
      threads, rounds,
      [&](int thread, int) {
        for (int i = thread * each; i < (thread + 1) * each; ++i) {
          if (eps[i] != nullptr) {
            EXPECT_EQ(ops().ep_close(eps[i]), 0);
          }
          eps[i] = nullptr;
        }
      },
      [&](int round) {
        closes += testsupport::countOf(take(), "psm2_ep_close(");
        char *none[] = {nullptr};
        ulma_addr addrs[count];
        for (int i = 0; i < count; ++i) {
          ASSERT_EQ(ops().ep_open(handle_, none, &eps[i]), 0);
          addrs[i] = address(eps[i]);
          ASSERT_EQ(addrs[i].epid_hi, static_cast<uint32_t>(i + 1)) << "round " << round;
        }
        for (int i = 0; i < count; ++i) {
          const ulma_addr *peers[] = {&addrs[i], &addrs[(i + 1) % count]};
          ulma_conn conns[2];
          ASSERT_EQ(ops().connect_all(eps[i], peers, conns, 2), 0);
        }
        EXPECT_EQ(connect_calls(take()), static_cast<size_t>(count)) << "round " << round;
      });
  closes += testsupport::countOf(take(), "psm2_ep_close(");
  EXPECT_EQ(closes, static_cast<size_t>(count * rounds));
}

// Eight threads each load a handle, open an endpoint, connect it to itself,
// send it a message, close it and release the handle, all released together
// round after round. The library starts with the first live handle and ends
// with the last, never two starts or ends at once (the double aborts on
// that), and every start is ended. The plug-in stays loaded throughout, so
// that its process-wide state serves every round (an unload and reload
// between rounds is ordered by the dynamic linker's own lock, which
// ThreadSanitizer does not see).
TEST_F(Psm2Double, HandlesComeAndGoOnManyThreadsAtOnce)
{
  constexpr int threads = 8;
  constexpr int rounds = 200;
  psmtest::PluginLibrary loaded(ULMAP_PSM2_FILE);
  on_threads_together(threads, rounds, [](int, int) {
    ulma_provider *handle = nullptr;
    ASSERT_EQ(psmtest::load("psm2", 1, 3, &handle), 0);
    const ulma_provider_desc &ops = *handle->desc;
    char *none[] = {nullptr};
    ulma_endpoint *ep = nullptr;
    EXPECT_EQ(ops.ep_open(handle, none, &ep), 0);
    if (ep != nullptr) {
      ulma_addr own{};
      uint32_t len = sizeof own;
      ulma_conn conn = nullptr;
      EXPECT_EQ(ops.ep_get_addr(ep, &own, &len), 0);
      EXPECT_EQ(ops.connect(ep, &own, &conn), 0);
      expect_message_to_itself(ops, ep, conn);
      EXPECT_EQ(ops.ep_close(ep), 0);
    }
    EXPECT_EQ(ulma_provider_fini(handle), 0);
  });
  std::string record = take();
  EXPECT_EQ(init_count(), 0);
  EXPECT_GE(end_count(), 1);
  EXPECT_EQ(testsupport::countOf(record, "psm2_init("), static_cast<size_t>(end_count()));
  EXPECT_EQ(testsupport::countOf(record, "psm2_finalize("), static_cast<size_t>(end_count()));
  EXPECT_EQ(testsupport::countOf(record, "psm2_ep_close("), static_cast<size_t>(threads * rounds));
}

TEST_F(Psm2Double, TestAndWaitRefuseANullRequest)
{
  start();
  ulma_endpoint *ep = open();
  take();
  psmtest::expect_null_request_refused<ulma_status2>(ops(), ep);
  EXPECT_EQ(take(), "");
}

// --- Messages --------------------------------------------------------------

TEST_F(Psm2Double, MessagesWith64BitTags)
{
  start();
  ulma_conn conn;
  ulma_endpoint *ep = self_connected(&conn);
  auto *const context = reinterpret_cast<void *>(0xC0);

  // A posted receive, then a longer message: 12 bytes into 4.
  char buf[16] = {};
  ulma_req recv;
  int done = -1;
  ASSERT_EQ(ops().irecv(ep, buf, 4, 0x1200000034, 0xFF000000FF, context, &recv), 0);
  ASSERT_EQ(ops().test(ep, recv, &done, nullptr), 0);
  EXPECT_EQ(done, 0);
  ASSERT_EQ(ops().send(ep, "hello world", 12, 0x12120000AB34, conn), 0);
  Guarded<ulma_status2> status;
  ASSERT_EQ(ops().test(ep, recv, &done, &status.record), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(std::string(buf, 5), std::string("hell\0", 5)); // 4 bytes written
  EXPECT_EQ(status.record.context, context);
  EXPECT_EQ(status.record.error, 61);
  EXPECT_EQ(status.record.tag.tag0, 0xAB34u);
  EXPECT_EQ(status.record.tag.tag1, 0x1212u);
  EXPECT_EQ(status.record.tag.tag2, 0u);
  EXPECT_EQ(status.record.msg_length, 12u);
  EXPECT_EQ(status.record.nbytes, 4u);
  EXPECT_TRUE(status.untouched(12, 4) && status.untouched(28, 4) && status.guards_intact());
  EXPECT_EQ(take(),
            "psm2_mq_irecv(ep1, tag=1200000034, mask=ff000000ff, flags=0, len=4, context=0xc0)\n"
            "psm2_mq_test2(status=set)\n"
            "psm2_mq_send(ep1, to-ep1, flags=0, tag=12120000ab34, len=12)\n"
            "psm2_mq_test2(status=set)\n");

  // An unexpected message: probed (32-byte status), then received; the
  // sender's request completes at once.
  ulma_req send;
  ASSERT_EQ(ops().isend(ep, "abc", 4, 5, conn, context, &send), 0);
  int found = -1;
  Guarded<ulma_status> probed;
  ASSERT_EQ(ops().iprobe(ep, 6, all, &found, &probed.record), 0);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(ops().iprobe(ep, 5, all, &found, &probed.record), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(probed.record.tag, 5u);
  EXPECT_EQ(probed.record.msg_length, 4u);
  EXPECT_EQ(probed.record.nbytes, 4u);
  EXPECT_EQ(probed.record.error, 0);
  EXPECT_TRUE(probed.untouched(12, 4) && probed.guards_intact());
  ulma_req peeked = nullptr;
  ASSERT_EQ(ops().ipeek(ep, &found, &peeked), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(peeked, send);
  ASSERT_EQ(ops().wait(ep, send, &done, nullptr), 0);
  EXPECT_EQ(done, 1);
  ASSERT_EQ(ops().ipeek(ep, &found, &peeked), 0);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(ops().irecv(ep, buf, 16, 5, all, nullptr, &recv), 0);
  Guarded<ulma_status2> received;
  ASSERT_EQ(ops().wait(ep, recv, &done, &received.record), 0);
  EXPECT_EQ(done, 1);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(received.record.error, 0);
  EXPECT_EQ(received.record.nbytes, 4u);
  EXPECT_STREQ(ops().strerror(nullptr, 61), "Message truncated");
}

TEST_F(Psm2Double, MessagesWith96BitTagsAndSources)
{
  start(3);
  ulma_endpoint *ep = open();
  ulma_endpoint *other = open();
  ulma_addr own = address(ep);
  ulma_conn self = connect(ep, own);
  ulma_conn from_other = connect(other, own);
  ulma_conn to_other_src = connect(ep, address(other)); // the source as ep sees it
  take();

  const ulma_tag96 tag{1, 2, 3}, other_third{1, 2, 4}, mask{~0u, ~0u, 0xF};
  char buf[8] = {};
  ulma_req recv, send;
  int found = -1, done = -1;
  // From the other endpoint with the same tag, then from itself with
  // another third word: neither matches a receive from itself with tag 1:2:3.
  ASSERT_EQ(ops().send2(other, "other", 6, &tag, from_other), 0);
  ASSERT_EQ(ops().isend2(ep, "wrong", 6, &other_third, self, nullptr, &send), 0);
  ASSERT_EQ(ops().irecv2(ep, buf, 8, &tag, &mask, self, nullptr, &recv), 0);
  ASSERT_EQ(ops().test(ep, recv, &done, nullptr), 0);
  EXPECT_EQ(done, 0);

  Guarded<ulma_status2> probed;
  ASSERT_EQ(ops().iprobe2(ep, to_other_src, &tag, &mask, &found, &probed.record), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(probed.record.tag.tag2, 3u);
  EXPECT_EQ(probed.record.msg_length, 6u);
  EXPECT_TRUE(probed.untouched(12, 4) && probed.untouched(28, 4) && probed.guards_intact());
  ASSERT_EQ(ops().iprobe2(ep, self, &tag, &mask, &found, &probed.record), 0);
  EXPECT_EQ(found, 0);

  ASSERT_EQ(ops().send2(ep, "right", 6, &tag, self), 0);
  Guarded<ulma_status2> status;
  ASSERT_EQ(ops().wait(ep, recv, &done, &status.record), 0);
  EXPECT_EQ(done, 1);
  EXPECT_STREQ(buf, "right");
  EXPECT_EQ(status.record.tag.tag0, 1u);
  EXPECT_EQ(status.record.tag.tag1, 2u);
  EXPECT_EQ(status.record.tag.tag2, 3u);
  ASSERT_EQ(ops().wait(ep, send, &done, nullptr), 0);

  // A 64-bit receive takes any source and any third word, oldest first.
  for (const char *expected : {"other", "wrong"}) {
    ASSERT_EQ(ops().irecv(ep, buf, 8, 0x200000001, all, nullptr, &recv), 0);
    ASSERT_EQ(ops().wait(ep, recv, &done, nullptr), 0);
    EXPECT_STREQ(buf, expected);
  }
  EXPECT_EQ(take().find("psm2_mq_irecv2(ep1, to-ep1, tag=1:2:3, mask=ffffffff:ffffffff:f, "
                        "flags=0, len=8, context=(nil))\n") != std::string::npos, true);
}

TEST_F(Psm2Double, CompletionCodes)
{
  start();
  ulma_conn conn;
  ulma_endpoint *ep = self_connected(&conn);
  char buf[4];
  ulma_req pending;
  int done = -1, found = -1;
  ASSERT_EQ(ops().irecv(ep, buf, 4, 1, all, nullptr, &pending), 0);

  // Not complete: test and ipeek report success with the flag 0, wait
  // keeps the code.
  EXPECT_EQ(ops().test(ep, pending, &done, nullptr), 0);
  EXPECT_EQ(done, 0);
  done = -1;
  EXPECT_EQ(ops().wait(ep, pending, &done, nullptr), 60);
  EXPECT_EQ(done, 0);
  ulma_req peeked = nullptr;
  EXPECT_EQ(ops().ipeek(ep, &found, &peeked), 0);
  EXPECT_EQ(found, 0);

  // Success without the request cleared: the request has not completed.
  fail("psm2_mq_wait2", 0);
  done = -1;
  EXPECT_EQ(ops().wait(ep, pending, &done, nullptr), 0);
  EXPECT_EQ(done, 0);

  // Other codes come back as they are.
  struct {
    const char *call;
    int code;
  } failing[] = {{"psm2_mq_test2", 11}, {"psm2_mq_wait2", 8}, {"psm2_mq_ipeek2", 3},
                 {"psm2_mq_iprobe", 5}};
  for (const auto &f : failing) {
    SCOPED_TRACE(f.call);
    fail(f.call, f.code);
    done = found = -1;
    int rc = f.call == std::string("psm2_mq_test2")   ? ops().test(ep, pending, &done, nullptr)
             : f.call == std::string("psm2_mq_wait2") ? ops().wait(ep, pending, &done, nullptr)
             : f.call == std::string("psm2_mq_ipeek2")
                 ? ops().ipeek(ep, &done, &peeked)
                 : ops().iprobe(ep, 1, all, &done, nullptr);
    EXPECT_EQ(rc, f.code);
    EXPECT_EQ(done, 0);
  }

  // Cancel: a pending receive is cancelled and released; one that cannot be
  // released is reported and still counts as cancelled.
  ::testing::internal::CaptureStdout();
  fail("psm2_mq_wait", 8);
  EXPECT_EQ(ops().cancel(ep, pending, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Warning: ulma_psm2_cancel: failed to free up a canceled request\n");
  EXPECT_EQ(ops().wait(ep, pending, &done, nullptr), 0); // released now
  ASSERT_EQ(ops().irecv(ep, buf, 4, 1, all, nullptr, &pending), 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ops().cancel(ep, pending, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  // A completed request cannot be cancelled (60): success, done 0.
  ulma_req sent;
  ASSERT_EQ(ops().isend(ep, "abc", 4, 2, conn, nullptr, &sent), 0);
  EXPECT_EQ(ops().cancel(ep, sent, &done), 0);
  EXPECT_EQ(done, 0);
  fail("psm2_mq_cancel", 8);
  EXPECT_EQ(ops().cancel(ep, sent, &done), 8);
  EXPECT_EQ(ops().wait(ep, sent, &done, nullptr), 0);
  EXPECT_EQ(done, 1);
}

} // namespace
