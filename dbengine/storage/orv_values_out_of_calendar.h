#pragma once
// Stored dates and times out of the calendar: a DATE or TIMESTAMP value of no day of the
// calendar (0000-00-00, a negative day number, one past 9999-12-31, up to the extremes of the
// 32-bit field), a TIME below midnight or of a whole day or more (24:00:00), a TIMESTAMP whose
// time of day is more than a day. The engine writes none of them, but files written before it
// refused them do hold some (an INSERT of 0 into a DATE column, a TIME moved past 23:59:59). Such
// a value holds no date or time: a read of its record gives NULL in its place, the file check
// names it and the repair carries its record over with NULL there. Its bytes stay as they are in
// the file, and so do the entries of the file's indexes made of them (an entry leads to the
// record by the value stored). A TIMESTAMP of day -2147483648 is none of them: that day number is
// a date-time without a date, the form in which a TIMESTAMP column holds a time put into it, and
// the value is its time on 1899-12-30.
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_types.h"
#include "platform/base/datetime.h"

namespace orv {

class TORVFieldDefs;

// The rule for a stored TIMESTAMP, out of line: its time is more than a day either way, or its
// day, as stored, names no day of the calendar and is not the day number of a time without a
// date (DATE_IS_NULL: a time put into a TIMESTAMP column). The day it reads as plays no part: a
// day out of the calendar with a time (day 0 and 10:00, which reads as 0001-01-01 14:00 where
// the time's sign is taken for that of a day before 1899-12-30) holds no date.
bool IsStoredDateTimeOutOfCalendarSlow(const TORVDateTime& Stored);

// Whether the stored value at Value of a field of type Type is out of the calendar (above);
// False for every other type. A TIMESTAMP is judged by its stored day and time (the rule above),
// a day of the calendar with a time of day of either sign at once.
inline bool IsStoredValueOutOfCalendar(TORVBaseFieldType Type, const uint8_t* Value) {
  switch (Type) {
    case bftDate: return !IsCalendarDay(static_cast<int32_t>(LoadLE32(Value)));
    case bftTime: return LoadLE32(Value) >= static_cast<uint32_t>(platform::kMSecsPerDay);
    case bftDateTime: {
      const TORVDateTime stored = TORVDateTime::ReadFrom(Value);
      // -86,400,000 to 86,400,000 ms, in one unsigned comparison.
      constexpr auto day = static_cast<uint32_t>(platform::kMSecsPerDay);
      if (IsCalendarDay(stored.Date) && static_cast<uint32_t>(stored.Time) + day <= 2 * day) return false;
      return IsStoredDateTimeOutOfCalendarSlow(stored);
    }
    default: return false;
  }
}

// What such a value is, as the file check and the repair name it ("a date of day 0, outside
// 0001-01-01 to 9999-12-31"); empty for a value in the calendar.
std::string StoredValueOutOfCalendarText(TORVBaseFieldType Type, const uint8_t* Value);

// The fields of a record layout that can hold a value out of the calendar (its DATE, TIME and
// TIMESTAMP fields), found once, and what a read does with them.
class TORVOutOfCalendarFields {
 public:
  // The fields of Defs by their memory layout; none of those types leaves the list empty.
  void Assign(const TORVFieldDefs& Defs);
  void Clear() { FFields.clear(); }
  bool Empty() const { return FFields.empty(); }
  // Sets NULL every field of the memory record Record that holds a value out of the calendar;
  // its bytes stay. True when one was set.
  bool HideInRecord(void* Record) const {
    bool hidden = false;
    auto* record = static_cast<uint8_t*>(Record);
    for (const Field& f : FFields) {
      if (!CheckNullFlag(f.FieldNo, record) && IsStoredValueOutOfCalendar(f.Type, record + f.MemoryOffset))
          [[unlikely]] {
        SetNullFlag(true, f.FieldNo, record);
        hidden = true;
      }
    }
    return hidden;
  }
  // Whether a read may have set a field of the memory record Record NULL in place of its stored
  // value: one of these fields is NULL there and its bytes (which a read leaves) are out of the
  // calendar. Only the stored record tells whether it was set so or is NULL there too.
  bool MayHaveHidden(const void* Record) const {
    const auto* record = static_cast<const uint8_t*>(Record);
    for (const Field& f : FFields)
      if (CheckNullFlag(f.FieldNo, record) && IsStoredValueOutOfCalendar(f.Type, record + f.MemoryOffset)) return true;
    return false;
  }

 private:
  struct Field {
    int32_t FieldNo;
    int32_t MemoryOffset;
    TORVBaseFieldType Type;
  };
  std::vector<Field> FFields;
};

}  // namespace orv
