#pragma once
// The page manager of one database file: the page cache of the storage core with pages read
// from and written to the file (each page's data enciphered in an encrypted database, with the
// CRC of its plain data in the page header), pages numbered by the free-space manager, and the
// commit of a session's pages as a protected write:
//
//   1. the file-header lock is taken (whoever takes it first and may write the file repairs a
//      commit that a dead process left unfinished, from the rollback journal);
//   2. the journal receives the header, the file length and the before-image of every page the
//      commit overwrites, and goes to the disk;
//   3. the header says WriteChangesState 1, the pages are written and go to the disk;
//   4. the header says WriteChangesState 2 with the commit counter moved on, and goes to the
//      disk; the journal is emptied.
//
// A failing commit puts the file back from the journal at once; a commit cut off by the end of
// its process is put back by the next process that takes the header lock. The file is never
// shortened inside a commit.
//
// What a crash (a killed process, a power cut) can leave is settled by that order: the journal
// is whole on the disk before the header says WriteChangesState 1, and is emptied only after
// the header says 2 with the counter moved on. So a header that says 2 beside a journal cut
// off, damaged, of an earlier commit, or whole at the same counter (its writer died before the
// header said 1: the file holds none of that commit) is a sound file: no open needs the
// journal, a reader leaves it, and the next writer empties it. A header that says 1 has a
// journal beside it that belongs and reads whole (it is put back; a reader cannot do that, and
// reads nothing until a writer did). A header that says 1 with no such journal comes from no
// crash: the file holds part of a commit that was never answered done, and nothing can take it
// out. Such a file is damaged wherever it is met: every open refuses it (30533), and so do the
// looks at the header of a file already open (a statement's start, also under a table lock held
// already, a table component's change, a read hold, the writer's place taken), a writer's
// taking of the header lock that finds a journal it cannot put back, and a writer's reading of
// the header under that lock before it writes anything (a commit, an allocation, a release), so
// that nothing of the file or of the journal found beside it is changed or removed. Only the
// file check and the repair open it as found (SetOpenAsFound), to say what it holds; commits
// made there (the repair's, in memory) keep the mark.
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "dbengine/file/orv_disk_engine_file.h"
#include "dbengine/file/orv_disk_engine_journal.h"
#include "dbengine/file/orv_disk_engine_layout.h"
#include "dbengine/file/orv_security.h"
#include "dbengine/storage/orv_page.h"

namespace orv {

class TORVDatabaseFreeSpaceManager;

// What the page manager asks of the per-session table state of the disk tables: whether the
// session's current work table is locked against changes with its most-updated data loaded,
// which table that is and which state it then has (the disk tables give the write count of the
// table's most-updated file, which moves with every record change and, unlike the table's own
// state, never comes back). Cached pages seen under that table and state need no check against
// the file. (The table belongs to the mark: states are small counters, equal in many tables,
// and a page freed by one table may serve another.)
class TORVWorkTableStateSource {
 public:
  virtual ~TORVWorkTableStateSource() = default;
  virtual bool GetWorkTableState(int32_t SessionID, int32_t& TableState, int32_t& TableID) = 0;
};

class TORVDiskPageManager : public TORVPageManager {
 public:
  // Files (the database and its journal) are made by Factory; plain files when empty.
  explicit TORVDiskPageManager(TORVMemoryManager& Memory = MemoryManager(), platform::FileFactory Factory = {});
  ~TORVDiskPageManager() override;

  // ---- File life ----
  // Creates the file and writes its preamble. Already open: 10461; PageSize below 512, no pages
  // per extent, or free-space maps beyond 2^31 pages: 20237.
  void CreateAndOpenDatabase(const std::string& DatabaseFileName, const TORVPassword& Password, uint16_t PageSize,
                             uint16_t ExtentPageCount);
  // Opens and checks an existing file; ReadOnly, RepairNeeded and aMultiUser tell how. With
  // WriterPlaceDecides, a file opened single-user and not exclusively waits for the writer's
  // place (below) before it is written. A file opened multi-user for reading only while a
  // commit that a dead process left unfinished waits to be put back: 30531. A file whose
  // unfinished commit no journal can put back: 30533, unless it is opened as found.
  void OpenDatabase(const std::string& DatabaseFileName, const TORVPassword& Password, bool& ReadOnly,
                    bool& RepairNeeded, bool Exclusive, bool& aMultiUser, bool WriterPlaceDecides = false);
  // Closes the file (errors swallowed) and frees the free-space manager.
  void CloseDatabase();
  bool IsFileReadOnly(const std::string& FileName, bool& MultiUser);
  // Whether the next open takes a file whose header says a commit was left unfinished that no
  // journal can put back as it finds it (RepairNeeded then tells, and UnfinishedCommitLost),
  // instead of refusing it with 30533: for the file check and the repair, which say what such a
  // file holds. False by default.
  void SetOpenAsFound(bool Value) { FOpenAsFound = Value; }
  // After an open as found: the header said a commit was left unfinished, and no journal could
  // put it back.
  bool UnfinishedCommitLost() const { return FUnfinishedCommitLost; }
  // Why no journal can put back the commit the header says was left unfinished: the journal
  // beside the file is gone or empty, cut off or damaged (it does not read whole), or of another
  // commit.
  std::string LostCommitJournal();
  // After an open that reported RepairNeeded: the file ends before the pages its header claims,
  // and nothing else calls for the repair (the header says the last commit finished and no
  // journal of an unfinished one waits). The pages the file holds, else -1.
  int32_t ShortFilePages() const { return FShortFilePages; }
  // The pages the file holds (whole pages from the first) when it ends before the pages the
  // header in memory claims; -1 when it holds them all.
  int32_t PagesInShortFile();
  // Whether the file, as long as it is now, holds the whole of page PageNo: its length, not the
  // header's count (another process may have shortened the file since the header was read).
  bool FileHoldsPage(int32_t PageNo);
  bool GetIsOpened() const { return FDatabaseFile->IsOpened(); }
  TORVDBHeader* GetDbHeader() { return &FDBHeader; }
  TORVPassword* GetPassword() { return &FPassword; }
  bool GetEncrypted() const { return FDBHeader.Encrypted != 0; }
  const TORVCryptoHeader& CryptoHeader() const { return FCryptoHeader; }
  const TORVLockedBytes& LockedBytes() const { return FLockedBytes; }
  bool Exclusive() const { return FExclusive; }
  bool ReadOnly() const { return FDatabaseFile->IsOpened() && FDatabaseFile->AccessMode() == amReadOnly; }
  // Refuses a change of a file open read-only, or read beside its writer, (30520) before
  // anything of it is done: no journal, no page and no header is written.
  void CheckWritable() const;

  // ---- The writer's place of a file opened single-user ----
  // A file opened single-user, not exclusively, is written by the one process that holds its
  // writer's place: every byte of the sessions file, which the single-user connect takes
  // under the sessions file's mutex when no byte is held. Those are byte-range locks, so the
  // place goes with its holder when the holder dies, and a reader, which holds none, never
  // keeps it from being taken; two live processes never both hold it. Who else has the file
  // open decides nothing. Until the connect settles it the opener writes nothing and puts
  // back no commit another process left unfinished (the place may be a live writer's): such a
  // commit only counts as a repair need.
  bool AwaitsWriterPlace() const { return FAwaitingWriterPlace; }
  // This process took the place: a commit that a dead writer left unfinished is put back now,
  // under the file-header lock, which the readers' statements take (so that they never read a
  // file half put back), and whatever was read before is read again from the file.
  // RepairNeeded then tells whether the file needs repair as it is now.
  void TakeWriterPlace(bool& RepairNeeded);

  // ---- A file read beside the process that holds it single-user ----
  // That process may commit at any time and takes no table locks. From this call on the file
  // is open for reading only (a handle opened for writing is given up for one that is not),
  // the page cache checks its pages against the file as it does in multi-user mode
  // (MultiUser() is True: other processes write the file) except under a read hold, the commit
  // counter is read from the file, and no change is accepted here. No lock may be held.
  void ShareWithWriter();
  bool BesideWriter() const { return FBesideWriter; }
  // The read hold: the file-header lock, which a writer holds from the first byte of a commit
  // to its last, so that whatever is read under the hold belongs to one committed state. Holds
  // nest. False when the lock was not granted within Tries tries DelayMS apart. The first hold
  // after the writer committed lets go of every cached page; while a hold lasts, cached pages
  // are taken as they are, without a look at the file. A commit that a process left
  // unfinished when it ended, its journal waiting, is no state to read, and a reader cannot put
  // the file back: 30531, and nothing is held.
  bool HoldForReading(int32_t Tries, int32_t DelayMS);
  void ReleaseReadHold();
  // Lets go of every cached page (a page in use stays with its user) and moves the stamps by
  // which copies of pages are kept: whatever is read next comes from the file.
  void ForgetCachedPages();
  // Multi-user: no cached page counts as current any longer for having been checked under
  // table TableID's state (TORVWorkTableStateSource); each is checked against the file at its
  // next use. For a table whose structure another process changed: its pages may now be
  // another index's, or free, while the table's state stayed.
  void ForgetTableStates(int32_t TableID);

  // ---- Preamble I/O ----
  void LoadDBHeader();
  void SaveDBHeader(bool PerformExternalAppUpdateCheck);
  void LoadCryptoHeader();
  void SaveCryptoHeader();
  void LoadLockedBytes();
  void SaveLockedBytes();
  void OpenFileForDesignTime();
  void CloseFileForDesignTime();

  // ---- Pages ----
  void InternalAddPage(TORVPage& aPage) override;
  void InternalRemovePage(int32_t PageNo) override;
  bool InternalReadPage(TORVPage& aPage) override;
  void InternalWritePage(TORVPage& aPage) override;
  // One write for the run (enciphered pages each in the copy that is written).
  void InternalWritePages(TORVPage* const* Pages, int32_t Count) override;
  TORVPage* GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool SynchronizeAllowed) override;
  void RemovePage(int32_t SessionID, int32_t PageNo) override;
  int32_t GetPageCount() override;
  void ApplyChanges(int32_t SessionID) override;
  bool IsSafeNotToSyncPage(int32_t SessionID, TORVPage& Page) override;
  void UpdatePageTableState(int32_t SessionID, TORVPage& Page) override;
  bool SynchronizationEnabled() const override { return FMultiUser; }
  int32_t InternalReadPageState(int32_t PageNo) override;
  void InternalWritePageState(int32_t PageNo, int32_t PageState);
  void WriteEmptyPage(int32_t PageNo);
  // The pages PageNos (ascending) as the session sees them, for a reader that goes over them
  // once (a forward scan): the span from the first to the last comes from the file with one
  // read into Buffer (grown to hold it), page p at (p - PageNos[0]) * PageSize; the listed pages
  // are deciphered, the session's changed ones replaced by its copies. The cache is neither
  // asked nor filled, so the scan pushes out none of the pages other work keeps using; the
  // file holds every committed page (commits write through), and a page another session is
  // changing is not committed. The other pages of the span are left as stored. False when the
  // file cannot be read; a page that fails its check raises as in a read of it alone.
  bool ReadPagesPastCache(int32_t SessionID, const std::vector<int32_t>& PageNos, std::vector<uint8_t>& Buffer);
  // Raw transfers inside one page, past the cache and the cipher.
  int64_t GetPageOffset(int32_t PageNo) const;
  void ReadPageRegion(void* Buffer, int32_t PageNo, uint16_t Offset, uint16_t Count);
  void WritePageRegion(const void* Buffer, int32_t PageNo, uint16_t Offset, uint16_t Count);

  // Multi-user: StillWrong again under the file-header lock, which every commit takes.
  bool ConfirmDamage(const std::function<bool()>& StillWrong) override;

  // ---- Locks ----
  bool LockDBHeader();
  bool UnlockDBHeader();
  bool LockTables();
  bool UnlockTables();
  bool LockFreeSpaceManager();
  bool UnlockFreeSpaceManager();
  bool LockLastObjectID();
  bool UnlockLastObjectID();
  bool LockPageByte(int32_t PageNo, uint16_t Offset);
  bool UnlockPageByte(int32_t PageNo, uint16_t Offset);
  bool IsPageByteLocked(int32_t PageNo, uint16_t Offset);
  bool IsPageRegionLocked(int32_t PageNo, uint16_t Offset, uint16_t Count);

  // ---- Size and object numbers ----
  // Grows the file to hold TotalPageCount + PageCount pages and reserves their disk space (a
  // full disk fails here, 30510), then counts them in the header copy (written by the caller).
  void ExtendFile(int32_t PageCount);
  // Removes PageCount pages from the end: the header first, then the file.
  void TruncateFile(int32_t PageCount);
  void TruncateDatabase();
  int32_t GetNextObjectID(int32_t TryCount, int32_t DelayMS);
  void InitObjectID(int32_t TryCount, int32_t DelayMS);

  TORVDatabaseFreeSpaceManager* FreeSpaceManager() const { return FDatabaseFreeSpaceManager.get(); }
  TORVDatabaseFile& DatabaseFile() { return *FDatabaseFile; }
  const std::string& JournalFileName() const { return FJournal->FileName(); }
  // Whether this page manager holds the file-header lock, and how often it has taken it (a
  // new holding is a new count): what was read under one holding may be stale in the next.
  bool HeaderLockHeld() const { return FLockDBHeaderCount > 0; }
  uint64_t HeaderLockHoldings() const { return FHeaderLockHoldings; }
  // True while a commit writes its pages (the file is then never shortened).
  bool InCommit() const { return FInCommit; }
  int64_t OffsetToDBHeader() const { return FOffsetToDBHeader; }
  int64_t OffsetToLockedBytes() const { return FOffsetToLockedBytes; }
  int64_t OffsetToLastObjectID() const { return FOffsetToLastObjectID; }
  int64_t OffsetToFirstPage() const { return FOffsetToFirstPage; }

  // The table state of the disk tables (set by the disk database; none: every cached page is
  // checked against the file in multi-user mode).
  void SetTablePagesCacheManager(std::unique_ptr<TORVWorkTableStateSource> Manager) {
    FTablePagesCacheManager = std::move(Manager);
  }
  TORVWorkTableStateSource* GetTablePagesCacheManager() const { return FTablePagesCacheManager.get(); }

  // The most memory the page cache of this file may take, in bytes (kDefaultCacheLimit unless
  // set). The cache grows with the pages the work touches up to this limit, and never beyond
  // a quarter of the free memory; it holds at least the pages a page manager holds by default.
  // Takes effect at once on an open file, else when the file is opened.
  static constexpr int64_t kDefaultCacheLimit = 64LL << 20;
  void SetCacheLimit(int64_t Bytes);
  int64_t CacheLimit() const { return FCacheLimit; }

  // How many times the file was seen committed by someone else (another process, or another
  // page manager of this process) since it was opened. Multi-user, or read beside the
  // single-user writer: the header's commit counter is read from the file (beside the writer
  // under a read hold: the one the hold read) and compared with the last one this page
  // manager saw or wrote; the single-user writer itself is the only one
  // writing the file, so the count is not read. Whatever a caller cached of the file under one
  // count may be stale under another.
  // The commit marker comes with the counter in the same read. A commit started and not
  // finished is awaited while its process lives (it holds the file-header lock); one whose
  // process died is put back, under that lock, where this process may write the file, and is
  // 30531 where it may not, so that what is read after the call never belongs to it. Awaited
  // in vain for the wait of a lock: 30532.
  uint64_t ForeignCommitCount();
  // The count as the last reading of the file left it, without reading it now: for a caller
  // that knows nobody can have committed what it reads since then (see the disk tables'
  // commit-excluding locks).
  uint64_t SeenForeignCommitCount() const { return FForeignCommits; }
  // The commit marker alone, read from a multi-user file (one read), for a statement or a
  // change under a table lock the session holds already, which makes the counter tell nothing
  // (it kept every other commit out of the table) and so is not read for it: a writer that died
  // inside a commit of another table no longer holds the header lock, and a header that then
  // says a commit started with no journal that puts it back is a file that needs repair,
  // refused with 30533 before anything of it is written. A live commit is awaited as
  // ForeignCommitCount awaits it; one whose journal puts it back is put back where this process
  // may write the file, and where it may not it waits for a writer while the lock keeps it out
  // of the caller's table. Nothing for a single-user file, inside this page manager's own
  // commit, or for a file opened as found.
  void LookForLostCommit();

  // Whether the free-space manager may keep the map pages and page counts it changes in memory
  // for now: the file is open for writing by this process alone (single-user), no commit
  // journal may be waiting, and the header lock is not held. Whatever it keeps is written by
  // WriteUnwrittenFreeSpace, which the first taking of the header lock, a commit and the close
  // of the file call: nobody else reads or changes the maps meanwhile, and no committed data
  // refers to the pages taken (a process that dies before leaves them free).
  bool FreeSpaceWritesMayWait() const;
  // The header in memory holds page counts the file does not have yet.
  void NoteHeaderUnwritten() { FHeaderUnwritten = true; }
  // Writes the map pages and then the header that were kept in memory. Raises the write's error.
  void WriteUnwrittenFreeSpace();

  // Under the header lock, with the header just read from the file by a writer (whose taking of
  // the lock put back whatever a journal could): a header that says a commit was left
  // unfinished holds one nothing can take out, and the change about to be written (a commit,
  // an allocation, a release) is refused with 30533 before anything of the file or the journal
  // is written. Nothing inside this page manager's own commit (which says "started" itself),
  // or for a file opened as found. A look at a field already read: the common case costs a
  // comparison.
  void RefuseChangeOfUnfinishedCommit() {
    if (FDBHeader.WriteChangesState != WriteChangesFinished && !FInCommit) RefuseChangeOfLostCommit();
  }
  // Whether Error is that refusal (30533), which every read and every change of such a file
  // raises before anything of it is written.
  static bool RefusesLostCommit(const EORVException& Error) { return Error.NativeError() == 30533; }

  // Whether a journal that belongs to the header on disk, which says a commit started, is
  // waiting to be restored (TORVRollbackJournal::PutsBack); with Restore and write access it is
  // restored. A journal that puts nothing back is emptied there beside a header that says the
  // last commit finished (whatever commit it holds: the file holds none of it), and beside one
  // that says a commit started is kept and refused (30533) unless the file was opened as
  // found. Called with the header lock held, so that a live commit, which holds that lock from
  // its journal to its end, is never taken for one left unfinished.
  bool RecoverFromJournal(bool Restore, bool Force);

 private:
  class DesignTimeAccess;
  void CheckFileOpened(int32_t Code) const;
  // Deciphers and checks the stored bytes of page PageNo in place.
  void DecodeStoredPage(uint8_t* Buffer, int32_t PageNo, bool EncryptionEnabled);
  void CheckGeometry(uint16_t PageSize, uint16_t ExtentPageCount) const;
  // 30531: a commit that another process left unfinished waits to be put back.
  [[noreturn]] void RaiseUnfinishedCommit() const;
  // 30533: the header says a commit was left unfinished, and no journal can put it back.
  [[noreturn]] void RaiseUnfinishedCommitLost();
  // The refusal of RefuseChangeOfUnfinishedCommit, out of the way of every commit.
  void RefuseChangeOfLostCommit();
  // A commit beside a stored header that says a commit was left unfinished: refused as
  // RefuseChangeOfUnfinishedCommit refuses, or the state its end leaves in the header (the
  // repair mark kept).
  uint8_t EndStateBesideUnfinishedCommit();
  // Under the header lock the stored header says a commit was left unfinished that this page
  // manager does not put back: 30531 where a journal that belongs waits for a writer (nothing
  // with JournalMayWait), else 30533; nothing for a file opened as found, which is read as it is.
  void RefuseUnfinishedCommit(bool JournalMayWait = false);
  // The stored commit counter, and whether the stored marker says the last commit finished.
  struct StoredCommit {
    int32_t State = 0;
    bool Finished = true;
  };
  StoredCommit ReadStoredCommit();
  // Header, of a file of the current format, says a commit was started and not finished.
  static bool CommitLeftUnfinished(const TORVDBHeader& Header);
  // Stored says a commit was started and not finished: waits for it, or puts it back (30531
  // where this page manager may not write, unless JournalMayWait); the stored commit afterwards.
  StoredCommit SettleUnfinishedCommit(StoredCommit Stored, bool JournalMayWait = false);
  // Sets ShortFilePages from the file's length against its header's pages (the header copy
  // must be loaded); a short file needs the repair unless its disk database finds otherwise.
  void NoteShortFile(bool& RepairNeeded);
  void ResetOffsets();
  // Puts the journal of the session's commit on the disk: the file header and the stored
  // bytes of every page the commit writes or releases (with the free-space map pages that a
  // release rewrites).
  void WriteCommitJournal(int32_t SessionID);
  // Moves the page's state on and puts its stored bytes (enciphered where the file is) at
  // Stored, page size bytes.
  void PreparePageForStore(TORVPage& aPage, uint8_t* Stored);
  // The stored bytes of a run of pages, kept for the next run.
  std::vector<uint8_t> FWriteRun;
  bool LockFileByte(int64_t Offset);
  bool UnlockFileByte(int64_t Offset);

  std::unique_ptr<TORVDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
  std::unique_ptr<TORVDatabaseFile> FDatabaseFile;
  std::unique_ptr<TORVRollbackJournal> FJournal;
  TORVDBHeader FDBHeader;
  TORVCryptoHeader FCryptoHeader;
  TORVPassword FPassword;
  TORVLockedBytes FLockedBytes;
  int32_t FLockDBHeaderCount = 0;
  uint64_t FHeaderLockHoldings = 0;
  bool FExclusive = false;
  std::unique_ptr<TORVWorkTableStateSource> FTablePagesCacheManager;
  int64_t FOffsetToDBHeader = 0;
  int64_t FOffsetToCryptoHeader = ORVOffsetToCryptoHeader;
  int64_t FOffsetToLockedBytes = ORVOffsetToLockedBytes;
  int64_t FOffsetToLastObjectID = ORVOffsetToLastObjectID;
  int64_t FOffsetToFirstPage = ORVOffsetToFirstPage;
  bool FInCommit = false;
  bool FBesideWriter = false;
  // Opened single-user for writing, the writer's place not settled yet.
  bool FAwaitingWriterPlace = false;
  // A commit journal may hold content (from its writing until it is emptied or found empty).
  bool FCommitJournalLive = true;
  bool FHeaderUnwritten = false;
  bool FOpenAsFound = false;
  bool FUnfinishedCommitLost = false;
  int32_t FShortFilePages = -1;
  // The last commit counter this page manager read or wrote, and how often it found another.
  int32_t FSeenState = 0;
  bool FSeenStateKnown = false;
  uint64_t FForeignCommits = 0;
  // Beside a single-user writer: the foreign commit count when the cache was last emptied or
  // found current (kCacheNotCurrent: a page was read into it outside a read hold since), and
  // the holding of the header lock in which a read hold did so.
  static constexpr uint64_t kCacheNotCurrent = ~uint64_t{0};
  uint64_t FCacheCurrentAt = 0;
  uint64_t FCurrentInHolding = 0;
  // Beside the writer, under a read hold that read the header and made the cache current: no
  // commit can come until the hold ends.
  bool HeldCurrent() const;
  void NoteHeaderState(int32_t State);
  std::minstd_rand FRandom;
  int64_t FCacheLimit = kDefaultCacheLimit;
  // The cache capacity a page manager starts with (before the limit is applied).
  int32_t FBaseCacheCapacity = 0;
  // The capacity for the cache limit and the page size.
  void SizeCache();
};

// The read hold of a file read beside its writer for a scope; nothing for any other file, or
// without a page manager. Not granted within the wait of a commit: 30532 "Database is locked".
class TORVFileReadHold {
 public:
  explicit TORVFileReadHold(TORVDiskPageManager* PageManager);
  ~TORVFileReadHold();
  TORVFileReadHold(const TORVFileReadHold&) = delete;
  TORVFileReadHold& operator=(const TORVFileReadHold&) = delete;

 private:
  TORVDiskPageManager* held_ = nullptr;
};

}  // namespace orv
