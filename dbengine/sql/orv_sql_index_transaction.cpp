/*
 * Parses and runs CREATE INDEX, DROP INDEX and the transaction statements START TRANSACTION,
 * COMMIT and ROLLBACK. Each Parse walks the lexer's tokens and raises an engine exception with a
 * numbered message at the token that breaks the grammar. Each ExecSQL then acts on what its parse
 * stored. The index statements open their table through MakeStatementTable and add or delete the
 * index there. The transaction statements go to the query's table session, whose FInTransaction
 * flag refuses a second START.
 */
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/orv_sql_ddl.h"
#include "dbengine/sql/orv_sql_parser_common.h"
#include "dbengine/storage/orv_except.h"

namespace orv {

namespace {

constexpr char kPasswordExpected[] =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";

}  // namespace

// ---- CREATE INDEX ---------------------------------------------------------------------------------

void TORVDDLCreateIndex::Parse() {
  if (!GetCurrentToken()) throw EORVException(30266, "Blank SQL command");
  // UNIQUE is optional; when it is present, the token after it must be a reserved word, which the
  // check below then requires to be INDEX.
  if (IsWord(rwUNIQUE)) {
    Unique = true;
    GetNextToken({tktReservedWord}, 30267, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
  }
  if (!IsWord(rwINDEX)) RaiseAtToken(30268, "'INDEX' keyword expected, but '%s' found at line %d, column %d");
  GetNextToken(kNameOrWord, 30269, "index name expected, but '%s' found at line %d, column %d");
  IndexName = Token.Text;
  GetNextToken({tktReservedWord}, 30270, "'ON' keyword expected, but '%s' found at line %d, column %d");
  if (!IsWord(rwON)) RaiseAtToken(30271, "'ON' keyword expected, but '%s' found at line %d, column %d");
  GetNextToken({}, 0, "");
  ParseTableNameToken(DatabaseFileName, TableName, TableAlias, Password, InMemory);
  if (Token.TokenType != tktLeftParenthesis)
    RaiseAtToken(30273, "'(' symbol expected, but '%s' found at line %d, column %d");
  // Each item of the list is either a field name with optional modifiers, or PASSWORD "..." which
  // sets the table's password instead of adding a field; the loop ends at the closing parenthesis.
  for (;;) {
    GetNextToken(kNameOrWord, 30274, "Field name expected, but '%s' found at line %d, column %d");
    if (IsWord(rwPASSWORD)) {
      GetNextToken({tktQuotedString, tktParameter}, 30275, kPasswordExpected);
      Password = TokenText();
      GetNextToken({}, 0, "");
      if (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis)
        RaiseAtToken(30276, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    } else {
      TORVIndexField field{Token.Text, false, false};
      // Modifiers are read up to the next comma or parenthesis, and a later one overrides an
      // earlier: "b ASC DESC" leaves desc true. Any other token here is passed over without error.
      for (;;) {
        GetNextToken({}, 0, "");
        if (Token.TokenType == tktComma || Token.TokenType == tktRightParenthesis) break;
        if (IsWord(rwASC)) field.desc = false;
        if (IsWord(rwDESC)) field.desc = true;
        if (IsWord(rwCASE)) field.nocase = false;
        if (IsWord(rwNOCASE)) field.nocase = true;
      }
      ORVIndexFields.push_back(field);
    }
    if (Token.TokenType == tktRightParenthesis) break;
  }
}

void TORVDDLCreateIndex::ExecSQL(IORVSQLQuery* Query, bool, bool, bool&, IORVAO*, TORVCursor*) {
  // The index is handed on as semicolon-separated name lists: fields (a, b DESC NOCASE) give
  // fields "a;b", desc "b" and nocase "b".
  std::string fields, desc, nocase;
  for (const TORVIndexField& f : ORVIndexFields) {
    fields += (fields.empty() ? "" : ";") + f.FieldName;
    if (f.desc) desc += (desc.empty() ? "" : ";") + f.FieldName;
    if (f.nocase) nocase += (nocase.empty() ? "" : ";") + f.FieldName;
  }
  // db is declared before table, so table is destroyed first when the statement ends.
  std::unique_ptr<TORVDatabase> db;
  std::unique_ptr<TORVTable> table = MakeStatementTable(Query, DatabaseFileName, Password, InMemory, TableName, db);
  TIndexOptions options;
  if (Unique) options.Include(platform::data::ixUnique);
  table->AddIndex(IndexName, fields, options, desc, nocase);
}

// ---- DROP INDEX -----------------------------------------------------------------------------------

void TORVDDLDropIndex::Parse() {
  // Errors point at the statement's own tokens: INDEX when nothing follows it, the name
  // when it is not qualified by a table.
  GetCurrentToken();
  const TToken head = Token;
  if (!GetNextToken()) throw EORVException(30278, kEnd, {head.LineNum, head.ColumnNum});
  const TToken name = Token;
  std::string first, second;
  // The first two parts of a qualified name are read as database and table. If a further dot
  // follows, they really are database and table, and the index name comes after the dot. Otherwise
  // they are table and index, as in "DROP INDEX t.idx".
  ParseTableNameToken(first, second, TableAlias, Password, InMemory);
  if (Token.TokenType == tktDot) {
    const TToken dot = Token;
    if (!GetNextToken()) throw EORVException(30281, kEnd, {dot.LineNum, dot.ColumnNum});
    DatabaseFileName = first;
    TableName = second;
    IndexName = TokenText();
    GetNextToken();
  } else {
    IndexName = second;
    TableName = first;
  }
  // A bare index name with no table qualifier leaves TableName empty and is refused at the name's
  // own token.
  if (TableName.empty())
    throw EORVException(30498, "Table name expected, but '%s' found at line %d, column %d",
                        {IndexName, name.LineNum, name.ColumnNum});
  // PASSWORD after the name takes a quoted string or a parameter, as in CREATE INDEX.
  if (IsWord(rwPASSWORD)) {
    GetNextToken({tktQuotedString, tktParameter}, 30282, kPasswordExpected);
    Password = TokenText();
    GetNextToken();
  }
}

void TORVDDLDropIndex::ExecSQL(IORVSQLQuery* Query, bool, bool, bool&, IORVAO*, TORVCursor*) {
  std::unique_ptr<TORVDatabase> db;
  std::unique_ptr<TORVTable> table = MakeStatementTable(Query, DatabaseFileName, Password, InMemory, TableName, db);
  table->DeleteIndex(IndexName);
}

// ---- Transactions ---------------------------------------------------------------------------------

void TORVSQLStartTransaction::Parse() {
  if (!GetCurrentToken()) throw EORVException(30457, "Blank SQL command");
  if (!IsWord(rwSTART)) RaiseTokenExpected(30458, "START");
  const TToken start = Token;
  // START alone, with nothing after it, is reported at the START token's own position.
  if (!GetNextToken()) throw EORVException(30459, kEnd, {start.LineNum, start.ColumnNum});
  if (!IsWord(rwTRANSACTION)) RaiseTokenExpected(30460, "TRANSACTION");
  GetNextToken();
}

void TORVSQLStartTransaction::ExecSQL(IORVSQLQuery* Query, bool, bool, bool&, IORVAO*, TORVCursor*) {
  Query->StartTransaction();
}

void TORVSQLCommit::Parse() {
  if (!GetCurrentToken()) throw EORVException(30461, "Blank SQL command");
  if (!IsWord(rwCOMMIT)) RaiseTokenExpected(30462, "COMMIT");
  // Every token after COMMIT is consumed; FLUSH anywhere among them sets FFlush, and any other
  // token is passed over.
  while (GetNextToken())
    if (IsWord(rwFLUSH)) FFlush = true;
}

void TORVSQLCommit::ExecSQL(IORVSQLQuery* Query, bool, bool, bool&, IORVAO*, TORVCursor*) { Query->Commit(FFlush); }

void TORVSQLRollback::Parse() {
  if (!GetCurrentToken()) throw EORVException(30463, "Blank SQL command");
  if (!IsWord(rwROLLBACK)) RaiseTokenExpected(30464, "ROLLBACK");
  // Tokens after ROLLBACK are consumed and ignored.
  while (GetNextToken()) {
  }
}

void TORVSQLRollback::ExecSQL(IORVSQLQuery* Query, bool, bool, bool&, IORVAO*, TORVCursor*) { Query->Rollback(); }

// The transaction of a query over storage sessions is its table session's.
void IORVSQLQuery::StartTransaction() {
  // Only START checks FInTransaction here; Commit and Rollback go straight to the session without
  // a check of their own.
  TORVBaseSession* session = GetTableSession(false);
  if (session->FInTransaction) throw EORVException(30465, "Database is already within a transaction");
  session->StartTransaction();
}

void IORVSQLQuery::Commit(bool Flush) { GetTableSession(false)->Commit(Flush); }

void IORVSQLQuery::Rollback() { GetTableSession(false)->Rollback(); }

}  // namespace orv
