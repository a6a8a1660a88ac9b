/*
 * Parses and evaluates the layer's setting text. A Cursor walks the string, skipping blanks before
 * each token; parseSetting accepts either one number or ';'-separated rules in parentheses,
 * checking each value against the caller's range. The resulting Setting holds either a plain value
 * or rules, and forCollective and forMessage return the plain value or the first matching rule.
 */
#include "settings_syntax.h"

#include <limits>
#include <utility>

namespace kmq {

Setting Setting::everyCall(std::uint64_t value) {
  Setting setting;
  setting.plain_ = value;
  return setting;
}

Setting Setting::byRules(std::vector<SizeRule> rules) {
  Setting setting;
  setting.rules_ = std::move(rules);
  return setting;
}

std::optional<std::uint64_t> Setting::forCollective(std::uint64_t commSize,
                                                    std::uint64_t msgSize) const {
  // The factories set only one of the two forms, so a plain value never meets rules here.
  if (plain_) return plain_;
  // The first match in list order wins: with "(1:0-100)@4;(2:50-200)@4", 60 bytes on 4 processes
  // give 1.
  for (const SizeRule& rule : rules_)
    if (rule.commSize == commSize && rule.minSize <= msgSize && msgSize <= rule.maxSize)
      return rule.value;
  return std::nullopt;
}

std::optional<std::uint64_t> Setting::forMessage(std::uint64_t msgSize) const {
  if (plain_) return plain_;
  for (const SizeRule& rule : rules_)
    if (rule.minSize <= msgSize && msgSize <= rule.maxSize) return rule.value;
  return std::nullopt;
}

namespace {

// Reads the text from left to right, skipping blanks before every token.
class Cursor {
 public:
  explicit Cursor(const std::string& text) : text_(text) {}

  bool atEnd() {
    skipBlanks();
    return pos_ == text_.size();
  }

  bool peekDigit() {
    skipBlanks();
    return pos_ < text_.size() && isDigit(text_[pos_]);
  }

  bool take(char wanted) {
    skipBlanks();
    if (pos_ == text_.size() || text_[pos_] != wanted) return false;
    ++pos_;
    return true;
  }

  // A whole decimal number that fits 64 bits.
  bool number(std::uint64_t& value) {
    skipBlanks();
    if (pos_ == text_.size() || !isDigit(text_[pos_])) return false;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    value = 0;
    for (; pos_ < text_.size() && isDigit(text_[pos_]); ++pos_) {
      const std::uint64_t digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // value*10 + digit stays within the maximum exactly when value is at most (max - digit) /
      // 10, so an overflowing number is rejected before it wraps.
      if (value > (kMax - digit) / 10) return false;
      value = value * 10 + digit;
    }
    return true;
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  void skipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  // The cursor keeps a reference, so the text must outlive it.
  const std::string& text_;
  std::size_t pos_ = 0;
};

bool parseRule(Cursor& in, SizeRule& rule) {
  // A rule whose min exceeds its max is rejected; equal bounds hold a single size.
  return in.take('(') && in.number(rule.value) && in.take(':') && in.number(rule.minSize) &&
         in.take('-') && in.number(rule.maxSize) && in.take(')') && in.take('@') &&
         in.number(rule.commSize) && rule.minSize <= rule.maxSize;
}

}  // namespace

std::optional<Setting> parseSetting(const std::string& text, std::uint64_t lowest,
                                    std::uint64_t highest) {
  Cursor in(text);
  // Empty or blank text is an unset Setting, not a failure.
  if (in.atEnd()) return Setting{};
  const auto inRange = [&](std::uint64_t v) { return lowest <= v && v <= highest; };
  // A leading digit selects the plain form, which must end the text: "12 ;" is rejected.
  if (in.peekDigit()) {
    std::uint64_t value = 0;
    if (!in.number(value) || !in.atEnd() || !inRange(value)) return std::nullopt;
    return Setting::everyCall(value);
  }
  std::vector<SizeRule> rules;
  do {
    SizeRule rule;
    if (!parseRule(in, rule) || !inRange(rule.value)) return std::nullopt;
    rules.push_back(rule);
  } while (in.take(';'));
  // Anything left after the last rule rejects the whole text.
  if (!in.atEnd()) return std::nullopt;
  return Setting::byRules(std::move(rules));
}

}  // namespace kmq
