// Running a kept plan again: a statement prepared once and run with new parameter values
// keeps the operator tree it built at its first run, when the tree is one operator copying
// the rows of one stored table into its result table. A further run reopens the table, checks
// that it still has the columns the tree was built for, empties the result table and copies
// the rows the filter selects for the new values; the result table is made once. The input
// table stays open between runs while nothing else opens or changes it.
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "dbengine/access/orv_local_engine_cursor.h"
#include "dbengine/file/orv_disk_engine_table_interface.h"
#include "dbengine/sql/orv_expressions_functions.h"
#include "dbengine/sql/orv_expressions_nodes.h"
#include "dbengine/sql/orv_relational_algebra.h"
#include "dbengine/sql/orv_sql_lexer.h"
#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"

namespace orv {

namespace {

// Nodes whose value depends on nothing but their children, the current row and parameter
// constants: a tree of them gives for new parameter values what a new parse would give.
// Nested queries (which read other tables and may be correlated) and aggregates are not.
bool RerunExprTreeAllowed(const TORVExprNode* Node) {
  if (!Node) return true;
  const std::type_info& type = typeid(*Node);
  if (type != typeid(TORVExprNodeConst) && type != typeid(TORVExprNodeField) &&
      type != typeid(TORVExprNodeComparison) && type != typeid(TORVExprNodeBoolean) &&
      type != typeid(TORVExprNodeArithmetic) && type != typeid(TORVExprNodeStringFunction) &&
      type != typeid(TORVExprNodeCast) && type != typeid(TORVExprNodeCase) &&
      type != typeid(TORVExprNodeDateFunction) && type != typeid(TORVExprNodeSystem))
    return false;
  for (const auto& child : Node->Children)
    if (!RerunExprTreeAllowed(child.get())) return false;
  return true;
}

bool RerunExprAllowed(const TORVExpression* Expr) { return !Expr || RerunExprTreeAllowed(Expr->Root()); }

// The value a parameter's constant takes at each run; nil for any other node.
const TORVSQLBoundValue* ParameterAt(const TORVExprNode* Node) {
  if (Node->NodeKind() != TORVExprNode::Kind::Constant) return nullptr;
  return static_cast<const TORVExprNodeConst*>(Node)->BoundParam.get();
}

bool HasParameterBelow(const TORVExprNode* Node) {
  if (!Node) return false;
  if (ParameterAt(Node)) return true;
  for (const auto& child : Node->Children)
    if (HasParameterBelow(child.get())) return true;
  return false;
}

// Calls Note for every parameter of a text type at or below Node: a computed text's room grows
// with the length of each text it is made of, and takes nothing else of a parameter but its
// type. Returns whether a parameter's value sets a room there instead (the size of a CAST, the
// length SUBSTRING takes).
template <class NoteText>
bool NoteTextParameters(const TORVExprNode* Node, const NoteText& Note) {
  if (!Node) return false;
  if (const TORVSQLBoundValue* bound = ParameterAt(Node)) {
    if (bound->IsStringDataType()) Note(*bound);
    return false;
  }
  bool value_sets_room = false;
  if (typeid(*Node) == typeid(TORVExprNodeCast))
    value_sets_room = HasParameterBelow(static_cast<const TORVExprNodeCast*>(Node)->LCastSizeNode);
  else if (typeid(*Node) == typeid(TORVExprNodeStringFunction) && Node->Operator == doSUBSTRING &&
           Node->ChildCount() > 2)
    value_sets_room = HasParameterBelow(Node->Children[2].get());
  for (const auto& child : Node->Children) value_sets_room |= NoteTextParameters(child.get(), Note);
  return value_sets_room;
}

// Whether the conjunction at Node compares the column Name for equality with a constant, where
// the column is of an integer type: its equality with any constant holds for one key value at
// most.
bool RerunColumnPinned(TORVExprNode* Node, const TORVCursor& Cursor, const std::string& Name) {
  if (!Node) return false;
  if (typeid(*Node) == typeid(TORVExprNodeBoolean)) {
    if (Node->Operator == doAND)
      for (auto& child : Node->Children)
        if (RerunColumnPinned(child.get(), Cursor, Name)) return true;
    return false;
  }
  if (typeid(*Node) != typeid(TORVExprNodeComparison) || Node->Operator != doEQ || Node->ChildCount() != 2) return false;
  if (static_cast<TORVExprNodeComparison*>(Node)->FQuantifier != qUNDEFINED) return false;
  for (int side = 0; side < 2; ++side) {
    TORVExprNode* column = Node->Child(side);
    TORVExprNode* constant = Node->Child(1 - side);
    if (typeid(*column) != typeid(TORVExprNodeField) || typeid(*constant) != typeid(TORVExprNodeConst)) continue;
    auto* field = static_cast<TORVExprNodeField*>(column);
    if (field->FGetFromParent || field->LCursor != &Cursor || field->FFieldNo < 0 || !Cursor.FFieldDefs ||
        field->FFieldNo >= Cursor.FFieldDefs->GetCount())
      continue;
    const TORVFieldDef* def = Cursor.FFieldDefs->GetDef(field->FFieldNo);
    if (def->AdvancedFieldType >= aftShortint && def->AdvancedFieldType <= aftAutoIncCardinal &&
        SameName(def->Name, Name))
      return true;
  }
  return false;
}

// Whether the filter at Node selects one row at most: every column of a unique index is pinned.
bool RerunFilterPinsOneRow(TORVExprNode* Node, const TORVCursor& Cursor) {
  if (!Node || !Cursor.FIndexDefs) return false;
  for (int32_t i = 0; i < Cursor.FIndexDefs->GetCount(); ++i) {
    const TORVIndexDef* index = Cursor.FIndexDefs->GetIndexDef(i);
    if (!index || !(index->Unique || index->Primary) || index->ColumnCount() == 0) continue;
    bool all = true;
    for (int32_t c = 0; c < index->ColumnCount() && all; ++c) all = RerunColumnPinned(Node, Cursor, index->Columns(c).FieldName);
    if (all) return true;
  }
  return false;
}

}  // namespace

bool ExprRunsAgainOnItsParse(const TORVExpression* Expr) { return RerunExprAllowed(Expr); }

bool TORVAO::CanRunAgain() const {
  if (FIsAOTable)
    // A live view of the table: its filter is set again on the reopened table.
    return !FHasOrderLists && FResultIndexFieldsList.empty() && !FDistinctApplied && FTopRowCount < 0 &&
           FFirstRowNo < 0 && FResultTableName.empty() && RerunExprAllowed(FFilterExpr.get());
  auto* table = dynamic_cast<const TORVAOTable*>(FLeftAO.get());
  if (!dynamic_cast<const TORVAOTableExpr*>(this) || !table || FRightAO || FIsMaterialized) return false;
  // Only this operator's copy of the filtered rows: no order, grouping, distinct view, TOP,
  // result table of its own name, and no condition left for this operator to test.
  if (FHasOrderLists || !FResultIndexFieldsList.empty() || FDistinctApplied || FTopRowCount >= 0 ||
      FFirstRowNo >= 0 || !FResultTableName.empty() || (FFilterExpr && FFilterExpr->Root()))
    return false;
  if (table->FHasOrderLists || !table->FResultIndexFieldsList.empty() || table->FDistinctApplied ||
      table->FTopRowCount >= 0 || table->FFirstRowNo >= 0 || !RerunExprAllowed(table->FFilterExpr.get()))
    return false;
  // Plain columns of the table, and computed columns whose expressions a further run evaluates
  // again for its own parameter values and rows.
  for (const TORVFieldLink& link : FFieldLinks) {
    if (link.IsAggregate) return false;
    if (link.IsExpression ? !link.Expr || !RerunExprAllowed(link.Expr.get()) : link.AO != table) return false;
  }
  // Only a select list in the order of the operator's own columns: a further run fills the
  // result table's columns in that order (a column shown twice, T.*, I, is a later link).
  for (int32_t p = 0, l = 0; p < FResultFieldsOrder.ItemCount; ++p, ++l) {
    while (l < FieldCount() && FFieldLinks[static_cast<size_t>(l)].IsHidden) ++l;
    if (FResultFieldsOrder[p] != l) return false;
  }
  return true;
}

void TORVAO::RefreshParameters() {
  if (FFilterExpr) RefreshParameterConstants(FFilterExpr->Root());
  for (TORVFieldLink& link : FFieldLinks)
    if (link.Expr) RefreshParameterConstants(link.Expr->Root());
  for (auto& expr : FKeptInputExprs)
    if (expr) RefreshParameterConstants(expr->Root());
  if (FLeftAO) FLeftAO->RefreshParameters();
  if (FRightAO) FRightAO->RefreshParameters();
}

bool TORVAOTable::SameColumnsAsPlanned() const {
  if (!FResultDataset->Active() || FResultDataset->FieldCount(true) != FieldCount()) return false;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const TORVFieldDef* def = FResultDataset->FieldDef(i, true);
    const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(i)];
    if (!def || link.FieldNo != i || def->Name != link.SourceName || def->AdvancedFieldType != link.FieldType ||
        def->FieldSize != link.FieldSize || def->BLOBCompressionAlgorithm != link.BLOBCompressionAlgorithm ||
        def->BLOBCompressionMode != link.BLOBCompressionMode || def->BLOBBlockSize != link.BLOBBlockSize)
      return false;
  }
  return true;
}

bool TORVAO::RunAgain() {
  if (FIsAOTable) {
    auto* self = dynamic_cast<TORVAOTable*>(this);
    if (!self || !self->SameColumnsAsPlanned()) return false;
    if (FFilterExpr && FFilterExpr->Root()) FResultDataset->SetSQLFilter(FFilterExpr.get(), nullptr, nullptr);
    return true;
  }
  auto* table = dynamic_cast<TORVAOTable*>(FLeftAO.get());
  if (!FKeepInput || !table || !FIsMaterialized || !FResultDataset || !FResultDataset->Active()) return false;
  if (!table->SameColumnsAsPlanned()) return false;
  if (!FKeptTextRooms.empty() && !ComputedTextsFitAsPlanned()) return false;
  if (table->FFilterExpr && table->FFilterExpr->Root())
    table->ResultDataset()->SetSQLFilter(table->FFilterExpr.get(), nullptr, nullptr);
  TORVAODataset& result = *FResultDataset;
  result.EmptyRows();
  TORVAODataset& input = *table->ResultDataset();
  // A key lookup stops at its row: looking for a second one would search the index again.
  const bool one_row =
      table->FFilterExpr && RerunFilterPinsOneRow(table->FFilterExpr->Root(), input.Cursor());
  // Computed columns read the input through the links as they were at the first run.
  const bool computed = FKeptInputComputed;
  if (computed && FKeptInputSources.size() != FFieldLinks.size()) throw EORVException(10513, "Nil pointer occured");
  if (computed) SwapKeptInputSources();
  try {
    for (input.First(); !input.Eof(); input.Next()) {
      result.Append();
      int32_t k = 0;
      for (size_t l = 0; l < FFieldLinks.size(); ++l) {
        if (FFieldLinks[l].IsHidden) continue;
        if (computed) {
          // Every column as the first run copied it.
          CopyFieldValue(static_cast<int32_t>(l), k++);
          continue;
        }
        const int32_t from = l < FKeptInputLinks.size() ? FKeptInputLinks[l] : -1;
        if (from < 0 || from >= table->FieldCount()) throw EORVException(10513, "Nil pointer occured");
        const TORVFieldLink& source = table->Link(from);
        input.CopyFieldValue(source.FieldNo, source.DirectAccess, result, k++);
      }
      result.Post(false);
      if (one_row) break;
    }
  } catch (...) {
    if (computed) SwapKeptInputSources();
    throw;
  }
  if (computed) SwapKeptInputSources();
  return true;
}

void TORVAO::NoteKeptTextRooms() {
  FKeptTextRooms.clear();
  const auto note = [this](const TORVVariant& Bound) {
    for (const TKeptTextRoom& room : FKeptTextRooms)
      if (room.Bound == &Bound) return;
    FKeptTextRooms.push_back({&Bound, Bound.DataSize(), -1});
  };
  for (size_t l = 0; l < FKeptInputExprs.size() && l < FFieldLinks.size(); ++l) {
    const TORVExpression* expr = FKeptInputExprs[l].get();
    if (expr && IsStringFieldType(FFieldLinks[l].FieldType) && NoteTextParameters(expr->Root(), note))
      FKeptTextRooms.push_back({nullptr, 0, static_cast<int32_t>(l)});
  }
}

bool TORVAO::ComputedTextsFitAsPlanned() {
  // The room of a computed text comes from what it is made of, a parameter's text among them,
  // whose length the values of this run give (the type and whether it is NULL are the plan's,
  // or the statement would have been parsed anew): where one is longer than when the result
  // table was made ('x' || :s bound a longer text), the statement is planned anew, as a fresh
  // prepare of it is; a shorter one fits the room the result column has. A room a parameter's
  // value sets is asked of the whole expression.
  for (const TKeptTextRoom& room : FKeptTextRooms) {
    if (room.Bound) {
      if (room.Bound->DataSize() > room.Size) return false;
      continue;
    }
    const auto l = static_cast<size_t>(room.Link);
    if (FKeptInputExprs[l]->GetDataSize() > FFieldLinks[l].FieldSize) return false;
  }
  return true;
}

void TORVAO::SwapKeptInputSources() {
  for (size_t l = 0; l < FFieldLinks.size() && l < FKeptInputSources.size(); ++l) {
    TORVFieldLink& link = FFieldLinks[l];
    TKeptInputSource& source = FKeptInputSources[l];
    std::swap(link.AO, source.AO);
    std::swap(link.Dataset, source.Dataset);
    std::swap(link.FieldNo, source.FieldNo);
    std::swap(link.DirectAccess, source.DirectAccess);
    std::swap(link.IsExpression, source.IsExpression);
    if (l < FKeptInputExprs.size()) std::swap(link.Expr, FKeptInputExprs[l]);
  }
}

void TORVAOTable::KeepOpenBetweenRuns() {
  if (!FResultDataset->Active()) return;
  TORVLocalCursor& cursor = FResultDataset->Cursor();
  auto* disk = cursor.DiskTable();
  if (FIsLocked || (disk && disk->SharedBetweenProcesses())) {
    CloseTables();
    return;
  }
  FKeptAtCommits = disk ? disk->OtherProcessesCommits() : 0;
  cursor.FReleaseWhenIdle = [this] { FResultDataset->Close(); };
}

void TORVAOTable::ResumeKeptOpen() {
  if (!FResultDataset->Active()) return;
  TORVLocalCursor& cursor = FResultDataset->Cursor();
  cursor.FReleaseWhenIdle = nullptr;
  auto* disk = cursor.DiskTable();
  if (disk && disk->OtherProcessesCommits() != FKeptAtCommits) {
    FResultDataset->Close();
    return;
  }
  // The rows the previous run's filter marked stand for its parameter values, not the new ones.
  cursor.DisableRecordBitmap();
}

void TORVAO::KeepInputOpenBetweenRuns() {
  if (auto* table = dynamic_cast<TORVAOTable*>(FLeftAO.get()); FKeepInput && table && !FIsAOTable)
    table->KeepOpenBetweenRuns();
  else
    CloseTables();
}

void TORVAO::ResumeKeptInput() {
  if (auto* table = dynamic_cast<TORVAOTable*>(FLeftAO.get()); FKeepInput && table && !FIsAOTable)
    table->ResumeKeptOpen();
}

}  // namespace orv
