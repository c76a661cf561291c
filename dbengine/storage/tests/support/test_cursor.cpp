/*
 * Provides a test session and a test cursor that drive the engine's table layer directly, standing
 * in for the dataset that would normally sit on top of it. TestSession connects itself to a
 * TORVDatabaseData and forwards commit and rollback under its session ID. TestCursor works through
 * one TORVTableData: OpenTableByFieldDefs finds the table, derives the field layout and allocates
 * the current and edit record buffers, and the record methods dereference table_, so they need the
 * table open first. Reads land in FCurrentRecordBuffer with a bookmark appended. Post and delete
 * re-read the stored record through that bookmark and compare it before changing anything,
 * reporting the outcome in FErrorCode. BLOB streams opened through the cursor are owned in
 * FBLOBStreams until they are closed.
 */
#include "dbengine/storage/tests/support/test_cursor.h"

#include <cstring>
#include <stdexcept>

#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_local_engine_blob_stream.h"
#include "dbengine/storage/orv_memory.h"

namespace orv::testing {

namespace {

// A copy of a record buffer, for the checks of post and delete.
class BufferCopy {
 public:
  // Copies exactly size bytes starting at source, so source must hold at least that many.
  BufferCopy(const void* source, int32_t size) : data_(static_cast<const uint8_t*>(source),
                                                       static_cast<const uint8_t*>(source) + size) {}
  // Writes every stored byte back, so target must be at least as large as the copied buffer.
  void PutBack(void* target) const { std::memcpy(target, data_.data(), data_.size()); }
  const void* data() const { return data_.data(); }

 private:
  std::vector<uint8_t> data_;
};

}  // namespace

// ---- Session --------------------------------------------------------------------------------------

TestSession::TestSession(TORVDatabaseData& Database, bool MultiUser) : database_(&Database) {
  // SetConnected connects only when connected_ differs from true, so the session is registered
  // with the database at most once here.
  FMultiUser = MultiUser;
  SetConnected(true);
}

// Disconnects only if still connected, so a session already disconnected through
// SetConnected(false) is not removed twice.
TestSession::~TestSession() {
  if (connected_) database_->DisconnectSession(this);
}

// Repeating the current value is a no-op. connected_ changes only after the database call returns,
// so if that call throws, the flag keeps its old value.
void TestSession::SetConnected(bool Value) {
  if (Value == connected_) return;
  if (Value)
    database_->ConnectSession(this);
  else
    database_->DisconnectSession(this);
  connected_ = Value;
}

// Both database-level operations always throw, whatever the arguments.
void TestSession::DeleteDatabase() { throw std::logic_error("the test session does not delete databases"); }
void TestSession::RenameDatabase(const std::string&) {
  throw std::logic_error("the test session does not rename databases");
}

void TestSession::Commit(bool DoFlushBuffers) {
  // The transaction flags are cleared only after the database call returns; if Commit throws, they
  // stay set.
  database_->Commit(FSessionID, DoFlushBuffers);
  FInTransaction = FChangesInTransaction = false;
}

void TestSession::Rollback() {
  // As in Commit, a throwing Rollback leaves both transaction flags unchanged.
  database_->Rollback(FSessionID);
  FInTransaction = FChangesInTransaction = false;
}

// ---- Cursor: tables ---------------------------------------------------------------------------------

TestCursor::TestCursor(TestSession& Session, const std::string& TableName) : session_(Session) {
  // Only records the session and table name; no table is found or opened until a table method is
  // called.
  FSession = &Session;
  FTableName = TableName;
}

TestCursor::~TestCursor() {
  // Exceptions from CloseTable are swallowed because a destructor must not throw.
  try {
    CloseTable();
  } catch (...) {
  }
}

void TestCursor::CreateTable(const TORVFieldDefs& FieldDefs, const TORVIndexDefs& IndexDefs,
                             const TORVConstraintDefs& ConstraintDefs) {
  TORVDatabaseData& db = session_.Database();
  TORVLockGuard<TORVDatabaseData> guard(db);
  // The cursor's own open is released before the table is created, and the database lock is held
  // across both steps.
  CloseTable();
  // The definitions are copied into locals and only the copies are handed to the table.
  TORVFieldDefs fields;
  fields.Assign(FieldDefs);
  TORVIndexDefs indexes;
  indexes.Assign(IndexDefs);
  TORVConstraintDefs constraints;
  constraints.Assign(ConstraintDefs);
  TORVTableData* table = db.FindOrCreateTableData(this);
  table->CreateTable(this, fields, indexes, constraints);
}

// Returns the table data already known to the database for this cursor. Otherwise it creates one
// only when a table named FTableName exists, and returns nullptr when none does.
TORVTableData* TestCursor::FindTable() {
  TORVDatabaseData& db = session_.Database();
  TORVLockGuard<TORVDatabaseData> guard(db);
  if (TORVTableData* table = db.FindTableData(this)) return table;
  return db.TableExists(FTableName) ? db.CreateTableData(this) : nullptr;
}

void TestCursor::DeleteTable() {
  TORVDatabaseData& db = session_.Database();
  TORVLockGuard<TORVDatabaseData> guard(db);
  // The table is closed first so this cursor holds no open on it while it is deleted.
  CloseTable();
  TORVTableData* table = FindTable();
  if (!table) throw std::invalid_argument("no table " + FTableName);
  table->DeleteTable(this, false);
  // The table data object is dropped only after DeleteTable succeeds, and table is not used after
  // this.
  db.DeleteTableData(table);
}

void TestCursor::EmptyTable() {
  TORVDatabaseData& db = session_.Database();
  TORVLockGuard<TORVDatabaseData> guard(db);
  // Unlike delete and rename, emptying leaves this cursor's open table as it is.
  TORVTableData* table = FindTable();
  if (!table) throw std::invalid_argument("no table " + FTableName);
  table->EmptyTable(this);
}

void TestCursor::RenameTable(const std::string& NewTableName) {
  TORVDatabaseData& db = session_.Database();
  TORVLockGuard<TORVDatabaseData> guard(db);
  CloseTable();
  TORVTableData* table = FindTable();
  if (!table) throw std::invalid_argument("no table " + FTableName);
  table->RenameTable(NewTableName, this);
}

// Builds the cursor's field layout from the table's definitions. Visible definitions are rebuilt
// only outside projection setup, with each visible field referring to the physical field of the
// same number.
void TestCursor::InternalInitFieldDefs() {
  const TORVFieldDefs& table_fields = table_->FFieldManager->FFieldDefs;
  FFieldDefs = std::make_unique<TORVFieldDefs>();
  FFieldDefs->Assign(table_fields);
  FFieldDefs->RecalcFieldOffsets();
  if (!FSettingProjection) {
    FVisibleFieldDefs = std::make_unique<TORVFieldDefs>();
    FVisibleFieldDefs->Assign(*FFieldDefs);
    for (int32_t i = 0; i < FVisibleFieldDefs->GetCount(); ++i) FVisibleFieldDefs->GetDef(i)->FieldNoReference = i;
  }
  const int32_t count = FFieldDefs->GetCount();
  // With no fields every offset is 0, giving a key buffer of 6 bytes and a record of 7.
  FFieldValuesOffset = count ? FFieldDefs->GetDef(0)->MemoryOffset : 0;
  // The bookmark follows the last field's data. For example, a last field at offset 20 with 8
  // bytes gives a bookmark at 28, a key buffer of 34 and a record size of 35.
  FBookmarkOffset = count ? FFieldDefs->GetDef(count - 1)->MemoryOffset + FFieldDefs->GetDef(count - 1)->MemoryDataSize : 0;
  FKeyOffset = FBookmarkOffset;
  FKeyBufferSize = FBookmarkOffset + 6;
  FRecordSize = FRecordBufferSize = FCalculatedFieldsOffset = FBookmarkOffset + 7;
  FConstraintDefs = std::make_unique<TORVConstraintDefs>();
  FConstraintDefs->Assign(table_->FConstraintManager->FConstraintDefs);
}

// The definition arguments are ignored: only an existing table is opened, and a second call on an
// open cursor does nothing.
void TestCursor::OpenTableByFieldDefs(const TORVFieldDefs*, const TORVIndexDefs*, const TORVConstraintDefs*) {
  if (FIsOpen) return;
  TORVDatabaseData& db = session_.Database();
  TORVLockGuard<TORVDatabaseData> guard(db);
  TORVTableData* table = FindTable();
  if (!table) throw std::invalid_argument("no table " + FTableName);
  // If a later step throws, table_ is already set but FIsOpen stays false, so CloseTable still
  // closes the table.
  table->OpenTable(this);
  table_ = table;
  FirstPosition = true;
  LastPosition = false;
  FIndexDefs = std::make_unique<TORVIndexDefs>();
  FIndexDefs->Assign(table_->FIndexManager->FIndexDefs);
  InternalInitFieldDefs();
  FRecordBitmap = std::make_unique<TORVRecordBitmap>(table_);
  // Buffers are allocated last, after InternalInitFieldDefs has set the record sizes.
  AllocateBuffers();
  FIsOpen = true;
}

void TestCursor::CloseTable() {
  // With no table open, only the cursor-side state is reset, so calling this on a closed cursor is
  // harmless.
  if (table_) {
    TORVLockGuard<TORVDatabaseData> guard(session_.Database());
    // Streams still open are dropped, not written: nothing will store the record they belong to.
    FBLOBStreams.clear();
    table_->CloseTable(this);
  }
  FFilterExpression.reset();
  FRecordBitmap.reset();
  FreeBuffers();
  table_ = nullptr;
  FIsOpen = false;
}

void TestCursor::AllocateBuffers() {
  FreeBuffers();
  FCurrentRecordBuffer = AllocateRecordBuffer();
  FEditRecordBuffer = AllocateRecordBuffer();
}

void TestCursor::FreeBuffers() {
  // Each buffer is freed only if it is set.
  if (FCurrentRecordBuffer) FreeRecordBuffer(FCurrentRecordBuffer);
  if (FEditRecordBuffer) FreeRecordBuffer(FEditRecordBuffer);
}

void TestCursor::LockTableData() {
  // Both lock methods throw with their own error code when no table is open.
  if (!table_) throw EORVException(10260, "Nil pointer occured");
  table_->Lock();
}

void TestCursor::UnlockTableData() {
  if (!table_) throw EORVException(10261, "Nil pointer occured");
  table_->Unlock();
}

// ---- Cursor: fields and indexes ----------------------------------------------------------------------

void TestCursor::RefreshDefs() {
  // Re-copies index and constraint definitions from the table after a change. Field definitions
  // are not refreshed here.
  if (!table_) return;
  if (FIndexDefs) FIndexDefs->Assign(table_->FIndexManager->FIndexDefs);
  if (FConstraintDefs) FConstraintDefs->Assign(table_->FConstraintManager->FConstraintDefs);
}

void TestCursor::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  // The base class rename runs before the table rename. The field layout is then rebuilt so cached
  // names and offsets follow the table.
  TORVCursor::RenameField(FieldName, NewFieldName);
  table_->RenameField(FieldName, NewFieldName);
  InternalInitFieldDefs();
  RefreshDefs();
}

TORVIndexDefs* TestCursor::GetIndexDefs() {
  RefreshDefs();
  return FIndexDefs.get();
}

void TestCursor::AddIndex(TORVIndexDef& IndexDef) {
  // Duplicate names are rejected from the cached definitions before the table is asked to create
  // anything.
  if (FIndexDefs && FIndexDefs->GetDefByName(IndexDef.Name))
    throw EORVException(20022, "Cannot create index '%s'. Index already exists", {IndexDef.Name});
  table_->AddIndex(IndexDef, this);
  RefreshDefs();
}

void TestCursor::DeleteIndex(const std::string& Name) {
  // The index is found by name in the cached definitions, but the table deletes it by ObjectID.
  const TORVMetaObjectDef* def = FIndexDefs ? FIndexDefs->GetDefByName(Name) : nullptr;
  if (!def) throw EORVException(20021, "Cannot delete index '%s'. Index not found", {Name});
  table_->DeleteIndex(def->ObjectID, this);
  RefreshDefs();
}

void TestCursor::DeleteAllIndexes() {
  table_->DeleteAllIndexes(this);
  RefreshDefs();
}

std::string TestCursor::FindOrCreateIndex(const std::vector<std::string>& FieldNamesList,
                                          const std::vector<std::string>& AscDescList,
                                          const std::vector<std::string>& CaseSensitivityList, bool& IsCreated) {
  // Aliases of a projection name their physical fields.
  std::vector<std::string> names = FieldNamesList;
  for (std::string& n : names) {
    // A name that is already physical is kept, and a name matching neither set is passed on
    // unchanged. For example, an alias whose FieldNoReference is 2 becomes the name of physical
    // field 2.
    if (FFieldDefs->GetDefByName(n)) continue;
    if (const TORVFieldDef* visible = FVisibleFieldDefs->GetFieldDefByName(n))
      n = FFieldDefs->GetDef(visible->FieldNoReference)->Name;
  }
  std::string name = table_->FindOrCreateIndex(this, names, AscDescList, CaseSensitivityList, IsCreated);
  RefreshDefs();
  return name;
}

bool TestCursor::IndexExists(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AscDescList,
                             const std::vector<std::string>& CaseSensitivityList) {
  return table_->IndexExists(this, FieldNamesList, AscDescList, CaseSensitivityList);
}

// Copies one field value into another cursor's current record, using physical field numbers for
// null flags and offsets. Null values are copied as a null flag only, leaving the destination
// bytes untouched.
void TestCursor::CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo, TORVCursor* DestCursor) {
  const TORVFieldDefs& source = DirectAccess ? *FFieldDefs : *FVisibleFieldDefs;
  if (SrcFieldNo < 0 || SrcFieldNo >= source.GetCount())
    throw EORVException(10501, "Invalid field number - FieldNo = %d, FieldCount = %d", {SrcFieldNo, source.GetCount()});
  const int32_t dest_count = DestCursor->FVisibleFieldDefs->GetCount();
  if (DestFieldNo < 0 || DestFieldNo >= dest_count)
    throw EORVException(10502, "Invalid field number - FieldNo = %d, FieldCount = %d", {DestFieldNo, dest_count});
  const TORVFieldDef* src = source.GetDef(SrcFieldNo);
  // With DirectAccess, SrcFieldNo is already physical; otherwise the visible definition maps it.
  const int32_t src_flag = DirectAccess ? SrcFieldNo : src->FieldNoReference;
  const TORVFieldDef* dst_visible = DestCursor->FVisibleFieldDefs->GetDef(DestFieldNo);
  const int32_t dst_flag = dst_visible->FieldNoReference;
  const TORVFieldDef* dst = DestCursor->FFieldDefs->GetDef(dst_flag);
  auto* from = static_cast<const uint8_t*>(FCurrentRecordBuffer);
  auto* to = static_cast<uint8_t*>(DestCursor->FCurrentRecordBuffer);
  if (CheckNullFlag(src_flag, from)) {
    SetNullFlag(true, dst_flag, to);
    return;
  }
  // The fast path copies raw bytes only when both fields share a non-BLOB base type and data size.
  // Any other pair goes through a TORVVariant, and BLOB sources always throw.
  if (src->BaseFieldType == dst->BaseFieldType && !IsBLOBFieldType(src->BaseFieldType) &&
      src->MemoryDataSize == dst->MemoryDataSize) {
    SetNullFlag(false, dst_flag, to);
    std::memcpy(to + dst->MemoryOffset, from + src->MemoryOffset, static_cast<size_t>(src->MemoryDataSize));
    return;
  }
  if (IsBLOBFieldType(src->BaseFieldType)) throw std::logic_error("the test cursor copies no BLOBs");
  TORVVariant value;
  GetFieldValue(value, SrcFieldNo, DirectAccess);
  DestCursor->SetFieldValue(value, DestFieldNo, false, nullptr);
}

// ---- Cursor: records ------------------------------------------------------------------------------------

void TestCursor::InternalInitRecord(void* RecordBuffer, bool InsertMode) {
  const TORVBaseFieldManager& fields = *table_->FFieldManager;
  auto* record = static_cast<uint8_t*>(RecordBuffer);
  // The null-flag area is filled with 0xFF bytes, and the remaining bytes up to the memory record
  // size are zeroed.
  const auto flags = static_cast<size_t>(fields.NullFlagsSize());
  std::memset(record, 0xFF, flags);
  std::memset(record + flags, 0, static_cast<size_t>(fields.FFieldDefs.GetMemoryRecordBufferSize()) - flags);
  // Defaults are applied only when inserting into a non-temporary table.
  if (InsertMode && !FTemporary) table_->FFieldManager->ApplyDefaultValuesToRecordBuffer(FSession, RecordBuffer);
}

int64_t TestCursor::GetRecordCount() { return table_->GetRecordCount(this); }

void TestCursor::WriteBookmark(void* Buffer, TORVBookmarkFlag Flag) const {
  // Writes CurrentRecordID at the bookmark offset, followed by one flag byte right after its
  // stored bytes.
  auto* p = static_cast<uint8_t*>(Buffer) + FBookmarkOffset;
  CurrentRecordID.WriteTo(p);
  p[TORVPageItemID::StoredSize] = Flag;
}

// Reads back the record ID that WriteBookmark stored, so post and delete can find the record this
// buffer came from.
TORVPageItemID TestCursor::BookmarkOf(const void* Buffer) const {
  return TORVPageItemID::ReadFrom(static_cast<const uint8_t*>(Buffer) + FBookmarkOffset);
}

TORVGetRecordResult TestCursor::GetRecordBuffer(TORVGetRecordMode GetRecordMode) {
  TORVLockGuard<TORVTableData> guard(*table_);
  const TORVGetRecordResult result = table_->GetRecordBuffer(this, GetRecordMode);
  // The bookmark is written only on grrOK, so a failed read leaves the previous one in place.
  if (result == grrOK) WriteBookmark(FCurrentRecordBuffer, abfCurrent);
  return result;
}

void TestCursor::SetRecNo(int64_t Value) { table_->SetRecNo(this, Value); }
int64_t TestCursor::GetRecNo() { return table_->GetRecNo(this); }

int32_t TestCursor::CompareRecordsOrder(const TORVPageItemID& RecordID1, const TORVPageItemID& RecordID2) {
  // When an index is applied, both records are read into scratch buffers and compared by the
  // index's columns. A record that cannot be read sorts first as RecordID1 (-1) or last as
  // RecordID2 (1).
  if (IsIndexApplied()) {
    TORVCursorPos* pos = SavePosition();
    void* const current = FCurrentRecordBuffer;
    void* first = AllocateRecordBuffer();
    void* second = AllocateRecordBuffer();
    int32_t result = 0;
    bool decided = false;
    try {
      // Each read temporarily swaps FCurrentRecordBuffer and CurrentRecordID. Both paths below
      // restore them and the saved position, and free the scratch buffers.
      const auto read = [&](const TORVPageItemID& id, void* buffer) {
        FirstPosition = LastPosition = false;
        CurrentRecordID = id;
        FCurrentRecordBuffer = buffer;
        return GetRecordBuffer(grmCurrent) == grrOK;
      };
      if (!read(RecordID1, first)) {
        result = -1;
        decided = true;
      } else if (!read(RecordID2, second)) {
        result = 1;
        decided = true;
      } else {
        TORVIndex* index = table_->FIndexManager->OpenIndex(FIndexID);
        result = index->CompareRecordBuffersByIndex(first, second, index->IndexDef()->ColumnCount());
        // Equal keys are not decided here and fall through to physical order.
        decided = result != 0;
      }
    } catch (...) {
      FCurrentRecordBuffer = current;
      RestorePosition(pos);
      FreePosition(pos);
      FreeRecordBuffer(first);
      FreeRecordBuffer(second);
      throw;
    }
    FCurrentRecordBuffer = current;
    RestorePosition(pos);
    FreePosition(pos);
    FreeRecordBuffer(first);
    FreeRecordBuffer(second);
    if (decided) return result;
  }
  // Physical order compares PageNo first, then PageItemNo. For example, equal keys on pages 3 and
  // 5 give -1, and two items on one page compare by item number.
  if (RecordID1.PageNo != RecordID2.PageNo) return RecordID1.PageNo < RecordID2.PageNo ? -1 : 1;
  if (RecordID1.PageItemNo != RecordID2.PageItemNo) return RecordID1.PageItemNo < RecordID2.PageItemNo ? -1 : 1;
  return 0;
}

void TestCursor::InternalFirst() {
  // Only the position flags change; no record is read until the next GetRecordBuffer call.
  FirstPosition = true;
  LastPosition = false;
}

void TestCursor::InternalLast() {
  FirstPosition = false;
  LastPosition = true;
}

// Editing does no locking or reading here; the changes are checked at post time against
// FEditRecordBuffer.
void TestCursor::InternalEdit() { FErrorCode = 0; }

// Error codes: -8 when autoinc or constraint checks throw EORVException (with its message kept),
// -1 when insert fails, -6 when the stored record cannot be re-read, -4 when it no longer matches
// the edit buffer, and -2 when update fails.
void TestCursor::InternalPost(bool ToInsert) {
  TORVLockGuard<TORVTableData> guard(*table_);
  try {
    if (ToInsert) {
      // When log is set, the name of each step is appended in call order.
      if (log) log->push_back("fields.ApplyAutoincsToRecordBuffer");
      // Autoinc values are applied before the constraint check, so the check sees the generated
      // values.
      table_->FFieldManager->ApplyAutoincsToRecordBuffer(FSession, FCurrentRecordBuffer);
    }
    if (!FTemporary) {
      if (log) log->push_back("constraints.CheckConstraints");
      table_->FConstraintManager->CheckConstraints(GetSessionID(), FCurrentRecordBuffer, FEditRecordBuffer, ToInsert,
                                                   CurrentRecordID, true, true);
    }
  } catch (const EORVException& e) {
    FErrorCode = -8;
    FErrorMessage = e.what();
    return;
  }
  // Reached only when the checks pass. Streams opened for writing are closed here, which writes
  // them into the record buffer before it is stored.
  ClearBLOBStreams(true);
  if (ToInsert) {
    FErrorCode = table_->InsertRecord(this) ? 0 : -1;
    // The bookmark carries abfInserted and whatever CurrentRecordID holds after InsertRecord,
    // whether or not it succeeded.
    WriteBookmark(FCurrentRecordBuffer, abfInserted);
    return;
  }
  CurrentRecordID = BookmarkOf(FCurrentRecordBuffer);
  // The caller's edited values are saved, because the re-read below overwrites
  // FCurrentRecordBuffer with the stored record.
  const BufferCopy new_values(FCurrentRecordBuffer, FRecordBufferSize);
  FirstPosition = LastPosition = false;
  if (GetRecordBuffer(grmCurrent) != grrOK) {
    FErrorCode = -6;
  } else if (!table_->FFieldManager->CompareRecordBuffers(FCurrentRecordBuffer, FEditRecordBuffer)) {
    FErrorCode = -4;
  } else {
    // The edits are restored before UpdateRecord, and on every failure path after this branch, so
    // the caller's values survive.
    new_values.PutBack(FCurrentRecordBuffer);
    FErrorCode = table_->UpdateRecord(this) ? 0 : -2;
    return;
  }
  new_values.PutBack(FCurrentRecordBuffer);
}

// Error codes: -10 for temporary tables, -7 when the record cannot be re-read, -5 when the stored
// bytes differ from the buffer, and -3 when delete fails.
void TestCursor::InternalDelete() {
  TORVLockGuard<TORVTableData> guard(*table_);
  if (FTemporary) {
    FErrorCode = -10;
    return;
  }
  CurrentRecordID = BookmarkOf(FCurrentRecordBuffer);
  const BufferCopy copy(FCurrentRecordBuffer, FRecordSize);
  FirstPosition = LastPosition = false;
  if (GetRecordBuffer(grmCurrent) != grrOK) {
    FErrorCode = -7;
  } else if (!orv::CompareRecordBuffers(FCurrentRecordBuffer, copy.data(), FRecordSize)) {
    FErrorCode = -5;
  } else {
    copy.PutBack(FCurrentRecordBuffer);
    FErrorCode = table_->DeleteRecord(this) ? 0 : -3;
    return;
  }
  copy.PutBack(FCurrentRecordBuffer);
}

// ---- Cursor: views -------------------------------------------------------------------------------------

void TestCursor::ApplyDistinct(const std::vector<std::string>& FieldNamesList,
                               const std::vector<std::string>& AscDescList,
                               const std::vector<std::string>& CaseSensitivityList) {
  TORVLockGuard<TORVTableData> guard(*table_);
  bool created = false;
  // The distinct view orders by an index on the listed fields, creating one if none exists.
  // FDistinctFieldCount is the number of listed fields.
  SetIndexName(FindOrCreateIndex(FieldNamesList, AscDescList, CaseSensitivityList, created));
  FDistinctFieldCount = static_cast<int32_t>(FieldNamesList.size());
  DisableRecordBitmap();
}

void TestCursor::ActivateFilters(const std::string& FilterText, bool CaseInsensitive, bool PartialKey) {
  // The old filter is released first, so if parsing throws, the cursor is left unfiltered.
  FFilterExpression.reset();
  FFilterExpression = GetExpressionFactory().ParseForFilter(*this, FilterText, CaseInsensitive, PartialKey);
  DisableRecordBitmap();
}

void TestCursor::DeactivateFilters() {
  FFilterExpression.reset();
  DisableRecordBitmap();
}

bool TestCursor::Locate(const std::string&, const std::vector<TORVVarValue>&, bool, bool) {
  // Both value searches always throw, whatever the arguments.
  throw std::logic_error("the test cursor cannot locate by values: that needs the expression engine");
}

bool TestCursor::FindKey(TORVSearchCondition SearchCondition) { return table_->FindKey(this, SearchCondition); }

bool TestCursor::IsAnyRecordMatchCondition(const std::string&, TORVDataOperator, const TORVVariant&) {
  throw std::logic_error("the test cursor cannot match conditions: that needs the expression engine");
}

int32_t TestCursor::PhysicalFieldNo(int32_t VisibleFieldNo) const {
  // No range check happens here; each caller checks the visible field number first.
  return FVisibleFieldDefs->GetDef(VisibleFieldNo)->FieldNoReference;
}

TORVStream* TestCursor::InternalCreateBlobStream(bool ToInsert, bool, int32_t FieldNo, TORVBLOBOpenMode OpenMode,
                                                 bool) {
  TORVLockGuard<TORVTableData> guard(*table_);
  const int32_t count = FVisibleFieldDefs->GetCount();
  if (FieldNo < 0 || FieldNo >= count)
    throw EORVException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, count});
  const int32_t physical = PhysicalFieldNo(FieldNo);
  // Only one write stream per physical field is allowed, while read streams may be opened any
  // number of times.
  if (OpenMode != bomRead) {
    for (const auto& s : FBLOBStreams) {
      const auto* local = static_cast<const TORVLocalBLOBStream*>(s.get());
      if (local->FieldNo() == physical && local->OpenedForWriting())
        throw EORVException(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                            {physical, FFieldDefs->GetDef(physical)->Name});
    }
  }
  TORVStream* stream = table_->InternalCreateBlobStream(this, ToInsert, physical, OpenMode);
  // The cursor owns each stream it creates; a null stream is returned without being stored.
  if (stream) FBLOBStreams.emplace_back(stream);
  return stream;
}

void TestCursor::CloseBLOBStream(size_t Index) {
  // Ownership is moved out before erasing, so the stream stays alive for the write below and is
  // destroyed when this function returns.
  auto* local = static_cast<TORVLocalBLOBStream*>(FBLOBStreams[Index].get());
  std::unique_ptr<TORVStream> stream = std::move(FBLOBStreams[Index]);
  FBLOBStreams.erase(FBLOBStreams.begin() + static_cast<std::ptrdiff_t>(Index));
  // Only streams opened for writing are written into the record buffer; read streams are just
  // destroyed.
  if (local->OpenedForWriting()) table_->WriteBLOBFieldToRecordBuffer(this, local->FieldNo(), local);
}

void TestCursor::InternalCloseBLOB(int32_t FieldNo) {
  TORVLockGuard<TORVTableData> guard(*table_);
  const int32_t count = FVisibleFieldDefs->GetCount();
  if (FieldNo < 0 || FieldNo >= count)
    throw EORVException(10118, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, count});
  const int32_t physical = PhysicalFieldNo(FieldNo);
  // The index is not advanced after a close, because the erase shifts the next stream into slot i.
  for (size_t i = 0; i < FBLOBStreams.size();) {
    if (static_cast<TORVLocalBLOBStream*>(FBLOBStreams[i].get())->FieldNo() == physical)
      CloseBLOBStream(i);
    else
      ++i;
  }
}

void TestCursor::ClearBLOBStreams(bool WriteOnly) {
  for (size_t i = 0; i < FBLOBStreams.size();) {
    // With WriteOnly, only streams opened for writing are closed; otherwise every stream is.
    if (!WriteOnly || static_cast<TORVLocalBLOBStream*>(FBLOBStreams[i].get())->OpenedForWriting())
      CloseBLOBStream(i);
    else
      ++i;
  }
}

void TestCursor::InternalCancel(bool ToInsert) {
  // The error code is cleared even when no table is open.
  FErrorCode = 0;
  if (!table_) return;
  TORVLockGuard<TORVTableData> guard(*table_);
  // Write streams are closed first, writing into the buffer. An insert then has its BLOB fields
  // cleared, and unstored BLOBs are released last.
  ClearBLOBStreams(true);
  if (ToInsert) table_->ClearBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
  table_->ReleaseUnstoredBLOBs(this);
}

int64_t TestCursor::LastAutoincValue(int32_t FieldNo) { return table_->LastAutoincValue(FieldNo, FSession); }

void TestCursor::BeginBatchUpdate() {
  // Batch mode is turned on only outside a transaction; inside one, the call does nothing.
  if (!FSession->FInTransaction) FBatchUpdate = true;
}

void TestCursor::EndBatchUpdate() { FBatchUpdate = false; }
void TestCursor::CancelBatchUpdate() { FBatchUpdate = false; }

bool TestCursor::CheckConstraints(bool ToInsert) {
  // The same check as InternalPost but with the first flag false, and its result is returned
  // rather than turned into an error code.
  return table_->FConstraintManager->CheckConstraints(GetSessionID(), FCurrentRecordBuffer, FEditRecordBuffer,
                                                      ToInsert, CurrentRecordID, false, true);
}

// ---- What the dataset would do -----------------------------------------------------------------------

int32_t TestCursor::FieldNo(const std::string& FieldName) const {
  // Uses visible field numbers and throws invalid_argument for unknown names.
  const int32_t no = FVisibleFieldDefs->GetDefNumberByName(FieldName);
  if (no < 0) throw std::invalid_argument("no field " + FieldName);
  return no;
}

void TestCursor::BeginInsert() { InternalInitRecord(FCurrentRecordBuffer, true); }

void TestCursor::BeginEdit() {
  // Snapshots the current record so InternalPost can tell whether the stored row changed since the
  // edit began (-4).
  std::memcpy(FEditRecordBuffer, FCurrentRecordBuffer, static_cast<size_t>(FRecordBufferSize));
  InternalEdit();
}

void TestCursor::Set(const std::string& FieldName, const std::optional<int64_t>& Value) {
  TORVVariant v;
  // An empty Value passes a default-constructed variant.
  if (Value) v.SetDataAsSignedInt64(*Value);
  SetFieldValue(v, FieldNo(FieldName), false, nullptr);
}

void TestCursor::SetText(const std::string& FieldName, const std::optional<std::string>& Value) {
  TORVVariant v(bftVarchar);
  // The length includes the terminating zero, so "abc" is passed as 4 bytes.
  if (Value) v.SetData(Value->c_str(), static_cast<int32_t>(Value->size()) + 1, bftVarchar, true);
  SetFieldValue(v, FieldNo(FieldName), false, nullptr);
}

std::optional<int64_t> TestCursor::GetInt(const std::string& FieldName) {
  TORVVariant v;
  GetFieldValue(v, FieldNo(FieldName), false);
  if (v.GetIsNull()) return std::nullopt;
  return v.GetDataAsSignedInt64();
}

std::optional<std::string> TestCursor::GetText(const std::string& FieldName) {
  TORVVariant v;
  GetFieldValue(v, FieldNo(FieldName), false);
  if (v.GetIsNull()) return std::nullopt;
  return v.GetDataAsAnsiString();
}

// Returns the post result: 0 on success, -8 for a failed check, or -1 for a failed insert.
int32_t TestCursor::InsertRow(const std::vector<std::pair<std::string, std::optional<int64_t>>>& Values) {
  BeginInsert();
  for (const auto& [name, value] : Values) Set(name, value);
  InternalPost(true);
  return FErrorCode;
}

void TestCursor::SetBlob(const std::string& FieldName, const std::vector<uint8_t>& Bytes) {
  const int32_t no = FieldNo(FieldName);
  // Writing goes into the current record buffer when the stream is closed; the record must still
  // be posted to store it.
  TORVStream* s = InternalCreateBlobStream(false, false, no, bomWrite, false);
  // Empty input writes nothing, but the stream is still marked modified.
  if (!Bytes.empty()) s->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  s->SetModified(true);
  InternalCloseBLOB(no);
}

std::vector<uint8_t> TestCursor::GetBlob(const std::string& FieldName) {
  const int32_t no = FieldNo(FieldName);
  TORVStream* s = InternalCreateBlobStream(false, false, no, bomRead, false);
  // The buffer is sized from the stream and read from its start.
  std::vector<uint8_t> bytes(static_cast<size_t>(s->GetSize()));
  s->Seek(0, soBeginning);
  if (!bytes.empty()) s->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  InternalCloseBLOB(no);
  return bytes;
}

std::vector<std::optional<int64_t>> TestCursor::Column(const std::string& FieldName) {
  std::vector<std::optional<int64_t>> out;
  // Restarts at the first position and reads grmNext until it stops returning grrOK, collecting
  // one value per record.
  InternalFirst();
  while (GetRecordBuffer(grmNext) == grrOK) out.push_back(GetInt(FieldName));
  return out;
}

}  // namespace orv::testing
