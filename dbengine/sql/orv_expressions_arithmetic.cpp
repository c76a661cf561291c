// Arithmetic and the math functions of expressions.
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>

#include "dbengine/sql/orv_decimal_rounding.h"
#include "dbengine/sql/orv_expressions_functions.h"
#include "dbengine/sql/orv_expressions_results.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/byte_order.h"

namespace orv {

// ---- RAND's generator -----------------------------------------------------------------------

namespace {

struct RandState {
  std::mutex lock;
  std::mt19937 generator{std::random_device{}()};
};

RandState& Rand() {
  static RandState state;
  return state;
}

}  // namespace

void SetRandSeed(uint32_t Seed) {
  std::lock_guard<std::mutex> guard(Rand().lock);
  Rand().generator.seed(Seed);
}

int32_t RandomBelow(int32_t n) {
  if (n <= 0) throw EORVException(30620, "The argument of RAND must be positive, but it is %d", {n});
  std::lock_guard<std::mutex> guard(Rand().lock);
  return std::uniform_int_distribution<int32_t>(0, n - 1)(Rand().generator);
}

// ---- Helpers --------------------------------------------------------------------------------

int32_t ToInt32OrOverflow(long double x, const char* Function) {
  // Beyond the 32-bit range (or not a number) a conversion would be undefined.
  if (!(x >= -2147483648.0L && x <= 2147483647.0L))
    throw EORVException(30624, "Integer overflow in function '%s': %g is outside the 32-bit integer range",
                        {std::string(Function), static_cast<double>(x)});
  return static_cast<int32_t>(x);
}

namespace {

double CheckedResult(double x, double r, const char* Function) {
  // A domain error or an overflow of the function is an error, not a NaN or an infinity in the
  // result.
  if ((std::isnan(r) && !std::isnan(x)) || (std::isinf(r) && std::isfinite(x)))
    throw EORVException(30623, "Invalid argument for function '%s': %g", {Function, x});
  return r;
}

// The day number of a DATE value that is not NULL, read in place where it holds one.
int32_t DayNumberOf(const TORVVariant& Date) {
  return Date.DataSize() == 4 ? static_cast<int32_t>(platform::LoadLE32(static_cast<const uint8_t*>(Date.pData())))
                              : Date.GetDataAsORVDate();
}

const char* MathName(TORVDataOperator op) {
  switch (op) {
    case doACOS: return "ACOS";
    case doASIN: return "ASIN";
    case doATAN: return "ATAN";
    case doCOS: return "COS";
    case doEXP: return "EXP";
    case doLOG: return "LOG";
    case doSIN: return "SIN";
    case doSQRT: return "SQRT";
    case doPOWER: return "POWER";
    default: return "unknown";
  }
}

}  // namespace

// ---- Evaluation -----------------------------------------------------------------------------

TORVVariant& TORVExprNodeArithmetic::GetDataValue() {
  switch (Operator) {
    case doADD: AddData(); break;
    case doSUB: SubData(); break;
    case doMUL: MulData(); break;
    case doDIV: DivData(); break;
    case doABS: GetABSValue(); break;
    case doACOS: MathFunction([](double x) { return std::acos(x); }); break;
    case doASIN: MathFunction([](double x) { return std::asin(x); }); break;
    case doATAN: MathFunction([](double x) { return std::atan(x); }); break;
    case doCOS: MathFunction([](double x) { return std::cos(x); }); break;
    case doEXP: MathFunction([](double x) { return std::exp(x); }); break;
    case doLOG: MathFunction([](double x) { return std::log(x); }); break;
    case doSIN: MathFunction([](double x) { return std::sin(x); }); break;
    case doSQRT: MathFunction([](double x) { return std::sqrt(x); }); break;
    case doCEIL: SetInt32Result(Value, ToInt32OrOverflow(std::ceil(Operand(0).GetDataValue().GetDataAsDouble()), "CEIL")); break;
    case doFLOOR:
      SetInt32Result(Value, ToInt32OrOverflow(std::floor(Operand(0).GetDataValue().GetDataAsDouble()), "FLOOR"));
      break;
    case doPOWER: {
      const double x = Operand(0).GetDataValue().GetDataAsDouble();
      const double y = Operand(1).GetDataValue().GetDataAsDouble();
      SetDoubleResult(Value, CheckedResult(std::isnan(y) ? y : x, std::pow(x, y), "POWER"));
      break;
    }
    case doRAND: SetInt32Result(Value, RandomBelow(Operand(0).GetDataValue().GetDataAsSignedInt32())); break;
    case doROUND: GetROUNDValue(); break;
    case doSIGN: {
      const double x = Operand(0).GetDataValue().GetDataAsDouble();
      SetInt32Result(Value, (x > 0) - (x < 0));
      break;
    }
    case doSQR: {
      const TORVVariant& v = Operand(0).GetDataValue();
      if (v.DataType() == bftDate && IsCountOfDays(0)) [[unlikely]] {
        // The square of a count of days is a number, of any size a count's square reaches.
        if (v.IsNull()) {
          SetNullResult(Value, bftSignedInt64);
        } else {
          const int64_t days = DayNumberOf(v);
          SetInt64Result(Value, days * days);
        }
        break;
      }
      Value.Assign(v, true);
      Value.Mul(v);
      break;
    }
    default: throw EORVException(30121, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  }
  return Value;
}

// ---- Dates and counts of days ----------------------------------------------------------------

void TORVExprNodeArithmetic::AssignAO(IORVAO* AO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  FOperandDates.clear();
  FJoinsTexts = TJoinsTexts::Unknown;
  TORVExprNode::AssignAO(AO, ParentQueryAO, ParentCursor);
}

void TORVExprNodeArithmetic::AssignCursor(TORVCursor* Cursor, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  FOperandDates.clear();
  FJoinsTexts = TJoinsTexts::Unknown;
  TORVExprNode::AssignCursor(Cursor, ParentQueryAO, ParentCursor);
}

const std::vector<TORVExprNodeArithmetic::TOperandDates>& TORVExprNodeArithmetic::OperandDates() {
  bool known = FOperandDates.size() == Children.size();
  for (size_t i = 0; known && i < Children.size(); ++i) known = FOperandDates[i].Node == Children[i].get();
  if (!known) {
    FOperandDates.clear();
    for (const TORVExprNodePtr& child : Children) FOperandDates.push_back({child.get(), child ? DatesIn(*child) : 0});
  }
  return FOperandDates;
}

TORVExprNodeArithmetic::TDatesAtStep TORVExprNodeArithmetic::DatesAt(int32_t I) {
  TDatesAtStep dates;
  const std::vector<TOperandDates>& operands = OperandDates();
  for (size_t j = 0; j < operands.size(); ++j) {
    const int32_t d = operands[j].Dates;
    if (static_cast<int32_t>(j) < I) dates.Before += d;
    if (static_cast<int32_t>(j) == I) dates.Term = d;
  }
  return dates;
}

bool TORVExprNodeArithmetic::IsCountOfDays(int32_t I) {
  return OperandDates()[static_cast<size_t>(I)].Dates == 0;
}

void TORVExprNodeArithmetic::LinkTerms() {
  if (Operator != doADD && Operator != doSUB) return;
  for (const TORVExprNodePtr& child : Children)
    if (child && (child->Operator == doADD || child->Operator == doSUB))
      if (auto* term = dynamic_cast<TORVExprNodeArithmetic*>(child.get())) term->FEnclosingSum = this;
}

bool TORVExprNodeArithmetic::SumFromIsACount(int32_t From) {
  // Read from the left, A - B + C is (A - B) + C: the sums of the operands up to each one are
  // the sums in parentheses the reading puts there, and the whole sum is the last of them.
  int32_t dates = 0, k = 0;
  for (const TOperandDates& operand : OperandDates()) {
    dates += operand.Dates;
    if (k++ >= From && dates == 0) return true;
  }
  return false;
}

bool TORVExprNodeArithmetic::CountsAsAWhole(int32_t I) {
  if (SumFromIsACount(I)) return true;
  const TORVExprNode* term = this;
  for (TORVExprNodeArithmetic* sum = FEnclosingSum; sum; term = sum, sum = sum->FEnclosingSum) {
    // The sums around this one that hold it: those up to its place in the sum it is a term of and
    // beyond (the whole alone, should it no longer stand among the operands).
    int32_t place = sum->ChildCount() - 1;
    for (int32_t j = 0; j < sum->ChildCount(); ++j)
      if (sum->Child(j) == term) place = j;
    if (sum->SumFromIsACount(place)) return true;
  }
  return false;
}

bool TORVExprNodeArithmetic::NoDateAmongOperands() {
  for (const TOperandDates& operand : OperandDates())
    if (operand.Dates != 0) return false;
  return true;
}

void TORVExprNodeArithmetic::AddDays(int32_t I, const TORVVariant& Term) {
  if (Value.IsNull() || Term.IsNull()) {
    Value.Add(Term);
    return;
  }
  // Their day numbers summed, as Add sums two DATEs, without its conversions: a sum computed for
  // every row it meets.
  const int32_t before = DayNumberOf(Value), term = DayNumberOf(Term);
  const int64_t sum = int64_t{before} + term;
  // Beyond the 32 bits of a day number (the lowest marks no date).
  if (sum <= std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max()) [[unlikely]]
    throw platform::EConvertError("Invalid date value");
  Value.SetDataAsORVDate(static_cast<int32_t>(sum));
  // A date and a negated date (D2 - D) are a count of days, and so are two counts: neither is
  // refused for its size. A date and a count ((D2 - D) + D, CAST('9999-12-30' AS DATE) + MAX(D2
  // - D)) are that date moved by the count, as by a number: moved out of the calendar from a day
  // of it, it is refused, unless the sum is a count, as a whole ((D2 - D) + D - D2) or read
  // from the left up to an operand (D2 + (D2 - D) - D2 + D), or a sum it is a term of in
  // parentheses is ((D2 + (D2 - D)) - D2). The values tell first whether a day left the
  // calendar at all; only then is the sum's make-up asked.
  if (IsCalendarDay(static_cast<int32_t>(sum)) || (!IsCalendarDay(before) && !IsCalendarDay(term))) return;
  if (CountsAsAWhole(I)) return;
  const TDatesAtStep dates = DatesAt(I);
  if ((dates.Before != 0 && IsCalendarDay(before)) || (dates.Term != 0 && IsCalendarDay(term)))
    throw platform::EConvertError("Invalid date value");
}

void TORVExprNodeArithmetic::MoveMoment(int32_t I, const TORVVariant& Term) {
  // A count of days moves the timestamp by its days, as a number does (past either end of the
  // calendar it is refused); a date is summed with it as before.
  const bool own_is_date = Value.DataType() == bftDate;
  if (Value.IsNull() || Term.IsNull() || (own_is_date ? DatesAt(I).Before : DatesAt(I).Term) != 0) {
    Value.Add(Term);
  } else if (own_is_date) {
    SetInt32Result(Value, DayNumberOf(Value));
    Value.Add(Term);
  } else {
    TORVVariant days(bftSignedInt32);
    days.SetDataAsSignedInt32(DayNumberOf(Term));
    Value.Add(days);
  }
}

void TORVExprNodeArithmetic::AddData() {
  Value.Assign(Operand(0).GetDataValue(), true);
  if (FJoinsTexts != TJoinsTexts::No) [[unlikely]] {
    // A text and what follows it: (S + I) + 1 joins 1 to the text S + I is, on a row whose S is
    // NULL too, where the NULL would take I's value and 1 be added to it. (A CASE or a COALESCE
    // of a text type gives a branch that keeps a number's type as that number, summed.)
    if (FJoinsTexts == TJoinsTexts::Unknown)
      FJoinsTexts = IsStringFieldType(AdvancedFieldTypeToBaseFieldType(Operand(0).GetDataType())) ? TJoinsTexts::Yes
                                                                                                  : TJoinsTexts::No;
    if (FJoinsTexts == TJoinsTexts::Yes && (Value.IsNull() || Value.IsStringDataType())) {
      JoinOperandTexts(*this, Value);
      return;
    }
  }
  const int32_t count = ChildCount();
  for (int32_t i = 1; i < count; ++i) {
    const TORVVariant& term = Operand(i).GetDataValue();
    // A DATE beside a DATE or a TIMESTAMP: what the sum is made of says whether the DATE is a
    // date or a count of days.
    const TORVBaseFieldType own = Value.DataType(), other = term.DataType();
    if (own == bftDate && other == bftDate) [[unlikely]] {
      AddDays(i, term);
      continue;
    }
    if ((own == bftDate && other == bftDateTime) || (own == bftDateTime && other == bftDate)) [[unlikely]] {
      MoveMoment(i, term);
      continue;
    }
    try {
      Value.Add(term);
    } catch (const EDayMovedOutOfCalendar& moved) {
      // A DATE that is a day of the calendar was moved by a number out of it. Where that DATE
      // is a count of days by what it is made of (D2 - D - 10 with D2 - D = 8, MAX(D2 - D) - 10),
      // or the sum it is moved in is one, as a whole or read from the left up to an operand
      // (2 + D - D2, (D + 2) - D2, D + 2 - D2 + D), it was never a day: the moved count stands.
      // Only a date is refused.
      const TDatesAtStep dates = DatesAt(i);
      const int32_t moved_dates = other == bftDate ? dates.Term : dates.Before;
      if (moved_dates != 0 && !CountsAsAWhole(i)) throw;
      Value.SetDataAsORVDate(moved.Moved());
    }
  }
}

void TORVExprNodeArithmetic::SubData() {
  // a - b is parsed as a + (-b): this node only negates.
  Value.Assign(Operand(0).GetDataValue(), true);
  Value.InvertValue();
}

void TORVExprNodeArithmetic::MulData() {
  Value.Assign(Operand(0).GetDataValue(), true);
  for (int32_t i = 1; i < ChildCount(); ++i) {
    try {
      Value.Mul(Operand(i).GetDataValue());
    } catch (const EDayMovedOutOfCalendar& moved) {
      // A count of days times a number is a count, of any size ((D2 - D) * 2 across the whole
      // calendar); only a date so moved out of the calendar is refused.
      if (!NoDateAmongOperands()) throw;
      Value.SetDataAsORVDate(moved.Moved());
    }
  }
}

void TORVExprNodeArithmetic::DivData() {
  Value.Assign(Operand(0).GetDataValue(), true);
  try {
    Value.Division(Operand(1).GetDataValue());
  } catch (const EDayMovedOutOfCalendar& moved) {
    // A count of days divided by a number is a count ((D2 - D) / -1); a date so moved out of the
    // calendar is refused as a division's error.
    if (!NoDateAmongOperands())
      throw EORVException(30128, "Division error: %s", {std::string(moved.what())});
    Value.SetDataAsORVDate(moved.Moved());
  }
}

void TORVExprNodeArithmetic::GetABSValue() {
  // The result takes the type the value has as a variant: integers keep their width, the
  // floating types become doubles, the date types date-times. ABS negates a negative value as
  // a negation does: a SHORTINT's or a SMALLINT's magnitude is cut to its width (the smallest
  // value of the type stays itself: ABS of a SMALLINT -32768 is -32768), so that the value
  // compared, ordered and aggregated is the value the column shows, while the INTEGER and the
  // LARGEINT minimum have no magnitude in their type and are refused with "Integer overflow",
  // wherever the ABS stands.
  const TORVVariant& v = Operand(0).GetDataValue();
  if (v.IsNull()) {
    SetNullResult(Value, v.DataType());
    return;
  }
  if (v.DataType() == bftDate && IsCountOfDays(0)) [[unlikely]] {
    // The magnitude of a count of days is a count of days: ABS(D2 - D) of -8 days is 8 days,
    // whose day number the date-time of a date's ABS below would not keep.
    const int32_t days = DayNumberOf(v);
    if (Value.DataType() != bftDate || Value.IsDataLinked()) Value.Clear(bftDate);
    Value.SetDataAsORVDate(days < 0 ? -days : days);
    return;
  }
  if ((v.DataType() == bftSignedInt32 && v.GetDataAsSignedInt32() == std::numeric_limits<int32_t>::min()) ||
      (v.DataType() == bftSignedInt64 && v.GetDataAsSignedInt64() == std::numeric_limits<int64_t>::min()))
    throw std::overflow_error("Integer overflow");
  TORVVarValue var = v.IsStringDataType() ? TORVVarValue::Float(varDouble, v.GetDataAsDouble()) : v.GetDataAsVariant();
  if (auto* i = std::get_if<int64_t>(&var.Value)) {
    if (*i < 0) *i = static_cast<int64_t>(0 - static_cast<uint64_t>(*i));
  } else if (auto* d = std::get_if<double>(&var.Value)) {
    *d = std::fabs(*d);
  }
  Value.Clear(bftUnknown);
  Value.SetDataAsVariant(var);
}

void TORVExprNodeArithmetic::MathFunction(double (*Function)(double)) {
  const double x = Operand(0).GetDataValue().GetDataAsDouble();
  SetDoubleResult(Value, CheckedResult(x, Function(x), MathName(Operator)));
}

void TORVExprNodeArithmetic::GetROUNDValue() {
  const double x = Operand(0).GetDataValue().GetDataAsDouble();
  if (ChildCount() == 1) {
    SetInt32Result(Value, ToInt32OrOverflow(DecimalRoundDbl(x, 0, drHalfEven), "ROUND"));
    return;
  }
  const int32_t n = Operand(1).GetDataValue().GetDataAsSignedInt32();
  tDecimalRoundingCtrl mode = drHalfEven;
  if (ChildCount() > 2) {
    const int32_t word = Operand(2).GetDataValue().GetDataAsSignedInt32();
    switch (word) {
      case rwHALFEVEN: mode = drHalfEven; break;
      case rwHALFPOS: mode = drHalfPos; break;
      case rwHALFNEG: mode = drHalfNeg; break;
      case rwHALFDOWN: mode = drHalfDown; break;
      case rwHALFUP: mode = drHalfUp; break;
      case rwRNDNEG: mode = drRndNeg; break;
      case rwRNDPOS: mode = drRndPos; break;
      case rwRNDDOWN: mode = drRndDown; break;
      case rwRNDUP: mode = drRndUp; break;
      default: {
        const std::string name = word >= 0 && word <= ORVMaxSQLReservedWords
                                     ? std::string(ORVSQLReservedWords[static_cast<size_t>(word)])
                                     : std::to_string(word);
        throw EORVException(30621, "Unknown rounding mode '%s' in function ROUND", {name});
      }
    }
  }
  SetDoubleResult(Value, static_cast<double>(DecimalRoundDbl(x, n, mode)));
}

// ---- Types ----------------------------------------------------------------------------------

TORVAdvancedFieldType TORVExprNodeArithmetic::GetDataType() {
  switch (Operator) {
    case doABS: return Operand(0).GetDataType();
    case doSQR: {
      const TORVAdvancedFieldType type = Operand(0).GetDataType();
      return type == aftDate && IsCountOfDays(0) ? aftLargeint : type;
    }
    case doCEIL:
    case doFLOOR:
    case doRAND:
    case doSIGN: return aftInteger;
    case doROUND: return ChildCount() == 1 ? aftInteger : aftDouble;
    case doACOS:
    case doASIN:
    case doATAN:
    case doCOS:
    case doEXP:
    case doLOG:
    case doPOWER:
    case doSIN:
    case doSQRT: return aftDouble;
    default: return TORVExprNode::GetDataType();
  }
}

}  // namespace orv
