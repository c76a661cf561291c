#pragma once
// A table as the storage engine sees it: one object per table and database data, shared by
// every cursor of the process that has the table open. It owns the field, index, constraint
// and record managers and does everything that does not depend on where records are kept;
// the storage kinds (memory, temporary, disk) derive from it and from the record manager.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dbengine/storage/orv_base_cursor.h"
#include "dbengine/storage/orv_base_defs.h"
#include "dbengine/storage/orv_btree_key.h"
#include "dbengine/storage/orv_btree_key_path.h"
#include "dbengine/storage/orv_compression.h"
#include "dbengine/storage/orv_design_mode.h"
#include "dbengine/storage/orv_page.h"
#include "dbengine/storage/orv_types.h"
#include "dbengine/storage/orv_values_out_of_calendar.h"

namespace orv {

class TORVDatabaseData;
class TORVBaseFieldManager;
class TORVBaseIndexManager;
class TORVBaseConstraintManager;
class TORVRecordBitmap;
class TORVIndex;

// IsDesignMode() lifts the "no fields" check of GetRecordBufferSize.

// The records of one table, kept the storage kind's way.
class TORVBaseRecordManager {
 public:
  TORVBaseRecordManager() = default;
  virtual ~TORVBaseRecordManager() = default;
  TORVBaseRecordManager(const TORVBaseRecordManager&) = delete;
  TORVBaseRecordManager& operator=(const TORVBaseRecordManager&) = delete;

  virtual void Empty(int32_t SessionID) = 0;
  // Stores a new memory record and returns its id.
  virtual bool AddRecord(int32_t SessionID, const void* RecordBuffer, TORVPageItemID& RecordID) = 0;
  // Overwrites the record in place.
  virtual bool UpdateRecord(int32_t SessionID, const void* RecordBuffer, const TORVPageItemID& RecordID) = 0;
  virtual bool DeleteRecord(int32_t SessionID, TORVPageItemID& RecordID) = 0;
  // Physical order: grmCurrent reads RecordID; grmNext/grmPrior the record after/before it
  // (the first/last with FirstPosition/LastPosition). Copies it into RecordBuffer, writes the
  // id reached, clears the position flags and sets grrOK, grrBOF, grrEOF or grrError.
  virtual void GetRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo) = 0;
  // Negative, 0, positive in physical order.
  virtual int32_t CompareRecordID(const TORVPageItemID& RecordID1, const TORVPageItemID& RecordID2) = 0;
  // About how many records lie before RecordID in physical order.
  virtual int64_t GetApproximateRecNo(int32_t SessionID, const TORVPageItemID& RecordID) = 0;

  int64_t FRecordCount = 0;
  // Moved by every add, update and delete; record bitmaps and temporary indexes compare it
  // with the value they were built at.
  int32_t FTableState = 0;
  int32_t FRecordBufferSize = 0;
  // The fields whose values out of the calendar a read sets NULL (GetRecordBuffer, but for a read
  // AsStored): those of a storage kind whose records may have been written before the engine
  // refused such values (the disk kind); none (nullptr) for the others, whose managers keep
  // their size (a temporary table has one).
  virtual const TORVOutOfCalendarFields* OutOfCalendarFields() const { return nullptr; }
};

// What a storage kind adds to the shared order of a record change.
struct TORVRecordOperationSteps {
  // Runs just before the record store changes (after the old index entries left, for an
  // update; before the record leaves its indexes, for a delete): the disk kind writes the
  // record's changed BLOBs or deletes its stored ones here.
  std::function<void(TORVCursor&)> BeforeStore;
  // Runs after the store took the change: the disk kind saves its counters here.
  std::function<void(TORVCursor&)> AfterStore;
  // Whether the session's changes are applied at the end (the memory kinds: outside a
  // transaction; the disk kind: outside a batch update).
  bool CallApplyChanges = true;
};

class TORVTableData : public IORVKeyTable {
 public:
  // Empty cursor list, no managers.
  explicit TORVTableData(TORVDatabaseData* aDatabaseData);
  // Frees the managers. Taking the object out of its database data's list is the database
  // data's DeleteTableData, which is also what frees it.
  ~TORVTableData() override;
  TORVTableData(const TORVTableData&) = delete;
  TORVTableData& operator=(const TORVTableData&) = delete;

  // ---- Virtual operations, in slot order ----
  virtual void CreateRecordManager() = 0;
  // New object ids for the definitions, copied into the field manager; offsets and the
  // autoincrement counters are reset. The kinds first put a new field manager in place.
  virtual void CreateFieldManager(TORVFieldDefs& FieldDefs);
  virtual void CreateIndexManager(TORVIndexDefs& IndexDefs);
  // New object ids and the table's name for the definitions, then a new constraint manager
  // with a linked, named copy. A foreign key or an unknown type: 30058, before anything is
  // copied or replaced.
  virtual void CreateConstraintManager(TORVConstraintDefs& ConstraintDefs);
  virtual void InitCursor(TORVCursor* Cursor);
  virtual void ApplyChanges(int32_t SessionID, bool InTransaction);
  virtual void CancelChanges(int32_t SessionID, bool InTransaction);
  // A batch update of Cursor outside a transaction begins, ends with its changes kept, or is
  // cancelled: what Cursor changed since it began is taken back. The disk kind holds a batch's
  // changes in the session's pages until they are applied or cancelled (ApplyChanges,
  // CancelChanges); a kind that applies every change at once keeps what it needs to take the
  // batch's changes back instead.
  virtual void BeginBatchUpdate(TORVCursor* /*Cursor*/) {}
  virtual void EndBatchUpdate(TORVCursor* /*Cursor*/) {}
  virtual void CancelBatchUpdate(TORVCursor* /*Cursor*/) {}
  virtual void CreateTable(TORVCursor* Cursor, TORVFieldDefs& FieldDefs, TORVIndexDefs& IndexDefs,
                           TORVConstraintDefs& ConstraintDefs) = 0;
  // The check the kinds run first: any cursor still open raises 20017 unless DesignMode.
  virtual void DeleteTable(TORVCursor* Cursor, bool DesignMode);
  virtual void EmptyTable(TORVCursor* Cursor);
  // Any cursor open: 10150.
  virtual void RenameTable(const std::string& NewTableName, TORVCursor* Cursor);
  // The table Replacement takes this table's name, and this one the name Retired, in one step
  // that no other connection sees half of. Holder is the one cursor open on this table, and
  // exclusive: it keeps every other connection out until it closes, which the caller does next.
  // Another cursor open here: 20017; Replacement missing: 20134, open: 10150.
  virtual void ReplaceByTable(TORVCursor* Holder, const std::string& Replacement, const std::string& Retired);
  virtual void OpenTable(TORVCursor* Cursor);
  virtual void CloseTable(TORVCursor* Cursor);
  // Whether a cursor of another session than Session holds the table exclusively, so that
  // records may not be changed through Session's cursors now. Tables of a file keep other
  // sessions out by their table locks instead: False.
  virtual bool HeldByAnotherSession(const TORVBaseSession* /*Session*/) const { return false; }
  // Whether a restructure holds the table through a cursor other than Cursor (see
  // TORVCursor::FRestructuring): Cursor may then change neither its rows nor its structure.
  bool RestructuredBeside(const TORVCursor* Cursor) const;
  // Refuses a change of the table's structure (or of all its rows) while a restructure holds it
  // through another cursor than Cursor: 30653.
  void CheckNotRestructuredBeside(const TORVCursor* Cursor) const;
  // Missing: 30343; NewFieldName taken: 30344. Index columns follow the new name.
  virtual void RenameField(const std::string& FieldName, const std::string& NewFieldName);
  // Both end by handing the calling cursor its copies of the table's index and constraint
  // definitions as the change leaves them (a list the cursor has not made stays unmade): that is
  // a step of the change, before the kinds apply it, so that a failure there is undone with the
  // rest. DeleteIndex hands them over before it changes anything.
  virtual void AddIndex(TORVIndexDef& IndexDef, TORVCursor* Cursor);
  virtual void DeleteIndex(int32_t IndexID, TORVCursor* Cursor);
  // The bits a record bitmap needs: every record id maps below it.
  virtual int64_t GetBitmapRecordCount(int32_t SessionID) = 0;
  virtual int64_t GetBitmapRecNoByRecordID(const TORVPageItemID& RecordID) = 0;
  virtual TORVPageItemID GetRecordIDByBitmapRecNo(int64_t RecordNo) = 0;
  virtual void ClearBlobsCacheInRecordBuffer(void* /*Buffer*/) {}
  // Fetches for a cursor, stepping over repeated DISTINCT keys.
  virtual TORVGetRecordResult GetRecordBuffer(TORVCursor* Cursor, TORVGetRecordMode GetRecordMode);
  // The first record in the cursor's order that matches and is visible; nil: 10272.
  virtual bool Locate(TORVCursor* Cursor, IORVExpression* SearchExpression);
  // Searches the cursor's index for the key in its key buffer.
  virtual bool FindKey(TORVCursor* Cursor, TORVSearchCondition SearchCondition);
  virtual void WriteBLOBFieldToRecordBuffer(TORVCursor* Cursor, int32_t FieldNo, TORVStream* BLOBStream) = 0;
  virtual void ClearBLOBFieldInRecordBuffer(void* /*RecordBuffer*/, int32_t /*FieldNo*/) {}
  // Every BLOB field, in field order (a BLOB field with block size 0: 10421).
  virtual void ClearBLOBFieldsInRecordBuffer(void* RecordBuffer);
  virtual TORVStream* InternalCreateBlobStream(TORVCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                               TORVBLOBOpenMode OpenMode) = 0;
  virtual void GetDirectBlobData(TORVCursor* Cursor, int32_t FieldNo, void* RecordBuffer,
                                 TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor, void*& pBlobData) = 0;
  virtual void SetDirectBlobData(TORVCursor* Cursor, int32_t FieldNo, void* RecordBuffer,
                                 TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor, void*& pBlobData) = 0;
  virtual void FreeDirectBlobData(TORVCursor* Cursor, int32_t FieldNo, void* RecordBuffer,
                                  TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor, void*& pBlobData) = 0;
  virtual bool InsertRecord(TORVCursor* Cursor) = 0;
  virtual bool DeleteRecord(TORVCursor* Cursor) = 0;
  virtual bool UpdateRecord(TORVCursor* Cursor) = 0;
  // 1-based; a number beyond the visible records stands for the last; an empty view does
  // nothing. The record is not read.
  virtual void SetRecNo(TORVCursor* Cursor, int64_t RecNo);
  // 1-based; -1 before the first, after the last record and on an empty view.
  virtual int64_t GetRecNo(TORVCursor* Cursor);
  virtual void InternalSetRecNo(TORVCursor* Cursor, int64_t RecNo) = 0;
  virtual int64_t InternalGetRecNo(TORVCursor* Cursor) = 0;
  virtual int64_t InternalGetRecordCount(TORVCursor* Cursor) = 0;
  virtual int64_t LastAutoincValue(int32_t /*FieldNo*/, TORVBaseSession* /*Session*/) { return 0; }
  virtual void Rollback(int32_t SessionID);
  // Moves on with every change of the table's records made in this process (a rollback's
  // included) and with every load of changes that another process committed, which a read of a
  // table shared between processes makes first: the same value before and after reading the
  // table through says that nothing changed its records meanwhile. The memory kinds answer
  // their table state, which never goes back; the disk kind's state does (emptying the table,
  // loading another process's counters), so it counts apart.
  virtual uint64_t RecordChanges() const {
    return FRecordManager ? static_cast<uint32_t>(FRecordManager->FTableState) : 0;
  }

  // ---- What record keys read of the table ----
  bool HasFieldDefs() const override;
  bool FindKeyField(std::string_view FieldName, TORVKeyFieldInfo& Info) const override;
  int32_t GetMemoryRecordBufferSize() const override;
  // Reads the record NavigationInfo.RecordID from the record manager (grmCurrent).
  void GetRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo) override;
  bool ReadsHideValuesOutOfCalendar() const override {
    const TORVOutOfCalendarFields* fields = FRecordManager ? FRecordManager->OutOfCalendarFields() : nullptr;
    return fields && !fields->Empty();
  }
  // The record RecordID as stored (TORVNavigationInfo::AsStored) into Stored, where Record, a
  // read of it in the table's memory layout, may hold a value out of the calendar that the read
  // set NULL (TORVOutOfCalendarFields::MayHaveHidden): True, Stored holding it. False, Stored
  // left as it was, where Record holds none that may be one or the record cannot be read.
  bool ReadStoredRecordWhereHidden(int32_t SessionID, const TORVPageItemID& RecordID, const void* Record,
                                   std::vector<uint8_t>& Stored);

  // ---- Other operations ----
  // The database data's lock: one lock for all tables of a database. Every operation of the
  // table runs under it; the storage kind is told when the table's operation begins and ends
  // (LockTaken, LockReleasing).
  void Lock();
  void Unlock();
  void FillDefsByObjectId(TORVMetaObjectDefs& Defs);
  // No fields outside design mode: 10131.
  int32_t GetRecordBufferSize() const;
  void EmptyIndex(int32_t IndexID, int32_t SessionID);
  void EmptyAllIndexes(int32_t SessionID);
  void DeleteAllIndexes(TORVCursor* Cursor);
  // An index over the columns in that order, made as a temporary index of the cursor's session
  // (from the table's records) when there is none; its name.
  virtual std::string FindOrCreateIndex(TORVCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                        const std::vector<std::string>& AscDescList,
                                        const std::vector<std::string>& CaseSensitivityList, bool& IsCreated);
  bool IndexExists(TORVCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                   const std::vector<std::string>& AscDescList, const std::vector<std::string>& CaseSensitivityList);
  // Whether a unique or primary index refuses the new record (never on an empty table).
  bool IsUniqueConstraintFailed(int32_t SessionID, int32_t IndexID, const void* NewRecordBuffer,
                                const void* OldRecordBuffer, bool ToInsert, const TORVPageItemID& CurrentRecordID);

  // Record bitmaps.
  void InitRecordBitmap(TORVRecordBitmap& RecordBitmap, int32_t IndexID);
  void RefreshCursorRecordBitmap(TORVCursor* Cursor);
  void BuildCursorRecordBitmap(TORVCursor* Cursor);
  int64_t GetBitmapRecNoByIndexPosition(int32_t IndexID, const TORVKeyPath& IndexPos);
  void GetIndexPositionByBitmapRecNo(int32_t IndexID, int64_t RecordNo, TORVKeyPath& IndexPos);
  bool GetIndexPositionByRecordID(int32_t SessionID, int32_t IndexID, const TORVPageItemID& RecordID,
                                  TORVKeyPath& IndexPos);
  // The entry through which the cursor's last read or search in Index (the cursor's index)
  // reached its current record, while the cursor's position cache still stands for it (the same
  // index, record and table state) and the entry still leads to the record; nil otherwise.
  const TORVKeyPath* CursorIndexPosition(TORVCursor* Cursor, TORVIndex& Index, int32_t SessionID);
  // Keeps Position (a path from the root of the cursor's index) as where the cursor's record
  // RecordID was reached, for the walk that goes on from it.
  void KeepCursorIndexPosition(TORVCursor* Cursor, const TORVKeyPath& Position, const TORVPageItemID& RecordID);

  // Visibility of the cursor's current record.
  bool IsRecordInRange(TORVCursor* Cursor);
  bool IsRecordVisible(TORVCursor* Cursor);

  // Fetching.
  // GetRecordBuffer's work, for a caller that holds the table lock already.
  TORVGetRecordResult GetRecordBufferLocked(TORVCursor* Cursor, TORVGetRecordMode GetRecordMode);
  TORVGetRecordResult InternalFindOrGetRecordBuffer(TORVCursor* Cursor, TORVGetRecordMode GetRecordMode,
                                                    bool ForceFillWholeBitmap);
  void InternalGetRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo,
                               TORVIndexPositionCache* IndexPositionCache, int32_t TableState);
  // The records the cursor's view shows: its record bitmap's count (built or brought up to date
  // first) where the view is restricted, else the table's.
  virtual int64_t GetRecordCount(TORVCursor* Cursor);
  // The record search: the next record in the cursor's order (from the first or last with
  // Restart, else after or before the cursor's record) that meets the key condition, the
  // search expression and everything that restricts the cursor's view; or, with
  // ForceFillWholeBitmap, every such record marked in the cursor's bitmap (the result is then
  // False). An active, current bitmap answers alone.
  bool FindRecord(TORVCursor* Cursor, IORVExpression* SearchExpression, TORVScanSearchCondition* KeyCondition,
                  bool Restart, bool GoForward, TORVPageItemID* ResultRecordID, TORVRecordBitmap* RecordBitmap,
                  bool ForceFillWholeBitmap);
  void RebuildTemporaryIndexes(int32_t SessionID);

  // ---- The steps of the record search ----
  // The cursor's restrictions as conditions: the key condition (an index is required: 20258),
  // the search, filter and SQL filter expressions, the range bounds and the DISTINCT step.
  void PrepareConditions(TORVCursor* Cursor, TORVScanSearchConditionArray& Conditions,
                         const TORVScanSearchCondition* KeyCondition, IORVExpression* SearchExpression, bool GoForward);
  // Merges the conditions of each index where one can stand for two, drops duplicates and puts
  // the expression conditions last. Conditions no record can meet set NonCompatibleConditions
  // and leave the array as it was.
  void OptimizeSearchConditions(TORVScanSearchConditionArray& Conditions, bool& NonCompatibleConditions);
  // Whether two conditions of one index can be merged without changing what they accept: an
  // equality on fewer key fields than a strict bound cannot.
  bool CanBeCorrectlyMerged(const TORVScanSearchCondition& Condition1, const TORVScanSearchCondition& Condition2) const;
  // Condition1 becomes the one condition that accepts what both accept (HaveBeenMerged), or
  // Incompatible when no key meets both; otherwise both stay.
  void MergeAndCheckSearchConditionsCompatibility(TORVScanSearchCondition& Condition1,
                                                  TORVScanSearchCondition& Condition2, bool& Incompatible,
                                                  bool& HaveBeenMerged);
  bool IsEqualConditions(TORVScanSearchCondition& Condition1, TORVScanSearchCondition& Condition2);
  void RemoveDuplicateConditions(TORVScanSearchConditionArray& Conditions);
  // The plan: the condition whose index range is walked and the one that ends it (-1: none;
  // no scan condition means every record is visited in the cursor's order). An equality on a
  // one-column unique index, or the only index condition when it is on the cursor's index,
  // is taken at once; otherwise the cheapest range that costs less than reading every record.
  void ChooseScanConditions(TORVCursor* Cursor, TORVScanSearchConditionArray& Conditions, bool Restart,
                            bool GoForward, int32_t& ScanConditionNo, int32_t& ScanEndConditionNo);
  bool ChooseScanConditionsByHeuristsics(TORVScanSearchConditionArray& Conditions, int32_t CurrentIndexID,
                                         int32_t& ScanConditionNo, int32_t& ScanEndConditionNo);
  void ChooseScanConditionsWithMinScanCost(TORVCursor* Cursor, TORVScanSearchConditionArray& Conditions,
                                           bool Restart, bool GoForward, int32_t& ScanConditionNo,
                                           int32_t& ScanEndConditionNo);
  // Costs in pages read: walking the range StartNo..EndNo (EndNo -1: the one condition) of
  // an index, and visiting every remaining record in the cursor's order.
  virtual double GetIndexScanCost(TORVCursor* Cursor, TORVScanSearchConditionArray& Conditions, int32_t StartNo,
                                  int32_t EndNo);
  virtual double GetUnconditionalScanCost(TORVCursor* Cursor, bool Restart, bool GoForward);
  // Unique or primary, or over an autoincrement field first.
  bool IsIndexUnique(int32_t IndexID);
  bool IsRecordMatchCondition(TORVScanSearchCondition& Condition, const void* RecordBuffer);
  // Every condition but the two excluded ones, then the cursor's record filter callback.
  bool IsRecordMatchConditions(TORVCursor* Cursor, TORVScanSearchConditionArray& Conditions, int32_t Excluded1,
                               int32_t Excluded2, const void* RecordBuffer, const TORVPageItemID& RecordID);
  bool NeedToCheckOtherConditions(TORVCursor* Cursor, TORVScanSearchConditionArray& Conditions, int32_t Excluded1,
                                  int32_t Excluded2);

  // True when every bit number below GetBitmapRecordCount stands for a stored record, so that
  // an unrestricted full scan may mark every bit at once.
  virtual bool EveryBitmapRecNoHoldsARecord() { return false; }
  // Lets go of what the cursor's unsaved insert or edit holds in the table (BLOB values
  // written into its record buffer but never stored); the cursor calls it when the insert or
  // edit is cancelled.
  virtual void ReleaseUnstoredBLOBs(TORVCursor* /*Cursor*/) {}

  // ---- State ----
  std::recursive_mutex FCSect;  // the object's own; the table lock is the database data's
  bool FIsRepairing = false;
  TORVPageManager* FPageManager = nullptr;  // set (and owned where it is) by the storage kind
  TORVDatabaseData* FDatabaseData;          // borrowed
  std::string FTableName;
  TORVCompression FBLOBCompression;
  bool FActive = false;
  std::unique_ptr<TORVBaseFieldManager> FFieldManager;
  std::unique_ptr<TORVBaseConstraintManager> FConstraintManager;
  std::unique_ptr<TORVBaseIndexManager> FIndexManager;
  std::unique_ptr<TORVBaseRecordManager> FRecordManager;
  std::vector<TORVCursor*> FCursorList;  // borrowed
  bool FDisableTempFiles = false;

 protected:
  // The shared order of a record change, under the table lock; every storage kind runs its
  // insert, update and delete through these. Insert: the store adds the cursor's current
  // record (its id becomes the cursor's), an active bitmap shows or hides it, the indexes
  // take it, the cursor stands on it. Update: the old entries of changed keys leave the
  // indexes, the store overwrites the record, and only when it did the new entries enter;
  // a refused update puts the old entries back. Delete: the neighbour the cursor moves to is
  // found, the BLOB fields of the current record buffer are cleared, the indexes and then
  // the store let go of the record, an active bitmap hides it (and stays current when
  // nothing else changed meanwhile), the cursor stands on the neighbour. Each ends with the
  // session's changes applied when Steps asks for it.
  bool RunInsertRecord(TORVCursor& Cursor, const TORVRecordOperationSteps& Steps);
  bool RunUpdateRecord(TORVCursor& Cursor, const TORVRecordOperationSteps& Steps);
  bool RunDeleteRecord(TORVCursor& Cursor, const TORVRecordOperationSteps& Steps);

  // Called with the lock held, just after each Lock and just before each Unlock (they nest):
  // the disk kind tells its file's page cache which table's operation is running. A failing
  // LockTaken lets the lock go again and passes its error on.
  virtual void LockTaken() {}
  virtual void LockReleasing() noexcept {}

  // The cursor's copies of the table's index and constraint definitions, made anew from the
  // managers' (a list the cursor has not made stays unmade); LeftOutIndexID >= 0: without that
  // index, and with LeaveOutConstraint also without the constraint it carries.
  void GiveIndexDefinitions(TORVCursor& Cursor, int32_t LeftOutIndexID = -1, bool LeaveOutConstraint = false) const;
  // The index and constraint definitions as they stood before a change of the table's indexes,
  // for a kind that can take back the change's pages to put them back with.
  struct KeptIndexDefinitions {
    TORVIndexDefs Indexes;
    TORVConstraintDefs Constraints;
  };
  void KeepIndexDefinitions(KeptIndexDefinitions& Kept) const;
  // The managers hold the kept definitions again; the index objects opened over a definition
  // that is gone or no longer as kept close (they open again from the definitions on their next
  // use); Cursor, when given, takes its copies anew.
  void PutBackIndexDefinitions(const KeptIndexDefinitions& Kept, TORVCursor* Cursor);

 private:
  void ApplySessionChanges(TORVCursor& Cursor, const TORVRecordOperationSteps& Steps);
  void ShowOrHideInBitmap(TORVCursor& Cursor);

  // One run of the chosen scan.
  struct ScanRequest {
    TORVCursor* Cursor;
    TORVScanSearchConditionArray* Conditions;
    int32_t ScanConditionNo;
    int32_t ScanEndConditionNo;
    bool Restart;
    bool GoForward;
    TORVPageItemID* ResultRecordID;
    TORVRecordBitmap* RecordBitmap;
    bool ForceFillWholeBitmap;
  };
  bool FindRecordByScan(const ScanRequest& Request);
  bool FindRecordByScanWithoutCondition(const ScanRequest& Request, void* RecordBuffer);
  bool FindRecordByScanWithConditionAndConditionIndex(const ScanRequest& Request, void* RecordBuffer);
  bool FindRecordByScanWithConditionAndWihtoutCurrentIndex(const ScanRequest& Request, void* RecordBuffer);
  bool FindRecordByScanWithConditionAndNonConditionIndex(const ScanRequest& Request, void* RecordBuffer);
  bool FindRecordByBitmapScan(TORVCursor* Cursor, bool Restart, bool GoForward, TORVPageItemID& ResultRecordID,
                              TORVRecordBitmap& RecordBitmap);
  // Reads RecordID (physical access) into Buffer; False when it is not there. SetNull, where
  // given: whether the read set NULL a value out of the calendar there
  // (TORVNavigationInfo::SetNullOutOfCalendar).
  bool ReadRecord(int32_t SessionID, const TORVPageItemID& RecordID, void* Buffer, bool* SetNull = nullptr);
  // Reads RecordID, which the entry at the position of Index's search SearchInfo leads to, into
  // Buffer and checks it against the entry (TORVIndex::CheckRecordOfEntry) and, where the walk
  // read a record before (Last valid), against that record: it must stand after it in the walk's
  // direction (TORVIndex::CheckStepOrder). Last then holds its place. False when it cannot be
  // read.
  bool ReadRecordOfEntry(int32_t SessionID, TORVIndex& Index, const void* SearchInfo, const TORVPageItemID& RecordID,
                         void* Buffer, bool Forward, TORVIndexRecordPlace& Last);
  // How a result's entry was reached besides by a search for its key: by a step in index order
  // from the record at StepFrom (the cursor's record), or by its place (ByPosition: a row number
  // or a bit of a bitmap).
  struct EntryReach {
    const TORVIndexRecordPlace* StepFrom = nullptr;
    bool Forward = true;
    bool ByPosition = false;
  };
  // A search's result found through Entry of Index and not read by the search:
  // the cursor reads it next (a lookup, Locate, FindKey, a ranged or filtered step, a step
  // through a bitmap of the index), and that read is checked against the entry
  // (CheckReadAgainstEntry) instead of reading it twice: the record must carry the entry's key
  // and stand after the record a step came from (TORVIndex::CheckStepOrder), and an entry reached
  // by its place must stand in order beside its neighbours (TORVIndex::CheckEntryStandsInOrder).
  // An empty EntryKey: the check reads the key from the entry.
  void KeepEntryOfResult(TORVCursor* Cursor, const TORVIndex& Index, const TORVKeyPathItem& Entry,
                         const TORVKeyCopy& EntryKey, const TORVPageItemID& RecordID, const EntryReach& Reach);
  void KeepEntryOfResult(TORVCursor* Cursor, const TORVIndex& Index, const TORVKeyPathItem& Entry,
                         const TORVKeyCopy& EntryKey, const TORVPageItemID& RecordID) {
    KeepEntryOfResult(Cursor, Index, Entry, EntryKey, RecordID, EntryReach{});
  }
  void CheckReadAgainstEntry(TORVCursor* Cursor, int32_t SessionID, const TORVNavigationInfo& NavigationInfo) {
    if (FEntryOfResult.Cursor == Cursor) CheckReadAgainstKeptEntry(SessionID, NavigationInfo);
  }
  void CheckReadAgainstKeptEntry(int32_t SessionID, const TORVNavigationInfo& NavigationInfo);
  struct EntryOfResult {
    const TORVCursor* Cursor = nullptr;  // nil: nothing kept
    TORVPageItemID RecordID;
    int32_t IndexID = -1;
    int32_t TableState = 0;  // the entry stands for the record while the table stays so
    TORVKeyPathItem Entry;  // its leaf page and place there
    TORVKeyCopy Key;  // the entry's key as the search read it
    TORVIndexRecordPlace StepFrom;  // Valid: the result is a step from this record
    bool Forward = true;
    bool ByPosition = false;
  };
  EntryOfResult FEntryOfResult;
  // Set by a search that went on from the cursor's record and could not read it.
  bool FCurrentRecordGone = false;
  // FindRecord under the table's guard, once.
  bool FindRecordLocked(TORVCursor* Cursor, IORVExpression* SearchExpression, TORVScanSearchCondition* KeyCondition,
                        bool Restart, bool GoForward, TORVPageItemID* ResultRecordID, TORVRecordBitmap* RecordBitmap,
                        bool ForceFillWholeBitmap);
  // A bitmap about to be filled: empty, stamped, numbered the cursor's way.
  void ResetBitmapForSearch(TORVRecordBitmap& RecordBitmap, int32_t IndexID, int32_t SessionID);

  // What the last planned search of a cursor found out: its expressions give no index
  // condition and nothing else restricts it, so the searches that go on with the same walk
  // (no Restart) scan with the expressions alone instead of planning again for every record
  // found. Only a shortcut: a memo that no longer fits at worst forgoes an index, never a
  // record, since every expression is still tested in full on every record.
  struct ExpressionScanMemo {
    const TORVCursor* Cursor = nullptr;
    const IORVExpression* Expressions[3] = {};
    int32_t IndexID = -1;
    int32_t IndexCount = -1;
  };
  ExpressionScanMemo FExpressionScanMemo;
  // The plan of the last new search (Restart) of a cursor that started at one equality on a
  // unique one-column index, made from a comparison of its expressions, with nothing but the
  // expressions besides. A new search with the same expressions (a kept statement run with
  // new parameter values) has the comparison write its present value into the kept key
  // instead of planning again; where the comparison or the index no longer serves, the memo
  // goes and the search is planned anew.
  struct KeyLookupMemo {
    const TORVCursor* Cursor = nullptr;
    const IORVExpression* Expressions[3] = {};
    int32_t IndexID = -1;
    int32_t IndexCount = -1;
    int32_t ScanNo = -1;
    std::unique_ptr<TORVScanSearchConditionArray> Conditions;
  };
  KeyLookupMemo FKeyLookupMemo;
  // Whether Conditions (planned for a new search of Cursor) may be kept as its key lookup.
  bool IsKeyLookupPlan(TORVCursor* Cursor, TORVScanSearchConditionArray& Conditions, int32_t ScanNo,
                       int32_t ScanEndNo, IORVExpression* const (&Expressions)[3]);
};

}  // namespace orv
