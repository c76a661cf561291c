// Where a value goes into a column of a table's record, the column takes only what it holds:
// StoreFieldValue (SQL's way in) and SetFieldData (the table component's) refuse an integer
// beyond the column's range, a date that names no day and a time beyond one day, and leave the
// field as it was; SetFieldValue (a result table's, a search key's) keeps cutting an integer to
// the column's width, as CAST does.
#include "dbengine/storage/orv_field_value_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dbengine/storage/orv_base_cursor.h"
#include "dbengine/storage/orv_base_engine_database.h"
#include "dbengine/storage/orv_values_out_of_calendar.h"
#include "dbengine/storage/tests/support/table_fixture.h"

namespace orv {
namespace {

using testing::AddField;
using testing::TableFixture;

// One column of each integer width, an autoincrement of 8 bits, and the date and time types.
const char* const kNames[] = {"H", "S", "I", "L", "B", "W", "C", "A", "D", "T", "M"};
const TORVAdvancedFieldType kTypes[] = {aftShortint, aftSmallint, aftInteger, aftLargeint,
                                        aftByte,     aftWord,     aftCardinal, aftAutoIncShortint,
                                        aftDate,     aftTime,     aftTimeStamp};

// A value to store: an integer of a width, a double, a text, a DATE holding a day number or a
// TIME holding milliseconds.
struct Value {
  enum Kind { Integer, Real, Text, Day, Clock } kind;
  int64_t I = 0;
  TORVBaseFieldType Type = bftSignedInt64;
  double F = 0;
  std::string S;
  void Make(TORVVariant& v) const {
    switch (kind) {
      case Integer:
        v.SetDataAsSignedInt64(I);
        v.Cast(Type);
        break;
      case Real: v.SetDataAsDouble(F); break;
      case Text: v.SetDataAsAnsiString(S); break;
      case Day: v.SetDataAsORVDate(static_cast<int32_t>(I)); break;
      case Clock: v.SetDataAsORVTime(static_cast<int32_t>(I)); break;
    }
  }
  std::string Shown() const {
    return kind == Text ? "'" + S + "'" : kind == Real ? std::to_string(F) : std::to_string(I);
  }
};
Value Int(int64_t v, TORVBaseFieldType Type = bftSignedInt64) { return {Value::Integer, v, Type, 0, {}}; }
Value Real(double v) { return {Value::Real, 0, bftDouble, v, {}}; }
Value Text(const std::string& v) { return {Value::Text, 0, bftVarchar, 0, v}; }
Value Day(int32_t v) { return {Value::Day, v, bftDate, 0, {}}; }
Value Clock(int32_t v) { return {Value::Clock, v, bftTime, 0, {}}; }

struct RangeFixture : TableFixture {
  RangeFixture() {
    TORVFieldDefs f;
    for (size_t i = 0; i < std::size(kNames); ++i) AddField(f, kNames[i], kTypes[i]);
    Create(f);
    cursor->BeginInsert();
  }
  int32_t No(const std::string& Name) { return cursor->FFieldDefs->GetDefNumberByName(Name); }
  // Stores V into the column; the refusal's text, or "" when it went in.
  std::string Store(const std::string& Name, const Value& V) {
    TORVVariant value;
    V.Make(value);
    try {
      cursor->StoreFieldValue(value, No(Name), true, nullptr);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

std::string Range(const char* Value, const char* Field, const char* Min, const char* Max) {
  return std::string(Value) + " is not a valid value for field '" + Field + "'. The allowed range is " + Min +
         " to " + Max + " - Native error: 30680";
}

TEST(FieldValueRange, IntegersAreStoredWithinTheColumnsRangeOnly) {
  RangeFixture fx;
  struct Case {
    const char* Column;
    Value V;
    std::string Refusal;  // "" when stored
    int64_t Stored = 0;
  };
  const std::vector<Case> cases = {
      {"H", Int(127), "", 127},
      {"H", Int(-128, bftSignedInt16), "", -128},
      {"H", Int(128, bftSignedInt16), Range("128", "H", "-128", "127")},
      {"H", Int(-129), Range("-129", "H", "-128", "127")},
      {"H", Int(300, bftUnsignedInt16), Range("300", "H", "-128", "127")},
      {"S", Int(70000, bftSignedInt32), Range("70000", "S", "-32768", "32767")},
      {"S", Int(-32768, bftSignedInt32), "", -32768},
      {"I", Int(4294967297), Range("4294967297", "I", "-2147483648", "2147483647")},
      {"I", Int(4294967295, bftUnsignedInt32), Range("4294967295", "I", "-2147483648", "2147483647")},
      {"I", Int(2147483647, bftUnsignedInt32), "", 2147483647},
      {"L", Int(std::numeric_limits<int64_t>::min()), "", std::numeric_limits<int64_t>::min()},
      {"B", Int(-1, bftSignedInt8), Range("-1", "B", "0", "255")},
      {"B", Int(255, bftSignedInt16), "", 255},
      {"W", Int(65536), Range("65536", "W", "0", "65535")},
      {"C", Int(-1, bftSignedInt32), Range("-1", "C", "0", "4294967295")},
      {"C", Int(4294967295), "", 4294967295},
      {"C", Int(4294967296), Range("4294967296", "C", "0", "4294967295")},
      {"A", Int(128), Range("128", "A", "-128", "127")},
      // A float's or a currency's whole part, cut toward 0 as CAST cuts it.
      {"H", Real(127.9), "", 127},
      {"H", Real(-128.9), "", -128},
      {"H", Real(128.0), Range("128", "H", "-128", "127")},
      {"B", Real(-0.5), "", 0},
      {"B", Real(-1.0), Range("-1", "B", "0", "255")},
      {"L", Real(9.3e18), Range("9.3E18", "L", "-9223372036854775808", "9223372036854775807")},
      {"L", Real(std::nan("")), Range("NAN", "L", "-9223372036854775808", "9223372036854775807")},
      // A text's number.
      {"H", Text("127"), "", 127},
      {"H", Text("300"), Range("300", "H", "-128", "127")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Column) + " <- " + c.V.Shown());
    const std::optional<int64_t> before = fx.cursor->GetInt(c.Column);
    EXPECT_EQ(fx.Store(c.Column, c.V), c.Refusal);
    EXPECT_EQ(fx.cursor->GetInt(c.Column), c.Refusal.empty() ? std::optional<int64_t>(c.Stored) : before)
        << "a refused value leaves the field as it was";
  }
}

// A result table of a relational operator and a search key keep CAST's rule: an integer cut to
// the column's width.
TEST(FieldValueRange, SetFieldValueKeepsCuttingToTheWidth) {
  RangeFixture fx;
  TORVVariant v;
  Int(300).Make(v);
  fx.cursor->SetFieldValue(v, fx.No("H"), true, nullptr);
  EXPECT_EQ(fx.cursor->GetInt("H"), 44);
  Int(-1).Make(v);
  fx.cursor->SetFieldValue(v, fx.No("W"), true, nullptr);
  EXPECT_EQ(fx.cursor->GetInt("W"), 65535);
}

TEST(FieldValueRange, DatesNameDaysAndTimesTimesOfOneDay) {
  RangeFixture fx;
  struct Case {
    const char* Column;
    Value V;
    const char* Refusal;  // "" when stored
  };
  const Value count = Day(-8);  // a DATE less a DATE: a count of days, 0 or less naming no day
  const Value day = Day(LastCalendarDay);
  const std::vector<Case> cases = {
      {"D", Int(1), ""},
      {"D", Int(LastCalendarDay), ""},
      {"D", Int(0), "Invalid date value"},
      {"D", Int(LastCalendarDay + 1), "Invalid date value"},
      // A number the conversion would cut to 32 bits (4294967297 to day 1) is no day.
      {"D", Int(4294967297), "Invalid date value"},
      {"D", Int(DATE_IS_NULL), "Invalid date value"},
      {"D", Real(1.5), ""},
      {"D", Real(0.5), "Invalid date value"},
      {"D", count, "Invalid date value"},
      {"D", day, ""},
      {"M", count, "Invalid date value"},
      // The day number of a date-time without a date, as a DATE: a count naming no day too.
      {"M", Day(DATE_IS_NULL), "Invalid date value"},
      {"M", Int(LastCalendarDay), ""},
      {"M", Real(LastCalendarDay + 0.99), ""},
      {"M", Real(LastCalendarDay + 1.0), "Invalid date value"},
      {"M", Int(0), "Invalid date value"},
      {"T", Int(0), ""},
      {"T", Int(MILSECS_IN_DAY - 1), ""},
      {"T", Int(MILSECS_IN_DAY), "Invalid time value"},
      {"T", Int(-1), "Invalid time value"},
      // A whole day of milliseconds as a float: not midnight of the next day.
      {"T", Real(MILSECS_IN_DAY), "Invalid time value"},
      {"T", Int(4294967296), "Invalid time value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Column) + " <- " + c.V.Shown());
    EXPECT_EQ(fx.Store(c.Column, c.V), c.Refusal);
  }
}

// The table component's way in: the data layer's buffer of a field wider than its column (a
// SHORTINT's and a BYTE's 16 bits, a CARDINAL's 64, an autoincrement's 32) and the engine's
// date and time forms.
TEST(FieldValueRange, FieldDataOfTheComponentIsCheckedAsStoredValuesAre) {
  RangeFixture fx;
  void* record = fx.cursor->FCurrentRecordBuffer;
  const auto set = [&](const char* Name, const void* Buffer) {
    try {
      SetFieldData(fx.No(Name), *fx.cursor->FFieldDefs, Buffer, record);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  const int16_t small = 300, small_end = -128;
  EXPECT_EQ(set("H", &small), Range("300", "H", "-128", "127"));
  EXPECT_EQ(fx.cursor->GetInt("H"), std::nullopt) << "the field stays as it was";
  EXPECT_EQ(set("H", &small_end), "");
  EXPECT_EQ(fx.cursor->GetInt("H"), -128);
  const uint16_t word = 256, word_end = 255;
  EXPECT_EQ(set("B", &word), Range("256", "B", "0", "255"));
  EXPECT_EQ(set("B", &word_end), "");
  EXPECT_EQ(fx.cursor->GetInt("B"), 255);
  const int64_t large = 4294967301, large_end = 4294967295;
  EXPECT_EQ(set("C", &large), Range("4294967301", "C", "0", "4294967295"));
  EXPECT_EQ(set("C", &large_end), "");
  EXPECT_EQ(fx.cursor->GetInt("C"), 4294967295);
  const int32_t autoinc = -129;
  EXPECT_EQ(set("A", &autoinc), Range("-129", "A", "-128", "127"));
  const int32_t no_day = 0, last_day = LastCalendarDay, whole_day = MILSECS_IN_DAY;
  EXPECT_EQ(set("D", &no_day), "Invalid date value");
  EXPECT_EQ(set("D", &last_day), "");
  EXPECT_EQ(set("T", &whole_day), "Invalid time value");
  uint8_t stamp[8];
  TORVDateTime{0, 0}.WriteTo(stamp);
  EXPECT_EQ(set("M", stamp), "Invalid date value");
  TORVDateTime{FirstCalendarDay, 1000}.WriteTo(stamp);
  EXPECT_EQ(set("M", stamp), "");
  // A date-time without a date, a time put into the column, is taken as stored where its time
  // is within a day either way; beyond, it holds no time of day.
  for (const int32_t ms : {0, 36000500, -36000500, MILSECS_IN_DAY, -MILSECS_IN_DAY}) {
    TORVDateTime{DATE_IS_NULL, ms}.WriteTo(stamp);
    EXPECT_EQ(set("M", stamp), "") << ms;
    EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(record) + fx.cursor->FFieldDefs->GetDef(fx.No("M"))->MemoryOffset,
                          stamp, sizeof stamp),
              0)
        << ms;
  }
  for (const int32_t ms : {MILSECS_IN_DAY + 1, -MILSECS_IN_DAY - 1}) {
    TORVDateTime{DATE_IS_NULL, ms}.WriteTo(stamp);
    EXPECT_EQ(set("M", stamp), "Invalid date value") << ms;
  }
}

// A time put into a TIMESTAMP column goes in as a time without a date (day -2147483648) with its
// milliseconds as they are, where they are within a day either way (the sign of a time before
// 1899-12-30 kept: -0.25 is 06:00); beyond, as the time of day it shows. The stored value reads
// back as the time does (as text, which is what a SELECT of the CAST shows: its time alone), its
// DATE is NULL (the day number of no date), and the check passes it.
TEST(FieldValueRange, ATimeGoesIntoATimestampColumnWithoutADate) {
  RangeFixture fx;
  const TORVFieldDef& m = *fx.cursor->FFieldDefs->GetDef(fx.No("M"));
  const struct {
    int32_t Ms, Stored;
  } cases[] = {{0, 0},
               {36000500, 36000500},
               {MILSECS_IN_DAY - 1, MILSECS_IN_DAY - 1},
               {-21600000, -21600000},
               {90000000, 3600000},
               {-90000000, 3600000},
               {std::numeric_limits<int32_t>::min(), 73883648},
               {std::numeric_limits<int32_t>::max(), 73883647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ms);
    ASSERT_EQ(fx.Store("M", Clock(c.Ms)), "");
    const auto* bytes = static_cast<const uint8_t*>(fx.cursor->FCurrentRecordBuffer) + m.MemoryOffset;
    const TORVDateTime stored = TORVDateTime::ReadFrom(bytes);
    EXPECT_EQ(stored, (TORVDateTime{DATE_IS_NULL, c.Stored}));
    EXPECT_FALSE(IsStoredValueOutOfCalendar(bftDateTime, bytes));
    TORVVariant time;
    time.SetDataAsORVTime(c.Ms);
    time.Cast(bftDateTime);
    TORVVariant read;
    read.SetDataAsORVDateTime(stored);
    EXPECT_EQ(read.GetDataAsAnsiString(), time.GetDataAsAnsiString());
    EXPECT_EQ(DateTimeToEngineText(ORVDateTimeToDateTime(stored)), DateTimeToEngineText(ORVTimeToTime(c.Ms)));
    read.Cast(bftDate);
    EXPECT_TRUE(read.IsNull());
    EXPECT_EQ(read.DataType(), bftDate);
  }
}

}  // namespace
}  // namespace orv
