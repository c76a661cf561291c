#include "dbengine/storage/orv_btree_record_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_except.h"

namespace orv {

namespace {

// A zeroed key buffer, freed also when an exception passes. A key of a few columns lives in the
// object itself: every row inserted, checked for uniqueness or looked up builds one or two.
class KeyBuffer {
 public:
  KeyBuffer(const TORVBTreeKeyRef& ref, bool full) : ref_(ref) {
    const auto size = static_cast<size_t>(std::max(full ? ref.FFullKeySize : ref.FShortKeySize, 1));
    if (size <= sizeof small_) {
      std::memset(small_, 0, size);
      p_ = small_;
    } else {
      p_ = full ? ref.AllocFullKeyBuffer() : ref.AllocShortKeyBuffer();
    }
  }
  ~KeyBuffer() {
    if (p_ != small_) ref_.FreeAndNilKeyBuffer(p_);
  }
  KeyBuffer(const KeyBuffer&) = delete;
  KeyBuffer& operator=(const KeyBuffer&) = delete;
  void* get() const { return p_; }

 private:
  const TORVBTreeKeyRef& ref_;
  void* p_ = nullptr;
  alignas(16) uint8_t small_[256];
};

// Searches compare fewer columns or prefixes of texts only for their own duration.
class CompareScope {
 public:
  explicit CompareScope(TORVRecordKeyRef& ref) : ref_(ref) {}
  ~CompareScope() {
    ref_.FCompareFieldCount = ref_.GetPartCount();
    ref_.SetPartialCompare(nullptr, false);
  }
  CompareScope(const CompareScope&) = delete;
  CompareScope& operator=(const CompareScope&) = delete;

 private:
  TORVRecordKeyRef& ref_;
};

struct Reference {
  explicit Reference(const TORVPageItemID& id) { id.WriteTo(bytes); }
  uint8_t bytes[TORVPageItemID::StoredSize];
};

// A walk along the links of one level of a damaged tree could run in a circle; a page met
// twice ends it with the caller's error.
class LinkGuard {
 public:
  explicit LinkGuard(int32_t code) : code_(code) {}
  void Visit(int32_t PageNo) {
    if (!seen_.insert(PageNo).second) throw EORVException(code_, "Index error: invalid page number");
  }

 private:
  int32_t code_;
  std::unordered_set<int32_t> seen_;
};

}  // namespace

TORVBTreeRecordIndex::TORVBTreeRecordIndex(IORVIndexManager* aIndexManager) : TORVIndex(aIndexManager) {}
TORVBTreeRecordIndex::~TORVBTreeRecordIndex() {
  FPageTemplate.reset();
  FKeyRef.reset();
}

void TORVBTreeRecordIndex::BuildKeyRef() {
  if (!FIndexManager) throw EORVException(20044, "Pointer is nil");
  std::vector<TORVKeyColumn> columns;
  for (int32_t i = 0; i < FIndexDef->ColumnCount(); ++i) {
    const TORVIndexColumn& c = FIndexDef->GetIndexColumn(i);
    columns.push_back({c.FieldName, c.Descending, c.CaseInsensitive, c.MaxIndexedSize});
  }
  auto ref = std::make_unique<TORVRecordKeyRef>();
  ref->Assign(columns, FIndexManager->GetTableData());
  ref->FReferenceSize = TORVPageItemID::StoredSize;
  FPageTemplate.reset();
  FKeyRef = std::move(ref);
  FPageTemplate = std::make_unique<TORVBTreePage>(FIndexManager->GetPageManager(*this), FKeyRef.get());
}

TORVBTreePageRef TORVBTreeRecordIndex::GetRoot(int32_t SessionID, int32_t CodeWithoutRoot) const {
  if (!FIndexDef || !FPageTemplate || FIndexDef->RootPageNo == -1)
    throw EORVException(CodeWithoutRoot, "Invalid page number");
  return FPageTemplate->GetIndexPage(SessionID, FIndexDef->RootPageNo);
}

TORVBTreePageRef TORVBTreeRecordIndex::GetIndexPage(int32_t SessionID, int32_t PageNo) const {
  return FPageTemplate->GetIndexPage(SessionID, PageNo);
}

int32_t TORVBTreeRecordIndex::ClampFieldCount(int32_t Count) const {
  return std::clamp(Count, 0, FKeyRef->GetPartCount());
}

// ---- Building and dropping ------------------------------------------------------------

void TORVBTreeRecordIndex::CreateIndex(IORVIndexCursor* Cursor, TORVIndexDef& aIndexDef) {
  TORVIndex::CreateIndex(Cursor, aIndexDef);
  BuildKeyRef();
  const int32_t session = Cursor ? Cursor->GetSessionID() : SYSTEM_SESSION_ID;
  {
    TORVBTreePageRef root = FPageTemplate->AddIndexPage(session);
    root->InitAsRoot();
    root->SetIsDirty(true);
    aIndexDef.RootPageNo = root->GetPageNo();
    FIndexDef->RootPageNo = root->GetPageNo();
  }
  if (!Cursor) return;
  // A unique or primary index is refused over duplicate keys (it would hold them for good),
  // and a refused or failed build gives its pages back.
  const bool unique = FIndexDef->Primary || FIndexDef->Unique;
  try {
    FIndexManager->ForEachTableRecord(session, Cursor->GetTableName(), [&](IORVIndexCursor& c) {
      if (unique && !CanInsertRecord(session, c.GetCurrentRecordBuffer())) {
        if (FIndexDef->Primary)
          throw EORVException(30319, "Primary Key constraint '%s' violated. Duplicate found.", {FIndexDef->Name});
        throw EORVException(30320, "Constraint unique '%s' violated. Duplicate found.", {FIndexDef->Name});
      }
      InsertRecord(c);
    });
  } catch (...) {
    try {
      DropIndex(session);
    } catch (...) {
      // The build's own failure is the one to report.
    }
    aIndexDef.RootPageNo = -1;
    throw;
  }
}

void TORVBTreeRecordIndex::DropIndex(int32_t SessionID) {
  {
    TORVBTreePageRef root = GetRoot(SessionID, 20119);
    root->FreeAllPages(SessionID, false);
  }
  // The root page is gone: a later operation must not read it as this tree.
  FIndexDef->RootPageNo = -1;
}

void TORVBTreeRecordIndex::EmptyIndex(int32_t SessionID) {
  FDeleteRunLeaf = -1;
  TORVBTreePageRef root = GetRoot(SessionID, 20120);
  root->FreeAllPages(SessionID, true);
  root->InitAsRoot();
  root->SetIsDirty(true);
}

void TORVBTreeRecordIndex::OpenIndex(const TORVIndexDef& aIndexDef) {
  TORVIndex::OpenIndex(aIndexDef);
  BuildKeyRef();
}

void TORVBTreeRecordIndex::RebuildTemporaryIndex(IORVIndexCursor* Cursor) {
  if (FIndexDef && FIndexDef->RootPageNo != -1) DropIndex(Cursor ? Cursor->GetSessionID() : SYSTEM_SESSION_ID);
  CreateIndex(Cursor, *FIndexDef);
}

// ---- Positions ------------------------------------------------------------------------

bool TORVBTreeRecordIndex::GetFirstPosition(int32_t SessionID, TORVKeyPath& Position) {
  Position.Clear();
  TORVBTreePageRef root = GetRoot(SessionID, 20121);
  return root->GetFirstPosition(SessionID, Position);
}

bool TORVBTreeRecordIndex::GetLastPosition(int32_t SessionID, TORVKeyPath& Position) {
  Position.Clear();
  TORVBTreePageRef root = GetRoot(SessionID, 20122);
  return root->GetLastPosition(SessionID, Position);
}

bool TORVBTreeRecordIndex::GetNextPosition(int32_t SessionID, TORVKeyPath& Position) {
  if (Position.Count <= 0 || !FPageTemplate) throw EORVException(20069, "Index error: invalid position");
  return BTreeNextPosition(*FPageTemplate, SessionID, Position, {20069, 20070});
}

bool TORVBTreeRecordIndex::GetPriorPosition(int32_t SessionID, TORVKeyPath& Position) {
  if (Position.Count <= 0 || !FPageTemplate) throw EORVException(20069, "Index error: invalid position");
  return BTreePriorPosition(*FPageTemplate, SessionID, Position, {20069, 20071});
}

bool TORVBTreeRecordIndex::GetPosition(int32_t SessionID, bool Restart, bool GoForward, TORVKeyPath& Position) {
  if (Restart) return GoForward ? GetFirstPosition(SessionID, Position) : GetLastPosition(SessionID, Position);
  return GoForward ? GetNextPosition(SessionID, Position) : GetPriorPosition(SessionID, Position);
}

void TORVBTreeRecordIndex::GetRecordID(int32_t SessionID, const TORVKeyPath& Position, TORVPageItemID& RecordID,
                                       TORVKeyCopy* Key, EntryBefore* Before) {
  if (Position.Count <= 0 || !FPageTemplate) throw EORVException(20068, "Index error: invalid position");
  TORVBTreePageRef leaf = GetIndexPage(SessionID, Position.Last().PageNo);
  const int32_t e = Position.Last().EntryNo;
  // A path taken before the tree changed may point past the page's entries.
  if (!leaf->GetIsLeaf() || e < 0 || e >= leaf->GetEntryCount())
    throw EORVException(20068, "Index error: invalid position");
  RecordID = TORVPageItemID::ReadFrom(leaf->GetPReference(e));
  const auto key_size = static_cast<size_t>(FKeyRef->FShortKeySize);
  if (Key) Key->Assign(leaf->GetPKey(e), key_size);
  if (!Before) return;
  const int32_t before = Before->Forward ? e - 1 : e + 1;
  Before->Found = before >= 0 && before < leaf->GetEntryCount();
  if (!Before->Found) return;
  Before->Reference = TORVPageItemID::ReadFrom(leaf->GetPReference(before));
  Before->Key.Assign(leaf->GetPKey(before), key_size);
}

bool TORVBTreeRecordIndex::GetIndexPosition(int32_t SessionID, const TORVPageItemID& RecordID, const void* RecordBuffer,
                                            TORVKeyPath* IndexPosition) {
  TORVBTreePageRef root = GetRoot(SessionID, 20124);
  if (!IndexPosition || !RecordBuffer) throw EORVException(20124, "Invalid page number");
  IndexPosition->Clear();
  KeyBuffer key(*FKeyRef, false);
  FKeyRef->MakeShortKeyFromRecordBuffer(RecordBuffer, key.get());
  const Reference ref(RecordID);
  return root->FindEntry(SessionID, key.get(), ref.bytes, *IndexPosition);
}

int32_t TORVBTreeRecordIndex::CompareRecordPositionsInIndex(const TORVKeyPath* RecordPosition1,
                                                            const TORVKeyPath* RecordPosition2) {
  if (!RecordPosition1) throw EORVException(10384, "Nil pointer occured");
  if (!RecordPosition2) throw EORVException(10385, "Nil pointer occured");
  return RecordPosition1->Compare(*RecordPosition2);
}

void TORVBTreeRecordIndex::GetRecordIDByIndexPosition(int32_t SessionID, const TORVKeyPath& IndexPos,
                                                      TORVPageItemID& RecordID, TORVKeyPathItem* Entry) {
  if (IndexPos.Count <= 0) throw EORVException(20068, "Index error: invalid position");
  TORVBTreePageRef page = GetRoot(SessionID, 20123);
  for (int32_t level = 0;; ++level) {
    const int32_t e = IndexPos.Item(level).EntryNo;
    if (e < 0 || e >= page->GetEntryCount()) throw EORVException(20068, "Index error: invalid position");
    const bool last = level == IndexPos.Count - 1;
    if (last != page->GetIsLeaf()) throw EORVException(20068, "Index error: invalid position");
    if (last) {
      RecordID = TORVPageItemID::ReadFrom(page->GetPReference(e));
      if (Entry) *Entry = {page->GetPageNo(), e, page->GetEntryCount()};
      return;
    }
    const auto child = static_cast<int32_t>(LoadLE32(page->GetPReference(e)));
    page = GetIndexPage(SessionID, child);
  }
}

// ---- Reading in index order -----------------------------------------------------------

void TORVBTreeRecordIndex::SetPastTheEnd(TORVNavigationInfo& NavigationInfo, bool Forward) {
  NavigationInfo.GetRecordResult = Forward ? grrEOF : grrBOF;
  NavigationInfo.FirstPosition = !Forward;
  NavigationInfo.LastPosition = Forward;
}

void TORVBTreeRecordIndex::SetNavigationResult(int32_t SessionID, TORVNavigationInfo& NavigationInfo,
                                               const TORVKeyPath& Path, TORVIndexPositionCache* IndexPositionCache,
                                               int32_t TableState) {
  NavigationInfo.GetRecordResult = grrOK;
  NavigationInfo.FirstPosition = false;
  NavigationInfo.LastPosition = false;
  const TORVGetRecordMode mode = NavigationInfo.GetRecordMode;
  const bool forward = mode != grmPrior;
  // The entry's record id and key, and the entry the walk came from when it lies on the same
  // leaf, in one visit of the leaf.
  TORVKeyCopy key;
  EntryBefore before;
  before.Forward = forward;
  GetRecordID(SessionID, Path, NavigationInfo.RecordID, &key, &before);
  NavigationInfo.GetRecordMode = grmCurrent;
  try {
    FIndexManager->GetTableData()->GetRecordBuffer(SessionID, NavigationInfo);
  } catch (...) {
    NavigationInfo.GetRecordMode = mode;
    throw;
  }
  NavigationInfo.GetRecordMode = mode;
  if (NavigationInfo.RecordBuffer)
    CheckWalkStep(SessionID, Path.Last(), forward, NavigationInfo, key.Data(), before.Found ? before.Key.Data() : nullptr,
                  before.Reference);
  if (IndexPositionCache) {
    IndexPositionCache->IndexID = FIndexDef->ObjectID;
    IndexPositionCache->TableState = TableState;
    IndexPositionCache->RecordID = NavigationInfo.RecordID;
    IndexPositionCache->Position->Assign(Path);
  }
}

void TORVBTreeRecordIndex::Damaged(const std::string& What) const {
  const auto* table = dynamic_cast<const TORVTableData*>(FIndexManager->GetTableData());
  RaiseTableDamaged(table ? table->FTableName : std::string(), What);
}

bool TORVBTreeRecordIndex::EntryHoldsRecordKey(int32_t SessionID, const TORVKeyPathItem& Entry,
                                               const TORVPageItemID& RecordID, const void* RecordBuffer) {
  const int32_t entry = Entry.EntryNo;
  {
    KeyBuffer key(*FKeyRef, false);
    FKeyRef->MakeShortKeyFromRecordBuffer(RecordBuffer, key.get());
    TORVBTreePageRef leaf = GetIndexPage(SessionID, Entry.PageNo);
    if (!leaf->GetIsLeaf() || entry < 0 || entry >= leaf->GetEntryCount()) return false;
    if (!(TORVPageItemID::ReadFrom(leaf->GetPReference(entry)) == RecordID)) return false;
    if (leaf->Controller().CompareKeys(false, SessionID, key.get(), static_cast<uint16_t>(entry)) == 0) return true;
  }
  // Keys that compare unequal but file the record at this very entry (a search for the record
  // under its own values ends here) are the same key.
  TORVKeyPath at;
  return GetIndexPosition(SessionID, RecordID, RecordBuffer, &at) && at.Count > 0 &&
         at.Last().PageNo == Entry.PageNo && at.Last().EntryNo == entry;
}

bool TORVBTreeRecordIndex::IsKeyOfRecord(const void* Key, const void* RecordBuffer) {
  // The same bytes are the same key; other bytes may still compare equal (letter case, what a
  // text leaves behind its end).
  if (FKeyRef->IsShortKeyOfRecordBuffer(Key, RecordBuffer)) return true;
  KeyBuffer record_key(*FKeyRef, false);
  FKeyRef->MakeShortKeyFromRecordBuffer(RecordBuffer, record_key.get());
  return FKeyRef->CompareShortKeys(record_key.get(), Key, false, 0, nullptr, nullptr) == 0;
}

bool TORVBTreeRecordIndex::InOrder(const void* KeyBefore, const TORVPageItemID& ReferenceBefore, const void* Key,
                                   const TORVPageItemID& Reference, bool Forward) {
  uint8_t before[TORVPageItemID::StoredSize], reference[TORVPageItemID::StoredSize];
  ReferenceBefore.WriteTo(before);
  Reference.WriteTo(reference);
  // A walk backward comes from the entry after this one.
  return Forward ? FKeyRef->EntriesInOrder(KeyBefore, before, Key, reference)
                 : FKeyRef->EntriesInOrder(Key, reference, KeyBefore, before);
}

bool TORVBTreeRecordIndex::EntryInOrder(int32_t SessionID, const TORVKeyPathItem& Entry, bool Forward) {
  const int32_t entry = Entry.EntryNo;
  TORVBTreePageRef leaf = GetIndexPage(SessionID, Entry.PageNo);
  const int32_t count = leaf->GetEntryCount();
  if (!leaf->GetIsLeaf() || entry < 0 || entry >= count) return false;
  // The entry the walk came from: beside this one, or at the near end of the neighbouring leaf.
  const TORVBTreePage* before = leaf.get();
  TORVBTreePageRef neighbour_page;
  int32_t before_entry = Forward ? entry - 1 : entry + 1;
  if (before_entry < 0 || before_entry >= count) {
    const int32_t neighbour = Forward ? leaf->GetLeftPageNo() : leaf->GetRightPageNo();
    if (neighbour == -1) return true;
    neighbour_page = GetIndexPage(SessionID, neighbour);
    before = neighbour_page.get();
    if (!before->GetIsLeaf()) return false;
    // An empty leaf (older trees may hold one) gives nothing to compare with.
    if (before->GetEntryCount() == 0) return true;
    before_entry = Forward ? before->GetEntryCount() - 1 : 0;
  }
  return InOrder(before->GetPKey(before_entry), TORVPageItemID::ReadFrom(before->GetPReference(before_entry)),
                 leaf->GetPKey(entry), TORVPageItemID::ReadFrom(leaf->GetPReference(entry)), Forward);
}

void TORVBTreeRecordIndex::CheckWalkStep(int32_t SessionID, const TORVKeyPathItem& Entry, bool Forward,
                                         const TORVNavigationInfo& NavigationInfo, const void* EntryKey,
                                         const void* KeyBefore, const TORVPageItemID& ReferenceBefore) {
  CheckRecordOfEntry(SessionID, Entry, EntryKey, NavigationInfo.RecordID,
                     NavigationInfo.GetRecordResult == grrOK ? NavigationInfo.RecordBuffer : nullptr);
  if (KeyBefore ? InOrder(KeyBefore, ReferenceBefore, EntryKey, NavigationInfo.RecordID, Forward)
                : EntryInOrder(SessionID, Entry, Forward))
    return;
  TORVPageManager* pages = FIndexManager->GetPageManager(*this);
  if (pages && !pages->ConfirmDamage([&] { return !EntryInOrder(SessionID, Entry, Forward); })) return;
  Damaged("the entries of index '" + FIndexDef->Name + "' are out of order");
}

void TORVBTreeRecordIndex::CheckRecordOfEntry(int32_t SessionID, const TORVKeyPathItem& Entry, const void* EntryKey,
                                              const TORVPageItemID& RecordID, const void* RecordBuffer) {
  // The key as read with the position first (no visit of the page), then the entry itself.
  if (RecordBuffer && ((EntryKey && IsKeyOfRecord(EntryKey, RecordBuffer)) ||
                       EntryHoldsRecordKey(SessionID, Entry, RecordID, RecordBuffer)))
    return;
  // Read again, the entry's reference as it stands now and its record: another process may
  // have committed between the two reads.
  IORVKeyTable* table = FIndexManager->GetTableData();
  bool readable = RecordBuffer != nullptr;
  const auto still_wrong = [&] {
    TORVPageItemID id;
    {
      TORVBTreePageRef leaf = GetIndexPage(SessionID, Entry.PageNo);
      const int32_t e = Entry.EntryNo;
      if (!leaf->GetIsLeaf() || e < 0 || e >= leaf->GetEntryCount()) return false;
      id = TORVPageItemID::ReadFrom(leaf->GetPReference(e));
    }
    const auto size = static_cast<size_t>(std::max(table ? table->GetMemoryRecordBufferSize() : 0, 1));
    std::vector<uint8_t> record(size);
    TORVNavigationInfo nav;
    nav.GetRecordMode = grmCurrent;
    nav.RecordID = id;
    nav.RecordBuffer = record.data();
    if (table) table->GetRecordBuffer(SessionID, nav);
    readable = nav.GetRecordResult == grrOK;
    return !readable || !EntryHoldsRecordKey(SessionID, Entry, id, record.data());
  };
  TORVPageManager* pages = FIndexManager->GetPageManager(*this);
  if (Entry.PageNo < 0 || (pages && !pages->ConfirmDamage(still_wrong))) return;
  const std::string entry = "an entry of index '" + FIndexDef->Name + "' leads to ";
  Damaged(entry + (readable ? "a record with other values" : "a record that cannot be read"));
}

void TORVBTreeRecordIndex::GetRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo,
                                           TORVIndexPositionCache* IndexPositionCache, int32_t TableState) {
  if (NavigationInfo.GetRecordMode == grmCurrent)
    throw EORVException(20053, "Invalid 'get record' mode for index: grmCurrent");
  GetRoot(SessionID, 20123);
  const bool forward = NavigationInfo.GetRecordMode == grmNext;
  TORVKeyPath path;
  bool found;
  if (NavigationInfo.FirstPosition) {
    found = GetFirstPosition(SessionID, path);
  } else if (NavigationInfo.LastPosition) {
    found = GetLastPosition(SessionID, path);
  } else {
    if (IndexPositionCache && IndexPositionCache->IndexID == FIndexDef->ObjectID &&
        IndexPositionCache->RecordID == NavigationInfo.RecordID && IndexPositionCache->TableState == TableState) {
      path.Assign(*IndexPositionCache->Position);
      found = path.Count > 0;
    } else {
      found = GetIndexPosition(SessionID, NavigationInfo.RecordID, NavigationInfo.RecordBuffer, &path);
    }
    if (found && !(forward ? GetNextPosition(SessionID, path) : GetPriorPosition(SessionID, path))) {
      SetPastTheEnd(NavigationInfo, forward);
      return;
    }
  }
  if (!found) {
    NavigationInfo.GetRecordResult = grrError;
    return;
  }
  SetNavigationResult(SessionID, NavigationInfo, path, IndexPositionCache, TableState);
}

void TORVBTreeRecordIndex::GetClosestRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo,
                                                  TORVIndexPositionCache* IndexPositionCache, int32_t TableState) {
  TORVBTreePageRef root = GetRoot(SessionID, 20293);
  if (!NavigationInfo.RecordBuffer) throw EORVException(20293, "Invalid page number");
  const bool forward = NavigationInfo.GetRecordMode == grmNext;
  TORVKeyPath path;
  bool found;
  {
    KeyBuffer key(*FKeyRef, false);
    FKeyRef->MakeShortKeyFromRecordBuffer(NavigationInfo.RecordBuffer, key.get());
    found = root->FindByCondition(SessionID, forward, key.get(), forward ? scGreater : scLower, path);
  }
  root.reset();
  if (!found) {
    SetPastTheEnd(NavigationInfo, forward);
    return;
  }
  SetNavigationResult(SessionID, NavigationInfo, path, IndexPositionCache, TableState);
}

// ---- Record numbers -------------------------------------------------------------------

int64_t TORVBTreeRecordIndex::GetRecNoByRecordID(int32_t SessionID, const TORVPageItemID& RecordID,
                                                 const void* RecordBuffer) {
  TORVKeyPath path;
  if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &path)) return -1;
  LinkGuard guard(20071);
  int64_t recno = path.Last().EntryNo + 1;
  int32_t page_no = path.Last().PageNo;
  guard.Visit(page_no);
  page_no = GetIndexPage(SessionID, page_no)->GetLeftPageNo();
  while (page_no != -1) {
    guard.Visit(page_no);
    TORVBTreePageRef page = GetIndexPage(SessionID, page_no);
    recno += page->GetEntryCount();
    page_no = page->GetLeftPageNo();
  }
  return recno;
}

TORVPageItemID TORVBTreeRecordIndex::GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo) {
  TORVKeyPath path;
  if (!GetFirstPosition(SessionID, path)) throw EORVException(20074, "Cannot retrieve record from empty index");
  // Record numbers start at 1; no entry stands for a smaller one.
  if (RecNo < 1) throw EORVException(20075, "Cannot set RecNo greater than RecordCount");
  LinkGuard guard(20070);
  int64_t running = 0;
  int32_t page_no = path.Last().PageNo;
  for (;;) {
    guard.Visit(page_no);
    TORVBTreePageRef page = GetIndexPage(SessionID, page_no);
    const int32_t count = page->GetEntryCount();
    if (running + count >= RecNo) {
      if (!page->GetIsLeaf()) throw EORVException(20070, "Index error: invalid page number");
      return TORVPageItemID::ReadFrom(page->GetPReference(static_cast<int32_t>(RecNo - running - 1)));
    }
    running += count;
    page_no = page->GetRightPageNo();
    if (page_no == -1) throw EORVException(20075, "Cannot set RecNo greater than RecordCount");
  }
}

// ---- DISTINCT -------------------------------------------------------------------------

void TORVBTreeRecordIndex::ApplyDistinctToRecordBitmap(int32_t SessionID, IORVIndexRecordBitmap* Bitmap,
                                                       int32_t DistinctFieldCount) {
  if (!Bitmap) throw EORVException(20076, "Pointer is nil");
  TORVKeyPath path;
  if (!GetFirstPosition(SessionID, path)) return;
  CompareScope scope(*FKeyRef);
  FKeyRef->FCompareFieldCount = ClampFieldCount(DistinctFieldCount);
  const auto key_size = static_cast<size_t>(FKeyRef->FShortKeySize);
  std::vector<uint8_t> kept_key(std::max<size_t>(key_size, 1)), key(kept_key.size());
  uint8_t kept_ref[TORVPageItemID::StoredSize], ref[TORVPageItemID::StoredSize];
  bool have = false;
  const int32_t id = FIndexDef->ObjectID;
  do {
    {
      TORVBTreePageRef leaf = GetIndexPage(SessionID, path.Last().PageNo);
      const int32_t e = path.Last().EntryNo;
      if (!leaf->GetIsLeaf() || e < 0 || e >= leaf->GetEntryCount())
        throw EORVException(20068, "Index error: invalid position");
      std::memcpy(key.data(), leaf->GetPKey(e), key_size);
      std::memcpy(ref, leaf->GetPReference(e), sizeof ref);
    }
    if (Bitmap->IsRecordVisible(id, path)) {
      if (have && FKeyRef->CompareShortKeys(kept_key.data(), key.data(), true, SessionID, kept_ref, ref) == 0) {
        Bitmap->HideRecord(id, path);
      } else {
        kept_key.swap(key);
        std::memcpy(kept_ref, ref, sizeof ref);
        have = true;
      }
    }
  } while (GetNextPosition(SessionID, path));
}

// ---- Ranged scans ---------------------------------------------------------------------

bool TORVBTreeRecordIndex::FindByConditionKey(int32_t SessionID, bool First, const TORVScanSearchCondition& Condition,
                                              int32_t CompareFieldCount, bool PartialCompare, TORVKeyPath& Position,
                                              int32_t CodeWithoutRoot) {
  TORVBTreePageRef root = GetRoot(SessionID, CodeWithoutRoot);
  if (!Condition.KeyRecordBuffer) throw EORVException(20077, "Pointer is nil");
  CompareScope scope(*FKeyRef);
  FKeyRef->FCompareFieldCount = ClampFieldCount(CompareFieldCount);
  KeyBuffer key(*FKeyRef, false);
  FKeyRef->MakeShortKeyFromRecordBuffer(Condition.KeyRecordBuffer, key.get());
  FKeyRef->SetPartialCompare(Condition.KeyRecordBuffer, PartialCompare);
  Position.Clear();
  return root->FindByCondition(SessionID, First, key.get(), Condition.Condition, Position);
}

bool TORVBTreeRecordIndex::GetCurrentPosition(int32_t SessionID, bool Restart, bool GoForward,
                                              const TORVScanSearchCondition* Start, const void* RecordBuffer,
                                              const TORVPageItemID& RecordID, TORVBTreeSearchInfo& Info) {
  TORVKeyPath& current = *Info.CurrentKeyPath;
  Info.StartPending = false;
  if (!Start) {
    if (Restart) return GoForward ? GetFirstPosition(SessionID, current) : GetLastPosition(SessionID, current);
    return GetIndexPosition(SessionID, RecordID, RecordBuffer, &current);
  }
  const bool found = FindByConditionKey(SessionID, GoForward, *Start, Start->KeyFieldCount, Start->PartialCompare,
                                        current, GoForward ? 20121 : 20122);
  if (!found || Restart) return found;
  TORVKeyPath record;
  if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &record)) return false;
  const int32_t c = record.Compare(current);
  if (GoForward ? c < 0 : c > 0) {
    // The caller's record lies before the range: the range's first record comes next. It
    // is returned as it is rather than reached by a step back and forth, which could not
    // step back from the first entry of the index.
    Info.StartPending = true;
  } else {
    current.Assign(record);
  }
  return true;
}

bool TORVBTreeRecordIndex::GetEndPosition(int32_t SessionID, bool GoForward, const TORVScanSearchCondition* Start,
                                          const TORVScanSearchCondition* End, TORVBTreeSearchInfo& Info) {
  if (!Start) return true;
  const TORVScanSearchCondition& bound = End ? *End : *Start;
  Info.EndKeyPath = std::make_unique<TORVKeyPath>();
  return FindByConditionKey(SessionID, !GoForward, bound, bound.KeyFieldCount, Start->PartialCompare, *Info.EndKeyPath,
                            GoForward ? 20122 : 20121);
}

bool TORVBTreeRecordIndex::FindRecord(int32_t SessionID, bool Restart, bool GoForward,
                                      const TORVScanSearchCondition* StartScanCondition,
                                      const TORVScanSearchCondition* EndScanCondition, const void* RecordBuffer,
                                      TORVPageItemID& RecordID, void* SearchInfo) {
  auto* info = static_cast<TORVBTreeSearchInfo*>(SearchInfo);
  if (!info) throw EORVException(20077, "Pointer is nil");
  if (Restart && info->IsFilled) throw EORVException(20078, "Index error: invalid params");
  bool found = true;
  if (Restart || !info->IsFilled)
    found = GetCurrentPosition(SessionID, Restart, GoForward, StartScanCondition, RecordBuffer, RecordID, *info);
  if (found && !info->IsFilled) {
    if (StartScanCondition && !EndScanCondition && (Restart || info->StartPending))
      info->EndPending = true;
    else
      found = GetEndPosition(SessionID, GoForward, StartScanCondition, EndScanCondition, *info);
  }
  if (!found) return false;
  TORVKeyPath& current = *info->CurrentKeyPath;
  if (!Restart && !info->StartPending) {
    if (info->EndPending) {
      info->EndPending = false;
      if (!GetEndPosition(SessionID, GoForward, StartScanCondition, EndScanCondition, *info)) return false;
    }
    if (!(GoForward ? GetNextPosition(SessionID, current) : GetPriorPosition(SessionID, current))) return false;
  }
  info->StartPending = false;
  if (info->EndKeyPath) {
    const int32_t c = CompareRecordPositionsInIndex(&current, info->EndKeyPath.get());
    if (GoForward ? c > 0 : c < 0) return false;
  }
  GetRecordID(SessionID, current, RecordID, &info->EntryKey);
  if (!info->IsFilled) {
    info->GoForward = GoForward;
    info->IsFilled = true;
  }
  return true;
}

int32_t TORVBTreeRecordIndex::CompareConditions(const TORVScanSearchCondition& Condition1,
                                                const TORVScanSearchCondition&) {
  switch (Condition1.Condition) {
    case scGreater:
    case scGreaterEqual: return -1;
    case scLower:
    case scLowerEqual: return 1;
    default: return 0;
  }
}

int64_t TORVBTreeRecordIndex::GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                                        const TORVScanSearchCondition& RangeCondition1,
                                                        const TORVScanSearchCondition& RangeCondition2) {
  GetRoot(SessionID, 20125);
  const bool first_is_start = CompareConditions(RangeCondition1, RangeCondition2) < 0;
  const TORVScanSearchCondition& start = first_is_start ? RangeCondition1 : RangeCondition2;
  const TORVScanSearchCondition& end = first_is_start ? RangeCondition2 : RangeCondition1;
  TORVKeyPath from, to;
  if (!FindByConditionKey(SessionID, true, start, start.KeyFieldCount, false, from, 20125)) return 0;
  if (!FindByConditionKey(SessionID, false, end, start.KeyFieldCount, false, to, 20125)) return 0;
  const double share = to.GetApproxRecNoInPercents() - from.GetApproxRecNoInPercents();
  const double estimate = std::nearbyint(share * static_cast<double>(TableRecordCount));
  if (!(estimate > 0)) return 0;
  if (estimate >= static_cast<double>(TableRecordCount)) return TableRecordCount;
  return static_cast<int64_t>(estimate);
}

int32_t TORVBTreeRecordIndex::CompareRecordBuffersByIndex(const void* Buffer1, const void* Buffer2,
                                                          int32_t IndexFieldCount) {
  if (!FKeyRef) throw EORVException(20123, "Invalid page number");
  CompareScope scope(*FKeyRef);
  FKeyRef->FCompareFieldCount = ClampFieldCount(IndexFieldCount);
  // Keys of a few columns are built on the stack: an ordering that compares a row with the
  // rows kept (TOP n over ORDER BY) calls this once per row read.
  const size_t size = static_cast<size_t>(std::max(FKeyRef->FFullKeySize, 1));
  alignas(16) uint8_t small[2][256];
  if (size <= sizeof small[0]) {
    std::memset(small[0], 0, size);
    std::memset(small[1], 0, size);
    FKeyRef->MakeFullKeyFromRecordBuffer(Buffer1, small[0]);
    FKeyRef->MakeFullKeyFromRecordBuffer(Buffer2, small[1]);
    return FKeyRef->CompareFullKeys(small[0], small[1]);
  }
  KeyBuffer key1(*FKeyRef, true), key2(*FKeyRef, true);
  FKeyRef->MakeFullKeyFromRecordBuffer(Buffer1, key1.get());
  FKeyRef->MakeFullKeyFromRecordBuffer(Buffer2, key2.get());
  return FKeyRef->CompareFullKeys(key1.get(), key2.get());
}

// ---- Keeping the index current ----------------------------------------------------------

TORVBTreePageRef TORVBTreeRecordIndex::LastLeaf(int32_t SessionID, TORVKeyPath& NodePath) {
  // The leaf and its path stay while no page of the store was given out or freed; the leaf's
  // own links are checked below at every use.
  const uint64_t generation = FIndexManager->GetPageManager(*this)->StructureGeneration();
  if (FLastLeaf.SessionID != SessionID || FLastLeaf.RootPageNo != FIndexDef->RootPageNo ||
      FLastLeaf.PagesGeneration != generation) {
    FLastLeaf = {};
    TORVKeyPath path;
    if (!GetRoot(SessionID, 20126)->GetLastPosition(SessionID, path) || path.Count <= 0) return nullptr;
    FLastLeaf.LeafPageNo = path.Last().PageNo;
    path.DeleteLastItem();
    FLastLeaf.NodePath.Assign(path);
    FLastLeaf.SessionID = SessionID;
    FLastLeaf.RootPageNo = FIndexDef->RootPageNo;
    FLastLeaf.PagesGeneration = generation;
  }
  TORVBTreePageRef leaf = GetIndexPage(SessionID, FLastLeaf.LeafPageNo);
  if (!leaf->GetIsLeaf() || leaf->GetRightPageNo() != -1 || leaf->GetEntryCount() == 0) {
    FLastLeaf = {};
    return nullptr;
  }
  NodePath.Assign(FLastLeaf.NodePath);
  return leaf;
}

bool TORVBTreeRecordIndex::SortsAfterLastEntry(int32_t SessionID, const void* Key) {
  TORVKeyPath path;
  TORVBTreePageRef leaf = LastLeaf(SessionID, path);
  if (!leaf) return false;
  const int32_t n = leaf->GetEntryCount();
  return FKeyRef->CompareShortKeys(Key, leaf->GetPKey(n - 1), true, SessionID, nullptr, leaf->GetPReference(n - 1)) > 0;
}

bool TORVBTreeRecordIndex::CanInsertRecord(int32_t SessionID, const void* RecordBuffer) {
  if (!FIndexDef || !FPageTemplate || FIndexDef->RootPageNo == -1)
    throw EORVException(20126, "Invalid page number");
  if (!FIndexDef->Primary && !FIndexDef->Unique) return true;
  KeyBuffer key(*FKeyRef, false);
  FKeyRef->MakeShortKeyFromRecordBuffer(RecordBuffer, key.get());
  if (SortsAfterLastEntry(SessionID, key.get())) return true;
  TORVKeyPath path;
  return !GetRoot(SessionID, 20126)->FindByCondition(SessionID, true, key.get(), scEqual, path);
}

bool TORVBTreeRecordIndex::CanUpdateRecord(int32_t SessionID, const void* OldRecordBuffer, const void* NewRecordBuffer) {
  if (CompareRecordBuffersByIndex(OldRecordBuffer, NewRecordBuffer, FKeyRef ? FKeyRef->GetPartCount() : 0) == 0)
    return true;
  return CanInsertRecord(SessionID, NewRecordBuffer);
}

void TORVBTreeRecordIndex::InsertRecord(IORVIndexCursor& Cursor) {
  FDeleteRunLeaf = -1;  // the tree changes outside a delete run
  const int32_t session = Cursor.GetSessionID();
  if (!FIndexDef || !FPageTemplate || FIndexDef->RootPageNo == -1) throw EORVException(20127, "Invalid page number");
  KeyBuffer key(*FKeyRef, false);
  FKeyRef->MakeShortKeyFromRecordBuffer(Cursor.GetCurrentRecordBuffer(), key.get());
  const Reference ref(Cursor.GetCurrentRecordID());
  TORVKeyPath path;
  // A key whose short form sorts after the last entry's goes to the end of the last leaf, where
  // a descent would take it: every separator on the way sorts before it as well.
  if (TORVBTreePageRef leaf = LastLeaf(session, path)) {
    const int32_t n = leaf->GetEntryCount();
    if (FKeyRef->CompareShortKeys(key.get(), leaf->GetPKey(n - 1), false, session, nullptr, nullptr) > 0) {
      leaf->FLeafController.AppendLeafEntry(session, key.get(), ref.bytes, path);
      return;
    }
  }
  path.Clear();
  GetRoot(session, 20127)->InsertLeafEntry(session, key.get(), ref.bytes, path);
}

bool TORVBTreeRecordIndex::DeleteFromRunLeaf(int32_t SessionID, int32_t PageNo, const void* Key,
                                             const void* Reference) {
  // The root is walked by the whole way anyway; a root leaf is not looked at twice.
  if (PageNo == FIndexDef->RootPageNo) return false;
  TORVBTreePageRef leaf = GetIndexPage(SessionID, PageNo);
  if (!leaf->GetIsLeaf()) return false;
  // (Key, Reference) names one entry of the tree: found on a leaf of the tree, it is that
  // entry. The leaf must not fall below the fill at which the whole walk would merge it
  // (TORVBTreePageController::CanUnderflow, one entry fewer).
  const int32_t fill = (leaf->GetEntryCount() - 1) * leaf->GetEntrySize();
  if (fill < (leaf->GetPageDataSize() - leaf->GetPagePrefixSize() - btree_header::Size) / 2) return false;
  int32_t entry = -1;
  if (!leaf->FLeafController.FindEntryOnPage(SessionID, Key, Reference, entry)) return false;
  leaf->FLeafController.DeleteEntry(entry);
  leaf->SetIsDirty(true);
  return true;
}

void TORVBTreeRecordIndex::DeleteRecord(IORVIndexCursor& Cursor) {
  const int32_t session = Cursor.GetSessionID();
  KeyBuffer key(*FKeyRef, false);
  FKeyRef->MakeShortKeyFromRecordBuffer(Cursor.GetCurrentRecordBuffer(), key.get());
  const Reference ref(Cursor.GetCurrentRecordID());
  const uint64_t run = Cursor.GetDeleteRun();
  // A run's deletes often meet the leaf of the one before: it is tried first, then the leaf
  // a search from the root finds; where the leaf would be merged, the whole walk deletes.
  if (run != 0 && run == FDeleteRun && FDeleteRunLeaf != -1 &&
      DeleteFromRunLeaf(session, FDeleteRunLeaf, key.get(), ref.bytes))
    return;
  FDeleteRun = run;
  FDeleteRunLeaf = -1;
  TORVBTreePageRef root = GetRoot(session, 20027);
  if (run != 0) {
    TORVKeyPath found;
    if (root->FindEntry(session, key.get(), ref.bytes, found) && found.Count > 0) {
      const int32_t leaf = found.Item(found.Count - 1).PageNo;
      if (DeleteFromRunLeaf(session, leaf, key.get(), ref.bytes)) {
        FDeleteRunLeaf = leaf;
        return;
      }
    }
  }
  TORVKeyPath path;
  if (!root->DeleteLeafEntry(session, key.get(), ref.bytes, path))
    throw EORVException(20027, "Index error: cannot delete entry. Entry not found");
}

void TORVBTreeRecordIndex::UpdateRecord(IORVIndexCursor& Cursor, bool BeforeNewRecordIsStored) {
  FDeleteRunLeaf = -1;  // the tree changes outside a delete run
  const int32_t session = Cursor.GetSessionID();
  TORVBTreePageRef root = GetRoot(session, 20127);
  const void* old_record = Cursor.GetEditRecordBuffer();
  const void* new_record = Cursor.GetCurrentRecordBuffer();
  if (CompareRecordBuffersByIndex(old_record, new_record, FKeyRef->GetPartCount()) == 0) return;
  KeyBuffer key(*FKeyRef, false);
  const Reference ref(Cursor.GetCurrentRecordID());
  TORVKeyPath path;
  if (BeforeNewRecordIsStored) {
    FKeyRef->MakeShortKeyFromRecordBuffer(old_record, key.get());
    if (!root->DeleteLeafEntry(session, key.get(), ref.bytes, path))
      throw EORVException(20250, "Index error: cannot delete entry. Entry not found");
  } else {
    FKeyRef->MakeShortKeyFromRecordBuffer(new_record, key.get());
    root->InsertLeafEntry(session, key.get(), ref.bytes, path);
  }
}

const TORVKeyPath& TORVBTreeRecordIndex::GetSearchInfoPosition(const void* SearchInfo) {
  if (!SearchInfo) throw EORVException(20077, "Pointer is nil");
  return *static_cast<const TORVBTreeSearchInfo*>(SearchInfo)->CurrentKeyPath;
}

int32_t TORVBTreeRecordIndex::GetIndexEntrySize() {
  if (!FKeyRef) throw EORVException(20123, "Invalid page number");
  return FKeyRef->FShortKeySize + FKeyRef->FReferenceSize;
}

int32_t TORVBTreeRecordIndex::GetMaxEntriesPerPage() {
  if (!FKeyRef || !FPageTemplate) throw EORVException(20123, "Invalid page number");
  return FPageTemplate->LPageManager->PageDataSize() / (FKeyRef->FShortKeySize + 4);
}

}  // namespace orv
