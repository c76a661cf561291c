#include "dbengine/file/orv_disk_engine_page_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "dbengine/file/orv_disk_engine_encryption.h"
#include "dbengine/file/orv_disk_engine_free_space.h"
#include "dbengine/storage/orv_compression.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/byte_order.h"

namespace orv {

namespace {

constexpr char kNotOpened[] = "Error - database file is not opened.";

// Gives the file-header lock back when the holding ends; a failed release is dropped, as the
// lock goes with the file handle at the latest.
struct HeaderLockRelease {
  TORVDiskPageManager* pm;
  ~HeaderLockRelease() {
    try {
      pm->UnlockDBHeader();
    } catch (...) {
    }
  }
};
constexpr int32_t kUnreadableState = 0x7FFFFFFF;

int32_t NextPageState(int32_t State) {
  const int64_t next = static_cast<int64_t>(State) + 1;
  return next >= LAST_VALID_PAGE_STATE ? 0 : static_cast<int32_t>(next);
}

}  // namespace

// Brackets a file access with the design-time open and close, which only act while the
// components run inside a form designer.
class TORVDiskPageManager::DesignTimeAccess {
 public:
  explicit DesignTimeAccess(TORVDiskPageManager& PageManager) : pm_(PageManager), active_(IsDesignMode()) {
    if (active_) pm_.OpenFileForDesignTime();
  }
  ~DesignTimeAccess() {
    if (!active_) return;
    try {
      pm_.CloseFileForDesignTime();
    } catch (...) {
    }
  }
  DesignTimeAccess(const DesignTimeAccess&) = delete;
  DesignTimeAccess& operator=(const DesignTimeAccess&) = delete;

 private:
  TORVDiskPageManager& pm_;
  bool active_;
};

TORVDiskPageManager::TORVDiskPageManager(TORVMemoryManager& Memory, platform::FileFactory Factory)
    : TORVPageManager(Memory),
      FDatabaseFile(std::make_unique<TORVDatabaseFile>(Factory)),
      FJournal(std::make_unique<TORVRollbackJournal>(Factory)),
      FDBHeader(TORVDBHeader::NewFile()),
      FRandom(NextRandomSeed()),
      FBaseCacheCapacity(CacheCapacity()) {}

TORVDiskPageManager::~TORVDiskPageManager() { CloseDatabase(); }

void TORVDiskPageManager::SetCacheLimit(int64_t Bytes) {
  FCacheLimit = std::max<int64_t>(Bytes, 0);
  if (PageSize() > 0) SizeCache();
}

void TORVDiskPageManager::SizeCache() {
  const int64_t page = std::max<int64_t>(PageSize(), 1);
  const int64_t bytes = std::min(FCacheLimit, Memory().GetFreeMemorySize() / 4);
  const int64_t pages = std::min<int64_t>(bytes / page, std::numeric_limits<int32_t>::max());
  SetCacheCapacity(std::max(FBaseCacheCapacity, static_cast<int32_t>(pages)));
}

void TORVDiskPageManager::ResetOffsets() {
  FOffsetToDBHeader = 0;
  FOffsetToCryptoHeader = ORVOffsetToCryptoHeader;
  FOffsetToLockedBytes = ORVOffsetToLockedBytes;
  FOffsetToLastObjectID = ORVOffsetToLastObjectID;
  FOffsetToFirstPage = ORVOffsetToFirstPage;
}

void TORVDiskPageManager::CheckFileOpened(int32_t Code) const {
  if (!FDatabaseFile->IsOpened()) throw EORVException(Code, kNotOpened);
}

// A page size or extent that the maps cannot address would divide by zero or overflow the page
// numbers; such a file is no database this engine can work on.
void TORVDiskPageManager::CheckGeometry(uint16_t PageSize, uint16_t ExtentPageCount) const {
  const int64_t d = static_cast<int64_t>(PageSize) - page_header::Size;
  if (PageSize < ORVMinimumPageSize || ExtentPageCount == 0 || 4 * d * ExtentPageCount >= (INT64_C(1) << 31))
    throw EORVException(20237, "Invalid database format");
}

// ---- File life ----------------------------------------------------------------------------

void TORVDiskPageManager::CreateAndOpenDatabase(const std::string& DatabaseFileName, const TORVPassword& Password,
                                                uint16_t PageSize, uint16_t ExtentPageCount) {
  if (FDatabaseFile->IsOpened())
    throw EORVException(10461, "Error - database file %s is in use.", {FDatabaseFile->FileName()});
  CheckGeometry(PageSize, ExtentPageCount);
  SetPageGeometry(PageSize, page_header::Size);
  SizeCache();
  FPassword = Password;
  FDatabaseFile->CreateAndOpenFile(DatabaseFileName);
  // The journal of a database that had this name before belongs to nothing now.
  TORVRollbackJournal::RemoveStale(DatabaseFileName);
  FJournal->Bind(DatabaseFileName, false);
  FCommitJournalLive = false;
  FHeaderUnwritten = false;
  FExclusive = true;
  FMultiUser = false;
  FLockDBHeaderCount = 0;
  ResetOffsets();

  FDBHeader = TORVDBHeader::NewFile();
  FDBHeader.Encrypted = Password.Password.empty() ? 0 : 0xFF;
  FDBHeader.PageSize = PageSize;
  FDBHeader.PageCountInExtent = ExtentPageCount;
  FCryptoHeader = TORVCryptoHeader();
  FLockedBytes = TORVLockedBytes();
  if (FDBHeader.Encrypted) {
    FCryptoHeader.CryptoAlgorithm = Password.CryptoAlgorithm;
    std::uniform_int_distribution<int> byte(0, 254);
    for (auto& b : FCryptoHeader.ControlBlock) b = static_cast<uint8_t>(byte(FRandom));
    FCryptoHeader.ControlBlockCRC = CRC32(0, FCryptoHeader.ControlBlock.data(), ORV_CONTROL_BLOCK_SIZE);
    ORVEncryptBufferChecked(Password.CryptoAlgorithm, FCryptoHeader.ControlBlock.data(), ORV_CONTROL_BLOCK_SIZE,
                            Password.Password);
  }
  SaveDBHeader(true);
  SaveCryptoHeader();
  SaveLockedBytes();
  InitObjectID(LockLastObjectIDRetries, LockLastObjectIDDelay);
  FDatabaseFreeSpaceManager = std::make_unique<TORVDatabaseFreeSpaceManager>(*this);
}

void TORVDiskPageManager::OpenDatabase(const std::string& DatabaseFileName, const TORVPassword& Password,
                                       bool& ReadOnly, bool& RepairNeeded, bool Exclusive, bool& aMultiUser,
                                       bool WriterPlaceDecides) {
  if (FDatabaseFile->IsOpened())
    throw EORVException(10462, "Error - database file %s is in use.", {FDatabaseFile->FileName()});
  FPassword = Password;
  // Where the writer's place decides who writes, others having the file open keep nothing
  // from being opened for writing: only a file that cannot be written is opened for reading.
  const bool place_decides = WriterPlaceDecides && !aMultiUser && !Exclusive;
  if (!ReadOnly && platform::FileExists(DatabaseFileName)) {
    bool shared = aMultiUser || place_decides;
    ReadOnly = IsFileReadOnly(DatabaseFileName, shared);
    if (!shared) aMultiUser = false;
  }
  FExclusive = Exclusive;
  TORVAccessMode access = amReadWrite;
  TORVShareMode share = smShareDenyNone;
  if (ReadOnly) {
    access = amReadOnly;
  } else if (Exclusive) {
    share = smExclusive;
    aMultiUser = false;
  }
  FMultiUser = aMultiUser;
  FCommitJournalLive = true;
  FHeaderUnwritten = false;
  FShortFilePages = -1;
  FUnfinishedCommitLost = false;
  FAwaitingWriterPlace = place_decides && access == amReadWrite;
  FDatabaseFile->OpenFile(DatabaseFileName, access, share);
  FJournal->Bind(DatabaseFileName, ReadOnly || FAwaitingWriterPlace);
  if (IsDesignMode()) FDatabaseFile->CloseFile();
  FLockDBHeaderCount = 0;
  ResetOffsets();

  // Taking the lock restores a commit that a dead process left unfinished, where the file may
  // be written; a reader, or an opener that does not hold the writer's place yet, only learns
  // that the file needs it. A commit left unfinished that no journal puts back is refused here,
  // before anything of the file or its journal changed.
  if (!TryUsingTimeOut([this] { return LockDBHeader(); }, DBHeaderLockRetries, DBHeaderLockDelay))
    throw EORVException(20230, "Database is locked");
  bool journal_waits = false;
  try {
    DesignTimeAccess access_guard(*this);
    int64_t base = 0;
    FOffsetToDBHeader = FDatabaseFile->FindSignature(base) ? base : 0;
    LoadDBHeader();
    RepairNeeded = FDBHeader.WriteChangesState != WriteChangesFinished || FDBHeader.Version < ORVMinimumDatabaseVersion;
    if (access == amReadOnly || FAwaitingWriterPlace) journal_waits = RecoverFromJournal(false, false);
    if (!journal_waits && CommitLeftUnfinished(FDBHeader)) {
      if (!FOpenAsFound) RaiseUnfinishedCommitLost();
      FUnfinishedCommitLost = true;
    }
  } catch (...) {
    UnlockDBHeader();
    throw;
  }
  UnlockDBHeader();
  RepairNeeded = RepairNeeded || journal_waits;
  // A reader of a file shared multi-user reads under table locks, which a dead writer's
  // unfinished commit no longer keeps it from: it does not read that commit at all.
  if (journal_waits && FMultiUser && access == amReadOnly) RaiseUnfinishedCommit();

  if (std::memcmp(FDBHeader.Signature.data(), ORVDatabaseSignature, ORVDatabaseSignatureSize) != 0)
    throw EORVException(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                        {std::string(FDBHeader.Signature.begin(), FDBHeader.Signature.end()),
                         std::string(ORVDatabaseSignature)});
  CheckGeometry(FDBHeader.PageSize, FDBHeader.PageCountInExtent);
  if (FDBHeader.TotalPageCount < 0) throw EORVException(20237, "Invalid database format");
  SetPageGeometry(FDBHeader.PageSize, page_header::Size);
  SizeCache();

  FOffsetToCryptoHeader = FOffsetToDBHeader + FDBHeader.HeaderSize;
  FOffsetToLockedBytes = FOffsetToCryptoHeader + TORVCryptoHeader::StoredSize;
  LoadCryptoHeader();
  if (FDBHeader.Encrypted != 0) {
    // The algorithm stored in the file wins over the caller's.
    FPassword.CryptoAlgorithm = static_cast<TORVCryptoAlgorithm>(FCryptoHeader.CryptoAlgorithm);
    ORVDecryptBufferChecked(FPassword.CryptoAlgorithm, FCryptoHeader.ControlBlock.data(), ORV_CONTROL_BLOCK_SIZE,
                            FPassword.Password);
    if (CRC32(0, FCryptoHeader.ControlBlock.data(), ORV_CONTROL_BLOCK_SIZE) != FCryptoHeader.ControlBlockCRC)
      throw EORVException(30445, "Cannot open database - incorrect password");
  }
  if (FOffsetToCryptoHeader + FCryptoHeader.CryptoHeaderSize != FOffsetToLockedBytes)
    throw EORVException(20237, "Invalid database format");
  LoadLockedBytes();
  // The lock bytes of the header and of the table list lie inside the area.
  if (FLockedBytes.LockedByteSize <= OffsetToDBHeaderLockByte) throw EORVException(20237, "Invalid database format");
  FOffsetToLastObjectID = FOffsetToLockedBytes + FLockedBytes.LockedByteSize;
  FOffsetToFirstPage = FOffsetToLastObjectID + 4;
  NoteShortFile(RepairNeeded);
  FDatabaseFreeSpaceManager = std::make_unique<TORVDatabaseFreeSpaceManager>(*this);
}

void TORVDiskPageManager::NoteShortFile(bool& RepairNeeded) {
  // A file that ends before its last page lost pages. Committed ones (a damaged copy) need the
  // repair that copies what is left, not page reads that fail one by one; pages no commit
  // finished (a power cut kept the header that counted a growth and lost the growth) are only
  // to be given back. Only the structures of the file tell the two apart: where nothing else
  // calls for the repair, the disk database asks them (ShortFilePages).
  FShortFilePages = PagesInShortFile();
  if (FShortFilePages >= 0) {
    if (RepairNeeded) FShortFilePages = -1;
    RepairNeeded = true;
  }
}

int32_t TORVDiskPageManager::PagesInShortFile() {
  DesignTimeAccess guard(*this);
  if (!FDatabaseFile->IsOpened() || FDBHeader.PageSize == 0) return -1;
  const int64_t size = FDatabaseFile->GetSize();
  if (size >= FOffsetToFirstPage + static_cast<int64_t>(FDBHeader.TotalPageCount) * FDBHeader.PageSize) return -1;
  return static_cast<int32_t>(std::max<int64_t>(size - FOffsetToFirstPage, 0) / FDBHeader.PageSize);
}

bool TORVDiskPageManager::FileHoldsPage(int32_t PageNo) {
  if (PageNo < 0) return false;
  DesignTimeAccess guard(*this);
  return FDatabaseFile->GetSize() >= GetPageOffset(PageNo) + FPageSize;
}

void TORVDiskPageManager::TakeWriterPlace(bool& RepairNeeded) {
  if (!FAwaitingWriterPlace) return;
  FAwaitingWriterPlace = false;
  FJournal->Bind(FDatabaseFile->FileName(), false);
  // Read before the place was this process's: a writer may have changed the file since.
  ForgetCachedPages();
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->DropMapCache();
  DesignTimeAccess guard(*this);
  // Taking the lock now puts back what a dead writer left unfinished.
  if (!TryUsingTimeOut([this] { return LockDBHeader(); }, DBHeaderLockRetries, DBHeaderLockDelay))
    throw EORVException(20230, "Database is locked");
  const HeaderLockRelease header_lock{this};
  LoadDBHeader();
  RepairNeeded = FDBHeader.WriteChangesState != WriteChangesFinished || FDBHeader.Version < ORVMinimumDatabaseVersion;
  // Taking the lock put back what a journal could: a header that still says a commit was left
  // unfinished holds one nothing can put back.
  FUnfinishedCommitLost = CommitLeftUnfinished(FDBHeader);
  if (FUnfinishedCommitLost && !FOpenAsFound) RaiseUnfinishedCommitLost();
  NoteShortFile(RepairNeeded);
}

void TORVDiskPageManager::CloseDatabase() {
  if (FDatabaseFile->IsOpened()) {
    try {
      WriteUnwrittenFreeSpace();
    } catch (...) {
    }
    try {
      FDatabaseFile->CloseFile();
    } catch (...) {
    }
  }
  FDatabaseFreeSpaceManager.reset();
  FJournal->Close();
  FLockDBHeaderCount = 0;
}

bool TORVDiskPageManager::IsFileReadOnly(const std::string& FileName, bool& MultiUser) {
  if (platform::IsReadOnlyFile(FileName)) {
    MultiUser = false;
    return true;
  }
  platform::File probe;
  // Single-user: refused while any other handle has the file, which then opens for reading.
  if (probe.Open(FileName, platform::FileAccess::ReadWrite,
                 MultiUser ? platform::FileShare::DenyNone : platform::FileShare::DenyRead) != 0)
    return true;
  uint8_t b = 0;
  bool result = false;
  if (probe.ReadAt(&b, 1, 0).count == 1) result = probe.WriteAt(&b, 1, 0).count != 1;
  probe.Close();
  return result;
}

// ---- Preamble -----------------------------------------------------------------------------

void TORVDiskPageManager::OpenFileForDesignTime() {
  if (IsDesignMode()) FDatabaseFile->OpenFileForDesignTime();
}

void TORVDiskPageManager::CloseFileForDesignTime() {
  if (IsDesignMode()) FDatabaseFile->CloseFileForDesignTime();
}

void TORVDiskPageManager::LoadDBHeader() {
  DesignTimeAccess guard(*this);
  CheckFileOpened(10459);
  // Counts kept in memory are newer than the file's: they go there before it is read.
  if (FHeaderUnwritten || (FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->HasUnwrittenMaps()))
    WriteUnwrittenFreeSpace();
  uint8_t bytes[TORVDBHeader::StoredSize];
  // Read into a copy: a header that could not be read must never be written back as zeros.
  FDatabaseFile->ReadBuffer(bytes, sizeof bytes, FOffsetToDBHeader, 10464);
  FDBHeader = TORVDBHeader::ReadFrom(bytes);
  NoteHeaderState(FDBHeader.State);
}

bool TORVDiskPageManager::CommitLeftUnfinished(const TORVDBHeader& Header) {
  // (A file of an older format goes to its conversion instead.)
  return Header.WriteChangesState != WriteChangesFinished && Header.Version >= ORVMinimumDatabaseVersion &&
         std::memcmp(Header.Signature.data(), ORVDatabaseSignature, ORVDatabaseSignatureSize) == 0;
}

std::string TORVDiskPageManager::LostCommitJournal() {
  const std::string name = "the journal '" + FJournal->FileName() + "'";
  if (!FJournal->HasContent()) return name + " is gone or empty";
  TORVJournalContent content;
  if (!FJournal->Read(content)) return name + " is cut off or damaged";
  return name + " is of another commit";
}

void TORVDiskPageManager::RaiseUnfinishedCommitLost() {
  throw EORVException(30533,
                      "The database file '%s' needs repair: a commit was left unfinished in it, and no journal can "
                      "undo it (%s). The file and its journal were left as they are",
                      {FDatabaseFile->FileName(), LostCommitJournal()});
}

void TORVDiskPageManager::RefuseChangeOfLostCommit() {
  if (!FOpenAsFound && CommitLeftUnfinished(FDBHeader)) RaiseUnfinishedCommitLost();
}

uint8_t TORVDiskPageManager::EndStateBesideUnfinishedCommit() {
  RefuseChangeOfLostCommit();
  // A file opened as found (or of an older format) keeps its repair mark.
  return WriteChangesStarted;
}

void TORVDiskPageManager::RefuseUnfinishedCommit(bool JournalMayWait) {
  if (RecoverFromJournal(false, false)) {
    if (JournalMayWait) return;
    RaiseUnfinishedCommit();
  }
  if (!FOpenAsFound && FDBHeader.Version >= ORVMinimumDatabaseVersion) RaiseUnfinishedCommitLost();
}

void TORVDiskPageManager::NoteHeaderState(int32_t State) {
  if (FSeenStateKnown && State != FSeenState) ++FForeignCommits;
  FSeenState = State;
  FSeenStateKnown = true;
}

bool TORVDiskPageManager::HeldCurrent() const {
  return FBesideWriter && FLockDBHeaderCount > 0 && FCurrentInHolding == FHeaderLockHoldings;
}

uint64_t TORVDiskPageManager::ForeignCommitCount() {
  // Under a read hold the writer cannot commit: the count is the one the hold read.
  if (!FMultiUser || HeldCurrent()) return FForeignCommits;
  StoredCommit stored;
  try {
    stored = ReadStoredCommit();
  } catch (...) {
    // A counter that cannot be read tells nothing: whatever was cached is read again.
    ++FForeignCommits;
    FSeenStateKnown = false;
    return FForeignCommits;
  }
  if (!stored.Finished) stored = SettleUnfinishedCommit(stored);
  NoteHeaderState(stored.State);
  return FForeignCommits;
}

void TORVDiskPageManager::LookForLostCommit() {
  if (!FMultiUser || FInCommit || FOpenAsFound) return;
  const StoredCommit stored = ReadStoredCommit();
  if (!stored.Finished) SettleUnfinishedCommit(stored, true);
}

TORVDiskPageManager::StoredCommit TORVDiskPageManager::ReadStoredCommit() {
  DesignTimeAccess guard(*this);
  // The commit counter and the commit marker lie next to each other: one read.
  static_assert(db_header::WriteChangesState == db_header::State + 4);
  uint8_t bytes[5];
  FDatabaseFile->ReadBuffer(bytes, sizeof bytes, FOffsetToDBHeader + db_header::State, 10464);
  return {static_cast<int32_t>(platform::LoadLE32(bytes)), bytes[4] == WriteChangesFinished};
}

TORVDiskPageManager::StoredCommit TORVDiskPageManager::SettleUnfinishedCommit(StoredCommit Stored,
                                                                                bool JournalMayWait) {
  // A commit holds the file-header lock from its first write to its last, so it is a live
  // commit while the lock is held, and the lock is free only once its process is gone (locks
  // go with their holder). Whoever else holds it (another reader asking the same) holds it
  // briefly. So the marker is read again until the commit finished, or the lock is taken:
  // then a page manager that may write has put the commit back on taking it (LockDBHeader),
  // one that may not answers 30531, and the reading goes on from the file as it is then. A
  // marker that still says "started" under the lock with no journal that puts its commit back
  // is a file that needs repair: 30533. (Seen without the lock, a marker without a journal
  // may be a live commit's: one emptied its journal and the next one started since.)
  const bool settled = TryUsingTimeOut(
      [&] {
        if (FInCommit) return true;  // this page manager's own commit
        if (LockDBHeader()) {
          const HeaderLockRelease header_lock{this};
          Stored = ReadStoredCommit();
          if (!Stored.Finished) RefuseUnfinishedCommit(JournalMayWait);
          return true;
        }
        Stored = ReadStoredCommit();
        return Stored.Finished;
      },
      DBHeaderLockRetries, DBHeaderLockDelay);
  if (!settled) throw EORVException(30532, "Database is locked");
  return Stored;
}

void TORVDiskPageManager::SaveDBHeader(bool PerformExternalAppUpdateCheck) {
  DesignTimeAccess guard(*this);
  CheckFileOpened(10460);
  if (IsDesignMode()) {
    uint8_t bytes[TORVDBHeader::StoredSize];
    FDatabaseFile->ReadBuffer(bytes, sizeof bytes, FOffsetToDBHeader, 20195);
    const TORVDBHeader disk = TORVDBHeader::ReadFrom(bytes);
    if (disk.State != FDBHeader.State && disk.WriteChangesState == WriteChangesStarted && PerformExternalAppUpdateCheck)
      throw EORVException(20196, "Cannot write changes. Database file was modified by external application");
  }
  uint8_t bytes[TORVDBHeader::StoredSize];
  FDBHeader.WriteTo(bytes);
  FDatabaseFile->WriteBuffer(bytes, sizeof bytes, FOffsetToDBHeader, 10462);
  FHeaderUnwritten = false;
}

bool TORVDiskPageManager::FreeSpaceWritesMayWait() const {
  return !FMultiUser && !FCommitJournalLive && FLockDBHeaderCount == 0 && FDatabaseFile->IsOpened() &&
         FDatabaseFile->AccessMode() == amReadWrite && !IsDesignMode();
}

void TORVDiskPageManager::WriteUnwrittenFreeSpace() {
  // The maps first: a header that counts a page whose bit is not written yet would, cut off
  // here, leave that page neither used nor reusable below the counted end.
  if (FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->HasUnwrittenMaps())
    FDatabaseFreeSpaceManager->WriteUnwrittenMaps();
  if (FHeaderUnwritten) SaveDBHeader(false);
}

void TORVDiskPageManager::LoadCryptoHeader() {
  DesignTimeAccess guard(*this);
  CheckFileOpened(30436);
  uint8_t bytes[TORVCryptoHeader::StoredSize];
  FDatabaseFile->ReadBuffer(bytes, sizeof bytes, FOffsetToCryptoHeader, 30439);
  FCryptoHeader = TORVCryptoHeader::ReadFrom(bytes);
}

void TORVDiskPageManager::SaveCryptoHeader() {
  DesignTimeAccess guard(*this);
  CheckFileOpened(30437);
  uint8_t bytes[TORVCryptoHeader::StoredSize];
  FCryptoHeader.WriteTo(bytes);
  FDatabaseFile->WriteBuffer(bytes, sizeof bytes, FOffsetToCryptoHeader, 30438);
}

void TORVDiskPageManager::LoadLockedBytes() {
  DesignTimeAccess guard(*this);
  CheckFileOpened(30441);
  uint8_t bytes[2];
  FDatabaseFile->ReadBuffer(bytes, sizeof bytes, FOffsetToLockedBytes, 30442);
  FLockedBytes.LockedByteSize = static_cast<int16_t>(platform::LoadLE16(bytes));
}

void TORVDiskPageManager::SaveLockedBytes() {
  DesignTimeAccess guard(*this);
  CheckFileOpened(30443);
  uint8_t bytes[TORVLockedBytes::StoredSize];
  FLockedBytes.WriteTo(bytes);
  FDatabaseFile->WriteBuffer(bytes, sizeof bytes, FOffsetToLockedBytes, 30444);
}

// ---- Pages --------------------------------------------------------------------------------

int64_t TORVDiskPageManager::GetPageOffset(int32_t PageNo) const {
  if (PageNo < 0) throw EORVException(10471, "Invalid PageNo = %d", {PageNo});
  return FOffsetToFirstPage + static_cast<int64_t>(PageNo) * FPageSize;
}

void TORVDiskPageManager::ReadPageRegion(void* Buffer, int32_t PageNo, uint16_t Offset, uint16_t Count) {
  DesignTimeAccess guard(*this);
  if (static_cast<int32_t>(Offset) + Count > FPageSize)
    throw EORVException(10476, "Error - invalid page offset = %d, page size = %d",
                        {static_cast<int32_t>(Offset) + Count, FPageSize});
  FDatabaseFile->ReadBuffer(Buffer, Count, GetPageOffset(PageNo) + Offset, 10474);
}

void TORVDiskPageManager::WritePageRegion(const void* Buffer, int32_t PageNo, uint16_t Offset, uint16_t Count) {
  DesignTimeAccess guard(*this);
  if (static_cast<int32_t>(Offset) + Count > FPageSize)
    throw EORVException(10477, "Error - invalid page offset = %d, page size = %d",
                        {static_cast<int32_t>(Offset) + Count, FPageSize});
  FDatabaseFile->WriteBuffer(Buffer, Count, GetPageOffset(PageNo) + Offset, 10475);
}

void TORVDiskPageManager::CheckWritable() const {
  if (ReadOnly() || FBesideWriter || FAwaitingWriterPlace)
    throw EORVException(30520, "Cannot change the database file '%s': it is open read-only",
                        {FDatabaseFile->FileName()});
}

void TORVDiskPageManager::ShareWithWriter() {
  if (FBesideWriter) return;
  // The kernel keeps this process from writing what another process writes.
  if (FDatabaseFile->AccessMode() != amReadOnly) {
    FDatabaseFile->ReopenReadOnly();
    FJournal->Bind(FDatabaseFile->FileName(), true);
  }
  FAwaitingWriterPlace = false;
  FBesideWriter = true;
  FMultiUser = true;
  // What was read before may belong to a commit in progress: the first hold reads afresh.
  FCacheCurrentAt = kCacheNotCurrent;
}

bool TORVDiskPageManager::HoldForReading(int32_t Tries, int32_t DelayMS) {
  const bool nested = FLockDBHeaderCount > 0;
  if (!TryUsingTimeOut([this] { return LockDBHeader(); }, std::max(Tries, 1), DelayMS)) return false;
  if (nested) return true;
  try {
    // The header of the last commit: its counter tells the callers what changed, its marker
    // whether a commit was cut off. (A file opened as found keeps the marker with no journal
    // that puts it back; it is read as it is, as when it was opened.)
    LoadDBHeader();
    if (CommitLeftUnfinished(FDBHeader)) RefuseUnfinishedCommit();
    // The writer committed since the cache was last found current: every cached page goes, so
    // that the cache holds the file as the hold found it. Until the hold ends no cached page is
    // checked against the file (IsSafeNotToSyncPage), as no commit can come; the tables' marks
    // on cached pages would not do, for they leave out the pages of no table (the table list,
    // the free-space maps).
    if (FForeignCommits != FCacheCurrentAt) {
      ForgetCachedPages();
      FCacheCurrentAt = FForeignCommits;
    }
    FCurrentInHolding = FHeaderLockHoldings;
  } catch (...) {
    UnlockDBHeader();
    throw;
  }
  return true;
}

void TORVDiskPageManager::ReleaseReadHold() { UnlockDBHeader(); }

void TORVDiskPageManager::RaiseUnfinishedCommit() const {
  throw EORVException(30531,
                      "Cannot read the database file '%s': a commit that another process left unfinished "
                      "waits to be undone. Open the file for writing to undo it",
                      {FDatabaseFile->FileName()});
}

void TORVDiskPageManager::ForgetCachedPages() {
  // What was read of the store before may have changed, cached here or not any more (a page
  // that left the cache, of which a reader kept what it needed): the generation moves once at
  // least.
  ++FChangeGeneration;
  std::vector<int32_t> cached;
  cached.reserve(static_cast<size_t>(SharedPages().Count()));
  for (int32_t i = 0; i < SharedPages().Count(); ++i) cached.push_back(SharedPages().PageAt(i)->FPageNo);
  for (int32_t page_no : cached) ForgetCachedPage(page_no);
}

void TORVDiskPageManager::ForgetTableStates(int32_t TableID) {
  const TORVSortedPageList& cached = SharedPages();
  for (int32_t i = 0; i < cached.Count(); ++i) cached.PageAt(i)->ForgetTableState(TableID);
}

TORVFileReadHold::TORVFileReadHold(TORVDiskPageManager* PageManager) {
  if (!PageManager || !PageManager->BesideWriter()) return;
  if (!PageManager->HoldForReading(DBHeaderLockRetries, DBHeaderLockDelay))
    throw EORVException(30532, "Database is locked");
  held_ = PageManager;
}

TORVFileReadHold::~TORVFileReadHold() {
  if (!held_) return;
  try {
    held_->ReleaseReadHold();
  } catch (...) {
  }
}

void TORVDiskPageManager::InternalAddPage(TORVPage& aPage) {
  if (!FDatabaseFreeSpaceManager) throw EORVException(30514, "Cannot add a page: the database file is not opened.");
  CheckWritable();
  aPage.FPageNo = FDatabaseFreeSpaceManager->GetPage(-1);
  aPage.AllocPageBuffer();
}

void TORVDiskPageManager::InternalRemovePage(int32_t PageNo) {
  if (!FDatabaseFreeSpaceManager)
    throw EORVException(30514, "Cannot remove a page: the database file is not opened.");
  CheckWritable();
  // The page's state is written under the header lock of the release, after the look at the
  // header that refuses a change of a file left with an unfinished commit.
  if (FInCommit) {
    FDatabaseFreeSpaceManager->FreePage(PageNo, true);
    return;
  }
  // Outside a commit a page goes back with a rollback, which gives back the pages its
  // transaction took. Where the file holds a commit another process left unfinished that
  // nothing can undo, such a page stays taken (as the pages of a commit that is put back do)
  // and nothing of the file is written; the rollback, which changes nothing committed, goes on.
  try {
    FDatabaseFreeSpaceManager->FreePage(PageNo, true);
  } catch (const EORVException& e) {
    if (!RefusesLostCommit(e)) throw;
  }
}

bool TORVDiskPageManager::InternalReadPage(TORVPage& aPage) {
  DesignTimeAccess guard(*this);
  // Beside the writer, a page read outside a read hold may be one of a commit in progress: the
  // next hold does not take the cache as current.
  if (FBesideWriter && FLockDBHeaderCount == 0) FCacheCurrentAt = kCacheNotCurrent;
  if (!aPage.FPageBuffer) aPage.AllocPageBuffer();
  uint8_t* buffer = aPage.FPageBuffer;
  if (!FDatabaseFile->ReadBuffer(buffer, FPageSize, GetPageOffset(aPage.FPageNo))) {
    aPage.SetHeaderState(DELETED_PAGE_STATE);
    return false;
  }
  DecodeStoredPage(buffer, aPage.FPageNo, aPage.FEncryptionEnabled);
  aPage.FReloaded = true;
  return true;
}

bool TORVDiskPageManager::ReadPagesPastCache(int32_t SessionID, const std::vector<int32_t>& PageNos,
                                             std::vector<uint8_t>& Buffer) {
  if (PageNos.empty()) return true;
  if (SessionID == -1) throw EORVException(20186, "Invalid Session ID");
  const int32_t first = PageNos.front();
  const int64_t span = static_cast<int64_t>(PageNos.back()) - first + 1;
  if (first < 0 || span < 1) return false;
  const size_t bytes = static_cast<size_t>(span) * FPageSize;
  if (Buffer.size() < bytes) Buffer.resize(bytes);
  {
    DesignTimeAccess guard(*this);
    if (!FDatabaseFile->ReadBuffer(Buffer.data(), static_cast<int64_t>(bytes), GetPageOffset(first))) return false;
  }
  const TORVSessionPageInfo* info = SessionInfo(SessionID);
  for (int32_t page_no : PageNos) {
    uint8_t* image = Buffer.data() + static_cast<size_t>(page_no - first) * FPageSize;
    // The session's own changes are what it must see; everything else committed is in the
    // file (commits write through, and a page another session is changing is not committed).
    const TORVPage* changed = info ? info->DirtyPages->Find(page_no) : nullptr;
    if (!changed) {
      const TORVPage* cached = FSharedPages->Find(page_no);
      if (cached && cached->FIsDirty && cached->FSessionID == SessionID) changed = cached;
    }
    if (changed) {
      if (!changed->FPageBuffer) return false;
      std::memcpy(image, changed->FPageBuffer, FPageSize);
    } else {
      DecodeStoredPage(image, page_no, true);
    }
  }
  return true;
}

void TORVDiskPageManager::DecodeStoredPage(uint8_t* Buffer, int32_t PageNo, bool EncryptionEnabled) {
  const bool system_page = FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->IsPagePfsOrEam(PageNo);
  if (FDBHeader.Encrypted != 0 && !system_page && EncryptionEnabled) {
    uint8_t* data = Buffer + page_header::Size;
    ORVDecryptBufferChecked(static_cast<TORVCryptoAlgorithm>(Buffer[page_header::CipherType]), data, FPageDataSize,
                            FPassword.Password);
    if (!FIgnoreCRCErrors && CRC32(0, data, FPageDataSize) != platform::LoadLE32(Buffer + page_header::CRC32))
      throw EORVException(30446, "Decrypt page error. Check CRC failed. PageNo: %d", {PageNo});
  }
}

void TORVDiskPageManager::PreparePageForStore(TORVPage& aPage, uint8_t* Stored) {
  if (!aPage.FPageBuffer) throw EORVException(30514, "Nil pointer occured");
  uint8_t* buffer = aPage.FPageBuffer;
  aPage.SetHeaderState(NextPageState(aPage.GetHeaderState()));
  const bool system_page = FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->IsPagePfsOrEam(aPage.FPageNo);
  if (FDBHeader.Encrypted != 0 && !system_page && aPage.FEncryptionEnabled) {
    buffer[page_header::CipherType] = FPassword.CryptoAlgorithm;
    platform::StoreLE32(buffer + page_header::CRC32, CRC32(0, buffer + page_header::Size, FPageDataSize));
    std::memcpy(Stored, buffer, FPageSize);
    ORVEncryptBufferChecked(FPassword.CryptoAlgorithm, Stored + page_header::Size, FPageDataSize, FPassword.Password);
  } else {
    std::memcpy(Stored, buffer, FPageSize);
  }
}

void TORVDiskPageManager::InternalWritePages(TORVPage* const* Pages, int32_t Count) {
  if (Count <= 1) {
    if (Count == 1) InternalWritePage(*Pages[0]);
    return;
  }
  DesignTimeAccess guard(*this);
  const size_t page_size = FPageSize;
  if (FWriteRun.size() < static_cast<size_t>(Count) * page_size) FWriteRun.resize(static_cast<size_t>(Count) * page_size);
  for (int32_t i = 0; i < Count; ++i) PreparePageForStore(*Pages[i], FWriteRun.data() + static_cast<size_t>(i) * page_size);
  FDatabaseFile->WriteBuffer(FWriteRun.data(), static_cast<int64_t>(Count) * FPageSize, GetPageOffset(Pages[0]->FPageNo),
                             10469);
}

void TORVDiskPageManager::InternalWritePage(TORVPage& aPage) {
  DesignTimeAccess guard(*this);
  if (!aPage.FPageBuffer) throw EORVException(30514, "Nil pointer occured");
  uint8_t* buffer = aPage.FPageBuffer;
  aPage.SetHeaderState(NextPageState(aPage.GetHeaderState()));
  const bool system_page = FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->IsPagePfsOrEam(aPage.FPageNo);
  const int64_t position = GetPageOffset(aPage.FPageNo);
  if (FDBHeader.Encrypted != 0 && !system_page && aPage.FEncryptionEnabled) {
    buffer[page_header::CipherType] = FPassword.CryptoAlgorithm;
    platform::StoreLE32(buffer + page_header::CRC32, CRC32(0, buffer + page_header::Size, FPageDataSize));
    // Enciphered in a copy: the cached page stays plain whatever happens to the write.
    std::vector<uint8_t> stored(buffer, buffer + FPageSize);
    ORVEncryptBufferChecked(FPassword.CryptoAlgorithm, stored.data() + page_header::Size, FPageDataSize,
                            FPassword.Password);
    FDatabaseFile->WriteBuffer(stored.data(), FPageSize, position, 10469);
  } else {
    FDatabaseFile->WriteBuffer(buffer, FPageSize, position, 10469);
  }
}

TORVPage* TORVDiskPageManager::GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool SynchronizeAllowed) {
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
  return TORVPageManager::GetPage(SessionID, PageNo, PageType, SynchronizeAllowed);
}

void TORVDiskPageManager::RemovePage(int32_t SessionID, int32_t PageNo) {
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(PageNo);
  TORVPageManager::RemovePage(SessionID, PageNo);
}

int32_t TORVDiskPageManager::GetPageCount() {
  DesignTimeAccess guard(*this);
  if (!LockDBHeader()) throw EORVException(20236, "Database is locked");
  try {
    LoadDBHeader();
  } catch (...) {
    UnlockDBHeader();
    throw;
  }
  UnlockDBHeader();
  FPageCount = FDBHeader.TotalPageCount;
  return FDBHeader.TotalPageCount;
}

bool TORVDiskPageManager::IsSafeNotToSyncPage(int32_t SessionID, TORVPage& Page) {
  if (!FMultiUser) return true;
  // (A page that was in use when the cache was emptied stayed with its user: it is checked.)
  if (HeldCurrent() && Page.FUseCount == 0) return true;
  int32_t work_state = 0, work_table = -1, page_state = 0, page_table = -1;
  if (!FTablePagesCacheManager || !FTablePagesCacheManager->GetWorkTableState(SessionID, work_state, work_table))
    return false;
  return Page.GetTableState(SessionID, page_state, &page_table) && page_state == work_state && page_table == work_table;
}

void TORVDiskPageManager::UpdatePageTableState(int32_t SessionID, TORVPage& Page) {
  int32_t work_state = 0, work_table = -1;
  if (FMultiUser && FTablePagesCacheManager &&
      FTablePagesCacheManager->GetWorkTableState(SessionID, work_state, work_table))
    Page.SetTableState(SessionID, work_state, work_table);
}

int32_t TORVDiskPageManager::InternalReadPageState(int32_t PageNo) {
  try {
    DesignTimeAccess guard(*this);
    uint8_t bytes[4];
    FDatabaseFile->ReadBuffer(bytes, 4, GetPageOffset(PageNo) + page_header::State, 20197);
    return static_cast<int32_t>(platform::LoadLE32(bytes));
  } catch (...) {
    return kUnreadableState;
  }
}

void TORVDiskPageManager::InternalWritePageState(int32_t PageNo, int32_t PageState) {
  DesignTimeAccess guard(*this);
  uint8_t bytes[4];
  platform::StoreLE32(bytes, static_cast<uint32_t>(PageState));
  FDatabaseFile->WriteBuffer(bytes, 4, GetPageOffset(PageNo) + page_header::State, 20198);
}

void TORVDiskPageManager::WriteEmptyPage(int32_t PageNo) {
  TORVPage page(this);
  page.FPageNo = PageNo;
  page.AllocPageBuffer();
  page.SetHeaderPageType(ptEmpty);
  InternalWritePage(page);
}

// ---- Commit -------------------------------------------------------------------------------

void TORVDiskPageManager::WriteCommitJournal(int32_t SessionID) {
  const TORVSessionPageInfo* info = SessionInfo(SessionID);
  // A page this session took in this transaction holds nothing committed data refers to: a
  // commit that fails halfway leaves it unreferenced whatever was written into it, so it needs
  // no before-image. Only the pages that existed before the transaction go to the journal
  // (for a table filled in one transaction, nearly none).
  std::vector<int32_t> added;
  added.reserve(static_cast<size_t>(info->AddedPageNumbers->ItemCount));
  for (int32_t i = 0; i < info->AddedPageNumbers->ItemCount; ++i) added.push_back((*info->AddedPageNumbers)[i]);
  std::sort(added.begin(), added.end());
  std::vector<int32_t> pages;
  pages.reserve(static_cast<size_t>(info->DirtyPages->Count() + info->RemovedPageNumbers->ItemCount * 3));
  for (int32_t i = 0; i < info->DirtyPages->Count(); ++i) {
    const int32_t p = info->DirtyPages->PageAt(i)->FPageNo;
    if (!std::binary_search(added.begin(), added.end(), p)) pages.push_back(p);
  }
  for (int32_t i = 0; i < info->RemovedPageNumbers->ItemCount; ++i) {
    const int32_t p = (*info->RemovedPageNumbers)[i];
    pages.push_back(p);
    // Releasing the page rewrites its bits in the maps.
    if (FDatabaseFreeSpaceManager && p >= 0 && p < FDBHeader.TotalPageCount) {
      pages.push_back(FDatabaseFreeSpaceManager->PfsPageNoForPageNo(p));
      pages.push_back(FDatabaseFreeSpaceManager->EamPageNoForPageNo(p));
    }
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  // A number outside the file has no before-image; whatever a failing commit wrote there is
  // cut off again with the file length.
  pages.erase(std::remove_if(pages.begin(), pages.end(),
                             [this](int32_t p) { return p < 0 || p >= FDBHeader.TotalPageCount; }),
              pages.end());
  std::vector<uint8_t> header(TORVDBHeader::StoredSize);
  FDatabaseFile->ReadBuffer(header.data(), TORVDBHeader::StoredSize, FOffsetToDBHeader, 30515);
  FCommitJournalLive = true;
  FJournal->Begin(FOffsetToDBHeader, FDBHeader.State, FDatabaseFile->GetSize(), static_cast<int32_t>(pages.size()) + 1);
  FJournal->Add(-1, FOffsetToDBHeader, header.data(), header.size());
  // The before-images of neighbouring pages are read together, a run at a time; what lies
  // beyond the end of the file reads as zeros.
  constexpr size_t kCommitJournalRunPages = 64;
  const size_t page_size = FPageSize;
  const auto run_at = [&pages](size_t First) {
    size_t count = 1;
    while (First + count < pages.size() && count < kCommitJournalRunPages &&
           pages[First + count] == pages[First] + static_cast<int32_t>(count))
      ++count;
    return count;
  };
  // The buffer holds the longest run, and every byte of a run is read or zeroed before it is
  // used: it is not cleared beforehand (a commit of one row has a run of a page or two, where a
  // buffer of 64 cleared pages cost more than the rest of the commit).
  size_t longest = 0;
  for (size_t first = 0; first < pages.size(); first += run_at(first)) longest = std::max(longest, run_at(first));
  const std::unique_ptr<uint8_t[]> run = std::make_unique_for_overwrite<uint8_t[]>(longest * page_size);
  for (size_t first = 0; first < pages.size();) {
    const size_t count = run_at(first);
    const int64_t offset = GetPageOffset(pages[first]);
    const int64_t bytes = static_cast<int64_t>(count * page_size);
    const int64_t got = std::max<int64_t>(FDatabaseFile->ReadAvailable(run.get(), bytes, offset), 0);
    if (got < bytes) std::memset(run.get() + got, 0, static_cast<size_t>(bytes - got));
    for (size_t i = 0; i < count; ++i)
      FJournal->Add(pages[first + i], offset + static_cast<int64_t>(i * page_size), run.get() + i * page_size,
                    page_size);
    first += count;
  }
  FJournal->Finish();
}

void TORVDiskPageManager::ApplyChanges(int32_t SessionID) {
  ++FChangeGeneration;
  ++FStructureGeneration;
  const TORVSessionPageInfo* info = SessionInfo(SessionID);
  if (!info || (info->DirtyPages->Count() == 0 && info->AddedPageNumbers->ItemCount == 0 &&
                info->RemovedPageNumbers->ItemCount == 0))
    return;
  // The checks of the page cache, made before the file is touched.
  for (int32_t i = 0; AnyPageInUse() && i < SharedPages().Count(); ++i) {
    const TORVPage* p = SharedPages().PageAt(i);
    if (p->FSessionID == SessionID && p->FUseCount > 0) throw EORVException(20152, "Some session pages not released");
  }
  for (int32_t i = 0; i < info->DirtyPages->Count(); ++i) {
    const TORVPage* p = info->DirtyPages->PageAt(i);
    if (!p->FIsDirty) throw EORVException(20085, "Invalid page");
    if (p->FUseCount > 0) throw EORVException(20086, "Cannot write used page");
  }
  CheckWritable();

  DesignTimeAccess guard(*this);
  if (!TryUsingTimeOut([this] { return LockDBHeader(); }, DBHeaderLockRetries, DBHeaderLockDelay))
    throw EORVException(20213, "Database is locked");
  const HeaderLockRelease header_lock{this};

  // Taking the lock put back what a journal could, and refused a journal found beside a commit
  // left unfinished that it cannot put back, before this commit's journal could be written over
  // it. A header that still says a commit was left unfinished holds one that nothing can take
  // out, whatever lies beside it (another process may have left it so after this one's
  // statements ran): the commit is refused before anything is written. Only a file opened as
  // found is committed to, and keeps its repair mark.
  LoadDBHeader();
  uint8_t end_state = WriteChangesFinished;
  if (FDBHeader.WriteChangesState != WriteChangesFinished) end_state = EndStateBesideUnfinishedCommit();
  try {
    WriteCommitJournal(SessionID);
  } catch (...) {
    FJournal->Clear();
    throw;
  }
  const std::vector<int32_t> added(info->AddedPageNumbers->Items.begin(),
                                   info->AddedPageNumbers->Items.begin() + info->AddedPageNumbers->ItemCount);
  const std::vector<int32_t> removed(info->RemovedPageNumbers->Items.begin(),
                                     info->RemovedPageNumbers->Items.begin() + info->RemovedPageNumbers->ItemCount);
  try {
    // The journal is on the disk; the "commit started" state goes there before any page, so
    // that a file cut off anywhere from here on is known to need its journal or its repair.
    FDBHeader.WriteChangesState = WriteChangesStarted;
    SaveDBHeader(true);
    FDatabaseFile->FlushFileBuffers();
    FInCommit = true;
    TORVPageManager::ApplyChanges(SessionID);
    FInCommit = false;
    FDatabaseFile->FlushFileBuffers();
    FDBHeader.State = static_cast<int32_t>(static_cast<uint32_t>(FDBHeader.State) + 1);
    FDBHeader.WriteChangesState = end_state;
    SaveDBHeader(false);
    // Our own commit: what this process cached stays valid.
    FSeenState = FDBHeader.State;
    FDatabaseFile->FlushFileBuffers();
  } catch (...) {
    FInCommit = false;
    // Put the file back at once; when that fails too, the journal waits for the next process
    // that takes the header lock.
    try {
      RecoverFromJournal(true, true);
    } catch (...) {
    }
    // The session still owns its new pages and its releases: the caller rolls back.
    if (TORVSessionPageInfo* mutable_info = MutableSessionInfo(SessionID)) {
      mutable_info->AddedPageNumbers->SetSize(0);
      for (int32_t p : added) mutable_info->AddedPageNumbers->Append(p);
      mutable_info->RemovedPageNumbers->SetSize(0);
      for (int32_t p : removed) mutable_info->RemovedPageNumbers->Append(p);
    }
    throw;
  }
  // The finished state is on the disk: the journal is emptied, and that is synced too (a
  // journal left with content would be harmless, its commit counter being behind the file's).
  FCommitJournalLive = !FJournal->Retire();
  // The commit is complete: a shortening it put off may run now; a failure there only leaves
  // the file longer than it needs to be.
  if (FDatabaseFreeSpaceManager && FDatabaseFreeSpaceManager->TruncatePending()) {
    try {
      FDatabaseFreeSpaceManager->TruncateAfterCommit();
    } catch (...) {
    }
  }
}

bool TORVDiskPageManager::RecoverFromJournal(bool Restore, bool Force) {
  if (!FJournal->HasContent()) {
    FCommitJournalLive = false;
    return false;
  }
  const bool writable =
      FDatabaseFile->IsOpened() && FDatabaseFile->AccessMode() == amReadWrite && !FAwaitingWriterPlace;
  // A journal that puts nothing back goes only beside a header that says the last commit
  // finished: one cut off while it was written (the file was not touched yet), or one of a
  // commit that finished. Beside a header that says a commit started, it is what is left of
  // that commit's journal, damaged or of another commit: it stays for the repair to keep, and a
  // page manager that would write the file (and its next commit's journal over that one) is
  // refused here, on taking the header lock, unless it opened the file as found.
  const auto nothing_to_put_back = [&] {
    if (!Restore || !writable) return;
    uint8_t stored[TORVDBHeader::StoredSize] = {};
    const bool read = FDatabaseFile->ReadAvailable(stored, sizeof stored, FOffsetToDBHeader) == sizeof stored;
    const TORVDBHeader header = TORVDBHeader::ReadFrom(stored);
    if (read && header.WriteChangesState == WriteChangesFinished) {
      if (FJournal->Clear()) FCommitJournalLive = false;
    } else if (read && !FOpenAsFound && CommitLeftUnfinished(header)) {
      RaiseUnfinishedCommitLost();
    }
  };
  TORVJournalContent content;
  if (!FJournal->Read(content)) {
    nothing_to_put_back();
    return false;
  }
  bool belongs = Force;
  if (!belongs) {
    uint8_t disk[TORVDBHeader::StoredSize];
    if (FDatabaseFile->ReadAvailable(disk, sizeof disk, content.HeaderOffset) == TORVDBHeader::StoredSize)
      belongs = TORVRollbackJournal::PutsBack(content, disk);
  }
  if (!belongs) {
    // Left behind by a commit that completed, of another commit, or of one whose process died
    // before the header said it started (the file holds none of it): nothing to put back, and
    // nothing a reader waits for.
    nothing_to_put_back();
    return false;
  }
  if (!Restore || !writable) return true;
  // The maps may be put back as well.
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->DropMapCache();
  // Pages first, the header last, so that a restore cut off in turn is simply done again.
  for (const auto& r : content.Regions)
    if (r.PageNo >= 0)
      FDatabaseFile->WriteBuffer(r.Data.data(), static_cast<int64_t>(r.Data.size()), r.Offset, 30512);
  for (const auto& r : content.Regions)
    if (r.PageNo < 0)
      FDatabaseFile->WriteBuffer(r.Data.data(), static_cast<int64_t>(r.Data.size()), r.Offset, 30512);
  // What lies beyond the length the commit began with is cut off again. A file found shorter
  // lost a size change to a power cut (a growth whose header reached the disk without it), or
  // was cut by someone else: growing it back would put zeros where the growth's map pages or
  // committed pages were. It stays as it is: its open gives the pages it lacks back when nothing
  // committed refers to them, and reports the repair when something does.
  if (FDatabaseFile->GetSize() > content.FileLength) FDatabaseFile->SetSize(content.FileLength);
  FDatabaseFile->FlushFileBuffers();
  if (FJournal->Clear()) FCommitJournalLive = false;
  for (const auto& r : content.Regions)
    if (r.PageNo >= 0) ForgetCachedPage(r.PageNo);
  if (content.HeaderOffset == FOffsetToDBHeader) LoadDBHeader();
  return true;
}

// ---- Locks --------------------------------------------------------------------------------

bool TORVDiskPageManager::ConfirmDamage(const std::function<bool()>& StillWrong) {
  if (!MultiUser()) return true;
  if (!TryUsingTimeOut([this] { return LockDBHeader(); }, DBHeaderLockRetries, DBHeaderLockDelay)) return false;
  const HeaderLockRelease header_lock{this};
  return StillWrong();
}

bool TORVDiskPageManager::LockDBHeader() {
  if (FLockDBHeaderCount > 0) {
    ++FLockDBHeaderCount;
    return true;
  }
  DesignTimeAccess guard(*this);
  const int64_t byte = FOffsetToLockedBytes + OffsetToDBHeaderLockByte;
  if (!FDatabaseFile->LockByte(byte, 1)) return false;
  FLockDBHeaderCount = 1;
  ++FHeaderLockHoldings;
  if (FDatabaseFile->AccessMode() == amReadWrite && !FAwaitingWriterPlace) {
    try {
      RecoverFromJournal(true, false);
      // What was kept in memory goes to the file before anything under the lock reads it.
      WriteUnwrittenFreeSpace();
    } catch (...) {
      FLockDBHeaderCount = 0;
      FDatabaseFile->UnlockByte(byte, 1);
      throw;
    }
  }
  return true;
}

bool TORVDiskPageManager::UnlockDBHeader() {
  if (FLockDBHeaderCount > 1) {
    --FLockDBHeaderCount;
    return true;
  }
  DesignTimeAccess guard(*this);
  if (!FDatabaseFile->IsOpened()) return false;
  const bool released = FDatabaseFile->UnlockByte(FOffsetToLockedBytes + OffsetToDBHeaderLockByte, 1);
  if (released) FLockDBHeaderCount = 0;
  return released;
}

bool TORVDiskPageManager::LockFileByte(int64_t Offset) {
  DesignTimeAccess guard(*this);
  return FDatabaseFile->LockByte(Offset, 1);
}

bool TORVDiskPageManager::UnlockFileByte(int64_t Offset) {
  DesignTimeAccess guard(*this);
  return FDatabaseFile->UnlockByte(Offset, 1);
}

bool TORVDiskPageManager::LockTables() { return LockFileByte(FOffsetToLockedBytes + OffsetToTablesLockByte); }
bool TORVDiskPageManager::UnlockTables() { return UnlockFileByte(FOffsetToLockedBytes + OffsetToTablesLockByte); }
bool TORVDiskPageManager::LockFreeSpaceManager() {
  return LockFileByte(FOffsetToLockedBytes + OffsetToFreeSpaceManagerLockByte);
}
bool TORVDiskPageManager::UnlockFreeSpaceManager() {
  return UnlockFileByte(FOffsetToLockedBytes + OffsetToFreeSpaceManagerLockByte);
}
bool TORVDiskPageManager::LockLastObjectID() { return LockFileByte(FOffsetToLastObjectID); }
bool TORVDiskPageManager::UnlockLastObjectID() { return UnlockFileByte(FOffsetToLastObjectID); }
bool TORVDiskPageManager::LockPageByte(int32_t PageNo, uint16_t Offset) {
  return LockFileByte(GetPageOffset(PageNo) + Offset);
}
bool TORVDiskPageManager::UnlockPageByte(int32_t PageNo, uint16_t Offset) {
  return UnlockFileByte(GetPageOffset(PageNo) + Offset);
}

bool TORVDiskPageManager::IsPageByteLocked(int32_t PageNo, uint16_t Offset) {
  DesignTimeAccess guard(*this);
  return FDatabaseFile->IsByteLocked(GetPageOffset(PageNo) + Offset);
}

bool TORVDiskPageManager::IsPageRegionLocked(int32_t PageNo, uint16_t Offset, uint16_t Count) {
  DesignTimeAccess guard(*this);
  return FDatabaseFile->IsRegionLocked(GetPageOffset(PageNo) + Offset, Count);
}

// ---- Size and object numbers --------------------------------------------------------------

void TORVDiskPageManager::ExtendFile(int32_t PageCount) {
  if (PageCount < 1) return;
  DesignTimeAccess guard(*this);
  const int64_t end = FOffsetToFirstPage + static_cast<int64_t>(FDBHeader.TotalPageCount) * FPageSize;
  FDatabaseFile->AllocateSpace(end, static_cast<int64_t>(PageCount) * FPageSize, 30510);
  FDBHeader.TotalPageCount += PageCount;
  if (FreeSpaceWritesMayWait()) FHeaderUnwritten = true;
}

void TORVDiskPageManager::TruncateFile(int32_t PageCount) {
  if (PageCount < 1 || FDBHeader.TotalPageCount - PageCount < 0) return;
  DesignTimeAccess guard(*this);
  // The header first: a file longer than its pages is harmless, a shorter one lost pages.
  FDBHeader.TotalPageCount -= PageCount;
  SaveDBHeader(true);
  FDatabaseFile->SetSize(FOffsetToFirstPage + static_cast<int64_t>(FDBHeader.TotalPageCount) * FPageSize);
}

void TORVDiskPageManager::TruncateDatabase() {
  // Through the free-space manager: under the header lock, with the counts of the file, and
  // with the map bits of the pages cut off cleared.
  if (FDatabaseFreeSpaceManager) {
    FDatabaseFreeSpaceManager->TruncateToLastUsed();
    return;
  }
  const int32_t n = FDBHeader.TotalPageCount - 1 - FDBHeader.LastUsedPageNo;
  if (n > 0) TruncateFile(n);
}

int32_t TORVDiskPageManager::GetNextObjectID(int32_t /*TryCount*/, int32_t /*DelayMS*/) {
  CheckFileOpened(30399);
  DesignTimeAccess guard(*this);
  if (!TryUsingTimeOut([this] { return LockLastObjectID(); }, LockLastObjectIDRetries, LockLastObjectIDDelay))
    throw EORVException(30401, "Cannot get NextObjectID. File area is Locked.");
  int32_t result = 0;
  try {
    uint8_t bytes[4];
    FDatabaseFile->ReadBuffer(bytes, 4, FOffsetToLastObjectID, 30400);
    result = static_cast<int32_t>(platform::LoadLE32(bytes) + 1);
    if (FDatabaseFile->AccessMode() == amReadWrite) {
      platform::StoreLE32(bytes, static_cast<uint32_t>(result));
      FDatabaseFile->WriteBuffer(bytes, 4, FOffsetToLastObjectID, 30404);
    } else {
      // A reader cannot store the number; a random distance keeps two readers apart.
      result += std::uniform_int_distribution<int32_t>(0, 9999)(FRandom);
    }
  } catch (...) {
    UnlockLastObjectID();
    throw;
  }
  UnlockLastObjectID();
  return result;
}

void TORVDiskPageManager::InitObjectID(int32_t /*TryCount*/, int32_t /*DelayMS*/) {
  DesignTimeAccess guard(*this);
  if (!TryUsingTimeOut([this] { return LockLastObjectID(); }, LockLastObjectIDRetries, LockLastObjectIDDelay)) return;
  try {
    if (FDatabaseFile->AccessMode() == amReadWrite) {
      const uint8_t zero[4] = {0, 0, 0, 0};
      FDatabaseFile->WriteBuffer(zero, 4, FOffsetToLastObjectID, 30406);
    }
  } catch (...) {
    UnlockLastObjectID();
    throw;
  }
  UnlockLastObjectID();
}

}  // namespace orv
