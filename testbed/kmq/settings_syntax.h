#pragma once
// The text of one setting of the layer (KMQ_ADJUST_<NAME>, KMQ_EAGER_THRESHOLD):
// either a plain number, which applies to every call, or a list of rules
// joined by ';', each "(<value>:<min>-<max>)@<size>": <value> for a message of
// min..max bytes (both included) on a communicator of <size> processes.
// Blanks and tabs may surround every part. Plain C++, no MPI, so that it can
// be tested on its own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kmq {

struct SizeRule {
  std::uint64_t value = 0;
  std::uint64_t minSize = 0;
  std::uint64_t maxSize = 0;
  std::uint64_t commSize = 0;
};

class Setting {
 public:
  Setting() = default;  // unset: nothing chosen for any call
  static Setting everyCall(std::uint64_t value);
  static Setting byRules(std::vector<SizeRule> rules);

  bool unset() const { return !plain_ && rules_.empty(); }
  // True when the value depends on the call (a rule list).
  bool perCall() const { return !rules_.empty(); }

  // The value for a collective call on `commSize` processes with a message of
  // `msgSize` bytes: the plain number, else the first rule whose size equals
  // `commSize` and whose range holds `msgSize`; nothing when none matches.
  std::optional<std::uint64_t> forCollective(std::uint64_t commSize, std::uint64_t msgSize) const;
  // The same for a point-to-point message: the first rule whose range holds
  // `msgSize`, whatever its communicator size.
  std::optional<std::uint64_t> forMessage(std::uint64_t msgSize) const;

 private:
  std::optional<std::uint64_t> plain_;
  std::vector<SizeRule> rules_;
};

// Parses `text`; every value (plain or in a rule) must lie in lowest..highest.
// Empty or blank text is an unset setting. Nothing for malformed text: bad
// parentheses or separators, a value out of range, min above max, junk.
std::optional<Setting> parseSetting(const std::string& text, std::uint64_t lowest,
                                    std::uint64_t highest);

}  // namespace kmq
