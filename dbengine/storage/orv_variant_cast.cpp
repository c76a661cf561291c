// The common type of two operands and the conversion of a value buffer into another type.
#include <cmath>
#include <cstring>
#include <limits>

#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_memory.h"
#include "dbengine/storage/orv_str_utils.h"
#include "dbengine/storage/orv_variant.h"
#include "dbengine/storage/orv_variant_buffer.h"
#include "platform/base/cp1252.h"
#include "platform/base/number_format.h"
#include "platform/base/number_parse.h"

namespace orv {

namespace vb = value_buffer;

// ---- Common type --------------------------------------------------------------------------

namespace {

// Each range test counts every enumerator that lies between its two bounds in the enumeration's
// order. Adding a type inside a range changes these answers.
bool IsText(TORVBaseFieldType t) { return t >= bftChar && t <= bftWideVarchar; }
bool IsClob(TORVBaseFieldType t) { return t == bftClob || t == bftWideClob; }
// The unsigned range stops at bftUnsignedInt32. CommonInteger therefore never meets a 64-bit
// unsigned type.
bool IsSigned(TORVBaseFieldType t) { return t >= bftSignedInt8 && t <= bftSignedInt64; }
bool IsUnsigned(TORVBaseFieldType t) { return t >= bftUnsignedInt8 && t <= bftUnsignedInt32; }
bool IsInteger(TORVBaseFieldType t) { return IsSigned(t) || IsUnsigned(t); }
bool IsFloat(TORVBaseFieldType t) { return t >= bftSingle && t <= bftExtended; }
bool IsDateKind(TORVBaseFieldType t) { return t == bftDate || t == bftTime || t == bftDateTime; }

// Binary types and every enumerator from bftBFile onward have no common type with anything, so
// GetCommonDataType returns bftUnknown for them before any other rule is tried.
bool HasNoCommonType(TORVBaseFieldType t) {
  return t == bftUnknown || t == bftBlob || t == bftBytes || t == bftVarBytes || t >= bftBFile;
}

// When signedness differs, the result is the narrowest signed type that holds both ranges. Int8
// with UInt8 gives Int16, Int16 with UInt16 gives Int32, Int32 with UInt16 gives Int32, and Int8
// with UInt32 gives Int64, since only 64 bits hold every 32-bit unsigned value.
TORVBaseFieldType CommonInteger(TORVBaseFieldType a, TORVBaseFieldType b) {
  if (IsSigned(a) == IsSigned(b)) return a > b ? a : b;  // the enumerations ascend by width
  const TORVBaseFieldType s = IsSigned(a) ? a : b;
  const TORVBaseFieldType u = IsSigned(a) ? b : a;
  if (s == bftSignedInt64 || u == bftUnsignedInt32) return bftSignedInt64;
  if (s == bftSignedInt32) return bftSignedInt32;
  return u == bftUnsignedInt8 ? bftSignedInt16 : bftSignedInt32;
}

}  // namespace

// The rules are tried in order, and earlier ones shadow later ones. Among texts, the loop picks
// the first of WideVarchar, WideChar and Varchar that either side has, so Varchar with WideChar
// gives WideChar, and two Chars give Char. ForCompare changes only the text-with-date and
// DATE-with-number cases.
TORVBaseFieldType GetCommonDataType(TORVBaseFieldType a, TORVBaseFieldType b, bool ForCompare) {
  if (HasNoCommonType(a) || HasNoCommonType(b)) return bftUnknown;
  if (IsText(a) && IsText(b)) {
    for (TORVBaseFieldType t : {bftWideVarchar, bftWideChar, bftVarchar})
      if (a == t || b == t) return t;
    return bftChar;
  }
  // A text with an 8-bit CLOB keeps the text's type. A wide CLOB widens it instead, so Char
  // becomes WideChar and Varchar becomes WideVarchar.
  if ((IsText(a) && IsClob(b)) || (IsClob(a) && IsText(b))) {
    const TORVBaseFieldType s = IsText(a) ? a : b;
    const TORVBaseFieldType c = IsText(a) ? b : a;
    if (c == bftClob) return s;
    return (s == bftChar || s == bftWideChar) ? bftWideChar : bftWideVarchar;
  }
  // Two CLOBs meet as fixed text, which is 8-bit only when both CLOBs are 8-bit.
  if (IsClob(a) && IsClob(b)) return (a == bftClob && b == bftClob) ? bftChar : bftWideChar;
  // A text meets a number, currency or logical as text. Against a date kind it is compared in the
  // date kind but converted into the text type otherwise.
  if (IsText(a) || IsText(b)) {
    const TORVBaseFieldType s = IsText(a) ? a : b;
    const TORVBaseFieldType o = IsText(a) ? b : a;
    if (IsClob(o)) return bftUnknown;
    if (IsDateKind(o)) return ForCompare ? o : s;
    return s;  // integers, floats, currency, logical
  }
  // Any CLOB that reaches this point is paired with a non-text type, and there is no common type
  // for that pair.
  if (IsClob(a) || IsClob(b)) return bftUnknown;
  // A logical takes the other operand's numeric type, so Logical with Double gives Double.
  // Currency and date kinds give bftUnknown.
  if (a == bftLogical || b == bftLogical) {
    const TORVBaseFieldType o = a == bftLogical ? b : a;
    if (o == bftLogical) return bftLogical;
    if (IsInteger(o) || IsFloat(o)) return o;
    return bftUnknown;
  }
  // Two different date kinds widen to DateTime. A TIME with a number gives TIME, because only a
  // DATE used for comparison falls back to the numeric types.
  if (IsDateKind(a) || IsDateKind(b)) {
    if (IsDateKind(a) && IsDateKind(b)) return a == b ? a : bftDateTime;
    const TORVBaseFieldType d = IsDateKind(a) ? a : b;
    const TORVBaseFieldType o = IsDateKind(a) ? b : a;
    if (!IsInteger(o) && !IsFloat(o)) return bftUnknown;
    // A DATE compares with a number as its day number with the number as it is: converted to
    // a DATE the number would be cut to 32 bits or toward 0 (8 days would be less than neither
    // 4294967296 nor 8.5, and equal to 8.5).
    if (ForCompare && d == bftDate) return IsInteger(o) ? bftSignedInt64 : bftExtended;
    return d;
  }
  // For two numbers, a float wins over an integer, and the wider float wins over a narrower one.
  if (IsInteger(a) && IsInteger(b)) return CommonInteger(a, b);
  if (IsFloat(a) && IsFloat(b)) return a > b ? a : b;
  if ((IsFloat(a) && IsInteger(b)) || (IsInteger(a) && IsFloat(b))) return IsFloat(a) ? a : b;
  if (a == bftCurrency && b == bftCurrency) return bftCurrency;
  if ((a == bftCurrency && IsInteger(b)) || (IsInteger(a) && b == bftCurrency)) return bftCurrency;
  if (IsFloat(a) && b == bftCurrency) return bftCurrency;
  if (a == bftCurrency && IsFloat(b)) return b;
  return bftUnknown;
}

// The advanced types are reduced to base types to find the common base type. The first operand
// whose base type already equals it is returned unchanged, so its advanced detail survives;
// otherwise the common base type is mapped back to an advanced type.
TORVAdvancedFieldType GetCommonDataType(TORVAdvancedFieldType a, TORVAdvancedFieldType b, bool ForCompare) {
  const TORVBaseFieldType ba = AdvancedFieldTypeToBaseFieldType(a);
  const TORVBaseFieldType bb = AdvancedFieldTypeToBaseFieldType(b);
  const TORVBaseFieldType common = GetCommonDataType(ba, bb, ForCompare);
  if (ba == common) return a;
  if (bb == common) return b;
  return BaseFieldTypeToAdvancedFieldType(common);
}

// ---- Conversion ---------------------------------------------------------------------------

namespace {

// The pair has no conversion (30052).
struct NoConversion {};
// The value does not convert (30051).
struct ConversionFailed {};

// A source value read out of its buffer.
struct Source {
  // The default kind Signed is the one that the signed-integer cases of Read rely on, since they
  // set no kind.
  enum Kind { Text8, Text16, Signed, Unsigned, Float, Currency, Date, Time, DateTime, Logical } kind = Signed;
  bool clob = false;  // CLOB texts: integers always parse as 32-bit, dates only in the engine's form
  // Text read from wide CHAR, VARCHAR or CLOB lives in text16 instead; AsText8 turns it into 8-bit
  // text when it must be parsed.
  std::string text8;  // Text8 (raw bytes; a CLOB may hold zeros)
  std::u16string text16;
  int64_t i = 0;
  uint64_t u = 0;
  long double f = 0;
  double currency = 0;
  int32_t date = 0, time = 0;
  bool logical = false;
};

// For text, size bounds the bytes scanned for the terminator. Only an 8-bit CLOB with size >= 0
// takes exactly size bytes, zeros included. A negative size scans up to the first zero. Fixed-size
// types ignore size and read their own width.
Source Read(const void* buffer, int32_t size, TORVBaseFieldType type) {
  Source s;
  switch (type) {
    case bftChar:
    case bftVarchar:
      s.kind = Source::Text8;
      s.text8.assign(static_cast<const char*>(buffer), static_cast<size_t>(vb::TextLength<char>(buffer, size)));
      break;
    case bftClob:
      s.kind = Source::Text8;
      s.clob = true;
      if (size >= 0)
        s.text8.assign(static_cast<const char*>(buffer), static_cast<size_t>(size));
      else
        s.text8.assign(static_cast<const char*>(buffer), static_cast<size_t>(vb::TextLength<char>(buffer, -1)));
      break;
    case bftWideChar:
    case bftWideVarchar:
    case bftWideClob: {
      s.kind = Source::Text16;
      s.clob = type == bftWideClob;
      // Wide text, CLOBs included, always stops at the first zero unit, so a wide CLOB cannot
      // carry embedded zeros.
      const int32_t n = vb::TextLength<char16_t>(buffer, size);
      s.text16.resize(static_cast<size_t>(n));
      vb::CopyWide(s.text16.data(), buffer, n);
      break;
    }
    case bftSignedInt8: s.i = vb::Load<int8_t>(buffer); break;
    case bftSignedInt16: s.i = vb::Load<int16_t>(buffer); break;
    case bftSignedInt32: s.i = vb::Load<int32_t>(buffer); break;
    case bftSignedInt64: s.i = vb::Load<int64_t>(buffer); break;
    case bftUnsignedInt8: s.kind = Source::Unsigned; s.u = vb::Load<uint8_t>(buffer); break;
    case bftUnsignedInt16: s.kind = Source::Unsigned; s.u = vb::Load<uint16_t>(buffer); break;
    case bftUnsignedInt32: s.kind = Source::Unsigned; s.u = vb::Load<uint32_t>(buffer); break;
    case bftSingle: s.kind = Source::Float; s.f = vb::Load<float>(buffer); break;
    case bftDouble: s.kind = Source::Float; s.f = vb::Load<double>(buffer); break;
    case bftExtended: s.kind = Source::Float; s.f = BytesToExtended(static_cast<const uint8_t*>(buffer)); break;
    case bftCurrency: s.kind = Source::Currency; s.currency = vb::Load<double>(buffer); break;
    case bftDate: s.kind = Source::Date; s.date = vb::Load<int32_t>(buffer); break;
    case bftTime: s.kind = Source::Time; s.time = vb::Load<int32_t>(buffer); break;
    case bftDateTime: {
      // Read as its moment: the date and the time of day it names (the stored time keeps its
      // sign before 1899-12-30).
      s.kind = Source::DateTime;
      // The stored pair is turned into its moment here, so every later step works on the date and
      // time of day that the value names.
      const TORVDateTime moment = ORVDateTimeMoment(TORVDateTime::ReadFrom(static_cast<const uint8_t*>(buffer)));
      s.date = moment.Date;
      s.time = moment.Time;
      break;
    }
    // A logical is stored in 16 bits, and any nonzero bit pattern reads as true.
    case bftLogical: s.kind = Source::Logical; s.logical = vb::Load<uint16_t>(buffer) != 0; break;
    default: throw NoConversion{};
  }
  return s;
}

bool IsTextKind(const Source& s) { return s.kind == Source::Text8 || s.kind == Source::Text16; }

// Wide text is narrowed through CP1252 before parsing. The parsers and the date routines below
// only take 8-bit strings.
std::string AsText8(const Source& s) {
  return s.kind == Source::Text8 ? s.text8 : platform::Utf16ToCp1252(s.text16);
}

// Only a 64-bit target that is not from a CLOB parses 64-bit text. Every other parse is 32-bit, so
// "3000000000" fails even for an Int64 target when the text comes from a CLOB. Narrower targets
// are cut later by Convert.
int64_t ParseInteger(const Source& s, bool as64) {
  const std::string text = AsText8(s);
  if (as64 && !s.clob) {
    int64_t v = 0;
    if (!platform::TryStrToInt64(text, v)) throw ConversionFailed{};
    return v;
  }
  int32_t v = 0;
  if (!platform::TryStrToInt(text, v)) throw ConversionFailed{};
  return v;
}

long double ParseFloat(const Source& s) {
  // A point is the decimal separator of stored texts, whatever the process's settings.
  static const platform::FormatSettings point{'.', ','};
  long double v = 0;
  if (!platform::TryStrToFloat(AsText8(s), v, point)) throw ConversionFailed{};
  return v;
}

// This bound is the largest 64-bit integer scaled down by 10000, which is the range of a
// four-decimal currency.
constexpr long double kMaxCurrency = 922337203685477.5807L;

// The negated test also rejects NaN. The value is scaled by 10000 and rounded in the current
// rounding mode, then scaled back: 1.23456 becomes 12345.6, then 12346, then 1.2346.
double RoundToCurrency(long double v) {
  if (!(std::fabs(v) <= kMaxCurrency)) throw ConversionFailed{};
  return static_cast<double>(std::nearbyint(v * 10000.0L) / 10000.0L);
}

// Unlike ParseFloat, currency text is parsed with the process's own number settings, so its
// separators follow the process locale.
double ParseCurrency(const Source& s) {
  long double v = 0;
  if (!platform::TryStrToFloat(AsText8(s), v, platform::ProcessFormatSettings())) throw ConversionFailed{};
  return RoundToCurrency(v);
}

// The bounds are -2^63 inclusive and 2^63 exclusive. A NaN fails both comparisons and is rejected,
// and 2^63 itself throws instead of wrapping.
int64_t TruncToInt64(long double v) {
  const long double t = std::trunc(v);
  if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L)) throw ConversionFailed{};
  return static_cast<int64_t>(t);
}

// The range is checked after truncation, so 2147483647.9 is accepted and -2147483649 is rejected.
int32_t TruncToInt32(long double v) {
  const int64_t t = TruncToInt64(v);
  if (t < INT32_MIN || t > INT32_MAX) throw ConversionFailed{};
  return static_cast<int32_t>(t);
}

// The number a non-text source stands for as an integer (low bits are taken by the caller).
int64_t IntegerOf(const Source& s, TORVBaseFieldType target) {
  // A DateTime gives its day number and drops the time. A Time gives its raw stored value, with no
  // scaling.
  switch (s.kind) {
    case Source::Text8:
    case Source::Text16: return ParseInteger(s, target == bftSignedInt64);
    case Source::Signed: return s.i;
    case Source::Unsigned: return static_cast<int64_t>(s.u);
    case Source::Float: return TruncToInt64(s.f);
    case Source::Currency: return TruncToInt64(s.currency);
    case Source::Date: return s.date;
    case Source::Time: return s.time;
    case Source::DateTime: return s.date;
    case Source::Logical: return s.logical ? 1 : 0;
  }
  throw NoConversion{};
}

// A DateTime becomes days plus the fraction of a day, and a missing date counts as day 0. A time
// of half of MILSECS_IN_DAY on day 2 gives 2.5.
long double FloatOf(const Source& s) {
  switch (s.kind) {
    case Source::Text8:
    case Source::Text16: return ParseFloat(s);
    case Source::Signed: return static_cast<long double>(s.i);
    case Source::Unsigned: return static_cast<long double>(s.u);
    case Source::Float: return s.f;
    case Source::Currency: return s.currency;
    case Source::Date: return s.date;
    case Source::Time: return s.time;
    case Source::DateTime:
      return static_cast<long double>(s.date == DATE_IS_NULL ? 0 : s.date) +
             static_cast<long double>(s.time) / MILSECS_IN_DAY;
    case Source::Logical: return s.logical ? 1.0L : 0.0L;
  }
  throw NoConversion{};
}

// The value is rounded to four decimals before formatting, so a currency never prints digits past
// the fourth place, and one out of range throws.
std::string CurrencyText(double v) { return platform::FloatToStr(RoundToCurrency(v)); }

// Empty dates and times become empty text rather than throwing: a Date equal to DATE_IS_NULL, a
// Time of 0, or a DateTime with neither. A DateTime without a date prints only its time.
std::string Text8Of(const Source& s) {
  switch (s.kind) {
    case Source::Text8: return s.text8;
    case Source::Text16: return platform::Utf16ToCp1252(s.text16);
    case Source::Signed: return std::to_string(s.i);
    case Source::Unsigned: return std::to_string(s.u);
    case Source::Float: return platform::FloatToStr(s.f);
    case Source::Currency: return CurrencyText(s.currency);
    case Source::Date: return s.date == DATE_IS_NULL ? std::string() : DateToEngineText(ORVDateToDate(s.date));
    case Source::Time: return s.time == 0 ? std::string() : TimeToEngineText(ORVTimeToTime(s.time));
    case Source::DateTime:
      if (s.date == DATE_IS_NULL) return s.time == 0 ? std::string() : TimeToEngineText(ORVTimeToTime(s.time));
      return DateTimeToEngineText(ORVDateTimeToDateTime(ORVDateTimeOfMoment({s.date, s.time})));
    case Source::Logical: return s.logical ? "True" : "False";
  }
  throw NoConversion{};
}

// An integer as a day number: one past 32 bits names no day (cut to its low 32 bits,
// 4294967297 would be 0001-01-01), as a float past them names none.
int32_t DayNumberOfInteger(const Source& s) {
  // The value is read as 64 bits first, so the range check sees the whole number before any cut.
  const int64_t v = IntegerOf(s, bftSignedInt64);
  if (v < INT32_MIN || v > INT32_MAX) throw ConversionFailed{};
  return static_cast<int32_t>(v);
}

// A number's day number as a date-time's: the least one, -2147483648, is that of a date-time
// without a date (a time), which no number names.
int32_t DayNumberOfDateTime(int32_t Day) {
  // This rule applies only to date-time targets. DateOf lets the same day number through, where it
  // stands for an empty date.
  if (Day == DATE_IS_NULL) throw ConversionFailed{};
  return Day;
}

// Only non-CLOB 8-bit text tries the ISO timestamp form and then the ISO date form before the
// engine's own form. Wide text and CLOBs accept the engine's form only. Currency and logical
// sources have no date.
int32_t DateOf(const Source& s) {
  switch (s.kind) {
    case Source::Text8:
    case Source::Text16: {
      const std::string text = AsText8(s);
      TDateTime dt = 0;
      if (s.kind == Source::Text8 && !s.clob) {
        if (ISOTimeStampStrToDateTime(text, dt) || ISODateStrToDate(text, dt)) return DateToORVDate(dt);
      }
      if (!TryEngineTextToDate(text, dt)) throw ConversionFailed{};
      return DateToORVDate(dt);
    }
    case Source::Signed:
    case Source::Unsigned: return DayNumberOfInteger(s);
    case Source::Float: return TruncToInt32(s.f);
    case Source::Date: return s.date;
    // A TIME has no date, as a time put into a TIMESTAMP column has none: its day number is that
    // of no date (its milliseconds are no count of days).
    case Source::Time: return DATE_IS_NULL;
    case Source::DateTime: return s.date;
    default: throw NoConversion{};
  }
}

// Integers keep only their low 32 bits, with no range check. A float is truncated and then reduced
// modulo MILSECS_IN_DAY, so MILSECS_IN_DAY + 5 gives 5, and a negative value stays negative.
int32_t TimeOf(const Source& s) {
  switch (s.kind) {
    case Source::Text8:
    case Source::Text16: {
      const std::string text = AsText8(s);
      TDateTime dt = 0;
      if (s.kind == Source::Text8 && !s.clob && ISOTimeStrToTime(text, dt)) return TimeToORVTime(dt);
      if (!TryEngineTextToTime(text, dt)) throw ConversionFailed{};
      return TimeToORVTime(dt);
    }
    case Source::Signed:
    case Source::Unsigned: return static_cast<int32_t>(static_cast<uint32_t>(IntegerOf(s, bftSignedInt64)));
    case Source::Float: return static_cast<int32_t>(TruncToInt64(s.f) % MILSECS_IN_DAY);
    case Source::Date: return s.date % MILSECS_IN_DAY;
    case Source::Time: return s.time;
    case Source::DateTime: return s.time;
    default: throw NoConversion{};
  }
}

// An integer becomes midnight of that day. A float splits into day and fraction: 2.5 gives day 2
// and time trunc(0.5 × MILSECS_IN_DAY), which is then turned from a moment into stored form. The
// day DATE_IS_NULL is refused for numbers.
TORVDateTime DateTimeOf(const Source& s) {
  switch (s.kind) {
    case Source::Text8:
    case Source::Text16: {
      const std::string text = AsText8(s);
      TDateTime dt = 0;
      if (s.kind == Source::Text8 && !s.clob) {
        if (ISOTimeStampStrToDateTime(text, dt) || ISODateStrToDate(text, dt)) return DateTimeToORVDateTime(dt);
      }
      if (!TryEngineTextToDateTime(text, dt)) throw ConversionFailed{};
      return DateTimeToORVDateTime(dt);
    }
    case Source::Signed:
    case Source::Unsigned: return {DayNumberOfDateTime(DayNumberOfInteger(s)), 0};
    case Source::Float: {
      // A number is a day number and the time of day as its fraction.
      const int32_t date = DayNumberOfDateTime(TruncToInt32(s.f));
      const long double frac = s.f - std::trunc(s.f);
      return ORVDateTimeOfMoment({date, static_cast<int32_t>(std::trunc(frac * MILSECS_IN_DAY))});
    }
    case Source::Date:
      // A count of days (a DATE less a DATE) that names no day becomes no date-time, nor a time
      // without a date.
      if (!IsCalendarDay(s.date)) throw ConversionFailed{};
      return {s.date, 0};
    case Source::Time: return {DATE_IS_NULL, s.time};
    case Source::DateTime: return ORVDateTimeOfMoment({s.date, s.time});
    default: throw NoConversion{};
  }
}

// Text is true only for "1" or "TRUE" in any case. Every other text, including an unparsable one,
// gives false instead of throwing.
bool LogicalOf(const Source& s) {
  switch (s.kind) {
    case Source::Text8:
    case Source::Text16: {
      const std::string upper = AnsiUpperCase(AsText8(s));
      return upper == "1" || upper == "TRUE";
    }
    case Source::Signed: return s.i != 0;
    case Source::Unsigned: return s.u != 0;
    case Source::Float: return s.f != 0;
    case Source::Currency: return s.currency != 0;
    case Source::Date: return s.date != DATE_IS_NULL;
    case Source::Time: return s.time != 0;
    case Source::DateTime: return s.date != DATE_IS_NULL || s.time != 0;
    case Source::Logical: return s.logical;
  }
  throw NoConversion{};
}

// Only text and DateTime sources pass through RoundToCurrency. Other numbers are copied unrounded
// and unchecked, and a Logical source throws NoConversion here.
double CurrencyOf(const Source& s) {
  switch (s.kind) {
    case Source::Text8:
    case Source::Text16: return ParseCurrency(s);
    case Source::Signed: return static_cast<double>(s.i);
    case Source::Unsigned: return static_cast<double>(s.u);
    case Source::Float: return static_cast<double>(s.f);
    case Source::Currency: return s.currency;
    case Source::Date: return s.date;
    case Source::Time: return s.time;
    case Source::DateTime: return RoundToCurrency(FloatOf(s));
    default: throw NoConversion{};
  }
}

// A new buffer of Size bytes, zero-filled.
void* NewBuffer(int32_t size) { return MemoryManager().AllocMem(size); }

// The size counts one byte past the text. That byte is left for the terminator, which comes from
// the zero-filled buffer because nothing writes it.
void* Text8Buffer(const std::string& text, int32_t& size) {
  size = static_cast<int32_t>(text.size()) + 1;
  void* p = NewBuffer(size);
  std::memcpy(p, text.data(), text.size());
  return p;
}

void* Text16Buffer(const std::u16string& text, int32_t& size) {
  // Each unit takes two bytes, and one more unit holds the zero terminator: "ab" gives a 6-byte
  // buffer.
  size = (static_cast<int32_t>(text.size()) + 1) * 2;
  void* p = NewBuffer(size);
  vb::StoreWide(p, text.data(), static_cast<int32_t>(text.size()));
  return p;
}

// The buffer is exactly the width of T and is written little-endian by Store, whatever the host.
template <class T>
void* FixedBuffer(T value, int32_t& size) {
  size = sizeof(T);
  void* p = NewBuffer(size);
  vb::Store<T>(p, value);
  return p;
}

// Integer targets are cut to their width by the casts, so 300 into UInt8 stores 44. Wide targets
// copy wide text as it is; any other source is formatted as 8-bit text and widened from CP1252.
void* Convert(const Source& s, TORVBaseFieldType target, int32_t& size) {
  switch (target) {
    case bftChar:
    case bftVarchar: return Text8Buffer(Text8Of(s), size);
    case bftWideChar:
    case bftWideVarchar:
      if (s.kind == Source::Text16) return Text16Buffer(s.text16, size);
      return Text16Buffer(platform::Cp1252ToUtf16(Text8Of(s)), size);
    case bftSignedInt8: return FixedBuffer<int8_t>(static_cast<int8_t>(IntegerOf(s, target)), size);
    case bftSignedInt16: return FixedBuffer<int16_t>(static_cast<int16_t>(IntegerOf(s, target)), size);
    case bftSignedInt32: return FixedBuffer<int32_t>(static_cast<int32_t>(IntegerOf(s, target)), size);
    case bftSignedInt64: return FixedBuffer<int64_t>(IntegerOf(s, target), size);
    case bftUnsignedInt8: return FixedBuffer<uint8_t>(static_cast<uint8_t>(IntegerOf(s, target)), size);
    case bftUnsignedInt16: return FixedBuffer<uint16_t>(static_cast<uint16_t>(IntegerOf(s, target)), size);
    case bftUnsignedInt32: return FixedBuffer<uint32_t>(static_cast<uint32_t>(IntegerOf(s, target)), size);
    case bftSingle: return FixedBuffer<float>(static_cast<float>(FloatOf(s)), size);
    case bftDouble: return FixedBuffer<double>(static_cast<double>(FloatOf(s)), size);
    // An extended float is written as its 10 raw bytes, copied from the stack array into the new
    // buffer.
    case bftExtended: {
      uint8_t bytes[10];
      ExtendedToBytes(FloatOf(s), bytes);
      size = 10;
      void* p = NewBuffer(size);
      std::memcpy(p, bytes, 10);
      return p;
    }
    case bftCurrency:
      if (s.kind == Source::Logical) throw NoConversion{};
      return FixedBuffer<double>(CurrencyOf(s), size);
    case bftDate: return FixedBuffer<int32_t>(DateOf(s), size);
    case bftTime: return FixedBuffer<int32_t>(TimeOf(s), size);
    case bftDateTime: {
      const TORVDateTime dt = DateTimeOf(s);
      size = 8;
      void* p = NewBuffer(size);
      dt.WriteTo(static_cast<uint8_t*>(p));
      return p;
    }
    // A BLOB takes text's bytes and its terminator as they are. Every other source was already
    // refused by IsExcludedPair.
    case bftBlob:
      if (s.kind == Source::Text8) return Text8Buffer(s.text8, size);
      if (s.kind == Source::Text16) return Text16Buffer(s.text16, size);
      throw NoConversion{};
    // A logical is stored as 16 bits holding 1 or 0, which is the form Read expects.
    case bftLogical: return FixedBuffer<uint16_t>(LogicalOf(s) ? 1 : 0, size);
    default: throw NoConversion{};
  }
}

// Conversions the table leaves out although both types are known.
bool IsExcludedPair(const Source& s, TORVBaseFieldType target) {
  // A text source passes this filter for any target. A non-text source is refused only for the
  // pairs listed here; Convert decides the rest.
  if (s.kind == Source::Logical) return IsDateKind(target) || target == bftCurrency || target == bftBlob;
  if (s.kind == Source::Currency) return IsDateKind(target) || target == bftBlob;
  if (!IsTextKind(s)) return target == bftBlob;
  return false;
}

}  // namespace

// Type support is checked before the buffer, so an unsupported pair reports 30052 even when Buffer
// is null. The returned buffer comes from MemoryManager().AllocMem, and NewDataSize is its length
// in bytes.
void* CastToNewBuffer(const void* Buffer, int32_t DataSize, TORVBaseFieldType DataType, TORVBaseFieldType NewDataType,
                      int32_t& NewDataSize) {
  const bool unsupported_source = DataType == bftUnknown || DataType == bftBlob || DataType == bftBytes ||
                                  DataType == bftVarBytes || DataType >= bftBFile;
  const bool unsupported_target = NewDataType == bftUnknown || NewDataType == bftClob || NewDataType == bftWideClob ||
                                  NewDataType == bftBytes || NewDataType == bftVarBytes || NewDataType >= bftBFile;
  if (unsupported_source || unsupported_target)
    throw EORVException(30052, "Cannot cast from '%s' to '%s'", {BftToStr(DataType), BftToStr(NewDataType)});
  if (!Buffer) throw EORVException(30051, "Cannot cast from '%s' to '%s'", {BftToStr(DataType), BftToStr(NewDataType)});
  try {
    const Source s = Read(Buffer, DataSize, DataType);
    if (IsExcludedPair(s, NewDataType)) throw NoConversion{};
    // A CLOB becomes 8-bit text byte for byte, zeros and all.
    if (DataType == bftClob && (NewDataType == bftChar || NewDataType == bftVarchar))
      return Text8Buffer(s.text8, NewDataSize);
    return Convert(s, NewDataType, NewDataSize);
  } catch (const NoConversion&) {
    throw EORVException(30052, "Cannot cast from '%s' to '%s'", {BftToStr(DataType), BftToStr(NewDataType)});
  } catch (const EORVException&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Texts that do not parse, dates the calendar rejects, numbers out of range.
    throw EORVException(30051, "Cannot cast from '%s' to '%s'", {BftToStr(DataType), BftToStr(NewDataType)});
  }
}

// This overload is for callers that do not need the new size; it calls the other overload and
// discards it.
void* CastToNewBuffer(const void* Buffer, int32_t DataSize, TORVBaseFieldType DataType, TORVBaseFieldType NewDataType) {
  int32_t size = 0;
  return CastToNewBuffer(Buffer, DataSize, DataType, NewDataType, size);
}

}  // namespace orv
