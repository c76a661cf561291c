#include "dbengine/storage/orv_page.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include "dbengine/storage/orv_except.h"

namespace orv {

namespace {
constexpr size_t kPagePoolSize = 64;
constexpr int32_t kUnreadableState = 0x7FFFFFFF;
}  // namespace

// ---- TORVPage -----------------------------------------------------------------------------

TORVPage::TORVPage(TORVPageManager* PageManager) : LPageManager(PageManager) {}

TORVPage::~TORVPage() { ReleaseOwnBuffer(); }

void TORVPage::ReleaseOwnBuffer() {
  if (FPageBuffer && FOwnBuffer) {
    if (FSlabBuffer)
      LPageManager->BufferSlab().Give(FPageBuffer);
    else
      LPageManager->Memory().FreeMem(FPageBuffer);
  }
  FSlabBuffer = false;
}

void TORVPage::InitHeader() {
  if (!FPageBuffer || FBufferSize < page_header::Size) return;
  uint8_t* h = FPageBuffer;
  std::memcpy(h + page_header::Signature, "ORVP", 4);
  StoreLE32(h + page_header::State, 0);
  StoreLE16(h + page_header::PageType, 0);
  StoreLE32(h + page_header::NextPageNo, static_cast<uint32_t>(-1));
  StoreLE32(h + page_header::CRC32, 0);
  h[page_header::CRCType] = h[page_header::HashType] = h[page_header::CipherType] = h[page_header::MACType] = 0;
  StoreLE32(h + page_header::ObjectID, static_cast<uint32_t>(-1));
  TORVPageItemID{-1, 0}.WriteTo(h + page_header::RecordID);
}

void TORVPage::AllocPageBuffer() {
  const int32_t size = GetPageSize();
  const bool fits = FPageBuffer && FOwnBuffer &&
                    (FBufferSize == size || (FSlabBuffer && size <= LPageManager->BufferSlab().SlotSize()));
  if (!fits) {
    FreeAndNilPageBuffer();
    if (uint8_t* slot = LPageManager->BufferSlab().Take(size)) {
      FPageBuffer = slot;
      FSlabBuffer = true;
    } else {
      FPageBuffer = static_cast<uint8_t*>(LPageManager->Memory().GetMem(size));
    }
    FOwnBuffer = true;
  }
  FBufferSize = size;
  ClearPageBuffer();
  InitHeader();
}

void TORVPage::ClearPageBuffer() {
  if (FPageBuffer) std::memset(FPageBuffer, 0, static_cast<size_t>(FBufferSize));
}

void TORVPage::FreeAndNilPageBuffer() {
  ReleaseOwnBuffer();
  FPageBuffer = nullptr;
  FBufferSize = 0;
  FOwnBuffer = true;
}

void TORVPage::EnlargePageBuffer(int32_t NewSize) {
  if (!FPageBuffer) throw EORVException(20038, "Invalid page buffer. Buffer is Nil");
  if (NewSize < GetPageSize()) throw EORVException(20039, "Invalid page modification");
  if (NewSize == FBufferSize && FOwnBuffer) return;
  if (FOwnBuffer && FSlabBuffer) {
    // The slot's spare bytes take the entries a page gets before its split.
    if (NewSize <= LPageManager->BufferSlab().SlotSize()) {
      if (NewSize > FBufferSize) std::memset(FPageBuffer + FBufferSize, 0, static_cast<size_t>(NewSize - FBufferSize));
    } else {
      auto* p = static_cast<uint8_t*>(LPageManager->Memory().AllocMem(NewSize));
      std::memcpy(p, FPageBuffer, static_cast<size_t>(std::min(FBufferSize, NewSize)));
      LPageManager->BufferSlab().Give(FPageBuffer);
      FPageBuffer = p;
      FSlabBuffer = false;
    }
  } else if (FOwnBuffer) {
    LPageManager->Memory().ReallocMem(FPageBuffer, NewSize, true);
  } else {
    auto* p = static_cast<uint8_t*>(LPageManager->Memory().AllocMem(NewSize));
    std::memcpy(p, FPageBuffer, static_cast<size_t>(std::min(FBufferSize, NewSize)));
    FPageBuffer = p;
    FOwnBuffer = true;
  }
  FBufferSize = NewSize;
}

void TORVPage::SetBorrowedBuffer(uint8_t* Buffer, int32_t Size) {
  FreeAndNilPageBuffer();
  FPageBuffer = Buffer;
  FBufferSize = Size;
  FOwnBuffer = false;
}

void TORVPage::Synchronize() {
  if (!LPageManager->SynchronizationEnabled() || GetPageHeaderSize() < page_header::Size) return;
  const int32_t stored = LPageManager->InternalReadPageState(FPageNo);
  // An unreadable stamp is kept, so that the next synchronisation reads the page again.
  if (stored == kUnreadableState || stored == GetHeaderState()) {
    SetHeaderState(stored);
  } else {
    LPageManager->InternalReadPage(*this);
  }
}

bool TORVPage::GetTableState(int32_t SessionID, int32_t& TableState, int32_t* TableID) const {
  const int64_t i = static_cast<int64_t>(SessionID) + 2;
  if (i < 0 || i >= static_cast<int64_t>(FTableStates.size())) return false;
  TableState = FTableStates[static_cast<size_t>(i)].TableState;
  if (TableID) *TableID = FTableStates[static_cast<size_t>(i)].TableID;
  return FTableStates[static_cast<size_t>(i)].IsTableStateValueAssigned;
}

void TORVPage::SetTableState(int32_t SessionID, int32_t TableState, int32_t TableID) {
  const int64_t i = static_cast<int64_t>(SessionID) + 2;
  if (i < 0) return;
  if (i >= static_cast<int64_t>(FTableStates.size())) FTableStates.resize(static_cast<size_t>(i) + 1);
  FTableStates[static_cast<size_t>(i)] = {TableState, TableID, true};
}

void TORVPage::ForgetTableState(int32_t TableID) {
  for (TORVPageTableStateInfo& info : FTableStates)
    if (info.TableID == TableID) info.IsTableStateValueAssigned = false;
}

int32_t TORVPage::GetHeaderState() const {
  return FPageBuffer ? static_cast<int32_t>(LoadLE32(FPageBuffer + page_header::State)) : 0;
}
void TORVPage::SetHeaderState(int32_t Value) {
  if (FPageBuffer) StoreLE32(FPageBuffer + page_header::State, static_cast<uint32_t>(Value));
}
uint16_t TORVPage::GetHeaderPageType() const { return FPageBuffer ? LoadLE16(FPageBuffer + page_header::PageType) : 0; }
void TORVPage::SetHeaderPageType(uint16_t Value) {
  if (FPageBuffer) StoreLE16(FPageBuffer + page_header::PageType, Value);
}

// ---- TORVSortedPageList -------------------------------------------------------------------

TORVSortedPageList::TORVSortedPageList(int32_t) {}

TORVSortedPageList::~TORVSortedPageList() = default;

void TORVSortedPageList::LinkNewest(TORVPage* Page) {
  Page->FLRUList = this;
  Page->FLRUListClears = FClears;
  Page->FLRUPrev = FNewest;
  Page->FLRUNext = nullptr;
  if (FNewest)
    FNewest->FLRUNext = Page;
  else
    FOldest = Page;
  FNewest = Page;
}

void TORVSortedPageList::Unlink(TORVPage* Page) {
  if (FLRUCursor == Page) FLRUCursor = Page->FLRUNext;
  if (Page->FLRUPrev)
    Page->FLRUPrev->FLRUNext = Page->FLRUNext;
  else if (FOldest == Page)
    FOldest = Page->FLRUNext;
  if (Page->FLRUNext)
    Page->FLRUNext->FLRUPrev = Page->FLRUPrev;
  else if (FNewest == Page)
    FNewest = Page->FLRUPrev;
  Page->FLRUPrev = Page->FLRUNext = nullptr;
  Page->FLRUList = nullptr;
}

TORVSortedPageList::Items::const_iterator TORVSortedPageList::At(int32_t ItemNo) const {
  const int32_t count = Count();
  if (ItemNo < 0 || ItemNo >= count) return FItems.end();
  if (FWalkNo >= 0 && ItemNo == FWalkNo) return FWalkAt;
  if (FWalkNo >= 0 && ItemNo == FWalkNo + 1) {
    ++FWalkAt;
  } else if (FWalkNo >= 0 && ItemNo == FWalkNo - 1) {
    --FWalkAt;
  } else if (ItemNo <= count / 2) {
    FWalkAt = std::next(FItems.begin(), ItemNo);
  } else {
    FWalkAt = std::prev(FItems.end(), count - ItemNo);
  }
  FWalkNo = ItemNo;
  return FWalkAt;
}

TORVPage* TORVSortedPageList::PageAt(int32_t ItemNo) const {
  const auto it = At(ItemNo);
  if (it == FItems.end()) throw std::out_of_range("List index out of bounds (" + std::to_string(ItemNo) + ")");
  return it->second.Page;
}

int32_t TORVSortedPageList::FindPositionForInsert(int32_t Key) const {
  return static_cast<int32_t>(std::distance(FItems.begin(), FItems.lower_bound(Key)));
}

int32_t TORVSortedPageList::FindPosition(int32_t Key) const {
  const auto it = FItems.lower_bound(Key);
  return it != FItems.end() && it->first == Key ? static_cast<int32_t>(std::distance(FItems.begin(), it)) : -1;
}

TORVPage* TORVSortedPageList::Find(int32_t Key) const {
  FoundPage& found = FoundSlot(Key);
  if (found.Page && found.Key == Key) return found.Page;
  const auto it = FItems.lower_bound(Key);
  if (it == FItems.end() || it->first != Key) return nullptr;
  found = {Key, it->second.Page};
  return found.Page;
}

void TORVSortedPageList::Insert(TORVPage* Page) {
  FWalkNo = -1;
  // In front of pages of the same number: Find gives the page inserted last.
  FItems.emplace_hint(FItems.lower_bound(Page->FPageNo), Page->FPageNo, TORVPageElement{Page});
  FoundSlot(Page->FPageNo) = {Page->FPageNo, Page};
  LinkNewest(Page);
  if (FItems.size() > FFound.size() && FFound.size() < kMostFoundPages) GrowFoundPages();
}

void TORVSortedPageList::GrowFoundPages() {
  std::vector<FoundPage> grown(std::min(FFound.size() * 4, kMostFoundPages));
  FFound.swap(grown);
  // The first item of a number is the one Find gives: a later one of the same number keeps it.
  for (const auto& [key, element] : FItems)
    if (FoundPage& slot = FoundSlot(key); slot.Key != key) slot = {key, element.Page};
}

void TORVSortedPageList::Erase(Items::iterator At) {
  FWalkNo = -1;
  // Another page of the number may come first now: the next Find asks the list.
  FoundPage& found = FoundSlot(At->first);
  if (found.Key == At->first) found = {};
  Unlink(At->second.Page);
  FItems.erase(At);
}

void TORVSortedPageList::DeleteByPosition(int32_t ItemNo) {
  const auto it = At(ItemNo);
  if (it == FItems.end()) return;
  // A const iterator of a non-const map names the same entry.
  Erase(FItems.erase(it, it));
}

void TORVSortedPageList::Delete(int32_t PageNo) {
  if (FItems.empty()) throw EORVException(20165, "TSortedPageList.Delete - no elements in array!");
  // Also a single element is only deleted when it is the page asked for.
  const auto it = FItems.lower_bound(PageNo);
  if (it == FItems.end() || it->first != PageNo)
    throw EORVException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {PageNo, Count()});
  Erase(it);
}

TORVSortedPageList::Items::iterator TORVSortedPageList::EntryOf(TORVPage* Page) {
  for (auto it = FItems.lower_bound(Page->FPageNo); it != FItems.end() && it->first == Page->FPageNo; ++it)
    if (it->second.Page == Page) return it;
  return FItems.end();
}

void TORVSortedPageList::DeletePage(TORVPage* Page) {
  const auto it = EntryOf(Page);
  if (it == FItems.end())
    throw EORVException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {Page->FPageNo, Count()});
  Erase(it);
}

void TORVSortedPageList::UpdateLRU(TORVPage* Page) {
  // The page's own note of its list answers whether it is here: every page read from the
  // cache comes back through here, and a search of the list for it cost more than the move.
  if (Page->FLRUList != this || Page->FLRUListClears != FClears) throw EORVException(20167, "Page not found");
  Unlink(Page);
  LinkNewest(Page);
}

TORVPage* TORVSortedPageList::FirstByLRU() {
  FLRUCursor = FOldest ? FOldest->FLRUNext : nullptr;
  return FOldest;
}

TORVPage* TORVSortedPageList::NextByLRU() {
  TORVPage* page = FLRUCursor;
  if (page) FLRUCursor = page->FLRUNext;
  return page;
}

void TORVSortedPageList::Clear() {
  // The pages are not touched: they may already be freed or in another list, whose
  // insertion set their links anew.
  FOldest = FNewest = FLRUCursor = nullptr;
  ++FClears;
  FWalkNo = -1;
  // A table grown for a big list goes with it; in a small one only the entries of the pages in
  // the list are taken (no entry names a page outside it).
  if (FFound.size() > kFewestFoundPages) {
    FFound = std::vector<FoundPage>(kFewestFoundPages);
  } else {
    for (const auto& item : FItems) FoundSlot(item.first) = FoundPage{};
  }
  FItems.clear();
}

// ---- TORVPageManager ----------------------------------------------------------------------

uint32_t NextRandomSeed() {
  static std::atomic<uint64_t> state{(static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()};
  // splitmix64 over a golden-ratio step: neighbouring states give unrelated seeds.
  uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ULL, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ULL;
  // A forked process carries the sequence over; its own number sets its seeds apart, so that
  // two processes never stamp the pages they make with the same numbers.
  z ^= static_cast<uint64_t>(::getpid()) * 0xD6E8FEB86659FD93ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return static_cast<uint32_t>(z ^ (z >> 31));
}

TORVPageManager::TORVPageManager(TORVMemoryManager& Memory)
    : FMemory(Memory), FSharedPages(std::make_unique<TORVSortedPageList>(0)), FRandom(NextRandomSeed()) {
  FCacheCapacity = static_cast<int32_t>(std::min<int64_t>(1000, FMemory.GetFreeMemorySize() / 65536));
}

TORVPageManager::~TORVPageManager() { FreeAllPages(); }

void TORVPageManager::SetPageGeometry(uint16_t PageSize, uint16_t PageHeaderSize) {
  FPageSize = PageSize;
  FPageHeaderSize = PageHeaderSize;
  FPageDataSize = static_cast<uint16_t>(PageSize - PageHeaderSize);
}

void TORVPageManager::Close() {
  for (const auto& s : FSessions)
    if (s.DirtyPages->Count() > 0) throw EORVException(20097, "Cannot free non-commited pages");
  FreeAllPages();
}

void TORVPageManager::FreeAllPages() {
  std::vector<TORVPage*> pages;
  auto take = [&pages](TORVSortedPageList& list) {
    for (int32_t i = 0; i < list.Count(); ++i) pages.push_back(list.PageAt(i));
    list.Clear();
  };
  for (auto& s : FSessions) take(*s.DirtyPages);
  FSessions.clear();
  take(*FSharedPages);
  pages.insert(pages.end(), FPagePool.begin(), FPagePool.end());
  FPagePool.clear();
  for (TORVPage* p : pages) delete p;
}

int32_t TORVPageManager::AddNewSession(int32_t SessionID) {
  TORVSessionPageInfo info;
  info.SessionID = SessionID;
  info.DirtyPages = std::make_unique<TORVSortedPageList>(0);
  info.AddedPageNumbers = std::make_unique<TORVIntegerArray>(0, 10, 100);
  info.RemovedPageNumbers = std::make_unique<TORVIntegerArray>(0, 10, 100);
  FSessions.push_back(std::move(info));
  return static_cast<int32_t>(FSessions.size()) - 1;
}

bool TORVPageManager::FindSession(int32_t SessionID, int32_t& SessionNo) const {
  for (size_t i = 0; i < FSessions.size(); ++i) {
    if (FSessions[i].SessionID == SessionID) {
      SessionNo = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

const TORVSessionPageInfo* TORVPageManager::SessionInfo(int32_t SessionID) const {
  int32_t no = 0;
  return FindSession(SessionID, no) ? &FSessions[static_cast<size_t>(no)] : nullptr;
}

TORVSessionPageInfo* TORVPageManager::MutableSessionInfo(int32_t SessionID) {
  int32_t no = 0;
  return FindSession(SessionID, no) ? &FSessions[static_cast<size_t>(no)] : nullptr;
}

void TORVPageManager::ForgetCachedPage(int32_t PageNo) {
  // A page in use stays with its user, whose changes must not vanish at its release; the
  // page's stamp tells the synchronisation that the store changed.
  ++FChangeGeneration;
  ++FStructureGeneration;
  TORVPage* cached = FSharedPages->Find(PageNo);
  if (cached && cached->FUseCount == 0) DropFromCache(cached);
}

TORVSessionPageInfo& TORVPageManager::SessionFor(int32_t SessionID) {
  int32_t no = 0;
  if (!FindSession(SessionID, no)) no = AddNewSession(SessionID);
  return FSessions[static_cast<size_t>(no)];
}

bool TORVPageManager::FindPage(const TORVSortedPageList* Pages, int32_t PageNo, TORVPage*& Page) {
  Page = Pages ? Pages->Find(PageNo) : nullptr;
  return Page != nullptr;
}

void TORVPageManager::RemovePageIfExists(TORVSortedPageList* Pages, int32_t PageNo) {
  TORVPage* page = nullptr;
  if (!FindPage(Pages, PageNo, page)) return;
  Pages->DeletePage(page);
  page->FParentList = nullptr;
  if (page->FUseCount == 0) FreePage(page);
}

TORVPage* TORVPageManager::NewPage() {
  TORVPage* page = nullptr;
  if (!FPagePool.empty()) {
    page = FPagePool.back();
    FPagePool.pop_back();
  } else {
    page = new TORVPage(this);
  }
  page->FPageNo = -1;
  page->FIsDirty = false;
  page->FUseCount = 0;
  page->FParentList = nullptr;
  page->FSessionID = -1;
  page->FReloaded = false;
  page->FEncryptionEnabled = true;
  page->FTableStates.clear();
  return page;
}

void TORVPageManager::FreePage(TORVPage* Page) {
  // Only an owned buffer that holds a page is worth keeping for the next page: one of exactly
  // the page size, or a slot of the slab, which holds a page whatever its last enlargement was.
  const bool slot = Page->FSlabBuffer && Page->FPageBuffer && FPageSize <= FBufferSlab.SlotSize();
  const bool reusable = Page->FOwnBuffer && (!Page->FPageBuffer || Page->GetBufferSize() == FPageSize || slot);
  if (FPagePool.size() < kPagePoolSize && reusable) {
    Page->FParentList = nullptr;
    if (slot) Page->FBufferSize = FPageSize;
    FPagePool.push_back(Page);
  } else {
    delete Page;
  }
}

void TORVPageManager::DropFromCache(TORVPage* Page) {
  FSharedPages->DeletePage(Page);
  Page->FParentList = nullptr;
  if (Page->FUseCount == 0) FreePage(Page);
}

void TORVPageManager::RemovePage(int32_t SessionID, int32_t PageNo) {
  ++FChangeGeneration;
  ++FStructureGeneration;
  SessionFor(SessionID).RemovedPageNumbers->Append(PageNo);
}

TORVPage* TORVPageManager::AddPage(int32_t SessionID, uint16_t PageType) {
  ++FChangeGeneration;
  ++FStructureGeneration;
  TORVSessionPageInfo& info = SessionFor(SessionID);
  TORVPage* page = NewPage();
  try {
    InternalAddPage(*page);
  } catch (...) {
    FreePage(page);
    throw;
  }
  if (page->FPageNo == -1) {
    FreePage(page);
    throw EORVException(20064, "Invalid page number");
  }
  page->FUseCount = 1;
  ++FPagesInUse;
  page->FIsDirty = true;
  page->FReloaded = false;
  if (FPageHeaderSize > 0) {
    page->SetHeaderPageType(PageType);
    page->SetHeaderState(static_cast<int32_t>(FRandom() % 0x3FFFFFFF));
  }
  page->FParentList = info.DirtyPages.get();
  page->FSessionID = SessionID;
  // The number was given out again: an old copy of it in the cache is stale.
  if (TORVPage* stale = FSharedPages->Find(page->FPageNo)) DropFromCache(stale);
  info.DirtyPages->Insert(page);
  info.AddedPageNumbers->Append(page->FPageNo);
  return page;
}

TORVPage* TORVPageManager::GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool SynchronizeAllowed) {
  if (SessionID == -1) throw EORVException(20186, "Invalid Session ID");
  TORVSessionPageInfo& info = SessionFor(SessionID);
  TORVPage* page = info.DirtyPages->Find(PageNo);
  if (!page) {
    page = FSharedPages->Find(PageNo);
    if (page) {
      // Checked before any synchronisation: re-reading a page another session works on
      // would overwrite its changes.
      if (page->FUseCount > 0 && page->FSessionID != SessionID)
        throw EORVException(20090, "Page is used by other session");
      if (SynchronizeAllowed && !IsSafeNotToSyncPage(SessionID, *page)) {
        page->Synchronize();
        UpdatePageTableState(SessionID, *page);
      }
    } else {
      page = NewPage();
      page->FPageNo = PageNo;
      page->FSessionID = SessionID;
      page->FParentList = FSharedPages.get();
      FSharedPages->Insert(page);
      // A page that could not be read, or not as the type asked for, leaves the cache at
      // once: a later request reads and checks it again instead of taking it as valid.
      bool read = false;
      try {
        read = InternalReadPage(*page);
      } catch (...) {
        DropFromCache(page);
        throw;
      }
      if (!read || !page->FPageBuffer) {
        DropFromCache(page);
        throw EORVException(20299, "Error reading database file page. Page No: %d, type %d", {PageNo, PageType});
      }
      if (!FIgnoreCRCErrors && FPageHeaderSize > 0 && PageType != 255 && page->GetHeaderPageType() != PageType) {
        const uint16_t found = page->GetHeaderPageType();
        DropFromCache(page);
        throw EORVException(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                            {PageType, found});
      }
      UpdatePageTableState(SessionID, *page);
    }
    page->FParentList = FSharedPages.get();
  }
  if (page->FUseCount > 0 && page->FSessionID != SessionID) throw EORVException(20090, "Page is used by other session");
  page->FSessionID = SessionID;
  if (page->FUseCount++ == 0) ++FPagesInUse;
  return page;
}

void TORVPageManager::PutPage(TORVPage* aPage) {
  if (!aPage) return;
  if (aPage->FUseCount > 0 && --aPage->FUseCount == 0 && FPagesInUse > 0) --FPagesInUse;
  if (aPage->FUseCount == 0) aPage->FReloaded = false;
  if (!aPage->FParentList) {
    if (aPage->FUseCount == 0) FreePage(aPage);
    return;
  }
  if (aPage->FUseCount == 0 && aPage->FParentList == FSharedPages.get()) {
    if (aPage->FIsDirty) {
      FSharedPages->DeletePage(aPage);
      TORVSessionPageInfo& info = SessionFor(aPage->FSessionID);
      aPage->FParentList = info.DirtyPages.get();
      info.DirtyPages->Insert(aPage);
    } else if (FCacheCapacity != kUnboundedCache) {
      // Moving the page to the newest end touches its neighbours in the order of use: a cache
      // that never trims has no use for that order.
      FSharedPages->UpdateLRU(aPage);
    }
  }
  if (aPage->FParentList == FSharedPages.get() && FSharedPages->Count() > FCacheCapacity) TrimCache();
}

void TORVPageManager::TrimCache() {
  // Oldest first, skipping pages in use, until the cache is back within its capacity.
  TORVPage* page = FSharedPages->FirstByLRU();
  while (page && FSharedPages->Count() > FCacheCapacity) {
    TORVPage* next = FSharedPages->NextByLRU();
    if (page->FUseCount == 0) DropFromCache(page);
    page = next;
  }
}

void TORVPageManager::ApplyChanges(int32_t SessionID) {
  ++FChangeGeneration;
  if (AnyPageInUse()) {
    for (int32_t i = 0; i < FSharedPages->Count(); ++i) {
      const TORVPage* p = FSharedPages->PageAt(i);
      if (p->FSessionID == SessionID && p->FUseCount > 0)
        throw EORVException(20152, "Some session pages not released");
    }
  }
  int32_t no = 0;
  if (!FindSession(SessionID, no)) return;
  TORVSessionPageInfo& info = FSessions[static_cast<size_t>(no)];
  if (info.RemovedPageNumbers->ItemCount > 0 || info.AddedPageNumbers->ItemCount > 0) ++FStructureGeneration;

  TORVIntegerArray& removed = *info.RemovedPageNumbers;
  for (int32_t i = 0; i < removed.ItemCount; ++i) {
    const int32_t page_no = removed[i];
    InternalRemovePage(page_no);
    RemovePageIfExists(info.DirtyPages.get(), page_no);
    if (TORVPage* cached = FSharedPages->Find(page_no)) DropFromCache(cached);
  }
  removed.SetSize(0);
  info.AddedPageNumbers->SetSize(0);

  TORVSortedPageList& dirty = *info.DirtyPages;
  int32_t done = 0;
  // Pages of consecutive numbers go to the store together (a table filled in one transaction
  // has long runs of them); a run that fails stays in the list with every page after it.
  constexpr int32_t kApplyRunPages = 64;
  TORVPage* run[kApplyRunPages];
  try {
    while (done < dirty.Count()) {
      int32_t count = 0;
      while (done + count < dirty.Count() && count < kApplyRunPages) {
        TORVPage* page = dirty.PageAt(done + count);
        if (count > 0 && page->FPageNo != run[count - 1]->FPageNo + 1) break;
        if (!page->FIsDirty) throw EORVException(20085, "Invalid page");
        if (page->FUseCount > 0) throw EORVException(20086, "Cannot write used page");
        run[count++] = page;
      }
      InternalWritePages(run, count);
      for (int32_t i = 0; i < count; ++i, ++done) {
        TORVPage* page = run[i];
        page->FIsDirty = false;
        // Another session may have read the store's older copy meanwhile: it is stale now.
        if (TORVPage* stale = FSharedPages->Find(page->FPageNo)) DropFromCache(stale);
        if (FSharedPages->Count() < FCacheCapacity) {
          page->FParentList = FSharedPages.get();
          FSharedPages->Insert(page);
        } else {
          page->FParentList = nullptr;
          FreePage(page);
        }
      }
    }
  } catch (...) {
    // The pages handled so far have left the list; the rest stay for the caller's decision.
    std::vector<TORVPage*> rest;
    for (int32_t i = done; i < dirty.Count(); ++i) rest.push_back(dirty.PageAt(i));
    dirty.Clear();
    for (TORVPage* p : rest) dirty.Insert(p);
    throw;
  }
  dirty.Clear();
}

void TORVPageManager::CancelChanges(int32_t SessionID) {
  ++FChangeGeneration;
  ++FStructureGeneration;
  int32_t no = 0;
  if (!FindSession(SessionID, no)) return;
  TORVSessionPageInfo& info = FSessions[static_cast<size_t>(no)];
  TORVSortedPageList& dirty = *info.DirtyPages;
  int32_t done = 0;
  try {
    for (; done < dirty.Count(); ++done) {
      TORVPage* page = dirty.PageAt(done);
      if (!page->FIsDirty) throw EORVException(20087, "Invalid index page");
      if (page->FUseCount > 0) throw EORVException(20088, "Cannot remove used page");
      page->FParentList = nullptr;
      FreePage(page);
    }
  } catch (...) {
    std::vector<TORVPage*> rest;
    for (int32_t i = done; i < dirty.Count(); ++i) rest.push_back(dirty.PageAt(i));
    dirty.Clear();
    for (TORVPage* p : rest) dirty.Insert(p);
    throw;
  }
  dirty.Clear();
  TORVIntegerArray& added = *info.AddedPageNumbers;
  for (int32_t i = 0; i < added.ItemCount; ++i) InternalRemovePage(added[i]);
  added.SetSize(0);
  info.RemovedPageNumbers->SetSize(0);
}

}  // namespace orv
