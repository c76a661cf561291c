/*
 * Keeps the free-space maps of the database file and uses them to hand out pages, take them back,
 * and grow or shorten the file. PFS pages hold one bit per page and EAM pages two bits per extent,
 * and both sit at fixed page numbers worked out from the page data size. GetPage, FreePage and the
 * shortening calls do their work inside WithCountsLocked: it loads LastUsedPageNo and
 * TotalPageCount from the header, runs the change and writes the counts back, under the header
 * lock unless the page manager lets writes wait. Map pages are read through MapBytes and a
 * per-page cache that MapCacheUsable drops when the header lock is not held or has changed.
 * Changes go through one reused work page, either straight to the file or into the cache and
 * FUnwrittenMaps, which WriteUnwrittenMaps must write out; a shortening that falls inside a commit
 * is left for TruncateAfterCommit.
 */
#include "dbengine/file/orv_disk_engine_free_space.h"

#include <algorithm>
#include <functional>

#include "dbengine/file/orv_disk_engine_file.h"
#include "dbengine/file/orv_disk_engine_page_manager.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_except.h"

namespace orv {

namespace {

// A map byte with every bit set; the scans skip it because it holds no clear bit and no pair with
// a clear upper bit.
constexpr uint8_t kFullByte = 0xFF;

// Bits count from the low bit of each byte: bit 13 is bit 5 of byte 1.
bool BitSet(const uint8_t* data, int64_t bit) { return (data[bit >> 3] >> (bit & 7)) & 1; }

// The data of a map page; every page made or read here has its buffer.
uint8_t* MapData(TORVPage& Page) {
  if (!Page.FPageBuffer) throw EORVException(30514, "Nil pointer occured");
  // Map offsets count from the first byte after the page header.
  return Page.FPageBuffer + page_header::Size;
}

}  // namespace

TORVDatabaseFreeSpaceManager::TORVDatabaseFreeSpaceManager(TORVDiskPageManager& aPageManager)
    : LPageManager(aPageManager) {
  const TORVDBHeader& h = *LPageManager.GetDbHeader();
  const int32_t d = LPageManager.PageDataSize();
  FPageCountInExtent = h.PageCountInExtent;
  // One bit per page, eight pages per data byte: a data size of 4000 makes each PFS page cover
  // 32000 pages.
  FPFSPage_PagesAddressed = 8 * d;
  // Two bits per extent, four extents per byte: 4000 bytes cover 16000 extents, which is 128000
  // pages at 8 pages per extent.
  FEAMPage_ExtentsAddressed = 4 * d;
  FEAMPage_PagesAddressed = 4 * d * FPageCountInExtent;
  // These counts are only a start; WithCountsLocked loads them again from the header before each
  // change.
  FLastUsedPageNo = h.LastUsedPageNo;
  FTotalPageCount = h.TotalPageCount;
  // -1 marks an empty slot in the memo that CheckPageNoForSystemPages uses.
  FOrdinaryPages.fill(-1);
}

TORVDatabaseFreeSpaceManager::~TORVDatabaseFreeSpaceManager() = default;

// ---- Positions ----------------------------------------------------------------------------

int32_t TORVDatabaseFreeSpaceManager::PfsPageNoForPfsPagePosition(int32_t k) const {
  // The k-th PFS page is the first page it covers, so PFS page 0 is page 0; the product is formed
  // in 64 bits before it is narrowed.
  return static_cast<int32_t>(static_cast<int64_t>(k) * FPFSPage_PagesAddressed);
}

int32_t TORVDatabaseFreeSpaceManager::PfsPageNoForPageNo(int32_t p) const {
  // Rounds down to a PFS boundary: with 32000 pages per PFS page, page 32013 gives 32000.
  return (p / FPFSPage_PagesAddressed) * FPFSPage_PagesAddressed;
}

int32_t TORVDatabaseFreeSpaceManager::GetLastPfsPagePosition() const {
  // The position of the PFS page that covers the last page; a count of 0 gives position 0.
  return std::max(FTotalPageCount - 1, 0) / FPFSPage_PagesAddressed;
}

int32_t TORVDatabaseFreeSpaceManager::CorrectEamPageNo(int32_t p) const {
  // An EAM page whose place falls on a PFS page moves to the next page, so EAM page 0 is page 1.
  return p % FPFSPage_PagesAddressed == 0 ? p + 1 : p;
}

int32_t TORVDatabaseFreeSpaceManager::UncorrectEamPageNo(int32_t p) const {
  // Rounding down to the start of the EAM range undoes the +1, because the moved page stays inside
  // its own range.
  return (p / FEAMPage_PagesAddressed) * FEAMPage_PagesAddressed;
}

int32_t TORVDatabaseFreeSpaceManager::EamPageNoForEamPagePosition(int32_t j) const {
  return CorrectEamPageNo(static_cast<int32_t>(static_cast<int64_t>(j) * FEAMPage_PagesAddressed));
}

int32_t TORVDatabaseFreeSpaceManager::EamPageNoToEamPagePosition(int32_t p) const {
  return UncorrectEamPageNo(p) / FEAMPage_PagesAddressed;
}

int32_t TORVDatabaseFreeSpaceManager::EamPageNoForPageNo(int32_t p) const {
  return EamPageNoForEamPagePosition(p / FEAMPage_PagesAddressed);
}

int32_t TORVDatabaseFreeSpaceManager::GetLastEamPagePosition() const {
  return std::max(FTotalPageCount - 1, 0) / FEAMPage_PagesAddressed;
}

int32_t TORVDatabaseFreeSpaceManager::GetLastEamPageNo() const {
  return EamPageNoForEamPagePosition(GetLastEamPagePosition());
}

bool TORVDatabaseFreeSpaceManager::IsPagePfsOrEam(int32_t PageNo) const {
  if (PageNo < 0) return false;
  // Any multiple of either step is a map page. The page right after a multiple of both steps is a
  // moved EAM page: with 32000 and 128000, page 128000 is PFS and 128001 is EAM.
  if (PageNo % FPFSPage_PagesAddressed == 0 || PageNo % FEAMPage_PagesAddressed == 0) return true;
  const int32_t q = PageNo - 1;
  return q % FPFSPage_PagesAddressed == 0 && q % FEAMPage_PagesAddressed == 0;
}

bool TORVDatabaseFreeSpaceManager::PfsPositionsForExtentPosition(int32_t e, int32_t& First, int32_t& Last) const {
  const int64_t ext = FPageCountInExtent;
  // The PFS positions of the extent's first and last page. At 8 pages per extent, extent 4000
  // (pages 32000..32007) gives First = Last = 1.
  First = static_cast<int32_t>(static_cast<int64_t>(e) * ext / FPFSPage_PagesAddressed);
  Last = static_cast<int32_t>(((static_cast<int64_t>(e) + 1) * ext - 1) / FPFSPage_PagesAddressed);
  // False when even the first PFS page lies beyond the file; the loop below trims Last to the PFS
  // pages inside it.
  if (static_cast<int64_t>(First) * FPFSPage_PagesAddressed >= FTotalPageCount) return false;
  while (Last >= First && static_cast<int64_t>(Last) * FPFSPage_PagesAddressed >= FTotalPageCount) --Last;
  return Last >= First;
}

int32_t TORVDatabaseFreeSpaceManager::GetAddPagesStep() const {
  // An empty file grows by 6 pages. Later it grows by a tenth of its size but at least one extent:
  // 1000 pages at 8 per extent give 100.
  if (FTotalPageCount == 0) return 6;
  return std::max(FTotalPageCount / 10, FPageCountInExtent);
}

// Shrinking uses the same step, so TruncateFile cuts only when at least one step of unused pages
// lies at the end.
int32_t TORVDatabaseFreeSpaceManager::GetDelPagesStep() const { return GetAddPagesStep(); }

void TORVDatabaseFreeSpaceManager::CheckPageNoForSystemPages(int32_t PageNo) const {
  // A direct-mapped memo of pages already found to be ordinary; the unsigned cast keeps a negative
  // PageNo from giving a negative index.
  int32_t& known = FOrdinaryPages[static_cast<uint32_t>(PageNo) % FOrdinaryPages.size()];
  // The PageNo >= 0 test stops -1, the empty-slot value, from counting as a hit. A hit skips the
  // division checks.
  if (known == PageNo && PageNo >= 0) return;
  if (IsPagePfsOrEam(PageNo)) throw EORVException(30434, "Cannot delete PFS or EAM page. PageNo=%d", {PageNo});
  known = PageNo;
}

// ---- Private pages ------------------------------------------------------------------------

TORVDatabaseFreeSpaceManager::OwnedPage TORVDatabaseFreeSpaceManager::NewPage(int32_t PageNo) {
  // Gives a blank page with its buffer; the caller sets its type and bits.
  OwnedPage page(new TORVPage(&LPageManager));
  page->FPageNo = PageNo;
  page->FSessionID = SYSTEM_SESSION_ID;
  page->AllocPageBuffer();
  return page;
}

bool TORVDatabaseFreeSpaceManager::MapCacheUsable() {
  // A single user holding the file for writing has no other process changing the maps, so the kept
  // copies always hold.
  const bool own_file = !LPageManager.MultiUser() && LPageManager.DatabaseFile().AccessMode() == amReadWrite;
  if (own_file) return true;
  // Without the header lock the maps may change under us, so nothing kept is used.
  if (!LPageManager.HeaderLockHeld()) {
    FMapCache.clear();
    return false;
  }
  // Copies kept under a different value of HeaderLockHoldings are dropped before any is used.
  if (FMapCacheLockHolding != LPageManager.HeaderLockHoldings()) {
    FMapCache.clear();
    FMapCacheLockHolding = LPageManager.HeaderLockHoldings();
  }
  return true;
}

TORVDatabaseFreeSpaceManager::OwnedPage TORVDatabaseFreeSpaceManager::ReadPage(int32_t PageNo, uint16_t WantedType,
                                                                               int32_t ErrorCode) {
  OwnedPage page(new TORVPage(&LPageManager));
  page->FPageNo = PageNo;
  page->FSessionID = SYSTEM_SESSION_ID;
  const bool cache = MapCacheUsable();
  const auto kept = cache ? FMapCache.find(PageNo) : FMapCache.end();
  // A kept copy is used only when its size equals the page size.
  if (kept != FMapCache.end() && kept->second.size() == static_cast<size_t>(LPageManager.PageSize())) {
    page->AllocPageBuffer();
    std::copy(kept->second.begin(), kept->second.end(), page->FPageBuffer);
  } else {
    if (!LPageManager.InternalReadPage(*page))
      throw EORVException(ErrorCode, "Error reading database file page. Page No: %d, type %d", {PageNo, WantedType});
  }
  // The type is checked before caching, so a page of the wrong type is never kept; copies taken
  // from the cache are checked too.
  CheckPageType(page->GetHeaderPageType(), WantedType, ErrorCode);
  // Only a copy freshly read from the file is stored.
  if (cache && kept == FMapCache.end())
    FMapCache[PageNo].assign(page->FPageBuffer, page->FPageBuffer + LPageManager.PageSize());
  return page;
}

const uint8_t* TORVDatabaseFreeSpaceManager::MapBytes(int32_t PageNo, uint16_t WantedType, int32_t ErrorCode) {
  // The returned pointer points into a cache entry or into FMapScratch. It holds only until the
  // next call that changes either one, so callers finish with it before their next map read.
  const auto kept_bytes = [&]() -> const uint8_t* {
    if (!MapCacheUsable()) return nullptr;
    const auto kept = FMapCache.find(PageNo);
    if (kept == FMapCache.end() || kept->second.size() != static_cast<size_t>(LPageManager.PageSize())) return nullptr;
    return kept->second.data() + page_header::Size;
  };
  if (const uint8_t* bytes = kept_bytes()) return bytes;
  OwnedPage page = ReadPage(PageNo, WantedType, ErrorCode);
  // ReadPage may have cached the page; only when it did not is the page copied into FMapScratch.
  if (const uint8_t* bytes = kept_bytes()) return bytes;
  FMapScratch.assign(page->FPageBuffer, page->FPageBuffer + LPageManager.PageSize());
  return FMapScratch.data() + page_header::Size;
}

TORVPage& TORVDatabaseFreeSpaceManager::LoadWorkMapPage(int32_t PageNo, uint16_t WantedType, int32_t ErrorCode) {
  // One work page serves every map change. FIsDirty is cleared because WriteWorkMapPage writes it
  // explicitly.
  if (!FWorkMapPage) FWorkMapPage.reset(new TORVPage(&LPageManager));
  TORVPage& page = *FWorkMapPage;
  page.FPageNo = PageNo;
  page.FSessionID = SYSTEM_SESSION_ID;
  page.FIsDirty = false;
  const uint8_t* data = MapBytes(PageNo, WantedType, ErrorCode);
  if (!page.FPageBuffer) page.AllocPageBuffer();
  // The copy includes the page header, which lies just before the data pointer.
  std::copy(data - page_header::Size, data - page_header::Size + LPageManager.PageSize(), page.FPageBuffer);
  return page;
}

void TORVDatabaseFreeSpaceManager::WriteWorkMapPage() {
  TORVPage& page = *FWorkMapPage;
  const size_t size = static_cast<size_t>(LPageManager.PageSize());
  if (LPageManager.FreeSpaceWritesMayWait() && MapCacheUsable()) {
    // Kept in memory only, written with the others before anything else reads the file's maps.
    FMapCache[page.FPageNo].assign(page.FPageBuffer, page.FPageBuffer + size);
    // FUnwrittenMaps stays sorted and free of duplicates for the binary searches here and in
    // ForgetUnwritten.
    const auto at = std::lower_bound(FUnwrittenMaps.begin(), FUnwrittenMaps.end(), page.FPageNo);
    if (at == FUnwrittenMaps.end() || *at != page.FPageNo) FUnwrittenMaps.insert(at, page.FPageNo);
    return;
  }
  // The copy is dropped before the write, so that if the write throws, the cache holds no copy the
  // file may not match.
  FMapCache.erase(page.FPageNo);
  LPageManager.InternalWritePage(page);
  // The page is now in the file, so it is no longer owed by WriteUnwrittenMaps.
  ForgetUnwritten(page.FPageNo);
  if (MapCacheUsable()) FMapCache[page.FPageNo].assign(page.FPageBuffer, page.FPageBuffer + size);
}

void TORVDatabaseFreeSpaceManager::ForgetUnwritten(int32_t PageNo) {
  const auto at = std::lower_bound(FUnwrittenMaps.begin(), FUnwrittenMaps.end(), PageNo);
  if (at != FUnwrittenMaps.end() && *at == PageNo) FUnwrittenMaps.erase(at);
}

void TORVDatabaseFreeSpaceManager::WriteMapBytes(int32_t PageNo, std::vector<uint8_t>& Bytes) {
  if (!FWorkMapPage) FWorkMapPage.reset(new TORVPage(&LPageManager));
  TORVPage& page = *FWorkMapPage;
  page.FPageNo = PageNo;
  page.FSessionID = SYSTEM_SESSION_ID;
  page.FIsDirty = false;
  if (!page.FPageBuffer) page.AllocPageBuffer();
  // Bytes is a whole page, header included.
  std::copy(Bytes.begin(), Bytes.end(), page.FPageBuffer);
  LPageManager.InternalWritePage(page);
  // The write moved the page's state on: the copy kept says the same as the file.
  Bytes.assign(page.FPageBuffer, page.FPageBuffer + Bytes.size());
}

void TORVDatabaseFreeSpaceManager::WriteUnwrittenMaps() {
  // Ascending, each taken off the list only once it is written: a failed write leaves it and
  // the ones after it to be written again.
  while (!FUnwrittenMaps.empty()) {
    // The front is always the lowest page number still owed.
    const int32_t page_no = FUnwrittenMaps.front();
    const auto kept = FMapCache.find(page_no);
    // A page whose copy has left the cache is taken off the list without being written.
    if (kept != FMapCache.end() && kept->second.size() == static_cast<size_t>(LPageManager.PageSize()))
      WriteMapBytes(page_no, kept->second);
    FUnwrittenMaps.erase(FUnwrittenMaps.begin());
  }
}

void TORVDatabaseFreeSpaceManager::WriteAndFreePage(OwnedPage& Page) {
  // A null or clean page is only released.
  if (Page && Page->FIsDirty) {
    // What a failed write left in the file is unknown: the copy goes first.
    FMapCache.erase(Page->FPageNo);
    LPageManager.InternalWritePage(*Page);
    ForgetUnwritten(Page->FPageNo);
    if (MapCacheUsable())
      FMapCache[Page->FPageNo].assign(Page->FPageBuffer, Page->FPageBuffer + LPageManager.PageSize());
  }
  Page.reset();
}

// ---- Allocation and release ---------------------------------------------------------------

void TORVDatabaseFreeSpaceManager::WithCountsLocked(int32_t LockErrorCode, const std::function<void()>& Body) {
  if (LPageManager.FreeSpaceWritesMayWait()) {
    // Nobody else allocates from the file: the counts in memory are the file's, and what
    // changes of them and of the maps is written before the next commit.
    FLastUsedPageNo = LPageManager.GetDbHeader()->LastUsedPageNo;
    FTotalPageCount = LPageManager.GetDbHeader()->TotalPageCount;
    try {
      Body();
    } catch (...) {
      // Counts changed before a throw still go to the header, so they agree with map changes
      // already made.
      ReWritePageCountVariables();
      throw;
    }
    ReWritePageCountVariables();
    return;
  }
  // LockErrorCode is 20231 from GetPage and 20232 from the release calls.
  if (!TryUsingTimeOut([this] { return LPageManager.LockDBHeader(); }, DBHeaderLockRetries, DBHeaderLockDelay))
    throw EORVException(LockErrorCode, "Database is locked");
  bool counts_loaded = false;
  try {
    // The header is loaded again, because another process may have changed the counts while the
    // lock was free.
    ReReadPageCountVariables();
    // Another process may have left a commit unfinished that no journal put back on taking the
    // lock: nothing of the file is changed then.
    LPageManager.RefuseChangeOfUnfinishedCommit();
    // Only from here on are the counts in memory the file's. Before this point, writing them back
    // would put stale values over the header.
    counts_loaded = true;
    Body();
    ReWritePageCountVariables();
  } catch (...) {
    // What was written of the maps stays; the counts go with it.
    if (counts_loaded) {
      try {
        // The first exception is the one rethrown; a failing rewrite is not allowed to replace it.
        ReWritePageCountVariables();
      } catch (...) {
      }
    }
    LPageManager.UnlockDBHeader();
    throw;
  }
  LPageManager.UnlockDBHeader();
}

// The desired start page is ignored: a free page is reused if one exists, and otherwise the file
// grows.
int32_t TORVDatabaseFreeSpaceManager::GetPage(int32_t /*DesiredStartPageNo*/) {
  int32_t result = -1;
  WithCountsLocked(20231, [&] {
    result = FindAndReusePage();
    if (result == -1) result = AddNewPageAndExtentFile();
    // A reused page below the last used page leaves FLastUsedPageNo as it is.
    FLastUsedPageNo = std::max(FLastUsedPageNo, result);
  });
  return result;
}

void TORVDatabaseFreeSpaceManager::FreePage(int32_t PageNo, bool MarkDeleted) {
  WithCountsLocked(20232, [&] {
    // The page's state on disk is marked before its bits are cleared.
    if (MarkDeleted) LPageManager.InternalWritePageState(PageNo, DELETED_PAGE_STATE);
    SetPageUsage(PageNo, false);
    // The freed page may have been the last used one, so the last used page is found again.
    FLastUsedPageNo = FindLastUsedPageNo();
    TruncateFile();
  });
}

void TORVDatabaseFreeSpaceManager::TruncateAfterCommit() {
  // Set only by TruncateFile inside a commit. The flag is cleared first, so a failing truncation
  // is not tried again.
  if (!FTruncatePending) return;
  FTruncatePending = false;
  // This runs outside WithCountsLocked, so the counts are reloaded directly.
  ReReadPageCountVariables();
  TruncateFile();
  ReWritePageCountVariables();
}

void TORVDatabaseFreeSpaceManager::TruncateToLastUsed() {
  WithCountsLocked(20232, [&] {
    const int32_t old_total = FTotalPageCount;
    // With 100 pages and page 59 last used, 40 pages are cut.
    const int32_t n = FTotalPageCount - 1 - FLastUsedPageNo;
    if (n <= 0) return;
    // The header gets the last used page before TruncateFile changes the length.
    LPageManager.GetDbHeader()->LastUsedPageNo = FLastUsedPageNo;
    LPageManager.TruncateFile(n);
    FTotalPageCount = LPageManager.GetDbHeader()->TotalPageCount;
    ClearPfsBitsOfCutEamPages(FTotalPageCount, old_total);
  });
}

void TORVDatabaseFreeSpaceManager::ForgetPagesFrom(int32_t FileEnd) {
  WithCountsLocked(20232, [&] {
    const int32_t claimed = FTotalPageCount;
    // Nothing happens when FileEnd is negative or not below the counted size.
    if (FileEnd < 0 || FileEnd >= claimed) return;
    FTotalPageCount = FileEnd;
    // The map pages beyond the end went with the file.
    std::erase_if(FMapCache, [FileEnd](const auto& Kept) { return Kept.first >= FileEnd; });
    std::erase_if(FUnwrittenMaps, [FileEnd](int32_t PageNo) { return PageNo >= FileEnd; });
    // Bits of pages beyond the end are clear. Only the PFS page that covers the end can hold
    // such bits (every later one lies beyond the end itself).
    const int32_t pfs_no = PfsPageNoForPageNo(FileEnd);
    // A PFS page at or past FileEnd was cut with the file, so only one lying before FileEnd is
    // cleaned.
    if (pfs_no < FileEnd) {
      TORVPage& pfs = LoadWorkMapPage(pfs_no, ptPFS, 30424);
      uint8_t* data = MapData(pfs);
      bool changed = false;
      const int32_t first = FileEnd - pfs_no;
      // With first = 13, byte 1 keeps mask 0x1F, so bits 0..4 (pages 8..12) stay and bits 13..15
      // are cleared; every later byte is zeroed.
      const auto keep = static_cast<uint8_t>((1u << (first % 8)) - 1);
      if ((data[first / 8] & ~keep) != 0) {
        data[first / 8] = static_cast<uint8_t>(data[first / 8] & keep);
        changed = true;
      }
      for (int32_t i = first / 8 + 1; i < LPageManager.PageDataSize(); ++i) {
        // changed records whether any bit was set, so an unchanged page is not written.
        changed = changed || data[i] != 0;
        data[i] = 0;
      }
      if (changed) WriteWorkMapPage();
    }
    // The pairs of the extents beyond the end, in the one EAM page the file keeps that covers
    // any: the extent across the end follows its pages inside the file, the extents wholly
    // beyond are as never written.
    const int32_t eam_no = EamPageNoForPageNo(FileEnd);
    if (eam_no < FileEnd) {
      // With FileEnd 20 and 8 pages per extent, beyond is 2. Since 16 < 20, extent 2 (pages
      // 16..23) crosses the end, and its pair is recomputed from the PFS bits, where pages 20..23
      // now count as free; beyond becomes 3.
      int32_t beyond = FileEnd / FPageCountInExtent;
      if (static_cast<int64_t>(beyond) * FPageCountInExtent < FileEnd) {
        SetPageUsageToEAM(beyond * FPageCountInExtent, false);
        ++beyond;
      }
      TORVPage& eam = LoadWorkMapPage(eam_no, ptEAM, 30428);
      uint8_t* data = MapData(eam);
      bool changed = false;
      // base is the first extent this EAM page covers, so i counts pairs within the page.
      const int64_t base = static_cast<int64_t>(EamPageNoToEamPagePosition(eam_no)) * FEAMPage_ExtentsAddressed;
      for (int64_t i = beyond - base; i < FEAMPage_ExtentsAddressed; ++i) {
        uint8_t& byte = data[i / 4];
        // Pair i occupies bits 2*(i%4) and 2*(i%4)+1 of byte i/4.
        const auto mask = static_cast<uint8_t>(3u << (2 * (i % 4)));
        changed = changed || (byte & mask) != 0;
        byte = static_cast<uint8_t>(byte & ~mask);
      }
      if (changed) WriteWorkMapPage();
    }
    FLastUsedPageNo = FindLastUsedPageNo();
    LPageManager.GetDbHeader()->LastUsedPageNo = FLastUsedPageNo;
    // The header counts the pages the file holds; a part of a page at the end is cut off.
    LPageManager.TruncateFile(claimed - FileEnd);
    FTotalPageCount = LPageManager.GetDbHeader()->TotalPageCount;
  });
}

void TORVDatabaseFreeSpaceManager::ReReadPageCountVariables() {
  LPageManager.LoadDBHeader();
  FLastUsedPageNo = LPageManager.GetDbHeader()->LastUsedPageNo;
  FTotalPageCount = LPageManager.GetDbHeader()->TotalPageCount;
}

void TORVDatabaseFreeSpaceManager::ReWritePageCountVariables() {
  TORVDBHeader& h = *LPageManager.GetDbHeader();
  // Equal counts skip the header write.
  if (h.LastUsedPageNo == FLastUsedPageNo && h.TotalPageCount == FTotalPageCount) return;
  h.LastUsedPageNo = FLastUsedPageNo;
  h.TotalPageCount = FTotalPageCount;
  if (LPageManager.FreeSpaceWritesMayWait())
    LPageManager.NoteHeaderUnwritten();
  else
    LPageManager.SaveDBHeader(true);
}

int32_t TORVDatabaseFreeSpaceManager::FindAndReusePage() {
  // An empty file has nothing to reuse.
  if (FLastUsedPageNo == -1) return -1;
  // The last EAM page is tried first, then the others from position 0; the loop stops at the first
  // hit and never retries the last position.
  int32_t result = FindExtentWithFreePages(GetLastEamPageNo());
  const int32_t last = GetLastEamPagePosition();
  for (int32_t j = 0; result == -1 && j < last; ++j) result = FindExtentWithFreePages(EamPageNoForEamPagePosition(j));
  if (result != -1) SetPageUsage(result, true);
  return result;
}

int32_t TORVDatabaseFreeSpaceManager::FindExtentWithFreePages(int32_t EamPageNo) {
  int64_t extent = -1;
  {
    const uint8_t* data = MapBytes(EamPageNo, ptEAM, 30423);
    const int32_t d = LPageManager.PageDataSize();
    const int64_t base = static_cast<int64_t>(EamPageNoToEamPagePosition(EamPageNo)) * FEAMPage_ExtentsAddressed;
    for (int32_t i = 0; i < d && extent < 0; ++i) {
      if (data[i] == kFullByte) continue;
      for (int m = 0; m < 4; ++m) {
        // The first pair whose upper bit is clear picks the extent. For example, byte 5 = 0x0B has
        // pair 0 = 11 and pair 1 = 10, so its upper bit is clear and the extent is base + 21.
        if (((data[i] >> (2 * m + 1)) & 1) == 0) {
          extent = base + 4 * static_cast<int64_t>(i) + m;
          break;
        }
      }
    }
  }
  // An extent number past the int32_t range cannot be handed on.
  if (extent < 0 || extent > INT32_MAX) return -1;
  int32_t first = 0, last = 0;
  if (!PfsPositionsForExtentPosition(static_cast<int32_t>(extent), first, last)) return -1;
  int64_t found = -1;
  const int32_t d = LPageManager.PageDataSize();
  for (int32_t k = first; k <= last; ++k) {
    const int32_t pfs_no = PfsPageNoForPfsPagePosition(k);
    const uint8_t* data = MapBytes(pfs_no, ptPFS, 30423);
    for (int32_t i = 0; i < d; ++i) {
      if (data[i] == kFullByte) continue;
      int bit = 0;
      while ((data[i] >> bit) & 1) ++bit;
      // The first clear bit gives the page: byte 3 = 0x07 makes bit 3 the first clear one, so the
      // page is pfs_no + 27.
      found = static_cast<int64_t>(pfs_no) + 8 * static_cast<int64_t>(i) + bit;
      break;
    }
  }
  // A page at or past the counted end is never handed out.
  return found >= 0 && found < FTotalPageCount ? static_cast<int32_t>(found) : -1;
}

int32_t TORVDatabaseFreeSpaceManager::AddNewPageAndExtentFile() {
  const bool was_empty = FLastUsedPageNo == -1;
  // -1 for an empty file, so the loops below make map pages from position 0.
  const int32_t old_pfs = was_empty ? -1 : GetLastPfsPagePosition();
  const int32_t old_eam = was_empty ? -1 : GetLastEamPagePosition();

  // For an empty file this skips pages 0 (PFS) and 1 (EAM), giving page 2.
  int32_t new_page_no = FLastUsedPageNo + 1;
  while (IsPagePfsOrEam(new_page_no)) ++new_page_no;

  int32_t step = GetAddPagesStep();
  // When the new page lies beyond the normal growth, the step is raised to reach it exactly.
  if (static_cast<int64_t>(new_page_no) >= static_cast<int64_t>(FTotalPageCount) + step)
    step = new_page_no - FTotalPageCount + 1;
  while (IsPagePfsOrEam(FTotalPageCount + step - 1)) ++step;

  LPageManager.ExtendFile(step);
  FTotalPageCount = LPageManager.GetDbHeader()->TotalPageCount;

  const int32_t new_pfs = GetLastPfsPagePosition();
  // The PFS pages between the old last position and the new one are made, with bit 0 set, which is
  // the PFS page's own bit.
  if (new_pfs != old_pfs || was_empty) {
    for (int32_t k = old_pfs + 1; k <= new_pfs; ++k) {
      OwnedPage page = NewPage(PfsPageNoForPfsPagePosition(k));
      page->SetHeaderPageType(ptPFS);
      MapData(*page)[0] = 1;  // its own bit
      page->FIsDirty = true;
      WriteAndFreePage(page);
    }
  }
  const int32_t new_eam = GetLastEamPagePosition();
  if (new_eam != old_eam || was_empty) {
    for (int32_t j = old_eam + 1; j <= new_eam; ++j) {
      OwnedPage page = NewPage(EamPageNoForEamPagePosition(j));
      page->SetHeaderPageType(ptEAM);
      // Pair 0 = 01 says the first extent of the range is partly used.
      MapData(*page)[0] = 1;  // the first extent of its range is partly used
      page->FIsDirty = true;
      WriteAndFreePage(page);
    }
  }
  // Set before the marking below, because GetPageUsageFromPFS reads no PFS page beyond
  // FLastUsedPageNo.
  FLastUsedPageNo = new_page_no;
  // Each new EAM page gets its PFS bit. For each new PFS page, the pair of its extent is then
  // brought in line with the bits.
  for (int32_t j = old_eam + 1; j <= new_eam; ++j) SetPageUsageToPFS(EamPageNoForEamPagePosition(j), true);
  for (int32_t k = old_pfs + 1; k <= new_pfs; ++k) SetPageUsageToEAM(PfsPageNoForPfsPagePosition(k), true);
  // No committed data refers to a page beyond the last used page. A bit still set there was
  // left by a writer that died: a commit that was put back restores the header (and the file's
  // length), not the maps, which allocations write at once. The page is taken all the same.
  if (GetPageUsageFromPFS(new_page_no))
    SetPageUsageToEAM(new_page_no, true);
  else
    SetPageUsage(new_page_no, true);
  return new_page_no;
}

void TORVDatabaseFreeSpaceManager::SetPageUsage(int32_t PageNo, bool Used) {
  // The PFS bit goes first, because SetPageUsageToEAM recomputes the pair from the PFS bits.
  SetPageUsageToPFS(PageNo, Used);
  SetPageUsageToEAM(PageNo, Used);
}

void TORVDatabaseFreeSpaceManager::SetPageUsageToPFS(int32_t PageNo, bool Used) {
  if (PageNo < 0 || PageNo >= FTotalPageCount)
    throw EORVException(30430, "Page: %d cannot be addressed. TotalPageCount=%d", {PageNo, FTotalPageCount});
  TORVPage& pfs = LoadWorkMapPage(PfsPageNoForPageNo(PageNo), ptPFS, 30424);
  // Page 32013 with 32000 per PFS page: r = 13, byte 1, mask 0x20.
  const int32_t r = PageNo % FPFSPage_PagesAddressed;
  uint8_t& byte = MapData(pfs)[r / 8];
  const auto mask = static_cast<uint8_t>(1u << (r % 8));
  if (Used) {
    // The throw comes before any write, so a double use or double free leaves the maps unchanged.
    if (byte & mask) throw EORVException(30425, "Page: %d already used", {PageNo});
    byte = static_cast<uint8_t>(byte | mask);
  } else {
    if (!(byte & mask)) throw EORVException(30427, "Page: %d already free", {PageNo});
    byte = static_cast<uint8_t>(byte & ~mask);
  }
  WriteWorkMapPage();
}

void TORVDatabaseFreeSpaceManager::SetPageUsageToEAM(int32_t PageNo, bool /*Used*/) {
  if (PageNo < 0 || PageNo >= FTotalPageCount)
    throw EORVException(30431, "Page: %d cannot be addressed. TotalPageCount=%d", {PageNo, FTotalPageCount});
  // x is the page's extent and i the extent's pair within its EAM page.
  const int32_t x = PageNo / FPageCountInExtent;
  const int32_t i = x % FEAMPage_ExtentsAddressed;
  int32_t used = 0, free = 0;
  const int64_t first = static_cast<int64_t>(x) * FPageCountInExtent;
  // Counting stops once both kinds have been seen, since the pair can no longer change.
  for (int64_t p = first; p < first + FPageCountInExtent && (used == 0 || free == 0); ++p) {
    // A page beyond the end of the file is free, whatever a bit left there says.
    if (p < FTotalPageCount && GetPageUsageFromPFS(static_cast<int32_t>(p)))
      ++used;
    else
      ++free;
  }
  // The pair always follows the PFS bits, whatever the caller just did.
  const uint8_t pair = used > 0 && free == 0 ? ORV_EXTENT_IS_FULL : (used == 0 && free == 0 ? ORV_EXTENT_IS_FREE : ORV_EXTENT_IS_PARTIAL_USED);
  const int32_t eam_no = EamPageNoForPageNo(PageNo);
  // The current byte is read through the cache, and the write is skipped when the pair already
  // matches.
  const uint8_t byte = MapBytes(eam_no, ptEAM, 30428)[i / 4];
  const int shift = 2 * (i % 4);
  const auto updated = static_cast<uint8_t>((byte & ~(3u << shift)) | (static_cast<unsigned>(pair) << shift));
  if (updated == byte) return;
  TORVPage& eam = LoadWorkMapPage(eam_no, ptEAM, 30428);
  MapData(eam)[i / 4] = updated;
  WriteWorkMapPage();
}

bool TORVDatabaseFreeSpaceManager::GetPageUsageFromPFS(int32_t PageNo) {
  if (PageNo < 0) return false;
  const int32_t pfs_no = PfsPageNoForPageNo(PageNo);
  // A PFS page beyond FLastUsedPageNo is not read; its pages count as free.
  if (pfs_no > FLastUsedPageNo) return false;
  return BitSet(MapBytes(pfs_no, ptPFS, 30430), PageNo % FPFSPage_PagesAddressed);
}

int32_t TORVDatabaseFreeSpaceManager::FindLastUsedPageNo() {
  if (FLastUsedPageNo == -1) return -1;
  const int32_t d = LPageManager.PageDataSize();
  // Scans backwards by PFS page, byte and bit. The first set bit that is not a map page's own bit
  // is the highest used page.
  for (int32_t k = GetLastPfsPagePosition(); k >= 0; --k) {
    const int32_t pfs_no = PfsPageNoForPfsPagePosition(k);
    const uint8_t* data = MapBytes(pfs_no, ptPFS, 30432);
    for (int32_t i = d - 1; i >= 0; --i) {
      if (data[i] == 0) continue;
      for (int bit = 7; bit >= 0; --bit) {
        if (!((data[i] >> bit) & 1)) continue;
        const int64_t page = static_cast<int64_t>(pfs_no) + 8 * static_cast<int64_t>(i) + bit;
        if (page <= INT32_MAX && !IsPagePfsOrEam(static_cast<int32_t>(page))) return static_cast<int32_t>(page);
      }
    }
  }
  // -1 when only map pages are marked.
  return -1;
}

void TORVDatabaseFreeSpaceManager::TruncateFile() {
  // With 1000 pages, page 700 last used and a step of 100, free is 299 and 200 pages are cut;
  // fewer than 100 free pages cut nothing.
  const int32_t free = FTotalPageCount - FLastUsedPageNo - 1;
  const int32_t step = GetDelPagesStep();
  if (free < step) return;
  // A release inside a commit leaves the length alone: the commit's journal restores what the
  // file held, and a length taken from under a half-written commit could not be given back.
  if (LPageManager.InCommit()) {
    FTruncatePending = true;
    return;
  }
  const int32_t old_total = FTotalPageCount;
  LPageManager.GetDbHeader()->LastUsedPageNo = FLastUsedPageNo;
  // The cut is always a whole number of steps.
  LPageManager.TruncateFile((free / step) * step);
  FTotalPageCount = LPageManager.GetDbHeader()->TotalPageCount;
  // Cached and owed map pages past the new end are dropped, and PFS bits of EAM pages that were
  // cut are cleared.
  ClearPfsBitsOfCutEamPages(FTotalPageCount, old_total);
}

// An EAM page that the shortening cut off may have its bit in a PFS page that stays (when the
// extent size puts EAM pages between PFS pages). The bit must go with the page: bits beyond the
// end of the file are 0, and the next growth makes the page anew and marks it used.
void TORVDatabaseFreeSpaceManager::ClearPfsBitsOfCutEamPages(int32_t NewTotal, int32_t OldTotal) {
  if (NewTotal >= OldTotal) return;
  // Map pages cut off with the file are made anew when it grows again.
  std::erase_if(FMapCache, [NewTotal](const auto& Kept) { return Kept.first >= NewTotal; });
  std::erase_if(FUnwrittenMaps, [NewTotal](int32_t PageNo) { return PageNo >= NewTotal; });
  // These are the EAM positions whose ranges reach into the cut span.
  const int32_t first_j = NewTotal / FEAMPage_PagesAddressed;
  const int32_t last_j = std::max(OldTotal - 1, 0) / FEAMPage_PagesAddressed;
  for (int32_t j = first_j; j <= last_j; ++j) {
    const int32_t eam_no = EamPageNoForEamPagePosition(j);
    // Only EAM pages that were inside the old file and lie past the new end are handled.
    if (eam_no < NewTotal || eam_no >= OldTotal) continue;
    const int32_t pfs_no = PfsPageNoForPageNo(eam_no);
    // A PFS page that was cut itself has no bit left to clear.
    if (pfs_no >= NewTotal) continue;
    OwnedPage pfs = ReadPage(pfs_no, ptPFS, 30424);
    const int32_t r = eam_no % FPFSPage_PagesAddressed;
    uint8_t& byte = MapData(*pfs)[r / 8];
    const auto mask = static_cast<uint8_t>(1u << (r % 8));
    // A bit that is already clear costs no write.
    if (!(byte & mask)) continue;
    byte = static_cast<uint8_t>(byte & ~mask);
    pfs->FIsDirty = true;
    WriteAndFreePage(pfs);
  }
}

}  // namespace orv
