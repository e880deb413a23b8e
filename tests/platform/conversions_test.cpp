// The edit-field conversions: which texts the operator may type, what they read as, and the
// exact message of the error box for the others.
#include "platform/forms/conversions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace vireo::forms {
namespace {

// One table row: a text, the decimal separator it is read with, and the value it must give; the
// rejecting test leaves value at 0 and never reads it.
struct DecimalCase {
  std::string text;
  const char* separator;
  double value;
};

// Leading and trailing spaces or tabs, a lone sign, a missing integer or fraction part and an
// exponent are all accepted, and so is underflow to zero.
TEST(StrToFloat, AcceptsNumbersInTheRegionalNotation) {
  const DecimalCase cases[] = {
      {"1.5", ".", 1.5},
      {" 2.5  ", ".", 2.5},
      {"\t-3\t", ".", -3.0},
      {"+40", ".", 40.0},
      {"5.", ".", 5.0},
      {".5", ".", 0.5},
      {"+.5", ".", 0.5},
      {"-.25", ".", -0.25},
      {"1e5", ".", 1e5},
      {"1E-3", ".", 1e-3},
      {"2.5e+2", ".", 250.0},
      {"007.50", ".", 7.5},
      {"1.7976931348623157e308", ".", std::numeric_limits<double>::max()},
      {"1e-400", ".", 0.0},  // below the double range: zero, as meant
      {"0e999999", ".", 0.0},
      {"1,5", ",", 1.5},
      {" -0,25e1 ", ",", -2.5},
      {"5,", ",", 5.0},
      {",5", ",", 0.5},
      {"12", ",", 12.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "' with separator '" + c.separator + "'");
    // Exact equality: the text must round to the same double as the compiler's literal, e.g.
    // "1E-3" must equal 1e-3 bit for bit.
    EXPECT_EQ(StrToFloat(c.text, c.separator), c.value);
  }
  // -0 compares equal to 0.0, so only signbit shows that the minus sign survives.
  EXPECT_TRUE(std::signbit(StrToFloat("-0", ".")));
}

// Overflow ("1e400", "-1.8e308") is refused although underflow is not, and so are inf, nan, hex
// floats, a trailing newline (unlike trailing spaces) and the other region's separator.
TEST(StrToFloat, RejectsTextsThatAreNoNumberWithTheFieldText) {
  const DecimalCase cases[] = {
      {"", ".", 0},         {" ", ".", 0},     {"1,5", ".", 0},      {"1.5", ",", 0},
      {".", ".", 0},        {",", ",", 0},     {"+", ".", 0},        {"-", ".", 0},
      {"e5", ".", 0},       {".e5", ".", 0},   {"1e", ".", 0},       {"1e+", ".", 0},
      {"1e 5", ".", 0},     {"1.5.2", ".", 0}, {"1..5", ".", 0},     {"1,5,0", ",", 0},
      {"1 5", ".", 0},      {"- 5", ".", 0},   {"--1", ".", 0},      {"+-1", ".", 0},
      {"1.5f", ".", 0},     {"1e5.0", ".", 0}, {"inf", ".", 0},      {"-inf", ".", 0},
      {"infinity", ".", 0}, {"nan", ".", 0},   {"NAN", ".", 0},      {"0x1p3", ".", 0},
      {"0x10", ".", 0},     {"1e400", ".", 0}, {"-1.8e308", ".", 0}, {"1e99999999999", ".", 0},
      {"1\n", ".", 0},      {"1_000", ".", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "' with separator '" + c.separator + "'");
    // try/catch rather than EXPECT_THROW so that the message can be compared; it quotes the field
    // text untrimmed.
    try {
      StrToFloat(c.text, c.separator);
      ADD_FAILURE() << "accepted";
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.what(), "'" + c.text + "' is not a valid floating point value");
    }
  }
}

// The one-argument form follows LC_NUMERIC as the program set it.
class RegionalSeparator : public ::testing::Test {
 protected:
  // setlocale with nullptr only asks for the current name; it is copied because a later setlocale
  // call may overwrite the returned buffer.
  void SetUp() override { saved_ = std::setlocale(LC_NUMERIC, nullptr); }
  void TearDown() override { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  std::string saved_;
};

TEST_F(RegionalSeparator, PointInTheCLocale) {
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  EXPECT_EQ(DecimalSeparator(), ".");
  EXPECT_EQ(StrToFloat(" 0.5 "), 0.5);
  EXPECT_THROW(StrToFloat("0,5"), ConversionError);
}

TEST_F(RegionalSeparator, CommaInACommaLocale) {
  const char* found = nullptr;
  // Installed locale names differ between systems, so several spellings are tried; the first that
  // setlocale accepts wins.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE"}) {
    if ((found = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
  }
  if (found == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(DecimalSeparator(), ",");
  EXPECT_EQ(StrToFloat("0,5"), 0.5);
  EXPECT_THROW(StrToFloat("0.5"), ConversionError);
}

struct IntegerCase {
  std::string text;
  std::int32_t value;
};

// The prefixes 0x, 0X, $, x and X select hexadecimal, and leading whitespace is skipped; hex words
// above INT32_MAX wrap, so 0x80000000 reads as INT32_MIN and 0xFFFFFFFF as -1.
TEST(StrToInt, AcceptsDecimalAndPrefixedHexadecimalWithin32Bits) {
  const IntegerCase cases[] = {
      {"0x320", 0x320},
      {"$320", 0x320},
      {"x320", 0x320},
      {"X320", 0x320},
      {"0X320", 0x320},
      {" 0x320", 0x320},
      {"\t$320", 0x320},
      {"0x0000000320", 0x320},
      {"0X1a0", 0x1A0},
      {"$aBcD", 0xABCD},
      {"320", 320},  // no prefix: decimal, not 0x320
      {"800", 800},
      {"+800", 800},
      {"-32", -32},
      {"  -0", 0},
      {"0008", 8},
      {"2147483647", std::numeric_limits<std::int32_t>::max()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"0x7FFFFFFF", std::numeric_limits<std::int32_t>::max()},
      {"0x80000000", std::numeric_limits<std::int32_t>::min()},
      {"0xFFFFFFFF", -1},
      {"0x10320", 0x10320},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(StrToInt(c.text), c.value);
  }
  // The base address takes the low 16 bits of what was typed.
  EXPECT_EQ(static_cast<std::uint16_t>(StrToInt("0x10320")), 0x0320);
  // The cast keeps the low 16 bits: 0xFFFF0320 becomes 0x0320.
  EXPECT_EQ(static_cast<std::uint16_t>(StrToInt("$FFFF0320")), 0x0320);
}

// Trailing whitespace (unlike leading), a sign before a hex prefix, decimals outside int32 and
// more than 32 bits of hex ("$123456789" has nine digits) are all refused.
TEST(StrToInt, RejectsEverythingElseWithTheFieldText) {
  const std::string cases[] = {
      "0x320 ",
      "800 ",
      "",
      " ",
      "0x",
      "$",
      "x",
      "-0x10",
      "+0x10",
      "-$10",
      "0x32G",
      "0x-1",
      "0x 1",
      "$$1",
      "0xx1",
      "8.0",
      "1e3",
      "+",
      "-",
      "- 3",
      "+-3",
      "3-",
      "2147483648",
      "-2147483649",
      "0x100000000",
      "99999999999999999999",
      "$123456789",
      "1,000",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE("'" + text + "'");
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted";
    } catch (const ConversionError& e) {
      // The integer message differs from the floating point one only in its last words.
      EXPECT_EQ(e.what(), "'" + text + "' is not a valid integer value");
    }
  }
}

}  // namespace
}  // namespace vireo::forms
