/*
 * Reads and writes internal files: byte contents kept in chains of database pages linked by the
 * NextPageNo field of each page header, where the first page's data begins with a
 * TORVInternalFileHeader that records the stored size, the decompressed size and the compression.
 * The transacted kind works through the page manager's session pages (fetched, changed in place,
 * marked dirty, added and removed under a session). It may compress its content, and SetFileSize
 * grows or cuts its chain before WriteFile copies page by page. The direct-access kind lists its
 * pages once at open and then reads, writes and locks page regions straight in the file. Sizes and
 * links read from the file are checked against the file's length before anything is allocated for
 * them or walked by them.
 */
#include "dbengine/file/orv_disk_engine_internal_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dbengine/file/orv_disk_engine_page_manager.h"
#include "dbengine/storage/orv_except.h"

namespace orv {

namespace {

// The bytes at the start of the first page's data taken by the file header; every content position
// is shifted by it.
constexpr int32_t kFileHeaderSize = TORVInternalFileHeader::StoredSize;

// A size or count below zero comes only from a damaged header or a caller's mistake; either
// would turn into an enormous copy.
void CheckSize(int32_t Size) {
  if (Size < 0) throw EORVException(30516, "Invalid internal file size: %d", {Size});
}

// The most pages a chain of this file can have: a damaged chain that loops is cut off there,
// and a stored size beyond it is damage rather than a reason to allocate. Taken from the file's
// length, which another process may have grown since the header copy was last read.
int64_t ChainPageLimit(TORVDiskPageManager& PageManager) {
  TORVDatabaseFile& file = PageManager.DatabaseFile();
  if (!file.IsOpened()) return INT32_MAX;
  // Pages from the first page's offset to the end of the file, plus one: with the first page at
  // offset O and a file of O plus 10 pages, the limit is 11. A file not yet open sets no limit.
  return (file.GetSize() - PageManager.OffsetToFirstPage()) / PageManager.PageSize() + 1;
}

struct FreeDeleter {
  // The compression routines hand back buffers that are released with std::free; this deleter lets
  // a unique_ptr own them.
  void operator()(void* p) const { std::free(p); }
};

// The content of Stored decompressed, at most Expected bytes as the header says and at least
// Count of them; anything else is damage: 20189.
std::unique_ptr<void, FreeDeleter> Decompressed(TORVCompressionAlgorithm Algorithm, const std::vector<uint8_t>& Stored,
                                                int32_t Expected, int32_t Count) {
  void* out = nullptr;
  // Passed in as the size the header claims; after the call it is compared with Count.
  int32_t out_size = Expected;
  const bool ok =
      ORVInternalDecompressBuffer(Algorithm, Stored.data(), static_cast<int32_t>(Stored.size()), out, out_size);
  // Owned before the check, so the buffer is freed when the call fails or the content is short.
  std::unique_ptr<void, FreeDeleter> plain(out);
  if (!ok || out_size < Count)
    throw EORVException(20189, "Table file decompression error. Possible table corruption (%s)",
                        {ok ? std::string("content shorter than its header says") : ORVCompressionGetLastError()});
  return plain;
}

// Deflate never makes more than 1032 bytes of one (a run of one byte value); a ZLIB content
// that claims more than that of its stored bytes is damage, refused before anything is
// allocated for it.
void CheckClaimedSize(TORVCompressionAlgorithm Algorithm, int32_t Stored, int32_t Claimed) {
  constexpr int64_t kMaxDeflateRatio = 1032;
  // Example: 100 stored bytes allow a claim of up to 100 * 1032 + 64 = 103264. Other algorithms
  // pass unchecked here.
  if (Algorithm != acaZLIB || Claimed <= static_cast<int64_t>(std::max(Stored, 0)) * kMaxDeflateRatio + 64) return;
  throw EORVException(20189, "Table file decompression error. Possible table corruption (%s)",
                      {"the header claims " + std::to_string(Claimed) + " bytes, more than " + std::to_string(Stored) +
                       " compressed bytes can hold"});
}

}  // namespace

int32_t TORVHeldPage::NextPageNo() const {
  // The next page of the chain, stored little-endian; -1 ends the chain, and every walk below
  // stops on it.
  return static_cast<int32_t>(LoadLE32(page_->FPageBuffer + page_header::NextPageNo));
}

void TORVHeldPage::SetNextPageNo(int32_t PageNo) const {
  StoreLE32(page_->FPageBuffer + page_header::NextPageNo, static_cast<uint32_t>(PageNo));
}

// ---- Both kinds ---------------------------------------------------------------------------

void TORVInternalDBFile::CheckFileOpened(const char* OperationName) const {
  // -1 in FStartPageNo marks a file that is not open; the operation's name goes into the error.
  if (FStartPageNo == -1)
    throw EORVException(FNotOpenedCode, "Cannot perform this operation (%s) on closed internal file", {OperationName});
}

void TORVInternalDBFile::GetPageNoAndOffsetForPosition(int32_t Position, int32_t& PageNo, uint16_t& Offset) const {
  // PageNo here is an index into the chain, not a page number. With d data bytes a page and an
  // H-byte header, position 0 is index 0 at offset H, and position d - H is index 1 at offset 0.
  // The sum is taken in 64 bits so a position near INT32_MAX does not overflow.
  const int64_t p = static_cast<int64_t>(Position) + kFileHeaderSize;
  PageNo = static_cast<int32_t>(p / LPageManager.PageDataSize());
  Offset = static_cast<uint16_t>(p % LPageManager.PageDataSize());
}

int32_t TORVInternalDBFile::GetPageCountForDataSize(int32_t Size) const {
  // Rounded up and never below one: size 0 still needs the page with the header, size d - H fills
  // one page, and one byte more needs two. A negative size counts as 0.
  const int64_t n = static_cast<int64_t>(std::max(Size, 0)) + kFileHeaderSize;
  return static_cast<int32_t>((n + LPageManager.PageDataSize() - 1) / LPageManager.PageDataSize());
}

// ---- Transacted files ---------------------------------------------------------------------

TORVPage* TORVInternalDBTransactedAccessFile::FetchPage(int32_t SessionID, int32_t PageNo, bool SynchronizeAllowed) {
  // Every transacted access goes through the page manager's session pages and asks for this file's
  // page type.
  return LPageManager.GetPage(SessionID, PageNo, FPageTypeID, SynchronizeAllowed);
}

void TORVInternalDBTransactedAccessFile::CreateFile(int32_t SessionID) {
  // An open file already has a chain, so a second creation is refused rather than starting another
  // one.
  if (FStartPageNo != -1)
    throw EORVException(30383, "Cannot create Internal file. File already exists. StartPageNo=%d", {FStartPageNo});
  TORVHeldPage page(LPageManager, LPageManager.AddPage(SessionID, FPageTypeID));
  FStartPageNo = page->FPageNo;
  // The first page gets a header with default values; no content is written.
  TORVInternalFileHeader().WriteTo(page.Data());
}

void TORVInternalDBTransactedAccessFile::ReleaseChainFrom(int32_t SessionID, int32_t PageNo) {
  // The step count bounds a chain that loops back on itself: after more steps than the file has
  // pages, the walk stops with 20300 instead of running on.
  int64_t steps = 0;
  const int64_t limit = ChainPageLimit(LPageManager);
  while (PageNo != -1) {
    if (++steps > limit)
      throw EORVException(20300, "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
                          {static_cast<int32_t>(steps)});
    int32_t next = -1;
    {
      // The next link is read, and the page let go, before the page is removed.
      TORVHeldPage page(LPageManager, FetchPage(SessionID, PageNo, true));
      next = page.NextPageNo();
    }
    LPageManager.RemovePage(SessionID, PageNo);
    PageNo = next;
  }
}

void TORVInternalDBTransactedAccessFile::DeleteFile(int32_t SessionID, int32_t StartPageNo) {
  SetStartPageNo(StartPageNo);
  // FStartPageNo is cleared before the release, so the object reads as closed even when the walk
  // raises halfway. A start of -1 releases nothing.
  const int32_t start = FStartPageNo;
  FStartPageNo = -1;
  if (start != -1) ReleaseChainFrom(SessionID, start);
}

void TORVInternalDBTransactedAccessFile::GetFileSize(int32_t SessionID, int32_t& Size, int32_t& DecompressedSize,
                                                     TORVCompressionAlgorithm& CompressionAlgorithm,
                                                     bool& FileWasChanged, bool SynchronizeAllowed) {
  CheckFileOpened("GetSize");
  TORVHeldPage page(LPageManager, FetchPage(SessionID, FStartPageNo, SynchronizeAllowed));
  const TORVInternalFileHeader h = TORVInternalFileHeader::ReadFrom(page.Data());
  Size = h.FileSize;
  DecompressedSize = h.DecompressedSize;
  CompressionAlgorithm = h.CompressionAlgorithm;
  // Reports the first page's FReloaded flag as whether the file changed.
  FileWasChanged = page->FReloaded;
}

int32_t TORVInternalDBTransactedAccessFile::GetSize(int32_t SessionID) {
  int32_t size = 0, decompressed = 0;
  TORVCompressionAlgorithm algorithm = acaNone;
  bool changed = false;
  GetFileSize(SessionID, size, decompressed, algorithm, changed, true);
  // The decompressed size: the number of content bytes a reader gets, not the number of bytes
  // stored.
  return decompressed;
}

void TORVInternalDBTransactedAccessFile::SetFileSize(int32_t SessionID, int32_t NewSize, int32_t DecompressedSize,
                                                     TORVCompressionAlgorithm CompressionAlgorithm) {
  CheckFileOpened("SetSize");
  CheckSize(NewSize);
  int32_t old_size = 0;
  {
    TORVHeldPage first(LPageManager, FetchPage(SessionID, FStartPageNo, true));
    old_size = TORVInternalFileHeader::ReadFrom(first.Data()).FileSize;
  }
  // A negative stored size is damage. Taking the new size as the old one makes the two counts
  // equal, so the chain keeps its length and only the header is rewritten.
  if (old_size < 0) old_size = NewSize;
  const int32_t old_count = GetPageCountForDataSize(old_size);
  const int32_t new_count = GetPageCountForDataSize(NewSize);

  // Each page is given back before the next is taken, so that no page changed here is fetched
  // again (and possibly re-read from the file) while it is still held.
  if (new_count > old_count) {
    // Starts at the current last content page; old_count is at least one, so the index is never
    // negative.
    int32_t page_no = GoToPage(SessionID, old_count - 1);
    for (int32_t k = old_count; k < new_count; ++k) {
      TORVHeldPage last(LPageManager, FetchPage(SessionID, page_no, true));
      int32_t next = last.NextPageNo();
      // Pages still linked behind the last content page (a file that once was longer) are
      // taken before new ones.
      if (next == -1) {
        TORVHeldPage added(LPageManager, LPageManager.AddPage(SessionID, FPageTypeID));
        next = added->FPageNo;
        last.SetNextPageNo(next);
        last.MarkDirty();
      }
      page_no = next;
    }
  } else if (new_count < old_count) {
    // The pages behind the new last page go back to the free-space map with the commit.
    int32_t rest = -1;
    {
      // new_count is at least one, so the first page, which holds the header, always stays.
      TORVHeldPage last(LPageManager, FetchPage(SessionID, GoToPage(SessionID, new_count - 1), true));
      rest = last.NextPageNo();
      if (rest != -1) {
        last.SetNextPageNo(-1);
        last.MarkDirty();
      }
    }
    // A rest of -1 (no pages linked behind) releases nothing.
    ReleaseChainFrom(SessionID, rest);
  }

  // The header is written last, once the chain matches NewSize. The first page is fetched again
  // because it was let go above.
  TORVHeldPage first(LPageManager, FetchPage(SessionID, FStartPageNo, true));
  TORVInternalFileHeader h = TORVInternalFileHeader::ReadFrom(first.Data());
  h.FileSize = NewSize;
  h.DecompressedSize = DecompressedSize;
  h.CompressionAlgorithm = CompressionAlgorithm;
  h.WriteTo(first.Data());
  first.MarkDirty();
}

void TORVInternalDBTransactedAccessFile::WriteFile(int32_t SessionID, const void* Buffer, int32_t Count,
                                                   TORVCompressionAlgorithm Algorithm, int32_t CompressionMode) {
  CheckFileOpened("WriteFile");
  CheckSize(Count);
  const auto* data = static_cast<const uint8_t*>(Buffer);
  int32_t size = Count;
  std::unique_ptr<void, FreeDeleter> compressed;
  // The compressed bytes are what gets stored: size becomes their length, while Count stays the
  // decompressed size.
  if (Algorithm != acaNone) {
    void* out = nullptr;
    if (!ORVInternalCompressBuffer(Algorithm, static_cast<uint8_t>(CompressionMode), Buffer, Count, out, size))
      throw EORVException(20187, "Table file compression error");
    // Owned from here, so the compressed buffer is freed on every way out, also when a page fetch
    // raises.
    compressed.reset(out);
    data = static_cast<const uint8_t*>(out);
  }
  if (GetPageCountForDataSize(size) == 1) {
    // Content that stays within the first page (the most-updated values, rewritten at every
    // change of a record): header and content in one visit of the page.
    TORVHeldPage first(LPageManager, FetchPage(SessionID, FStartPageNo, true));
    TORVInternalFileHeader h = TORVInternalFileHeader::ReadFrom(first.Data());
    // Taken only when the chain is already one page, or its stored size is negative damage. A
    // longer chain goes through SetFileSize so that its extra pages are released.
    if (GetPageCountForDataSize(h.FileSize < 0 ? size : h.FileSize) == 1) {
      h.FileSize = size;
      h.DecompressedSize = Count;
      h.CompressionAlgorithm = Algorithm;
      h.WriteTo(first.Data());
      if (size > 0) std::memcpy(first.Data() + kFileHeaderSize, data, static_cast<size_t>(size));
      first.MarkDirty();
      return;
    }
  }
  // SetFileSize grows or cuts the chain to the pages size needs and writes the header, so the loop
  // below finds every page linked.
  SetFileSize(SessionID, size, Count, Algorithm);

  const int32_t d = LPageManager.PageDataSize();
  const int32_t pages = GetPageCountForDataSize(size);
  int32_t page_no = FStartPageNo;
  int32_t done = 0;
  for (int32_t i = 0; i < pages; ++i) {
    // A missing link here means the chain is shorter than the header just written says.
    if (page_no == -1)
      throw EORVException(20300, "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
                          {i});
    TORVHeldPage page(LPageManager, FetchPage(SessionID, page_no, true));
    const int32_t offset = i == 0 ? kFileHeaderSize : 0;
    // The first page takes d - H content bytes and the others d. For an empty content n is 0 and
    // the page is still marked dirty.
    const int32_t n = std::min(d - offset, size - done);
    if (n > 0) std::memcpy(page.Data() + offset, data + done, static_cast<size_t>(n));
    done += std::max(n, 0);
    page.MarkDirty();
    page_no = page.NextPageNo();
  }
}

void TORVInternalDBTransactedAccessFile::ReadFile(int32_t SessionID, void* Buffer, int32_t Count,
                                                  bool SynchronizeAllowed) {
  CheckFileOpened("ReadFile");
  int32_t size = 0, decompressed = 0;
  TORVCompressionAlgorithm algorithm = acaNone;
  bool changed = false;
  GetFileSize(SessionID, size, decompressed, algorithm, changed, SynchronizeAllowed);
  // Asking for more than the decompressed size, or for a negative count, is refused before
  // anything is read.
  if (Count < 0 || decompressed < Count)
    throw EORVException(30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d", {decompressed, Count});
  const bool is_compressed = algorithm != acaNone;
  // Compressed content must be read whole (its stored size) before it can be decompressed; plain
  // content needs only the Count bytes asked for.
  const int32_t to_read = is_compressed ? size : Count;
  const int32_t d = LPageManager.PageDataSize();
  // The stored size is a claim of the header: more bytes than the file's pages can hold is refused
  // before the buffer is allocated.
  if (to_read < 0 || (is_compressed && to_read > ChainPageLimit(LPageManager) * d))
    throw EORVException(30388, "Cannot Read internal file. Size to read=%d. Bytes read=%d. Count=%d",
                        {to_read, 0, Count});
  if (is_compressed) CheckClaimedSize(algorithm, size, decompressed);
  std::vector<uint8_t> stored(is_compressed ? static_cast<size_t>(to_read) : 0);
  // Plain content goes straight into Buffer; compressed content goes into stored first.
  ReadChain(SessionID, is_compressed ? stored.data() : static_cast<uint8_t*>(Buffer), to_read, Count,
            SynchronizeAllowed);
  if (!is_compressed) return;
  const auto plain = Decompressed(algorithm, stored, decompressed, Count);
  // Only Count bytes of the decompressed content are handed back; Decompressed made sure there are
  // at least that many.
  if (Count > 0) std::memcpy(Buffer, plain.get(), static_cast<size_t>(Count));
}

std::vector<uint8_t> TORVInternalDBTransactedAccessFile::ReadWholeFile(int32_t SessionID, bool SynchronizeAllowed) {
  CheckFileOpened("ReadFile");
  int32_t size = 0, decompressed = 0;
  TORVCompressionAlgorithm algorithm = acaNone;
  bool changed = false;
  GetFileSize(SessionID, size, decompressed, algorithm, changed, SynchronizeAllowed);
  if (decompressed <= 0) {
    // Nothing stored; a size below zero is a damaged header, not an empty file (a table list
    // read as empty would hide every table from a copy).
    if (decompressed < 0) CheckSize(decompressed);
    return {};
  }
  // The sizes in the header are claims of the file: nothing is allocated for more than the
  // file can hold, and a compressed content is allocated as it really decompresses.
  const int64_t limit = ChainPageLimit(LPageManager) * LPageManager.PageDataSize();
  if (algorithm == acaNone) {
    if (decompressed > limit)
      throw EORVException(30388, "Cannot Read internal file. Size to read=%d. Bytes read=%d. Count=%d",
                          {decompressed, 0, decompressed});
    std::vector<uint8_t> bytes(static_cast<size_t>(decompressed));
    // ReadFile reads the header again and checks the size asked for against it.
    ReadFile(SessionID, bytes.data(), decompressed, SynchronizeAllowed);
    return bytes;
  }
  if (size <= 0 || size > limit)
    throw EORVException(30388, "Cannot Read internal file. Size to read=%d. Bytes read=%d. Count=%d",
                        {size, 0, decompressed});
  CheckClaimedSize(algorithm, size, decompressed);
  std::vector<uint8_t> stored(static_cast<size_t>(size));
  ReadChain(SessionID, stored.data(), size, decompressed, SynchronizeAllowed);
  // Count equals the claimed size here, so content that decompresses shorter than the header says
  // is damage (20189).
  const auto plain = Decompressed(algorithm, stored, decompressed, decompressed);
  const auto* first = static_cast<const uint8_t*>(plain.get());
  return std::vector<uint8_t>(first, first + decompressed);
}

void TORVInternalDBTransactedAccessFile::ReadChain(int32_t SessionID, uint8_t* Target, int32_t ToRead, int32_t Count,
                                                   bool SynchronizeAllowed) {
  const int32_t d = LPageManager.PageDataSize();
  int32_t page_no = FStartPageNo;
  int32_t done = 0;
  bool first = true;
  // The walk stops at the chain's end or once ToRead bytes are copied. The first page's data
  // starts after the header.
  while (page_no != -1 && done < ToRead) {
    TORVHeldPage page(LPageManager, FetchPage(SessionID, page_no, SynchronizeAllowed));
    const int32_t offset = first ? kFileHeaderSize : 0;
    const int32_t n = std::min(d - offset, ToRead - done);
    std::memcpy(Target + done, page.Data() + offset, static_cast<size_t>(n));
    done += n;
    first = false;
    page_no = page.NextPageNo();
  }
  // A chain that ends before ToRead bytes were found is damage, reported with the bytes it did
  // hold.
  if (done < ToRead)
    throw EORVException(30388, "Cannot Read internal file. Size to read=%d. Bytes read=%d. Count=%d",
                        {ToRead, done, Count});
}

// Follows PageIndex links from the start page, so index 0 is the start page itself. A chain that
// ends before that index raises 20300 with the step that failed.
int32_t TORVInternalDBTransactedAccessFile::GoToPage(int32_t SessionID, int32_t PageIndex) {
  int32_t page_no = FStartPageNo;
  for (int32_t i = 0; i < PageIndex; ++i) {
    TORVHeldPage page(LPageManager, FetchPage(SessionID, page_no, true));
    const int32_t next = page.NextPageNo();
    if (next == -1)
      throw EORVException(20300, "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
                          {i});
    page_no = next;
  }
  return page_no;
}

void TORVInternalDBTransactedAccessFile::InitFileHeader(int32_t SessionID) {
  // -1 marks a closed file, which has no page to reset.
  if (FStartPageNo == -1) throw EORVException(20301, "Invalid page number");
  // A damaged first page must still be readable to be reset.
  const bool ignored = LPageManager.IgnoreCRCErrors();
  // The previous CRC setting is restored on both paths, also when the fetch raises.
  LPageManager.SetIgnoreCRCErrors(true);
  TORVPage* fetched = nullptr;
  try {
    fetched = FetchPage(SessionID, FStartPageNo, true);
  } catch (...) {
    LPageManager.SetIgnoreCRCErrors(ignored);
    throw;
  }
  LPageManager.SetIgnoreCRCErrors(ignored);
  TORVHeldPage page(LPageManager, fetched);
  // The page header is rebuilt with only this file's page type set; its other fields take the
  // values of a fresh header.
  TORVDiskPageHeader fresh;
  fresh.PageType = FPageTypeID;
  fresh.WriteTo(page->GetPageHeader());
  // The internal file header is reset except for DecompressedSize, which is read from the old
  // header before that header is overwritten.
  TORVInternalFileHeader h;
  h.DecompressedSize = TORVInternalFileHeader::ReadFrom(page.Data()).DecompressedSize;
  h.WriteTo(page.Data());
}

bool TORVInternalDBTransactedAccessFile::LockFile() {
  CheckFileOpened("LockFile");
  // Byte 0 of the first page lies in its page header, so it never meets the content byte locks,
  // whose offsets start after page_header::Size (see InternalSeek).
  return LPageManager.LockPageByte(FStartPageNo, 0);
}

bool TORVInternalDBTransactedAccessFile::UnlockFile() {
  CheckFileOpened("UnlockFile");
  return LPageManager.UnlockPageByte(FStartPageNo, 0);
}

// ---- Direct-access files ------------------------------------------------------------------

void TORVInternalDBDirectAccessFile::OpenFile(int32_t StartPageNo, bool StopAtDamage) {
  // The page list is read once here; later seeks and locks use it.
  SetStartPageNo(StartPageNo);
  ReadPageList(StopAtDamage);
}

void TORVInternalDBDirectAccessFile::CreateFile(int32_t Size) {
  if (FStartPageNo != -1)
    throw EORVException(20157, "Cannot create Internal file. File already exists. StartPageNo=%d", {FStartPageNo});
  CheckSize(Size);
  // Never fewer than one page: the first holds the file's header.
  const int32_t count = std::max(GetPageCountForDataSize(Size), 1);
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < count; ++i) {
    // Pages are added under the system session, not a caller's.
    TORVHeldPage page(LPageManager, LPageManager.AddPage(SYSTEM_SESSION_ID, FPageTypeID));
    // The bytes are lock targets and live records of every process: never enciphered.
    page->FEncryptionEnabled = false;
    if (i == 0) {
      TORVInternalFileHeader h;
      h.FileSize = Size;
      h.WriteTo(page.Data());
    } else {
      // The previous page is fetched again by its number to link it to the new one, since its held
      // copy was let go at the end of the last round.
      TORVHeldPage previous(LPageManager, LPageManager.GetPage(SYSTEM_SESSION_ID, pages.back(), FPageTypeID, false));
      previous.SetNextPageNo(page->FPageNo);
      previous.MarkDirty();
    }
    pages.push_back(page->FPageNo);
  }
  FStartPageNo = pages.front();
  // Kept from here on, so that the new file's bytes can be locked before it is reopened.
  FFilePages = std::move(pages);
  // FFileSize keeps the size asked for; it is not widened as ReadPageList widens a one-page file.
  FFileSize = Size;
}

void TORVInternalDBDirectAccessFile::DeleteFile(int32_t StartPageNo) {
  SetStartPageNo(StartPageNo);
  int32_t page_no = FStartPageNo;
  int64_t steps = 0;
  const int64_t limit = ChainPageLimit(LPageManager);
  // The walk stops at -1, or silently after as many steps as the file has pages, so a looping
  // chain ends without an error.
  while (page_no != -1 && ++steps <= limit) {
    TORVDiskPageHeader h;
    // The start page is read without its byte 0 (see ReadPageHeader). A page of another type
    // raises 20155, and the pages already removed stay removed.
    ReadPageHeader(page_no, h, page_no == FStartPageNo);
    LPageManager.RemovePage(SYSTEM_SESSION_ID, page_no);
    page_no = h.NextPageNo;
  }
  // Reset only after the walk finished; a raise leaves the object pointing at its start.
  FStartPageNo = -1;
  FFilePages.clear();
  FFileSize = 0;
}

void TORVInternalDBDirectAccessFile::ReadPageHeader(int32_t PageNo, TORVDiskPageHeader& PageHeader,
                                                    bool SkipFirstByte) {
  // Byte 0 of the start page is the byte LockFile locks. With SkipFirstByte it is not read, and
  // the buffer's preset first byte takes its place.
  uint8_t bytes[TORVDiskPageHeader::StoredSize] = {'O'};
  if (SkipFirstByte)
    LPageManager.ReadPageRegion(bytes + 1, PageNo, 1, TORVDiskPageHeader::StoredSize - 1);
  else
    LPageManager.ReadPageRegion(bytes, PageNo, 0, TORVDiskPageHeader::StoredSize);
  PageHeader = TORVDiskPageHeader::ReadFrom(bytes);
  // Every page of the chain must carry this file's page type; a link into a page of another type
  // raises 20155.
  if (PageHeader.PageType != FPageTypeID)
    throw EORVException(20155, "Invalid PageType found: %d but expecting: %d", {PageHeader.PageType, FPageTypeID});
}

int32_t TORVInternalDBDirectAccessFile::GetSize() {
  CheckFileOpened("GetSize");
  uint8_t bytes[TORVInternalFileHeader::StoredSize];
  // Read straight from the file, past the page header of the start page, rather than from
  // FFileSize.
  LPageManager.ReadPageRegion(bytes, FStartPageNo, page_header::Size, TORVInternalFileHeader::StoredSize);
  return TORVInternalFileHeader::ReadFrom(bytes).FileSize;
}

void TORVInternalDBDirectAccessFile::ReadPageList(bool StopAtDamage) {
  FFileSize = GetSize();
  const int32_t count = GetPageCountForDataSize(FFileSize);
  const int32_t d = LPageManager.PageDataSize();
  FFilePages.clear();
  FChainFault = ChainFault::None;
  const int64_t limit = ChainPageLimit(LPageManager);
  int32_t page_no = FStartPageNo;
  // The walk stops at the page count the size needs, at the file's page limit, or at a link below
  // zero.
  for (int32_t i = 0; i < count && i < limit && page_no >= 0; ++i) {
    TORVDiskPageHeader h;
    if (!StopAtDamage) {
      // Without StopAtDamage, a page of another type raises 20155 instead of being noted.
      ReadPageHeader(page_no, h, true);
    } else {
      // The pages the file holds are those below the limit; a chain that comes back to a page
      // would list it twice, and its bytes would serve two places of the content.
      if (page_no >= limit - 1) {
        NoteChainFault(ChainFault::Outside, page_no, 0, count);
        break;
      }
      if (std::find(FFilePages.begin(), FFilePages.end(), page_no) != FFilePages.end()) {
        NoteChainFault(ChainFault::Back, page_no, 0, count);
        break;
      }
      // Read as ReadPageHeader does with SkipFirstByte, but a wrong type is noted instead of
      // raised.
      uint8_t bytes[TORVDiskPageHeader::StoredSize] = {'O'};
      LPageManager.ReadPageRegion(bytes + 1, page_no, 1, TORVDiskPageHeader::StoredSize - 1);
      h = TORVDiskPageHeader::ReadFrom(bytes);
      if (h.PageType != FPageTypeID) {
        NoteChainFault(ChainFault::OtherType, page_no, h.PageType, count);
        break;
      }
    }
    FFilePages.push_back(page_no);
    page_no = h.NextPageNo;
  }
  // A chain that ran out before its count gets its fault here: a last link of -1 is noted as Ends,
  // a link below -1 as Outside.
  if (StopAtDamage && FChainFault == ChainFault::None && FFilePages.size() < static_cast<size_t>(count))
    NoteChainFault(page_no < -1 ? ChainFault::Outside : ChainFault::Ends, page_no, 0, count);
  // One page offers all its bytes, whatever size it was created with.
  if (FFilePages.size() == 1) FFileSize = d - kFileHeaderSize;
  // A chain shorter than its header says offers only what it holds.
  const int64_t capacity = static_cast<int64_t>(FFilePages.size()) * d - kFileHeaderSize;
  // Example: a header that needs three pages with a chain of two offers 2d - H bytes.
  if (FFileSize > capacity) FFileSize = static_cast<int32_t>(capacity);
}

// Records the fault for ChainDamage: To is the page the bad link points at, Type that page's type
// where the type is the fault, and Needed the page count the size needs.
void TORVInternalDBDirectAccessFile::NoteChainFault(ChainFault Fault, int32_t To, uint16_t Type, int32_t Needed) {
  FChainFault = Fault;
  FFaultTo = To;
  FFaultType = Type;
  FPagesNeeded = Needed;
}

// Describes the noted fault as a phrase, empty when there is none. from and to name the last good
// page and the bad target, or only the start page when no page was listed.
std::string TORVInternalDBDirectAccessFile::ChainDamage() const {
  if (FChainFault == ChainFault::None) return {};
  const std::string from =
      FFilePages.empty() ? std::string("starts at page ") : "leads from page " + std::to_string(FFilePages.back()) + " ";
  const std::string to = (FFilePages.empty() ? "" : "to page ") + std::to_string(FFaultTo);
  switch (FChainFault) {
    case ChainFault::Ends:
      return "ends at page " + std::to_string(FFilePages.empty() ? FStartPageNo : FFilePages.back()) + " after " +
             std::to_string(FFilePages.size()) + (FFilePages.size() == 1 ? " page" : " pages") +
             ", where its size needs " + std::to_string(FPagesNeeded);
    case ChainFault::Outside:
      return from + to + ", outside the file";
    case ChainFault::OtherType:
      return from + to + ", which has page type " + std::to_string(FFaultType);
    case ChainFault::Back:
      // A Back fault needs a page found in FFilePages, so back() has an element here.
      return "leads from page " + std::to_string(FFilePages.back()) + " back to page " + std::to_string(FFaultTo);
    case ChainFault::None:
      break;
  }
  return {};
}

int32_t TORVInternalDBDirectAccessFile::GoToPage(int32_t Index) const {
  // Index is a position in the page list read at open, not a page number.
  if (Index < 0 || static_cast<size_t>(Index) >= FFilePages.size())
    throw EORVException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d", {FFileSize, Index});
  return FFilePages[static_cast<size_t>(Index)];
}

void TORVInternalDBDirectAccessFile::InternalSeek(int32_t Position, int32_t& PageNo, uint16_t& PageOffset) const {
  int32_t index = 0;
  uint16_t offset = 0;
  // A negative position skips the computation and is refused just below.
  if (Position >= 0) GetPageNoAndOffsetForPosition(Position, index, offset);
  // The position just past the content of a full chain has no page.
  if (Position < 0 || Position > FFileSize || static_cast<size_t>(index) >= FFilePages.size())
    throw EORVException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d", {FFileSize, Position});
  PageNo = FFilePages[static_cast<size_t>(index)];
  // Page regions are addressed from the page's first byte, so the page header's size is added to
  // the data offset.
  PageOffset = static_cast<uint16_t>(page_header::Size + offset);
}

void TORVInternalDBDirectAccessFile::Transfer(uint8_t* Buffer, int32_t Count, int32_t Position, bool Write) {
  if (Count <= 0) return;
  int32_t page_no = 0;
  uint16_t offset = 0;
  InternalSeek(Position, page_no, offset);
  const int32_t page_size = LPageManager.PageSize();
  int32_t done = 0;
  for (;;) {
    TORVDiskPageHeader h;
    // After the first page, each next page comes from the header stored in the file now, not from
    // the list read at open.
    ReadPageHeader(page_no, h, false);
    // Bytes up to the page's end from the current offset. Example: offset page_header::Size + 10
    // leaves page_size - page_header::Size - 10 bytes on that page. Every later page starts right
    // after its header.
    const auto n = static_cast<uint16_t>(std::min(page_size - offset, Count - done));
    if (Write)
      LPageManager.WritePageRegion(Buffer + done, page_no, offset, n);
    else
      LPageManager.ReadPageRegion(Buffer + done, page_no, offset, n);
    done += n;
    offset = page_header::Size;
    if (done >= Count) return;
    // Bytes are still to move but there is no next page: the range ran past the chain.
    if (h.NextPageNo == -1)
      throw EORVException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                          {FFileSize, Position + Count});
    page_no = h.NextPageNo;
  }
}

void TORVInternalDBDirectAccessFile::ReadBuffer(void* Buffer, int32_t Count, int32_t Position) {
  CheckFileOpened("DirectReadBuffer");
  Transfer(static_cast<uint8_t*>(Buffer), Count, Position, false);
}

void TORVInternalDBDirectAccessFile::WriteBuffer(const void* Buffer, int32_t Count, int32_t Position) {
  CheckFileOpened("DirectWriteBuffer");
  const int32_t stored = GetSize();
  // The limit is the size in the file's header now, not FFileSize; the sum is taken in 64 bits so
  // a large Position plus Count cannot wrap.
  if (static_cast<int64_t>(Position) + Count > stored)
    throw EORVException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                        {stored, Position, Count});
  // Transfer only reads from the buffer when writing; the const is cast away so that reading and
  // writing share one routine.
  Transfer(static_cast<uint8_t*>(const_cast<void*>(Buffer)), Count, Position, true);
}

bool TORVInternalDBDirectAccessFile::LockFile() {
  CheckFileOpened("LockFile");
  return LPageManager.LockPageByte(FStartPageNo, 0);
}

bool TORVInternalDBDirectAccessFile::UnlockFile() {
  CheckFileOpened("UnlockFile");
  return LPageManager.UnlockPageByte(FStartPageNo, 0);
}

// Seeks content byte ByteNo to a page and offset, then runs the page manager's byte operation
// given (lock, unlock or test) there.
bool TORVInternalDBDirectAccessFile::AtByte(const char* OperationName, int32_t ByteNo,
                                            bool (TORVDiskPageManager::*Operation)(int32_t, uint16_t)) {
  CheckFileOpened(OperationName);
  int32_t page_no = 0;
  uint16_t offset = 0;
  InternalSeek(ByteNo, page_no, offset);
  return (LPageManager.*Operation)(page_no, offset);
}

bool TORVInternalDBDirectAccessFile::LockByte(int32_t ByteNo) {
  return AtByte("LockByte", ByteNo, &TORVDiskPageManager::LockPageByte);
}

bool TORVInternalDBDirectAccessFile::UnlockByte(int32_t ByteNo) {
  return AtByte("UnlockByte", ByteNo, &TORVDiskPageManager::UnlockPageByte);
}

bool TORVInternalDBDirectAccessFile::IsByteLocked(int32_t ByteNo) {
  return AtByte("IsByteLocked", ByteNo, &TORVDiskPageManager::IsPageByteLocked);
}

bool TORVInternalDBDirectAccessFile::IsRegionLocked(int32_t ByteNo, int32_t ByteCount) {
  CheckFileOpened("IsRegionLocked");
  // An empty or negative region counts as not locked.
  if (ByteCount <= 0) return false;
  const int64_t last = static_cast<int64_t>(ByteNo) + ByteCount - 1;
  // last may equal FFileSize, which InternalSeek accepts unless the chain is completely full.
  if (last > FFileSize)
    throw EORVException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                        {FFileSize, static_cast<int32_t>(std::min<int64_t>(last, INT32_MAX))});
  int32_t first_page = 0, last_page = 0;
  uint16_t first_offset = 0, last_offset = 0;
  InternalSeek(ByteNo, first_page, first_offset);
  InternalSeek(static_cast<int32_t>(last), last_page, last_offset);
  // Both ends lie on one page, so one call covers the whole region.
  if (first_page == last_page) return LPageManager.IsPageRegionLocked(first_page, first_offset, ByteCount);
  int32_t first_index = 0, last_index = 0;
  uint16_t ignored = 0;
  // The chain indexes of both ends, used to walk the pages between them in FFilePages.
  GetPageNoAndOffsetForPosition(ByteNo, first_index, ignored);
  GetPageNoAndOffsetForPosition(static_cast<int32_t>(last), last_index, ignored);
  const int32_t page_size = LPageManager.PageSize();
  // Example for three pages: the first is checked from first_offset to page_size - 1, the middle
  // one from page_header::Size to page_size - 1, and the last from page_header::Size to
  // last_offset. The first locked page ends the search.
  for (int32_t i = first_index; i <= last_index; ++i) {
    const int32_t from = i == first_index ? first_offset : page_header::Size;
    const int32_t to = i == last_index ? last_offset : page_size - 1;
    if (LPageManager.IsPageRegionLocked(FFilePages[static_cast<size_t>(i)], static_cast<uint16_t>(from),
                                        static_cast<uint16_t>(to - from + 1)))
      return true;
  }
  return false;
}

}  // namespace orv
