#include "dbengine/storage/orv_btree_record_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_values_out_of_calendar.h"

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
  ForgetLeadingEnds();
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
  // An index of the file is made of the records as stored, a temporary one of the records as
  // read (its entries are what a read of the table sees, in the order a query asked for).
  FHasStoredValueParts =
      !FIndexDef->Temporary && std::any_of(FKeyRef->Parts.begin(), FKeyRef->Parts.end(), [](const TORVKeyPart& Part) {
        return IsDateTimeFieldType(Part.DataType);
      });
  FKeyRef->FRecordsAsStored = !FIndexDef->Temporary;
  FLeadsWithStoredValues = FHasStoredValueParts && IsDateTimeFieldType(FKeyRef->Parts.front().DataType);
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
    FIndexManager->ForEachTableRecord(
        session, Cursor->GetTableName(),
        [&](IORVIndexCursor& c) {
          if (unique && !CanInsertRecord(session, c.GetCurrentRecordBuffer())) {
            if (FIndexDef->Primary)
              throw EORVException(30319, "Primary Key constraint '%s' violated. Duplicate found.", {FIndexDef->Name});
            throw EORVException(30320, "Constraint unique '%s' violated. Duplicate found.", {FIndexDef->Name});
          }
          InsertRecord(c);
        },
        !FIndexDef->Temporary);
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
  ForgetLeadingEnds();
  {
    TORVBTreePageRef root = GetRoot(SessionID, 20119);
    root->FreeAllPages(SessionID, false);
  }
  // The root page is gone: a later operation must not read it as this tree.
  FIndexDef->RootPageNo = -1;
}

void TORVBTreeRecordIndex::EmptyIndex(int32_t SessionID) {
  FDeleteRunLeaf = -1;
  ForgetLeadingEnds();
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

bool TORVBTreeRecordIndex::EntryOutOfCalendar(int32_t SessionID, const TORVKeyPath& Path) {
  if (Path.Count <= 0) return false;  // no entry
  const TORVKeyPart& part = FKeyRef->Parts.front();
  const TORVKeyPathItem& at = Path.Last();
  TORVBTreePageRef leaf = GetIndexPage(SessionID, at.PageNo);
  if (!leaf->GetIsLeaf() || at.EntryNo < 0 || at.EntryNo >= leaf->GetEntryCount()) return true;
  const uint8_t* p = leaf->GetPKey(at.EntryNo) + part.OffsetInShortKeyBuffer;
  if (p[0] == BTreeKeyIsNull) return false;
  // A value cut in the short key cannot be told (date and time values are kept whole).
  const int32_t whole = part.DataType == bftDateTime ? 8 : 4;
  return part.AddedSize != 0 || part.ShortSize - 1 < whole || IsStoredValueOutOfCalendar(part.DataType, p + 1);
}

const TORVBTreeRecordIndex::LeadingEnds& TORVBTreeRecordIndex::ReadLeadingEndsAnew(int32_t SessionID,
                                                                                 TORVPageManager* Pages) {
  TORVPageManager* const pages = Pages;
  const uint64_t generation = pages ? pages->ChangeGeneration() : 0;
  LeadingEnds ends;
  ends.SessionID = SessionID;
  ends.PagesGeneration = generation;
  ends.GreatestOut = ends.AnyOut = true;
  bool known = pages != nullptr;
  if (FIndexDef->RootPageNo == -1) {
    known = false;  // no tree to read yet: nothing is known of it
  } else {
    try {
      const TORVKeyPart& part = FKeyRef->Parts.front();
      TORVKeyPath path;
      // The greatest value at the far end from the NULL keys (an index of NULL keys alone has
      // none out of the calendar).
      if (!(part.Descending ? GetFirstPosition(SessionID, path) : GetLastPosition(SessionID, path))) path.Clear();
      ends.GreatestOut = EntryOutOfCalendar(SessionID, path);
      // A DATE or TIME out of the calendar lies at one end of the column's values, below or above
      // every day or time; a TIMESTAMP whose time is more than a day lies beside its day, which
      // no end tells.
      if (ends.GreatestOut || part.DataType == bftDateTime) {
        ends.AnyOut = true;
      } else {
        // The least value, beside the NULL keys: the first entry after them (the last before
        // them in a descending column), found by the leading part alone.
        TORVBTreePageRef root = GetRoot(SessionID, 20123);
        CompareScope scope(*FKeyRef);
        FKeyRef->FCompareFieldCount = 1;
        KeyBuffer null_key(*FKeyRef, false);
        static_cast<uint8_t*>(null_key.get())[part.OffsetInShortKeyBuffer] = BTreeKeyIsNull;
        path.Clear();
        if (!root->FindByCondition(SessionID, !part.Descending, null_key.get(), part.Descending ? scLower : scGreater,
                                   path))
          path.Clear();
        ends.AnyOut = EntryOutOfCalendar(SessionID, path);
      }
    } catch (const EORVException&) {
      // Told nothing: everything may be out of the calendar, and it is asked again next time.
      ends.GreatestOut = ends.AnyOut = true;
      known = false;
    }
  }
  ends.Known = known;
  FLeadingEnds = ends;
  return FLeadingEnds;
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
                                       TORVKeyCopy* Key) {
  if (Position.Count <= 0 || !FPageTemplate) throw EORVException(20068, "Index error: invalid position");
  TORVBTreePageRef leaf = GetIndexPage(SessionID, Position.Last().PageNo);
  const int32_t e = Position.Last().EntryNo;
  // A path taken before the tree changed may point past the page's entries.
  if (!leaf->GetIsLeaf() || e < 0 || e >= leaf->GetEntryCount())
    throw EORVException(20068, "Index error: invalid position");
  RecordID = TORVPageItemID::ReadFrom(leaf->GetPReference(e));
  if (Key) Key->Assign(leaf->GetPKey(e), static_cast<size_t>(FKeyRef->FShortKeySize));
}

bool TORVBTreeRecordIndex::GetIndexPosition(int32_t SessionID, const TORVPageItemID& RecordID, const void* RecordBuffer,
                                            TORVKeyPath* IndexPosition) {
  TORVBTreePageRef root = GetRoot(SessionID, 20124);
  if (!IndexPosition || !RecordBuffer) throw EORVException(20124, "Invalid page number");
  IndexPosition->Clear();
  KeyBuffer key(*FKeyRef, false);
  FKeyRef->MakeShortKeyFromRecordBuffer(RecordBuffer, key.get());
  const Reference ref(RecordID);
  if (root->FindEntry(SessionID, key.get(), ref.bytes, *IndexPosition)) return true;
  // The entry was made of the record as stored, which the read may have set NULL in part.
  std::vector<uint8_t> stored;
  const void* record = RecordForKey(SessionID, RecordID, RecordBuffer, stored);
  if (record == RecordBuffer) return false;
  IndexPosition->Clear();
  FKeyRef->MakeShortKeyFromRecordBuffer(record, key.get());
  return root->FindEntry(SessionID, key.get(), ref.bytes, *IndexPosition);
}

int32_t TORVBTreeRecordIndex::CompareRecordPositionsInIndex(const TORVKeyPath* RecordPosition1,
                                                            const TORVKeyPath* RecordPosition2) {
  if (!RecordPosition1) throw EORVException(10384, "Nil pointer occured");
  if (!RecordPosition2) throw EORVException(10385, "Nil pointer occured");
  return RecordPosition1->Compare(*RecordPosition2);
}

void TORVBTreeRecordIndex::GetRecordIDByIndexPosition(int32_t SessionID, const TORVKeyPath& IndexPos,
                                                      TORVPageItemID& RecordID, TORVKeyPathItem* Entry,
                                                      TORVKeyPath* Path) {
  if (IndexPos.Count <= 0) throw EORVException(20068, "Index error: invalid position");
  if (Path) Path->Clear();
  TORVBTreePageRef page = GetRoot(SessionID, 20123);
  for (int32_t level = 0;; ++level) {
    const int32_t e = IndexPos.Item(level).EntryNo;
    if (e < 0 || e >= page->GetEntryCount()) throw EORVException(20068, "Index error: invalid position");
    const bool last = level == IndexPos.Count - 1;
    if (last != page->GetIsLeaf()) throw EORVException(20068, "Index error: invalid position");
    if (Path) Path->AddItem(page->GetPageNo(), e, page->GetEntryCount());
    if (last) {
      RecordID = TORVPageItemID::ReadFrom(page->GetPReference(e));
      if (Entry) *Entry = {page->GetPageNo(), e, page->GetEntryCount()};
      return;
    }
    const auto child = static_cast<int32_t>(LoadLE32(page->GetPReference(e)));
    page = GetIndexPage(SessionID, child);
  }
}

bool TORVBTreeRecordIndex::PositionHoldsRecord(int32_t SessionID, const TORVKeyPath& Position,
                                               const TORVPageItemID& RecordID) {
  TORVPageItemID id;
  return Position.Count > 0 && EntryReference(SessionID, Position.Last(), id) && id == RecordID;
}

void TORVBTreeRecordIndex::ContinueSearchFrom(void* SearchInfo, const TORVKeyPath& Position) {
  if (!SearchInfo) throw EORVException(20077, "Pointer is nil");
  auto& from = static_cast<TORVBTreeSearchInfo*>(SearchInfo)->ContinueFrom;
  from = std::make_unique<TORVKeyPath>();
  from->Assign(Position);
}

// ---- Reading in index order -----------------------------------------------------------

void TORVBTreeRecordIndex::SetPastTheEnd(TORVNavigationInfo& NavigationInfo, bool Forward) {
  NavigationInfo.GetRecordResult = Forward ? grrEOF : grrBOF;
  NavigationInfo.FirstPosition = !Forward;
  NavigationInfo.LastPosition = Forward;
}

void TORVBTreeRecordIndex::SetNavigationResult(int32_t SessionID, TORVNavigationInfo& NavigationInfo,
                                               const TORVKeyPath& Path, TORVIndexPositionCache* IndexPositionCache,
                                               int32_t TableState, bool Step) {
  const TORVGetRecordMode mode = NavigationInfo.GetRecordMode;
  const bool forward = mode != grmPrior;
  void* const buffer = NavigationInfo.RecordBuffer;
  Step = Step && buffer;
  // The record the read steps from is still in the buffer: its place is taken before the record
  // reached is read over it.
  const TORVPageItemID from = NavigationInfo.RecordID;
  const bool cuts = FKeyRef->CutsValues();
  KeyBuffer from_short(*FKeyRef, false), from_full(*FKeyRef, true);
  if (Step) {
    // Where the record stepped from had a part of the key set NULL by its read, its place is that
    // of the record as stored, where its entry stands: as read, NULL would stand before the
    // entry reached wherever the index keeps the two. The position cache tells of the record
    // it read last; of another, the record's NULL parts with the bytes of such a value are
    // read again as stored (RecordForKey).
    const bool read_as_stored = !FHasStoredValueParts ||
                                (IndexPositionCache && IndexPositionCache->IndexID == FIndexDef->ObjectID &&
                                 IndexPositionCache->RecordID == from && IndexPositionCache->TableState == TableState &&
                                 !IndexPositionCache->RecordSetNull);
    std::vector<uint8_t> stored;
    const void* from_record = read_as_stored ? buffer : RecordForKey(SessionID, from, buffer, stored);
    FKeyRef->MakeShortKeyFromRecordBuffer(from_record, from_short.get());
    if (cuts) FKeyRef->MakeFullKeyFromRecordBuffer(from_record, from_full.get());
  }
  NavigationInfo.GetRecordResult = grrOK;
  NavigationInfo.FirstPosition = false;
  NavigationInfo.LastPosition = false;
  // The entry's record id and key in one visit of the leaf.
  TORVKeyCopy key;
  GetRecordID(SessionID, Path, NavigationInfo.RecordID, &key);
  // The order of the two records as far as the entry's key tells it (the key is the record's,
  // which CheckRecordOfEntry sees to below).
  bool full_keys = false;
  int32_t order = Step ? FKeyRef->CompareShortKeysUpToCut(from_short.get(), key.Data(), full_keys) : 0;
  NavigationInfo.GetRecordMode = grmCurrent;
  try {
    FIndexManager->GetTableData()->GetRecordBuffer(SessionID, NavigationInfo);
  } catch (...) {
    NavigationInfo.GetRecordMode = mode;
    throw;
  }
  NavigationInfo.GetRecordMode = mode;
  if (buffer) {
    const bool read = NavigationInfo.GetRecordResult == grrOK;
    CheckRecordOfEntry(SessionID, Path.Last(), key.Data(), NavigationInfo.RecordID, read ? buffer : nullptr,
                       NavigationInfo.SetNullOutOfCalendar);
    if (Step && read) {
      if (full_keys) {
        KeyBuffer to_full(*FKeyRef, true);
        FKeyRef->MakeFullKeyFromRecordBuffer(buffer, to_full.get());
        order = FKeyRef->CompareFullKeys(from_full.get(), to_full.get());
      }
      if (order == 0) order = CompareIDs(from, NavigationInfo.RecordID);
      if ((forward ? order >= 0 : order <= 0) && !StepInOrderAsStored(SessionID, from, NavigationInfo.RecordID, forward))
        StepOutOfOrder(SessionID, from_short.get(), cuts ? from_full.get() : nullptr, from, forward, Path.Last(),
                       NavigationInfo.RecordID);
    }
  }
  if (IndexPositionCache) {
    IndexPositionCache->IndexID = FIndexDef->ObjectID;
    IndexPositionCache->TableState = TableState;
    IndexPositionCache->RecordID = NavigationInfo.RecordID;
    IndexPositionCache->RecordSetNull = NavigationInfo.SetNullOutOfCalendar;
    IndexPositionCache->Position->Assign(Path);
  }
}

void TORVBTreeRecordIndex::Damaged(const std::string& What) const {
  const auto* table = dynamic_cast<const TORVTableData*>(FIndexManager->GetTableData());
  RaiseTableDamaged(table ? table->FTableName : std::string(), What);
}

bool TORVBTreeRecordIndex::EntryReference(int32_t SessionID, const TORVKeyPathItem& Entry, TORVPageItemID& RecordID) {
  if (Entry.PageNo < 0) return false;
  TORVBTreePageRef leaf = GetIndexPage(SessionID, Entry.PageNo);
  const int32_t e = Entry.EntryNo;
  if (!leaf->GetIsLeaf() || e < 0 || e >= leaf->GetEntryCount()) return false;
  RecordID = TORVPageItemID::ReadFrom(leaf->GetPReference(e));
  return true;
}

bool TORVBTreeRecordIndex::ReadStoredRecord(int32_t SessionID, const TORVPageItemID& RecordID,
                                            std::vector<uint8_t>& Record) {
  IORVKeyTable* table = FIndexManager->GetTableData();
  if (!table) return false;
  Record.assign(static_cast<size_t>(std::max(table->GetMemoryRecordBufferSize(), 1)), 0);
  TORVNavigationInfo nav;
  nav.GetRecordMode = grmCurrent;
  nav.RecordID = RecordID;
  nav.RecordBuffer = Record.data();
  nav.AsStored = !FIndexDef || !FIndexDef->Temporary;
  table->GetRecordBuffer(SessionID, nav);
  return nav.GetRecordResult == grrOK;
}

const void* TORVBTreeRecordIndex::StoredRecordForKey(int32_t SessionID, const TORVPageItemID& RecordID,
                                                     const void* RecordBuffer, std::vector<uint8_t>& Stored) {
  // A value a read set NULL keeps its bytes, which are out of the calendar; a NULL of the record
  // whose bytes are a date or time is NULL as stored.
  const auto* record = static_cast<const uint8_t*>(RecordBuffer);
  const auto hidden = [&](const TORVKeyPart& Part, const uint8_t* Record) {
    return CheckNullFlag(Part.FieldNo, Record) &&
           IsStoredValueOutOfCalendar(Part.DataType, Record + Part.OffsetInRecordBuffer);
  };
  const std::vector<TORVKeyPart>& parts = FKeyRef->Parts;
  if (std::none_of(parts.begin(), parts.end(),
                   [&](const TORVKeyPart& Part) { return IsDateTimeFieldType(Part.DataType) && hidden(Part, record); }))
    return RecordBuffer;
  IORVKeyTable* table = FIndexManager->GetTableData();
  std::vector<uint8_t> as_stored;
  try {
    if (!table || !table->ReadsHideValuesOutOfCalendar() || !ReadStoredRecord(SessionID, RecordID, as_stored))
      return RecordBuffer;
  } catch (const EORVException&) {
    return RecordBuffer;  // what the caller finds of the record as read is its to report
  }
  // Only the parts the read set NULL are taken from the stored record: the rest of the key is
  // the caller's record as it holds it.
  Stored.assign(record, record + as_stored.size());
  for (const TORVKeyPart& part : parts) {
    if (!IsDateTimeFieldType(part.DataType) || !hidden(part, record) || CheckNullFlag(part.FieldNo, as_stored.data()) ||
        !IsStoredValueOutOfCalendar(part.DataType, as_stored.data() + part.OffsetInRecordBuffer))
      continue;
    SetNullFlag(false, part.FieldNo, Stored.data());
    std::memcpy(Stored.data() + part.OffsetInRecordBuffer, as_stored.data() + part.OffsetInRecordBuffer,
                static_cast<size_t>(part.FullSize - 1));
  }
  return Stored.data();
}

void TORVBTreeRecordIndex::GetStoredRecordPlace(int32_t SessionID, const void* RecordBuffer,
                                                const TORVPageItemID& RecordID, TORVIndexRecordPlace& Place) {
  std::vector<uint8_t> stored;
  GetRecordPlace(RecordForKey(SessionID, RecordID, RecordBuffer, stored), RecordID, Place);
}

bool TORVBTreeRecordIndex::StepInOrderAsStored(int32_t SessionID, const TORVPageItemID& FromID,
                                               const TORVPageItemID& ToID, bool Forward) {
  if (!FHasStoredValueParts) return false;
  IORVKeyTable* table = FIndexManager->GetTableData();
  std::vector<uint8_t> from, to;
  try {
    if (!table || !table->ReadsHideValuesOutOfCalendar() || !ReadStoredRecord(SessionID, FromID, from) ||
        !ReadStoredRecord(SessionID, ToID, to))
      return false;
  } catch (const EORVException&) {
    return false;  // the step is judged as read
  }
  TORVIndexRecordPlace a, b;
  GetRecordPlace(from.data(), FromID, a);
  GetRecordPlace(to.data(), ToID, b);
  const int32_t c = ComparePlaces(a.ShortKey.Data(), a.FullKey.Size() ? a.FullKey.Data() : nullptr, FromID,
                                  b.ShortKey.Data(), b.FullKey.Size() ? b.FullKey.Data() : nullptr, ToID);
  return Forward ? c < 0 : c > 0;
}

bool TORVBTreeRecordIndex::FindOwnEntry(int32_t SessionID, const TORVPageItemID& RecordID, const void* RecordBuffer,
                                        TORVKeyPathItem& At) {
  TORVKeyPath path;
  if (!GetIndexPosition(SessionID, RecordID, RecordBuffer, &path) || path.Count <= 0) return false;
  At = path.Last();
  return true;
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
    if (SameKeys(key.get(), leaf->GetPKey(entry))) return true;
  }
  // Keys that compare unequal but file the record at this very entry (a search for the record
  // under its own values ends here) are the same key.
  TORVKeyPathItem at;
  return FindOwnEntry(SessionID, RecordID, RecordBuffer, at) && at.PageNo == Entry.PageNo && at.EntryNo == entry;
}

bool TORVBTreeRecordIndex::IsKeyOfRecord(const void* Key, const void* RecordBuffer) {
  // The same bytes are the same key; other bytes may still compare equal (letter case, what a
  // text leaves behind its end).
  if (FKeyRef->IsShortKeyOfRecordBuffer(Key, RecordBuffer)) return true;
  KeyBuffer record_key(*FKeyRef, false);
  FKeyRef->MakeShortKeyFromRecordBuffer(RecordBuffer, record_key.get());
  return SameKeys(record_key.get(), Key);
}

bool TORVBTreeRecordIndex::SameKeys(const void* Key1, const void* Key2) {
  // Every part, the ones after a cut text included: the kept characters of a cut text are all
  // either key tells of it.
  return FKeyRef->CompareShortKeys(Key1, Key2, true, 0, nullptr, nullptr) == 0;
}

int32_t TORVBTreeRecordIndex::CompareIDs(const TORVPageItemID& RecordID1, const TORVPageItemID& RecordID2) {
  uint8_t id1[TORVPageItemID::StoredSize], id2[TORVPageItemID::StoredSize];
  RecordID1.WriteTo(id1);
  RecordID2.WriteTo(id2);
  return TORVBTreeKeyRef::CompareReferences(id1, id2, TORVPageItemID::StoredSize);
}

int32_t TORVBTreeRecordIndex::ComparePlaces(const void* Short1, const void* Full1, const TORVPageItemID& RecordID1,
                                            const void* Short2, const void* Full2, const TORVPageItemID& RecordID2) {
  bool full_keys = false;
  int32_t c = FKeyRef->CompareShortKeysUpToCut(Short1, Short2, full_keys);
  if (full_keys && Full1 && Full2) c = FKeyRef->CompareFullKeys(Full1, Full2);
  return c != 0 ? c : CompareIDs(RecordID1, RecordID2);
}

void TORVBTreeRecordIndex::GetRecordPlace(const void* RecordBuffer, const TORVPageItemID& RecordID,
                                          TORVIndexRecordPlace& Place) {
  KeyBuffer key(*FKeyRef, false);
  FKeyRef->MakeShortKeyFromRecordBuffer(RecordBuffer, key.get());
  Place.ShortKey.Assign(key.get(), static_cast<size_t>(FKeyRef->FShortKeySize));
  if (FKeyRef->CutsValues()) {
    KeyBuffer full(*FKeyRef, true);
    FKeyRef->MakeFullKeyFromRecordBuffer(RecordBuffer, full.get());
    Place.FullKey.Assign(full.get(), static_cast<size_t>(FKeyRef->FFullKeySize));
  } else {
    Place.FullKey.Assign(nullptr, 0);
  }
  Place.RecordID = RecordID;
  Place.Valid = true;
}

int32_t TORVBTreeRecordIndex::CompareRecordsInIndexOrder(int32_t SessionID, const void* Buffer1,
                                                         const TORVPageItemID& RecordID1, const void* Buffer2,
                                                         const TORVPageItemID& RecordID2) {
  // As the entries were made: of the records as stored.
  std::vector<uint8_t> stored1, stored2;
  TORVIndexRecordPlace first, second;
  GetRecordPlace(RecordForKey(SessionID, RecordID1, Buffer1, stored1), RecordID1, first);
  GetRecordPlace(RecordForKey(SessionID, RecordID2, Buffer2, stored2), RecordID2, second);
  return ComparePlaces(first.ShortKey.Data(), first.FullKey.Data(), RecordID1, second.ShortKey.Data(),
                       second.FullKey.Data(), RecordID2);
}

void TORVBTreeRecordIndex::CheckStepOrder(int32_t SessionID, const TORVIndexRecordPlace& From, bool Forward,
                                          const TORVKeyPathItem& Entry, const TORVPageItemID& RecordID,
                                          const void* RecordBuffer) {
  if (!From.Valid || !RecordBuffer) return;
  const bool cuts = FKeyRef->CutsValues();
  KeyBuffer to_short(*FKeyRef, false), to_full(*FKeyRef, true);
  FKeyRef->MakeShortKeyFromRecordBuffer(RecordBuffer, to_short.get());
  if (cuts) FKeyRef->MakeFullKeyFromRecordBuffer(RecordBuffer, to_full.get());
  const void* from_full = cuts ? From.FullKey.Data() : nullptr;
  const int32_t c = ComparePlaces(From.ShortKey.Data(), from_full, From.RecordID, to_short.get(),
                                  cuts ? to_full.get() : nullptr, RecordID);
  if (Forward ? c < 0 : c > 0) return;
  if (StepInOrderAsStored(SessionID, From.RecordID, RecordID, Forward)) return;
  StepOutOfOrder(SessionID, From.ShortKey.Data(), from_full, From.RecordID, Forward, Entry, RecordID);
}

void TORVBTreeRecordIndex::StepOutOfOrder(int32_t SessionID, const void* FromShort, const void* FromFull,
                                          const TORVPageItemID& FromID, bool Forward, const TORVKeyPathItem& Entry,
                                          const TORVPageItemID& RecordID) {
  // Read again: the entry's reference as it stands now and its record, against the record the
  // step came from as it was read.
  const auto still_wrong = [&] {
    TORVPageItemID id;
    std::vector<uint8_t> record;
    if (!EntryReference(SessionID, Entry, id) || !(id == RecordID) || !ReadStoredRecord(SessionID, id, record))
      return false;
    KeyBuffer to_short(*FKeyRef, false), to_full(*FKeyRef, true);
    FKeyRef->MakeShortKeyFromRecordBuffer(record.data(), to_short.get());
    FKeyRef->MakeFullKeyFromRecordBuffer(record.data(), to_full.get());
    const int32_t c = ComparePlaces(FromShort, FromFull, FromID, to_short.get(), to_full.get(), id);
    return Forward ? c >= 0 : c <= 0;
  };
  TORVPageManager* pages = FIndexManager->GetPageManager(*this);
  if (pages && !pages->ConfirmDamage(still_wrong)) return;
  Damaged("the entries of index '" + FIndexDef->Name + "' are out of order");
}

bool TORVBTreeRecordIndex::EntryOutOfOrder(int32_t SessionID, const TORVKeyPathItem& Entry, const void* Record,
                                           bool& Repeated) {
  Repeated = false;
  // The entry and the entries beside it, on its leaf or at the near end of the neighbouring one.
  struct Beside {
    bool Found = false;
    TORVKeyCopy Key;
    TORVPageItemID Reference;
    const void* Record = nullptr;  // as read by the caller
  } before, entry, after;
  const auto take = [&](const TORVBTreePage& page, int32_t e, Beside& into) {
    into.Found = true;
    into.Key.Assign(page.GetPKey(e), static_cast<size_t>(FKeyRef->FShortKeySize));
    into.Reference = TORVPageItemID::ReadFrom(page.GetPReference(e));
  };
  const auto take_neighbour = [&](int32_t PageNo, bool Last, Beside& into) {
    if (PageNo == -1) return;
    TORVBTreePageRef page = GetIndexPage(SessionID, PageNo);
    // An empty leaf (older trees may hold one) gives nothing to compare with.
    if (page->GetIsLeaf() && page->GetEntryCount() > 0) take(*page, Last ? page->GetEntryCount() - 1 : 0, into);
  };
  int32_t left = -1, right = -1;
  {
    TORVBTreePageRef leaf = GetIndexPage(SessionID, Entry.PageNo);
    const int32_t e = Entry.EntryNo, count = leaf->GetEntryCount();
    if (!leaf->GetIsLeaf() || e < 0 || e >= count) return false;
    take(*leaf, e, entry);
    if (e > 0)
      take(*leaf, e - 1, before);
    else
      left = leaf->GetLeftPageNo();
    if (e + 1 < count)
      take(*leaf, e + 1, after);
    else
      right = leaf->GetRightPageNo();
  }
  take_neighbour(left, true, before);
  take_neighbour(right, false, after);
  entry.Record = Record;
  // The whole values of an entry's record (one that cannot be read stands nowhere).
  const auto full_key = [&](const Beside& b, void* Key) {
    std::vector<uint8_t> record;
    if (!b.Record && !ReadStoredRecord(SessionID, b.Reference, record)) return false;
    FKeyRef->MakeFullKeyFromRecordBuffer(b.Record ? b.Record : record.data(), Key);
    return true;
  };
  // Two neighbouring entries in the tree's order: their keys; where kept texts tie, the whole
  // values of their records; then their references.
  const auto in_order = [&](const Beside& a, const Beside& b) {
    if (a.Reference == b.Reference) Repeated = true;
    bool full_keys = false;
    int32_t c = FKeyRef->CompareShortKeysUpToCut(a.Key.Data(), b.Key.Data(), full_keys);
    if (full_keys) {
      KeyBuffer full_a(*FKeyRef, true), full_b(*FKeyRef, true);
      if (!full_key(a, full_a.get()) || !full_key(b, full_b.get())) return false;
      c = FKeyRef->CompareFullKeys(full_a.get(), full_b.get());
    }
    return (c != 0 ? c : CompareIDs(a.Reference, b.Reference)) < 0;
  };
  const bool out_before = before.Found && !in_order(before, entry);
  const bool out_after = after.Found && !in_order(entry, after);
  return out_before || out_after;
}

void TORVBTreeRecordIndex::CheckEntryStandsInOrder(int32_t SessionID, const TORVKeyPathItem& Entry,
                                                   const void* RecordBuffer) {
  // A record that could not be read is CheckRecordOfEntry's to report.
  if (!RecordBuffer || Entry.PageNo < 0) return;
  bool repeated = false;
  if (!EntryOutOfOrder(SessionID, Entry, RecordBuffer, repeated)) return;
  // Read again, the entries as they stand now and their records.
  const auto still_wrong = [&] { return EntryOutOfOrder(SessionID, Entry, nullptr, repeated); };
  TORVPageManager* pages = FIndexManager->GetPageManager(*this);
  if (pages && !pages->ConfirmDamage(still_wrong)) return;
  Damaged(repeated ? "two entries of index '" + FIndexDef->Name + "' lead to one record"
                   : "the entries of index '" + FIndexDef->Name + "' are out of order");
}

void TORVBTreeRecordIndex::CheckRecordOfEntry(int32_t SessionID, const TORVKeyPathItem& Entry, const void* EntryKey,
                                              const TORVPageItemID& RecordID, const void* RecordBuffer,
                                              bool ReadSetNull) {
  // The entry was made of the record as stored. Where the read set NULL a value out of the
  // calendar, the key holds that part as stored (read again): a NULL key there is not the
  // record's, though the record reads NULL (a record whose null flag was lost files its NULL
  // under a key its value as stored is not).
  std::vector<uint8_t> stored;
  const void* keyed = ReadSetNull ? RecordForKey(SessionID, RecordID, RecordBuffer, stored) : RecordBuffer;
  // The key as read with the position first (no visit of the page), then the entry itself.
  if (keyed && ((EntryKey && IsKeyOfRecord(EntryKey, keyed)) || EntryHoldsRecordKey(SessionID, Entry, RecordID, keyed)))
    return;
  // Read again, the entry's reference as it stands now and its record: another process may
  // have committed between the two reads.
  bool readable = RecordBuffer != nullptr;
  const auto still_wrong = [&] {
    TORVPageItemID id;
    if (!EntryReference(SessionID, Entry, id)) return false;
    std::vector<uint8_t> record;
    readable = ReadStoredRecord(SessionID, id, record);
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
  SetNavigationResult(SessionID, NavigationInfo, path, IndexPositionCache, TableState,
                      !NavigationInfo.FirstPosition && !NavigationInfo.LastPosition);
}

void TORVBTreeRecordIndex::GetClosestRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo,
                                                  TORVIndexPositionCache* IndexPositionCache, int32_t TableState) {
  if (!NavigationInfo.RecordBuffer) throw EORVException(20293, "Invalid page number");
  const bool forward = NavigationInfo.GetRecordMode == grmNext;
  TORVKeyPath path;
  if (!FindEntryBesidePlace(SessionID, NavigationInfo.RecordBuffer, NavigationInfo.RecordID, forward, path)) {
    SetPastTheEnd(NavigationInfo, forward);
    return;
  }
  // The record the navigation info names is gone; its values, still in the buffer, are where the
  // read steps from.
  SetNavigationResult(SessionID, NavigationInfo, path, IndexPositionCache, TableState, true);
}

bool TORVBTreeRecordIndex::FindEntryBesidePlace(int32_t SessionID, const void* RecordBuffer,
                                                const TORVPageItemID& RecordID, bool After, TORVKeyPath& Position) {
  TORVBTreePageRef root = GetRoot(SessionID, 20293);
  if (!RecordBuffer) throw EORVException(20293, "Invalid page number");
  KeyBuffer key(*FKeyRef, false), full(*FKeyRef, true);
  FKeyRef->MakeShortKeyFromRecordBuffer(RecordBuffer, key.get());
  const bool cuts = FKeyRef->CutsValues();
  if (cuts) FKeyRef->MakeFullKeyFromRecordBuffer(RecordBuffer, full.get());
  Position.Clear();
  // The first entry of the key or after it (the last of the key or before it), then past the
  // entries of an equal key on the wrong side of the place: those stand in the order of their
  // records (of their whole values first where the key cuts them), and a step from the place
  // meets each of them.
  bool found = root->FindByCondition(SessionID, After, key.get(), After ? scGreaterEqual : scLowerEqual, Position);
  root.reset();
  const auto beyond = [&] {
    TORVPageItemID id;
    TORVKeyCopy entry_key;
    GetRecordID(SessionID, Position, id, &entry_key);
    bool full_keys = false;
    int32_t order = FKeyRef->CompareShortKeysUpToCut(key.get(), entry_key.Data(), full_keys);
    if (order == 0 && full_keys && cuts) {
      std::vector<uint8_t> record;
      if (ReadStoredRecord(SessionID, id, record)) {
        KeyBuffer to_full(*FKeyRef, true);
        FKeyRef->MakeFullKeyFromRecordBuffer(record.data(), to_full.get());
        order = FKeyRef->CompareFullKeys(full.get(), to_full.get());
      }
    }
    if (order == 0) order = CompareIDs(RecordID, id);
    return After ? order < 0 : order > 0;
  };
  while (found && !beyond())
    found = After ? GetNextPosition(SessionID, Position) : GetPriorPosition(SessionID, Position);
  return found;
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

TORVPageItemID TORVBTreeRecordIndex::GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo, TORVKeyPathItem* Entry) {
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
      const auto entry = static_cast<int32_t>(RecNo - running - 1);
      if (Entry) *Entry = {page_no, entry, count};
      return TORVPageItemID::ReadFrom(page->GetPReference(entry));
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

bool TORVBTreeRecordIndex::GetContinuePosition(int32_t SessionID, const TORVPageItemID& RecordID,
                                               const void* RecordBuffer, const TORVBTreeSearchInfo& Info,
                                               TORVKeyPath& Position) {
  if (Info.ContinueFrom && PositionHoldsRecord(SessionID, *Info.ContinueFrom, RecordID)) {
    Position.Assign(*Info.ContinueFrom);
    return true;
  }
  return GetIndexPosition(SessionID, RecordID, RecordBuffer, &Position);
}

bool TORVBTreeRecordIndex::GetCurrentPosition(int32_t SessionID, bool Restart, bool GoForward,
                                              const TORVScanSearchCondition* Start, const void* RecordBuffer,
                                              const TORVPageItemID& RecordID, TORVBTreeSearchInfo& Info) {
  TORVKeyPath& current = *Info.CurrentKeyPath;
  Info.StartPending = false;
  if (!Start) {
    if (Restart) return GoForward ? GetFirstPosition(SessionID, current) : GetLastPosition(SessionID, current);
    return GetContinuePosition(SessionID, RecordID, RecordBuffer, Info, current);
  }
  const bool found = FindByConditionKey(SessionID, GoForward, *Start, Start->KeyFieldCount, Start->PartialCompare,
                                        current, GoForward ? 20121 : 20122);
  if (!found || Restart) {
    if (Restart) CheckRangeEdge(SessionID, GoForward, *Start, Start->PartialCompare, found ? &current : nullptr);
    return found;
  }
  TORVKeyPath record;
  if (!GetContinuePosition(SessionID, RecordID, RecordBuffer, Info, record)) return false;
  const int32_t c = record.Compare(current);
  if (GoForward ? c < 0 : c > 0) {
    // The caller's record lies before the range: the range's first record comes next. It
    // is returned as it is rather than reached by a step back and forth, which could not
    // step back from the first entry of the index.
    Info.StartPending = true;
    CheckRangeEdge(SessionID, GoForward, *Start, Start->PartialCompare, &current);
  } else {
    current.Assign(record);
  }
  return true;
}

void TORVBTreeRecordIndex::CheckRangeEdge(int32_t SessionID, bool Inward, const TORVScanSearchCondition& Bound,
                                          bool PartialCompare, const TORVKeyPath* Inside) {
  if (!FKeyRef->CutsValues() || PartialCompare || !Bound.KeyRecordBuffer) return;
  // Only a bound that faces inward has entries outside it: a lower bound seen from the start of
  // a walk forward, an upper bound from its end (an upper bound walked forward starts at the
  // first entry, a lower one ends at the last), an equality on both sides.
  const TORVSearchCondition c = Bound.Condition;
  const bool bounds_edge = c == scEqual || (Inward ? c == scGreater || c == scGreaterEqual
                                                   : c == scLower || c == scLowerEqual);
  if (!bounds_edge) return;
  const auto step_out = [&](TORVKeyPath& at) {
    return Inward ? GetPriorPosition(SessionID, at) : GetNextPosition(SessionID, at);
  };
  const auto step_in = [&](TORVKeyPath& at) {
    return Inward ? GetNextPosition(SessionID, at) : GetPriorPosition(SessionID, at);
  };
  // The entries on both sides of the edge: the range's entry there and the one beyond it;
  // where the range holds none, the last entry outside it and the next.
  TORVKeyPath sides[2];
  bool have[2] = {false, false};
  {
    TORVBTreePageRef root = GetRoot(SessionID, Inward ? 20121 : 20122);
    CompareScope scope(*FKeyRef);
    FKeyRef->FCompareFieldCount = ClampFieldCount(Bound.KeyFieldCount);
    KeyBuffer made(*FKeyRef, false);
    FKeyRef->MakeShortKeyFromRecordBuffer(Bound.KeyRecordBuffer, made.get());
    // A key whose kept values all end inside the entries is placed by the keys alone: no record
    // was read to place the edge, so no record's entry could have misplaced it.
    if (!FKeyRef->KeepsLongValue(made.get())) return;
    if (Inside && Inside->Count > 0) {
      sides[1].Assign(*Inside);
      have[1] = true;
      sides[0].Assign(*Inside);
      have[0] = step_out(sides[0]);
    } else {
      const TORVSearchCondition outside = Inward ? (c == scGreater ? scLowerEqual : scLower)
                                                 : (c == scLower ? scGreaterEqual : scGreater);
      have[0] = root->FindByCondition(SessionID, !Inward, made.get(), outside, sides[0]) && sides[0].Count > 0;
      if (have[0]) {
        sides[1].Assign(sides[0]);
        have[1] = step_in(sides[1]);
      } else {
        have[1] = Inward ? GetFirstPosition(SessionID, sides[1]) : GetLastPosition(SessionID, sides[1]);
      }
    }
    // Only entries whose kept values tie with the key's were placed by their records.
    for (int32_t i = 0; i < 2; ++i) {
      if (!have[i]) continue;
      TORVPageItemID id;
      TORVKeyCopy entry_key;
      GetRecordID(SessionID, sides[i], id, &entry_key);
      bool full_keys = false;
      have[i] = FKeyRef->CompareShortKeysUpToCut(entry_key.Data(), made.get(), full_keys) == 0 && full_keys;
    }
  }
  // An entry there whose reference was damaged leads to a record that belongs elsewhere and
  // hides its own record from the range: it stands out of order beside its neighbours.
  for (int32_t i = 0; i < 2; ++i) {
    if (!have[i]) continue;
    TORVPageItemID id;
    TORVKeyCopy entry_key;
    GetRecordID(SessionID, sides[i], id, &entry_key);
    std::vector<uint8_t> record;
    const bool read = ReadStoredRecord(SessionID, id, record);
    CheckRecordOfEntry(SessionID, sides[i].Last(), entry_key.Data(), id, read ? record.data() : nullptr, false);
    CheckEntryStandsInOrder(SessionID, sides[i].Last(), read ? record.data() : nullptr);
  }
}

bool TORVBTreeRecordIndex::GetEndPosition(int32_t SessionID, bool GoForward, const TORVScanSearchCondition* Start,
                                          const TORVScanSearchCondition* End, TORVBTreeSearchInfo& Info) {
  if (!Start) return true;
  const TORVScanSearchCondition& bound = End ? *End : *Start;
  Info.EndKeyPath = std::make_unique<TORVKeyPath>();
  return FindByConditionKey(SessionID, !GoForward, bound, bound.KeyFieldCount, Start->PartialCompare, *Info.EndKeyPath,
                            GoForward ? 20122 : 20121);
}

void TORVBTreeRecordIndex::CheckRangeEnd(int32_t SessionID, bool GoForward, const TORVScanSearchCondition& Start,
                                         const TORVScanSearchCondition* End, const TORVKeyPath* Last) {
  // Seen from its end, the range is walked the other way, and its end is that walk's start.
  CheckRangeEdge(SessionID, !GoForward, End ? *End : Start, Start.PartialCompare, Last);
}

bool TORVBTreeRecordIndex::FindRecord(int32_t SessionID, bool Restart, bool GoForward,
                                      const TORVScanSearchCondition* StartScanCondition,
                                      const TORVScanSearchCondition* EndScanCondition, const void* RecordBuffer,
                                      TORVPageItemID& RecordID, void* SearchInfo) {
  auto* info = static_cast<TORVBTreeSearchInfo*>(SearchInfo);
  if (!info) throw EORVException(20077, "Pointer is nil");
  if (Restart && info->IsFilled) throw EORVException(20078, "Index error: invalid params");
  // The walk stops at the end of its range (Last: the range's last entry, nil when none meets
  // the end's bound): the entries at the end are checked first.
  const auto range_ends = [&](const TORVKeyPath* Last) {
    if (StartScanCondition) CheckRangeEnd(SessionID, GoForward, *StartScanCondition, EndScanCondition, Last);
    return false;
  };
  bool found = true;
  if (Restart || !info->IsFilled)
    found = GetCurrentPosition(SessionID, Restart, GoForward, StartScanCondition, RecordBuffer, RecordID, *info);
  if (!found) {
    // A lone upper bound walked forward (a lower one backward) starts at the first entry when
    // any entry meets it: none found, the range ends before the first entry. The entries where
    // an equality that finds nothing would stand were checked as its start.
    if (StartScanCondition && !EndScanCondition && StartScanCondition->Condition != scEqual)
      return range_ends(nullptr);
    return false;
  }
  if (!info->IsFilled) {
    if (StartScanCondition && !EndScanCondition && (Restart || info->StartPending))
      info->EndPending = true;
    else if (!GetEndPosition(SessionID, GoForward, StartScanCondition, EndScanCondition, *info))
      return range_ends(nullptr);
  }
  TORVKeyPath& current = *info->CurrentKeyPath;
  if (!Restart && !info->StartPending) {
    if (info->EndPending) {
      info->EndPending = false;
      if (!GetEndPosition(SessionID, GoForward, StartScanCondition, EndScanCondition, *info))
        return range_ends(nullptr);
    }
    if (!(GoForward ? GetNextPosition(SessionID, current) : GetPriorPosition(SessionID, current)))
      return range_ends(info->EndKeyPath.get());
  }
  info->StartPending = false;
  if (info->EndKeyPath) {
    const int32_t c = CompareRecordPositionsInIndex(&current, info->EndKeyPath.get());
    if (GoForward ? c > 0 : c < 0) return range_ends(info->EndKeyPath.get());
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
  ForgetLeadingEnds();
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
  ForgetLeadingEnds();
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
  if (root->DeleteLeafEntry(session, key.get(), ref.bytes, path)) return;
  // The record is still stored, and its entry was made of it as it is there, which the read may
  // have set NULL in part.
  std::vector<uint8_t> stored;
  const void* record = RecordForKey(session, Cursor.GetCurrentRecordID(), Cursor.GetCurrentRecordBuffer(), stored);
  path.Clear();
  if (record != Cursor.GetCurrentRecordBuffer()) {
    FKeyRef->MakeShortKeyFromRecordBuffer(record, key.get());
    if (root->DeleteLeafEntry(session, key.get(), ref.bytes, path)) return;
  }
  throw EORVException(20027, "Index error: cannot delete entry. Entry not found");
}

void TORVBTreeRecordIndex::UpdateRecord(IORVIndexCursor& Cursor, bool BeforeNewRecordIsStored) {
  FDeleteRunLeaf = -1;  // the tree changes outside a delete run
  ForgetLeadingEnds();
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
