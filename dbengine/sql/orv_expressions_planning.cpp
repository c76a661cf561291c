// Scan planning and filter push-down: the parts of a condition that are better used elsewhere
// than record by record. Comparisons of a column with a constant and IS [NOT] NULL become
// index scan conditions of the storage core's record search (taken out of the expression while
// the scan runs and given back afterwards); conjuncts that one relational operator can
// evaluate alone move into its filter; equalities of columns of two operators become the
// column pairs of a merge join.
//
// An index condition stands for its node only where the index finds exactly the rows the
// comparison accepts. Where it would not (a constant the column cannot hold as it is, a
// three-valued comparison whose range reaches the NULL keys, a column inside UPPER or LOWER
// looked for in a case-insensitive index), either no index serves the node or the node stays
// in the expression and is tested on every record of the range. Asking whether an index
// serves a node changes nothing the node evaluates.
#include <cmath>
#include <memory>
#include <typeinfo>
#include <utility>

#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_expressions_functions.h"
#include "dbengine/sql/orv_relational_algebra.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"

namespace orv {

namespace {

// The first-column rules every node kind shares: the index has the column, it names Field, and
// a temporary index serves only the session that made it.
bool IndexColumnServes(const TORVIndexDef* IndexDef, int32_t IndexColumnNo, const TORVExprNodeField& Field,
                       int32_t SessionID) {
  if (!IndexDef || IndexColumnNo < 0 || IndexColumnNo >= IndexDef->ColumnCount()) return false;
  if (!SameName(IndexDef->Columns(IndexColumnNo).FieldName, Field.FFieldName)) return false;
  if (IndexColumnNo == 0 && IndexDef->Temporary && IndexDef->SessionID != SessionID) return false;
  // The key buffer is laid out as the field's cursor lays out its records.
  return Field.LCursor != nullptr && Field.FFieldNo >= 0;
}

// Whether Value, written into the column's key field, is still the value the comparison
// compares with. A value of another kind, a fraction for an integer column, a date-time for a
// date column or a text longer than the column would be converted or cut on the way in, and
// the index would then find other rows than the comparison accepts. A NULL constant makes a
// three-valued comparison unknown for every row, while the index would find the NULL keys.
bool KeyValueFits(const TORVVariant& Value, const TORVExprNodeField& Field, bool ThreeValued) {
  if (Value.IsNull()) return !ThreeValued;
  const TORVBaseFieldType ft = Field.FBaseFieldType;
  const TORVBaseFieldType vt = Value.DataType();
  const bool same_kind = (IsNumericFieldType(ft) && IsNumericFieldType(vt)) ||
                         (IsStringFieldType(ft) && IsStringFieldType(vt)) ||
                         (IsDateTimeFieldType(ft) && IsDateTimeFieldType(vt)) || ft == vt;
  if (!same_kind) return false;
  if (IsStringFieldType(ft)) {
    // The field's memory size holds the terminator; counted in characters, so that an 8-bit
    // text is measured against a wide column by what the column can hold, and up to the text's
    // terminator: a value read from a wider column is as wide as that column, and a text that
    // fits goes into the key with its characters alone.
    const int32_t capacity = Field.FFieldSize / (IsWideStringFieldType(ft) ? 2 : 1) - 1;
    if (Value.TextDataSize() / (Value.IsWideStringDataType() ? 2 : 1) - 1 > capacity) return false;
  }
  // An integer of any width fits an integer column when the column's type holds it.
  if (IsIntegerFieldType(ft) && IsIntegerFieldType(vt)) {
    if (ft == vt) return true;
    const int64_t v = Value.GetDataAsSignedInt64();
    switch (ft) {
      case bftSignedInt8: return std::in_range<int8_t>(v);
      case bftSignedInt16: return std::in_range<int16_t>(v);
      case bftSignedInt32: return std::in_range<int32_t>(v);
      case bftUnsignedInt8: return std::in_range<uint8_t>(v);
      case bftUnsignedInt16: return std::in_range<uint16_t>(v);
      case bftUnsignedInt32: return std::in_range<uint32_t>(v);
      default: return true;
    }
  }
  if (IsIntegerFieldType(ft) && IsFloatFieldType(vt)) {
    const double d = Value.GetDataAsDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= 9.0e18) return false;
  }
  try {
    TORVVariant converted;
    converted.Assign(Value, true);
    converted.Cast(ft);
    return converted.Compare(Value, false, false, false) == cmprEqual;
  } catch (const EORVException&) {
    return false;
  }
}

// The scan condition an operator gives on an index whose first column is ascending or
// descending; scNone for an operator no index serves.
TORVSearchCondition ConditionOf(TORVDataOperator Operator, bool Descending) {
  switch (Operator) {
    case doEQ: return scEqual;
    case doGT: return Descending ? scLower : scGreater;
    case doLT: return Descending ? scGreater : scLower;
    case doGE: return Descending ? scLowerEqual : scGreaterEqual;
    case doLE: return Descending ? scGreaterEqual : scLowerEqual;
    default: return scNone;
  }
}

// NULL is the least key, so it sorts first in an ascending and last in a descending index: a
// range that is open towards it holds the NULL keys.
bool ReachesNullKeys(TORVSearchCondition Condition, bool Descending) {
  if (Descending) return Condition == scGreater || Condition == scGreaterEqual;
  return Condition == scLower || Condition == scLowerEqual;
}

// Whether the column's rows may read NULL where the index holds them under another key: a date or
// time out of the calendar, which a read of a table of the file sets NULL, stays in the table's
// indexes as stored (below or above every date, or beside a day for a time beyond a day, which no
// build wrote). A range of such an index may then hold rows the node does not accept (the node
// stays and decides on each), and leave out rows that read NULL where NULL is accepted: no index
// serves IS NULL, nor a range towards the NULL keys of an index that may keep such a value away
// from them (TORVCursor::IndexMayKeepHiddenAwayFromNull).
bool ReadsHideKeys(const TORVExprNodeField& Field) {
  return IsDateTimeFieldType(Field.FBaseFieldType) && Field.LCursor && Field.LCursor->ReadsHideValuesOutOfCalendar();
}

// Whether a range of the index led by Field may hold rows whose value there reads NULL under
// another key: an index that keeps no value out of the calendar in that column (its ends tell,
// TORVCursor::IndexMayHoldValuesOutOfCalendar) keys every row by the value a read gives, and its
// range holds exactly the rows the node accepts.
bool RangeMayHoldHiddenKeys(const TORVExprNodeField& Field, const TORVIndexDef& IndexDef) {
  return ReadsHideKeys(Field) && Field.LCursor->IndexMayHoldValuesOutOfCalendar(IndexDef);
}

// Hands a condition made here to the array itself rather than a copy of it (a copy would
// allocate and copy its key buffer once more for every search).
void AddPlannedScanCondition(TORVScanSearchConditionArray& ScanConditions,
                             std::unique_ptr<TORVScanSearchCondition> Condition) {
  if (!Condition->Expression && Condition->IndexID == -1)
    throw EORVException(10388, "Invalid scan condition - indexID = %d, count = %d",
                        {Condition->IndexID, ScanConditions.Count()});
  ScanConditions.Items.push_back(std::move(Condition));
}

// A new condition on IndexDef for Field, its key buffer from Field's cursor.
void InitScanCondition(TORVScanSearchCondition& Condition, const TORVExprNodeField& Field,
                       const TORVIndexDef* IndexDef) {
  Condition.KeyRecordBuffer = Field.LCursor->AllocateRecordBuffer();
  Condition.KeyRecordBufferSize = Field.LCursor->FRecordBufferSize;
  Condition.KeyFieldCount = 0;
  Condition.IndexID = IndexDef->ObjectID;
  Condition.Expression = nullptr;
  Condition.CreatedFromExpression = true;
}

}  // namespace

// ---- The base operation -------------------------------------------------------------------------

void TORVExprNode::FillScanCondition(TORVVariant& Value, TORVCursor* Cursor, int32_t, int32_t FieldNo,
                                     const TORVIndexDef*, TORVExpression* Expression,
                                     TORVScanSearchCondition& ScanCondition) {
  Cursor->SetFieldValue(Value, FieldNo, true, ScanCondition.KeyRecordBuffer);
  ++ScanCondition.KeyFieldCount;
  if (!Expression) return;
  ScanCondition.ParentExpressions.push_back(Expression);
  ScanCondition.ParentExpressionNodes.push_back(this);
}

// ---- Comparisons --------------------------------------------------------------------------------

bool TORVExprNodeComparison::CanUseIndex(int32_t IndexColumnNo, TORVSearchCondition ConditionSearchOperator,
                                         const TORVIndexDef* IndexDef, int32_t SessionID) {
  if (FQuantifier != qUNDEFINED) return false;
  TORVExprNodeField* field = nullptr;
  TORVExprNode* constant = nullptr;
  TORVDataOperator field_case = doUNDEFINED;
  GetFieldAndConstNodes(field, constant, &field_case);
  if (!field || !constant) return false;
  if (!IndexColumnServes(IndexDef, IndexColumnNo, *field, SessionID)) return false;
  if (IsBLOBFieldType(field->FBaseFieldType)) return false;
  const bool text = IsStringFieldType(field->FBaseFieldType);
  if (field_case != doUNDEFINED) {
    // UPPER(x) = 'AB' finds its rows among those where x equals 'AB' ignoring case, which a
    // case-insensitive index holds together, as long as the case mapping moves no text of the
    // column out of its place in that index's order.
    if (!text || !IndexDef->Columns(IndexColumnNo).CaseInsensitive ||
        !CaseMappingKeepsCaseInsensitiveOrder(IsWideStringFieldType(field->FBaseFieldType), field_case == doUPPER))
      return false;
  } else if (text && IndexDef->Columns(IndexColumnNo).CaseInsensitive != FCaseInsensitive) {
    return false;
  }
  if (FPartialKey) return false;
  if (Operator != doEQ && Operator != doGT && Operator != doLT && Operator != doGE && Operator != doLE) return false;
  if (IndexColumnNo > 0 && (ConditionSearchOperator != scEqual || Operator != doEQ)) return false;
  if (!F3ValueLogic && ReadsHideKeys(*field) && field->LCursor->IndexMayKeepHiddenAwayFromNull(*IndexDef)) {
    // Two-valued, the node accepts a NULL, which a range that reaches the NULL keys reaches only
    // where the index keeps every row that reads NULL beside them (the column leads the index).
    const bool field_second = CanUseNodeAsField(Child(1)) && GetFieldNode(Child(1)) == field;
    const bool descending = IndexDef->Columns(IndexColumnNo).Descending;
    if (ReachesNullKeys(ConditionOf(field_second ? ReverseComparisonOperator(Operator) : Operator, descending),
                        descending))
      return false;
  }
  try {
    return KeyValueFits(constant->GetDataValue(), *field, F3ValueLogic);
  } catch (const EORVException&) {
    return false;  // an outer-query column not readable yet: no index this time
  }
}

void TORVExprNodeComparison::AddAsIndexScanCondition(TORVScanSearchConditionArray& ScanConditions,
                                                     const TORVIndexDef* IndexDef, TORVExpression* Expression) {
  TORVExprNodeField* field = nullptr;
  TORVExprNode* constant = nullptr;
  TORVDataOperator field_case = doUNDEFINED;
  GetFieldAndConstNodes(field, constant, &field_case);
  if (!field || !constant) throw EORVException(20055, "Pointer is nil");
  if (!field->LCursor) throw EORVException(20054, "Pointer is nil");
  if (!IndexDef || IndexDef->ColumnCount() == 0) throw EORVException(20057, "Invalid index for search");
  // 5 < X is X > 5: the operator is read from the column's side.
  const bool field_second = CanUseNodeAsField(Child(1)) && GetFieldNode(Child(1)) == field;
  TORVDataOperator op = field_second ? ReverseComparisonOperator(Operator) : Operator;
  // UPPER(x) > '2' holds for x = '²', which equals '2' ignoring case: the range of a column
  // inside UPPER or LOWER takes in its bound.
  if (field_case != doUNDEFINED && op == doGT) op = doGE;
  if (field_case != doUNDEFINED && op == doLT) op = doLE;
  const bool descending = IndexDef->Columns(0).Descending;
  auto condition = std::make_unique<TORVScanSearchCondition>(false);
  condition->Condition = ConditionOf(op, descending);
  InitScanCondition(*condition, *field, IndexDef);
  condition->PartialCompare = FPartialKey;
  // A three-valued comparison is unknown for a NULL column, which a range reaching the NULL
  // keys holds: the node stays in its expression and removes them. The index holds more
  // rows than a column inside UPPER or LOWER accepts (those that equal the constant only
  // ignoring case, or beyond case): that node stays and decides on every row of the range.
  TORVExpression* owner = field_case != doUNDEFINED ||
                                   (F3ValueLogic && ReachesNullKeys(condition->Condition, descending)) ||
                                   RangeMayHoldHiddenKeys(*field, *IndexDef)
                               ? nullptr
                               : Expression;
  // Writing into the key converts the value in place: the constant itself stays as it is.
  TORVVariant key;
  key.Assign(constant->GetDataValue(), true);
  FillScanCondition(key, field->LCursor, 0, field->FFieldNo, IndexDef, owner, *condition);
  AddPlannedScanCondition(ScanConditions, std::move(condition));
}

void TORVExprNodeComparison::ExtendIndexScanCondition(TORVScanSearchCondition& ScanCondition,
                                                      const TORVIndexDef* IndexDef, TORVExpression* Expression) {
  TORVExprNodeField* field = nullptr;
  TORVExprNode* constant = nullptr;
  TORVDataOperator field_case = doUNDEFINED;
  GetFieldAndConstNodes(field, constant, &field_case);
  if (!field || !constant || !field->LCursor) return;
  TORVVariant key;
  key.Assign(constant->GetDataValue(), true);
  // A column inside UPPER or LOWER: the key finds more rows than the node accepts, which stays.
  FillScanCondition(key, field->LCursor, ScanCondition.KeyFieldCount, field->FFieldNo, IndexDef,
                    field_case == doUNDEFINED && !ReadsHideKeys(*field) ? Expression : nullptr, ScanCondition);
}

bool TORVExprNodeComparison::RefreshIndexScanKey(TORVScanSearchCondition& Condition, const TORVIndexDef* IndexDef,
                                                 int32_t SessionID) {
  if (!IndexDef || IndexDef->ColumnCount() != 1 || !CanUseIndex(0, scNone, IndexDef, SessionID)) return false;
  TORVExprNodeField* field = nullptr;
  TORVExprNode* constant = nullptr;
  GetFieldAndConstNodes(field, constant);
  if (!field || !constant || !field->LCursor) return false;
  // A text key would keep the bytes of a longer earlier value behind the new one's end.
  if (IsStringFieldType(field->FBaseFieldType)) return false;
  const bool field_second = CanUseNodeAsField(Child(1)) && GetFieldNode(Child(1)) == field;
  const TORVDataOperator op = field_second ? ReverseComparisonOperator(Operator) : Operator;
  const bool descending = IndexDef->Columns(0).Descending;
  const TORVSearchCondition condition = ConditionOf(op, descending);
  if (condition != Condition.Condition || FPartialKey != Condition.PartialCompare ||
      (F3ValueLogic && ReachesNullKeys(condition, descending)) || ReadsHideKeys(*field))
    return false;
  if (!Condition.KeyRecordBuffer || Condition.KeyRecordBufferSize != field->LCursor->FRecordBufferSize ||
      Condition.KeyFieldCount != 1 || Condition.IndexID != IndexDef->ObjectID)
    return false;
  TORVVariant key;
  key.Assign(constant->GetDataValue(), true);
  field->LCursor->SetFieldValue(key, field->FFieldNo, true, Condition.KeyRecordBuffer);
  return true;
}

bool TORVExpression::RefreshIndexScanCondition(TORVScanSearchCondition& Condition, const TORVIndexDef* IndexDef,
                                               int32_t SessionID) {
  if (!FRootExprNode || Condition.ParentExpressions.size() != 1 || Condition.ParentExpressionNodes.size() != 1 ||
      Condition.ParentExpressions[0] != this)
    return false;
  // Found by address among the nodes a condition can be made from, never read through the
  // pointer kept: a node of that address elsewhere is no longer the one the condition names.
  const TORVExpressionNode* wanted = Condition.ParentExpressionNodes[0];
  TORVExprNode* node = FRootExprNode.get() == wanted ? FRootExprNode.get() : nullptr;
  if (!node && IsAndNode(FRootExprNode.get()))
    for (const auto& child : FRootExprNode->Children)
      if (child.get() == wanted) node = child.get();
  if (!node || typeid(*node) != typeid(TORVExprNodeComparison)) return false;
  return static_cast<TORVExprNodeComparison*>(node)->RefreshIndexScanKey(Condition, IndexDef, SessionID);
}

bool TORVExprNodeComparison::IsJoinCondition(IORVAO* AO1, IORVAO* AO2) {
  if (Operator != doEQ || FQuantifier != qUNDEFINED || ChildCount() != 2) return false;
  auto* first = dynamic_cast<TORVExprNodeField*>(Child(0));
  auto* second = dynamic_cast<TORVExprNodeField*>(Child(1));
  if (!first || !second || first->FGetFromParent || second->FGetFromParent) return false;
  // Where each operand is found: 1 in AO1, 2 in AO2, 0 nowhere.
  const auto side = [&](TORVExprNodeField& f, int32_t AmbiguousCode) {
    // Only a side whose table answers to the qualifier by its alias (or by its own name, having
    // no alias) takes the reference: FROM t JOIN t b makes t.id the unaliased table's. The bare
    // name of an aliased table may also mean the enclosing query's table of that name, which
    // is not known here: such an equality is no join condition and stays a filter part.
    int32_t where = 0;
    int32_t found = 0;
    for (int32_t i = 0; i < 2; ++i) {
      IORVAO* ao = i == 0 ? AO1 : AO2;
      if (!ao) continue;
      if (!f.FTableName.empty() && ao->FieldExistsExactly(f.FFieldName, f.FTableName) == 0) continue;
      TORVIntegerArray numbers(0, 100, 10);
      const int32_t n = ao->FieldExists(f.FFieldName, f.FTableName, true, &numbers, false, false);
      if (n > 0) where = i + 1;
      // An unqualified name is counted in every item of the side that has it: elsewhere it binds
      // to the first of them, but as a join column it would pick one of several, whichever join
      // kind (inner, outer, a comma) joins them.
      found += f.FTableName.empty() && n > 0 ? ao->ColumnsNamedInEveryItem(f.FFieldName) : n;
    }
    if (found > 1) throw EORVException(AmbiguousCode, "Ambiguous field reference to '%s'", {f.FFieldName});
    return found == 1 ? where : 0;
  };
  const int32_t a = side(*first, 10404);
  const int32_t b = side(*second, 10405);
  return a != 0 && b != 0 && a != b;
}

// ---- IS NULL and IS NOT NULL --------------------------------------------------------------------

namespace {

// The column an IS [NOT] NULL tests (inside UPPER or LOWER when wrapped), nil for another node.
TORVExprNodeField* NullTestField(TORVExprNode& Node) {
  if ((Node.Operator != doISNULL && Node.Operator != doISNOTNULL) || !CanUseNodeAsField(Node.Child(0)))
    return nullptr;
  return TORVExprNodeComparison::GetFieldNode(Node.Child(0));
}

}  // namespace

bool TORVExprNodeBoolean::CanUseIndex(int32_t IndexColumnNo, TORVSearchCondition ConditionSearchOperator,
                                      const TORVIndexDef* IndexDef, int32_t SessionID) {
  TORVExprNodeField* field = NullTestField(*this);
  if (!field || !IndexColumnServes(IndexDef, IndexColumnNo, *field, SessionID)) return false;
  // The rows that read NULL in place of a value out of the calendar are not among the NULL keys.
  if (Operator == doISNULL && ReadsHideKeys(*field)) return false;
  return IndexColumnNo == 0 || (ConditionSearchOperator == scEqual && Operator == doISNULL);
}

void TORVExprNodeBoolean::AddAsIndexScanCondition(TORVScanSearchConditionArray& ScanConditions,
                                                  const TORVIndexDef* IndexDef, TORVExpression* Expression) {
  TORVExprNodeField* field = NullTestField(*this);
  if (!field || !field->LCursor) throw EORVException(20254, "Pointer is nil");
  if (!IndexDef || IndexDef->ColumnCount() == 0) throw EORVException(20255, "Invalid index for search");
  auto condition = std::make_unique<TORVScanSearchCondition>(false);
  // NULL is the least key: IS NOT NULL is everything above it.
  condition->Condition = Operator == doISNULL ? scEqual : (IndexDef->Columns(0).Descending ? scLower : scGreater);
  InitScanCondition(*condition, *field, IndexDef);
  TORVVariant null_value;
  // IS NOT NULL: the keys above NULL hold the rows that read NULL in place of a value out of the
  // calendar too, where the index keeps such a value, which the node leaves out.
  FillScanCondition(null_value, field->LCursor, 0, field->FFieldNo, IndexDef,
                    RangeMayHoldHiddenKeys(*field, *IndexDef) ? nullptr : Expression, *condition);
  AddPlannedScanCondition(ScanConditions, std::move(condition));
}

void TORVExprNodeBoolean::ExtendIndexScanCondition(TORVScanSearchCondition& ScanCondition,
                                                   const TORVIndexDef* IndexDef, TORVExpression* Expression) {
  TORVExprNodeField* field = NullTestField(*this);
  if (!field || !field->LCursor || Operator != doISNULL) return;
  TORVVariant null_value;
  FillScanCondition(null_value, field->LCursor, ScanCondition.KeyFieldCount, field->FFieldNo, IndexDef, Expression,
                    ScanCondition);
}

// ---- The expression's moves ---------------------------------------------------------------------

void TORVExpression::ApplyFilterParts(TORVAO* AO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor, bool AllowRecurse,
                                      bool ForHavingClause, IORVAO* Sources) {
  if (!AO) return;
  // The parts are tried at each table of the FROM alone, before the joins above them: whether a
  // name is the query's own or an outer query's is decided by the whole FROM, never by the one
  // table (a column of a table joined later is not the outer row's column of that name).
  if (!Sources) Sources = AO;
  // Below an outer join a condition would remove rows before the join pads them with NULLs.
  // Inside a derived table the names of this condition mean other columns, or none.
  if (AllowRecurse && !AO->IsOuterJoin() && !AO->IsDerivedTable()) {
    if (AO->LeftAO())
      ApplyFilterParts(AO->LeftAO(), ParentQueryAO, ParentCursor, AllowRecurse, ForHavingClause, Sources);
    if (AO->RightAO())
      ApplyFilterParts(AO->RightAO(), ParentQueryAO, ParentCursor, AllowRecurse, ForHavingClause, Sources);
  }
  if (!FRootExprNode) return;
  const auto assignable = [&](TORVExprNode* Node) {
    return Node && Node->CanBeAssigned(AO, Sources, ParentQueryAO, ParentCursor, ForHavingClause) &&
           AO->TakesOuterCondition(Node);
  };
  TORVExprNodePtr taken;
  if (IsAndNode(FRootExprNode.get())) {
    std::vector<TORVExprNodePtr>& children = FRootExprNode->Children;
    for (size_t i = 0; i < children.size();) {
      if (!assignable(children[i].get())) {
        ++i;
        continue;
      }
      TORVExprNodePtr child = std::move(children[i]);
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      if (!taken)
        taken = std::move(child);
      else if (IsAndNode(taken.get()))
        taken->AddChild(std::move(child));
      else
        taken = std::make_unique<TORVExprNodeBoolean>(doAND, std::move(taken), std::move(child), true, false);
    }
    if (children.empty()) FRootExprNode.reset();
  } else if (assignable(FRootExprNode.get())) {
    taken = std::move(FRootExprNode);
  }
  if (!taken) return;
  if (AO->IsDerivedTable() && AO->IsAOTable()) NameDerivedTableColumns(*AO, taken.get());
  AO->SetFilter(std::make_unique<TORVExpression>(std::move(taken)));
}

void TORVExpression::NameDerivedTableColumns(TORVAO& AO, TORVExprNode* Node) {
  if (!Node) return;
  if (auto* field = dynamic_cast<TORVExprNodeField*>(Node); field && !field->FGetFromParent) {
    // The table's record filter finds the column by its name in the table.
    const std::string column = AO.DerivedTableColumn(field->FFieldName, field->FTableName);
    if (!column.empty()) {
      field->FFieldName = column;
      field->FTableName.clear();
      field->FFieldNameInAO.clear();
    }
  }
  for (TORVExprNodePtr& child : Node->Children) NameDerivedTableColumns(AO, child.get());
}

int32_t TORVExpression::ExtractJoinConditions(TORVAO* AO1, TORVAO* AO2, TORVFields& FieldList1,
                                              TORVFields& FieldList2) {
  if (!FRootExprNode) return 0;
  const auto append_pair = [&](TORVExprNode& Comparison) {
    TORVSelectListItem item1, item2;
    static_cast<TORVExprNodeField*>(Comparison.Child(0))->FillItem(item1);
    static_cast<TORVExprNodeField*>(Comparison.Child(1))->FillItem(item2);
    FieldList1.Append(item1);
    FieldList2.Append(item2);
  };
  int32_t pairs = 0;
  if (IsAndNode(FRootExprNode.get())) {
    std::vector<TORVExprNodePtr>& children = FRootExprNode->Children;
    for (size_t i = 0; i < children.size();) {
      if (!children[i] || !children[i]->IsJoinCondition(AO1, AO2)) {
        ++i;
        continue;
      }
      append_pair(*children[i]);
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      ++pairs;
    }
    if (children.empty()) FRootExprNode.reset();
  } else if (FRootExprNode->Operator == doEQ && FRootExprNode->IsJoinCondition(AO1, AO2)) {
    append_pair(*FRootExprNode);
    FRootExprNode.reset();
    pairs = 1;
  }
  return pairs;
}

}  // namespace orv
