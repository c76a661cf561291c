/*
 * Implements the index manager of one table. It keeps the index definitions and a list of open
 * B-tree index objects, each opened lazily by ObjectID. It creates, drops and empties indexes,
 * finds or creates temporary indexes, and rebuilds those whose table state fell behind. Each
 * record insert, update or delete, and its undoing, is passed to every index in turn. Each index's
 * definition then gets its TableState adjusted, and any moved root page is copied back through
 * TakeRootPageNo. RecordCursor wraps bare buffers so that indexes can be fed records without a
 * cursor of the table. Open index objects work from their own copy of a definition, so anything
 * that changes definitions closes them.
 */
#include "dbengine/storage/orv_base_engine_indexes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbengine/storage/orv_base_cursor.h"
#include "dbengine/storage/orv_base_engine_bitmap.h"
#include "dbengine/storage/orv_base_engine_database.h"
#include "dbengine/storage/orv_base_engine_fields.h"
#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_btree_record_index.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_memory.h"
#include "dbengine/storage/orv_str_utils.h"

namespace orv {

namespace {

// A cursor of one record as an index sees it, for the walks and repairs of this manager.
class RecordCursor : public IORVIndexCursor {
 public:
  // Holds only pointers to the buffers, which must outlive it. current is the record the index
  // keys on, and edit is the other record of an update.
  RecordCursor(int32_t session, std::string table, const void* current, const void* edit, TORVPageItemID id)
      : session_(session), table_(std::move(table)), current_(current), edit_(edit), id_(id) {}
  int32_t GetSessionID() const override { return session_; }
  std::string GetTableName() const override { return table_; }
  const void* GetCurrentRecordBuffer() const override { return current_; }
  const void* GetEditRecordBuffer() const override { return edit_; }
  TORVPageItemID GetCurrentRecordID() const override { return id_; }
  // Lets one cursor serve a whole walk, with the ID reset for each record.
  void SetRecordID(const TORVPageItemID& id) { id_ = id; }

 private:
  int32_t session_;
  std::string table_;
  const void* current_;
  const void* edit_;
  TORVPageItemID id_;
};

TORVBaseRecordManager& RecordManagerOf(const TORVTableData* table) {
  // Both the table data and its record manager must be present; otherwise 10015.
  if (!table || !table->FRecordManager) throw EORVException(10015, "Nil pointer occured");
  return *table->FRecordManager;
}

}  // namespace

TORVBaseIndexManager::TORVBaseIndexManager(TORVTableData* aTableData, TORVPageManager* TempPageManager)
    : FTableData(aTableData),
      FPageManager(aTableData ? aTableData->FPageManager : nullptr),
      FTemporaryPageManager(TempPageManager) {}

// Open indexes are freed in the destructor body, while the definitions and page managers they use
// still exist.
TORVBaseIndexManager::~TORVBaseIndexManager() { FOpenIndexList.clear(); }

void TORVBaseIndexManager::LoadMetadata(platform::TStream& Stream) {
  // Open indexes hold copies of the old definitions, so they are dropped before new ones are
  // loaded.
  FOpenIndexList.clear();
  FIndexDefs.LoadFromStream(Stream);
}

void TORVBaseIndexManager::SaveMetadata(platform::TStream& Stream) const { FIndexDefs.SaveToStream(Stream); }

void TORVBaseIndexManager::CreateIndexDefs(const TORVIndexDefs& aIndexDefs) {
  FOpenIndexList.clear();
  FIndexDefs.Assign(aIndexDefs);
}

TORVPageManager* TORVBaseIndexManager::GetPageManager(const TORVIndex& Index) {
  return Index.IndexDef() && Index.IndexDef()->Temporary ? FTemporaryPageManager : FPageManager;
}

IORVKeyTable* TORVBaseIndexManager::GetTableData() { return FTableData; }

void TORVBaseIndexManager::ForEachTableRecord(int32_t SessionID, const std::string& TableName,
                                              const std::function<void(IORVIndexCursor&)>& Visit, bool AsStored) {
  TORVBaseRecordManager& records = RecordManagerOf(FTableData);
  // The largest of the two record sizes, and at least 1, so either form fits and the allocation is
  // never empty.
  const int64_t size = std::max<int64_t>({records.FRecordBufferSize, FTableData->GetMemoryRecordBufferSize(), 1});
  void* buffer = MemoryManager().AllocMem(size);
  try {
    RecordCursor cursor(SessionID, TableName, buffer, nullptr, {});
    TORVNavigationInfo nav;
    nav.GetRecordMode = grmNext;
    nav.RecordBuffer = buffer;
    nav.FirstPosition = true;
    nav.AsStored = AsStored;
    for (;;) {
      records.GetRecordBuffer(SessionID, nav);
      // The walk ends at the first result other than grrOK, whether at the end or on an error.
      if (nav.GetRecordResult != grrOK) break;
      cursor.SetRecordID(nav.RecordID);
      Visit(cursor);
      nav.GetRecordMode = grmNext;
    }
  } catch (...) {
    MemoryManager().FreeAndNillMem(buffer);
    throw;
  }
  MemoryManager().FreeAndNillMem(buffer);
}

// ---- Opening and closing ---------------------------------------------------------------------------

TORVIndex* TORVBaseIndexManager::FindOpenIndex(int32_t IndexID) const {
  for (const auto& index : FOpenIndexList)
    if (index->IndexDef() && index->IndexDef()->ObjectID == IndexID) return index.get();
  return nullptr;
}

TORVIndex* TORVBaseIndexManager::OpenIndex(int32_t IndexID) {
  // A second open of the same ID returns the object already in the list.
  if (TORVIndex* open = FindOpenIndex(IndexID)) return open;
  return InternalOpenIndex(IndexID);
}

TORVIndex* TORVBaseIndexManager::InternalOpenIndex(int32_t IndexID) {
  const auto* def = static_cast<const TORVIndexDef*>(FIndexDefs.GetDefByObjectId(IndexID));
  if (!def) throw EORVException(20018, "Index not found");
  auto index = std::make_unique<TORVBTreeRecordIndex>(this);
  // The object joins the list only after its open succeeded.
  index->OpenIndex(*def);
  FOpenIndexList.push_back(std::move(index));
  return FOpenIndexList.back().get();
}

void TORVBaseIndexManager::CloseIndex(int32_t IndexID) {
  auto it = std::find_if(FOpenIndexList.begin(), FOpenIndexList.end(), [IndexID](const auto& index) {
    return index->IndexDef() && index->IndexDef()->ObjectID == IndexID;
  });
  if (it != FOpenIndexList.end()) FOpenIndexList.erase(it);
}

void TORVBaseIndexManager::TakeRootPageNo(TORVIndexDef& Def, const TORVIndex& Index) {
  // Inserts can move an index's root. Copying it into the definition keeps the saved metadata
  // pointing at the current root.
  if (Index.IndexDef() && Index.IndexDef()->RootPageNo != Def.RootPageNo) Def.RootPageNo = Index.IndexDef()->RootPageNo;
}

// ---- Creating ------------------------------------------------------------------------------------------

int32_t TORVBaseIndexManager::CreateIndex(TORVCursor* Cursor, TORVIndexDef& IndexDef) {
  // The ID is taken from the database. A copy joins the definitions before the build, and
  // InternalCreateIndex removes it again if the build fails.
  IndexDef.ObjectID = FTableData->FDatabaseData->GetNewObjectId();
  auto copy = std::make_unique<TORVIndexDef>();
  copy->Assign(IndexDef);
  FIndexDefs.Add(std::move(copy));
  InternalCreateIndex(Cursor, IndexDef);
  return IndexDef.ObjectID;
}

void TORVBaseIndexManager::CreateIndexesByIndexDefs(TORVCursor* Cursor) {
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) InternalCreateIndex(Cursor, *FIndexDefs.GetIndexDef(i));
}

void TORVBaseIndexManager::InternalCreateIndex(TORVCursor* Cursor, TORVIndexDef& IndexDef) {
  const int32_t id = IndexDef.ObjectID;
  {
    // A build-only object, destroyed at the end of this block and never placed in the open list.
    TORVBTreeRecordIndex index(this);
    try {
      index.CreateIndex(Cursor, IndexDef);
    } catch (...) {
      // The index does not exist: neither its definition nor an open object of it stays.
      CloseIndex(id);
      if (const int32_t no = FIndexDefs.GetDefNumberByObjectId(id); no >= 0) FIndexDefs.Delete(no);
      throw;
    }
  }
  // IndexDef may be the managed definition itself (a table created with its indexes).
  if (auto* managed = static_cast<TORVIndexDef*>(FIndexDefs.GetDefByObjectId(id)); managed && managed != &IndexDef)
    managed->Assign(IndexDef);
  // An index object opened before the build knows an old root.
  CloseIndex(id);
}

// ---- Temporary indexes ---------------------------------------------------------------------------------

bool TORVBaseIndexManager::IsIndexExists(const std::vector<std::string>& FieldNames,
                                         const std::vector<std::string>& AscDescList,
                                         const std::vector<std::string>& CaseSensitivityList, int32_t SessionID,
                                         const TORVFieldDefs* FieldDefs) const {
  return FindIndex(FieldNames, AscDescList, CaseSensitivityList, SessionID, FieldDefs) != -1;
}

int32_t TORVBaseIndexManager::FindIndex(const std::vector<std::string>& FieldNames,
                                        const std::vector<std::string>& AscDescList,
                                        const std::vector<std::string>& CaseSensitivityList, int32_t SessionID,
                                        const TORVFieldDefs* FieldDefs) const {
  // The plain search's answer stands when no index matches, or when none of the named columns is a
  // date or time in a table whose reads hide values out of the calendar.
  const int32_t id = FIndexDefs.FindIndex(&FieldNames, &AscDescList, &CaseSensitivityList, SessionID, FieldDefs);
  if (id == -1 || !OrdersOnlyAsRead(FieldNames, FieldDefs)) return id;
  // A lone date or time column: the rows that read NULL come together with the NULL keys where
  // every value out of the calendar there lies below the calendar.
  if (FieldNames.size() == 1 && !MayKeepHiddenAwayFromNull(id, SessionID)) return id;
  // Otherwise a second search, with the last argument set to true, decides.
  return FIndexDefs.FindIndex(&FieldNames, &AscDescList, &CaseSensitivityList, SessionID, FieldDefs, true);
}

TORVIndex* TORVBaseIndexManager::IndexOfFileToAsk(int32_t IndexID) const {
  // Only tables whose reads hide values out of the calendar ask the index. All others return
  // nullptr, which the callers read as false.
  if (!FTableData || !FTableData->ReadsHideValuesOutOfCalendar()) return nullptr;
  // The planner asks this of every search: the open index first, the definitions only else.
  TORVIndex* index = FindOpenIndex(IndexID);
  if (!index) {
    if (!FIndexDefs.GetDefByObjectId(IndexID)) return nullptr;
    // Opening the index object changes no definition; the planner asks this of a const table.
    index = const_cast<TORVBaseIndexManager*>(this)->OpenIndex(IndexID);
  }
  // Temporary indexes are never asked.
  return index->IndexDef() && !index->IndexDef()->Temporary ? index : nullptr;
}

bool TORVBaseIndexManager::MayKeepHiddenAwayFromNull(int32_t IndexID, int32_t SessionID) const {
  TORVIndex* index = IndexOfFileToAsk(IndexID);
  return index && index->GreatestLeadingValueOutOfCalendar(SessionID);
}

bool TORVBaseIndexManager::MayHoldValuesOutOfCalendar(int32_t IndexID, int32_t SessionID) const {
  TORVIndex* index = IndexOfFileToAsk(IndexID);
  return index && index->MayHoldLeadingValuesOutOfCalendar(SessionID);
}

bool TORVBaseIndexManager::OrdersOnlyAsRead(const std::vector<std::string>& FieldNames,
                                            const TORVFieldDefs* FieldDefs) const {
  if (!FTableData || !FTableData->ReadsHideValuesOutOfCalendar()) return false;
  // The given field definitions are used first, then the table's; a name neither of them knows is
  // ignored.
  const TORVFieldDefs* fields = FieldDefs ? FieldDefs : FTableData->FFieldManager ? &FTableData->FFieldManager->FFieldDefs
                                                                                : nullptr;
  for (const std::string& name : FieldNames) {
    const TORVFieldDef* f = fields ? fields->GetFieldDefByName(name) : nullptr;
    if (f && IsDateTimeFieldType(f->BaseFieldType)) return true;
  }
  return false;
}

int32_t TORVBaseIndexManager::CreateTemporaryIndex(TORVCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                                   const std::vector<std::string>& AscDescList,
                                                   const std::vector<std::string>& CaseSensitivityList) {
  TORVIndexDef def;
  // Names are drawn until one unknown to the definitions comes up, cut to 255 characters.
  do {
    def.Name = GetTemporaryName("TEMPORARY_INDEX_").substr(0, 255);
  } while (FIndexDefs.GetDefByName(def.Name));
  def.Temporary = true;
  def.IndexType = itBTree;
  def.Unique = false;
  def.Primary = false;
  def.AssignByNames(FieldNamesList, AscDescList, CaseSensitivityList);
  def.SessionID = Cursor ? Cursor->GetSessionID() : SYSTEM_SESSION_ID;
  // The record manager's table state is noted, so SynchronizeTemporaryIndexes rebuilds the index
  // only after that state changes.
  def.TableState = RecordManagerOf(FTableData).FTableState;
  return CreateIndex(Cursor, def);
}

int32_t TORVBaseIndexManager::FindOrCreateIndex(TORVCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                                const std::vector<std::string>& AscDescList,
                                                const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) {
  // The cursor's field definitions are used first, then the table's, for the same lookup as
  // FindIndex.
  const TORVFieldDefs* fields = Cursor && Cursor->FFieldDefs ? Cursor->FFieldDefs.get()
                                : FTableData->FFieldManager ? &FTableData->FFieldManager->FFieldDefs
                                                            : nullptr;
  const int32_t session = Cursor ? Cursor->GetSessionID() : SYSTEM_SESSION_ID;
  const int32_t found = FindIndex(FieldNamesList, AscDescList, CaseSensitivityList, session, fields);
  if (found != -1) {
    IsCreated = false;
    return found;
  }
  const int32_t id = CreateTemporaryIndex(Cursor, FieldNamesList, AscDescList, CaseSensitivityList);
  IsCreated = true;
  return id;
}

void TORVBaseIndexManager::SynchronizeTemporaryIndexes(TORVCursor* Cursor, bool& IsChanged) {
  IsChanged = false;
  // A rebuild can lead back here. The flag ends such a nested call at once, and the Reentry guard
  // clears the flag on leaving the loop body, even when an exception passes.
  if (FSynchronizingTemporaryIndexes) return;
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TORVIndexDef& def = *FIndexDefs.GetIndexDef(i);
    const int32_t state = RecordManagerOf(FTableData).FTableState;
    // Only temporary indexes whose noted state differs from the table's are rebuilt.
    if (!def.Temporary || def.TableState == state) continue;
    struct Reentry {
      bool& flag;
      ~Reentry() { flag = false; }
    } reentry{FSynchronizingTemporaryIndexes};
    FSynchronizingTemporaryIndexes = true;
    TORVIndex* index = OpenIndex(def.ObjectID);
    index->RebuildTemporaryIndex(Cursor);
    TakeRootPageNo(def, *index);
    def.TableState = RecordManagerOf(FTableData).FTableState;
    // Cursor positions kept under this index are invalidated once it has been rebuilt.
    ForgetPositionsIn(def.ObjectID);
    IsChanged = true;
  }
}

void TORVBaseIndexManager::ForgetPositionsIn(int32_t IndexID) {
  // The table state they were kept under may be the table's again (a cancel or a rollback
  // takes it back), so the state alone does not tell them apart.
  for (TORVCursor* cursor : FTableData->FCursorList) {
    if (TORVIndexPositionCache* cache = cursor->FIndexPositionCache.get(); cache && cache->IndexID == IndexID)
      cache->TableState = -1;
    if (TORVRecordBitmap* bitmap = cursor->FRecordBitmap.get();
        bitmap && bitmap->FIndexBased && cursor->FIndexID == IndexID)
      bitmap->FTableState = -1;
  }
}

// ---- Dropping and emptying -----------------------------------------------------------------------------

void TORVBaseIndexManager::DropIndex(int32_t SessionID, int32_t IndexID) {
  // The index is opened so that it can drop its own data; its object and definition are then
  // removed.
  OpenIndex(IndexID)->DropIndex(SessionID);
  CloseIndex(IndexID);
  if (const int32_t no = FIndexDefs.GetDefNumberByObjectId(IndexID); no >= 0) FIndexDefs.Delete(no);
}

void TORVBaseIndexManager::DropAllIndexes(int32_t SessionID) {
  while (FIndexDefs.GetCount() > 0) DropIndex(SessionID, FIndexDefs.GetDef(0)->ObjectID);
}

void TORVBaseIndexManager::DropTemporaryIndexes(int32_t SessionID) {
  for (int32_t i = 0; i < FIndexDefs.GetCount();) {
    const TORVIndexDef* def = FIndexDefs.GetIndexDef(i);
    // After a drop the following definitions shift down by one, so i advances only past indexes
    // that are kept.
    if (def->Temporary)
      DropIndex(SessionID, def->ObjectID);
    else
      ++i;
  }
}

void TORVBaseIndexManager::EmptyIndex(int32_t SessionID, int32_t IndexID) {
  OpenIndex(IndexID)->EmptyIndex(SessionID);
  // Closed afterwards, so the next open starts from the definition.
  CloseIndex(IndexID);
}

void TORVBaseIndexManager::EmptyAllIndexes(int32_t SessionID) {
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) EmptyIndex(SessionID, FIndexDefs.GetDef(i)->ObjectID);
}

// ---- Fetching in index order ---------------------------------------------------------------------------

void TORVBaseIndexManager::GetRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo,
                                           TORVIndexPositionCache* IndexPositionCache, int32_t TableState) {
  // The probe works on a copy, so the caller's navigation data is not disturbed.
  TORVNavigationInfo current = NavigationInfo;
  current.GetRecordResult = grrOK;
  // Except at the first or last position, the current record is read first to see whether it still
  // exists.
  if (!NavigationInfo.FirstPosition && !NavigationInfo.LastPosition) {
    current.GetRecordMode = grmCurrent;
    current.FirstPosition = false;
    current.LastPosition = false;
    RecordManagerOf(FTableData).GetRecordBuffer(SessionID, current);
  }
  TORVIndex* index = OpenIndex(NavigationInfo.IndexID);
  if (current.GetRecordResult == grrError) {
    // The record is gone: the step goes on from its place, which the values it had give. A
    // cursor's walk (its position cache) takes them from the buffer its owner read the record in
    // where that still holds it, else from the cursor's own buffer.
    const TORVCursor* cursor = IndexPositionCache ? IndexPositionCache->Owner : nullptr;
    // The place is taken only when the cursor still stands on this very record. The copy uses the
    // smaller of the two buffer sizes.
    if (cursor && cursor->CurrentRecordID == NavigationInfo.RecordID) {
      const void* place = cursor->FOwnerPlaceBuffer ? cursor->PlaceOfCurrentRecord() : cursor->FCurrentRecordBuffer;
      if (place && place != NavigationInfo.RecordBuffer)
        std::memcpy(NavigationInfo.RecordBuffer, place,
                    static_cast<size_t>(std::min(RecordManagerOf(FTableData).FRecordBufferSize, cursor->FRecordBufferSize)));
    }
    // The record is gone, so the step resumes from the nearest entry to its old key values.
    index->GetClosestRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
  } else {
    index->GetRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
  }
}

// ---- Keeping the indexes current -----------------------------------------------------------------------

void TORVBaseIndexManager::InsertRecord(TORVCursor* Cursor) {
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TORVIndexDef& def = *FIndexDefs.GetIndexDef(i);
    TORVIndex* index = OpenIndex(def.ObjectID);
    index->InsertRecord(*Cursor);
    // Each index's definition counts its changes. A delete counts one more, and
    // RestoreDeletedRecord counts one back.
    ++def.TableState;
    TakeRootPageNo(def, *index);
  }
}

void TORVBaseIndexManager::UpdateRecord(TORVCursor* Cursor, bool BeforeNewRecordIsStored) {
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TORVIndexDef& def = *FIndexDefs.GetIndexDef(i);
    OpenIndex(def.ObjectID)->UpdateRecord(*Cursor, BeforeNewRecordIsStored);
    // An update has two halves. Only the second half, after the new record is stored, counts as a
    // change.
    if (!BeforeNewRecordIsStored) ++def.TableState;
  }
}

bool TORVBaseIndexManager::DeleteRecord(TORVCursor* Cursor) {
  TORVNavigationInfo nav;
  nav.GetRecordMode = grmCurrent;
  nav.RecordID = Cursor->CurrentRecordID;
  nav.RecordBuffer = Cursor->FCurrentRecordBuffer;
  RecordManagerOf(FTableData).GetRecordBuffer(Cursor->GetSessionID(), nav);
  // A record that cannot be read as current is not removed from any index, and false is returned.
  if (nav.GetRecordResult != grrOK) return false;
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TORVIndexDef& def = *FIndexDefs.GetIndexDef(i);
    OpenIndex(def.ObjectID)->DeleteRecord(*Cursor);
    ++def.TableState;
  }
  return true;
}

// The new values become the ones removed and the old values the ones added back, which undoes the
// update.
void TORVBaseIndexManager::RestoreUpdatedRecord(TORVCursor* Cursor) {
  // The roles of the two buffers swapped: the second half of an update then adds the
  // entries of the old values wherever the key had changed.
  RecordCursor old_values(Cursor->GetSessionID(), Cursor->GetTableName(), Cursor->FEditRecordBuffer,
                          Cursor->FCurrentRecordBuffer, Cursor->CurrentRecordID);
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TORVIndexDef& def = *FIndexDefs.GetIndexDef(i);
    TORVIndex* index = OpenIndex(def.ObjectID);
    index->UpdateRecord(old_values, false);
    TakeRootPageNo(def, *index);
  }
}

void TORVBaseIndexManager::UpdateRecordAsStored(TORVCursor* Cursor, bool BeforeNewRecordIsStored,
                                                const void* StoredOldRecord) {
  // File indexes key on the record as stored, whose old values may differ from the cursor's.
  // Temporary indexes use the cursor as it is.
  RecordCursor as_stored(Cursor->GetSessionID(), Cursor->GetTableName(), Cursor->FCurrentRecordBuffer,
                         StoredOldRecord, Cursor->CurrentRecordID);
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TORVIndexDef& def = *FIndexDefs.GetIndexDef(i);
    TORVIndex* index = OpenIndex(def.ObjectID);
    if (def.Temporary)
      index->UpdateRecord(*Cursor, BeforeNewRecordIsStored);
    else
      index->UpdateRecord(as_stored, BeforeNewRecordIsStored);
    if (!BeforeNewRecordIsStored) ++def.TableState;
  }
}

void TORVBaseIndexManager::RestoreUpdatedRecordAsStored(TORVCursor* Cursor, const void* StoredOldRecord) {
  RecordCursor old_values(Cursor->GetSessionID(), Cursor->GetTableName(), Cursor->FEditRecordBuffer,
                          Cursor->FCurrentRecordBuffer, Cursor->CurrentRecordID);
  RecordCursor as_stored(Cursor->GetSessionID(), Cursor->GetTableName(), StoredOldRecord,
                         Cursor->FCurrentRecordBuffer, Cursor->CurrentRecordID);
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TORVIndexDef& def = *FIndexDefs.GetIndexDef(i);
    TORVIndex* index = OpenIndex(def.ObjectID);
    if (def.Temporary)
      index->UpdateRecord(old_values, false);
    else
      index->UpdateRecord(as_stored, false);
    TakeRootPageNo(def, *index);
  }
}

void TORVBaseIndexManager::RestoreDeletedRecord(TORVCursor* Cursor) {
  // The record is still stored. The file's indexes had its entries made of it as stored, which
  // the read before the delete may have set NULL in part (a value out of the calendar).
  TORVBaseRecordManager& records = RecordManagerOf(FTableData);
  std::vector<uint8_t> stored;
  // A stored read is needed only when a field of the record may have been hidden.
  const TORVOutOfCalendarFields* hiding = records.OutOfCalendarFields();
  if (hiding && hiding->MayHaveHidden(Cursor->FCurrentRecordBuffer)) {
    // The buffer is sized as in ForEachTableRecord, so either record form fits.
    stored.assign(static_cast<size_t>(std::max({records.FRecordBufferSize, FTableData->GetMemoryRecordBufferSize(), 1})),
                  0);
    TORVNavigationInfo nav;
    nav.GetRecordMode = grmCurrent;
    nav.RecordID = Cursor->CurrentRecordID;
    nav.RecordBuffer = stored.data();
    nav.AsStored = true;
    records.GetRecordBuffer(Cursor->GetSessionID(), nav);
    // If the stored record cannot be read, every index takes the cursor's values.
    if (nav.GetRecordResult != grrOK) stored.clear();
  }
  // stored.data() may be null here; as_stored is used only when stored is non-empty.
  RecordCursor as_stored(Cursor->GetSessionID(), FTableData->FTableName, stored.data(), nullptr,
                         Cursor->CurrentRecordID);
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TORVIndexDef& def = *FIndexDefs.GetIndexDef(i);
    TORVIndex* index = OpenIndex(def.ObjectID);
    if (!stored.empty() && !def.Temporary)
      index->InsertRecord(as_stored);
    else
      index->InsertRecord(*Cursor);
    // Counts back the change made by the delete, so the noted state matches the one before it.
    --def.TableState;
    TakeRootPageNo(def, *index);
  }
}

// The same insert as InsertRecord, for a bare record buffer and its ID in place of a cursor.
void TORVBaseIndexManager::InsertRecordEntries(int32_t SessionID, const TORVPageItemID& RecordID, const void* Record) {
  RecordCursor record(SessionID, FTableData->FTableName, Record, nullptr, RecordID);
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TORVIndexDef& def = *FIndexDefs.GetIndexDef(i);
    TORVIndex* index = OpenIndex(def.ObjectID);
    index->InsertRecord(record);
    ++def.TableState;
    TakeRootPageNo(def, *index);
  }
}

// The same delete as DeleteRecord, without its check that the record can still be read.
void TORVBaseIndexManager::DeleteRecordEntries(int32_t SessionID, const TORVPageItemID& RecordID, const void* Record) {
  RecordCursor record(SessionID, FTableData->FTableName, Record, nullptr, RecordID);
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TORVIndexDef& def = *FIndexDefs.GetIndexDef(i);
    TORVIndex* index = OpenIndex(def.ObjectID);
    index->DeleteRecord(record);
    ++def.TableState;
    TakeRootPageNo(def, *index);
  }
}

void TORVBaseIndexManager::UpdateRecordEntries(int32_t SessionID, const TORVPageItemID& RecordID,
                                               const void* OldRecord, const void* NewRecord,
                                               bool BeforeNewRecordIsStored) {
  // The new record is the one keyed on and the old one is the one replaced, as UpdateRecord's two
  // halves expect.
  RecordCursor record(SessionID, FTableData->FTableName, NewRecord, OldRecord, RecordID);
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TORVIndexDef& def = *FIndexDefs.GetIndexDef(i);
    TORVIndex* index = OpenIndex(def.ObjectID);
    index->UpdateRecord(record, BeforeNewRecordIsStored);
    if (!BeforeNewRecordIsStored) ++def.TableState;
    TakeRootPageNo(def, *index);
  }
}

void TORVBaseIndexManager::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  // Names are matched without regard to case. Each matching column takes the new name exactly as
  // given.
  const std::string old_name = AnsiLowerCase(FieldName);
  for (int32_t i = 0; i < FIndexDefs.GetCount(); ++i) {
    TORVIndexDef& def = *FIndexDefs.GetIndexDef(i);
    for (int32_t c = 0; c < def.ColumnCount(); ++c)
      if (AnsiLowerCase(def.Columns(c).FieldName) == old_name) def.Columns(c).FieldName = NewFieldName;
  }
  // Open indexes hold the old names in their own copies; they reopen from the definitions.
  FOpenIndexList.clear();
}

}  // namespace orv
