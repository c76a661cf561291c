#pragma once
// Field types and conversions: the SQL type table that maps column types to storage types,
// dataset field types and SQL names; the stored date and time forms; type groups; SQL LIKE
// matching; ISO date and time texts and the engine's date and time texts.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_types.h"
#include "platform/base/datetime.h"
#include "platform/base/number_parse.h"

namespace orv {

using platform::TDateTime;

// The dataset field types by their ordinals (the data layer's TFieldType has the same
// values); only those the SQL type table names. Messages report a dataset type by ordinal.
namespace dsft {
inline constexpr uint8_t ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4, ftBoolean = 5,
                         ftFloat = 6, ftCurrency = 7, ftBCD = 8, ftDate = 9, ftTime = 10, ftDateTime = 11,
                         ftBytes = 12, ftVarBytes = 13, ftAutoInc = 14, ftBlob = 15, ftMemo = 16, ftGraphic = 17,
                         ftFmtMemo = 18, ftParadoxOle = 19, ftDBaseOle = 20, ftTypedBinary = 21, ftFixedChar = 23,
                         ftWideString = 24, ftLargeint = 25, ftOraBlob = 30, ftOraClob = 31, ftGuid = 35,
                         ftTimeStamp = 36, ftWideMemo = 39;
}  // namespace dsft

struct TSQLFieldType {
  std::string_view SqlName;
  TORVAdvancedFieldType AdvancedFieldType;
  TORVBaseFieldType BaseFieldType;
  uint8_t FieldType;  // dataset field type ordinal (dsft)
};

// Every lookup takes the first matching row, so the order of the rows decides the mappings.
// A column is shown through a dataset field whose type holds every value of the column: the
// autoincrements of up to 32 signed bits through an AutoInc field, a CARDINAL, an
// AUTOINCCARDINAL and an AUTOINCLARGEINT through a Largeint field.
extern const std::array<TSQLFieldType, 62> SQLFieldTypes;

TORVBaseFieldType AdvancedFieldTypeToBaseFieldType(TORVAdvancedFieldType AdvancedFieldType);
TORVAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TORVBaseFieldType BaseFieldType);
// No row (or aftUnknown): 30289 "Unknown DataType: '<ordinal>'".
TORVAdvancedFieldType FieldTypeToORVAdvFieldType(uint8_t FieldType);
uint8_t ORVAdvFieldTypeToFieldType(TORVAdvancedFieldType AdvancedFieldType);
std::string AftToStr(TORVAdvancedFieldType AdvancedFieldType);
std::string BftToStr(TORVBaseFieldType BaseFieldType);
// The column type of an SQL type name, compared without regard to case; False when none.
bool SQLNameToAdvancedFieldType(std::string_view Name, TORVAdvancedFieldType& AdvancedFieldType);

// ---- Stored date and time forms -----------------------------------------------------------
inline constexpr int32_t MinDate = -2146790054;

// The first and the last day of the calendar a date names: 0001-01-01 and 9999-12-31.
inline constexpr int32_t FirstCalendarDay = 1, LastCalendarDay = 3652059;
// Whether a day number names a day of the calendar. A DATE value may hold another number: the
// difference of two dates is a count of days (0 or negative where the first is not later).
inline bool IsCalendarDay(int32_t Day) {
  return static_cast<uint32_t>(Day) - static_cast<uint32_t>(FirstCalendarDay) <=
         static_cast<uint32_t>(LastCalendarDay - FirstCalendarDay);
}
// Where a DATE value must be a date (shown as one, stored in a date or timestamp column, read
// as one by a client): a day number that names no day of the calendar is refused with the
// platform's conversion error "Invalid date value". No date (DATE_IS_NULL) passes.
inline void CheckCalendarDay(int32_t Day) {
  if (!IsCalendarDay(Day) && Day != DATE_IS_NULL) [[unlikely]]
    throw platform::EConvertError("Invalid date value");
}
// A day of the calendar moved by a number out of the calendar (D - 1 at 0001-01-01), refused as
// any date outside it is. The day number it was moved to comes with it: a DATE value cannot say
// whether it is a date or a count of days that happens to name one (a DATE less a DATE of 8 is
// 0001-01-08), but an expression that knows its operand to be a count takes the number as the
// moved count instead.
class EDayMovedOutOfCalendar : public platform::EConvertError {
 public:
  explicit EDayMovedOutOfCalendar(int32_t Moved) : EConvertError("Invalid date value"), FMoved(Moved) {}
  int32_t Moved() const { return FMoved; }

 private:
  int32_t FMoved;
};

TDateTime ORVDateToDate(int32_t ORVDate);
int32_t DateToORVDate(TDateTime Date);
TDateTime ORVTimeToTime(int32_t ORVTime);
// The time of day in milliseconds, rounded to the nearest (ties to even). A plain time is
// at most 86,399,999 ms (-86,399,999 before 1899-12-30): a time that rounds up to midnight
// stays on its day.
int32_t TimeToORVTime(TDateTime Time);
// A date-time without a date (DATE_IS_NULL: a time read as a date-time) is its time on day 0.
TDateTime ORVDateTimeToDateTime(const TORVDateTime& ORVDateTime);
// A time of day that rounds up to midnight carries into the date.
TORVDateTime DateTimeToORVDateTime(TDateTime DateTime);

// A stored date-time before 1899-12-30 keeps the sign of its value in the time: 1899-12-29
// 06:00 (-1.25) is day 693593 with time -21,600,000, and its time of day is the time's size.
// Its moment is the day and the time of day (0 to 86,399,999) it reads back as; values from
// 1899-12-30 on whose time is not negative are their own moment, as is a time without a date
// (DATE_IS_NULL). The order of date-times is the order of their moments.
inline bool IsOwnMomentORVDateTime(int32_t Date, int32_t Time) {
  return Time >= 0 && (Date >= platform::kDateDelta || Time == 0 || Date == DATE_IS_NULL);
}
// The moment of a stored date-time, as {day number, time of day}.
TORVDateTime ORVDateTimeMoment(const TORVDateTime& Stored);
// The stored form of a moment {day number, time of day}: the time negated before 1899-12-30.
TORVDateTime ORVDateTimeOfMoment(const TORVDateTime& Moment);
// The order of two stored date-times, by their moments: -1, 0 or 1.
int32_t CompareORVDateTimeMoments(const TORVDateTime& Stored1, const TORVDateTime& Stored2);
// Whether a date-time is one without a date (a time read as a date-time) whose time names a time
// of day: at most a whole day either way (the sign of a value before 1899-12-30, a whole day read
// as midnight). A TIMESTAMP column holds a time put into it so, and it reads as that time on
// 1899-12-30.
inline bool IsTimeWithoutDate(const TORVDateTime& Value) {
  return Value.Date == DATE_IS_NULL && Value.Time >= -platform::kMSecsPerDay && Value.Time <= platform::kMSecsPerDay;
}
// The form a TIMESTAMP column stores of a date-time value without a date: as it is where its
// time names a time of day (above); a time of more than a day either way (CAST(90000000 AS
// TIME)) as the time of day it shows, still without a date (01:00:00). Any other value as it is.
TORVDateTime ORVDateTimeForColumn(const TORVDateTime& Value);

// ---- Type groups --------------------------------------------------------------------------
bool IsBLOBFieldType(TORVBaseFieldType t);
bool IsBLOBFieldType(TORVAdvancedFieldType t);
bool IsStringFieldType(TORVBaseFieldType t);
bool IsStringFieldType(TORVAdvancedFieldType t);
bool IsWideStringFieldType(TORVBaseFieldType t);
bool IsWideStringFieldType(TORVAdvancedFieldType t);
bool IsBytesFieldType(TORVAdvancedFieldType t);
// Inline: the insert of every record asks it of each of its fields.
inline bool IsAutoincFieldType(TORVAdvancedFieldType t) { return t >= aftAutoInc && t <= aftAutoIncCardinal; }
bool IsNumericFieldType(TORVBaseFieldType t);
bool IsNumericFieldType(TORVAdvancedFieldType t);
bool IsDateTimeFieldType(TORVBaseFieldType t);
bool IsDateTimeFieldType(TORVAdvancedFieldType t);
bool IsSizebleFieldType(TORVAdvancedFieldType t);
bool IsConvertableFieldType(TORVAdvancedFieldType t);
// Integers of every width, bftSignedInt8 to bftUnsignedInt32.
inline bool IsIntegerFieldType(TORVBaseFieldType t) { return t >= bftSignedInt8 && t <= bftUnsignedInt32; }
bool IsFloatFieldType(TORVBaseFieldType t);

// ---- LIKE ---------------------------------------------------------------------------------
inline constexpr char WildCardMultipleChar = '%';
inline constexpr char WildCardSingleChar = '_';

// SQL LIKE over zero-terminated texts: "%" matches any run of characters (also none), "_"
// one character; with IsPatternEscaped the escape character makes the next pattern character
// ordinary ("%" and "_" are wildcards even when they are the escape character; an escape at
// the very end of the pattern matches nothing). Other characters compare one by one in the
// engine's collation, without case when bIgnoreCase.
bool IsStrMatchPattern(const char* StrPtr, const char* PatternPtr, bool IsPatternEscaped, char EscapeChar,
                       bool bIgnoreCase);
bool IsWideStrMatchPattern(const char16_t* StrPtr, const char16_t* PatternPtr, bool IsPatternEscaped,
                           char16_t EscapeChar, bool bIgnoreCase);

// ---- ISO date and time texts --------------------------------------------------------------

// One digit group starting at the 1-based position Pos; Pos ends one character past what
// stopped the digits. True when exactly DigitsCount digits were read.
bool ExtractNumericPart(std::string_view DateTimeStr, int32_t DigitsCount, uint16_t& Value, int32_t& Pos);
// "YYYY-MM-DD", "HH:MM:SS" and "YYYY-MM-DD HH:MM:SS" (any one separator after each group).
// False when the text has another form; an impossible date or time raises the platform's
// conversion error.
bool ISODateStrToDate(std::string_view DateStr, TDateTime& Date);
bool ISOTimeStrToTime(std::string_view TimeStr, TDateTime& Time);
bool ISOTimeStampStrToDateTime(std::string_view TimeStampStr, TDateTime& DateTime);

// ---- The engine's date and time texts -----------------------------------------------------
// Values converted to text and back use one fixed form, whatever the process's locale:
// dates "yyyy-mm-dd", times "hh:nn:ss" with ".zzz" when there are milliseconds, date-times
// the date, a blank and the time (left out at midnight).
std::string DateToEngineText(TDateTime Value);
std::string TimeToEngineText(TDateTime Value);
std::string DateTimeToEngineText(TDateTime Value);
// Reading: a date is year, month and day separated by any one of " -./" (a two-digit year
// is 1950..2049); a time h:n[:s[.z]]; a date-time a date, blanks or a "T", and an optional
// time. Blanks around the text are allowed. False for anything else.
bool TryEngineTextToDate(std::string_view Text, TDateTime& Value);
bool TryEngineTextToTime(std::string_view Text, TDateTime& Value);
bool TryEngineTextToDateTime(std::string_view Text, TDateTime& Value);

}  // namespace orv
