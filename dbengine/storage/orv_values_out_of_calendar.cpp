#include "dbengine/storage/orv_values_out_of_calendar.h"

#include "dbengine/storage/orv_base_defs.h"

namespace orv {

namespace {

constexpr int64_t kDay = platform::kMSecsPerDay;

std::string DayText(int64_t Day) {
  return "a date of day " + std::to_string(Day) + ", outside 0001-01-01 to 9999-12-31";
}

std::string TimeText(int64_t Time) { return "a time of " + std::to_string(Time) + " ms, outside a day"; }

}  // namespace

bool IsStoredDateTimeOutOfCalendarSlow(const TORVDateTime& Stored) {
  // A time of day is at most a day either way (the sign of a date before 1899-12-30); a whole
  // day of time reads as the next midnight.
  if (Stored.Time < -kDay || Stored.Time > kDay) return true;
  // A time without a date is in (a time put into a TIMESTAMP column).
  return Stored.Date != DATE_IS_NULL && !IsCalendarDay(Stored.Date);
}

std::string StoredValueOutOfCalendarText(TORVBaseFieldType Type, const uint8_t* Value) {
  if (!IsStoredValueOutOfCalendar(Type, Value)) return {};
  switch (Type) {
    case bftDate: return DayText(static_cast<int32_t>(LoadLE32(Value)));
    case bftTime: return TimeText(static_cast<int32_t>(LoadLE32(Value)));
    case bftDateTime: {
      const TORVDateTime stored = TORVDateTime::ReadFrom(Value);
      if (stored.Time < -kDay || stored.Time > kDay) return TimeText(stored.Time);
      return DayText(stored.Date);
    }
    default: return {};
  }
}

void TORVOutOfCalendarFields::Assign(const TORVFieldDefs& Defs) {
  FFields.clear();
  for (int32_t i = 0; i < Defs.GetCount(); ++i) {
    const TORVFieldDef* f = Defs.GetDef(i);
    if (IsDateTimeFieldType(f->BaseFieldType)) FFields.push_back({i, f->MemoryOffset, f->BaseFieldType});
  }
}

}  // namespace orv
