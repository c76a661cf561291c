// Copies of a parsed expression tree. A prepared statement keeps the tree its parse built and
// plans every run from a copy: planning moves conditions into the operators' filters, takes
// join equalities out and hands select-list expressions to the operators, which free them with
// the plan. A copy holds what the parse left in each node and nothing a plan or an evaluation
// put there; a parameter's constant reads the parameter's current value.
#include <memory>

#include "dbengine/sql/orv_date_format.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_expressions_aggregates.h"
#include "dbengine/sql/orv_expressions_functions.h"
#include "dbengine/sql/orv_expressions_nodes.h"
#include "dbengine/sql/orv_sql_lexer.h"

namespace orv {

namespace {

// The position of Node among Parent's children (-1 when it is none of them).
int32_t CopiedChildIndex(const TORVExprNode& Parent, const TORVExprNode* Node) {
  for (int32_t i = 0; i < Parent.ChildCount(); ++i)
    if (Parent.Children[static_cast<size_t>(i)].get() == Node) return i;
  return -1;
}

// The copy's child at the position Node has among the original's children.
TORVExprNode* CopiedChildOf(const TORVExprNode& Original, TORVExprNode& Copy, const TORVExprNode* Node) {
  const int32_t i = Node ? CopiedChildIndex(Original, Node) : -1;
  return i < 0 ? nullptr : Copy.Child(i);
}

// Finishes a copy of the node kind T: the shared state and the children, or nil.
template <class T>
TORVExprNodePtr FinishCopiedNode(const TORVExprNode& Original, std::unique_ptr<T> Copy) {
  if (!Original.CopyParseInto(*Copy)) return nullptr;
  return Copy;
}

}  // namespace

TORVExprNodePtr TORVExprNode::CopyParse() const { return nullptr; }

bool TORVExprNode::CopyParseInto(TORVExprNode& Copy) const {
  Copy.Operator = Operator;
  Copy.Value.Assign(Value, true);
  Copy.FCaseInsensitive = FCaseInsensitive;
  Copy.FPartialKey = FPartialKey;
  Copy.Children.clear();
  Copy.Children.reserve(Children.size());
  for (const TORVExprNodePtr& child : Children) {
    if (!child) {
      Copy.Children.emplace_back();
      continue;
    }
    TORVExprNodePtr copied = child->CopyParse();
    if (!copied) return false;
    Copy.Children.push_back(std::move(copied));
  }
  return true;
}

TORVExprNodePtr TORVExprNodeConst::CopyParse() const {
  auto copy = std::make_unique<TORVExprNodeConst>();
  if (!CopyParseInto(*copy)) return nullptr;
  copy->BoundParam = BoundParam;
  // A value that steered the parse is the parse's own (the parse may have cut it, as a LIKE
  // prefix); any other takes the parameter's value of this run, of the same type.
  if (BoundParam && !BoundParam->SteersParse) copy->Value.Assign(*BoundParam, true);
  return copy;
}

TORVExprNodePtr TORVExprNodeField::CopyParse() const {
  // A field bound at its parse (a filter over a cursor) belongs to that cursor's expression.
  if (LCursor || LAO) return nullptr;
  auto copy = std::make_unique<TORVExprNodeField>(nullptr, FFieldName, FTableName);
  copy->FFieldNameInAO = FFieldNameInAO;
  copy->FGetFromParent = FGetFromParent;
  copy->FEnclosingLevel = FEnclosingLevel;
  copy->FScanOnlyVisibleFieldsInAO = FScanOnlyVisibleFieldsInAO;
  return FinishCopiedNode(*this, std::move(copy));
}

TORVExprNodePtr TORVExprNodeComparison::CopyParse() const {
  auto copy = std::make_unique<TORVExprNodeComparison>(Operator, FQuantifier, nullptr, nullptr, F3ValueLogic,
                                                       FCaseInsensitive, FPartialKey);
  return FinishCopiedNode(*this, std::move(copy));
}

TORVExprNodePtr TORVExprNodeBoolean::CopyParse() const {
  auto copy = std::make_unique<TORVExprNodeBoolean>(Operator, FCaseInsensitive, FPartialKey, EscapeStr);
  return FinishCopiedNode(*this, std::move(copy));
}

TORVExprNodePtr TORVExprNodeArithmetic::CopyParse() const {
  auto copy = std::make_unique<TORVExprNodeArithmetic>(Operator, FCaseInsensitive, FPartialKey);
  if (!CopyParseInto(*copy)) return nullptr;
  copy->LinkTerms();
  return copy;
}

TORVExprNodePtr TORVExprNodeStringFunction::CopyParse() const {
  return FinishCopiedNode(*this,
                          std::make_unique<TORVExprNodeStringFunction>(Operator, FCaseInsensitive, FPartialKey));
}

TORVExprNodePtr TORVExprNodeBlob::CopyParse() const {
  return FinishCopiedNode(*this, std::make_unique<TORVExprNodeBlob>(Operator, FCaseInsensitive, FPartialKey));
}

TORVExprNodePtr TORVExprNodeDateFunction::CopyParse() const {
  auto copy = std::make_unique<TORVExprNodeDateFunction>(Operator);
  if (DateFormater) copy->DateFormater = std::make_unique<TDateFormater>(*DateFormater);
  copy->ExtractDateTimeField = ExtractDateTimeField;
  return FinishCopiedNode(*this, std::move(copy));
}

TORVExprNodePtr TORVExprNodeCast::CopyParse() const {
  auto copy = std::make_unique<TORVExprNodeCast>(nullptr, FCastType, nullptr);
  if (!CopyParseInto(*copy)) return nullptr;
  copy->LCastSizeNode = CopiedChildOf(*this, *copy, LCastSizeNode);
  return copy;
}

TORVExprNodePtr TORVExprNodeCase::CopyParse() const {
  std::unique_ptr<TORVExprNodeCase> copy(new TORVExprNodeCase());
  if (!CopyParseInto(*copy)) return nullptr;
  const auto map = [&](const std::vector<TORVExprNode*>& From, std::vector<TORVExprNode*>& To) {
    To.clear();
    for (const TORVExprNode* node : From) To.push_back(CopiedChildOf(*this, *copy, node));
  };
  map(FWhenExpressions, copy->FWhenExpressions);
  map(FResultExpressions, copy->FResultExpressions);
  map(FCoalesceNodes, copy->FCoalesceNodes);
  copy->FElseResultExpression = CopiedChildOf(*this, *copy, FElseResultExpression);
  copy->FInputExpression = CopiedChildOf(*this, *copy, FInputExpression);
  copy->FIsCoalesceExpression = FIsCoalesceExpression;
  return copy;
}

TORVExprNodePtr TORVExprNodeAggregated::CopyParse() const {
  auto copy = std::make_unique<TORVExprNodeAggregated>(Operator);
  copy->distinct = distinct;
  return FinishCopiedNode(*this, std::move(copy));
}

TORVExprNodePtr TORVExprNodeSystem::CopyParse() const {
  // LASTAUTOINC opened its table and read the column's type at its parse: a parse again reads
  // the table as it is now. ROWNUM counts from the start again, as after a new parse.
  if (Operator != doROWNUM) return nullptr;
  auto copy = std::make_unique<TORVExprNodeSystem>(doROWNUM, std::string(), std::string(), std::string(),
                                                   std::string(), FInMemory);
  copy->FFieldType = FFieldType;
  return FinishCopiedNode(*this, std::move(copy));
}

std::unique_ptr<TORVExpression> TORVExpression::CopyParse() const {
  auto copy = std::make_unique<TORVExpression>();
  if (FRootExprNode) {
    copy->FRootExprNode = FRootExprNode->CopyParse();
    if (!copy->FRootExprNode) return nullptr;
  }
  copy->LLex = LLex;
  copy->LCursor = LCursor;
  copy->LDataset = LDataset;
  copy->FCaseInsensitive = FCaseInsensitive;
  copy->FPartialKey = FPartialKey;
  copy->F3ValueLogic = F3ValueLogic;
  copy->FInMemory = FInMemory;
  copy->FDatabaseName = FDatabaseName;
  copy->FSessionName = FSessionName;
  copy->FSubqueriesAllowed = FSubqueriesAllowed;
  return copy;
}

}  // namespace orv
