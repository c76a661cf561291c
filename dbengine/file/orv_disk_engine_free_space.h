#pragma once
// Which page numbers of a database file are in use. The bookkeeping lives in the file: PFS
// pages (one bit per page, 1 = used) and EAM pages (two bits per extent of pages, the high bit
// set when the whole extent is used), plus the header's TotalPageCount and LastUsedPageNo.
// In multi-user mode every allocation and release happens under the file-header lock and is
// written at once, so several processes can allocate from one file. A file this process alone
// writes (single-user, no commit journal waiting) keeps the map pages and the counts it changes
// in memory until the page manager writes them, at the latest when the next commit takes the
// header lock: nobody else allocates from the file, and until then no committed data refers to
// the pages taken (a process that dies first leaves them free, as they were before). The file
// grows by a tenth of its size at a time and shrinks only by whole steps, never inside a commit.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "dbengine/storage/orv_page.h"

namespace orv {

class TORVDiskPageManager;

class TORVDatabaseFreeSpaceManager {
 public:
  explicit TORVDatabaseFreeSpaceManager(TORVDiskPageManager& aPageManager);
  ~TORVDatabaseFreeSpaceManager();
  TORVDatabaseFreeSpaceManager(const TORVDatabaseFreeSpaceManager&) = delete;
  TORVDatabaseFreeSpaceManager& operator=(const TORVDatabaseFreeSpaceManager&) = delete;

  // A newly allocated page number (the argument is not consulted). Header lock refused: 20231.
  int32_t GetPage(int32_t DesiredStartPageNo);
  // Gives a page number back; with MarkDeleted the page's state in the file says so first,
  // under the same holding of the header lock. Header lock refused: 20232; a free page: 30427.
  void FreePage(int32_t PageNo, bool MarkDeleted = false);
  // 30434 for a PFS or EAM page.
  void CheckPageNoForSystemPages(int32_t PageNo) const;
  bool IsPagePfsOrEam(int32_t PageNo) const;
  bool GetPageUsageFromPFS(int32_t PageNo);
  void SetPageUsage(int32_t PageNo, bool Used);
  void ReReadPageCountVariables();
  void ReWritePageCountVariables();
  // The shortening that releases inside a commit put off; run once the commit is complete.
  void TruncateAfterCommit();
  bool TruncatePending() const { return FTruncatePending; }
  // Gives every free page at the end of the file back (maintenance).
  void TruncateToLastUsed();
  // The file ends before page FileEnd while its header counts more pages: a power cut kept the
  // header that counted a growth and lost the growth, or kept a shortening and lost the header
  // written before it. Nothing committed refers to the pages missing (the caller made sure);
  // they are given back: their bits and the pairs of their extents are cleared in the maps the
  // file keeps, and the header counts the pages the file holds and the last used one among
  // them (a part of a page at the end is cut off). Header lock refused: 20232.
  void ForgetPagesFrom(int32_t FileEnd);

  // Positions and page numbers of the maps.
  int32_t PfsPageNoForPfsPagePosition(int32_t k) const;
  int32_t PfsPageNoForPageNo(int32_t p) const;
  int32_t GetLastPfsPagePosition() const;
  int32_t CorrectEamPageNo(int32_t p) const;
  int32_t UncorrectEamPageNo(int32_t p) const;
  int32_t EamPageNoForEamPagePosition(int32_t j) const;
  int32_t EamPageNoToEamPagePosition(int32_t p) const;
  int32_t EamPageNoForPageNo(int32_t p) const;
  int32_t GetLastEamPagePosition() const;
  int32_t GetLastEamPageNo() const;
  bool PfsPositionsForExtentPosition(int32_t e, int32_t& First, int32_t& Last) const;
  int32_t GetAddPagesStep() const;
  int32_t GetDelPagesStep() const;

  int32_t PageCountInExtent() const { return FPageCountInExtent; }
  int32_t PfsPagesAddressed() const { return FPFSPage_PagesAddressed; }
  int32_t EamExtentsAddressed() const { return FEAMPage_ExtentsAddressed; }
  int32_t EamPagesAddressed() const { return FEAMPage_PagesAddressed; }
  int32_t LastUsedPageNo() const { return FLastUsedPageNo; }
  int32_t TotalPageCount() const { return FTotalPageCount; }
  // Forgets the copies of map pages kept in memory, also those not written yet (the file's maps
  // were written past this manager, as a journal restore does).
  void DropMapCache() {
    FMapCache.clear();
    FUnwrittenMaps.clear();
  }
  // Writes the map pages changed in memory only. Raises the write's error (what was not
  // written stays to be written).
  void WriteUnwrittenMaps();
  bool HasUnwrittenMaps() const { return !FUnwrittenMaps.empty(); }
  bool GetSuppressDBHeaderErrors() const { return FSuppressDBHeaderErrors; }
  void SetSuppressDBHeaderErrors(bool Value) { FSuppressDBHeaderErrors = Value; }

 private:
  struct PageDeleter {
    void operator()(TORVPage* Page) const { delete Page; }
  };
  using OwnedPage = std::unique_ptr<TORVPage, PageDeleter>;

  OwnedPage NewPage(int32_t PageNo);
  OwnedPage ReadPage(int32_t PageNo, uint16_t WantedType, int32_t ErrorCode);
  // The one page object in which map pages are changed: loaded with map page PageNo, and
  // written (the file first, then the copy kept).
  TORVPage& LoadWorkMapPage(int32_t PageNo, uint16_t WantedType, int32_t ErrorCode);
  void WriteWorkMapPage();
  // The data of a map page for reading, valid until the next read or write of a map page.
  const uint8_t* MapBytes(int32_t PageNo, uint16_t WantedType, int32_t ErrorCode);
  void WriteAndFreePage(OwnedPage& Page);
  int32_t FindAndReusePage();
  int32_t FindExtentWithFreePages(int32_t EamPageNo);
  int32_t AddNewPageAndExtentFile();
  void SetPageUsageToPFS(int32_t PageNo, bool Used);
  void SetPageUsageToEAM(int32_t PageNo, bool Used);
  int32_t FindLastUsedPageNo();
  void TruncateFile();
  void ClearPfsBitsOfCutEamPages(int32_t NewTotal, int32_t OldTotal);
  // Takes the header lock (refused: LockErrorCode), reloads the counts, runs Body and writes
  // the counts back, also when Body raises.
  void WithCountsLocked(int32_t LockErrorCode, const std::function<void()>& Body);

  // Whether the map pages kept in memory still hold what the file holds: always on a file this
  // process alone writes; in multi-user mode only within one holding of the header lock, under
  // which nobody else changes the maps. A stale or unusable cache is emptied here.
  bool MapCacheUsable();

  TORVDiskPageManager& LPageManager;
  // The stored bytes of the map pages read or written, by page number: an allocation reads the
  // same few map pages several times, and a file written by this process alone needs them read
  // only once.
  std::unordered_map<int32_t, std::vector<uint8_t>> FMapCache;
  uint64_t FMapCacheLockHolding = 0;
  // The map pages of FMapCache changed since they were last written, ascending.
  std::vector<int32_t> FUnwrittenMaps;
  // Writes the map page Bytes (a whole page as kept in FMapCache) to the file.
  void WriteMapBytes(int32_t PageNo, std::vector<uint8_t>& Bytes);
  void ForgetUnwritten(int32_t PageNo);
  // A map page read where nothing may be kept.
  std::vector<uint8_t> FMapScratch;
  OwnedPage FWorkMapPage;
  int32_t FPageCountInExtent;
  int32_t FPFSPage_PagesAddressed;
  int32_t FEAMPage_ExtentsAddressed;
  int32_t FEAMPage_PagesAddressed;
  // Page numbers found to be no map page, by number modulo the size: every page asked of the
  // page manager is checked, a few of them many times for each record changed.
  mutable std::array<int32_t, 64> FOrdinaryPages;
  int32_t FLastUsedPageNo;
  int32_t FTotalPageCount;
  bool FSuppressDBHeaderErrors = false;
  bool FTruncatePending = false;
};

}  // namespace orv
