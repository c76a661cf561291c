// Stored dates and times out of the calendar, up to the extremes of their stored fields: a DATE's
// and a TIMESTAMP's day is a signed 32-bit number (0001-01-01 is 1, 9999-12-31 is 3652059, the
// ordinals of Python's datetime), a TIME's and a TIMESTAMP's time a signed 32-bit count of
// milliseconds. Every value outside is out of the calendar and named as the check names it, but
// for a TIMESTAMP of day -2147483648: a time without a date, the form a time put into the column
// takes, which is in while its time is within a day either way (a DATE of that day is out). A
// TIMESTAMP is judged by its day as stored, not by the day it would read as: day 0 with a time
// of 10:00 (0001-01-01 14:00 taken as a day before 1899-12-30) and the day after 9999-12-31 with
// a negative time are out. The quick test of a TIMESTAMP answers as the general rule does for
// every pair of words.
#include "dbengine/storage/orv_values_out_of_calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dbengine/storage/orv_field_value_range.h"

namespace orv {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace values_out_of_calendar_test {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kDay = MILSECS_IN_DAY;

struct StoredCase {
  TORVBaseFieldType Type;
  int32_t Word;  // the day of a DATE or TIMESTAMP, the milliseconds of a TIME
  int32_t Time;  // a TIMESTAMP's time
  const char* Named;  // what the check says the value holds; "" for a value in the calendar
};

void Store(const StoredCase& C, uint8_t (&Bytes)[8]) {
  if (C.Type == bftDateTime)
    TORVDateTime{C.Word, C.Time}.WriteTo(Bytes);
  else
    StoreLE32(Bytes, static_cast<uint32_t>(C.Word));
}

TEST(StoredValuesOutOfCalendar, EveryValueOutsideIsNamedUpToTheExtremesOfTheField) {
  const std::vector<StoredCase> cases = {
      {bftDate, kMin, 0, "a date of day -2147483648, outside 0001-01-01 to 9999-12-31"},
      {bftDate, -1, 0, "a date of day -1, outside 0001-01-01 to 9999-12-31"},
      {bftDate, 0, 0, "a date of day 0, outside 0001-01-01 to 9999-12-31"},
      {bftDate, 1, 0, ""},
      {bftDate, 3652059, 0, ""},
      {bftDate, 3652060, 0, "a date of day 3652060, outside 0001-01-01 to 9999-12-31"},
      {bftDate, kMax, 0, "a date of day 2147483647, outside 0001-01-01 to 9999-12-31"},
      {bftTime, kMin, 0, "a time of -2147483648 ms, outside a day"},
      {bftTime, -1, 0, "a time of -1 ms, outside a day"},
      {bftTime, 0, 0, ""},
      {bftTime, kDay - 1, 0, ""},
      {bftTime, kDay, 0, "a time of 86400000 ms, outside a day"},
      {bftTime, kMax, 0, "a time of 2147483647 ms, outside a day"},
      // A time without a date: 10:00:00.500, midnight, the sign of a time before 1899-12-30, a
      // whole day either way.
      {bftDateTime, kMin, 36000500, ""},
      {bftDateTime, kMin, 0, ""},
      {bftDateTime, kMin, -36000500, ""},
      {bftDateTime, kMin, kDay, ""},
      {bftDateTime, kMin, -kDay, ""},
      {bftDateTime, kMin, kDay + 1, "a time of 86400001 ms, outside a day"},
      {bftDateTime, kMin, -kDay - 1, "a time of -86400001 ms, outside a day"},
      {bftDateTime, kMin + 1, -36000500, "a date of day -2147483647, outside 0001-01-01 to 9999-12-31"},
      {bftDateTime, -1, 36000500, "a date of day -1, outside 0001-01-01 to 9999-12-31"},
      {bftDateTime, 0, 0, "a date of day 0, outside 0001-01-01 to 9999-12-31"},
      {bftDateTime, 0, 36000000, "a date of day 0, outside 0001-01-01 to 9999-12-31"},
      {bftDateTime, 0, kDay - 1, "a date of day 0, outside 0001-01-01 to 9999-12-31"},
      {bftDateTime, 0, -36000000, "a date of day 0, outside 0001-01-01 to 9999-12-31"},
      {bftDateTime, 1, 36000500, ""},  // 0001-01-02 13:59:59.500, as read
      {bftDateTime, 1, -36000500, ""},   // 0001-01-01 10:00:00.500
      {bftDateTime, 1, 0, ""},           // 0001-01-01
      {bftDateTime, 693594, 0, ""},      // 1899-12-30
      {bftDateTime, 693594, 36000500, ""},
      {bftDateTime, 3652059, kDay - 1, ""},  // 9999-12-31 23:59:59.999
      {bftDateTime, 3652060, 0, "a date of day 3652060, outside 0001-01-01 to 9999-12-31"},
      {bftDateTime, 3652060, -36000000, "a date of day 3652060, outside 0001-01-01 to 9999-12-31"},
      {bftDateTime, 3652060, -kDay + 1, "a date of day 3652060, outside 0001-01-01 to 9999-12-31"},
      {bftDateTime, 3652059, -36000000, ""},  // 9999-12-30 14:00, as read
      {bftDateTime, kMax, 36000500, "a date of day 2147483647, outside 0001-01-01 to 9999-12-31"},
      {bftDateTime, kMax, -36000500, "a date of day 2147483647, outside 0001-01-01 to 9999-12-31"},
      {bftDateTime, 730000, kMin, "a time of -2147483648 ms, outside a day"},
      {bftDateTime, 730000, kMax, "a time of 2147483647 ms, outside a day"},
      {bftDateTime, kMin, kMax, "a time of 2147483647 ms, outside a day"},
      {bftDateTime, kMax, kMin, "a time of -2147483648 ms, outside a day"},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(BftToStr(c.Type) + " " + std::to_string(c.Word) + " " + std::to_string(c.Time));
    uint8_t bytes[8] = {};
    Store(c, bytes);
    const bool out = *c.Named != '\0';
    EXPECT_EQ(IsStoredValueOutOfCalendar(c.Type, bytes), out);
    EXPECT_EQ(StoredValueOutOfCalendarText(c.Type, bytes), c.Named);
    // What a column takes where a value goes in: nothing the read would give as NULL (of a
    // TIMESTAMP the day, a time out of range being no value any way in makes). The quick test
    // takes the days of the calendar alone.
    bool taken = true;
    try {
      CheckStoredDateTime(c.Type, bytes);
    } catch (const std::exception&) {
      taken = false;
    }
    if (c.Type != bftDateTime || (c.Time >= -kDay && c.Time <= kDay)) EXPECT_EQ(taken, !out);
    if (c.Type == bftDateTime) EXPECT_EQ(StoredDateTimeFits(c.Type, bytes), c.Word >= 1 && c.Word <= 3652059);
  }
}

// The quick test of a TIMESTAMP (a day of the calendar with a time of day) answers as the general
// rule, for every pair of words near the ends of the calendar, 1899-12-30, a day's ends and the
// field's extremes.
TEST(StoredValuesOutOfCalendar, TheQuickTestOfATimestampAnswersAsTheGeneralRule) {
  const std::vector<int32_t> days = {kMin,   kMin + 1, -1,      0,      1,        2,        693593,
                                     693594, 693595,   3652058, 3652059, 3652060, kMax - 1, kMax};
  const std::vector<int32_t> times = {kMin,     kMin + 1, -kDay - 1, -kDay, -kDay + 1, -36000500, -1, 0,
                                      1,        36000500, kDay - 1,  kDay,  kDay + 1,  kMax - 1,  kMax};
  for (const int32_t day : days)
    for (const int32_t time : times) {
      SCOPED_TRACE(std::to_string(day) + " " + std::to_string(time));
      uint8_t bytes[8];
      TORVDateTime{day, time}.WriteTo(bytes);
      EXPECT_EQ(IsStoredValueOutOfCalendar(bftDateTime, bytes), IsStoredDateTimeOutOfCalendarSlow({day, time}));
    }
}

// A date-time without a date goes into a TIMESTAMP column as it is where its time is within a day
// either way, and as the time of day it shows beyond, still without a date; every other value as
// it is. Each reads as the value does and is in the calendar.
TEST(StoredValuesOutOfCalendar, ADateTimeWithoutADateGoesIntoAColumnWithoutADate) {
  const struct {
    TORVDateTime Value, Stored;
  } cases[] = {
      {{DATE_IS_NULL, 0}, {DATE_IS_NULL, 0}},
      {{DATE_IS_NULL, 36000500}, {DATE_IS_NULL, 36000500}},
      {{DATE_IS_NULL, -21600000}, {DATE_IS_NULL, -21600000}},  // -0.25: 06:00
      {{DATE_IS_NULL, kDay}, {DATE_IS_NULL, kDay}},
      {{DATE_IS_NULL, 90000000}, {DATE_IS_NULL, 3600000}},
      {{DATE_IS_NULL, -90000000}, {DATE_IS_NULL, 3600000}},
      {{DATE_IS_NULL, kMin}, {DATE_IS_NULL, 73883648}},
      {{DATE_IS_NULL, kMax}, {DATE_IS_NULL, 73883647}},
      {{693593, -21600000}, {693593, -21600000}},
      {{738945, 43200000}, {738945, 43200000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Value.Date) + " " + std::to_string(c.Value.Time));
    EXPECT_EQ(ORVDateTimeForColumn(c.Value), c.Stored);
    uint8_t bytes[8];
    c.Stored.WriteTo(bytes);
    EXPECT_FALSE(IsStoredValueOutOfCalendar(bftDateTime, bytes));
    EXPECT_NO_THROW(CheckStoredDateTime(bftDateTime, bytes));
    EXPECT_EQ(DateTimeToEngineText(ORVDateTimeToDateTime(c.Stored)),
              DateTimeToEngineText(ORVDateTimeToDateTime(c.Value)));
  }
}

}  // namespace values_out_of_calendar_test
}  // namespace orv
