// The B-tree algorithms on leaf and node pages.
#include <algorithm>
#include <cstring>
#include <memory>

#include "dbengine/storage/orv_btree_page.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_memory.h"

namespace orv {

namespace {

// At least one byte is asked for, so a size of 0 still yields a block the OwnedBuffer holds.
OwnedBuffer NewOwnedBuffer(int32_t size) { return OwnedBuffer(MemoryManager().AllocMem(std::max(size, 1))); }

// Codes 20032, 20033 and 20034 get their own messages, and every other code shares the general
// one; each message names the page and entry where the check stood.
[[noreturn]] void IntegrityError(int32_t code, int32_t PageNo, int32_t EntryNo) {
  const char* text = code == 20032   ? "Index integrity error. Circular links. PageNo=%d EntryNo=%d"
                     : code == 20033 || code == 20034 ? "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d"
                                                      : "Index integrity error. PageNo=%d EntryNo=%d";
  throw EORVException(code, text, {PageNo, EntryNo});
}

// Node entries store a child page number as four little-endian bytes in the reference; ChildPageNo
// reads them back the same way.
void PageNoBytes(int32_t PageNo, uint8_t (&bytes)[4]) { StoreLE32(bytes, static_cast<uint32_t>(PageNo)); }

}  // namespace

// ---- Walks --------------------------------------------------------------------------------

void TORVBTreeWalk::Enter(int32_t PageNo, int32_t FromPageNo, int32_t FromEntryNo) {
  // Bounds the depth to what a key path can hold; a deeper walk treats the page as damaged.
  if (FDepth >= TORVKeyPath::MaxLevels) IndexPageDamaged(PageNo);
  // Pages met so far sit first in the fixed array FFirstPages, searched linearly. Once it is full,
  // further pages go to the FMorePages set, where a failed insert reports a page met before.
  const auto first_end = FFirstPages.begin() + FFirstCount;
  bool met = std::find(FFirstPages.begin(), first_end, PageNo) != first_end;
  if (!met) {
    if (FFirstCount < static_cast<int32_t>(FFirstPages.size()))
      FFirstPages[static_cast<size_t>(FFirstCount++)] = PageNo;
    else
      met = !FMorePages.insert(PageNo).second;
  }
  // A page met again ends the walk. With repeat code 20307 it is reported as damage of that page;
  // otherwise it is an integrity error naming the page and entry the walk came from.
  if (met) {
    if (FRepeatCode == 20307) IndexPageDamaged(PageNo);
    IntegrityError(FRepeatCode, FromPageNo, FromEntryNo);
  }
  // Depth grows only after the page passed both tests, so a throw above leaves the walk's depth as
  // it was.
  ++FDepth;
}

namespace {
// Leaves a walk's level on every path out of it.
class WalkLevel {
 public:
  explicit WalkLevel(TORVBTreeWalk& Walk) : walk_(Walk) {}
  // Leave runs when the scope ends, whether the child's work returns or throws, so each Enter of a
  // child has its Leave.
  ~WalkLevel() { walk_.Leave(); }
  WalkLevel(const WalkLevel&) = delete;
  WalkLevel& operator=(const WalkLevel&) = delete;

 private:
  TORVBTreeWalk& walk_;
};
}  // namespace

// Records the child in the walk before its page is loaded. If loading throws, the Enter is paired
// with a Leave here; on success the caller pairs it through a WalkLevel.
TORVBTreePageRef TORVBTreeNodeController::EnterChild(int32_t SessionID, int32_t EntryNo, TORVBTreeWalk& Walk) const {
  const int32_t child_no = ChildPageNo(EntryNo);
  Walk.Enter(child_no, FPage->GetPageNo(), EntryNo);
  try {
    return FPage->GetIndexPage(SessionID, child_no);
  } catch (...) {
    Walk.Leave();
    throw;
  }
}

// ---- Base controller ----------------------------------------------------------------------

TORVBTreeKeyRef* TORVBTreePageController::GetKeyRef() const { return FPage->LKeyRef; }
uint8_t* TORVBTreePageController::GetPKey(int32_t KeyPosition) const { return FPage->GetPKey(KeyPosition); }
uint8_t* TORVBTreePageController::GetPReference(int32_t RefPosition) const { return FPage->GetPReference(RefPosition); }

int32_t TORVBTreePageController::CompareKeys(bool MayUseFullKeys, int32_t SessionID, const void* Key1,
                                             uint16_t Key2Index) const {
  // A node entry's reference is a child page, never a record to read a full key from.
  const void* reference2 = FPage->GetIsLeaf() ? GetPReference(Key2Index) : nullptr;
  return GetKeyRef()->CompareShortKeys(Key1, GetPKey(Key2Index), MayUseFullKeys, SessionID, nullptr, reference2);
}

int32_t TORVBTreePageController::CompareReferences(const void* Reference1, uint16_t Reference2Index) const {
  return TORVBTreeKeyRef::CompareReferences(Reference1, GetPReference(Reference2Index), FPage->GetReferenceSize());
}

// Halves over entries StartPosition..n-1. An empty page gives 0 with kppEOF. Key below an entry
// moves the upper bound down, Key above moves the lower bound up.
uint16_t TORVBTreePageController::GetKeyPosition(bool MayUseFullKeys, int32_t SessionID, const void* Key,
                                                 const void* Reference, int32_t StartPosition,
                                                 TORVKeyPathPosition* PositionType, TORVKeySearchType SearchType) {
  const int32_t n = FPage->GetEntryCount();
  if (n == 0) {
    if (PositionType) *PositionType = kppEOF;
    return 0;
  }
  int32_t lb = StartPosition, ub = n - 1, m = 0;
  bool found = false;
  do {
    m = (lb + ub) / 2;
    int32_t r = CompareKeys(MayUseFullKeys, SessionID, Key, static_cast<uint16_t>(m));
    // Equal keys are split by reference only when one is given; that is what lets an insert or
    // delete reach the one entry among duplicates.
    if (r == 0 && Reference) r = CompareEntries(MayUseFullKeys, SessionID, Key, Reference, static_cast<uint16_t>(m));
    if (r < 0) {
      ub = m - 1;
    } else if (r > 0) {
      lb = m + 1;
    } else {
      found = true;
      break;
    }
  } while (lb <= ub);
  // Not found: lb is where Key would be inserted, anywhere from StartPosition up to n. For keys
  // 10, 20, 30 and Key 25, m goes 1 then 2, lb ends at 2 and kppBeforeKey is reported; Key 35
  // gives 3.
  if (!found) {
    if (PositionType) *PositionType = kppBeforeKey;
    return static_cast<uint16_t>(lb);
  }
  if (PositionType) *PositionType = kppOnKey;
  // The halving lands on any equal entry. kstFirst and kstLast then step one by one to the first
  // or last entry with an equal key, comparing keys only and never going below StartPosition.
  if (SearchType == kstFirst) {
    while (m - 1 >= StartPosition && CompareKeys(MayUseFullKeys, SessionID, Key, static_cast<uint16_t>(m - 1)) == 0) --m;
  } else if (SearchType == kstLast) {
    while (m + 1 <= n - 1 && CompareKeys(MayUseFullKeys, SessionID, Key, static_cast<uint16_t>(m + 1)) == 0) ++m;
  }
  return static_cast<uint16_t>(m);
}

// True when one more entry, together with the page prefix and the B-tree header, still fits in the
// page's data area.
bool TORVBTreePageController::CanAddEntry() const {
  return (FPage->GetEntryCount() + 1) * FPage->GetEntrySize() + FPage->GetPagePrefixSize() + btree_header::Size <=
         FPage->GetPageDataSize();
}

// True once the entries already exceed the data area, which an InsertEntry into an enlarged buffer
// allows; the caller then splits.
bool TORVBTreePageController::IsOverflow() const {
  return FPage->GetEntryCount() * FPage->GetEntrySize() + FPage->GetPagePrefixSize() + btree_header::Size >
         FPage->GetPageDataSize();
}

// True when entries fill less than half the space left after prefix and header. With 4000 such
// bytes and 20-byte entries, 99 entries under-fill and 100 do not.
bool TORVBTreePageController::CanUnderflow() const {
  return FPage->GetEntryCount() * FPage->GetEntrySize() <
         (FPage->GetPageDataSize() - FPage->GetPagePrefixSize() - btree_header::Size) / 2;
}

bool TORVBTreePageController::CanMergeWithPage(const TORVBTreePage& Page) const {
  // A page without entries always goes: nothing has to move. (The size test alone would
  // keep it beside exactly full neighbours, where the walks then meet an empty page.)
  if (FPage->GetEntryCount() == 0) return true;
  // Both pages' entries together, at this page's entry size and after its entries offset, must
  // stay strictly under the neighbour's data size.
  return (FPage->GetEntryCount() + Page.GetEntryCount()) * FPage->GetEntrySize() + FPage->GetEntriesOffset() <
         Page.GetPageDataSize();
}

void TORVBTreePageController::EnlargePageBuffer() {
  // Grows the buffer by exactly one entry, enough for the insert that overflows the page to land
  // before Split moves part of it out.
  FPage->EnlargePageBuffer(FPage->GetPageSize() + FPage->GetEntrySize());
}

void TORVBTreePageController::InsertEntry(const void* Key, const void* Reference, int32_t Position) {
  if (!CanAddEntry()) EnlargePageBuffer();
  const int32_t n = FPage->GetEntryCount();
  // Position may equal the entry count, which appends. Any other value outside 0..n, or no room in
  // the buffer even after enlarging, marks the page damaged.
  if (n + 1 > FPage->BufferEntryCapacity() || Position < 0 || Position > n) IndexPageDamaged(FPage->GetPageNo());
  const int32_t size = FPage->GetEntrySize();
  // The tail from Position moves up by one entry to open the slot.
  if (Position < n) ORVMove(GetPKey(Position), GetPKey(Position + 1), (n - Position) * size);
  uint8_t* key = GetPKey(Position);
  // An entry is the key prefix followed by the reference. The key is zeroed first, so a nil Key,
  // as a node's entry 0 gets, leaves an all-zero key.
  std::memset(key, 0, FPage->GetKeyPrefixSize());
  if (Key) std::memcpy(key, Key, FPage->GetKeyPrefixSize());
  std::memcpy(key + FPage->GetKeyPrefixSize(), Reference, static_cast<size_t>(FPage->GetReferenceSize()));
  FPage->SetEntryCount(static_cast<uint16_t>(n + 1));
}

void TORVBTreePageController::DeleteEntry(int32_t Position) {
  const int32_t n = FPage->GetEntryCount();
  if (n == 0) throw EORVException(20025, "Index error: page is empty");
  if (Position < 0 || Position >= n) IndexPageDamaged(FPage->GetPageNo());
  // Entries after Position move down one slot over it; deleting the last entry only lowers the
  // count.
  if (Position < n - 1) ORVMove(GetPKey(Position + 1), GetPKey(Position), (n - 1 - Position) * FPage->GetEntrySize());
  FPage->SetEntryCount(static_cast<uint16_t>(n - 1));
}

void TORVBTreePageController::Split(int32_t SessionID, TORVKeyPath& KeyPath, int32_t Position) {
  // Called after the insert at Position made the page overflow, so n already counts the new entry.
  const int32_t n = FPage->GetEntryCount();
  // Rising keys fill the index's pages instead of leaving each of them half empty behind.
  const bool appended = n >= 2 && Position == n - 1 && FPage->GetRightPageNo() == -1;
  // In the appended case the new entry is last on the rightmost page of its level. With n = 101,
  // middle = 100 moves only that entry to the new page; otherwise middle = 50 keeps 50 here and
  // moves 51.
  const int32_t middle = appended ? n - 1 : n / 2;
  if (FPage->GetIsRoot())
    RootSplit(SessionID, middle);
  else
    NonRootSplit(SessionID, KeyPath, middle);
}

void TORVBTreePageController::RootSplit(int32_t SessionID, int32_t Middle) {
  // Both halves go to new pages so that the root keeps its page number; it then holds one node
  // entry per half.
  TORVBTreePageRef left = FPage->AddIndexPage(SessionID);
  TORVBTreePageRef right = FPage->AddIndexPage(SessionID);
  const int32_t n = FPage->GetEntryCount();
  const int32_t middle = Middle;
  left->CopyFrom(*FPage, 0, middle);
  right->CopyFrom(*FPage, middle, n - middle);
  left->SetIsRoot(false);
  right->SetIsRoot(false);
  left->SetRightPageNo(right->GetPageNo());
  right->SetLeftPageNo(left->GetPageNo());
  left->SetIsDirty(true);
  right->SetIsDirty(true);
  // The root stays in place and becomes the node above the two halves.
  FPage->SetIsLeaf(false);
  FPage->SetEntryCount(0);
  uint8_t child[4];
  PageNoBytes(left->GetPageNo(), child);
  // Entry 0 needs no key, because ChildPosition searches from entry 1, so it is written zeroed.
  // Entry 1 carries the right half's first key as its separator.
  FPage->FNodeController.InsertEntry(nullptr, child, 0);
  PageNoBytes(right->GetPageNo(), child);
  FPage->FNodeController.InsertEntry(right->GetPKey(0), child, 1);
  FPage->SetIsDirty(true);
}

void TORVBTreePageController::NonRootSplit(int32_t SessionID, TORVKeyPath& KeyPath, int32_t Middle) {
  TORVBTreePageRef added = FPage->AddIndexPage(SessionID);
  const int32_t n = FPage->GetEntryCount();
  const int32_t middle = Middle;
  // The new page takes the entries from Middle on. It is linked between this page and its old
  // right neighbour, whose left link is moved to it.
  added->CopyFrom(*FPage, middle, n - middle);
  added->SetRightPageNo(FPage->GetRightPageNo());
  added->SetLeftPageNo(FPage->GetPageNo());
  added->SetIsDirty(true);
  if (added->GetRightPageNo() != -1) {
    TORVBTreePageRef right = FPage->GetIndexPage(SessionID, added->GetRightPageNo());
    right->SetLeftPageNo(added->GetPageNo());
    right->SetIsDirty(true);
  }
  FPage->SetRightPageNo(added->GetPageNo());
  // Lowering the count is all that removes the moved entries from this page.
  FPage->SetEntryCount(static_cast<uint16_t>(middle));
  FPage->SetIsDirty(true);
  // The path's current item must now be the parent's; with none left, the page is treated as
  // damaged. The parent takes the new page's first key after this page's entry and may split in
  // turn. IncLevel restores the path.
  KeyPath.DecLevel();
  if (KeyPath.ItemNo < 0) IndexPageDamaged(FPage->GetPageNo());
  {
    TORVBTreePageRef parent = FPage->GetIndexPage(SessionID, KeyPath.GetCurrentPageNo());
    uint8_t child[4];
    PageNoBytes(added->GetPageNo(), child);
    parent->InsertNodeEntry(SessionID, added->GetPKey(0), child, KeyPath);
    parent->SetIsDirty(true);
  }
  KeyPath.IncLevel();
}

bool TORVBTreePageController::TryMerge(int32_t SessionID, TORVKeyPath& KeyPath) {
  // The root has no siblings to merge with. The left neighbour is tried first, then the right;
  // false leaves the page under-filled but in place.
  if (FPage->GetIsRoot()) return false;
  bool merged = false;
  if (FPage->GetLeftPageNo() != -1) merged = TryMergeWithPage(SessionID, FPage->GetLeftPageNo(), KeyPath);
  if (!merged && FPage->GetRightPageNo() != -1) merged = TryMergeWithPage(SessionID, FPage->GetRightPageNo(), KeyPath);
  return merged;
}

bool TORVBTreePageController::TryMergeWithPage(int32_t SessionID, int32_t MergePageNo, TORVKeyPath& KeyPath) {
  TORVBTreePageRef neighbour = FPage->GetIndexPage(SessionID, MergePageNo);
  if (!CanMergeWithPage(*neighbour)) return false;
  if (MergePageNo == FPage->GetLeftPageNo())
    MergeWithLeftPage(SessionID, *neighbour, KeyPath);
  else
    MergeWithRightPage(SessionID, *neighbour, KeyPath);
  // Either way this page's entries end up on the neighbour, so it is this page that is given back.
  FPage->RemoveIndexPage(SessionID, FPage->GetPageNo());
  return true;
}

void TORVBTreePageController::MergeWithLeftPage(int32_t SessionID, TORVBTreePage& LeftPage, TORVKeyPath& KeyPath) {
  // This page is unlinked from its level before its entries are appended to LeftPage, which
  // inherits its right link.
  if (FPage->GetRightPageNo() != -1) {
    TORVBTreePageRef right = FPage->GetIndexPage(SessionID, FPage->GetRightPageNo());
    right->SetLeftPageNo(FPage->GetLeftPageNo());
    right->SetIsDirty(true);
  }
  KeyPath.DecLevel();
  if (KeyPath.ItemNo < 0) IndexPageDamaged(FPage->GetPageNo());
  TORVBTreePageRef parent = FPage->GetIndexPage(SessionID, KeyPath.GetCurrentPageNo());
  // Entry 0's key of a node was unused; behind the left page's entries it separates.
  if (!FPage->GetIsLeaf() && FPage->GetEntryCount() > 0) {
    OwnedBuffer key = NewOwnedBuffer(FPage->GetKeyPrefixSize());
    // GetFirstKey descends to the subtree's first leaf, so the separator becomes the least key
    // below entry 0.
    FPage->GetFirstKey(SessionID, key.get());
    FPage->UpdateKey(0, key.get());
  }
  LeftPage.AppendFrom(*FPage, 0, FPage->GetEntryCount());
  LeftPage.SetRightPageNo(FPage->GetRightPageNo());
  LeftPage.SetIsDirty(true);
  // MergeWithLeft is true: when this page was its parent's first child, DeleteNodeEntry fixes the
  // separator further up.
  parent->DeleteNodeEntry(SessionID, KeyPath, true, nullptr);
}

void TORVBTreePageController::MergeWithRightPage(int32_t SessionID, TORVBTreePage& RightPage, TORVKeyPath& KeyPath) {
  // This mirrors MergeWithLeftPage: this page's entries go to the front of RightPage, which takes
  // over this page's left link.
  if (FPage->GetLeftPageNo() != -1) {
    TORVBTreePageRef left = FPage->GetIndexPage(SessionID, FPage->GetLeftPageNo());
    left->SetRightPageNo(FPage->GetRightPageNo());
    left->SetIsDirty(true);
  }
  KeyPath.DecLevel();
  if (KeyPath.ItemNo < 0) IndexPageDamaged(FPage->GetPageNo());
  TORVBTreePageRef parent = FPage->GetIndexPage(SessionID, KeyPath.GetCurrentPageNo());
  // The moved entries' first key becomes the separator in front of the right page's
  // subtree wherever that lies further up.
  OwnedBuffer first_key;
  // The key is taken before the move. An empty page leaves it nil, and DeleteNodeEntry then
  // changes no separator.
  if (FPage->GetEntryCount() > 0) {
    first_key = NewOwnedBuffer(FPage->GetKeyPrefixSize());
    FPage->GetFirstKey(SessionID, first_key.get());
  }
  // A node RightPage's entry 0 is about to stop being first, so its unused key is filled with its
  // subtree's least key to serve as a separator.
  if (!RightPage.GetIsLeaf()) {
    OwnedBuffer key = NewOwnedBuffer(RightPage.GetKeyPrefixSize());
    RightPage.GetFirstKey(SessionID, key.get());
    RightPage.UpdateKey(0, key.get());
  }
  RightPage.InsertFrom(*FPage, 0, FPage->GetEntryCount());
  RightPage.SetLeftPageNo(FPage->GetLeftPageNo());
  RightPage.SetIsDirty(true);
  parent->DeleteNodeEntry(SessionID, KeyPath, false, first_key.get());
}

// ---- Leaf controller ----------------------------------------------------------------------

int32_t TORVBTreeLeafController::CompareEntries(bool, int32_t, const void*, const void* Reference, uint16_t EntryNo) {
  // Reached only after the keys compared equal, so a leaf decides by reference alone.
  return CompareReferences(Reference, EntryNo);
}

void TORVBTreeLeafController::InsertLeafEntry(int32_t SessionID, const void* Key, const void* Reference,
                                              TORVKeyPath& KeyPath) {
  // Key and reference both steer the halving, so duplicates stay in reference order and the
  // returned place is the insertion point.
  const uint16_t pos = GetKeyPosition(true, SessionID, Key, Reference, 0, nullptr, kstAny);
  InsertEntry(Key, Reference, pos);
  // Only the non-split case adds the leaf's item to the path; after a split the entry may sit on
  // either page.
  if (IsOverflow()) {
    Split(SessionID, KeyPath, pos);
  } else {
    FPage->SetIsDirty(true);
    KeyPath.AddItem(FPage->GetPageNo(), pos, FPage->GetEntryCount());
  }
}

void TORVBTreeLeafController::AppendLeafEntry(int32_t SessionID, const void* Key, const void* Reference,
                                              TORVKeyPath& KeyPath) {
  // Puts the entry last with no comparison: the caller must bring entries in index order.
  const auto pos = static_cast<uint16_t>(FPage->GetEntryCount());
  InsertEntry(Key, Reference, pos);
  if (IsOverflow()) {
    Split(SessionID, KeyPath, pos);
  } else {
    FPage->SetIsDirty(true);
    KeyPath.AddItem(FPage->GetPageNo(), pos, FPage->GetEntryCount());
  }
}

bool TORVBTreeLeafController::FindEntryOnPage(int32_t SessionID, const void* Key, const void* Reference,
                                              int32_t& EntryNo) {
  // EntryNo stays -1 when nothing matches.
  EntryNo = -1;
  const int32_t n = FPage->GetEntryCount();
  if (Key) {
    // Entries with equal keys are in reference order: the entry is found by halving over
    // (key, reference), however many duplicates the key has.
    TORVKeyPathPosition type = kppUnknown;
    // Without a reference, kstFirst yields the first entry with the key.
    const uint16_t p = GetKeyPosition(true, SessionID, Key, Reference, 0, &type, Reference ? kstAny : kstFirst);
    if (type != kppOnKey) return false;
    EntryNo = p;
    return true;
  }
  // With no key only the reference is known, so every entry is compared in turn.
  for (int32_t i = 0; i < n; ++i) {
    if (CompareReferences(Reference, static_cast<uint16_t>(i)) == 0) {
      EntryNo = i;
      return true;
    }
  }
  return false;
}

bool TORVBTreeLeafController::DeleteLeafEntry(int32_t SessionID, const void* Key, const void* Reference,
                                              TORVKeyPath& KeyPath) {
  int32_t entry = -1;
  // Returns false, with nothing changed, when the entry is not on this page. An under-filled page
  // then tries to merge with a sibling, which may give this page back.
  if (!FindEntryOnPage(SessionID, Key, Reference, entry)) return false;
  DeleteEntry(entry);
  FPage->SetIsDirty(true);
  if (CanUnderflow()) TryMerge(SessionID, KeyPath);
  return true;
}

void TORVBTreeLeafController::FreeAllPages(int32_t SessionID, bool KeepRootPage) {
  // A leaf root kept by KeepRootPage stays as it is; nothing here clears its entries.
  if (!(FPage->GetIsRoot() && KeepRootPage)) FPage->RemoveIndexPage(SessionID, FPage->GetPageNo());
}

void TORVBTreeLeafController::CheckIntegrity(int32_t, TORVKeyPath&) {
  TORVBTreeKeyRef* key_ref = GetKeyRef();
  const int32_t n = FPage->GetEntryCount();
  // Each neighbouring pair must be in (key, reference) order; 20028 names the first entry of a
  // pair out of order.
  for (int32_t i = 0; i + 1 < n; ++i)
    if (!key_ref->EntriesInOrder(GetPKey(i), GetPReference(i), GetPKey(i + 1), GetPReference(i + 1)))
      IntegrityError(20028, FPage->GetPageNo(), i);
}

bool TORVBTreeLeafController::FindEntry(int32_t SessionID, const void* Key, const void* Reference,
                                        TORVKeyPath& Position) {
  int32_t entry = -1;
  if (!FindEntryOnPage(SessionID, Key, Reference, entry)) return false;
  Position.AddItem(FPage->GetPageNo(), entry, FPage->GetEntryCount());
  return true;
}

bool TORVBTreeLeafController::GetFirstPosition(int32_t, TORVKeyPath& Position) {
  // An empty leaf gives false and leaves the path untouched.
  if (FPage->GetEntryCount() == 0) return false;
  Position.AddItem(FPage->GetPageNo(), 0, FPage->GetEntryCount());
  return true;
}

bool TORVBTreeLeafController::GetLastPosition(int32_t, TORVKeyPath& Position) {
  const int32_t n = FPage->GetEntryCount();
  if (n == 0) return false;
  Position.AddItem(FPage->GetPageNo(), n - 1, n);
  return true;
}

bool TORVBTreeLeafController::FindByCondition(int32_t SessionID, bool First, const void* Key,
                                              TORVSearchCondition Operator, TORVKeyPath& Position) {
  return First ? FindFirstByCondition(SessionID, Key, Operator, Position)
               : FindLastByCondition(SessionID, Key, Operator, Position);
}

bool TORVBTreeLeafController::FindFirstByCondition(int32_t SessionID, const void* Key, TORVSearchCondition Operator,
                                                   TORVKeyPath& Position) {
  const int32_t n = FPage->GetEntryCount();
  TORVKeyPathPosition t = kppUnknown;
  auto pos = [&](TORVKeySearchType s) { return static_cast<int32_t>(GetKeyPosition(true, SessionID, Key, nullptr, 0, &t, s)); };
  int32_t chosen = 0;
  bool found = false;
  switch (Operator) {
    case scNone: found = true; break;
    case scEqual: chosen = pos(kstFirst); found = t == kppOnKey; break;
    case scLower: {
      const int32_t p = pos(kstFirst);
      // Some entry lies below Key when Key's first place is at least 1, and entry 0 is then the
      // first such entry.
      found = p - ((t == kppOnKey || t == kppBeforeKey) ? 1 : 0) >= 0;
      break;
    }
    case scGreater: {
      const int32_t p = pos(kstLast);
      // This is one past the last equal key. With no equal key, the insertion point is already the
      // first greater entry: Key 25 gives 3.
      chosen = p + (t == kppOnKey ? 1 : 0);
      found = chosen < n;
      break;
    }
    case scLowerEqual: {
      const int32_t p = pos(kstFirst);
      found = p - (t == kppBeforeKey ? 1 : 0) >= 0;
      break;
    }
    case scGreaterEqual: chosen = pos(kstFirst); found = chosen < n; break;
  }
  if (found) Position.AddItem(FPage->GetPageNo(), chosen, n);
  return found;
}

bool TORVBTreeLeafController::FindLastByCondition(int32_t SessionID, const void* Key, TORVSearchCondition Operator,
                                                  TORVKeyPath& Position) {
  const int32_t n = FPage->GetEntryCount();
  TORVKeyPathPosition t = kppUnknown;
  auto pos = [&](TORVKeySearchType s) { return static_cast<int32_t>(GetKeyPosition(true, SessionID, Key, nullptr, 0, &t, s)); };
  int32_t chosen = n - 1;
  bool found = false;
  switch (Operator) {
    case scNone: found = true; break;
    case scEqual: chosen = pos(kstLast); found = t == kppOnKey; break;
    case scLower: {
      const int32_t p = pos(kstFirst);
      chosen = p - ((t == kppOnKey || t == kppBeforeKey) ? 1 : 0);
      found = chosen >= 0;
      break;
    }
    case scGreater: {
      const int32_t p = pos(kstLast);
      found = p + (t == kppOnKey ? 1 : 0) < n;
      break;
    }
    case scLowerEqual: {
      const int32_t p = pos(kstLast);
      // Key 25 lands before entry 3, so entry 2 is the last entry at or below it.
      chosen = p - (t == kppBeforeKey ? 1 : 0);
      found = chosen >= 0;
      break;
    }
    case scGreaterEqual: found = pos(kstAny) < n; break;
  }
  if (found) Position.AddItem(FPage->GetPageNo(), chosen, n);
  return found;
}

void TORVBTreeLeafController::GetFirstKey(int32_t, void* Key, int32_t) {
  if (FPage->GetEntryCount() == 0) throw EORVException(20025, "Index error: page is empty");
  // Only the key prefix is copied; the depth argument matters only to node pages.
  std::memcpy(Key, GetPKey(0), FPage->GetKeyPrefixSize());
}

void TORVBTreeLeafController::GetLastKey(int32_t, void* Key, int32_t) {
  const int32_t n = FPage->GetEntryCount();
  if (n == 0) throw EORVException(20025, "Index error: page is empty");
  std::memcpy(Key, GetPKey(n - 1), FPage->GetKeyPrefixSize());
}

void TORVBTreeLeafController::GetFirstEntry(int32_t, void* Key, void* Reference, int32_t) {
  if (FPage->GetEntryCount() == 0) throw EORVException(20025, "Index error: page is empty");
  std::memcpy(Key, GetPKey(0), FPage->GetKeyPrefixSize());
  std::memcpy(Reference, GetPReference(0), GetKeyRef()->FReferenceSize);
}

void TORVBTreeLeafController::GetLastEntry(int32_t, void* Key, void* Reference, int32_t) {
  const int32_t n = FPage->GetEntryCount();
  if (n == 0) throw EORVException(20025, "Index error: page is empty");
  std::memcpy(Key, GetPKey(n - 1), FPage->GetKeyPrefixSize());
  std::memcpy(Reference, GetPReference(n - 1), GetKeyRef()->FReferenceSize);
}

// ---- Node controller ----------------------------------------------------------------------

int32_t TORVBTreeNodeController::ChildPageNo(int32_t EntryNo) const {
  // Reads back the four little-endian bytes that PageNoBytes wrote into the reference.
  return static_cast<int32_t>(LoadLE32(GetPReference(EntryNo)));
}

int32_t TORVBTreeNodeController::CompareEntries(bool, int32_t SessionID, const void* Key, const void* Reference,
                                                uint16_t EntryNo) {
  // A node keeps no record reference, so equal keys are split against the first entry of the
  // child's subtree, read down to its leaf.
  TORVBTreeKeyRef* key_ref = GetKeyRef();
  OwnedBuffer key = NewOwnedBuffer(FPage->GetKeyPrefixSize());
  OwnedBuffer reference = NewOwnedBuffer(key_ref->FReferenceSize);
  {
    TORVBTreePageRef child = FPage->GetIndexPage(SessionID, ChildPageNo(EntryNo));
    child->GetFirstEntry(SessionID, key.get(), reference.get());
  }
  int32_t r = key_ref->CompareShortKeys(Key, key.get(), true, SessionID, Reference, reference.get());
  if (r == 0) r = TORVBTreeKeyRef::CompareReferences(Reference, reference.get(), key_ref->FReferenceSize);
  return r;
}

int32_t TORVBTreeNodeController::ChildPosition(int32_t SessionID, const void* Key, const void* Reference) {
  TORVKeyPathPosition t = kppUnknown;
  // The search starts at entry 1, skipping entry 0's unused key, and a place before a separator
  // means the child before it. With separators 20, 40, 60 in entries 1 to 3, Key 30 takes child 1,
  // Key 10 child 0 and Key 70 child 3.
  int32_t pos = GetKeyPosition(false, SessionID, Key, Reference, 1, &t, kstAny);
  if (t == kppBeforeKey) --pos;
  return std::clamp(pos, 0, FPage->GetEntryCount() - 1);
}

void TORVBTreeNodeController::InsertLeafEntry(int32_t SessionID, const void* Key, const void* Reference,
                                              TORVKeyPath& KeyPath) {
  const int32_t pos = ChildPosition(SessionID, Key, Reference);
  // The node's item goes on the path before the descent, so a split below finds its parent there.
  KeyPath.AddItem(FPage->GetPageNo(), pos, FPage->GetEntryCount());
  TORVBTreePageRef child = FPage->GetIndexPage(SessionID, ChildPageNo(pos));
  child->InsertLeafEntry(SessionID, Key, Reference, KeyPath);
}

bool TORVBTreeNodeController::DeleteLeafEntry(int32_t SessionID, const void* Key, const void* Reference,
                                              TORVKeyPath& KeyPath) {
  const int32_t pos = ChildPosition(SessionID, Key, Reference);
  KeyPath.AddItem(FPage->GetPageNo(), pos, FPage->GetEntryCount());
  TORVBTreePageRef child = FPage->GetIndexPage(SessionID, ChildPageNo(pos));
  return child->DeleteLeafEntry(SessionID, Key, Reference, KeyPath);
}

void TORVBTreeNodeController::InsertNodeEntry(int32_t SessionID, const void* Key, const void* Reference,
                                              TORVKeyPath& KeyPath) {
  const int32_t n = FPage->GetEntryCount();
  // The new child's entry goes right after the entry the path came through, which leads to the
  // page that split.
  int32_t pos = n > 1 ? KeyPath.Current().EntryNo + 1 : n;
  pos = std::clamp(pos, 0, n);
  InsertEntry(Key, Reference, pos);
  if (IsOverflow())
    Split(SessionID, KeyPath, pos);
  else
    FPage->SetIsDirty(true);
}

void TORVBTreeNodeController::DeleteNodeEntry(int32_t SessionID, TORVKeyPath& KeyPath, bool MergeWithLeft,
                                              const void* FirstKeyOfMerged) {
  const int32_t current = KeyPath.ItemNo;
  // The path's current entry is that of the child just merged away.
  const int32_t e = KeyPath.Current().EntryNo;
  if (e < 0 || e >= FPage->GetEntryCount()) IndexPageDamaged(FPage->GetPageNo());
  if (MergeWithLeft) {
    // Entry 0 went: the subtree's first separator changes to the one of entry 1, further up
    // at the first level where this subtree is not the first child.
    if (e == 0 && FPage->GetEntryCount() > 1) {
      // The climb starts one level up and passes levels where the subtree is the first child. For
      // path entries 2, 0, 0 from the root down, entry 2 of the root page takes entry 1's key.
      int32_t level = current - 1;
      while (level >= 0 && KeyPath.Item(level).EntryNo == 0) --level;
      if (level >= 0) {
        TORVBTreePageRef page = FPage->GetIndexPage(SessionID, KeyPath.Item(level).PageNo);
        page->UpdateKey(KeyPath.Item(level).EntryNo, GetPKey(1));
        page->SetIsDirty(true);
      }
    }
  } else if (FirstKeyOfMerged) {
    // The child's entries went to the front of its right neighbour: that neighbour's
    // separator, here or further up, becomes their first key.
    int32_t level = current;
    while (level >= 0 && KeyPath.Item(level).EntryNo >= KeyPath.Item(level).EntryCount - 1) --level;
    if (level == current) {
      FPage->UpdateKey(e + 1, FirstKeyOfMerged);
    } else if (level >= 0) {
      TORVBTreePageRef page = FPage->GetIndexPage(SessionID, KeyPath.Item(level).PageNo);
      // A higher page's key is replaced only where the entry after the path's entry exists on that
      // page.
      if (KeyPath.Item(level).EntryNo + 1 < page->GetEntryCount()) {
        page->UpdateKey(KeyPath.Item(level).EntryNo + 1, FirstKeyOfMerged);
        page->SetIsDirty(true);
      }
    }
  }
  DeleteEntry(e);
  FPage->SetIsDirty(true);
  // A root cannot merge; a root left with a single child takes that child's contents instead, so
  // the tree loses one level.
  if (CanUnderflow()) {
    const bool merged = TryMerge(SessionID, KeyPath);
    if (!merged && FPage->GetIsRoot() && FPage->GetEntryCount() == 1) DecreaseTreeDepth(SessionID);
  }
}

void TORVBTreeNodeController::DecreaseTreeDepth(int32_t SessionID) {
  TORVBTreePageRef child = FPage->GetIndexPage(SessionID, ChildPageNo(0));
  // The child's entries move into the root page, which keeps its page number, and the child page
  // is given back.
  FPage->CopyFrom(*child, 0, child->GetEntryCount());
  FPage->SetIsRoot(true);
  FPage->SetIsDirty(true);
  FPage->RemoveIndexPage(SessionID, child->GetPageNo());
}

void TORVBTreeNodeController::FreeAllPages(int32_t SessionID, bool KeepRootPage) {
  TORVBTreeWalk walk;
  // A fresh walk that starts at this page guards the whole release against pages reached twice.
  walk.Enter(FPage->GetPageNo(), -1, -1);
  FreeAllPages(SessionID, KeepRootPage, walk);
}

void TORVBTreeNodeController::FreeAllPages(int32_t SessionID, bool KeepRootPage, TORVBTreeWalk& Walk) {
  // A page reached twice would be given back twice: the walk refuses it first.
  const int32_t n = FPage->GetEntryCount();
  for (int32_t i = 0; i < n; ++i) {
    TORVBTreePageRef child = EnterChild(SessionID, i, Walk);
    WalkLevel level(Walk);
    if (child->GetIsLeaf())
      child->FreeAllPages(SessionID, KeepRootPage);
    else
      child->FNodeController.FreeAllPages(SessionID, KeepRootPage, Walk);
  }
  // Children are released before their parent.
  if (!(FPage->GetIsRoot() && KeepRootPage)) FPage->RemoveIndexPage(SessionID, FPage->GetPageNo());
}

void TORVBTreeNodeController::CheckIntegrity(int32_t SessionID, TORVKeyPath& KeyPath) {
  // A page met twice anywhere in the check, not only on one path, is a circular link.
  TORVBTreeWalk walk(20032);
  // The node that starts the check enters the walk first and names itself as the page it came
  // from.
  walk.Enter(FPage->GetPageNo(), FPage->GetPageNo(), 0);
  // Nothing stands beside the root on its level; a page below it is checked against its links.
  const bool root = FPage->GetIsRoot();
  CheckIntegrity(SessionID, KeyPath, walk, root ? -1 : FPage->GetLeftPageNo(), root ? -1 : FPage->GetRightPageNo());
}

int32_t TORVBTreeNodeController::EdgeChildPageNo(int32_t SessionID, int32_t PageNo, bool First) const {
  // -1 stands for no neighbour, matching the link of an outermost page.
  if (PageNo == -1) return -1;
  TORVBTreePageRef page = FPage->GetIndexPage(SessionID, PageNo);
  // A leaf beside a node: the levels disagree, and no link can name what stands there.
  if (page->GetIsLeaf()) return -2;
  return page->FNodeController.ChildPageNo(First ? 0 : page->GetEntryCount() - 1);
}

void TORVBTreeNodeController::CheckIntegrity(int32_t SessionID, TORVKeyPath& KeyPath, TORVBTreeWalk& Walk,
                                             int32_t LeftPageNo, int32_t RightPageNo) {
  const int32_t n = FPage->GetEntryCount();
  const int32_t page_no = FPage->GetPageNo();
  // The pages beside this node's first and last children on their level: the last child of the
  // node to the left and the first child of the node to the right. Each level's links run on
  // from one parent's children to the next parent's, so a link of an outer child that leads
  // elsewhere (back to an earlier page, say) is damage as much as one between two siblings.
  const int32_t before_first = EdgeChildPageNo(SessionID, LeftPageNo, false);
  const int32_t after_last = EdgeChildPageNo(SessionID, RightPageNo, true);
  for (int32_t i = 0; i < n; ++i) {
    // A page already on the path above would be its own descendant, reported as 20032.
    if (KeyPath.PageExists(page_no)) IntegrityError(20032, page_no, i);
    KeyPath.AddItem(page_no, i, n);
    {
      TORVBTreePageRef child = EnterChild(SessionID, i, Walk);
      WalkLevel level(Walk);
      // Siblings under one node must link to each other on both sides.
      if (i > 0 && child->GetLeftPageNo() != ChildPageNo(i - 1)) IntegrityError(20033, page_no, i);
      if (i < n - 1 && child->GetRightPageNo() != ChildPageNo(i + 1)) IntegrityError(20034, page_no, i);
      if (child->GetIsLeaf())
        child->CheckIntegrity(SessionID, KeyPath);
      else
        child->FNodeController.CheckIntegrity(SessionID, KeyPath, Walk, i > 0 ? ChildPageNo(i - 1) : before_first,
                                              i < n - 1 ? ChildPageNo(i + 1) : after_last);
    }
    KeyPath.DeleteLastItem();
  }
  // The outer links once every child checked itself, so that a page met twice below is reported
  // as the circular link it is.
  {
    // The first child's left link and the last child's right link must match the pages found
    // beside this node's edges.
    TORVBTreePageRef first = FPage->GetIndexPage(SessionID, ChildPageNo(0));
    if (first->GetLeftPageNo() != before_first) IntegrityError(20033, page_no, 0);
  }
  {
    TORVBTreePageRef last = FPage->GetIndexPage(SessionID, ChildPageNo(n - 1));
    if (last->GetRightPageNo() != after_last) IntegrityError(20034, page_no, n - 1);
  }
  TORVBTreeKeyRef* key_ref = GetKeyRef();
  const int32_t key_size = FPage->GetKeyPrefixSize();
  OwnedBuffer last_key = NewOwnedBuffer(key_size), first_key = NewOwnedBuffer(key_size);
  OwnedBuffer last_ref = NewOwnedBuffer(key_ref->FReferenceSize), first_ref = NewOwnedBuffer(key_ref->FReferenceSize);
  auto compare = [&](const void* a, const void* b) {
    // Short keys only and no session: the check compares the stored prefixes, not full record
    // values.
    return key_ref->CompareShortKeys(a, b, false, -1, nullptr, nullptr);
  };
  // Separators from entry 1 on must rise (20029). The left child's last key may not exceed its
  // separator (20030), and the right child's first key may not fall below it (20031). Across the
  // boundary, the two entries must be in (key, reference) order (20194).
  for (int32_t i = 1; i < n; ++i) {
    if (i + 1 < n && compare(GetPKey(i), GetPKey(i + 1)) > 0) IntegrityError(20029, page_no, i);
    {
      TORVBTreePageRef left = FPage->GetIndexPage(SessionID, ChildPageNo(i - 1));
      left->GetLastEntry(SessionID, last_key.get(), last_ref.get());
    }
    {
      TORVBTreePageRef right = FPage->GetIndexPage(SessionID, ChildPageNo(i));
      right->GetFirstEntry(SessionID, first_key.get(), first_ref.get());
    }
    if (compare(last_key.get(), GetPKey(i)) > 0) IntegrityError(20030, page_no, i);
    if (compare(first_key.get(), GetPKey(i)) < 0) IntegrityError(20031, page_no, i);
    if (!key_ref->EntriesInOrder(last_key.get(), last_ref.get(), first_key.get(), first_ref.get()))
      IntegrityError(20194, page_no, i);
  }
}

bool TORVBTreeNodeController::FindEntry(int32_t SessionID, const void* Key, const void* Reference,
                                        TORVKeyPath& Position) {
  TORVBTreeWalk walk;
  walk.Enter(FPage->GetPageNo(), -1, -1);
  return FindEntry(SessionID, Key, Reference, Position, walk);
}

bool TORVBTreeNodeController::FindEntry(int32_t SessionID, const void* Key, const void* Reference,
                                        TORVKeyPath& Position, TORVBTreeWalk& Walk) {
  if (Key && Reference) {
    // With its reference an entry lies in exactly one child: no run of children with equal
    // keys is searched one by one.
    const int32_t pos = ChildPosition(SessionID, Key, Reference);
    Position.AddItem(FPage->GetPageNo(), pos, FPage->GetEntryCount());
    bool found = false;
    {
      TORVBTreePageRef child = EnterChild(SessionID, pos, Walk);
      WalkLevel level(Walk);
      found = child->GetIsLeaf() ? child->FindEntry(SessionID, Key, Reference, Position)
                                 : child->FNodeController.FindEntry(SessionID, Key, Reference, Position, Walk);
    }
    // A failed search leaves the path as it was before this node.
    if (!found) Position.DeleteLastItem();
    return found;
  }
  int32_t start = 0, end = 0;
  // Without both key and reference the entry may lie in any of a run of children, and they are
  // tried in turn.
  GetChildPagesToCheck(SessionID, Key, scEqual, start, end);
  return FindEntryOnOneOfPages(SessionID, start, end, Key, Reference, Position, Walk);
}

bool TORVBTreeNodeController::GetFirstPosition(int32_t SessionID, TORVKeyPath& Position) {
  TORVBTreeWalk walk;
  walk.Enter(FPage->GetPageNo(), -1, -1);
  return GetEdgePosition(SessionID, true, Position, walk);
}

bool TORVBTreeNodeController::GetLastPosition(int32_t SessionID, TORVKeyPath& Position) {
  TORVBTreeWalk walk;
  walk.Enter(FPage->GetPageNo(), -1, -1);
  return GetEdgePosition(SessionID, false, Position, walk);
}

bool TORVBTreeNodeController::GetEdgePosition(int32_t SessionID, bool First, TORVKeyPath& Position,
                                              TORVBTreeWalk& Walk) {
  const int32_t n = FPage->GetEntryCount();
  // Follows entry 0, or the last entry, at every level down to a leaf.
  const int32_t entry = First ? 0 : n - 1;
  Position.AddItem(FPage->GetPageNo(), entry, n);
  TORVBTreePageRef child = EnterChild(SessionID, entry, Walk);
  WalkLevel level(Walk);
  if (!child->GetIsLeaf()) return child->FNodeController.GetEdgePosition(SessionID, First, Position, Walk);
  return First ? child->GetFirstPosition(SessionID, Position) : child->GetLastPosition(SessionID, Position);
}

void TORVBTreeNodeController::GetChildPagesToCheck(int32_t SessionID, const void* Key,
                                                   TORVSearchCondition SearchCondition, int32_t& StartEntryNo,
                                                   int32_t& EndEntryNo) {
  const int32_t n = FPage->GetEntryCount();
  StartEntryNo = 0;
  EndEntryNo = n - 1;
  // With no key or scNone, every child stays in range.
  if (!Key || SearchCondition == scNone) return;
  TORVKeyPathPosition t = kppUnknown;
  auto pos = [&](TORVKeySearchType s) { return static_cast<int32_t>(GetKeyPosition(false, SessionID, Key, nullptr, 1, &t, s)); };
  // Node pages compare cut texts by their kept prefix only: a child behind an equal
  // separator may still hold greater texts, one in front of it smaller ones.
  const bool cut_keys = GetKeyRef()->CutsValues();
  switch (SearchCondition) {
    case scEqual: {
      const int32_t p = pos(kstFirst);
      // Entries equal to Key may also close the child before the first equal separator, so the
      // range starts one earlier. With separators 20, 20, 40 in entries 1 to 3, Key 20 searches
      // children 0 to 2 and Key 30 only child 2.
      if (t == kppOnKey) {
        StartEntryNo = std::max(p - 1, 0);
        EndEntryNo = pos(kstLast);
      } else {
        StartEntryNo = t == kppBeforeKey ? p - 1 : p;
        EndEntryNo = StartEntryNo;
      }
      break;
    }
    case scLower: {
      const int32_t p = pos(kstFirst);
      // Lower: the range ends at the child before the first separator at or above Key; cut keys
      // widen it to the last equal separator.
      EndEntryNo = (t == kppBeforeKey || t == kppOnKey) ? p - 1 : p;
      if (cut_keys && t == kppOnKey) EndEntryNo = pos(kstLast);
      break;
    }
    case scGreater: {
      const int32_t p = pos(kstLast);
      // Greater: the range starts at the child holding the last equal separator, or the child Key
      // falls in; cut keys widen it back to before the first equal separator.
      StartEntryNo = t == kppBeforeKey ? p - 1 : p;
      if (cut_keys && t == kppOnKey) StartEntryNo = pos(kstFirst) - 1;
      break;
    }
    case scLowerEqual: {
      const int32_t p = pos(kstLast);
      // Lower or equal: the range ends at the child of the last equal separator, or at the child
      // Key falls in.
      EndEntryNo = t == kppBeforeKey ? p - 1 : p;
      break;
    }
    case scGreaterEqual: {
      const int32_t p = pos(kstFirst);
      // Greater or equal: the range starts one child before the first equal separator, where equal
      // entries may close the previous child.
      StartEntryNo = (t == kppBeforeKey || t == kppOnKey) ? p - 1 : p;
      break;
    }
    default: break;
  }
  // Clamping keeps both ends on real children, also when a place fell before entry 1 or past the
  // last entry.
  StartEntryNo = std::clamp(StartEntryNo, 0, n - 1);
  EndEntryNo = std::clamp(EndEntryNo, 0, n - 1);
}

bool TORVBTreeNodeController::FindEntryOnOneOfPages(int32_t SessionID, int32_t StartEntryNo, int32_t EndEntryNo,
                                                    const void* Key, const void* Reference, TORVKeyPath& Position) {
  TORVBTreeWalk walk;
  walk.Enter(FPage->GetPageNo(), -1, -1);
  return FindEntryOnOneOfPages(SessionID, StartEntryNo, EndEntryNo, Key, Reference, Position, walk);
}

bool TORVBTreeNodeController::FindEntryOnOneOfPages(int32_t SessionID, int32_t StartEntryNo, int32_t EndEntryNo,
                                                    const void* Key, const void* Reference, TORVKeyPath& Position,
                                                    TORVBTreeWalk& Walk) {
  // The loop goes backward when the range is given end first. The end entry is always tried, and
  // the loop then stops.
  const int32_t step = EndEntryNo < StartEntryNo ? -1 : 1;
  for (int32_t i = StartEntryNo;; i += step) {
    Position.AddItem(FPage->GetPageNo(), i, FPage->GetEntryCount());
    bool found = false;
    {
      TORVBTreePageRef child = EnterChild(SessionID, i, Walk);
      WalkLevel level(Walk);
      found = child->GetIsLeaf() ? child->FindEntry(SessionID, Key, Reference, Position)
                                 : child->FNodeController.FindEntry(SessionID, Key, Reference, Position, Walk);
    }
    if (found) return true;
    // A child that fails leaves no item of this node on the path.
    Position.DeleteLastItem();
    if (i == EndEntryNo) break;
  }
  return false;
}

bool TORVBTreeNodeController::FindByConditionOnOneOfPages(int32_t SessionID, bool First, int32_t StartEntryNo,
                                                          int32_t EndEntryNo, const void* Key,
                                                          TORVSearchCondition Operator, TORVKeyPath& Position) {
  TORVBTreeWalk walk;
  walk.Enter(FPage->GetPageNo(), -1, -1);
  return FindByConditionOnOneOfPages(SessionID, First, StartEntryNo, EndEntryNo, Key, Operator, Position, walk);
}

bool TORVBTreeNodeController::FindByConditionOnOneOfPages(int32_t SessionID, bool First, int32_t StartEntryNo,
                                                          int32_t EndEntryNo, const void* Key,
                                                          TORVSearchCondition Operator, TORVKeyPath& Position,
                                                          TORVBTreeWalk& Walk) {
  if (EndEntryNo < StartEntryNo) return false;
  // First walks the children left to right, so the first qualifying entry is met first; otherwise
  // right to left for the last.
  const int32_t from = First ? StartEntryNo : EndEntryNo;
  const int32_t to = First ? EndEntryNo : StartEntryNo;
  const int32_t step = First ? 1 : -1;
  for (int32_t i = from;; i += step) {
    Position.AddItem(FPage->GetPageNo(), i, FPage->GetEntryCount());
    bool found = false;
    {
      TORVBTreePageRef child = EnterChild(SessionID, i, Walk);
      WalkLevel level(Walk);
      found = child->GetIsLeaf() ? child->FindByCondition(SessionID, First, Key, Operator, Position)
                                 : child->FNodeController.FindByCondition(SessionID, First, Key, Operator, Position, Walk);
    }
    if (found) return true;
    Position.DeleteLastItem();
    if (i == to) break;
  }
  return false;
}

bool TORVBTreeNodeController::FindByCondition(int32_t SessionID, bool First, const void* Key,
                                              TORVSearchCondition Operator, TORVKeyPath& Position) {
  // Each top-level call starts a fresh walk, and recursive calls share the caller's walk, so one
  // descent never enters a page twice.
  TORVBTreeWalk walk;
  walk.Enter(FPage->GetPageNo(), -1, -1);
  return FindByCondition(SessionID, First, Key, Operator, Position, walk);
}

bool TORVBTreeNodeController::FindByCondition(int32_t SessionID, bool First, const void* Key,
                                              TORVSearchCondition Operator, TORVKeyPath& Position,
                                              TORVBTreeWalk& Walk) {
  int32_t start = 0, end = 0;
  GetChildPagesToCheck(SessionID, Key, Operator, start, end);
  return FindByConditionOnOneOfPages(SessionID, First, start, end, Key, Operator, Position, Walk);
}

void TORVBTreeNodeController::GetFirstKey(int32_t SessionID, void* Key, int32_t Depth) {
  // Each level passes Depth + 1, so a chain of child links longer than a key path ends as damage
  // instead of unbounded recursion.
  if (Depth >= TORVKeyPath::MaxLevels) IndexPageDamaged(FPage->GetPageNo());
  TORVBTreePageRef child = FPage->GetIndexPage(SessionID, ChildPageNo(0));
  child->GetFirstKey(SessionID, Key, Depth + 1);
}

void TORVBTreeNodeController::GetLastKey(int32_t SessionID, void* Key, int32_t Depth) {
  if (Depth >= TORVKeyPath::MaxLevels) IndexPageDamaged(FPage->GetPageNo());
  TORVBTreePageRef child = FPage->GetIndexPage(SessionID, ChildPageNo(FPage->GetEntryCount() - 1));
  child->GetLastKey(SessionID, Key, Depth + 1);
}

void TORVBTreeNodeController::GetFirstEntry(int32_t SessionID, void* Key, void* Reference, int32_t Depth) {
  if (Depth >= TORVKeyPath::MaxLevels) IndexPageDamaged(FPage->GetPageNo());
  TORVBTreePageRef child = FPage->GetIndexPage(SessionID, ChildPageNo(0));
  child->GetFirstEntry(SessionID, Key, Reference, Depth + 1);
}

void TORVBTreeNodeController::GetLastEntry(int32_t SessionID, void* Key, void* Reference, int32_t Depth) {
  if (Depth >= TORVKeyPath::MaxLevels) IndexPageDamaged(FPage->GetPageNo());
  TORVBTreePageRef child = FPage->GetIndexPage(SessionID, ChildPageNo(FPage->GetEntryCount() - 1));
  child->GetLastEntry(SessionID, Key, Reference, Depth + 1);
}

}  // namespace orv
