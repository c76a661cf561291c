#include "dbengine/sql/orv_sql_dml.h"
#include "dbengine/sql/orv_sql_select.h"
#include "dbengine/storage/orv_except.h"

namespace orv {

TORVSQLDelete::TORVSQLDelete(TORVLexer& Lexer, IORVSQLQuery* Query) : TORVSQLCommand(Lexer, Query) {}

TORVSQLDelete::~TORVSQLDelete() {
  // The select's operators go before the database component of another file that its table
  // references hold.
  if (InternalSelecter) InternalSelecter->FreeTree();
}

void TORVSQLDelete::Parse() {
  // DELETE FROM ... reads as SELECT * FROM ...: one token goes in front, the first two become
  // SELECT and the asterisk.
  TSQLCommand* command = LLex->Command(LLex->CurrentCommandNo);
  if (!command) throw EORVException(30224, "Unexpected end of SQL command found at line %d, column %d", {0, 0});
  std::vector<TToken>& tokens = command->Tokens;
  if (tokens.empty()) throw EORVException(30224, "Unexpected end of SQL command found at line %d, column %d", {0, 0});
  const TToken head = tokens.front();
  tokens.insert(tokens.begin(), head);
  tokens[0].TokenType = tktReservedWord;
  tokens[0].ReservedWord = rwSELECT;
  tokens[0].Text = "select";
  tokens[1].TokenType = tktString;
  tokens[1].ReservedWord = rwNone;
  tokens[1].Text = "*";
  LLex->SetCurrentTokenNo(0);
  if (!GetCurrentToken())
    throw EORVException(30224, "Unexpected end of SQL command found at line %d, column %d",
                        {head.LineNum, head.ColumnNum});
  InternalSelecter = MakeCommand<TORVSQLUnion>(*LLex, LQuery);
  // What the select leaves unread is a mistake: "DELETE FROM t WHER id = 5" must not take
  // WHER for an alias and delete every row.
  if (GetCurrentToken()) RaiseAtToken(20260, "End of SQL command expected, but '%s' found at line %d, column %d");
}

void TORVSQLDelete::ExecSQL(IORVSQLQuery* Query, bool /*IsRoot*/, bool /*RequestLive*/, bool& /*ReadOnly*/,
                            IORVAO* /*ParentQueryAO*/, TORVCursor* /*ParentCursor*/) {
  InternalSelecter->MayKeepPlan = MayKeepPlan;
  ChangeRows(Query, false);
}

bool TORVSQLDelete::RunsAgainWithoutParse() const {
  return InternalSelecter && InternalSelecter->RunsAgainWithoutParse();
}

void TORVSQLDelete::RefreshParameters() { InternalSelecter->RefreshParameters(); }

bool TORVSQLDelete::ExecAgain(IORVSQLQuery* Query, bool RequestLive, bool& ReadOnly) {
  if (!RunsAgainWithoutParse()) return TORVSQLCommand::ExecAgain(Query, RequestLive, ReadOnly);
  bool read_only = false;
  if (!InternalSelecter->ExecAgain(Query, true, read_only)) return false;
  ChangeRows(Query, true);
  return true;
}

void TORVSQLDelete::ChangeRows(IORVSQLQuery* Query, bool SelectRan) {
  RowsAffected = 0;
  const TORVSQLViewCloser closer(InternalSelecter.get());
  TORVSQLTargetTable target;
  TORVSQLRowsToChange rows = SelectRowsToChange(*InternalSelecter, Query, target, SelectRan);
  TORVLocalCursor& source = InternalSelecter->GetResultDataset()->Cursor();
  source.LockTableData();
  const bool transaction = target.InTransaction();
  TORVLocalCursor& cursor = target.Cursor();
  try {
    if (!rows.LockAndSettle(target, source)) throw EORVException(20223, "Table is locked");
    if (!transaction) cursor.BeginBatchUpdate();
    // Nothing but these deletes changes the table until they end: this process's tables are
    // held through their data lock, a file's table through the statement's table lock. In a
    // transaction a file's table is held by row locks only, so there each delete searches its
    // index entries from the root.
    struct DeleteRun {
      TORVLocalCursor& cursor;
      ~DeleteRun() { cursor.FDeleteRun = 0; }
    } run{cursor};
    if (!transaction || !target.IsDiskTable()) cursor.FDeleteRun = NewIndexDeleteRun();
    // The rows are settled (LockAndSettle): nobody else changes the table meanwhile.
    for (size_t row = 0; row < rows.Rows.size(); ++row) {
      if (!target.GotoBookmark(rows.Rows[row])) continue;
      target.Delete();
      ++RowsAffected;
    }
    if (!transaction) cursor.EndBatchUpdate();
  } catch (...) {
    if (!transaction) {
      try {
        cursor.CancelBatchUpdate();
      } catch (...) {
      }
    }
    try {
      target.UnlockAfterStatement();
      source.UnlockTableData();
    } catch (...) {
    }
    throw;
  }
  target.UnlockAfterStatement();
  source.UnlockTableData();
}

}  // namespace orv
