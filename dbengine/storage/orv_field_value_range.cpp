#include "dbengine/storage/orv_field_value_range.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/number_format.h"
#include "platform/base/number_parse.h"

namespace orv {

void RaiseFieldRangeError(const std::string& ValueText, TORVBaseFieldType Type, const std::string& FieldName) {
  const TORVIntegerRange range = IntegerTypeRange(Type);
  throw EORVException(30680, "%s is not a valid value for field '%s'. The allowed range is %s to %s",
                      {ValueText, FieldName, std::to_string(range.Min), std::to_string(range.Max)});
}

int64_t IntegerNumberForField(const TORVVariant& Value, TORVBaseFieldType Type, const std::string& FieldName) {
  const TORVBaseFieldType from = Value.DataType();
  const TORVIntegerRange range = IntegerTypeRange(Type);
  if (IsFloatFieldType(from) || from == bftCurrency) {
    // Cut toward 0, as a cast to an integer cuts it: the whole part must lie within the range
    // (NaN and the infinities have none).
    const long double number = Value.GetDataAsExtended();
    const long double whole = std::trunc(number);
    if (!(whole >= static_cast<long double>(range.Min) && whole <= static_cast<long double>(range.Max)))
      RaiseFieldRangeError(platform::FloatToStr(number), Type, FieldName);
    return static_cast<int64_t>(whole);
  }
  if (Value.IsStringDataType()) {
    // A text of an integer is the number it stands for, however long: one past 64 bits is
    // beyond every column's range and refused naming it, as any number beyond. A text that is
    // no integer ('1.5', 'abc') goes on to be refused below as a cast refuses it.
    const std::string text = Value.GetDataAsAnsiString();
    int64_t v = 0;
    std::string decimal;
    if (platform::TryStrToInt64(text, v)) {
      if (v < range.Min || v > range.Max) RaiseFieldRangeError(std::to_string(v), Type, FieldName);
      return v;
    }
    if (platform::IntegerTextDecimal(text, decimal)) RaiseFieldRangeError(decimal, Type, FieldName);
  }
  // A date, a time or a BOOLEAN as the 64-bit integer a cast makes of it, so that its number is
  // compared with the range before any width cuts it.
  const int64_t v = Value.GetDataAsSignedInt64();
  if (v < range.Min || v > range.Max) RaiseFieldRangeError(std::to_string(v), Type, FieldName);
  return v;
}

void RaiseStoredDateTimeError(TORVBaseFieldType Type) {
  if (Type == bftTime) throw platform::EConvertError("Invalid time value");
  throw platform::EConvertError("Invalid date value");
}

void CheckStoredDateTimeSlow(TORVBaseFieldType Type, const void* Data) {
  if (Type == bftDateTime && IsTimeWithoutDate(TORVDateTime::ReadFrom(static_cast<const uint8_t*>(Data)))) return;
  RaiseStoredDateTimeError(Type);
}

namespace {

// A value of another type going into a date or time column of type Type, checked before the
// conversion: a number before the conversion cuts it; a DATE value may be a count of days (0 or
// less where its first date was not later, or the day number -2147483648): no day for a
// date-time column either, whatever the conversion would make of it (never a time without a
// date).
void CheckDateTimeSourceForColumn(const TORVVariant& Value, TORVBaseFieldType Type) {
  CheckNumberForDateTime(Value, Type);
  if (Value.DataType() == bftDate && Type == bftDateTime && !IsCalendarDay(Value.GetDataAsORVDate())) [[unlikely]]
    RaiseStoredDateTimeError(Type);
}

// A date or time value (not NULL) of the column's type Type that does not fit the column at once:
// a date-time without a date (a time put into a TIMESTAMP column) goes in so, its time as
// ORVDateTimeForColumn has it; anything else is refused. Out of line: only such values come here.
void FitStoredDateTime(TORVVariant& Value, TORVBaseFieldType Type) {
  if (Type == bftDateTime && Value.GetDataAsORVDateTime().Date == DATE_IS_NULL) {
    const TORVDateTime stored = ORVDateTimeForColumn(Value.GetDataAsORVDateTime());
    if (stored.Time != Value.GetDataAsORVDateTime().Time) Value.SetDataAsORVDateTime(stored);
    return;
  }
  RaiseStoredDateTimeError(Type);
}

}  // namespace

bool WriteCheckedFieldValue(TORVVariant& Value, const TORVFieldDef& Field, uint8_t* Data) {
  const TORVBaseFieldType type = Field.BaseFieldType;
  const bool date_time = static_cast<uint8_t>(type - bftDate) <= bftDateTime - bftDate;
  if (Value.DataType() != type) {
    if (IsIntegerFieldType(type)) {
      // The number the value stands for, within the column's range, goes in at the column's
      // width; the value itself is left as it is.
      value_buffer::StoreInteger(Data, type, IntegerForField(Value, type, Field.Name));
      return true;
    }
    if (date_time) CheckDateTimeSourceForColumn(Value, type);
    Value.Cast(type);
    if (Value.GetIsNull()) return false;
  }
  if (date_time && !StoredDateTimeFits(type, Value.pData())) [[unlikely]]
    FitStoredDateTime(Value, type);
  // An empty text copies nothing; the field must still read back empty, not keep what it held.
  if (!Value.CopyDataToAddress(Data, Field.MemoryDataSize))
    std::memset(Data, 0, static_cast<size_t>(Field.MemoryDataSize));
  return true;
}

void CheckValueForField(const TORVVariant& Value, const TORVFieldDef& Field) {
  TORVVariant value;
  value.Assign(Value, true);
  std::vector<uint8_t> scratch(static_cast<size_t>(std::max(Field.MemoryDataSize, 1)));
  WriteCheckedFieldValue(value, Field, scratch.data());
}

void CastCheckedForField(TORVVariant& Value, TORVBaseFieldType Type, const std::string& FieldName) {
  const bool date_time = static_cast<uint8_t>(Type - bftDate) <= bftDateTime - bftDate;
  if (Value.GetIsNull() || (Value.DataType() == Type && !date_time)) {
    Value.Cast(Type);
    return;
  }
  if (IsIntegerFieldType(Type)) {
    const int64_t v = IntegerForField(Value, Type, FieldName);
    Value.SetDataAsSignedInt64(v);
  } else if (date_time) {
    CheckDateTimeSourceForColumn(Value, Type);
  }
  Value.Cast(Type);
  if (date_time && !Value.GetIsNull() && !StoredDateTimeFits(Type, Value.pData())) FitStoredDateTime(Value, Type);
}

void CheckNumberForDateTime(const TORVVariant& Value, TORVBaseFieldType Type) {
  const TORVBaseFieldType from = Value.DataType();
  long double whole = 0;
  if (IsIntegerFieldType(from))
    whole = static_cast<long double>(value_buffer::LoadInteger(Value.pData(), from));
  else if (IsFloatFieldType(from))
    whole = std::trunc(Value.GetDataAsExtended());
  else
    return;
  if (Type == bftTime) {
    if (!(whole >= 0 && whole < MILSECS_IN_DAY)) throw platform::EConvertError("Invalid time value");
  } else if (!(whole >= FirstCalendarDay && whole <= LastCalendarDay)) {
    throw platform::EConvertError("Invalid date value");
  }
}

}  // namespace orv
