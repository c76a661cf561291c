/*
 * Implements the aggregate node (SUM, AVG, MIN, MAX, COUNT and COUNT(*)) that a grouping step
 * drives row by row. Init clears the running state, and each Accumulate folds the operand's
 * current value into count, Value (the sum, minimum or maximum) and AvgSum (the AVG total).
 * GetDataValue then derives the result from that state. AccumulateInto and LoadState let a caller
 * keep the running state in a TORVAggregateState of its own and load it back before reading the
 * value; a DISTINCT aggregate cannot do this, as its set of seen values lives in the node.
 */
#include "dbengine/sql/orv_expressions_aggregates.h"

#include <stdexcept>

#include "dbengine/sql/orv_expressions_results.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"

namespace orv {

TORVExprNodeAggregated::TORVExprNodeAggregated(TORVDataOperator Op) : TORVExprNode(Op, true, false) {}

TORVExprNodeAggregated::TORVExprNodeAggregated(TORVDataOperator Op, bool distinct, TORVExprNodePtr Node)
    : TORVExprNode(Op, std::move(Node), true, false), distinct(distinct) {}

TORVExprNodeAggregated::~TORVExprNodeAggregated() = default;

bool TORVExprNodeAggregated::ValueOrder::operator()(const std::unique_ptr<TORVVariant>& a,
                                                    const std::unique_ptr<TORVVariant>& b) const {
  // DISTINCT tells values apart as SELECT DISTINCT does: case-sensitive, in the engine's order.
  return a->Compare(*b, false, false, false) == cmprLower;
}

// Must run before the first Accumulate of each group; Value becomes NULL but keeps its data type.
void TORVExprNodeAggregated::Init() {
  count = 0;
  Value.SetNull(Value.DataType());
  AvgSum.Clear(bftUnknown);
  FDistinctValues.clear();
}

// The set holds its own copy; insert reports whether the value was new, so a repeated value
// returns false and is skipped. With ValueOrder, 'a' and 'A' count as two values.
bool TORVExprNodeAggregated::FirstOccurrence(const TORVVariant& v) {
  auto copy = std::make_unique<TORVVariant>();
  copy->Assign(v, true);
  return FDistinctValues.insert(std::move(copy)).second;
}

void TORVExprNodeAggregated::AddToSum(TORVVariant& Sum, const TORVVariant& v) {
  // Integers are summed in 64 bits whatever their width: SUM of integers is a large integer,
  // and a sum beyond 2^31 must not wrap.
  if (IsIntegerFieldType(v.DataType()) && (Sum.IsNull() || Sum.DataType() == bftSignedInt64)) {
    // Example: Sum NULL and v = 5 gives a 64-bit 5. Two values near 2^63 throw overflow_error
    // instead of wrapping. Once Sum holds a non-integer type, later values go through Sum.Add.
    const int64_t add = v.GetDataAsSignedInt64();
    if (Sum.IsNull()) {
      SetInt64Result(Sum, add);
      return;
    }
    int64_t sum = 0;
    if (__builtin_add_overflow(Sum.GetDataAsSignedInt64(), add, &sum)) throw std::overflow_error("Integer overflow");
    SetInt64Result(Sum, sum);
    return;
  }
  if (Sum.IsNull())
    Sum.Assign(v, true);
  else
    Sum.Add(v);
}

void TORVExprNodeAggregated::Accumulate() { AccumulateValue(count, Value, AvgSum); }

void TORVExprNodeAggregated::AccumulateInto(TORVAggregateState& State) {
  // The seen-value set belongs to the node, so one node cannot serve several external states.
  if (distinct) throw std::logic_error("A DISTINCT aggregate keeps the values it has seen in its own node");
  AccumulateValue(State.count, State.Value, State.AvgSum);
}

// NULL parts are reset rather than assigned, so Value keeps its type and AvgSum its cleared form.
void TORVExprNodeAggregated::LoadState(const TORVAggregateState& State) {
  count = State.count;
  if (State.Value.IsNull())
    Value.SetNull(Value.DataType());
  else
    Value.Assign(State.Value, true);
  if (State.AvgSum.IsNull())
    AvgSum.Clear(bftUnknown);
  else
    AvgSum.Assign(State.AvgSum, true);
}

// Count, Sum and Avg are the node's own fields or a caller's state. COUNT(*) counts every row,
// NULLs included, without reading the operand.
void TORVExprNodeAggregated::AccumulateValue(int32_t& Count, TORVVariant& Sum, TORVVariant& Avg) {
  if (Operator == doCOUNTALL) {
    ++Count;
    return;
  }
  const TORVVariant& v = Operand(0).GetDataValue();
  switch (Operator) {
    case doSUM:
      if (v.IsNull()) return;
      if (!v.IsNumericDataType()) throw EORVException(30132, "Not numeric argument in numeric operator '%s'", {"SUM"});
      if (distinct && !FirstOccurrence(v)) return;
      AddToSum(Sum, v);
      return;
    case doAVG:
      if (v.IsNull()) return;
      if (!v.IsNumericDataType()) throw EORVException(30133, "Not numeric argument in numeric operator '%s'", {"AVG"});
      if (distinct && !FirstOccurrence(v)) return;
      // The first value is cast to double, so the total accumulates in floating point. Example: 1
      // then 2 gives 3.0 with Count 2.
      if (Avg.IsNull()) {
        Avg.Assign(v, true);
        Avg.Cast(bftDouble);
      } else {
        Avg.Add(v);
      }
      ++Count;
      return;
    case doMIN:
      // Texts compare without regard to case.
      if (Sum.IsNull() || (!v.IsNull() && v.Compare(Sum, true, true, false) == cmprLower)) Sum.Assign(v, true);
      return;
    case doMAX:
      if (Sum.IsNull() || (!v.IsNull() && v.Compare(Sum, true, true, false) == cmprGreater)) Sum.Assign(v, true);
      return;
    case doCOUNT:
      if (v.IsNull()) return;
      if (distinct && !FirstOccurrence(v)) return;
      ++Count;
      return;
    default: throw EORVException(30134, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  }
}

// AVG divides a copy of the total by count on each call. Example: total 7.0 and count 2 give 3.5.
// With no rows the result is a NULL double.
TORVVariant& TORVExprNodeAggregated::GetDataValue() {
  switch (Operator) {
    case doAVG:
      // The sum stays as it is, so the value can be read again.
      if (count == 0 || AvgSum.IsNull()) {
        SetNullResult(Value, bftDouble);
      } else {
        Value.Assign(AvgSum, true);
        TORVVariant divisor(bftDouble);
        divisor.SetDataAsDouble(static_cast<double>(count));
        Value.Division(divisor);
      }
      break;
    case doCOUNT:
    case doCOUNTALL: SetInt32Result(Value, count); break;
    default: break;  // SUM, MIN and MAX are accumulated in Value
  }
  return Value;
}

TORVAdvancedFieldType TORVExprNodeAggregated::GetDataType() {
  if (Operator == doCOUNTALL) return aftInteger;
  if (ChildCount() == 0 || !Child(0)) return aftUnknown;  // the argument is missing
  switch (Operator) {
    // Integer arguments report aftLargeint to match their 64-bit sum; floating and currency types
    // keep their own type.
    case doSUM: {
      const TORVAdvancedFieldType t = Operand(0).GetDataType();
      return t == aftSingle || t == aftDouble || t == aftExtended || t == aftCurrency ? t : aftLargeint;
    }
    case doAVG: return aftDouble;
    case doCOUNT: return aftInteger;
    case doMIN:
    case doMAX: return Operand(0).GetDataType();
    default: return aftUnknown;
  }
}

int32_t TORVExprNodeAggregated::GetDataSize() {
  if ((Operator == doMIN || Operator == doMAX) && ChildCount() > 0) return Operand(0).GetDataSize();
  return TORVExprNode::GetDataSize();
}

// Only a grouping operator can evaluate an aggregate; the base check always runs with
// ForHavingClause false.
bool TORVExprNodeAggregated::CanBeAssigned(IORVAO* AO, IORVAO* Sources, IORVAO* ParentQueryAO,
                                           TORVCursor* ParentCursor, bool /*ForHavingClause*/) {
  if (!AO || !AO->IsAOGroupBy()) return false;
  return TORVExprNode::CanBeAssigned(AO, Sources, ParentQueryAO, ParentCursor, false);
}

}  // namespace orv
