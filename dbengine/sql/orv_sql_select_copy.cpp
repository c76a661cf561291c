// Copies of a parsed query statement (TORVSQLCommand::CopyParse): the clauses as the parse
// left them, every expression copied (TORVExpression::CopyParse), nothing of a plan. A prepared
// query keeps its parse and plans each run from such a copy, because planning takes the parse
// apart: conditions move into the operators' filters, join equalities become join fields, an
// outer join takes its ON condition, and the operators take the select list's expressions.
#include <memory>
#include <utility>

#include "dbengine/sql/orv_sql_select.h"

namespace orv {

namespace {

// A copy of an owned expression that may be absent; false when one is there and cannot be copied.
bool CopySelectExpression(const std::unique_ptr<TORVExpression>& From, std::unique_ptr<TORVExpression>& To) {
  if (!From) return true;
  To = From->CopyParse();
  return To != nullptr;
}

std::unique_ptr<std::vector<std::string>> CopySelectNameList(const std::unique_ptr<std::vector<std::string>>& From) {
  return From ? std::make_unique<std::vector<std::string>>(*From) : nullptr;
}

}  // namespace

void TORVSQLCursorCommand::CopyCursorCommandParseInto(TORVSQLCursorCommand& Copy) const {
  Copy.Token = Token;
  Copy.IntoMemory = IntoMemory;
  Copy.IntoDatabase = IntoDatabase;
  Copy.IntoTable = IntoTable;
  Copy.IntoImmediate = IntoImmediate;
  Copy.OrderBySpecs = OrderBySpecs;
}

std::unique_ptr<TORVTableReference> TORVTableReference::CopyParse() const {
  auto copy = std::make_unique<TORVTableReference>();
  copy->TableType = TableType;
  copy->DatabaseName = DatabaseName;
  copy->TableName = TableName;
  copy->Pseudonym = Pseudonym;
  copy->Password = Password;
  copy->InMemory = InMemory;
  copy->NaturalJoin = NaturalJoin;
  copy->JoinType = JoinType;
  if (LeftTable && !(copy->LeftTable = LeftTable->CopyParse())) return nullptr;
  if (RightTable && !(copy->RightTable = RightTable->CopyParse())) return nullptr;
  copy->UsingFields = CopySelectNameList(UsingFields);
  if (!CopySelectExpression(SearchCondition, copy->SearchCondition)) return nullptr;
  if (SubQuery && !(copy->SubQuery = SubQuery->CopyUnionParse())) return nullptr;
  return copy;
}

std::unique_ptr<TORVSQLSelect> TORVSQLSelect::CopySelectParse() const {
  auto copy = std::make_unique<TORVSQLSelect>(*LLex, LQuery);
  CopyCursorCommandParseInto(*copy);
  copy->Distinct = Distinct;
  copy->TopRowCount = TopRowCount;
  copy->FirstRowNo = FirstRowNo;
  copy->AllFields = AllFields;
  copy->SelectList.reserve(SelectList.size());
  for (const TORVSelectListItem& item : SelectList) {
    TORVSelectListItem copied = item;
    copied.ValueExpr = nullptr;
    if (item.ValueExpr) {
      std::unique_ptr<TORVExpression> expr = item.ValueExpr->CopyParse();
      if (!expr) return nullptr;
      copied.ValueExpr = expr.release();
    }
    // The copy owns the item's expression from here on.
    copy->SelectList.push_back(copied);
  }
  copy->FromTables.reserve(FromTables.size());
  for (const auto& table : FromTables) {
    std::unique_ptr<TORVTableReference> copied = table->CopyParse();
    if (!copied) return nullptr;
    copy->FromTables.push_back(std::move(copied));
  }
  if (!CopySelectExpression(SearchCondition, copy->SearchCondition)) return nullptr;
  // GROUP BY names columns; an expression there would be shared, and is not copied.
  for (const TORVSelectListItem& item : GroupByFields.Items)
    if (item.ValueExpr) return nullptr;
  copy->GroupByFields = GroupByFields;
  if (!CopySelectExpression(HavingCondition, copy->HavingCondition)) return nullptr;
  return copy;
}

std::unique_ptr<TORVQueryExprNode> TORVQueryExprNode::CopyParse() const {
  auto copy = std::make_unique<TORVQueryExprNode>();
  copy->NodeType = NodeType;
  copy->All = All;
  copy->Corresponding = Corresponding;
  copy->CorrespondingFields = CopySelectNameList(CorrespondingFields);
  if (Left && !(copy->Left = Left->CopyParse())) return nullptr;
  if (Right && !(copy->Right = Right->CopyParse())) return nullptr;
  if (SelectCommand && !(copy->SelectCommand = SelectCommand->CopySelectParse())) return nullptr;
  return copy;
}

std::unique_ptr<TORVSQLUnion> TORVSQLUnion::CopyUnionParse() const {
  auto copy = std::make_unique<TORVSQLUnion>(*LLex, LQuery);
  CopyCursorCommandParseInto(*copy);
  if (FRootNode && !(copy->FRootNode = FRootNode->CopyParse())) return nullptr;
  return copy;
}

}  // namespace orv
