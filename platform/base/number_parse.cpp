/*
 * Turns text into numbers without using the C locale. ScanFloat finds the longest valid float
 * prefix and rewrites it with a point for std::from_chars. ValFloat reports where that prefix
 * ends, while TryStrToFloat demands that only blanks follow it. The integer readers share
 * ScanIntegerPrefix and DigitValue: ValInt accumulates into 64 bits and stops at overflow, and
 * IntegerTextDecimal builds base-1e9 limbs of any length. TryStrToInt64, TryStrToInt, StrToInt and
 * StrToIntDef are layered on ValInt.
 */
#include "platform/base/number_parse.h"

#include <charconv>
#include <limits>
#include <vector>

namespace platform {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Scans a float starting at `pos` (blanks already skipped). Returns the end of the longest
// valid number and its normalised text (with a point); end == pos when there is none.
size_t ScanFloat(std::string_view s, size_t pos, char sep, std::string& norm) {
  norm.clear();
  size_t i = pos;
  // valid_end and valid_norm record the last point at which the text so far formed a number, so
  // that a trailing part which fails is dropped; e.g. "12e+" ends after "12", and a lone "-" gives
  // no number at all.
  size_t valid_end = pos;
  std::string valid_norm;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) norm.push_back(s[i++]);
  bool any = false;
  while (i < s.size() && IsDigit(s[i])) { norm.push_back(s[i++]); any = true; }
  if (any) { valid_end = i; valid_norm = norm; }
  // "5." counts as a number ending after the point, because any is already true; a separator with
  // no digit on either side sets nothing.
  if (i < s.size() && s[i] == sep) {
    norm.push_back('.');
    ++i;
    while (i < s.size() && IsDigit(s[i])) { norm.push_back(s[i++]); any = true; }
    if (any) { valid_end = i; valid_norm = norm; }
  }
  // An exponent is only tried after at least one mantissa digit, so "e5" is no number.
  if (any && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::string exp = "e";
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp.push_back(s[j++]);
    bool exp_digits = false;
    while (j < s.size() && IsDigit(s[j])) { exp.push_back(s[j++]); exp_digits = true; }
    if (exp_digits) { valid_end = j; valid_norm = norm + exp; }
  }
  norm = valid_norm;
  return valid_end;
}

template <typename F>
F Convert(const std::string& norm) {
  std::string_view v = norm;
  bool neg = false;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  if (!v.empty() && v[0] == '.') {  // from_chars wants a digit first
    std::string with_zero(1, '0');
    with_zero.append(v);
    F out{};
    std::from_chars(with_zero.data(), with_zero.data() + with_zero.size(), out);
    return neg ? -out : out;
  }
  F out{};
  auto r = std::from_chars(v.data(), v.data() + v.size(), out);
  // A negative exponent is taken as the sign of underflow; e.g. "1e-5000" becomes 0 and "1e5000"
  // becomes infinity.
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow; a number too large reads as infinity, one
    // too small as zero.
    bool tiny = v.find("e-") != std::string_view::npos;
    out = tiny ? F(0) : std::numeric_limits<F>::infinity();
  }
  return neg ? -out : out;
}

template <typename F>
int ValFloatT(std::string_view s, F& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::string norm;
  const size_t end = ScanFloat(s, i, '.', norm);
  // E.g. "60.5 L/cm" ends at index 4 and returns 5, the position of the blank. With no number the
  // position after the skipped blanks is returned: "abc" gives 1 and "" gives 1.
  value = end == i ? F(0) : Convert<F>(norm);
  if (end == i) return static_cast<int>(std::min(s.size(), i)) + 1;
  if (end < s.size()) return static_cast<int>(end) + 1;
  return 0;
}

template <typename F>
bool TryFloatT(std::string_view s, F& value, char sep) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::string norm;
  const size_t end = ScanFloat(s, i, sep, norm);
  // Unlike ValFloat, any non-blank character after the number makes the whole text fail, and value
  // is left untouched.
  if (end == i) return false;
  size_t j = end;
  while (j < s.size() && s[j] == ' ') ++j;
  if (j != s.size()) return false;
  value = Convert<F>(norm);
  return true;
}

// Where an integer's digits start in s, past leading blanks, a sign and a hex mark ('$' or
// "0x"), with the sign and the base that mark gives.
struct IntegerPrefix {
  size_t Start;
  bool Negative;
  int Base;
};
IntegerPrefix ScanIntegerPrefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  return {i, neg, base};
}

// The value of digit c in base 10 or 16; -1 where c is none.
int DigitValue(char c, int base) {
  if (IsDigit(c)) return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int ValFloat(std::string_view text, double& value) { return ValFloatT(text, value); }
int ValFloat(std::string_view text, long double& value) { return ValFloatT(text, value); }

int ValInt(std::string_view s, int64_t& value) {
  value = 0;
  auto [i, neg, base] = ScanIntegerPrefix(s);
  const size_t start = i;
  uint64_t acc = 0;
  // The limit is 2^63 for a negative number so that INT64_MIN can be read, and 2^63 - 1 otherwise.
  const uint64_t limit = neg ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  while (i < s.size()) {
    const int d = DigitValue(s[i], base);
    if (d < 0) break;
    // The test stops before acc * base + d would pass limit; e.g. in base 10,
    // "9223372036854775808" stops at its last digit unless it is negative.
    if (acc > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) break;  // overflow
    acc = acc * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    ++i;
  }
  // For a negative number, unsigned 0 - acc wraps to the two's complement form, so acc = 2^63
  // becomes INT64_MIN. With no digits, value stays 0.
  if (i > start) value = neg ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
  if (i == start) return static_cast<int>(i) + 1;
  if (i < s.size()) return static_cast<int>(i) + 1;
  return 0;
}

bool TryStrToFloat(std::string_view text, long double& value, const FormatSettings& fs) {
  return TryFloatT(text, value, fs.DecimalSeparator);
}
bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& fs) {
  return TryFloatT(text, value, fs.DecimalSeparator);
}

long double StrToFloat(std::string_view text, const FormatSettings& fs) {
  long double v = 0;
  if (!TryStrToFloat(text, v, fs))
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return v;
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
  // Trailing blanks are trimmed here because ValInt itself skips only leading ones.
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  int64_t v = 0;
  if (ValInt(text.substr(0, end), v) != 0) return false;
  value = v;
  return true;
}

bool IntegerTextDecimal(std::string_view text, std::string& decimal) {
  // The same steps as ValInt and TryStrToInt64, without the 64-bit limit.
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  const std::string_view s = text.substr(0, end);
  auto [i, neg, base] = ScanIntegerPrefix(s);
  // A prefix with no digit after it ("", "-", "$", "0x") fails at this point.
  if (i == s.size()) return false;
  // The number in limbs of nine decimal digits, the least significant first.
  std::vector<uint32_t> limbs;
  for (; i < s.size(); ++i) {
    const int d = DigitValue(s[i], base);
    if (d < 0) return false;
    uint64_t carry = static_cast<uint64_t>(d);
    for (uint32_t& limb : limbs) {
      // Each digit multiplies every limb by the base and carries the excess upward; e.g. "$1F": 1
      // gives limbs [1], then 1 * 16 + 15 gives [31].
      const uint64_t v = uint64_t{limb} * static_cast<uint64_t>(base) + carry;
      limb = static_cast<uint32_t>(v % 1000000000);
      carry = v / 1000000000;
    }
    // The first digit always pushes a limb, even a zero one, so limbs is never empty when the
    // number is printed.
    if (carry != 0 || limbs.empty()) limbs.push_back(static_cast<uint32_t>(carry));
  }
  while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
  // A value of zero gets no '-', so "-0" and "-000" both give "0".
  std::string out = neg && !(limbs.size() == 1 && limbs[0] == 0) ? "-" : "";
  out += std::to_string(limbs.back());
  for (size_t k = limbs.size() - 1; k-- > 0;) {
    const std::string part = std::to_string(limbs[k]);
    // Every lower limb is padded to nine digits; e.g. limbs [5, 1] print as "1000000005".
    out.append(9 - part.size(), '0');
    out += part;
  }
  decimal = std::move(out);
  return true;
}

bool TryStrToInt(std::string_view text, int32_t& value) {
  int64_t v = 0;
  // TryStrToInt64 already rejects beyond 64 bits; this check narrows the result to the int32
  // range.
  if (!TryStrToInt64(text, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(std::string_view text) {
  int32_t v = 0;
  if (!TryStrToInt(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return v;
}

int32_t StrToIntDef(std::string_view text, int32_t def) {
  int32_t v = 0;
  return TryStrToInt(text, v) ? v : def;
}

}  // namespace platform
