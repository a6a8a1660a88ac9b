// The libmyriexpress stand-in on its own: matching, queues, completions and
// errors, as the MX provider plug-in relies on them.
#include <myriexpress.h>
#include <mx_testing.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Every endpoint opens with this filter; mx_connect to a peer opened with another filter gives
// MX_BAD_FILTER.
constexpr uint32_t filter = 0xf17e;
// As a mask it makes every bit count, so a receive matches only its exact match value.
constexpr uint64_t all = MX_MATCH_MASK_NONE;

// a is opened on any board and endpoint, b on board 1 endpoint 5, and a is connected to b: sends
// go from a and receives are posted on b.
class MxStandIn : public ::testing::Test {
protected:
  void SetUp() override
  {
    mx_testing_reset();
    // Errors come back as codes instead of ending the process, as
    // ErrorsEndTheProcessUntilErrorsReturn shows they do by default.
    mx_set_error_handler(MX_ERRORS_RETURN);
    ASSERT_EQ(mx__init_api(0x301), MX_SUCCESS);
    ASSERT_EQ(mx_open_endpoint(MX_ANY_NIC, MX_ANY_ENDPOINT, filter, nullptr, 0, &a), MX_SUCCESS);
    ASSERT_EQ(mx_open_endpoint(1, 5, filter, nullptr, 0, &b), MX_SUCCESS);
    ASSERT_EQ(mx_connect(a, mx_testing_nic_id(1), 5, filter, 100, &to_b), MX_SUCCESS);
  }

  // mx_finalize also puts the default error handler back.
  void TearDown() override { EXPECT_EQ(mx_finalize(), MX_SUCCESS); }

  mx_request_t send(const std::string &text, uint64_t match, void *context = nullptr)
  {
    // The single segment points at the caller's string, so text must outlive the call.
    mx_segment_t segment{const_cast<char *>(text.data()), static_cast<uint32_t>(text.size())};
    mx_request_t request = nullptr;
    EXPECT_EQ(mx_isend(a, &segment, 1, to_b, match, context, &request), MX_SUCCESS);
    return request;
  }

  // A receive into a buffer of the test's own, kept until the test ends.
  mx_request_t receive(uint32_t length, uint64_t match, uint64_t mask, void *context = nullptr)
  {
    // The buffers are indexed in post order: buffers[0] is the first receive of the test.
    buffers.emplace_back(length, '\0');
    mx_segment_t segment{&buffers.back()[0], length};
    mx_request_t request = nullptr;
    EXPECT_EQ(mx_irecv(b, &segment, 1, match, mask, context, &request), MX_SUCCESS);
    return request;
  }

  // Tests a request; returns its status, or a code of -1 when still pending.
  mx_status_t test(mx_endpoint_t endpoint, mx_request_t request)
  {
    mx_status_t status{};
    uint32_t result = 7;
    EXPECT_EQ(mx_test(endpoint, &request, &status, &result), MX_SUCCESS);
    // A zero result means still pending; -1 is no real status code, so the tests can tell it
    // apart.
    if (result == 0)
      status.code = static_cast<mx_status_code_t>(-1);
    return status;
  }

  mx_endpoint_t a = nullptr, b = nullptr;
  mx_endpoint_addr_t to_b{};
  std::deque<std::string> buffers; // stay where they are while more are added
};

TEST_F(MxStandIn, ReceivesMatchUnderTheirMaskInPostOrder)
{
  // Three receives in post order: low, then exact, then low2.
  mx_request_t low = receive(8, 0x10, 0xf0);   // any 0x1?
  mx_request_t exact = receive(8, 0x01, all);  // only 0x01
  mx_request_t low2 = receive(8, 0x10, 0xf0);  // the next 0x1?
  // 0x15 matches both 0x1? receives and goes to the first posted, low.
  send("first", 0x15);
  send("exact", 0x01);
  // With low taken and exact not matching, 0x1f goes to low2.
  send("second", 0x1f);
  send("other", 0x25); // matches nothing posted: queued
  EXPECT_EQ(test(b, low).match_info, 0x15u);
  EXPECT_EQ(test(b, exact).match_info, 0x01u);
  EXPECT_EQ(test(b, low2).match_info, 0x1fu);
  EXPECT_EQ(buffers[0].c_str(), std::string("first"));
  EXPECT_EQ(buffers[1].c_str(), std::string("exact"));
  EXPECT_EQ(buffers[2].c_str(), std::string("second"));

  mx_status_t status{};
  uint32_t found = 0;
  // Mask 0xf0 on 0x20 finds the queued 0x25.
  EXPECT_EQ(mx_iprobe(b, 0x20, 0xf0, &status, &found), MX_SUCCESS);
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(status.match_info, 0x25u);
}

TEST_F(MxStandIn, UnexpectedMessagesWaitInArrivalOrder)
{
  int context = 0;
  send("one", 0x7);
  // The lengths 3 and 4 tell the two messages apart.
  send("two!", 0x7);
  mx_status_t probed{};
  uint32_t found = 0;
  EXPECT_EQ(mx_iprobe(b, 0x7, all, &probed, &found), MX_SUCCESS);
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(probed.msg_length, 3u) << "the probe sees the oldest and leaves it queued";
  // A message only probed has nothing transferred and no receive context yet.
  EXPECT_EQ(probed.xfer_length, 0u);
  EXPECT_EQ(probed.context, nullptr);

  // A receive posted after arrival takes the oldest queued message and reports its own context.
  mx_status_t first = test(b, receive(8, 0x7, all, &context));
  mx_status_t second = test(b, receive(8, 0x7, all));
  EXPECT_EQ(first.code, MX_STATUS_SUCCESS);
  EXPECT_EQ(first.context, &context);
  EXPECT_EQ(first.msg_length, 3u);
  EXPECT_EQ(first.xfer_length, 3u);
  EXPECT_EQ(buffers[0].c_str(), std::string("one"));
  EXPECT_EQ(second.msg_length, 4u);
  // Both queued messages were taken, so the probe finds none.
  EXPECT_EQ(mx_iprobe(b, 0x7, all, &probed, &found), MX_SUCCESS);
  EXPECT_EQ(found, 0u);
}

TEST_F(MxStandIn, ShortReceiveBufferTruncates)
{
  mx_request_t sent = send("12345678", 0x3);
  // An 8-byte message into a 3-byte buffer: msg_length keeps the full size, xfer_length the part
  // written.
  mx_status_t status = test(b, receive(3, 0x3, all));
  EXPECT_EQ(status.code, MX_STATUS_TRUNCATED);
  EXPECT_EQ(status.msg_length, 8u);
  EXPECT_EQ(status.xfer_length, 3u);
  // The buffer is exactly 3 bytes long, so the whole string is "123".
  EXPECT_EQ(buffers[0], std::string("123"));
  mx_status_t send_status = test(a, sent);
  // The sender still sees success with all 8 bytes.
  EXPECT_EQ(send_status.code, MX_STATUS_SUCCESS);
  EXPECT_EQ(send_status.xfer_length, 8u);
}

TEST_F(MxStandIn, CancelOnlyWhatIsPending)
{
  mx_request_t pending = receive(8, 0x9, all);
  uint32_t cancelled = 7;
  // cancelled starts at 7 so that writing 1 shows.
  EXPECT_EQ(mx_cancel(b, &pending, &cancelled), MX_SUCCESS);
  EXPECT_EQ(cancelled, 1u);
  EXPECT_EQ(pending, nullptr);

  mx_request_t sent = send("x", 0x9);
  // mx_cancel takes the handle by pointer and clears it on cancel, so a copy goes in and sent
  // stays usable for test.
  mx_request_t kept = sent;
  EXPECT_EQ(mx_cancel(a, &kept, &cancelled), MX_SUCCESS);
  EXPECT_EQ(cancelled, 0u) << "a completed request is not cancelled";
  EXPECT_EQ(test(a, sent).code, MX_STATUS_SUCCESS);
  // mx_test released the completed request, so its handle is no longer known.
  EXPECT_EQ(mx_cancel(a, &sent, &cancelled), MX_BAD_REQUEST) << "tested requests are gone";
}

TEST_F(MxStandIn, IpeekFindsTheOldestCompletedRequest)
{
  mx_request_t found_request = nullptr;
  uint32_t found = 7;
  EXPECT_EQ(mx_ipeek(a, &found_request, &found), MX_SUCCESS);
  // Nothing has been sent from a yet.
  EXPECT_EQ(found, 0u);
  mx_request_t first = send("1", 0x1), second = send("2", 0x2);
  EXPECT_EQ(mx_ipeek(a, &found_request, &found), MX_SUCCESS);
  EXPECT_EQ(found, 1u);
  // Sends complete at once, and ipeek reports the oldest completed one.
  EXPECT_EQ(found_request, first);
  test(a, first);
  EXPECT_EQ(mx_ipeek(a, &found_request, &found), MX_SUCCESS);
  // Once test releases first, second is the oldest.
  EXPECT_EQ(found_request, second);
}

TEST_F(MxStandIn, WaitForWhatCannotCompleteReturnsAtOnce)
{
  mx_request_t pending = receive(8, 0x4, all);
  mx_status_t status{};
  uint32_t result = 7;
  // Nothing is on its way, so even MX_INFINITE returns at once instead of blocking.
  EXPECT_EQ(mx_wait(b, &pending, MX_INFINITE, &status, &result), MX_CANNOT_COMPLETE);
  EXPECT_EQ(result, 0u);
  send("now", 0x4);
  EXPECT_EQ(mx_wait(b, &pending, MX_INFINITE, &status, &result), MX_SUCCESS);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(status.msg_length, 3u);
  // A completed wait clears the handle.
  EXPECT_EQ(pending, nullptr);
}

TEST_F(MxStandIn, ConnectFindsOnlyAPeerOfTheSameFilter)
{
  mx_endpoint_addr_t addr{};
  uint64_t nic_id = 0;
  uint32_t endpoint_id = 0;
  ASSERT_EQ(mx_get_endpoint_addr(b, &addr), MX_SUCCESS);
  ASSERT_EQ(mx_decompose_endpoint_addr(addr, &nic_id, &endpoint_id), MX_SUCCESS);
  EXPECT_EQ(nic_id, mx_testing_nic_id(1));
  EXPECT_EQ(endpoint_id, 5u);

  mx_endpoint_t stranger = nullptr;
  ASSERT_EQ(mx_open_endpoint(2, MX_ANY_ENDPOINT, filter + 1, nullptr, 0, &stranger), MX_SUCCESS);
  // Endpoint 0 on board 2 is the stranger, opened with filter + 1.
  EXPECT_EQ(mx_connect(a, mx_testing_nic_id(2), 0, filter, 10, &addr), MX_BAD_FILTER);
  // Endpoint 1 on board 2 is not open.
  EXPECT_EQ(mx_connect(a, mx_testing_nic_id(2), 1, filter, 10, &addr), MX_NO_PEER);
  EXPECT_EQ(mx_connect(a, 0x99, 0, filter, 10, &addr), MX_NO_PEER);
  EXPECT_EQ(mx_testing_connect_timeout(), 10u);
  EXPECT_EQ(mx_open_endpoint(4, MX_ANY_ENDPOINT, filter, nullptr, 0, &stranger), MX_BAD_BOARD);
  // Board 1 endpoint 5 is already b.
  EXPECT_EQ(mx_open_endpoint(1, 5, filter, nullptr, 0, &stranger), MX_NO_ENDPOINT);
  EXPECT_EQ(mx_decompose_endpoint_addr(mx_endpoint_addr_t{}, &nic_id, &endpoint_id), MX_BAD_ADDRESS);
}

TEST_F(MxStandIn, InjectedFailureHitsTheNextCallOnly)
{
  mx_endpoint_addr_t addr{};
  mx_testing_fail("mx_connect", MX_NO_PEER);
  EXPECT_EQ(mx_connect(a, mx_testing_nic_id(1), 5, filter, 1, &addr), MX_NO_PEER);
  EXPECT_EQ(mx_connect(a, mx_testing_nic_id(1), 5, filter, 1, &addr), MX_SUCCESS);
  // SetUp's connect and both calls here are counted, the failed one included.
  EXPECT_EQ(mx_testing_calls("mx_connect"), 3u);
  EXPECT_EQ(mx__init_api(0x301), MX_SUCCESS) << "a repeated start succeeds";
  EXPECT_EQ(mx__init_api(0x300), MX_BAD_VERSION);
}

TEST_F(MxStandIn, EveryCodeHasItsOwnText)
{
  std::vector<std::string> texts;
  // Walks every code from MX_SUCCESS to MX_CANNOT_COMPLETE as consecutive integers; 99 lies
  // outside that range and must still get its own text.
  for (int code = MX_SUCCESS; code <= MX_CANNOT_COMPLETE; ++code)
    texts.push_back(mx_strerror(static_cast<mx_return_t>(code)));
  texts.push_back(mx_strerror(static_cast<mx_return_t>(99)));
  for (size_t i = 0; i < texts.size(); ++i)
    for (size_t j = i + 1; j < texts.size(); ++j)
      EXPECT_NE(texts[i], texts[j]);
}

TEST_F(MxStandIn, ErrorsEndTheProcessUntilErrorsReturn)
{
  mx_endpoint_t endpoint = nullptr;
  // In the child, mx_finalize restores the default handler, so the error from board 9 prints
  // "myriexpress: <call>: <text>" and ends the process.
  EXPECT_DEATH(
      {
        mx_finalize(); // puts the default handler back
        mx__init_api(0x301);
        mx_open_endpoint(9, MX_ANY_ENDPOINT, filter, nullptr, 0, &endpoint);
      },
      "myriexpress: mx_open_endpoint: No board of that number");
}

TEST(MxStandInLibrary, SixCallsCarryTheirVersionNodes)
{
  // RTLD_NOLOAD only finds the copy already loaded with the test; it loads no other.
  void *library = dlopen("libmyriexpress.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  struct {
    const char *name;
    const char *version;
  } versioned[] = {
      {"mx__init_api", "MX_0.92"},  {"mx_open_endpoint", "MX_0.9"}, {"mx_decompose_endpoint_addr", "MX_0.9"},
      {"mx_iprobe", "MX_0.91"},     {"mx_test", "MX_0.91"},          {"mx_wait", "MX_0.91"},
  };
  for (const auto &v : versioned) {
    SCOPED_TRACE(v.name);
    EXPECT_NE(dlvsym(library, v.name, v.version), nullptr);
    // None of these calls is reachable at MX_0.8.
    EXPECT_EQ(dlvsym(library, v.name, "MX_0.8"), nullptr);
  }
  // mx_connect has no MX_0.9 node but is found by plain lookup.
  EXPECT_EQ(dlvsym(library, "mx_connect", "MX_0.9"), nullptr);
  EXPECT_NE(dlsym(library, "mx_connect"), nullptr);
  EXPECT_NE(dlsym(library, "MX_ERRORS_RETURN"), nullptr);
  // Drops the reference dlopen added.
  dlclose(library);
}

} // namespace
