/*
 * Adapts an engine cursor (TORVCursor) to the generic TDataSet layer, so that the data layer's
 * open, navigate, edit and field calls are carried out by that cursor. Opening sets a database
 * flag, which opens and joins the database, then builds or adopts the cursor handle, reads its
 * definitions and binds fields; closing runs the same steps in reverse and may keep the fields and
 * definitions for the next open. Most operations first point the cursor's FCurrentRecordBuffer at
 * the record buffer they mean, and small guards restore that buffer and the cursor's position
 * afterwards. Field values move between the data layer's form and the engine's memory form, with
 * dates, times, narrow integers and variable bytes converted on the way. BLOB streams, bookmarks
 * stored inside record buffers, and index key buffers are handled here as well.
 */
#include "dbengine/access/orv_main_dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "dbengine/access/orv_main_blob_stream.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/access/orv_main_errors.h"
#include "dbengine/access/orv_main_session.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_design_mode.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_field_value_range.h"
#include "dbengine/storage/orv_memory.h"
#include "platform/data/same_text.h"
#include "platform/base/datetime.h"
#include "platform/base/numeric.h"
#include "platform/data/blob_field.h"
#include "platform/data/date_time_text.h"
#include "platform/data/exception_handler.h"
#include "platform/data/numeric_field.h"

namespace orv {

using namespace platform::data;

namespace {

// Milliseconds in one day. The data layer keeps times and date-times as millisecond counts, so
// values are multiplied or divided by this to convert from or to fractions of a day.
constexpr double kMSecsPerDay = 86400000.0;

// Record and key buffers are raw bytes with values at arbitrary offsets, so these helpers go
// through memcpy rather than casting the pointer.
TDateTime ReadDouble(const void* p) {
  double v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void WriteDouble(void* p, double v) { std::memcpy(p, &v, sizeof v); }
int32_t ReadInt32(const void* p) {
  int32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void WriteInt32(void* p, int32_t v) { std::memcpy(p, &v, sizeof v); }

// The engine's date-time takes 8 bytes: a 32-bit date at offset 0 and a 32-bit time at offset 4.
TORVDateTime ReadORVDateTime(const void* p) {
  TORVDateTime v;
  v.Date = ReadInt32(p);
  v.Time = ReadInt32(static_cast<const uint8_t*>(p) + 4);
  return v;
}
void WriteORVDateTime(void* p, const TORVDateTime& v) {
  WriteInt32(p, v.Date);
  WriteInt32(static_cast<uint8_t*>(p) + 4, v.Time);
}

// These three types have a different byte layout in the data layer than in the engine, so
// GetFieldData and SetFieldData convert them. ftTimeStamp is not among them and is converted only
// through DataConvert.
bool IsDateTimeType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }

// The data fields of an integer column narrower than the field's type (a SHORTINT or a BYTE
// shown through a Smallint or Word field, an autoincrement of 8 or 16 bits through an AutoInc
// field, a CARDINAL and an AUTOINCCARDINAL through a Largeint field) refuse what the column does
// not hold as they refuse what their type does not, a text of an integer of any length too:
// the range every stored value is checked against (IntegerTypeRange).
void TakeColumnRanges(TFields& Fields, const TORVFieldDefs* Visible) {
  // A null Visible ends the loop before the first pass, so no field gets a range.
  for (int i = 0; Visible && i < Fields.Count(); ++i) {
    TField* field = Fields[i];
    const TFieldType ft = field->DataType();
    if (ft != ftSmallint && ft != ftWord && ft != ftInteger && ft != ftAutoInc && ft != ftLargeint) continue;
    // FieldNo is 1-based while the definition list starts at 0. Calculated and lookup fields, and
    // numbers outside the visible list, are skipped.
    const int no = field->FieldNo() - 1;
    if (field->FieldKind() != fkData || no < 0 || no >= Visible->GetCount()) continue;
    const TORVBaseFieldType type = Visible->GetDef(no)->BaseFieldType;
    if (!IsIntegerFieldType(type)) continue;
    // Only the integer field classes have these types.
    const TORVIntegerRange range = IntegerTypeRange(type);
    if (ft == ftLargeint)
      static_cast<TLargeintField*>(field)->SetStoredRange(range.Min, range.Max);
    else
      static_cast<TIntegerField*>(field)->SetStoredRange(range.Min, range.Max);
  }
}

// Bytes of a data field's value in the engine's memory form; 0 for BLOB fields (their values
// travel through streams) and fields the cursor does not know.
int32_t EngineDataSize(const TORVCursor& Cursor, const TField* Field) {
  // FieldNo is 1-based. A field with no matching visible definition reports 0, and callers then
  // use the field's own DataSize.
  const int32_t no = Field->FieldNo() - 1;
  if (Field->IsBlob() || !Cursor.FVisibleFieldDefs || no < 0 || no >= Cursor.FVisibleFieldDefs->GetCount()) return 0;
  return Cursor.FVisibleFieldDefs->GetDef(no)->MemoryDataSize;
}

// Marks the dataset as refreshing for the duration of one refresh.
class RefreshingGuard {
 public:
  // The flag is cleared in the destructor, so an exception thrown by Refresh still resets it.
  explicit RefreshingGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~RefreshingGuard() { FFlag = false; }

 private:
  bool& FFlag;
};

// Puts the cursor's current buffer back when a dataset operation borrowed it.
class CurrentBufferGuard {
 public:
  // The buffer is saved at construction and written back on any exit from the scope, including an
  // exception thrown by the cursor.
  explicit CurrentBufferGuard(TORVCursor& Cursor) : FCursor(Cursor), FSaved(Cursor.FCurrentRecordBuffer) {}
  ~CurrentBufferGuard() { FCursor.FCurrentRecordBuffer = FSaved; }

 private:
  TORVCursor& FCursor;
  void* FSaved;
};

// Saves the cursor's position and gives it back at the end.
class PositionGuard {
 public:
  // SavePosition produces a position object that the destructor restores and then frees. When
  // declared after a CurrentBufferGuard, the position is restored first and the buffer second.
  explicit PositionGuard(TORVCursor& Cursor) : FCursor(Cursor), FPos(Cursor.SavePosition()) {}
  ~PositionGuard() {
    FCursor.RestorePosition(FPos);
    FCursor.FreePosition(FPos);
  }

 private:
  TORVCursor& FCursor;
  TORVCursorPos* FPos;
};

}  // namespace

// Every definition list except the kept ones exists for the whole life of the dataset.
// FKeptORVFieldDefs and FKeptAdvFieldDefs are created later, on the first close that keeps
// columns.
TORVDataSet::TORVDataSet(TORVComponent* AOwner)
    : FOwner(AOwner),
      FIndexDefs(std::make_unique<TIndexDefs>(this)),
      FORVFieldDefs(std::make_unique<TORVFieldDefs>()),
      FORVIndexDefs(std::make_unique<TORVIndexDefs>()),
      FAdvIndexDefs(std::make_unique<TORVAdvIndexDefs>(this)),
      FAdvFieldDefs(std::make_unique<TORVAdvFieldDefs>()),
      FRestructureIndexDefs(std::make_unique<TORVAdvIndexDefs>(this)),
      FRestructureFieldDefs(std::make_unique<TORVAdvFieldDefs>()),
      FFieldDefsRead(std::make_unique<TORVAdvFieldDefs>()),
      FIndexDefsRead(std::make_unique<TORVAdvIndexDefs>()),
      FORVConstraintDefs(std::make_unique<TORVConstraintDefs>()) {}

// Closing through SetActive runs the usual close path. The second block still releases the edit
// copy, handle, key buffers and database flags when that close threw.
TORVDataSet::~TORVDataSet() {
  try {
    SetActive(false);
  } catch (...) {
    // A destructor never raises; what the cursor held goes with it below.
  }
  try {
    FreeEditCopy();
    if (FHandle) DestroyHandle();
    FreeKeyBuffers();
    // Each SetDBFlag(false) clears one bit of the 16 checked here. The call that clears the last
    // set bit detaches the dataset from its database and closes it through the session.
    while (FDBFlags != 0) {
      for (int32_t flag = 0; flag < 16; ++flag)
        if (DBFlag(flag)) SetDBFlag(flag, false);
    }
  } catch (...) {
  }
}

// ---------------------------------------------------------------- properties

std::string TORVDataSet::CurrentVersion() const { return "7.90 "; }

// Requires an inactive dataset with no attached database. FInMemory follows the new name, compared
// case-insensitively with MemoryDatabaseName.
void TORVDataSet::SetDatabaseName(const std::string& Value) {
  if (Value == FDatabaseName) return;
  CheckInactive();
  if (FDatabase) DatabaseError("Cannot perform this operation on an open database", Name());
  FDatabaseName = Value;
  FInMemory = SameText(Value, MemoryDatabaseName);
  DataEvent(dePropertyChange, 0);
}

void TORVDataSet::SetSessionName(const std::string& Value) {
  CheckInactive();
  // What was made for the old session goes with it, as with a new SQL text: a prepared query
  // holds that session's database component and its statement's plan, and would go on running
  // for that session. The next run prepares again for the new one.
  if (Value != FSessionName) Disconnect();
  FSessionName = Value;
  DataEvent(dePropertyChange, 0);
}

// Setting true also switches the database name, and SetDatabaseName then sets FInMemory from that
// name. Setting false leaves the name unchanged.
void TORVDataSet::SetInMemory(bool Value) {
  CheckInactive();
  FInMemory = Value;
  if (Value) SetDatabaseName(MemoryDatabaseName);
}

void TORVDataSet::SetReadOnly(bool Value) {
  CheckInactive();
  FReadOnly = Value;
}

// ---------------------------------------------------------------- sessions and databases

TORVSession* TORVDataSet::GetDBSession() {
  // Lookup order: the attached database's session, then the session named by FSessionName, then
  // the default session.
  if (FDatabase && FDatabase->Session()) return FDatabase->Session();
  TORVSession* session = ORVEngine().Sessions().FindSession(FSessionName);
  return session ? session : ORVDefaultSession();
}

void TORVDataSet::GetDatabaseNameList(std::vector<std::string>& List) {
  List.clear();
  TORVSession* session = GetDBSession();
  if (!session) return;
  for (int32_t i = 0; i < session->GetDatabaseCount(); ++i) List.push_back(session->GetDatabase(i)->DatabaseName());
}

// The session is fetched with GetSessionByName, not FindSession, and the database is opened under
// FOwner.
TORVDatabase* TORVDataSet::OpenDatabase() {
  return ORVEngine().Sessions().GetSessionByName(FSessionName)->DoOpenDatabase(FDatabaseName, FOwner);
}

void TORVDataSet::CloseDatabase(TORVDatabase* Database) {
  if (Database && Database->Session()) Database->Session()->CloseDatabase(Database);
}

// Acts only when both names are set, the named session exists but lacks this database, and a
// different default session has it. That database's CheckSessionName is then called.
void TORVDataSet::CheckDBSessionName() {
  if (FSessionName.empty() || FDatabaseName.empty()) return;
  TORVSessionList& sessions = ORVEngine().Sessions();
  TORVSession* named = sessions.FindSession(FSessionName);
  if (!named || named->FindDatabase(FDatabaseName)) return;
  TORVSession* standard = ORVDefaultSession();
  if (!standard || standard == named) return;
  if (TORVDatabase* db = standard->FindDatabase(FDatabaseName)) db->CheckSessionName(true);
}

// FDBFlags is a bit set of reasons the dataset needs its database. Setting the first bit from 0
// opens the database and registers the dataset with it; further bits only mark. Clearing a bit
// releases the database only when no other bit remains. For example, with dbfOpened and one other
// bit set, clearing dbfOpened keeps the database.
void TORVDataSet::SetDBFlag(int32_t Flag, bool Value) {
  const uint32_t bit = 1u << Flag;
  if (Value) {
    if (FDBFlags & bit) return;
    if (FDBFlags == 0) {
      CheckDBSessionName();
      FDatabase = OpenDatabase();
      FDatabase->AddDataSet(this);
    }
    FDBFlags |= bit;
    return;
  }
  if (!(FDBFlags & bit)) return;
  FDBFlags &= ~bit;
  if (FDBFlags != 0 || !FDatabase) return;
  // FDatabase is cleared before removal and closing, so the dataset no longer refers to the
  // database even if either step throws.
  TORVDatabase* db = std::exchange(FDatabase, nullptr);
  TORVSession* session = db->Session();
  if (!session) {
    db->RemoveDataSet(this);
    return;
  }
  // The session stays locked while the dataset is removed and the database closed. It is unlocked
  // on both the normal and the throwing path, and the exception is rethrown.
  session->LockSession();
  try {
    db->RemoveDataSet(this);
    session->CloseDatabase(db);
  } catch (...) {
    session->UnlockSession();
    throw;
  }
  session->UnlockSession();
}

// ---------------------------------------------------------------- opening and closing

TORVCursor& TORVDataSet::Cursor(int32_t Code) const {
  // Each caller passes its own code, so the raised exception shows which operation found no
  // handle.
  if (!FHandle) throw EORVException(Code, "Nil pointer occured");
  return *FHandle;
}

void TORVDataSet::SetActive(bool Value) {
  // A pending edit or insert is cancelled through InternalCancel only when deactivating. This
  // frees the edit copy and runs the cursor's cancel before the base class closes.
  if (!Value && FHandle && (State() == dsEdit || State() == dsInsert)) InternalCancel();
  TDataSet::SetActive(Value);
}

void TORVDataSet::OpenWhileOpen() {
  // A query's run whose rows hold a value that could not be read (a count of days shown as a
  // date) is over: an open runs the statement again with the parameter values bound now, as an
  // open after a close does, so that the refused run leaves nothing behind. Any other open
  // dataset stays as it is.
  if (!FValueReadRefused || !IsQuery()) return;
  // FValueReadRefused is set by RefuseDateRead and cleared in CloseCursor, so this close and
  // reopen also resets it.
  SetActive(false);
  SetActive(true);
}

void TORVDataSet::OpenCursor(bool InfoQuery) {
  // Order matters: the name is checked, then the database flag opens the database, and only then
  // is a cursor handle created for it.
  if (FDatabaseName.empty()) DatabaseError("DatabaseName property is blank", Name());
  SetDBFlag(dbfOpened, true);
  if (!FHandle) {
    TORVCursor* handle = CreateHandle();
    // CreateHandle may install FHandle itself. In that case the returned pointer is not adopted a
    // second time.
    if (handle && !FHandle) AdoptHandle(handle);
  }
  if (!FHandle) throw EORVException(20001, "Error creating table handle");
  TDataSet::OpenCursor(InfoQuery);
}

void TORVDataSet::CloseCursor() {
  // Undoes OpenCursor in reverse order. The base close runs InternalClose while the handle still
  // exists, then the handle goes, then the database flag is released.
  FValueReadRefused = false;
  TDataSet::CloseCursor();
  if (FHandle) DestroyHandle();
  SetDBFlag(dbfOpened, false);
}

void TORVDataSet::AdoptHandle(TORVCursor* Handle) {
  FHandle = Handle;
  // A handle supplied as FExternalHandle is not owned, and DestroyHandle never deletes it.
  FOwnsHandle = Handle != FExternalHandle;
  // A step from a record another cursor deleted goes on from its place, which the buffer this
  // dataset read it in last gives (nil here: DestroyHandle and FreeRecordBuffer clear it).
  Handle->FOwnerPlaceBuffer = &FPlaceBuffer;
}

void TORVDataSet::DestroyHandle() {
  // Every pointer to the handle is cleared before it is deleted or handed on, so no member refers
  // to a destroyed cursor.
  TORVCursor* handle = std::exchange(FHandle, nullptr);
  const bool owned = std::exchange(FOwnsHandle, false);
  FExternalHandle = nullptr;
  FPlaceBuffer = nullptr;
  if (handle && handle->FOwnerPlaceBuffer == &FPlaceBuffer) handle->FOwnerPlaceBuffer = nullptr;
  if (handle && owned) {
    handle->FSettingProjection = false;
    // When FHeldHandle names this handle, ownership passes to its Kept pointer instead of the
    // handle being deleted.
    if (FHeldHandle && FHeldHandle->Handle == handle) {
      FHeldHandle->Kept.reset(handle);
      return;
    }
    delete handle;
  }
}

void TORVDataSet::InternalOpen() {
  if (!FHandle) return;
  // The steps run in order: bookmark size, definitions, index info, fields created or restored and
  // bound, integer ranges, room for calculated fields, filters, key buffers, range reset, then
  // PrepareCursor.
  SetBookmarkSize(kORVBookmarkSize);
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  FreeEditCopy();
  for (int i = 0; i < FieldDefs().Count(); ++i)
    if (FieldDefs()[i]->DataType() == ftGuid) FieldDefs()[i]->SetSize(38);
  // Set by InternalInitFieldDefs when it restored the kept lists. It is cleared here so it affects
  // only this one open.
  const bool reopened = std::exchange(FReopenedKeptColumns, false);
  // Kept fields go back bound to the definitions they had; should that not be possible they are
  // added and bound by name.
  bool bound = false;
  if (DefaultFields() && reopened && !FKeptFields.empty()) {
    bound = RestoreBoundFields(FKeptFields, FKeptFieldNos);
    if (!bound)
      for (auto& field : FKeptFields) Fields().Add(std::move(field));
  } else if (DefaultFields()) {
    CreateFields();
  }
  FKeptFields.clear();
  FKeptFieldNos.clear();
  if (!bound) BindFields(true);
  // Runs after binding, so each field's FieldNo already matches a visible definition.
  TakeColumnRanges(Fields(), FHandle->FVisibleFieldDefs.get());
  FHandle->Dataset = this;
  // Calculated and lookup values are stored after the engine's record, at FCalculatedFieldsOffset.
  // Each one is a presence byte followed by DataSize bytes of value.
  if (CalcFieldsSize() > 0) FHandle->FRecordBufferSize += CalcFieldsSize();
  if (Filtered()) {
    ActivateFilters();
  } else if (FHandle->IsFilterApplied()) {
    FHandle->DeactivateFilters();
  }
  // Key buffers kept with the columns belong to the same cursor: they are only made empty again.
  if (reopened && FKeyBuffers[0]) {
    for (uint8_t* buffer : FKeyBuffers) InitKeyBuffer(buffer);
  } else {
    AllocKeyBuffers();
  }
  ResetCursorRange();
  PrepareCursor();
}

void TORVDataSet::InternalInitFieldDefs() {
  // Fast path after a close that kept columns. It needs the same number of definitions as were
  // kept and ReopensKeptColumns() to agree. The lists are swapped back instead of being read from
  // the cursor again.
  if (FHasKeptColumns && FHandle && DefaultFields() && FieldDefs().Count() == FKeptORVFieldDefs->GetCount() &&
      ReopensKeptColumns()) {
    // The definitions stayed in FieldDefs; the engine's lists come back from where Close put them.
    std::swap(FORVFieldDefs, FKeptORVFieldDefs);
    std::swap(FAdvFieldDefs, FKeptAdvFieldDefs);
    FHasKeptColumns = false;
    FReopenedKeptColumns = true;
    return;
  }
  FHasKeptColumns = false;
  FKeptFields.clear();
  FKeptFieldNos.clear();
  FieldDefs().Clear();
  if (!FHandle) return;
  if (!FIgnoreDesignMode) FHandle->FIsDesignMode = IsDesignMode();
  // Reading the definitions again lays out the buffers again: an open dataset keeps the room
  // of its calculated fields.
  const int32_t grown = FHandle->FRecordBufferSize - FHandle->FCalculatedFieldsOffset;
  FHandle->InternalInitFieldDefs();
  if (grown > 0) FHandle->FRecordBufferSize += grown;
  // The visible definitions are copied and converted into the data layer's FieldDefs and the
  // advanced list, then recorded by TakeFieldDefsRead.
  FORVFieldDefs->Assign(*FHandle->FVisibleFieldDefs);
  ConvertORVFieldDefsToFieldDefs(*FHandle->FVisibleFieldDefs, *FHandle->FConstraintDefs, FieldDefs());
  ConvertORVFieldDefsToAdvFieldDefs(*FHandle->FVisibleFieldDefs, *FHandle->FFieldDefs, *FHandle->FConstraintDefs,
                                    *FAdvFieldDefs);
  TakeFieldDefsRead();
}

void TORVDataSet::TakeFieldDefsRead() {
  // Two copies of the definitions as read: FFieldDefsRead stays as read, while
  // FRestructureFieldDefs is the list that restructuring works on.
  FRestructureFieldDefs->Assign(*FAdvFieldDefs);
  FFieldDefsRead->Assign(*FAdvFieldDefs);
  FFieldDefsWereRead = true;
}

void TORVDataSet::TakeIndexDefsRead() {
  FRestructureIndexDefs->Assign(*FAdvIndexDefs, false);
  FIndexDefsRead->Assign(*FAdvIndexDefs, false);
  FIndexDefsWereRead = true;
}

void TORVDataSet::InternalClose() {
  FHasKeptColumns = false;
  FReopenedKeptColumns = false;
  FKeptFields.clear();
  FKeptFieldNos.clear();
  // Columns are kept only with a handle, default fields, no calculated fields, and
  // KeepsColumnsOnClose() agreeing. Kept key buffers are not freed.
  const bool keep = FHandle && DefaultFields() && CalcFieldsSize() == 0 && KeepsColumnsOnClose();
  if (FHandle) {
    FreeEditCopy();
    if (!keep) FreeKeyBuffers();
  }
  if (keep)
    for (int i = 0; i < Fields().Count(); ++i) FKeptFieldNos.push_back(Fields()[i]->FieldNo());
  BindFields(false);
  if (keep) {
    // FKeyBuffer is only cleared as a pointer; the buffers themselves stay in FKeyBuffers for the
    // next open.
    FKeyBuffer = nullptr;
    // The fields leave the dataset (last first, each in one step) and wait for the next open.
    for (int i = Fields().Count() - 1; i >= 0; --i) FKeptFields.push_back(Fields().Remove(Fields()[i]));
    // Fields were removed last first, so reversing them restores the original order. Entry i then
    // matches FKeptFieldNos[i].
    std::reverse(FKeptFields.begin(), FKeptFields.end());
    if (!FKeptORVFieldDefs) FKeptORVFieldDefs = std::make_unique<TORVFieldDefs>();
    if (!FKeptAdvFieldDefs) FKeptAdvFieldDefs = std::make_unique<TORVAdvFieldDefs>();
    std::swap(FORVFieldDefs, FKeptORVFieldDefs);
    std::swap(FAdvFieldDefs, FKeptAdvFieldDefs);
    FHasKeptColumns = true;
  } else if (DefaultFields()) {
    DestroyFields();
  }
  // After a keeping close these lists are the spare ones swapped in, so clearing them leaves the
  // kept definitions untouched.
  FAdvFieldDefs->Clear();
  FORVFieldDefs->Clear();
  FAdvIndexDefs->Clear();
  FORVIndexDefs->Clear();
  FIndexFieldMap.clear();
  FIndexFieldCount = 0;
  FKeySize = 0;
}

// ---------------------------------------------------------------- record buffers and bookmarks

TRecordBuffer TORVDataSet::AllocRecordBuffer() {
  return static_cast<TRecordBuffer>(Cursor(10052).AllocateRecordBuffer());
}

void TORVDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  // The place buffer passed to the cursor through AdoptHandle must not point at freed memory.
  if (Buffer == FPlaceBuffer) FPlaceBuffer = nullptr;
  void* p = Buffer;
  Cursor(10053).FreeRecordBuffer(p);
  Buffer = nullptr;
}

void TORVDataSet::FreeEditCopy() {
  if (!FEditRecordBuffer) return;
  // The copy shares the BLOB values of the active buffer: only its memory goes.
  if (FHandle) {
    if (FHandle->FEditRecordBuffer == FEditRecordBuffer) FHandle->FEditRecordBuffer = nullptr;
    // The qualified call uses TORVCursor's own FreeRecordBuffer, and the cursor's pointer is
    // cleared if it refers to this copy.
    FHandle->TORVCursor::FreeRecordBuffer(FEditRecordBuffer);
  }
  FEditRecordBuffer = nullptr;
}

// The cursor's record size includes the bookmark bytes, which the data layer does not count.
int TORVDataSet::GetRecordSize() { return Cursor(10055).FRecordSize - kORVBookmarkSize; }

void TORVDataSet::InternalInitRecord(TRecordBuffer Buffer) { Cursor(10054).InternalInitRecord(Buffer, true); }

void TORVDataSet::InitRecord(TRecordBuffer Buffer) {
  TDataSet::InitRecord(Buffer);
  TORVCursor& cursor = Cursor(10054);
  uint8_t* bookmark = Buffer + cursor.FBookmarkOffset;
  // A fresh record carries the fixed ID {-1, 65535} and the inserted flag in its bookmark.
  // GetRecord overwrites both for records read from the cursor.
  TORVPageItemID{-1, 65535}.WriteTo(bookmark);
  bookmark[kBookmarkFlagOffset] = abfInserted;
}

TORVPageItemID TORVDataSet::BufferRecordID(const uint8_t* Buffer) const {
  return TORVPageItemID::ReadFrom(Buffer + FHandle->FBookmarkOffset);
}

TGetResult TORVDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  TORVCursor& cursor = Cursor(10041);
  // The cursor reads into whichever buffer FCurrentRecordBuffer names, so it is pointed at the
  // caller's buffer first.
  cursor.FCurrentRecordBuffer = Buffer;
  const TORVGetRecordMode mode = GetMode == gmNext ? grmNext : GetMode == gmPrior ? grmPrior : grmCurrent;
  switch (cursor.GetRecordBuffer(mode)) {
    case grrOK: {
      uint8_t* bookmark = Buffer + cursor.FBookmarkOffset;
      // The bookmark area gets the ID of the record just read and the current flag. Calculated
      // fields are cleared before GetCalcFields, so stale values never survive.
      cursor.CurrentRecordID.WriteTo(bookmark);
      bookmark[kBookmarkFlagOffset] = abfCurrent;
      FPlaceBuffer = Buffer;
      ClearCalcFields(Buffer);
      GetCalcFields(Buffer);
      return grOK;
    }
    case grrBOF: return grBOF;
    case grrEOF: return grEOF;
    default:
      // A failed read raises only when DoCheck is set; otherwise grError is returned.
      if (DoCheck) throw EORVException(10026, "Cannot retrieve record");
      return grError;
  }
}

bool TORVDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  // Only a stored record can be read again; an inserted or empty active buffer returns false.
  // UpdateCursorPos moves the cursor to the active record first.
  if (!FHandle || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  CurrentBufferGuard restore(*FHandle);
  FHandle->FCurrentRecordBuffer = Buffer;
  return FHandle->GetRecordBuffer(grmCurrent) == grrOK;
}

void TORVDataSet::InternalFirst() { Cursor(10044).InternalFirst(); }
void TORVDataSet::InternalLast() { Cursor(10045).InternalLast(); }

void TORVDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  TORVCursor& cursor = Cursor(10046);
  if (!Buffer) throw EORVException(10047, "Nil pointer occured");
  // The buffer becomes the place buffer, so a later step from a record another cursor deleted
  // continues from it.
  FPlaceBuffer = Buffer;
  InternalGotoBookmark(Buffer + cursor.FBookmarkOffset);
}

void TORVDataSet::InternalGotoBookmark(const uint8_t* Bookmark) {
  if (!Bookmark) throw EORVException(10037, "Nil pointer occured");
  TORVCursor& cursor = Cursor(10038);
  // Only sets the cursor's position; no record is read here. The next GetRecord with grmCurrent
  // reads it, because the first and last marks are cleared.
  cursor.CurrentRecordID = TORVPageItemID::ReadFrom(Bookmark);
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
}

TBookmarkFlag TORVDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  if (!Buffer) throw EORVException(10059, "Nil pointer occured");
  TORVCursor& cursor = Cursor(10060);
  // The flag byte sits at kBookmarkFlagOffset inside the bookmark area that starts at
  // FBookmarkOffset.
  return static_cast<TBookmarkFlag>(Buffer[cursor.FBookmarkOffset + kBookmarkFlagOffset]);
}

void TORVDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  TORVCursor& cursor = Cursor(10057);
  Buffer[cursor.FBookmarkOffset + kBookmarkFlagOffset] = static_cast<uint8_t>(Value);
}

void TORVDataSet::GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) {
  if (!Buffer) throw EORVException(10034, "Nil pointer occured");
  if (!Data) throw EORVException(10035, "Nil pointer occured");
  TORVCursor& cursor = Cursor(10036);
  // Exactly TORVPageItemID::StoredSize bytes are copied. The flag byte is not part of the bookmark
  // data.
  std::memcpy(Data, Buffer + cursor.FBookmarkOffset, TORVPageItemID::StoredSize);
}

void TORVDataSet::SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) {
  TORVCursor& cursor = Cursor(10058);
  if (!Buffer) throw EORVException(10061, "Nil pointer occured");
  // A null Data leaves the buffer unchanged rather than raising.
  if (!Data) return;
  std::memcpy(Buffer + cursor.FBookmarkOffset, Data, TORVPageItemID::StoredSize);
}

int TORVDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  // Empty bookmarks sort after non-empty ones: (empty, X) gives 1, (X, empty) gives -1, and two
  // empties compare equal. Non-empty ones are ordered by the cursor's CompareRecordsOrder.
  if (Bookmark1.empty() && Bookmark2.empty()) return 0;
  if (Bookmark1.empty()) return 1;
  if (Bookmark2.empty()) return -1;
  TORVCursor& cursor = Cursor(10063);
  if (Bookmark1.size() < TORVPageItemID::StoredSize || Bookmark2.size() < TORVPageItemID::StoredSize)
    DatabaseError("Invalid bookmark", Name());
  return cursor.CompareRecordsOrder(TORVPageItemID::ReadFrom(Bookmark1.data()),
                                    TORVPageItemID::ReadFrom(Bookmark2.data()));
}

bool TORVDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (!FHandle || Bookmark.size() < TORVPageItemID::StoredSize) return false;
  // The probe moves the cursor, so the data layer is told its position no longer matches. The
  // guards put the position and current buffer back afterwards.
  CursorPosChanged();
  TORVCursor& cursor = *FHandle;
  PositionGuard position(cursor);
  CurrentBufferGuard restore(cursor);
  // The record is read into a scratch buffer so that no dataset buffer is overwritten. The scratch
  // buffer is freed on both the normal and the throwing path.
  void* scratch = cursor.AllocateRecordBuffer();
  bool valid = false;
  try {
    cursor.FCurrentRecordBuffer = scratch;
    cursor.CurrentRecordID = TORVPageItemID::ReadFrom(Bookmark.data());
    cursor.FirstPosition = false;
    cursor.LastPosition = false;
    valid = cursor.GetRecordBuffer(grmCurrent) == grrOK;
  } catch (...) {
    cursor.FreeRecordBuffer(scratch);
    throw;
  }
  cursor.FreeRecordBuffer(scratch);
  return valid;
}

int TORVDataSet::GetRecordCount() {
  if (!Active() || !FHandle) return 0;
  // The engine's count is narrowed to 32 bits before it is returned.
  return static_cast<int>(static_cast<int32_t>(Cursor(10056).GetRecordCount()));
}

int TORVDataSet::GetRecNo() {
  if (State() == dsInsert) return -1;
  TORVCursor& cursor = Cursor(10043);
  // During calculation the record asked about is the calc buffer; otherwise it is the active
  // buffer, and an empty dataset has none, which gives -1.
  const uint8_t* buffer = State() == dsCalcFields ? CalcBuffer() : (IsEmpty() ? nullptr : ActiveBuffer());
  if (!buffer) return -1;
  CurrentBufferGuard restore(cursor);
  cursor.FCurrentRecordBuffer = const_cast<uint8_t*>(buffer);
  PositionGuard position(cursor);
  // The cursor is placed on the buffer's own record so GetRecNo answers for it. Guard destructors
  // restore the position first, then the buffer.
  cursor.CurrentRecordID = BufferRecordID(buffer);
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  return static_cast<int>(static_cast<int32_t>(cursor.GetRecNo()));
}

void TORVDataSet::SetRecNo(int Value) {
  TORVCursor& cursor = Cursor(10042);
  // Follows the usual scroll order: browse check, before-scroll event, move, a resync that centres
  // the record, then the after-scroll event.
  CheckBrowseMode();
  DoBeforeScroll();
  cursor.SetRecNo(Value);
  Resync({rmCenter});
  DoAfterScroll();
}

void TORVDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  if (!Buffer) throw EORVException(10039, "Nil pointer occured");
  const int32_t size = CalcFieldsSize();
  // Zeroing sets every calculated field's presence byte to 0, so GetFieldData reports them null
  // until GetCalcFields stores values.
  if (size > 0) std::memset(Buffer + Cursor(10040).FCalculatedFieldsOffset, 0, static_cast<size_t>(size));
}

uint8_t* TORVDataSet::GetActiveRecordBuffer() {
  switch (State()) {
    // In browse mode an empty dataset has no record. dsOldValue yields the copy InternalEdit made,
    // which is null outside an edit; other states get null, so GetFieldData reports no value.
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert: return ActiveBuffer();
    case dsSetKey: return FKeyBuffer;
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return FFilterBuffer;
    case dsOldValue: return static_cast<uint8_t*>(FEditRecordBuffer);
    default: return nullptr;
  }
}

bool TORVDataSet::GetCanModify() { return TDataSet::GetCanModify() && !FReadOnly; }

void TORVDataSet::InternalRefresh() {
  // When filtering uses an OnFilterRecord handler, the cursor's record bitmap is disabled before
  // the records are read again.
  if (FHandle && Filtered() && OnFilterRecord()) FHandle->DisableRecordBitmap();
}

// ---------------------------------------------------------------- editing

void TORVDataSet::InternalInsert() {
  // Does nothing when read-only or without a handle. The cursor reports errors through FErrorCode
  // and FErrorMessage, and Check raises them.
  if (FReadOnly || !FHandle) return;
  FHandle->InternalInsert();
  Check(FHandle->FErrorCode, FHandle->FErrorMessage);
}

void TORVDataSet::InternalEdit() {
  if (FReadOnly) return;
  TORVCursor& cursor = Cursor(10065);
  uint8_t* active = ActiveBuffer();
  if (!active) throw EORVException(10067, "Nil pointer occured");
  FreeEditCopy();
  // A full FRecordSize copy of the record before the edit. It supplies the dsOldValue buffer and
  // is handed to the cursor on post; a failed cursor edit frees it again.
  FEditRecordBuffer = cursor.AllocateRecordBuffer();
  std::memcpy(FEditRecordBuffer, active, static_cast<size_t>(cursor.FRecordSize));
  cursor.FCurrentRecordBuffer = active;
  try {
    cursor.InternalEdit();
    Check(cursor.FErrorCode, cursor.FErrorMessage);
  } catch (...) {
    FreeEditCopy();
    throw;
  }
}

void TORVDataSet::InternalCancel() {
  TORVCursor& cursor = Cursor(10066);
  // The cursor is told whether an insert or an edit is being cancelled, and it works on the active
  // buffer.
  FreeEditCopy();
  cursor.FCurrentRecordBuffer = GetActiveRecordBuffer();
  cursor.InternalCancel(State() == dsInsert);
  Check(cursor.FErrorCode, cursor.FErrorMessage);
}

void TORVDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (!Active()) throw EORVException(10029, "Dataset is not opened");
  if (State() != dsEdit && State() != dsInsert) throw EORVException(10030, "Dataset is not in insert or edit mode");
  if (FReadOnly) throw EORVException(10032, "Dataset is in read only mode");
  TORVCursor& cursor = Cursor(10048);
  const bool insert = State() == dsInsert;
  cursor.FCurrentRecordBuffer = GetActiveRecordBuffer();
  // The old record copy is lent to the cursor only for the duration of InternalPost and is
  // detached again right after.
  if (!insert) cursor.FEditRecordBuffer = FEditRecordBuffer;
  cursor.InternalPost(insert);
  cursor.FEditRecordBuffer = nullptr;
  // A failed edit post keeps the record it started from, so that it can be posted again.
  if (!insert && cursor.FErrorCode == 0) FreeEditCopy();
  Check(cursor.FErrorCode, cursor.FErrorMessage);
}

void TORVDataSet::InternalDelete() {
  if (!Active()) throw EORVException(10068, "Dataset is not opened");
  if (FReadOnly) throw EORVException(10069, "Dataset is in read only mode");
  TORVCursor& cursor = Cursor(10070);
  uint8_t* active = ActiveBuffer();
  if (!active) throw EORVException(10071, "Nil pointer occured");
  // The cursor deletes the record whose buffer it is pointed at.
  cursor.FCurrentRecordBuffer = active;
  cursor.InternalDelete();
  Check(cursor.FErrorCode, cursor.FErrorMessage);
}

void TORVDataSet::InternalAddRecord(TRecordBuffer Buffer, bool /*Append*/) {
  if (!Active()) throw EORVException(10075, "Dataset is not opened");
  if (State() != dsInsert) throw EORVException(10076, "Dataset is not in insert or edit mode");
  if (FReadOnly) throw EORVException(10077, "Dataset is in read only mode");
  TORVCursor& cursor = Cursor(10078);
  cursor.FCurrentRecordBuffer = Buffer;
  // Buffer is posted as an insert. The Append flag is not used, so where the record lands is up to
  // the cursor.
  cursor.InternalPost(true);
  Check(cursor.FErrorCode, cursor.FErrorMessage);
}

// ---------------------------------------------------------------- field data

bool TORVDataSet::GetFieldData(TField* Field, void* Buffer) {
  if (State() == dsInactive) return false;
  uint8_t* record = GetActiveRecordBuffer();
  if (!record) return false;
  TORVCursor& cursor = Cursor(10050);
  // A calculated or lookup value is a presence byte followed by DataSize bytes. A zero presence
  // byte means null.
  if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
    const uint8_t* calc = record + cursor.FCalculatedFieldsOffset + Field->Offset();
    if (calc[0] == 0) return false;
    if (Buffer) std::memcpy(Buffer, calc + 1, static_cast<size_t>(Field->DataSize()));
    return true;
  }
  if (Field->FieldNo() <= 0) return false;
  const TFieldType type = Field->DataType();
  // With a null Buffer the cursor only reports whether the value is present.
  if (!Buffer) return cursor.GetFieldData(Field->FieldNo() - 1, nullptr, record);
  if (!IsDateTimeType(type)) {
    const int32_t engine_size = EngineDataSize(cursor, Field);
    // When the engine's form fits in the data layer's buffer, the cursor writes into it directly.
    if (engine_size <= Field->DataSize()) return cursor.GetFieldData(Field->FieldNo() - 1, Buffer, record);
    // The engine's form is longer than the data layer's buffer (byte columns carry a spare
    // byte): read into room of its own and hand over what the buffer holds.
    std::vector<uint8_t> scratch(static_cast<size_t>(engine_size), 0);
    if (!cursor.GetFieldData(Field->FieldNo() - 1, scratch.data(), record)) return false;
    std::memcpy(Buffer, scratch.data(), static_cast<size_t>(Field->DataSize()));
    return true;
  }
  // Dates and times pass through the engine's form into a TDateTime double and are then written in
  // the data layer's form. Example for ftTime with value 1.5: the fraction 0.5 gives 0.5 *
  // 86400000 = 43200000 ms.
  uint8_t engine[16] = {};
  if (!cursor.GetFieldData(Field->FieldNo() - 1, engine, record)) return false;
  double value = 0;
  DateTimeConvert(Field, engine, &value, false);
  switch (type) {
    // ftDate stores whole days shifted by kDateDelta; the default case, ftDateTime, stores
    // milliseconds since the shifted origin as a double.
    case ftDate: WriteInt32(Buffer, static_cast<int32_t>(std::trunc(value)) + static_cast<int32_t>(platform::kDateDelta)); break;
    case ftTime: {
      const double frac = value - std::trunc(value);
      WriteInt32(Buffer, static_cast<int32_t>(std::nearbyint(frac * kMSecsPerDay)));
      break;
    }
    default: WriteDouble(Buffer, (value + platform::kDateDelta) * kMSecsPerDay); break;
  }
  return true;
}

void TORVDataSet::SetFieldData(TField* Field, void* Buffer) {
  switch (State()) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc: break;
    default: throw EORVException(10007, "Dataset not in edit or insert mode");
  }
  // While setting a key, only fields of the applied index are accepted, and fields with a negative
  // FieldNo never are.
  if (State() == dsSetKey &&
      (Field->FieldNo() < 0 || (IsIndexApplied() && !GetIsIndexField(Field))))
    throw EORVException(20019, "Field %s is not in the current index", {Field->DisplayName()});
  uint8_t* record = GetActiveRecordBuffer();
  TORVCursor& cursor = Cursor(10051);
  if (!record) throw EORVException(10051, "Nil pointer occured");
  if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
    uint8_t* calc = record + cursor.FCalculatedFieldsOffset + Field->Offset();
    // A null Buffer stores null by clearing the presence byte; the value bytes are left as they
    // were.
    calc[0] = Buffer ? 1 : 0;
    if (Buffer) std::memcpy(calc + 1, Buffer, static_cast<size_t>(Field->DataSize()));
  } else {
    // Validate runs before any conversion, so it sees the value in the data layer's form.
    Field->Validate(Buffer);
    const TFieldType type = Field->DataType();
    if (Buffer && IsDateTimeType(type)) {
      // The data layer's form is turned back into a TDateTime double, then converted to the
      // engine's form, inverting the steps in GetFieldData.
      double value = 0;
      switch (type) {
        // In double: a key or value of the least day number the data layer holds is no day, and
        // the conversion below refuses it as any other.
        case ftDate: value = static_cast<double>(ReadInt32(Buffer)) - platform::kDateDelta; break;
        case ftTime: value = ReadInt32(Buffer) / kMSecsPerDay; break;
        default: value = ReadDouble(Buffer) / kMSecsPerDay - platform::kDateDelta; break;
      }
      uint8_t engine[16] = {};
      DateTimeConvert(Field, &value, engine, true);
      cursor.SetFieldData(Field->FieldNo() - 1, engine, record);
    } else if (Buffer && type == ftVarBytes &&
               2 + (static_cast<const uint8_t*>(Buffer)[0] | static_cast<const uint8_t*>(Buffer)[1] << 8) >
                   EngineDataSize(cursor, Field)) {
      // The engine keeps Size + 1 bytes where the data layer's form needs two for the length:
      // a value of the full size would lose its last byte, so it is refused instead.
      const int length = static_cast<const uint8_t*>(Buffer)[0] | static_cast<const uint8_t*>(Buffer)[1] << 8;
      DatabaseError(FormatText("Invalid field size: %d bytes for field '%s'",
                               {std::to_string(length), Field->DisplayName()}),
                    Name());
    } else if (Buffer && EngineDataSize(cursor, Field) > Field->DataSize()) {
      // The value is copied into zeroed room of the engine's size, so the bytes beyond the data
      // layer's DataSize reach the engine as zeros.
      std::vector<uint8_t> scratch(static_cast<size_t>(EngineDataSize(cursor, Field)), 0);
      std::memcpy(scratch.data(), Buffer, static_cast<size_t>(Field->DataSize()));
      cursor.SetFieldData(Field->FieldNo() - 1, scratch.data(), record);
    } else {
      cursor.SetFieldData(Field->FieldNo() - 1, Buffer, record);
    }
  }
  // Field change events are not raised while values are being calculated, filtered or set as new
  // values.
  if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(Field));
}

// Out of line and cold, so that the read of every date that names a day pays nothing for it.
[[gnu::cold, gnu::noinline]] void TORVDataSet::RefuseDateRead() {
  // Marks the run as refused before throwing, so that OpenWhileOpen runs the query again on the
  // next open.
  FValueReadRefused = true;
  throw platform::EConvertError("Invalid date value");
}

void TORVDataSet::DateTimeConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  // ToNative true turns the data layer's TDateTime or TSQLTimeStamp into the engine's form; false
  // goes the other way. Other field types leave Dest untouched.
  switch (Field->DataType()) {
    case ftDate:
      if (ToNative) {
        // The engine's date is a single 32-bit day number.
        WriteInt32(Dest, DateToORVDate(ReadDouble(Source)));
      } else {
        // A DATE result may be a count of days (a DATE less a DATE): one that names no day of
        // the calendar is no date to read, the day number of no date (-2147483648) among them.
        const int32_t day = ReadInt32(Source);
        if (!IsCalendarDay(day)) [[unlikely]]
          RefuseDateRead();
        WriteDouble(Dest, ORVDateToDate(day));
      }
      return;
    case ftTime:
      if (ToNative) {
        // The time of day the value shows: before 1899-12-30 its fraction counts down, and
        // -0.25 is 06:00, not a time below midnight.
        const int32_t time = TimeToORVTime(ReadDouble(Source));
        WriteInt32(Dest, time < 0 ? -time : time);
      } else {
        WriteDouble(Dest, ORVTimeToTime(ReadInt32(Source)));
      }
      return;
    case ftDateTime:
      if (ToNative) {
        // Date-times use the engine's 8-byte date and time pair.
        WriteORVDateTime(Dest, DateTimeToORVDateTime(ReadDouble(Source)));
      } else {
        WriteDouble(Dest, ORVDateTimeToDateTime(ReadORVDateTime(Source)));
      }
      return;
    case ftTimeStamp:
      if (ToNative) {
        // A timestamp has no engine form of its own: it goes through TDateTime to the engine's
        // date-time pair and back.
        TSQLTimeStamp ts;
        std::memcpy(&ts, Source, sizeof ts);
        WriteORVDateTime(Dest, DateTimeToORVDateTime(SQLTimeStampToDateTime(ts)));
      } else {
        const TSQLTimeStamp ts = DateTimeToSQLTimeStamp(ORVDateTimeToDateTime(ReadORVDateTime(Source)));
        std::memcpy(Dest, &ts, sizeof ts);
      }
      return;
    default: return;
  }
}

void TORVDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  // Only ftDate, ftTime and ftTimeStamp take the engine conversions here; ftDateTime and all other
  // types go to the base class.
  switch (Field->DataType()) {
    case ftDate:
    case ftTime:
    case ftTimeStamp: DateTimeConvert(Field, Source, Dest, ToNative); return;
    default: TDataSet::DataConvert(Field, Source, Dest, ToNative); return;
  }
}

// ---------------------------------------------------------------- BLOB fields

std::unique_ptr<platform::TStream> TORVDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  auto* owner = dynamic_cast<TORVDataSet*>(Field->DataSet());
  // Write modes are refused when the field's own dataset is read-only, checked before any stream
  // is built.
  if (Mode != bmRead && owner && owner->ReadOnly()) throw EORVException(10107, "Dataset is in read only mode");
  auto stream = std::make_unique<TORVBLOBStream>(Field, Mode);
  // A stream with no local data triggers one Refresh. FIsRefreshing prevents a stream created
  // during that refresh from starting another.
  if (!stream->HasLocalStream() && !FIsRefreshing) RefreshAfterMissingBlob();
  return stream;
}

void TORVDataSet::RefreshAfterMissingBlob() {
  // The guard clears FIsRefreshing even if Refresh throws.
  RefreshingGuard guard(FIsRefreshing);
  Refresh();
}

TORVStream* TORVDataSet::InternalCreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (Mode != bmRead && State() != dsInsert && State() != dsEdit)
    throw EORVException(10111, "Dataset not in edit or insert mode");
  TORVCursor& cursor = Cursor(10108);
  // Data layer modes map to the engine's: read, write, and read-write for any other mode.
  const TORVBLOBOpenMode open = Mode == bmRead ? bomRead : Mode == bmWrite ? bomWrite : bomReadWrite;
  CurrentBufferGuard restore(cursor);
  uint8_t* buffer = GetActiveRecordBuffer();
  cursor.FCurrentRecordBuffer = buffer;
  const int32_t field_no = Field->FieldNo() - 1;
  // With no record buffer, the stream is opened as for an insert.
  if (!buffer) return cursor.InternalCreateBlobStream(true, false, field_no, open, false);
  // The cursor is placed on the buffer's record for the open and put back afterwards. It is also
  // told whether the dataset is inserting, editing or browsing.
  PositionGuard position(cursor);
  cursor.CurrentRecordID = BufferRecordID(buffer);
  return cursor.InternalCreateBlobStream(State() == dsInsert, State() == dsEdit, field_no, open,
                                         State() == dsBrowse);
}

void TORVDataSet::CloseBlob(TField* Field) {
  TORVCursor& cursor = Cursor(10108);
  CurrentBufferGuard restore(cursor);
  // The cursor is pointed at the active record while the BLOB closes; the guard restores its
  // previous buffer.
  cursor.FCurrentRecordBuffer = GetActiveRecordBuffer();
  cursor.InternalCloseBLOB(Field->FieldNo() - 1);
}

// ---------------------------------------------------------------- indexes and key buffers

void TORVDataSet::GetIndexInfo() {
  // Recomputes the map of index columns to 1-based field numbers and the key size. Without a
  // handle or a named index, all three stay empty or zero.
  FIndexFieldMap.clear();
  FIndexFieldCount = 0;
  FKeySize = 0;
  if (!FHandle || FHandle->FIndexName.empty()) return;
  TORVIndexDefs* indexes = FHandle->GetIndexDefs();
  const TORVIndexDef* index = indexes ? static_cast<const TORVIndexDef*>(indexes->GetDefByName(FHandle->FIndexName)) : nullptr;
  if (!index) throw EORVException(10325, "Cannot find index %s", {FHandle->FIndexName});
  const TORVFieldDefs& fields = *FHandle->FVisibleFieldDefs;
  for (int32_t i = 0; i < index->ColumnCount(); ++i) {
    const int32_t no = fields.GetDefNumberByName(index->Columns(i).FieldName);
    // A column missing from the visible fields gives -1, stored as 0, and adds no size. Example:
    // columns of 4 and 8 bytes at definitions 2 and 0 give map {3, 1} and FKeySize 12.
    FIndexFieldMap.push_back(static_cast<uint16_t>(no + 1));
    if (no >= 0) FKeySize += fields.GetDef(no)->MemoryDataSize;
  }
  FIndexFieldCount = static_cast<int32_t>(FIndexFieldMap.size());
}

void TORVDataSet::SwitchToIndex(const std::string& IndexName) {
  // The range is reset and the cursor synced to the current record before the index changes, then
  // the index information is rebuilt for the new index.
  ResetCursorRange();
  UpdateCursorPos();
  Cursor(10381).SetIndexName(IndexName);
  FKeySize = 0;
  FIndexFieldCount = 0;
  GetIndexInfo();
}

bool TORVDataSet::GetIsIndexField(TField* Field) {
  // Map entries of 0, which stand for missing columns, never match because non-positive field
  // numbers return false first.
  if (Field->FieldNo() <= 0) return false;
  for (int32_t i = 0; i < FIndexFieldCount; ++i)
    if (FIndexFieldMap[static_cast<size_t>(i)] == Field->FieldNo()) return true;
  return false;
}

bool TORVDataSet::IsIndexApplied() { return Cursor(10381).IsIndexApplied(); }

// Each key buffer starts at FKeyOffset with a modified byte, an exclusive byte, and a 32-bit field
// count at offset 2.
bool TORVDataSet::KeyModified(const uint8_t* Buffer) const { return Buffer[FHandle->FKeyOffset] != 0; }
void TORVDataSet::SetKeyModified(uint8_t* Buffer, bool Value) const { Buffer[FHandle->FKeyOffset] = Value ? 1 : 0; }
bool TORVDataSet::KeyExclusiveOf(const uint8_t* Buffer) const { return Buffer[FHandle->FKeyOffset + 1] != 0; }
void TORVDataSet::SetKeyExclusiveOf(uint8_t* Buffer, bool Value) const {
  Buffer[FHandle->FKeyOffset + 1] = Value ? 1 : 0;
}
int32_t TORVDataSet::KeyFieldCountOf(const uint8_t* Buffer) const { return ReadInt32(Buffer + FHandle->FKeyOffset + 2); }
void TORVDataSet::SetKeyFieldCountOf(uint8_t* Buffer, int32_t Value) const {
  WriteInt32(Buffer + FHandle->FKeyOffset + 2, Value);
}

bool TORVDataSet::ResetCursorRange() {
  TORVCursor& cursor = Cursor(10287);
  uint8_t* start = FKeyBuffers[kiCurRangeStart];
  uint8_t* end = FKeyBuffers[kiCurRangeEnd];
  // The cursor's range is always reset. The key buffers are initialised again, and true returned,
  // only when either one had been modified.
  if (!start || !end || (!KeyModified(start) && !KeyModified(end))) {
    cursor.ResetRange();
    return false;
  }
  InitKeyBuffer(start);
  InitKeyBuffer(end);
  cursor.ResetRange();
  return true;
}

void TORVDataSet::AllocKeyBuffers() {
  TORVCursor& cursor = Cursor(10281);
  // Old buffers are freed first. If any allocation fails, all of them are freed, so no partial set
  // remains.
  FreeKeyBuffers();
  try {
    for (uint8_t*& buffer : FKeyBuffers) {
      buffer = static_cast<uint8_t*>(cursor.AllocateKeyRecordBuffer());
      InitKeyBuffer(buffer);
    }
  } catch (...) {
    FreeKeyBuffers();
    throw;
  }
}

void TORVDataSet::FreeKeyBuffers() {
  // From the engine's memory manager, whichever cursor made them (see TORVCursor).
  for (uint8_t*& buffer : FKeyBuffers) {
    if (!buffer) continue;
    void* p = buffer;
    // Freed through the engine's memory manager directly, so no cursor is needed; this is why the
    // destructor can call it after the handle is gone.
    MemoryManager().FreeAndNillMem(p);
    buffer = nullptr;
  }
  FKeyBuffer = nullptr;
}

uint8_t* TORVDataSet::InitKeyBuffer(uint8_t* Buffer) {
  // Returns the same pointer so the call can be used inline.
  Cursor(10280).InternalInitKeyBuffer(Buffer);
  return Buffer;
}

}  // namespace orv
