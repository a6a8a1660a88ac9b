// The text of a KMQ_ADJUST_<NAME> or KMQ_EAGER_THRESHOLD value: a plain
// number or a list of "(value:min-max)@size" rules, and which value each call
// gets from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testbed/kmq/settings_syntax.h"

namespace {

using kmq::parseSetting;
using kmq::Setting;

constexpr std::uint64_t kNone = UINT64_MAX;  // no value for the call

struct Call {
  std::uint64_t commSize;
  std::uint64_t msgSize;
  std::uint64_t expected;  // kNone: MPICH's own
};

struct Valid {
  const char* text;
  std::vector<Call> calls;
};

// Algorithm numbers of an operation with candidates 1 to 8.
TEST(SettingSyntax, AlgorithmValuesPickPerCommunicatorAndMessageSize) {
  const Valid cases[] = {
      {"3", {{4, 0, 3}, {2, 1u << 30, 3}}},
      {" 6\t", {{4, 100, 6}}},
      // The tuner's form: ranges per communicator size, both ends included.
      {"(3:0-1024)@4;(5:4096-65536)@8",
       {{4, 0, 3}, {4, 1024, 3}, {4, 1025, kNone}, {4, 4096, kNone},
        {8, 4096, 5}, {8, 65536, 5}, {8, 65537, kNone}, {8, 512, kNone}}},
      // Overlapping rules: the first one wins.
      {"(2:0-100)@4;(7:50-200)@4", {{4, 75, 2}, {4, 150, 7}, {4, 201, kNone}}},
      {"(1:8-8)@2", {{2, 8, 1}, {2, 7, kNone}, {2, 9, kNone}}},
      {" ( 3 : 0 - 1024 ) @ 4 ;\t(8:4096-4096)@4 ", {{4, 512, 3}, {4, 4096, 8}}},
  };
  for (const Valid& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Setting> parsed = parseSetting(c.text, 1, 8);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_FALSE(parsed->unset());
    for (const Call& call : c.calls) {
      SCOPED_TRACE(std::to_string(call.msgSize) + " bytes on " + std::to_string(call.commSize));
      EXPECT_EQ(parsed->forCollective(call.commSize, call.msgSize).value_or(kNone), call.expected);
    }
  }
}

TEST(SettingSyntax, EmptyOrBlankTextIsUnset) {
  for (const char* text : {"", "  ", "\t"}) {
    const std::optional<Setting> parsed = parseSetting(text, 1, 8);
    ASSERT_TRUE(parsed.has_value()) << '"' << text << '"';
    EXPECT_TRUE(parsed->unset());
    EXPECT_FALSE(parsed->forCollective(4, 0).has_value());
  }
}

TEST(SettingSyntax, MalformedTextIsRejected) {
  const char* const cases[] = {
      "0", "9", "-3", "+3", "3x", "3 4", "3;4", "0x3",
      "(9:0-1024)@4", "(0:0-1024)@4",                        // value out of range
      "(3:1024-0)@4",                                        // min above max
      "(3:0-1024@4", "3:0-1024)@4", "((3:0-1024))@4", ")3:0-1024(@4",  // parentheses
      "(3:0-1024)", "(3:0-1024)@", "(3:0-1024)@x", "(3:0-1024)4",
      "(3:0-1024)@4;", ";(3:0-1024)@4", "(3:0-1024)@4;;(5:0-1)@4", "(3:0-1024)@4 (5:0-1)@4",
      "(3,0-1024)@4", "(3:0:1024)@4", "(3:-1-5)@4", "(3 4:0-1)@4", "(:0-1024)@4", "(3:0-)@4",
      "(3:0-99999999999999999999)@4",  // does not fit 64 bits
      "(3:0-1024)@4;5",
  };
  for (const char* text : cases)
    EXPECT_FALSE(parseSetting(text, 1, 8).has_value()) << text;
}

// Eager thresholds in bytes: any 64-bit number; a rule applies whatever its
// communicator size (point-to-point rules are written @2).
TEST(SettingSyntax, ThresholdRulesMatchTheMessageSizeOnly) {
  const std::optional<Setting> rules =
      parseSetting("(16384:1024-1024)@2;(0:2048-4096)@4", 0, UINT64_MAX);
  ASSERT_TRUE(rules.has_value());
  EXPECT_EQ(rules->forMessage(1024).value_or(kNone), 16384u);
  EXPECT_EQ(rules->forMessage(3000).value_or(kNone), 0u);
  EXPECT_FALSE(rules->forMessage(1023).has_value());
  EXPECT_FALSE(rules->forMessage(5000).has_value());

  const std::optional<Setting> largest = parseSetting("18446744073709551615", 0, UINT64_MAX);
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(largest->forMessage(7).value_or(0), UINT64_MAX);
  EXPECT_FALSE(parseSetting("18446744073709551616", 0, UINT64_MAX).has_value());
}

}  // namespace
