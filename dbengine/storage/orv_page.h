#pragma once
// Pages and the page manager: a cache of pages shared by the sessions of one database, and
// per session the pages it changed, added and removed since its last commit. Where pages
// come from is left to four abstract operations of the storage kinds (disk file, memory,
// temporary file).
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "dbengine/storage/orv_memory.h"
#include "dbengine/storage/orv_page_buffer_slab.h"
#include "dbengine/storage/orv_types.h"
#include "platform/base/stream.h"

namespace orv {

class TORVPageManager;
class TORVSortedPageList;

// The 40-byte header of a database page (its fields at these offsets, little-endian).
namespace page_header {
inline constexpr int32_t Size = 40;
inline constexpr int32_t Signature = 0;   // "ORVP"
inline constexpr int32_t State = 4;       // Int32, the page's version stamp
inline constexpr int32_t PageType = 8;    // Word
inline constexpr int32_t NextPageNo = 10; // Int32
inline constexpr int32_t CRC32 = 14;      // UInt32
inline constexpr int32_t CRCType = 18, HashType = 19, CipherType = 20, MACType = 21;
inline constexpr int32_t ObjectID = 22;   // Int32
inline constexpr int32_t RecordID = 26;   // TORVPageItemID, 6 bytes
inline constexpr int32_t Reserved = 32;   // 8 bytes
}  // namespace page_header

// What a session last saw of a page: the table it was working on and that table's state.
struct TORVPageTableStateInfo {
  int32_t TableState = 0;
  int32_t TableID = -1;
  bool IsTableStateValueAssigned = false;
};

// One page in memory.
class TORVPage {
 public:
  explicit TORVPage(TORVPageManager* PageManager);
  ~TORVPage();
  TORVPage(const TORVPage&) = delete;
  TORVPage& operator=(const TORVPage&) = delete;

  uint8_t* GetPageHeader() const { return FPageBuffer; }
  inline int32_t GetPageHeaderSize() const;
  inline int32_t GetPageSize() const;
  uint8_t* GetPageData() const { return FPageBuffer ? FPageBuffer + GetPageHeaderSize() : nullptr; }
  int32_t GetPageDataSize() const { return GetPageSize() - GetPageHeaderSize(); }
  // Bytes the buffer holds (at least the page size; more while an enlarged page waits for
  // its split).
  int32_t GetBufferSize() const { return FBufferSize; }

  // A fresh 40-byte header at the start of the buffer (reserved bytes untouched).
  void InitHeader();
  // A zero-filled buffer of page size with a fresh header; an owned buffer of that size
  // is reused.
  void AllocPageBuffer();
  void ClearPageBuffer();
  void FreeAndNilPageBuffer();
  // No buffer: 20038; NewSize below the page size: 20039. A borrowed buffer is replaced by
  // an owned copy.
  void EnlargePageBuffer(int32_t NewSize);
  // Lends the page a buffer owned elsewhere (at least page size bytes).
  void SetBorrowedBuffer(uint8_t* Buffer, int32_t Size);
  // Makes a cached page current where other processes may have written it.
  void Synchronize();
  // TableID (optional) tells which table the state is of: two tables' states are unrelated.
  bool GetTableState(int32_t SessionID, int32_t& TableState, int32_t* TableID = nullptr) const;
  void SetTableState(int32_t SessionID, int32_t TableState, int32_t TableID = -1);
  // Takes back every session's state of table TableID: the page is then checked against the
  // store at its next use under that table, as a page never seen under it is.
  void ForgetTableState(int32_t TableID);

  // Header fields (only meaningful when the manager has a page header).
  int32_t GetHeaderState() const;
  void SetHeaderState(int32_t Value);
  uint16_t GetHeaderPageType() const;
  void SetHeaderPageType(uint16_t Value);

  TORVPageManager* LPageManager;
  int32_t FPageNo = -1;
  uint8_t* FPageBuffer = nullptr;
  bool FOwnBuffer = true;
  bool FIsDirty = false;
  int32_t FUseCount = 0;
  TORVSortedPageList* FParentList = nullptr;  // nil: taken out of every list, freed at its last release
  int32_t FSessionID = -1;
  bool FReloaded = false;
  bool FEncryptionEnabled = true;
  std::vector<TORVPageTableStateInfo> FTableStates;  // entry SessionID + 2

 private:
  friend class TORVSortedPageList;
  friend class TORVPageManager;
  void ReleaseOwnBuffer();

  int32_t FBufferSize = 0;
  // The owned buffer is a slot of the manager's buffer slab (else a memory manager block).
  bool FSlabBuffer = false;
  // Least-recently-used order of the list the page is in (oldest first), and that list with
  // its clearing count when the page went in (a cleared list no longer holds its pages).
  TORVPage* FLRUPrev = nullptr;
  TORVPage* FLRUNext = nullptr;
  const TORVSortedPageList* FLRUList = nullptr;
  uint64_t FLRUListClears = 0;
};

// The base of the page classes that work on a page (B-tree, record and BLOB pages).
class TORVPageController {
 public:
  virtual ~TORVPageController() = default;

  int32_t GetPageNo() const { return LPage->FPageNo; }
  void SetPageNo(int32_t Value) { LPage->FPageNo = Value; }
  int32_t GetPageSize() const { return LPage->GetPageSize(); }
  uint8_t* GetPageBuffer() const { return LPage->FPageBuffer; }
  bool GetOwnBuffer() const { return LPage->FOwnBuffer; }
  bool GetIsDirty() const { return LPage->FIsDirty; }
  void SetIsDirty(bool Value) { LPage->FIsDirty = Value; }
  int32_t GetUseCount() const { return LPage->FUseCount; }
  TORVPageManager* GetPageManager() const { return LPage->LPageManager; }
  // Controllers work only on pages that have their buffer.
  uint8_t* GetPageData() const { return LPage->FPageBuffer + LPage->GetPageHeaderSize(); }
  int32_t GetPageDataSize() const { return LPage->GetPageDataSize(); }
  void EnlargePageBuffer(int32_t NewSize) { LPage->EnlargePageBuffer(NewSize); }

  TORVPage* LPage = nullptr;
};

struct TORVPageElement {
  TORVPage* Page = nullptr;
};

// Pages sorted by page number, each with a use stamp; the list does not own its pages. The
// pages are also kept in a list in stamp order, so the least recently used one is found at
// once. Insertion and removal take logarithmic time: a page moves between the shared cache
// and a session's list at every change of a record, and the cache holds up to a thousand
// pages. Walking the pages by position (PageAt with 0, 1, 2, ...) takes constant time a step.
class TORVSortedPageList {
 public:
  // Size: a hint of how many pages the list will hold (unused).
  explicit TORVSortedPageList(int32_t size = 0);
  ~TORVSortedPageList();
  TORVSortedPageList(const TORVSortedPageList&) = delete;
  TORVSortedPageList& operator=(const TORVSortedPageList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The page at a position in page-number order; among pages of one number the one inserted
  // last comes first. A position outside the list raises std::out_of_range.
  TORVPage* PageAt(int32_t ItemNo) const;

  void Insert(TORVPage* Page);
  // Empty: 20165; a page number that is not in the list: 20166.
  void Delete(int32_t PageNo);
  // Removes exactly this page (the list may briefly hold two pages of one number).
  void DeletePage(TORVPage* Page);
  void DeleteByPosition(int32_t ItemNo);
  TORVPage* Find(int32_t Key) const;
  // The position of the first page numbered Key, -1 when there is none.
  int32_t FindPosition(int32_t Key) const;
  // The position of the first page numbered Key or higher.
  int32_t FindPositionForInsert(int32_t Key) const;
  // A page that is not in the list: 20167.
  void UpdateLRU(TORVPage* Page);
  // The least recently used page, nil for an empty list.
  TORVPage* FirstByLRU();
  // The page used next after the one last returned, in order of use; nil after the newest.
  TORVPage* NextByLRU();
  void Clear();

 private:
  using Items = std::multimap<int32_t, TORVPageElement>;
  void LinkNewest(TORVPage* Page);
  void Unlink(TORVPage* Page);
  // The entry of exactly this page, end() when it is not in the list.
  Items::iterator EntryOf(TORVPage* Page);
  void Erase(Items::iterator At);
  Items::const_iterator At(int32_t ItemNo) const;

  Items FItems;
  // The pages Find gave or Insert put in front of their number, by page number modulo the
  // size: a change of a record asks for the same few pages several times, and the list of a
  // big transaction holds many thousand pages. An entry holds while its page is in the list.
  // The table grows with the list (up to kMostFoundPages), so that a cache holding a whole
  // tree answers most requests from it instead of a walk down the ordered items.
  struct FoundPage {
    int32_t Key = -1;
    TORVPage* Page = nullptr;
  };
  static constexpr size_t kFewestFoundPages = 64;
  static constexpr size_t kMostFoundPages = size_t{1} << 16;
  FoundPage& FoundSlot(int32_t Key) const { return FFound[static_cast<uint32_t>(Key) & (FFound.size() - 1)]; }
  void GrowFoundPages();
  mutable std::vector<FoundPage> FFound = std::vector<FoundPage>(kFewestFoundPages);
  // The position PageAt found last, for a walk by positions.
  mutable int32_t FWalkNo = -1;
  mutable Items::const_iterator FWalkAt;
  TORVPage* FOldest = nullptr;
  TORVPage* FNewest = nullptr;
  TORVPage* FLRUCursor = nullptr;
  uint64_t FClears = 0;
};

struct TORVSessionPageInfo {
  int32_t SessionID = 0;
  std::unique_ptr<TORVSortedPageList> DirtyPages;
  std::unique_ptr<TORVIntegerArray> AddedPageNumbers;
  std::unique_ptr<TORVIntegerArray> RemovedPageNumbers;
};

// A seed for a page manager's (or lock manager's) own random numbers. The system's random
// source is read once per process; each call after it gives the next value of a mixed
// sequence, so that managers made one after the other still draw different numbers. A process
// forked from one that drew seeds draws others than its parent.
uint32_t NextRandomSeed();

class TORVPageManager {
 public:
  // Pages and their buffers come from Memory; the cache capacity follows its free size
  // (at most 1000 pages, one per 64 KiB).
  explicit TORVPageManager(TORVMemoryManager& Memory = MemoryManager());
  virtual ~TORVPageManager();
  TORVPageManager(const TORVPageManager&) = delete;
  TORVPageManager& operator=(const TORVPageManager&) = delete;

  // The check of the destructor, which itself never raises: a session with changes that
  // are neither applied nor cancelled raises 20097. Afterwards every page is freed.
  void Close();

  virtual int32_t GetPageCount() { return FPageCount; }
  virtual bool IsSafeNotToSyncPage(int32_t /*SessionID*/, TORVPage& /*Page*/) { return false; }
  virtual void UpdatePageTableState(int32_t /*SessionID*/, TORVPage& /*Page*/) {}
  virtual void LoadFromStream(platform::TStream& /*Stream*/) {}
  virtual void SaveToStream(platform::TStream& /*Stream*/) {}
  // The store: number and buffer for a new page; free a number; fill a page's buffer
  // (allocating it when nil; False when it cannot be read); store a page's buffer.
  virtual void InternalAddPage(TORVPage& Page) = 0;
  virtual void InternalRemovePage(int32_t PageNo) = 0;
  virtual bool InternalReadPage(TORVPage& Page) = 0;
  virtual void InternalWritePage(TORVPage& Page) = 0;
  // Stores Count pages of consecutive numbers (ascending), each as InternalWritePage would; a
  // store may write them at once. Raises when any of them may not be stored.
  virtual void InternalWritePages(TORVPage* const* Pages, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) InternalWritePage(*Pages[i]);
  }
  // Freed when the session's changes are applied.
  virtual void RemovePage(int32_t SessionID, int32_t PageNo);
  // From the session's changed pages, else the cache, else the store. Session -1: 20186; a
  // page another session uses: 20090; a read that fails: 20299; a stored page of another
  // type: 20153 (not for PageType 255, with IgnoreCRCErrors, or without a page header).
  virtual TORVPage* GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool SynchronizeAllowed);
  // Writes the session's pages in ascending order, each once.
  virtual void ApplyChanges(int32_t SessionID);
  void CancelChanges(int32_t SessionID);
  // A new page held by the session: use count 1, dirty, its header's type set.
  TORVPage* AddPage(int32_t SessionID, uint16_t PageType);
  // Gives one use back.
  void PutPage(TORVPage* aPage);

  int32_t AddNewSession(int32_t SessionID);
  bool FindSession(int32_t SessionID, int32_t& SessionNo) const;
  static bool FindPage(const TORVSortedPageList* Pages, int32_t PageNo, TORVPage*& Page);
  void RemovePageIfExists(TORVSortedPageList* Pages, int32_t PageNo);

  // Whether a contradiction a reader found between pages it read is damage of the store. Where
  // other processes may commit between two reads (the disk kind in multi-user mode) a commit
  // could have come between them: StillWrong then reads again while no commit can run, and
  // its answer counts (false too when that moment cannot be had). Elsewhere the pages are
  // what the store holds, and it is damage at once.
  virtual bool ConfirmDamage(const std::function<bool()>& StillWrong) {
    (void)StillWrong;
    return true;
  }

  // Synchronisation with other processes (the disk kind in multi-user mode).
  virtual bool SynchronizationEnabled() const { return false; }
  // The State stamp of a page in the store; 0x7FFFFFFF when it cannot be read.
  virtual int32_t InternalReadPageState(int32_t /*PageNo*/) { return 0x7FFFFFFF; }

  uint16_t PageSize() const { return FPageSize; }
  uint16_t PageHeaderSize() const { return FPageHeaderSize; }
  uint16_t PageDataSize() const { return FPageDataSize; }
  int32_t CacheCapacity() const { return FCacheCapacity; }
  // The number of pages the shared cache may hold (at least 1); pages beyond it leave, oldest
  // first, as pages are released. A cache of kUnboundedCache keeps every page and no order of use.
  void SetCacheCapacity(int32_t Pages) { FCacheCapacity = std::max(Pages, 1); }
  static constexpr int32_t kUnboundedCache = INT32_MAX;
  bool MultiUser() const { return FMultiUser; }
  bool IgnoreCRCErrors() const { return FIgnoreCRCErrors; }
  void SetIgnoreCRCErrors(bool Value) { FIgnoreCRCErrors = Value; }
  TORVMemoryManager& Memory() const { return FMemory; }
  // Where the buffers of the pages of this manager come from.
  TORVPageBufferSlab& BufferSlab() { return FBufferSlab; }
  const TORVSortedPageList& SharedPages() const { return *FSharedPages; }
  const TORVSessionPageInfo* SessionInfo(int32_t SessionID) const;
  // Moves on whenever what a session sees of a page may change other than through a page it
  // holds: changes applied or cancelled, a page number given out or freed, a cached page
  // dropped because the store changed. Copies of page data are good while it stays.
  uint64_t ChangeGeneration() const { return FChangeGeneration; }
  // Moves on only where the set of pages a session sees may change: a page number given out or
  // freed, changes cancelled, changes applied that added or freed pages, a cached page dropped
  // because the store changed. Applying changes to existing pages alone leaves it: what a page
  // links to is read from the page itself.
  uint64_t StructureGeneration() const { return FStructureGeneration; }
  // Whether any page of this manager may be held (a use not yet given back). False only when
  // every use taken was given back, so that the checks for held pages, which walk the whole
  // cache, are skipped when they cannot find one.
  bool AnyPageInUse() const { return FPagesInUse > 0; }

 protected:
  // Sets the page geometry; the subclass calls it once before use.
  void SetPageGeometry(uint16_t PageSize, uint16_t PageHeaderSize);
  // Frees a page object (its buffer goes with it unless borrowed); a small pool keeps
  // released objects and their buffers for the next pages.
  void FreePage(TORVPage* Page);
  // For a store that puts a failed commit back: the session's lists, to hand its page numbers
  // back to it, and the dropping of a cached page whose stored bytes changed behind the cache
  // (unless the page is in use).
  TORVSessionPageInfo* MutableSessionInfo(int32_t SessionID);
  void ForgetCachedPage(int32_t PageNo);

  TORVMemoryManager& FMemory;
  // Before the page lists: the buffers go back to it when the pages are freed.
  TORVPageBufferSlab FBufferSlab{FMemory};
  std::recursive_mutex FCSect;
  int32_t FCacheCapacity = 0;
  std::unique_ptr<TORVSortedPageList> FSharedPages;
  std::vector<TORVSessionPageInfo> FSessions;
  uint16_t FPageSize = 0;
  uint16_t FPageHeaderSize = 0;
  uint16_t FPageDataSize = 0;
  int32_t FPageCount = 0;
  bool FMultiUser = false;
  bool FIgnoreCRCErrors = false;
  uint64_t FChangeGeneration = 0;
  uint64_t FStructureGeneration = 0;
  // How many pages have a use count above 0 (never fewer than there are: a page dropped while
  // in use leaves it higher, which only costs a walk of the cache at the next commit).
  int64_t FPagesInUse = 0;

 private:

  TORVSessionPageInfo& SessionFor(int32_t SessionID);
  TORVPage* NewPage();
  // Takes a page out of the cache: freed, or, while another use holds it, freed at its
  // last release.
  void DropFromCache(TORVPage* Page);
  void TrimCache();
  void FreeAllPages();

  std::vector<TORVPage*> FPagePool;
  std::minstd_rand FRandom;
};

int32_t TORVPage::GetPageHeaderSize() const { return LPageManager->PageHeaderSize(); }
int32_t TORVPage::GetPageSize() const { return LPageManager->PageSize(); }

}  // namespace orv
