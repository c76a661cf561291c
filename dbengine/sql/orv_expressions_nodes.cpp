#include "dbengine/sql/orv_expressions_nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "dbengine/sql/orv_expressions_functions.h"
#include "dbengine/sql/orv_expressions_results.h"
#include "dbengine/sql/orv_sql_lexer.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_memory.h"
#include "dbengine/storage/orv_str_utils.h"
#include "dbengine/storage/orv_variant_buffer.h"
#include "platform/base/cp1252.h"

namespace orv {

namespace {

// Column references and constants are classes nothing derives from, and each says so in its
// node kind: reading it answers what a dynamic cast would, without walking the class hierarchy or
// comparing type names (scan planning and every run of a kept plan ask this of every comparison).
TORVExprNodeField* ExprNodeAsColumnRef(TORVExprNode* Node) {
  return Node && Node->NodeKind() == TORVExprNode::Kind::ColumnRef ? static_cast<TORVExprNodeField*>(Node) : nullptr;
}

bool ExprNodeIsConstantValue(const TORVExprNode* Node) {
  return Node && Node->NodeKind() == TORVExprNode::Kind::Constant;
}

}  // namespace

// ---- TORVExprNode ---------------------------------------------------------------------------

TORVExprNode::TORVExprNode(bool CaseInsensitive, bool PartialKey)
    : FCaseInsensitive(CaseInsensitive), FPartialKey(PartialKey) {}

TORVExprNode::TORVExprNode(TORVDataOperator Op, bool CaseInsensitive, bool PartialKey)
    : Operator(Op), FCaseInsensitive(CaseInsensitive), FPartialKey(PartialKey) {}

TORVExprNode::TORVExprNode(TORVDataOperator Op, TORVExprNodePtr Node, bool CaseInsensitive, bool PartialKey)
    : TORVExprNode(Op, CaseInsensitive, PartialKey) {
  AddChild(std::move(Node));
}

TORVExprNode::TORVExprNode(TORVDataOperator Op, TORVExprNodePtr Node1, TORVExprNodePtr Node2, bool CaseInsensitive,
                           bool PartialKey)
    : TORVExprNode(Op, CaseInsensitive, PartialKey) {
  AddChild(std::move(Node1));
  AddChild(std::move(Node2));
}

TORVExprNode::TORVExprNode(TORVDataOperator Op, TORVExprNodePtr Node1, TORVExprNodePtr Node2, TORVExprNodePtr Node3,
                           bool CaseInsensitive, bool PartialKey)
    : TORVExprNode(Op, CaseInsensitive, PartialKey) {
  AddChild(std::move(Node1));
  AddChild(std::move(Node2));
  AddChild(std::move(Node3));
}

TORVExprNode::~TORVExprNode() = default;

void TORVExprNode::MissingOperand(int32_t i) const {
  throw EORVException(30625, "Operand %d of operator '%s' is missing", {i + 1, GetOperatorName(Operator)});
}

void TORVExprNode::PatchWideStrings() {
  for (auto& c : Children)
    if (c) c->PatchWideStrings();
}

void TORVExprNode::ResetSubqueryFieldValues() {}
TORVVariant* TORVExprNode::GetSubqueryFieldValue(int32_t /*FieldNo*/) { return nullptr; }

bool TORVExprNode::IsAggregated() {
  return std::any_of(Children.begin(), Children.end(), [](const TORVExprNodePtr& c) { return c && c->IsAggregated(); });
}

bool TORVExprNode::IsAggregatedCountAll() { return false; }

void TORVExprNode::Init() {
  for (auto& c : Children)
    if (c) c->Init();
}

void TORVExprNode::Accumulate() {
  for (auto& c : Children)
    if (c) c->Accumulate();
}

void TORVExprNode::SetCountAll(int32_t /*RecordCount*/) {}

void TORVExprNode::AssignAO(IORVAO* AO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  ParameterChanged();
  for (auto& c : Children)
    if (c) c->AssignAO(AO, ParentQueryAO, ParentCursor);
}

void TORVExprNode::AssignCursor(TORVCursor* Cursor, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  ParameterChanged();
  for (auto& c : Children)
    if (c) c->AssignCursor(Cursor, ParentQueryAO, ParentCursor);
}

void TORVExprNode::AssignCursorBuffer(const void* Buffer, bool ApplyToParentQueryFields) {
  for (auto& c : Children)
    if (c) c->AssignCursorBuffer(Buffer, ApplyToParentQueryFields);
}

TORVAdvancedFieldType TORVExprNode::GetDataType() {
  TORVAdvancedFieldType result = aftUnknown;
  bool first = true;
  for (auto& c : Children) {
    if (!c) continue;
    const TORVAdvancedFieldType t = c->GetDataType();
    result = first ? t : GetCommonDataType(result, t, false);
    first = false;
  }
  if (result == aftUnknown) throw EORVException(30283, "Cannot determine expression type");
  return result;
}

int32_t TORVExprNode::GetDataSize() {
  if (!IsStringFieldType(AdvancedFieldTypeToBaseFieldType(GetDataType()))) return 0;
  if (Operator != doADD && Operator != doCONCAT && Operator != doCAST) return 0;
  // A text joined with a number or a date (S + I, COALESCE(NULL, 'x') + (D2 - D)) holds that
  // value's text too.
  int32_t size = 0;
  for (auto& c : Children) {
    if (!c) continue;
    const int32_t text = TextSizeOf(*c);
    size += text >= 0 ? text : c->GetDataSize();
  }
  return size;
}

int32_t TORVExprNode::GetPrecision() { return 0; }

bool TORVExprNode::CanBeAssigned(IORVAO* AO, IORVAO* Sources, IORVAO* ParentQueryAO, TORVCursor* ParentCursor,
                                 bool ForHavingClause) {
  for (auto& c : Children)
    if (c && !c->CanBeAssigned(AO, Sources, ParentQueryAO, ParentCursor, ForHavingClause)) return false;
  return true;
}

bool TORVExprNode::CanUseIndex(int32_t, TORVSearchCondition, const TORVIndexDef*, int32_t) { return false; }
void TORVExprNode::AddAsIndexScanCondition(TORVScanSearchConditionArray&, const TORVIndexDef*, TORVExpression*) {}
void TORVExprNode::ExtendIndexScanCondition(TORVScanSearchCondition&, const TORVIndexDef*, TORVExpression*) {}
bool TORVExprNode::IsJoinCondition(IORVAO*, IORVAO*) { return false; }

void TORVExprNode::ReplacePseudonyms(const std::vector<TORVSelectListItem>& SelectList,
                                     const std::vector<IORVAO*>& Sources, IORVAO* ParentQueryAO,
                                     TORVCursor* ParentCursor) {
  for (auto& c : Children)
    if (c) c->ReplacePseudonyms(SelectList, Sources, ParentQueryAO, ParentCursor);
}

bool TORVExprNode::CanBeUsedInGroupBy(const std::string& GroupByFields) {
  for (auto& c : Children)
    if (c && !c->CanBeUsedInGroupBy(GroupByFields)) return false;
  return true;
}

TORVExprNode* TORVExprNode::WrapChildInCast(TORVExprNode* Node, TORVAdvancedFieldType DataType) {
  for (auto& c : Children) {
    if (c.get() != Node) continue;
    c = std::make_unique<TORVExprNodeCast>(std::move(c), DataType, nullptr);
    return c.get();
  }
  return Node;
}

// ---- Constants ------------------------------------------------------------------------------

TORVAdvancedFieldType TORVExprNodeConst::GetDataType() { return BaseFieldTypeToAdvancedFieldType(Value.DataType()); }

int32_t TORVExprNodeConst::GetDataSize() {
  if (Value.IsNull() || !Value.IsStringDataType()) return 0;
  return Value.IsWideStringDataType() ? 2 * Value.StrLen() : Value.StrLen();
}

bool TORVExprNodeConst::IsLikePatternEqualToPartialComparePattern() const {
  if (Value.IsNull() || !Value.IsStringDataType() || Value.StrLen() < 2) return false;
  if (Value.IsWideStringDataType()) {
    const std::u16string s = Value.GetDataAsWideString();
    return s.find(u'%') == s.size() - 1;
  }
  const std::string s = Value.GetDataAsAnsiString();
  return s.find('%') == s.size() - 1;
}

void TORVExprNodeConst::TruncateForPartialCompare() {
  if (Value.IsNull() || !Value.IsStringDataType()) return;
  if (Value.IsWideStringDataType()) {
    std::u16string s = Value.GetDataAsWideString();
    if (!s.empty()) s.pop_back();
    Value.SetDataAsWideString(s);
  } else {
    std::string s = Value.GetDataAsAnsiString();
    if (!s.empty()) s.pop_back();
    Value.SetDataAsAnsiString(s);
  }
}

namespace {

// Whether a text equals its upper-case (or lower-case) form in the engine's case mapping.
bool HasCase(const TORVVariant& v, bool upper) {
  if (v.IsNull() || !v.IsStringDataType()) return false;
  if (v.IsWideStringDataType()) {
    const std::u16string s = v.GetDataAsWideString();
    return s == (upper ? WideUpperCase(s) : WideLowerCase(s));
  }
  const std::string s = v.GetDataAsAnsiString();
  return s == (upper ? AnsiUpperCase(s) : AnsiLowerCase(s));
}

}  // namespace

bool TORVExprNodeConst::IsUpperCase() const { return HasCase(Value, true); }
bool TORVExprNodeConst::IsLowerCase() const { return HasCase(Value, false); }

void TORVExprNodeConst::RefreshFromParameter() {
  // Also a value that steered the parse: equal to the parse's by then, it restores what an
  // evaluation may have converted in place.
  if (BoundParam) Value.Assign(*BoundParam, true);
}

namespace {

// RefreshParameterConstants below Node; whether a parameter's constant is among them, where the
// nodes above it learn their operands' types again. A nested query may read parameters of its
// own, which its query refreshes: the nodes above it learn again too.
bool RefreshParametersBelow(TORVExprNode* Node) {
  if (!Node) return false;
  bool parameter = Node->NodeKind() == TORVExprNode::Kind::Subquery;
  if (ExprNodeIsConstantValue(Node)) {
    auto* constant = static_cast<TORVExprNodeConst*>(Node);
    parameter = constant->BoundParam != nullptr;
    constant->RefreshFromParameter();
  }
  for (auto& child : Node->Children) parameter |= RefreshParametersBelow(child.get());
  if (parameter && !Node->Children.empty()) Node->ParameterChanged();
  return parameter;
}

}  // namespace

void RefreshParameterConstants(TORVExprNode* Node) { RefreshParametersBelow(Node); }

bool IsSelfContainedValueTree(TORVExprNode* Node) {
  if (!Node) return true;
  const std::type_info& type = typeid(*Node);
  if (type != typeid(TORVExprNodeConst) && type != typeid(TORVExprNodeArithmetic) &&
      type != typeid(TORVExprNodeStringFunction) && type != typeid(TORVExprNodeCast) &&
      type != typeid(TORVExprNodeDateFunction))
    return false;
  for (auto& child : Node->Children)
    if (!IsSelfContainedValueTree(child.get())) return false;
  return true;
}

// ---- The queries around a nested query ------------------------------------------------------

IORVAO* TORVOuterQueryScope::NextOutOf(IORVAO* ParentQueryAO) {
  auto* scope = dynamic_cast<TORVOuterQueryScope*>(ParentQueryAO);
  return scope ? scope->FNextOut : ParentQueryAO;
}

IORVAO* TORVOuterQueryScope::SourcesOf(IORVAO* ParentQueryAO) {
  auto* scope = dynamic_cast<TORVOuterQueryScope*>(ParentQueryAO);
  if (!scope) return ParentQueryAO;
  return scope->FNextOutSources ? scope->FNextOutSources : scope->FNextOut;
}

bool TORVOuterQueryScope::Enclosing(IORVAO* ParentQueryAO, int32_t Level, IORVAO*& AO, TORVCursor*& Cursor) {
  auto* scope = dynamic_cast<TORVOuterQueryScope*>(ParentQueryAO);
  for (int32_t level = 1; scope && level <= Level; ++level) {
    if (!scope->FEnclosingAO && !scope->FEnclosingCursor) return false;
    if (level == Level) {
      AO = scope->FEnclosingAO;
      Cursor = scope->FEnclosingCursor;
      return true;
    }
    scope = dynamic_cast<TORVOuterQueryScope*>(scope->FEnclosingAO);
  }
  return false;
}

IORVAO& TORVOuterQueryScope::NextOutOrRaise() const {
  if (!FNextOut) throw EORVException(30196, "Dataset and AO not assigned");
  return *FNextOut;
}

// ---- Field references -----------------------------------------------------------------------

TORVExprNodeField::TORVExprNodeField(TORVCursor* Cursor, const std::string& FieldName, const std::string& TableName)
    : TORVExprNode(true, false), FTableName(TableName), FFieldName(FieldName) {
  FNodeKind = Kind::ColumnRef;
  if (Cursor) AssignCursor(Cursor, nullptr, nullptr);
}

TORVVariant& TORVExprNodeField::GetDataValue() {
  if (!LRecordBuffer) {
    Value.SetNull(Value.DataType());
    if (!LAO || FFieldNo == -1) throw EORVException(30196, "Dataset and AO not assigned");
    LAO->GetFieldValue(Value, FFieldNo, true, true);
    return Value;
  }
  if (IsBLOBFieldType(FBaseFieldType)) {
    // The record holds where the value is stored, not the value: a memo reads as its whole
    // text, a BLOB as its bytes, whether the cursor shows the column or not.
    LCursor->GetBlobFieldValue(Value, FFieldNo, LRecordBuffer);
    return Value;
  }
  const auto* record = static_cast<const uint8_t*>(LRecordBuffer);
  if (CheckNullFlag(FFieldNo, record)) {
    SetNullResult(Value, FBaseFieldType);
    return Value;
  }
  // Linked, not copied: the value is valid as long as the buffer holds this record.
  Value.SetData(record + FFieldOffsetInBuffer, FFieldSize, FBaseFieldType, false);
  return Value;
}

bool TORVExprNodeField::FindFieldInCursor(TORVCursor* Cursor, int32_t& FieldNo) const {
  FieldNo = -1;
  if (!Cursor || !Cursor->FFieldDefs) return false;
  const auto by_name = [&](const std::string& name) {
    if (name.empty()) return -1;
    int32_t no = Cursor->FFieldDefs->GetDefNumberByName(name);
    if (no == -1 && Cursor->FVisibleFieldDefs) {
      const int32_t visible = Cursor->FVisibleFieldDefs->GetDefNumberByName(name);
      if (visible != -1) no = Cursor->FVisibleFieldDefs->GetDef(visible)->FieldNoReference;
    }
    return no;
  };
  FieldNo = by_name(FFieldName);
  if (FieldNo == -1) FieldNo = by_name(FFieldNameInAO);
  return FieldNo != -1;
}

bool TORVExprNodeField::TryAssignAO(IORVAO* AOToAssign) {
  if (!AOToAssign) return false;
  TORVIntegerArray numbers(0, 100, 10);
  AOToAssign->FieldExists(FFieldName, FTableName, !FScanOnlyVisibleFieldsInAO, &numbers, true,
                          FScanOnlyVisibleFieldsInAO);
  if (numbers.ItemCount < 1) return false;
  FFieldNo = numbers[0];
  FFieldNameInAO = AOToAssign->GetFieldNameByColumnNo(FFieldNo);
  FFieldOffsetInBuffer = 0;
  FFieldType = AOToAssign->GetFieldType(FFieldNo);
  FBaseFieldType = AdvancedFieldTypeToBaseFieldType(FFieldType);
  FFieldSize = AOToAssign->GetFieldSize(FFieldNo);
  FFieldPrecision = AOToAssign->GetFieldPrecision(FFieldNo);
  // A NULL the operator gives keeps the type the value held before: until a row gives it one,
  // it is a NULL of the column's type (a NULL text reads as the empty text in R + S from the
  // first row on, as one read from a record does).
  if (Value.IsNull()) SetNullResult(Value, FBaseFieldType);
  return true;
}

bool TORVExprNodeField::IsColumnOfOuterQuery(IORVAO* Query, TORVCursor* Cursor) const {
  if (Query) {
    TORVIntegerArray numbers(0, 100, 10);
    // The operators below the outer one keep the column (unhidden) when they are materialised,
    // so that the nested query can still read it then.
    Query->FieldExists(FFieldName, FTableName, true, &numbers, true, false);
    if (numbers.ItemCount == 1) return true;
  }
  // The outer record's cursor knows its columns by name only: a qualified name is looked up
  // there only when no outer operator can tell whose column it is (u.id of a table u of this
  // query is never the outer row's id).
  int32_t no = -1;
  return Cursor && (FTableName.empty() || !Query) && FindFieldInCursor(Cursor, no);
}

bool TORVExprNodeField::AnswersQualifier(IORVAO* Part, IORVAO* Whole, TORVCursor* Cursor, bool Exact) const {
  if (Whole == Part) Whole = nullptr;
  const auto answers = [&](IORVAO* Query) {
    return Query && (Exact ? Query->FieldExistsExactly(FFieldName, FTableName)
                           : Query->ColumnsNamed(FFieldName, FTableName)) > 0;
  };
  if (Part || Whole) return answers(Part) || answers(Whole);
  // A query known by its record alone (the row a statement changes) names its table, and its
  // columns by name only.
  int32_t no = -1;
  return Cursor && FindFieldInCursor(Cursor, no) &&
         (!Exact || AnsiUpperCase(Cursor->FTableName) == AnsiUpperCase(FTableName));
}

bool TORVExprNodeField::OuterLevel(IORVAO* ParentQueryAO, TORVCursor* ParentCursor, int32_t Level, IORVAO*& Part,
                                   IORVAO*& Whole, TORVCursor*& Cursor) {
  IORVAO* scope = ParentQueryAO;
  Cursor = ParentCursor;
  if (Level > 1 && !TORVOuterQueryScope::Enclosing(ParentQueryAO, Level - 1, scope, Cursor)) return false;
  Part = TORVOuterQueryScope::NextOutOf(scope);
  Whole = TORVOuterQueryScope::SourcesOf(scope);
  return Part || Cursor;
}

int32_t TORVExprNodeField::QualifiedLevel(IORVAO* AO, IORVAO* Sources, IORVAO* ParentQueryAO,
                                          TORVCursor* ParentCursor, bool& ByOwnName) const {
  // Every query answers by the exact rule before any answers by a table's own name under an
  // alias: the own FROM first, then each query around, nearest first. The exact rule is what
  // standard SQL knows; the own name of an aliased table is a fallback for a name no query
  // answers otherwise. While a nested query finds out whether it reads a query around
  // (TExactQualifiersOnly) there is no fallback: the query around it, not known yet, may have a
  // table that answers to the qualifier by the exact rule.
  for (ByOwnName = false;; ByOwnName = true) {
    if (ByOwnName && TExactQualifiersOnly::Active()) return -1;
    IORVAO* part = AO;
    IORVAO* whole = Sources;
    TORVCursor* cursor = nullptr;
    for (int32_t level = 0; level == 0 || OuterLevel(ParentQueryAO, ParentCursor, level, part, whole, cursor);
         ++level)
      if (AnswersQualifier(part, whole, cursor, !ByOwnName)) return level;
    if (ByOwnName) return -1;
  }
}

TORVExprNodeField::TAnswer TORVExprNodeField::OwnQueryAnswer(IORVAO* AO, IORVAO* Sources, bool Exact,
                                                             bool ForHavingClause) const {
  if (Sources == AO) Sources = nullptr;
  if (!AO && !Sources) return TAnswer::None;
  // A qualifier that a table of the FROM answers by the exact rule does not reach AO through
  // the bare name of an aliased table.
  if (AO && !(Exact && AO->FieldExistsExactly(FFieldName, FTableName) == 0)) {
    TORVIntegerArray numbers(0, 100, 10);
    AO->FieldExists(FFieldName, FTableName, false, &numbers, ForHavingClause, false);
    // An unqualified name an item of the FROM before AO has too is that item's column.
    if (numbers.ItemCount == 1 && !(FTableName.empty() && Sources && Sources->ItemBeforeHas(FFieldName, AO)))
      return TAnswer::Here;
  }
  // Another table of the same FROM: the condition is evaluated where that table is joined.
  if (Sources && Sources->ColumnsNamed(FFieldName, FTableName) > 0) return TAnswer::Elsewhere;
  return TAnswer::None;
}

TORVExprNodeField::TAnswer TORVExprNodeField::OuterQueryAnswer(IORVAO* Query, IORVAO* Sources, TORVCursor* Cursor,
                                                               bool Exact) const {
  if (!(Exact && Query && Query->FieldExistsExactly(FFieldName, FTableName) == 0) &&
      IsColumnOfOuterQuery(Query, Cursor))
    return FTableName.empty() && Sources && Sources != Query && Sources->ItemBeforeHas(FFieldName, Query)
               ? TAnswer::Elsewhere
               : TAnswer::Here;
  if (Sources && Sources != Query && Sources->ColumnsNamed(FFieldName, FTableName) > 0) return TAnswer::Elsewhere;
  return TAnswer::None;
}

bool TORVExprNodeField::FindInEnclosingQueries(IORVAO* ParentQueryAO) {
  IORVAO* ao = nullptr;
  TORVCursor* cursor = nullptr;
  for (int32_t level = 1; TORVOuterQueryScope::Enclosing(ParentQueryAO, level, ao, cursor); ++level) {
    // The same rules as for the next query out.
    switch (OuterQueryAnswer(TORVOuterQueryScope::NextOutOf(ao), TORVOuterQueryScope::SourcesOf(ao), cursor)) {
      case TAnswer::Here:
        FGetFromParent = true;
        FEnclosingLevel = level;
        return true;
      case TAnswer::Elsewhere: return false;
      case TAnswer::None: break;
    }
  }
  return false;
}

void TORVExprNodeField::BindToCursor(TORVCursor* Cursor, int32_t FieldNo) {
  LCursor = Cursor;
  FFieldNo = FieldNo;
  const TORVFieldDef* def = LCursor->FFieldDefs->GetDef(FieldNo);
  FFieldOffsetInBuffer = def->MemoryOffset;
  FFieldType = def->AdvancedFieldType;
  FBaseFieldType = def->BaseFieldType;
  FFieldSize = def->MemoryDataSize;
  AssignCursorBuffer(LCursor->FCurrentRecordBuffer, FGetFromParent);
}

bool TORVExprNodeField::BindToEnclosingQuery(IORVAO* ParentQueryAO) {
  IORVAO* ao = nullptr;
  TORVCursor* cursor = nullptr;
  if (!TORVOuterQueryScope::Enclosing(ParentQueryAO, FEnclosingLevel, ao, cursor)) return false;
  // That query's cursor holds its record under test for as long as this nested query runs.
  int32_t no = -1;
  if (FindFieldInCursor(cursor, no)) {
    LAO = nullptr;
    BindToCursor(cursor, no);
    return true;
  }
  IORVAO* query = TORVOuterQueryScope::NextOutOf(ao);
  if (!TryAssignAO(query)) return false;
  LAO = query;
  LCursor = nullptr;
  LRecordBuffer = nullptr;
  return true;
}

void TORVExprNodeField::AssignCursor(TORVCursor* Cursor, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  if (!Cursor) throw EORVException(30202, "Value is Null");
  if (FGetFromParent && FEnclosingLevel > 0) {
    // Without the queries around (a rebinding to the cursor alone) the binding stays as it is.
    BindToEnclosingQuery(ParentQueryAO);
    return;
  }
  IORVAO* parent = TORVOuterQueryScope::NextOutOf(ParentQueryAO);
  if (ParentQueryAO) LAO = nullptr;
  if (ParentCursor) LCursor = nullptr;
  int32_t no = -1;
  if (FGetFromParent) {
    if (FindFieldInCursor(ParentCursor, no)) {
      LCursor = ParentCursor;
    } else if (TryAssignAO(parent)) {
      // Read from the outer operator's row: no cursor buffer may stand in for it.
      LAO = parent;
      LCursor = nullptr;
      LRecordBuffer = nullptr;
      return;
    } else {
      return;  // the outer query binds it later
    }
  } else {
    LAO = nullptr;
    LCursor = nullptr;
    if (FindFieldInCursor(Cursor, no))
      LCursor = Cursor;
    else if (FindFieldInCursor(ParentCursor, no))
      LCursor = ParentCursor;
  }
  if (!LAO && !LCursor) throw EORVException(30115, "Field '%s' not found", {FFieldName});
  if (!LCursor) return;
  BindToCursor(LCursor, no);
}

void TORVExprNodeField::AssignCursorBuffer(const void* Buffer, bool ApplyToParentQueryFields) {
  // A reference bound to an operator's columns reads them from the operator; a record buffer
  // would be read with the layout of no cursor.
  if (ApplyToParentQueryFields == FGetFromParent && LCursor) LRecordBuffer = Buffer;
}

bool TORVExprNodeField::OuterQueryHas(IORVAO* Parent) const {
  return !Parent || Parent->ColumnsNamed(FFieldName, FTableName) == 1;
}

void TORVExprNodeField::AssignAO(IORVAO* AO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  LCursor = nullptr;
  LRecordBuffer = nullptr;
  IORVAO* parent = TORVOuterQueryScope::NextOutOf(ParentQueryAO);
  // A qualified name is bound in the query its qualifier names (QualifiedLevel) and nowhere
  // else; an unqualified one in the nearest query that has the column.
  bool by_own_name = false;
  const int32_t level =
      FTableName.empty() ? -1 : QualifiedLevel(AO, nullptr, ParentQueryAO, ParentCursor, by_own_name);
  const auto in_level = [&](int32_t Level) {
    if (FTableName.empty()) return true;
    if (level != Level) return false;
    if (Level == 0 || by_own_name) return true;
    // A query out answers by the exact rule: not through the own name of a table of it. Tried at
    // one part of that query's FROM (the part a condition holding this nested query is tried
    // at), the table the qualifier names must be in that part: another table of that FROM
    // answers only where it is joined.
    IORVAO* part = nullptr;
    IORVAO* whole = nullptr;
    TORVCursor* cursor = nullptr;
    OuterLevel(ParentQueryAO, ParentCursor, Level, part, whole, cursor);
    return !part || part->FieldExistsExactly(FFieldName, FTableName) > 0;
  };
  int32_t no = -1;
  if (FGetFromParent && FEnclosingLevel > 0) {
    if (BindToEnclosingQuery(ParentQueryAO)) return;
  } else if (in_level(0) && TryAssignAO(AO)) {
    LAO = AO;
  } else if (in_level(1) && (FGetFromParent || OuterQueryHas(parent)) && FindFieldInCursor(ParentCursor, no)) {
    // The outer query tests its records in its cursor: the record under test is there, while
    // its operator still shows the record it read last. (A select-list expression is bound
    // without CanBeAssigned: a column its own query lacks is the outer query's.)
    LAO = nullptr;
    FGetFromParent = true;
    BindToCursor(ParentCursor, no);
  } else if (in_level(1) && TryAssignAO(parent)) {
    LAO = parent;
    FGetFromParent = true;
  } else if (FTableName.empty() ? FindInEnclosingQueries(ParentQueryAO) : level > 1 && in_level(level)) {
    // A column of a query two or more levels out.
    FGetFromParent = true;
    if (level > 1) FEnclosingLevel = level - 1;
    if (BindToEnclosingQuery(ParentQueryAO)) return;
  }
  if (!LAO && !LCursor) throw EORVException(30197, "Field '%s' not found", {FTableName + "." + FFieldName});
}

TORVAdvancedFieldType TORVExprNodeField::GetDataType() {
  TORVAdvancedFieldType t = aftUnknown;
  if (LCursor && LCursor->FFieldDefs && FFieldNo >= 0 && FFieldNo < LCursor->FFieldDefs->GetCount())
    t = LCursor->FFieldDefs->GetDef(FFieldNo)->AdvancedFieldType;
  else if (LAO && FFieldNo >= 0)
    t = LAO->GetFieldType(FFieldNo);
  if (t == aftUnknown) throw EORVException(30284, "Cannot determine expression type");
  return t;
}

int32_t TORVExprNodeField::GetDataSize() {
  // A nested query reads a column of a query around from that query's cursor while it runs, and
  // from its operator where it is described beforehand: the result column it shows must have one
  // size either way, the declared one, or a value read by the one would not fit the column made
  // by the other. (The cursor's memory size holds a text's terminator, twice for a wide text.)
  if (LCursor && LCursor->FFieldDefs && FFieldNo >= 0 && FFieldNo < LCursor->FFieldDefs->GetCount())
    return LCursor->FFieldDefs->GetDef(FFieldNo)->FieldSize;
  return FFieldSize;
}

bool TORVExprNodeField::CanBeAssigned(IORVAO* AO, IORVAO* Sources, IORVAO* ParentQueryAO, TORVCursor* ParentCursor,
                                      bool ForHavingClause) {
  FGetFromParent = false;
  FEnclosingLevel = 0;
  bool found = false;
  if (!FTableName.empty()) {
    // A qualified name belongs to the query its qualifier names, whichever part of that query's
    // FROM the condition is tried at: readable at that part only when the table it names is
    // there (a condition of the query around tried at one of its tables, T x, must not read a
    // T.K that names another of its tables, V T).
    bool by_own_name = false;
    const int32_t level = QualifiedLevel(AO, Sources, ParentQueryAO, ParentCursor, by_own_name);
    if (level == 0) {
      found = OwnQueryAnswer(AO, Sources, !by_own_name, ForHavingClause) == TAnswer::Here;
    } else if (level > 0) {
      IORVAO* part = nullptr;
      IORVAO* whole = nullptr;
      TORVCursor* cursor = nullptr;
      OuterLevel(ParentQueryAO, ParentCursor, level, part, whole, cursor);
      found = FGetFromParent = OuterQueryAnswer(part, whole, cursor, !by_own_name) == TAnswer::Here;
      if (found) FEnclosingLevel = level - 1;
    }
  } else {
    // Every table of the own FROM answers before any query around it: a column of a table
    // joined after AO is never taken for the outer query's column of that name.
    switch (OwnQueryAnswer(AO, Sources, false, ForHavingClause)) {
      case TAnswer::Here: found = true; break;
      case TAnswer::Elsewhere: return false;
      case TAnswer::None:
        // The nearest query around that has the column; a query nested in a nested query may
        // name a column of any of them.
        switch (OuterQueryAnswer(TORVOuterQueryScope::NextOutOf(ParentQueryAO),
                                 TORVOuterQueryScope::SourcesOf(ParentQueryAO), ParentCursor)) {
          case TAnswer::Here: found = FGetFromParent = true; break;
          case TAnswer::Elsewhere: return false;
          case TAnswer::None: found = FindInEnclosingQueries(ParentQueryAO); break;
        }
        break;
    }
  }
  // HAVING reads the grouped columns it shows; a column of an outer query is read from that
  // query's row, where it need not be shown.
  if (found) FScanOnlyVisibleFieldsInAO = ForHavingClause && !FGetFromParent;
  return found;
}

void TORVExprNodeField::ReplacePseudonyms(const std::vector<TORVSelectListItem>& SelectList,
                                          const std::vector<IORVAO*>& Sources, IORVAO* ParentQueryAO,
                                          TORVCursor* ParentCursor) {
  // Every item is visited: a later match overrides an earlier one.
  const TORVSelectListItem* aliased = nullptr;
  for (const TORVSelectListItem& item : SelectList) {
    if (item.IsExpression) continue;
    if (AnsiUpperCase(item.Pseudonym) != AnsiUpperCase(FFieldName)) continue;
    if (!FTableName.empty() && AnsiUpperCase(item.TableName) != AnsiUpperCase(FTableName)) continue;
    aliased = &item;
  }
  if (!aliased) return;
  // A name a table of the query's own FROM has is that table's column.
  for (IORVAO* source : Sources)
    if (source->ColumnsNamed(FFieldName, FTableName) > 0) return;
  // So is a qualified name that a table of a query around answers (d.N inside a query over d
  // that shows d.M AS N), by the rule that binds it there. An unqualified one is the alias
  // before any query around is asked, as the own FROM comes before them.
  bool by_own_name = false;
  if (!FTableName.empty() && QualifiedLevel(nullptr, nullptr, ParentQueryAO, ParentCursor, by_own_name) > 0) return;
  FFieldName = aliased->FieldName;
  FTableName = aliased->TableName;
}

bool TORVExprNodeField::CanBeUsedInGroupBy(const std::string& GroupByFields) {
  // A column of a query around has one value for every group.
  if (FGetFromParent) return true;
  std::vector<std::string> names;
  FillFieldNames(names, GroupByFields);
  // Bound to the grouping operator, the reference names the column there: the name it was
  // written with may be one a derived table shows for a column of another name (K AS I).
  const std::string& name = LAO && !FFieldNameInAO.empty() ? FFieldNameInAO : FFieldName;
  return std::find(names.begin(), names.end(), AnsiUpperCase(name)) != names.end();
}

void TORVExprNodeField::FillItem(TORVSelectListItem& Item) const {
  Item.TableName = FTableName;
  Item.FieldName = FFieldName;
}

// ---- Comparisons ----------------------------------------------------------------------------

TORVExprNodeComparison::TORVExprNodeComparison(TORVDataOperator Op, TORVExprNodePtr Node1, TORVExprNodePtr Node2,
                                               bool TrueFalseNullLogic, bool CaseInsensitive, bool PartialKey)
    : TORVExprNode(Op, std::move(Node1), std::move(Node2), CaseInsensitive, PartialKey),
      F3ValueLogic(TrueFalseNullLogic) {
  Value.Clear(bftLogical);
}

TORVExprNodeComparison::TORVExprNodeComparison(TORVDataOperator Op, TORVQuantifier Quantifier, TORVExprNodePtr Node1,
                                               TORVExprNodePtr Node2, bool TrueFalseNullLogic, bool CaseInsensitive,
                                               bool PartialKey)
    : TORVExprNodeComparison(Op, std::move(Node1), std::move(Node2), TrueFalseNullLogic, CaseInsensitive,
                             PartialKey) {
  FQuantifier = Quantifier;
}

TORVVariant& TORVExprNodeComparison::GetDataValue() {
  return FQuantifier != qUNDEFINED ? GetDataValueByQuantifiedCompare() : GetDataValueByCompare();
}

TORVCastMemo::~TORVCastMemo() { Free(); }

void TORVCastMemo::Free() {
  if (cast_) MemoryManager().FreeMem(cast_);
  cast_ = nullptr;
}

const void* TORVCastMemo::Get(const TORVVariant& Value, TORVBaseFieldType Type, int32_t& Size) {
  const auto* bytes = static_cast<const char*>(Value.pData());
  const size_t n = static_cast<size_t>(std::max(Value.DataSize(), 0));
  if (!cast_ || from_ != Value.DataType() || to_ != Type || source_.size() != n ||
      std::memcmp(source_.data(), bytes, n) != 0) {
    Free();
    // Forgotten first: a conversion that fails leaves nothing that could match later.
    source_.clear();
    int32_t size = 0;
    cast_ = CastToNewBuffer(bytes, Value.DataSize(), Value.DataType(), Type, size);
    cast_size_ = size;
    from_ = Value.DataType();
    to_ = Type;
    source_.assign(bytes, n);
  }
  Size = cast_size_;
  return cast_;
}

namespace {
bool IsFixedSizeType(TORVBaseFieldType t) {
  return IsNumericFieldType(t) || IsDateTimeFieldType(t) || t == bftLogical;
}
}  // namespace

int32_t TORVExprNodeComparison::ConstantSide() {
  if (FSideChecked[0] != Child(0) || FSideChecked[1] != Child(1)) {
    FSideChecked[0] = Child(0);
    FSideChecked[1] = Child(1);
    FConstantSide = dynamic_cast<const TORVExprNodeConst*>(Child(1))   ? 1
                    : dynamic_cast<const TORVExprNodeConst*>(Child(0)) ? 0
                                                                         : -1;
  }
  return FConstantSide;
}

namespace {

template <class T>
T ComparisonLoad(const void* p) {
  T x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// The bytes a value of the type takes, for the types compared on the record (0: not one).
int32_t ComparisonDirectWidth(TORVBaseFieldType Type) {
  switch (Type) {
    case bftSignedInt8:
    case bftUnsignedInt8: return 1;
    case bftSignedInt16:
    case bftUnsignedInt16: return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftDate:
    case bftTime:
    case bftSingle: return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftCurrency:
    case bftDateTime: return 8;
    default: return 0;
  }
}

// The order of two values of one of those types, as the values' own comparison gives it.
TORVCompareResult ComparisonDirectOrder(TORVBaseFieldType Type, const void* P1, const void* P2) {
  switch (Type) {
    case bftSignedInt8: return value_buffer::Order(ComparisonLoad<int8_t>(P1), ComparisonLoad<int8_t>(P2));
    case bftUnsignedInt8: return value_buffer::Order(ComparisonLoad<uint8_t>(P1), ComparisonLoad<uint8_t>(P2));
    case bftSignedInt16: return value_buffer::Order(ComparisonLoad<int16_t>(P1), ComparisonLoad<int16_t>(P2));
    case bftUnsignedInt16: return value_buffer::Order(ComparisonLoad<uint16_t>(P1), ComparisonLoad<uint16_t>(P2));
    case bftSignedInt32:
    case bftDate:
    case bftTime: return value_buffer::Order(ComparisonLoad<int32_t>(P1), ComparisonLoad<int32_t>(P2));
    case bftUnsignedInt32: return value_buffer::Order(ComparisonLoad<uint32_t>(P1), ComparisonLoad<uint32_t>(P2));
    case bftSignedInt64: return value_buffer::Order(ComparisonLoad<int64_t>(P1), ComparisonLoad<int64_t>(P2));
    case bftSingle: return value_buffer::OrderFloat(ComparisonLoad<float>(P1), ComparisonLoad<float>(P2));
    case bftDouble:
    case bftCurrency: return value_buffer::OrderFloat(ComparisonLoad<double>(P1), ComparisonLoad<double>(P2));
    case bftDateTime: return value_buffer::OrderDateTime(P1, P2);
    default: return cmprEqual;
  }
}

}  // namespace

bool TORVExprNodeComparison::CompareColumnDirectly(TORVCompareResult& Result) {
  if (FDirectChecked[0] != Child(0) || FDirectChecked[1] != Child(1)) {
    FDirectChecked[0] = Child(0);
    FDirectChecked[1] = Child(1);
    FDirectField = nullptr;
    for (int32_t side = 0; side < 2 && !FDirectField; ++side) {
      auto* field = dynamic_cast<TORVExprNodeField*>(Child(side));
      if (field && dynamic_cast<const TORVExprNodeConst*>(Child(1 - side)) &&
          ComparisonDirectWidth(field->FBaseFieldType) > 0) {
        FDirectField = field;
        FDirectFieldSide = side;
      }
    }
  }
  TORVExprNodeField* field = FDirectField;
  if (!field || FPartialKey || !field->LRecordBuffer) return false;
  const TORVBaseFieldType type = field->FBaseFieldType;
  const int32_t width = ComparisonDirectWidth(type);
  const auto* record = static_cast<const uint8_t*>(field->LRecordBuffer);
  // A NULL of the column and a value of another type take the general way.
  if (field->FFieldSize < width || CheckNullFlag(field->FFieldNo, record)) return false;
  TORVExprNode* constant = Child(1 - FDirectFieldSide);
  if (!constant) return false;
  const TORVVariant& other = constant->GetDataValue();
  if (other.IsNull() || other.DataType() != type || other.DataSize() < width) return false;
  const void* column = record + field->FFieldOffsetInBuffer;
  Result = FDirectFieldSide == 0 ? ComparisonDirectOrder(type, column, other.pData())
                                 : ComparisonDirectOrder(type, other.pData(), column);
  return true;
}

TORVVariant& TORVExprNodeComparison::GetDataValueByCompare() {
  TORVCompareResult direct;
  if (CompareColumnDirectly(direct)) return SetResultByOrder(direct);
  const TORVVariant& left = Operand(0).GetDataValue();
  const TORVVariant& right = Operand(1).GetDataValue();
  TORVCompareResult r;
  const int32_t side = FPartialKey || left.DataType() == right.DataType() || left.IsNull() || right.IsNull()
                           ? -1
                           : ConstantSide();
  if (side >= 0 && (FCommonOf[0] != left.DataType() || FCommonOf[1] != right.DataType())) {
    FCommonOf[0] = left.DataType();
    FCommonOf[1] = right.DataType();
    FCommon = GetCommonDataType(left.DataType(), right.DataType(), true);
  }
  const TORVBaseFieldType common = side < 0 ? bftUnknown : FCommon;
  // Only where the other side already has the common type and that type is a number, date,
  // time or Boolean (a text compares up to a length that depends on the buffer it came from):
  // there the comparison of the kept conversion is the comparison the values make themselves.
  const TORVVariant& other = side == 1 ? left : right;
  if (side >= 0 && other.DataType() == common && IsFixedSizeType(common)) {
    const TORVVariant& constant = side == 1 ? right : left;
    int32_t size = 0;
    const void* cast = FConstantCast.Get(constant, common, size);
    r = side == 1 ? CompareSizedValueBuffers(left.pData(), left.DataSize(), cast, size, common, common, false, false,
                                             -1, FCaseInsensitive, 0x400)
                  : CompareSizedValueBuffers(cast, size, right.pData(), right.DataSize(), common, common, false, false,
                                             -1, FCaseInsensitive, 0x400);
  } else {
    r = left.Compare(right, F3ValueLogic, FCaseInsensitive, FPartialKey);
  }
  return SetResultByOrder(r);
}

TORVVariant& TORVExprNodeComparison::SetResultByOrder(TORVCompareResult r) {
  bool result = false;
  switch (Operator) {
    case doEQ: result = r == cmprEqual; break;
    case doNE: result = F3ValueLogic ? (r == cmprLower || r == cmprGreater) : r != cmprEqual; break;
    case doGT: result = r == cmprGreater; break;
    case doLT: result = r == cmprLower; break;
    case doGE: result = r == cmprEqual || r == cmprGreater; break;
    case doLE: result = r == cmprEqual || r == cmprLower; break;
    default: throw EORVException(30117, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  }
  SetResult(result);
  return Value;
}

void TORVExprNodeComparison::SetResult(bool Result) { FResult.Set(Value, Result); }

TORVVariant& TORVExprNodeComparison::GetDataValueByQuantifiedCompare() {
  auto* subquery = dynamic_cast<IORVSubqueryNode*>(Child(1));
  if (!subquery)
    throw EORVException(30622, "A comparison with %s needs a subquery as its right operand",
                        {FQuantifier == qALL ? "ALL" : "ANY"});
  const TORVVariant& left = Operand(0).GetDataValue();
  SetResult(subquery->QuantifiedCompare(Operator, FQuantifier, left));
  return Value;
}

void TORVExprNodeComparison::PatchWideStrings() {
  TORVExprNodeField* field = nullptr;
  TORVExprNodeConst* constant = nullptr;
  for (auto& c : Children) {
    if (auto* f = ExprNodeAsColumnRef(c.get())) field = f;
    if (ExprNodeIsConstantValue(c.get())) constant = static_cast<TORVExprNodeConst*>(c.get());
  }
  if (!field || !constant) return;
  const TORVAdvancedFieldType ft = field->FFieldType;
  const TORVAdvancedFieldType ct = constant->GetDataType();
  if ((ft == aftChar || ft == aftString || ft == aftGuid) && (ct == aftWideChar || ct == aftWideString))
    constant->Value.Cast(bftVarchar);
}

TORVExprNodeField* TORVExprNodeComparison::GetFieldNode(TORVExprNode* Node) {
  if (dynamic_cast<TORVExprNodeStringFunction*>(Node)) Node = Node->Child(0);
  auto* field = dynamic_cast<TORVExprNodeField*>(Node);
  if (!field) throw EORVException(30624, "Node is not a field");
  return field;
}

void TORVExprNodeComparison::GetFieldAndConstNodes(TORVExprNodeField*& FieldNode, TORVExprNode*& ConstNode,
                                                   TORVDataOperator* FieldCase) const {
  FieldNode = nullptr;
  ConstNode = nullptr;
  if (FieldCase) *FieldCase = doUNDEFINED;
  for (int32_t i = 0; i < 2 && i < ChildCount(); ++i)
    if (CanUseNodeAsConst(Child(i))) ConstNode = Child(i);
  for (int32_t i = 0; i < 2 && i < ChildCount(); ++i) {
    TORVExprNode* node = Child(i);
    if (!CanUseNodeAsField(node)) continue;
    if (auto* f = ExprNodeAsColumnRef(node)) {
      FieldNode = f;
      if (FieldCase) *FieldCase = doUNDEFINED;
      continue;
    }
    // UPPER(x) = 'ABC' can look for its rows in a case-insensitive index on x, UPPER(x) =
    // 'abc' cannot. The case of an outer-query column is not known while planning: it never
    // qualifies. Against a value of the same row (UPPER(x) = x, x = LOWER(y)) there is no key
    // to look up at all. The comparison itself stays as written either way.
    if (!ConstNode) continue;
    auto* constant = dynamic_cast<const TORVExprNodeConst*>(ConstNode);
    const bool fits = constant && (node->Operator == doUPPER ? constant->IsUpperCase() : constant->IsLowerCase());
    if (!fits) {
      FieldNode = nullptr;
      ConstNode = nullptr;
      if (FieldCase) *FieldCase = doUNDEFINED;
      return;
    }
    FieldNode = static_cast<TORVExprNodeField*>(node->Child(0));
    if (FieldCase) *FieldCase = node->Operator;
  }
}

// ---- Boolean operators ----------------------------------------------------------------------

TORVExprNodeBoolean::TORVExprNodeBoolean(bool CaseInsensitive, bool PartialKey)
    : TORVExprNode(CaseInsensitive, PartialKey) {
  Value.Clear(bftLogical);
}

TORVExprNodeBoolean::TORVExprNodeBoolean(TORVDataOperator Op, bool CaseInsensitive, bool PartialKey,
                                         const std::string& aEscapeStr)
    : TORVExprNode(Op, CaseInsensitive, PartialKey), EscapeStr(aEscapeStr) {
  Value.Clear(bftLogical);
}

TORVExprNodeBoolean::TORVExprNodeBoolean(TORVDataOperator Op, TORVExprNodePtr Node, bool CaseInsensitive,
                                         bool PartialKey)
    : TORVExprNode(Op, std::move(Node), CaseInsensitive, PartialKey) {
  Value.Clear(bftLogical);
}

TORVExprNodeBoolean::TORVExprNodeBoolean(TORVDataOperator Op, TORVExprNodePtr Node1, TORVExprNodePtr Node2,
                                         bool CaseInsensitive, bool PartialKey)
    : TORVExprNode(Op, std::move(Node1), std::move(Node2), CaseInsensitive, PartialKey) {
  Value.Clear(bftLogical);
}

TORVExprNodeBoolean::TORVExprNodeBoolean(TORVDataOperator Op, TORVExprNodePtr Node1, TORVExprNodePtr Node2,
                                         TORVExprNodePtr Node3, bool CaseInsensitive, bool PartialKey)
    : TORVExprNode(Op, std::move(Node1), std::move(Node2), std::move(Node3), CaseInsensitive, PartialKey) {
  Value.Clear(bftLogical);
}

void TORVExprNodeBoolean::SetResult(std::optional<bool> Result) {
  if (Result)
    FResult.Set(Value, *Result);
  else
    SetNullResult(Value, bftLogical);
}

std::optional<bool> TORVExprNodeBoolean::Truth(int32_t ChildNo) const {
  const TORVVariant& v = Operand(ChildNo).GetDataValue();
  if (v.IsNull()) return std::nullopt;
  return ReadBoolean(v);
}

namespace {

std::optional<bool> Negated(std::optional<bool> v) {
  if (v) return !*v;
  return v;
}

}  // namespace

TORVVariant& TORVExprNodeBoolean::GetDataValue() {
  // The children's values are read where they stand: nothing here changes them, and no copy
  // keeps a filter from allocating for every record.
  std::optional<bool> result;
  switch (Operator) {
    case doNOT: result = Negated(Truth(0)); break;
    case doAND: {
      // False wins over NULL, NULL over True.
      result = true;
      for (int32_t i = 0; i < ChildCount(); ++i) {
        if (!Child(i)) continue;
        const std::optional<bool> v = Truth(i);
        if (!v) {
          result.reset();
        } else if (!*v) {
          result = false;
          break;
        }
      }
      break;
    }
    case doOR: {
      // True wins over NULL, NULL over False.
      result = false;
      for (int32_t i = 0; i < ChildCount(); ++i) {
        if (!Child(i)) continue;
        const std::optional<bool> v = Truth(i);
        if (!v) {
          result.reset();
        } else if (*v) {
          result = true;
          break;
        }
      }
      break;
    }
    case doIN: result = bIn(); break;
    case doNOTIN: result = Negated(bIn()); break;
    case doEXISTS: result = Exists(); break;
    case doBETWEEN: result = Between(); break;
    case doNOTBETWEEN: result = Negated(Between()); break;
    case doLIKE: result = Like(); break;
    case doNOTLIKE: result = Negated(Like()); break;
    case doISNULL: result = Operand(0).GetDataValue().IsNull(); break;
    case doISNOTNULL: result = !Operand(0).GetDataValue().IsNull(); break;
    default: throw EORVException(30116, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  }
  SetResult(result);
  return Value;
}

std::optional<bool> TORVExprNodeBoolean::bIn() {
  if (ChildCount() > 1 && dynamic_cast<IORVSubqueryNode*>(Child(1))) return bInSubquery();
  const TORVVariant& v = Operand(0).GetDataValue();
  if (v.IsNull()) return std::nullopt;
  // A NULL in the list never matches: the answer is False, not NULL, when nothing matches, so
  // x NOT IN (1, NULL) holds for x = 2.
  for (int32_t i = 1; i < ChildCount(); ++i)
    if (v.Compare(Operand(i).GetDataValue(), true, true, false) == cmprEqual) return true;
  return false;
}

bool TORVExprNodeBoolean::bInSubquery() {
  // A Boolean whatever the value: the result is searched as Locate searches it.
  auto* subquery = dynamic_cast<IORVSubqueryNode*>(Child(1));
  TempVal.Assign(Operand(0).GetDataValue(), true);
  return subquery->IsValueIn(TempVal);
}

bool TORVExprNodeBoolean::Exists() {
  auto* subquery = ChildCount() > 0 ? dynamic_cast<IORVSubqueryNode*>(Child(0)) : nullptr;
  if (!subquery) throw EORVException(30622, "%s needs a subquery as its operand", {"EXISTS"});
  return subquery->Exists();
}

std::optional<bool> TORVExprNodeBoolean::Between() {
  const TORVVariant& v = Operand(0).GetDataValue();
  const TORVVariant& low = Operand(1).GetDataValue();
  const TORVVariant& high = Operand(2).GetDataValue();
  if (v.IsNull() || low.IsNull() || high.IsNull()) return std::nullopt;
  const TORVCompareResult r1 = v.Compare(low, true, true, false);
  const TORVCompareResult r2 = v.Compare(high, true, true, false);
  return (r1 == cmprEqual || r1 == cmprGreater) && (r2 == cmprEqual || r2 == cmprLower);
}

const char* TORVExprNodeBoolean::Text8Of(const TORVVariant& V, std::string& Scratch) const {
  if (V.IsNull()) return "";
  if (V.DataType() == bftChar || V.DataType() == bftVarchar) {
    const auto* p = static_cast<const char*>(V.pData());
    // A value linked into a record stops at its terminator inside the field.
    if (std::memchr(p, 0, static_cast<size_t>(V.DataSize()))) return p;
    Scratch.assign(p, static_cast<size_t>(V.DataSize()));
    return Scratch.c_str();
  }
  Scratch = V.GetDataAsAnsiString();
  return Scratch.c_str();
}

const char16_t* TORVExprNodeBoolean::Text16Of(const TORVVariant& V, std::u16string& Scratch) const {
  if (V.IsNull()) return u"";
  if (V.IsWideStringDataType()) {
    // Wide text may stand at an odd offset of a record: it is copied into aligned storage.
    Scratch.resize(static_cast<size_t>(value_buffer::TextLength<char16_t>(V.pData(), V.DataSize())));
    value_buffer::CopyWide(Scratch.data(), V.pData(), static_cast<int32_t>(Scratch.size()));
  } else {
    Scratch = V.GetDataAsWideString();
  }
  return Scratch.c_str();
}

std::optional<bool> TORVExprNodeBoolean::Like() {
  const TORVVariant& v = Operand(0).GetDataValue();
  const TORVVariant& pattern = Operand(1).GetDataValue();
  if (pattern.IsNull()) return std::nullopt;
  // A NULL value is matched as the empty text of the pattern's type.
  const TORVBaseFieldType value_type = v.IsNull() ? pattern.DataType() : v.DataType();
  const TORVBaseFieldType common = GetCommonDataType(value_type, pattern.DataType(), false);
  if (!IsStringFieldType(common)) throw EORVException(30120, "Not string argument in function '%s'", {"LIKE"});
  const bool escaped = !EscapeStr.empty();
  bool match = false;
  if (IsWideStringFieldType(common)) {
    const char16_t escape = escaped ? platform::Cp1252ToUtf16(EscapeStr.substr(0, 1))[0] : u'\0';
    match = IsWideStrMatchPattern(Text16Of(v, FLikeValue16), Text16Of(pattern, FLikePattern16), escaped, escape,
                                  FCaseInsensitive);
  } else {
    const char escape = escaped ? EscapeStr[0] : '\0';
    match = IsStrMatchPattern(Text8Of(v, FLikeValue8), Text8Of(pattern, FLikePattern8), escaped, escape,
                              FCaseInsensitive);
  }
  return match;
}

// ---- Node shapes and names -----------------------------------------------------------------

bool CanUseNodeAsField(TORVExprNode* Node) {
  if (auto* f = ExprNodeAsColumnRef(Node)) return !f->FGetFromParent;
  if (Node && (Node->Operator == doUPPER || Node->Operator == doLOWER) && Node->ChildCount() > 0 &&
      dynamic_cast<TORVExprNodeStringFunction*>(Node)) {
    auto* f = ExprNodeAsColumnRef(Node->Child(0));
    return f && !f->FGetFromParent;
  }
  return false;
}

bool IsAndNode(const TORVExprNode* Node) {
  return Node && Node->Operator == doAND && dynamic_cast<const TORVExprNodeBoolean*>(Node);
}

bool CanUseNodeAsConst(TORVExprNode* Node) {
  if (ExprNodeIsConstantValue(Node)) return true;
  auto* f = ExprNodeAsColumnRef(Node);
  return f && f->FGetFromParent;
}

std::string GetOperatorName(TORVDataOperator op) {
  switch (op) {
    case doEQ: return "=";
    case doNE: return "<>";
    case doGT: return ">";
    case doLT: return "<";
    case doGE: return ">=";
    case doLE: return "<=";
    case doNOT: return "NOT";
    case doAND: return "AND";
    case doOR: return "OR";
    case doLIKE: return "LIKE";
    case doNOTLIKE: return "NOT LIKE";
    case doISNULL: return "IS NULL";
    case doISNOTNULL: return "IS NOT NULL";
    case doADD: return "+";
    case doSUB: return "-";
    case doMUL: return "*";
    case doDIV: return "/";
    case doCONCAT: return "||";
    case doUPPER: return "UPPER";
    case doLOWER: return "LOWER";
    case doTRIM: return "TRIM";
    case doLTRIM: return "LTRIM";
    case doRTRIM: return "RTRIM";
    case doSUM: return "SUM";
    case doAVG: return "AVG";
    case doMIN: return "MIN";
    case doMAX: return "MAX";
    case doCOUNT: return "COUNT";
    case doCOUNTALL: return "COUNT(*)";
    default: return "unknown";
  }
}

std::string ExtractFieldName(std::string_view Fields, int32_t& Pos) {
  const auto start = static_cast<size_t>(std::max(Pos, 1) - 1);
  if (start >= Fields.size()) {
    Pos = static_cast<int32_t>(Fields.size()) + 1;
    return std::string();
  }
  size_t end = Fields.find(';', start);
  if (end == std::string_view::npos) end = Fields.size();
  std::string_view piece = Fields.substr(start, end - start);
  while (!piece.empty() && static_cast<uint8_t>(piece.front()) <= ' ') piece.remove_prefix(1);
  while (!piece.empty() && static_cast<uint8_t>(piece.back()) <= ' ') piece.remove_suffix(1);
  Pos = static_cast<int32_t>(end) + 2;
  return std::string(piece);
}

void FillFieldNames(std::vector<std::string>& List, std::string_view Names) {
  List.clear();
  int32_t pos = 1;
  while (pos <= static_cast<int32_t>(Names.size())) List.push_back(AnsiUpperCase(ExtractFieldName(Names, pos)));
}

TORVDataOperator ReverseComparisonOperator(TORVDataOperator op) {
  switch (op) {
    case doEQ: return doEQ;
    case doNE: return doNE;
    case doGT: return doLT;
    case doLT: return doGT;
    case doGE: return doLE;
    case doLE: return doGE;
    default: return doUNDEFINED;
  }
}

TORVDataOperator InvertComparisonOperator(TORVDataOperator op) {
  switch (op) {
    case doEQ: return doNE;
    case doNE: return doEQ;
    case doGT: return doLE;
    case doLT: return doGE;
    case doGE: return doLT;
    case doLE: return doGT;
    default: return doUNDEFINED;
  }
}

}  // namespace orv
