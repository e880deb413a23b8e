// The window's text-to-number conversions, with the acceptance rules and messages the
// operator knows from the rig's original form library.
//
//   decimal: blanks, optional sign, digits with the locale's decimal separator (LC_NUMERIC),
//            optional exponent, blanks. Otherwise "'%s' is not a valid floating point value".
//   integer: blanks before (none after), then a decimal number with optional sign, or a
//            hexadecimal one behind 0x, 0X, $, x or X; within 32 bits.
//            Otherwise "'%s' is not a valid integer value".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vireo::forms {

// Raised by a conversion; what() is the message without the final full stop (the error box
// adds it).
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decimal field, with the decimal separator of the user's regional settings.
double StrToFloat(const std::string& text);
// Integer field and base address; a hexadecimal value is taken as 32-bit two's complement
// (0xFFFFFFFF is -1).
std::int32_t StrToInt(const std::string& text);

// The decimal separator of the user's regional settings: LC_NUMERIC as the program set it with
// setlocale(LC_ALL, ""); "." in the "C" locale.
std::string DecimalSeparator();
// Decimal field with the separator given, for a caller (or a test) that knows it.
double StrToFloat(const std::string& text, std::string_view decimal_separator);

}  // namespace vireo::forms
