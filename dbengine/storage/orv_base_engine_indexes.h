#pragma once
// The index definitions of one table and the index objects open over them: creating,
// opening, emptying and dropping indexes, keeping every index current when a record
// changes, fetching in index order, and the temporary indexes of sorting and searching.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/orv_base_defs.h"
#include "dbengine/storage/orv_base_index.h"
#include "platform/base/stream.h"

namespace orv {

class TORVCursor;
class TORVTableData;

class TORVBaseIndexManager : public IORVIndexManager {
 public:
  // The persistent indexes live in the table's page manager, the temporary ones in
  // TempPageManager.
  TORVBaseIndexManager(TORVTableData* aTableData, TORVPageManager* TempPageManager);
  // Closes every open index.
  ~TORVBaseIndexManager() override;
  TORVBaseIndexManager(const TORVBaseIndexManager&) = delete;
  TORVBaseIndexManager& operator=(const TORVBaseIndexManager&) = delete;

  virtual void LoadMetadata(platform::TStream& Stream);
  virtual void SaveMetadata(platform::TStream& Stream) const;
  virtual void CreateIndexDefs(const TORVIndexDefs& aIndexDefs);

  // ---- What an index needs of its manager ----
  TORVPageManager* GetPageManager(const TORVIndex& Index) override;
  IORVKeyTable* GetTableData() override;
  // Walks the record manager in physical order (grmNext from the first record).
  void ForEachTableRecord(int32_t SessionID, const std::string& TableName,
                          const std::function<void(IORVIndexCursor&)>& Visit, bool AsStored) override;

  TORVIndex* FindOpenIndex(int32_t IndexID) const;
  // The open index, else opened from its definition (none: 20018).
  TORVIndex* OpenIndex(int32_t IndexID);
  void CloseIndex(int32_t IndexID);
  // Gives IndexDef a new object id, keeps a copy and builds the index; returns the id.
  int32_t CreateIndex(TORVCursor* Cursor, TORVIndexDef& IndexDef);
  void CreateIndexesByIndexDefs(TORVCursor* Cursor);
  // Builds the index of IndexDef's object id; a failed build removes its definition.
  void InternalCreateIndex(TORVCursor* Cursor, TORVIndexDef& IndexDef);
  TORVIndex* InternalOpenIndex(int32_t IndexID);
  void DropIndex(int32_t SessionID, int32_t IndexID);
  void DropAllIndexes(int32_t SessionID);
  void DropTemporaryIndexes(int32_t SessionID);
  void EmptyIndex(int32_t SessionID, int32_t IndexID);
  void EmptyAllIndexes(int32_t SessionID);
  bool IsIndexExists(const std::vector<std::string>& FieldNames, const std::vector<std::string>& AscDescList,
                     const std::vector<std::string>& CaseSensitivityList, int32_t SessionID,
                     const TORVFieldDefs* FieldDefs) const;
  // An index that serves the column list, in the order a read of the records gives. The table's
  // own indexes keep a record whose date or time out of the calendar a read sets NULL
  // (OrdersOnlyAsRead) under its value as stored: such an index serves a list of that column
  // alone when it keeps every such value beside its NULL keys (MayKeepHiddenAwayFromNull); for a
  // longer list (the rows that read NULL would come in two runs by the next column) or an index
  // that may keep one elsewhere, a temporary index alone, made of the records as read.
  int32_t FindIndex(const std::vector<std::string>& FieldNames, const std::vector<std::string>& AscDescList,
                    const std::vector<std::string>& CaseSensitivityList, int32_t SessionID,
                    const TORVFieldDefs* FieldDefs) const;
  bool OrdersOnlyAsRead(const std::vector<std::string>& FieldNames, const TORVFieldDefs* FieldDefs) const;
  // Whether the index IndexID, of the file and led by a DATE, TIME or TIMESTAMP column of a table
  // whose reads set NULL the values out of the calendar, may keep a record that reads NULL there
  // away from its NULL keys: True when the greatest value it keeps in that column is out of the
  // calendar (a DATE past 9999-12-31, a TIME of 24:00:00 or more sort above every value of the
  // calendar); when it is not, each such value is one below the calendar, kept between the NULL
  // keys and the first value of the calendar. False for a temporary index, made of the records
  // as read, and for an index led by another column.
  bool MayKeepHiddenAwayFromNull(int32_t IndexID, int32_t SessionID) const;
  // Whether the index IndexID, of the file and led by a DATE, TIME or TIMESTAMP column of a table
  // whose reads set NULL the values out of the calendar, may keep such a value in that column
  // (TORVBTreeRecordIndex::MayHoldLeadingValuesOutOfCalendar): where it keeps none, each of its
  // keys there is the value a read gives, and a range of it holds exactly the rows whose value
  // is in the range. False for a temporary index and for an index led by another column.
  bool MayHoldValuesOutOfCalendar(int32_t IndexID, int32_t SessionID) const;
  // The index IndexID of the file (no temporary one) where reads of the table set NULL values out
  // of the calendar, to ask the two questions above; nil otherwise.
  TORVIndex* IndexOfFileToAsk(int32_t IndexID) const;
  // A temporary index of the cursor's session over the columns; returns its object id.
  int32_t CreateTemporaryIndex(TORVCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                               const std::vector<std::string>& AscDescList,
                               const std::vector<std::string>& CaseSensitivityList);
  int32_t FindOrCreateIndex(TORVCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                            const std::vector<std::string>& AscDescList,
                            const std::vector<std::string>& CaseSensitivityList, bool& IsCreated);
  // Next or prior in the index of NavigationInfo.IndexID; continues from the closest key
  // when the record at RecordID is gone.
  void GetRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo,
                       TORVIndexPositionCache* IndexPositionCache, int32_t TableState);
  // Keeping every index current (virtual so that the order of a record change can be
  // observed).
  virtual void InsertRecord(TORVCursor* Cursor);
  virtual void UpdateRecord(TORVCursor* Cursor, bool BeforeNewRecordIsStored);
  // Reads the stored record into the cursor's current buffer first, so that the entries
  // removed are the stored ones; a record already gone leaves the indexes alone (False).
  virtual bool DeleteRecord(TORVCursor* Cursor);
  // After a refused update: the entries that UpdateRecord(Cursor, True) took out of the
  // indexes (those of the edit buffer's changed keys) go back in.
  virtual void RestoreUpdatedRecord(TORVCursor* Cursor);
  // After a refused delete: the entries DeleteRecord took out go back in.
  virtual void RestoreDeletedRecord(TORVCursor* Cursor);
  // UpdateRecord and RestoreUpdatedRecord of an update whose edit buffer holds NULL where the
  // record as stored, StoredOldRecord, holds a value out of the calendar that the read set NULL:
  // the indexes of the file made their entries of the record as stored and take that as the old
  // record; a temporary index, made of the records as read, takes the edit buffer.
  void UpdateRecordAsStored(TORVCursor* Cursor, bool BeforeNewRecordIsStored, const void* StoredOldRecord);
  void RestoreUpdatedRecordAsStored(TORVCursor* Cursor, const void* StoredOldRecord);
  // The same changes for the record RecordID given by its bytes, where no cursor stands on it (a
  // change taken back): its entries enter or leave every index, or, for an update from OldRecord
  // to NewRecord, the entries of OldRecord's changed keys leave (BeforeNewRecordIsStored) or those
  // of NewRecord's enter.
  void InsertRecordEntries(int32_t SessionID, const TORVPageItemID& RecordID, const void* Record);
  void DeleteRecordEntries(int32_t SessionID, const TORVPageItemID& RecordID, const void* Record);
  void UpdateRecordEntries(int32_t SessionID, const TORVPageItemID& RecordID, const void* OldRecord,
                           const void* NewRecord, bool BeforeNewRecordIsStored);
  // Rebuilds every temporary index that fell behind the table (at most one rebuild at a
  // time: a rebuild reads the table, which may ask again). The table's cursors forget what
  // they kept of a rebuilt index's old tree (ForgetPositionsIn).
  void SynchronizeTemporaryIndexes(TORVCursor* Cursor, bool& IsChanged);
  void RenameField(const std::string& FieldName, const std::string& NewFieldName);

  TORVTableData* FTableData;  // borrowed
  TORVIndexDefs FIndexDefs;
  std::vector<std::unique_ptr<TORVIndex>> FOpenIndexList;
  TORVPageManager* FPageManager;           // borrowed
  TORVPageManager* FTemporaryPageManager;  // borrowed
  bool FSynchronizingTemporaryIndexes = false;

 private:
  void TakeRootPageNo(TORVIndexDef& Def, const TORVIndex& Index);
  // A rebuilt index's tree lies on other pages, its entries at other places: a cursor's last
  // position in it and a record bitmap numbered by its positions are taken up anew.
  void ForgetPositionsIn(int32_t IndexID);
};

}  // namespace orv
