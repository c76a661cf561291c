#pragma once
// The memory engine: tables kept wholly in the process's memory. The process-wide database
// "MEMORY" holds them; each table keeps its records in one growing array of fixed-size slots
// with a map of deleted slots, its index pages in a page store of its own, and its BLOB values
// in separate blocks. Nothing is written to a file; the data go with the process.
//
// Every change is applied at once. While a session is within a transaction on MEMORY, a memory
// table keeps, at its first change, an image of its records, BLOB values and autoincrement
// counters; a rollback puts the image back and builds the table's indexes again from the
// records, a commit drops it. All sessions work on the memory tables as one session (0), so one
// transaction at a time runs there, and every change made meanwhile belongs to it. Outside a
// transaction, a cursor's batch update (a statement that changes many rows) logs each change it
// makes with what the change overwrote, so that a cancelled batch takes its changes back.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "dbengine/storage/orv_base_engine_database.h"
#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_memory.h"
#include "dbengine/storage/orv_page.h"
#include "dbengine/storage/orv_record_slots.h"
#include "dbengine/storage/orv_types.h"

namespace orv {

// ---- Records ----------------------------------------------------------------------------------

// Record ids: PageNo = the slot, PageItemNo = 0. The slots are record slots in blocks that never
// move (TORVRecordSlots), so that the first read after a fill finds the pages where the fill
// wrote them, and large blocks are mappings of their own, which go back to the system with the
// table (beyond what the memory manager's mapping reserve keeps for the next tables); bit s of
// the deletion map is set when slot s holds no record. A slot is read only after a record was
// written to it, so that a block from the reserve never shows another table's bytes. Slots are
// handed out after the last record, so slots freed at the end are used again and those freed in
// the middle are not.
class TORVMemoryRecordManager : public TORVBaseRecordManager {
 public:
  // RecordBufferSize 0 outside design mode: 10011.
  TORVMemoryRecordManager(int32_t RecordBufferSize, int32_t AllocRecordsBy, TORVMemoryManager& Memory = MemoryManager());
  ~TORVMemoryRecordManager() override;

  void Empty(int32_t SessionID) override;
  bool AddRecord(int32_t SessionID, const void* RecordBuffer, TORVPageItemID& RecordID) override;
  // A slot outside first..last or one that holds no record: False.
  bool UpdateRecord(int32_t SessionID, const void* RecordBuffer, const TORVPageItemID& RecordID) override;
  // Deleting the last record moves RecordID to the new last slot.
  bool DeleteRecord(int32_t SessionID, TORVPageItemID& RecordID) override;
  void GetRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo) override;
  int32_t CompareRecordID(const TORVPageItemID& RecordID1, const TORVPageItemID& RecordID2) override;
  // 1 for the first slot up to the record count for the last, spread evenly between; -1 for
  // a slot outside first..last.
  int64_t GetApproximateRecNo(int32_t SessionID, const TORVPageItemID& RecordID) override;

  // The 1-based position of the record in slot Slot among the records (of the nearest one
  // before it when the slot is empty); -1 beyond the allocated slots.
  int64_t GetTablePositionByRecordID(int32_t Slot) const;
  // The slot of the record of 0-based rank Rank; -1 outside 0 .. count - 1.
  int32_t FindRecord(int64_t Rank) const;

  // The store as it is, and back to it. Restoring moves the table state on, so that bitmaps,
  // index positions and temporary indexes built meanwhile count as stale.
  struct TImage {
    std::vector<uint8_t> Records;  // the slots from 0 to the last record
    std::vector<uint8_t> DeleteFlags;
    int32_t AllocatedRecordCount = 0;
    int32_t FirstRecordID = 0;
    int32_t LastRecordID = 0;
    int64_t RecordCount = 0;
    bool NoRecordsDeleted = true;
  };
  TImage TakeImage() const;
  void RestoreImage(const TImage& Image);

  // Brings the record deleted from Slot back into it (a change taken back, newest first, so
  // that the slot is free and lies below the allocated slots); False when the slot holds a
  // record or was never allocated.
  bool RestoreRecord(int32_t Slot, const void* RecordBuffer);
  // After changes taken back: NoRecordsDeleted() answers True again when every slot from 0 to
  // the last holds a record, as before any record was deleted.
  void RecheckNoRecordsDeleted();

  bool IsDeleted(int32_t Slot) const;
  // The stored bytes of a slot that holds a record; nil otherwise.
  const uint8_t* SlotData(int32_t Slot) const;
  int32_t FirstRecordID() const { return FFirstRecordID; }
  int32_t LastRecordID() const { return FLastRecordID; }
  int32_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
  bool NoRecordsDeleted() const { return FNoRecordsDeleted; }

 private:
  bool Grow();

  TORVMemoryManager& FMemory;
  TORVRecordSlots FRecordBuffer;
  uint8_t* FDeleteFlagBuffer = nullptr;
  int32_t FAllocatedRecordCount = 0;
  int64_t FCapacity = 0;  // slots the deletion map covers, at least FAllocatedRecordCount
  int32_t FAllocRecordsBy;
  int32_t FFirstRecordID = 0;
  int32_t FLastRecordID = 0;
  const uint8_t* FBitsTable;  // clear bits per byte value: the records a byte of the map stands for
  bool FNoRecordsDeleted = true;
};

// ---- Pages ---------------------------------------------------------------------------------

// Pages of 4096 bytes without header, kept until the store goes. A page works directly on the
// stored buffer; a removed page's buffer waits for the next page added.
class TORVMemoryPageManager : public TORVPageManager {
 public:
  explicit TORVMemoryPageManager(TORVMemoryManager& Memory = MemoryManager());
  ~TORVMemoryPageManager() override;

  // Stream form, little-endian: AllocatedPageCount, LastAllocatedPageNo, AllocateBy (Int32
  // each), PageSize, PageHeaderSize (UInt16), PageCount (Int32), the page map, then every
  // allocated page buffer in page order. A short write raises 10362..10368, a short or
  // inconsistent read 10369..10375 (the store is left empty).
  void SaveToStream(platform::TStream& Stream) override;
  void LoadFromStream(platform::TStream& Stream) override;
  // The lowest free number, else the next one never used.
  void InternalAddPage(TORVPage& Page) override;
  void InternalRemovePage(int32_t PageNo) override;
  // A page not in use: 10392 / 10393.
  bool InternalReadPage(TORVPage& Page) override;
  void InternalWritePage(TORVPage& Page) override;

  bool IsPageAllocated(int32_t PageNo) const;
  int32_t AllocatedPageCount() const { return FAllocatedPageCount; }
  int32_t LastAllocatedPageNo() const { return FLastAllocatedPageNo; }
  const TORVBitsArray& AllocatedPageMap() const { return FAllocatedPageMap; }
  // The stored buffer of a page number below the buffers made so far; nil otherwise.
  const uint8_t* PageBuffer(int32_t PageNo) const;

 private:
  void FreeBuffers();
  void GrowBuffers(int32_t Count);

  TORVBitsArray FAllocatedPageMap;
  int32_t FAllocatedPageCount = 0;
  int32_t FAllocateBy = 50;
  int32_t FLastAllocatedPageNo = -1;
  std::vector<uint8_t*> FDataPtrs;
};

// ---- Tables --------------------------------------------------------------------------------

// What the two kinds that keep their tables in this process (memory and temporary) share: base
// field and index managers, the indexes in a page manager of the table's own, changes applied
// at once (nothing waits for a commit: a memory table keeps an image for a rollback instead),
// and a table object that frees itself when its table is deleted.
//
// Sessions of the process take no table locks on these tables; a cursor that opens one
// exclusively holds it against the other sessions instead: while it is open, their opens of the
// table are refused at once (20208 for an exclusive open, else 20209) and their cursors opened
// before cannot change its records (HeldByAnotherSession). A restructure, which copies the rows
// into a new table while it holds the old one, so loses no change another session makes
// meanwhile. Cursors of the holder's session go on as before.
class TORVInProcessTableData : public TORVTableData {
 public:
  using TORVTableData::TORVTableData;

  void CreateFieldManager(TORVFieldDefs& FieldDefs) override;
  void CreateIndexManager(TORVIndexDefs& IndexDefs) override;
  // Applied at once, also inside a transaction.
  void ApplyChanges(int32_t SessionID, bool InTransaction) override;
  // Frees this object (unless DesignMode and cursors remain): nothing may use it afterwards.
  void DeleteTable(TORVCursor* Cursor, bool DesignMode) override;
  void OpenTable(TORVCursor* Cursor) override;
  void CloseTable(TORVCursor* Cursor) override;
  bool HeldByAnotherSession(const TORVBaseSession* Session) const override;
  // Whatever the build did is applied, the pages of a refused build given back included; an
  // index a later step of the change refused goes again.
  void AddIndex(TORVIndexDef& IndexDef, TORVCursor* Cursor) override;
  void DeleteIndex(int32_t IndexID, TORVCursor* Cursor) override;

 protected:
  // The four managers from the definitions, in this order, and the cursor set up for them.
  void CreateManagers(TORVCursor* Cursor, TORVFieldDefs& FieldDefs, TORVIndexDefs& IndexDefs,
                      TORVConstraintDefs& ConstraintDefs);
  // Builds the indexes of the definitions and applies what the build did, also when it fails.
  void BuildIndexes(TORVCursor* Cursor);
  // For the destructors: the indexes go, then everything is let go of the page manager they
  // lived in, which the kind frees next.
  void ReleaseIndexes() noexcept;

 private:
  // The open cursors that hold the table exclusively, all of one session.
  std::vector<const TORVCursor*> FHolders;
};

// A BLOB field of a memory record holds the 64-bit id of a block of this table (0 and the null
// flag set when there is none). Block layout: NumBlocks Int32, UncompressedSize Int64, then the
// compressed BLOB's blocks. A block stays while a stored record refers to it; one written into
// a record buffer but not yet stored belongs to the cursor that wrote it until the record is
// stored, or is freed when the cursor cancels, writes the field again, closes the table or
// stores something else. A record buffer can therefore never point at freed memory: an id
// that is gone raises instead.
class TORVMemoryTableData : public TORVInProcessTableData {
 public:
  TORVMemoryTableData(TORVDatabaseData* aDatabaseData, int32_t AllocRecordsBy,
                      TORVMemoryManager& Memory = MemoryManager());
  ~TORVMemoryTableData() override;

  void CreateRecordManager() override;
  // A field manager that keeps the transaction's image before it hands out an autoincrement
  // value, so that a rollback gives the values back.
  void CreateFieldManager(TORVFieldDefs& FieldDefs) override;
  // A foreign key or an unknown constraint type: 30040.
  void CreateConstraintManager(TORVConstraintDefs& ConstraintDefs) override;
  // No fields: 10025.
  void CreateTable(TORVCursor* Cursor, TORVFieldDefs& FieldDefs, TORVIndexDefs& IndexDefs,
                   TORVConstraintDefs& ConstraintDefs) override;
  void EmptyTable(TORVCursor* Cursor) override;
  // The last cursor to close takes the table's temporary indexes along.
  void CloseTable(TORVCursor* Cursor) override;
  // The last slot + 1: every record id maps below it, deleted slots in the middle included.
  int64_t GetBitmapRecordCount(int32_t SessionID) override;
  int64_t GetBitmapRecNoByRecordID(const TORVPageItemID& RecordID) override { return RecordID.PageNo; }
  TORVPageItemID GetRecordIDByBitmapRecNo(int64_t RecordNo) override {
    return {static_cast<int32_t>(RecordNo), 0};
  }
  bool EveryBitmapRecNoHoldsARecord() override;
  void WriteBLOBFieldToRecordBuffer(TORVCursor* Cursor, int32_t FieldNo, TORVStream* BLOBStream) override;
  // Lets go of the buffer's block: freed when no stored record refers to it.
  void ClearBLOBFieldInRecordBuffer(void* RecordBuffer, int32_t FieldNo) override;
  // A TORVLocalBLOBStream; block size 0: 10420; a block that is gone: 10112.
  TORVStream* InternalCreateBlobStream(TORVCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                       TORVBLOBOpenMode OpenMode) override;
  void GetDirectBlobData(TORVCursor* Cursor, int32_t FieldNo, void* RecordBuffer,
                         TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor, void*& pBlobData) override;
  void SetDirectBlobData(TORVCursor* Cursor, int32_t FieldNo, void* RecordBuffer,
                         TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor, void*& pBlobData) override;
  void FreeDirectBlobData(TORVCursor* Cursor, int32_t FieldNo, void* RecordBuffer,
                          TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor, void*& pBlobData) override;
  bool InsertRecord(TORVCursor* Cursor) override;
  bool DeleteRecord(TORVCursor* Cursor) override;
  bool UpdateRecord(TORVCursor* Cursor) override;
  void InternalSetRecNo(TORVCursor* Cursor, int64_t RecNo) override;
  int64_t InternalGetRecNo(TORVCursor* Cursor) override;
  int64_t InternalGetRecordCount(TORVCursor* Cursor) override;
  int64_t LastAutoincValue(int32_t FieldNo, TORVBaseSession* Session) override;
  void ReleaseUnstoredBLOBs(TORVCursor* Cursor) override;
  // A batch update of Cursor outside a transaction: every change Cursor makes to the table until
  // the batch ends is logged with what it overwrote, so that a cancelled batch takes the changes
  // back, newest first (records, their entries in every index, BLOB values, autoincrement
  // counters): a statement that fails part-way changes nothing. A batch ended keeps the changes.
  // While one cursor's batch is open, another cursor's batch logs nothing; within a transaction
  // (of any session) no batch logs anything: the transaction keeps its changes until it ends.
  void BeginBatchUpdate(TORVCursor* Cursor) override;
  void EndBatchUpdate(TORVCursor* Cursor) override;
  void CancelBatchUpdate(TORVCursor* Cursor) override;
  // Puts back the table as it was before the transaction's first change to it (records, BLOB
  // values, autoincrement counters), builds its indexes again from the records, and then does
  // what every table does (temporary indexes rebuilt).
  void Rollback(int32_t SessionID) override;
  // The transaction's changes stay: the image goes.
  void CommitTransaction();
  bool HoldsTransactionImage() const { return FTransactionImage != nullptr; }

  TORVMemoryRecordManager& Records() const;
  TORVMemoryPageManager& Pages() const { return *FMemoryPageManager; }
  // The block of a BLOB field of a record buffer (its bytes as laid out above); none: empty.
  std::vector<uint8_t> BLOBBlockBytes(const void* RecordBuffer, int32_t FieldNo);
  int64_t BLOBBlockCount() const { return static_cast<int64_t>(FBLOBBlocks.size()); }

 private:
  struct BLOBBlock {
    uint8_t* Data = nullptr;
    int64_t Size = 0;
    int32_t StoredRefs = 0;        // stored records that refer to it
    TORVCursor* Owner = nullptr;  // the cursor that wrote it, while no stored record does
  };

  uint64_t BLOBIdOf(const void* RecordBuffer, int32_t FieldNo) const;
  void SetBLOBId(void* RecordBuffer, int32_t FieldNo, uint64_t Id) const;
  std::vector<uint64_t> BLOBIdsOf(const void* RecordBuffer) const;
  BLOBBlock& FindBLOBBlock(uint64_t Id, int32_t Code);
  uint64_t AddBLOBBlock(uint8_t* Data, int64_t Size, TORVCursor* Owner);
  void FreeBLOBBlock(uint64_t Id);
  // The buffer no longer refers to the block: an unstored one goes.
  void ReleaseBLOBReference(uint64_t Id);
  void FreeStoredBLOBBlocks();
  void FreeAllBLOBBlocks();
  // Raises 10112 for an id of the record that refers to no block.
  void CheckBLOBIds(const void* RecordBuffer);
  void AddStoredReferences(const std::vector<uint64_t>& Ids);
  // The blocks of a record just stored.
  void AddStoredReferencesOf(const void* RecordBuffer);
  void DropStoredReferences(const std::vector<uint64_t>& Ids);
  // Blocks of the cursor no stored record refers to, except those Keep refers to, go.
  void ReleaseUnstoredBLOBsExcept(TORVCursor* Cursor, const void* Keep);
  std::vector<uint64_t> StoredBLOBIds(const TORVPageItemID& RecordID) const;
  friend class TORVMemoryFieldManager;
  // Every session works on the memory tables as one (session 0): while one of them is within a
  // transaction, every change to a memory table belongs to that transaction.
  bool WithinTransaction() const;
  // Before a change: within a transaction the table as it is is kept, once.
  void KeepImageBeforeChange();
  // Every index emptied and filled again from the stored records (object ids kept).
  void RebuildIndexesFromRecords();

  struct TBatchLog;
  struct TBatchLogDeleter {
    void operator()(TBatchLog* Log) const;
  };
  // The open batch's log while Cursor is the one whose changes it logs; nil otherwise.
  TBatchLog* BatchLogOf(const TORVCursor* Cursor) const {
    return FBatchOwner == Cursor ? FBatchLog.get() : nullptr;
  }
  // The batch's changes taken back, newest first; the log is left empty.
  void TakeBackBatch(TBatchLog& Log, int32_t SessionID);
  // The batch's changes kept: the BLOB values its updates and deletes replaced go.
  void KeepBatch(TBatchLog& Log);

  struct TTransactionImage;
  struct TTransactionImageDeleter {
    void operator()(TTransactionImage* Image) const;
  };

  TORVMemoryManager& FMemory;
  int32_t FAllocRecordsBy;
  std::unique_ptr<TORVMemoryPageManager> FMemoryPageManager;
  std::unordered_map<uint64_t, BLOBBlock> FBLOBBlocks;
  uint64_t FLastBLOBID = 0;
  std::unique_ptr<TTransactionImage, TTransactionImageDeleter> FTransactionImage;
  std::unique_ptr<TBatchLog, TBatchLogDeleter> FBatchLog;
  const TORVCursor* FBatchOwner = nullptr;  // the cursor whose batch FBatchLog logs
};

// ---- Database ------------------------------------------------------------------------------

class TORVMemoryDatabaseData : public TORVDatabaseData {
 public:
  explicit TORVMemoryDatabaseData(TORVMemoryManager& Memory = MemoryManager());
  ~TORVMemoryDatabaseData() override;

  // Every session works on the memory tables as session 0.
  void ConnectSession(TORVBaseSession* Session) override;
  // A session that leaves inside its transaction rolls it back first.
  void DisconnectSession(TORVBaseSession* Session) override;
  // The tables drop the images they kept for a rollback.
  void Commit(int32_t SessionID, bool DoFlushBuffers) override;
  // One transaction at a time: the sessions share the tables as one session (30651). Nor does
  // one begin while another session holds a table exclusively (a restructure copying it, which
  // a rollback of the shared transaction could take back only in part): 30652.
  static void CheckNoOtherTransaction(const TORVDatabaseData& MemoryDatabase, const TORVBaseSession* Session);
  // Whether a session other than Session is within the transaction every session's changes of
  // the memory tables belong to.
  static bool OtherSessionInTransaction(const TORVDatabaseData& MemoryDatabase, const TORVBaseSession* Session);
  TORVTableData* CreateTableData(TORVCursor* Cursor) override;
  int32_t GetNewObjectId() override;

 private:
  TORVMemoryManager& FMemory;
  int32_t FLastObjectID = 0;
};

}  // namespace orv
