#include "core/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace qm::number_test {
namespace {

uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

TEST(ParseNumber, RejectsAnythingButTheWholeGrammar) {
  const char* bad[] = {"",     "+",   "-",    ".",     "-.",   "+.",   ".e5",  "e5",    "1e",    "1e+",
                       "1e-",  " 1",  "1 ",   "1,5",   "0x10", "inf",  "nan",  "-inf",  "1..2",  "1.2.3",
                       "1e5x", "1e5.", "1e.5", "1ee5",  "++1",  "+-1",  "1-",   "1e+-5", "\t1",   "1\n",
                       "5f",   "1_000", "١"};
  for (const char* text : bad) {
    float v = 123.0f;
    EXPECT_FALSE(parse_number(text, &v)) << '"' << text << '"';
    EXPECT_EQ(v, 123.0f) << "untouched on failure: \"" << text << '"';
  }
  // An embedded NUL is a byte like any other, not the end of the text.
  float v = 0.0f;
  EXPECT_FALSE(parse_number(std::string_view("1\0", 2), &v));
}

TEST(ParseNumber, ReadsValues) {
  struct Case { const char* text; float value; };
  const Case cases[] = {
      {"0", 0.0f},          {"5", 5.0f},          {"+5", 5.0f},          {"-5", -5.0f},
      {"5.", 5.0f},         {".5", 0.5f},         {"-.5", -0.5f},        {"1.e5", 1e5f},
      {"1E-3", 1e-3f},      {"1e+3", 1000.0f},    {"0.50", 0.5f},        {"000123", 123.0f},
      {"0.001", 0.001f},    {"12.5", 12.5f},      {"1e-05", 1e-5f},      {"1e+20", 1e20f},
      {"3.4028235e38", std::numeric_limits<float>::max()},
      {"0.1", 0.1f},        {"100.5", 100.5f},    {"1.1", 1.1f},
      // More than 18 significant digits: the extra digits before the point
      // only scale, those after it are dropped.
      {"1234567890123456789012", 1.23456789012345678e21f},
      {"1.0000000000000000000000000009", 1.0f},
      {"0.000000000000000000000000000000000000000000001", 1e-45f},
      // Exponents past the cap still read, as infinity or zero.
      {"1e400", std::numeric_limits<float>::infinity()},
      {"-1e400", -std::numeric_limits<float>::infinity()},
      {"1e99999", std::numeric_limits<float>::infinity()},
      {"1e-99999", 0.0f},
      {"0e99999", 0.0f},
  };
  for (const Case& c : cases) {
    float v = 123.0f;
    ASSERT_TRUE(parse_number(c.text, &v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(ParseNumber, NegativeZeroKeepsItsSign) {
  float v = 1.0f;
  ASSERT_TRUE(parse_number("-0", &v));
  EXPECT_EQ(float_bits(v), 0x80000000u);
  ASSERT_TRUE(parse_number("-0.000", &v));
  EXPECT_TRUE(std::signbit(v));
  EXPECT_EQ(format_number(-0.0f), "-0");
}

TEST(ParseNumber, LongTextsStayCheap) {
  // A huge run of digits must neither wrap the exponent nor loop per step.
  std::string digits(200000, '9');
  float v = 0.0f;
  ASSERT_TRUE(parse_number(digits, &v));
  EXPECT_TRUE(std::isinf(v));
  std::string tiny = "0." + std::string(200000, '0') + "1";
  ASSERT_TRUE(parse_number(tiny, &v));
  EXPECT_EQ(v, 0.0f);
}

TEST(FormatNumber, WritesShortestText) {
  struct Case { float value; const char* text; };
  const Case cases[] = {
      {1.0f, "1"},          {0.25f, "0.25"},      {1e-5f, "1e-05"},      {12.5f, "12.5"},
      {250.0f, "250"},      {0.5f, "0.5"},        {1.1f, "1.1"},         {100.5f, "100.5"},
      {1e20f, "1e+20"},     {1e15f, "1e+15"},     {-3.0f, "-3"},         {0.0f, "0"},
      {0.1f, "0.1"},        {-0.75f, "-0.75"},    {1e-4f, "0.0001"},     {123456.789f, "123456.79"},
      {1e14f, "100000000376832"}, {-1e15f, "-1e+15"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_number(c.value), c.text) << c.text;
}

TEST(FormatNumber, ReadsBackExactly) {
  // Every finite float must survive a write and a read bit for bit; a fixed
  // xorshift sequence covers all exponents, denormals included.
  uint32_t state = 0x12345679u;
  for (int i = 0; i < 200000; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    float x;
    std::memcpy(&x, &state, sizeof x);
    if (!std::isfinite(x)) continue;
    const std::string text = format_number(x);
    float back = 0.0f;
    ASSERT_TRUE(parse_number(text, &back)) << text;
    ASSERT_EQ(float_bits(back), float_bits(x)) << text;
  }
}

}  // namespace
}  // namespace qm::number_test
