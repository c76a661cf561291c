/*
 * Wraps raw index pages from the page manager as B-tree pages. A fetched page has its header
 * checked against the tree's key layout and buffer, and each page handle gives its page back when
 * it goes. The entry copy helpers check counts against the buffer capacity before moving any
 * bytes. Node-entry changes are refused on leaf pages and otherwise go to the node controller.
 * Stepping over leaf entries works on a key path: the deepest level that can still move is
 * advanced, every level below it moves to a neighbouring page by its left or right link, and
 * leaves without entries are skipped.
 */
#include "dbengine/storage/orv_btree_page.h"

#include <cstring>
#include <unordered_set>

#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_except.h"

namespace orv {

// Each header, size and link check in this file ends here, so any damage shows as one code
// carrying the page number.
[[noreturn]] void IndexPageDamaged(int32_t PageNo) {
  throw EORVException(20307, "Index page is damaged. PageNo=%d", {PageNo});
}

// This is the deleter of TORVBTreePageRef and runs during unwinding, hence noexcept. PutIndexPage
// frees the wrapper even when giving the page back throws, because its unique_ptr takes ownership
// first.
void TORVBTreePagePut::operator()(TORVBTreePage* Page) const noexcept {
  try {
    TORVBTreePage::PutIndexPage(Page);
  } catch (...) {
    // Giving a page back only fails when the manager's lists are already inconsistent;
    // the handle may be going because of another exception, which must not be replaced.
  }
}

// Both controllers point back at this page. Controller() picks one by the IsLeaf byte, so the
// choice follows the page contents and not the constructor.
TORVBTreePage::TORVBTreePage(TORVPageManager* PageManager, TORVBTreeKeyRef* KeyRef)
    : LKeyRef(KeyRef), LPageManager(PageManager), FLeafController(this), FNodeController(this) {}

// The header is only sized here, not checked. Init then writes a key prefix size of 0, which
// CheckPageHeader would refuse until the caller sets the tree's layout, as InitAsRoot does.
TORVBTreePageRef TORVBTreePage::AddIndexPage(int32_t SessionID) const {
  TORVPage* page = LPageManager->AddPage(SessionID, ptTableIndex);
  TORVBTreePageRef ref(new TORVBTreePage(LPageManager, LKeyRef));
  // LPage is set before any check, so if IndexPageDamaged throws, the handle's deleter still gives
  // the page back.
  ref->LPage = page;
  if (!page->FPageBuffer || page->GetBufferSize() - page->GetPageHeaderSize() < btree_header::Size) IndexPageDamaged(page->FPageNo);
  ref->Init();
  return ref;
}

TORVBTreePageRef TORVBTreePage::GetIndexPage(int32_t SessionID, int32_t PageNo) const {
  TORVPage* page = LPageManager->GetPage(SessionID, PageNo, ptTableIndex, true);
  TORVBTreePageRef ref(new TORVBTreePage(LPageManager, LKeyRef));
  ref->LPage = page;
  // A damaged header throws here. The page is already owned by ref, so it is given back on the way
  // out.
  ref->CheckPageHeader();
  return ref;
}

void TORVBTreePage::PutIndexPage(TORVBTreePage* Page) {
  if (!Page) return;
  // Ownership is taken before PutPage, so the wrapper is deleted even if PutPage throws. A wrapper
  // whose LPage was never set is only deleted.
  std::unique_ptr<TORVBTreePage> owner(Page);
  if (Page->LPage) Page->LPageManager->PutPage(Page->LPage);
}

void TORVBTreePage::RemoveIndexPage(int32_t SessionID, int32_t PageNo) const { LPageManager->RemovePage(SessionID, PageNo); }

// Counts the whole entries that fit after the header and the page prefix. Example: 4096 bytes of
// data, page prefix 0, a 4-byte key and a 2-byte reference give (4096 - 18) / 6 = 679. An entry
// size of 0 yields 0 instead of a division by zero.
int32_t TORVBTreePage::BufferEntryCapacity() const {
  const int32_t data = LPage->GetBufferSize() - LPage->GetPageHeaderSize();
  const int32_t entry = GetEntrySize();
  if (entry <= 0) return 0;
  return (data - GetEntriesOffset()) / entry;
}

void TORVBTreePage::CheckPageHeader() const {
  // Every later access trusts these fields: a page that breaks them is refused here.
  const int32_t data = LPage->FPageBuffer ? LPage->GetBufferSize() - LPage->GetPageHeaderSize() : 0;
  // The buffer must hold the whole 18-byte header before any header byte is read.
  if (data < btree_header::Size) IndexPageDamaged(GetPageNo());
  // The flag bytes must be 0 or 1, the key prefix must equal the tree's short key size, and the
  // entries must start inside the data area.
  const uint8_t* d = GetPageData();
  if (d[btree_header::IsRoot] > 1 || d[btree_header::IsLeaf] > 1 || d[btree_header::HasSuffixes] > 1 ||
      GetKeyPrefixSize() != LKeyRef->FShortKeySize || GetEntriesOffset() > data)
    IndexPageDamaged(GetPageNo());
  // The capacity is computed from the sizes just checked. A node with no entries is refused
  // because it names no child to descend to.
  if (GetEntryCount() > BufferEntryCapacity() || (!GetIsLeaf() && GetEntryCount() == 0)) IndexPageDamaged(GetPageNo());
}

void TORVBTreePage::UpdateKey(int32_t Position, const void* Key) {
  // Only the page's key prefix bytes are copied; a longer key passed in is cut to that length.
  std::memcpy(GetPKey(Position), Key, GetKeyPrefixSize());
}

void TORVBTreePage::UpdateReference(int32_t Position, const void* Reference) {
  std::memcpy(GetPReference(Position), Reference, static_cast<size_t>(GetReferenceSize()));
}

void TORVBTreePage::Init() {
  uint8_t* d = GetPageData();
  d[btree_header::IsRoot] = 0;
  d[btree_header::IsLeaf] = 0;
  // -1 in a link field means no neighbour, which StepOnce treats as a missing link.
  SetLeftPageNo(-1);
  SetRightPageNo(-1);
  d[btree_header::HasKeys] = 0;
  d[btree_header::HasSuffixes] = 0;
  SetKeyPrefixSize(0);
  SetEntryCount(0);
  SetPagePrefixSize(0);
}

// An empty tree is one page that is both root and leaf. Its key prefix is set from the tree, so
// CheckPageHeader accepts the page when it is fetched again.
void TORVBTreePage::InitAsRoot() {
  Init();
  SetIsRoot(true);
  SetIsLeaf(true);
  SetHasKeys(true);
  SetHasSuffixes(false);
  SetPagePrefixSize(0);
  SetKeyPrefixSize(static_cast<uint16_t>(LKeyRef->FShortKeySize));
}

void TORVBTreePage::CopyFrom(const TORVBTreePage& Source, int32_t StartNo, int32_t Count) {
  const int32_t offset = Source.GetEntriesOffset();
  // Source's header and page prefix are copied first, so this page takes Source's layout,
  // including its leaf flag and sizes. The capacity check below then measures with that layout.
  std::memcpy(GetPageData(), Source.GetPageData(), static_cast<size_t>(offset));
  if (Count < 0 || Count > BufferEntryCapacity()) IndexPageDamaged(GetPageNo());
  const int32_t size = Source.GetEntrySize();
  if (Count > 0) ORVMove(Source.GetPKey(StartNo), GetPKey(0), Count * size);
  SetEntryCount(static_cast<uint16_t>(Count));
}

// Entries go behind this page's n entries. The byte count uses Source's entry size while the
// target slots use this page's, so both pages must share one layout.
void TORVBTreePage::AppendFrom(const TORVBTreePage& Source, int32_t StartNo, int32_t Count) {
  const int32_t n = GetEntryCount();
  if (Count < 0 || n + Count > BufferEntryCapacity()) IndexPageDamaged(GetPageNo());
  if (Count > 0) ORVMove(Source.GetPKey(StartNo), GetPKey(n), Count * Source.GetEntrySize());
  SetEntryCount(static_cast<uint16_t>(n + Count));
}

// Prepends Count entries of Source. Example: n = 3, Count = 2 first shifts entries 0..2 to slots
// 2..4, then fills slots 0 and 1. The shift has to come first or the copied entries would be
// overwritten.
void TORVBTreePage::InsertFrom(const TORVBTreePage& Source, int32_t StartNo, int32_t Count) {
  const int32_t n = GetEntryCount();
  if (Count < 0 || n + Count > BufferEntryCapacity()) IndexPageDamaged(GetPageNo());
  if (Count == 0) return;
  ORVMove(GetPKey(0), GetPKey(Count), n * GetEntrySize());
  ORVMove(Source.GetPKey(StartNo), GetPKey(0), Count * Source.GetEntrySize());
  SetEntryCount(static_cast<uint16_t>(n + Count));
}

void TORVBTreePage::InsertNodeEntry(int32_t SessionID, const void* Key, const void* Reference, TORVKeyPath& KeyPath) {
  // A leaf page is refused with a code of its own before the node controller reads its references
  // as child page numbers.
  if (GetIsLeaf()) throw EORVException(20020, "Internal index error");
  FNodeController.InsertNodeEntry(SessionID, Key, Reference, KeyPath);
}

void TORVBTreePage::DeleteNodeEntry(int32_t SessionID, TORVKeyPath& KeyPath, bool MergeWithLeft,
                                    const void* FirstKeyOfMerged) {
  if (GetIsLeaf()) throw EORVException(20024, "Internal index error");
  FNodeController.DeleteNodeEntry(SessionID, KeyPath, MergeWithLeft, FirstKeyOfMerged);
}

// ---- Stepping -----------------------------------------------------------------------------

namespace {

// Steps of empty pages a walk tolerates before it takes the links for a cycle.
constexpr int32_t kMaxEmptySteps = 1 << 20;

// One step to the neighbouring leaf entry (False at the end of the tree).
bool StepOnce(const TORVBTreePage& AnyPage, int32_t SessionID, TORVKeyPath& Position, TORVBTreeStepCodes Codes,
              bool forward) {
  // Finds the deepest level that can still move. Example, forward, with (EntryNo, EntryCount) per
  // level of (1,3) then (2,3): level 1 is at its last entry, so level 0 moves to entry 2.
  int32_t level = Position.Count - 1;
  while (level >= 0 && (forward ? Position.Item(level).EntryNo >= Position.Item(level).EntryCount - 1
                                : Position.Item(level).EntryNo <= 0))
    --level;
  // Every level is at its edge: the path is on the tree's first or last entry.
  if (level < 0) return false;
  Position.Item(level).EntryNo += forward ? 1 : -1;
  // Levels below the moved one go sideways by their page links instead of down from the parent.
  // Forward lands on entry 0 and backward on the last entry.
  for (int32_t d = level + 1; d < Position.Count; ++d) {
    TORVKeyPathItem& item = Position.Item(d);
    int32_t next = -1;
    {
      // The page is fetched in its own scope so its handle is given back before the neighbour is
      // fetched.
      TORVBTreePageRef page = AnyPage.GetIndexPage(SessionID, item.PageNo);
      next = forward ? page->GetRightPageNo() : page->GetLeftPageNo();
    }
    // A higher level still had an entry to move to, so a missing link here means the links and the
    // node entries disagree.
    if (next == -1) throw EORVException(Codes.MissingLink, "Index error: invalid page number");
    TORVBTreePageRef neighbour = AnyPage.GetIndexPage(SessionID, next);
    const int32_t count = neighbour->GetEntryCount();
    // Backward onto an empty neighbour gives EntryNo -1. The callers check EntryCount before using
    // the entry.
    item = {next, forward ? 0 : count - 1, count};
  }
  return true;
}

// A leaf without entries (which older trees may hold) is stepped over. One met twice is damage:
// links that lead back to it would take the step round and round.
[[gnu::noinline]] bool StepOverEmptyLeaves(const TORVBTreePage& AnyPage, int32_t SessionID, TORVKeyPath& Position,
                                           TORVBTreeStepCodes Codes, bool forward) {
  // This set is built only on this slower path; Step returns early whenever its first step lands
  // on a leaf with entries.
  std::unordered_set<int32_t> empty_leaves;
  for (int32_t guard = 0; guard < kMaxEmptySteps; ++guard) {
    // The page recorded is the current one, so the first pass records the empty leaf that Step
    // just reached.
    if (!empty_leaves.insert(Position.Last().PageNo).second) IndexPageDamaged(Position.Last().PageNo);
    if (!StepOnce(AnyPage, SessionID, Position, Codes, forward)) return false;
    if (Position.Last().EntryCount > 0) return true;
  }
  throw EORVException(Codes.MissingLink, "Index error: invalid page number");
}

bool Step(const TORVBTreePage& AnyPage, int32_t SessionID, TORVKeyPath& Position, TORVBTreeStepCodes Codes,
          bool forward) {
  // An empty path has no level to move. The caller's code tells which operation met it.
  if (Position.Count <= 0) throw EORVException(Codes.EmptyPath, "Index error: invalid position");
  if (!StepOnce(AnyPage, SessionID, Position, Codes, forward)) return false;
  if (Position.Last().EntryCount > 0) return true;
  return StepOverEmptyLeaves(AnyPage, SessionID, Position, Codes, forward);
}

}  // namespace

bool BTreeNextPosition(const TORVBTreePage& AnyPage, int32_t SessionID, TORVKeyPath& Position,
                       TORVBTreeStepCodes Codes) {
  return Step(AnyPage, SessionID, Position, Codes, true);
}

bool BTreePriorPosition(const TORVBTreePage& AnyPage, int32_t SessionID, TORVKeyPath& Position,
                        TORVBTreeStepCodes Codes) {
  return Step(AnyPage, SessionID, Position, Codes, false);
}

}  // namespace orv
