#pragma once
// One database file as one process sees it: the disk kind of the storage engine's database
// data. All sessions of the process that connect to the file under one session name share it.
// It creates new files, opens the file at the first connect and closes it at the last
// disconnect, numbers the sessions through the sessions file (multi-user: one byte each;
// single-user: the process holds every byte, or, when another process does, works read-only),
// hands out object ids from the file, keeps the table list, and commits and rolls back the
// sessions' changes together with their table locks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/file/orv_disk_engine_locks.h"
#include "dbengine/file/orv_disk_engine_page_manager.h"
#include "dbengine/file/orv_disk_engine_pages_cache_state.h"
#include "dbengine/file/orv_disk_engine_system_files.h"
#include "dbengine/file/orv_security.h"
#include "dbengine/storage/orv_base_engine.h"

namespace orv {

class TORVDiskTableData;

class TORVDiskDatabaseData : public TORVDatabaseData {
 public:
  // The file is FDatabaseName; files are made by Factory (plain files when empty).
  explicit TORVDiskDatabaseData(platform::FileFactory Factory = {});
  ~TORVDiskDatabaseData() override;

  // ---- Storage-kind operations ----
  // Opens the file when it is not open yet, then numbers the session (multi-user: a free slot
  // of the sessions file; single-user: 0). A session of the other mode than the open file:
  // 20235.
  void ConnectSession(TORVBaseSession* Session) override;
  // Gives the session's slot back (the process's single-user hold with its last session),
  // rolls back a transaction it left open, and closes the file after the last session.
  void DisconnectSession(TORVBaseSession* Session) override;
  // The names of all tables of the file, in list order.
  void GetTablesList(std::vector<std::string>& List) override;
  // A new file with the defaults set on this object, left closed.
  void CreateDatabase() override;
  TORVTableData* CreateTableData(TORVCursor* Cursor) override;
  int32_t GetNewObjectId() override;
  // Multi-user: the session's transaction locks become ltRW locks first (refused: 20233) and
  // are released afterwards.
  void Commit(int32_t SessionID, bool DoFlushBuffers) override;
  void Rollback(int32_t SessionID) override;
  void FlushBuffers() override;

  // ---- File ----
  void OpenDatabase(TORVBaseSession* Session, bool Exclusive, bool& RepairNeeded);
  void CloseDatabase();
  // Frees the tables kept loaded with no cursor (done when the file closes).
  void ReleaseKeptTables() noexcept;
  // At most this many tables stay loaded with no cursor; the ones idle longest go first.
  static constexpr size_t kMaxKeptTables = 64;
  // Table went idle (kept loaded): it is stamped, and the longest idle beyond the limit go.
  void TableKept(TORVDiskTableData& Table) noexcept;
  bool IsOpened() const { return FDiskPageManager != nullptr && FDiskPageManager->GetIsOpened(); }
  void TruncateDatabase();
  int32_t GetDBFileConnectionsCount();
  TORVPassword* GetPassword() { return &FPassword; }
  bool GetEncrypted() const;
  bool GetSuppressDBHeaderErrors() const;
  void SetSuppressDBHeaderErrors(bool Value);

  // ---- Table list (names in Windows-1252) ----
  // The changes below reload the list first (synchronised with other processes' commits), so
  // that a table another process listed meanwhile is neither erased nor added twice, then save
  // it for the system session; the caller holds LockTables and commits the system session.
  // Listed already: 30395.
  void AddTable(int32_t TableID, const std::string& TableName, int32_t MetadataFilePageNo,
                int32_t MostUpdatedFilePageNo, int32_t LocksFilePageNo);
  // Looks in the list as last loaded, then in the file's current one. Not listed: 30396.
  // Commits: the file's foreign commit count the caller read just before (else it is read here).
  void OpenTable(const std::string& TableName, int32_t& TableID, int32_t& MetadataFilePageNo,
                 int32_t& MostUpdatedFilePageNo, int32_t& LocksFilePageNo, const uint64_t* Commits = nullptr);
  void RemoveTable(const std::string& TableName);
  void RenameTable(const std::string& TableName, const std::string& NewTableName);
  // TableName is listed as Retired and Replacement as TableName, in one save of the list.
  void ReplaceTable(const std::string& TableName, const std::string& Retired, const std::string& Replacement);
  // The file-wide lock that serialises changes of the table list between processes (200 tries
  // of 20 ms; refused: 20210; not released: 20211).
  void LockTables();
  void UnlockTables();

  // ---- What the disk tables work with ----
  TORVDiskPageManager* GetDiskPageManager() const { return FDiskPageManager.get(); }
  TORVDatabaseTableLockManager* GetTableLockManager() const { return FTableLockManager.get(); }
  TORVDiskTablePagesCacheManager* GetTablePagesCacheManager() const { return LTablePagesCacheManager; }
  TORVTableListFile* GetTableListFile() const { return FTableListFile.get(); }
  TORVActiveSessionsFile* GetActiveSessionsFile() const { return FActiveSessionsFile.get(); }
  TORVSystemDirectory* GetSystemDirectory() const { return FSystemDir.get(); }
  bool SingleUserConnected() const { return FSingleUserConnected; }

  // Set before CreateDatabase or the first connect; read from the file when it is opened.
  TORVPassword FPassword;
  int32_t FMaxSessionCount = DefaultMaxSessionCount;
  int32_t FPageSize = DefaultPageSize;
  int32_t FPageCountInExtent = DefaultExtentPageCount;
  // The most memory the file's page cache may take, in bytes (given to each page manager made).
  int64_t FCacheLimit = TORVDiskPageManager::kDefaultCacheLimit;
  // The open takes a file whose unfinished commit no journal can put back as it finds it
  // (TORVDiskPageManager::SetOpenAsFound): for the file check and the repair.
  bool FOpenAsFound = false;

 private:
  TORVDiskPageManager& NewPageManager();
  TORVTableListFile& TableList(int32_t NilCode) const;
  // Reads the list from the file under the tables lock, waiting for it where this process does
  // not hold it already: another process writes the list only under that lock, and a page read
  // while it is being written may carry the new State stamp with the old names (and would then be
  // taken as current from the cache ever after).
  void LoadTableList(TORVTableListFile& List);
  void FreeFileObjects();
  // The file just opened ends before the pages its header claims, and nothing else calls for
  // the repair. It opens with its last commit when everything that commit left lies within the
  // pages the file holds (the file check finds nothing wrong there): the pages missing are then
  // ones no commit finished, left by a power cut that kept the header counting a growth and lost
  // the growth (or kept a shortening and lost the header written before it). A writer gives
  // them back, so that the header and the maps say what the file holds. Anything that refers to
  // a page beyond the end is committed data lost, and so is anything else the check finds: the
  // repair is needed then (False), and nothing is changed.
  bool OpenShortFile();

  platform::FileFactory FFactory;
  std::unique_ptr<TORVDiskPageManager> FDiskPageManager;
  std::unique_ptr<TORVSystemDirectory> FSystemDir;
  std::unique_ptr<TORVActiveSessionsFile> FActiveSessionsFile;
  std::unique_ptr<TORVTableListFile> FTableListFile;
  std::unique_ptr<TORVDatabaseTableLockManager> FTableLockManager;
  TORVDiskTablePagesCacheManager* LTablePagesCacheManager = nullptr;  // owned by the page manager
  bool FSingleUserConnected = false;
  // The page manager's foreign commit count when the table list was last read.
  std::optional<uint64_t> FTableListCommitCount;
  // This process holds the tables lock (taken by LockTables and not yet released).
  bool FTablesLocked = false;
  uint64_t FIdleStamp = 0;
};

}  // namespace orv
