/*
 * Holds one table's shared state: its field, index, constraint and record managers, a page
 * manager, and the cursors open on it. It runs reads, navigation, searches and record changes for
 * those cursors. The table lock is the owning database's lock, and public operations take it
 * through a Guard. A cursor registers with OpenTable and leaves with CloseTable, which also drops
 * any memo tied to it. Each insert, update or delete runs its caller's BeforeStore and AfterStore
 * steps around the store and index work. It undoes the index work when the store fails. Its page
 * changes are applied per session unless a transaction holds them.
 */
#include "dbengine/storage/orv_base_engine_table.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "dbengine/storage/orv_base_engine_bitmap.h"
#include "dbengine/storage/orv_base_engine_constraints.h"
#include "dbengine/storage/orv_base_engine_database.h"
#include "dbengine/storage/orv_base_engine_fields.h"
#include "dbengine/storage/orv_base_engine_indexes.h"
#include "dbengine/storage/orv_base_engine_scoped.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_memory.h"
#include "dbengine/storage/orv_str_utils.h"

namespace orv {


namespace {

using detail::IndexPosition;
using detail::SavedPosition;
using detail::ScratchBuffer;
using Guard = TORVLockGuard<TORVTableData>;

// Whether the cursor's changes belong to an open transaction (its session's, or one its session
// shares), which applies them at its end.
bool InTransaction(const TORVCursor* Cursor) {
  // A null cursor, or one without a session, counts as outside any transaction, so ApplyChanges
  // and CancelChanges act on its pages at once.
  return Cursor && Cursor->FSession && Cursor->FSession->FChangesInTransaction;
}

}  // namespace

// ---- Creation and managers -------------------------------------------------------------------

TORVTableData::TORVTableData(TORVDatabaseData* aDatabaseData) : FDatabaseData(aDatabaseData) {}

TORVTableData::~TORVTableData() {
  FIndexManager.reset();
  FConstraintManager.reset();
  FFieldManager.reset();
  FRecordManager.reset();
}

void TORVTableData::Lock() {
  // The table has no lock of its own: it takes the database's lock, then runs LockTaken.
  FDatabaseData->Lock();
  try {
    LockTaken();
  } catch (...) {
    // If LockTaken throws, the database lock is released again, so a failed Lock leaves nothing
    // held.
    FDatabaseData->Unlock();
    throw;
  }
}

void TORVTableData::Unlock() {
  // LockReleasing runs while the database lock is still held, in the reverse order of Lock.
  LockReleasing();
  FDatabaseData->Unlock();
}

void TORVTableData::FillDefsByObjectId(TORVMetaObjectDefs& Defs) {
  // Every definition gets a new id drawn from the database, replacing any id it already carried.
  for (int32_t i = 0; i < Defs.GetCount(); ++i) Defs.GetDef(i)->ObjectID = FDatabaseData->GetNewObjectId();
}

void TORVTableData::CreateFieldManager(TORVFieldDefs& FieldDefs) {
  // The manager is built only once; later calls keep it and replace its definitions.
  if (!FFieldManager) FFieldManager = std::make_unique<TORVBaseFieldManager>(this);
  FillDefsByObjectId(FieldDefs);
  // Ids are assigned before the copy, so the manager receives definitions that already carry their
  // object ids.
  FFieldManager->FFieldDefs.Assign(FieldDefs);
  // Offsets are recalculated after the copy; InitCursor reads the first field's MemoryOffset and
  // the record buffer size from these definitions.
  FFieldManager->RecalcFieldOffsets();
  FFieldManager->InitLastAutoIncValues();
}

void TORVTableData::CreateIndexManager(TORVIndexDefs& IndexDefs) {
  // The index manager is created once and shares the table's page manager.
  if (!FIndexManager) FIndexManager = std::make_unique<TORVBaseIndexManager>(this, FPageManager);
  FillDefsByObjectId(IndexDefs);
  FIndexManager->CreateIndexDefs(IndexDefs);
}

void TORVTableData::CreateConstraintManager(TORVConstraintDefs& ConstraintDefs) {
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    const TORVConstraintType type = ConstraintDefs.GetDef(i)->ConstraintType;
    // Every definition is checked before any of them receives an id, so a rejected list (a foreign
    // key, or any type past ctCheck) leaves both the table and the list unchanged.
    if (type == ctFK || type > ctCheck) throw EORVException(30058, "Not implemented yet");
  }
  FillDefsByObjectId(ConstraintDefs);
  // NOT NULL and UNIQUE definitions record the table name cut to 255 characters; a 300-character
  // name is stored as its first 255.
  const std::string table = FTableName.substr(0, 255);
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    TORVConstraintDef* def = ConstraintDefs.GetDef(i);
    if (auto* nn = dynamic_cast<TORVConstraintDefNotNull*>(def)) nn->TableName = table;
    if (auto* uq = dynamic_cast<TORVConstraintDefUnique*>(def)) uq->TableName = table;
  }
  // The new manager takes over only when its definitions are complete.
  auto manager = std::make_unique<TORVBaseConstraintManager>(this);
  manager->FConstraintDefs.Assign(ConstraintDefs);
  manager->LinkObjectIds();
  manager->FillConstraintAutoNames();
  FConstraintManager = std::move(manager);
}

void TORVTableData::InitCursor(TORVCursor* Cursor) {
  // With no field manager, or no fields, the values start at offset 0.
  const bool fields = FFieldManager && FFieldManager->FFieldDefs.GetCount() > 0;
  Cursor->FFieldValuesOffset = fields ? FFieldManager->FFieldDefs.GetDef(0)->MemoryOffset : 0;
  // GetRecordBufferSize throws when the table has no fields outside design mode, so a cursor
  // cannot be set up on such a table.
  Cursor->FRecordSize = GetRecordBufferSize();
}

int32_t TORVTableData::GetRecordBufferSize() const {
  const int32_t count = FFieldManager ? FFieldManager->FFieldDefs.GetCount() : 0;
  // Only design mode accepts a table without fields, and then the size returned is 0.
  if (count == 0 && !IsDesignMode()) throw EORVException(10131, "Error creating table - no fields were specified");
  return FFieldManager ? FFieldManager->FFieldDefs.GetMemoryRecordBufferSize() : 0;
}

void TORVTableData::ApplyChanges(int32_t SessionID, bool InTransaction) {
  // Inside a transaction the session's page changes stay pending here. Without a page manager
  // nothing happens.
  if (!InTransaction && FPageManager) FPageManager->ApplyChanges(SessionID);
}

void TORVTableData::CancelChanges(int32_t SessionID, bool InTransaction) {
  // Like ApplyChanges: pending changes are discarded only outside a transaction.
  if (!InTransaction && FPageManager) FPageManager->CancelChanges(SessionID);
}

// ---- Table-level operations --------------------------------------------------------------------

bool TORVTableData::RestructuredBeside(const TORVCursor* Cursor) const {
  // The given cursor is skipped, so a cursor that is itself restructuring does not block its own
  // changes. A null argument compares every cursor.
  return std::any_of(FCursorList.begin(), FCursorList.end(),
                     [&](const TORVCursor* c) { return c != Cursor && c->FRestructuring; });
}

void TORVTableData::CheckNotRestructuredBeside(const TORVCursor* Cursor) const {
  if (RestructuredBeside(Cursor))
    throw EORVException(30653, "Cannot change table '%s' while it is being restructured", {FTableName});
}

void TORVTableData::DeleteTable(TORVCursor* /*Cursor*/, bool DesignMode) {
  // Only checks: outside design mode any cursor still in FCursorList, the caller's included, stops
  // the delete.
  if (!DesignMode && !FCursorList.empty())
    throw EORVException(20017, "Cannot delete table '%s'. Table is open by another dataset", {FTableName});
}

void TORVTableData::EmptyTable(TORVCursor* Cursor) {
  // Auto-increment counters restart together with the emptied indexes.
  if (FFieldManager) FFieldManager->InitLastAutoIncValues();
  EmptyAllIndexes(SessionOf(Cursor));
}

void TORVTableData::RenameTable(const std::string& NewTableName, TORVCursor* /*Cursor*/) {
  // Any registered cursor blocks the rename. The new name is stored at full length, unlike a
  // renamed field.
  if (!FCursorList.empty())
    throw EORVException(10150, "Cannot rename table '%s'. Table is open by another dataset", {FTableName});
  FTableName = NewTableName;
}

// Swaps names between two tables. Example: this table "A", Replacement "A_new", Retired "A_old":
// afterwards the former "A_new" is called "A" and this table "A_old".
void TORVTableData::ReplaceByTable(TORVCursor* Holder, const std::string& Replacement, const std::string& Retired) {
  // The tables of one process are found by the names of their objects: the two names change
  // under the database's lock, which every open of a table takes.
  TORVLockGuard<TORVDatabaseData> guard(*FDatabaseData);
  // Holder must be the only cursor on this table; a second cursor, or a different single one,
  // throws.
  if (FCursorList.size() != 1 || FCursorList.front() != Holder)
    throw EORVException(20017, "Cannot delete table '%s'. Table is open by another dataset", {FTableName});
  TORVTableData* replacement = nullptr;
  // Linear search by SameName; it stops at the first match.
  for (int32_t i = 0; i < FDatabaseData->TableDataCount() && !replacement; ++i)
    if (SameName(FDatabaseData->TableDataAt(i)->FTableName, Replacement)) replacement = FDatabaseData->TableDataAt(i);
  if (!replacement) throw EORVException(20134, "Table '%s' not found", {Replacement});
  // If Replacement names this table itself, Holder is in its list, so this check throws.
  if (!replacement->FCursorList.empty())
    throw EORVException(10150, "Cannot rename table '%s'. Table is open by another dataset", {Replacement});
  // Both names change only after every check has passed, so a throw leaves both tables as they
  // were.
  replacement->FTableName = FTableName;
  FTableName = Retired;
}

// No duplicate check: a cursor opened twice is listed twice, and each CloseTable removes one
// entry.
void TORVTableData::OpenTable(TORVCursor* Cursor) { FCursorList.push_back(Cursor); }

void TORVTableData::CloseTable(TORVCursor* Cursor) {
  if (auto it = std::find(FCursorList.begin(), FCursorList.end(), Cursor); it != FCursorList.end())
    FCursorList.erase(it);
  // Memos tied to the closing cursor are reset, so none keeps pointing at a cursor that is gone.
  if (FExpressionScanMemo.Cursor == Cursor) FExpressionScanMemo = ExpressionScanMemo{};
  if (FKeyLookupMemo.Cursor == Cursor) FKeyLookupMemo = KeyLookupMemo{};
  if (FEntryOfResult.Cursor == Cursor) FEntryOfResult.Cursor = nullptr;
}

void TORVTableData::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  TORVFieldDef* field = FFieldManager ? FFieldManager->FFieldDefs.GetFieldDefByName(FieldName) : nullptr;
  if (!field) throw EORVException(30343, "Field '%s' not found", {FieldName});
  // The duplicate check uses the untruncated new name. Renaming a field to its own name finds that
  // field and throws.
  if (FFieldManager->FFieldDefs.GetFieldDefByName(NewFieldName))
    throw EORVException(30344, "Cannot rename field '%s'. Field '%s' already exists", {FieldName, NewFieldName});
  // The stored name is cut to 255 characters, and the indexes are given the cut name, not the
  // requested one.
  field->Name = NewFieldName.substr(0, 255);
  if (FIndexManager) FIndexManager->RenameField(FieldName, field->Name);
}

void TORVTableData::AddIndex(TORVIndexDef& IndexDef, TORVCursor* Cursor) {
  // The cursor's position is held in a SavedPosition for the length of the index build.
  SavedPosition saved(Cursor);
  FIndexManager->CreateIndex(Cursor, IndexDef);
  // Only a permanent index on a cursor that is not temporary becomes a constraint. A null cursor
  // counts as not temporary.
  if (FConstraintManager && !IndexDef.Temporary && !(Cursor && Cursor->FTemporary))
    FConstraintManager->AddConstraintFromIndex(IndexDef);
  // The cursor's copies of the definitions are refreshed last, after both managers hold the new
  // index.
  if (Cursor) GiveIndexDefinitions(*Cursor);
}

void TORVTableData::DeleteIndex(int32_t IndexID, TORVCursor* Cursor) {
  const auto* def = static_cast<const TORVIndexDef*>(FIndexManager->FIndexDefs.GetDefByObjectId(IndexID));
  // An unknown IndexID gives no definition, so no constraint is removed; DropIndex is still called
  // with it.
  const bool constraint = Cursor && FConstraintManager && def && !def->Temporary && !Cursor->FTemporary;
  // The cursor's copies first, as the drop leaves them: a failure there comes before anything
  // changed, and the pages of a dropped index cannot be taken back on every kind.
  if (Cursor) GiveIndexDefinitions(*Cursor, IndexID, constraint);
  // The constraint goes before the index it refers to.
  if (constraint) FConstraintManager->DeleteConstraintForIndexID(IndexID);
  FIndexManager->DropIndex(SessionOf(Cursor), IndexID);
}

// Replaces the cursor's definition lists with the table's. Optionally it drops the index
// LeftOutIndexID and, when LeaveOutConstraint is set, that index's constraint too. A negative id
// leaves nothing out.
void TORVTableData::GiveIndexDefinitions(TORVCursor& Cursor, int32_t LeftOutIndexID, bool LeaveOutConstraint) const {
  if (Cursor.FIndexDefs && FIndexManager) {
    Cursor.FIndexDefs->Assign(FIndexManager->FIndexDefs);
    // An id the cursor's list does not hold gives -1 and deletes nothing.
    if (const int32_t no = LeftOutIndexID >= 0 ? Cursor.FIndexDefs->GetDefNumberByObjectId(LeftOutIndexID) : -1; no >= 0)
      Cursor.FIndexDefs->Delete(no);
  }
  if (Cursor.FConstraintDefs && FConstraintManager) {
    Cursor.FConstraintDefs->Assign(FConstraintManager->FConstraintDefs);
    if (LeftOutIndexID >= 0 && LeaveOutConstraint) DeleteConstraintForIndex(*Cursor.FConstraintDefs, LeftOutIndexID);
  }
}

// Keeps a copy of both definition lists so that PutBackIndexDefinitions can return the table to
// them.
void TORVTableData::KeepIndexDefinitions(KeptIndexDefinitions& Kept) const {
  if (FIndexManager) Kept.Indexes.Assign(FIndexManager->FIndexDefs);
  if (FConstraintManager) Kept.Constraints.Assign(FConstraintManager->FConstraintDefs);
}

void TORVTableData::PutBackIndexDefinitions(const KeptIndexDefinitions& Kept, TORVCursor* Cursor) {
  if (FIndexManager) {
    // Definitions are restored wholesale, then any open index that no longer matches them is
    // closed.
    FIndexManager->FIndexDefs.Assign(Kept.Indexes);
    std::vector<int32_t> stale;
    for (const auto& index : FIndexManager->FOpenIndexList) {
      const TORVIndexDef* open = index->IndexDef();
      if (!open) continue;
      const auto* kept = static_cast<const TORVIndexDef*>(Kept.Indexes.GetDefByObjectId(open->ObjectID));
      // An open index whose definition is missing from the kept list, or whose root page differs
      // from it, is stale.
      if (!kept || kept->RootPageNo != open->RootPageNo) stale.push_back(open->ObjectID);
    }
    // The ids are collected first and closed afterwards, so the walk over FOpenIndexList never
    // runs while indexes are being closed.
    for (const int32_t id : stale) FIndexManager->CloseIndex(id);
  }
  if (FConstraintManager) FConstraintManager->FConstraintDefs.Assign(Kept.Constraints);
  if (Cursor) GiveIndexDefinitions(*Cursor);
}

void TORVTableData::EmptyIndex(int32_t IndexID, int32_t SessionID) {
  // Takes the table lock itself, unlike EmptyAllIndexes, which runs under whatever lock its caller
  // holds.
  Guard guard(*this);
  FIndexManager->EmptyIndex(SessionID, IndexID);
}

void TORVTableData::EmptyAllIndexes(int32_t SessionID) {
  if (FIndexManager) FIndexManager->EmptyAllIndexes(SessionID);
}

void TORVTableData::DeleteAllIndexes(TORVCursor* Cursor) {
  // Each pass drops the first definition left, until the list is empty.
  while (FIndexManager && FIndexManager->FIndexDefs.GetCount() > 0)
    DeleteIndex(FIndexManager->FIndexDefs.GetDef(0)->ObjectID, Cursor);
}

void TORVTableData::ClearBLOBFieldsInRecordBuffer(void* RecordBuffer) {
  // Returns at once when the table has no BLOB fields; otherwise each BLOB field of the buffer is
  // cleared by its field number.
  if (!FFieldManager || !FFieldManager->BlobFieldsPresent()) return;
  const TORVFieldDefs& defs = FFieldManager->FFieldDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (IsBLOBFieldType(defs.GetDef(i)->BaseFieldType)) ClearBLOBFieldInRecordBuffer(RecordBuffer, i);
}

// Rollback here only resynchronises the session's temporary indexes with the table.
void TORVTableData::Rollback(int32_t SessionID) { RebuildTemporaryIndexes(SessionID); }

// ---- What record keys read -----------------------------------------------------------------------

bool TORVTableData::HasFieldDefs() const { return FFieldManager != nullptr; }

bool TORVTableData::FindKeyField(std::string_view FieldName, TORVKeyFieldInfo& Info) const {
  // False without a field manager, or when the name is not a key field.
  return FFieldManager && GetKeyFieldInfo(FFieldManager->FFieldDefs, FieldName, Info);
}

int32_t TORVTableData::GetMemoryRecordBufferSize() const {
  return FFieldManager ? FFieldManager->FFieldDefs.GetMemoryRecordBufferSize() : 0;
}

void TORVTableData::GetRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo) {
  // Code 10015 marks a missing record manager on both read paths.
  if (!FRecordManager) throw EORVException(10015, "Nil pointer occured");
  FRecordManager->GetRecordBuffer(SessionID, NavigationInfo);
}

// ---- Indexes asked for by column lists ---------------------------------------------------------

std::string TORVTableData::FindOrCreateIndex(TORVCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                             const std::vector<std::string>& AscDescList,
                                             const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) {
  // The lock is held throughout, and the cursor position is saved for the search or build.
  Guard guard(*this);
  SavedPosition saved(Cursor);
  // Session and transaction mode are captured before the index work, so the same session's changes
  // are applied or cancelled afterwards.
  const int32_t session = SessionOf(Cursor);
  const bool in_transaction = InTransaction(Cursor);
  try {
    const int32_t id = FIndexManager->FindOrCreateIndex(Cursor, FieldNamesList, AscDescList, CaseSensitivityList, IsCreated);
    const TORVMetaObjectDef* def = FIndexManager->FIndexDefs.GetDefByObjectId(id);
    // A returned id without a definition counts as a failure, and the catch below cancels the
    // pages written.
    if (!def) throw EORVException(10324, "Cannot find index by ID = %d", {id});
    std::string name = def->Name;
    // Applied only on success and outside a transaction; any exception cancels the session's
    // pending changes and is rethrown.
    ApplyChanges(session, in_transaction);
    return name;
  } catch (...) {
    CancelChanges(session, in_transaction);
    throw;
  }
}

bool TORVTableData::IndexExists(TORVCursor* Cursor, const std::vector<std::string>& FieldNamesList,
                                const std::vector<std::string>& AscDescList,
                                const std::vector<std::string>& CaseSensitivityList) {
  Guard guard(*this);
  // The cursor's own field definitions are passed when there is a cursor, else null.
  return FIndexManager->IsIndexExists(FieldNamesList, AscDescList, CaseSensitivityList, SessionOf(Cursor),
                                      Cursor ? Cursor->FFieldDefs.get() : nullptr);
}

bool TORVTableData::IsUniqueConstraintFailed(int32_t SessionID, int32_t IndexID, const void* NewRecordBuffer,
                                             const void* OldRecordBuffer, bool ToInsert,
                                             const TORVPageItemID& /*CurrentRecordID*/) {
  // No record manager, or an empty table, never fails a unique check.
  if (!FRecordManager || FRecordManager->FRecordCount == 0) return false;
  TORVIndex* index = FIndexManager->OpenIndex(IndexID);
  // An insert tests only the new buffer; an update hands the index both the old and the new
  // values.
  return ToInsert ? !index->CanInsertRecord(SessionID, NewRecordBuffer)
                  : !index->CanUpdateRecord(SessionID, OldRecordBuffer, NewRecordBuffer);
}

void TORVTableData::RebuildTemporaryIndexes(int32_t SessionID) {
  if (!FIndexManager) return;
  // A rebuild may open or close cursors of the table: walk a copy.
  const std::vector<TORVCursor*> cursors = FCursorList;
  for (TORVCursor* c : cursors) {
    // Only cursors of the given session are synchronised; cursors without a session are skipped.
    if (!c->FSession || c->FSession->FSessionID != SessionID) continue;
    bool changed = false;
    // The changed flag is not used here.
    FIndexManager->SynchronizeTemporaryIndexes(c, changed);
  }
}

// ---- Record bitmaps --------------------------------------------------------------------------------

void TORVTableData::InitRecordBitmap(TORVRecordBitmap& RecordBitmap, int32_t IndexID) {
  RecordBitmap.Clear();
  // The bitmap records the table state it was built at, or -1 without a record manager.
  RecordBitmap.FTableState = FRecordManager ? FRecordManager->FTableState : -1;
  // An IndexID of -1 means the bitmap is not index based.
  RecordBitmap.FIndexBased = IndexID != -1;
}

void TORVTableData::RefreshCursorRecordBitmap(TORVCursor* Cursor) {
  TORVRecordBitmap* bitmap = Cursor->FRecordBitmap.get();
  if (!bitmap) return;
  // An active bitmap is rebuilt only when outdated. An inactive one is built only when the
  // cursor's view is restricted by range or filters.
  if (bitmap->FActive ? bitmap->GetOutdated() : Cursor->IsViewRestricted()) BuildCursorRecordBitmap(Cursor);
}

void TORVTableData::BuildCursorRecordBitmap(TORVCursor* Cursor) {
  Guard guard(*this);
  TORVRecordBitmap& bitmap = *Cursor->FRecordBitmap;
  InitRecordBitmap(bitmap, Cursor->FIndexID);
  // The bitmap is sized before the scan, so even an empty table leaves it cleared and sized.
  bitmap.SetSize(GetBitmapRecordCount(SessionOf(Cursor)));
  if (FRecordManager->FRecordCount == 0) return;
  SavedPosition saved(Cursor);
  void* const buffer = Cursor->FCurrentRecordBuffer;
  // The cursor's buffer is detached for the scan and put back on both the normal and the exception
  // path.
  Cursor->FCurrentRecordBuffer = nullptr;
  Cursor->FirstPosition = true;
  Cursor->LastPosition = false;
  try {
    // Scans forward from the start and fills the whole bitmap, without storing a found record id.
    FindRecord(Cursor, nullptr, nullptr, true, true, nullptr, &bitmap, true);
  } catch (...) {
    Cursor->FCurrentRecordBuffer = buffer;
    throw;
  }
  Cursor->FCurrentRecordBuffer = buffer;
}

int64_t TORVTableData::GetBitmapRecNoByIndexPosition(int32_t IndexID, const TORVKeyPath& IndexPos) {
  // The mapping between a key path and a bitmap number depends on the index's maximum entries per
  // page, so the same index must be used in both directions.
  return IndexPos.GetBitmapRecNoByIndexPosition(FIndexManager->OpenIndex(IndexID)->GetMaxEntriesPerPage());
}

void TORVTableData::GetIndexPositionByBitmapRecNo(int32_t IndexID, int64_t RecordNo, TORVKeyPath& IndexPos) {
  IndexPos.FillItemsByBitmapRecNo(RecordNo, FIndexManager->OpenIndex(IndexID)->GetMaxEntriesPerPage());
}

bool TORVTableData::GetIndexPositionByRecordID(int32_t SessionID, int32_t IndexID, const TORVPageItemID& RecordID,
                                               TORVKeyPath& IndexPos) {
  // The scratch buffer takes the larger of the stored and in-memory record sizes, so either form
  // fits.
  ScratchBuffer buffer(std::max(FRecordManager->FRecordBufferSize, GetMemoryRecordBufferSize()));
  TORVNavigationInfo nav;
  nav.GetRecordMode = grmCurrent;
  nav.RecordID = RecordID;
  nav.RecordBuffer = buffer.get();
  InternalGetRecordBuffer(SessionID, nav, nullptr, -1);
  // A record that cannot be read by its id has no index position.
  if (nav.GetRecordResult != grrOK) return false;
  return FIndexManager->OpenIndex(IndexID)->GetIndexPosition(SessionID, RecordID, buffer.get(), &IndexPos);
}

const TORVKeyPath* TORVTableData::CursorIndexPosition(TORVCursor* Cursor, TORVIndex& Index, int32_t SessionID) {
  const TORVIndexPositionCache* cache = Cursor->FIndexPositionCache.get();
  const TORVIndexDef* def = Index.IndexDef();
  // The cache is used only if it holds a position for this same index, record and table state. Any
  // change to the table state makes every cached position unusable.
  if (!cache || !cache->Position || !def || cache->IndexID != def->ObjectID ||
      !(cache->RecordID == Cursor->CurrentRecordID) || cache->TableState != FRecordManager->FTableState)
    return nullptr;
  // Even a matching cache is checked against the index, and null sends the caller to search again.
  return Index.PositionHoldsRecord(SessionID, *cache->Position, Cursor->CurrentRecordID) ? cache->Position.get()
                                                                                          : nullptr;
}

void TORVTableData::KeepCursorIndexPosition(TORVCursor* Cursor, const TORVKeyPath& Position,
                                            const TORVPageItemID& RecordID) {
  TORVIndexPositionCache* cache = Cursor->FIndexPositionCache.get();
  // Only fills a cache the cursor already has, together with its position object; it never creates
  // one.
  if (!cache || !cache->Position) return;
  cache->IndexID = Cursor->FIndexID;
  cache->RecordID = RecordID;
  cache->TableState = FRecordManager->FTableState;
  // Not known here: a step from the record looks at its NULL parts again.
  cache->RecordSetNull = true;
  cache->Position->Assign(Position);
}

// ---- Visibility ------------------------------------------------------------------------------------

bool TORVTableData::IsRecordInRange(TORVCursor* Cursor) {
  // A cursor without range bounds accepts every record.
  if (!Cursor->FRangeStartBuffer && !Cursor->FRangeEndBuffer) return true;
  TORVIndex* index = FIndexManager->OpenIndex(Cursor->FIndexID);
  const void* record = Cursor->FCurrentRecordBuffer;
  if (Cursor->FRangeStartBuffer) {
    // Only the first FRangeStartKeyFieldCount key fields are compared.
    const int32_t c = index->CompareRecordBuffersByIndex(record, Cursor->FRangeStartBuffer, Cursor->FRangeStartKeyFieldCount);
    // Example: a start key 5 that is exclusive rejects a record with key 5 (c = 0); an inclusive
    // one accepts it and rejects only keys below 5.
    if (Cursor->FRangeStartExclusive ? c <= 0 : c < 0) return false;
  }
  if (Cursor->FRangeEndBuffer) {
    const int32_t c = index->CompareRecordBuffersByIndex(record, Cursor->FRangeEndBuffer, Cursor->FRangeEndKeyFieldCount);
    // The end bound is the mirror image: an exclusive end rejects c >= 0, an inclusive one rejects
    // only c > 0.
    if (Cursor->FRangeEndExclusive ? c >= 0 : c > 0) return false;
  }
  return true;
}

bool TORVTableData::IsRecordVisible(TORVCursor* Cursor) {
  // The range is tested first, then both filter expressions in turn, then the FilterRecord
  // callback; the first to fail hides the record.
  if (!IsRecordInRange(Cursor)) return false;
  for (IORVExpression* e : {Cursor->FFilterExpression.get(), Cursor->FSQLFilterExpression}) {
    if (!e || e->IsEmpty()) continue;
    // Each expression is pointed at the cursor's current buffer before it is evaluated.
    e->AssignCursorBuffer(Cursor->FCurrentRecordBuffer, false);
    if (!e->GetResult()) return false;
  }
  if (Cursor->FilterRecord && !Cursor->FilterRecord(Cursor->FCurrentRecordBuffer, Cursor->Dataset)) return false;
  return true;
}

// ---- Fetching ----------------------------------------------------------------------------------------

void TORVTableData::InternalGetRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo,
                                            TORVIndexPositionCache* IndexPositionCache, int32_t TableState) {
  // The three distinct codes tell which of the record manager, index manager or buffer was
  // missing.
  if (!FRecordManager) throw EORVException(10015, "Nil pointer occured");
  if (!FIndexManager) throw EORVException(10380, "Nil pointer occured");
  if (!NavigationInfo.RecordBuffer) throw EORVException(10016, "Nil pointer occured");
  // A move through an index goes through the index manager; a read of the current record goes
  // straight to its record id, even when an index is set.
  if (NavigationInfo.IndexID != -1 && NavigationInfo.GetRecordMode != grmCurrent)
    FIndexManager->GetRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
  else
    FRecordManager->GetRecordBuffer(SessionID, NavigationInfo);
}

TORVGetRecordResult TORVTableData::InternalFindOrGetRecordBuffer(TORVCursor* Cursor, TORVGetRecordMode GetRecordMode,
                                                                 bool ForceFillWholeBitmap) {
  const int32_t session = SessionOf(Cursor);
  TORVNavigationInfo nav;
  nav.RecordBuffer = Cursor->FCurrentRecordBuffer;
  // A move on a restricted view is a search, so that records outside the range or filters are
  // skipped.
  const bool searched = GetRecordMode != grmCurrent && Cursor->IsViewRestricted();
  if (searched) {
    const bool forward = GetRecordMode == grmNext;
    TORVPageItemID found;
    // The search starts from the beginning or end when the cursor sits at BOF or EOF, and
    // otherwise from the current record. grmNext searches forward; every other mode searches
    // backward.
    if (!FindRecord(Cursor, nullptr, nullptr, Cursor->FirstPosition || Cursor->LastPosition, forward, &found,
                    Cursor->FRecordBitmap.get(), ForceFillWholeBitmap))
      return forward ? grrEOF : grrBOF;
    // The found record is then read directly by its id.
    nav.GetRecordMode = grmCurrent;
    nav.RecordID = found;
    InternalGetRecordBuffer(session, nav, nullptr, -1);
  } else {
    nav.GetRecordMode = GetRecordMode;
    nav.IndexID = Cursor->FIndexID;
    nav.RecordID = Cursor->CurrentRecordID;
    nav.FirstPosition = Cursor->FirstPosition;
    nav.LastPosition = Cursor->LastPosition;
    // An unrestricted move may reuse the cursor's cached index position, valid only at the current
    // table state.
    InternalGetRecordBuffer(session, nav, Cursor->FIndexPositionCache.get(), FRecordManager->FTableState);
  }
  // The record a search found through an entry and did not read itself (a ranged or filtered
  // step, Locate, FindKey, a row by its number), read now.
  CheckReadAgainstEntry(Cursor, session, nav);
  // A plain read on a restricted view returns grrError for a record the view hides, and the
  // cursor's position is left unchanged.
  if (!searched && nav.GetRecordResult == grrOK && Cursor->IsViewRestricted() && !IsRecordVisible(Cursor))
    return grrError;
  Cursor->CurrentRecordID = nav.RecordID;
  Cursor->FirstPosition = nav.FirstPosition;
  Cursor->LastPosition = nav.LastPosition;
  return nav.GetRecordResult;
}

TORVGetRecordResult TORVTableData::GetRecordBuffer(TORVCursor* Cursor, TORVGetRecordMode GetRecordMode) {
  Guard guard(*this);
  return GetRecordBufferLocked(Cursor, GetRecordMode);
}

TORVGetRecordResult TORVTableData::GetRecordBufferLocked(TORVCursor* Cursor, TORVGetRecordMode GetRecordMode) {
  if (!FRecordManager) throw EORVException(10015, "Nil pointer occured");
  // An empty table answers grrEOF before any read.
  if (FRecordManager->FRecordCount == 0) return grrEOF;
  // The distinct handling applies only to a real move from a record; reads of the current record
  // and moves from BOF or EOF go straight through.
  const bool distinct_step = Cursor->IsDistinctApplied() && GetRecordMode != grmCurrent && !Cursor->FirstPosition &&
                             !Cursor->LastPosition;
  if (!distinct_step) return InternalFindOrGetRecordBuffer(Cursor, GetRecordMode, false);
  // Frees the extra buffer and clears the cursor's pointer on every exit, including exceptions.
  struct DistinctBuffer {
    TORVCursor* cursor;
    ~DistinctBuffer() {
      if (cursor->FDistinctRecordBuffer) cursor->FreeRecordBuffer(cursor->FDistinctRecordBuffer);
      cursor->FDistinctRecordBuffer = nullptr;
    }
  } release{Cursor};
  Cursor->FDistinctRecordBuffer = Cursor->AllocateRecordBuffer();
  TORVNavigationInfo nav;
  nav.GetRecordMode = grmCurrent;
  nav.RecordID = Cursor->CurrentRecordID;
  nav.RecordBuffer = Cursor->FDistinctRecordBuffer;
  // The current record is read into FDistinctRecordBuffer before the move.
  FRecordManager->GetRecordBuffer(SessionOf(Cursor), nav);
  // If the current record cannot be read, the move is not attempted.
  if (nav.GetRecordResult != grrOK) return grrError;
  return InternalFindOrGetRecordBuffer(Cursor, GetRecordMode, false);
}

int64_t TORVTableData::GetRecordCount(TORVCursor* Cursor) {
  Guard guard(*this);
  if (Cursor->IsViewRestricted()) {
    RefreshCursorRecordBitmap(Cursor);
    // A restricted view is counted from its bitmap, refreshed first so it reflects the current
    // table state.
    return Cursor->FRecordBitmap->GetRecordCount();
  }
  return InternalGetRecordCount(Cursor);
}

int64_t TORVTableData::GetRecNo(TORVCursor* Cursor) {
  Guard guard(*this);
  // A cursor at BOF or EOF has no record number, so this returns -1.
  if (Cursor->FirstPosition || Cursor->LastPosition) return -1;
  // The storage kind runs GetRecNo and SetRecNo under what its reads need; its own
  // GetRecordCount would only take that again.
  if (TORVTableData::GetRecordCount(Cursor) == 0) return -1;
  RefreshCursorRecordBitmap(Cursor);
  const int32_t session = SessionOf(Cursor);
  const bool restricted = Cursor->IsViewRestricted();
  // Without an index, the number comes from the bitmap by record id when restricted, or from the
  // storage kind.
  if (!Cursor->IsIndexApplied())
    return restricted ? Cursor->FRecordBitmap->GetRecNoByRecordID(Cursor->CurrentRecordID) : InternalGetRecNo(Cursor);
  ScratchBuffer buffer(std::max(FRecordManager->FRecordBufferSize, GetRecordBufferSize()));
  TORVNavigationInfo nav;
  nav.GetRecordMode = grmCurrent;
  nav.IndexID = Cursor->FIndexID;
  nav.RecordID = Cursor->CurrentRecordID;
  nav.RecordBuffer = buffer.get();
  // With an index, the current record is read first: the index finds its number from the record's
  // key values.
  InternalGetRecordBuffer(session, nav, nullptr, -1);
  if (nav.GetRecordResult != grrOK) return -1;
  TORVIndex* index = FIndexManager->OpenIndex(Cursor->FIndexID);
  if (!restricted) return index->GetRecNoByRecordID(session, Cursor->CurrentRecordID, buffer.get());
  IndexPosition pos(*index);
  // A restricted view maps the record's index position to its number within the bitmap, and
  // returns -1 if the position cannot be found.
  if (!GetIndexPositionByRecordID(session, Cursor->FIndexID, Cursor->CurrentRecordID, *pos)) return -1;
  return Cursor->FRecordBitmap->GetRecNoByIndexPos(Cursor->FIndexID, *pos);
}

void TORVTableData::SetRecNo(TORVCursor* Cursor, int64_t RecNo) {
  Guard guard(*this);
  const int64_t count = TORVTableData::GetRecordCount(Cursor);
  if (count == 0) return;
  // Out-of-range numbers are clamped. With 10 visible records, 0 becomes 1 and 25 becomes 10.
  RecNo = std::clamp<int64_t>(RecNo, 1, count);
  const int32_t session = SessionOf(Cursor);
  const bool restricted = Cursor->IsViewRestricted();
  // Leaves BOF and EOF on every non-empty path, before the new record is found.
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  if (Cursor->IsIndexApplied()) {
    TORVIndex* index = FIndexManager->OpenIndex(Cursor->FIndexID);
    // The entry of that number leads to the record: the cursor's read of it is checked against
    // the entry, which must stand in order beside its neighbours (an entry whose reference was
    // damaged would give its record a second number). (A bitmap was filled from the entries
    // alone.)
    TORVKeyPathItem entry;
    if (restricted) {
      IndexPosition pos(*index);
      Cursor->FRecordBitmap->GetIndexPosByRecNo(Cursor->FIndexID, RecNo, *pos);
      TORVKeyPath path;
      index->GetRecordIDByIndexPosition(session, *pos, Cursor->CurrentRecordID, &entry, &path);
      // The index path just walked is kept as the cursor's cached position for its new record.
      KeepCursorIndexPosition(Cursor, path, Cursor->CurrentRecordID);
    } else {
      Cursor->CurrentRecordID = index->GetRecordIDByRecNo(session, RecNo, &entry);
    }
    KeepEntryOfResult(Cursor, *index, entry, TORVKeyCopy{}, Cursor->CurrentRecordID, {nullptr, true, true});
  } else if (restricted) {
    // Without an index, a restricted view finds the record id in its bitmap by number.
    Cursor->CurrentRecordID = Cursor->FRecordBitmap->GetRecordIDByRecNo(RecNo);
  } else {
    InternalSetRecNo(Cursor, RecNo);
  }
}

// ---- Searching -------------------------------------------------------------------------------------

bool TORVTableData::Locate(TORVCursor* Cursor, IORVExpression* SearchExpression) {
  // A null expression throws before the lock is taken.
  if (!SearchExpression) throw EORVException(10272, "Nil pointer occured");
  Guard guard(*this);
  SavedPosition saved(Cursor);
  TORVPageItemID found;
  // Searches forward from the start of the cursor's view; the first match wins.
  if (!FindRecord(Cursor, SearchExpression, nullptr, true, true, &found, nullptr, false)) return false;
  // The new position is kept only once a record has been found; a failed search returns false.
  saved.KeepNewPosition();
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  Cursor->CurrentRecordID = found;
  try {
    GetRecordBuffer(Cursor, grmCurrent);
  } catch (...) {
    // If reading the found record throws, the cursor goes back to where it stood before the
    // Locate.
    saved.Restore();
    throw;
  }
  return true;
}

bool TORVTableData::FindKey(TORVCursor* Cursor, TORVSearchCondition SearchCondition) {
  Guard guard(*this);
  SavedPosition saved(Cursor);
  TORVScanSearchCondition key(true);
  key.Condition = SearchCondition;
  // The key is the cursor's key buffer, over FKeyFieldCount fields of its current index.
  key.KeyFieldCount = Cursor->FKeyFieldCount;
  key.KeyRecordBuffer = Cursor->FKeyBuffer;
  key.KeyRecordBufferSize = Cursor->FKeyBufferSize;
  key.IndexID = Cursor->FIndexID;
  TORVPageItemID found;
  if (!FindRecord(Cursor, nullptr, &key, true, true, &found, nullptr, false)) return false;
  saved.KeepNewPosition();
  Cursor->FirstPosition = false;
  Cursor->LastPosition = false;
  // Unlike Locate, only the position moves; the record buffer is not read here.
  Cursor->CurrentRecordID = found;
  return true;
}

// ---- The order of a record change --------------------------------------------------------------------

void TORVTableData::ApplySessionChanges(TORVCursor& Cursor, const TORVRecordOperationSteps& Steps) {
  // Page changes are applied only when the steps ask for it, and then only outside a transaction.
  if (Steps.CallApplyChanges) ApplyChanges(Cursor.GetSessionID(), InTransaction(&Cursor));
}

void TORVTableData::ShowOrHideInBitmap(TORVCursor& Cursor) {
  TORVRecordBitmap* bitmap = Cursor.FRecordBitmap.get();
  // Only an active bitmap is kept up to date record by record; an inactive one is left as it is.
  if (!bitmap || !bitmap->FActive) return;
  if (IsRecordVisible(&Cursor))
    bitmap->ShowRecord(Cursor.CurrentRecordID);
  else
    bitmap->HideRecord(Cursor.CurrentRecordID);
}

bool TORVTableData::RunInsertRecord(TORVCursor& Cursor, const TORVRecordOperationSteps& Steps) {
  Guard guard(*this);
  // BeforeStore runs before the store; if AddRecord then fails, the method returns false with no
  // index or bitmap change.
  if (Steps.BeforeStore) Steps.BeforeStore(Cursor);
  TORVPageItemID id;
  if (!FRecordManager->AddRecord(Cursor.GetSessionID(), Cursor.FCurrentRecordBuffer, id)) return false;
  // The cursor takes the new id before the bitmap and the indexes are updated.
  Cursor.CurrentRecordID = id;
  ShowOrHideInBitmap(Cursor);
  FIndexManager->InsertRecord(&Cursor);
  Cursor.FirstPosition = false;
  Cursor.LastPosition = false;
  if (Steps.AfterStore) Steps.AfterStore(Cursor);
  ApplySessionChanges(Cursor, Steps);
  return true;
}

namespace {

// TORVTableData::ReadStoredRecordWhereHidden, for a caller that holds the table's lock.
bool StoredRecordWhereHidden(TORVTableData& Table, int32_t SessionID, const TORVPageItemID& RecordID,
                             const void* Record, std::vector<uint8_t>& Stored) {
  TORVBaseRecordManager& records = *Table.FRecordManager;
  const TORVOutOfCalendarFields* hiding = records.OutOfCalendarFields();
  // Without out-of-calendar handling, or for a record that may hide nothing, there is nothing to
  // read and this returns false.
  if (!hiding || hiding->Empty() || !Record || !hiding->MayHaveHidden(Record)) return false;
  std::vector<uint8_t> buffer(
      static_cast<size_t>(std::max({records.FRecordBufferSize, Table.GetMemoryRecordBufferSize(), 1})), 0);
  TORVNavigationInfo nav;
  nav.GetRecordMode = grmCurrent;
  nav.RecordID = RecordID;
  nav.RecordBuffer = buffer.data();
  // AsStored asks for the values as kept in the file rather than as the edit saw them.
  nav.AsStored = true;
  records.GetRecordBuffer(SessionID, nav);
  if (nav.GetRecordResult != grrOK) return false;
  // Stored is replaced only after a successful read; on every false return it is left as it was.
  Stored = std::move(buffer);
  return true;
}

// The record an update overwrites, as stored, where the edit's read of it set NULL a value out of
// the calendar: the entries the file's indexes hold of it were made of the value stored. Nil
// (nothing read) for every other update.
class StoredEditRecord {
 public:
  // On false the buffer is cleared, so Get returns null and the update takes the ordinary index
  // path.
  StoredEditRecord(TORVTableData& Table, const TORVCursor& Cursor) {
    if (!StoredRecordWhereHidden(Table, Cursor.GetSessionID(), Cursor.CurrentRecordID, Cursor.FEditRecordBuffer,
                                 buffer_))
      buffer_.clear();
  }
  const void* Get() const { return buffer_.empty() ? nullptr : buffer_.data(); }

 private:
  std::vector<uint8_t> buffer_;
};

}  // namespace

bool TORVTableData::ReadStoredRecordWhereHidden(int32_t SessionID, const TORVPageItemID& RecordID,
                                                const void* Record, std::vector<uint8_t>& Stored) {
  Guard guard(*this);
  return StoredRecordWhereHidden(*this, SessionID, RecordID, Record, Stored);
}

bool TORVTableData::RunUpdateRecord(TORVCursor& Cursor, const TORVRecordOperationSteps& Steps) {
  Guard guard(*this);
  // Read before any index work, while the file still holds the old record.
  const StoredEditRecord as_stored(*this, Cursor);
  const void* const stored_old = as_stored.Get();
  const auto update_indexes = [&](bool BeforeNewRecordIsStored) {
    if (stored_old)
      FIndexManager->UpdateRecordAsStored(&Cursor, BeforeNewRecordIsStored, stored_old);
    else
      FIndexManager->UpdateRecord(&Cursor, BeforeNewRecordIsStored);
  };
  const auto restore_indexes = [&] {
    if (stored_old)
      FIndexManager->RestoreUpdatedRecordAsStored(&Cursor, stored_old);
    else
      FIndexManager->RestoreUpdatedRecord(&Cursor);
  };
  // Index entries are first updated for the old record, before the new values are stored.
  update_indexes(true);
  bool stored = false;
  try {
    if (Steps.BeforeStore) Steps.BeforeStore(Cursor);
    stored = FRecordManager->UpdateRecord(Cursor.GetSessionID(), Cursor.FCurrentRecordBuffer, Cursor.CurrentRecordID);
  } catch (...) {
    // The record keeps its old values, so its indexes must keep pointing at them.
    try {
      restore_indexes();
    } catch (...) {
      // The store's failure is the one to report.
    }
    throw;
  }
  if (!stored) {
    // A store that reports failure without throwing also puts the index entries back before
    // returning false.
    restore_indexes();
    return false;
  }
  // The second index pass runs once the new record is stored.
  update_indexes(false);
  ShowOrHideInBitmap(Cursor);
  if (Steps.AfterStore) Steps.AfterStore(Cursor);
  ApplySessionChanges(Cursor, Steps);
  return true;
}

bool TORVTableData::RunDeleteRecord(TORVCursor& Cursor, const TORVRecordOperationSteps& Steps) {
  Guard guard(*this);
  // The record the cursor stands on afterwards: the next one, else the prior one.
  bool has_neighbour = false;
  TORVPageItemID neighbour;
  if (!Cursor.FDeleteKeepsNoPosition) {
    SavedPosition saved(&Cursor);
    void* const buffer = Cursor.FCurrentRecordBuffer;
    // The scratch buffer receives the neighbour's values, so the cursor's buffer still holds the
    // record being deleted.
    ScratchBuffer scratch(std::max(Cursor.FRecordBufferSize, GetRecordBufferSize()));
    Cursor.FCurrentRecordBuffer = scratch.get();
    try {
      if (GetRecordBuffer(&Cursor, grmNext) == grrOK) {
        has_neighbour = true;
      } else {
        // Without a next record, the search for a prior one starts from the deleted record's
        // position, not from where the failed next step left the cursor.
        saved.Restore();
        has_neighbour = GetRecordBuffer(&Cursor, grmPrior) == grrOK;
      }
      // Copied even when no neighbour was found; it is used only when has_neighbour is set.
      neighbour = Cursor.CurrentRecordID;
    } catch (...) {
      Cursor.FCurrentRecordBuffer = buffer;
      throw;
    }
    Cursor.FCurrentRecordBuffer = buffer;
  }
  // BLOB fields are cleared before the indexes and the store are touched.
  ClearBLOBFieldsInRecordBuffer(Cursor.FCurrentRecordBuffer);
  if (Steps.BeforeStore) Steps.BeforeStore(Cursor);
  // The indexes are emptied of the record before the store; the result says whether there is
  // anything to restore.
  const bool unindexed = FIndexManager->DeleteRecord(&Cursor);
  // The table state before the delete, to compare with the bitmap's.
  const int32_t state = FRecordManager->FTableState;
  const TORVPageItemID deleted = Cursor.CurrentRecordID;
  TORVPageItemID id = deleted;
  bool removed = false;
  try {
    removed = FRecordManager->DeleteRecord(Cursor.GetSessionID(), id);
  } catch (...) {
    try {
      if (unindexed) FIndexManager->RestoreDeletedRecord(&Cursor);
    } catch (...) {
      // The store's failure is the one to report.
    }
    throw;
  }
  if (!removed) {
    // The record is still stored: it must stay findable through its indexes.
    if (unindexed) FIndexManager->RestoreDeletedRecord(&Cursor);
    return false;
  }
  if (TORVRecordBitmap* bitmap = Cursor.FRecordBitmap.get(); bitmap && bitmap->FActive) {
    bitmap->HideRecord(deleted);
    // A bitmap that was current before the delete, and has now hidden this record, takes the new
    // table state. A DISTINCT cursor's bitmap keeps its old state.
    if (bitmap->FTableState == state && !Cursor.IsDistinctApplied()) bitmap->FTableState = FRecordManager->FTableState;
  }
  if (has_neighbour) {
    Cursor.CurrentRecordID = neighbour;
    Cursor.FirstPosition = false;
  } else {
    // With no record left on either side, the cursor is placed at BOF.
    Cursor.FirstPosition = true;
  }
  Cursor.LastPosition = false;
  if (Steps.AfterStore) Steps.AfterStore(Cursor);
  ApplySessionChanges(Cursor, Steps);
  return true;
}

}  // namespace orv
