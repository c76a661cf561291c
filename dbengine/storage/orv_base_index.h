#pragma once
// The abstract index of a table and what an index needs of the layers around it. The index
// manager, the cursor and the record bitmap belong to the table layer and the access
// components above; they implement these small interfaces so that the B-tree index below
// never includes them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/storage/orv_base_defs.h"
#include "dbengine/storage/orv_btree_key.h"
#include "dbengine/storage/orv_btree_key_path.h"
#include "dbengine/storage/orv_page.h"
#include "dbengine/storage/orv_types.h"

namespace orv {

class TORVIndex;

// A field of the table's definitions as a record key needs it: the table layer answers its
// key lookups through this, so that keys and record buffers share one layout.
bool GetKeyFieldInfo(const TORVFieldDefs& FieldDefs, std::string_view FieldName, TORVKeyFieldInfo& Info);

// A cursor as an index sees it while records are inserted, updated or deleted.
class IORVIndexCursor {
 public:
  virtual ~IORVIndexCursor() = default;
  virtual int32_t GetSessionID() const = 0;
  virtual std::string GetTableName() const = 0;
  // The record being inserted, posted or deleted; the new values of an update.
  virtual const void* GetCurrentRecordBuffer() const = 0;
  // During an update, the record as it was before the edit.
  virtual const void* GetEditRecordBuffer() const = 0;
  virtual TORVPageItemID GetCurrentRecordID() const = 0;
  // Nonzero while the cursor deletes a run of records of a table that nothing else changes
  // until the run ends (NewIndexDeleteRun): an index may then go straight to the page where
  // its last delete of the run took place.
  virtual uint64_t GetDeleteRun() const { return 0; }
};

// A number no delete run had before.
uint64_t NewIndexDeleteRun();

// The visible records of a cursor, numbered by index positions.
class IORVIndexRecordBitmap {
 public:
  virtual ~IORVIndexRecordBitmap() = default;
  virtual bool IsRecordVisible(int32_t IndexID, const TORVKeyPath& IndexPos) = 0;
  virtual void HideRecord(int32_t IndexID, const TORVKeyPath& IndexPos) = 0;
};

// The indexes of one table.
class IORVIndexManager {
 public:
  virtual ~IORVIndexManager() = default;
  // The temporary page manager for a temporary index, else the table's.
  virtual TORVPageManager* GetPageManager(const TORVIndex& Index) = 0;
  // The table's field definitions and its record manager, as record keys read them.
  virtual IORVKeyTable* GetTableData() = 0;
  // Opens a cursor of the session on the table, reads every record in physical order and
  // hands the cursor standing on each to Visit; the cursor is closed also when Visit raises.
  // AsStored: the records as stored (TORVNavigationInfo::AsStored), of which an index of the
  // file is made; else as every read gives them.
  virtual void ForEachTableRecord(int32_t SessionID, const std::string& TableName,
                                  const std::function<void(IORVIndexCursor&)>& Visit, bool AsStored) = 0;
};

// Where a record stands in an index's order, as made from the record itself: its short key, its
// full key where the index cuts values (empty where it keeps them whole), and its id. A read that
// steps in index order from one record to the next keeps the place of the record it leaves, and
// the record it reaches must stand after it (before it going backward): a step that comes back to
// a record, or to one before it, would give rows twice or never end.
struct TORVIndexRecordPlace {
  bool Valid = false;
  TORVPageItemID RecordID;
  TORVKeyCopy ShortKey;
  TORVKeyCopy FullKey;
};

class TORVIndex {
 public:
  explicit TORVIndex(IORVIndexManager* aIndexManager) : FIndexManager(aIndexManager) {}
  virtual ~TORVIndex() = default;
  TORVIndex(const TORVIndex&) = delete;
  TORVIndex& operator=(const TORVIndex&) = delete;

  // Holds a copy of aIndexDef unless it is the definition already held.
  virtual void CreateIndex(IORVIndexCursor* Cursor, TORVIndexDef& aIndexDef);
  virtual void OpenIndex(const TORVIndexDef& aIndexDef);

  virtual void DropIndex(int32_t SessionID) = 0;
  virtual void EmptyIndex(int32_t SessionID) = 0;
  virtual void RebuildTemporaryIndex(IORVIndexCursor* Cursor) = 0;
  // The first, last, next or prior record in index order, read into the navigation info's
  // record buffer. The cache (may be nil) spares the search for the current record.
  virtual void GetRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo,
                               TORVIndexPositionCache* IndexPositionCache, int32_t TableState) = 0;
  // The first record after (grmNext) or the last before the place of the navigation info's
  // record, which is gone: its values (in the record buffer) and its record id, so that records
  // of an equal key on either side of it are all met.
  virtual void GetClosestRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo,
                                      TORVIndexPositionCache* IndexPositionCache, int32_t TableState) = 0;
  // The entry nearest to the place a record would take (its values in RecordBuffer, its id
  // RecordID): the first one after it (After) or the last one before it. False when there is
  // none on that side.
  virtual bool FindEntryBesidePlace(int32_t SessionID, const void* RecordBuffer, const TORVPageItemID& RecordID,
                                    bool After, TORVKeyPath& Position) = 0;
  virtual TORVKeyPath* CreateIndexPosition() = 0;
  virtual void FreeIndexPosition(TORVKeyPath*& IndexPosition) = 0;
  virtual bool GetIndexPosition(int32_t SessionID, const TORVPageItemID& RecordID, const void* RecordBuffer,
                                TORVKeyPath* IndexPosition) = 0;
  virtual int32_t CompareRecordPositionsInIndex(const TORVKeyPath* RecordPosition1,
                                                const TORVKeyPath* RecordPosition2) = 0;
  virtual int64_t GetRecNoByRecordID(int32_t SessionID, const TORVPageItemID& RecordID, const void* RecordBuffer) = 0;
  // With Entry, also where the entry of that number stands (its leaf page and place there).
  virtual TORVPageItemID GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo, TORVKeyPathItem* Entry = nullptr) = 0;
  virtual void ApplyDistinctToRecordBitmap(int32_t SessionID, IORVIndexRecordBitmap* Bitmap,
                                           int32_t DistinctFieldCount) = 0;
  virtual void* CreateSearchInfo() = 0;
  virtual void FreeSearchInfo(void* SearchInfo) = 0;
  // The index position of the entry a ranged search (FindRecord) found last.
  virtual const TORVKeyPath& GetSearchInfoPosition(const void* SearchInfo) = 0;
  virtual bool FindRecord(int32_t SessionID, bool Restart, bool GoForward, const TORVScanSearchCondition* StartScanCondition,
                          const TORVScanSearchCondition* EndScanCondition, const void* RecordBuffer,
                          TORVPageItemID& RecordID, void* SearchInfo) = 0;
  virtual int32_t CompareRecordBuffersByIndex(const void* Buffer1, const void* Buffer2, int32_t IndexFieldCount) = 0;
  virtual int32_t CompareConditions(const TORVScanSearchCondition& Condition1,
                                    const TORVScanSearchCondition& Condition2) = 0;
  virtual int64_t GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                            const TORVScanSearchCondition& RangeCondition1,
                                            const TORVScanSearchCondition& RangeCondition2) = 0;
  virtual bool CanInsertRecord(int32_t SessionID, const void* RecordBuffer) = 0;
  virtual bool CanUpdateRecord(int32_t SessionID, const void* OldRecordBuffer, const void* NewRecordBuffer) = 0;
  virtual void InsertRecord(IORVIndexCursor& Cursor) = 0;
  virtual void DeleteRecord(IORVIndexCursor& Cursor) = 0;
  virtual void UpdateRecord(IORVIndexCursor& Cursor, bool BeforeNewRecordIsStored) = 0;
  virtual int32_t GetMaxEntriesPerPage() = 0;
  // The bytes one entry of the index takes (its key and its record reference): scan costs
  // are counted in pages of entries.
  virtual int32_t GetIndexEntrySize() = 0;
  // The record id of the entry at IndexPos (a path of entry numbers, as a bitmap rebuilds it);
  // with Entry, also where that entry stands (its leaf page and place there); with Path, the
  // whole path to it from the root, pages included, as a walk through the index steps on from it.
  virtual void GetRecordIDByIndexPosition(int32_t SessionID, const TORVKeyPath& IndexPos, TORVPageItemID& RecordID,
                                          TORVKeyPathItem* Entry = nullptr, TORVKeyPath* Path = nullptr) = 0;
  // Whether the entry at Position (a path from the root) leads to RecordID.
  virtual bool PositionHoldsRecord(int32_t SessionID, const TORVKeyPath& Position, const TORVPageItemID& RecordID) = 0;
  // A search that goes on from the caller's record (FindRecord without Restart) starts from
  // Position, the entry through which the caller's last step in this index reached that record,
  // where that entry still leads to it; otherwise it finds the record's place from its values.
  // Only so does a walk go on from the entry it stood on: should a damaged entry lead to a record
  // whose own entry stands elsewhere, the record's place found again would take the walk back
  // (and round again) or past the entries between.
  virtual void ContinueSearchFrom(void* SearchInfo, const TORVKeyPath& Position) = 0;
  // The key of the entry a ranged search (FindRecord) found last, as the search read it.
  virtual const TORVKeyCopy& GetSearchInfoEntryKey(const void* SearchInfo) = 0;
  // A record reached through an entry (Entry: its leaf page and place there, the last item of
  // a search's or an index-order read's position) must carry the entry's key: an entry whose
  // reference or a record whose values were damaged would give a row that does not answer the
  // search. EntryKey is the entry's key as read with the position (nil: it is read from the
  // entry). RecordBuffer holds the record RecordID as read (nil: it could not be read);
  // ReadSetNull: the read set NULL a value out of the calendar there
  // (TORVNavigationInfo::SetNullOutOfCalendar), and the entry, made of the record as stored,
  // must carry the stored value of each such part of the key: NULL there is another key. Where
  // they disagree, and still disagree when read again while no other process can commit
  // (TORVPageManager::ConfirmDamage), the damage error that names the table and the index is
  // raised (30521).
  virtual void CheckRecordOfEntry(int32_t SessionID, const TORVKeyPathItem& Entry, const void* EntryKey,
                                  const TORVPageItemID& RecordID, const void* RecordBuffer, bool ReadSetNull) = 0;
  // The place in this index's order of the record in RecordBuffer, whose id is RecordID.
  virtual void GetRecordPlace(const void* RecordBuffer, const TORVPageItemID& RecordID,
                              TORVIndexRecordPlace& Place) = 0;
  // The same for a record whose read set NULL a value out of the calendar
  // (TORVNavigationInfo::SetNullOutOfCalendar): its place is that of the record as stored, of
  // which the index made its entry.
  virtual void GetStoredRecordPlace(int32_t SessionID, const void* RecordBuffer, const TORVPageItemID& RecordID,
                                    TORVIndexRecordPlace& Place) {
    (void)SessionID;
    GetRecordPlace(RecordBuffer, RecordID, Place);
  }
  // A step in index order from the record at From reached the record RecordID (read into
  // RecordBuffer; nil: it could not be read, which CheckRecordOfEntry reports) through Entry.
  // Where that record does not stand after From (before it going backward), and still does not
  // when read again while no other process can commit, the damage error that names the table
  // and the index is raised (30521).
  virtual void CheckStepOrder(int32_t SessionID, const TORVIndexRecordPlace& From, bool Forward,
                              const TORVKeyPathItem& Entry, const TORVPageItemID& RecordID,
                              const void* RecordBuffer) = 0;
  // A record reached through the entry at a place of the index (a row number, a bit of a
  // bitmap), neither by a search for its key nor by a step from the record before: the entry
  // must stand in order between the entries beside it (their keys, the whole values of their
  // records where cut texts tie, then their references). An entry whose reference was damaged
  // leads to a record that belongs elsewhere: beside its neighbours it stands out of order or
  // repeats one of them, and would give that record a second row number while its own record
  // went missing. RecordBuffer: the record as read (nil: it could not be read, which
  // CheckRecordOfEntry reports). Where the entry is out of order (and still is when read again
  // while no other process can commit): 30521.
  virtual void CheckEntryStandsInOrder(int32_t SessionID, const TORVKeyPathItem& Entry, const void* RecordBuffer) = 0;

  const TORVIndexDef* IndexDef() const { return FIndexDef.get(); }
  // What the index's ends tell of values out of the calendar in its leading DATE, TIME or
  // TIMESTAMP column, kept as an index of the file keeps them (TORVBTreeRecordIndex): whether the
  // greatest is out of the calendar, and whether any may be. An index that cannot tell says so
  // of both.
  virtual bool GreatestLeadingValueOutOfCalendar(int32_t SessionID) {
    (void)SessionID;
    return true;
  }
  virtual bool MayHoldLeadingValuesOutOfCalendar(int32_t SessionID) {
    (void)SessionID;
    return true;
  }

 protected:
  void HoldCopy(const TORVIndexDef& aIndexDef);

  std::unique_ptr<TORVIndexDef> FIndexDef;
  IORVIndexManager* FIndexManager;
};

}  // namespace orv
