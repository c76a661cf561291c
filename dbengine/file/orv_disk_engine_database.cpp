#include "dbengine/file/orv_disk_engine_database.h"

#include <algorithm>

#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_free_space.h"
#include "dbengine/file/orv_disk_engine_table.h"
#include "dbengine/storage/orv_except.h"

namespace orv {

namespace {

using DatabaseGuard = TORVLockGuard<TORVDatabaseData>;

}  // namespace

TORVDiskDatabaseData::TORVDiskDatabaseData(platform::FileFactory Factory) : FFactory(std::move(Factory)) {}

TORVDiskDatabaseData::~TORVDiskDatabaseData() {
  // The tables go first, while the file they live in is still open.
  while (!FTableDataList.empty()) {
    std::unique_ptr<TORVTableData> last = std::move(FTableDataList.back());
    FTableDataList.pop_back();
    last.reset();
  }
  try {
    CloseDatabase();
  } catch (...) {
    // A destructor never raises; locks left over go with the file handle.
  }
}

TORVDiskPageManager& TORVDiskDatabaseData::NewPageManager() {
  FDiskPageManager = std::make_unique<TORVDiskPageManager>(MemoryManager(), FFactory);
  FDiskPageManager->SetCacheLimit(FCacheLimit);
  FDiskPageManager->SetOpenAsFound(FOpenAsFound);
  auto cache = std::make_unique<TORVDiskTablePagesCacheManager>();
  LTablePagesCacheManager = cache.get();
  FDiskPageManager->SetTablePagesCacheManager(std::move(cache));
  FPageManager = FDiskPageManager.get();
  return *FDiskPageManager;
}

void TORVDiskDatabaseData::FreeFileObjects() {
  FSystemDir.reset();
  FTableListFile.reset();
  FActiveSessionsFile.reset();
}

// ---- File ---------------------------------------------------------------------------------

void TORVDiskDatabaseData::OpenDatabase(TORVBaseSession* Session, bool Exclusive, bool& RepairNeeded) {
  DatabaseGuard guard(*this);
  if (FDiskPageManager)
    throw EORVException(10462, "Error - database file %s is in use.", {FDatabaseName});
  try {
    TORVDiskPageManager& pm = NewPageManager();
    FMultiUser = Session->FMultiUser;
    pm.OpenDatabase(FDatabaseName, FPassword, FReadOnly, RepairNeeded, Exclusive, FMultiUser, true);
    // The algorithm stored in the file wins over the caller's.
    FPassword = *pm.GetPassword();
    FPageSize = pm.PageSize();
    FPageCountInExtent = pm.GetDbHeader()->PageCountInExtent;

    FSystemDir = std::make_unique<TORVSystemDirectory>(pm);
    FSystemDir->LoadDirectory();
    FActiveSessionsFile = std::make_unique<TORVActiveSessionsFile>(pm);
    FActiveSessionsFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftActiveSessionsList));
    FMaxSessionCount = FActiveSessionsFile->GetMaxSessionCount();
    FTableListFile = std::make_unique<TORVTableListFile>(pm);
    FTableListFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftTablesList));
    // Read now when nobody is changing it; otherwise at its first use, which waits for the
    // tables lock (an open does not wait on another process's table change). A single-user
    // file open for reading may have a writer that commits meanwhile: its list is read at its
    // first use, under the read hold when the connect finds that writer. One that waits for
    // the writer's place reads it once it has the place.
    const uint64_t commits = pm.ForeignCommitCount();
    if (!FMultiUser && !pm.ReadOnly() && !pm.AwaitsWriterPlace()) {
      FTableListFile->Load();
      FTableListCommitCount = commits;
    } else if (FMultiUser && pm.LockTables()) {
      try {
        FTableListFile->Load();
      } catch (...) {
        pm.UnlockTables();
        throw;
      }
      pm.UnlockTables();
      FTableListCommitCount = commits;
    }
    FTableLockManager = std::make_unique<TORVDatabaseTableLockManager>(FMaxSessionCount, pm);
    if (RepairNeeded && pm.ShortFilePages() >= 0 && OpenShortFile()) RepairNeeded = false;
  } catch (...) {
    // Left closed, so that a later connect can try again (another password, say).
    try {
      CloseDatabase();
    } catch (...) {
    }
    throw;
  }
}

bool TORVDiskDatabaseData::OpenShortFile() {
  TORVDiskPageManager& pm = *FDiskPageManager;
  // Every growth, shortening and commit takes the header lock: under it the file stays as it is
  // checked, and another opener that gives the pages back meanwhile is seen.
  if (!TryUsingTimeOut([&pm] { return pm.LockDBHeader(); }, DBHeaderLockRetries, DBHeaderLockDelay)) return false;
  struct Release {
    TORVDiskPageManager& pm;
    ~Release() {
      try {
        pm.UnlockDBHeader();
      } catch (...) {
      }
    }
  } release{pm};
  pm.LoadDBHeader();
  if (pm.GetDbHeader()->WriteChangesState != WriteChangesFinished) return false;
  const int32_t pages = pm.PagesInShortFile();
  if (pages < 0) return true;
  if (!CheckDatabaseWithin(*this, pages).Ok()) return false;
  // Only the writer gives the pages back: an opener still waiting for the writer's place may
  // have a live writer beside it, and does it once the place is its own.
  if (!pm.ReadOnly() && !pm.AwaitsWriterPlace()) pm.FreeSpaceManager()->ForgetPagesFrom(pages);
  return true;
}

void TORVDiskDatabaseData::CloseDatabase() {
  DatabaseGuard guard(*this);
  ReleaseKeptTables();
  FreeFileObjects();
  FTableListCommitCount.reset();
  FTablesLocked = false;
  std::unique_ptr<TORVDatabaseTableLockManager> locks = std::move(FTableLockManager);
  if (FDiskPageManager) FDiskPageManager->CloseDatabase();
  FDiskPageManager.reset();
  FPageManager = nullptr;
  LTablePagesCacheManager = nullptr;
  FSingleUserConnected = false;
  // Locks left over went with the file handle; the mistake of leaving them is reported once
  // everything is closed.
  if (locks) locks->Close();
}

void TORVDiskDatabaseData::CreateDatabase() {
  DatabaseGuard guard(*this);
  if (FDiskPageManager) throw EORVException(10461, "Error - database file %s is in use.", {FDatabaseName});
  // A value beyond a Word would be stored cut to another geometry than the one asked for.
  if (FPageSize > UINT16_MAX || FPageCountInExtent > UINT16_MAX || FPageCountInExtent < 1)
    throw EORVException(20237, "Invalid database format");
  struct Closer {
    TORVDiskDatabaseData& db;
    ~Closer() {
      if (TORVDiskPageManager* pm = db.FDiskPageManager.get()) {
        try {
          pm->CancelChanges(SYSTEM_SESSION_ID);
        } catch (...) {
        }
      }
      try {
        db.CloseDatabase();
      } catch (...) {
      }
    }
  } closer{*this};
  TORVDiskPageManager& pm = NewPageManager();
  pm.CreateAndOpenDatabase(FDatabaseName, FPassword, static_cast<uint16_t>(FPageSize),
                           static_cast<uint16_t>(FPageCountInExtent));
  // The directory first, so that it lands on its fixed page 2.
  TORVSystemDirectory directory(pm);
  directory.CreateDirectory();
  const int32_t sessions = TORVActiveSessionsFile(pm).CreateFile(FMaxSessionCount);
  const int32_t tables = TORVTableListFile(pm).CreateFile();
  directory.CreateFile(dbftActiveSessionsList, sessions);
  directory.CreateFile(dbftTablesList, tables);
  directory.SaveDirectory();
  pm.ApplyChanges(SYSTEM_SESSION_ID);
}

void TORVDiskDatabaseData::TruncateDatabase() {
  DatabaseGuard guard(*this);
  if (FDiskPageManager) FDiskPageManager->TruncateDatabase();
}

int32_t TORVDiskDatabaseData::GetDBFileConnectionsCount() {
  DatabaseGuard guard(*this);
  if (!FActiveSessionsFile) throw EORVException(30518, "Nil pointer occured");
  return FActiveSessionsFile->GetDBFileConnectionsCount();
}

bool TORVDiskDatabaseData::GetEncrypted() const { return FDiskPageManager && FDiskPageManager->GetEncrypted(); }

bool TORVDiskDatabaseData::GetSuppressDBHeaderErrors() const {
  return FDiskPageManager && FDiskPageManager->FreeSpaceManager() &&
         FDiskPageManager->FreeSpaceManager()->GetSuppressDBHeaderErrors();
}

void TORVDiskDatabaseData::SetSuppressDBHeaderErrors(bool Value) {
  if (FDiskPageManager && FDiskPageManager->FreeSpaceManager())
    FDiskPageManager->FreeSpaceManager()->SetSuppressDBHeaderErrors(Value);
}

// ---- Sessions -----------------------------------------------------------------------------

void TORVDiskDatabaseData::ConnectSession(TORVBaseSession* Session) {
  DatabaseGuard guard(*this);
  if (!FDiskPageManager) {
    bool repair = false;
    OpenDatabase(Session, Session->FExclusive, repair);
    Session->FRepairNeeded = repair;
    Session->FMultiUser = FMultiUser;
  }
  try {
    if (Session->FMultiUser != FMultiUser)
      throw EORVException(20235, "Cannot open database in multi-user and signle-user mode at the same time");
    if (FMultiUser) {
      Session->FSessionID = FActiveSessionsFile->MultiUserConnect();
    } else {
      Session->FSessionID = 0;
      TORVDiskPageManager& pm = *FDiskPageManager;
      if (!FSingleUserConnected && !pm.BesideWriter()) {
        // The process that takes every session byte holds the writer's place and writes the
        // file; it puts back what a dead writer left unfinished before anything is read. A
        // process that cannot write the file takes no byte, so that it never keeps a writer
        // out. Either that, or a writer connected already (the bytes go with a dead one):
        // this process may only read, and whatever it reads may be changed by the writer's
        // commits at any time.
        if (!pm.ReadOnly() && FActiveSessionsFile->SingleUserConnect()) {
          FSingleUserConnected = true;
          if (pm.AwaitsWriterPlace()) {
            bool repair = false;
            pm.TakeWriterPlace(repair);
            if (repair && pm.ShortFilePages() >= 0 && OpenShortFile()) repair = false;
            Session->FRepairNeeded = repair;
            const uint64_t commits = pm.ForeignCommitCount();
            FTableListFile->Load();
            FTableListCommitCount = commits;
          }
        } else {
          FReadOnly = true;
          pm.ShareWithWriter();
        }
      }
    }
  } catch (...) {
    // A file opened for a session that could not connect is not left open without sessions.
    if (FSessionList.empty()) {
      try {
        CloseDatabase();
      } catch (...) {
      }
    }
    throw;
  }
  FSessionList.push_back(Session);
}

void TORVDiskDatabaseData::DisconnectSession(TORVBaseSession* Session) {
  DatabaseGuard guard(*this);
  const auto it = std::find(FSessionList.begin(), FSessionList.end(), Session);
  // A session that is not connected has no slot to give back (the number it carries may be
  // another session's now).
  if (it == FSessionList.end()) return;
  // Its transaction goes while its number is still its own: page changes and table locks left
  // behind would pass to the next session that gets the number.
  if (Session->FInTransaction) Session->Rollback();
  try {
    if (FActiveSessionsFile) {
      if (FMultiUser) {
        FActiveSessionsFile->MultiUserDisconnect(Session->FSessionID);
      } else if (FSingleUserConnected && FSessionList.size() == 1) {
        FActiveSessionsFile->SingleUserDisconnect();
        FSingleUserConnected = false;
      }
    }
  } catch (...) {
    if (!IsDesignMode()) throw;
  }
  FSessionList.erase(std::find(FSessionList.begin(), FSessionList.end(), Session));
  if (FSessionList.empty()) CloseDatabase();
}

// ---- Tables -------------------------------------------------------------------------------

void TORVDiskDatabaseData::ReleaseKeptTables() noexcept {
  DatabaseGuard guard(*this);
  std::vector<TORVTableData*> kept;
  for (const auto& t : FTableDataList) {
    auto* disk = dynamic_cast<TORVDiskTableData*>(t.get());
    if (disk && disk->KeptOpen()) kept.push_back(disk);
  }
  for (TORVTableData* t : kept) {
    static_cast<TORVDiskTableData*>(t)->DiscardKeptState();
    DeleteTableData(t);
  }
}

void TORVDiskDatabaseData::TableKept(TORVDiskTableData& Table) noexcept {
  DatabaseGuard guard(*this);
  Table.FIdleStamp = ++FIdleStamp;
  std::vector<TORVDiskTableData*> kept;
  for (const auto& t : FTableDataList) {
    if (t.get() == &Table) continue;
    auto* disk = dynamic_cast<TORVDiskTableData*>(t.get());
    if (disk && disk->KeptOpen()) kept.push_back(disk);
  }
  if (kept.size() < kMaxKeptTables) return;
  std::sort(kept.begin(), kept.end(),
            [](const TORVDiskTableData* a, const TORVDiskTableData* b) { return a->FIdleStamp < b->FIdleStamp; });
  for (size_t i = 0; i + kMaxKeptTables <= kept.size(); ++i) {
    kept[i]->DiscardKeptState();
    DeleteTableData(kept[i]);
  }
}

TORVTableListFile& TORVDiskDatabaseData::TableList(int32_t NilCode) const {
  if (!FTableListFile) throw EORVException(NilCode, "Pointer is nil");
  return *FTableListFile;
}

void TORVDiskDatabaseData::GetTablesList(std::vector<std::string>& List) {
  DatabaseGuard guard(*this);
  TORVTableListFile& list = TableList(30519);
  const uint64_t commits = FDiskPageManager ? FDiskPageManager->ForeignCommitCount() : 0;
  LoadTableList(list);
  FTableListCommitCount = commits;
  list.GetLoadedTablesList(List);
}

void TORVDiskDatabaseData::LoadTableList(TORVTableListFile& List) {
  if (FDiskPageManager && FDiskPageManager->BesideWriter()) {
    TORVFileReadHold hold(FDiskPageManager.get());
    List.Load();
    return;
  }
  if (!FDiskPageManager || !FMultiUser || FTablesLocked) {
    List.Load();
    return;
  }
  LockTables();
  try {
    List.Load();
  } catch (...) {
    try {
      UnlockTables();
    } catch (...) {
    }
    throw;
  }
  UnlockTables();
}

TORVTableData* TORVDiskDatabaseData::CreateTableData(TORVCursor* Cursor) {
  DatabaseGuard guard(*this);
  auto table = std::make_unique<TORVDiskTableData>(this);
  if (Cursor) table->FTableName = Cursor->FTableName;
  return AddTableData(std::move(table));
}

void TORVDiskDatabaseData::AddTable(int32_t TableID, const std::string& TableName, int32_t MetadataFilePageNo,
                                    int32_t MostUpdatedFilePageNo, int32_t LocksFilePageNo) {
  DatabaseGuard guard(*this);
  TORVTableListFile& list = TableList(30519);
  LoadTableList(list);
  list.AddTable(TableID, TableName, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo);
  list.Save();
}

void TORVDiskDatabaseData::OpenTable(const std::string& TableName, int32_t& TableID, int32_t& MetadataFilePageNo,
                                     int32_t& MostUpdatedFilePageNo, int32_t& LocksFilePageNo,
                                     const uint64_t* Commits) {
  DatabaseGuard guard(*this);
  TORVTableListFile& list = TableList(20129);
  // A table another process created since the list was loaded is in the file's list, and so is
  // one another process dropped, renamed or made again under its name (a change of structure)
  // since then.
  const uint64_t commits = Commits ? *Commits : FDiskPageManager ? FDiskPageManager->ForeignCommitCount() : 0;
  if (!list.TableExists(TableName) || FTableListCommitCount != commits) {
    LoadTableList(list);
    FTableListCommitCount = commits;
  }
  list.OpenTable(TableName, TableID, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo);
}

void TORVDiskDatabaseData::RemoveTable(const std::string& TableName) {
  DatabaseGuard guard(*this);
  TORVTableListFile& list = TableList(20130);
  LoadTableList(list);
  list.RemoveTable(TableName);
  list.Save();
}

void TORVDiskDatabaseData::RenameTable(const std::string& TableName, const std::string& NewTableName) {
  DatabaseGuard guard(*this);
  TORVTableListFile& list = TableList(20131);
  LoadTableList(list);
  list.RenameTable(TableName, NewTableName);
  list.Save();
}

void TORVDiskDatabaseData::ReplaceTable(const std::string& TableName, const std::string& Retired,
                                        const std::string& Replacement) {
  DatabaseGuard guard(*this);
  TORVTableListFile& list = TableList(20131);
  LoadTableList(list);
  list.RenameTable(TableName, Retired);
  list.RenameTable(Replacement, TableName);
  list.Save();
}

void TORVDiskDatabaseData::LockTables() {
  DatabaseGuard guard(*this);
  if (!FDiskPageManager) throw EORVException(30399, "Error - database file is not opened.");
  TORVDiskPageManager& pm = *FDiskPageManager;
  // Beside a single-user writer the table list is read under the read hold, which keeps out
  // every commit of the writer, its table list changes included; the reader takes no other
  // lock, so it never waits for one lock while holding another the writer waits for.
  if (pm.BesideWriter()) {
    if (!pm.HoldForReading(DBHeaderLockRetries, DBHeaderLockDelay))
      throw EORVException(20210, "Database tables are locked");
    return;
  }
  if (!TryUsingTimeOut([&pm] { return pm.LockTables(); }, LockTablesRetries, LockTablesDelay))
    throw EORVException(20210, "Database tables are locked");
  FTablesLocked = true;
}

void TORVDiskDatabaseData::UnlockTables() {
  DatabaseGuard guard(*this);
  if (FDiskPageManager && FDiskPageManager->BesideWriter()) {
    FDiskPageManager->ReleaseReadHold();
    return;
  }
  if (!FDiskPageManager || !FDiskPageManager->UnlockTables())
    throw EORVException(20211, "Cannot unlock database tables");
  FTablesLocked = false;
}

int32_t TORVDiskDatabaseData::GetNewObjectId() {
  DatabaseGuard guard(*this);
  if (!FDiskPageManager) throw EORVException(30399, "Error - database file is not opened.");
  return FDiskPageManager->GetNextObjectID(5, 100);
}

// ---- Transactions -------------------------------------------------------------------------

void TORVDiskDatabaseData::Commit(int32_t SessionID, bool DoFlushBuffers) {
  DatabaseGuard guard(*this);
  // The system session holds no table locks.
  const bool with_locks = FMultiUser && FTableLockManager && SessionID >= 0;
  if (with_locks && !FTableLockManager->AddRWLocksBeforeCommit(SessionID))
    throw EORVException(20233, "Cannot commit changes. Locks of modified tables failed");
  TORVDatabaseData::Commit(SessionID, DoFlushBuffers);
  if (DoFlushBuffers) FlushBuffers();
  if (with_locks) FTableLockManager->ClearTransactionLocks(SessionID);
}

void TORVDiskDatabaseData::Rollback(int32_t SessionID) {
  DatabaseGuard guard(*this);
  if (FMultiUser && FTableLockManager && SessionID >= 0) FTableLockManager->ClearTransactionLocks(SessionID);
  TORVDatabaseData::Rollback(SessionID);
}

void TORVDiskDatabaseData::FlushBuffers() {
  DatabaseGuard guard(*this);
  if (FDiskPageManager && FDiskPageManager->GetIsOpened()) FDiskPageManager->DatabaseFile().FlushFileBuffers();
}

}  // namespace orv
