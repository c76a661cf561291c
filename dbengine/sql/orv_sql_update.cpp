#include "dbengine/sql/orv_sql_dml.h"
#include "dbengine/storage/orv_base_engine_fields.h"
#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/sql/orv_expressions_nodes.h"
#include "dbengine/sql/orv_sql_parser_common.h"
#include "dbengine/sql/orv_sql_select.h"
#include "dbengine/sql/orv_sql_subquery.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"
#include "platform/base/clock.h"

namespace orv {

namespace {

TToken MakeToken(TTokenType Type, std::string Text, const TToken& At, TReservedWord Word = rwNone) {
  TToken t;
  t.TokenType = Type;
  t.ReservedWord = Word;
  t.Text = std::move(Text);
  t.LineNum = At.LineNum;
  t.ColumnNum = At.ColumnNum;
  return t;
}

bool IsSymbol(const TToken& Token, const char* Text) { return Token.TokenType == tktString && Token.Text == Text; }

// Every value of Update's SET for the row Target stands on, computed from the row as it is, before
// any column changes (SET a = b, b = a swaps), into Values[0 .. Count).
inline void ComputeSetValues(TORVSQLUpdate& Update, size_t Count, std::unique_ptr<TORVVariant>* Values) {
  if (Update.IsFieldValuesSubquery) Update.FieldValuesSubqueryExpr->ResetSubqueryFieldValues();
  for (size_t i = 0; i < Count; ++i) {
    TORVVariant* value = Update.IsFieldValuesSubquery
                             ? Update.FieldValuesSubqueryExpr->GetSubqueryFieldValue(static_cast<int32_t>(i))
                             : Update.FieldValues[i]->GetValue(true);
    if (!value) throw EORVException(30359, "Value is Null");
    Values[i]->Assign(*value, true);
  }
}

// Writes Values (one for each of Fields) into the row Target stands on; a value that fails
// cancels the row's edit.
inline void WriteSetValues(TORVSQLUpdate& Update, TORVSQLTargetTable& Target, const std::vector<int32_t>& Fields,
                           std::unique_ptr<TORVVariant>* Values) {
  Target.Edit();
  try {
    for (size_t i = 0; i < Fields.size(); ++i) SetORVVariantIntoField(Values[i].get(), Target, Fields[i]);
    Target.Post();
  } catch (...) {
    Target.Cancel();
    throw;
  }
  ++Update.RowsAffected;
}

// Changes the rows found (settled, LockAndSettle) to the values of Update's SET, computed for
// every row before the first row changes: a value whose nested query reads the changed table
// reads none of the statement's changes. Kept out of the loop of the other statements, which
// compute a row's values as they change it.
[[gnu::noinline]] void ChangeWithValuesFirst(TORVSQLUpdate& Update, TORVSQLTargetTable& Target,
                                             const std::vector<TORVPageItemID>& Rows,
                                             const std::vector<int32_t>& Fields) {
  // The values of the rows found in turn, one for each column, and the rows they belong to.
  std::vector<std::unique_ptr<TORVVariant>> computed;
  std::vector<size_t> found;
  for (size_t row = 0; row < Rows.size(); ++row) {
    if (!Target.GotoBookmark(Rows[row])) continue;
    const size_t first = computed.size();
    for (size_t i = 0; i < Fields.size(); ++i) computed.push_back(std::make_unique<TORVVariant>(bftUnknown));
    ComputeSetValues(Update, Fields.size(), computed.data() + first);
    found.push_back(row);
  }
  for (size_t k = 0; k < found.size(); ++k)
    if (Target.GotoBookmark(Rows[found[k]])) WriteSetValues(Update, Target, Fields, computed.data() + k * Fields.size());
}

// Holds a cursor's table data lock for a scope.
class TableDataLock {
 public:
  explicit TableDataLock(TORVCursor& Cursor) : FCursor(Cursor) { FCursor.LockTableData(); }
  ~TableDataLock() {
    try {
      FCursor.UnlockTableData();
    } catch (...) {
    }
  }
  TableDataLock(const TableDataLock&) = delete;
  TableDataLock& operator=(const TableDataLock&) = delete;

 private:
  TORVCursor& FCursor;
};

}  // namespace

TORVSQLViewCloser::~TORVSQLViewCloser() {
  try {
    if (FSelect && FSelect->Root()) FSelect->Root()->CloseTables();
  } catch (...) {
  }
}

TORVSQLRowsToChange SelectRowsToChange(TORVSQLUnion& Select, IORVSQLQuery* Query, TORVSQLTargetTable& Target,
                                       bool SelectRan) {
  bool read_only = false;
  if (!SelectRan) Select.ExecSQL(Query, true, true, read_only, nullptr, nullptr);
  TORVAO* root = Select.Root();
  TORVAODataset* view = root ? root->ResultDataset() : nullptr;
  if (!root || !root->IsAOTable() || !view || !view->Active())
    throw EORVException(20277, "UPDATE and DELETE change the rows of one stored table, not the result of a query");
  Target.Open(view->Session(), view->TableName());
  TORVSQLRowsToChange found;
  TableDataLock lock(view->Cursor());
  // The rows are read under one shared table lock of the session rather than one per row; when
  // it is refused now, each row waits for its own as before. It goes once the statement has
  // asked for its change lock (LockAndSettle), so that two processes updating one table never
  // wait for each other's.
  Target.LockForFinding();
  TORVTableData* table = view->Cursor().TableData();
  const bool fingerprints = Target.OthersMayChange() && table && table->FFieldManager;
  if (fingerprints) found.Runs = table->FFieldManager->ComparedRuns();
  for (view->First(); !view->Eof(); view->Next()) {
    found.Rows.push_back(view->GetBookmark());
    if (fingerprints) found.Fingerprints.push_back(found.Runs.Fingerprint(view->Cursor().FCurrentRecordBuffer));
  }
  return found;
}

TORVSQLUpdate::TORVSQLUpdate(TORVLexer& Lexer, IORVSQLQuery* Query)
    : TORVSQLCommand(Lexer, Query), FSelectLexer(std::make_shared<TORVLexer>(std::string(), nullptr, true)) {}

TORVSQLUpdate::~TORVSQLUpdate() {
  // The select reads its token stream while it is freed; its operators go before the database
  // component of another file that its table references hold.
  if (InternalSelecter) InternalSelecter->FreeTree();
  InternalSelecter.reset();
}

std::string TORVSQLUpdate::ParseColumnName() {
  if (!IsType({tktString, tktQuotedString, tktBracketedString, tktReservedWord}))
    RaiseAtToken(30218, "Field name expected, but '%s' found at line %d, column %d");
  std::string name = Token.Text;
  GetNextToken();
  // table.column names the target's column; the alias does not qualify.
  if (Token.TokenType == tktDot && AnsiUpperCase(name) == AnsiUpperCase(TableName)) {
    GetNextToken({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30218,
                 "Field name expected, but '%s' found at line %d, column %d");
    name = Token.Text;
    GetNextToken();
  }
  return name;
}

void TORVSQLUpdate::Parse() {
  if (!GetCurrentToken()) throw EORVException(30216, "Blank SQL command");
  const TToken head = Token;
  if (!GetNextToken())
    throw EORVException(30217, "Table name expected, but '%s' found at line %d, column %d",
                        {std::string(), head.LineNum, head.ColumnNum});
  if (!IsType(kNameWordOrParam)) RaiseAtToken(30217, "Table name expected, but '%s' found at line %d, column %d");
  ParseTableNameToken(DatabaseFileName, TableName, FTablePseudonym, Password, IntoMemory);
  if (!IsWord(rwSET)) RaiseTokenExpected(30220, "SET");
  GetNextToken({}, 0, "");
  if (Token.TokenType == tktLeftParenthesis) {
    IsFieldValuesSubquery = true;
    for (;;) {
      GetNextToken({}, 0, "");
      FieldNames.push_back(ParseColumnName());
      if (Token.TokenType != tktComma) break;
    }
    if (Token.TokenType != tktRightParenthesis) RaiseTokenExpected(30494, ")");
    GetNextToken({}, 0, "");
    if (!IsSymbol(Token, "=")) RaiseTokenExpected(30495, "=");
    GetNextToken({}, 0, "");
    FieldValuesSubqueryExpr = std::make_unique<TORVExpression>();
    FieldValuesSubqueryExpr->FInMemory = LQuery && LQuery->GetInMemory();
    FieldValuesSubqueryExpr->ParseForRowSubqueryExpression(LQuery, LLex);
    GetCurrentToken();
  } else {
    for (;;) {
      FieldNames.push_back(ParseColumnName());
      if (!IsSymbol(Token, "=")) RaiseTokenExpected(30221, "=");
      GetNextToken({}, 0, "");
      auto expr = std::make_unique<TORVExpression>();
      expr->FInMemory = LQuery && LQuery->GetInMemory();
      const TToken start = Token;
      expr->ParseForValueExpression(LQuery, LLex);
      if (expr->IsEmpty())
        throw EORVException(30357, "Error parsing parameter '%s' at line %d, column %d",
                            {start.Text, start.LineNum, start.ColumnNum});
      FieldValues.push_back(std::move(expr));
      if (!GetCurrentToken() || IsWord(rwWHERE)) break;
      if (Token.TokenType != tktComma) RaiseTokenExpected(30222, ",");
      const TToken comma = Token;
      if (!GetNextToken()) throw EORVException(30223, "Unexpected end of SQL command found at line %d, column %d",
                                               {comma.LineNum, comma.ColumnNum});
    }
  }

  // The row-finding select: SELECT * FROM [MEMORY] [file .] table [alias] [PASSWORD 'x']
  // followed by this statement's WHERE clause, its parameters with it.
  const TToken at = Token;
  FSelectLexer->AddCommand();
  FSelectLexer->AddToken(MakeToken(tktReservedWord, "select", head, rwSELECT));
  FSelectLexer->AddToken(MakeToken(tktString, "*", head));
  FSelectLexer->AddToken(MakeToken(tktReservedWord, "from", head, rwFROM));
  if (IntoMemory) FSelectLexer->AddToken(MakeToken(tktReservedWord, "MEMORY", head, rwMEMORY));
  if (!DatabaseFileName.empty()) {
    FSelectLexer->AddToken(MakeToken(tktQuotedString, DatabaseFileName, head));
    FSelectLexer->AddToken(MakeToken(tktDot, ".", head));
  }
  FSelectLexer->AddToken(MakeToken(tktBracketedString, TableName, head));
  if (!FTablePseudonym.empty()) FSelectLexer->AddToken(MakeToken(tktBracketedString, FTablePseudonym, head));
  if (!Password.empty()) {
    FSelectLexer->AddToken(MakeToken(tktReservedWord, "PASSWORD", head, rwPASSWORD));
    FSelectLexer->AddToken(MakeToken(tktQuotedString, Password, head));
  }
  if (at.TokenType != tktNone && IsWord(rwWHERE)) {
    do FSelectLexer->AddToken(Token);
    while (GetNextToken());
  }
  FSelectLexer->SetCurrentTokenNo(0);
  InternalSelecter = MakeCommand<TORVSQLUnion>(*FSelectLexer, LQuery);
  TToken rest;
  if (FSelectLexer->GetCurrentToken(rest))
    throw EORVException(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                        {rest.Text, rest.LineNum, rest.ColumnNum});
}

void TORVSQLUpdate::ExecSQL(IORVSQLQuery* Query, bool /*IsRoot*/, bool /*RequestLive*/, bool& /*ReadOnly*/,
                            IORVAO* /*ParentQueryAO*/, TORVCursor* /*ParentCursor*/) {
  InternalSelecter->MayKeepPlan = MayKeepPlan;
  ChangeRows(Query, false);
}

bool TORVSQLUpdate::RunsAgainWithoutParse() const {
  if (!InternalSelecter || !InternalSelecter->RunsAgainWithoutParse() || IsFieldValuesSubquery) return false;
  for (const auto& expr : FieldValues)
    if (!ExprRunsAgainOnItsParse(expr.get())) return false;
  return true;
}

void TORVSQLUpdate::RefreshParameters() {
  InternalSelecter->RefreshParameters();
  for (auto& expr : FieldValues) RefreshParameterConstants(expr->Root());
}

bool TORVSQLUpdate::ExecAgain(IORVSQLQuery* Query, bool RequestLive, bool& ReadOnly) {
  if (!RunsAgainWithoutParse()) return TORVSQLCommand::ExecAgain(Query, RequestLive, ReadOnly);
  bool read_only = false;
  if (!InternalSelecter->ExecAgain(Query, true, read_only)) return false;
  ChangeRows(Query, true);
  return true;
}

void TORVSQLUpdate::ChangeRows(IORVSQLQuery* Query, bool SelectRan) {
  RowsAffected = 0;
  const TORVSQLViewCloser closer(InternalSelecter.get());
  TORVSQLTargetTable target;
  TORVSQLRowsToChange rows = SelectRowsToChange(*InternalSelecter, Query, target, SelectRan);
  TORVLocalCursor& source = InternalSelecter->GetResultDataset()->Cursor();
  TableDataLock data_lock(source);

  std::vector<int32_t> fields;
  for (const std::string& name : FieldNames) {
    const int32_t no = target.FieldNo(name);
    if (no < 0) throw EORVException(30258, "Field '%s' not found in table '%s'", {name, TableName});
    fields.push_back(no);
  }
  // The values read the row being changed from the target's cursor; their names resolve as in a
  // query over the table with the statement's alias, the row-finding select's table: a qualifier
  // that names nothing there is refused, never read as the table's column of that name.
  TORVAO* finder = InternalSelecter->Root();
  for (auto& expr : FieldValues) {
    RefuseUnreachableNames(expr->Root(), finder);
    RefuseAggregates(expr->Root(), "SET");
    expr->AssignCursor(&target.Cursor(), nullptr, nullptr);
  }
  if (FieldValuesSubqueryExpr) {
    RefuseUnreachableNames(FieldValuesSubqueryExpr->Root(), finder);
    RefuseAggregates(FieldValuesSubqueryExpr->Root(), "SET");
    FieldValuesSubqueryExpr->AssignCursor(&target.Cursor(), nullptr, nullptr);
  }

  // The values computed for a row, kept from row to row: a value of the same size goes into
  // the buffer it had.
  std::vector<std::unique_ptr<TORVVariant>> values(fields.size());
  for (auto& value : values) value = std::make_unique<TORVVariant>(bftUnknown);
  // A value whose nested query reads the changed table would read the rows changed before its
  // own: as the WHERE, every value is computed over the table without the statement's changes,
  // the values of every row before the first row changes. Any other statement computes a row's
  // values as it changes the row (loop).
  bool values_first = false;
  if (rows.Rows.size() > 1) {
    const std::string& table = target.Cursor().FTableName;
    for (auto& expr : FieldValues) values_first = values_first || ValueMayReadTable(expr->Root(), table);
    if (FieldValuesSubqueryExpr && ValueMayReadTable(FieldValuesSubqueryExpr->Root(), table)) values_first = true;
  }
  const auto loop = [&] {
    for (size_t row = 0; row < rows.Rows.size(); ++row) {
      // The rows are settled (LockAndSettle): nobody else changes the table meanwhile.
      if (!target.GotoBookmark(rows.Rows[row])) continue;
      ComputeSetValues(*this, fields.size(), values.data());
      WriteSetValues(*this, target, fields, values.data());
    }
  };

  TORVLocalCursor& cursor = target.Cursor();
  if (target.InTransaction()) {
    rows.LockAndSettle(target, source);
    if (values_first)
      ChangeWithValuesFirst(*this, target, rows.Rows, fields);
    else
      loop();
    target.UnlockAfterStatement();
    return;
  }
  // A change refused by another process is tried again, once the cancelled batch took back the
  // rows the attempt changed; a table of this process (MEMORY) has no other process to wait for
  // and is tried once. Its locks were let go meanwhile: the next attempt settles the rows again.
  const int32_t attempts = target.IsDiskTable() ? TORVSQLChangeWaits::UpdateAttempts : 1;
  for (int32_t attempt = 1;; ++attempt) {
    if (!rows.LockAndSettle(target, source)) throw EORVException(20223, "Table is locked");
    const int32_t before = RowsAffected;
    cursor.BeginBatchUpdate();
    try {
      if (values_first)
        ChangeWithValuesFirst(*this, target, rows.Rows, fields);
      else
        loop();
      cursor.EndBatchUpdate();
      target.UnlockAfterStatement();
      return;
    } catch (...) {
      try {
        cursor.CancelBatchUpdate();
      } catch (...) {
      }
      target.UnlockAfterStatement();
      if (attempt >= attempts) throw;
      RowsAffected = before;
    }
    source.UnlockTableData();
    platform::Sleep(TORVSQLChangeWaits::UpdateRetryPauseMs);
    source.LockTableData();
  }
}

}  // namespace orv
