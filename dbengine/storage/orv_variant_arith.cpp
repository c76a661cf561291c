// Arithmetic on values in place: unary minus and the four operators with the NULL rules.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_variant.h"
#include "dbengine/storage/orv_variant_buffer.h"
#include "platform/base/number_parse.h"

namespace orv {

namespace {

int32_t OperatorCode(char op) {
  switch (op) {
    case '+': return 30124;
    case '-': return 30125;
    case '*': return 30126;
    default: return 30127;
  }
}

[[noreturn]] void NotNumeric(char op) {
  throw EORVException(OperatorCode(op), "Not numeric argument in numeric operator '%s'", {std::string(1, op)});
}

// Integers wrap within their width (the arithmetic is done modulo 2^64 and cut); division
// truncates toward zero.
template <class T>
T IntegerOp(T a, T b, char op) {
  const auto ua = static_cast<uint64_t>(a);
  const auto ub = static_cast<uint64_t>(b);
  switch (op) {
    case '+': return static_cast<T>(ua + ub);
    case '-': return static_cast<T>(ua - ub);
    case '*': return static_cast<T>(ua * ub);
    default:
      if (b == 0) throw std::domain_error("Division by zero");
      if constexpr (std::is_signed_v<T>) {
        if constexpr (sizeof(T) == 8) {
          if (a == std::numeric_limits<T>::min() && b == -1) throw std::overflow_error("Integer overflow");
        }
        return static_cast<T>(static_cast<int64_t>(a) / static_cast<int64_t>(b));
      } else {
        return static_cast<T>(a / b);
      }
  }
}

template <class T>
T FloatOp(T a, T b, char op) {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default:
      if (b == 0) throw std::domain_error("Floating point division by zero");
      return a / b;
  }
}

// A date or a date-time moved beyond the calendar's first or last day (0001-01-01 and
// 9999-12-31), and a time of day moved to a whole day or beyond it, names a day no calendar holds
// or a time no clock does. It is refused as a conversion refuses such a value, never stored.
constexpr int64_t kFirstDay = FirstCalendarDay, kLastDay = LastCalendarDay;

int32_t DayInRange(int64_t Day) {
  if (Day < kFirstDay || Day > kLastDay) throw platform::EConvertError("Invalid date value");
  return static_cast<int32_t>(Day);
}

// A count of days (a DATE less a DATE) is any day number but the one that marks no date.
int32_t CountOfDays(int64_t Days) {
  if (Days <= std::numeric_limits<int32_t>::min() || Days > std::numeric_limits<int32_t>::max())
    throw platform::EConvertError("Invalid date value");
  return static_cast<int32_t>(Days);
}

int32_t TimeInRange(int64_t MSecs) {
  if (MSecs < 0 || MSecs >= MILSECS_IN_DAY) throw platform::EConvertError("Invalid time value");
  return static_cast<int32_t>(MSecs);
}

// A number beside a date-time is a span of days (its fraction a part of a day, cut to the
// millisecond): {whole days, time of day} counted down from it, so that -1.5 is two days back
// and 12 hours on. Read from the number itself: the date-time it converts to would name the
// day of that number (before 1899-12-30, with the time of day counted up).
TORVDateTime SpanOf(const TORVVariant& Number) {
  constexpr int64_t day = MILSECS_IN_DAY;
  // Beyond every day a date-time can name either way (a sum with it leaves the calendar).
  constexpr long double kFar = 2.0L * static_cast<long double>(kLastDay);
  int64_t total = 0;
  if (Number.DataType() == bftSingle || Number.DataType() == bftDouble || Number.DataType() == bftExtended) {
    const long double x = Number.GetDataAsExtended();
    if (!(x > -kFar && x < kFar)) throw platform::EConvertError("Invalid date value");
    const long double whole = std::trunc(x);
    total = static_cast<int64_t>(whole) * day + static_cast<int64_t>(std::trunc((x - whole) * day));
  } else {
    const int64_t n = Number.GetDataAsSignedInt64();
    if (n <= -static_cast<int64_t>(kFar) || n >= static_cast<int64_t>(kFar))
      throw platform::EConvertError("Invalid date value");
    total = n * day;
  }
  const int64_t days = total >= 0 ? total / day : -((-total + day - 1) / day);
  return {static_cast<int32_t>(days), static_cast<int32_t>(total - days * day)};
}

// On the moments the two values name (the time of day always positive; a number's a span of
// days); the result is stored as such a moment is.
TORVDateTime DateTimeOp(const TORVDateTime& a, const TORVDateTime& b, char op) {
  int64_t date = 0, time = 0;
  switch (op) {
    case '+':
      date = int64_t{a.Date} + b.Date;
      time = int64_t{a.Time} + b.Time;
      break;
    case '-':
      date = int64_t{a.Date} - b.Date;
      time = int64_t{a.Time} - b.Time;
      if (time < 0) {
        // Whole days are borrowed so that the time lies in 0 .. 86399999.
        const int64_t days = (-time + MILSECS_IN_DAY - 1) / MILSECS_IN_DAY;
        date -= days;
        time += days * MILSECS_IN_DAY;
      }
      break;
    case '*':
      date = int64_t{a.Date} * b.Date;
      time = int64_t{a.Time} * b.Time;
      break;
    default:
      if (b.Date == 0 || b.Time == 0) throw std::domain_error("Division by zero");
      date = int64_t{a.Date} / b.Date;
      time = int64_t{a.Time} / b.Time;
      break;
  }
  if (time >= MILSECS_IN_DAY) {
    date += time / MILSECS_IN_DAY;
    time %= MILSECS_IN_DAY;
  }
  return ORVDateTimeOfMoment({DayInRange(date), static_cast<int32_t>(time)});
}

// Day Operator X (DayFirst) or X Operator Day, for a float X of type T: a sum or a difference
// moves the day by X's whole days (cut toward 0: D - 1.5 is the day before), a product or a
// quotient is computed as a number of days is with X, in X's type, and cut toward 0.
template <class T>
long double DaysBesideFloat(int32_t Day, T X, bool DayFirst, char Operator) {
  if (Operator == '+' || Operator == '-') {
    const long double whole = std::trunc(static_cast<long double>(X)), day = Day;
    const long double a = DayFirst ? day : whole, b = DayFirst ? whole : day;
    return Operator == '+' ? a + b : a - b;
  }
  const T day = static_cast<T>(Day);
  return std::trunc(static_cast<long double>(DayFirst ? FloatOp(day, X, Operator) : FloatOp(X, day, Operator)));
}

// A DATE's day number beside a number, in their order: the number taken whole and as it is,
// never cut to the 32 bits of a day number nor, in a product or a quotient, toward 0 first
// ((D2 - D) * 1.5 of 8 days is 12, D + 4294967296 leaves the calendar). A result beyond the 32
// bits of a day number is none.
int32_t DaysBesideNumber(int32_t Day, const TORVVariant& Number, bool DayFirst, char Operator) {
  const TORVBaseFieldType type = Number.DataType();
  const void* p = Number.pData();
  if (IsFloatFieldType(type)) {
    long double r = 0;
    switch (type) {
      case bftSingle: r = DaysBesideFloat(Day, value_buffer::Load<float>(p), DayFirst, Operator); break;
      case bftDouble: r = DaysBesideFloat(Day, value_buffer::Load<double>(p), DayFirst, Operator); break;
      default:
        r = DaysBesideFloat(Day, BytesToExtended(static_cast<const uint8_t*>(p)), DayFirst, Operator);
        break;
    }
    if (!(r > std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
      throw platform::EConvertError("Invalid date value");
    return static_cast<int32_t>(r);
  }
  const int64_t x = value_buffer::LoadInteger(p, type);
  const int64_t a = DayFirst ? Day : x, b = DayFirst ? x : Day;
  int64_t r = 0;
  bool beyond = false;
  switch (Operator) {
    case '+': beyond = __builtin_add_overflow(a, b, &r); break;
    case '-': beyond = __builtin_sub_overflow(a, b, &r); break;
    case '*': beyond = __builtin_mul_overflow(a, b, &r); break;
    default:
      if (b == 0) throw std::domain_error("Division by zero");
      beyond = a == std::numeric_limits<int64_t>::min() && b == -1;
      if (!beyond) r = a / b;
      break;
  }
  if (beyond) throw platform::EConvertError("Invalid date value");
  return CountOfDays(r);
}

// Arithmetic whose common type is a date, a time or a date-time (Self not yet converted to it).
void DateTimeArithmetic(TORVVariant& Self, const TORVVariant& Value, char Operator, TORVBaseFieldType Common) {
  const TORVBaseFieldType own = Self.DataType(), other = Value.DataType();
  if (Common == bftDate) {
    // A DATE beside a DATE (D2 - D, which the grammar reads as D2 + (-D)) is a count of days,
    // in either order and of any size. A DATE beside a number is that date moved by days: moved
    // out of the calendar it is refused (with the moved number, for an expression that knows
    // the DATE to be a count); a DATE that names no day (such a count) stays a count.
    int32_t result = 0, day = 0;
    if (own == other) {
      day = Self.GetDataAsORVDate();
      result = CountOfDays(IntegerOp<int64_t>(day, Value.GetDataAsORVDate(), Operator));
    } else if (own == bftDate) {
      day = Self.GetDataAsORVDate();
      result = DaysBesideNumber(day, Value, true, Operator);
    } else {
      day = Value.GetDataAsORVDate();
      result = DaysBesideNumber(day, Self, false, Operator);
      Self.Clear(bftDate);
    }
    if (own != other && IsCalendarDay(day) && !IsCalendarDay(result)) throw EDayMovedOutOfCalendar(result);
    Self.SetDataAsORVDate(result);
    return;
  }
  if (Common == bftTime) {
    Self.Cast(bftTime);
    Self.SetDataAsORVTime(TimeInRange(IntegerOp<int64_t>(Self.GetDataAsORVTime(), Value.GetDataAsORVTime(), Operator)));
    return;
  }
  // A DATE that names no day (a count of days) becomes no date-time.
  if (own == bftDate) CheckCalendarDay(Self.GetDataAsORVDate());
  if (other == bftDate) CheckCalendarDay(Value.GetDataAsORVDate());
  // A number beside a date-time (1.5 + M) is a span, read before it becomes a date-time.
  const bool own_is_span = IsNumericFieldType(own);
  const TORVDateTime span = own_is_span ? SpanOf(Self) : TORVDateTime{};
  Self.Cast(bftDateTime);
  Self.SetDataAsORVDateTime(DateTimeOp(own_is_span ? span : ORVDateTimeMoment(Self.GetDataAsORVDateTime()),
                                       IsNumericFieldType(other) ? SpanOf(Value)
                                                                 : ORVDateTimeMoment(Value.GetDataAsORVDateTime()),
                                       Operator));
}

}  // namespace

void TORVVariant::InvertValue() {
  if (GetIsNull()) return;
  switch (FDataType) {
    case bftSignedInt8: SetDataAsSignedInt8(static_cast<int8_t>(-GetDataAsSignedInt8())); return;
    case bftSignedInt16: SetDataAsSignedInt16(static_cast<int16_t>(-GetDataAsSignedInt16())); return;
    case bftSignedInt32: {
      const int32_t v = GetDataAsSignedInt32();
      if (v == std::numeric_limits<int32_t>::min()) throw std::overflow_error("Integer overflow");
      SetDataAsSignedInt32(-v);
      return;
    }
    case bftDate: {
      const int32_t v = GetDataAsORVDate();
      if (v == std::numeric_limits<int32_t>::min()) throw std::overflow_error("Integer overflow");
      SetDataAsORVDate(-v);
      return;
    }
    case bftSignedInt64: {
      const int64_t v = GetDataAsSignedInt64();
      if (v == std::numeric_limits<int64_t>::min()) throw std::overflow_error("Integer overflow");
      SetDataAsSignedInt64(-v);
      return;
    }
    case bftUnsignedInt8: SetDataAsUnsignedInt8(static_cast<uint8_t>(0u - GetDataAsUnsignedInt8())); return;
    case bftUnsignedInt16: SetDataAsUnsignedInt16(static_cast<uint16_t>(0u - GetDataAsUnsignedInt16())); return;
    case bftUnsignedInt32: SetDataAsUnsignedInt32(0u - GetDataAsUnsignedInt32()); return;
    case bftSingle: SetDataAsSingle(-GetDataAsSingle()); return;
    case bftDouble: SetDataAsDouble(-GetDataAsDouble()); return;
    case bftExtended: SetDataAsExtended(-GetDataAsExtended()); return;
    case bftCurrency: SetDataAsCurrency(-GetDataAsCurrency()); return;
    case bftLogical: SetDataAsBoolean(!GetDataAsBoolean()); return;
    default: throw EORVException(30123, "Cannot invert value with not numeric type '%s'", {BftToStr(FDataType)});
  }
}

void TORVVariant::Arithmetic(const TORVVariant& Value, char Operator) {
  const TORVBaseFieldType common = GetCommonDataType(FDataType, Value.FDataType, false);
  if (common >= bftDate && common <= bftDateTime) [[unlikely]] {
    DateTimeArithmetic(*this, Value, Operator, common);
    return;
  }
  // Most sums are of one type (a column and a literal, a running SUM): no call then.
  if (FDataType != common) Cast(common);
  switch (FDataType) {
    case bftChar:
    case bftVarchar:
      if (Operator != '+') NotNumeric(Operator);
      SetDataAsAnsiString(GetDataAsAnsiString() + Value.GetDataAsAnsiString());
      return;
    case bftWideChar:
    case bftWideVarchar:
      if (Operator != '+') NotNumeric(Operator);
      SetDataAsWideString(GetDataAsWideString() + Value.GetDataAsWideString());
      return;
    case bftSignedInt8:
      SetDataAsSignedInt8(IntegerOp(GetDataAsSignedInt8(), Value.GetDataAsSignedInt8(), Operator));
      return;
    case bftSignedInt16:
      SetDataAsSignedInt16(IntegerOp(GetDataAsSignedInt16(), Value.GetDataAsSignedInt16(), Operator));
      return;
    case bftSignedInt32:
      SetDataAsSignedInt32(IntegerOp(GetDataAsSignedInt32(), Value.GetDataAsSignedInt32(), Operator));
      return;
    case bftSignedInt64:
      SetDataAsSignedInt64(IntegerOp(GetDataAsSignedInt64(), Value.GetDataAsSignedInt64(), Operator));
      return;
    case bftUnsignedInt8:
      SetDataAsUnsignedInt8(IntegerOp(GetDataAsUnsignedInt8(), Value.GetDataAsUnsignedInt8(), Operator));
      return;
    case bftUnsignedInt16:
      SetDataAsUnsignedInt16(IntegerOp(GetDataAsUnsignedInt16(), Value.GetDataAsUnsignedInt16(), Operator));
      return;
    case bftUnsignedInt32:
      SetDataAsUnsignedInt32(IntegerOp(GetDataAsUnsignedInt32(), Value.GetDataAsUnsignedInt32(), Operator));
      return;
    case bftSingle: SetDataAsSingle(FloatOp(GetDataAsSingle(), Value.GetDataAsSingle(), Operator)); return;
    case bftDouble: SetDataAsDouble(FloatOp(GetDataAsDouble(), Value.GetDataAsDouble(), Operator)); return;
    case bftExtended: SetDataAsExtended(FloatOp(GetDataAsExtended(), Value.GetDataAsExtended(), Operator)); return;
    case bftCurrency: SetDataAsCurrency(FloatOp(GetDataAsCurrency(), Value.GetDataAsCurrency(), Operator)); return;
    case bftLogical: SetDataAsBoolean(GetDataAsBoolean() || Value.GetDataAsBoolean()); return;
    default: NotNumeric(Operator);
  }
}

void TORVVariant::Add(const TORVVariant& Value) {
  if (Value.GetIsNull()) {
    // NULL acts as the empty text for texts and as NULL for everything else.
    if (!IsStringDataType()) SetNull(FDataType);
    return;
  }
  if (GetIsNull()) {
    // A NULL of no type yet (a CASE, a nested query or an aggregate that gave no value) beside a
    // text is a text's NULL, as a column's is.
    if (IsStringDataType() || (FDataType == bftUnknown && Value.IsStringDataType())) Assign(Value, true);
    return;
  }
  Arithmetic(Value, '+');
}

void TORVVariant::Sub(const TORVVariant& Value) {
  if (Value.GetIsNull()) {
    SetNull(FDataType);
    return;
  }
  if (GetIsNull()) return;
  Arithmetic(Value, '-');
}

void TORVVariant::Mul(const TORVVariant& Value) {
  if (Value.GetIsNull()) {
    SetNull(FDataType);
    return;
  }
  if (GetIsNull()) return;
  Arithmetic(Value, '*');
}

void TORVVariant::Division(const TORVVariant& Value) {
  if (Value.GetIsNull()) {
    SetNull(FDataType);
    return;
  }
  if (GetIsNull()) return;
  try {
    Arithmetic(Value, '/');
  } catch (const EORVException&) {
    throw;
  } catch (const EDayMovedOutOfCalendar&) {
    // A DATE divided out of the calendar: the caller knows whether it was a date or a count.
    throw;
  } catch (const std::exception& e) {
    throw EORVException(30128, "Division error: %s", {std::string(e.what())});
  }
}

}  // namespace orv
