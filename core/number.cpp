#include "core/number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace qm {

namespace {

// Exact powers of ten: every one of these is representable in a double, so a
// single multiply or divide by one of them rounds only once.
constexpr std::array<double, 23> POW10 = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A uint64 holds any 18 decimal digits, so the mantissa never wraps.
constexpr int MAX_SIGNIFICANT_DIGITS = 18;

// Whole numbers below this are written out in full. It is the float nearest
// 1e15, compared exclusively, so that float itself is written "1e+15" rather
// than as its sixteen exact digits.
constexpr double WHOLE_NUMBER_LIMIT = static_cast<double>(1e15f);

// The exponent stops growing once it is this large; any such exponent already
// gives an infinity or zero, and the cap keeps the arithmetic in range.
constexpr int EXPONENT_CAP = 1000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Scales the mantissa by 10^exp10 in steps of 1e22 and then the remainder, so
// the result rounds the same way everywhere. Stops early once the value can no
// longer change (zero or infinity), which keeps absurdly long inputs cheap.
double scale_by_pow10(double value, int64_t exp10) {
  if (exp10 >= 0) {
    while (exp10 > 22) {
      if (value == 0.0 || std::isinf(value)) return value;
      value *= 1e22;
      exp10 -= 22;
    }
    return value * POW10[static_cast<size_t>(exp10)];
  }
  int64_t down = -exp10;
  while (down > 22) {
    if (value == 0.0) return value;
    value /= 1e22;
    down -= 22;
  }
  return value / POW10[static_cast<size_t>(down)];
}

// std::to_chars gives the same text as printf("%.*g") / ("%.0f") without
// depending on the process locale's decimal point.
std::string format_general(double x, int precision) {
  char buf[64];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, precision);
  return std::string(buf, r.ptr);
}

std::string format_fixed0(double x) {
  char buf[64];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 0);
  return std::string(buf, r.ptr);
}

bool reads_back_as(const std::string& text, float x) {
  float back = 0.0f;
  return parse_number(text, &back) && back == x;
}

}  // namespace

bool parse_number(std::string_view text, float* out) {
  size_t i = 0;
  const size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  uint64_t mantissa = 0;
  int significant = 0;
  int64_t exp10 = 0;
  bool any_digit = false;
  bool seen_point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c == '.') {
      if (seen_point) return false;
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) break;
    any_digit = true;
    const int d = c - '0';
    if (significant == 0 && d == 0) {
      // A leading zero adds nothing to the mantissa but still shifts the
      // point when it stands after it.
      if (seen_point) --exp10;
      continue;
    }
    if (significant < MAX_SIGNIFICANT_DIGITS) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(d);
      ++significant;
      if (seen_point) --exp10;
    } else if (!seen_point) {
      ++exp10;
    }
  }
  if (!any_digit) return false;

  if (i < n) {
    if (text[i] != 'e' && text[i] != 'E') return false;
    ++i;
    bool exp_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    if (i >= n) return false;
    int64_t exponent = 0;
    for (; i < n; ++i) {
      if (!is_digit(text[i])) return false;
      if (exponent < EXPONENT_CAP) exponent = exponent * 10 + (text[i] - '0');
    }
    exp10 += exp_negative ? -exponent : exponent;
  }

  double value = scale_by_pow10(static_cast<double>(mantissa), exp10);
  if (negative) value = -value;
  *out = static_cast<float>(value);
  return true;
}

std::string format_whole(float x) { return std::to_string(static_cast<long long>(std::clamp(x, -1e15f, 1e15f))); }

std::string format_number(float x) {
  const double d = x;
  const double magnitude = std::fabs(d);
  if (std::floor(d) == d && magnitude < WHOLE_NUMBER_LIMIT) return format_fixed0(d);
  if (magnitude >= 1e-4 && magnitude < 1e9) {
    for (int p = 1; p <= 9; ++p) {
      std::string text = format_general(d, p);
      if (text.find('e') == std::string::npos && reads_back_as(text, x)) return text;
    }
  } else {
    for (int p = 1; p <= 9; ++p) {
      std::string text = format_general(d, p);
      if (reads_back_as(text, x)) return text;
    }
  }
  return format_general(d, 9);
}

}  // namespace qm
