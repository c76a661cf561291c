/*
 * Binds a cursor to one table data object of its session's database and carries every read, change
 * and BLOB stream of that cursor through it. Table-wide operations (create, delete, empty, rename)
 * run inside TableOperation under the database lock, with the cursor's own table closed before and
 * after. Opening fills the cursor's field, index and constraint lists, reusing lists a previous
 * close left in FSpareDefinitions, and closing hands them back there. In multi-user sessions an
 * edit, post or delete takes a disk table lock and a record lock, reads the record again and
 * compares it with the buffer, so that a row changed or deleted elsewhere is reported through
 * FErrorCode rather than overwritten. Open BLOB streams are owned by the cursor's list and are
 * closed per field, writing their values into the current record buffer when asked.
 */
#include "dbengine/access/orv_local_engine_cursor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <utility>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/file/orv_disk_engine_table_interface.h"
#include "dbengine/storage/orv_base_engine_bitmap.h"
#include "dbengine/storage/orv_base_engine_constraints.h"
#include "dbengine/storage/orv_base_engine_database.h"
#include "dbengine/storage/orv_base_engine_fields.h"
#include "dbengine/storage/orv_base_engine_indexes.h"
#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_local_engine_blob_stream.h"
#include "dbengine/storage/orv_str_utils.h"
#include "dbengine/storage/orv_temp_engine.h"
#include "platform/base/clock.h"

namespace orv {

namespace {

using TableGuard = TORVLockGuard<TORVTableData>;
using DatabaseGuard = TORVLockGuard<TORVDatabaseData>;
using W = TORVLockWaits;

// A copy of a record buffer that an operation puts back when it ends without a change.
class BufferCopy {
 public:
  // A negative Size is taken as zero, so the copy is empty and PutBack then writes nothing.
  BufferCopy(const void* Source, int32_t Size)
      : FData(static_cast<const uint8_t*>(Source), static_cast<const uint8_t*>(Source) + std::max(Size, 0)) {}
  // Writes the saved bytes over Target; Target must be at least as large as the copy. A null
  // target or an empty copy is left alone.
  void PutBack(void* Target) const {
    if (Target && !FData.empty()) std::memcpy(Target, FData.data(), FData.size());
  }
  // Read by the comparisons of the saved record with the buffer filled by a second read.
  const void* data() const { return FData.data(); }

 private:
  // Owned by value, so the saved bytes are freed on every path out of the operation, the throwing
  // ones too.
  std::vector<uint8_t> FData;
};

// Lock releases on the way out of a failing operation: the first failure is the one that
// passes on.
template <class F>
void Quietly(F&& Release) noexcept {
  // Any exception of the release is swallowed, so that a caller's `throw;` passes on the exception
  // it caught first.
  try {
    Release();
  } catch (...) {
  }
}

// A spare list when there is one (taken out of Spare), else a new empty one.
template <class Defs>
std::unique_ptr<Defs> SpareOrNewDefs(std::unique_ptr<Defs>& Spare) {
  // Spare is moved from and left empty, so a second call for the same spare makes a new list.
  if (Spare) return std::move(Spare);
  return std::make_unique<Defs>();
}

// Definitions copied out of an optional source.
template <class Defs>
std::unique_ptr<Defs> CopyOf(const Defs* Source) {
  // Without a source the copy is an empty list; a design-time open passes null pointers when it
  // has no definitions.
  auto copy = std::make_unique<Defs>();
  if (Source) copy->Assign(*Source);
  return copy;
}

}  // namespace

// The cursor starts closed, without table data or definition lists.
TORVLocalCursor::TORVLocalCursor() = default;

// Closes the table, releasing streams, edit locks and the cursor's place in the table; the
// definition lists go to the spare lists and die with the cursor.
TORVLocalCursor::~TORVLocalCursor() {
  try {
    CloseTable();
  } catch (...) {
    // A destructor never raises; what the table held for this cursor goes with the table.
  }
}

// ---- Helpers ------------------------------------------------------------------------------------

TORVDatabaseData& TORVLocalCursor::SessionDatabaseData() {
  // Only a local session carries database data: any other kind of session, or a local one without
  // a database, is refused with 30560.
  auto* local = dynamic_cast<TORVLocalSession*>(FSession);
  if (!local || !local->FDatabaseData)
    throw EORVException(30560, "Cannot reach table '%s': the cursor's session is not connected to a database",
                        {FTableName});
  // The database data is kept on the cursor as well, for code that reaches it through
  // FDatabaseData.
  FDatabaseData = local->FDatabaseData;
  return *FDatabaseData;
}

// Code is the error number raised when the cursor has no table data; each caller passes its own
// number, so the error tells which operation found the cursor closed.
TORVTableData& TORVLocalCursor::Table(int32_t Code) const {
  if (!FTableData) throw EORVException(Code, "Nil pointer occured");
  return *FTableData;
}

// Precondition: FTableData is not null (DiskTable and IsTemporaryTable check it first). The usual
// case compares one type_info address with the kind cached on the cursor.
const TORVLocalCursor::TableDataKind& TORVLocalCursor::KindOfTableData() const {
  const std::type_info& type = typeid(*FTableData);
  if (FTableDataKind.Type == &type) [[likely]]
    return FTableDataKind;
  return LearnKindOfTableData(type);
}

// Learns the kind of a table data type it has not yet cached, from the per-thread list or by
// casting once.
const TORVLocalCursor::TableDataKind& TORVLocalCursor::LearnKindOfTableData(const std::type_info& type) const {
  // A statement opens a cursor for every table it writes, a nested query's temporary table
  // too: the kinds of the few table data types met so far are kept per thread, so that a new
  // cursor casts only a type its thread has not met.
  thread_local std::array<TableDataKind, 8> known{};
  // Slots fill front to back, so the first empty slot ends the search.
  for (const TableDataKind& kind : known) {
    if (kind.Type == &type) return FTableDataKind = kind;
    if (!kind.Type) break;
  }
  // A kind starts with the defaults of TableDataKind; DiskTable reads a negative DiskOffset as a
  // type without the disk interface.
  TableDataKind kind;
  kind.Type = &type;
  // The distance from the object's start to its IORVDiskTableData part is the same for every
  // object of one dynamic type, so DiskTable later adds it instead of casting.
  if (auto* disk = dynamic_cast<IORVDiskTableData*>(FTableData))
    kind.DiskOffset = reinterpret_cast<const char*>(disk) - reinterpret_cast<const char*>(FTableData);
  kind.Temporary = dynamic_cast<TORVTemporaryTableData*>(FTableData) != nullptr;
  // When all eight slots hold other types the kind is not stored: it is still cached on this
  // cursor, but each new cursor of the thread casts for it again.
  for (TableDataKind& slot : known)
    if (!slot.Type) {
      slot = kind;
      break;
    }
  // FTableDataKind is written from a const method, and the returned reference is the cursor's own
  // copy, not the thread's slot.
  return FTableDataKind = kind;
}

// Null when the cursor has no table data or its table data type has no disk interface (memory and
// temporary tables).
IORVDiskTableData* TORVLocalCursor::DiskTable() const {
  if (!FTableData) return nullptr;
  const std::ptrdiff_t offset = KindOfTableData().DiskOffset;
  return offset < 0 ? nullptr : reinterpret_cast<IORVDiskTableData*>(reinterpret_cast<char*>(FTableData) + offset);
}

// True only for an open table whose data type is a temporary table.
bool TORVLocalCursor::IsTemporaryTable() const { return FTableData && KindOfTableData().Temporary; }

// A cursor without a session is treated as single-user.
bool TORVLocalCursor::MultiUser() const { return FSession && FSession->FMultiUser; }

// A cursor without a session is never in a transaction.
bool TORVLocalCursor::InTransaction() const { return FSession && FSession->FChangesInTransaction; }

// The bookmark sits at FBookmarkOffset in the buffer: the stored record id, then one flag byte
// (see WriteBookmark). A null buffer raises 30564.
TORVPageItemID TORVLocalCursor::BookmarkRecordID(const void* Buffer) const {
  if (!Buffer) throw EORVException(30564, "Nil pointer occured");
  return TORVPageItemID::ReadFrom(static_cast<const uint8_t*>(Buffer) + FBookmarkOffset);
}

// Writes StoredSize bytes of the id and the flag byte right after them; the buffer must hold
// FBookmarkOffset + StoredSize + 1 bytes, which is the record buffer size InternalInitFieldDefs
// sets.
void TORVLocalCursor::WriteBookmark(void* Buffer, const TORVPageItemID& RecordID, TORVBookmarkFlag Flag) const {
  auto* p = static_cast<uint8_t*>(Buffer) + FBookmarkOffset;
  RecordID.WriteTo(p);
  p[TORVPageItemID::StoredSize] = static_cast<uint8_t>(Flag);
}

// Callers set CurrentRecordID first; both boundary flags are cleared so the current-record read is
// not taken as one at either end.
TORVGetRecordResult TORVLocalCursor::ReadCurrentAgain() {
  FirstPosition = false;
  LastPosition = false;
  return GetRecordBuffer(grmCurrent);
}

// Tries disk lock attempts of one try each; between two attempts the process-local table lock is
// dropped for Delay ms. With Tries 3 there are two pauses, none after the last attempt; Tries 0 or
// less returns false without trying. The caller must hold the table lock, as InternalPost and
// InternalDelete do.
bool TORVLocalCursor::LockTableWithPauses(IORVDiskTableData& Disk, TORVLockType LockType, int32_t Tries,
                                          int32_t Delay) {
  TORVTableData& table = Table(10260);
  for (int32_t attempt = 0; attempt < Tries; ++attempt) {
    if (Disk.LockTable(SessionID(), LockType, 1, 0, true)) return true;
    if (attempt + 1 == Tries) break;
    // The other cursors of the process go on while this one waits for other processes.
    table.Unlock();
    // The destructor takes the table lock again at the end of each pause, also when Sleep throws,
    // so the caller's guard releases a lock it holds.
    struct Relock {
      TORVTableData& t;
      ~Relock() { t.Lock(); }
    } relock{table};
    platform::Sleep(static_cast<uint32_t>(Delay));
  }
  return false;
}

// The id is cleared before UnlockRecord, so a throwing unlock never leaves an id that a later
// release would unlock a second time.
void TORVLocalCursor::ReleaseRecordLock(IORVDiskTableData& Disk) {
  if (!FLockedRecordID) return;
  const TORVPageItemID record = *FLockedRecordID;
  FLockedRecordID.reset();
  Disk.UnlockRecord(SessionID(), record);
}

// Clears both edit lock records first. Only an SIRW table lock is released here: an XIRW lock,
// taken within a transaction, is not released by this call.
void TORVLocalCursor::ReleaseEditLocks(IORVDiskTableData& Disk) {
  const std::optional<TORVLockType> table_lock = std::exchange(FEditTableLock, std::nullopt);
  ReleaseRecordLock(Disk);
  if (table_lock == ltSIRW) Disk.UnlockTable(SessionID(), ltSIRW, false);
}

// Maps a visible field number to the physical one through FieldNoReference; the number is not
// range-checked here.
int32_t TORVLocalCursor::PhysicalFieldNo(int32_t VisibleFieldNo) const {
  return FVisibleFieldDefs->GetDef(VisibleFieldNo)->FieldNoReference;
}

// A name that is already a physical field stays; a visible-only name (for example a projection's
// "A" whose FieldNoReference is physical field 3, named "X") becomes "X". A name in neither list
// stays as given, and without both lists every name stays.
std::vector<std::string> TORVLocalCursor::PhysicalNames(const std::vector<std::string>& FieldNamesList) const {
  std::vector<std::string> names = FieldNamesList;
  if (!FFieldDefs || !FVisibleFieldDefs) return names;
  for (std::string& name : names) {
    if (FFieldDefs->GetDefByName(name)) continue;
    const int32_t visible = FVisibleFieldDefs->GetDefNumberByName(name);
    if (visible >= 0) name = FFieldDefs->GetDef(PhysicalFieldNo(visible))->Name;
  }
  return names;
}

// ---- Table-level operations -------------------------------------------------------------------

bool TORVLocalCursor::ReleaseIdleCursors(TORVTableData* Table) {
  // Gathers the idle cursors first because each release may take its cursor out of FCursorList
  // while it is walked. Returns whether any cursor was released.
  if (!Table) return false;
  std::vector<TORVCursor*> idle;
  for (TORVCursor* cursor : Table->FCursorList)
    if (cursor != this && cursor->FReleaseWhenIdle) idle.push_back(cursor);
  // Closing the last cursor may free the table object: it is not touched again. Each release
  // frees its own cursor only, so that the others of the list stay valid.
  for (TORVCursor* cursor : idle) {
    // The callback is cleared before it runs, so a release reached again while it runs finds
    // nothing to call twice.
    const std::function<void()> release = std::exchange(cursor->FReleaseWhenIdle, nullptr);
    release();
  }
  return !idle.empty();
}

// Runs Body under the database lock for its whole length. The cursor's own table is closed before,
// so Body finds the table by name as a fresh cursor would, and idle cursors of the same table are
// released. Whatever table data Body leaves in FTableData is closed again on both the normal and
// the throwing path.
void TORVLocalCursor::TableOperation(const std::function<void(TORVDatabaseData&)>& Body) {
  TORVDatabaseData& db = SessionDatabaseData();
  DatabaseGuard guard(db);
  CloseTable();
  ReleaseIdleCursors(db.FindTableData(this));
  try {
    Body(db);
  } catch (...) {
    CloseTable();
    throw;
  }
  CloseTable();
}

// Replaces a table of the same name, if there is one.
void TORVLocalCursor::CreateTable(const TORVFieldDefs& FieldDefs, const TORVIndexDefs& IndexDefs,
                                  const TORVConstraintDefs& ConstraintDefs) {
  CreateStoredTable(FieldDefs, IndexDefs, ConstraintDefs, true);
}

// Refuses with 30395 when a table of the name exists.
void TORVLocalCursor::CreateNewTable(const TORVFieldDefs& FieldDefs, const TORVIndexDefs& IndexDefs,
                                     const TORVConstraintDefs& ConstraintDefs) {
  CreateStoredTable(FieldDefs, IndexDefs, ConstraintDefs, false);
}

// Shared body of both creates; ReplaceExisting chooses between deleting an existing table and
// refusing it.
void TORVLocalCursor::CreateStoredTable(const TORVFieldDefs& FieldDefs, const TORVIndexDefs& IndexDefs,
                                        const TORVConstraintDefs& ConstraintDefs, bool ReplaceExisting) {
  TableOperation([&](TORVDatabaseData& db) {
    // The check and the creation are one step only within this process. A file's table list
    // checks the name again under its tables lock when the table is added, so a table another
    // process made in between is refused there rather than replaced here.
    if (db.TableExists(FTableName)) {
      if (!ReplaceExisting) throw EORVException(30395, "Cannot create table. Table '%s' already exists", {FTableName});
      // FTableData is still null here (TableOperation closed it), so the nested TableOperation of
      // DeleteTable closes nothing of this call.
      DeleteTable();
    }
    FTableData = db.FindOrCreateTableData(this);
    // A null result is refused with 20151 before CreateTable would use it.
    if (!FTableData) throw EORVException(20151, "Pointer is nil");
    // The table takes the definitions over (object ids, table names): it gets copies.
    auto fields = CopyOf(&FieldDefs);
    auto indexes = CopyOf(&IndexDefs);
    auto constraints = CopyOf(&ConstraintDefs);
    FTableData->CreateTable(this, *fields, *indexes, *constraints);
  });
}

// Refuses with 20132 a name the database does not list, and with 10027 a listed name without table
// data.
void TORVLocalCursor::DeleteTable() {
  TableOperation([&](TORVDatabaseData& db) {
    if (!db.TableExists(FTableName)) throw EORVException(20132, "Table '%s' not found", {FTableName});
    FTableData = db.FindOrCreateTableData(this);
    if (!FTableData) throw EORVException(10027, "Table not found, table name = %s", {FTableName});
    // The session forgets what it kept per field of the table (its last autoincrement values).
    if (FSession && FTableData->FFieldManager) {
      const TORVFieldDefs& fields = FTableData->FFieldManager->FFieldDefs;
      for (int32_t i = 0; i < fields.GetCount(); ++i) FSession->DeleteObject(fields.GetDef(i)->ObjectID);
    }
    // Refused while another cursor restructures the table.
    FTableData->CheckNotRestructuredBeside(this);
    // Asked before the delete: afterwards a memory or temporary table object is gone and DiskTable
    // would read freed memory.
    const bool disk = DiskTable() != nullptr;
    FTableData->DeleteTable(this, false);
    // A memory or temporary table object has freed itself; a disk one stays until the close.
    if (!disk) FTableData = nullptr;
  });
}

// Refuses a missing table (20133, 10073), a change of rows within another session's transaction, a
// table another session of the process holds and one restructured beside this cursor.
void TORVLocalCursor::EmptyTable() {
  TableOperation([&](TORVDatabaseData& db) {
    if (!db.TableExists(FTableName)) throw EORVException(20133, "Table '%s' not found", {FTableName});
    FTableData = db.FindOrCreateTableData(this);
    if (!FTableData) throw EORVException(10073, "Table not found, table name = %s", {FTableName});
    CheckMayChangeRows();
    // Emptying takes the table whole: not while another session of the process holds it (a
    // restructure copying its rows would carry those it had copied into the new table).
    if (FTableData->HeldByAnotherSession(FSession)) RaiseTableOpenRefused(FTableName, true);
    FTableData->CheckNotRestructuredBeside(this);
    FTableData->EmptyTable(this);
  });
}

// The existence check of the new name ignores case, so a rename that changes only letter case
// ("orders" to "ORDERS") passes it; the exact same name is refused with 30452.
void TORVLocalCursor::RenameTable(const std::string& NewTableName) {
  TableOperation([&](TORVDatabaseData& db) {
    if (!db.TableExists(FTableName)) throw EORVException(20134, "Table '%s' not found", {FTableName});
    if (AnsiUpperCase(FTableName) != AnsiUpperCase(NewTableName) && db.TableExists(NewTableName))
      throw EORVException(30451, "Table %s already exists", {NewTableName});
    if (NewTableName == FTableName)
      throw EORVException(30452, "Cannot rename table '%s' into itself", {FTableName});
    FTableData = db.FindOrCreateTableData(this);
    if (!FTableData) throw EORVException(10151, "Table not found, table name = %s", {FTableName});
    FTableData->CheckNotRestructuredBeside(this);
    FTableData->RenameTable(NewTableName, this);
  });
  // The cursor takes the new name only after the operation returned without throwing.
  FTableName = NewTableName;
}

// Needs an open cursor; the database lock is taken through the table's own database data, not the
// session's.
void TORVLocalCursor::ReplaceTable(const std::string& Replacement, const std::string& Retired) {
  TORVTableData& table = Table(10151);
  DatabaseGuard guard(*table.FDatabaseData);
  if (!FIsOpen) throw EORVException(10151, "Table not found, table name = %s", {FTableName});
  table.ReplaceByTable(this, Replacement, Retired);
}

// ---- Opening and closing ---------------------------------------------------------------------

void TORVLocalCursor::InternalInitFieldDefs() {
  // Fills the cursor's field list from the table and recomputes the buffer layout. While a
  // projection is being set (FSettingProjection) the visible list is left as the projection made
  // it.
  TORVTableData& table = Table(10260);
  if (!FFieldDefs) FFieldDefs = SpareOrNewDefs(FSpareDefinitions.FieldDefs);
  FFieldDefs->Assign(table.FFieldManager->FFieldDefs);
  FFieldDefs->RecalcFieldOffsets();
  if (!FSettingProjection) {
    if (!FVisibleFieldDefs) FVisibleFieldDefs = SpareOrNewDefs(FSpareDefinitions.VisibleFieldDefs);
    FVisibleFieldDefs->Assign(*FFieldDefs);
    // Without a projection each visible field refers to the physical field of the same number.
    for (int32_t i = 0; i < FVisibleFieldDefs->GetCount(); ++i) FVisibleFieldDefs->GetDef(i)->FieldNoReference = i;
  }
  const int32_t count = FFieldDefs->GetCount();
  // Field values start at the first field's memory offset; a table without fields gives every
  // offset 0.
  FFieldValuesOffset = count ? FFieldDefs->GetDef(0)->MemoryOffset : 0;
  // The bookmark follows the last field: with the last field at offset 40 and 8 bytes long it
  // starts at 48.
  FBookmarkOffset =
      count ? FFieldDefs->GetDef(count - 1)->MemoryOffset + FFieldDefs->GetDef(count - 1)->MemoryDataSize : 0;
  FKeyOffset = FBookmarkOffset;
  // The key buffer reaches 6 bytes past the bookmark offset (54 in that example).
  FKeyBufferSize = FBookmarkOffset + 6;
  // The record ends right after the bookmark's id and flag byte, and calculated fields start
  // there, so the record size and buffer size are the same number.
  FRecordSize = FRecordBufferSize = FCalculatedFieldsOffset = FBookmarkOffset + TORVPageItemID::StoredSize + 1;
  if (!FConstraintDefs) FConstraintDefs = SpareOrNewDefs(FSpareDefinitions.ConstraintDefs);
  FConstraintDefs->Assign(table.FConstraintManager->FConstraintDefs);
}

// DiskTable is asked before FTableData is cleared, since it reads FTableData. A disk table object
// frees itself only when no cursor is connected; a memory or temporary one is deleted only when
// this open made it and no cursor is attached.
void TORVLocalCursor::ReleaseTableData(bool CreatedHere) {
  IORVDiskTableData* disk = DiskTable();
  TORVTableData* table = std::exchange(FTableData, nullptr);
  if (!table) return;
  if (disk) {
    disk->FreeIfNoCursorsConnected();
  } else if (CreatedHere && table->FCursorList.empty()) {
    // A memory or temporary table made for a design-time open that failed goes again.
    table->FDatabaseData->DeleteTableData(table);
  }
}

// Does nothing on an open cursor. A disk database makes table data for a missing name; any other
// database refuses it (10028) unless the cursor is in design mode, where a table is made from the
// given definitions (empty lists for null ones).
void TORVLocalCursor::OpenTableByFieldDefs(const TORVFieldDefs* FieldDefs, const TORVIndexDefs* IndexDefs,
                                           const TORVConstraintDefs* ConstraintDefs) {
  if (FIsOpen) return;
  TORVDatabaseData& db = SessionDatabaseData();
  DatabaseGuard guard(db);
  bool created = false;
  try {
    FTableData = db.FindTableData(this);
    // A cursor kept open by a statement between its runs is for a table nobody else opens
    // meanwhile: it goes (and may take the table object with it), so that this open finds the
    // table as a first open does (a disk table kept loaded is taken up without the table list).
    if (ReleaseIdleCursors(FTableData)) FTableData = db.FindTableData(this);
    if (!FTableData) {
      if (dynamic_cast<TORVDiskDatabaseData*>(&db)) {
        FTableData = db.CreateTableData(this);
        created = true;
      } else if (!FIsDesignMode) {
        throw EORVException(10028, "Table not found, table name = %s", {FTableName});
      } else {
        FTableData = db.CreateTableData(this);
        created = true;
        auto fields = CopyOf(FieldDefs);
        auto indexes = CopyOf(IndexDefs);
        auto constraints = CopyOf(ConstraintDefs);
        FTableData->CreateTable(this, *fields, *indexes, *constraints);
      }
    }
    // The repair flag reaches the table data before OpenTable runs.
    FTableData->FIsRepairing = FIsRepairing;
    FTableData->OpenTable(this);
  } catch (...) {
    // created lets the release delete a memory table this call made; the release's own errors give
    // way to the one being rethrown.
    Quietly([&] { ReleaseTableData(created); });
    throw;
  }
  // The cursor's state is set only once the open has succeeded, so a failed open leaves FIsOpen
  // false.
  FirstPosition = true;
  LastPosition = false;
  if (!FIndexDefs) FIndexDefs = SpareOrNewDefs(FSpareDefinitions.IndexDefs);
  FIndexDefs->Assign(FTableData->FIndexManager->FIndexDefs);
  // Streams of an earlier open belonged to another table object.
  FBLOBStreams.clear();
  // The bitmap refers to this table data; CloseTable drops it before the table may go.
  FRecordBitmap = std::make_unique<TORVRecordBitmap>(FTableData);
  FIsOpen = true;
}

// Opens over table data the caller already holds, without a lookup by name; null is refused with
// 30561. The table opens first because InternalInitFieldDefs reads its field and constraint
// managers.
void TORVLocalCursor::OpenTable(TORVTableData* aTableData) {
  if (!aTableData) throw EORVException(30561, "Cannot open a cursor over no table");
  DatabaseGuard guard(*aTableData->FDatabaseData);
  FDatabaseData = aTableData->FDatabaseData;
  FTableData = aTableData;
  FTableData->OpenTable(this);
  FirstPosition = true;
  LastPosition = false;
  if (!FIndexDefs) FIndexDefs = SpareOrNewDefs(FSpareDefinitions.IndexDefs);
  FIndexDefs->Assign(FTableData->FIndexManager->FIndexDefs);
  FBLOBStreams.clear();
  InternalInitFieldDefs();
  FRecordBitmap = std::make_unique<TORVRecordBitmap>(FTableData);
  FIsOpen = true;
}

// Called on a closed cursor too (from the destructor and from TableOperation): then it only moves
// remaining lists to the spares. The database lock is taken only when there is table data to lock
// through.
void TORVLocalCursor::CloseTable() {
  std::unique_ptr<DatabaseGuard> guard;
  if (FTableData) guard = std::make_unique<DatabaseGuard>(*FTableData->FDatabaseData);
  // The streams go first, while the table they belong to is there. They are not written: the
  // record buffer they would go into is the dataset's and may be gone by now.
  while (!FBLOBStreams.empty()) CloseStream(0, false);
  // The bitmap refers to the table object, which may go below.
  FRecordBitmap.reset();
  FFilterExpression.reset();
  if (FTableData) {
    // Locks an edit still held go with the cursor's table lock when the table closes.
    if (IORVDiskTableData* disk = DiskTable()) Quietly([&] { ReleaseEditLocks(*disk); });
    TORVTableData* table = FTableData;
    table->CloseTable(this);
    // A design-time memory or temporary table made for this cursor is deleted with the close; disk
    // tables are only released.
    if (FIsDesignMode && (FInMemory || FTemporary) && !dynamic_cast<IORVDiskTableData*>(table)) {
      FTableData = nullptr;
      table->DeleteTable(this, true);
    } else {
      ReleaseTableData(false);
    }
    FTableData = nullptr;
  }
  // The lists are kept for the next open of this cursor or of a later one (see
  // TakeSpareDefinitions); the cursor itself is left without definitions, as a closed cursor is.
  if (FFieldDefs) FSpareDefinitions.FieldDefs = std::move(FFieldDefs);
  // While a projection is being set the visible list stays on the cursor, as InternalInitFieldDefs
  // leaves it then.
  if (!FSettingProjection && FVisibleFieldDefs) FSpareDefinitions.VisibleFieldDefs = std::move(FVisibleFieldDefs);
  if (FIndexDefs) FSpareDefinitions.IndexDefs = std::move(FIndexDefs);
  if (FConstraintDefs) FSpareDefinitions.ConstraintDefs = std::move(FConstraintDefs);
}

// ---- Locks -----------------------------------------------------------------------------------------

void TORVLocalCursor::LockTableData() { Table(10260).Lock(); }

// Raises 10261 when the cursor has no table data.
void TORVLocalCursor::UnlockTableData() { Table(10261).Unlock(); }

// A table without the disk interface has no table locks: the call succeeds at once. No table data
// raises 20221.
bool TORVLocalCursor::LockTable(TORVLockType LockType, int32_t TryCount, int32_t Delay, bool AllowXIRWAfterSIRW) {
  if (!FTableData) throw EORVException(20221, "Pointer is nil");
  IORVDiskTableData* disk = DiskTable();
  return disk ? disk->LockTable(SessionID(), LockType, TryCount, Delay, AllowXIRWAfterSIRW) : true;
}

// As LockTable: true at once for a memory or temporary table; no table data raises 20222.
bool TORVLocalCursor::UnlockTable(TORVLockType LockType, bool IgnoreIfNoLock) {
  if (!FTableData) throw EORVException(20222, "Pointer is nil");
  IORVDiskTableData* disk = DiskTable();
  return disk ? disk->UnlockTable(SessionID(), LockType, IgnoreIfNoLock) : true;
}

// ---- Fields and indexes ----------------------------------------------------------------------------

void TORVLocalCursor::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  // The base cursor renames its own definition first, then the table renames the stored field.
  TORVTableData& table = Table(30562);
  table.CheckNotRestructuredBeside(this);
  TORVCursor::RenameField(FieldName, NewFieldName);
  table.RenameField(FieldName, NewFieldName);
}

// Refreshes the cursor's copy from the table's index manager on each call; null when the cursor
// has no index list (closed).
TORVIndexDefs* TORVLocalCursor::GetIndexDefs() {
  if (FIndexDefs && FTableData && FTableData->FIndexManager) FIndexDefs->Assign(FTableData->FIndexManager->FIndexDefs);
  return FIndexDefs.get();
}

// Duplicates are checked against the cursor's copy of the index list, as of its last refresh.
void TORVLocalCursor::AddIndex(TORVIndexDef& IndexDef) {
  TORVTableData& table = Table(30562);
  table.CheckNotRestructuredBeside(this);
  if (FIndexDefs && FIndexDefs->GetDefByName(IndexDef.Name))
    throw EORVException(20022, "Cannot create index '%s'. Index already exists", {IndexDef.Name});
  table.AddIndex(IndexDef, this);
}

// The cursor's copy gives the index's object id, by which the table deletes it; an unknown name
// raises 20021.
void TORVLocalCursor::DeleteIndex(const std::string& Name) {
  TORVTableData& table = Table(30562);
  table.CheckNotRestructuredBeside(this);
  const TORVMetaObjectDef* def = FIndexDefs ? FIndexDefs->GetDefByName(Name) : nullptr;
  if (!def) throw EORVException(20021, "Cannot delete index '%s'. Index not found", {Name});
  table.DeleteIndex(def->ObjectID, this);
}

void TORVLocalCursor::DeleteAllIndexes() {
  TORVTableData& table = Table(30562);
  table.CheckNotRestructuredBeside(this);
  table.DeleteAllIndexes(this);
}

// Field names may be visible ones; they are translated to physical names. The cursor's index list
// is refreshed, since the call may have created an index.
std::string TORVLocalCursor::FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                               const std::vector<std::string>& AscDescList,
                                               const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) {
  TORVTableData& table = Table(30562);
  const std::string name =
      table.FindOrCreateIndex(this, PhysicalNames(FieldNamesList), AscDescList, CaseSensitivityList, IsCreated);
  if (FIndexDefs && table.FIndexManager) FIndexDefs->Assign(table.FIndexManager->FIndexDefs);
  return name;
}

bool TORVLocalCursor::IndexExists(const std::vector<std::string>& FieldNamesList,
                                  const std::vector<std::string>& AscDescList,
                                  const std::vector<std::string>& CaseSensitivityList) {
  // Field names are translated as in FindOrCreateIndex; nothing is created.
  return Table(30562).IndexExists(this, PhysicalNames(FieldNamesList), AscDescList, CaseSensitivityList);
}

// DirectAccess numbers the source among physical fields, otherwise among visible ones; DestFieldNo
// is always a visible number of the destination. A null source makes the destination null; equal
// non-BLOB types of equal size copy raw bytes; equal BLOB types hand over the stored data; any
// other pair goes through a variant.
void TORVLocalCursor::CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo,
                                     TORVCursor* DestCursor) {
  if (!DestCursor || !FFieldDefs || !FVisibleFieldDefs || !DestCursor->FVisibleFieldDefs || !DestCursor->FFieldDefs)
    throw EORVException(30563, "Cannot copy a field value between cursors that are not open");
  const TORVFieldDefs& source = DirectAccess ? *FFieldDefs : *FVisibleFieldDefs;
  if (SrcFieldNo < 0 || SrcFieldNo >= source.GetCount())
    throw EORVException(10501, "Invalid field number - FieldNo = %d, FieldCount = %d", {SrcFieldNo, source.GetCount()});
  const int32_t dest_count = DestCursor->FVisibleFieldDefs->GetCount();
  if (DestFieldNo < 0 || DestFieldNo >= dest_count)
    throw EORVException(10502, "Invalid field number - FieldNo = %d, FieldCount = %d", {DestFieldNo, dest_count});
  const TORVFieldDef* src = source.GetDef(SrcFieldNo);
  // With a projection a visible number differs from the physical one the null flags and offsets
  // use.
  const int32_t src_no = DirectAccess ? SrcFieldNo : src->FieldNoReference;
  const int32_t dst_no = DestCursor->FVisibleFieldDefs->GetDef(DestFieldNo)->FieldNoReference;
  const TORVFieldDef* dst = DestCursor->FFieldDefs->GetDef(dst_no);
  auto* from = static_cast<uint8_t*>(FCurrentRecordBuffer);
  auto* to = static_cast<uint8_t*>(DestCursor->FCurrentRecordBuffer);
  if (!from || !to) throw EORVException(30563, "Cannot copy a field value between cursors that are not open");
  // The null flag alone is copied; the destination's value bytes are left as they were.
  if (CheckNullFlag(src_no, from)) {
    SetNullFlag(true, dst_no, to);
    return;
  }
  // Same base type and same memory size: the bytes are copied as stored, with the destination
  // marked not null first.
  if (src->BaseFieldType == dst->BaseFieldType && !IsBLOBFieldType(src->BaseFieldType) &&
      src->MemoryDataSize == dst->MemoryDataSize) {
    SetNullFlag(false, dst_no, to);
    std::memcpy(to + dst->MemoryOffset, from + src->MemoryOffset, static_cast<size_t>(src->MemoryDataSize));
    return;
  }
  if (IsBLOBFieldType(src->BaseFieldType) && src->BaseFieldType == dst->BaseFieldType) {
    auto* dest_local = dynamic_cast<TORVLocalCursor*>(DestCursor);
    if (!dest_local || !dest_local->FTableData)
      throw EORVException(30563, "Cannot copy a field value between cursors that are not open");
    TORVTableData& source_table = Table(30563);
    TORVPartialTemporaryBLOBDescriptor descriptor;
    void* data = nullptr;
    // The direct data is freed once, after the destination took it or before the rethrow when it
    // failed.
    source_table.GetDirectBlobData(this, src_no, from, descriptor, data);
    try {
      // The destination's physical field: with a projection its visible number is another.
      dest_local->FTableData->SetDirectBlobData(DestCursor, dst_no, to, descriptor, data);
    } catch (...) {
      Quietly([&] { source_table.FreeDirectBlobData(this, src_no, from, descriptor, data); });
      throw;
    }
    source_table.FreeDirectBlobData(this, src_no, from, descriptor, data);
    return;
  }
  // Between a BLOB and a column of another kind the value travels: a memo's text into a text
  // column, a text into a memo.
  TORVVariant value;
  // GetFieldValue takes the caller's SrcFieldNo with its DirectAccess, SetFieldValue the visible
  // DestFieldNo; the BLOB getters and setters take physical numbers.
  if (IsBLOBFieldType(src->BaseFieldType))
    GetBlobFieldValue(value, src_no, from);
  else
    GetFieldValue(value, SrcFieldNo, DirectAccess);
  if (IsBLOBFieldType(dst->BaseFieldType))
    DestCursor->SetBlobFieldValue(value, dst_no, to, true, false);
  else
    DestCursor->SetFieldValue(value, DestFieldNo, false, nullptr);
}

// ---- Records ----------------------------------------------------------------------------------------

void TORVLocalCursor::InternalInitRecord(void* RecordBuffer, bool InsertMode) {
  // Every byte of the null flag area is set to 0xFF and the rest of the record zeroed: with 2 flag
  // bytes and a 50-byte record, 2 bytes of 0xFF and 48 zeros. Default values are applied only for
  // an insert into a cursor not marked temporary.
  TORVTableData& table = Table(30562);
  const TORVBaseFieldManager& fields = *table.FFieldManager;
  auto* record = static_cast<uint8_t*>(RecordBuffer);
  const auto flags = static_cast<size_t>(fields.NullFlagsSize());
  const auto size = static_cast<size_t>(fields.FFieldDefs.GetMemoryRecordBufferSize());
  std::memset(record, 0xFF, flags);
  if (size > flags) std::memset(record + flags, 0, size - flags);
  if (InsertMode && !FTemporary) table.FFieldManager->ApplyDefaultValuesToRecordBuffer(FSession, RecordBuffer);
}

void TORVLocalCursor::FreeRecordBuffer(void*& Buffer) {
  // BLOB data cached in the buffer is let go before the base class frees the buffer.
  if (FTableData && Buffer) FTableData->ClearBlobsCacheInRecordBuffer(Buffer);
  TORVCursor::FreeRecordBuffer(Buffer);
}

int64_t TORVLocalCursor::GetRecordCount() { return Table(30562).GetRecordCount(this); }

// The read runs under the table lock of the process.
TORVGetRecordResult TORVLocalCursor::GetRecordBuffer(TORVGetRecordMode GetRecordMode) {
  TORVTableData& table = Table(10260);
  TableGuard guard(table);
  return table.GetRecordBuffer(this, GetRecordMode);
}

void TORVLocalCursor::SetRecNo(int64_t Value) { Table(30562).SetRecNo(this, Value); }

int64_t TORVLocalCursor::GetRecNo() { return Table(30562).GetRecNo(this); }

// With an index applied both records are read into their own buffers and compared over all index
// columns; an unreadable first record orders before, an unreadable second after. The position and
// current buffer are restored on both paths. A tie, or no index, falls back to physical order:
// (page 3, item 5) before (page 3, item 7).
int32_t TORVLocalCursor::CompareRecordsOrder(const TORVPageItemID& RecordID1, const TORVPageItemID& RecordID2) {
  if (IsIndexApplied()) {
    TORVTableData& table = Table(30562);
    TORVCursorPos* pos = SavePosition();
    void* const current = FCurrentRecordBuffer;
    void* first = AllocateRecordBuffer();
    void* second = AllocateRecordBuffer();
    // Restores the buffer pointer before the position, then frees the saved position and both
    // buffers.
    const auto restore = [&] {
      FCurrentRecordBuffer = current;
      RestorePosition(pos);
      FreePosition(pos);
      FreeRecordBuffer(first);
      FreeRecordBuffer(second);
    };
    int32_t result = 0;
    try {
      // Each read replaces the current record id and buffer, which restore puts back.
      const auto read = [&](const TORVPageItemID& id, void* buffer) {
        CurrentRecordID = id;
        FCurrentRecordBuffer = buffer;
        return ReadCurrentAgain() == grrOK;
      };
      if (!read(RecordID1, first)) {
        result = -1;
      } else if (!read(RecordID2, second)) {
        result = 1;
      } else {
        TORVIndex* index = table.FIndexManager->OpenIndex(FIndexID);
        result = index->CompareRecordBuffersByIndex(first, second, index->IndexDef()->ColumnCount());
      }
    } catch (...) {
      restore();
      throw;
    }
    restore();
    // The index comparison's sign is reduced to -1 or 1.
    if (result != 0) return result < 0 ? -1 : 1;
  }
  if (RecordID1.PageNo != RecordID2.PageNo) return RecordID1.PageNo < RecordID2.PageNo ? -1 : 1;
  if (RecordID1.PageItemNo != RecordID2.PageItemNo) return RecordID1.PageItemNo < RecordID2.PageItemNo ? -1 : 1;
  return 0;
}

int32_t TORVLocalCursor::CompareRecordBuffersInIndexOrder(const void* Buffer1, const void* Buffer2) {
  // Without an index applied every pair of buffers counts as equal.
  if (!IsIndexApplied()) return 0;
  TORVIndex* index = Table(30562).FIndexManager->OpenIndex(FIndexID);
  return index->CompareRecordBuffersByIndex(Buffer1, Buffer2, index->IndexDef()->ColumnCount());
}

// Only the boundary flags change; the table reads at the first record on the next read.
void TORVLocalCursor::InternalFirst() {
  FirstPosition = true;
  LastPosition = false;
}

// As InternalFirst, for the last record.
void TORVLocalCursor::InternalLast() {
  FirstPosition = false;
  LastPosition = true;
}

// Rows may not change while another session of the process holds the table or another cursor
// restructures it.
bool TORVLocalCursor::KeptFromChanges(const TORVTableData& Table) const {
  return Table.HeldByAnotherSession(FSession) || Table.RestructuredBeside(this);
}

void TORVLocalCursor::CheckMayChangeRows() const {
  // The session's flags first: they are all a change of a row asks in the usual case.
  if (FSession && FSession->WithinAnotherSessionsTransaction() && !IsTemporaryTable())
    FSession->CheckMayChangeRows(FTableName);
}

// Expected refusals are reported through FErrorCode, not thrown. A temporary table is refused;
// memory tables and single-user sessions take no locks. Otherwise a table lock (XIRW in a
// transaction, SIRW outside) and a record lock are taken, the record is read again and compared
// with the buffer; on a refusal the buffer is restored and the locks released, on success both
// stay for the post or cancel.
void TORVLocalCursor::InternalEdit() {
  TORVTableData& table = Table(10260);
  TableGuard guard(table);
  FErrorCode = ORV_ERR_OK;
  if (IsTemporaryTable()) {
    FErrorCode = ORV_ERR_UPDATE_RECORD_PROHIBITED;
    return;
  }
  if (KeptFromChanges(table)) {
    FErrorCode = ORV_ERR_TABLE_LOCKED;
    return;
  }
  IORVDiskTableData* disk = DiskTable();
  if (!disk || !MultiUser()) return;
  // A cursor opened for one statement skips this look.
  if (!FOpenedForOneStatement) disk->LookForLostCommit();
  const TORVLockType lock_type = InTransaction() ? ltXIRW : ltSIRW;
  if (!disk->LockTable(SessionID(), lock_type, W::EditTableTries, W::EditTableDelay, true)) {
    FErrorCode = ORV_ERR_TABLE_LOCKED;
    return;
  }
  // Releases the record lock and the table lock of the type this edit took.
  const auto release = [&] {
    FEditTableLock.reset();
    ReleaseRecordLock(*disk);
    disk->UnlockTable(SessionID(), lock_type, false);
  };
  try {
    // The record the dataset shows is the one its buffer's bookmark names.
    const TORVPageItemID record = BookmarkRecordID(FCurrentRecordBuffer);
    if (!disk->LockRecord(SessionID(), record, W::RecordTries, W::RecordDelay)) {
      // The record lock failed, so only the table lock is released; FLockedRecordID is not set
      // yet.
      disk->UnlockTable(SessionID(), lock_type, false);
      FErrorCode = ORV_ERR_RECORD_LOCKED;
      return;
    }
    // Recorded so that ReleaseEditLocks, from a post, cancel or close, finds what this edit holds.
    FLockedRecordID = record;
    FEditTableLock = lock_type;
    // The record as the dataset showed it, to compare with the row read again.
    const BufferCopy copy(FCurrentRecordBuffer, FRecordBufferSize);
    try {
      CurrentRecordID = record;
      // A missing row reports deleted; different null flags or stored bytes report modified.
      if (ReadCurrentAgain() != grrOK)
        FErrorCode = ORV_ERR_UPDATE_RECORD_DELETED;
      else if (!table.FFieldManager->CompareRecordBuffers(copy.data(), FCurrentRecordBuffer))
        FErrorCode = ORV_ERR_UPDATE_RECORD_MODIFIED;
    } catch (...) {
      // The dataset's buffer is put back before the outer handler releases the locks.
      copy.PutBack(FCurrentRecordBuffer);
      throw;
    }
    if (FErrorCode != ORV_ERR_OK) {
      copy.PutBack(FCurrentRecordBuffer);
      release();
    }
  } catch (...) {
    // The locks go without hiding the exception being rethrown.
    Quietly(release);
    throw;
  }
}

// Unwritten stream data goes first, then BLOB data modified in the buffer; a cancelled insert also
// clears its BLOB fields. Only a cancelled edit has edit locks to release.
void TORVLocalCursor::InternalCancel(bool ToInsert) {
  TORVTableData& table = Table(10260);
  TableGuard guard(table);
  FErrorCode = ORV_ERR_OK;
  // What the streams write goes into the buffer, which the next steps let go of again.
  ClearBLOBStreams(true);
  IORVDiskTableData* disk = DiskTable();
  if (FCurrentRecordBuffer) {
    if (disk) disk->ClearModifiedBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    if (ToInsert) table.ClearBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
  }
  table.ReleaseUnstoredBLOBs(this);
  if (!ToInsert && disk) ReleaseEditLocks(*disk);
}

// In a single-user session the record is posted with no locks. Otherwise the table is locked with
// pauses, XIRW in a transaction and RW outside, before PostChanges.
void TORVLocalCursor::InternalPost(bool ToInsert) {
  TORVTableData& table = Table(10260);
  TableGuard guard(table);
  FErrorCode = ORV_ERR_OK;
  CheckMayChangeRows();
  if (KeptFromChanges(table)) {
    FErrorCode = ORV_ERR_TABLE_LOCKED;
    return;
  }
  if (!MultiUser()) {
    PostChanges(ToInsert);
    return;
  }
  IORVDiskTableData* disk = DiskTable();
  if (disk && !FOpenedForOneStatement) disk->LookForLostCommit();
  const bool transaction = InTransaction();
  const TORVLockType lock_type = transaction ? ltXIRW : ltRW;
  if (disk && !LockTableWithPauses(*disk, lock_type, W::PostTableTries, W::PostTableDelay)) {
    // An edit keeps its locks: it is posted again or cancelled.
    FErrorCode = ORV_ERR_TABLE_LOCKED;
    return;
  }
  // A violated constraint keeps the edit's locks so the record can be corrected and posted again;
  // the RW lock is released outside a transaction, while a transaction keeps its XIRW lock.
  const auto release = [&] {
    if (!disk) return;
    if (!ToInsert && FErrorCode != ORV_ERR_CONSTRAINT_VIOLATED) ReleaseEditLocks(*disk);
    if (!transaction) disk->UnlockTable(SessionID(), ltRW, false);
  };
  try {
    PostChanges(ToInsert);
  } catch (...) {
    Quietly(release);
    throw;
  }
  release();
}

// False for a closed cursor.
bool TORVLocalCursor::ReadsHideValuesOutOfCalendar() const {
  return FTableData && FTableData->ReadsHideValuesOutOfCalendar();
}

// Asked only when reads hide values out of the calendar and the table has an index manager.
bool TORVLocalCursor::IndexMayKeepHiddenAwayFromNull(const TORVIndexDef& Def) const {
  return ReadsHideValuesOutOfCalendar() && FTableData->FIndexManager &&
         FTableData->FIndexManager->MayKeepHiddenAwayFromNull(Def.ObjectID, GetSessionID());
}

// As IndexMayKeepHiddenAwayFromNull, with the same preconditions.
bool TORVLocalCursor::IndexMayHoldValuesOutOfCalendar(const TORVIndexDef& Def) const {
  return ReadsHideValuesOutOfCalendar() && FTableData->FIndexManager &&
         FTableData->FIndexManager->MayHoldValuesOutOfCalendar(Def.ObjectID, GetSessionID());
}

// An insert takes autoincrement values, then constraints are checked (except on temporary tables);
// a std::exception there becomes a constraint violation with its message. Open write streams then
// go into the buffer. An insert is written as it stands; an update first reads the row again and
// writes only when it still equals FEditRecordBuffer.
void TORVLocalCursor::PostChanges(bool ToInsert) {
  TORVTableData& table = Table(20151);
  // A record refused gives back the autoincrement values it took: the next record takes them,
  // and the session's last value stays that of a record that went in.
  bool autoincs_taken = false;
  try {
    if (ToInsert) {
      // The table's most recent state is loaded before the autoincrement values are taken.
      if (IORVDiskTableData* disk = DiskTable()) disk->LoadMostUpdated(SessionID());
      autoincs_taken = true;
      table.FFieldManager->ApplyAutoincsToRecordBuffer(FSession, FCurrentRecordBuffer);
    }
    if (!IsTemporaryTable())
      table.FConstraintManager->CheckConstraints(SessionID(), FCurrentRecordBuffer, FEditRecordBuffer, ToInsert,
                                                 CurrentRecordID, true,
                                                 ToInsert || !FBatchUpdate || DoUniqueAndPrimaryKeysCheckOnUpdate);
  } catch (const std::exception& e) {
    if (autoincs_taken) table.FFieldManager->GiveBackAutoincs(FSession);
    FErrorCode = ORV_ERR_CONSTRAINT_VIOLATED;
    FErrorMessage = e.what();
    return;
  }
  // Streams still open for writing put their values into the record written next.
  ClearBLOBStreams(true);
  if (ToInsert) {
    try {
      FErrorCode = table.InsertRecord(this) ? ORV_ERR_OK : ORV_ERR_INSERT_RECORD;
    } catch (...) {
      // A throwing insert gives its autoincrement values back before the exception passes on.
      table.FFieldManager->GiveBackAutoincs(FSession);
      throw;
    }
    if (FErrorCode != ORV_ERR_OK) table.FFieldManager->GiveBackAutoincs(FSession);
    // The bookmark takes CurrentRecordID with the inserted flag.
    WriteBookmark(FCurrentRecordBuffer, CurrentRecordID, abfInserted);
    return;
  }
  // The row to update is the one the buffer's bookmark names.
  CurrentRecordID = BookmarkRecordID(FCurrentRecordBuffer);
  // The dataset's new values; the read below overwrites the buffer with the stored row.
  const BufferCopy new_values(FCurrentRecordBuffer, FRecordBufferSize);
  try {
    if (ReadCurrentAgain() != grrOK) {
      FErrorCode = ORV_ERR_UPDATE_RECORD_DELETED;
    } else if (!table.FFieldManager->CompareRecordBuffers(FCurrentRecordBuffer, FEditRecordBuffer)) {
      FErrorCode = ORV_ERR_UPDATE_RECORD_MODIFIED;
    } else {
      // The row is unchanged since the edit began, so the new values go back into the buffer the
      // table writes.
      new_values.PutBack(FCurrentRecordBuffer);
      FErrorCode = table.UpdateRecord(this) ? ORV_ERR_OK : ORV_ERR_UPDATE_RECORD;
      return;
    }
  } catch (...) {
    new_values.PutBack(FCurrentRecordBuffer);
    throw;
  }
  // On a refusal the dataset keeps the values it edited.
  new_values.PutBack(FCurrentRecordBuffer);
}

// As InternalPost, but the record lock is taken here too, since a delete needs no edit first; both
// locks go when the delete ends, the XIRW table lock of a transaction excepted.
void TORVLocalCursor::InternalDelete() {
  TORVTableData& table = Table(10260);
  TableGuard guard(table);
  FErrorCode = ORV_ERR_OK;
  CheckMayChangeRows();
  if (KeptFromChanges(table)) {
    FErrorCode = ORV_ERR_TABLE_LOCKED;
    return;
  }
  if (!MultiUser()) {
    DeleteCurrent();
    return;
  }
  IORVDiskTableData* disk = DiskTable();
  if (disk && !FOpenedForOneStatement) disk->LookForLostCommit();
  const bool transaction = InTransaction();
  const TORVLockType lock_type = transaction ? ltXIRW : ltRW;
  // Set only with a disk table; release returns before reading it otherwise.
  std::optional<TORVPageItemID> locked;
  if (disk) {
    if (!LockTableWithPauses(*disk, lock_type, W::DeleteTableTries, W::DeleteTableDelay)) {
      FErrorCode = ORV_ERR_TABLE_LOCKED;
      return;
    }
    try {
      const TORVPageItemID record = BookmarkRecordID(FCurrentRecordBuffer);
      if (!disk->LockRecord(SessionID(), record, W::RecordTries, W::RecordDelay)) {
        disk->UnlockTable(SessionID(), lock_type, false);
        FErrorCode = ORV_ERR_RECORD_LOCKED;
        return;
      }
      locked = record;
    } catch (...) {
      Quietly([&] { disk->UnlockTable(SessionID(), lock_type, false); });
      throw;
    }
  }
  const auto release = [&] {
    if (!disk) return;
    disk->UnlockRecord(SessionID(), *locked);
    if (!transaction) disk->UnlockTable(SessionID(), ltRW, false);
  };
  try {
    DeleteCurrent();
  } catch (...) {
    Quietly(release);
    throw;
  }
  release();
}

// Precondition: the cursor has table data (callers have checked it through Table). The row is
// deleted only when reading it again gives the same record id and equal null flags and bytes.
void TORVLocalCursor::DeleteCurrent() {
  TORVTableData& table = *FTableData;
  if (IsTemporaryTable()) {
    FErrorCode = ORV_ERR_DELETE_RECORD_PROHIBITED;
    return;
  }
  const TORVPageItemID record = BookmarkRecordID(FCurrentRecordBuffer);
  CurrentRecordID = record;
  // FRecordSize equals FRecordBufferSize after InternalInitFieldDefs.
  const BufferCopy copy(FCurrentRecordBuffer, FRecordSize);
  try {
    if (ReadCurrentAgain() != grrOK) {
      FErrorCode = ORV_ERR_DELETE_RECORD_DELETED;
    } else if (CurrentRecordID == record &&
               table.FFieldManager->CompareRecordBuffers(copy.data(), FCurrentRecordBuffer)) {
      // Null flags and stored bytes, as an edit compares: what a BLOB field caches in the
      // buffer (its picture opened by the dataset) is no change of the record.
      copy.PutBack(FCurrentRecordBuffer);
      FErrorCode = table.DeleteRecord(this) ? ORV_ERR_OK : ORV_ERR_DELETE_RECORD;
      return;
    } else {
      FErrorCode = ORV_ERR_DELETE_RECORD_MODIFIED;
    }
  } catch (...) {
    copy.PutBack(FCurrentRecordBuffer);
    throw;
  }
  copy.PutBack(FCurrentRecordBuffer);
}

// Sets CurrentRecordID from the buffer's bookmark as it asks; false without a buffer or for a
// table without the disk interface.
bool TORVLocalCursor::IsRecordLocked() {
  TORVTableData& table = Table(10260);
  TableGuard guard(table);
  IORVDiskTableData* disk = DiskTable();
  if (!FCurrentRecordBuffer) return false;
  CurrentRecordID = BookmarkRecordID(FCurrentRecordBuffer);
  return disk && disk->IsRecordLocked(SessionID(), CurrentRecordID);
}

// ---- Views ------------------------------------------------------------------------------------------

void TORVLocalCursor::ApplyDistinct(const std::vector<std::string>& FieldNamesList,
                                    const std::vector<std::string>& AscDescList,
                                    const std::vector<std::string>& CaseSensitivityList) {
  // Orders the cursor by an index over the distinct fields, made if none exists, and counts those
  // fields for the distinct view. The record bitmap is disabled, as the rows shown change.
  TORVTableData& table = Table(10260);
  TableGuard guard(table);
  bool created = false;
  SetIndexName(FindOrCreateIndex(FieldNamesList, AscDescList, CaseSensitivityList, created));
  FDistinctFieldCount = static_cast<int32_t>(FieldNamesList.size());
  DisableRecordBitmap();
}

void TORVLocalCursor::ActivateFilters(const std::string& FilterText, bool CaseInsensitive, bool PartialKey) {
  // The old filter goes before parsing, so a parse that throws leaves no filter active.
  FFilterExpression.reset();
  FFilterExpression = GetExpressionFactory().ParseForFilter(*this, FilterText, CaseInsensitive, PartialKey);
  DisableRecordBitmap();
}

void TORVLocalCursor::DeactivateFilters() {
  FFilterExpression.reset();
  DisableRecordBitmap();
}

// The search expression lives only for this call.
bool TORVLocalCursor::Locate(const std::string& KeyFields, const std::vector<TORVVarValue>& KeyValues,
                             bool CaseInsensitive, bool PartialKey) {
  TORVTableData& table = Table(30562);
  std::unique_ptr<IORVExpression> search =
      GetExpressionFactory().ParseForLocate(*this, KeyFields, KeyValues, CaseInsensitive, PartialKey);
  return table.Locate(this, search.get());
}

bool TORVLocalCursor::FindKey(TORVSearchCondition SearchCondition) {
  return Table(30562).FindKey(this, SearchCondition);
}

// A condition on one field becomes a search expression, located as Locate does.
bool TORVLocalCursor::IsAnyRecordMatchCondition(const std::string& FieldName, TORVDataOperator Operator,
                                                const TORVVariant& Value) {
  TORVTableData& table = Table(30562);
  std::unique_ptr<IORVExpression> search =
      GetExpressionFactory().ParseForIsAnyRecordMatchCondition(*this, FieldName, Operator, Value);
  return table.Locate(this, search.get());
}

// ---- BLOB streams ----------------------------------------------------------------------------------

TORVLocalBLOBStream& TORVLocalCursor::LocalStream(size_t Index) const {
  // Index is not range-checked; a stream of another kind raises 10121.
  auto* local = dynamic_cast<TORVLocalBLOBStream*>(FBLOBStreams[Index].get());
  if (!local) throw EORVException(10121, "Nil pointer occured");
  return *local;
}

// Checks the visible field number under the table lock, then passes the physical number on;
// CreateFieldBlobStream takes the lock again on its own.
TORVStream* TORVLocalCursor::InternalCreateBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo,
                                                      TORVBLOBOpenMode OpenMode, bool CanDoGetRecordBuffer) {
  {
    TableGuard guard(Table(10260));
    const int32_t count = FVisibleFieldDefs ? FVisibleFieldDefs->GetCount() : 0;
    if (FieldNo < 0 || FieldNo >= count)
      throw EORVException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, count});
  }
  return CreateFieldBlobStream(ToInsert, ToEdit, PhysicalFieldNo(FieldNo), OpenMode, CanDoGetRecordBuffer);
}

// A second write stream on one physical field is refused with 10115. When other processes may
// commit, creation runs under a shared table lock; a reader with no other stream open first reads
// the current record again and gets no stream (nullptr) when that read fails. A failed table lock
// also gives nullptr.
TORVStream* TORVLocalCursor::CreateFieldBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo,
                                                   TORVBLOBOpenMode OpenMode, bool CanDoGetRecordBuffer) {
  TORVTableData& table = Table(10260);
  TableGuard guard(table);
  const auto create = [&]() -> TORVStream* {
    const int32_t count = FFieldDefs ? FFieldDefs->GetCount() : 0;
    if (FieldNo < 0 || FieldNo >= count)
      throw EORVException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, count});
    if (!FIsOpen) throw EORVException(10113, "Nil pointer occured");
    if (OpenMode == bomWrite || OpenMode == bomReadWrite) {
      for (size_t i = 0; i < FBLOBStreams.size(); ++i) {
        const TORVLocalBLOBStream& open = LocalStream(i);
        if (open.FieldNo() == FieldNo && open.OpenedForWriting())
          throw EORVException(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                              {FieldNo, FFieldDefs->GetDef(FieldNo)->Name});
      }
    }
    std::unique_ptr<TORVStream> stream(table.InternalCreateBlobStream(this, ToInsert, FieldNo, OpenMode));
    // The table may give no stream; nothing then enters the list.
    if (!stream) return nullptr;
    FBLOBStreams.push_back(std::move(stream));
    return FBLOBStreams.back().get();
  };
  IORVDiskTableData* disk = DiskTable();
  if (!disk || !disk->OthersMayCommit()) return create();
  if (!disk->LockTable(SessionID(), ltS, W::BLOBTableTries, W::BLOBTableDelay, true)) return nullptr;
  TORVStream* result = nullptr;
  try {
    bool readable = true;
    if (!ToInsert && !ToEdit && CanDoGetRecordBuffer && FBLOBStreams.empty()) {
      // A reader sees the value committed last, not the one its buffer was filled with.
      TORVCursorPos* pos = SavePosition();
      try {
        readable = ReadCurrentAgain() == grrOK;
      } catch (...) {
        RestorePosition(pos);
        FreePosition(pos);
        throw;
      }
      RestorePosition(pos);
      FreePosition(pos);
    }
    if (readable) result = create();
  } catch (...) {
    Quietly([&] { disk->UnlockTable(SessionID(), ltS, false); });
    throw;
  }
  disk->UnlockTable(SessionID(), ltS, false);
  return result;
}

// Index must be valid. The user stream is told of the close with its errors swallowed. With
// WriteIt a write stream's value goes into the record buffer, and an unmodified stream of a disk
// table clears its field's cached data in the buffer.
void TORVLocalCursor::CloseStream(size_t Index, bool WriteIt) {
  // Out of the list first: whatever happens below, the stream is closed once.
  std::unique_ptr<TORVStream> owned = std::move(FBLOBStreams[Index]);
  FBLOBStreams.erase(FBLOBStreams.begin() + static_cast<std::ptrdiff_t>(Index));
  auto* local = dynamic_cast<TORVLocalBLOBStream*>(owned.get());
  if (!local) return;
  if (IORVUserBLOBStream* user = std::exchange(local->FUserBLOBStream, nullptr))
    Quietly([&] { user->LocalStreamClosing(*local); });
  if (!WriteIt || !FTableData) return;
  const int32_t field = local->FieldNo();
  if (local->OpenedForWriting()) FTableData->WriteBLOBFieldToRecordBuffer(this, field, local);
  if (!local->Modified() && DiskTable() && FCurrentRecordBuffer)
    FTableData->ClearBLOBFieldInRecordBuffer(FCurrentRecordBuffer, field);
}

// After a close the next stream has moved into index i, so i is not advanced.
void TORVLocalCursor::CloseField(int32_t PhysicalFieldNo) {
  for (size_t i = 0; i < FBLOBStreams.size();) {
    if (LocalStream(i).FieldNo() == PhysicalFieldNo)
      CloseStream(i, true);
    else
      ++i;
  }
}

// Takes a visible field number; CloseFieldBlob takes a physical one.
void TORVLocalCursor::InternalCloseBLOB(int32_t FieldNo) {
  TORVTableData& table = Table(10260);
  TableGuard guard(table);
  const int32_t count = FVisibleFieldDefs ? FVisibleFieldDefs->GetCount() : 0;
  if (FieldNo < 0 || FieldNo >= count)
    throw EORVException(10118, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, count});
  if (!FIsOpen) throw EORVException(10119, "Nil pointer occured");
  CloseField(PhysicalFieldNo(FieldNo));
}

// As InternalCloseBLOB, with a physical field number checked against the physical list.
void TORVLocalCursor::CloseFieldBlob(int32_t FieldNo) {
  TORVTableData& table = Table(10260);
  TableGuard guard(table);
  const int32_t count = FFieldDefs ? FFieldDefs->GetCount() : 0;
  if (FieldNo < 0 || FieldNo >= count)
    throw EORVException(10118, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, count});
  if (!FIsOpen) throw EORVException(10119, "Nil pointer occured");
  CloseField(FieldNo);
}

// WriteOnly closes only the fields that have a stream open for writing, and each field's streams
// are written; otherwise every field with a stream is closed.
void TORVLocalCursor::ClearBLOBStreams(bool WriteOnly) {
  // The cursor's own list: a record without open streams (every row of a table without BLOBs)
  // needs no table lock to find nothing in it.
  if (FBLOBStreams.empty()) return;
  std::unique_ptr<TableGuard> guard;
  if (FTableData) guard = std::make_unique<TableGuard>(*FTableData);
  // Closing a stream closes every stream of its field, wherever in the list: the walk starts
  // again from the front after each close, and every close takes at least one entry away.
  for (;;) {
    size_t i = 0;
    while (i < FBLOBStreams.size() && !(!WriteOnly || LocalStream(i).OpenedForWriting())) ++i;
    if (i == FBLOBStreams.size()) return;
    CloseField(LocalStream(i).FieldNo());
  }
}

// ---- Autoincrements, batches, constraints -----------------------------------------------------------

int64_t TORVLocalCursor::LastAutoincValue(int32_t FieldNo) { return Table(30562).LastAutoincValue(FieldNo, FSession); }

// Does nothing in a transaction. The session keeps its sequence values from before the batch, for
// CancelBatchUpdate to restore.
void TORVLocalCursor::BeginBatchUpdate() {
  if (InTransaction()) return;
  FBatchUpdate = true;
  // Nothing to keep while the session holds no values (the usual case: no copy made).
  if (FSession) FSession->KeepSequenceValues(&TORVBaseSession::TAutoincsKept::BeforeBatch);
  if (FTableData) FTableData->BeginBatchUpdate(this);
}

// Only reached outside a transaction, so ApplyChanges always gets false. A disk table applies the
// batch's changes; a memory one ends its batch.
void TORVLocalCursor::EndBatchUpdate() {
  if (!FBatchUpdate || InTransaction()) return;
  if (DiskTable())
    FTableData->ApplyChanges(SessionID(), InTransaction());
  else if (FTableData)
    FTableData->EndBatchUpdate(this);
  FBatchUpdate = false;
}

// Discards the batch as EndBatchUpdate applies it, and gives the session back its sequence values
// from before the batch.
void TORVLocalCursor::CancelBatchUpdate() {
  if (!FBatchUpdate || InTransaction()) return;
  if (DiskTable())
    FTableData->CancelChanges(SessionID(), InTransaction());
  else if (FTableData)
    FTableData->CancelBatchUpdate(this);
  FBatchUpdate = false;
  if (FSession) FSession->RestoreKeptSequenceValues(&TORVBaseSession::TAutoincsKept::BeforeBatch);
}

// Checks the current buffer against the edit buffer with unique and primary keys always included,
// passing false where PostChanges passes true.
bool TORVLocalCursor::CheckConstraints(bool ToInsert) {
  return Table(30562).FConstraintManager->CheckConstraints(SessionID(), FCurrentRecordBuffer, FEditRecordBuffer,
                                                           ToInsert, CurrentRecordID, false, true);
}

}  // namespace orv
