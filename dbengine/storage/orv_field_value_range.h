#pragma once
// What a column of a table holds, checked where a value goes into it: an integer column the
// values of its type (a SHORTINT -128 to 127, a BYTE 0 to 255, a CARDINAL 0 to 4294967295, ...),
// a DATE, DATETIME or TIMESTAMP column the days of the calendar (0001-01-01 to 9999-12-31), a
// TIME column the times of one day (00:00:00 to 23:59:59.999). A value beyond is refused, never
// stored cut to the column's width or as another day: every value put into a table's record
// passes here, an SQL statement's (TORVCursor::StoreFieldValue) as the table component's
// (SetFieldData), so that the two cannot differ. What stores no row of a table keeps its own
// rules: CAST, arithmetic and the result tables of the relational operators cut an integer to
// their column's width (TORVCursor::SetFieldValue), and a search key is compared as a number.
#include <cstdint>
#include <string>

#include "dbengine/storage/orv_base_defs.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_types.h"
#include "dbengine/storage/orv_variant.h"
#include "dbengine/storage/orv_variant_buffer.h"

namespace orv {

// The least and the greatest value of an integer storage type (bftSignedInt8 to
// bftUnsignedInt32, bftSignedInt64 among them).
struct TORVIntegerRange {
  int64_t Min;
  int64_t Max;
};

constexpr TORVIntegerRange IntegerTypeRange(TORVBaseFieldType Type) {
  switch (Type) {
    case bftSignedInt8: return {INT8_MIN, INT8_MAX};
    case bftSignedInt16: return {INT16_MIN, INT16_MAX};
    case bftSignedInt32: return {INT32_MIN, INT32_MAX};
    case bftUnsignedInt8: return {0, UINT8_MAX};
    case bftUnsignedInt16: return {0, UINT16_MAX};
    case bftUnsignedInt32: return {0, UINT32_MAX};
    default: return {INT64_MIN, INT64_MAX};
  }
}

inline bool IntegerFitsType(int64_t Value, TORVBaseFieldType Type) {
  const TORVIntegerRange range = IntegerTypeRange(Type);
  return Value >= range.Min && Value <= range.Max;
}

// 30680 "%s is not a valid value for field '%s'. The allowed range is %s to %s", the text the
// data layer's fields give for a value beyond their range, for the column FieldName of the
// integer type Type: ValueText is the value as a number.
[[noreturn]] void RaiseFieldRangeError(const std::string& ValueText, TORVBaseFieldType Type,
                                       const std::string& FieldName);
[[noreturn]] inline void RaiseFieldRangeError(const std::string& ValueText, const TORVFieldDef& Field) {
  RaiseFieldRangeError(ValueText, Field.BaseFieldType, Field.Name);
}

// A value of another type than the integer column's (type Type, name FieldName), as the integer
// the column stores: the number it stands for (a float's or a currency's whole part, a text's
// number, a date's day number, a BOOLEAN's 0 or 1). One the column's type does not hold is
// refused with the range error; one that is no number at all as a cast to the column's type
// refuses it.
int64_t IntegerNumberForField(const TORVVariant& Value, TORVBaseFieldType Type, const std::string& FieldName);

// An integer of any width is as it is; anything else as above.
inline int64_t IntegerForField(const TORVVariant& Value, TORVBaseFieldType Type, const std::string& FieldName) {
  const TORVBaseFieldType from = Value.DataType();
  if (from < bftSignedInt8 || from > bftUnsignedInt32) return IntegerNumberForField(Value, Type, FieldName);
  const int64_t v = value_buffer::LoadInteger(Value.pData(), from);
  if (!IntegerFitsType(v, Type)) [[unlikely]]
    RaiseFieldRangeError(std::to_string(v), Type, FieldName);
  return v;
}

// A date or time value in its stored form Data, of the column type Type (bftDate, bftTime or
// bftDateTime): a DATE, DATETIME or TIMESTAMP that names no day of the calendar is refused
// with "Invalid date value" (a DATE value may hold a count of days: a DATE less a DATE), a
// TIME below 00:00:00 or of a whole day or more with "Invalid time value" (the platform's
// conversion errors, which date and time arithmetic beyond the calendar and the clock raise). A
// DATETIME or TIMESTAMP column also holds a time without a date (day -2147483648: a time put
// into it, IsTimeWithoutDate), which reads as that time on 1899-12-30.
// The checks are inline (every stored date and time passes them, a repair's copy of a table
// included); the rare values, the time without a date among them, and the refusal are not.
[[noreturn]] void RaiseStoredDateTimeError(TORVBaseFieldType Type);
// Whether the column takes the value as it is at once: a DATE's or a TIMESTAMP's day names a day
// of the calendar, a TIME is a time of one day. A value it does not take goes to
// CheckStoredDateTimeSlow.
inline bool StoredDateTimeFits(TORVBaseFieldType Type, const void* Data) {
  const auto* bytes = static_cast<const uint8_t*>(Data);
  switch (Type) {
    case bftDate:
    case bftDateTime: return IsCalendarDay(static_cast<int32_t>(LoadLE32(bytes)));
    case bftTime: return LoadLE32(bytes) < static_cast<uint32_t>(MILSECS_IN_DAY);
    default: return true;
  }
}
// A value StoredDateTimeFits does not take: refused as above, but for a TIMESTAMP's time without
// a date.
void CheckStoredDateTimeSlow(TORVBaseFieldType Type, const void* Data);
inline void CheckStoredDateTime(TORVBaseFieldType Type, const void* Data) {
  if (!StoredDateTimeFits(Type, Data)) [[unlikely]]
    CheckStoredDateTimeSlow(Type, Data);
}

// Value (not NULL) written into the bytes Data of a record's field Field, as a value put into a
// table's column goes in: checked as above (and refused before any byte changes), an integer
// at the column's width with Value left as it is, any other value converted in place to the
// column's type (a text longer than the field: 20056; a time put into a TIMESTAMP column goes
// in as a time without a date: ORVDateTimeForColumn). False where the value became NULL on the
// way (a text computed empty), its bytes then untouched.
bool WriteCheckedFieldValue(TORVVariant& Value, const TORVFieldDef& Field, uint8_t* Data);

// Value (not NULL) refused as WriteCheckedFieldValue refuses it for the field Field, where it
// would go into a record; nothing changes, Value included: a column's DEFAULT judged where its
// definition is written, against what an insert that leaves the column out would store.
void CheckValueForField(const TORVVariant& Value, const TORVFieldDef& Field);

// Value (NULL or not) converted in place to the type Type of the column FieldName as a value put
// into the column converts, and refused as above where the column does not hold it: a column's
// DEFAULT as the column's definition is made.
void CastCheckedForField(TORVVariant& Value, TORVBaseFieldType Type, const std::string& FieldName);

// A number (an integer of any width, a float) going into a date or time column of type Type,
// refused as above before a conversion cuts it (to 32 bits, or to one day): a DATE's or a
// date-time's day number (a float's whole part; 0001-01-01 is 1) must name a day of the
// calendar, a TIME's count of milliseconds (its whole part) a time of one day. Any other value
// passes.
void CheckNumberForDateTime(const TORVVariant& Value, TORVBaseFieldType Type);

}  // namespace orv
