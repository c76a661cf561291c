#pragma once
// The SQL statement processor and the base of every statement: the processor lexes a script,
// takes one command after the other, recognises each statement by its first token, creates
// the matching command (which parses itself), executes it and adds up the rows it affected.
// Parsing and execution alternate statement by statement and there is no implicit
// transaction: a failure in a later statement leaves the earlier ones done.
//
// TORVSQLCommand holds what all statements share (the token cursor, table names with their
// database file, MEMORY prefix, alias and password, column and field lists, and the database
// component for a table of another file); TORVSQLCursorCommand is the base of the statements
// that produce rows: it runs their operator tree, locks and unlocks its tables around the
// run, and parses and applies ORDER BY.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_relational_algebra.h"
#include "dbengine/sql/orv_sql_lexer.h"
#include "dbengine/storage/orv_types.h"

namespace orv {

class TORVDatabase;
class TORVBaseSession;

// What the statements need of the query component that runs them: where its tables live,
// where result tables are made, and its settings. The query component implements it; so do
// the tests over sessions of the built-in databases.
class IORVSQLQuery : public IORVQueryDataset {
 public:
  virtual bool GetInMemory() const = 0;
  // The storage session a table of the query's own database is read through; with InMemory
  // that of the MEMORY database.
  virtual TORVBaseSession* GetTableSession(bool InMemory) = 0;
  // The storage session of the TEMP database, where operators make their result tables.
  virtual TORVBaseSession* GetTempSession() = 0;
  // Settings of the query's database component copied to a database made for another file.
  virtual bool GetMultiUser() const { return false; }
  virtual bool GetDisableTempFiles() const { return false; }
  // The transaction of the query's database (START TRANSACTION, COMMIT [FLUSH], ROLLBACK); by
  // default that of its table session.
  virtual void StartTransaction();
  virtual void Commit(bool Flush);
  virtual void Rollback();

 protected:
  ~IORVSQLQuery() override = default;
};

// A query over storage sessions given to it: tables of one session, result tables in another
// (the MEMORY and TEMP databases for the tools, tests and benchmarks that run statements
// without a query component). The sessions are borrowed.
class TORVSessionSQLQuery : public IORVSQLQuery {
 public:
  TORVSessionSQLQuery(TORVBaseSession* Tables, TORVBaseSession* Temp, std::string DatabaseName = "MEMORY")
      : FTables(Tables), FTemp(Temp), FDatabaseName(std::move(DatabaseName)) {}
  std::string GetDatabaseName() const override { return FDatabaseName; }
  std::string GetSessionName() const override { return ""; }
  bool GetInMemory() const override { return false; }
  TORVBaseSession* GetTableSession(bool) override { return FTables; }
  TORVBaseSession* GetTempSession() override { return FTemp; }

 private:
  TORVBaseSession* FTables;
  TORVBaseSession* FTemp;
  std::string FDatabaseName;
};

// ---- The command base --------------------------------------------------------------------

class TORVSQLCommand {
 public:
  // Keeps the lexer and the query; the command parses itself when made through MakeCommand.
  TORVSQLCommand(TORVLexer& Lexer, IORVSQLQuery* Query);
  virtual ~TORVSQLCommand();
  TORVSQLCommand(const TORVSQLCommand&) = delete;
  TORVSQLCommand& operator=(const TORVSQLCommand&) = delete;

  virtual void Parse() = 0;
  // The one execution entry: IsRoot for the outermost statement; ParentQueryAO and
  // ParentCursor carry the outer query's operator and row to a correlated subquery;
  // ReadOnly receives whether the result can be edited.
  virtual void ExecSQL(IORVSQLQuery* Query, bool IsRoot, bool RequestLive, bool& ReadOnly, IORVAO* ParentQueryAO,
                       TORVCursor* ParentCursor) = 0;
  virtual TORVCursor* GetResultCursor() { return nullptr; }
  virtual TORVAODataset* GetResultDataset() { return nullptr; }
  // A command that can run again on its own parse: it keeps nothing of a run but its parse,
  // and its parse reads parameter values only through constants it refreshes
  // (RefreshParameters) before the next run. A prepared statement of one such command is
  // parsed once and runs again as long as its parameters keep their types.
  virtual bool RunsAgainWithoutParse() const { return false; }
  virtual void RefreshParameters() {}
  // Runs the command again as the outermost statement on what it kept of its parse (after
  // RefreshParameters). False, with nothing done, when what it kept no longer fits its tables
  // (their columns changed since): the statement must then be parsed again.
  virtual bool ExecAgain(IORVSQLQuery* Query, bool RequestLive, bool& ReadOnly);
  // The result cursor of this run is the one a further ExecAgain refills in place: the same
  // object with the same columns.
  virtual bool KeepsResultCursor() const { return false; }
  // The statement has stopped running (see TORVSQLProcessor::ReleaseTables) and this command
  // is kept for its next run: it lets go of the tables it still holds open for nobody. What it
  // keeps open for a faster next run must give way of itself when another open or a change of
  // the table asks (TORVCursor::FReleaseWhenIdle).
  virtual void ReleaseTables() {}
  // Set by the processor on the one command of a prepared script: the command may keep its
  // plan to run again (see TORVSQLCursorCommand).
  bool MayKeepPlan = false;
  // A command in the state its parse left this one in, nothing planned or run, for a prepared
  // statement that keeps its parse and plans every run from a copy of it (planning hands parts
  // of the parse over to the operators, which free them). Only for a command that has not run.
  // Nil for a statement that is parsed again at every run.
  virtual std::unique_ptr<TORVSQLCommand> CopyParse() const { return nullptr; }

  // ---- Token access ----
  bool GetCurrentToken();
  bool GetNextToken();
  // Moves on and checks: at the end of the command (unless NativeErrorCode is -1) 30161; a
  // type outside a non-empty PermittedTypes raises NativeErrorCode with ErrorText.
  bool GetNextToken(TTokenTypes PermittedTypes, int32_t NativeErrorCode, const char* ErrorText);
  // Raises Code with Text formatted with the current token's text, line and column.
  [[noreturn]] void RaiseAtToken(int32_t Code, const char* Text) const;
  // "Token '%s' expected, but '%s' found ...".
  [[noreturn]] void RaiseTokenExpected(int32_t Code, const char* Expected) const;
  bool IsWord(TReservedWord Word) const { return IsReservedWord(Token, Word) && Word != rwNone; }
  bool IsType(TTokenTypes Types) const { return Types.Contains(Token.TokenType); }
  // The current token's text; a parameter's value read as text.
  std::string TokenText() const;

  // ---- Shared parsing ----
  // [MEMORY] [file .] table [[AS] alias] [PASSWORD 'text'].
  void ParseTableNameToken(std::string& DatabaseFileName, std::string& TableName, std::string& TableAlias,
                           std::string& Password, bool& InMemory);
  bool CheckPseudonym(std::string& Pseudonym);
  void ParseColumnList(std::vector<std::string>& Fields);
  void ParseFieldList(TORVFields& Fields);

  // A database component for DatabaseFileName (opened, its storage session returned in
  // Session) or, without a file name, nothing; the session of the query's own database (or of
  // MEMORY) otherwise. The component, when made, is handed to DB.
  static TORVBaseSession* CreateDbAndTableComponents(IORVSQLQuery* Query, const std::string& DatabaseFileName,
                                                     const std::string& Password, bool InMemory,
                                                     std::unique_ptr<TORVDatabase>& DB);

  TORVLexer* LLex;
  TToken Token;
  IORVSQLQuery* LQuery;
  int32_t RowsAffected = 0;
  bool IntoMemory = false;
};

// Creates a command of class T over the lexer and parses it; a parse error frees it again.
template <class T>
std::unique_ptr<T> MakeCommand(TORVLexer& Lexer, IORVSQLQuery* Query) {
  auto command = std::make_unique<T>(Lexer, Query);
  command->Parse();
  return command;
}

// ---- Row-producing commands ----------------------------------------------------------------

class TORVSQLCursorCommand : public TORVSQLCommand {
 public:
  TORVSQLCursorCommand(TORVLexer& Lexer, IORVSQLQuery* Query) : TORVSQLCommand(Lexer, Query) {}
  ~TORVSQLCursorCommand() override;

  void ExecSQL(IORVSQLQuery* Query, bool IsRoot, bool RequestLive, bool& ReadOnly, IORVAO* ParentQueryAO,
               TORVCursor* ParentCursor) override;
  TORVCursor* GetResultCursor() override;
  TORVAODataset* GetResultDataset() override;

  virtual bool AllConditionsApplied() = 0;
  virtual std::unique_ptr<TORVAO> BuildAOTree(IORVSQLQuery* Query, bool RequestLive, IORVAO* ParentQueryAO,
                                               TORVCursor* ParentCursor, bool AllowNotAppliedConditions) = 0;

  // SELECT ... INTO: the result becomes the table IntoTable (of IntoDatabase, of the query's
  // database, or of MEMORY) through the table import; a failed import raises 10403 with its log.
  void CopyResultInto(IORVSQLQuery* Query, bool InMemory);
  bool OpenAndLockTablesBeforeSelect();
  void UnlockTablesAfterSelect();
  bool ParseOrderByClause();
  void ParseSortSpecification();
  void ApplyOrderBy(TORVAO& AO);

  TORVAO* Root() const { return RootAO.get(); }
  // Frees the operator tree (and with it the result).
  void FreeTree() {
    FPlanKept = false;
    RootAO.reset();
  }

  // A query whose plan copies the rows of one table (TORVAO::CanRunAgain) keeps that plan when
  // MayKeepPlan is set: a further run with new parameter values refills the same result table
  // from the reopened table instead of parsing and planning again.
  bool RunsAgainWithoutParse() const override { return FPlanKept && RootAO; }
  void RefreshParameters() override;
  bool ExecAgain(IORVSQLQuery* Query, bool RequestLive, bool& ReadOnly) override;
  // A kept plan that copies rows into its own result table (not a live view of the table).
  bool KeepsResultCursor() const override { return FPlanKept && RootAO && !RootAO->IsAOTable(); }
  // A kept live view is the table itself, open for its reader: closed once nobody reads it (the
  // next run opens it anew in any case).
  void ReleaseTables() override;
  // Whether the parsed statement allows its plan to be kept (no ORDER BY, INTO, DISTINCT, TOP,
  // grouping, set operation or table of another database file).
  virtual bool PlanMayBeKept() const { return false; }

  // The parse's state of this base into Copy (orv_sql_select_copy.cpp).
  void CopyCursorCommandParseInto(TORVSQLCursorCommand& Copy) const;

  IORVSQLQuery* ResultDataset = nullptr;
  std::string IntoDatabase, IntoTable;
  bool IntoImmediate = false;
  std::vector<TORVSortSpecification> OrderBySpecs;
  std::unique_ptr<TORVAO> RootAO;

 private:
  bool FPlanKept = false;
};

// ---- The processor -------------------------------------------------------------------------

// The statements a script may hold, by the keywords that start them.
enum class TORVSQLStatement : uint8_t {
  Insert,
  Update,
  Delete,
  CreateTable,
  CreateIndex,
  DropTable,
  DropIndex,
  AlterTable,
  RenameTable,
  TruncateTable,
  StartTransaction,
  Commit,
  Rollback,
};

// Makes (and parses) the command of one statement kind. The SELECT command is built in; the
// data-changing, DDL and transaction statements register here when their module is linked.
using TORVSQLCommandMaker = std::function<std::unique_ptr<TORVSQLCommand>(TORVLexer& Lexer, IORVSQLQuery* Query)>;
// Returns the previous maker; an empty maker unregisters.
TORVSQLCommandMaker RegisterSQLCommand(TORVSQLStatement Statement, TORVSQLCommandMaker Maker);
// Registers the statements of this library for every statement that has no maker.
void RegisterStatementCommands();

class TORVSQLProcessor {
 public:
  explicit TORVSQLProcessor(IORVSQLQuery* Query);
  virtual ~TORVSQLProcessor();
  TORVSQLProcessor(const TORVSQLProcessor&) = delete;
  TORVSQLProcessor& operator=(const TORVSQLProcessor&) = delete;

  // Keeps the text (UTF-8); nothing is parsed. Drops the tokens and commands of another text.
  void PrepareStatement(const std::string& SQLText);
  // Runs the whole script and returns the result cursor of the last command, on its first
  // row, or nil when the last command produces no rows. It stays owned by the last command.
  // The script is lexed at its first run; later runs copy the parameters' values into the
  // same tokens. A script of several statements is checked whole before its first statement
  // runs, but holds the tokens of the running statement only: each statement is scanned from
  // the text when its turn comes, at every run. A script of one command that can run again on its parse (an INSERT ...
  // VALUES, a query whose plan copies the rows of one table) is not parsed again while every
  // parameter keeps its type, its NULL state and, where the value steered the parse, its
  // value, and while its tables keep their columns. A script of one other query, INSERT,
  // UPDATE or DELETE keeps its parse instead, under the same conditions on its parameters, and
  // plans each run from a copy of it (TORVSQLCommand::CopyParse), so that the tables are read
  // as they are at that run; a script of several statements, or one whose parse cannot be
  // copied (LASTAUTOINC reads its table while it is parsed), is parsed again from the tokens at
  // each run.
  TORVCursor* OpenQuery();
  // Runs the whole script like OpenQuery; the rows of its last command are read by nobody, so
  // the run ends with it (ReleaseTables).
  void ExecuteQuery() {
    if (OpenQuery()) ReleaseTables();
  }
  // Ends the statement's run: nothing reads the result of its last run any more (the query
  // closed it, or the statement ran through ExecuteQuery). A prepared statement that is not
  // running holds none of its tables against a change of their structure (DROP, ALTER,
  // RENAME, index DDL), on its own session or another's, as a fresh prepare holds none: a
  // command that runs again on its parse keeps only what gives way of itself
  // (TORVSQLCommand::ReleaseTables); any other command is freed, with its plan, its nested
  // queries' results and every table they opened (its next run would free it before planning
  // anyway). OpenQuery ends the run itself when it fails and when its last command gives no
  // rows.
  void ReleaseTables();
  // The command of the last run keeps its result cursor for the next run, which refills it in
  // place (the same object with the same columns).
  bool KeepsResultCursor() const;
  // A number, unique in the process, of the result cursor of the last run: it stays while runs
  // refill the same cursor in place and changes whenever a run makes a new one.
  uint64_t ResultCursorStamp() const { return FResultCursorStamp; }
  bool ParseNextCommand(TORVLexer& Lexer);
  void ClearQueries();
  // How many commands this processor has parsed (a kept parse that runs again adds none).
  uint64_t ParseCount() const { return FParseCount; }

  // The command left by the last run (nil when none, or when the run ended and did not keep
  // it: see ReleaseTables); its result dataset.
  TORVSQLCommand* LastCommand() const { return Queries.empty() ? nullptr : Queries.back().get(); }
  TORVAODataset* GetResultDataset() const;

  IORVSQLQuery* ORVQuery;
  bool FReadOnly = false;
  bool FRequestLive = false;
  bool FInMemory = false;
  int64_t FRowsAffected = 0;
  std::unique_ptr<TORVLexer> FLex;
  std::string FSqlText;
  TORVSQLParams FSQLParams;
  std::vector<std::unique_ptr<TORVSQLCommand>> Queries;

 private:
  uint64_t FResultCursorStamp = 0;
  uint64_t FParseCount = 0;
  // The parse of the script's one command, untouched by any plan, while it may run again from
  // a copy; it reads the lexer and goes before it.
  std::unique_ptr<TORVSQLCommand> FKeptParse;
  // The script is one command that runs again on its parse (TORVSQLCommand::RunsAgainWithoutParse).
  bool RunsAgainOnItsParse() const;
  // OpenQuery's run of the script.
  TORVCursor* RunScript();
  // Runs the script's one command from a copy of the kept parse; false, with nothing run, when
  // the parse must be made anew.
  bool RunKeptParse();
  void AddSelectQuery(TORVLexer& Lexer);
  // Executes one parsed command as the outermost statement and adds its rows.
  void RunCommand(TORVSQLCommand& Command);
  void AddRowsAffected(const TORVSQLCommand& Command);
  // The last command's result cursor, on its first row.
  TORVCursor* LastResultCursor();
  void AddQuery(TORVSQLStatement Statement, const char* Name, TORVLexer& Lexer);
};

// The processor the query component makes.
class TORVLocalSQLProcessor : public TORVSQLProcessor {
 public:
  using TORVSQLProcessor::TORVSQLProcessor;
};

// The token types the parsers accept for a name.
TTokenTypes NameTokenTypes();

}  // namespace orv
