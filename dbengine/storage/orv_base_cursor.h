#pragma once
// The two classes through which everything above the storage engine reaches it: the cursor
// (one open table seen by one client) and the session (one connection to one database). The
// access components implement the abstract operations over the table and database layer;
// this file holds what every cursor and session share: field access on record buffers,
// saved positions, projection, range and filter state, and the session's named objects.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbengine/storage/orv_base_defs.h"
#include "dbengine/storage/orv_base_index.h"
#include "dbengine/storage/orv_compression.h"
#include "dbengine/storage/orv_compression_streams.h"
#include "dbengine/storage/orv_types.h"
#include "dbengine/storage/orv_variant.h"

namespace orv {

class TORVBaseSession;
class TORVRecordBitmap;

// ---- Named objects of a session -----------------------------------------------------------

// Something a session keeps by name or object id for itself (the last autoincrement value it
// handed out, for instance).
class TORVSessionNamedObject {
 public:
  // ObjectID -1; the name is cut to 255 characters.
  explicit TORVSessionNamedObject(std::string_view Name);
  // An empty name.
  explicit TORVSessionNamedObject(int32_t ObjectID);
  virtual ~TORVSessionNamedObject() = default;
  TORVSessionNamedObject(const TORVSessionNamedObject&) = delete;
  TORVSessionNamedObject& operator=(const TORVSessionNamedObject&) = delete;

  int32_t FObjectID = -1;
  std::string FName;
};

class TORVSessionNamedObjectSequenceValue : public TORVSessionNamedObject {
 public:
  TORVSessionNamedObjectSequenceValue(int32_t ObjectID, int64_t Value)
      : TORVSessionNamedObject(ObjectID), FValue(Value) {}

  int64_t FValue;
};

// ---- Session ------------------------------------------------------------------------------

// An autoincrement field of a record being inserted, as it was before the record took its value:
// the table's counter, and the session's last value of the field if it held one.
struct TORVAutoincTaken {
  int32_t FieldNo;
  int64_t Counter;
  bool HadLast;
  int64_t Last;
};
using TORVAutoincsTaken = std::vector<TORVAutoincTaken>;

class TORVBaseSession {
 public:
  // Empty named-object list, SessionID -1, not in a transaction.
  TORVBaseSession();
  virtual ~TORVBaseSession();
  TORVBaseSession(const TORVBaseSession&) = delete;
  TORVBaseSession& operator=(const TORVBaseSession&) = delete;

  virtual bool GetConnected() = 0;
  virtual void SetConnected(bool Value) = 0;
  virtual bool GetSuppressDBHeaderErrors() = 0;
  virtual void SetSuppressDBHeaderErrors(bool Value) = 0;
  virtual void CreateDatabase() = 0;
  virtual void DeleteDatabase() = 0;
  virtual void RenameDatabase(const std::string& NewDatabaseFileName) = 0;
  virtual void GetTablesList(std::vector<std::string>& List) = 0;
  virtual bool TableExists(const std::string& TableName) = 0;
  // Replaces (and frees) an object with Value's id, or with its name when the id is -1;
  // Value is appended and owned by the session from then on.
  virtual void SetObject(std::unique_ptr<TORVSessionNamedObject> Value);
  // The first object whose name equals ObjectName without regard to case; nil when none.
  virtual TORVSessionNamedObject* GetObjectByName(std::string_view ObjectName);
  virtual TORVSessionNamedObject* GetObjectByID(int32_t id);
  virtual void DeleteObject(int32_t id);
  // The last autoincrement values the session holds (object id and value; nil when it holds
  // none), and those put back in their place (nil: none): where the rows that took later values
  // are taken back (a statement that fails as a whole, a rollback), the session's last values
  // are again those of rows that stay. Kept behind a pointer by their holders, which make no
  // copy at all in the usual case of a session without such values.
  using TSequenceValues = std::vector<std::pair<int32_t, int64_t>>;
  std::unique_ptr<TSequenceValues> SequenceValues() const;
  void RestoreSequenceValues(const TSequenceValues* Values);
  // What the session keeps to take autoincrement values back. Made only once the session holds
  // last values at the start of a transaction or batch, or inserts into a table with such a
  // field (a session that never does keeps nothing).
  struct TAutoincsKept {
    // The last values when the transaction began, and when the running batch of changes of one
    // of the session's cursors began (nil where it held none): a rollback or a cancelled batch
    // takes its rows back, and puts these back.
    std::unique_ptr<TSequenceValues> BeforeTransaction, BeforeBatch;
    // The autoincrement fields of the record being inserted as they were before it took its
    // values: given back when it does not go in (TORVBaseFieldManager::GiveBackAutoincs).
    TORVAutoincsTaken Taken;
  };
  std::unique_ptr<TAutoincsKept> FAutoincsKept;
  TAutoincsKept& AutoincsKept() {
    if (!FAutoincsKept) FAutoincsKept = std::make_unique<TAutoincsKept>();
    return *FAutoincsKept;
  }
  // Keeps the last values the session holds in Kept (nothing when it holds none).
  void KeepSequenceValues(std::unique_ptr<TSequenceValues> TAutoincsKept::*Kept) {
    if (FAutoincsKept) (*FAutoincsKept).*Kept = nullptr;
    if (!FSessionNamedObjectList.empty()) AutoincsKept().*Kept = SequenceValues();
  }
  // Puts back the last values kept in Kept.
  void RestoreKeptSequenceValues(std::unique_ptr<TSequenceValues> TAutoincsKept::*Kept) {
    RestoreSequenceValues(FAutoincsKept ? ((*FAutoincsKept).*Kept).get() : nullptr);
  }
  virtual void StartTransaction() = 0;
  virtual void Commit(bool DoFlushBuffers) = 0;
  virtual void Rollback() = 0;
  virtual void FlushBuffers() = 0;

  std::string FDatabaseName;
  std::string FDatabaseFileName;
  int32_t FSessionID = -1;  // the number the page and lock managers know the session by
  bool FInTransaction = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FInMemory = false;
  std::string FLogin;
  // Borrowed, never dereferenced: the client session (the session component) this engine
  // session works for. A client reaches one database through several engine sessions (each
  // database component has its own, a query its own for MEMORY and TEMP); nullptr: none known.
  void* FSessionHandle = nullptr;
  std::vector<std::unique_ptr<TORVSessionNamedObject>> FSessionNamedObjectList;
  int32_t FMaxSessionCount = 0;
  bool FRepairNeeded = false;
  bool FMultiUser = false;
  // Whether what the session changes belongs to an open transaction, which keeps it until its
  // COMMIT or ROLLBACK: the session's own (FInTransaction), or on MEMORY and a single-user file,
  // whose sessions change the pages as one session, another session's. The session's
  // transaction calls keep it; the changes of rows read it alone (it is on every row's path).
  bool FChangesInTransaction = false;
  // Connected to MEMORY or a single-user file, whose sessions share one transaction (set by the
  // session that connects).
  bool FSharesTransactions = false;
  // Whether another session's transaction runs on the database whose one transaction this
  // session shares (MEMORY, a single-user file). What this session changed meanwhile would
  // belong to that transaction, and its ROLLBACK would take it back after this session had been
  // told it was done: such a change is refused instead (CheckMayChangeRows).
  bool WithinAnotherSessionsTransaction() const { return FChangesInTransaction && !FInTransaction; }
  // A change of the rows of TableName (an insert, update or delete, emptying the table) while
  // WithinAnotherSessionsTransaction: refused at once with 30656, before anything changed. A
  // wait could end only in the other session's COMMIT or ROLLBACK, which a program of one
  // thread cannot call while this change waits.
  void CheckMayChangeRows(const std::string& TableName) const {
    if (WithinAnotherSessionsTransaction()) [[unlikely]]
      RaiseWithinAnotherSessionsTransaction(TableName);
  }
  std::string FSessionName;

 private:
  [[noreturn]] void RaiseWithinAnotherSessionsTransaction(const std::string& TableName) const;
};

// Whether two engine sessions work for the same client session: the same object, or both of
// the same session component. What guards a table against other sessions never turns on the
// client's own.
bool SameClientSession(const TORVBaseSession* A, const TORVBaseSession* B);

// ---- Cursor -------------------------------------------------------------------------------

// A saved cursor position; every SavePosition is paired with one FreePosition.
struct TORVCursorPos {
  bool FirstPosition = false;
  bool LastPosition = false;
  TORVPageItemID RecordID;
};

// The client's record filter: called with a record buffer and the cursor's dataset link.
using TORVFilterRecordEvent = std::function<bool(const void* RecordBuffer, void* Dataset)>;

class TORVCursor : public IORVIndexCursor {
 public:
  // Closed, without definitions; an index position cache of its own.
  TORVCursor();
  ~TORVCursor() override;
  TORVCursor(const TORVCursor&) = delete;
  TORVCursor& operator=(const TORVCursor&) = delete;

  // ---- The 48 operations, in slot order ----
  virtual void CreateTable(const TORVFieldDefs& FieldDefs, const TORVIndexDefs& IndexDefs,
                           const TORVConstraintDefs& ConstraintDefs) = 0;
  virtual void DeleteTable() = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(const std::string& NewTableName) = 0;
  // Fills FFieldDefs, FIndexDefs and FConstraintDefs from the table.
  virtual void InternalInitFieldDefs() = 0;
  // Opens the table and stands before the first record.
  virtual void OpenTableByFieldDefs(const TORVFieldDefs* FieldDefs, const TORVIndexDefs* IndexDefs,
                                    const TORVConstraintDefs* ConstraintDefs) = 0;
  virtual void CloseTable() = 0;
  virtual void LockTableData() = 0;
  virtual void UnlockTableData() = 0;
  virtual bool LockTable(TORVLockType LockType, int32_t TryCount, int32_t Delay, bool AllowXIRWAfterSIRW) = 0;
  virtual bool UnlockTable(TORVLockType LockType, bool IgnoreIfNoLock) = 0;
  // Renames the field in FFieldDefs; implementations extend it to the stored table. A
  // missing field: 30345; a field already named NewFieldName (any letter case): 30346.
  virtual void RenameField(const std::string& FieldName, const std::string& NewFieldName);
  virtual TORVIndexDefs* GetIndexDefs();
  virtual void AddIndex(TORVIndexDef& IndexDef) = 0;
  virtual void DeleteIndex(const std::string& Name) = 0;
  virtual void DeleteAllIndexes() = 0;
  // The name of an index serving the columns, creating a temporary one (IsCreated) when none.
  virtual std::string FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                        const std::vector<std::string>& AscDescList,
                                        const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) = 0;
  virtual bool IndexExists(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AscDescList,
                           const std::vector<std::string>& CaseSensitivityList) = 0;
  virtual void CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo, TORVCursor* DestCursor) = 0;
  // A fresh record: every null flag set, data zeroed, defaults applied in insert mode.
  virtual void InternalInitRecord(void* RecordBuffer, bool InsertMode) = 0;
  // Frees a buffer of the engine's memory manager and sets the variable to nil.
  virtual void FreeRecordBuffer(void*& Buffer);
  virtual int64_t GetRecordCount() = 0;
  virtual TORVGetRecordResult GetRecordBuffer(TORVGetRecordMode GetRecordMode) = 0;
  virtual void SetRecNo(int64_t Value) = 0;
  virtual int64_t GetRecNo() = 0;
  virtual int32_t CompareRecordsOrder(const TORVPageItemID& RecordID1, const TORVPageItemID& RecordID2) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInsert() = 0;
  virtual void InternalEdit() = 0;
  virtual void InternalCancel(bool ToInsert) = 0;
  virtual void InternalPost(bool ToInsert) = 0;
  virtual void InternalDelete() = 0;
  virtual bool IsRecordLocked() = 0;
  virtual void ApplyDistinct(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AscDescList,
                             const std::vector<std::string>& CaseSensitivityList) = 0;
  virtual void ActivateFilters(const std::string& FilterText, bool CaseInsensitive, bool PartialKey) = 0;
  virtual void DeactivateFilters() = 0;
  // KeyValues: one value per name of KeyFields (";"-separated).
  virtual bool Locate(const std::string& KeyFields, const std::vector<TORVVarValue>& KeyValues, bool CaseInsensitive,
                      bool PartialKey) = 0;
  virtual bool FindKey(TORVSearchCondition SearchCondition) = 0;
  virtual bool IsAnyRecordMatchCondition(const std::string& FieldName, TORVDataOperator Operator,
                                         const TORVVariant& Value) = 0;
  virtual TORVStream* InternalCreateBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo, TORVBLOBOpenMode OpenMode,
                                               bool CanDoGetRecordBuffer) = 0;
  virtual void InternalCloseBLOB(int32_t FieldNo) = 0;
  virtual void ClearBLOBStreams(bool WriteOnly) = 0;
  // The two above for a field counted in FFieldDefs, shown by the projection or not (an
  // operator or a condition reads columns the cursor does not show). This base reaches the
  // field through its visible number: one that is not shown raises 10110.
  virtual TORVStream* CreateFieldBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo, TORVBLOBOpenMode OpenMode,
                                            bool CanDoGetRecordBuffer);
  virtual void CloseFieldBlob(int32_t FieldNo);
  virtual int64_t LastAutoincValue(int32_t FieldNo) = 0;
  virtual void BeginBatchUpdate() = 0;
  virtual void EndBatchUpdate() = 0;
  virtual void CancelBatchUpdate() = 0;
  // Checks the current record buffer against the table's constraints without raising.
  virtual bool CheckConstraints(bool ToInsert) = 0;
  // Whether a read of the cursor's table may set NULL a stored date or time out of the calendar
  // (orv_values_out_of_calendar.h), which the table's own indexes hold under the value stored.
  virtual bool ReadsHideValuesOutOfCalendar() const { return false; }
  // Whether the table's index Def, led by a date or time column, may keep a record whose value
  // there reads NULL (above) elsewhere than beside its NULL keys (TORVBaseIndexManager::
  // MayKeepHiddenAwayFromNull).
  virtual bool IndexMayKeepHiddenAwayFromNull(const TORVIndexDef& Def) const {
    (void)Def;
    return false;
  }
  // Whether the table's index Def, led by a date or time column, may keep a value out of the
  // calendar there, under which it files a record that reads NULL (TORVBaseIndexManager::
  // MayHoldValuesOutOfCalendar).
  virtual bool IndexMayHoldValuesOutOfCalendar(const TORVIndexDef& Def) const {
    (void)Def;
    return false;
  }

  // ---- What an index sees of the cursor ----
  // The session's number; the system session (-2) for a cursor without a session.
  int32_t GetSessionID() const override;
  std::string GetTableName() const override { return FTableName; }
  const void* GetCurrentRecordBuffer() const override { return FCurrentRecordBuffer; }
  const void* GetEditRecordBuffer() const override { return FEditRecordBuffer; }
  TORVPageItemID GetCurrentRecordID() const override { return CurrentRecordID; }
  uint64_t GetDeleteRun() const override { return FDeleteRun; }

  // ---- Concrete operations ----
  // The current index by name (any letter case); -1 for physical order or an unknown name.
  void SetIndexName(const std::string& Value);
  // The dataset's field FieldNo (counted in FVisibleFieldDefs) of RecordBuffer into Buffer in
  // the dataset's form; False for NULL. Beyond the visible fields: 10005.
  bool GetFieldData(int32_t FieldNo, void* Buffer, const void* RecordBuffer);
  // The inverse; a nil Buffer or an empty text sets the field NULL. Beyond: 10006.
  void SetFieldData(int32_t FieldNo, const void* Buffer, void* RecordBuffer);
  // Reads from FCurrentRecordBuffer. DirectAccess: FieldNo counts in FFieldDefs (beyond:
  // 20191), else in FVisibleFieldDefs (beyond: 10317). A NULL field leaves Value NULL with
  // its type; otherwise Value gets a copy of the field's memory bytes.
  void GetFieldValue(TORVVariant& Value, int32_t FieldNo, bool DirectAccess);
  // ---- BLOB values: FieldNo counts in FFieldDefs, shown or not ----
  // The whole stored value of BLOB field FieldNo of RecordBuffer, read through a stream the
  // table opens on that record (the cursor's current buffer meanwhile; restored, and the stream
  // closed, also when reading fails). NULL, or no stream: empty.
  std::string ReadBlobBytes(int32_t FieldNo, const void* RecordBuffer);
  // The value of BLOB field FieldNo of RecordBuffer as an expression sees it, a copy: a memo's
  // text (8-bit or wide), a BLOB's bytes; NULL of that type for a NULL field.
  void GetBlobFieldValue(TORVVariant& Value, int32_t FieldNo, const void* RecordBuffer);
  // Value into BLOB field FieldNo of RecordBuffer, a record being inserted (ToInsert) or edited,
  // through the field's stream: a memo takes any value as its text (a wide memo widened, an
  // 8-bit one narrowed), a BLOB text as its characters and anything else as its bytes; NULL
  // sets the field NULL. No stream to write through: 10111 naming the field.
  void SetBlobFieldValue(const TORVVariant& Value, int32_t FieldNo, void* RecordBuffer, bool ToInsert, bool ToEdit);
  // Writes into RecordBuffer (FCurrentRecordBuffer when nil); codes 20192 / 20193 as above.
  // A NULL value sets the null flag and leaves the bytes; an integer into an integer field of
  // another width goes in as Cast converts it (cut to the field's width), Value keeping its own
  // type and buffer; any other value is converted in place to the field's type and copied
  // (longer than the field: 20056). An empty text clears the field's bytes, so it reads back
  // empty rather than as the previous value.
  void SetFieldValue(TORVVariant& Value, int32_t FieldNo, bool DirectAccess, void* RecordBuffer);
  // A value put into a column of a table's record (an INSERT's or an UPDATE's row, the table
  // component's record), numbered and written as by SetFieldValue, but a value the column does
  // not hold is refused and the field keeps its bytes (orv_field_value_range.h): an integer
  // column takes the number a value stands for only within its type's range (30680, naming
  // the range), a DATE, DATETIME or TIMESTAMP column only a day of the calendar ("Invalid date
  // value"), a TIME column only a time of one day ("Invalid time value"). An integer value keeps
  // its own type and buffer; any other is converted in place as SetFieldValue converts it.
  void StoreFieldValue(TORVVariant& Value, int32_t FieldNo, bool DirectAccess, void* RecordBuffer);
  // The same for a caller that holds the definition Field of the field FieldNo (counted in
  // FFieldDefs, as with DirectAccess).
  void StoreFieldValue(TORVVariant& Value, const TORVFieldDef& Field, int32_t FieldNo, void* RecordBuffer);
  // Zero-fills every text field behind its terminator (a NULL one wholly), so that equal
  // values have equal bytes.
  void ClearStringFieldsGarbage(void* RecordBuffer);
  // A zero-filled buffer of FRecordBufferSize bytes from the engine's memory manager.
  void* AllocateRecordBuffer();
  // FKeyBufferSize bytes, not cleared.
  void* AllocateKeyRecordBuffer();
  void InternalInitKeyBuffer(void* RecordBuffer);
  TORVCursorPos* SavePosition();
  void RestorePosition(const TORVCursorPos* Pos);
  void FreePosition(TORVCursorPos*& Pos);
  // The bitmap is rebuilt at its next use.
  void DisableRecordBitmap();
  // The visible fields become the named fields in this order, each under its alias when one
  // is given (made unique with _1, _2 ...). Lists of different length: 10321; no names:
  // 10322; an unknown field: 10323.
  void ApplyProjection(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AliasList);
  bool IsIndexApplied() const { return FIndexID != -1; }
  bool IsDistinctApplied() const { return FDistinctFieldCount > 0; }
  bool IsFilterApplied() const;
  bool IsRangeApplied() const { return FRangeStartBuffer || FRangeEndBuffer; }
  bool IsViewRestricted() const { return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied(); }
  void ResetRange();
  // The buffers stay the caller's.
  void ApplyRange(void* StartBuffer, void* EndBuffer, int32_t StartKeyFieldCount, int32_t EndKeyFieldCount,
                  bool StartExclusive, bool EndExclusive);
  // Keeps the SQL WHERE expression (borrowed) and binds it to this cursor.
  void SetSQLFilter(IORVExpression* FilterExpr, IORVAO* ParentQueryAO, TORVCursor* ParentCursor);

  // ---- State ----
  bool FSettingProjection = false;
  std::string FTableName;
  std::string FIndexName;
  int32_t FIndexID = -1;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FInMemory = false;
  bool FTemporary = false;  // a table of the temporary engine
  TORVBaseSession* FSession = nullptr;  // borrowed
  bool FIsOpen = false;
  bool FPhysicalOrder = false;
  std::unique_ptr<TORVKeyPath> FCurrentRecordPositionInIndex;
  void* FCurrentRecordBuffer = nullptr;  // the implementation decides who owns these three
  void* FDistinctRecordBuffer = nullptr;
  void* FEditRecordBuffer = nullptr;
  // Borrowed, nil when not given: where the cursor's owner keeps the buffer it read the record
  // the cursor stands on in last. Should another cursor have deleted that record meanwhile, a
  // step or search from it goes on from its place in the cursor's order, which the values there
  // and the record's id give, where the buffer still holds that record: checked only then
  // (PlaceOfCurrentRecord), so that a step whose record is there costs nothing for it.
  const uint8_t* const* FOwnerPlaceBuffer = nullptr;
  const void* PlaceOfCurrentRecord() const {
    return FOwnerPlaceBuffer ? PlaceHoldingRecord(*FOwnerPlaceBuffer, FBookmarkOffset, CurrentRecordID) : nullptr;
  }
  std::unique_ptr<TORVConstraintDefs> FConstraintDefs;
  std::unique_ptr<TORVFieldDefs> FFieldDefs;
  std::unique_ptr<TORVIndexDefs> FIndexDefs;
  std::unique_ptr<TORVFieldDefs> FVisibleFieldDefs;  // all fields, or a projection
  TORVCompression FBLOBCompression;
  std::vector<std::unique_ptr<TORVStream>> FBLOBStreams;
  std::unique_ptr<TORVRecordBitmap> FRecordBitmap;
  std::unique_ptr<TORVIndexPositionCache> FIndexPositionCache;
  bool FTableLockedByCursor = false;
  // Set on the cursor that holds a table while a restructure copies its rows into the new
  // table: no other cursor may change the table's rows or structure meanwhile, those of the
  // restructure's own session included (what they changed would not reach the copy).
  bool FRestructuring = false;
  // Set while a statement keeps this cursor open between two of its runs: closes the cursor
  // (its owner lets it go). Another cursor's open of the table and every table-level operation
  // (drop, rename, empty) call it first, so that the kept cursor neither refuses them nor
  // makes other statements open the table as a second cursor.
  std::function<void()> FReleaseWhenIdle;
  bool FBatchUpdate = false;
  // Set by a user that moves the cursor itself to every record it deletes (by bookmark): a
  // delete then leaves the cursor before the first record instead of reading the deleted
  // record's neighbour, which would cost a read of the next page at every page end.
  bool FDeleteKeepsNoPosition = false;
  // The delete run the cursor's deletes belong to (IORVIndexCursor::GetDeleteRun), 0: none.
  uint64_t FDeleteRun = 0;
  bool FDisableTempFiles = false;
  bool FIsRepairing = false;
  // Set on the reader of a copy that carries every date and time as the table stores it (the
  // compaction, orvtool copy, ALTER TABLE): its reads of the records it stands on give them as
  // stored (TORVNavigationInfo::AsStored), a value out of the calendar with its bytes and its
  // null flag as stored, where every other read gives NULL. Its range and filters still judge
  // each record as every other read gives it.
  bool FReadsAsStored = false;
  int32_t FErrorCode = 0;  // 0, or an engine error code (-1 .. -13) of the last edit, post or delete
  std::string FErrorMessage;
  bool FIsDesignMode = false;
  int32_t FRecordBufferSize = 0;
  int32_t FRecordSize = 0;
  int32_t FKeyBufferSize = 0;
  int32_t FKeyOffset = 0;
  int32_t FKeyFieldCount = 0;
  int32_t FFieldValuesOffset = 0;
  int32_t FCalculatedFieldsOffset = 0;
  int32_t FBookmarkOffset = 0;
  std::unique_ptr<IORVExpression> FFilterExpression;
  IORVExpression* FSQLFilterExpression = nullptr;  // borrowed
  void* FKeyBuffer = nullptr;  // borrowed, as are the range bounds (nil: open end)
  void* FRangeStartBuffer = nullptr;
  void* FRangeEndBuffer = nullptr;
  bool FRangeStartExclusive = false;
  bool FRangeEndExclusive = false;
  int32_t FRangeStartKeyFieldCount = 0;
  int32_t FRangeEndKeyFieldCount = 0;
  int32_t FDistinctFieldCount = 0;
  TORVPageItemID CurrentRecordID;
  bool FirstPosition = false;
  bool LastPosition = false;
  TORVFilterRecordEvent FilterRecord;
  void* Dataset = nullptr;  // borrowed

 private:
  const TORVFieldDef* FieldForValue(int32_t FieldNo, bool DirectAccess, int32_t DirectCode, int32_t VisibleCode,
                                    int32_t& NullFlagNo) const;
  // Use(stream) on the stream of BLOB field FieldNo that the table opens in Mode on RecordBuffer
  // (the cursor's current buffer meanwhile), then the stream closed there (one written to puts
  // its value into the record); the current buffer is given back and the stream closed also when
  // Use fails.
  void UseFieldBlob(int32_t FieldNo, void* RecordBuffer, bool ToInsert, bool ToEdit, TORVBLOBOpenMode Mode,
                    const std::function<void(TORVStream*)>& Use);
};

// A table lock of a cursor's session for a scope: asked for once, given back when the scope
// ends (also when an exception passes, quietly, so as not to hide that exception) or at End(),
// which lets the caller see an unlock that fails. A read of many rows under it takes no lock of
// its own per row; where it is refused (Held() False) each row takes its own, as without it.
class TORVScopedTableLock {
 public:
  TORVScopedTableLock(TORVCursor& Cursor, TORVLockType LockType, int32_t TryCount, int32_t Delay,
                      bool AllowXIRWAfterSIRW)
      : cursor_(Cursor), type_(LockType), held_(Cursor.LockTable(LockType, TryCount, Delay, AllowXIRWAfterSIRW)) {}
  ~TORVScopedTableLock() {
    try {
      End();
    } catch (...) {
      // The lock goes with the cursor's table when it closes.
    }
  }
  TORVScopedTableLock(const TORVScopedTableLock&) = delete;
  TORVScopedTableLock& operator=(const TORVScopedTableLock&) = delete;
  bool Held() const { return held_; }
  void End() {
    if (!held_) return;
    held_ = false;
    cursor_.UnlockTable(type_, true);
  }

 private:
  TORVCursor& cursor_;
  TORVLockType type_;
  bool held_;
};

// The session of a cursor; the system session when there is none.
inline int32_t SessionOf(const TORVCursor* Cursor) { return Cursor ? Cursor->GetSessionID() : SYSTEM_SESSION_ID; }

// ---- Filter expressions -------------------------------------------------------------------

// The expression engine sits above the storage core; it registers how filter texts become
// expressions.
class IORVExpressionFactory {
 public:
  virtual ~IORVExpressionFactory() = default;
  // Parses one Boolean expression bound to Cursor; a blank text raises 30119.
  virtual std::unique_ptr<IORVExpression> ParseForFilter(TORVCursor& Cursor, const std::string& Filter,
                                                         bool CaseInsensitive, bool PartialKey) = 0;
  // The equalities of a Locate (one value per ";"-separated name), two-valued, bound to
  // Cursor. A factory without Locate raises std::logic_error.
  virtual std::unique_ptr<IORVExpression> ParseForLocate(TORVCursor& Cursor, const std::string& FieldNames,
                                                         const std::vector<TORVVarValue>& KeyValues,
                                                         bool CaseInsensitive, bool PartialKey);
  // FieldName Operator Value (doEQ to doLE), two-valued, bound to Cursor: the cursor's
  // any-record question. A factory without it raises std::logic_error.
  virtual std::unique_ptr<IORVExpression> ParseForIsAnyRecordMatchCondition(TORVCursor& Cursor,
                                                                            const std::string& FieldName,
                                                                            TORVDataOperator Operator,
                                                                            const TORVVariant& Value);
};

// Borrowed; nil unregisters. Returns the previous factory.
IORVExpressionFactory* SetExpressionFactory(IORVExpressionFactory* Factory);
// The registered factory; none registered raises std::logic_error (the expression engine is
// not linked in).
IORVExpressionFactory& GetExpressionFactory();

}  // namespace orv
