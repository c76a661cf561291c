#include "dbengine/file/orv_disk_engine_journal.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "dbengine/file/orv_disk_engine_layout.h"
#include "dbengine/storage/orv_compression.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/byte_order.h"

namespace orv {

namespace {

constexpr char kMagic[] = "ORVJRNL1";
constexpr size_t kMagicSize = 8;
constexpr size_t kHeadSize = 32;        // magic and fields, before their CRC
constexpr size_t kRegionHeadSize = 16;  // page number, offset, length
// A region longer than this is no region the engine writes (a page is at most 64 KiB).
constexpr int32_t kMaxRegionLength = 1 << 20;

uint32_t Crc(const uint8_t* p, size_t n) { return CRC32(0, p, static_cast<uint32_t>(n)); }

// The header fields that identify a database and its commit, without the page counts and the
// commit marker, which a cut-off commit may already have changed.
std::array<uint8_t, TORVDBHeader::StoredSize> IdentityOf(const uint8_t* header) {
  std::array<uint8_t, TORVDBHeader::StoredSize> id{};
  std::memcpy(id.data(), header, id.size());
  std::fill(id.begin() + 30, id.begin() + 38, 0);  // TotalPageCount, LastUsedPageNo
  id[db_header::WriteChangesState] = 0;
  return id;
}

// The journal JournalFileName as a plain file read gives it; false where it is absent, empty
// or cannot be read.
bool ReadJournalFile(const std::string& JournalFileName, TORVJournalContent& Content) {
  // Bound to a name whose journal name is JournalFileName, for reading only (nothing removed).
  const std::string suffix = TORVRollbackJournal::JournalName("");
  if (JournalFileName.size() < suffix.size()) return false;
  TORVRollbackJournal journal(platform::MakePlainFile);
  journal.Bind(JournalFileName.substr(0, JournalFileName.size() - suffix.size()), true);
  return journal.Read(Content);
}

// The stored header a database file holds at Offset; false where the file does not hold it whole.
bool ReadStoredHeader(platform::File& File, int64_t Offset, uint8_t (&Header)[TORVDBHeader::StoredSize]) {
  return File.ReadAt(Header, sizeof Header, Offset).Complete(sizeof Header);
}

}  // namespace

TORVRollbackJournal::TORVRollbackJournal(platform::FileFactory Factory)
    : FFactory(Factory ? std::move(Factory) : platform::FileFactory(platform::MakePlainFile)) {}

TORVRollbackJournal::~TORVRollbackJournal() { Close(); }

void TORVRollbackJournal::Bind(const std::string& DatabaseFileName, bool ReadOnly) {
  Close();
  FFileName = JournalName(DatabaseFileName);
  FReadOnly = ReadOnly;
}

void TORVRollbackJournal::Close() {
  if (!FFile) return;
  int64_t size = -1;
  const bool empty = FFile->GetSize(size) == 0 && size == 0;
  FFile->Close();
  // An empty journal goes with the last user of the database, its removal synced (through the
  // handle's layer). Fails harmlessly while another process still has it open.
  if (empty && !FReadOnly && FFile->RemovePath(FFileName) == 0) FFile->SyncFolder(FFileName);
  FFile.reset();
  FFolderSynced = false;
}

bool TORVRollbackJournal::EnsureOpen(bool ForWriting) {
  if (FFile && (!ForWriting || FFile->Access() == platform::FileAccess::ReadWrite)) return true;
  if (FFile) {
    FFile->Close();
    FFile.reset();
  }
  auto file = FFactory(FFileName);
  int error = 0;
  if (ForWriting) {
    // Made with the first commit that needs it.
    error = file->OpenOrCreate(FFileName, platform::FileShare::DenyNone);
  } else {
    error = file->Open(FFileName, FReadOnly ? platform::FileAccess::ReadOnly : platform::FileAccess::ReadWrite,
                       platform::FileShare::DenyNone);
  }
  if (error != 0) {
    errno = error;
    return false;
  }
  FFile = std::move(file);
  FFolderSynced = false;
  return true;
}

bool TORVRollbackJournal::HasContent() const {
  if (FFileName.empty()) return false;
  return platform::FileLength(FFileName) > 0;
}

void TORVRollbackJournal::Write(const TORVJournalContent& Content) {
  Begin(Content.HeaderOffset, Content.HeaderState, Content.FileLength, static_cast<int32_t>(Content.Regions.size()));
  for (const auto& r : Content.Regions) Add(r.PageNo, r.Offset, r.Data.data(), r.Data.size());
  Finish();
}

void TORVRollbackJournal::RaiseWriteError(int Error) const {
  throw EORVException(30511, "Cannot write the journal '%s'. ErrorCode:%d. ErrorMessage: %s",
                      {FFileName, Error, platform::ErrorText(Error)});
}

void TORVRollbackJournal::FlushBlock() {
  if (FBlockUsed == 0) return;
  const platform::IoResult w = FFile->WriteAt(FBlock.get(), FBlockUsed, FWritePosition);
  const int error = w.error != 0 ? w.error : (w.count == FBlockUsed ? 0 : ENOSPC);
  if (error != 0) {
    FRegionsLeft = -1;
    RaiseWriteError(error);
  }
  FWritePosition += static_cast<int64_t>(FBlockUsed);
  FBlockUsed = 0;
}

void TORVRollbackJournal::ReserveBlock(size_t Size) {
  if (FBlockSize >= Size) return;
  FBlock = std::make_unique_for_overwrite<uint8_t[]>(Size);
  FBlockSize = Size;
}

void TORVRollbackJournal::Begin(int64_t HeaderOffset, int32_t HeaderState, int64_t FileLength, int32_t RegionCount) {
  FRegionsLeft = -1;
  if (!EnsureOpen(true)) RaiseWriteError(errno);
  if (RegionCount < 0) RaiseWriteError(EINVAL);
  // 1 MiB: large enough that the writes cost little, small enough to keep between commits.
  constexpr size_t kJournalBlockSize = size_t{1} << 20;
  ReserveBlock(kJournalBlockSize);
  // Emptied first, so that a journal cut off while being written can never pass its checks
  // with the tail of an older one.
  if (const int error = FFile->SetSize(0); error != 0) RaiseWriteError(error);
  FBlockUsed = 0;
  FWritePosition = 0;
  uint8_t* p = FBlock.get();
  std::memcpy(p, kMagic, kMagicSize);
  platform::StoreLE64(p + 8, static_cast<uint64_t>(HeaderOffset));
  platform::StoreLE32(p + 16, static_cast<uint32_t>(HeaderState));
  platform::StoreLE64(p + 20, static_cast<uint64_t>(FileLength));
  platform::StoreLE32(p + 28, static_cast<uint32_t>(RegionCount));
  platform::StoreLE32(p + kHeadSize, Crc(p, kHeadSize));
  FBlockUsed = kHeadSize + 4;
  FRegionsLeft = RegionCount;
}

void TORVRollbackJournal::Add(int32_t PageNo, int64_t Offset, const uint8_t* Data, size_t Size) {
  // More regions than the head announced would make a journal that Read refuses.
  if (FRegionsLeft <= 0 || Size > static_cast<size_t>(kMaxRegionLength)) {
    FRegionsLeft = -1;
    RaiseWriteError(EINVAL);
  }
  const size_t n = kRegionHeadSize + Size;
  if (FBlockUsed + n + 4 > FBlockSize) FlushBlock();
  ReserveBlock(n + 4);  // after the flush: nothing is waiting in the buffer
  uint8_t* p = FBlock.get() + FBlockUsed;
  platform::StoreLE32(p, static_cast<uint32_t>(PageNo));
  platform::StoreLE64(p + 4, static_cast<uint64_t>(Offset));
  platform::StoreLE32(p + 12, static_cast<uint32_t>(Size));
  if (Size > 0) std::memcpy(p + kRegionHeadSize, Data, Size);
  platform::StoreLE32(p + n, Crc(p, n));
  FBlockUsed += n + 4;
  --FRegionsLeft;
}

void TORVRollbackJournal::Finish() {
  if (FRegionsLeft != 0) {
    FRegionsLeft = -1;
    RaiseWriteError(EINVAL);
  }
  FRegionsLeft = -1;
  FlushBlock();
  int error = FFile->Sync();
  // The journal is found after a power cut only when its name is on the disk too: its folder
  // is synced before the database file is touched, once for each opening of the journal (also
  // one found rather than made: whoever made it may have died before its name was synced).
  if (error == 0 && !FFolderSynced) {
    error = FFile->SyncFolder(FFileName);
    FFolderSynced = error == 0;
  }
  if (error != 0) RaiseWriteError(error);
}

bool TORVRollbackJournal::Read(TORVJournalContent& Content) {
  if (!HasContent() || !EnsureOpen(false)) return false;
  int64_t size = 0;
  if (FFile->GetSize(size) != 0 || size < static_cast<int64_t>(kHeadSize + 4)) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!FFile->ReadAt(bytes.data(), bytes.size(), 0).Complete(bytes.size())) return false;
  const uint8_t* p = bytes.data();
  if (std::memcmp(p, kMagic, kMagicSize) != 0 || platform::LoadLE32(p + kHeadSize) != Crc(p, kHeadSize)) return false;
  TORVJournalContent c;
  c.HeaderOffset = static_cast<int64_t>(platform::LoadLE64(p + 8));
  c.HeaderState = static_cast<int32_t>(platform::LoadLE32(p + 16));
  c.FileLength = static_cast<int64_t>(platform::LoadLE64(p + 20));
  const uint32_t count = platform::LoadLE32(p + 28);
  size_t pos = kHeadSize + 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (bytes.size() - pos < kRegionHeadSize + 4) return false;
    const uint8_t* r = p + pos;
    const auto length = static_cast<int32_t>(platform::LoadLE32(r + 12));
    if (length < 0 || length > kMaxRegionLength || bytes.size() - pos < kRegionHeadSize + 4 + static_cast<size_t>(length))
      return false;
    const size_t n = kRegionHeadSize + static_cast<size_t>(length);
    if (platform::LoadLE32(r + n) != Crc(r, n)) return false;
    TORVJournalRegion region;
    region.PageNo = static_cast<int32_t>(platform::LoadLE32(r));
    region.Offset = static_cast<int64_t>(platform::LoadLE64(r + 4));
    if (region.Offset < 0) return false;
    region.Data.assign(r + kRegionHeadSize, r + n);
    c.Regions.push_back(std::move(region));
    pos += n + 4;
  }
  if (c.HeaderOffset < 0 || c.FileLength < 0) return false;
  Content = std::move(c);
  // Not kept open: the journal is removed at the end of every commit, which a handle of ours
  // (or of a reader in another process) would prevent.
  FFile->Close();
  FFile.reset();
  FFolderSynced = false;
  return true;
}

bool TORVRollbackJournal::Clear() {
  if (!HasContent()) return true;
  if (!EnsureOpen(true)) return false;
  return FFile->SetSize(0) == 0;
}

bool TORVRollbackJournal::Retire() {
  if (FReadOnly || !HasContent()) return true;
  if (!EnsureOpen(true)) return false;
  return FFile->SetSize(0) == 0 && FFile->Sync() == 0;
}

bool TORVRollbackJournal::BelongsTo(const TORVJournalContent& Content, const uint8_t* StoredHeader) {
  for (const auto& r : Content.Regions) {
    if (r.PageNo == -1 && r.Offset == Content.HeaderOffset && r.Data.size() == TORVDBHeader::StoredSize) {
      const TORVDBHeader journal_header = TORVDBHeader::ReadFrom(r.Data.data());
      // The commit counter moves only when a commit completes: equal means unfinished.
      return IdentityOf(StoredHeader) == IdentityOf(r.Data.data()) && journal_header.State == Content.HeaderState;
    }
  }
  return false;
}

bool TORVRollbackJournal::PutsBack(const TORVJournalContent& Content, const uint8_t* StoredHeader) {
  return StoredHeader[db_header::WriteChangesState] != WriteChangesFinished && BelongsTo(Content, StoredHeader);
}

bool TORVRollbackJournal::HoldsUnfinishedCommitOf(const std::string& JournalFileName,
                                                  const std::string& DatabaseFileName) {
  TORVJournalContent content;
  if (!ReadJournalFile(JournalFileName, content)) return false;
  platform::File file;
  if (file.Open(DatabaseFileName, platform::FileAccess::ReadOnly, platform::FileShare::DenyNone) != 0) return false;
  uint8_t header[TORVDBHeader::StoredSize];
  return ReadStoredHeader(file, content.HeaderOffset, header) && PutsBack(content, header);
}

int TORVRollbackJournal::KeepApart(const std::string& JournalFileName, const std::string& NewFileName) {
  TORVJournalContent content;
  if (!ReadJournalFile(JournalFileName, content)) return 0;
  platform::File file;
  if (const int error = file.Open(NewFileName, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive);
      error != 0)
    return error;
  uint8_t header[TORVDBHeader::StoredSize];
  if (!ReadStoredHeader(file, content.HeaderOffset, header) || !BelongsTo(content, header)) return 0;
  uint8_t counter[4];
  platform::StoreLE32(counter, platform::LoadLE32(header + db_header::State) + 1);
  const platform::IoResult w = file.WriteAt(counter, sizeof counter, content.HeaderOffset + db_header::State);
  if (w.error != 0) return w.error;
  if (w.count != sizeof counter) return EIO;
  return file.Sync();
}

void TORVRollbackJournal::RemoveStale(const std::string& DatabaseFileName) {
  const std::string name = JournalName(DatabaseFileName);
  const int error = platform::DeleteFile(name);
  if (error != 0 && error != ENOENT)
    throw EORVException(30513, "Cannot remove the journal '%s' of a new database. ErrorCode:%d. ErrorMessage: %s",
                        {name, error, platform::ErrorText(error)});
}

}  // namespace orv
