// Parsing of query statements: the select clauses in their fixed order, FROM items with their
// joins and subqueries, and the set operations above query specifications.
#include "dbengine/sql/orv_sql_select.h"

#include <utility>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/sql/orv_sql_parser_common.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"

namespace orv {

namespace {

// ParseJoin passes this format when the word after CROSS, NATURAL, a join type or OUTER is not a
// reserved word; its three fields take the token text, line and column.
const char* const kUnexpected = "Unexpected token '%s' found at line %d, column %d";

}  // namespace

// ---- TORVTableReference -------------------------------------------------------------------------

TORVTableReference::TORVTableReference() = default;

// Members are destroyed in reverse order of declaration, so ExternalDBToFree, declared last, would
// go first without these resets.
TORVTableReference::~TORVTableReference() {
  // The operators made over the tables are gone before the database component they used.
  SubQuery.reset();
  LeftTable.reset();
  RightTable.reset();
}

// Used by ParseJoin for each JOIN it reads, with this reference as the left side. Every parsed
// field moves down into the new left child, so a table, a subquery or an earlier join keeps its
// meaning there. ExternalDBToFree is not moved and stays with this node. Example: a JOIN b ON x
// JOIN c ON y makes this node join(a, b), then join(join(a, b), c).
void TORVTableReference::MakeJoin(std::unique_ptr<TORVTableReference> RightNode, TORVJoinType JType, bool IsNatural,
                                  std::unique_ptr<std::vector<std::string>> Fields,
                                  std::unique_ptr<TORVExpression> OnCondition) {
  auto left = std::make_unique<TORVTableReference>();
  left->TableType = TableType;
  left->DatabaseName = DatabaseName;
  left->TableName = TableName;
  left->Pseudonym = Pseudonym;
  left->Password = Password;
  left->InMemory = InMemory;
  left->NaturalJoin = NaturalJoin;
  left->JoinType = JoinType;
  left->LeftTable = std::move(LeftTable);
  left->RightTable = std::move(RightTable);
  left->UsingFields = std::move(UsingFields);
  left->SearchCondition = std::move(SearchCondition);
  left->SubQuery = std::move(SubQuery);
  LeftTable = std::move(left);
  // RightNode was filled by ParseTableReference and may itself be a join or a subquery.
  RightTable = std::move(RightNode);
  TableType = attJoinedTable;
  JoinType = JType;
  NaturalJoin = IsNatural;
  UsingFields = std::move(Fields);
  SearchCondition = std::move(OnCondition);
}

// The nested statement is made as a TORVSQLUnion on the same lexer and query. It may therefore
// hold UNION, INTERSECT or EXCEPT, and it leaves the lexer after its last token.
void TORVTableReference::MakeSubQuery(TORVLexer& Lexer, IORVSQLQuery* Query) {
  TableType = attSubQuery;
  SubQuery = MakeCommand<TORVSQLUnion>(Lexer, Query);
}

// ---- TORVSQLSelect: parsing -----------------------------------------------------------------------

TORVSQLSelect::~TORVSQLSelect() {
  // Items hold their expressions as raw pointers, so they are freed here. A plain-column item
  // holds nullptr, because ParseSelectSubList drops its expression.
  for (TORVSelectListItem& item : SelectList) delete item.ValueExpr;
}

// Without a query object the tables count as on disk.
bool TORVSQLSelect::InMemory() const { return LQuery && LQuery->GetInMemory(); }

// Used for every expression of this query (select list, ON, WHERE, HAVING), so each one sees the
// same in-memory setting.
std::unique_ptr<TORVExpression> TORVSQLSelect::NewExpression() const {
  auto expr = std::make_unique<TORVExpression>();
  expr->FInMemory = InMemory();
  return expr;
}

// The clauses are read in this fixed order. Each optional step returns without consuming a token
// when its keyword is absent. Only SELECT and FROM are required, so a clause out of place surfaces
// as an error in a later step.
void TORVSQLSelect::Parse() {
  if (!GetCurrentToken()) throw EORVException(30155, "Blank SQL command");
  ParseSelectToken();
  ParseSetQuantifier();
  ParseTopOperator();
  ParseSelectList();
  ParseInto();
  ParseFromClause();
  ParseWhereClause();
  ParseGroupByClause();
  ParseHavingClause();
  ParseOrderByClause();
}

void TORVSQLSelect::ParseSelectToken() {
  if (!IsWord(rwSELECT)) RaiseAtToken(30156, "SQL token expected, but '%s' found at line %d, column %d");
  GetNextToken({}, 0, nullptr);
}

// ALL is the default and is only skipped; only DISTINCT sets a flag.
void TORVSQLSelect::ParseSetQuantifier() {
  if (IsWord(rwALL)) {
    GetNextToken({}, 0, nullptr);
  } else if (IsWord(rwDISTINCT)) {
    Distinct = true;
    GetNextToken({}, 0, nullptr);
  }
}

// Reads TOP n[, m]: n goes to TopRowCount and m to FirstRowNo. Both stay -1 without TOP. Example:
// TOP 10, 5 sets 10 and 5.
void TORVSQLSelect::ParseTopOperator() {
  if (!IsWord(rwTOP)) return;
  static const char* kInteger = "Integer expected, but '%s' found at line %d, column %d";
  // The lambda reads Token when it is called, so it runs only after GetNextToken has moved onto
  // the checked integer or parameter. A parameter with no value, or a NULL one, gives 0.
  const auto value = [&]() -> int32_t {
    if (Token.TokenType == tktParameter) {
      if (!Token.ParamValue) return 0;
      Token.ParamValue->SteersParse = true;
      return Token.ParamValue->IsNull() ? 0 : Token.ParamValue->GetDataAsSignedInt32();
    }
    // The token type was checked as tktInt, so the text is digits for std::stol.
    return static_cast<int32_t>(std::stol(Token.Text));
  };
  GetNextToken({tktInt, tktParameter}, 30158, kInteger);
  TopRowCount = value();
  GetNextToken({}, 0, nullptr);
  if (Token.TokenType == tktComma) {
    GetNextToken({tktInt, tktParameter}, 30159, kInteger);
    FirstRowNo = value();
    GetNextToken({}, 0, nullptr);
  }
}

void TORVSQLSelect::ParseSelectList() {
  // A lone * ends the list at once. A comma after it is left to ParseInto and then
  // ParseFromClause, which raises 30184 because FROM is expected.
  if (Token.TokenType == tktString && Token.Text == "*") {
    AllFields = true;
    GetNextToken();
    return;
  }
  for (;;) {
    ParseSelectSubList();
    if (Token.TokenType != tktComma) return;
    GetNextToken({}, 0, nullptr);
  }
}

void TORVSQLSelect::ParseSelectSubList() {
  std::unique_ptr<TORVExpression> expr = NewExpression();
  expr->ParseForValueExpression(LQuery, LLex);
  // The expression read straight from the lexer; GetCurrentToken brings Token to where it stopped.
  GetCurrentToken();
  if (expr->IsEmpty()) RaiseAtToken(30160, "Expression expected, but '%s' found at line %d, column %d");
  TORVSelectListItem item;
  if (IsWord(rwAS)) {
    GetNextToken(NameTokenTypes(), 30162, "Field pseudonym expected, but '%s' found at line %d, column %d");
    item.Pseudonym = Token.Text;
    GetNextToken();
  } else if (IsType(NameTokenTypes())) {
    item.Pseudonym = Token.Text;
    GetNextToken();
  }
  // Only a plain column can become a name-only item. Every other expression stays with the item as
  // its value.
  item.IsExpression = !expr->IsField();
  if (!item.IsExpression) {
    std::string table, field;
    expr->GetFieldInfo(table, field);
    // * is never treated as a duplicate, so T.*, T.* keeps both items as columns.
    if (field != "*" && DuplicatedFieldExists(table, field)) {
      // A column the list shows already, aliased or not, is shown again as a computed copy of
      // it; without an alias of its own under Name_N (I AS I0, I: I0, I_1). Stored report texts
      // and callers read the copy by that name.
      item.IsExpression = true;
      item.IsDuplicatedField = true;
      item.IsCopyName = item.Pseudonym.empty();
      // The count passed is the number of items before this one, so only those are searched for a
      // free name.
      if (item.IsCopyName) item.Pseudonym = GetFieldNameForDuplicatedField(table, field, SelectList.size());
    } else {
      // A plain column keeps only its table and field names. Resetting expr leaves ValueExpr as
      // nullptr, which the destructor deletes harmlessly.
      item.TableName = table;
      item.FieldName = field;
      item.AllFields = field == "*";
      expr.reset();
    }
  }
  item.ValueExpr = expr.release();
  SelectList.push_back(item);
}

// Only plain-column items are compared, so computed items and earlier copies never count. Example:
// for T.I then I, the second has no table, same_table holds, and it becomes a copy; for T.I then
// U.I it does not.
bool TORVSQLSelect::DuplicatedFieldExists(const std::string& TableName, const std::string& FieldName) const {
  // A column named with its table and without (T.I and I) is one column too, as far as the
  // select list can tell: the name without a table means the first column that bears it.
  const auto same_table = [&](const std::string& Other) {
    return Other.empty() || TableName.empty() || SameName(Other, TableName);
  };
  for (const TORVSelectListItem& item : SelectList)
    if (!item.IsExpression && same_table(item.TableName) && SameName(item.FieldName, FieldName)) return true;
  return false;
}

// A copy was given no TableName, so its table is read back from its expression before the
// comparison.
bool TORVSQLSelect::FieldExists(const std::string& TableName, const std::string& FieldName, size_t Items) const {
  // An item of the table or of none (T.I, I: one column, as for a copy) that shows FieldName as
  // its column or its alias; a copy is an item of the table it reads (T.I, T.I, T.I: I, I_1, I_2).
  for (size_t i = 0; i < Items && i < SelectList.size(); ++i) {
    const TORVSelectListItem& item = SelectList[i];
    std::string table = item.TableName;
    if (item.IsDuplicatedField && item.ValueExpr) {
      std::string field;
      item.ValueExpr->GetFieldInfo(table, field);
    }
    // Items of another table are skipped only when both table names are known.
    if (!table.empty() && !TableName.empty() && !SameName(table, TableName)) continue;
    if (SameName(item.FieldName, FieldName) || SameName(item.Pseudonym, FieldName)) return true;
  }
  return false;
}

std::string TORVSQLSelect::GetFieldNameForDuplicatedField(const std::string& TableName, const std::string& FieldName,
                                                          size_t Items) const {
  // Ends because only a finite number of items is searched. Example: for T.I, T.I, T.I, the third
  // item searches two items, finds I_1 as the second's alias, and returns I_2.
  for (int32_t n = 1;; ++n) {
    std::string name = FieldName + "_" + std::to_string(n);
    if (!FieldExists(TableName, name, Items)) return name;
  }
}

// Reads INTO [MEMORY [IMMEDIATE]] [database.]table and returns whether INTO was there. IMMEDIATE
// is recognised only after MEMORY. Example: INTO MEMORY x.y sets IntoMemory, IntoDatabase x and
// IntoTable y.
bool TORVSQLSelect::ParseInto() {
  if (!IsWord(rwINTO)) return false;
  GetNextToken(kNameWordOrParam, 30165, kTableExpected);
  if (IsWord(rwMEMORY)) {
    IntoMemory = true;
    GetNextToken(kNameWordOrParam, 30165, kTableExpected);
    if (IsWord(rwIMMEDIATE)) {
      IntoImmediate = true;
      GetNextToken(kNameWordOrParam, 30165, kTableExpected);
    }
  }
  IntoTable = TokenText();
  GetNextToken();
  // The first name was the database; the name after the full stop replaces it as the table.
  if (Token.TokenType == tktDot) {
    IntoDatabase = IntoTable;
    GetNextToken(kNameWordOrParam, 30166, kTableExpected);
    IntoTable = TokenText();
    GetNextToken();
  }
  return true;
}

// Each comma-separated item becomes its own top-level entry in FromTables, since nullptr asks
// ParseTableReference to append one.
void TORVSQLSelect::ParseFromClause() {
  if (!IsWord(rwFROM)) RaiseTokenExpected(30184, "FROM");
  TTokenTypes first = kNameWordOrParam;
  first.Include(tktLeftParenthesis);
  GetNextToken(first, 30180, kTableExpected);
  if (!ParseTableReference(nullptr)) RaiseAtToken(30180, kTableExpected);
  while (Token.TokenType == tktComma) {
    GetNextToken(first, 30181, kTableExpected);
    if (!ParseTableReference(nullptr)) RaiseAtToken(30181, kTableExpected);
  }
}

// With tblRef null, entry() appends to FromTables only once a table or subquery is actually found.
// With tblRef set, as for a join's right side, that reference is filled instead. Returns false,
// consuming nothing, when the token is neither a name, a word, a parameter nor "(".
bool TORVSQLSelect::ParseTableReference(TORVTableReference* tblRef) {
  TORVTableReference* ref = tblRef;
  const auto entry = [&]() -> TORVTableReference* {
    if (!ref) {
      FromTables.push_back(std::make_unique<TORVTableReference>());
      ref = FromTables.back().get();
    }
    return ref;
  };
  if (IsType(kNameWordOrParam)) {
    // FROM (SELECT ...) reaches this point through the parenthesis branch below.
    if (IsWord(rwSELECT)) {
      ParseFromSubquery(entry());
    } else {
      TORVTableReference& t = *entry();
      t.TableType = attTable;
      if (IsWord(rwMEMORY)) {
        t.InMemory = true;
        GetNextToken(kNameWordOrParam, 30180, kTableExpected);
      } else {
        t.InMemory = LQuery && LQuery->GetInMemory();
      }
      std::string name = TokenText();
      // A parameter may name a table of another file: "file name".table
      if (Token.TokenType == tktParameter && name.size() > 2 && name[0] == '"') {
        const size_t close = name.find('"', 1);
        if (close != std::string::npos && close + 1 < name.size() && name[close + 1] == '.') {
          t.DatabaseName = name.substr(1, close - 1);
          name = name.substr(close + 2);
        }
      }
      t.TableName = name;
      GetNextToken();
      // A written database.table replaces any database taken from a parameter.
      if (Token.TokenType == tktDot) {
        t.DatabaseName = t.TableName;
        GetNextToken(kNameWordOrParam, 30180, kTableExpected);
        t.TableName = TokenText();
        GetNextToken();
      }
      CheckPseudonym(t.Pseudonym);
      if (IsWord(rwPASSWORD)) {
        GetNextToken({tktQuotedString, tktParameter}, 30178,
                     "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
        t.Password = TokenText();
        GetNextToken();
      }
    }
  } else if (Token.TokenType == tktLeftParenthesis) {
    GetNextToken();
    // When ref is null the inner call appends its own entry, so a grown FromTables means the last
    // entry is the one it made.
    const size_t before = FromTables.size();
    if (!ParseTableReference(ref)) RaiseAtToken(30179, "Field name expected, but '%s' found at line %d, column %d");
    if (!ref) ref = FromTables.size() > before ? FromTables.back().get() : nullptr;
    if (Token.TokenType == tktRightParenthesis) GetNextToken();
    std::string alias;
    CheckPseudonym(alias);
    // The alias written after the closing parenthesis is set on the inner reference, as in (SELECT
    // ...) s.
    if (ref) ref->Pseudonym = alias;
  } else {
    return false;
  }
  // Because the right side of a join is parsed here too, a JOIN b JOIN c nests to the right as
  // join(a, join(b, c)). An ON after each right side closes it and nests to the left instead.
  if (ref) ParseJoin(*ref);
  return true;
}

void TORVSQLSelect::ParseFromSubquery(TORVTableReference* tblRef) {
  tblRef->MakeSubQuery(*LLex, LQuery);
  GetCurrentToken();
}

// Each round reads the optional type words, JOIN, the right reference, then ON or USING or neither
// (as for CROSS). Without a type word the join is inner. Type words not followed by JOIN raise
// 30175. With no type word and no JOIN the loop returns and leaves the token to the caller.
void TORVSQLSelect::ParseJoin(TORVTableReference& tblRef) {
  const TTokenTypes word{tktReservedWord};
  for (;;) {
    bool type_word = false;
    bool natural = false;
    TORVJoinType type = ajtInner;
    if (IsWord(rwCROSS)) {
      type = ajtCross;
      type_word = true;
      GetNextToken(word, 30168, kUnexpected);
    } else {
      // NATURAL may precede a type word, as in NATURAL LEFT OUTER JOIN; CROSS cannot be NATURAL.
      if (IsWord(rwNATURAL)) {
        natural = true;
        type_word = true;
        GetNextToken(word, 30169, kUnexpected);
      }
      static const struct {
        TReservedWord Word;
        TORVJoinType Type;
        int32_t Code;
      } kTypes[] = {{rwINNER, ajtInner, 30170},
                    {rwLEFT, ajtLeftOuter, 30171},
                    {rwRIGHT, ajtRightOuter, 30172},
                    {rwFULL, ajtFullOuter, 30173}};
      for (const auto& t : kTypes)
        if (IsWord(t.Word)) {
          type = t.Type;
          type_word = true;
          GetNextToken(word, t.Code, kUnexpected);
          break;
        }
      // type_word is also set by NATURAL alone, so NATURAL OUTER JOIN is accepted.
      if (type_word && IsWord(rwOUTER)) GetNextToken(word, 30174, kUnexpected);
    }
    if (!IsWord(rwJOIN)) {
      if (type_word) RaiseTokenExpected(30175, "JOIN");
      return;
    }
    GetNextToken();
    auto right = std::make_unique<TORVTableReference>();
    if (!ParseTableReference(right.get())) RaiseAtToken(30176, kTableExpected);
    std::unique_ptr<TORVExpression> on;
    std::unique_ptr<std::vector<std::string>> fields;
    if (IsWord(rwON)) {
      GetNextToken();
      on = NewExpression();
      on->ParseForBooleanExpression(LQuery, LLex);
      GetCurrentToken();
    } else if (IsWord(rwUSING)) {
      GetNextToken();
      if (Token.TokenType != tktLeftParenthesis) RaiseTokenExpected(30167, "(");
      GetNextToken();
      fields = std::make_unique<std::vector<std::string>>();
      ParseColumnList(*fields);
      if (Token.TokenType == tktRightParenthesis) GetNextToken();
    }
    // tblRef becomes the join node, so the next round joins onto the whole result so far.
    tblRef.MakeJoin(std::move(right), type, natural, std::move(fields), std::move(on));
  }
}

bool TORVSQLSelect::ParseWhereClause() {
  if (!IsWord(rwWHERE)) return false;
  GetNextToken();
  SearchCondition = NewExpression();
  SearchCondition->ParseForBooleanExpression(LQuery, LLex);
  GetCurrentToken();
  return true;
}

// GROUP must be followed by BY, or 30185 is raised.
bool TORVSQLSelect::ParseGroupByClause() {
  if (!IsWord(rwGROUP)) return false;
  GetNextToken();
  if (!IsWord(rwBY)) RaiseTokenExpected(30185, "BY");
  GetNextToken();
  ParseFieldList(GroupByFields);
  return true;
}

bool TORVSQLSelect::ParseHavingClause() {
  if (!IsWord(rwHAVING)) return false;
  GetNextToken();
  HavingCondition = NewExpression();
  HavingCondition->ParseForBooleanExpression(LQuery, LLex);
  GetCurrentToken();
  return true;
}

// A WHERE or HAVING that still holds any expression counts as not applied. So do the flags set for
// nested queries.
bool TORVSQLSelect::AllConditionsApplied() {
  return !FSubqueryHasNotAppliedConditions && !FSelectListHasNotAppliedConditions &&
         (!SearchCondition || SearchCondition->IsEmpty()) &&
         (!HavingCondition || HavingCondition->IsEmpty());
}

// ---- Set operations ---------------------------------------------------------------------------------

void TORVQueryExprNode::AddNode(TORVQueryExprType NewType, std::unique_ptr<TORVQueryExprNode> RightNode, bool bAll,
                                bool bCorresponding, std::unique_ptr<std::vector<std::string>> ColumnList) {
  // Called on the same node for each operator, so a UNION b UNION c becomes ((a union b) union c).
  auto left = std::make_unique<TORVQueryExprNode>();
  left->NodeType = NodeType;
  left->Left = std::move(Left);
  left->Right = std::move(Right);
  left->All = All;
  left->Corresponding = Corresponding;
  left->CorrespondingFields = std::move(CorrespondingFields);
  left->SelectCommand = std::move(SelectCommand);
  Left = std::move(left);
  Right = std::move(RightNode);
  NodeType = NewType;
  All = bAll;
  Corresponding = bCorresponding;
  CorrespondingFields = std::move(ColumnList);
}

// Select nodes are leaves; every other node is read through both children.
bool TORVQueryExprNode::AllConditionsApplied() {
  if (NodeType == qetSelect) return SelectCommand->AllConditionsApplied();
  return Left->AllConditionsApplied() && Right->AllConditionsApplied();
}

// Only the select leaves carry the flag; operator nodes only pass the call down.
void TORVQueryExprNode::AskConditions() {
  if (NodeType == qetSelect) {
    SelectCommand->FConditionsAsked = true;
    return;
  }
  Left->AskConditions();
  Right->AskConditions();
}

bool TORVQueryExprNode::HasInto() const {
  if (NodeType == qetSelect) return !SelectCommand->IntoTable.empty();
  return Left->HasInto() || Right->HasInto();
}

void TORVSQLUnion::Parse() {
  if (!GetCurrentToken()) throw EORVException(30155, "Blank SQL command");
  FRootNode = ParseQueryExpression();
  // The ORDER BY is moved up only when the rightmost operand is a bare select. After a
  // parenthesised set expression it stays where it was parsed.
  if (!ParseOrderByClause() && FRootNode->NodeType != qetSelect && FRootNode->Right->NodeType == qetSelect) {
    // SELECT a FROM t UNION SELECT a FROM u ORDER BY a: the last select parsed the ORDER BY
    // as its own, but it orders the whole union.
    std::vector<TORVSortSpecification>& specs = FRootNode->Right->SelectCommand->OrderBySpecs;
    OrderBySpecs = std::move(specs);
    // After the move the vector is left in a valid but unspecified state; clearing it leaves the
    // last select with no ORDER BY.
    specs.clear();
  }
  // Only a single select may carry INTO, and its target is copied to the statement.
  if (FRootNode->NodeType == qetSelect) {
    const TORVSQLSelect& select = *FRootNode->SelectCommand;
    IntoTable = select.IntoTable;
    IntoDatabase = select.IntoDatabase;
    IntoMemory = select.IntoMemory;
    IntoImmediate = select.IntoImmediate;
  } else if (FRootNode->HasInto()) {
    throw EORVException(20272,
                        "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union "
                        "select ...) instead");
  }
}

// UNION and EXCEPT (MINUS is read as EXCEPT) bind looser than INTERSECT, which
// ParseNonJoinQueryTerm handles. Example: a UNION b INTERSECT c gives (union a (intersect b c)).
std::unique_ptr<TORVQueryExprNode> TORVSQLUnion::ParseQueryExpression() {
  std::unique_ptr<TORVQueryExprNode> node = ParseNonJoinQueryTerm();
  for (;;) {
    TORVQueryExprType type;
    if (IsWord(rwUNION))
      type = qetUnion;
    else if (IsWord(rwEXCEPT) || IsWord(rwMINUS))
      type = qetExcept;
    else
      return node;
    GetNextToken();
    const bool all = ParseAll();
    std::unique_ptr<std::vector<std::string>> columns;
    const bool corresponding = ParseCorrespondingSpec(columns);
    node->AddNode(type, ParseNonJoinQueryTerm(), all, corresponding, std::move(columns));
  }
}

std::unique_ptr<TORVQueryExprNode> TORVSQLUnion::ParseNonJoinQueryTerm() {
  std::unique_ptr<TORVQueryExprNode> node = ParseNonJoinQueryPrimary();
  while (IsWord(rwINTERSECT)) {
    GetNextToken();
    const bool all = ParseAll();
    std::unique_ptr<std::vector<std::string>> columns;
    const bool corresponding = ParseCorrespondingSpec(columns);
    node->AddNode(qetIntersect, ParseNonJoinQueryPrimary(), all, corresponding, std::move(columns));
  }
  return node;
}

std::unique_ptr<TORVQueryExprNode> TORVSQLUnion::ParseNonJoinQueryPrimary() {
  // Parentheses restart at the lowest precedence, so (a UNION b) INTERSECT c groups the union
  // first.
  if (Token.TokenType == tktLeftParenthesis) {
    GetNextToken();
    std::unique_ptr<TORVQueryExprNode> node = ParseQueryExpression();
    if (Token.TokenType == tktRightParenthesis) GetNextToken();
    return node;
  }
  return ParseQuerySpecification();
}

std::unique_ptr<TORVQueryExprNode> TORVSQLUnion::ParseQuerySpecification() {
  if (!IsWord(rwSELECT)) RaiseTokenExpected(30194, "SELECT");
  auto node = std::make_unique<TORVQueryExprNode>();
  // The select reads its own clauses on the shared lexer, from SELECT through ORDER BY;
  // GetCurrentToken then picks up where it stopped.
  node->SelectCommand = MakeCommand<TORVSQLSelect>(*LLex, LQuery);
  GetCurrentToken();
  return node;
}

bool TORVSQLUnion::ParseAll() {
  if (!IsWord(rwALL)) return false;
  GetNextToken();
  return true;
}

// Returns whether CORRESPONDING was written. Without BY, ColumnsList stays null, which Shape
// prints as a bare "corresponding".
bool TORVSQLUnion::ParseCorrespondingSpec(std::unique_ptr<std::vector<std::string>>& ColumnsList) {
  if (!IsWord(rwCORRESPONDING)) return false;
  GetNextToken();
  if (IsWord(rwBY)) {
    GetNextToken();
    if (Token.TokenType != tktLeftParenthesis) RaiseTokenExpected(30193, "(");
    GetNextToken();
    ColumnsList = std::make_unique<std::vector<std::string>>();
    ParseColumnList(*ColumnsList);
    if (Token.TokenType == tktRightParenthesis) GetNextToken();
  }
  return true;
}

bool TORVSQLUnion::AllConditionsApplied() { return FRootNode->AllConditionsApplied(); }

// ---- Shapes ---------------------------------------------------------------------------------------

namespace {

// Declared ahead because a subquery's shape and a query node's shape call each other.
std::string Shape(const TORVQueryExprNode& Node);

// Example: FROM d.t x gives (table d.t x). A join shows only " on" for its condition, never the
// expression.
std::string Shape(const TORVTableReference& Ref) {
  std::string alias = Ref.Pseudonym.empty() ? "" : " " + Ref.Pseudonym;
  switch (Ref.TableType) {
    case attTable:
      return "(table " + (Ref.DatabaseName.empty() ? "" : Ref.DatabaseName + ".") + Ref.TableName + alias + ")";
    case attSubQuery:
      return "(subquery" + alias + " " + Shape(*Ref.SubQuery->FRootNode) + ")";
    case attJoinedTable: {
      // Indexed by the TORVJoinType value of the reference.
      static const char* kTypes[] = {"cross", "inner", "left", "right", "full"};
      std::string s = std::string("(join ") + (Ref.NaturalJoin ? "natural " : "") + kTypes[Ref.JoinType] + " " +
                      Shape(*Ref.LeftTable) + " " + Shape(*Ref.RightTable);
      if (Ref.UsingFields) {
        s += " (using";
        for (const std::string& f : *Ref.UsingFields) s += " " + f;
        s += ")";
      }
      if (Ref.SearchCondition) s += " on";
      return s + ")";
    }
  }
  return "?";
}

std::string Shape(const TORVQueryExprNode& Node) {
  if (Node.NodeType == qetSelect) {
    std::string s = "(select";
    // A select shows only its FROM items, not its list, WHERE or ORDER BY.
    for (const auto& ref : Node.SelectCommand->FromTables) s += " " + Shape(*ref);
    return s + ")";
  }
  static const char* kTypes[] = {"select", "union", "except", "intersect"};
  // As in the header, a union prints as (union all (select (table a)) (select (table b))) for its
  // two selects.
  std::string s = std::string("(") + kTypes[Node.NodeType] + (Node.All ? " all" : "");
  if (Node.Corresponding) {
    s += " corresponding";
    if (Node.CorrespondingFields)
      for (const std::string& f : *Node.CorrespondingFields) s += " " + f;
  }
  return s + " " + Shape(*Node.Left) + " " + Shape(*Node.Right) + ")";
}

}  // namespace

// A statement not yet parsed has no root and prints as ().
std::string QueryShape(const TORVSQLUnion& Union) { return Union.FRootNode ? Shape(*Union.FRootNode) : "()"; }

}  // namespace orv
