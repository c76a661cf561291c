#include "dbengine/storage/orv_field_value_range.h"

#include <cmath>

#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/number_format.h"
#include "platform/base/number_parse.h"

namespace orv {

void RaiseFieldRangeError(const std::string& ValueText, const TORVFieldDef& Field) {
  const TORVIntegerRange range = IntegerTypeRange(Field.BaseFieldType);
  throw EORVException(30680, "%s is not a valid value for field '%s'. The allowed range is %s to %s",
                      {ValueText, Field.Name, std::to_string(range.Min), std::to_string(range.Max)});
}

int64_t IntegerNumberForField(const TORVVariant& Value, const TORVFieldDef& Field) {
  const TORVBaseFieldType from = Value.DataType();
  const TORVIntegerRange range = IntegerTypeRange(Field.BaseFieldType);
  if (IsFloatFieldType(from) || from == bftCurrency) {
    // Cut toward 0, as a cast to an integer cuts it: the whole part must lie within the range
    // (NaN and the infinities have none).
    const long double number = Value.GetDataAsExtended();
    const long double whole = std::trunc(number);
    if (!(whole >= static_cast<long double>(range.Min) && whole <= static_cast<long double>(range.Max)))
      RaiseFieldRangeError(platform::FloatToStr(number), Field);
    return static_cast<int64_t>(whole);
  }
  // A text, a date, a time or a BOOLEAN as the 64-bit integer a cast makes of it, so that a
  // text's number is compared with the range before any width cuts it.
  const int64_t v = Value.GetDataAsSignedInt64();
  if (v < range.Min || v > range.Max) RaiseFieldRangeError(std::to_string(v), Field);
  return v;
}

void CheckStoredDateTime(TORVBaseFieldType Type, const void* Data) {
  const auto* bytes = static_cast<const uint8_t*>(Data);
  switch (Type) {
    case bftDate: CheckCalendarDay(static_cast<int32_t>(LoadLE32(bytes))); return;
    case bftDateTime: CheckCalendarDay(TORVDateTime::ReadFrom(bytes).Date); return;
    case bftTime: {
      const auto time = static_cast<int32_t>(LoadLE32(bytes));
      if (time < 0 || time >= MILSECS_IN_DAY) throw platform::EConvertError("Invalid time value");
      return;
    }
    default: return;
  }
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
