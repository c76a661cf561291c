/*
 * Implements the integer, 64-bit integer, float, currency and boolean fields over their
 * little-endian or double record values. Each setter refuses a value outside the type's or
 * column's range, narrowed further by MinValue..MaxValue when either is non-zero, before SetData
 * writes it. Getters map a missing value to 0 or false. Text setters clear on empty text, then
 * parse, and then either store, raise a range error for an integer past 64 bits, or raise an
 * invalid-value error.
 */
#include "platform/data/numeric_field.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/base/number_format.h"
#include "platform/base/number_parse.h"
#include "platform/base/numeric.h"
#include "platform/data/database_error.h"
#include "platform/data/same_text.h"

namespace platform::data {
namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Whether Text is an integer 64 bits do not hold (a variant's text, which converts to an
// integer otherwise as a variant converts: "1.5" is 2); Decimal: its number.
bool IntegerPastInt64(const std::string& Text, std::string& Decimal) {
  int64_t v = 0;
  return !TryStrToInt64(Text, v) && IntegerTextDecimal(Text, Decimal);
}

}  // namespace

// ---- integers of up to 32 bits

TIntegerField::TIntegerField() : TIntegerField(ftInteger, 4, true, kInt32Min, kInt32Max) {}

TIntegerField::TIntegerField(TFieldType type, int width, bool is_signed, int64_t min_range, int64_t max_range)
    : TNumericField(type), width_(width), signed_(is_signed), min_range_(min_range), max_range_(max_range) {}

TSmallintField::TSmallintField() : TIntegerField(ftSmallint, 2, true, -32768, 32767) {}
TWordField::TWordField() : TIntegerField(ftWord, 2, false, 0, 65535) {}
TAutoIncField::TAutoIncField() : TIntegerField(ftAutoInc, 4, true, kInt32Min, kInt32Max) {}

void TIntegerField::SetStoredRange(int64_t min, int64_t max) {
  // The type's range, from its width and sign.
  const int bits = 8 * width_ - (signed_ ? 1 : 0);
  // Example: a signed 4-byte field has 31 value bits, giving -2147483648..2147483647. An unsigned
  // 2-byte field has 16, giving 0..65535. A narrower stored range is intersected with these
  // bounds.
  const int64_t type_min = signed_ ? -(int64_t{1} << bits) : 0;
  const int64_t type_max = (int64_t{1} << bits) - 1;
  min_range_ = std::max(min, type_min);
  max_range_ = std::min(max, type_max);
}

bool TIntegerField::ReadValue(int64_t& value) {
  uint8_t buf[4] = {0, 0, 0, 0};
  // The buffer holds 4 bytes, so both widths fit. A 2-byte value uses the first two and is
  // sign-extended only for signed types.
  if (!GetData(buf)) return false;
  if (width_ == 2) {
    const uint16_t u = static_cast<uint16_t>(buf[0] | (buf[1] << 8));
    value = signed_ ? static_cast<int16_t>(u) : u;
  } else {
    const uint32_t u = static_cast<uint32_t>(buf[0]) | (static_cast<uint32_t>(buf[1]) << 8) |
                       (static_cast<uint32_t>(buf[2]) << 16) | (static_cast<uint32_t>(buf[3]) << 24);
    value = signed_ ? static_cast<int32_t>(u) : static_cast<int64_t>(u);
  }
  return true;
}

void TIntegerField::CheckRange(int64_t value) {
  int64_t lo = min_range_, hi = max_range_;
  // MinValue and MaxValue both 0 means no limit. Example: a Smallint with limits 0 and 100 checks
  // 0..100, so 150 raises a range error naming 0 to 100.
  if (min_value_ != 0 || max_value_ != 0) {
    lo = std::max<int64_t>(lo, min_value_);
    hi = std::min<int64_t>(hi, max_value_);
  }
  if (value < lo || value > hi) RangeError(IntToStr(value), IntToStr(lo), IntToStr(hi));
}

void TIntegerField::OutOfRange(const std::string& value) {
  int64_t lo = min_range_, hi = max_range_;
  if (min_value_ != 0 || max_value_ != 0) {
    lo = std::max<int64_t>(lo, min_value_);
    hi = std::min<int64_t>(hi, max_value_);
  }
  RangeError(value, IntToStr(lo), IntToStr(hi));
}

std::string TIntegerField::AsString() {
  int64_t v = 0;
  return ReadValue(v) ? IntToStr(v) : std::string();
}

void TIntegerField::SetAsString(const std::string& utf8) {
  if (utf8.empty()) {
    Clear();
    return;
  }
  int64_t v = 0;
  if (!TryStrToInt64(utf8, v)) {
    // An integer past 64 bits is a number beyond the range, not a text of no integer.
    std::string decimal;
    // Both errors never return, so a failed parse never reaches the store.
    if (IntegerTextDecimal(utf8, decimal)) OutOfRange(decimal);
    InvalidValueError(utf8, "integer");
  }
  SetAsLargeInt(v);
}

int32_t TIntegerField::AsInteger() {
  int64_t v = 0;
  if (!ReadValue(v)) return 0;
  // Only the upper bound is tested, since a value read from 2 or 4 bytes never falls below the
  // 32-bit minimum.
  if (v > kInt32Max) RangeError(IntToStr(v), IntToStr(kInt32Min), IntToStr(kInt32Max));
  return static_cast<int32_t>(v);
}

void TIntegerField::SetAsInteger(int32_t value) { SetAsLargeInt(value); }

int64_t TIntegerField::AsLargeInt() {
  int64_t v = 0;
  return ReadValue(v) ? v : 0;
}

void TIntegerField::SetAsLargeInt(int64_t value) {
  CheckRange(value);
  uint8_t buf[4];
  const auto u = static_cast<uint64_t>(value);
  // Always writes 4 little-endian bytes. CheckRange has already confined the value to the field's
  // width.
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<uint8_t>(u >> (8 * i));
  SetData(buf);
}

double TIntegerField::AsFloat() { return static_cast<double>(AsLargeInt()); }

void TIntegerField::SetAsFloat(double value) {
  // Values beyond about 9e18 or not finite are refused before rounding, so Round64 always gets a
  // number that fits in 64 bits.
  if (!std::isfinite(value) || std::fabs(value) > 9.0e18)
    RangeError(FloatToStr(value), IntToStr(min_range_), IntToStr(max_range_));
  SetAsLargeInt(Round64(value));
}

Variant TIntegerField::GetAsVariant() {
  const int64_t v = AsLargeInt();
  // Example: a stored 65535 in a Word field becomes an int variant; only values past the 32-bit
  // range become long.
  return v >= kInt32Min && v <= kInt32Max ? Variant(static_cast<int>(v)) : Variant(static_cast<long>(v));
}

void TIntegerField::SetVarValue(const Variant& value) {
  std::string decimal;
  // A text variant naming an integer too big for 64 bits is refused as out of range before AsInt64
  // converts it.
  if (value.IsText() && IntegerPastInt64(value.AsString(), decimal)) OutOfRange(decimal);
  SetAsLargeInt(value.AsInt64());
}

// ---- 64-bit integers

TLargeintField::TLargeintField() : TNumericField(ftLargeint) {}

int64_t TLargeintField::AsLargeInt() {
  uint8_t buf[8] = {};
  if (!GetData(buf)) return 0;
  uint64_t u = 0;
  // Reassembles the 8 little-endian bytes; reinterpreting the result as int64_t restores negative
  // values.
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(buf[i]) << (8 * i);
  return static_cast<int64_t>(u);
}

void TLargeintField::OutOfRange(const std::string& value) {
  // The message names the stored range intersected with MinValue..MaxValue when either is set,
  // matching the test in SetAsLargeInt.
  int64_t lo = stored_min_, hi = stored_max_;
  if (min_value_ != 0 || max_value_ != 0) {
    lo = std::max(lo, min_value_);
    hi = std::min(hi, max_value_);
  }
  RangeError(value, IntToStr(lo), IntToStr(hi));
}

void TLargeintField::SetAsLargeInt(int64_t value) {
  // A value passes only when it lies in the stored range and also, when MinValue or MaxValue is
  // non-zero, within them.
  if (value < stored_min_ || value > stored_max_ ||
      ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_)))
    OutOfRange(IntToStr(value));
  uint8_t buf[8];
  const auto u = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) buf[i] = static_cast<uint8_t>(u >> (8 * i));
  SetData(buf);
}

std::string TLargeintField::AsString() { return IsNull() ? std::string() : IntToStr(AsLargeInt()); }

void TLargeintField::SetAsString(const std::string& utf8) {
  if (utf8.empty()) {
    Clear();
    return;
  }
  int64_t v = 0;
  if (!TryStrToInt64(utf8, v)) {
    // An integer past 64 bits is a number beyond the range, not a text of no integer.
    std::string decimal;
    if (IntegerTextDecimal(utf8, decimal)) OutOfRange(decimal);
    InvalidValueError(utf8, "integer");
  }
  SetAsLargeInt(v);
}

int32_t TLargeintField::AsInteger() {
  const int64_t v = AsLargeInt();
  if (v < kInt32Min || v > kInt32Max) RangeError(IntToStr(v), IntToStr(kInt32Min), IntToStr(kInt32Max));
  return static_cast<int32_t>(v);
}

void TLargeintField::SetAsInteger(int32_t value) { SetAsLargeInt(value); }
double TLargeintField::AsFloat() { return static_cast<double>(AsLargeInt()); }

void TLargeintField::SetAsFloat(double value) {
  // The bound stays below the 64-bit limits, so a rounded double cannot overflow the int64_t
  // conversion.
  if (!std::isfinite(value) || std::fabs(value) > 9.2e18)
    RangeError(FloatToStr(value), IntToStr(std::numeric_limits<int64_t>::min()),
               IntToStr(std::numeric_limits<int64_t>::max()));
  SetAsLargeInt(Round64(value));
}

Variant TLargeintField::GetAsVariant() { return Variant(static_cast<long>(AsLargeInt())); }
void TLargeintField::SetVarValue(const Variant& value) {
  std::string decimal;
  if (value.IsText() && IntegerPastInt64(value.AsString(), decimal)) OutOfRange(decimal);
  SetAsLargeInt(value.AsInt64());
}

// ---- floats

TFloatField::TFloatField() : TFloatField(ftFloat) {}
TFloatField::TFloatField(TFieldType type) : TNumericField(type) {}

// The currency flag makes the display text fixed with two decimals.
TCurrencyField::TCurrencyField() : TFloatField(ftCurrency) { SetCurrency(true); }

double TFloatField::AsFloat() {
  double v = 0;
  if (!GetData(&v)) return 0;
  return v;
}

void TFloatField::SetAsFloat(double value) {
  // Limits apply only when either one is non-zero. The value is stored unrounded as a double.
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_))
    RangeError(FloatToStr(value), FloatToStr(min_value_), FloatToStr(max_value_));
  SetData(&value);
}

std::string TFloatField::AsString() { return IsNull() ? std::string() : FloatToStr(AsFloat()); }

void TFloatField::SetAsString(const std::string& utf8) {
  if (utf8.empty()) {
    Clear();
    return;
  }
  double v = 0;
  if (!TryStrToFloat(utf8, v)) InvalidValueError(utf8, "floating point");
  SetAsFloat(v);
}

int64_t TFloatField::AsLargeInt() {
  const double v = AsFloat();
  // NaN, infinities and magnitudes past 9.2e18 are refused, because Round64 could not represent
  // them.
  if (!std::isfinite(v) || std::fabs(v) > 9.2e18)
    RangeError(FloatToStr(v), IntToStr(std::numeric_limits<int64_t>::min()),
               IntToStr(std::numeric_limits<int64_t>::max()));
  return Round64(v);
}

int32_t TFloatField::AsInteger() {
  const int64_t v = AsLargeInt();
  if (v < kInt32Min || v > kInt32Max) RangeError(IntToStr(v), IntToStr(kInt32Min), IntToStr(kInt32Max));
  return static_cast<int32_t>(v);
}

void TFloatField::SetAsInteger(int32_t value) { SetAsFloat(value); }
void TFloatField::SetAsLargeInt(int64_t value) { SetAsFloat(static_cast<double>(value)); }

std::string TFloatField::GetText(bool display_text) {
  if (IsNull()) return {};
  const double v = AsFloat();
  if (display_text && currency_) return FloatToStrF(v, TFloatFormat::ffFixed, 15, 2);
  // The editing text always uses 15 digits, whatever Precision is, so editing does not lose digits
  // that the display hides.
  return FloatToStrF(v, TFloatFormat::ffGeneral, display_text ? precision_ : 15, 0);
}

Variant TFloatField::GetAsVariant() { return Variant(AsFloat()); }
void TFloatField::SetVarValue(const Variant& value) { SetAsFloat(value.AsDouble()); }

Variant TCurrencyField::GetAsVariant() { return Variant::FromCurrency(AsFloat()); }

// ---- booleans

TBooleanField::TBooleanField() : TField(ftBoolean) {}

void TBooleanField::SetDisplayValues(const std::string& values) {
  // Splits at the first ";". Example: "Yes;No" gives Yes and No, "Yes" alone leaves the false text
  // empty, and "a;b;c" gives a and "b;c".
  const size_t sep = values.find(';');
  if (sep == std::string::npos) {
    true_text_ = values;
    false_text_.clear();
  } else {
    true_text_ = values.substr(0, sep);
    false_text_ = values.substr(sep + 1);
  }
}

bool TBooleanField::AsBoolean() {
  uint8_t buf[2] = {0, 0};
  if (!GetData(buf)) return false;
  // Either stored byte being non-zero reads as true.
  return (buf[0] | buf[1]) != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  uint8_t buf[2] = {static_cast<uint8_t>(value ? 1 : 0), 0};
  SetData(buf);
}

std::string TBooleanField::AsString() {
  if (IsNull()) return {};
  return AsBoolean() ? true_text_ : false_text_;
}

void TBooleanField::SetAsString(const std::string& utf8) {
  if (utf8.empty()) {
    Clear();
    return;
  }
  const size_t n = utf8.size();
  // The true text is tried first. Example: with texts "On" and "Off", "o" is a prefix of both and
  // sets true. With an empty false text, no non-empty input can set false.
  if (n <= true_text_.size() && SameText(utf8, true_text_.substr(0, n))) {
    SetAsBoolean(true);
  } else if (n <= false_text_.size() && SameText(utf8, false_text_.substr(0, n))) {
    SetAsBoolean(false);
  } else {
    InvalidValueError(utf8, "boolean");
  }
}

Variant TBooleanField::GetAsVariant() { return Variant(AsBoolean()); }
// A variant converts through its own boolean conversion and is never compared with the display
// texts.
void TBooleanField::SetVarValue(const Variant& value) { SetAsBoolean(value.AsBoolean()); }

}  // namespace platform::data
