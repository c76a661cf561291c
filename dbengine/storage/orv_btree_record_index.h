#pragma once
// The record index: the index columns of every record of a table mapped to the record's id
// in a B-tree whose leaves hold {short key, record id}. Equal keys are ordered by record id,
// so every entry is unique and a record's entry can always be found again.
#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/storage/orv_base_index.h"
#include "dbengine/storage/orv_btree_key.h"
#include "dbengine/storage/orv_btree_page.h"

namespace orv {

// The state of one ranged scan.
struct TORVBTreeSearchInfo {
  bool GoForward = false;
  bool IsFilled = false;
  std::unique_ptr<TORVKeyPath> EndKeyPath;  // nil: the scan has no end
  std::unique_ptr<TORVKeyPath> CurrentKeyPath = std::make_unique<TORVKeyPath>();
  // The current position is the start of the range itself, to be returned without a step.
  bool StartPending = false;
  // A range of one condition whose end is not looked for yet: its first entry lies inside it
  // by how it was found, so the end is needed only for a step beyond it (a lookup by a key
  // then descends the tree once).
  bool EndPending = false;
  // The key of the current entry, copied when its record id was read, so that the record it
  // leads to is checked against it without reading the entry's page again.
  TORVKeyCopy EntryKey;
  // Where the caller's record stands, as its last step left it (ContinueSearchFrom).
  std::unique_ptr<TORVKeyPath> ContinueFrom;
};

class TORVBTreeRecordIndex : public TORVIndex {
 public:
  explicit TORVBTreeRecordIndex(IORVIndexManager* aIndexManager);
  ~TORVBTreeRecordIndex() override;

  void CreateIndex(IORVIndexCursor* Cursor, TORVIndexDef& aIndexDef) override;
  void DropIndex(int32_t SessionID) override;
  void EmptyIndex(int32_t SessionID) override;
  void OpenIndex(const TORVIndexDef& aIndexDef) override;
  void RebuildTemporaryIndex(IORVIndexCursor* Cursor) override;
  void GetRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo,
                       TORVIndexPositionCache* IndexPositionCache, int32_t TableState) override;
  void GetClosestRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo,
                              TORVIndexPositionCache* IndexPositionCache, int32_t TableState) override;
  bool FindEntryBesidePlace(int32_t SessionID, const void* RecordBuffer, const TORVPageItemID& RecordID, bool After,
                            TORVKeyPath& Position) override;
  TORVKeyPath* CreateIndexPosition() override { return new TORVKeyPath(); }
  void FreeIndexPosition(TORVKeyPath*& IndexPosition) override {
    delete IndexPosition;
    IndexPosition = nullptr;
  }
  bool GetIndexPosition(int32_t SessionID, const TORVPageItemID& RecordID, const void* RecordBuffer,
                        TORVKeyPath* IndexPosition) override;
  int32_t CompareRecordPositionsInIndex(const TORVKeyPath* RecordPosition1, const TORVKeyPath* RecordPosition2) override;
  int64_t GetRecNoByRecordID(int32_t SessionID, const TORVPageItemID& RecordID, const void* RecordBuffer) override;
  TORVPageItemID GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo, TORVKeyPathItem* Entry = nullptr) override;
  void ApplyDistinctToRecordBitmap(int32_t SessionID, IORVIndexRecordBitmap* Bitmap, int32_t DistinctFieldCount) override;
  void* CreateSearchInfo() override { return new TORVBTreeSearchInfo(); }
  void FreeSearchInfo(void* SearchInfo) override { delete static_cast<TORVBTreeSearchInfo*>(SearchInfo); }
  const TORVKeyPath& GetSearchInfoPosition(const void* SearchInfo) override;
  bool FindRecord(int32_t SessionID, bool Restart, bool GoForward, const TORVScanSearchCondition* StartScanCondition,
                  const TORVScanSearchCondition* EndScanCondition, const void* RecordBuffer, TORVPageItemID& RecordID,
                  void* SearchInfo) override;
  int32_t CompareRecordBuffersByIndex(const void* Buffer1, const void* Buffer2, int32_t IndexFieldCount) override;
  int32_t CompareConditions(const TORVScanSearchCondition& Condition1, const TORVScanSearchCondition& Condition2) override;
  int64_t GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                    const TORVScanSearchCondition& RangeCondition1,
                                    const TORVScanSearchCondition& RangeCondition2) override;
  bool CanInsertRecord(int32_t SessionID, const void* RecordBuffer) override;
  bool CanUpdateRecord(int32_t SessionID, const void* OldRecordBuffer, const void* NewRecordBuffer) override;
  void InsertRecord(IORVIndexCursor& Cursor) override;
  void DeleteRecord(IORVIndexCursor& Cursor) override;
  void UpdateRecord(IORVIndexCursor& Cursor, bool BeforeNewRecordIsStored) override;
  int32_t GetMaxEntriesPerPage() override;
  int32_t GetIndexEntrySize() override;
  void GetRecordIDByIndexPosition(int32_t SessionID, const TORVKeyPath& IndexPos, TORVPageItemID& RecordID,
                                  TORVKeyPathItem* Entry = nullptr, TORVKeyPath* Path = nullptr) override;
  bool PositionHoldsRecord(int32_t SessionID, const TORVKeyPath& Position, const TORVPageItemID& RecordID) override;
  void ContinueSearchFrom(void* SearchInfo, const TORVKeyPath& Position) override;
  const TORVKeyCopy& GetSearchInfoEntryKey(const void* SearchInfo) override {
    return static_cast<const TORVBTreeSearchInfo*>(SearchInfo)->EntryKey;
  }
  void CheckRecordOfEntry(int32_t SessionID, const TORVKeyPathItem& Entry, const void* EntryKey,
                          const TORVPageItemID& RecordID, const void* RecordBuffer, bool ReadSetNull) override;
  void GetRecordPlace(const void* RecordBuffer, const TORVPageItemID& RecordID, TORVIndexRecordPlace& Place) override;
  void GetStoredRecordPlace(int32_t SessionID, const void* RecordBuffer, const TORVPageItemID& RecordID,
                            TORVIndexRecordPlace& Place) override;
  void CheckStepOrder(int32_t SessionID, const TORVIndexRecordPlace& From, bool Forward, const TORVKeyPathItem& Entry,
                      const TORVPageItemID& RecordID, const void* RecordBuffer) override;
  void CheckEntryStandsInOrder(int32_t SessionID, const TORVKeyPathItem& Entry, const void* RecordBuffer) override;
  // The order of two records in this index (their values, then their ids), as a read in index
  // order meets them: negative when the record in Buffer1 stands before the one in Buffer2.
  int32_t CompareRecordsInIndexOrder(int32_t SessionID, const void* Buffer1, const TORVPageItemID& RecordID1,
                                     const void* Buffer2, const TORVPageItemID& RecordID2);

  // Whether the greatest value this index keeps in its leading column, a DATE, TIME or TIMESTAMP
  // of an index of the file, is out of the calendar (orv_values_out_of_calendar.h), read from the
  // entry at that end (the last, the first of a descending column): when it is not, every stored
  // value out of the calendar there lies below every value of the calendar, beside the NULL keys
  // (a DATE or TIMESTAMP of day 0 or before, a TIME below midnight). False for any other index;
  // True when the entry cannot be read. Read once and kept while the same session asks, no change
  // of pages was applied, cancelled or loaded from the store and the index changed nothing
  // (ReadLeadingEnds).
  bool GreatestLeadingValueOutOfCalendar(int32_t SessionID) override {
    return FLeadsWithStoredValues && ReadLeadingEnds(SessionID).GreatestOut;
  }
  // Whether this index, of the file and led by a DATE, TIME or TIMESTAMP column, may keep a value
  // out of the calendar in that column: False where the entries at both ends of the column's
  // values (the greatest, and the least beside the NULL keys) are in the calendar, as a DATE or
  // TIME out of the calendar lies below or above every value of the calendar; True for a
  // TIMESTAMP column (a time of more than a day lies beside its day), where an end cannot be
  // read, and where one end is out of the calendar. False for any other index. Kept as above.
  bool MayHoldLeadingValuesOutOfCalendar(int32_t SessionID) override {
    return FLeadsWithStoredValues && ReadLeadingEnds(SessionID).AnyOut;
  }

  bool GetFirstPosition(int32_t SessionID, TORVKeyPath& Position);
  bool GetLastPosition(int32_t SessionID, TORVKeyPath& Position);
  bool GetNextPosition(int32_t SessionID, TORVKeyPath& Position);
  bool GetPriorPosition(int32_t SessionID, TORVKeyPath& Position);
  // Restart: first (GoForward) or last; otherwise next or prior.
  bool GetPosition(int32_t SessionID, bool Restart, bool GoForward, TORVKeyPath& Position);
  // The record id at the path's leaf entry; an empty or stale path: 20068. With Key, the
  // entry's key is copied into it in the same visit of the leaf.
  void GetRecordID(int32_t SessionID, const TORVKeyPath& Position, TORVPageItemID& RecordID,
                   TORVKeyCopy* Key = nullptr);

  TORVRecordKeyRef* KeyRef() const { return FKeyRef.get(); }
  // Whether Key (a short key of this index, as GetRecordID copies it) is the key of the record
  // in RecordBuffer.
  bool IsKeyOfRecord(const void* Key, const void* RecordBuffer);

 private:
  void BuildKeyRef();
  TORVBTreePageRef GetRoot(int32_t SessionID, int32_t CodeWithoutRoot) const;
  TORVBTreePageRef GetIndexPage(int32_t SessionID, int32_t PageNo) const;
  // Reads the record of the path's entry into the navigation info's buffer and checks it
  // against the entry (CheckRecordOfEntry). Step: the buffer holds the record the read steps
  // from (NavigationInfo.RecordID), and the record reached must stand after it in the read's
  // direction.
  void SetNavigationResult(int32_t SessionID, TORVNavigationInfo& NavigationInfo, const TORVKeyPath& Path,
                           TORVIndexPositionCache* IndexPositionCache, int32_t TableState, bool Step);
  static void SetPastTheEnd(TORVNavigationInfo& NavigationInfo, bool Forward);
  // Whether Entry holds the key of the record in RecordBuffer (its id RecordID); False also
  // when it is no entry of a leaf.
  bool EntryHoldsRecordKey(int32_t SessionID, const TORVKeyPathItem& Entry, const TORVPageItemID& RecordID,
                           const void* RecordBuffer);
  // Whether two short keys of this index hold the same values, as far as they keep them.
  bool SameKeys(const void* Key1, const void* Key2);
  // Where a search for the record in RecordBuffer (its id RecordID) under its own values ends
  // (its entry's leaf page and place there); False when it finds no entry of the record.
  bool FindOwnEntry(int32_t SessionID, const TORVPageItemID& RecordID, const void* RecordBuffer, TORVKeyPathItem& At);
  // Whether Entry (of a leaf) does not stand in order between the entries beside it: keys, the
  // whole values of their records where kept texts tie, then references, strictly ascending.
  // Record: the entry's record as read (nil: read here where needed). Repeated: a neighbour has
  // the entry's reference.
  bool EntryOutOfOrder(int32_t SessionID, const TORVKeyPathItem& Entry, const void* Record, bool& Repeated);
  // The record id at Entry; False when Entry is no entry of a leaf.
  bool EntryReference(int32_t SessionID, const TORVKeyPathItem& Entry, TORVPageItemID& RecordID);
  // The stored record RecordID, read into Record; False when it cannot be read. The record as
  // stored, but for a temporary index, which is made of the records as read.
  bool ReadStoredRecord(int32_t SessionID, const TORVPageItemID& RecordID, std::vector<uint8_t>& Record);
  // The key of a record read from the table, as this index files it. A read sets NULL a date or
  // time out of the calendar (orv_values_out_of_calendar.h), while an index of the file keeps the
  // value stored, of which its entry was made: where RecordBuffer (the record RecordID as read)
  // has such a part of the key NULL with the value's bytes still there, the record with those
  // parts as stored (read again) in Stored; else RecordBuffer itself, as for every other index.
  const void* RecordForKey(int32_t SessionID, const TORVPageItemID& RecordID, const void* RecordBuffer,
                           std::vector<uint8_t>& Stored) {
    return !FHasStoredValueParts || !RecordBuffer ? RecordBuffer
                                                      : StoredRecordForKey(SessionID, RecordID, RecordBuffer, Stored);
  }
  const void* StoredRecordForKey(int32_t SessionID, const TORVPageItemID& RecordID, const void* RecordBuffer,
                                 std::vector<uint8_t>& Stored);
  // A step from the record FromID to the record ToID that their keys as read put out of order:
  // whether the two records as stored (read again) stand in order in the step's direction, as
  // their entries were made of them (a read sets NULL a value out of the calendar, RecordForKey).
  // False for an index whose key holds no such value.
  bool StepInOrderAsStored(int32_t SessionID, const TORVPageItemID& FromID, const TORVPageItemID& ToID,
                           bool Forward);
  static int32_t CompareIDs(const TORVPageItemID& RecordID1, const TORVPageItemID& RecordID2);
  // The order of two records by their short keys, their full keys where the short keys tie on a
  // cut value (nil where the index keeps whole values) and their ids: negative when the first
  // stands before the second.
  int32_t ComparePlaces(const void* Short1, const void* Full1, const TORVPageItemID& RecordID1, const void* Short2,
                        const void* Full2, const TORVPageItemID& RecordID2);
  // A step from the record at From (its keys and id) reached Entry, whose record does not stand
  // after it in the step's direction: the damage error, unless the entry and its record read
  // again while no other process can commit show otherwise.
  void StepOutOfOrder(int32_t SessionID, const void* FromShort, const void* FromFull, const TORVPageItemID& FromID,
                      bool Forward, const TORVKeyPathItem& Entry, const TORVPageItemID& RecordID);
  // The damage error (30521) naming the table and this index.
  [[noreturn]] void Damaged(const std::string& What) const;
  // The position of the caller's record (RecordID, its values in RecordBuffer) a search goes on
  // from: where its last step left it (Info.ContinueFrom), else where its values are filed.
  bool GetContinuePosition(int32_t SessionID, const TORVPageItemID& RecordID, const void* RecordBuffer,
                           const TORVBTreeSearchInfo& Info, TORVKeyPath& Position);
  bool GetCurrentPosition(int32_t SessionID, bool Restart, bool GoForward, const TORVScanSearchCondition* Start,
                          const void* RecordBuffer, const TORVPageItemID& RecordID, TORVBTreeSearchInfo& Info);
  // A range search placed an edge of its range (Bound; Inward: the direction from the edge into
  // the range, GoForward at its start and the other way at its end; Inside: the range's entry at
  // the edge, nil when it holds none) by the records of entries whose cut values tie with the
  // bound's key: the entries on both sides of the edge must lead to records of their keys and
  // stand in order beside their neighbours (CheckRecordOfEntry, CheckEntryStandsInOrder), or a
  // damaged one among them hides a row of the range from it. PartialCompare: the bound compares
  // prefixes of texts (nothing is checked).
  void CheckRangeEdge(int32_t SessionID, bool Inward, const TORVScanSearchCondition& Bound, bool PartialCompare,
                      const TORVKeyPath* Inside);
  bool GetEndPosition(int32_t SessionID, bool GoForward, const TORVScanSearchCondition* Start,
                      const TORVScanSearchCondition* End, TORVBTreeSearchInfo& Info);
  // A walk GoForward over the range of Start (and End) came to the range's end: past its last
  // entry Last (nil: the range holds no entry before its end). The end is checked as the start is
  // (CheckRangeEdge), once a walk, as the walk stops there: a damaged entry among ties just
  // beyond it may be a row of the range that the end, placed by its record, left out.
  void CheckRangeEnd(int32_t SessionID, bool GoForward, const TORVScanSearchCondition& Start,
                     const TORVScanSearchCondition* End, const TORVKeyPath* Last);
  bool FindByConditionKey(int32_t SessionID, bool First, const TORVScanSearchCondition& Condition,
                          int32_t CompareFieldCount, bool PartialCompare, TORVKeyPath& Position, int32_t CodeWithoutRoot);
  int32_t ClampFieldCount(int32_t Count) const;
  // The last leaf of the tree, held, with the path of nodes that leads to it (as an insert
  // descent leaves it for the leaf); nil for an empty tree.
  TORVBTreePageRef LastLeaf(int32_t SessionID, TORVKeyPath& NodePath);
  // Whether Key sorts after every entry of the tree (so that no entry equals it): compared with
  // the last entry of the last leaf, as a search would compare it. Keys that rise from record
  // to record (a counter, a time) are then checked for uniqueness without a search.
  bool SortsAfterLastEntry(int32_t SessionID, const void* Key);
  // Deletes the entry (Key, Reference) from leaf PageNo when the leaf holds it and keeps
  // enough entries not to be merged; False (nothing changed) otherwise.
  bool DeleteFromRunLeaf(int32_t SessionID, int32_t PageNo, const void* Key, const void* Reference);

  // The last leaf as a descent along the last entries found it, and the nodes on the way; they
  // stay so while the same session works and no page was added or removed, no changes were
  // cancelled and no changes that added or removed pages were applied (a split or a merge adds
  // or removes one).
  struct LastLeafSeen {
    int32_t SessionID = -1;
    int32_t RootPageNo = -1;
    int32_t LeafPageNo = -1;
    uint64_t PagesGeneration = 0;
    TORVKeyPath NodePath;
  } FLastLeaf;
  std::unique_ptr<TORVRecordKeyRef> FKeyRef;
  std::unique_ptr<TORVBTreePage> FPageTemplate;  // gives out the tree's page wrappers
  // The leaf of the last delete of a delete run (-1: none). Within a run only the run's
  // deletes change the tree, and one that merges pages goes the whole way from the root and
  // forgets the leaf: the leaf kept is a leaf of this tree as long as its run lasts. Any
  // other change of the tree forgets it as well.
  uint64_t FDeleteRun = 0;
  int32_t FDeleteRunLeaf = -1;
  // Whether the key has parts whose values a read may set NULL where the entry keeps them as
  // stored (RecordForKey): date and time parts of an index that is not temporary
  // (IsStoredValuePart). A flag where the index has room, not a list: every index has one.
  bool FHasStoredValueParts = false;
  // Whether the first of them leads the key (beside the flag above, where it takes no room).
  bool FLeadsWithStoredValues = false;

  // What the ends of the index tell of its leading column's values out of the calendar, as the
  // session SessionID saw the pages at PagesGeneration (TORVPageManager::ChangeGeneration, which
  // moves with every change applied, cancelled or loaded from the store); Known: read so. Every
  // change this index makes forgets it (ForgetLeadingEnds), as another session's change of the
  // pages it shares with this one is made through this index too.
  struct LeadingEnds {
    uint64_t PagesGeneration = 0;
    int32_t SessionID = -1;
    bool Known = false;
    bool GreatestOut = true;
    bool AnyOut = true;
  } FLeadingEnds;
  void ForgetLeadingEnds() { FLeadingEnds.Known = false; }
  // The ends as they are now, read where the kept ones are not (above).
  const LeadingEnds& ReadLeadingEnds(int32_t SessionID) {
    TORVPageManager* pages = FIndexManager->GetPageManager(*this);
    if (pages && FLeadingEnds.Known && FLeadingEnds.SessionID == SessionID &&
        FLeadingEnds.PagesGeneration == pages->ChangeGeneration())
      return FLeadingEnds;
    return ReadLeadingEndsAnew(SessionID, pages);
  }
  const LeadingEnds& ReadLeadingEndsAnew(int32_t SessionID, TORVPageManager* Pages);
  // Whether the leading value of the entry at Path (its last item) is out of the calendar;
  // False for no entry and for a NULL, True where the entry cannot be told.
  bool EntryOutOfCalendar(int32_t SessionID, const TORVKeyPath& Path);
};

}  // namespace orv
