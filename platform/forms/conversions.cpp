// The text-to-number conversions of the window's edit fields: gains and model parameters as
// decimal numbers in the user's regional notation, ADC gains and the board's base address as
// 32-bit integers, decimal or hexadecimal. Each text is checked against a small grammar first,
// so that only numbers pass ("inf", "nan", hex floats and half-typed exponents do not), and the
// digits are then read by the C library in the "C" locale.
#include "platform/forms/conversions.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <new>

namespace vireo::forms {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void RejectFloat(const std::string& text) {
  throw ConversionError("'" + text + "' is not a valid floating point value");
}

[[noreturn]] void RejectInt(const std::string& text) {
  throw ConversionError("'" + text + "' is not a valid integer value");
}

// The "C" numeric locale, so that strtod reads our canonical '.' whatever the user's settings.
locale_t CNumericLocale() {
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
  if (c_locale == locale_t{}) throw std::bad_alloc();  // "C" always exists: only memory fails
  return c_locale;
}

}  // namespace

std::string DecimalSeparator() {
  const std::lconv* conv = std::localeconv();
  if (conv != nullptr && conv->decimal_point != nullptr && conv->decimal_point[0] != '\0') {
    return conv->decimal_point;
  }
  return ".";
}

double StrToFloat(const std::string& text) {
  return StrToFloat(text, DecimalSeparator());
}

double StrToFloat(const std::string& text, std::string_view decimal_separator) {
  std::size_t i = 0;
  std::size_t end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;

  // [sign] digits [separator [digits]] | [sign] separator digits, then [e|E [sign] digits].
  // The same number with '.' in place of the separator goes to strtod.
  std::string canonical;
  canonical.reserve(end - i + 1);
  if (i < end && (text[i] == '+' || text[i] == '-')) canonical += text[i++];
  std::size_t mantissa_digits = 0;
  while (i < end && IsDigit(text[i])) {
    canonical += text[i++];
    ++mantissa_digits;
  }
  if (!decimal_separator.empty() && decimal_separator.size() <= end - i &&
      text.compare(i, decimal_separator.size(), decimal_separator) == 0) {
    canonical += '.';
    i += decimal_separator.size();
    while (i < end && IsDigit(text[i])) {
      canonical += text[i++];
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) RejectFloat(text);
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    canonical += 'e';
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) canonical += text[i++];
    std::size_t exponent_digits = 0;
    while (i < end && IsDigit(text[i])) {
      canonical += text[i++];
      ++exponent_digits;
    }
    if (exponent_digits == 0) RejectFloat(text);
  }
  if (i != end) RejectFloat(text);

  char* parsed_end = nullptr;
  const double value = strtod_l(canonical.c_str(), &parsed_end, CNumericLocale());
  // A value beyond the double range is no value the rig can use; one below it (1e-400) is
  // simply zero, as the operator meant.
  if (parsed_end != canonical.c_str() + canonical.size() || !std::isfinite(value)) {
    RejectFloat(text);
  }
  return value;
}

std::int32_t StrToInt(const std::string& text) {
  const std::size_t end = text.size();
  std::size_t i = 0;
  while (i < end && IsBlank(text[i])) ++i;

  bool hexadecimal = false;
  if (end - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hexadecimal = true;
    i += 2;
  } else if (i < end && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hexadecimal = true;
    ++i;
  }

  if (hexadecimal) {
    // Up to 32 bits, read as two's complement: 0xFFFFFFFF is -1. The base address takes the
    // low 16 bits, so 0x10320 addresses 0x320.
    if (i == end) RejectInt(text);
    std::uint64_t value = 0;
    for (; i < end; ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0) RejectInt(text);
      value = value * 16 + static_cast<std::uint64_t>(digit);
      if (value > 0xFFFFFFFFu) RejectInt(text);
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }

  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == end) RejectInt(text);
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t magnitude = 0;
  for (; i < end; ++i) {
    if (!IsDigit(text[i])) RejectInt(text);
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) RejectInt(text);
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace vireo::forms
