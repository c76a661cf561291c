#include "dbengine/file/orv_disk_engine_table.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/file/orv_disk_engine_page_manager.h"
#include "dbengine/file/orv_disk_engine_pages_cache_state.h"
#include "dbengine/storage/orv_base_engine_bitmap.h"
#include "dbengine/storage/orv_base_engine_scoped.h"
#include "dbengine/storage/orv_compression_streams.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_local_engine_blob_stream.h"
#include "dbengine/storage/orv_memory.h"
#include "dbengine/storage/orv_str_utils.h"
#include "platform/base/clock.h"
#include "platform/base/scope_exit.h"

namespace orv {

namespace {

using Guard = TORVLockGuard<TORVTableData>;
using detail::ScratchBuffer;

constexpr int32_t kOpenLockTries = 50;
constexpr int32_t kOpenLockDelay = 100;
// Loads of a table an open makes while other connections keep changing its structure between
// a load and the lock that keeps such changes out.
constexpr int32_t kOpenLoadAttempts = 8;
constexpr int32_t kReadLockTries = 2250;
constexpr int32_t kReadLockDelay = 40;

// Runs Changes and commits what they did in the system session; on a failure that is dropped
// and the failure raised again.
template <class F>
void CommitSystemChanges(TORVDiskPageManager& Pages, F&& Changes) {
  try {
    Changes();
    Pages.ApplyChanges(SYSTEM_SESSION_ID);
  } catch (...) {
    try {
      Pages.CancelChanges(SYSTEM_SESSION_ID);
    } catch (...) {
    }
    throw;
  }
}

// The pause of an open between two tries of a table's lock: half the delay and a random part of
// the other half, so that connections that met once do not meet again in step.
uint32_t OpenPause() {
  thread_local std::minstd_rand random{std::random_device{}()};
  constexpr uint32_t half = kOpenLockDelay / 2;
  return half + static_cast<uint32_t>(random() % half);
}

// Whether the cursor's page changes belong to an open transaction (its session's, or that of
// another connection of a single-user file, whose page changes are one with them): only its
// COMMIT or ROLLBACK applies or drops them.
bool InTransaction(const TORVCursor* Cursor) {
  return Cursor && Cursor->FSession && Cursor->FSession->FChangesInTransaction;
}

// Whether the session has page changes in Pages that are neither applied nor cancelled.
bool HasPageChanges(const TORVPageManager* Pages, int32_t SessionID) {
  const TORVSessionPageInfo* info = Pages ? Pages->SessionInfo(SessionID) : nullptr;
  return info && (info->DirtyPages->Count() > 0 || info->AddedPageNumbers->ItemCount > 0 ||
                  info->RemovedPageNumbers->ItemCount > 0);
}

// The database's tables lock for a scope (taken only when asked to).
class TablesLock {
 public:
  TablesLock(TORVDiskDatabaseData& Database, bool Take) : db_(Database), held_(Take) {
    if (held_) db_.LockTables();
  }
  ~TablesLock() {
    if (!held_) return;
    try {
      db_.UnlockTables();
    } catch (...) {
    }
  }
  TablesLock(const TablesLock&) = delete;
  TablesLock& operator=(const TablesLock&) = delete;

 private:
  TORVDiskDatabaseData& db_;
  bool held_;
};

// A value of the object put back at the end of a scope.
template <class T>
class Restore {
 public:
  Restore(T& Variable, T Value) : var_(Variable), old_(Variable) { var_ = Value; }
  ~Restore() { var_ = old_; }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  T& var_;
  T old_;
};

// Marks a scope in which the session works on one table: where the session holds a lock that
// keeps other processes from changing the table, the pages it checked under the table's
// current state are handed out without reading their State from the file again.
class DiskTableWorkScope {
 public:
  DiskTableWorkScope(TORVDiskTablePagesCacheManager* Cache, int32_t Session, int32_t TableID)
      : cache_(Cache), session_(Session), table_(TableID) {
    if (cache_) cache_->BeginWorkWithTable(session_, table_);
  }
  ~DiskTableWorkScope() {
    if (cache_) cache_->EndWorkWithTable(session_, table_);
  }
  DiskTableWorkScope(const DiskTableWorkScope&) = delete;
  DiskTableWorkScope& operator=(const DiskTableWorkScope&) = delete;

 private:
  TORVDiskTablePagesCacheManager* cache_;
  int32_t session_, table_;
};

}  // namespace

// Whether a record change starts with nothing else pending for its session, so that a failure
// can drop every page change of the session and leave the file's state as it was.
class TORVDiskTableData::ChangeGuard {
 public:
  ChangeGuard(TORVDiskTableData& Table, TORVCursor* Cursor) : table_(Table), session_(Cursor->GetSessionID()) {
    clean_ = !InTransaction(Cursor) && !Cursor->FBatchUpdate;
    if (const TORVSessionPageInfo* info = Table.FPageManager->SessionInfo(session_))
      clean_ = clean_ && info->DirtyPages->Count() == 0 && info->AddedPageNumbers->ItemCount == 0 &&
               info->RemovedPageNumbers->ItemCount == 0;
  }
  bool Clean() const { return clean_; }
  // The session's changes go and the counters come back from the file.
  void Abandon() noexcept {
    if (!clean_) return;
    try {
      table_.CancelChanges(session_, false);
    } catch (...) {
      // The failure that brought us here is the one to report.
    }
  }

 private:
  TORVDiskTableData& table_;
  int32_t session_;
  bool clean_ = false;
};

TORVDiskTableData::TORVDiskTableData(TORVDiskDatabaseData* aDatabaseData) : TORVTableData(aDatabaseData) {
  FPageManager = aDatabaseData->GetDiskPageManager();
}

TORVDiskTableData::~TORVDiskTableData() {
  DropReadHolds();
  ReleaseOpenState();
}

TORVDiskDatabaseData& TORVDiskTableData::Database() const { return static_cast<TORVDiskDatabaseData&>(*FDatabaseData); }

TORVDiskPageManager& TORVDiskTableData::DiskPages() const {
  TORVDiskPageManager* pm = Database().GetDiskPageManager();
  if (!pm) throw EORVException(30399, "Error - database file is not opened.");
  return *pm;
}

TORVDiskRecordManager& TORVDiskTableData::Records() const {
  if (!FRecordManager) throw EORVException(20135, "Nil pointer occured");
  return static_cast<TORVDiskRecordManager&>(*FRecordManager);
}

TORVDiskBlobManager& TORVDiskTableData::Blobs() const {
  if (!FBlobManager) throw EORVException(20161, "Pointer is nil");
  return *FBlobManager;
}

bool TORVDiskTableData::IsMultiUser() const { return FDatabaseData->FMultiUser; }

void TORVDiskTableData::LockTaken() {
  // Only a file that others may commit to has its cached pages checked (and vouched for).
  const TORVDiskPageManager* pages = Database().GetDiskPageManager();
  if (!pages || !pages->MultiUser()) return;
  if (TORVDiskTablePagesCacheManager* cache = Database().GetTablePagesCacheManager()) cache->EnterTable(this, FTableID);
}

void TORVDiskTableData::LockReleasing() noexcept {
  if (TORVDiskTablePagesCacheManager* cache = Database().GetTablePagesCacheManager()) cache->LeaveTable(this);
}

bool TORVDiskTableData::ReadsBesideWriter() const {
  const TORVDiskPageManager* pm = Database().GetDiskPageManager();
  return pm && pm->BesideWriter();
}

void TORVDiskTableData::DropReadHolds() noexcept {
  // Holds a cursor took and never gave back would keep the writer's commits out for good.
  for (; FReadHolds > 0; --FReadHolds) {
    try {
      if (TORVDiskTablePagesCacheManager* cache = Database().GetTablePagesCacheManager())
        cache->TableIsSUnlocked(FLastSessionID, FTableID);
      if (TORVDiskPageManager* pm = Database().GetDiskPageManager()) pm->ReleaseReadHold();
    } catch (...) {
    }
  }
}

uint64_t TORVDiskTableData::ConfirmStillStored(int32_t SessionID) {
  TORVDiskPageManager& pm = DiskPages();
  const uint64_t commits = pm.ForeignCommitCount();
  if (commits == FLoadedAtCommitCount) return commits;
  try {
    if (!StoredAsLoaded(SessionID)) RaiseChangedWhileOpen();
  } catch (...) {
    FStale = true;
    throw;
  }
  FLoadedAtCommitCount = commits;
  ForgetWhatTheStateKeeps();
  return commits;
}

bool TORVDiskTableData::StoredAsLoaded(int32_t SessionID) {
  int32_t id = -1, metadata = -1, most_updated = -1, locks = -1;
  Database().OpenTable(FTableName, id, metadata, most_updated, locks);
  return id == FTableID && FTableMetadataFile && FTableMostUpdatedFile && FTableLocksFile &&
         metadata == FTableMetadataFile->GetStartPageNo() && most_updated == FTableMostUpdatedFile->GetStartPageNo() &&
         locks == FTableLocksFile->GetStartPageNo() &&
         FTableMetadataFile->ReadWholeFile(SessionID, true) == FLoadedMetadata;
}

void TORVDiskTableData::CatchUpWithCommittedRows(int32_t SessionID) {
  if (!IsMultiUser()) return;
  ForgetWhatTheStateKeeps();
  FCountersAtCommitCount = kNotLoaded;
  LoadMostUpdated(SessionID);
}

void TORVDiskTableData::RaiseChangedWhileOpen() const {
  throw EORVException(30530,
                      "Table '%s' was changed in its structure by another process while it was open. Open it again",
                      {FTableName});
}

void TORVDiskTableData::ForgetWhatTheStateKeeps() {
  for (TORVCursor* cursor : FCursorList) {
    if (cursor->FRecordBitmap) cursor->FRecordBitmap->FTableState = -1;
    if (cursor->FIndexPositionCache) cursor->FIndexPositionCache->TableState = -1;
  }
  if (FIndexManager) {
    TORVIndexDefs& defs = FIndexManager->FIndexDefs;
    for (int32_t i = 0; i < defs.GetCount(); ++i)
      if (TORVIndexDef* def = defs.GetIndexDef(i); def->Temporary) def->TableState = -1;
  }
}

bool TORVDiskTableData::FreeIfNoCursorsConnected() {
  if (!FCursorList.empty() || FKeptOpen) return false;
  FDatabaseData->DeleteTableData(this);
  return true;
}

uint64_t TORVDiskTableData::OtherProcessesCommits() { return DiskPages().ForeignCommitCount(); }

bool TORVDiskTableData::OthersMayCommit() const { return DiskPages().MultiUser(); }

void TORVDiskTableData::ReleaseOpenState() noexcept {
  // The indexes first: the temporary ones live in the temporary page manager.
  FIndexManager.reset();
  FConstraintManager.reset();
  if (FBlobManager) FBlobManager->FreeAllBlobCaches();
  FBlobManager.reset();
  FRecordManager.reset();
  FFieldManager.reset();
  FTemporaryPageManager.reset();
  FreeTableFiles();
  FKeptOpen = false;
  FStale = false;
  FCurrentUnderGrant = 0;
  FCommitsReadUnderGrant = 0;
  FCountersAtCommitCount = kNotLoaded;
}

bool TORVDiskTableData::KeptCurrentUnderGrant(int32_t SessionID) {
  if (FCurrentUnderGrant == 0 || SessionID != FLastSessionID || !IsMultiUser() || !FTableLocksFile ||
      !FTableLocksFile->IsOpened())
    return false;
  TORVDatabaseTableLockManager* locks = Database().GetTableLockManager();
  if (locks && locks->HoldsGrant(SessionID, FTableLocksFile->GetStartPageNo(), FCurrentUnderGrant)) return true;
  FCurrentUnderGrant = 0;
  return false;
}

void TORVDiskTableData::NoteCurrentUnderGrant(int32_t SessionID) {
  FCurrentUnderGrant = 0;
  if (!IsMultiUser() || !FTableLocksFile || !FTableLocksFile->IsOpened()) return;
  if (TORVDatabaseTableLockManager* locks = Database().GetTableLockManager())
    FCurrentUnderGrant = locks->WriterExcludingGrant(SessionID, FTableLocksFile->GetStartPageNo());
}

uint64_t TORVDiskTableData::CommitsUnderTableLock(int32_t SessionID) {
  TORVDiskPageManager& pm = DiskPages();
  TORVDatabaseTableLockManager* locks = Database().GetTableLockManager();
  const int32_t table = FTableLocksFile && FTableLocksFile->IsOpened() ? FTableLocksFile->GetStartPageNo() : -1;
  // The system session holds no table locks.
  if (!locks || table < 0 || SessionID < 0 || SessionID >= locks->GetMaxSessionCount())
    return pm.ForeignCommitCount();
  if (SessionID == FCommitsReadSession && locks->HoldsGrant(SessionID, table, FCommitsReadUnderGrant))
    return pm.SeenForeignCommitCount();
  const uint64_t commits = pm.ForeignCommitCount();
  // Read after the lock was taken: from here on the lock vouches for what the reading found.
  FCommitsReadUnderGrant = locks->CommitExcludingGrant(SessionID, table);
  FCommitsReadSession = SessionID;
  return commits;
}

void TORVDiskTableData::DiscardKeptState() noexcept {
  FStale = true;
  if (FKeptOpen && FCursorList.empty()) ReleaseOpenState();
}

bool TORVDiskTableData::MayKeepOpen() const {
  if (FStale || FIsRepairing) return false;
  if (!FRecordManager || !FIndexManager || !FFieldManager || !FConstraintManager || !FBlobManager) return false;
  if (!FTableLocksFile || !FTableLocksFile->IsOpened() || !FTableMetadataFile || !FTableMostUpdatedFile) return false;
  if (!Database().GetDiskPageManager() || !DiskPages().GetIsOpened()) return false;
  // A temporary index is made for the cursors that asked for it; it goes with the table.
  const TORVIndexDefs& indexes = FIndexManager->FIndexDefs;
  for (int32_t i = 0; i < indexes.GetCount(); ++i)
    if (static_cast<const TORVIndexDef*>(indexes.GetDef(i))->Temporary) return false;
  return true;
}

void TORVDiskTableData::RaiseOpenRefused(TORVLockType Type) const { RaiseTableOpenRefused(FTableName, Type == ltX); }

bool TORVDiskTableData::ReopenKept(TORVCursor* Cursor, int32_t SessionID, TORVLockType Type) {
  TORVDiskPageManager& pm = DiskPages();
  // A transaction that writes this table holds its change lock from its first row to its
  // commit: nobody else commits to the table meanwhile, and the file's counter (a read from
  // the file per statement) tells nothing new about it. Its commit or rollback ends the lock,
  // and the next transaction reads the counter again.
  const bool current = !FStale && KeptCurrentUnderGrant(SessionID);
  if (FStale || FIsRepairing || FDisableTempFiles != Cursor->FDisableTempFiles ||
      (!current && pm.ForeignCommitCount() != FLoadedAtCommitCount)) {
    ReleaseOpenState();
    return false;
  }
  // The lock keeps commits out of this table, not a writer's death inside a commit of another:
  // the statement that opens it looks at the commit marker all the same.
  if (current) pm.LookForLostCommit();
  FCursorList.push_back(Cursor);
  const auto leave = [&] {
    FCursorList.erase(std::find(FCursorList.begin(), FCursorList.end(), Cursor));
    ReleaseOpenState();
  };
  bool locked = false;
  try {
    locked = LockTable(SessionID, Type, kOpenLockTries, kOpenLockDelay, true);
  } catch (...) {
    leave();
    throw;
  }
  if (!locked) {
    // The table stays kept for a later open; this one fails as a full open would.
    FCursorList.erase(std::find(FCursorList.begin(), FCursorList.end(), Cursor));
    RaiseOpenRefused(Type);
  }
  try {
    // Holding its lock, the table can no longer be dropped or changed in structure by another
    // process; a commit seen since the check above may have done so before.
    if (!current && pm.ForeignCommitCount() != FLoadedAtCommitCount) {
      UnlockTable(SessionID, Type, false);
      leave();
      return false;
    }
    // Found current now: a change lock held already keeps it so until that lock goes.
    if (!current) NoteCurrentUnderGrant(SessionID);
    // The counters in memory are this process's; another session, or another process, may
    // have moved them. (The commit marker was read with the counter above, or the session's own
    // lock kept every other commit out of the table.)
    if (OthersMayCommit() || SessionID != FLastSessionID) LoadMostUpdated(SessionID, false);
  } catch (...) {
    try {
      UnlockTable(SessionID, Type, false);
    } catch (...) {
    }
    leave();
    throw;
  }
  FKeptOpen = false;
  FExclusive = Cursor->FExclusive;
  FLastSessionID = SessionID;
  return true;
}

// ---- Internal files ---------------------------------------------------------------------------

void TORVDiskTableData::CreateTableFiles() {
  TORVDiskPageManager& pm = DiskPages();
  FTableLocksFile = std::make_unique<TORVTableLocksFile>(pm);
  FTableLocksFile->CreateFile(Database().FMaxSessionCount);
  FTableMetadataFile = std::make_unique<TORVInternalDBTransactedAccessFile>(pm, ptTableMetaDataFile);
  FTableMetadataFile->CreateFile(SYSTEM_SESSION_ID);
  FTableMostUpdatedFile = std::make_unique<TORVInternalDBTransactedAccessFile>(pm, ptTableMostUpdatedFile);
  FTableMostUpdatedFile->CreateFile(SYSTEM_SESSION_ID);
}

void TORVDiskTableData::OpenTableFiles(int32_t MetadataFilePageNo, int32_t MostUpdatedFilePageNo,
                                       int32_t LocksFilePageNo) {
  TORVDiskPageManager& pm = DiskPages();
  FTableLocksFile = std::make_unique<TORVTableLocksFile>(pm);
  // A chain that does not hold its pages is noted, not raised: whether that refuses the table
  // is the load's to say.
  FTableLocksFile->OpenFile(LocksFilePageNo, true);
  FTableMetadataFile = std::make_unique<TORVInternalDBTransactedAccessFile>(pm, ptTableMetaDataFile);
  FTableMetadataFile->OpenFile(MetadataFilePageNo);
  FTableMostUpdatedFile = std::make_unique<TORVInternalDBTransactedAccessFile>(pm, ptTableMostUpdatedFile);
  FTableMostUpdatedFile->OpenFile(MostUpdatedFilePageNo);
}

void TORVDiskTableData::DeleteTableFiles() {
  // The locks file's pages go through a view of their own: this one stays open, so that the
  // table's locks can be let go once the removal is committed.
  if (FTableLocksFile && FTableLocksFile->IsOpened()) {
    TORVTableLocksFile pages(DiskPages());
    pages.OpenFile(FTableLocksFile->GetStartPageNo());
    pages.DeleteFile();
  }
  if (FTableMetadataFile) FTableMetadataFile->DeleteFile(SYSTEM_SESSION_ID, FTableMetadataFile->GetStartPageNo());
  if (FTableMostUpdatedFile)
    FTableMostUpdatedFile->DeleteFile(SYSTEM_SESSION_ID, FTableMostUpdatedFile->GetStartPageNo());
}

void TORVDiskTableData::FreeTableFiles() {
  FTableLocksFile.reset();
  FTableMetadataFile.reset();
  FTableMostUpdatedFile.reset();
}

void TORVDiskTableData::SaveMetadataFile(int32_t SessionID) {
  if (!FTableMetadataFile) throw EORVException(20176, "Pointer is nil");
  TORVMemoryStream stream;
  FFieldManager->SaveMetadata(stream);
  FIndexManager->SaveMetadata(stream);
  FConstraintManager->SaveMetadata(stream);
  Records().SaveMetadata(stream);
  Blobs().SaveMetadata(stream);
  FTableMetadataFile->WriteFile(SessionID, stream.Memory(), static_cast<int32_t>(stream.GetSize()), acaZLIB, 1);
}

void TORVDiskTableData::LoadMetadataFile(int32_t SessionID) {
  if (!FTableMetadataFile) throw EORVException(20176, "Pointer is nil");
  // The sizes in the file's header are claims: the content is read as far as the file really
  // holds it, so a damaged size ends in an error instead of an allocation of that size.
  std::vector<uint8_t> content = FTableMetadataFile->ReadWholeFile(SessionID, true);
  TORVMemoryStream stream;
  stream.SetSize(static_cast<int64_t>(content.size()));
  if (!content.empty()) std::memcpy(stream.Memory(), content.data(), content.size());
  stream.Seek(0, platform::soBeginning);
  FFieldManager->LoadMetadata(stream);
  FIndexManager->LoadMetadata(stream);
  FConstraintManager->LoadMetadata(stream);
  Records().LoadMetadata(stream);
  Blobs().LoadMetadata(stream);
  // Another process's structure change (an index dropped, another one made on the pages it
  // freed) leaves the table's state where it was: pages checked under that state before it no
  // longer count as current, as this process's own drop of an index takes its pages out of the
  // cache.
  if (!OthersMayCommit()) return;
  TORVDiskTablePagesCacheManager* cache = Database().GetTablePagesCacheManager();
  if (cache && cache->StructureChanged(FTableID, content)) DiskPages().ForgetTableStates(FTableID);
  FLoadedMetadata = std::move(content);
}

void TORVDiskTableData::SaveMostUpdated(int32_t SessionID) {
  if (!FTableMostUpdatedFile) throw EORVException(20176, "Pointer is nil");
  FMostUpdatedHeld.Valid = false;
  const int32_t size = (FFieldManager->FFieldDefs.GetCount() * 8 + 8) * 4;
  // Written with every row: the values of a table of a few dozen columns are put together on
  // the stack.
  alignas(8) uint8_t small[1024];
  std::vector<uint8_t> large;
  uint8_t* bytes = small;
  if (size > static_cast<int32_t>(sizeof small)) {
    large.assign(static_cast<size_t>(size), 0);
    bytes = large.data();
  } else {
    std::memset(small, 0, static_cast<size_t>(size));
  }
  int32_t offset = 0;
  FFieldManager->SaveMostUpdated(std::span<uint8_t>(bytes, static_cast<size_t>(size)), offset);
  Records().SaveMostUpdated(bytes, size, offset);
  if (offset > size) throw EORVException(20164, "Invalid table header data");
  FTableMostUpdatedFile->WriteFile(SessionID, bytes, offset, acaNone, 0);
  FLastUsedTableState = Records().FTableState;
}

void TORVDiskTableData::LoadMostUpdated(int32_t SessionID) {
  // Multi-user, the values are loaded under the caller's table lock, for a change or a read of
  // the table; a writer that died in a commit of the table no longer holds the lock that kept
  // this out, and the page it wrote the values to is in the file. The commit marker is read
  // first: none of such a commit is read.
  if (IsMultiUser()) CommitsUnderTableLock(SessionID);
  LoadMostUpdated(SessionID, false);
}

void TORVDiskTableData::LoadMostUpdated(int32_t SessionID, bool CachedPageCurrent) {
  if (!FTableMostUpdatedFile) throw EORVException(20176, "Pointer is nil");
  const MostUpdatedHeld held = FMostUpdatedHeld;
  FMostUpdatedHeld.Valid = false;
  if (held.Valid && held.SessionID == SessionID && held.RecordChanges == Records().Changes() &&
      held.PagesGeneration == DiskPages().ChangeGeneration() && !OthersMayCommit())
    return;
  // A load counts only while the session holds a lock that keeps other processes from changing
  // the table; without one the file is always asked.
  TORVDiskTablePagesCacheManager* cache = Database().GetTablePagesCacheManager();
  const TORVDTPCTableInfo* info = cache ? &cache->GetSessionInfo(SessionID).GetTableInfo(FTableID) : nullptr;
  const bool locked = info && info->IsTableLockedFromModification();
  const bool loaded = locked && info->IsMostUpdatedLoaded;
  int32_t size = 0, decompressed = 0;
  TORVCompressionAlgorithm algorithm = acaNone;
  bool changed = true;
  FTableMostUpdatedFile->GetFileSize(SessionID, size, decompressed, algorithm, changed, !loaded && !CachedPageCurrent);
  // The values are never longer than the buffer they are saved from; a longer claim is damage.
  if (decompressed < 0 || decompressed > (FFieldManager->FFieldDefs.GetCount() * 8 + 8) * 4)
    throw EORVException(20164, "Invalid table header data");
  ScratchBuffer buffer(std::max(decompressed, 1));
  auto* bytes = static_cast<uint8_t*>(buffer.get());
  if (decompressed > 0) FTableMostUpdatedFile->ReadFile(SessionID, bytes, decompressed, changed);
  int32_t offset = 0;
  FFieldManager->LoadMostUpdated(std::span<const uint8_t>(bytes, static_cast<size_t>(decompressed)), offset);
  Records().LoadMostUpdated(bytes, decompressed, offset);
  FLastUsedTableState = Records().FTableState;
  if (!locked || loaded) return;
  // The pages checked under this lock are marked with the write count of the most-updated
  // file's page, not with the table's state: emptying a table sets its state back to 0, and
  // the rows put in afterwards can bring it to a value pages were checked at before; every
  // record change writes the file, and its page's count never comes back.
  int32_t writes = 0;
  {
    TORVHeldPage page(DiskPages(), DiskPages().GetPage(SessionID, FTableMostUpdatedFile->GetStartPageNo(),
                                                      ptTableMostUpdatedFile, false));
    writes = page->GetHeaderState();
  }
  cache->SetIsMostUpdatedLoaded(SessionID, FTableID, writes);
}

void TORVDiskTableData::CleanMostUpdated(int32_t SessionID) {
  if (!FTableMostUpdatedFile) throw EORVException(20176, "Pointer is nil");
  FMostUpdatedHeld.Valid = false;
  FTableMostUpdatedFile->InitFileHeader(SessionID);
}

int32_t TORVDiskTableData::GetDiskRecordBufferSize() const {
  if (!FFieldManager || FFieldManager->FFieldDefs.GetCount() == 0)
    throw EORVException(20142, "Error creating table - no fields were specified");
  return FFieldManager->FFieldDefs.GetDiskRecordBufferSize();
}

// ---- Managers ---------------------------------------------------------------------------------

void TORVDiskTableData::CreateRecordManager() {
  FBlobManager.reset();  // it refers to the record manager it was made with
  FRecordManager.reset();
  auto records = std::make_unique<TORVDiskRecordManager>(&DiskPages(), this, FFieldManager.get());
  records->Init(GetRecordBufferSize(), GetDiskRecordBufferSize());
  FRecordManager = std::move(records);
}

void TORVDiskTableData::CreateBlobManager() {
  if (FBlobManager) FBlobManager->FreeAllBlobCaches();
  FBlobManager.reset();
  FBlobManager = std::make_unique<TORVDiskBlobManager>(&DiskPages(), FFieldManager.get(), &Records());
}

void TORVDiskTableData::CreateFieldManager(TORVFieldDefs& FieldDefs) {
  FFieldManager = std::make_unique<TORVBaseFieldManager>(this);
  TORVTableData::CreateFieldManager(FieldDefs);
}

void TORVDiskTableData::CreateIndexManager(TORVIndexDefs& IndexDefs) {
  FIndexManager.reset();
  FTemporaryPageManager.reset();
  FTemporaryPageManager = std::make_unique<TORVTemporaryPageManager>(FDisableTempFiles);
  FIndexManager = std::make_unique<TORVBaseIndexManager>(this, FTemporaryPageManager.get());
  TORVTableData::CreateIndexManager(IndexDefs);
}

void TORVDiskTableData::CreateConstraintManager(TORVConstraintDefs& ConstraintDefs) {
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TORVConstraintType type = ConstraintDefs.GetDef(i)->ConstraintType;
    if (type == ctFK || type > ctCheck) throw EORVException(30040, "Not implemented yet");
  }
  TORVTableData::CreateConstraintManager(ConstraintDefs);
}

// ---- Committing -------------------------------------------------------------------------------

void TORVDiskTableData::ApplyChanges(int32_t SessionID, bool InTransaction) {
  TORVTableData::ApplyChanges(SessionID, InTransaction);
  if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(SessionID);
}

void TORVDiskTableData::CancelChanges(int32_t SessionID, bool InTransaction) {
  // What the managers hold in memory may have gone ahead with the changes dropped.
  FStale = true;
  TORVTableData::CancelChanges(SessionID, InTransaction);
  // The counters in memory went ahead with the changes just dropped.
  FCountersAtCommitCount = kNotLoaded;
  if (!InTransaction && FTableMostUpdatedFile && FRecordManager) LoadMostUpdated(SessionID);
  if (FTemporaryPageManager) KeepTemporaryIndexChanges(SessionID, InTransaction);
}

void TORVDiskTableData::KeepTemporaryIndexChanges(int32_t SessionID, bool InTransaction) {
  if (!HasPageChanges(FTemporaryPageManager.get(), SessionID)) return;
  // A page of the temporary indexes' store is changed where it is stored (a memory page lends
  // its stored bytes), so that dropping the session's changes of them would leave trees that
  // are neither as they were nor as the changes made them, naming pages given back. They are
  // kept whole as the changes left them. Inside a transaction the records keep those changes
  // too; outside one the changes went, and the trees are built again over the records as they
  // are now.
  FTemporaryPageManager->ApplyChanges(SessionID);
  if (InTransaction || !FIndexManager || !FRecordManager) return;
  // The table state went back with the records, and a temporary index's own state no longer
  // tells whether it follows them (a change the tree took may not have moved it on): each is
  // built again, and the cursors find their places in it anew.
  TORVIndexDefs& defs = FIndexManager->FIndexDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (TORVIndexDef* def = defs.GetIndexDef(i); def->Temporary) def->TableState = -1;
  // The records as the session reads them, outside a transaction the committed ones.
  TORVCursor* reader = nullptr;
  for (TORVCursor* cursor : FCursorList)
    if (SessionOf(cursor) == SessionID) {
      reader = cursor;
      break;
    }
  if (!reader && !FCursorList.empty()) reader = FCursorList.front();
  if (!reader) return;
  bool changed = false;
  FIndexManager->SynchronizeTemporaryIndexes(reader, changed);
  if (changed) FTemporaryPageManager->ApplyChanges(SessionOf(reader));
}

void TORVDiskTableData::Rollback(int32_t SessionID) {
  // A kept table is loaded afresh when it is next opened; what it holds may be of the
  // transaction.
  if (FKeptOpen && FCursorList.empty()) {
    ReleaseOpenState();
    return;
  }
  // A structure change of the transaction (an index added) is still in the managers.
  if (FRecordManager) FStale = true;
  if (FTemporaryPageManager) FTemporaryPageManager->CancelChanges(SessionID);
  // The changes went with the session's pages; the counters and the temporary indexes are read
  // again as committed.
  try {
    if (FTableMostUpdatedFile && FRecordManager) LoadMostUpdated(SessionID);
    TORVTableData::Rollback(SessionID);
  } catch (const EORVException& e) {
    // A file left with a commit that no journal can undo refuses those reads, as every read of
    // it. The rollback writes nothing and ends all the same; what it would have read is read at
    // the next use of the table, which the file refuses while it is so.
    if (!TORVDiskPageManager::RefusesLostCommit(e)) throw;
    FCountersAtCommitCount = kNotLoaded;
    ForgetWhatTheStateKeeps();
  }
  if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(SessionID);
}

// ---- Create, open, close ---------------------------------------------------------------------------

void TORVDiskTableData::CreateTable(TORVCursor* Cursor, TORVFieldDefs& FieldDefs, TORVIndexDefs& IndexDefs,
                                    TORVConstraintDefs& ConstraintDefs) {
  Guard guard(*this);
  DiskPages().CheckWritable();
  if (FieldDefs.GetCount() < 1) throw EORVException(20128, "Error creating table - no fields were specified");
  // A kept state is of a table of this name that is no longer there.
  if (FCursorList.empty()) ReleaseOpenState();
  FStale = true;
  if (Cursor) {
    FTableName = Cursor->FTableName;
    FDisableTempFiles = Cursor->FDisableTempFiles;
  }
  TORVDiskDatabaseData& db = Database();
  FTableID = db.GetNewObjectId();
  TablesLock tables(db, true);
  try {
    struct FileObjects {
      TORVDiskTableData& t;
      ~FileObjects() { t.FreeTableFiles(); }
    } files{*this};
    CreateTableFiles();
    CreateFieldManager(FieldDefs);
    CreateIndexManager(IndexDefs);
    CreateConstraintManager(ConstraintDefs);
    CreateRecordManager();
    CreateBlobManager();
    SaveMostUpdated(SYSTEM_SESSION_ID);
    Records().CreateRecordPageIndex();
    if (FFieldManager->BlobFieldsPresent()) Blobs().CreateBlobPageIndex();
    FIndexManager->CreateIndexesByIndexDefs(nullptr);
    SaveMetadataFile(SYSTEM_SESSION_ID);
    db.AddTable(FTableID, FTableName, FTableMetadataFile->GetStartPageNo(), FTableMostUpdatedFile->GetStartPageNo(),
                FTableLocksFile->GetStartPageNo());
    DiskPages().ApplyChanges(SYSTEM_SESSION_ID);
  } catch (...) {
    try {
      DiskPages().CancelChanges(SYSTEM_SESSION_ID);
    } catch (...) {
    }
    throw;
  }
}

void TORVDiskTableData::OpenTable(TORVCursor* Cursor) {
  Guard guard(*this);
  TORVDiskDatabaseData& db = Database();
  // Beside a single-user writer the table is found and loaded under the read hold: its entry
  // in the table list, its metadata and its counters of one commit.
  const TORVFileReadHold hold(db.GetDiskPageManager());
  const int32_t session = Cursor->GetSessionID();
  const TORVLockType type = Cursor->FExclusive ? ltX : ltIS;
  // A kept table is not looked up in the table list: its own lock keeps it from going.
  if (FCursorList.empty() && FKeptOpen) {
    if (ReopenKept(Cursor, session, type)) {
      Cursor->FTableLockedByCursor = true;
      return;
    }
    ReleaseOpenState();
  }
  // An open tries the table's lock once at a time under the tables lock and pauses outside it:
  // the connection that holds the table may have to change the table list before it lets go (a
  // restructured table takes the name of the one it replaces), and would wait for the tables
  // lock as long as this open waits for the table. Nor does the wait keep the opens of other
  // tables waiting.
  for (int32_t tries = 1;; ++tries) {
    {
      TablesLock tables(db, true);
      if (OpenListed(Cursor, session, type, tries >= kOpenLockTries)) return;
    }
    platform::Sleep(OpenPause());
  }
}

bool TORVDiskTableData::OpenListed(TORVCursor* Cursor, int32_t SessionID, TORVLockType Type, bool RaiseRefusal) {
  for (int32_t attempt = 1;; ++attempt) {
    if (!FCursorList.empty() && Cursor->FExclusive && !FExclusive)
      throw EORVException(20242, "Cannot access table '%s' in exclusive mode. Table is open by another cursors",
                          {FTableName});
    const bool loaded = FCursorList.empty();
    if (loaded) {
      FDisableTempFiles = Cursor->FDisableTempFiles;
      LoadTable(Cursor, SessionID);
      FExclusive = Cursor->FExclusive;
      FLastSessionID = SessionID;
    } else if (ReadsBesideWriter()) {
      // The cursors open on it keep nothing out: the writer may have dropped or changed it.
      ConfirmStillStored(SessionID);
    } else if (IsMultiUser()) {
      // A lock the session holds on it already lets its reads skip the commit counter; a file
      // left with a commit no journal can undo is refused all the same, at each statement's
      // open of the table.
      DiskPages().LookForLostCommit();
    }
    FCursorList.push_back(Cursor);
    bool locked = false;
    bool current = true;
    try {
      if (loaded && AfterLoadBeforeLockForTest) AfterLoadBeforeLockForTest();
      // One try, with no pause after it: the caller pauses without the tables lock.
      locked = LockTable(SessionID, Type, 1, 0, true);
      // Loaded before its lock was granted: a change of its structure that another connection
      // committed meanwhile (an index dropped or made while this open waited for the lock) is
      // kept out only from now on, and what was loaded must still be what is stored. (The table
      // list cannot have changed: this open holds the tables lock.)
      if (locked && loaded && IsMultiUser() && DiskPages().ForeignCommitCount() != FLoadedAtCommitCount) {
        current = StoredAsLoaded(SessionID);
        // Rows committed meanwhile count from now on as well. The reads of this open load the
        // counters again anyway (a load leaves them unread, and every read under the table lock
        // reloads what is unread), so this keeps the counters right for a path that would go
        // through the records without reading them first.
        if (current) CatchUpWithCommittedRows(SessionID);
      }
    } catch (...) {
      if (locked) {
        Cursor->FTableLockedByCursor = true;
        FStale = true;
      }
      CloseTable(Cursor);
      throw;
    }
    if (!locked) {
      // The cursor does not stay in a table it could not lock.
      CloseTable(Cursor);
      if (RaiseRefusal) RaiseOpenRefused(Type);
      return false;
    }
    Cursor->FTableLockedByCursor = true;
    if (current) return true;
    // Opened again from a new load: each further attempt needs another change of the structure
    // committed between its load and its lock.
    FStale = true;
    CloseTable(Cursor);
    if (attempt == kOpenLoadAttempts) RaiseChangedWhileOpen();
  }
}

void TORVDiskTableData::LoadTable(TORVCursor* Cursor, int32_t SessionID) {
  // Whatever is still loaded (kept, or left by a create) goes in its own order first.
  if (FKeptOpen || FRecordManager || FIndexManager || FTemporaryPageManager) ReleaseOpenState();
  try {
    // Read before the table: a commit by someone else from here on makes what is read stale.
    const uint64_t commits = DiskPages().ForeignCommitCount();
    int32_t metadata = -1, most_updated = -1, locks = -1;
    Database().OpenTable(FTableName, FTableID, metadata, most_updated, locks, &commits);
    OpenTableFiles(metadata, most_updated, locks);
    if (!FTableLocksFile->ChainHolds()) [[unlikely]]
      LocksFileDamaged(Cursor);
    FFieldManager = std::make_unique<TORVBaseFieldManager>(this);
    FTemporaryPageManager = std::make_unique<TORVTemporaryPageManager>(FDisableTempFiles);
    FIndexManager = std::make_unique<TORVBaseIndexManager>(this, FTemporaryPageManager.get());
    FConstraintManager = std::make_unique<TORVBaseConstraintManager>(this);
    FRecordManager = std::make_unique<TORVDiskRecordManager>(&DiskPages(), this, FFieldManager.get());
    CreateBlobManager();
    LoadMetadataFile(SessionID);
    const int32_t root = Records().RecordPageIndex().RootPageNo();
    Records().Init(GetRecordBufferSize(), GetDiskRecordBufferSize());
    Records().RecordPageIndex().OpenIndex(root);
    if (FIsRepairing && Cursor)
      ValidateAndRepairMostUpdatedAndRecordPageIndex(Cursor);
    else
      LoadMostUpdated(SessionID, false);  // the marker was read with the counter above
    FLoadedAtCommitCount = commits;
    FStale = false;
  } catch (...) {
    ReleaseOpenState();
    throw;
  }
}

void TORVDiskTableData::LocksFileDamaged(const TORVCursor* Cursor) const {
  // The check (no cursor) and the repair, whose copy makes the table's locks file anew, read on;
  // the check names the damage itself.
  if (!Cursor || FIsRepairing || Database().GetSuppressDBHeaderErrors()) return;
  RaiseTableDamaged(FTableName, FTableLocksFile->Damage());
}

void TORVDiskTableData::LoadForInspection(int32_t SessionID) {
  Guard guard(*this);
  if (!FCursorList.empty()) throw EORVException(20242, "Cannot access table '%s' in exclusive mode. Table is open by another cursors", {FTableName});
  FDisableTempFiles = true;
  const TORVFileReadHold hold(Database().GetDiskPageManager());
  LoadTable(nullptr, SessionID);
}

void TORVDiskTableData::CloseTable(TORVCursor* Cursor) {
  Guard guard(*this);
  const auto it = std::find(FCursorList.begin(), FCursorList.end(), Cursor);
  if (it == FCursorList.end()) return;
  if (FTableLocksFile && FTableLocksFile->IsOpened() && Cursor->FTableLockedByCursor) {
    try {
      UnlockTable(Cursor->GetSessionID(), Cursor->FExclusive ? ltX : ltIS, false);
    } catch (...) {
      // Closing goes on; a lock that could not be released goes with the file handle.
    }
    Cursor->FTableLockedByCursor = false;
  }
  FCursorList.erase(std::find(FCursorList.begin(), FCursorList.end(), Cursor));
  if (!FCursorList.empty()) return;
  DropReadHolds();
  if (MayKeepOpen()) {
    // The cached BLOB values belong to the records the cursors read.
    FBlobManager->FreeAllBlobCaches();
    FKeptOpen = true;
    Database().TableKept(*this);
  } else {
    ReleaseOpenState();
  }
}

// ---- Delete, empty, rename ---------------------------------------------------------------------------

void TORVDiskTableData::DeleteTable(TORVCursor* Cursor, bool DesignMode) {
  Guard guard(*this);
  DiskPages().CheckWritable();
  TORVTableData::DeleteTable(Cursor, DesignMode);
  FStale = true;
  TORVDiskDatabaseData& db = Database();
  Restore<bool> exclusive(Cursor->FExclusive, true);
  // A table another user has open stays listed and whole: the open fails before anything goes.
  // It waits for the table as any open does, keeping no other open of the file waiting; the
  // table list is changed under the tables lock once the table is held (its entry cannot change
  // meanwhile: that takes the table exclusively).
  OpenTable(Cursor);
  std::exception_ptr failure;
  {
    std::optional<TablesLock> tables;
    try {
      tables.emplace(db, true);
    } catch (...) {
      FStale = true;
      CloseTable(Cursor);
      throw;
    }
    try {
      DeleteAllIndexes(nullptr);
      Blobs().Delete(SYSTEM_SESSION_ID);
      Records().Delete(SYSTEM_SESSION_ID);
      DeleteTableFiles();
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      db.RemoveTable(FTableName);
      DiskPages().ApplyChanges(SYSTEM_SESSION_ID);
      if (TORVDiskTablePagesCacheManager* cache = db.GetTablePagesCacheManager()) cache->ForgetStructure(FTableID);
    } catch (...) {
      try {
        DiskPages().CancelChanges(SYSTEM_SESSION_ID);
      } catch (...) {
      }
      if (!failure) failure = std::current_exception();
    }
    // The exclusive lock goes once the removal is committed (or dropped): another connection
    // that keeps the table loaded takes it up without the table list, and would otherwise read
    // and write pages the removal frees. Nothing of what was loaded stays (the open's load took
    // the mark of it back).
    FStale = true;
    CloseTable(Cursor);
  }
  if (failure) std::rethrow_exception(failure);
}

void TORVDiskTableData::EmptyTable(TORVCursor* Cursor) {
  Guard guard(*this);
  DiskPages().CheckWritable();
  FStale = true;
  Restore<bool> exclusive(Cursor->FExclusive, true);
  OpenTable(Cursor);
  const int32_t session = SessionOf(Cursor);
  const bool in_transaction = InTransaction(Cursor);
  try {
    // Inside a transaction the emptied pages stay the session's until it ends, as a changed row
    // does: the transaction's change lock keeps every other connection's change of the table's
    // structure out until then (an index dropped, or the table restructured or dropped, would
    // free or take the pages a ROLLBACK puts back and a COMMIT writes). Taken under the open's
    // exclusive lock, it is held in the file once that lock goes, also when emptying fails
    // half-way (what it did stays in the transaction).
    if (in_transaction && IsMultiUser() && !LockTable(session, ltXIRW, 1, 0, true))
      throw EORVException(20209, "Cannot open table '%s'. Table is locked", {FTableName});
    TORVTableData::EmptyTable(Cursor);
    FStale = true;
    Blobs().Empty(session);
    Records().Empty(session);
    SaveMostUpdated(session);
    ApplyChanges(session, in_transaction);
  } catch (...) {
    try {
      CancelChanges(session, in_transaction);
    } catch (...) {
    }
    CloseTable(Cursor);
    throw;
  }
  CloseTable(Cursor);
}

void TORVDiskTableData::RenameTable(const std::string& NewTableName, TORVCursor* Cursor) {
  Guard guard(*this);
  DiskPages().CheckWritable();
  // The object keeps the old name: nothing of it may be found again under that name.
  FStale = true;
  TORVDiskDatabaseData& db = Database();
  Restore<bool> exclusive(Cursor->FExclusive, true);
  // Held exclusively until the new name is committed: a table another user has open keeps its
  // name (20208). The wait keeps no other open of the file waiting (see DeleteTable).
  OpenTable(Cursor);
  // Whatever happens, nothing of what the open loaded stays kept under the old name.
  platform::ScopeExit close([&] {
    FStale = true;
    CloseTable(Cursor);
  });
  TablesLock tables(db, true);
  CommitSystemChanges(DiskPages(), [&] { db.RenameTable(FTableName, NewTableName); });
}

void TORVDiskTableData::ReplaceByTable(TORVCursor* Holder, const std::string& Replacement,
                                       const std::string& Retired) {
  Guard guard(*this);
  DiskPages().CheckWritable();
  if (FCursorList.size() != 1 || FCursorList.front() != Holder || !FExclusive || !Holder->FTableLockedByCursor)
    throw EORVException(20017, "Cannot delete table '%s'. Table is open by another dataset", {FTableName});
  TORVDiskDatabaseData& db = Database();
  TablesLock tables(db, true);
  // This process's object of the replacement loaded it under its present name: it goes.
  for (int32_t i = 0; i < db.TableDataCount(); ++i) {
    auto* other = static_cast<TORVDiskTableData*>(db.TableDataAt(i));
    if (other == this || !SameName(other->FTableName, Replacement)) continue;
    if (!other->FCursorList.empty())
      throw EORVException(10150, "Cannot rename table '%s'. Table is open by another dataset", {Replacement});
    other->DiscardKeptState();
    other->FreeIfNoCursorsConnected();
    break;
  }
  // No other connection may use the replacement while it changes its name either.
  int32_t id = -1, metadata = -1, most_updated = -1, locks_page = -1;
  db.OpenTable(Replacement, id, metadata, most_updated, locks_page);
  TORVTableLocksFile replacement_locks(DiskPages());
  replacement_locks.OpenFile(locks_page);
  const int32_t session = Holder->GetSessionID();
  TORVDatabaseTableLockManager* locks = IsMultiUser() ? db.GetTableLockManager() : nullptr;
  if (locks && !locks->LockTable(session, ltX, replacement_locks, kOpenLockTries, kOpenLockDelay, false, true))
    RaiseTableOpenRefused(Replacement, true);
  platform::ScopeExit unlock([&] {
    if (!locks) return;
    try {
      locks->UnlockTable(session, ltX, replacement_locks, true, false);
    } catch (...) {
      // A lock that could not be let go goes with the file handle.
    }
  });
  // What this object loaded is now stored under the retired name.
  FStale = true;
  CommitSystemChanges(DiskPages(), [&] { db.ReplaceTable(FTableName, Retired, Replacement); });
}

// ---- Structure changes --------------------------------------------------------------------------------

void TORVDiskTableData::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  Guard guard(*this);
  DiskPages().CheckWritable();
  TORVTableData::RenameField(FieldName, NewFieldName);
  CommitSystemChanges(DiskPages(), [&] { SaveMetadataFile(SYSTEM_SESSION_ID); });
}

void TORVDiskTableData::AddIndex(TORVIndexDef& IndexDef, TORVCursor* Cursor) {
  Guard guard(*this);
  if (!IndexDef.Temporary) DiskPages().CheckWritable();
  const int32_t session = SessionOf(Cursor);
  const bool in_transaction = InTransaction(Cursor);
  if (!IndexDef.Temporary && Cursor) CatchUpWithCommittedRows(session);
  KeptIndexDefinitions kept;
  if (!in_transaction) KeepIndexDefinitions(kept);
  try {
    TORVTableData::AddIndex(IndexDef, Cursor);
    SaveMetadataFile(session);
    ApplyChanges(session, in_transaction);
  } catch (...) {
    if (!in_transaction) UndoIndexChange(session, kept, Cursor);
    throw;
  }
}

void TORVDiskTableData::DeleteIndex(int32_t IndexID, TORVCursor* Cursor) {
  Guard guard(*this);
  const auto* def = static_cast<const TORVIndexDef*>(FIndexManager->FIndexDefs.GetDefByObjectId(IndexID));
  const bool temporary = def && def->Temporary;
  if (!temporary && Cursor) CatchUpWithCommittedRows(SessionOf(Cursor));
  if (!Cursor) {
    TORVTableData::DeleteIndex(IndexID, Cursor);
    return;
  }
  const int32_t session = SessionOf(Cursor);
  const bool in_transaction = InTransaction(Cursor);
  KeptIndexDefinitions kept;
  if (!in_transaction) KeepIndexDefinitions(kept);
  try {
    TORVTableData::DeleteIndex(IndexID, Cursor);
    if (!temporary) SaveMetadataFile(session);
    ApplyChanges(session, in_transaction);
  } catch (...) {
    // Not applied, the drop would stay among the session's changes, and the session's next
    // commit (a row inserted) would write it.
    if (!in_transaction) UndoIndexChange(session, kept, Cursor);
    throw;
  }
}

void TORVDiskTableData::UndoIndexChange(int32_t SessionID, const KeptIndexDefinitions& Kept,
                                        TORVCursor* Cursor) noexcept {
  try {
    CancelChanges(SessionID, false);
  } catch (...) {
    // The failure that brought us here is the one to report.
  }
  // The file holds the table as before; so do the definitions again, for the cursors that keep
  // it loaded meanwhile (their reads and changes go through the indexes the file holds).
  try {
    PutBackIndexDefinitions(Kept, Cursor);
  } catch (...) {
    // CancelChanges marked what is loaded stale: the next load reads the file again.
  }
}

// ---- Locks ---------------------------------------------------------------------------------------------

bool TORVDiskTableData::LockTable(int32_t SessionID, TORVLockType LockType, int32_t TryCount, int32_t Delay,
                                  bool AllowXIRWAfterSIRW) {
  if (!IsMultiUser()) {
    // The writer beside which the file is read takes no table locks: what keeps its changes
    // out of a read is the read hold, which its commits wait for. (This process only reads:
    // the other lock types keep nothing out that it could change.)
    if (LockType != ltS || !ReadsBesideWriter()) return true;
    Guard guard(*this);
    TORVDiskPageManager& pages = DiskPages();
    if (!pages.HoldForReading(TryCount, Delay)) return false;
    // A hold whose bookkeeping fails is given back at once: nobody would count it otherwise.
    platform::ScopeExit release([&pages] { pages.ReleaseReadHold(); });
    if (TORVDiskTablePagesCacheManager* cache = Database().GetTablePagesCacheManager())
      cache->TableIsSLocked(SessionID, FTableID);
    release.Release();
    ++FReadHolds;
    return true;
  }
  TORVDatabaseTableLockManager* locks = Database().GetTableLockManager();
  if (!locks || !FTableLocksFile) throw EORVException(20221, "Pointer is nil");
  if (!locks->LockTable(SessionID, LockType, *FTableLocksFile, TryCount, Delay, false, AllowXIRWAfterSIRW))
    return false;
  if (TORVDiskTablePagesCacheManager* cache = Database().GetTablePagesCacheManager()) {
    if (LockType == ltS) cache->TableIsSLocked(SessionID, FTableID);
    if (LockType == ltRW) cache->TableIsRWLocked(SessionID, FTableID);
  }
  return true;
}

bool TORVDiskTableData::UnlockTable(int32_t SessionID, TORVLockType LockType, bool IgnoreIfNoLock) {
  if (!IsMultiUser()) {
    if (LockType != ltS || !ReadsBesideWriter()) return true;
    Guard guard(*this);
    if (FReadHolds == 0) return IgnoreIfNoLock;
    // The hold goes first: bookkeeping that fails must not keep the writer's commits out. (A
    // hold that cannot be given back stays counted, for the table's close to try again.)
    DiskPages().ReleaseReadHold();
    --FReadHolds;
    if (TORVDiskTablePagesCacheManager* cache = Database().GetTablePagesCacheManager())
      cache->TableIsSUnlocked(SessionID, FTableID);
    return true;
  }
  TORVDatabaseTableLockManager* locks = Database().GetTableLockManager();
  if (!locks || !FTableLocksFile) throw EORVException(20222, "Pointer is nil");
  const bool result = locks->UnlockTable(SessionID, LockType, *FTableLocksFile, IgnoreIfNoLock, false);
  if (TORVDiskTablePagesCacheManager* cache = Database().GetTablePagesCacheManager()) {
    if (LockType == ltS) cache->TableIsSUnlocked(SessionID, FTableID);
    if (LockType == ltRW) cache->TableIsRWUnlocked(SessionID, FTableID);
  }
  return result;
}

bool TORVDiskTableData::LockRecord(int32_t SessionID, const TORVPageItemID& RecordID, int32_t TryCount, int32_t Delay) {
  if (!IsMultiUser()) return true;
  TORVDatabaseTableLockManager* locks = Database().GetTableLockManager();
  if (!locks || !FTableLocksFile) throw EORVException(20221, "Pointer is nil");
  return locks->LockRecord(SessionID, *FTableLocksFile, RecordID, TryCount, Delay);
}

bool TORVDiskTableData::UnlockRecord(int32_t SessionID, const TORVPageItemID& RecordID) {
  if (!IsMultiUser()) return true;
  TORVDatabaseTableLockManager* locks = Database().GetTableLockManager();
  if (!locks || !FTableLocksFile) throw EORVException(20222, "Pointer is nil");
  return locks->UnlockRecord(SessionID, *FTableLocksFile, RecordID);
}

bool TORVDiskTableData::IsRecordLocked(int32_t SessionID, const TORVPageItemID& RecordID) {
  if (!IsMultiUser()) return false;
  TORVDatabaseTableLockManager* locks = Database().GetTableLockManager();
  if (!locks || !FTableLocksFile) throw EORVException(20221, "Pointer is nil");
  return locks->IsRecordLocked(SessionID, *FTableLocksFile, RecordID);
}

void TORVDiskTableData::LookForLostCommit() {
  if (IsMultiUser()) DiskPages().LookForLostCommit();
}

// ---- Repair --------------------------------------------------------------------------------------------

void TORVDiskTableData::RebuildRecordPageIndex(int32_t SessionID) {
  if (GetDiskRecordBufferSize() >= DiskPages().PageDataSize())
    throw EORVException(10512, "Cannot repair page index for large table. Table name: \"" + FTableName + "\"");
  Records().RebuildRecordPageIndex(SessionID);
}

void TORVDiskTableData::ValidateRecordPageIndex(TORVCursor* Cursor) {
  Records().ValidateRecordPageIndex(SessionOf(Cursor));
}

void TORVDiskTableData::ValidateAndRepairMostUpdatedAndRecordPageIndex(TORVCursor* Cursor) {
  const int32_t session = SessionOf(Cursor);
  try {
    LoadMostUpdated(session);
    ValidateRecordPageIndex(Cursor);
    return;
  } catch (const EORVException&) {
    // Repaired below.
  }
  RebuildAndSaveRecordPageIndex(session);
}

void TORVDiskTableData::RebuildAndSaveRecordPageIndex(int32_t SessionID) {
  RebuildRecordPageIndex(SessionID);
  SaveMetadataFile(SessionID);
  CleanMostUpdated(SessionID);
  SaveMostUpdated(SessionID);
  ApplyChanges(SessionID, false);
}

// ---- Record bitmaps ---------------------------------------------------------------------------------------

int64_t TORVDiskTableData::GetBitmapRecordCount(int32_t SessionID) {
  int32_t last = 0;
  if (!Records().RecordPageIndex().GetLastRecordPage(SessionID, last)) return 1;
  return (static_cast<int64_t>(last) + 1) * Records().MaxRecordsOnPage();
}

int64_t TORVDiskTableData::GetBitmapRecNoByRecordID(const TORVPageItemID& RecordID) {
  return static_cast<int64_t>(RecordID.PageNo) * Records().MaxRecordsOnPage() + RecordID.PageItemNo;
}

TORVPageItemID TORVDiskTableData::GetRecordIDByBitmapRecNo(int64_t RecordNo) {
  const int64_t per_page = Records().MaxRecordsOnPage();
  return {static_cast<int32_t>(RecordNo / per_page), static_cast<uint16_t>(RecordNo % per_page)};
}

// ---- Reading under other processes' changes ------------------------------------------------------------------

template <class Body>
bool TORVDiskTableData::UnderReadLock(TORVCursor* Cursor, bool Reload, bool Work, bool Synchronize, Body&& body) {
  const int32_t session = Cursor->GetSessionID();
  if (!LockTable(session, ltS, kReadLockTries, kReadLockDelay, true)) return false;
  struct Unlock {
    TORVDiskTableData& t;
    int32_t session;
    ~Unlock() {
      try {
        t.UnlockTable(session, ltS, false);
      } catch (...) {
      }
    }
  } unlock{*this, session};
  if (ReadsBesideWriter()) {
    const uint64_t commits = ConfirmStillStored(session);
    if (Reload && commits != FCountersAtCommitCount) {
      FCountersAtCommitCount = kNotLoaded;
      LoadMostUpdated(session);
      FCountersAtCommitCount = commits;
    }
  } else {
    // The lock keeps every live writer's commit out of the table until it is released, but a
    // writer that died in a commit of the table no longer holds the lock that kept this read
    // out, and the pages it wrote are in the file. The commit marker, read with the commit
    // counter once the session's lock on the table is taken, says so (and a commit of it that
    // is left unfinished is never read); a read nested in a lock the session held already
    // needs no reading (CommitsUnderTableLock). The counter says whether anybody committed
    // since the table's counters were last read from the file: if nobody did, the cached page
    // they are in is the file's.
    const uint64_t commits = CommitsUnderTableLock(session);
    if (Reload) {
      const bool cached_current = commits == FCountersAtCommitCount;
      FCountersAtCommitCount = kNotLoaded;
      LoadMostUpdated(session, cached_current);
      FCountersAtCommitCount = commits;
    }
  }
  TORVDiskTablePagesCacheManager* cache = Work ? Database().GetTablePagesCacheManager() : nullptr;
  if (cache) cache->BeginWorkWithTable(session, FTableID);
  struct EndWork {
    TORVDiskTablePagesCacheManager* cache;
    int32_t session, table;
    ~EndWork() {
      if (cache) cache->EndWorkWithTable(session, table);
    }
  } end_work{cache, session, FTableID};
  if (Synchronize) SynchronizeTemporaryIndexes(Cursor, true);
  body();
  return true;
}

void TORVDiskTableData::SynchronizeTemporaryIndexes(TORVCursor* Cursor, bool ApplyWhenChanged) {
  bool changed = false;
  FIndexManager->SynchronizeTemporaryIndexes(Cursor, changed);
  if (changed && ApplyWhenChanged && FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(SessionOf(Cursor));
}

TORVGetRecordResult TORVDiskTableData::GetRecordBuffer(TORVCursor* Cursor, TORVGetRecordMode GetRecordMode) {
  Guard guard(*this);
  // The buffer is about to hold another record: the cached BLOB values of the one it holds go
  // (values written and not yet stored stay).
  // (A record without BLOB fields has no such values: nothing to look for.)
  if (Cursor->FCurrentRecordBuffer && FBlobManager && FRecordManager && Records().HasBlobFields())
    ClearBlobsCacheInRecordBuffer(Cursor->FCurrentRecordBuffer);
  if (!OthersMayCommit()) return GetRecordBufferLocked(Cursor, GetRecordMode);
  TORVGetRecordResult result = grrError;
  if (!UnderReadLock(Cursor, true, true, true, [&] { result = GetRecordBufferLocked(Cursor, GetRecordMode); }))
    return grrError;
  return result;
}

bool TORVDiskTableData::Locate(TORVCursor* Cursor, IORVExpression* SearchExpression) {
  Guard guard(*this);
  if (!OthersMayCommit()) return TORVTableData::Locate(Cursor, SearchExpression);
  bool result = false;
  if (!UnderReadLock(Cursor, true, true, true, [&] { result = TORVTableData::Locate(Cursor, SearchExpression); }))
    throw EORVException(20214, "Table is locked");
  return result;
}

bool TORVDiskTableData::FindKey(TORVCursor* Cursor, TORVSearchCondition SearchCondition) {
  Guard guard(*this);
  if (!OthersMayCommit()) return TORVTableData::FindKey(Cursor, SearchCondition);
  bool result = false;
  if (!UnderReadLock(Cursor, true, true, true, [&] { result = TORVTableData::FindKey(Cursor, SearchCondition); }))
    throw EORVException(20215, "Table is locked");
  return result;
}

void TORVDiskTableData::SetRecNo(TORVCursor* Cursor, int64_t RecNo) {
  Guard guard(*this);
  if (!OthersMayCommit()) return TORVTableData::SetRecNo(Cursor, RecNo);
  if (!UnderReadLock(Cursor, true, true, true, [&] { TORVTableData::SetRecNo(Cursor, RecNo); }))
    throw EORVException(20216, "Table is locked");
}

int64_t TORVDiskTableData::GetRecNo(TORVCursor* Cursor) {
  Guard guard(*this);
  if (!OthersMayCommit()) return TORVTableData::GetRecNo(Cursor);
  int64_t result = -1;
  if (!UnderReadLock(Cursor, true, true, true, [&] { result = TORVTableData::GetRecNo(Cursor); }))
    throw EORVException(20217, "Table is locked");
  return result;
}

int64_t TORVDiskTableData::InternalGetRecordCount(TORVCursor* Cursor) {
  Guard guard(*this);
  if (!OthersMayCommit()) return Records().FRecordCount;
  int64_t result = 0;
  if (!UnderReadLock(Cursor, true, false, false, [&] { result = Records().FRecordCount; }))
    throw EORVException(20218, "Table is locked");
  return result;
}

int64_t TORVDiskTableData::GetRecordCount(TORVCursor* Cursor) {
  Guard guard(*this);
  // An unrestricted view counts through InternalGetRecordCount, which reads under the lock.
  if (!OthersMayCommit() || !Cursor->IsViewRestricted()) return TORVTableData::GetRecordCount(Cursor);
  int64_t result = 0;
  if (!UnderReadLock(Cursor, true, true, true, [&] { result = TORVTableData::GetRecordCount(Cursor); }))
    throw EORVException(20218, "Table is locked");
  return result;
}

std::string TORVDiskTableData::FindOrCreateIndex(TORVCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                                 const std::vector<std::string>& AscDescList,
                                                 const std::vector<std::string>& CaseSensitivityList,
                                                 bool& IsCreated) {
  Guard guard(*this);
  const auto body = [&] {
    return TORVTableData::FindOrCreateIndex(Cursor, FieldNamesList, AscDescList, CaseSensitivityList, IsCreated);
  };
  if (!OthersMayCommit()) return body();
  std::string name;
  if (!UnderReadLock(Cursor, true, true, true, [&] { name = body(); })) throw EORVException(30537, "Table is locked");
  return name;
}

void TORVDiskTableData::InternalSetRecNo(TORVCursor* Cursor, int64_t RecNo) {
  Guard guard(*this);
  const int32_t session = SessionOf(Cursor);
  const auto body = [&] { Records().SetRecNo(session, Cursor->CurrentRecordID, RecNo); };
  if (!OthersMayCommit()) return body();
  if (!UnderReadLock(Cursor, true, true, false, body)) throw EORVException(20219, "Table is locked");
}

int64_t TORVDiskTableData::InternalGetRecNo(TORVCursor* Cursor) {
  Guard guard(*this);
  const int32_t session = SessionOf(Cursor);
  int64_t result = -1;
  const auto body = [&] { Records().GetRecNo(session, Cursor->CurrentRecordID, result); };
  if (!OthersMayCommit()) {
    body();
    return result;
  }
  if (!UnderReadLock(Cursor, true, true, false, body)) throw EORVException(20220, "Table is locked");
  return result;
}

// ---- Record changes --------------------------------------------------------------------------------------

std::vector<TORVPageItemID> TORVDiskTableData::StoredBlobReferences(int32_t SessionID, const TORVPageItemID& RecordID) {
  std::vector<TORVPageItemID> references;
  const TORVFieldDefs& defs = FFieldManager->FFieldDefs;
  bool any = false;
  for (int32_t i = 0; i < defs.GetCount() && !any; ++i) any = IsBLOBFieldType(defs.GetDef(i)->BaseFieldType);
  if (!any) return references;
  ScratchBuffer buffer(std::max(GetMemoryRecordBufferSize(), 1));
  TORVNavigationInfo nav;
  nav.GetRecordMode = grmCurrent;
  nav.RecordID = RecordID;
  nav.RecordBuffer = buffer.get();
  Records().GetRecordBuffer(SessionID, nav);
  if (nav.GetRecordResult != grrOK) return references;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TORVFieldDef* f = defs.GetDef(i);
    if (!IsBLOBFieldType(f->BaseFieldType) || CheckNullFlag(i, buffer.get())) continue;
    const TORVPageItemID reference =
        TORVPageItemID::ReadFrom(static_cast<const uint8_t*>(buffer.get()) + f->MemoryOffset);
    if (reference.PageNo != 0 && reference.PageNo != -1) references.push_back(reference);
  }
  return references;
}

bool TORVDiskTableData::InsertRecord(TORVCursor* Cursor) {
  Guard guard(*this);
  DiskPages().CheckWritable();
  if (!FRecordManager) throw EORVException(20135, "Nil pointer occured");
  if (!Cursor->FCurrentRecordBuffer) throw EORVException(20136, "Nil pointer occured");
  if (IsMultiUser()) SynchronizeTemporaryIndexes(Cursor, false);
  return StoreRecordChange(Cursor, true);
}

bool TORVDiskTableData::UpdateRecord(TORVCursor* Cursor) {
  Guard guard(*this);
  DiskPages().CheckWritable();
  if (!FRecordManager) throw EORVException(20138, "Nil pointer occured");
  if (!Cursor->FCurrentRecordBuffer) throw EORVException(20139, "Nil pointer occured");
  const int32_t session = Cursor->GetSessionID();
  if (IsMultiUser()) {
    LoadMostUpdated(session);
    SynchronizeTemporaryIndexes(Cursor, false);
  }
  const DiskTableWorkScope work(IsMultiUser() ? Database().GetTablePagesCacheManager() : nullptr, session, FTableID);
  // Under the table data lock and the record lock nothing can free the slot meanwhile: a record
  // that is gone is refused before its indexes or BLOBs are touched.
  if (!Records().RecordExists(session, Cursor->CurrentRecordID)) return false;
  return StoreRecordChange(Cursor, false);
}

// An insert or update with the modified BLOBs of the cursor's buffer: whole, or nothing of it
// left. A change that fails outside a transaction drops the session's pages (inside one, its
// rollback takes them); one the record store refuses is taken back here, its new BLOBs too.
bool TORVDiskTableData::StoreRecordChange(TORVCursor* Cursor, bool Insert) {
  const int32_t session = Cursor->GetSessionID();
  FMostUpdatedHeld.Valid = false;
  ChangeGuard change(*this, Cursor);
  void* const record = Cursor->FCurrentRecordBuffer;
  TORVBlobWrites writes;
  TORVRecordOperationSteps steps;
  steps.BeforeStore = [&](TORVCursor&) { writes = Blobs().StoreModifiedBlobs(session, record); };
  steps.AfterStore = [&](TORVCursor&) {
    // An update's replaced values go once the record no longer refers to them.
    if (!Insert) Blobs().DeleteReplacedBlobs(session, writes);
    SaveMostUpdated(session);
  };
  steps.CallApplyChanges = false;
  bool stored = false;
  try {
    stored = Insert ? RunInsertRecord(*Cursor, steps) : RunUpdateRecord(*Cursor, steps);
    if (stored && !Cursor->FBatchUpdate) ApplyChanges(session, InTransaction(Cursor));
  } catch (...) {
    Blobs().UndoBlobWrites(session, record, writes, !change.Clean());
    change.Abandon();
    throw;
  }
  if (!stored) {
    Blobs().UndoBlobWrites(session, record, writes, true);
    change.Abandon();
    return false;
  }
  Blobs().ReleaseWrittenBlobs(record, writes);
  if (!IsMultiUser())
    FMostUpdatedHeld = {true, session, Records().Changes(), DiskPages().ChangeGeneration()};
  return true;
}

bool TORVDiskTableData::DeleteRecord(TORVCursor* Cursor) {
  Guard guard(*this);
  FMostUpdatedHeld.Valid = false;
  DiskPages().CheckWritable();
  if (!FRecordManager) throw EORVException(20137, "Nil pointer occured");
  const int32_t session = Cursor->GetSessionID();
  if (IsMultiUser()) {
    LoadMostUpdated(session);
    SynchronizeTemporaryIndexes(Cursor, false);
  }
  const DiskTableWorkScope work(IsMultiUser() ? Database().GetTablePagesCacheManager() : nullptr, session, FTableID);
  ChangeGuard change(*this, Cursor);
  std::vector<TORVPageItemID> blobs;
  TORVRecordOperationSteps steps;
  steps.BeforeStore = [&](TORVCursor& c) { blobs = StoredBlobReferences(session, c.CurrentRecordID); };
  // The stored BLOBs go after the record: a record that stays never refers to deleted pages.
  steps.AfterStore = [&](TORVCursor&) {
    for (const TORVPageItemID& reference : blobs) Blobs().DeleteStoredBlob(session, reference);
    SaveMostUpdated(session);
  };
  steps.CallApplyChanges = false;
  bool removed = false;
  try {
    removed = RunDeleteRecord(*Cursor, steps);
    if (removed && !Cursor->FBatchUpdate) ApplyChanges(session, InTransaction(Cursor));
  } catch (...) {
    change.Abandon();
    throw;
  }
  if (!removed) change.Abandon();
  return removed;
}

int64_t TORVDiskTableData::LastAutoincValue(int32_t FieldNo, TORVBaseSession* Session) {
  Guard guard(*this);
  return FFieldManager->GetLastAutoinc(Session, FieldNo);
}

// ---- BLOBs ---------------------------------------------------------------------------------------------------

void TORVDiskTableData::WriteBLOBFieldToRecordBuffer(TORVCursor* Cursor, int32_t FieldNo, TORVStream* BLOBStream) {
  Guard guard(*this);
  if (!BLOBStream) return;
  if (!Cursor->FCurrentRecordBuffer) throw EORVException(20136, "Nil pointer occured");
  Blobs().CopyBlobFromStreamToRecordBuffer(Cursor->FCurrentRecordBuffer, FieldNo, *BLOBStream);
}

void TORVDiskTableData::ClearBLOBFieldInRecordBuffer(void* RecordBuffer, int32_t FieldNo) {
  Guard guard(*this);
  if (FBlobManager) FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, FieldNo, false);
}

void TORVDiskTableData::ClearModifiedBLOBFieldsInRecordBuffer(void* RecordBuffer) {
  Guard guard(*this);
  if (!FBlobManager || !FFieldManager || !RecordBuffer) return;
  const TORVFieldDefs& defs = FFieldManager->FFieldDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (IsBLOBFieldType(defs.GetDef(i)->BaseFieldType)) FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, i, true);
}

void TORVDiskTableData::ClearBlobsCacheInRecordBuffer(void* Buffer) {
  Guard guard(*this);
  ClearBLOBFieldsInRecordBuffer(Buffer);
}

void TORVDiskTableData::ReleaseUnstoredBLOBs(TORVCursor* Cursor) {
  if (Cursor) ClearModifiedBLOBFieldsInRecordBuffer(Cursor->FCurrentRecordBuffer);
}

TORVStream* TORVDiskTableData::InternalCreateBlobStream(TORVCursor* Cursor, bool, int32_t FieldNo,
                                                        TORVBLOBOpenMode OpenMode) {
  Guard guard(*this);
  const TORVFieldDef* def = FFieldManager->FFieldDefs.GetDef(FieldNo);
  if (def->BLOBBlockSize == 0) throw EORVException(20149, "Stream block size = 0 is not allowed");
  TORVBLOBDescriptor descriptor;
  descriptor.BlockSize = def->BLOBBlockSize;
  descriptor.CompressionAlgorithm = def->BLOBCompressionAlgorithm;
  descriptor.CompressionMode = def->BLOBCompressionMode;
  descriptor.StartPosition = 0;
  void* record = Cursor ? Cursor->FCurrentRecordBuffer : nullptr;
  const int32_t session = SessionOf(Cursor);
  std::function<void(TORVStream&)> fill;
  try {
    if (OpenMode != bomWrite && record && !CheckNullFlag(FieldNo, record)) {
      TORVPartialTemporaryBLOBDescriptor stored;
      void* data = nullptr;
      try {
        Blobs().GetDirectBlobInfoFromRecordBuffer(session, record, FieldNo, stored, data);
      } catch (const EORVException& e) {
        if (e.NativeError() == 20291) throw EORVException(20162, "Cannot read BLOB field value");
        throw;
      }
      if (stored.UncompressedSize < 0) throw EORVException(20248, "Invalid blob field size");
      descriptor.NumBlocks = stored.NumBlocks;
      descriptor.UncompressedSize = stored.UncompressedSize;
      fill = [&](TORVStream& s) {
        TORVBLOBDescriptor copied;
        Blobs().CopyBlobFromRecordBufferToStream(session, record, FieldNo, copied, s);
      };
    }
    return CreateLocalBLOBStream(Cursor, OpenMode, FieldNo, descriptor, FDisableTempFiles, fill).release();
  } catch (...) {
    if (record) Blobs().ClearBlobInRecordBuffer(record, FieldNo, true);
    throw;
  }
}

void TORVDiskTableData::GetDirectBlobData(TORVCursor* Cursor, int32_t FieldNo, void* RecordBuffer,
                                          TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor, void*& pBlobData) {
  Guard guard(*this);
  Blobs().GetDirectBlobInfoFromRecordBuffer(SessionOf(Cursor), RecordBuffer, FieldNo, BLOBDescriptor, pBlobData);
}

void TORVDiskTableData::SetDirectBlobData(TORVCursor* Cursor, int32_t FieldNo, void* RecordBuffer,
                                          TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor, void*& pBlobData) {
  Guard guard(*this);
  void* record = RecordBuffer ? RecordBuffer : (Cursor ? Cursor->FCurrentRecordBuffer : nullptr);
  if (!record) throw EORVException(20136, "Nil pointer occured");
  Blobs().SetDirectBlobInfoFromRecordBuffer(record, FieldNo, BLOBDescriptor, pBlobData);
}

void TORVDiskTableData::FreeDirectBlobData(TORVCursor*, int32_t FieldNo, void* RecordBuffer,
                                           TORVPartialTemporaryBLOBDescriptor&, void*& pBlobData) {
  Guard guard(*this);
  if (RecordBuffer) Blobs().ClearBlobInRecordBuffer(RecordBuffer, FieldNo, false);
  pBlobData = nullptr;
}

}  // namespace orv
