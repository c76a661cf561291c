// Set operations, grouping, computed columns and TOP.
#include <algorithm>
#include <utility>

#include "dbengine/sql/orv_expressions_functions.h"
#include "dbengine/sql/orv_relational_algebra.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"

namespace orv {

namespace {

// The aggregates of an expression tree, in the order the tree accumulates them.
void CollectAggregates(TORVExprNode* Node, std::vector<TORVExprNode*>& Found) {
  if (!Node) return;
  if (Node->IsAggregated() && (Node->Operator == doSUM || Node->Operator == doAVG || Node->Operator == doMIN ||
                               Node->Operator == doMAX || Node->Operator == doCOUNT || Node->Operator == doCOUNTALL)) {
    Found.push_back(Node);
    return;
  }
  for (int32_t i = 0; i < Node->ChildCount(); ++i) CollectAggregates(Node->Child(i), Found);
}

// NULL sorts first and equals NULL.
TORVCompareResult FoldNulls(TORVCompareResult r) {
  switch (r) {
    case cmprBothNull: return cmprEqual;
    case cmprLeftNull: return cmprLower;
    case cmprRightNull: return cmprGreater;
    default: return r;
  }
}

}  // namespace

// ---- TORVAOUnion ----------------------------------------------------------------------------

TORVAOUnion::TORVAOUnion(std::unique_ptr<TORVAO> LeftChild, std::unique_ptr<TORVAO> RightChild,
                         TORVUnionType UnionType, IORVAO* ParentQueryAO, TORVCursor* ParentCursor,
                         bool IsCorresponding, bool bDistinct, const TORVFields* FieldList)
    : TORVAO(std::move(LeftChild), std::move(RightChild), "", ""), FUnionType(UnionType), FDistinct(bDistinct),
      FFields1(0, 10, 100), FFields2(0, 10, 100) {
  FIsMaterialized = false;
  FLeftAO->Execute(false, ParentQueryAO, ParentCursor);
  FRightAO->Execute(false, ParentQueryAO, ParentCursor);
  TORVAODataset& left = L();
  TORVAODataset& right = R();
  const int32_t left_count = left.FieldCount(false), right_count = right.FieldCount(false);
  std::string left_names, right_names;
  // The inputs are ordered by their stored columns: a visible name may be an alias that another
  // stored column of a join's result also bears (z.I shown as I beside x.I stored as I).
  std::string left_order, right_order;
  const auto stored_name = [](TORVAODataset& ds, const TORVFieldDef* def) {
    const TORVFieldDef* stored = ds.FieldDef(def->FieldNoReference, true);
    return stored ? stored->Name : def->Name;
  };
  const auto add = [&](int32_t i, int32_t j) {
    const TORVFieldDef* a = left.FieldDef(i, false);
    const TORVFieldDef* b = right.FieldDef(j, false);
    // Every column is kept: UNION ALL carries BLOB, byte and GUID columns as they are; the forms
    // that compare rows order their inputs on every column, and a column that cannot be ordered
    // (a BLOB) is refused there with an error that names it. None is dropped without a word.
    TORVFieldLink link;
    link.FieldName = link.DisplayName = a->Name;
    link.FieldType = a->AdvancedFieldType;
    link.FieldSize = std::max(a->FieldSize, b->FieldSize);
    link.Dataset = &left;
    link.DirectAccess = false;
    link.FieldNo = i;
    // A memo beside a text makes the column a memo, which holds the longest text of either side.
    const TORVFieldDef* kind = a;
    if (!IsBLOBFieldType(a->BaseFieldType) && IsBLOBFieldType(b->BaseFieldType)) {
      const TORVAdvancedFieldType memo = MemoResultType({a->AdvancedFieldType, b->AdvancedFieldType});
      if (memo != aftUnknown) {
        link.FieldType = memo;
        kind = b;
      }
    } else if (a->BaseFieldType == bftClob &&
               (IsWideStringFieldType(b->BaseFieldType) || b->BaseFieldType == bftWideClob)) {
      link.FieldType = aftWideMemo;
    }
    link.BLOBCompressionAlgorithm = kind->BLOBCompressionAlgorithm;
    link.BLOBCompressionMode = kind->BLOBCompressionMode;
    link.BLOBBlockSize = kind->BLOBBlockSize;
    FFieldLinks.push_back(std::move(link));
    FFields1.Append(i);
    FFields2.Append(j);
    // The column takes the first branch's type: a later branch's float under an integer is
    // compared as the integer it shows, a timestamp under a date as its date (both cuts keep
    // the order the sorted rows are read in; a wrap into a narrower integer and a timestamp's
    // time of day would not, and are compared as they are).
    const bool truncated = (IsIntegerFieldType(a->BaseFieldType) &&
                            (IsFloatFieldType(b->BaseFieldType) || b->BaseFieldType == bftCurrency)) ||
                           (a->BaseFieldType == bftDate && b->BaseFieldType == bftDateTime);
    FRightAs.push_back(truncated ? a->BaseFieldType : bftUnknown);
    // The query around reads every later value of another number, date, time or boolean type
    // as the first branch's type, as the result shows it.
    const auto scalar = [](TORVBaseFieldType t) {
      return IsNumericFieldType(t) || IsDateTimeFieldType(t) || t == bftLogical;
    };
    FRightShownAs.push_back(a->BaseFieldType != b->BaseFieldType && scalar(a->BaseFieldType) &&
                                    scalar(b->BaseFieldType)
                                ? a->BaseFieldType
                                : bftUnknown);
    left_names += (left_names.empty() ? "" : ";") + a->Name;
    right_names += (right_names.empty() ? "" : ";") + b->Name;
    left_order += (left_order.empty() ? "" : ";") + stored_name(left, a);
    right_order += (right_order.empty() ? "" : ";") + stored_name(right, b);
  };
  const auto find = [](TORVAODataset& ds, int32_t count, const std::string& name) {
    for (int32_t k = 0; k < count; ++k)
      if (SameName(ds.FieldDef(k, false)->Name, name)) return k;
    return -1;
  };
  if (!FieldList) {
    for (int32_t i = 0; i < left_count; ++i) {
      const int32_t j = IsCorresponding ? find(right, right_count, left.FieldDef(i, false)->Name)
                                        : (i < right_count ? i : -1);
      if (j >= 0) add(i, j);
    }
  } else {
    if (FieldList->ItemCount() == 0)
      throw EORVException(10337, "Empty field list, item count = %d", {FieldList->ItemCount()});
    for (const TORVSelectListItem& item : FieldList->Items) {
      const int32_t i = find(left, left_count, item.FieldName);
      const int32_t j = find(right, right_count, item.FieldName);
      if (i >= 0 && j >= 0) add(i, j);
    }
  }
  if (FFields1.ItemCount != FFields2.ItemCount)
    throw EORVException(10338, "Error - different list lengths. L1 = %d, L2 = %d",
                        {FFields1.ItemCount, FFields2.ItemCount});
  if (FFields1.ItemCount == 0) throw EORVException(10339, "Empty field list, item count = %d", {0});
  if (FDistinct || FUnionType != autUnion) {
    // Both inputs were executed above and may have sorted their rows in an order of their own.
    FLeftAO->SetIndexForReader(left_order, "", "");
    FRightAO->SetIndexForReader(right_order, "", "");
  }
  if (FDistinct) ApplyDistinct(left_names);
}

void TORVAOUnion::ShowLeftAO() {
  FShowLeft = true;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    FFieldLinks[static_cast<size_t>(i)].Dataset = &L();
    FFieldLinks[static_cast<size_t>(i)].FieldNo = FFields1[i];
  }
}

void TORVAOUnion::ShowRightAO() {
  FShowLeft = false;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    FFieldLinks[static_cast<size_t>(i)].Dataset = &R();
    FFieldLinks[static_cast<size_t>(i)].FieldNo = FFields2[i];
  }
}

void TORVAOUnion::GetFieldValue(TORVVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden) {
  TORVAO::GetFieldValue(Value, FieldNo, bCopy, AccessToHidden);
  if (FShowLeft || FieldNo < 0 || static_cast<size_t>(FieldNo) >= FRightShownAs.size()) return;
  const TORVBaseFieldType as = FRightShownAs[static_cast<size_t>(FieldNo)];
  // Only while the column reads the later branch itself (a materialised result holds the
  // integers already).
  if (as != bftUnknown && FRightAO &&
      FFieldLinks[static_cast<size_t>(FieldNo)].Dataset == FRightAO->ResultDataset() && !Value.IsNull())
    Value.Cast(as);
}

void TORVAOUnion::CompareRecords() {
  FCompareResult = cmprEqual;
  for (int32_t i = 0; i < FFields1.ItemCount; ++i) {
    L().GetFieldValue(FLeftValue, FFields1[i], false);
    R().GetFieldValue(FRightValue, FFields2[i], false);
    if (FRightAs[static_cast<size_t>(i)] != bftUnknown) FRightValue.Cast(FRightAs[static_cast<size_t>(i)]);
    try {
      FCompareResult = FLeftValue.Compare(FRightValue, false, false, false);
    } catch (const EORVException& e) {
      throw EORVException(10335, "Cannot compare values for fields: %s, %s. Error: %s",
                          {L().FieldDef(FFields1[i], false)->Name, R().FieldDef(FFields2[i], false)->Name,
                           std::string(e.what())});
    }
    if (FCompareResult != cmprEqual && FCompareResult != cmprBothNull) break;
  }
  FCompareResult = FoldNulls(FCompareResult);
}

void TORVAOUnion::InternalFirst() {
  FLeftAO->First();
  FRightAO->First();
  FEof = false;
  ShowLeftAO();
  if (FUnionType == autUnion && !FLeftAO->GetEof()) return;
  FFirstTimeCalled = true;
  InternalNext();
}

void TORVAOUnion::InternalNext() {
  if (InternalGetEof()) return;
  switch (FUnionType) {
    case autUnion:
      if (!FDistinct) {
        if (FShowLeft)
          FLeftAO->Next();
        else
          FRightAO->Next();
        if (FShowLeft && FLeftAO->GetEof() && !FRightAO->GetEof()) ShowRightAO();
        break;
      }
      if (FShowLeft && !FLeftAO->GetEof() && !FFirstTimeCalled) FLeftAO->Next();
      if (!FShowLeft && !FRightAO->GetEof()) FRightAO->Next();
      FFirstTimeCalled = false;
      if (FLeftAO->GetEof() || FRightAO->GetEof()) {
        if (!FLeftAO->GetEof())
          ShowLeftAO();
        else
          ShowRightAO();
        break;
      }
      CompareRecords();
      while (FCompareResult == cmprEqual) {
        // Right rows equal to the current left row are passed over.
        FRightAO->Next();
        if (FRightAO->GetEof()) break;
        CompareRecords();
      }
      if (FCompareResult == cmprLower || FRightAO->GetEof())
        ShowLeftAO();
      else
        ShowRightAO();
      break;
    case autIntersect:
      if (!FFirstTimeCalled) FLeftAO->Next();
      FFirstTimeCalled = false;
      while (!InternalGetEof()) {
        CompareRecords();
        if (FCompareResult == cmprEqual) break;
        if (FCompareResult == cmprLower) {
          FLeftAO->Next();
        } else if (FRightAO->GetEof()) {
          FEof = true;
          break;
        } else {
          FRightAO->Next();
          // Past the last right row nothing more can be equal.
          if (FRightAO->GetEof()) {
            FEof = true;
            break;
          }
        }
      }
      break;
    case autExcept:
      if (!FFirstTimeCalled) FLeftAO->Next();
      FFirstTimeCalled = false;
      while (!InternalGetEof() && !FRightAO->GetEof()) {
        CompareRecords();
        if (FCompareResult == cmprEqual) {
          FLeftAO->Next();
        } else if (FCompareResult == cmprLower) {
          break;
        } else {
          FRightAO->Next();
        }
      }
      break;
    default:
      throw EORVException(10336, "Invalid union type = %d", {static_cast<int32_t>(FUnionType)});
  }
}

bool TORVAOUnion::InternalGetEof() {
  if (FEof) return true;
  if (FUnionType == autIntersect && R().IsEmpty()) return true;
  if (FUnionType != autUnion) return FLeftAO->GetEof();
  return FLeftAO->GetEof() && FRightAO->GetEof();
}

// ---- TORVAOGroupBy --------------------------------------------------------------------------

TORVAOGroupBy::TORVAOGroupBy(std::unique_ptr<TORVAO> Child, const std::vector<TORVSelectListItem>& FieldRefs,
                             const TORVFields* FieldList)
    : TORVAO(std::move(Child), nullptr, "", ""), FAllFields(!FieldList || FieldList->ItemCount() == 0),
      FFields(0, 10, 100) {
  FIsMaterialized = false;
  FIsAOGroupBy = true;
  for (int32_t i = 0; i < FLeftAO->FieldCount(); ++i) {
    TORVFieldLink link = LinkTo(FLeftAO.get(), i, FLeftAO->Link(i));
    link.IsHidden = true;
    FFieldLinks.push_back(std::move(link));
  }
  if (FAllFields) return;
  for (int32_t i = 0; i < FieldList->ItemCount(); ++i) {
    const TORVSelectListItem& item = FieldList->Items[static_cast<size_t>(i)];
    int32_t n = FieldExists(item.FieldName, item.TableName, true, &FFields, false, false);
    if (n == 0) {
      // GROUP BY may name the alias of a plain column, never that of an aggregate.
      for (const TORVSelectListItem& ref : FieldRefs) {
        if (!SameName(ref.Pseudonym, item.FieldName)) continue;
        if (!ref.IsExpression || (ref.ValueExpr && !ref.ValueExpr->IsAggregated()))
          n = FieldExists(ref.FieldName, ref.TableName, true, &FFields, false, false);
        break;
      }
    }
    if (n <= 0)
      throw EORVException(
          20245, "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
          {item.TableName, item.FieldName, i, n});
    if (!FGroupByFields.empty()) FGroupByFields += ';';
    FGroupByFields += FFieldLinks[static_cast<size_t>(FFields[FFields.ItemCount - 1])].FieldName;
  }
  FLeftAO->SetIndex(FGroupByFields, "", "");
}

TORVAOGroupBy::~TORVAOGroupBy() { FreeLookAhead(); }

bool TORVAOGroupBy::OnePassGrouping = true;
size_t TORVAOGroupBy::OnePassMemoryLimit = size_t{256} << 20;

bool TORVAOGroupBy::CanGroupInOnePass() {
  if (!OnePassGrouping || FAllFields || !FLeftAO || FLeftAO->FDistinctApplied) return false;
  // Groups of BLOB values (memos included) are refused as an order by them is, however the
  // groups would be gathered: what a statement answers does not hang on how many rows it reads.
  for (int32_t i = 0; i < FFields.ItemCount; ++i)
    if (IsBLOBFieldType(FFieldLinks[static_cast<size_t>(FFields[i])].FieldType)) return false;
  std::vector<TORVExprNode*> nodes;
  if (FFilterExpr) CollectAggregates(FFilterExpr->Root(), nodes);
  if (FExpressionsExists)
    for (TORVFieldLink& link : FFieldLinks)
      if (link.IsAggregate && link.Expr) CollectAggregates(link.Expr->Root(), nodes);
  FAggregates.clear();
  for (TORVExprNode* node : nodes) {
    auto* aggregate = dynamic_cast<TORVExprNodeAggregated*>(node);
    // DISTINCT aggregates keep the values they have seen per node: those groups are read in order.
    if (!aggregate || aggregate->distinct) return false;
    FAggregates.push_back(aggregate);
  }
  return true;
}

void TORVAOGroupBy::Execute(bool IsRootAO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  // Groups gathered in one pass need no order of the input: it is read as it comes.
  FOnePass = CanGroupInOnePass();
  if (FOnePass) FLeftAO->FreeResultIndexLists();
  TORVAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

bool TORVAOGroupBy::GatherGroups() {
  std::vector<TORVBaseFieldType> types;
  std::vector<int32_t> inputs;
  for (int32_t i = 0; i < FFields.ItemCount; ++i) {
    const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(FFields[i])];
    inputs.push_back(link.FieldNo);
    types.push_back(AdvancedFieldTypeToBaseFieldType(FLeftAO->GetFieldType(link.FieldNo)));
  }
  std::vector<std::unique_ptr<TORVVariant>> scratch;
  std::vector<TORVVariant*> keys;
  for (size_t i = 0; i < inputs.size(); ++i) {
    scratch.push_back(std::make_unique<TORVVariant>(bftUnknown));
    keys.push_back(scratch.back().get());
  }
  FGroups = std::make_unique<TORVGroupTable>(types, static_cast<int32_t>(FAggregates.size()));
  TORVAODataset* input = FLeftAO->ResultDataset();
  MoveInput();
  FLeftAO->First();
  while (!FLeftAO->GetEof()) {
    for (size_t i = 0; i < inputs.size(); ++i) FLeftAO->GetFieldValue(*keys[i], inputs[i], false, true);
    bool added = false;
    size_t group = 0;
    try {
      group = FGroups->Find(keys, added);
    } catch (const EORVException& e) {
      const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(FFields[0])];
      throw EORVException(10340, "Cannot compare values for fields: %s, %s. Error: %s",
                          {link.FieldName, FLeftAO->Link(link.FieldNo).FieldName, std::string(e.what())});
    }
    FGroups->NoteRow(group, input->GetBookmark(), added);
    for (size_t a = 0; a < FAggregates.size(); ++a)
      FAggregates[a]->AccumulateInto(FGroups->State(group, static_cast<int32_t>(a)));
    if (added && FGroups->MemoryUsed() > OnePassMemoryLimit) {
      FGroups.reset();
      return false;
    }
    FLeftAO->Next();
  }
  FGroupOrder = FGroups->SortedGroups();
  return true;
}

void TORVAOGroupBy::ShowGroup() {
  const size_t group = FGroupOrder[FGroupPos];
  FLeftAO->ResultDataset()->GotoBookmark(FGroups->Row(group));
  for (size_t a = 0; a < FAggregates.size(); ++a)
    FAggregates[a]->LoadState(FGroups->State(group, static_cast<int32_t>(a)));
}

void TORVAOGroupBy::SortInput() {
  FOnePass = false;
  FGroupOrder.clear();
  FLeftAO->SetIndexForReader(FGroupByFields, "", "");
  FLeftAO->InternalSetIndex(true);
  PrepareInputs();
}

void TORVAOGroupBy::FreeLookAhead() {
  FTempDataset.reset();
  // The groups were copied into the result table: their states go with the look-ahead reader.
  FGroups.reset();
  FGroupOrder.clear();
}

void TORVAOGroupBy::SetResultFields(std::vector<TORVSelectListItem>& FieldRefs, bool bDistinct, IORVAO* ParentQueryAO,
                                    TORVCursor* ParentCursor) {
  const bool has_items = !FieldRefs.empty();
  std::vector<TORVSelectListItem> columns;
  for (const TORVSelectListItem& item : FieldRefs)
    if (!item.IsExpression && !item.AllFields) columns.push_back(item);
  // DISTINCT compares the group rows as shown, after HAVING (the filter is tested first as each
  // row is copied): two groups that show the same values are one row.
  TORVAO::SetResultFields(FieldRefs, bDistinct, ParentQueryAO, ParentCursor);
  if (!has_items) return;
  for (const TORVFieldLink& link : FFieldLinks) {
    if (!link.IsExpression || link.IsHidden || !link.Expr) continue;
    // Named as the select list names it: the link may hold the alias in its unique form (an
    // alias that is also a column's name).
    const std::string& name = link.DisplayName.empty() ? link.FieldName : link.DisplayName;
    if (!link.Expr->CanBeUsedInGroupBy(FGroupByFields))
      throw EORVException(20269,
                          "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly "
                          "expression is not aggregate, but it uses fields not included into group fields",
                          {name, name});
  }
  for (const TORVSelectListItem& item : columns) {
    TORVIntegerArray found(0, 10, 100);
    if (FieldExists(item.FieldName, item.TableName, false, &found, false, false) <= 0)
      throw EORVException(10341, "Cannot find field %s in table %s", {item.FieldName, item.TableName});
    for (int32_t k = 0; k < found.ItemCount; ++k)
      if (!FFields.IsValueExists(found[k]))
        throw EORVException(10342,
                            "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', FieldNo = "
                            "%d, Found field name = '%s'",
                            {item.TableName, item.FieldName, found[k],
                             ShownName(FFieldLinks[static_cast<size_t>(found[k])])});
  }
}

void TORVAOGroupBy::PrepareInputs() {
  if (FAllFields || FOnePass || FTempDataset || !FLeftAO) return;
  TORVAODataset* input = FLeftAO->ResultDataset();
  try {
    FTempDataset = input->OpenSecondReader();
  } catch (const std::exception&) {
    throw EORVException(10304, "Cannot open table %s, InMemory = %d",
                        {input->TableName(), input->Cursor().FInMemory ? 1 : 0});
  }
  if (!input->IndexName().empty()) FTempDataset->SetIndexName(input->IndexName());
  // The same distinct view as the input: the look-ahead reads the same rows one ahead.
  if (input->IsDistinctApplied()) FTempDataset->ApplyDistinctOf(*input);
}

void TORVAOGroupBy::MoveInput() {
  if (FLeftAO->IsAOTable() && FLeftAO->FilterExpr() && FLeftAO->FilterExpr()->Root())
    FLeftAO->ResultDataset()->SetSQLFilter(FLeftAO->FilterExpr(), nullptr, nullptr);
}

void TORVAOGroupBy::MoveLookAhead() {
  if (FLeftAO->IsAOTable() && FLeftAO->FilterExpr() && FLeftAO->FilterExpr()->Root())
    FTempDataset->SetSQLFilter(FLeftAO->FilterExpr(), nullptr, nullptr);
}

void TORVAOGroupBy::CompareRecords() {
  FCompareResult = cmprEqual;
  for (int32_t i = 0; i < FFields.ItemCount; ++i) {
    const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(FFields[i])];
    const TORVFieldLink& input = FLeftAO->Link(link.FieldNo);
    FLeftAO->GetFieldValue(FInputValue, link.FieldNo, false, true);
    FTempDataset->GetFieldValue(FAheadValue, input.FieldNo, input.DirectAccess);
    try {
      FCompareResult = FInputValue.Compare(FAheadValue, false, false, false);
    } catch (const EORVException& e) {
      throw EORVException(10340, "Cannot compare values for fields: %s, %s. Error: %s",
                          {link.FieldName, input.FieldName, std::string(e.what())});
    }
    if (FCompareResult != cmprEqual && FCompareResult != cmprBothNull) break;
  }
  FCompareResult = FoldNulls(FCompareResult);
}

void TORVAOGroupBy::Init() {
  if (FFilterExpr && FFilterExpr->Root()) FFilterExpr->Init();
  if (!FExpressionsExists) return;
  for (TORVFieldLink& link : FFieldLinks)
    if (link.IsAggregate && link.Expr) link.Expr->Init();
}

void TORVAOGroupBy::Accumulate() {
  if (FFilterExpr && FFilterExpr->Root()) FFilterExpr->Accumulate();
  if (!FExpressionsExists) return;
  for (TORVFieldLink& link : FFieldLinks)
    if (link.IsAggregate && link.Expr) link.Expr->Accumulate();
}

bool TORVAOGroupBy::IsCountAll() {
  // A HAVING condition has aggregates of its own, which only reading the rows feeds.
  if (!FAllFields || (FFilterExpr && FFilterExpr->Root())) return false;
  bool any = false;
  for (TORVFieldLink& link : FFieldLinks) {
    if (!link.IsAggregate || !link.Expr) continue;
    if (!link.Expr->IsAggregatedCountAll()) return false;
    any = true;
  }
  return any;
}

void TORVAOGroupBy::DoCountAll() {
  const auto count = static_cast<int32_t>(GetRecordCount());
  for (TORVFieldLink& link : FFieldLinks)
    if (link.IsAggregate && link.Expr && link.Expr->IsAggregatedCountAll()) link.Expr->SetCountAll(count);
}

void TORVAOGroupBy::InternalFirst() {
  FEOF = false;
  if (FOnePass) {
    if (!FGroups && !GatherGroups()) {
      // Too many groups to hold: the input is read sorted on the group columns after all.
      SortInput();
      InternalFirst();
      return;
    }
    FGroupPos = 0;
    FEOF = FGroupOrder.empty();
    if (!FEOF) ShowGroup();
    return;
  }
  MoveInput();
  FLeftAO->First();
  if (!FAllFields) {
    MoveLookAhead();
    FTempDataset->First();
    FEOF = FTempDataset->Eof();
  }
  FFirstTimeCalled = true;
  InternalNext();
}

void TORVAOGroupBy::InternalNext() {
  if (FOnePass) {
    if (FEOF) return;
    if (++FGroupPos >= FGroupOrder.size()) {
      FEOF = true;
      return;
    }
    ShowGroup();
    return;
  }
  const bool first = FFirstTimeCalled;
  FFirstTimeCalled = false;
  if (FAllFields) {
    if (!first) {
      FEOF = true;
      return;
    }
    // Without GROUP BY there is exactly one row, also over an empty input.
    if (IsCountAll()) {
      DoCountAll();
      return;
    }
    Init();
    MoveInput();
    while (!FLeftAO->GetEof()) {
      Accumulate();
      FLeftAO->Next();
    }
    FLeftAO->First();
    return;
  }
  if (!first) {
    Iterate(false);
    return;
  }
  Init();
  if (FLeftAO->GetEof()) {
    FEOF = true;
    return;
  }
  MoveLookAhead();
  FTempDataset->Next();
  if (FTempDataset->Eof()) {
    Accumulate();
    return;
  }
  Iterate(true);
}

void TORVAOGroupBy::Iterate(bool FirstTimeCalled) {
  if (!FirstTimeCalled) {
    MoveInput();
    FLeftAO->Next();
    MoveLookAhead();
    FTempDataset->Next();
    Init();
    if (FLeftAO->GetEof()) {
      FEOF = true;
      return;
    }
  }
  do {
    CompareRecords();
    Accumulate();
    if (FCompareResult == cmprEqual) {
      MoveInput();
      FLeftAO->Next();
      MoveLookAhead();
      FTempDataset->Next();
    }
  } while (!FLeftAO->GetEof() && FCompareResult == cmprEqual);
}

// ---- TORVAOTableExpr and TORVAOSQLTopRowCount -------------------------------------------------

TORVAOTableExpr::TORVAOTableExpr(std::unique_ptr<TORVAO> Child) : TORVAO(std::move(Child), nullptr, "", "") {
  FIsMaterialized = false;
  AddVisibleInputLinks();
}

void TORVAOTableExpr::SetResultFieldsToInput(bool bDistinct) {
  for (int32_t l = 0; l < FieldCount(); ++l) {
    TORVFieldLink& link = FFieldLinks[static_cast<size_t>(l)];
    if (link.IsHidden) continue;
    if (link.AO) link.DisplayName = link.AO->Link(link.FieldNo).DisplayName;
    FResultFieldsOrder.Append(l);
  }
  CompleteResultFields(bDistinct);
}

void TORVAOTableExpr::Execute(bool IsRootAO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  // Under a row limit the table keeps its order and is read in it, so that the first rows
  // copied are the first rows of that order.
  auto* table = dynamic_cast<TORVAOTable*>(FLeftAO.get());
  if (table && FTopRowCount < 0) {
    std::vector<std::string> fields, asc, cs;
    // An order of this operator's own (the query around a derived table orders it) wins over
    // the table's: without a row limit the order the table is read in decides nothing, so no
    // index is made for it either.
    const bool own_order = FHasOrderLists && !FResultIndexFieldsList.empty();
    if (table->TransferIndexToParentIfNeeded(fields, asc, cs) && !own_order) {
      // No index of the stored table serves the order: this operator sorts its result instead.
      CreateResultIndexLists(true);
      FResultIndexFieldsList = std::move(fields);
      FResultIndexAscDescFieldsList = std::move(asc);
      FResultIndexCaseInsFieldsList = std::move(cs);
      ReplacePseudonymsInIndexFields();
    }
  }
  TORVAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

void TORVAOTableExpr::ReplacePseudonymsInIndexFields() {
  for (std::string& entry : FResultIndexFieldsList) {
    // The entry is the name of a stored column of the input table (unique there).
    int32_t input = -1;
    for (int32_t l = 0; l < FLeftAO->FieldCount() && input < 0; ++l)
      if (SameName(FLeftAO->GetFieldName(l, true), entry)) input = l;
    if (input < 0) continue;
    const int32_t mine = LinkReadingInput(input);
    if (mine < 0) {
      entry = AddHiddenIndexField(input);
      continue;
    }
    FFieldLinks[static_cast<size_t>(mine)].IsHidden = false;
    entry = FFieldLinks[static_cast<size_t>(mine)].FieldName;
  }
}

std::string TORVAOTableExpr::AddHiddenIndexField(int32_t InputLinkNo) {
  AddFieldLink(InputLinkNo, false);
  FFieldLinks.back().IsHidden = false;
  return FFieldLinks.back().FieldName;
}

void TORVAOTableExpr::SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount) {
  TORVAO::SetTopRowCount(FirstRowNo, TopRowCount);
  if (FTopRowCount == TopRowCount) FLeftAO->SetTopRowCount(FirstRowNo, TopRowCount);
}

TORVAOSQLTopRowCount::TORVAOSQLTopRowCount(std::unique_ptr<TORVAO> Child)
    : TORVAO(std::move(Child), nullptr, "", "") {
  FIsMaterialized = false;
  AddVisibleInputLinks();
}

void TORVAOSQLTopRowCount::SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount) {
  TORVAO::SetTopRowCount(FirstRowNo, TopRowCount);
  // The first-row number applies here only; below, at most the rows up to the last one wanted
  // are kept, so that no level skips rows a second time.
  const int64_t first = FFirstRowNo < 1 ? 1 : FFirstRowNo;
  const int64_t below = FTopRowCount < 0 ? -1 : (FTopRowCount == 0 ? 0 : FTopRowCount + first - 1);
  FLeftAO->SetTopRowCount(1, below);
}

void TORVAOSQLTopRowCount::ExecuteOrderingKeptRows(bool IsRootAO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  std::vector<std::string> asked = std::move(FResultIndexFieldsList);
  std::vector<std::string> asked_desc = std::move(FResultIndexAscDescFieldsList);
  std::vector<std::string> asked_case = std::move(FResultIndexCaseInsFieldsList);
  FreeResultIndexLists();
  TORVAOSQLTopRowCount::Execute(IsRootAO, ParentQueryAO, ParentCursor);
  // The result may be sorted already in the order its rows were chosen in.
  FResultDataset->SetIndexName("");
  CreateResultIndexLists(true);
  FResultIndexFieldsList = std::move(asked);
  FResultIndexAscDescFieldsList = std::move(asked_desc);
  FResultIndexCaseInsFieldsList = std::move(asked_case);
  InternalSetIndex(true);
}

void TORVAOSQLTopRowCount::Execute(bool IsRootAO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  // An order asked of this operator before it has kept its rows (by an operator that reads it,
  // or the ORDER BY around a statement in parentheses) orders the rows kept: they are chosen in
  // the order below, and the order asked is applied to them once they are copied.
  if (FHasOrderLists && FLeftAO) {
    ExecuteOrderingKeptRows(IsRootAO, ParentQueryAO, ParentCursor);
    return;
  }
  // TOP over a table read in ORDER BY order: rather than indexing every row of the table, the
  // order moves here and only the rows wanted are kept while the table is read once. Taken only
  // when every ordering column is one of the copied columns (by one name) and no column is a
  // BLOB, whose record buffers refer to stored values instead of holding them.
  TORVAO* child = FLeftAO.get();
  if (FTopRowCount > 0 && !FHasOrderLists && !FDistinctApplied && !(FFilterExpr && FFilterExpr->Root()) && child &&
      child->IsAOTable() && child->FHasOrderLists && !child->FResultIndexFieldsList.empty() &&
      !child->FDistinctApplied) {
    bool usable = true;
    for (const TORVFieldLink& link : FFieldLinks)
      usable = usable && !link.IsHidden && !IsBLOBFieldType(link.FieldType);
    std::vector<std::string> names;
    for (const std::string& name : child->FResultIndexFieldsList) {
      if (!usable) break;
      int32_t found = -1, matches = 0;
      for (int32_t l = 0; l < child->FieldCount(); ++l)
        if (SameName(child->GetFieldName(l, true), name)) {
          found = l;
          ++matches;
        }
      int32_t mine = -1, mine_matches = 0;
      for (size_t m = 0; matches == 1 && m < FFieldLinks.size(); ++m)
        if (FFieldLinks[m].FieldNo == found) {
          mine = static_cast<int32_t>(m);
          ++mine_matches;
        }
      if (matches != 1 || mine_matches != 1) {
        usable = false;
        break;
      }
      const std::string& mine_name = FFieldLinks[static_cast<size_t>(mine)].FieldName;
      int32_t same_named = 0;
      for (const TORVFieldLink& link : FFieldLinks) same_named += SameName(link.FieldName, mine_name) ? 1 : 0;
      usable = same_named == 1;
      names.push_back(mine_name);
    }
    if (usable) {
      CreateResultIndexLists(true);
      FResultIndexFieldsList = std::move(names);
      FResultIndexAscDescFieldsList = child->FResultIndexAscDescFieldsList;
      FResultIndexCaseInsFieldsList = child->FResultIndexCaseInsFieldsList;
      child->FreeResultIndexLists();
      FKeepBestRows = true;
    }
  } else if (FTopRowCount > 0 && !FHasOrderLists && !FDistinctApplied && !(FFilterExpr && FFilterExpr->Root()) &&
             child && !child->IsAOTable() && !child->IsMaterialized() && !child->IsAOGroupBy() &&
             child->FHasOrderLists && !child->FResultIndexFieldsList.empty() && !child->FDistinctApplied &&
             child->FTopRowCount < 0) {
    // TOP over an ORDER BY that sorts a join, computed columns or groups: the operator that
    // sorts keeps only the rows wanted while it produces its rows, instead of copying all of
    // them and indexing the copy. Taken when every ordering column is one visible column of it
    // by its name and no column is a BLOB.
    bool usable = true;
    for (const TORVFieldLink& link : child->FFieldLinks)
      usable = usable && (link.IsHidden || !IsBLOBFieldType(link.FieldType));
    for (const std::string& name : child->FResultIndexFieldsList) {
      int32_t matches = 0;
      for (const TORVFieldLink& link : child->FFieldLinks)
        if (!link.IsHidden && SameName(link.FieldName, name)) ++matches;
      usable = usable && matches == 1;
    }
    if (usable) {
      const int64_t first = FFirstRowNo < 1 ? 1 : FFirstRowNo;
      child->FTopRowCount = FTopRowCount + first - 1;
      child->FFirstRowNo = 1;
      child->FKeepBestRows = true;
      child->FBestRowsInProducedOrder = true;
    }
  }
  TORVAO::Execute(IsRootAO, ParentQueryAO, ParentCursor);
}

}  // namespace orv
