/*
 * Maps column types, storage types, dataset field ordinals and SQL names through linear scans of
 * SQLFieldTypes, where the first matching row always wins. Converts between TDateTime doubles and
 * the stored pair of a day number and milliseconds. Before day zero, the stored time carries the
 * value's negative sign; ORVDateTimeMoment normalises pairs into moments so they compare in order.
 * The type-group predicates test lists of values or ranges of the enum order. The LIKE matcher is
 * one template over 8-bit and 16-bit text, built on collation-based equality of single characters.
 * ISO and engine date/time texts are parsed and formatted with fixed, locale-free forms.
 */
#include "dbengine/storage/orv_converts.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"
#include "platform/base/number_parse.h"

namespace orv {

using platform::EConvertError;

// clang-format off
const std::array<TSQLFieldType, 62> SQLFieldTypes = {{
    {"CHAR", aftChar, bftChar, dsft::ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, dsft::ftFixedChar},
    {"STRING", aftString, bftVarchar, dsft::ftString},
    {"VARCHAR", aftString, bftVarchar, dsft::ftString},
    {"VARCHAR2", aftString, bftVarchar, dsft::ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, dsft::ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, dsft::ftWideString},
    {"WIDESTRING", aftWideString, bftWideVarchar, dsft::ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideVarchar, dsft::ftWideString},
    {"SMALLINT", aftSmallint, bftSignedInt16, dsft::ftSmallint},
    {"SIGNEDINT16", aftSmallint, bftSignedInt16, dsft::ftSmallint},
    {"SHORTINT", aftShortint, bftSignedInt8, dsft::ftSmallint},
    {"SIGNEDINT8", aftShortint, bftSignedInt8, dsft::ftSmallint},
    {"INTEGER", aftInteger, bftSignedInt32, dsft::ftInteger},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, dsft::ftInteger},
    {"LARGEINT", aftLargeint, bftSignedInt64, dsft::ftLargeint},
    {"INT64", aftLargeint, bftSignedInt64, dsft::ftLargeint},
    {"SIGNEDINT64", aftLargeint, bftSignedInt64, dsft::ftLargeint},
    {"WORD", aftWord, bftUnsignedInt16, dsft::ftWord},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, dsft::ftWord},
    {"BYTE", aftByte, bftUnsignedInt8, dsft::ftWord},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, dsft::ftWord},
    {"CARDINAL", aftCardinal, bftUnsignedInt32, dsft::ftLargeint},
    {"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, dsft::ftLargeint},
    {"AUTOINC", aftAutoInc, bftSignedInt32, dsft::ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, dsft::ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, dsft::ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, dsft::ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, dsft::ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, dsft::ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, dsft::ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, dsft::ftLargeint},
    {"FLOAT", aftDouble, bftDouble, dsft::ftFloat},
    {"FLOAT", aftDouble, bftDouble, dsft::ftBCD},
    {"SINGLE", aftSingle, bftSingle, dsft::ftFloat},
    {"DOUBLE", aftDouble, bftDouble, dsft::ftFloat},
    {"EXTENDED", aftExtended, bftExtended, dsft::ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, dsft::ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, dsft::ftBoolean},
    {"BOOL", aftBoolean, bftLogical, dsft::ftBoolean},
    {"BIT", aftBoolean, bftLogical, dsft::ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, dsft::ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, dsft::ftCurrency},
    {"DATE", aftDate, bftDate, dsft::ftDate},
    {"TIME", aftTime, bftTime, dsft::ftTime},
    {"DATETIME", aftDateTime, bftDateTime, dsft::ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, dsft::ftTimeStamp},
    {"BYTES", aftBytes, bftBytes, dsft::ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, dsft::ftVarBytes},
    {"BLOB", aftBlob, bftBlob, dsft::ftBlob},
    {"BLOB", aftBlob, bftBlob, dsft::ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, dsft::ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, dsft::ftDBaseOle},
    {"BLOB", aftBlob, bftBlob, dsft::ftOraBlob},
    {"BLOB", aftBlob, bftBlob, dsft::ftOraClob},
    {"GRAPHIC", aftGraphic, bftBlob, dsft::ftGraphic},
    {"MEMO", aftMemo, bftClob, dsft::ftMemo},
    {"CLOB", aftMemo, bftClob, dsft::ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftClob, dsft::ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideClob, dsft::ftWideMemo},
    {"WIDECLOB", aftWideMemo, bftWideClob, dsft::ftWideMemo},
    {"GUID", aftGuid, bftChar, dsft::ftGuid},
}};
// clang-format on

TORVBaseFieldType AdvancedFieldTypeToBaseFieldType(TORVAdvancedFieldType AdvancedFieldType) {
  // The first row with this advanced type wins: aftDouble first meets a FLOAT row and gives
  // bftDouble. Types with no row give bftUnknown.
  for (const auto& row : SQLFieldTypes)
    if (row.AdvancedFieldType == AdvancedFieldType) return row.BaseFieldType;
  return bftUnknown;
}

TORVAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TORVBaseFieldType BaseFieldType) {
  // The first row wins: bftSignedInt32 gives aftInteger (the INTEGER row comes before AUTOINC),
  // and bftChar gives aftChar rather than aftGuid.
  for (const auto& row : SQLFieldTypes)
    if (row.BaseFieldType == BaseFieldType) return row.AdvancedFieldType;
  return aftUnknown;
}

// The first row wins: ftLargeint gives aftLargeint (the LARGEINT row comes before CARDINAL), and
// ftBCD reaches aftDouble only through the second FLOAT row.
TORVAdvancedFieldType FieldTypeToORVAdvFieldType(uint8_t FieldType) {
  for (const auto& row : SQLFieldTypes)
    if (row.FieldType == FieldType) return row.AdvancedFieldType;
  throw EORVException(30289, "Unknown DataType: '%s'", {std::to_string(FieldType)});
}

// aftDouble returns ftFloat from the first FLOAT row, so the ftBCD row is only reachable from the
// dataset side. Types with no row give ftUnknown.
uint8_t ORVAdvFieldTypeToFieldType(TORVAdvancedFieldType AdvancedFieldType) {
  for (const auto& row : SQLFieldTypes)
    if (row.AdvancedFieldType == AdvancedFieldType) return row.FieldType;
  return dsft::ftUnknown;
}

// Returns the first row's SQL name, so aftDouble reads as "FLOAT", not "DOUBLE".
std::string AftToStr(TORVAdvancedFieldType AdvancedFieldType) {
  for (const auto& row : SQLFieldTypes)
    if (row.AdvancedFieldType == AdvancedFieldType) return std::string(row.SqlName);
  return "Unknown";
}

// bftSignedInt32 reads as "INTEGER", the first row with that storage type.
std::string BftToStr(TORVBaseFieldType BaseFieldType) {
  for (const auto& row : SQLFieldTypes)
    if (row.BaseFieldType == BaseFieldType) return std::string(row.SqlName);
  return "Unknown";
}

bool SQLNameToAdvancedFieldType(std::string_view Name, TORVAdvancedFieldType& AdvancedFieldType) {
  // The table's names are all uppercase, so uppercasing the input makes the match
  // case-insensitive. The duplicate BLOB and FLOAT rows carry the same advanced type, so the first
  // match is enough.
  const std::string upper = AnsiUpperCase(Name);
  for (const auto& row : SQLFieldTypes) {
    if (row.SqlName == upper) {
      AdvancedFieldType = row.AdvancedFieldType;
      return true;
    }
  }
  return false;
}

// ---- Stored date and time forms -----------------------------------------------------------

namespace {
constexpr double kMSecsPerDay = 86400000.0;
constexpr int32_t kLastMSecOfDay = 86399999;

// Keeps the sign of the value: Frac(-1.25) is -0.25, which the date/time code below relies on.
double Frac(double v) { return v - std::trunc(v); }
}  // namespace

// Day zero of TDateTime is stored as platform::kDateDelta; no range check is made here.
TDateTime ORVDateToDate(int32_t ORVDate) { return static_cast<double>(ORVDate) - platform::kDateDelta; }

int32_t DateToORVDate(TDateTime Date) {
  // trunc rounds toward zero, so -1.25 gives day -1. A NaN fails both comparisons, so the negated
  // test throws for it.
  const double day = std::trunc(Date) + platform::kDateDelta;
  if (!(day >= std::numeric_limits<int32_t>::min() && day <= std::numeric_limits<int32_t>::max()))
    throw EConvertError("Invalid date value");
  return static_cast<int32_t>(day);
}

// Whole days beyond the first are dropped: 90,000,000 ms / 86,400,000 is about 1.0417, whose
// fraction is 01:00. A negative time gives a negative fraction.
TDateTime ORVTimeToTime(int32_t ORVTime) { return Frac(static_cast<double>(ORVTime) / kMSecsPerDay); }

int32_t TimeToORVTime(TDateTime Time) {
  // Checked before Frac, because trunc of an infinity leaves infinity minus infinity, which is
  // NaN.
  if (!std::isfinite(Time)) throw EConvertError("Invalid time value");
  // nearbyint uses the current rounding mode, which by default rounds to nearest with ties to
  // even. For example, 0.9999999999 * 86,400,000 rounds to 86,400,000, and the clamp below turns
  // that into 86,399,999.
  const double ms = std::nearbyint(Frac(Time) * kMSecsPerDay);
  // A plain time has no day to carry into: it stays at the last millisecond of its day.
  if (ms > kLastMSecOfDay) return kLastMSecOfDay;
  if (ms < -kLastMSecOfDay) return -kLastMSecOfDay;
  return static_cast<int32_t>(ms);
}

TDateTime ORVDateTimeToDateTime(const TORVDateTime& ORVDateTime) {
  // No date (a time read as a date-time): the time on day 0, 1899-12-30, as a time's own
  // date-time value is; the day number of no date is no day.
  if (ORVDateTime.Date == DATE_IS_NULL) return ORVTimeToTime(ORVDateTime.Time);
  // Before day zero, both parts are negative and add up. For example, day kDateDelta-1 with time
  // -21,600,000 gives -1 + -0.25 = -1.25.
  return ORVDateToDate(ORVDateTime.Date) + ORVTimeToTime(ORVDateTime.Time);
}

TORVDateTime DateTimeToORVDateTime(TDateTime DateTime) {
  // This must come before DateToORVDate and Frac, which would otherwise receive a NaN or an
  // infinity.
  if (!std::isfinite(DateTime)) throw EConvertError("Invalid date value");
  // Time starts at 0 and stays 0 when the time carries into the next day.
  TORVDateTime result{DateToORVDate(DateTime), 0};
  // For example, -1.25 has a fraction of -0.25, which gives -21,600,000 ms.
  const double ms = std::nearbyint(Frac(DateTime) * kMSecsPerDay);
  // A time that rounds up to midnight belongs to the next day, before 1899-12-30 too: there the
  // fraction counts down, but the time of day it names (its size) counts up, and midnight
  // after 1899-12-29 23:59:59.9999 (-1.9999999) is 1899-12-30 00:00 (0).
  if (ms >= kMSecsPerDay || ms <= -kMSecsPerDay) {
    // On the positive side, 5.9999999999 rounds to 86,400,000 ms, so the date becomes day 6 and
    // the time stays 0. Converting again can throw if the next day falls outside int32.
    result.Date = DateToORVDate(std::trunc(DateTime) + 1);
  } else {
    result.Time = static_cast<int32_t>(ms);
  }
  return result;
}

TORVDateTime ORVDateTimeMoment(const TORVDateTime& Stored) {
  // Pairs on or after day zero with a non-negative time are returned unchanged.
  if (IsOwnMomentORVDateTime(Stored.Date, Stored.Time)) return Stored;
  constexpr int64_t day = platform::kMSecsPerDay;
  // C++ % truncates toward zero: 90,000,000 becomes 3,600,000, and -86,400,000 becomes 0.
  const int64_t time = Stored.Time % day;  // a whole day of time reads back as its day's midnight
  // Without a date, only the size of the time of day counts: -3,600,000 reads as 01:00.
  if (Stored.Date == DATE_IS_NULL) return {DATE_IS_NULL, static_cast<int32_t>(time < 0 ? -time : time)};
  // The value as it reads back (days since 1899-12-30, in milliseconds): its whole days counted
  // toward 1899-12-30, the rest its time of day.
  const int64_t value = (int64_t{Stored.Date} - platform::kDateDelta) * day + time;
  const int64_t size = value < 0 ? -value : value;
  // Dividing the absolute value and then negating counts whole days toward day zero. Tracing
  // -108,000,000: the size is 108,000,000, the days are -1, and the time is 21,600,000, which is
  // 06:00 on day kDateDelta-1.
  const int64_t days = value < 0 ? -(size / day) : size / day;
  return {static_cast<int32_t>(days + platform::kDateDelta), static_cast<int32_t>(size % day)};
}

TORVDateTime ORVDateTimeOfMoment(const TORVDateTime& Moment) {
  // From day zero on, or without a date, a moment is already its stored form. Before day zero,
  // negating the time undoes the change ORVDateTimeMoment made: {kDateDelta-1, 21,600,000} goes
  // back to time -21,600,000.
  if (Moment.Date >= platform::kDateDelta || Moment.Date == DATE_IS_NULL) return Moment;
  return {Moment.Date, -Moment.Time};
}

TORVDateTime ORVDateTimeForColumn(const TORVDateTime& Value) {
  // Values with a date, and dateless times within one day either way, are stored unchanged.
  if (Value.Date != DATE_IS_NULL || IsTimeWithoutDate(Value)) return Value;
  // A time shows its time of day whatever its sign or its whole days, as ORVDateTimeToDateTime
  // reads it.
  const int64_t time = int64_t{Value.Time} % platform::kMSecsPerDay;
  return {DATE_IS_NULL, static_cast<int32_t>(time < 0 ? -time : time)};
}

int32_t CompareORVDateTimeMoments(const TORVDateTime& Stored1, const TORVDateTime& Stored2) {
  // Comparing the raw pairs would misorder days before day zero, whose stored time counts down. A
  // dateless value compares by the DATE_IS_NULL number itself.
  const TORVDateTime a = ORVDateTimeMoment(Stored1), b = ORVDateTimeMoment(Stored2);
  // The day decides first; the time of day only breaks ties.
  if (a.Date != b.Date) return a.Date < b.Date ? -1 : 1;
  if (a.Time != b.Time) return a.Time < b.Time ? -1 : 1;
  return 0;
}

// ---- Type groups --------------------------------------------------------------------------

bool IsBLOBFieldType(TORVBaseFieldType t) { return t == bftBlob || t == bftClob || t == bftWideClob; }
// Matches the advanced types whose table rows have storage type bftBlob or bftClob.
bool IsBLOBFieldType(TORVAdvancedFieldType t) {
  return t == aftBlob || t == aftGraphic || t == aftMemo || t == aftFormattedMemo || t == aftWideMemo;
}
// A range over the enum order: every value declared between bftChar and bftWideVarchar counts as a
// string type.
bool IsStringFieldType(TORVBaseFieldType t) { return t >= bftChar && t <= bftWideVarchar; }
bool IsStringFieldType(TORVAdvancedFieldType t) {
  return t == aftChar || t == aftString || t == aftWideChar || t == aftWideString || t == aftGuid;
}
bool IsWideStringFieldType(TORVBaseFieldType t) { return t == bftWideChar || t == bftWideVarchar; }
bool IsWideStringFieldType(TORVAdvancedFieldType t) { return t == aftWideChar || t == aftWideString; }
bool IsBytesFieldType(TORVAdvancedFieldType t) { return t == aftBytes || t == aftVarBytes; }
// The range covers every integer width and the float types, which the header's IsIntegerFieldType
// and the float range show; currency is added separately.
bool IsNumericFieldType(TORVBaseFieldType t) { return (t >= bftSignedInt8 && t <= bftExtended) || t == bftCurrency; }
// Goes through the table's storage type, so the autoincrement types count as numeric through their
// integer storage.
bool IsNumericFieldType(TORVAdvancedFieldType t) { return IsNumericFieldType(AdvancedFieldTypeToBaseFieldType(t)); }
bool IsDateTimeFieldType(TORVBaseFieldType t) { return t == bftDate || t == bftTime || t == bftDateTime; }
// Also goes through the table, so aftTimeStamp counts through bftDateTime.
bool IsDateTimeFieldType(TORVAdvancedFieldType t) { return IsDateTimeFieldType(AdvancedFieldTypeToBaseFieldType(t)); }
bool IsSizebleFieldType(TORVAdvancedFieldType t) {
  return t == aftChar || t == aftString || t == aftWideChar || t == aftWideString || t == aftBytes ||
         t == aftVarBytes;
}
bool IsConvertableFieldType(TORVAdvancedFieldType t) {
  // A range over the advanced enum order, plus the three memo types. Blobs, graphics and types
  // declared after aftTimeStamp are left out.
  return (t >= aftChar && t <= aftTimeStamp) || t == aftMemo || t == aftFormattedMemo || t == aftWideMemo;
}
// bftSingle to bftExtended in enum order; bftCurrency is not included.
bool IsFloatFieldType(TORVBaseFieldType t) { return t >= bftSingle && t <= bftExtended; }

// ---- LIKE ---------------------------------------------------------------------------------

namespace {

// Equality of two single 8-bit characters in the engine's collation, for both case modes:
// 2 x 64 KiB, built once on first use.
class AnsiCharEquality {
 public:
  // Equal bytes return true before the table is built or read. The table is a function-local
  // static, so its first use builds it exactly once.
  static bool Equal(uint8_t a, uint8_t b, bool ignore_case) {
    if (a == b) return true;
    static const AnsiCharEquality instance;
    return instance.table_[ignore_case ? 1 : 0][static_cast<size_t>(a) * 256 + b] != 0;
  }

 private:
  // Uses the user's default locale at the moment of first use. A later locale change is not picked
  // up, because the table is never rebuilt.
  AnsiCharEquality() {
    for (int mode = 0; mode < 2; ++mode) {
      table_[mode] = std::make_unique<uint8_t[]>(65536);
      const uint32_t flags = SORT_STRINGSORT | (mode ? NORM_IGNORECASE : 0);
      for (int a = 0; a < 256; ++a) {
        // b starts at a, and each result fills both [a][b] and [b][a]. That is 32,896 calls per
        // mode instead of 65,536.
        for (int b = a; b < 256; ++b) {
          const char ca = static_cast<char>(a), cb = static_cast<char>(b);
          // Each side is a one-character string with an explicit length, so byte 0 is compared
          // like any other character.
          const uint8_t eq = CompareStringA(LOCALE_USER_DEFAULT, flags, &ca, 1, &cb, 1) == CSTR_EQUAL;
          table_[mode][static_cast<size_t>(a) * 256 + static_cast<size_t>(b)] = eq;
          table_[mode][static_cast<size_t>(b) * 256 + static_cast<size_t>(a)] = eq;
        }
      }
    }
  }
  // Each table is indexed by a * 256 + b; table_[1] ignores case.
  std::unique_ptr<uint8_t[]> table_[2];
};

// There is no table here: covering every pair of 16-bit units would take 4 GiB. Each unequal pair
// calls CompareStringW again.
bool WideCharEqual(char16_t a, char16_t b, bool ignore_case) {
  if (a == b) return true;
  const uint32_t flags = SORT_STRINGSORT | (ignore_case ? NORM_IGNORECASE : 0);
  return CompareStringW(LOCALE_USER_DEFAULT, flags, &a, 1, &b, 1) == CSTR_EQUAL;
}

// Wildcard matching with one backtrack point: "%" remembers where it stood and how much of
// the text it has taken; a mismatch later lets it take one character more. Linear in the
// pattern for each start, so no pattern can make the match run for exponential time.
template <class Char, class Equal>
bool MatchPattern(const Char* s, const Char* p, bool escaped, Char escape, Equal equal) {
  // A null text or pattern matches nothing, not even a null paired with a null.
  if (!s || !p) return false;
  const Char* star_p = nullptr;
  const Char* star_s = nullptr;
  for (;;) {
    // A run of % collapses into one backtrack point, which first takes none of the text.
    if (*p == static_cast<Char>(WildCardMultipleChar)) {
      while (*p == static_cast<Char>(WildCardMultipleChar)) ++p;
      star_p = p;
      star_s = s;
      continue;
    }
    // At the end of the text, the loop stops and only trailing % may still match.
    if (*s == 0) break;
    bool matched = false;
    int advance = 1;
    // '_' takes any one character; the text is known not to have ended here.
    if (*p == static_cast<Char>(WildCardSingleChar)) {
      matched = true;
    } else if (escaped && *p == escape && *p != 0) {
      // The escaped character is compared as it is; an escape at the end meets the
      // pattern's terminator, which matches no character.
      matched = p[1] != 0 && equal(p[1], *s);
      advance = 2;
    } else {
      // If the pattern ended but the text has not, this is a mismatch, which may still backtrack
      // to the last %.
      matched = *p != 0 && equal(*p, *s);
    }
    if (matched) {
      ++s;
      p += advance;
      continue;
    }
    if (!star_p) return false;
    // Tracing "abc" against "a%c": % first takes nothing, and 'c' fails on 'b'. Then % takes "b",
    // 'c' matches 'c', and both strings end, so the result is true.
    s = ++star_s;
    p = star_p;
  }
  while (*p == static_cast<Char>(WildCardMultipleChar)) ++p;
  // Any pattern left over, apart from trailing %, means there was no match.
  return *p == 0;
}

}  // namespace

bool IsStrMatchPattern(const char* StrPtr, const char* PatternPtr, bool IsPatternEscaped, char EscapeChar,
                       bool bIgnoreCase) {
  return MatchPattern<char>(StrPtr, PatternPtr, IsPatternEscaped, EscapeChar, [bIgnoreCase](char a, char b) {
    return AnsiCharEquality::Equal(static_cast<uint8_t>(a), static_cast<uint8_t>(b), bIgnoreCase);
  });
}

bool IsWideStrMatchPattern(const char16_t* StrPtr, const char16_t* PatternPtr, bool IsPatternEscaped,
                           char16_t EscapeChar, bool bIgnoreCase) {
  return MatchPattern<char16_t>(StrPtr, PatternPtr, IsPatternEscaped, EscapeChar,
                                [bIgnoreCase](char16_t a, char16_t b) { return WideCharEqual(a, b, bIgnoreCase); });
}

// ---- ISO texts ----------------------------------------------------------------------------

bool ExtractNumericPart(std::string_view DateTimeStr, int32_t DigitsCount, uint16_t& Value, int32_t& Pos) {
  // Pos counts from 1, and a Pos outside the text reads no digits.
  int32_t digits = 0;
  uint32_t value = 0;
  while (Pos >= 1 && Pos <= static_cast<int32_t>(DateTimeStr.size())) {
    const char c = DateTimeStr[static_cast<size_t>(Pos - 1)];
    if (c < '0' || c > '9') break;
    // Digits after the ninth are still counted but not added, so value cannot overflow uint32.
    // Such a run can never match a DigitsCount of 4 or less anyway.
    if (digits < 9) value = value * 10 + static_cast<uint32_t>(c - '0');
    ++digits;
    ++Pos;
  }
  // Skips whatever character stopped the digits, whether a separator, a letter or the end of the
  // text.
  ++Pos;
  if (digits != DigitsCount) return false;
  // Narrowing to uint16 is lossless for runs of at most four digits.
  Value = static_cast<uint16_t>(value);
  return true;
}

namespace {

// Reads the digit groups of an ISO text; True when each has its count and the whole text
// was used.
template <size_t N>
bool ReadIsoGroups(std::string_view text, const int32_t (&counts)[N], uint16_t (&values)[N]) {
  int32_t pos = 1;
  for (size_t i = 0; i < N; ++i)
    if (!ExtractNumericPart(text, counts[i], values[i], pos)) return false;
  // Tracing "12:34:56", the last group stops at position 9, which is past the text, and the skip
  // moves pos to 10. Since 10 is greater than 8, the whole text was used.
  return pos > static_cast<int32_t>(text.size());
}

// Before day zero, the fraction counts down: date -1 with time 0.25 combines to -1.25, which is
// 06:00 of that day.
TDateTime CombineDateAndTime(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

}  // namespace

bool ISODateStrToDate(std::string_view DateStr, TDateTime& Date) {
  uint16_t v[3];
  if (!ReadIsoGroups(DateStr, {4, 2, 2}, v)) return false;
  // ReadIsoGroups has only checked digit counts, so EncodeDate is where month 13 or day 32 is
  // refused.
  Date = platform::EncodeDate(v[0], v[1], v[2]);
  return true;
}

bool ISOTimeStrToTime(std::string_view TimeStr, TDateTime& Time) {
  uint16_t v[3];
  if (!ReadIsoGroups(TimeStr, {2, 2, 2}, v)) return false;
  // Milliseconds are always 0; the ISO forms here have no fraction.
  Time = platform::EncodeTime(v[0], v[1], v[2], 0);
  return true;
}

bool ISOTimeStampStrToDateTime(std::string_view TimeStampStr, TDateTime& DateTime) {
  uint16_t v[6];
  if (!ReadIsoGroups(TimeStampStr, {4, 2, 2, 2, 2, 2}, v)) return false;
  // EncodeDate and EncodeTime may each throw before anything is written to DateTime.
  DateTime = CombineDateAndTime(platform::EncodeDate(v[0], v[1], v[2]), platform::EncodeTime(v[3], v[4], v[5], 0));
  return true;
}

// ---- The engine's date and time texts -----------------------------------------------------

namespace {

platform::DateParts DecodeInRange(TDateTime value) {
  const platform::DateParts p = platform::DecodeDateTime(value);
  // Refuses values that decode to year 0 or earlier instead of printing them.
  if (p.year < 1) throw EConvertError("Invalid date value");
  return p;
}

std::string TimeText(const platform::DateParts& p) {
  char text[24];
  // The fraction is shown only when there are milliseconds: 12:34:56 rather than 12:34:56.000.
  if (p.msec != 0)
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", p.hour, p.minute, p.second, p.msec);
  else
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  return text;
}

std::string DateText(const platform::DateParts& p) {
  char text[24];
  // %04d pads years below 1000 to four digits.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", p.year, p.month, p.day);
  return text;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ReadNumber(std::string_view s, size_t& i, int max_digits, int& value, int& digits) {
  value = 0;
  digits = 0;
  // Stops after max_digits, leaving any further digit for the next step. With "12345" as the year,
  // the year reads 1234, and the separator check then fails on '5'.
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < max_digits) {
    value = value * 10 + (s[i] - '0');
    ++i;
    ++digits;
  }
  return digits > 0;
}

bool ParseDatePart(std::string_view s, size_t& i, TDateTime& value) {
  int year = 0, month = 0, day = 0, digits = 0;
  auto separator = [&](size_t& k) {
    if (k < s.size() && (s[k] == '-' || s[k] == '.' || s[k] == '/' || s[k] == ' ')) {
      ++k;
      return true;
    }
    return false;
  };
  if (!ReadNumber(s, i, 4, year, digits)) return false;
  // One- and two-digit years pivot at 50: 49 becomes 2049, 50 becomes 1950, and 7 becomes 2007.
  if (digits <= 2) year += year < 50 ? 2000 : 1900;
  // Each separator is checked on its own, so the two separators in a date need not match.
  if (!separator(i) || !ReadNumber(s, i, 2, month, digits)) return false;
  if (!separator(i) || !ReadNumber(s, i, 2, day, digits)) return false;
  // The fields are only known to be digits up to this point; TryEncodeDate refuses impossible
  // days.
  return platform::TryEncodeDate(year, month, day, value);
}

bool ParseTimePart(std::string_view s, size_t& i, TDateTime& value) {
  int hour = 0, minute = 0, second = 0, msec = 0, digits = 0;
  if (!ReadNumber(s, i, 2, hour, digits)) return false;
  // Hours and minutes are required; seconds and the fraction are optional.
  if (i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!ReadNumber(s, i, 2, minute, digits)) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!ReadNumber(s, i, 2, second, digits)) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      // The digits after the point are a fraction of a second ('.5' is 500 ms, as the
      // platform's time fields and every ISO reader take it), not a count of milliseconds.
      if (!ReadNumber(s, i, 3, msec, digits)) return false;
      // Scales a short fraction up to milliseconds: '.05' reads as 5, then 50.
      for (; digits < 3; ++digits) msec *= 10;
    }
  }
  return platform::TryEncodeTime(hour, minute, second, msec, value);
}

}  // namespace

// trunc drops the time first; a negative value still decodes the day it names.
std::string DateToEngineText(TDateTime Value) { return DateText(DecodeInRange(std::trunc(Value))); }

std::string TimeToEngineText(TDateTime Value) {
  // Only the time of day counts; its sign (dates before 1899-12-30) does not.
  return TimeText(platform::DecodeDateTime(std::fabs(Frac(Value))));
}

std::string DateTimeToEngineText(TDateTime Value) {
  const platform::DateParts p = DecodeInRange(Value);
  std::string text = DateText(p);
  // The time is added only when some part of it is not zero, so midnight prints as a bare date.
  if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.msec != 0) {
    text += ' ';
    text += TimeText(p);
  }
  return text;
}

bool TryEngineTextToDate(std::string_view Text, TDateTime& Value) {
  const std::string_view s = Trim(Text);
  size_t i = 0;
  TDateTime v = 0;
  // The date must use the whole trimmed text; trailing characters make the parse fail.
  if (!ParseDatePart(s, i, v) || i != s.size()) return false;
  Value = v;
  return true;
}

bool TryEngineTextToTime(std::string_view Text, TDateTime& Value) {
  const std::string_view s = Trim(Text);
  size_t i = 0;
  TDateTime v = 0;
  // A bare time is read here; a date in front of it makes the parse fail.
  if (!ParseTimePart(s, i, v) || i != s.size()) return false;
  Value = v;
  return true;
}

bool TryEngineTextToDateTime(std::string_view Text, TDateTime& Value) {
  const std::string_view s = Trim(Text);
  size_t i = 0;
  TDateTime date = 0;
  if (!ParseDatePart(s, i, date)) return false;
  // A date alone is a valid date-time at midnight.
  if (i == s.size()) {
    Value = date;
    return true;
  }
  // Either one 'T' or a run of blanks separates the date from the time, with nothing else between
  // them.
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else {
    if (s[i] != ' ') return false;
    while (i < s.size() && s[i] == ' ') ++i;
  }
  TDateTime time = 0;
  if (!ParseTimePart(s, i, time) || i != s.size()) return false;
  // The same combination as in the ISO timestamp parser, so times before day zero also count down
  // from the date.
  Value = CombineDateAndTime(date, time);
  return true;
}

}  // namespace orv
