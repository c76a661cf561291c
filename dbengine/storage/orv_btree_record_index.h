#pragma once
// The record index: the index columns of every record of a table mapped to the record's id
// in a B-tree whose leaves hold {short key, record id}. Equal keys are ordered by record id,
// so every entry is unique and a record's entry can always be found again.
#include <cstdint>
#include <memory>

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
  TORVKeyPath* CreateIndexPosition() override { return new TORVKeyPath(); }
  void FreeIndexPosition(TORVKeyPath*& IndexPosition) override {
    delete IndexPosition;
    IndexPosition = nullptr;
  }
  bool GetIndexPosition(int32_t SessionID, const TORVPageItemID& RecordID, const void* RecordBuffer,
                        TORVKeyPath* IndexPosition) override;
  int32_t CompareRecordPositionsInIndex(const TORVKeyPath* RecordPosition1, const TORVKeyPath* RecordPosition2) override;
  int64_t GetRecNoByRecordID(int32_t SessionID, const TORVPageItemID& RecordID, const void* RecordBuffer) override;
  TORVPageItemID GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo) override;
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
                                  TORVKeyPathItem* Entry = nullptr) override;
  const TORVKeyCopy& GetSearchInfoEntryKey(const void* SearchInfo) override {
    return static_cast<const TORVBTreeSearchInfo*>(SearchInfo)->EntryKey;
  }
  void CheckRecordOfEntry(int32_t SessionID, const TORVKeyPathItem& Entry, const void* EntryKey,
                          const TORVPageItemID& RecordID, const void* RecordBuffer) override;

  bool GetFirstPosition(int32_t SessionID, TORVKeyPath& Position);
  bool GetLastPosition(int32_t SessionID, TORVKeyPath& Position);
  bool GetNextPosition(int32_t SessionID, TORVKeyPath& Position);
  bool GetPriorPosition(int32_t SessionID, TORVKeyPath& Position);
  // Restart: first (GoForward) or last; otherwise next or prior.
  bool GetPosition(int32_t SessionID, bool Restart, bool GoForward, TORVKeyPath& Position);
  // The entry a walk came from, where it stands on the leaf of the entry the walk reached:
  // before that entry going forward, after it going backward.
  struct EntryBefore {
    bool Forward = true;  // the walk's direction (given)
    bool Found = false;   // there is such an entry on the leaf
    TORVPageItemID Reference;
    TORVKeyCopy Key;
  };
  // The record id at the path's leaf entry; an empty or stale path: 20068. With Key, the
  // entry's key is copied into it; with Before, the entry the walk came from, in the same visit
  // of the leaf.
  void GetRecordID(int32_t SessionID, const TORVKeyPath& Position, TORVPageItemID& RecordID,
                   TORVKeyCopy* Key = nullptr, EntryBefore* Before = nullptr);

  TORVRecordKeyRef* KeyRef() const { return FKeyRef.get(); }

 private:
  void BuildKeyRef();
  TORVBTreePageRef GetRoot(int32_t SessionID, int32_t CodeWithoutRoot) const;
  TORVBTreePageRef GetIndexPage(int32_t SessionID, int32_t PageNo) const;
  void SetNavigationResult(int32_t SessionID, TORVNavigationInfo& NavigationInfo, const TORVKeyPath& Path,
                           TORVIndexPositionCache* IndexPositionCache, int32_t TableState);
  static void SetPastTheEnd(TORVNavigationInfo& NavigationInfo, bool Forward);
  // A step of a read in index order: the record reached carries the key of the entry that led
  // there (CheckRecordOfEntry), and the entry sorts after the one the walk came from (before it
  // going backward). An entry whose reference was damaged leads to another record, which an
  // index-order read would return twice while the record the entry belonged to went missing;
  // entries out of order return records out of order. Either raises the damage error that
  // names the table and the index (30521).
  // EntryKey: the key of Entry; KeyBefore (nil when it lies on another leaf) and
  // ReferenceBefore: the entry before it in the walk's direction, all as the step read them.
  void CheckWalkStep(int32_t SessionID, const TORVKeyPathItem& Entry, bool Forward,
                     const TORVNavigationInfo& NavigationInfo, const void* EntryKey, const void* KeyBefore,
                     const TORVPageItemID& ReferenceBefore);
  // Whether Entry holds the key of the record in RecordBuffer (its id RecordID); False also
  // when it is no entry of a leaf.
  bool EntryHoldsRecordKey(int32_t SessionID, const TORVKeyPathItem& Entry, const TORVPageItemID& RecordID,
                           const void* RecordBuffer);
  // Whether Key (a short key of this index) is the key of the record in RecordBuffer.
  bool IsKeyOfRecord(const void* Key, const void* RecordBuffer);
  // Whether Entry sorts after the one before it in the walk's direction (the last of the
  // neighbouring leaf for a first entry), by the tree's rule for neighbouring entries
  // (TORVBTreeKeyRef::EntriesInOrder).
  bool EntryInOrder(int32_t SessionID, const TORVKeyPathItem& Entry, bool Forward);
  // Whether an entry (Key, Reference) sorts after Before (KeyBefore, ReferenceBefore) in the
  // walk's direction, as EntryInOrder compares them.
  bool InOrder(const void* KeyBefore, const TORVPageItemID& ReferenceBefore, const void* Key,
               const TORVPageItemID& Reference, bool Forward);
  // The damage error (30521) naming the table and this index.
  [[noreturn]] void Damaged(const std::string& What) const;
  bool GetCurrentPosition(int32_t SessionID, bool Restart, bool GoForward, const TORVScanSearchCondition* Start,
                          const void* RecordBuffer, const TORVPageItemID& RecordID, TORVBTreeSearchInfo& Info);
  bool GetEndPosition(int32_t SessionID, bool GoForward, const TORVScanSearchCondition* Start,
                      const TORVScanSearchCondition* End, TORVBTreeSearchInfo& Info);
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
};

}  // namespace orv
