// The execution plan of a query: the parsed statement becomes a tree of relational operators.
// Conditions are handed to the operators piece by piece, so that a condition on one table is
// evaluated while that table is read (and can use an index), and equalities between the two
// sides of a join become its join fields (a merge join on sorted inputs).
#include <algorithm>
#include <optional>
#include <utility>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/sql/orv_sql_select.h"
#include "dbengine/sql/orv_sql_subquery.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"

namespace orv {

namespace {

// The name a join column of a reference is qualified with: its alias, else its table.
std::string QualifierOf(const TORVTableReference& Ref) { return Ref.Pseudonym.empty() ? Ref.TableName : Ref.Pseudonym; }

// Whether Target lies in the tree of Ref on a side that an outer join pads with NULLs (the right
// side of a LEFT JOIN, the left of a RIGHT JOIN, either of a FULL JOIN), at any depth. Nothing
// when Target is not in the tree.
std::optional<bool> NullSuppliedWithin(const TORVTableReference& Ref, const TORVTableReference& Target,
                                       bool NullSupplied) {
  if (&Ref == &Target) return NullSupplied;
  if (Ref.TableType != attJoinedTable) return std::nullopt;
  const bool full = Ref.JoinType == ajtFullOuter;
  const bool left_padded = NullSupplied || full || Ref.JoinType == ajtRightOuter;
  const bool right_padded = NullSupplied || full || Ref.JoinType == ajtLeftOuter;
  if (Ref.LeftTable)
    if (const std::optional<bool> found = NullSuppliedWithin(*Ref.LeftTable, Target, left_padded)) return found;
  if (Ref.RightTable)
    if (const std::optional<bool> found = NullSuppliedWithin(*Ref.RightTable, Target, right_padded)) return found;
  return std::nullopt;
}

// Whether every correlated nested query in the tree of Node finds the columns it reads with AO
// as its outer query and the queries around AO's query as given.
bool NestedQueriesApplyAt(TORVExprNode* Node, TORVAO& AO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  if (!Node) return true;
  if (auto* subquery = dynamic_cast<TORVExprNodeSubquery*>(Node); subquery && subquery->Correlated())
    return subquery->CanBeAssigned(&AO, nullptr, ParentQueryAO, ParentCursor, false);
  for (const TORVExprNodePtr& child : Node->Children)
    if (!NestedQueriesApplyAt(child.get(), AO, ParentQueryAO, ParentCursor)) return false;
  return true;
}

// Whether the tree of Node holds a nested query that reads the enclosing row.
bool HoldsCorrelatedSubquery(const TORVExprNode* Node) {
  if (!Node) return false;
  if (const auto* subquery = dynamic_cast<const TORVExprNodeSubquery*>(Node); subquery && subquery->Correlated())
    return true;
  for (const TORVExprNodePtr& child : Node->Children)
    if (HoldsCorrelatedSubquery(child.get())) return true;
  return false;
}

}  // namespace

// ---- Set operations -----------------------------------------------------------------------------

std::unique_ptr<TORVAO> TORVSQLUnion::BuildAOTree(IORVSQLQuery* Query, bool RequestLive, IORVAO* ParentQueryAO,
                                                  TORVCursor* ParentCursor, bool AllowNotAppliedConditions) {
  ResultDataset = Query;
  std::unique_ptr<TORVAO> ao = BuildAO(*FRootNode, RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  ApplyOrderBy(*ao);
  return ao;
}

std::unique_ptr<TORVAO> TORVSQLUnion::BuildAO(TORVQueryExprNode& Node, bool RequestLive, IORVAO* ParentQueryAO,
                                              TORVCursor* ParentCursor, bool AllowNotAppliedConditions) {
  if (Node.NodeType == qetSelect)
    return Node.SelectCommand->BuildAOTree(ResultDataset, RequestLive, ParentQueryAO, ParentCursor,
                                           AllowNotAppliedConditions);
  std::unique_ptr<TORVAO> left = BuildAO(*Node.Left, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  std::unique_ptr<TORVAO> right = BuildAO(*Node.Right, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  const TORVUnionType type = Node.NodeType == qetUnion ? autUnion : Node.NodeType == qetIntersect ? autIntersect
                                                                                                  : autExcept;
  TORVFields fields;
  if (Node.CorrespondingFields)
    for (const std::string& name : *Node.CorrespondingFields) {
      TORVSelectListItem item;
      item.FieldName = name;
      fields.Append(item);
    }
  return std::make_unique<TORVAOUnion>(std::move(left), std::move(right), type, ParentQueryAO, ParentCursor,
                                       Node.Corresponding, !Node.All, Node.CorrespondingFields ? &fields : nullptr);
}

bool TORVSQLUnion::PlanMayBeKept() const {
  if (!FRootNode || FRootNode->NodeType != qetSelect || !FRootNode->SelectCommand || !OrderBySpecs.empty() ||
      !IntoTable.empty())
    return false;
  const TORVSQLSelect& select = *FRootNode->SelectCommand;
  if (select.FromTables.size() != 1 || select.FromTables[0]->TableType != attTable ||
      !select.FromTables[0]->DatabaseName.empty() || select.Distinct || select.TopRowCount >= 0 ||
      select.FirstRowNo >= 0 || select.GroupByFields.ItemCount() > 0 || select.HavingCondition ||
      !select.OrderBySpecs.empty() || !select.IntoTable.empty())
    return false;
  for (const TORVSelectListItem& item : select.SelectList)
    if (item.ValueExpr && item.ValueExpr->IsAggregated()) return false;
  return true;
}

// ---- A query specification ------------------------------------------------------------------------

std::unique_ptr<TORVAO> TORVSQLSelect::BuildAOTree(IORVSQLQuery* Query, bool RequestLive, IORVAO* ParentQueryAO,
                                                   TORVCursor* ParentCursor, bool AllowNotAppliedConditions) {
  ResultDataset = Query;
  FSubqueryHasNotAppliedConditions = false;
  FSelectListHasNotAppliedConditions = false;
  // An alias of the select list in WHERE and HAVING names the aliased column, unless the name is
  // a column of the tables read (K AS I ... WHERE I > 1 reads the column I, S AS K ... HAVING
  // MAX(K) = 1 the column K) or, qualified, of a query around. The tables are built first and
  // the aliases replaced before the joins take their equalities out of WHERE.
  FBuiltSources.clear();
  std::unique_ptr<TORVAO> ao;
  try {
    std::vector<IORVAO*> sources;
    for (const std::unique_ptr<TORVTableReference>& from : FromTables)
      BuildSources(*from, RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions, sources);
    if (!AllFields)
      for (TORVExpression* condition : {SearchCondition.get(), HavingCondition.get()})
        if (condition) condition->ReplacePseudonyms(SelectList, sources, ParentQueryAO, ParentCursor);
    ao = FromTables.size() == 1 && FromTables[0]->TableType == attTable
             ? BuildOneTableTree(RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions)
             : BuildMultiTablesTree(RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  } catch (...) {
    FBuiltSources.clear();
    throw;
  }
  FBuiltSources.clear();
  // The FROM: every name one of its tables has is this query's, wherever a condition naming it
  // is tried (the operators above it add no names a condition of WHERE reads).
  TORVAO* const from = ao.get();
  if (ParentQueryAO || ParentCursor) ReadOuterColumnsInSelectList(*ao, ParentQueryAO, ParentCursor);

  bool groups = GroupByFields.ItemCount() > 0;
  if (!AllFields)
    for (const TORVSelectListItem& item : SelectList)
      groups = groups || (item.ValueExpr && item.ValueExpr->IsAggregated());

  // Computed columns before grouping, so that GROUP BY can name them by their alias.
  if (groups || ao->IsAOTable()) {
    // A table shows its columns once each: a "*" item beside other items (T.*, I) is copied.
    bool computed = SelectList.size() > 1 && std::any_of(SelectList.begin(), SelectList.end(),
                                                         [](const TORVSelectListItem& i) { return i.AllFields; });
    std::vector<size_t> grouped;
    for (size_t i = 0; i < SelectList.size(); ++i) {
      const TORVSelectListItem& item = SelectList[i];
      if (!item.IsExpression || !item.ValueExpr || item.ValueExpr->IsAggregated()) continue;
      computed = true;
      if (item.Pseudonym.empty()) continue;
      for (const TORVSelectListItem& by : GroupByFields.Items) {
        // GROUP BY names a column of the source before an alias (K + 1 AS K ... GROUP BY K
        // groups by the column K, and the item is computed from the groups).
        if (!SameName(item.Pseudonym, by.FieldName) || !by.TableName.empty()) continue;
        if (ao->ColumnsNamed(by.FieldName, "") > 0) continue;
        grouped.push_back(i);
        break;
      }
    }
    if (computed && !groups) {
      ao = std::make_unique<TORVAOTableExpr>(std::move(ao));
    } else if (!grouped.empty()) {
      // The items GROUP BY names by their alias are computed for every row below the grouping.
      ao = std::make_unique<TORVAOTableExpr>(std::move(ao));
      SetResultFieldsOf(*ao, grouped, false, ParentQueryAO, ParentCursor);
    }
  }

  if (SearchCondition) SearchCondition->ApplyFilterParts(ao.get(), ParentQueryAO, ParentCursor, true, false, from);
  // WHERE removes rows before they are grouped: a part that no operator of the FROM took (a
  // derived table takes no condition its own query could misread, such as one holding a nested
  // query, nor any at all when it is no table) goes to an operator of this query placed over
  // the FROM, as a stored table would have taken it. Left for the operators above the grouping,
  // it would remove groups instead (the one row of an aggregate without GROUP BY among them).
  if (groups && SearchCondition && !SearchCondition->IsEmpty()) {
    ao = std::make_unique<TORVAOTableExpr>(std::move(ao));
    SearchCondition->ApplyFilterParts(ao.get(), ParentQueryAO, ParentCursor, false, false, from);
  }

  TORVAO* group_by = nullptr;
  if (groups) {
    try {
      ao = std::make_unique<TORVAOGroupBy>(std::move(ao), SelectList, &GroupByFields);
    } catch (...) {
      for (TORVSelectListItem& item : SelectList) {
        delete item.ValueExpr;
        item.ValueExpr = nullptr;
      }
      throw;
    }
    group_by = ao.get();
  }
  if (ao->HasSetResultFields()) ao = std::make_unique<TORVAOTableExpr>(std::move(ao));

  // A query nested in the select list may need a query around this one: this query then keeps a
  // condition it cannot apply by itself (it is correlated), as with its own conditions. Worked
  // out only where the caller reads the answer (FConditionsAsked): each correlated nested query
  // is built once more to tell.
  if (FConditionsAsked && AllowNotAppliedConditions && !AllFields)
    for (const TORVSelectListItem& item : SelectList)
      if (item.ValueExpr && !NestedQueriesApplyAt(item.ValueExpr->Root(), *ao, ParentQueryAO, ParentCursor))
        FSelectListHasNotAppliedConditions = true;

  // A result that is the table itself is copied at the end unless the caller wants it live.
  const bool final_copy = !RequestLive && ao->IsAOTable() && TopRowCount < 0;
  // The result shows the whole select list ("*": every column). The table operator keeps the
  // items of plain columns; the final copy reads them again.
  std::vector<size_t> shown;
  if (!AllFields)
    for (size_t i = 0; i < SelectList.size(); ++i) shown.push_back(i);
  SetResultFieldsOf(*ao, shown, Distinct && !final_copy, ParentQueryAO, ParentCursor);

  if (groups && HavingCondition) {
    HavingCondition->ApplyFilterParts(ao.get(), ParentQueryAO, ParentCursor, false, true);
    HavingCondition->ApplyFilterParts(group_by, ParentQueryAO, ParentCursor, true, true);
    if (!HavingCondition->IsEmpty() && !AllowNotAppliedConditions)
      throw EORVException(20244, "'Having' condition is not applicable");
  }

  ApplyOrderBy(*ao);

  if (SearchCondition) {
    SearchCondition->ApplyFilterParts(ao.get(), ParentQueryAO, ParentCursor, true, false, from);
    if (!SearchCondition->IsEmpty() && !AllowNotAppliedConditions)
      throw EORVException(30144, "Search condition is not applicable");
  }

  if (TopRowCount >= 0) {
    ao = std::make_unique<TORVAOSQLTopRowCount>(std::move(ao));
    ao->SetTopRowCount(FirstRowNo, TopRowCount);
  }

  if (final_copy) {
    auto copy = std::make_unique<TORVAOTableExpr>(std::move(ao));
    if (copy->LeftAO()->HasSetResultFields()) {
      // The table shows the select list already: the copy takes its columns as shown.
      copy->SetResultFieldsToInput(Distinct);
    } else {
      // A table that shows every column (T.*): the items are found among them.
      SetResultFieldsOf(*copy, shown, Distinct, ParentQueryAO, ParentCursor);
    }
    ao = std::move(copy);
  }
  return ao;
}

void TORVSQLSelect::SetResultFieldsOf(TORVAO& AO, const std::vector<size_t>& Items, bool bDistinct,
                                      IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  std::vector<TORVSelectListItem> items;
  for (size_t i : Items) items.push_back(SelectList[i]);
  // The items whose expressions the operator took over come back also when it fails part way
  // (an unknown column), so that no expression is freed twice.
  const auto give_back = [&] {
    for (size_t k = 0; k < Items.size(); ++k) SelectList[Items[k]] = items[k];
  };
  try {
    AO.SetResultFields(items, bDistinct, ParentQueryAO, ParentCursor);
  } catch (...) {
    give_back();
    throw;
  }
  give_back();
}

void TORVSQLSelect::ReadOuterColumnsInSelectList(TORVAO& Source, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  if (AllFields) return;
  // A column named so (qualified or not) is read from a query around, where no table of the FROM
  // has it and a query around answers it exactly: the node that reads it there, else none.
  // NotApplied: a query around would answer it, but not at this part of its FROM.
  const auto outer_field = [&](const std::string& Table, const std::string& Field,
                               bool& NotApplied) -> std::unique_ptr<TORVExprNodeField> {
    NotApplied = false;
    // A table of the FROM has the name, unqualified or by the exact rule (its alias, or the name
    // of a table without one): the column is this query's.
    if (Table.empty() ? Source.ColumnsNamed(Field, Table) > 0 : Source.FieldExistsExactly(Field, Table) > 0)
      return nullptr;
    // A table of the FROM answers the qualifier only by its own name under an alias (A.S over
    // A x): the column is that of a query around that answers it exactly, where one does, as
    // for a name in a condition (SELECT A.S FROM A x in a query over A reads the outer A.S).
    const bool by_own_name = !Table.empty() && Source.ColumnsNamed(Field, Table) > 0;
    auto field = std::make_unique<TORVExprNodeField>(nullptr, Field, Table);
    if (!field->CanBeAssigned(&Source, nullptr, ParentQueryAO, ParentCursor, false)) {
      // The query around that answers it is tried at a part of its FROM that lacks the table:
      // the query does not apply there.
      NotApplied = by_own_name;
      return nullptr;
    }
    if (!field->FGetFromParent) return nullptr;  // no query around answers it exactly: the FROM's own
    return field;
  };
  // The plain columns the parser compared a later item with, as written, and whether each is
  // read from a query around.
  struct Plain {
    size_t Item;
    std::string Table, Field;
    bool Outer;
  };
  std::vector<Plain> plain;
  for (size_t i = 0; i < SelectList.size(); ++i) {
    TORVSelectListItem& item = SelectList[i];
    if (item.IsExpression || item.AllFields || item.ValueExpr) continue;
    plain.push_back({i, item.TableName, item.FieldName, false});
    bool not_applied = false;
    auto field = outer_field(item.TableName, item.FieldName, not_applied);
    if (not_applied) FSelectListHasNotAppliedConditions = true;
    if (!field) continue;
    // A column of a query around this one (SELECT A.K FROM P E ... in a query over A): its
    // value comes from that query's row, as in an expression; shown under its name. A name no
    // query has stays a column, refused as such.
    plain.back().Outer = true;
    auto expr = std::make_unique<TORVExpression>(std::move(field));
    expr->FInMemory = InMemory();
    item.ValueExpr = expr.release();
    item.IsExpression = true;
    if (item.Pseudonym.empty()) item.Pseudonym = item.FieldName;
    item.TableName.clear();
  }
  // The parser takes a plain column an earlier item names (T.I, I; I AS I0, I) for a copy of it,
  // as far as the text tells. A column of a query around and one of this query's FROM are the
  // columns of two tables: the later one is no copy (C.K AS x, K over B in a query over C shows
  // x, K, as C.K AS x, B.K does), and the names of the copies after it are given again.
  bool renamed = false;
  for (size_t i = 0; i < SelectList.size(); ++i) {
    TORVSelectListItem& item = SelectList[i];
    if (!item.IsDuplicatedField || !item.ValueExpr) continue;
    std::string table, field;
    item.ValueExpr->GetFieldInfo(table, field);
    bool not_applied = false;
    const bool outer = outer_field(table, field, not_applied) != nullptr;
    const bool copy = std::any_of(plain.begin(), plain.end(), [&](const Plain& p) {
      return p.Item < i && p.Outer == outer && (p.Table.empty() || table.empty() || SameName(p.Table, table)) &&
             SameName(p.Field, field);
    });
    if (copy) {
      if (renamed && item.IsCopyName) item.Pseudonym = GetFieldNameForDuplicatedField(table, field, i);
      continue;
    }
    // Its own column now, which a later item may repeat (C.K AS x, K, K: x, K, K_1).
    plain.push_back({i, table, field, outer});
    renamed = true;
    item.IsDuplicatedField = false;
    if (item.IsCopyName) item.Pseudonym = outer ? field : std::string();
    item.IsCopyName = false;
    if (outer) continue;  // read from the query around's row as the expression it is
    // A column of the FROM: a plain item again.
    delete item.ValueExpr;
    item.ValueExpr = nullptr;
    item.IsExpression = false;
    item.TableName = table;
    item.FieldName = field;
  }
}

std::unique_ptr<TORVAO> TORVSQLSelect::BuildOneTableTree(bool RequestLive, IORVAO* ParentQueryAO,
                                                         TORVCursor* ParentCursor, bool AllowNotAppliedConditions) {
  return CreateAO(*FromTables[0], RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
}

std::unique_ptr<TORVAO> TORVSQLSelect::BuildMultiTablesTree(bool RequestLive, IORVAO* ParentQueryAO,
                                                            TORVCursor* ParentCursor,
                                                            bool AllowNotAppliedConditions) {
  std::unique_ptr<TORVAO> ao = CreateAO(*FromTables[0], RequestLive, ParentQueryAO, ParentCursor,
                                        AllowNotAppliedConditions);
  for (size_t i = 1; i < FromTables.size(); ++i) {
    std::unique_ptr<TORVAO> next =
        CreateAO(*FromTables[i], RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
    TORVFields f1, f2;
    int32_t pairs = 0;
    if (SearchCondition) pairs = SearchCondition->ExtractJoinConditions(ao.get(), next.get(), f1, f2);
    if (pairs > 0)
      ao = std::make_unique<TORVAOJoin>(std::move(ao), std::move(next), ajtInner, false, &f1, &f2, nullptr);
    else
      ao = std::make_unique<TORVAOJoin>(std::move(ao), std::move(next), ajtCross, false, nullptr, nullptr, nullptr);
  }
  return ao;
}

std::unique_ptr<TORVAO> TORVSQLSelect::CreateAO(TORVTableReference& TableRef, bool RequestLive,
                                                IORVAO* ParentQueryAO, TORVCursor* ParentCursor,
                                                bool AllowNotAppliedConditions) {
  for (auto& [ref, built] : FBuiltSources)
    if (ref == &TableRef && built) return std::move(built);
  switch (TableRef.TableType) {
    case attTable:
      return CreateTableAO(TableRef);
    case attJoinedTable:
      return CreateJoinedTableAO(TableRef, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
    case attSubQuery:
      return CreateSubQueryAO(TableRef, RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  }
  throw EORVException(10513, "Nil pointer occured");
}

std::unique_ptr<TORVAO> TORVSQLSelect::CreateTableAO(TORVTableReference& TableRef) {
  TableRef.ExternalDBToFree.reset();
  TORVBaseSession* session = CreateDbAndTableComponents(ResultDataset, TableRef.DatabaseName, TableRef.Password,
                                                        TableRef.InMemory, TableRef.ExternalDBToFree);
  auto dataset = std::make_unique<TORVAODataset>(session, ResultDataset->GetTempSession());
  const bool disable_temp_files = ResultDataset->GetDisableTempFiles();
  dataset->DisableTempFiles = disable_temp_files;
  return std::make_unique<TORVAOTable>(TableRef.TableName, std::move(dataset), TableRef.Pseudonym,
                                       disable_temp_files);
}

std::unique_ptr<TORVAO> TORVSQLSelect::CreateJoinedTableAO(TORVTableReference& TableRef, IORVAO* ParentQueryAO,
                                                           TORVCursor* ParentCursor,
                                                           bool AllowNotAppliedConditions) {
  std::unique_ptr<TORVAO> left =
      CreateAO(*TableRef.LeftTable, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  std::unique_ptr<TORVAO> right =
      CreateAO(*TableRef.RightTable, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  if (TableRef.SearchCondition && !AllFields) {
    TableRef.SearchCondition->ReplacePseudonyms(SelectList, {left.get(), right.get()}, ParentQueryAO, ParentCursor);
  }
  const TORVJoinType type = TableRef.JoinType;
  const bool outer = type == ajtLeftOuter || type == ajtRightOuter || type == ajtFullOuter;
  const bool fielded = !TableRef.NaturalJoin && type != ajtCross;
  TORVFields f1, f2;
  if (fielded) {
    if (TableRef.UsingFields) {
      for (const std::string& name : *TableRef.UsingFields) {
        TORVSelectListItem l, r;
        l.TableName = QualifierOf(*TableRef.LeftTable);
        r.TableName = QualifierOf(*TableRef.RightTable);
        l.FieldName = r.FieldName = name;
        f1.Append(l);
        f2.Append(r);
      }
    } else if (TableRef.SearchCondition) {
      TableRef.SearchCondition->ExtractJoinConditions(left.get(), right.get(), f1, f2);
    } else {
      for (TORVTableReference* side : {TableRef.LeftTable.get(), TableRef.RightTable.get()})
        if (side->SearchCondition) side->SearchCondition->ExtractJoinConditions(left.get(), right.get(), f1, f2);
    }
    // An equality of WHERE removes the rows that fail it after all joins. Below an outer join
    // that pads this join's rows with NULLs it would remove them before the padding instead,
    // and the padded row would stand where WHERE removes it: there it stays in WHERE.
    if (type == ajtInner && SearchCondition && !OnNullSuppliedSide(TableRef))
      SearchCondition->ExtractJoinConditions(left.get(), right.get(), f1, f2);
  }
  std::unique_ptr<TORVExpression> join_condition;
  if (outer && TableRef.SearchCondition && !TableRef.SearchCondition->IsEmpty())
    join_condition = std::move(TableRef.SearchCondition);
  TORVExprNode* outer_condition = join_condition ? join_condition->Root() : nullptr;
  auto join = std::make_unique<TORVAOJoin>(std::move(left), std::move(right), type, TableRef.NaturalJoin,
                                           fielded ? &f1 : nullptr, fielded ? &f2 : nullptr,
                                           std::move(join_condition));
  // The ON condition of an outer join is tested at the join, row pair by row pair: a name it
  // has of a query around this one makes this query correlated, as one of WHERE does (without
  // the test the query was taken for uncorrelated and answered for the first outer row only).
  if (outer_condition &&
      !outer_condition->CanBeAssigned(join.get(), join.get(), ParentQueryAO, ParentCursor, false)) {
    if (!AllowNotAppliedConditions) throw EORVException(20270, "ON condition for JOIN is not applicable");
    FSubqueryHasNotAppliedConditions = true;
  }
  // An ON condition may name columns of the queries around this one, as WHERE may: its parts
  // are applied with the enclosing query known, and where that is not known yet (a nested
  // query built to learn where it applies) a part that reads it leaves the query unapplied.
  if (!outer && TableRef.SearchCondition) {
    TableRef.SearchCondition->ApplyFilterParts(join.get(), ParentQueryAO, ParentCursor, true, false);
    if (!TableRef.SearchCondition->IsEmpty()) {
      if (!AllowNotAppliedConditions) throw EORVException(20270, "ON condition for JOIN is not applicable");
      FSubqueryHasNotAppliedConditions = true;
    }
  }
  return join;
}

void TORVSQLSelect::BuildSources(TORVTableReference& TableRef, bool RequestLive, IORVAO* ParentQueryAO,
                                 TORVCursor* ParentCursor, bool AllowNotAppliedConditions,
                                 std::vector<IORVAO*>& Sources) {
  if (TableRef.TableType == attJoinedTable) {
    // The operands of a join are read whole by the join (as CreateJoinedTableAO builds them).
    BuildSources(*TableRef.LeftTable, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions, Sources);
    BuildSources(*TableRef.RightTable, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions, Sources);
    return;
  }
  std::unique_ptr<TORVAO> built = CreateAO(TableRef, RequestLive, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  Sources.push_back(built.get());
  FBuiltSources.emplace_back(&TableRef, std::move(built));
}

bool TORVSQLSelect::OnNullSuppliedSide(const TORVTableReference& TableRef) const {
  for (const std::unique_ptr<TORVTableReference>& from : FromTables)
    if (const std::optional<bool> found = NullSuppliedWithin(*from, TableRef, false)) return *found;
  return false;
}

std::unique_ptr<TORVAO> TORVSQLSelect::CreateSubQueryAO(TORVTableReference& TableRef, bool /*RequestLive*/,
                                                        IORVAO* ParentQueryAO, TORVCursor* ParentCursor,
                                                        bool AllowNotAppliedConditions) {
  // Whether this query applies all its conditions depends on the derived table's answer.
  if (FConditionsAsked) TableRef.SubQuery->AskConditions();
  std::unique_ptr<TORVAO> ao =
      TableRef.SubQuery->BuildAOTree(ResultDataset, true, ParentQueryAO, ParentCursor, AllowNotAppliedConditions);
  if (ao) {
    // One derived table that leaves a condition unapplied (it reads an outer query) is enough:
    // the next one must not clear that.
    if (!TableRef.SubQuery->AllConditionsApplied()) FSubqueryHasNotAppliedConditions = true;
    // A nested query of the table's record filter finds that table's columns under the table's
    // own name or alias while it runs, one outer row after the other: the name the enclosing
    // query knows the derived table by goes onto an operator of its own above the table.
    if (ao->IsAOTable() && ao->FilterExpr() && HoldsCorrelatedSubquery(ao->FilterExpr()->Root()))
      ao = std::make_unique<TORVAOTableExpr>(std::move(ao));
    // An operator answers to the name of one derived table. A derived query over a derived table
    // of its own FROM can come back as that table's operator, its own conditions and select
    // list put on it: they name the table by the inner alias while they run, so the name the
    // query around knows this one by goes onto an operator of its own above.
    if (ao->IsDerivedTable() && !ao->IsAOTable()) {
      auto outer = std::make_unique<TORVAOTableExpr>(std::move(ao));
      outer->SetResultFieldsToInput(false);
      ao = std::move(outer);
    }
    // The rows of a derived table with TOP are the first ones before any condition of the
    // query around is tested: those are tested above a copy of them.
    if (!ao->HasSetResultFields() && ao->TopRowCount() >= 0) {
      auto copy = std::make_unique<TORVAOTableExpr>(std::move(ao));
      copy->SetResultFieldsToInput(false);
      ao = std::move(copy);
    }
    ao->MakeDerivedTable(TableRef.Pseudonym);
  }
  return ao;
}

}  // namespace orv
