/*
 * Keeps a B-tree keyed by a 4-byte little-endian page number, whose leaf reference is one 16-bit
 * value per page. That value is a record count in the record page index and allocated space in the
 * BLOB page index, and each judges room with its own CanAddNewItem. Lookups descend from
 * FRootPageNo, which is -1 when there is no tree, and positions are key paths stepped by the
 * shared next and prior functions. The last-leaf and found-place caches carry the page manager's
 * change generation and are ignored once it moves. OrderedWalk reads entries in order and raises
 * damage when page numbers fail to keep their direction.
 */
#include "dbengine/storage/orv_btree_page_index.h"

#include "dbengine/storage/orv_except.h"

namespace orv {

namespace {
// These produce the key and reference bytes as the leaves store them. ValueBytes keeps only the
// low 16 bits.
void PageKey(int32_t PageNo, uint8_t (&key)[4]) { StoreLE32(key, static_cast<uint32_t>(PageNo)); }
void ValueBytes(int32_t Value, uint8_t (&bytes)[2]) { StoreLE16(bytes, static_cast<uint16_t>(Value)); }
}  // namespace

// FPageTemplate never gets a page of its own. The stepping functions use it only to fetch pages
// with this index's manager and key layout.
TORVBTreePageIndex::TORVBTreePageIndex(TORVPageManager* PageManager)
    : LPageManager(PageManager), FPageTemplate(PageManager, &FKeyRef) {}

// The code comes from the caller, so each entry point reports a missing root with its own number.
TORVBTreePageRef TORVBTreePageIndex::GetRoot(int32_t SessionID, int32_t CodeWithoutRoot) {
  if (FRootPageNo == -1) throw EORVException(CodeWithoutRoot, "Index error: invalid page number");
  return GetIndexPage(SessionID, FRootPageNo);
}

// Creates a single-page tree and marks the root dirty so its fresh header is written.
void TORVBTreePageIndex::CreateIndex(int32_t SessionID) {
  TORVBTreePageRef root = AddIndexPage(SessionID);
  root->InitAsRoot();
  root->SetIsDirty(true);
  FRootPageNo = root->GetPageNo();
}

void TORVBTreePageIndex::DropIndex(int32_t SessionID) {
  if (FRootPageNo == -1) return;
  {
    // The handle is given back at the end of the scope, before FRootPageNo is cleared. If freeing
    // throws, the root number stays set.
    TORVBTreePageRef root = GetIndexPage(SessionID, FRootPageNo);
    root->FreeAllPages(SessionID, false);
  }
  FRootPageNo = -1;
}

// The root page number survives: the other pages are freed and the root is reset to an empty leaf
// root.
void TORVBTreePageIndex::EmptyIndex(int32_t SessionID) {
  if (FRootPageNo == -1) return;
  TORVBTreePageRef root = GetIndexPage(SessionID, FRootPageNo);
  root->FreeAllPages(SessionID, true);
  root->InitAsRoot();
  root->SetIsDirty(true);
}

bool TORVBTreePageIndex::GetFirstPosition(int32_t SessionID, TORVKeyPath& Position) {
  Position.Clear();
  TORVBTreePageRef root = GetRoot(SessionID, 20115);
  return root->GetFirstPosition(SessionID, Position);
}

bool TORVBTreePageIndex::GetLastPosition(int32_t SessionID, TORVKeyPath& Position) {
  Position.Clear();
  TORVBTreePageRef root = GetRoot(SessionID, 20116);
  return root->GetLastPosition(SessionID, Position);
}

bool TORVBTreePageIndex::GetNextPosition(int32_t SessionID, TORVKeyPath& Position) {
  // Steps from a path the caller already holds. There is no root check; the path's pages are
  // fetched directly.
  return BTreeNextPosition(FPageTemplate, SessionID, Position, {20099, 20100});
}

bool TORVBTreePageIndex::GetPriorPosition(int32_t SessionID, TORVKeyPath& Position) {
  return BTreePriorPosition(FPageTemplate, SessionID, Position, {20101, 20102});
}

// Searches for the leaf entry equal to PageNo's key and returns false when the page is not
// indexed. An empty root returns false without searching (TORVBTreePage::FindByCondition).
bool TORVBTreePageIndex::GetPosition(int32_t SessionID, int32_t PageNo, TORVKeyPath& Position) {
  Position.Clear();
  TORVBTreePageRef root = GetRoot(SessionID, 20117);
  uint8_t key[4];
  PageKey(PageNo, key);
  return root->FindByCondition(SessionID, true, key, scEqual, Position);
}

// The readers share this step: it fetches the path's last page and checks the entry lies on a
// leaf. The error code is the caller's.
TORVBTreePageRef TORVBTreePageIndex::GetLeaf(int32_t SessionID, const TORVKeyPath& Position, int32_t CodeForEmptyPath,
                                             int32_t& EntryNo) {
  if (Position.Count <= 0) throw EORVException(CodeForEmptyPath, "Index error: invalid position");
  TORVBTreePageRef leaf = GetIndexPage(SessionID, Position.Last().PageNo);
  EntryNo = Position.Last().EntryNo;
  // A path taken before the tree changed may point past the page's entries.
  if (!leaf->GetIsLeaf() || EntryNo < 0 || EntryNo >= leaf->GetEntryCount())
    throw EORVException(CodeForEmptyPath, "Index error: invalid position");
  return leaf;
}

uint16_t TORVBTreePageIndex::GetPageValue(int32_t SessionID, const TORVKeyPath& Position) {
  int32_t entry = 0;
  TORVBTreePageRef leaf = GetLeaf(SessionID, Position, 20107, entry);
  return LoadLE16(leaf->GetPReference(entry));
}

void TORVBTreePageIndex::SetPageValue(int32_t SessionID, const TORVKeyPath& Position, uint16_t Value) {
  int32_t entry = 0;
  TORVBTreePageRef leaf = GetLeaf(SessionID, Position, 20108, entry);
  StoreLE16(leaf->GetPReference(entry), Value);
  leaf->SetIsDirty(true);
}

int32_t TORVBTreePageIndex::GetPageNo(int32_t SessionID, const TORVKeyPath& Position) {
  int32_t entry = 0;
  TORVBTreePageRef leaf = GetLeaf(SessionID, Position, 20103, entry);
  return static_cast<int32_t>(LoadLE32(leaf->GetPKey(entry)));
}

// Reads key and value from one leaf fetch, where GetPageNo and GetPageValue would each fetch the
// leaf.
void TORVBTreePageIndex::GetEntry(int32_t SessionID, const TORVKeyPath& Position, int32_t Code, int32_t& PageNo,
                                  uint16_t& Value) {
  int32_t entry = 0;
  TORVBTreePageRef leaf = GetLeaf(SessionID, Position, Code, entry);
  PageNo = static_cast<int32_t>(LoadLE32(leaf->GetPKey(entry)));
  Value = LoadLE16(leaf->GetPReference(entry));
}

// A forward walk starts at the first entry and a backward walk at the last. Read(false) skips the
// order check because nothing was read before.
bool TORVBTreePageIndex::OrderedWalk::First() {
  const bool found = FForward ? FIndex.GetFirstPosition(FSession, FPosition) : FIndex.GetLastPosition(FSession, FPosition);
  return found && Read(false);
}

bool TORVBTreePageIndex::OrderedWalk::From(int32_t StartPageNo) {
  return FIndex.GetPosition(FSession, StartPageNo, FPosition) && Read(false);
}

bool TORVBTreePageIndex::OrderedWalk::Next() {
  const bool more = FForward ? FIndex.GetNextPosition(FSession, FPosition) : FIndex.GetPriorPosition(FSession, FPosition);
  return more && Read(true);
}

// Stepped reads must keep a strict order against the page read before: rising forward, falling
// backward. Example, forward: after page 12, an entry of 12 or 9 is damage. This stops walks over
// damaged links that would repeat entries, and the page reported is the leaf holding the bad
// entry.
bool TORVBTreePageIndex::OrderedWalk::Read(bool Stepped) {
  const int32_t from = PageNo;
  FIndex.GetEntry(FSession, FPosition, 20107, PageNo, Value);
  if (Stepped && (FForward ? PageNo <= from : PageNo >= from)) IndexPageDamaged(FPosition.Last().PageNo);
  return true;
}

// The cached rightmost leaf is reused only for the same session, root and change generation, and
// only while it is still a leaf with no right link and at least one entry. Otherwise
// GetLastPosition finds it afresh.
bool TORVBTreePageIndex::LastLeafPageNo(int32_t SessionID, int32_t& PageNo) {
  const uint64_t generation = LPageManager->ChangeGeneration();
  if (FLastLeaf.SessionID == SessionID && FLastLeaf.RootPageNo == FRootPageNo &&
      FLastLeaf.PagesGeneration == generation) {
    TORVBTreePageRef leaf = GetIndexPage(SessionID, FLastLeaf.LeafPageNo);
    if (leaf->GetIsLeaf() && leaf->GetRightPageNo() == -1 && leaf->GetEntryCount() > 0) {
      PageNo = FLastLeaf.LeafPageNo;
      return true;
    }
  }
  // The cache is cleared before the search, so a throw leaves no stale entry.
  FLastLeaf = {};
  TORVKeyPath position;
  if (!GetLastPosition(SessionID, position)) return false;
  PageNo = position.Last().PageNo;
  FLastLeaf = {SessionID, FRootPageNo, PageNo, generation};
  return true;
}

// Looks for an indexed page with room. The last leaf's entries are tried from last to first, then
// the first leaf's from first to last; middle leaves are not tried. A find is remembered in
// FFoundPlace for AddPageItem.
bool TORVBTreePageIndex::FindPageForNewItem(int32_t SessionID, int32_t ItemSize, int32_t& PageNo) {
  // Invalidated first, so a false result or a throw never leaves an earlier place behind.
  FFoundPlace.Valid = false;
  const auto found = [&](const TORVBTreePageRef& Leaf, int32_t EntryNo) {
    PageNo = static_cast<int32_t>(LoadLE32(Leaf->GetPKey(EntryNo)));
    FFoundPlace = {true, SessionID, PageNo, Leaf->GetPageNo(), EntryNo, LPageManager->ChangeGeneration()};
    return true;
  };
  int32_t last_leaf = -1;
  if (!LastLeafPageNo(SessionID, last_leaf)) return false;
  TORVKeyPath position;
  {
    // This handle is given back before the first leaf is fetched. On a one-leaf tree, that leaf is
    // searched twice.
    TORVBTreePageRef leaf = GetIndexPage(SessionID, last_leaf);
    for (int32_t i = leaf->GetEntryCount() - 1; i >= 0; --i)
      if (CanAddNewItem(LoadLE16(leaf->GetPReference(i)), ItemSize)) return found(leaf, i);
  }
  if (!GetFirstPosition(SessionID, position)) return false;
  TORVBTreePageRef leaf = GetIndexPage(SessionID, position.Last().PageNo);
  for (int32_t i = 0; i < leaf->GetEntryCount(); ++i)
    if (CanAddNewItem(LoadLE16(leaf->GetPReference(i)), ItemSize)) return found(leaf, i);
  return false;
}

// Adds ItemSize to PageNo's value. The fast path reuses FFoundPlace only for the same session and
// page and an unchanged generation. Otherwise PageNo is searched, and a page not yet indexed gets
// a new entry with ItemSize as its value.
void TORVBTreePageIndex::AddPageItem(int32_t SessionID, int32_t ItemSize, int32_t PageNo) {
  if (FRootPageNo == -1) throw EORVException(20118, "Index error: invalid page number");
  const FoundItemPlace place = FFoundPlace;
  // The place is consumed on every call, so it serves at most one add.
  FFoundPlace.Valid = false;
  if (place.Valid && place.SessionID == SessionID && place.PageNo == PageNo &&
      place.PagesGeneration == LPageManager->ChangeGeneration()) {
    TORVBTreePageRef leaf = GetIndexPage(SessionID, place.LeafPageNo);
    // The remembered entry is checked again: still a leaf, still in range and still holding
    // PageNo.
    if (leaf->GetIsLeaf() && place.EntryNo < leaf->GetEntryCount() &&
        static_cast<int32_t>(LoadLE32(leaf->GetPKey(place.EntryNo))) == PageNo) {
      const int32_t value = LoadLE16(leaf->GetPReference(place.EntryNo));
      if (!CanAddNewItem(value, ItemSize)) throw EORVException(20106, "Cannot add data item to page. Page is full");
      StoreLE16(leaf->GetPReference(place.EntryNo), static_cast<uint16_t>(value + ItemSize));
      leaf->SetIsDirty(true);
      return;
    }
  }
  TORVKeyPath position;
  if (!GetPosition(SessionID, PageNo, position)) {
    uint8_t key[4];
    uint8_t value[2];
    PageKey(PageNo, key);
    ValueBytes(ItemSize, value);
    TORVBTreePageRef root = GetIndexPage(SessionID, FRootPageNo);
    TORVKeyPath path;
    // The new entry is inserted from the root with an empty path, and the tree may split on the
    // way.
    root->InsertLeafEntry(SessionID, key, value, path);
    return;
  }
  const int32_t value = GetPageValue(SessionID, position);
  if (!CanAddNewItem(value, ItemSize)) throw EORVException(20106, "Cannot add data item to page. Page is full");
  SetPageValue(SessionID, position, static_cast<uint16_t>(value + ItemSize));
}

// Sets PageNo's value to NewItemCount, or subtracts ItemSize when NewItemCount is negative. A
// result whose low 16 bits are 0 removes the entry instead. Example: stored 5, ItemSize 2,
// NewItemCount -1 gives 3, which is kept; stored 2 with ItemSize 2 gives 0 and deletes the entry.
void TORVBTreePageIndex::DeletePageItem(int32_t SessionID, int32_t ItemSize, int32_t PageNo, int32_t NewItemCount) {
  if (FRootPageNo == -1) throw EORVException(20110, "Invalid page number");
  TORVKeyPath position;
  if (!GetPosition(SessionID, PageNo, position)) throw EORVException(20111, "Invalid page number");
  const int32_t stored = GetPageValue(SessionID, position);
  int32_t value = NewItemCount;
  if (NewItemCount < 0) {
    if (stored == 0) throw EORVException(20112, "Index error: page is empty");
    value = stored - ItemSize;
  }
  if (static_cast<uint16_t>(value) != 0) {
    SetPageValue(SessionID, position, static_cast<uint16_t>(value));
    return;
  }
  uint8_t key[4];
  uint8_t reference[2];
  PageKey(PageNo, key);
  // The entry is named by its key and by the value it holds now, not by the new value.
  ValueBytes(stored, reference);
  TORVBTreePageRef root = GetIndexPage(SessionID, FRootPageNo);
  TORVKeyPath path;
  root->DeleteLeafEntry(SessionID, key, reference, path);
}

void TORVBTreePageIndex::CheckIntegrity(int32_t SessionID) {
  // An index without a root passes the check.
  if (FRootPageNo == -1) return;
  TORVBTreePageRef root = GetIndexPage(SessionID, FRootPageNo);
  TORVKeyPath path;
  root->CheckIntegrity(SessionID, path);
}

// ---- Record page index --------------------------------------------------------------------

bool TORVBTreeRecordPageIndex::CanAddNewItem(int32_t OldValue, int32_t) { return OldValue < FMaxRecordsOnPage; }

bool TORVBTreeRecordPageIndex::GetFirstRecordPage(int32_t SessionID, int32_t& PageNo) {
  TORVKeyPath position;
  if (!GetFirstPosition(SessionID, position)) return false;
  PageNo = GetPageNo(SessionID, position);
  return true;
}

bool TORVBTreeRecordPageIndex::GetLastRecordPage(int32_t SessionID, int32_t& PageNo) {
  TORVKeyPath position;
  if (!GetLastPosition(SessionID, position)) return false;
  PageNo = GetPageNo(SessionID, position);
  return true;
}

// CurrentPageNo must be indexed, else 20104. False at the end of the index.
bool TORVBTreeRecordPageIndex::GetNextRecordPage(int32_t SessionID, int32_t CurrentPageNo, int32_t& NextPageNo) {
  TORVKeyPath position;
  if (!GetPosition(SessionID, CurrentPageNo, position)) throw EORVException(20104, "Invalid page number");
  if (!GetNextPosition(SessionID, position)) return false;
  NextPageNo = GetPageNo(SessionID, position);
  return true;
}

// Pages is appended to, not cleared. The walk stops when Pages holds MaxCount entries (counting
// any already there), at the end of the index, or at the first page number not below EndPageNo.
void TORVBTreeRecordPageIndex::GetNextRecordPages(int32_t SessionID, int32_t CurrentPageNo, int32_t EndPageNo,
                                                  size_t MaxCount, std::vector<int32_t>& Pages) {
  TORVKeyPath position;
  if (!GetPosition(SessionID, CurrentPageNo, position)) throw EORVException(20104, "Invalid page number");
  while (Pages.size() < MaxCount && GetNextPosition(SessionID, position)) {
    const int32_t page_no = GetPageNo(SessionID, position);
    if (page_no >= EndPageNo) break;
    Pages.push_back(page_no);
  }
}

// Unlike GetNextRecordPages, this clears both vectors and starts with CurrentPageNo itself, so
// MaxCount 0 still yields that page. Counts holds each page's stored value at the same index as
// Pages.
void TORVBTreeRecordPageIndex::GetRecordPagesFrom(int32_t SessionID, int32_t CurrentPageNo, int32_t EndPageNo,
                                                  size_t MaxCount, std::vector<int32_t>& Pages,
                                                  std::vector<int32_t>& Counts) {
  Pages.clear();
  Counts.clear();
  TORVKeyPath position;
  if (!GetPosition(SessionID, CurrentPageNo, position)) throw EORVException(20104, "Invalid page number");
  Pages.push_back(CurrentPageNo);
  Counts.push_back(GetPageValue(SessionID, position));
  while (Pages.size() < MaxCount && GetNextPosition(SessionID, position)) {
    const int32_t page_no = GetPageNo(SessionID, position);
    // Pages come in ascending order; one that does not is damage the caller finds on its own.
    if (page_no >= EndPageNo || page_no <= Pages.back()) break;
    Pages.push_back(page_no);
    Counts.push_back(GetPageValue(SessionID, position));
  }
}

bool TORVBTreeRecordPageIndex::GetPriorRecordPage(int32_t SessionID, int32_t CurrentPageNo, int32_t& PriorPageNo) {
  TORVKeyPath position;
  if (!GetPosition(SessionID, CurrentPageNo, position)) throw EORVException(20105, "Invalid page number");
  if (!GetPriorPosition(SessionID, position)) return false;
  PriorPageNo = GetPageNo(SessionID, position);
  return true;
}

// Finds the nearest indexed page after PageNo (scGreater, first match) or before it (scLower, last
// match); PageNo itself need not be indexed. The root handle goes before GetPageNo fetches the
// leaf.
bool TORVBTreeRecordPageIndex::GetRecordPageBeside(int32_t SessionID, int32_t PageNo, bool Forward,
                                                   int32_t& BesidePageNo) {
  TORVKeyPath position;
  uint8_t key[4];
  PageKey(PageNo, key);
  {
    TORVBTreePageRef root = GetRoot(SessionID, 20117);
    if (!root->FindByCondition(SessionID, Forward, key, Forward ? scGreater : scLower, position)) return false;
  }
  BesidePageNo = GetPageNo(SessionID, position);
  return true;
}

// Sums the pages' counts in order until RecNo falls inside one. Example: counts 3, 5, 2 and RecNo
// 6 give the second page, since 6 < 8, with RecNoOnPage 6 - 3 = 3. A negative RecNo, or one at or
// past the total, raises 20113.
void TORVBTreeRecordPageIndex::GetRecordByRecNo(int32_t SessionID, int64_t RecNo, int32_t& PageNo,
                                                int32_t& RecNoOnPage) {
  if (RecNo >= 0) {
    int64_t total = 0;
    OrderedWalk walk(*this, SessionID, true);
    for (bool ok = walk.First(); ok; ok = walk.Next()) {
      const int64_t count = walk.Value;
      if (RecNo < total + count) {
        PageNo = walk.PageNo;
        RecNoOnPage = static_cast<int32_t>(RecNo - total);
        return;
      }
      total += count;
    }
  }
  throw EORVException(20113, "Cannot set RecNo greater than RecordCount");
}

// Walks backward from PageNo and adds the counts of every page before it. Example: counts 3, 5, 2,
// the third page and RecNoOnPage 1 give 1 + 5 + 3 = 9.
void TORVBTreeRecordPageIndex::GetRecNoByRecord(int32_t SessionID, int32_t PageNo, int32_t RecNoOnPage,
                                                int64_t& RecNo) {
  RecNo = 0;
  OrderedWalk walk(*this, SessionID, false);
  if (!walk.From(PageNo)) throw EORVException(20114, "Invalid page number");
  RecNo = RecNoOnPage;
  while (walk.Next()) RecNo += walk.Value;
}

void TORVBTreeRecordPageIndex::Validate(int32_t SessionID, int32_t StoredRecordCount) {
  uint32_t sum = 0;
  // The root check matters: without a root, GetFirstPosition would raise 20115 instead of summing
  // to 0.
  if (FRootPageNo != -1) {
    OrderedWalk walk(*this, SessionID, true);
    for (bool ok = walk.First(); ok; ok = walk.Next()) sum += walk.Value;
  }
  if (static_cast<int32_t>(sum) != StoredRecordCount)
    throw EORVException(20292,
                        "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, "
                        "MostUpdated.RecordCount=%d",
                        {static_cast<int32_t>(sum), StoredRecordCount});
}

// ---- BLOB page index ----------------------------------------------------------------------

bool TORVBTreeBlobPageIndex::CanAddNewItem(int32_t OldValue, int32_t NewItemSize) {
  // There is room only while the new total stays strictly below the data size less 2. Example:
  // data size 4000, 3990 used and an 8-byte item: 3998 < 3998 fails.
  return OldValue + NewItemSize < LPageManager->PageDataSize() - 2;
}

int32_t TORVBTreeBlobPageIndex::GetBlobPageAllocatedSpace(int32_t SessionID, int32_t PageNo) {
  TORVKeyPath position;
  // -1 marks a page without an entry, which no stored 16-bit value can equal.
  if (!GetPosition(SessionID, PageNo, position)) return -1;
  return GetPageValue(SessionID, position);
}

}  // namespace orv
