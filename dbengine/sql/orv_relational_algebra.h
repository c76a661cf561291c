#pragma once
// The relational operators a SELECT runs as: a tree whose leaves read stored tables (TORVAOTable)
// and whose inner operators (joins, set operations, grouping, computed columns, TOP) produce
// their rows once, copy them into a temporary table of the TEMP database and from then on are
// read like a table, their children freed. The operator owns its column list (field links),
// resolves column names through the tree for the expression engine (IORVAO) and reads the
// current row's values for it.
//
// Operators read and fill tables through TORVAODataset: a local cursor of a session with a
// record buffer of its own. Values are linked into that buffer, never copied, so that reading
// a row allocates nothing; a value stays valid until the dataset moves. A BLOB column, whose
// buffer only says where its value is stored, reads as a copy of its whole value.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/access/orv_local_engine_cursor.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_group_table.h"
#include "dbengine/storage/orv_base_cursor.h"
#include "dbengine/storage/orv_mapped_array_allocator.h"
#include "dbengine/storage/orv_types.h"
#include "dbengine/storage/orv_variant.h"

namespace orv {

// ---- The table an operator reads or fills ---------------------------------------------------

class TORVAODataset {
 public:
  // Session: where the table lives; TempSession: the TEMP database of the same client, where
  // result tables of the operators above are made.
  TORVAODataset(TORVBaseSession* Session, TORVBaseSession* TempSession);
  // Closes; a temporary result table is deleted (errors dropped: a destructor never raises).
  ~TORVAODataset();
  TORVAODataset(const TORVAODataset&) = delete;
  TORVAODataset& operator=(const TORVAODataset&) = delete;

  // Opens an existing table of Session; ReadOnly for a second reader of a result table.
  void Open(const std::string& TableName, bool ReadOnly = false);
  // Creates a table named "TEMPORARY_TABLE_{GUID}" (drawn again while one exists) in the TEMP
  // session and opens it; it is deleted when this dataset goes.
  void CreateTemporary(const TORVFieldDefs& FieldDefs, const TORVIndexDefs& IndexDefs);
  // Another reader of the same table, its own position, read-only, not deleting the table.
  std::unique_ptr<TORVAODataset> OpenSecondReader() const;
  void Close();
  bool Active() const { return FCursor && FCursor->FIsOpen && FBuffer; }

  // ---- Navigation: as a dataset, a move past the end leaves the last row current ----
  void First();
  void Next();
  void Prior();
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  // At its beginning and at its end at once.
  bool IsEmpty() const { return FBof && FEof; }
  TORVPageItemID GetBookmark() const { return FCursor->CurrentRecordID; }
  void GotoBookmark(const TORVPageItemID& Bookmark);
  int64_t RecordCount();

  // ---- Columns: DirectAccess counts in the table's columns, else in the visible ones ----
  int32_t FieldCount(bool DirectAccess) const;
  const TORVFieldDef* FieldDef(int32_t FieldNo, bool DirectAccess) const;
  // Linked to the current record buffer; a BLOB column's value (a memo's text, a BLOB's bytes)
  // is read whole and copied. Outside the columns: 20191 / 10317.
  void GetFieldValue(TORVVariant& Value, int32_t FieldNo, bool DirectAccess) const;
  // Into column DestFieldNo (physical) of Dest's record being inserted; a BLOB travels in its
  // stored form.
  void CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, TORVAODataset& Dest, int32_t DestFieldNo);
  // Into column DestFieldNo (physical) of the record being inserted; a BLOB column takes the
  // value through its stream (a memo as text).
  void SetFieldValue(TORVVariant& Value, int32_t DestFieldNo);
  // A new record with every column NULL.
  void Append();
  // Stores the appended record; with MayRefuse a record a unique index refuses is dropped
  // (False). Any other refusal raises the cursor's error.
  bool Post(bool MayRefuse);

  // ---- Order, distinct view, projection, filter ----
  std::string FindOrCreateIndex(const std::vector<std::string>& FieldNames, const std::vector<std::string>& AscDesc,
                                const std::vector<std::string>& CaseIns);
  bool IndexExists(const std::vector<std::string>& FieldNames, const std::vector<std::string>& AscDesc,
                   const std::vector<std::string>& CaseIns);
  void AddIndex(const std::string& Name, const std::vector<std::string>& FieldNames,
                const std::vector<std::string>& AscDesc, const std::vector<std::string>& CaseIns, bool Unique);
  void SetIndexName(const std::string& Name);
  // The current index's order of two record buffers of this table (0 without an index).
  int32_t CompareInIndexOrder(const void* Record1, const void* Record2) const;
  // The record being appended, and a way to replace it with a copy taken earlier (a record
  // without BLOB values: those the buffer would only refer to).
  const void* AppendedRecord() const { return FBuffer; }
  size_t RecordSize() const;
  void SetAppendedRecord(const void* Record);
  const std::string& IndexName() const { return FCursor->FIndexName; }
  void ApplyDistinct(const std::vector<std::string>& FieldNames, const std::vector<std::string>& AscDesc,
                     const std::vector<std::string>& CaseIns);
  bool IsDistinctApplied() const { return !FDistinctFields.empty(); }
  void ApplyDistinctOf(const TORVAODataset& Other) {
    ApplyDistinct(Other.FDistinctFields, Other.FDistinctAscDesc, Other.FDistinctCaseIns);
  }
  void ApplyProjection(const std::vector<std::string>& FieldNames, const std::vector<std::string>& Aliases);
  // Deletes every row (a result table filled again by a kept plan).
  void EmptyRows();
  // The expression stays the caller's.
  void SetSQLFilter(IORVExpression* FilterExpr, IORVAO* ParentQueryAO, TORVCursor* ParentCursor);

  TORVLocalCursor& Cursor() const { return *FCursor; }
  const std::string& TableName() const { return FTableName; }
  bool Temporary() const { return FTemporary; }
  TORVBaseSession* Session() const { return FSession; }
  TORVBaseSession* TempSession() const { return FTempSession; }
  bool DisableTempFiles = false;

 private:
  void Read(TORVGetRecordMode Mode, bool Forward);
  void FreeBuffers();

  TORVBaseSession* FSession;
  TORVBaseSession* FTempSession;
  std::unique_ptr<TORVLocalCursor> FCursor;
  // The cursor's definition lists between a close and the next open (see Close).
  TORVCursorSpareDefinitions FSpareDefinitions;
  std::string FTableName;
  bool FTemporary = false;  // a result table this dataset made and deletes
  bool FReadOnly = false;
  int32_t FUniqueIndexID = -1;
  // Two buffers: a read that finds no record leaves the current one untouched.
  void* FBuffer = nullptr;
  void* FScratch = nullptr;
  bool FEof = true;
  bool FBof = true;
  std::vector<std::string> FDistinctFields, FDistinctAscDesc, FDistinctCaseIns;
};

// ---- Column lists -------------------------------------------------------------------------

class TORVAO;

// One column of an operator.
struct TORVFieldLink {
  std::string FieldName;    // unique within the operator after a join's renaming
  std::string DisplayName;  // the alias shown; empty until the result fields are set
  TORVAdvancedFieldType FieldType = aftUnknown;
  int32_t FieldPrecision = 0;
  int32_t FieldSize = 0;
  uint8_t BLOBCompressionAlgorithm = 0;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = 0;
  TORVAO* AO = nullptr;                // the child read (the operator itself for a computed column)
  TORVAODataset* Dataset = nullptr;    // read directly when set
  bool DirectAccess = true;            // FieldNo counts in Dataset's table columns, else visible ones
  bool IsHidden = false;
  int32_t FieldNo = -1;
  bool IsExpression = false;
  bool IsAggregate = false;
  // A DATE column of counts of days (D2 - D, MIN or MAX of such: DatesIn counts no date), kept
  // by the links that read it, but for a derived table's, whose columns are dates to the query
  // around; a nested query's value is a count where its first column is one.
  bool CountOfDays = false;
  // A second result column reading what an earlier link reads (T.*, I): found by its own unique
  // name only, never for the column it repeats nor by "*".
  bool IsRepeat = false;
  std::unique_ptr<TORVExpression> Expr;  // owned while IsExpression
  // The stored column the value comes from: its name, its table and that table's alias. A
  // qualified reference (A.K) still finds the column after the operators between it and its
  // table were materialised and freed.
  std::string SourceName, SourceTable, SourceAlias;
};

// A select list, GROUP BY list or join column list.
class TORVFields {
 public:
  void Append(const TORVSelectListItem& Item) { Items.push_back(Item); }
  int32_t ItemCount() const { return static_cast<int32_t>(Items.size()); }
  std::vector<TORVSelectListItem> Items;
};

// ---- The operator base ----------------------------------------------------------------------

class TORVAO : public IORVAO {
 public:
  ~TORVAO() override;
  TORVAO(const TORVAO&) = delete;
  TORVAO& operator=(const TORVAO&) = delete;

  // ---- Rows ----
  void First();
  void Next();
  bool GetEof();
  int64_t GetRecordCount();

  // ---- Configuration ----
  // Merges into an existing filter under AND; takes FilterExpr over.
  void SetFilter(std::unique_ptr<TORVExpression> FilterExpr);
  TORVExpression* FilterExpr() const { return FFilterExpr.get(); }
  void SetResultTable(bool InMemory, bool Immediate, const std::string& DatabaseName, const std::string& TableName);
  virtual void SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount);
  // ";"-separated names; the descending and case-insensitive ones among them.
  virtual void SetIndex(const std::string& IndexFieldNames, const std::string& DescFields,
                        const std::string& CaseInsensitiveFields);
  // SetIndex asked by the operator that reads this one in that order (a set operation, a
  // grouping that sorts its input after all): the order asked replaces one this operator gave
  // its result already, as the inputs of a set operation are executed before it asks.
  void SetIndexForReader(const std::string& IndexFieldNames, const std::string& DescFields,
                         const std::string& CaseInsensitiveFields);
  // The items' expressions are taken over (ValueExpr becomes nil). Their columns of the queries
  // around this one are read from ParentQueryAO's row, or from the record under test in
  // ParentCursor (both nil for a query that no query encloses).
  virtual void SetResultFields(std::vector<TORVSelectListItem>& FieldRefs, bool bDistinct,
                               IORVAO* ParentQueryAO, TORVCursor* ParentCursor);
  void ApplyDistinct(const std::string& DistinctFields);
  virtual void Execute(bool IsRootAO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor);

  // ---- Names and values (IORVAO) ----
  // A qualified name is first looked up by the exact rule (a table with an alias answers to the
  // alias only); only when nothing answers so does the bare name of an aliased table count (not
  // while a nested query finds out whether it reads a query around: TExactQualifiersOnly).
  int32_t FieldExists(const std::string& FieldName, const std::string& TableName, bool Unhide,
                      TORVIntegerArray* FieldNumbers, bool UnhideChildrenOnly, bool ScanOnlyVisibleFields) override;
  int32_t FieldExistsExactly(const std::string& FieldName, const std::string& TableName) override;
  bool ItemBeforeHas(const std::string& FieldName, const IORVAO* Part) override;
  int32_t ColumnsNamedInEveryItem(const std::string& FieldName) override;
  void GetFieldValue(TORVVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden) override;
  TORVAdvancedFieldType GetFieldType(int32_t FieldNo) override;
  int32_t GetFieldSize(int32_t FieldNo) override;
  int32_t GetFieldPrecision(int32_t FieldNo) override;
  std::string GetFieldNameByColumnNo(int32_t ColumnNo) override;
  bool IsAOGroupBy() const override { return FIsAOGroupBy; }
  bool FindFieldInFieldLinks(const std::string& FieldName, int32_t& FieldNo) const;
  std::string GetFieldName(int32_t FieldNo, bool ApplyOrderBy);
  std::string GetFieldNameByColumnName(const std::string& ColumnName) const;
  // ORDER BY by column number (0-based here); outside the select list: 20243 with the 1-based number.
  std::string GetFieldNameByVisibleNumber(int32_t VisibleFieldNo) const;
  int32_t GetFieldNoByVisibleNumber(int32_t VisibleFieldNo) const;
  bool IsCountOfDays(int32_t FieldNo) const {
    return FieldNo >= 0 && FieldNo < FieldCount() && FFieldLinks[static_cast<size_t>(FieldNo)].CountOfDays;
  }
  // The link of the first result column shown under Name (its alias, or its name where it has
  // none), ignoring case; -1 when no result column is, or no result fields are set.
  int32_t FindResultColumn(const std::string& Name) const;

  // ---- Tables and locks (depth-first, left before right) ----
  virtual bool OpenTables();
  virtual bool CloseTables();
  virtual bool LockTables();
  virtual bool UnlockTables();

  // ---- Running a kept plan again (orv_relational_algebra_rerun.cpp) ----
  // A plan whose root copies the plain columns of one stored table's rows into its result
  // table (no order, grouping, DISTINCT or TOP, nothing read from an enclosing query or a
  // nested one) can run again: the root keeps its input after the copy, the input's table
  // stays open between runs (or is reopened), and a further run empties the result table, copies
  // the rows again, with the expressions' parameter constants refreshed for the new values. So
  // can a live view of one table (the root is the table itself), whose filter is set again on
  // the reopened table.
  bool CanRunAgain() const;
  // Before Execute: the root keeps its input (see CanRunAgain).
  void KeepInputForRunAgain() { FKeepInput = true; }
  bool KeepsInput() const { return FKeepInput; }
  // Every parameter constant of the tree's expressions reads its parameter's value again.
  void RefreshParameters();
  // A further run of a kept plan, its tables opened and locked: false, with nothing done,
  // when the input table no longer has the columns the plan was built for (it was altered,
  // dropped and made anew, here or by another process); the plan must then be built anew.
  bool RunAgain();
  // The input table of a kept plan between runs (TORVAOTable::KeepOpenBetweenRuns and
  // ResumeKeptOpen); nothing for another plan.
  void KeepInputOpenBetweenRuns();
  void ResumeKeptInput();

  bool IsMaterialized() const { return FIsMaterialized; }
  bool HasSetResultFields() const { return FHasSetResultFields; }
  int32_t FieldCount() const { return static_cast<int32_t>(FFieldLinks.size()); }
  TORVAODataset* ResultDataset() const { return FResultDataset.get(); }
  const std::string& TableAlias() const { return FTableAlias; }

  // ---- A derived table (the operator a query in FROM ends with) ----
  // The query around it knows it by Alias and by its result columns, under the names it shows
  // them by, as a table of those columns: from outside, a name never reaches the columns of the
  // tables inside (K AS I names K, not the I of the table K comes from), and a qualifier names
  // it only by its alias. Inside, while it runs, its own conditions keep their names.
  void MakeDerivedTable(const std::string& Alias);
  bool IsDerivedTable() const { return FDerived; }
  // Whether a condition of the query around, found here by CanBeAssigned, can be evaluated
  // here: by a table through its record filter, whose references are renamed to the table's
  // columns; by an operator whose own conditions read no column of the query inside it. Other
  // conditions stay with the operators above it.
  bool TakesOuterCondition(const TORVExprNode* Node) const;
  // The column of the stored table behind the result column Name (of TableName) of a derived
  // table that is a table; empty when there is none.
  std::string DerivedTableColumn(const std::string& FieldName, const std::string& TableName);
  const std::string& TableName() const { return FTableName; }
  TORVAO* LeftAO() const { return FLeftAO.get(); }
  TORVAO* RightAO() const { return FRightAO.get(); }
  bool IsAOTable() const { return FIsAOTable; }
  const TORVFieldLink& Link(int32_t i) const { return FFieldLinks[static_cast<size_t>(i)]; }
  const TORVIntegerArray& ResultFieldsOrder() const { return FResultFieldsOrder; }
  bool DistinctApplied() const { return FDistinctApplied; }
  bool HasOrder() const { return FHasOrderLists; }
  int64_t TopRowCount() const { return FTopRowCount; }
  int64_t FirstRowNo() const { return FFirstRowNo; }
  virtual bool IsOuterJoin() const { return false; }

  // While one lives on this thread, operators are executed for their columns only: each makes
  // its result table but reads no row into it, and a join counts no rows of its inputs. A
  // nested query is built so wherever it is built only to be looked at (where its conditions
  // apply, what its first column is): the query around it is being planned and has no row under
  // test, while a set operation runs its inputs as it is built, to learn their columns. Run so,
  // UNION ... WHERE d.N = 1 over a column N that the query around computes by a nested query
  // computed N where that query had no row, and failed.
  class TColumnsOnly {
   public:
    TColumnsOnly() { ++Depth(); }
    ~TColumnsOnly() { --Depth(); }
    TColumnsOnly(const TColumnsOnly&) = delete;
    TColumnsOnly& operator=(const TColumnsOnly&) = delete;
    static bool Active() { return Depth() > 0; }

   private:
    static int& Depth() {
      thread_local int depth = 0;
      return depth;
    }
  };

 protected:
  // The shared construction: the result table's sessions come from the children.
  TORVAO(std::unique_ptr<TORVAO> LeftAO, std::unique_ptr<TORVAO> RightAO, const std::string& TableName,
         const std::string& TableAlias);

  virtual void InternalFirst() {}
  virtual void InternalNext() {}
  virtual bool InternalGetEof() { return false; }
  virtual int64_t InternalGetRecordCount();

  // FieldExists under one qualifier rule: Exact, a table with an alias answers to the alias
  // only; otherwise also to its own name. EveryInput: an unqualified name both inputs of a join
  // have is counted in each, where a lookup takes the first input's column alone.
  int32_t FieldExistsByRule(const std::string& FieldName, const std::string& TableName, bool Unhide,
                            TORVIntegerArray* FieldNumbers, bool UnhideChildrenOnly, bool ScanOnlyVisibleFields,
                            bool Exact, bool EveryInput = false);
  // The end of setting result columns, FResultFieldsOrder chosen: each is shown under its link
  // name unless given another, DISTINCT (bDistinct) compares them all.
  void CompleteResultFields(bool bDistinct);
  // Makes link names unique (X, X_1, X_12 ...), after naming each link as at its source.
  void SetFieldNames();
  // A link reading the left child's link FieldLinkNo, named after the child's result name of it
  // (unique among this operator's links, see UniqueFieldName).
  void AddFieldLink(int32_t FieldLinkNo, bool SkipHiddenFields);
  // Name, or when a link of this operator already bears it (ignoring case) the first of Name_1,
  // Name_2 ... that none bears: two columns of one operator never share a name, since its result
  // table holds them by name and its order and DISTINCT name them.
  std::string UniqueFieldName(const std::string& Name) const;
  // The link of this operator that reads link ChildLinkNo of the left child; -1 when none does.
  int32_t LinkReadingInput(int32_t ChildLinkNo) const;
  // One link per visible column of the left child (its select list, or every link).
  void AddVisibleInputLinks();
  // The name the statement knows a link's column by (for messages): the stored column, or the
  // column of a derived table, it reads; else the name it is shown under, else its own name.
  static const std::string& ShownName(const TORVFieldLink& Link) {
    if (!Link.SourceName.empty()) return Link.SourceName;
    return Link.DisplayName.empty() ? Link.FieldName : Link.DisplayName;
  }
  // A link reading Source (link FieldNo of AO), with its name, type, size and BLOB settings.
  static TORVFieldLink LinkTo(TORVAO* AO, int32_t FieldNo, const TORVFieldLink& Source);
  void CopyFieldValue(int32_t SrcFieldNo, int32_t DestFieldNo);
  // Whether link FieldNo still reaches a value while this operator is filled: a computed
  // column, or a column of a table through the operators below. A column an input operator hid
  // when it was materialised reaches none (its table did not keep it).
  bool ReadsStoredValue(int32_t FieldNo) const;
  bool GetFieldDatsetAndFieldNo(int32_t FieldNo, TORVAODataset*& Dataset, int32_t& DatasetFieldNo, bool& Direct);
  void CreateResultIndexLists(bool ToClear);
  void FreeResultIndexLists();
  void InternalSetIndex(bool ToClearFields);
  void InternalSetDistinct();
  // An order or a distinct view over a BLOB column (a memo included) cannot be had: no index
  // holds BLOB values. Among Names (links of this operator), such a column is refused before the
  // table is asked, with the index's error naming the column the statement reads (not the
  // unique name a join gave it).
  void RefuseBlobOrder(const std::vector<std::string>& Names) const;
  void DoMaterialize();
  // Runs after the children are executed and before this operator is materialised.
  virtual void PrepareInputs() {}
  virtual void FreeLookAhead() {}
  void SwapChildren() { std::swap(FLeftAO, FRightAO); }
  // Runs Input (a child of this operator) through Execute; a derived table answers to the names
  // of its own query while it runs.
  static void ExecuteInput(TORVAO& Input, IORVAO* ParentQueryAO, TORVCursor* ParentCursor);
  // A new result column reading what link l reads (a column named twice in the select list, or
  // by "*" and by its name), under the unique form of Name; its link number. A computed link is
  // not read twice: -1.
  int32_t RepeatLink(int32_t l, const std::string& Name);

  bool FIsRootAO = false;
  bool FIsAOTable = false;
  bool FIsAOGroupBy = false;
  std::unique_ptr<TORVExpression> FFilterExpr;
  int64_t FTopRowCount = -1;
  int64_t FFirstRowNo = -1;
  bool FHasSetResultFields = false;
  std::string FResultTableName;
  bool FResultInMemory = false;
  bool FResultImmediate = false;
  std::string FResultDatabaseName;
  std::string FTableName;
  std::string FTableAlias;
  bool FIsMaterialized = true;
  std::unique_ptr<TORVAODataset> FResultDataset;
  TORVIntegerArray FResultFieldsOrder;
  bool FLeftAONull = false;
  bool FRightAONull = false;
  bool FDistinctApplied = false;
  std::string FDistinctFields;
  std::vector<int32_t> FDistinctFieldsMap;
  // TOP over ORDER BY read from an unsorted input: only the best rows are kept while reading.
  bool FKeepBestRows = false;
  // Equal keys among the best rows keep the order in which this operator produces its rows
  // (a join, computed columns over groups), not the positions of the rows of its input table.
  bool FBestRowsInProducedOrder = false;
  bool FHasOrderLists = false;
  std::vector<std::string> FResultIndexFieldsList, FResultIndexAscDescFieldsList, FResultIndexCaseInsFieldsList;
  bool FExpressionsExists = false;
  bool FIsLocked = false;
  bool FDisableTempFiles = false;
  TORVVariant FValue;
  // A kept input (KeepInputForRunAgain): where each link read its value before the link was
  // turned to the result table, by the input link number (-1: computed here).
  bool FKeepInput = false;
  // Known when the expressions are kept, so that a further run asks no more: whether a computed
  // column is among them.
  bool FKeptInputComputed = false;
  std::vector<int32_t> FKeptInputLinks;
  // A kept input's computed columns, by link number (null: a plain column): evaluated again for
  // every row a further run copies, through the links as they were before being turned to the
  // result table (their expressions read the input's columns through those links).
  struct TKeptInputSource {
    TORVAO* AO = nullptr;
    TORVAODataset* Dataset = nullptr;
    int32_t FieldNo = -1;
    bool DirectAccess = true;
    bool IsExpression = false;
  };
  std::vector<std::unique_ptr<TORVExpression>> FKeptInputExprs;
  std::vector<TKeptInputSource> FKeptInputSources;
  // Swaps every link with its kept source, and the kept expressions into the links.
  void SwapKeptInputSources();
  // What a further run can change of the room of the kept computed text columns, noted when
  // the expressions are kept: each parameter whose text one of them is made of, with the size
  // its value had when the result table was made; and (Bound nil) each column whose room a
  // parameter's value sets, CAST(S AS VARCHAR(:n)) or SUBSTRING(M FROM 1 FOR :n), by its link
  // number. A computed text that no parameter feeds is not among them: nothing of a run
  // changes its room.
  struct TKeptTextRoom {
    const TORVVariant* Bound = nullptr;
    int32_t Size = 0;
    int32_t Link = -1;
  };
  std::vector<TKeptTextRoom> FKeptTextRooms;
  void NoteKeptTextRooms();
  // Whether every kept computed text column has, for the parameter values of this run, room
  // enough in its result column: no bound text is longer than the plan's.
  bool ComputedTextsFitAsPlanned();
  std::vector<TORVFieldLink> FFieldLinks;
  std::unique_ptr<TORVAO> FLeftAO, FRightAO;
  // A derived table: its result columns as the query around sees them (link number and shown
  // name), fixed when it was made one; whether conditions of its own query are bound to it when
  // it runs (it set the select list of that query); whether it runs now.
  struct TDerivedColumn {
    int32_t Link = -1;
    std::string Name;
  };
  bool FDerived = false;
  std::vector<TDerivedColumn> FDerivedColumns;
  bool FDerivedOwnNames = false;
  bool FRunning = false;
  // Whether names are looked up as from the query around a derived table.
  bool AnswersAsDerivedTable() const { return FDerived && !(FRunning && FDerivedOwnNames); }
  int32_t DerivedFieldExists(const std::string& FieldName, const std::string& TableName, bool Unhide,
                             TORVIntegerArray* FieldNumbers, bool UnhideChildrenOnly);
  // The name result column link l is shown under outside a derived table; empty for a link that
  // is no result column there.
  std::string DerivedColumnName(int32_t l) const;
  // The sessions result tables are made with (taken from the children).
  TORVBaseSession* FSession = nullptr;
  TORVBaseSession* FTempSession = nullptr;

 private:
  void CreateTableForMaterialize(std::vector<std::string>& FieldList, std::vector<std::string>& AliasList);
  void FillTableForMaterialize();
  // The first FTopRowCount rows (after FFirstRowNo - 1 skipped) in the result index's order,
  // chosen in one pass over the input with a bounded heap; equal keys keep the input's record
  // order, as an index over the input would.
  void FillBestRowsForMaterialize();
  void FinalizeMaterialize(std::vector<std::string>& FieldList, std::vector<std::string>& AliasList);
  std::string CreateIndexForMaterialize(bool BeforeCreateTable);
  void ApplyDistinctToChild(TORVAO* Child);
  // Where the values of the visible link I of the result table come from (physical column).
  TORVFieldDefs FMaterializeFieldDefs;
  TORVIndexDefs FMaterializeIndexDefs;
  std::string FMaterializeIndexName;

  friend class TORVAOJoin;
  friend class TORVAOGroupBy;
  friend class TORVAOTableExpr;
  friend class TORVAOUnion;
  friend class TORVAOSQLTopRowCount;
};

// ---- Table and join operators -------------------------------------------------------------

class TORVAOTable : public TORVAO {
 public:
  // Takes Table over and opens it (a failure: 10303). Every column starts hidden.
  TORVAOTable(const std::string& TableName, std::unique_ptr<TORVAODataset> Table, const std::string& TableAlias,
              bool DisableTempFiles = false);
  void Execute(bool IsRootAO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) override;
  void SetResultFields(std::vector<TORVSelectListItem>& FieldRefs, bool bDistinct, IORVAO* ParentQueryAO,
                       TORVCursor* ParentCursor) override;
  // Hands the requested order to the operator above when no index of the table serves it.
  bool TransferIndexToParentIfNeeded(std::vector<std::string>& FieldNamesList, std::vector<std::string>& AscDescList,
                                     std::vector<std::string>& CaseSensitivityList);
  bool OpenTables() override;
  bool CloseTables() override;
  bool LockTables() override;
  bool UnlockTables() override;
  // The reopened table still has the columns (names, types, sizes, BLOB settings) it had
  // when this operator was made.
  bool SameColumnsAsPlanned() const;
  // After a run of a kept plan: the table stays open for the next run until another cursor
  // opens it or a table-level operation changes it (TORVCursor::FReleaseWhenIdle closes it
  // then). A table of a multi-user file is closed instead: its open cursor would keep the
  // other processes' structure changes out between runs.
  void KeepOpenBetweenRuns();
  // Before the next run: the table kept open goes on unless another process committed to its
  // file meanwhile (it is closed then, and OpenTables opens it again).
  void ResumeKeptOpen();

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override;
  int64_t InternalGetRecordCount() override;

 private:
  // The projection SetResultFields applied, applied again when the table is reopened.
  std::vector<std::string> FProjectionFields, FProjectionAliases;
  // The file's count of other processes' commits when the table was kept open.
  uint64_t FKeptAtCommits = 0;
};

class TORVAOJoin : public TORVAO {
 public:
  // FieldList1 / FieldList2: the join columns of the two sides, position by position (nil for
  // NATURAL and CROSS). JoinCondition (taken over): what remains of an outer join's ON.
  TORVAOJoin(std::unique_ptr<TORVAO> LeftChild, std::unique_ptr<TORVAO> RightChild, TORVJoinType JoinType,
             bool IsNatural, const TORVFields* FieldList1, const TORVFields* FieldList2,
             std::unique_ptr<TORVExpression> JoinCondition);
  void Execute(bool IsRootAO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) override;
  bool IsOuterJoin() const override { return FOuterJoin; }
  bool HasJoinCondition() const { return FJoinCondition && FJoinCondition->Root(); }
  TORVJoinType JoinType() const { return FJoinType; }
  // How many column pairs the join matches rows on (none for a cross join or one on a condition alone).
  int32_t JoinColumnCount() const { return FFields1.ItemCount; }

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override;
  int64_t InternalGetRecordCount() override;
  // The smaller input drives an inner or full join: the inputs swap with their column lists.
  void PrepareInputs() override;

 private:
  void CompareRecords();
  bool IsJoinConditionValid();
  void DekartNext();
  void MergeNext();
  void MergeRunLeftNext();
  // Integer keys: both inputs are read once in their stored order, their keys and positions
  // sorted here, and the rows merged from the sorted lists (no index walk per row).
  void SortedKeysFirst();
  void SortedKeysNext();
  void ReadSortedKeys(TORVAO* Child, const TORVIntegerArray& Fields, TORVMappedArray<int64_t>& Keys,
                      TORVMappedArray<uint8_t>& Nulls, TORVMappedArray<TORVPageItemID>& Marks,
                      TORVMappedArray<int32_t>& Order);
  // An inner join of few left keys with a stored right table indexed on its join column reads
  // only the right rows of those keys, one index range per key; false: the right side is read whole.
  bool ReadRightKeysThroughIndex();
  int CompareSortedKeys(int32_t Left, int32_t Right) const;
  // Places the children on the rows of one output row; -1 reads that side as NULL.
  void PlaceSortedRow(int32_t Left, int32_t Right);

  bool FDekart = false;
  bool FOuterJoin = false;
  bool FInnerJoin = false;
  TORVJoinType FJoinType;
  TORVIntegerArray FFields1, FFields2;
  std::unique_ptr<TORVExpression> FJoinCondition;
  TORVCompareResult FCompareResult = cmprEqual;
  bool FFirstTimeCalled = true;
  bool FEof = false;
  TORVPageItemID FRightBeginBookmark;
  bool FHasBeginBookmark = false;
  // The merge over inputs ordered on the join columns: a run of equal keys pairs every left row
  // with every right row of the run that the rest of the ON condition accepts, and then gives
  // out the right rows of the run that found no partner (right and full joins), so that no row
  // and no pair is lost whatever the condition accepts. FRunMatched marks the matched right rows
  // by their place in the run; it keeps its capacity from run to run.
  enum class TMergeStep : uint8_t { Merge, RunScan, RunRest };
  enum class TMergeMove : uint8_t { None, Left, Right, RunRight, RunLeft };
  TMergeStep FMergeStep = TMergeStep::Merge;
  TMergeMove FMergeMove = TMergeMove::None;
  int64_t FRunLength = -1;  // -1 until the first left row of the run has passed its end
  int64_t FRunIndex = 0;    // place of the right input within the run
  bool FRunLeftMatched = false;
  std::vector<uint8_t> FRunMatched;
  // Sorted-key merge (all column pairs of integer types). Keys: FKeyWidth values per row in
  // stored order; Order: the rows sorted by key (NULL keys first, ties in stored order).
  bool FSortedKeys = false;
  int32_t FKeyWidth = 0;
  // Built afresh by every run of the statement: mapped arrays, so that the next run writes the
  // pages this one touched.
  TORVMappedArray<int64_t> FLeftKeys, FRightKeys;
  TORVMappedArray<uint8_t> FLeftNulls, FRightNulls;
  TORVMappedArray<TORVPageItemID> FLeftMarks, FRightMarks;
  TORVMappedArray<int32_t> FLeftOrder, FRightOrder;
  enum class TSortedStep : uint8_t { Merge, RunPairs, RunRest, Done };
  TSortedStep FSortedStep = TSortedStep::Merge;
  size_t FLeftPos = 0, FRightPos = 0;        // next unread place in each sorted list
  size_t FLeftRunEnd = 0, FRightRunEnd = 0;  // the current run of equal keys: [Pos, RunEnd)
  size_t FRunLeft = 0, FRunRight = 0;        // the pair being tried within the run
  int32_t FLeftAt = -1, FRightAt = -1;       // the rows the children stand on
  bool FFieldsLink = false;
  int32_t FLeftLinkCount = 0;
  TORVVariant FLeftValue, FRightValue;
};

// ---- Union, group-by, computed columns, TOP -------------------------------------------------

class TORVAOUnion : public TORVAO {
 public:
  // Executes both inputs at once. bDistinct: the forms without ALL; FieldList: the
  // CORRESPONDING BY list, nil otherwise.
  TORVAOUnion(std::unique_ptr<TORVAO> LeftChild, std::unique_ptr<TORVAO> RightChild, TORVUnionType UnionType,
              IORVAO* ParentQueryAO, TORVCursor* ParentCursor, bool IsCorresponding, bool bDistinct,
              const TORVFields* FieldList);
  // A later branch's number, date, time or boolean of another type is read as the first branch's
  // type, as the result shows it (a float under an integer column as that integer).
  void GetFieldValue(TORVVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden) override;

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override;

 private:
  void CompareRecords();
  void ShowLeftAO();
  void ShowRightAO();
  TORVAODataset& L() const { return *FLeftAO->ResultDataset(); }
  TORVAODataset& R() const { return *FRightAO->ResultDataset(); }

  bool FEof = false;
  TORVUnionType FUnionType;
  bool FDistinct;
  TORVIntegerArray FFields1, FFields2;
  // Per column: the type a right value is compared as (bftUnknown: as it is). A float under
  // an integer column is that integer, as the result shows it.
  std::vector<TORVBaseFieldType> FRightAs;
  // Per column: the type the query around reads a right value as (bftUnknown: as it is).
  std::vector<TORVBaseFieldType> FRightShownAs;
  TORVCompareResult FCompareResult = cmprEqual;
  bool FFirstTimeCalled = false;
  bool FShowLeft = true;
  TORVVariant FLeftValue, FRightValue;
};

class TORVAOGroupBy : public TORVAO {
 public:
  // FieldRefs: the select list (GROUP BY may name its aliases); FieldList: the GROUP BY list
  // (nil or empty: one group over every row).
  TORVAOGroupBy(std::unique_ptr<TORVAO> Child, const std::vector<TORVSelectListItem>& FieldRefs,
                const TORVFields* FieldList);
  ~TORVAOGroupBy() override;
  void SetResultFields(std::vector<TORVSelectListItem>& FieldRefs, bool bDistinct, IORVAO* ParentQueryAO,
                       TORVCursor* ParentCursor) override;
  bool IsCountAll();
  const std::string& GroupByFields() const { return FGroupByFields; }
  // Decides how the groups are formed, then executes as every operator does.
  void Execute(bool IsRootAO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) override;
  // Whether the groups were gathered in one pass over the input in its own order (else the
  // input was read sorted on the group columns).
  bool GroupedInOnePass() const { return FOnePass; }
  // Off: every GROUP BY reads its input sorted on the group columns (the comparisons of the
  // tests between the two ways use it).
  static bool OnePassGrouping;
  // Above this estimate of the groups' memory the one pass gives way to reading the input
  // sorted on the group columns.
  static size_t OnePassMemoryLimit;

 protected:
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalGetEof() override { return FEOF; }
  int64_t InternalGetRecordCount() override { return FLeftAO->GetRecordCount(); }
  // Opens the look-ahead reader on the input's result.
  void PrepareInputs() override;
  void FreeLookAhead() override;

 private:
  void CompareRecords();
  void Init();
  void Accumulate();
  void DoCountAll();
  void Iterate(bool FirstTimeCalled);
  void MoveInput();
  void MoveLookAhead();
  bool CanGroupInOnePass();
  // Reads the whole input into FGroups; false when the groups grow beyond the memory limit.
  bool GatherGroups();
  // The input reads the group's row and every aggregate the group's state.
  void ShowGroup();
  // Gives up the one pass before the first group was produced: the input is read sorted.
  void SortInput();

  std::unique_ptr<TORVAODataset> FTempDataset;
  bool FOnePass = false;
  std::vector<TORVExprNodeAggregated*> FAggregates;  // of the aggregate links, then of HAVING
  std::unique_ptr<TORVGroupTable> FGroups;
  std::vector<size_t> FGroupOrder;
  size_t FGroupPos = 0;
  bool FFirstTimeCalled = false;
  bool FAllFields;
  TORVIntegerArray FFields;
  TORVCompareResult FCompareResult = cmprEqual;
  bool FEOF = false;
  std::string FGroupByFields;
  TORVVariant FInputValue, FAheadValue;
};

class TORVAOTableExpr : public TORVAO {
 public:
  explicit TORVAOTableExpr(std::unique_ptr<TORVAO> Child);
  // The result is the input's result as it is shown: its columns in order, under their result
  // names (a copy of a table that already applied the select list). Done by position, never by
  // name: an alias of one column may be the name of another (K AS I, I AS K).
  void SetResultFieldsToInput(bool bDistinct);
  void Execute(bool IsRootAO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) override;
  void SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount) override;

 protected:
  void InternalFirst() override { FLeftAO->First(); }
  void InternalNext() override { FLeftAO->Next(); }
  bool InternalGetEof() override { return FLeftAO->GetEof(); }
  int64_t InternalGetRecordCount() override { return FLeftAO->GetRecordCount(); }

 private:
  // An order handed over by the input table names the input's columns: each entry becomes the
  // name of the link of this operator that reads that column (found by the link, never by name:
  // the link may show an alias that is the name of another input column).
  void ReplacePseudonymsInIndexFields();
  // A column of the input that the order needs and no link reads yet becomes a link of the
  // result table that is not a result column; its name.
  std::string AddHiddenIndexField(int32_t InputLinkNo);
};

class TORVAOSQLTopRowCount : public TORVAO {
 public:
  explicit TORVAOSQLTopRowCount(std::unique_ptr<TORVAO> Child);
  // TOP n, m: SetTopRowCount(m, n); m -1 when absent.
  void SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount) override;
  void Execute(bool IsRootAO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) override;

 protected:
  void InternalFirst() override { FLeftAO->First(); }
  void InternalNext() override { FLeftAO->Next(); }
  bool InternalGetEof() override { return FLeftAO->GetEof(); }
  int64_t InternalGetRecordCount() override { return FLeftAO->GetRecordCount(); }

 private:
  // Execute with an order asked from above set aside until the rows are kept, then applied.
  void ExecuteOrderingKeptRows(bool IsRootAO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor);
};

// Whether a parsed expression gives for new parameter values, once its parameter constants
// are refreshed, what a new parse would give: only constants, columns of the current row,
// comparisons, logic, arithmetic, text and date functions, CAST, CASE and system values (no
// nested query, no aggregate).
bool ExprRunsAgainOnItsParse(const TORVExpression* Expr);

// ---- Index field lists ---------------------------------------------------------------------

void ConvertIndexFieldNamesToLists(const std::string& FieldNames, const std::string& DescFields,
                                   const std::string& CaseInsFields, std::vector<std::string>& FieldList,
                                   std::vector<std::string>& AscDescList, std::vector<std::string>& CaseInsList);
void ConvertListsToIndexFieldNames(std::string& FieldNames, std::string& DescNames, std::string& CaseInsNames,
                                   const std::vector<std::string>& FieldList,
                                   const std::vector<std::string>& AscDescList,
                                   const std::vector<std::string>& CaseInsList);

}  // namespace orv
