#pragma once
// A table kept in a database file: the disk kind of the storage engine's table data, one object
// per open table and process, shared by the process's cursors on it.
//
// Besides its record pages, BLOB pages and index pages, a table has three internal files whose
// first pages the table list keeps:
//   - the metadata file (page type 8, zlib mode 1): field, index and constraint definitions,
//     then the root pages of the record page index and of the BLOB page index (Int32 each);
//   - the most-updated file (page type 9, plain): Int32 n, n Int64 last autoincrement values,
//     Int32 TableState, UInt32 record count; rewritten with every record change;
//   - the locks file: the table and record lock bytes of every session.
//
// In multi-user mode every cursor holds an ltIS (exclusive: ltX) lock on its table while it has
// it open, structure changes run exclusively, and each read first takes an ltS lock and reloads
// the most-updated values, so that other processes' committed changes are seen. Inserts,
// updates and deletes run under the ltRW or ltXIRW lock their cursor took. An open loads the
// table before its lock is granted; holding the lock, it makes sure that the table is still
// stored as loaded (another process may have changed its structure while the open waited), and
// a load that finds the structure changed since the last one lets go of what the page cache
// vouched for under the table's state.
//
// A file read beside the process that holds it single-user is read the same way, the shared
// lock being the file's read hold (the writer takes no table locks; its commits wait for the
// hold). Its cursors' ltIS keeps nothing out, so a read that finds the file committed since the
// table was loaded first makes sure the table is still the one loaded.
//
// A record change either happens whole or leaves nothing: outside a transaction or batch update
// a change that fails drops the session's page changes and reloads the counters; a change the
// record store refuses is taken back step by step (record, BLOBs), also inside a transaction.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/file/orv_disk_engine_blobs.h"
#include "dbengine/file/orv_disk_engine_internal_files.h"
#include "dbengine/file/orv_disk_engine_locks.h"
#include "dbengine/file/orv_disk_engine_records.h"
#include "dbengine/file/orv_disk_engine_table_interface.h"
#include "dbengine/storage/orv_base_engine.h"
#include "dbengine/storage/orv_temp_engine.h"

namespace orv {

class TORVDiskDatabaseData;
class TORVDiskPageManager;

class TORVDiskTableData : public TORVTableData, public IORVDiskTableData {
 public:
  explicit TORVDiskTableData(TORVDiskDatabaseData* aDatabaseData);
  ~TORVDiskTableData() override;

  // Frees this object (taking it out of its database data's list) when no cursor has the table
  // open; the caller must not use it afterwards then. True when it was freed.
  bool FreeIfNoCursorsConnected() override;
  bool SharedBetweenProcesses() const override { return IsMultiUser(); }
  uint64_t OtherProcessesCommits() override;
  // Multi-user, or read beside the single-user writer (the page manager's multi-user mode).
  bool OthersMayCommit() const override;

  // A table whose last cursor closed keeps its files and managers loaded ("kept open"), so that
  // the next open (the next statement of a query) need not read the table list, the metadata and
  // the locks file's pages again. The next open uses them while nobody else committed to the
  // file since they were read (the page manager's foreign commit count) and this process did
  // not drop, empty or rename the table or roll back over it; otherwise it loads the table
  // afresh. A kept table holds no table lock.
  bool KeptOpen() const { return FKeptOpen; }
  // When it was last kept (the database data's count of tables gone idle).
  uint64_t FIdleStamp = 0;
  // Drops what a kept table holds; a table with cursors reloads once the last one closes.
  void DiscardKeptState() noexcept;

  // Tests only: when set, runs in every open that loaded a table, after the load and before its
  // lock is tried, on the opening thread: the step of another connection (a commit) that a test
  // places between the two.
  static inline std::function<void()> AfterLoadBeforeLockForTest;

  // ---- Internal files ----
  void CreateTableFiles();
  // The locks file's chain is walked to its first link that leads where no page of it is
  // (TORVTableLocksFile::Damage), which LoadTable refuses for a read.
  void OpenTableFiles(int32_t MetadataFilePageNo, int32_t MostUpdatedFilePageNo, int32_t LocksFilePageNo);
  void DeleteTableFiles();
  void FreeTableFiles();
  void SaveMetadataFile(int32_t SessionID);
  void LoadMetadataFile(int32_t SessionID);
  void SaveMostUpdated(int32_t SessionID);
  // No file: 20176. Multi-user, the header's commit marker is read first (a commit a dead
  // writer left unfinished is put back, or 30531: see ForeignCommitCount).
  void LoadMostUpdated(int32_t SessionID) override;
  // Without that: the caller read the marker since it took the table lock. With
  // CachedPageCurrent, the cached copy of the page that holds the values is known to be the
  // file's (nobody committed since it was read), and is not checked against the file.
  void LoadMostUpdated(int32_t SessionID, bool CachedPageCurrent);
  void CleanMostUpdated(int32_t SessionID);
  // No fields: 20142.
  int32_t GetDiskRecordBufferSize() const;

  // ---- Managers ----
  void CreateRecordManager() override;
  void CreateBlobManager();
  void CreateFieldManager(TORVFieldDefs& FieldDefs) override;
  void CreateIndexManager(TORVIndexDefs& IndexDefs) override;
  // A foreign key or an unknown type: 30040.
  void CreateConstraintManager(TORVConstraintDefs& ConstraintDefs) override;

  // ---- Table operations ----
  // The session's pages (outside a transaction) and, always, its temporary index pages.
  void ApplyChanges(int32_t SessionID, bool InTransaction) override;
  // Outside a transaction the session's pages are dropped and the counters reloaded from the
  // file. The session's changes of the temporary indexes are kept (their pages may be changed
  // where they are stored); outside a transaction every temporary index is then built again
  // over the records as they are.
  void CancelChanges(int32_t SessionID, bool InTransaction) override;
  // No fields: 20128. Everything in the system session, committed at the end or dropped.
  void CreateTable(TORVCursor* Cursor, TORVFieldDefs& FieldDefs, TORVIndexDefs& IndexDefs,
                   TORVConstraintDefs& ConstraintDefs) override;
  // The table leaves the table list only once the exclusive open succeeded: a table another
  // user has open stays (20208).
  void DeleteTable(TORVCursor* Cursor, bool DesignMode) override;
  void EmptyTable(TORVCursor* Cursor) override;
  // Renames the table list's entry (the object keeps its name; the cursor takes the new one).
  void RenameTable(const std::string& NewTableName, TORVCursor* Cursor) override;
  // Both entries of the table list change in one commit of the system session, under the tables
  // lock, while Holder's exclusive lock keeps every other connection out of this table and an
  // exclusive lock of the holder's session out of the replacement (refused: 20208). Holder must
  // be the one cursor open here, and exclusive (else 20017); the replacement open in this
  // process: 10150; not listed: 30396.
  void ReplaceByTable(TORVCursor* Holder, const std::string& Replacement, const std::string& Retired) override;
  // Exclusive while other cursors have the table: 20242; table lock refused: 20208 (ltX) or
  // 20209 (ltIS), the cursor not added. An open that waits for another connection's lock does
  // not hold the tables lock between its tries, so that the holder can change the table list
  // meanwhile; one that changes the list itself waits under it.
  void OpenTable(TORVCursor* Cursor) override;
  void CloseTable(TORVCursor* Cursor) override;
  // Loads the table's files and managers as a first open does, without a cursor and without
  // locks, for a look at what is stored (the database check); released with the object. Open
  // by cursors: 20242.
  void LoadForInspection(int32_t SessionID);
  // The locks file as loaded (nullptr before a load).
  const TORVTableLocksFile* LocksFile() const { return FTableLocksFile.get(); }
  void RenameField(const std::string& FieldName, const std::string& NewFieldName) override;
  // Outside a transaction an index change that fails before it is committed leaves the file
  // and the definitions as they were (UndoIndexChange).
  void AddIndex(TORVIndexDef& IndexDef, TORVCursor* Cursor) override;
  void DeleteIndex(int32_t IndexID, TORVCursor* Cursor) override;
  // Reads the counters and the temporary indexes again as committed. A file left with a commit
  // that no journal can undo refuses that (30533): they are read at the table's next use, and
  // the rollback ends all the same.
  void Rollback(int32_t SessionID) override;

  // ---- Records ----
  // (last record page + 1) x records per page; 1 without record pages.
  int64_t GetBitmapRecordCount(int32_t SessionID) override;
  int64_t GetBitmapRecNoByRecordID(const TORVPageItemID& RecordID) override;
  TORVPageItemID GetRecordIDByBitmapRecNo(int64_t RecordNo) override;
  void ClearBlobsCacheInRecordBuffer(void* Buffer) override;
  using TORVTableData::GetRecordBuffer;
  // Multi-user: under an ltS lock with the most-updated values reloaded (refused: grrError).
  TORVGetRecordResult GetRecordBuffer(TORVCursor* Cursor, TORVGetRecordMode GetRecordMode) override;
  // Multi-user lock refused: 20214.
  bool Locate(TORVCursor* Cursor, IORVExpression* SearchExpression) override;
  // 20215.
  bool FindKey(TORVCursor* Cursor, TORVSearchCondition SearchCondition) override;
  // 20216, 20217.
  void SetRecNo(TORVCursor* Cursor, int64_t RecNo) override;
  int64_t GetRecNo(TORVCursor* Cursor) override;
  // 20219, 20220, 20218.
  void InternalSetRecNo(TORVCursor* Cursor, int64_t RecNo) override;
  int64_t InternalGetRecNo(TORVCursor* Cursor) override;
  int64_t InternalGetRecordCount(TORVCursor* Cursor) override;
  // Multi-user, a restricted view: its record bitmap is built or brought up to date under an
  // ltS lock with the most-updated values reloaded, as a read is (refused: 20218).
  int64_t GetRecordCount(TORVCursor* Cursor) override;
  // Multi-user: a temporary index is made from the records under an ltS lock with the
  // most-updated values reloaded (refused: 30537).
  std::string FindOrCreateIndex(TORVCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                const std::vector<std::string>& AscDescList,
                                const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) override;
  // No record manager: 20135; no record buffer: 20136.
  bool InsertRecord(TORVCursor* Cursor) override;
  // 20138, 20139. A record that is no longer stored is refused before anything changes.
  bool UpdateRecord(TORVCursor* Cursor) override;
  // 20137.
  bool DeleteRecord(TORVCursor* Cursor) override;
  int64_t LastAutoincValue(int32_t FieldNo, TORVBaseSession* Session) override;
  uint64_t RecordChanges() const override { return FRecordManager ? Records().Changes() : 0; }

  // ---- BLOBs ----
  void WriteBLOBFieldToRecordBuffer(TORVCursor* Cursor, int32_t FieldNo, TORVStream* BLOBStream) override;
  void ClearBLOBFieldInRecordBuffer(void* RecordBuffer, int32_t FieldNo) override;
  // Every BLOB field's entry goes, modified or not (a cancelled edit).
  void ClearModifiedBLOBFieldsInRecordBuffer(void* RecordBuffer) override;
  void ReleaseUnstoredBLOBs(TORVCursor* Cursor) override;
  // Block size 0: 20149; a stored value that cannot be read: 20162; a negative size: 20248.
  TORVStream* InternalCreateBlobStream(TORVCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                       TORVBLOBOpenMode OpenMode) override;
  // The data stays the cache entry's; FreeDirectBlobData lets go of it.
  void GetDirectBlobData(TORVCursor* Cursor, int32_t FieldNo, void* RecordBuffer,
                         TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor, void*& pBlobData) override;
  void SetDirectBlobData(TORVCursor* Cursor, int32_t FieldNo, void* RecordBuffer,
                         TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor, void*& pBlobData) override;
  void FreeDirectBlobData(TORVCursor* Cursor, int32_t FieldNo, void* RecordBuffer,
                          TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor, void*& pBlobData) override;

  // ---- Locks (single-user: granted at once, no record locked; beside a single-user writer
  // ltS is the file's read hold) ----
  bool LockTable(int32_t SessionID, TORVLockType LockType, int32_t TryCount, int32_t Delay,
                 bool AllowXIRWAfterSIRW) override;
  bool UnlockTable(int32_t SessionID, TORVLockType LockType, bool IgnoreIfNoLock) override;
  bool LockRecord(int32_t SessionID, const TORVPageItemID& RecordID, int32_t TryCount, int32_t Delay) override;
  bool UnlockRecord(int32_t SessionID, const TORVPageItemID& RecordID) override;
  bool IsRecordLocked(int32_t SessionID, const TORVPageItemID& RecordID) override;
  void LookForLostCommit() override;

  // ---- Repair ----
  // The disk record does not fit a page: 10512.
  void RebuildRecordPageIndex(int32_t SessionID);
  void ValidateRecordPageIndex(TORVCursor* Cursor);
  // A most-updated file that cannot be read or disagrees with the record page index: the index
  // is rebuilt from the pages and the counters written anew.
  void ValidateAndRepairMostUpdatedAndRecordPageIndex(TORVCursor* Cursor);
  // The record page index made anew from the pages of the file that are this table's record
  // pages, the record count and the counters with it, written in SessionID's changes and applied.
  void RebuildAndSaveRecordPageIndex(int32_t SessionID);

  TORVDiskDatabaseData& Database() const;
  TORVDiskPageManager& DiskPages() const;
  TORVDiskRecordManager& Records() const;
  TORVDiskBlobManager& Blobs() const;
  bool IsMultiUser() const;
  // The file is read beside the process that holds it single-user.
  bool ReadsBesideWriter() const;

  int32_t FTableID = -1;
  std::unique_ptr<TORVTableLocksFile> FTableLocksFile;
  std::unique_ptr<TORVInternalDBTransactedAccessFile> FTableMetadataFile;
  std::unique_ptr<TORVInternalDBTransactedAccessFile> FTableMostUpdatedFile;
  std::unique_ptr<TORVDiskBlobManager> FBlobManager;
  std::unique_ptr<TORVTemporaryPageManager> FTemporaryPageManager;
  bool FExclusive = false;
  int32_t FLastUsedTableState = -1;

 protected:
  // The table's operation begins and ends: the page cache of the file is told (its work
  // table's state vouches only for pages read by that table's own operation).
  void LockTaken() override;
  void LockReleasing() noexcept override;

 private:
  class ReadLock;
  class ChangeGuard;
  // A change of the indexes failed before its commit: the session's page changes go, and the
  // definitions are put back as Kept holds them (the cursor takes its copies anew).
  void UndoIndexChange(int32_t SessionID, const KeptIndexDefinitions& Kept, TORVCursor* Cursor) noexcept;
  // After the session's changes were dropped: its changes of the temporary indexes are kept,
  // and outside a transaction every temporary index is built again over the records (the
  // cursors forget what they kept of the old trees).
  void KeepTemporaryIndexChanges(int32_t SessionID, bool InTransaction);
  // Frees the managers, the temporary pages and the files (the table has no cursor left).
  void ReleaseOpenState() noexcept;
  // Whether the loaded state may stay when the last cursor closes.
  bool MayKeepOpen() const;
  // Opens a kept table for Cursor with its table lock Type; False (nothing held, the kept state
  // dropped) when it must be loaded afresh.
  bool ReopenKept(TORVCursor* Cursor, int32_t SessionID, TORVLockType Type);
  [[noreturn]] void RaiseOpenRefused(TORVLockType Type) const;
  // Single-user: the most-updated values in memory are the ones session SessionID's view of the
  // file holds, as a record change of that session stored them; good while no record or page
  // changed since (the record manager's and the page manager's stamps). The next load of that
  // session then reads nothing, and uses the knowledge up: what runs between a load and the
  // next store (an autoinc value taken for a record that is then refused) is taken back by the
  // load after it.
  struct MostUpdatedHeld {
    bool Valid = false;
    int32_t SessionID = -1;
    uint64_t RecordChanges = 0;
    uint64_t PagesGeneration = 0;
  } FMostUpdatedHeld;
  bool FKeptOpen = false;
  bool FStale = false;
  uint64_t FLoadedAtCommitCount = 0;
  // Beside a single-user writer: the ltS locks held (read holds of the file). Where others may
  // commit: the metadata as loaded, to tell whether another process changed the table's
  // structure since.
  int32_t FReadHolds = 0;
  std::vector<uint8_t> FLoadedMetadata;
  void DropReadHolds() noexcept;
  // The writer committed since the table was found current: what the cursors keep under the
  // table's state (record bitmaps, index positions) and the temporary indexes are let go. The
  // state alone cannot tell: emptying a table sets it to 0, and the rows put in afterwards may
  // bring it back to a value these were built at.
  void ForgetWhatTheStateKeeps();
  // Beside a single-user writer, under the read hold: the table is still listed under its name
  // with the files and the metadata it was loaded with, or the read ends with the error of an
  // open (dropped: 30396) or 30530 (changed), and the loaded state is not kept. The commit
  // count it confirmed.
  uint64_t ConfirmStillStored(int32_t SessionID);
  // The table is listed under its name with the files and the metadata it was loaded with.
  bool StoredAsLoaded(int32_t SessionID);
  [[noreturn]] void RaiseChangedWhileOpen() const;
  // Multi-user: the table was loaded before the session's lock on it was granted (an index made
  // or dropped under an exclusive lock that waited, an open whose load another connection's
  // commit followed), and rows may have been committed meanwhile; its structure is as loaded
  // (changing it takes the table exclusively, which the loading cursor kept out). The counters
  // are read again, so that a change working on the records finds every committed row (a table
  // that had none when it was loaded would otherwise be taken as empty), and what the cursors
  // keep under the table's state goes.
  void CatchUpWithCommittedRows(int32_t SessionID);
  // The foreign commit count under which a read last loaded the most-updated values
  // (kNotLoaded: none since the counters may have moved in memory). Beside a single-user
  // writer, a read under the same count takes them as they are: only the writer's commits
  // change them. Multi-user, it loads them from the cached page without checking that page
  // against the file: only commits change it (this process's own ones write the cache too).
  static constexpr uint64_t kNotLoaded = ~uint64_t{0};
  uint64_t FCountersAtCommitCount = kNotLoaded;
  int32_t FLastSessionID = -1;
  // Multi-user: the grant number of a lock of session FLastSessionID that keeps other writers
  // out of this table and was already held when the loaded state was last found current
  // (0: none). While that lock stands nobody else can have committed to the table, so a reopen
  // need not read the file's commit counter.
  uint64_t FCurrentUnderGrant = 0;
  // Whether FCurrentUnderGrant still stands for SessionID; the grant of a writer-excluding lock
  // held now, when State is known current.
  bool KeptCurrentUnderGrant(int32_t SessionID);
  void NoteCurrentUnderGrant(int32_t SessionID);
  // Multi-user: the file's foreign commit count for a read or change of this table under a
  // table lock that session SessionID holds now. The file's commit counter and marker are read
  // when the session's lock is taken, not for every record read under it: a lock of the
  // session that keeps every other commit to the table out (ltS, ltRW, ltXIRW, ltX), held
  // since the last reading, means that no live writer can have started a commit of the table
  // since, and a commit a dead writer left unfinished then writes none of this table's pages.
  uint64_t CommitsUnderTableLock(int32_t SessionID);
  // The grant number of such a lock of session FCommitsReadSession, held when the counter was
  // last read for this table (0: none).
  uint64_t FCommitsReadUnderGrant = 0;
  int32_t FCommitsReadSession = -1;
  // Files and managers of the table as stored; on a failure nothing stays loaded. A read
  // (Cursor) of a table whose locks file's chain does not hold is refused: 30521.
  void LoadTable(TORVCursor* Cursor, int32_t SessionID);
  // Raises that refusal for the read of Cursor; nothing for the check (no cursor) or a repair.
  [[gnu::noinline]] void LocksFileDamaged(const TORVCursor* Cursor) const;
  // One try to open a table found in the table list, under the tables lock: loaded (unless other
  // cursors have it), then locked if its lock is free. False when the lock was refused and
  // RaiseRefusal is not set (the cursor is not added).
  bool OpenListed(TORVCursor* Cursor, int32_t SessionID, TORVLockType Type, bool RaiseRefusal);
  // The multi-user read sequence around Body; False when the ltS lock was refused.
  template <class Body>
  bool UnderReadLock(TORVCursor* Cursor, bool Reload, bool Work, bool Synchronize, Body&& body);
  void SynchronizeTemporaryIndexes(TORVCursor* Cursor, bool ApplyWhenChanged);
  // Insert (or update) of the cursor's buffer with its modified BLOBs; False when refused.
  bool StoreRecordChange(TORVCursor* Cursor, bool Insert);
  // The BLOB references of the stored record RecordID (NULL fields: none).
  std::vector<TORVPageItemID> StoredBlobReferences(int32_t SessionID, const TORVPageItemID& RecordID);
};

}  // namespace orv
