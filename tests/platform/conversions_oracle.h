// A second, independent reading of a text for the random-text checks of the conversions: the
// acceptance rules as regular expressions, the value by std::from_chars / strtoll, and the
// printed value read back. Shared by the GoogleTest property test and the libFuzzer target.
#pragma once

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <regex>
#include <string>

#include "platform/forms/conversions.h"

namespace vireo::forms::oracle {

// Strips spaces and tabs from both ends, so "  1,5\t" becomes "1,5"; a text of only blanks, or an
// empty one, gives "".
inline std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The acceptance rule for decimals: an integer part with an optional fraction, or a fraction
// alone, then an optional exponent with at least one digit, with blanks allowed on both sides. So
// ".5e-3" matches, while "." and "1e" do not. Any separator other than ',' uses the point pattern.
inline bool LooksLikeDecimal(const std::string& text, char separator) {
  static const std::regex point(
      R"(^[ \t]*[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?[ \t]*$)");
  static const std::regex comma(
      R"(^[ \t]*[+-]?([0-9]+(,[0-9]*)?|,[0-9]+)([eE][+-]?[0-9]+)?[ \t]*$)");
  return std::regex_match(text, separator == ',' ? comma : point);
}

inline bool LooksLikeInteger(const std::string& text) {
  // Blanks are allowed only in front. A hex form takes no sign, and a '$', 'x', 'X', "0x" or "0X"
  // prefix must be followed by at least one hex digit. So " -12" and "$fF" match, while "-0x1" and
  // "12 " do not.
  static const std::regex integer(R"(^[ \t]*([+-]?[0-9]+|(0[xX]|[$xX])[0-9a-fA-F]+)$)");
  return std::regex_match(text, integer);
}

// What is wrong with the conversion of a text ("" when nothing is), and whether the text has
// the form of a number.
struct Verdict {
  std::string fault;
  bool number_form = false;
};

// Returns "" when the conversion agrees with the reference, or else the fault. A rejection counts
// as a rejection only if it carries the exact expected message; any other message is a fault in
// itself.
inline std::string CheckDecimalValue(const std::string& text, char separator, bool number_form) {
  const std::string sep(1, separator);
  double value = 0;
  bool accepted = true;
  try {
    value = StrToFloat(text, sep);
  } catch (const ConversionError& e) {
    if (std::string(e.what()) != "'" + text + "' is not a valid floating point value") {
      return "wrong message: " + std::string(e.what());
    }
    accepted = false;
  }
  if (!number_form) return accepted ? "accepted a text that is no number" : "";

  // A text of number form holds at least one non-blank character, so plain[0] exists.
  std::string plain = TrimBlanks(text);
  if (plain[0] == '+') plain.erase(0, 1);  // from_chars takes no plus sign
  for (char& c : plain) {
    if (c == separator) c = '.';
  }
  double expected = 0;
  const auto read = std::from_chars(plain.data(), plain.data() + plain.size(), expected);
  // For "1e400", a rejection passes, but an accepted infinity is a fault. An accepted value below
  // the smallest normal double also passes.
  if (read.ec == std::errc::result_out_of_range) {
    // Beyond the double range either way: too large is rejected, too small reads as (almost) 0.
    if (accepted && !(std::fabs(value) < std::numeric_limits<double>::min())) {
      return "accepted an out-of-range number as a large value";
    }
    return "";
  }
  if (read.ec != std::errc{} || read.ptr != plain.data() + plain.size()) {
    return "the reference reading failed";
  }
  if (!accepted) return "rejected a number";
  // The sign bits are compared as well, because -0.0 == 0.0 would hide a lost minus sign.
  if (value != expected || std::signbit(value) != std::signbit(expected)) {
    return "value differs from the reference reading";
  }

  // Seventeen significant digits are enough to tell any two doubles apart, so the printed text
  // must read back as exactly the same value.
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.17g", value);
  std::string back = printed;
  for (char& c : back) {
    if (c == '.') c = separator;
  }
  try {
    if (StrToFloat(back, sep) != value)
      return "printed value '" + back + "' reads back differently";
  } catch (const ConversionError&) {
    return "printed value '" + back + "' is rejected";
  }
  return "";
}

inline std::string CheckIntegerValue(const std::string& text, bool number_form) {
  std::int32_t value = 0;
  bool accepted = true;
  try {
    value = StrToInt(text);
  } catch (const ConversionError& e) {
    if (std::string(e.what()) != "'" + text + "' is not a valid integer value") {
      return "wrong message: " + std::string(e.what());
    }
    accepted = false;
  }
  if (!number_form) return accepted ? "accepted a text that is no integer" : "";

  const std::string plain = TrimBlanks(text);
  bool in_range = false;
  std::int32_t expected = 0;
  // Number form guarantees a non-empty plain text, and a lone "0" stays decimal because it has no
  // second character.
  const bool hexadecimal =
      plain[0] == '$' || plain[0] == 'x' || plain[0] == 'X' ||
      (plain.size() > 1 && plain[0] == '0' && (plain[1] == 'x' || plain[1] == 'X'));
  // strtoll and strtoull set ERANGE on overflow but never clear errno, so it must be zeroed before
  // the call.
  errno = 0;
  if (!hexadecimal) {
    const long long n = std::strtoll(plain.c_str(), nullptr, 10);
    in_range = errno == 0 && n >= std::numeric_limits<std::int32_t>::min() &&
               n <= std::numeric_limits<std::int32_t>::max();
    expected = static_cast<std::int32_t>(n);
  } else {
    const std::size_t prefix = plain[0] == '0' ? 2 : 1;
    const unsigned long long n = std::strtoull(plain.c_str() + prefix, nullptr, 16);
    // Any hex value up to 32 bits is in range and wraps to a signed value, so "0xFFFFFFFF" expects
    // -1.
    in_range = errno == 0 && n <= 0xFFFFFFFFull;
    expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
  }
  // Acceptance must match the range exactly: "-2147483648" must be accepted and "2147483648"
  // rejected.
  if (accepted != in_range)
    return accepted ? "accepted a value beyond 32 bits" : "rejected an integer";
  if (!accepted) return "";
  if (value != expected) return "value differs from the reference reading";
  try {
    // to_string always prints decimal, so a value read from hex is read back in decimal form.
    if (StrToInt(std::to_string(value)) != value) return "printed value reads back differently";
  } catch (const ConversionError&) {
    return "printed value is rejected";
  }
  return "";
}

// The number-form verdict from the regex decides which outcome CheckDecimalValue counts as
// correct.
inline Verdict CheckDecimal(const std::string& text, char separator) {
  const bool number_form = LooksLikeDecimal(text, separator);
  return {CheckDecimalValue(text, separator, number_form), number_form};
}

inline Verdict CheckInteger(const std::string& text) {
  const bool number_form = LooksLikeInteger(text);
  return {CheckIntegerValue(text, number_form), number_form};
}

}  // namespace vireo::forms::oracle
