// Random texts through the conversions, from a fixed seed: no crash, no number rejected, no
// non-number accepted, and every accepted text reads as the value an independent reader finds,
// which prints and reads back unchanged (exactly, for doubles at 17 digits and for integers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "tests/platform/conversions_oracle.h"

namespace vireo::forms {
namespace {

// Every rejected text throws, and AddressSanitizer makes each throw costly: a quarter of the
// texts there keeps the run to seconds; its job in that build is memory faults, not coverage.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kTexts = 50000;
#else
constexpr int kTexts = 200000;
#endif
constexpr int kFaultsShown = 10;

class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : rng_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool OneIn(int n) { return Below(n) == 0; }
  char From(std::string_view chars) {
    return chars[static_cast<std::size_t>(Below(static_cast<int>(chars.size())))];
  }

  std::string Random(std::string_view alphabet, int max_length) {
    std::string text;
    for (int n = Below(max_length + 1); n > 0; --n) text += From(alphabet);
    return text;
  }

  std::string Digits(std::string_view digits, int max_count) {
    std::string text;
    for (int n = Below(max_count + 1); n > 0; --n) text += From(digits);
    return text;
  }

  // Changes, inserts or removes one character now and then, to walk along the grammar's edges.
  std::string Mutate(std::string text, std::string_view alphabet) {
    if (!OneIn(3)) return text;
    const auto at = static_cast<std::size_t>(Below(static_cast<int>(text.size()) + 1));
    switch (Below(3)) {
      case 0:
        if (at < text.size()) text[at] = From(alphabet);
        break;
      case 1:
        text.insert(at, 1, From(alphabet));
        break;
      default:
        if (at < text.size()) text.erase(at, 1);
    }
    return text;
  }

 private:
  std::mt19937 rng_;
};

constexpr std::string_view kDecimalAlphabet = "0123456789+-  \t.,eExX$afinAFG";
constexpr std::string_view kIntegerAlphabet = "0123456789+-  \t.,eExX$abcdefABCDEFgG";

std::string NumberLikeDecimal(TextMaker& make, char separator) {
  // Now and then the edges of the double range, as they are or slightly changed.
  static constexpr std::string_view kEdges[] = {
      "1.7976931348623157e308",  "1.7976931348623159e308",  "-1.797693134862315807e308",
      "2.2250738585072014e-308", "4.9406564584124654e-324", "2.4e-324"};
  if (make.OneIn(16)) {
    std::string text(kEdges[make.Below(6)]);
    std::replace(text.begin(), text.end(), '.', separator);
    return make.Mutate(text, "0123456789");
  }
  std::string text = make.Digits(" \t", 2);
  if (make.OneIn(2)) text += make.From("+-");
  text += make.Digits("0123456789", 5);
  if (make.OneIn(2)) text += make.OneIn(4) ? make.From(".,") : separator;
  text += make.Digits("0123456789", 5);
  if (make.OneIn(2)) {
    text += make.From("eE");
    if (make.OneIn(2)) text += make.From("+-");
    text += make.Digits("0123456789", make.OneIn(4) ? 4 : 2);  // 3-4 digits overflow
  }
  text += make.Digits(" \t", 2);
  return make.Mutate(text, kDecimalAlphabet);
}

std::string NumberLikeInteger(TextMaker& make) {
  // Now and then the edges of the 32 bits, as they are or with a digit changed.
  static constexpr std::string_view kEdges[] = {"2147483647",  "2147483648", "-2147483648",
                                                "-2147483649", "0xFFFFFFFF", "$100000000",
                                                "x7FFFFFFF",   "0X80000000", "4294967295"};
  if (make.OneIn(16)) return make.Mutate(std::string(kEdges[make.Below(9)]), "0123456789");
  static constexpr std::string_view kPrefixes[] = {"", "", "+", "-", "0x", "0X", "$", "x", "X"};
  std::string text = make.Digits(" ", 2);
  const std::string_view prefix = kPrefixes[make.Below(9)];
  text += prefix;
  // Up to 11 digits, so the 32-bit edge is crossed from both sides.
  text += make.Digits(prefix.size() > 1 || prefix == "$" || prefix == "x" || prefix == "X"
                          ? "0123456789abcdefABCDEF"
                          : "0123456789",
                      11);
  return make.Mutate(text, kIntegerAlphabet);
}

TEST(ConversionsProperty, RandomDecimalTexts) {
  TextMaker make(20261215);
  int accepted = 0;
  int faults = 0;
  for (int i = 0; i < kTexts && faults < kFaultsShown; ++i) {
    const char separator = i % 4 < 2 ? '.' : ',';
    const std::string text =
        i % 2 == 0 ? NumberLikeDecimal(make, separator) : make.Random(kDecimalAlphabet, 12);
    const oracle::Verdict verdict = oracle::CheckDecimal(text, separator);
    if (!verdict.fault.empty()) {
      ++faults;
      ADD_FAILURE() << "'" << text << "' with separator '" << separator << "': " << verdict.fault;
    }
    if (verdict.number_form) ++accepted;
  }
  // The texts must reach both sides of the rules to prove anything.
  EXPECT_GT(accepted, kTexts / 10);
  EXPECT_LT(accepted, kTexts - kTexts / 10);
}

TEST(ConversionsProperty, RandomIntegerTexts) {
  TextMaker make(1200);
  int accepted = 0;
  int faults = 0;
  for (int i = 0; i < kTexts && faults < kFaultsShown; ++i) {
    const std::string text =
        i % 2 == 0 ? NumberLikeInteger(make) : make.Random(kIntegerAlphabet, 12);
    const oracle::Verdict verdict = oracle::CheckInteger(text);
    if (!verdict.fault.empty()) {
      ++faults;
      ADD_FAILURE() << "'" << text << "': " << verdict.fault;
    }
    if (verdict.number_form) ++accepted;
  }
  EXPECT_GT(accepted, kTexts / 10);
  EXPECT_LT(accepted, kTexts - kTexts / 10);
}

}  // namespace
}  // namespace vireo::forms
