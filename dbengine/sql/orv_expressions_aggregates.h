#pragma once
// The set functions SUM, AVG, MIN, MAX, COUNT and COUNT(*). The grouping operator drives a
// node through Init, Accumulate per record of a group (or SetCountAll) and then reads its
// value, once or more often, before the next group.
#include <cstdint>
#include <memory>
#include <set>

#include "dbengine/sql/orv_expressions_nodes.h"

namespace orv {

// The running state of one aggregate for one group. A grouping operator that accumulates every
// group in one pass over its input keeps one per group and aggregate, and loads a group's state
// into the node before its value is read.
struct TORVAggregateState {
  int32_t count = 0;
  TORVVariant Value{bftUnknown};   // the running SUM, MIN or MAX
  TORVVariant AvgSum{bftUnknown};  // the running sum of AVG
};

class TORVExprNodeAggregated : public TORVExprNode {
 public:
  // COUNT(*): no child.
  explicit TORVExprNodeAggregated(TORVDataOperator Op);
  // SUM, AVG, MIN, MAX, COUNT over Node, with or without DISTINCT.
  TORVExprNodeAggregated(TORVDataOperator Op, bool distinct, TORVExprNodePtr Node);
  ~TORVExprNodeAggregated() override;

  TORVVariant& GetDataValue() override;
  TORVExprNodePtr CopyParse() const override;
  bool IsAggregated() override { return true; }
  bool IsAggregatedCountAll() override { return Operator == doCOUNTALL; }
  void Init() override;
  void Accumulate() override;
  void SetCountAll(int32_t RecordCount) override { count = RecordCount; }
  // Accumulate for the current record into State instead of the node's own state; not for a
  // DISTINCT aggregate, whose values seen are the node's own.
  void AccumulateInto(TORVAggregateState& State);
  // The node's state becomes State's (as Init followed by the Accumulate calls State saw).
  void LoadState(const TORVAggregateState& State);
  TORVAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  // Only a grouping operator evaluates aggregates.
  bool CanBeAssigned(IORVAO* AO, IORVAO* Sources, IORVAO* ParentQueryAO, TORVCursor* ParentCursor,
                     bool ForHavingClause) override;
  bool CanBeUsedInGroupBy(const std::string&) override { return true; }

  int32_t count = 0;  // values counted (AVG, COUNT) or records (COUNT(*))
  bool distinct = false;
  TORVVariant AvgSum{bftUnknown};  // the running sum of AVG, kept apart from the result

 private:
  // False for a value this group has seen before (DISTINCT): it is then not accumulated.
  bool FirstOccurrence(const TORVVariant& v);
  static void AddToSum(TORVVariant& Sum, const TORVVariant& v);
  void AccumulateValue(int32_t& Count, TORVVariant& Sum, TORVVariant& Avg);

  struct ValueOrder {
    bool operator()(const std::unique_ptr<TORVVariant>& a, const std::unique_ptr<TORVVariant>& b) const;
  };
  // The distinct values of the current group, ordered the way the engine orders keys.
  std::set<std::unique_ptr<TORVVariant>, ValueOrder> FDistinctValues;
};

}  // namespace orv
