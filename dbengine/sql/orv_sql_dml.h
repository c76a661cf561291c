#pragma once
// The data-changing statements INSERT, UPDATE and DELETE, and the table they change.
//
// UPDATE and DELETE find their rows with an internal SELECT * over the target table, run as a
// live view, and change the rows through a second cursor of their own on the same table. The
// bookmarks of the selected rows are taken before the first change: a change that moves a
// row within the index the view walks (UPDATE t SET b = b + 1 WHERE b >= 2 over an index on
// b) would otherwise bring the row back into the walk and change it twice.
// INSERT ... SELECT copies the query's rows into a temporary table first, so that a query
// over the target itself reads the rows as they were before the statement; INSERT ... VALUES
// whose values read the target through a nested query computes them all first, likewise.
// Outside a transaction the statements that change many rows take the target's table lock
// (ltRW, retried, then one try at ltXIRW) and write inside a batch update; inside a
// transaction they leave isolation to it and take the ltXIRW their rows' changes take, waited
// for before the first row only where the rows found must be settled (TORVSQLRowsToChange).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/access/orv_local_engine_cursor.h"
#include "dbengine/sql/orv_sql_processor.h"
#include "dbengine/storage/orv_base_engine_fields.h"
#include "dbengine/storage/orv_field_value_range.h"

namespace orv {

class IORVDiskTableData;
class TORVSQLSelect;
class TORVSQLUnion;

// One stored table opened for changes by a statement: a local cursor with a record buffer and
// the copy an edit starts from. Record operations raise the engine's record error
// (EORVEngineError) with the cursor's result code.
class TORVSQLTargetTable {
 public:
  TORVSQLTargetTable() = default;
  ~TORVSQLTargetTable();
  TORVSQLTargetTable(const TORVSQLTargetTable&) = delete;
  TORVSQLTargetTable& operator=(const TORVSQLTargetTable&) = delete;

  void Open(TORVBaseSession* Session, const std::string& TableName);
  void Close();
  // The cursor's definition lists left by Close, for the next target table of the same
  // statement (its open fills them in place; see TORVLocalCursor::TakeSpareDefinitions).
  TORVCursorSpareDefinitions TakeSpareDefinitions() { return std::move(FSpareDefinitions); }
  void GiveSpareDefinitions(TORVCursorSpareDefinitions Spare) { FSpareDefinitions = std::move(Spare); }
  // Leaves the open cursor for a later run of the statement (see TORVSQLInsert): Release is
  // called when another cursor opens the table or a table-level operation changes it.
  // False, with nothing kept, for a table that processes share through a multi-user file
  // (the open cursor's table lock would keep their structure changes out between statements).
  bool KeepOpen(std::function<void()> Release);
  // Takes a kept cursor back for a run in Session: False when it cannot go on (released,
  // another session, or another process committed to the file since it was kept).
  bool ResumeKept(TORVBaseSession* Session);
  TORVLocalCursor& Cursor() const { return *FCursor; }
  int32_t FieldCount() const;
  // The physical number of a column (any letter case); -1 when none.
  int32_t FieldNo(const std::string& Name) const;
  const TORVFieldDef& FieldDef(int32_t FieldNo) const;

  void Insert();
  // Reads the stored record of Bookmark into the buffer; False when it is gone meanwhile.
  bool GotoBookmark(const TORVPageItemID& Bookmark);
  // Whether the record the buffer holds is one that View (the live view of a statement's
  // row-finding select over this table) selects: its range and filters hold for it.
  bool SelectedBy(TORVLocalCursor& View);
  // The record buffer of GotoBookmark.
  const void* Buffer() const { return FBuffer; }
  // A table of a database file, which other processes may share (a MEMORY table is this
  // process's own). Inside a batch update the changes of either kind can be cancelled.
  bool IsDiskTable() const;
  // A table of a file others may change meanwhile (another process, another session).
  bool OthersMayChange() const;
  void Edit();
  void Post();
  // Drops the record being inserted or edited (errors dropped: it runs after another error).
  void Cancel();
  void Delete();
  bool Editing() const { return FState != State::Browse; }
  bool Inserting() const { return FState == State::Insert; }

  // Table lock for a statement that changes many rows: ltRW, each of up to Tries refusals
  // followed by a pause of PauseMs (the cursor's table data lock given up meanwhile when HoldsTableData), then
  // one try at ltXIRW. False when ltRW was never had.
  //
  // The ltXIRW is asked first as one that no other session's ltSIRW may share: granted, no
  // other session holds or can take a record lock in the table while the statement runs, so
  // the record locks of its rows are covered by the table lock and cost no lock of the file
  // each. Refused (another session edits a record), it is taken beside that ltSIRW and every
  // row takes its own record lock, meeting the other session's.
  bool LockForStatement(int32_t Tries, uint32_t PauseMs, bool HoldsTableData, TORVCursor* DataLockCursor);
  // The same ltXIRW for a statement inside a transaction (one try, beside the lock of the
  // finding, which goes then), and with it a shared lock that it covers, so that the rows are
  // read in one lock period (the pages read for one row need no check against the file for the
  // next). Released by UnlockAfterStatement; the transaction keeps what its rows took until it
  // ends. Whether the ltXIRW was had.
  bool LockRowsInTransaction();
  // The ltXIRW of a row's own change inside a transaction (beside another session's ltSIRW,
  // whose holder cannot post while it stands), waited for as a row waits: each of up to Tries
  // refusals followed by a pause of PauseMs, DataLockCursor's table data lock given up
  // meanwhile. While it stands nobody else can commit to the table. False when never had.
  bool WaitForRowsInTransaction(int32_t Tries, uint32_t PauseMs, TORVCursor* DataLockCursor);
  // The shared table lock (ltS, one try) under which SelectRowsToChange reads the rows found. It
  // stands until the statement has asked once for its change lock: a change lock given then
  // proves that nobody else committed to the table since the rows were read (a commit to a
  // table takes ltRW on it first, which ltS refuses), and from then on nobody else can. It is
  // never held while the change lock is waited for: a shared lock of the file held while
  // waiting could wait on another process that waits on it in turn.
  void LockForFinding();
  bool FoundUnderLock() const { return FHasFindS; }
  void UnlockAfterFinding();
  void UnlockAfterStatement();
  // Whether the statement's changes belong to an open transaction (its session's own, or one
  // the session shares on MEMORY or a single-user file), which keeps them until it ends.
  bool InTransaction() const;
  // Refuses, as storing it into field FieldNo would, a value beyond what the column holds (an
  // integer beyond its type's range, a text of such an integer however long, a date that names
  // no day, a time beyond one day), in the record an edit keeps its original in: the record
  // being inserted is left as it is. A value that converts to none of the column's type (a text
  // that is no integer) passes, to be refused where its row goes in. For a statement that
  // inserts and checks its rows' values before the first row goes in (not while a row is
  // edited). An integer into an integer column, the usual case, is compared with the range here.
  void CheckValueFits(TORVVariant& Value, int32_t FieldNo) {
    const TORVFieldDef& def = FieldDef(FieldNo);
    if (IsIntegerFieldType(def.BaseFieldType) && IsIntegerFieldType(Value.DataType()) && !Value.IsNull()) {
      IntegerForField(Value, def.BaseFieldType, def.Name);
      return;
    }
    CheckOtherValueFits(Value, def, FieldNo);
  }

 private:
  enum class State : uint8_t { Browse, Insert, Edit };
  // CheckValueFits of any other value.
  void CheckOtherValueFits(TORVVariant& Value, const TORVFieldDef& Def, int32_t FieldNo);

  std::unique_ptr<TORVLocalCursor> FCursor;
  TORVCursorSpareDefinitions FSpareDefinitions;
  void* FBuffer = nullptr;
  void* FEditBuffer = nullptr;
  State FState = State::Browse;
  bool FHasRW = false;
  bool FHasXIRW = false;
  bool FHasS = false;
  bool FHasFindS = false;
  // The open cursor's table when it is one of a database file (borrowed), and the file's count
  // of other processes' commits when the cursor was kept open.
  IORVDiskTableData* FDiskTable = nullptr;
  uint64_t FKeptAtCommits = 0;
};

// Stores an engine value into field FieldNo (physical) of the target's current record: a nil
// Value raises 30359, a NULL clears the field, a BLOB field takes text or bytes through its
// stream, every other field the value converted to its type, refused where the column does
// not hold it (TORVCursor::StoreFieldValue: an integer beyond its type's range, a date that
// names no day of the calendar, a time beyond one day).
void SetORVVariantIntoField(TORVVariant* Value, TORVSQLTargetTable& Table, int32_t FieldNo);

// Refuses a name in a value of a statement that changes a table (UPDATE's SET, INSERT's VALUES)
// that no query reaches, before the statement changes anything. The names resolve as in a select
// list over Row, the row-finding select's operator over the changed table (nil for INSERT's
// VALUES, which read no row): a qualifier must be the table's name or its alias (30197 "Field
// 'Q.I' not found" otherwise, as in a select list), an unqualified name a column of the table
// (30115 otherwise), and a nested query reads Row's row as a nested query reads the row of the
// query around it, with the same rules for its own names; one that cannot raises what it would
// raise in a select list (TORVExprNodeSubquery::RaiseNotAssignable). A nested query that can is
// placed at Row, so that it finds the columns of Row's table by those rules when it runs, reading
// their values from the cursor the value is bound to (TORVExpression::AssignCursor).
void RefuseUnreachableNames(TORVExprNode* Node, IORVAO* Row);
// A value of SET or VALUES stands for one row: an aggregate there has no group to run over
// (SET K = COUNT(*) would write 0, MAX(I) a NULL), and is refused with 30654 before any row
// changes. An aggregate inside a nested query of the value is that query's own.
void RefuseAggregates(TORVExprNode* Node, const char* Clause);
// Whether a value of SET or VALUES may read the table EngineTableName (the engine's 8-bit name)
// through a nested query whose text names it (TORVExprNodeSubquery::MayReadTable), at any
// depth. Such a statement computes all its values before it changes the table, so that none of
// them reads the statement's own changes.
bool ValueMayReadTable(TORVExprNode* Node, const std::string& EngineTableName);

class TORVSQLInsert : public TORVSQLCommand {
 public:
  TORVSQLInsert(TORVLexer& Lexer, IORVSQLQuery* Query);
  ~TORVSQLInsert() override;
  void Parse() override;
  void ParseValuesList();
  void ExecSQL(IORVSQLQuery* Query, bool IsRoot, bool RequestLive, bool& ReadOnly, IORVAO* ParentQueryAO,
               TORVCursor* ParentCursor) override;
  // INSERT ... VALUES whose values are computed from constants alone runs again on its parse.
  bool RunsAgainWithoutParse() const override { return FSelfContained; }
  void RefreshParameters() override;
  std::unique_ptr<TORVSQLCommand> CopyParse() const override;  // orv_sql_dml_copy.cpp

  std::string TableName, DatabaseFileName, Password;
  std::vector<std::string> FieldNames;
  std::vector<std::vector<std::unique_ptr<TORVExpression>>> FieldValues;
  std::unique_ptr<TORVSQLUnion> InternalSelecter;

 private:
  // Each row's values computed as the row goes in: a statement of one row, or one whose values
  // hold LASTAUTOINC (a row's value of the table it goes into is the one the row before took).
  void InsertValues(TORVSQLTargetTable& Target);
  // Every value computed before the first row goes in, and checked against its column there
  // (a value beyond its column's range refuses the statement before any row is in): INSERT ...
  // VALUES of several rows. Values that may read the target table are computed under the
  // statement's change lock (LockFirst).
  void InsertValuesComputedFirst(TORVSQLTargetTable& Target, bool LockFirst);
  // What both ways share for a row of Count values: the refusal of a row longer than the table
  // where its values go by position, the target column of the column list's K-th name (for a
  // row of as many values as the list names; any other row's values go by position), and the
  // value of Expr (computed, never nil) for column Field.
  void CheckRowFits(const TORVSQLTargetTable& Target, size_t Count) const;
  int32_t NamedField(const TORVSQLTargetTable& Target, size_t K);
  TORVVariant* ComputeValue(TORVExpression& Expr, const TORVSQLTargetTable& Target, int32_t Field) const;
  void InsertSelect(IORVSQLQuery* Query, TORVSQLTargetTable& Target);
  bool FSelfContained = false;
  // The target cursor's definition lists between two executions of the statement.
  TORVCursorSpareDefinitions FTargetDefinitions;
  // The one statement of a prepared script keeps its target table open between its runs
  // (INSERT ... VALUES into a table of the query's own database): a run then costs its rows
  // alone. Any other open of the table and any drop, rename, restructure or empty of it close
  // it (TORVCursor::FReleaseWhenIdle); so do the statement's end, its next parse, and a commit
  // of another process to the file, seen at the next run.
  std::unique_ptr<TORVSQLTargetTable> FKeptTarget;
  // The target's column of each of FieldNames while the target stays open (-1: not looked up).
  std::vector<int32_t> FTargetFieldNos;
};

class TORVSQLUpdate : public TORVSQLCommand {
 public:
  TORVSQLUpdate(TORVLexer& Lexer, IORVSQLQuery* Query);
  ~TORVSQLUpdate() override;
  void Parse() override;
  void ExecSQL(IORVSQLQuery* Query, bool IsRoot, bool RequestLive, bool& ReadOnly, IORVAO* ParentQueryAO,
               TORVCursor* ParentCursor) override;
  // Runs again on its parse while its row-finding select keeps its plan and its new values are
  // computed from constants and the row alone.
  bool RunsAgainWithoutParse() const override;
  void RefreshParameters() override;
  bool ExecAgain(IORVSQLQuery* Query, bool RequestLive, bool& ReadOnly) override;
  std::unique_ptr<TORVSQLCommand> CopyParse() const override;  // orv_sql_dml_copy.cpp

  std::string DatabaseFileName, TableName, Password, FTablePseudonym;
  std::vector<std::string> FieldNames;
  std::vector<std::unique_ptr<TORVExpression>> FieldValues;
  bool IsFieldValuesSubquery = false;
  std::unique_ptr<TORVExpression> FieldValuesSubqueryExpr;
  // The token stream of the row-finding select; declared before it, so freed after it. Shared
  // with the copies of this parse (CopyParse), whose selects read it too.
  std::shared_ptr<TORVLexer> FSelectLexer;
  std::unique_ptr<TORVSQLUnion> InternalSelecter;

 private:
  std::string ParseColumnName();
  void RunTableLoop(TORVSQLTargetTable& Target, const std::vector<TORVPageItemID>& Rows);
  // The statement's work once SelectRan tells whether its select already ran for this run.
  void ChangeRows(IORVSQLQuery* Query, bool SelectRan);
};

class TORVSQLDelete : public TORVSQLCommand {
 public:
  TORVSQLDelete(TORVLexer& Lexer, IORVSQLQuery* Query);
  ~TORVSQLDelete() override;
  void Parse() override;
  void ExecSQL(IORVSQLQuery* Query, bool IsRoot, bool RequestLive, bool& ReadOnly, IORVAO* ParentQueryAO,
               TORVCursor* ParentCursor) override;
  // Runs again on its parse while its row-finding select keeps its plan.
  bool RunsAgainWithoutParse() const override;
  void RefreshParameters() override;
  bool ExecAgain(IORVSQLQuery* Query, bool RequestLive, bool& ReadOnly) override;
  std::unique_ptr<TORVSQLCommand> CopyParse() const override;  // orv_sql_dml_copy.cpp

  std::unique_ptr<TORVSQLUnion> InternalSelecter;

 private:
  void ChangeRows(IORVSQLQuery* Query, bool SelectRan);
};

// The rows an UPDATE or DELETE found, by bookmark. On a table others may change meanwhile each
// row's fingerprint as found is kept too. The statement's own changes never count in its WHERE:
// which rows it changes is settled before it changes any. A change lock given while the shared
// lock of the finding stands (TORVSQLTargetTable::LockForFinding) leaves every row as found;
// any other (waited for, or asked again after a failed attempt) is followed by Settle.
class TORVSQLRowsToChange {
 public:
  std::vector<TORVPageItemID> Rows;
  // Empty, or one for each row, of the bytes of Runs.
  std::vector<uint64_t> Fingerprints;
  TORVRecordRuns Runs;

  // Under the statement's change lock and before its first change: drops the rows deleted
  // since they were found, and a row whose record is no longer the one found (another
  // connection changed it, or deleted it and its place went to a row inserted since) unless
  // View (the live view of the row-finding select) selects it now. Nothing without
  // fingerprints.
  void Settle(TORVSQLTargetTable& Target, TORVLocalCursor& View);
  // The statement's change lock on Target, asked for once while the shared lock of the finding
  // stands, which then goes; waited for when not given at once, and the rows settled then.
  // Outside a transaction it is TORVSQLTargetTable::LockForStatement (False when refused);
  // inside one LockRowsInTransaction, waited for (WaitForRowsInTransaction) only where rows
  // with fingerprints wait to be settled, and a refusal then raises the rows' "Table is
  // locked" (otherwise each row's change waits for it as before).
  bool LockAndSettle(TORVSQLTargetTable& Target, TORVLocalCursor& View);
};

// What UPDATE and DELETE share: runs the row-finding select as a live view, opens Target on
// the view's table and returns the bookmarks of the view's rows (with their fingerprints where
// Target's table others may change), read under Target's lock of the finding, which stays for
// LockAndSettle; the view's dataset stays open in Select until it is freed.
// With SelectRan the select has run already (a kept plan run again).
TORVSQLRowsToChange SelectRowsToChange(TORVSQLUnion& Select, IORVSQLQuery* Query, TORVSQLTargetTable& Target,
                                       bool SelectRan = false);

// Closes the table of the row-finding select's view when the statement ends, however it ends:
// a prepared statement kept between runs must not hold its table open (an ALTER or DROP of the
// table would be refused); a kept plan opens it again at the next run.
class TORVSQLViewCloser {
 public:
  explicit TORVSQLViewCloser(TORVSQLUnion* Select) : FSelect(Select) {}
  ~TORVSQLViewCloser();
  TORVSQLViewCloser(const TORVSQLViewCloser&) = delete;
  TORVSQLViewCloser& operator=(const TORVSQLViewCloser&) = delete;

 private:
  TORVSQLUnion* FSelect;
};

// Lock waits of the data-changing statements: 1125 tries 80 ms apart; UPDATE tries 15 times.
struct TORVSQLChangeWaits {
  static constexpr int32_t LockTries = 1125;
  static constexpr uint32_t LockPauseMs = 80;
  static constexpr int32_t UpdateAttempts = 15;
  static constexpr uint32_t UpdateRetryPauseMs = 100;
};

}  // namespace orv
