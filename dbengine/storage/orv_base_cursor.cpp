/*
 * Implements what every storage cursor and session share; the table operations themselves come
 * from subclasses. A global pointer holds the registered expression factory that filters and
 * Locate are parsed with. A session keeps a list of named objects that it owns, among them the
 * autoincrement values it can save and put back around transactions and batches. A cursor reads
 * and writes fields in record buffers through two definition lists. FFieldDefs counts the stored
 * fields, and FVisibleFieldDefs the fields shown by the projection, each of which points back to
 * its stored field through FieldNoReference. Null flags are always indexed by stored field number.
 * BLOB values pass through streams the table opens on the cursor's current record, so the record
 * is swapped in for the duration. Saved positions, projection, range and filter state complete the
 * shared state.
 */
#include "dbengine/storage/orv_base_cursor.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dbengine/storage/orv_base_engine_bitmap.h"
#include "dbengine/storage/orv_base_engine_database.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_field_value_range.h"
#include "dbengine/storage/orv_memory.h"
#include "dbengine/storage/orv_str_utils.h"
#include "platform/base/scope_exit.h"

namespace orv {

namespace {

// Borrowed and null until SetExpressionFactory registers one; GetExpressionFactory raises while it
// is null.
IORVExpressionFactory* g_expression_factory = nullptr;

// Names longer than 255 characters are cut to 255; shorter ones are kept whole.
std::string ShortName(std::string_view Name) { return std::string(Name.substr(0, 255)); }

}  // namespace

// Returns the old pointer so a caller can put it back when its own registration ends.
IORVExpressionFactory* SetExpressionFactory(IORVExpressionFactory* Factory) {
  auto* previous = g_expression_factory;
  g_expression_factory = Factory;
  return previous;
}

// Default for factories that only parse filters; a factory that supports Locate overrides it.
std::unique_ptr<IORVExpression> IORVExpressionFactory::ParseForLocate(TORVCursor&, const std::string& FieldNames,
                                                                      const std::vector<TORVVarValue>&, bool, bool) {
  throw std::logic_error("this expression factory cannot build the Locate of " + FieldNames);
}

std::unique_ptr<IORVExpression> IORVExpressionFactory::ParseForIsAnyRecordMatchCondition(TORVCursor&,
                                                                                         const std::string& FieldName,
                                                                                         TORVDataOperator,
                                                                                         const TORVVariant&) {
  throw std::logic_error("this expression factory cannot build the condition on " + FieldName);
}

IORVExpressionFactory& GetExpressionFactory() {
  if (!g_expression_factory)
    throw std::logic_error(
        "the expression engine (SQL layer) is not registered: filters, Locate and record conditions cannot be "
        "parsed");
  return *g_expression_factory;
}

// ---- Named objects and session --------------------------------------------------------------

TORVSessionNamedObject::TORVSessionNamedObject(std::string_view Name) : FName(ShortName(Name)) {}
TORVSessionNamedObject::TORVSessionNamedObject(int32_t ObjectID) : FObjectID(ObjectID) {}

TORVBaseSession::TORVBaseSession() = default;
TORVBaseSession::~TORVBaseSession() = default;

// Identical pointers, including two nulls, match. Otherwise both sessions need the same non-null
// handle, so two sessions that know no client are never the same.
bool SameClientSession(const TORVBaseSession* A, const TORVBaseSession* B) {
  if (A == B) return true;
  return A && B && A->FSessionHandle && A->FSessionHandle == B->FSessionHandle;
}

void TORVBaseSession::RaiseWithinAnotherSessionsTransaction(const std::string& TableName) const {
  // Names the database by its file name, or by its database name when the file name is empty.
  throw EORVException(30656,
                      "Cannot change table '%s': the database '%s' is within a transaction of another connection. "
                      "Change it through that connection, or after its COMMIT or ROLLBACK",
                      {TableName, FDatabaseFileName.empty() ? FDatabaseName : FDatabaseFileName});
}

// A null Value is ignored. The match is on the id unless Value's id is -1, otherwise on the exact
// name. The first match is freed and the new object goes to the end of the list.
void TORVBaseSession::SetObject(std::unique_ptr<TORVSessionNamedObject> Value) {
  if (!Value) return;
  auto& list = FSessionNamedObjectList;
  const auto same = [&](const std::unique_ptr<TORVSessionNamedObject>& o) {
    return Value->FObjectID != -1 ? o->FObjectID == Value->FObjectID : o->FName == Value->FName;
  };
  if (auto it = std::find_if(list.begin(), list.end(), same); it != list.end()) list.erase(it);
  list.push_back(std::move(Value));
}

// Unlike SetObject, compares names through SameName; the first match in list order wins.
TORVSessionNamedObject* TORVBaseSession::GetObjectByName(std::string_view ObjectName) {
  for (auto& o : FSessionNamedObjectList)
    if (SameName(o->FName, ObjectName)) return o.get();
  return nullptr;
}

TORVSessionNamedObject* TORVBaseSession::GetObjectByID(int32_t id) {
  for (auto& o : FSessionNamedObjectList)
    if (o->FObjectID == id) return o.get();
  return nullptr;
}

void TORVBaseSession::DeleteObject(int32_t id) {
  auto& list = FSessionNamedObjectList;
  if (auto it = std::find_if(list.begin(), list.end(), [id](const auto& o) { return o->FObjectID == id; });
      it != list.end())
    list.erase(it);
}

// Gives null rather than an empty vector when no sequence objects exist, so a holder allocates
// nothing. The pairs follow the list's order.
std::unique_ptr<TORVBaseSession::TSequenceValues> TORVBaseSession::SequenceValues() const {
  std::unique_ptr<TSequenceValues> values;
  for (const auto& o : FSessionNamedObjectList)
    if (const auto* v = dynamic_cast<const TORVSessionNamedObjectSequenceValue*>(o.get())) {
      if (!values) values = std::make_unique<TSequenceValues>();
      values->emplace_back(v->FObjectID, v->FValue);
    }
  return values;
}

void TORVBaseSession::RestoreSequenceValues(const TSequenceValues* Values) {
  auto& list = FSessionNamedObjectList;
  // Returns early when nothing is kept and nothing needs to be put back.
  if (list.empty() && (!Values || Values->empty())) return;
  // Every sequence object is dropped first, so a null or empty Values leaves the session with
  // none.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const auto& o) { return dynamic_cast<TORVSessionNamedObjectSequenceValue*>(o.get()); }),
             list.end());
  if (Values)
    for (const auto& [id, value] : *Values)
      list.push_back(std::make_unique<TORVSessionNamedObjectSequenceValue>(id, value));
}

// ---- Cursor -----------------------------------------------------------------------------------

TORVCursor::TORVCursor() : FIndexPositionCache(std::make_unique<TORVIndexPositionCache>(this)) {}
TORVCursor::~TORVCursor() = default;

int32_t TORVCursor::GetSessionID() const { return FSession ? FSession->FSessionID : SYSTEM_SESSION_ID; }

// No index definitions or an unknown name gives FIndexID -1, meaning physical order.
void TORVCursor::SetIndexName(const std::string& Value) {
  FIndexName = Value;
  const TORVIndexDef* def = FIndexDefs ? FIndexDefs->GetIndexDefByName(Value) : nullptr;
  FIndexID = def ? def->ObjectID : -1;
}

void TORVCursor::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  TORVFieldDef* field = FFieldDefs ? FFieldDefs->GetFieldDefByName(FieldName) : nullptr;
  if (!field) throw EORVException(30345, "Field '%s' not found", {FieldName});
  // The new name is checked before anything is renamed, so a clash leaves the field untouched.
  if (FFieldDefs->GetFieldDefByName(NewFieldName))
    throw EORVException(30346, "Cannot rename field '%s'. Field '%s' already exists", {FieldName, NewFieldName});
  field->Name = ShortName(NewFieldName);
}

TORVIndexDefs* TORVCursor::GetIndexDefs() { return FIndexDefs.get(); }

void TORVCursor::FreeRecordBuffer(void*& Buffer) { MemoryManager().FreeAndNillMem(Buffer); }

bool TORVCursor::GetFieldData(int32_t FieldNo, void* Buffer, const void* RecordBuffer) {
  const int32_t visible = FVisibleFieldDefs ? FVisibleFieldDefs->GetCount() : 0;
  if (FieldNo < 0 || FieldNo >= visible)
    throw EORVException(10005, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, visible});
  // FieldNo is a visible number; FieldNoReference turns it into the stored field number the buffer
  // layout uses.
  return orv::GetFieldData(FVisibleFieldDefs->GetDef(FieldNo)->FieldNoReference, *FFieldDefs, Buffer, RecordBuffer);
}

void TORVCursor::SetFieldData(int32_t FieldNo, const void* Buffer, void* RecordBuffer) {
  const int32_t visible = FVisibleFieldDefs ? FVisibleFieldDefs->GetCount() : 0;
  if (FieldNo < 0 || FieldNo >= visible)
    throw EORVException(10006, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, visible});
  orv::SetFieldData(FVisibleFieldDefs->GetDef(FieldNo)->FieldNoReference, *FFieldDefs, Buffer, RecordBuffer);
}

// Picks the definition list, and the error code to raise, from DirectAccess. It also gives the
// null flag number, which is always a stored field number. With a projection that shows stored
// field 4 as visible field 0, FieldNo 0 without DirectAccess gives flag 4.
const TORVFieldDef* TORVCursor::FieldForValue(int32_t FieldNo, bool DirectAccess, int32_t DirectCode,
                                              int32_t VisibleCode, int32_t& NullFlagNo) const {
  const TORVFieldDefs* defs = DirectAccess ? FFieldDefs.get() : FVisibleFieldDefs.get();
  const int32_t count = defs ? defs->GetCount() : 0;
  if (FieldNo < 0 || FieldNo >= count)
    throw EORVException(DirectAccess ? DirectCode : VisibleCode, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {FieldNo, count});
  const TORVFieldDef* field = defs->GetDef(FieldNo);
  NullFlagNo = DirectAccess ? FieldNo : field->FieldNoReference;
  return field;
}

void TORVCursor::GetFieldValue(TORVVariant& Value, int32_t FieldNo, bool DirectAccess) {
  int32_t flag = 0;
  const TORVFieldDef* field = FieldForValue(FieldNo, DirectAccess, 20191, 10317, flag);
  // The field number is checked before the buffer, so a bad number reports the field error even
  // when no record is current.
  if (!FCurrentRecordBuffer) throw EORVException(20191, "Nil pointer occured");
  const auto* record = static_cast<const uint8_t*>(FCurrentRecordBuffer);
  if (CheckNullFlag(flag, record)) {
    // The value turns NULL but keeps its current type.
    Value.SetNull(Value.DataType());
    return;
  }
  Value.SetData(record + field->MemoryOffset, field->MemoryDataSize, field->BaseFieldType, true);
}

// ---- BLOB values ------------------------------------------------------------------------------

namespace {

// The field shown as visible field number, or -1.
int32_t ShownNumberOf(const TORVFieldDefs* Visible, int32_t FieldNo) {
  // A linear search giving the first visible field that points at stored field FieldNo. For
  // visible fields {stored 3, stored 1}, FieldNo 1 gives 1.
  for (int32_t i = 0; Visible && i < Visible->GetCount(); ++i)
    if (Visible->GetDef(i)->FieldNoReference == FieldNo) return i;
  return -1;
}

int32_t ShownNumberOrRaise(const TORVFieldDefs* Visible, int32_t FieldNo) {
  const int32_t shown = ShownNumberOf(Visible, FieldNo);
  if (shown < 0)
    throw EORVException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {FieldNo, Visible ? Visible->GetCount() : 0});
  return shown;
}

// Low byte first, two bytes per UTF-16 unit: u"A" becomes the bytes 0x41, 0x00.
std::string WideBytes(const std::u16string& Text) {
  std::string bytes(Text.size() * 2, '\0');
  for (size_t i = 0; i < Text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(Text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(Text[i] >> 8);
  }
  return bytes;
}

bool IsBinaryValue(const TORVVariant& Value) {
  const TORVBaseFieldType t = Value.DataType();
  return t == bftBlob || t == bftBytes || t == bftVarBytes;
}

// What a BLOB field of type FieldType stores for a value that is not NULL.
std::string BlobBytesOf(const TORVVariant& Value, TORVBaseFieldType FieldType) {
  // Binary values keep their bytes for any field type. A BLOB field also takes the raw bytes of
  // any value that is neither a text nor a memo.
  if (IsBinaryValue(Value) || (FieldType == bftBlob && !Value.IsStringDataType() && Value.DataType() != bftClob &&
                               Value.DataType() != bftWideClob))
    return std::string(static_cast<const char*>(Value.pData()), static_cast<size_t>(Value.DataSize()));
  // A wide memo keeps UTF-16 text, an 8-bit one 8-bit text; a number or a date becomes the text
  // it reads as. A BLOB keeps a text's characters as they are.
  if (FieldType == bftWideClob || (FieldType == bftBlob && Value.IsWideStringDataType()))
    return WideBytes(Value.GetDataAsWideString());
  return Value.GetDataAsAnsiString();
}

}  // namespace

TORVStream* TORVCursor::CreateFieldBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo, TORVBLOBOpenMode OpenMode,
                                              bool CanDoGetRecordBuffer) {
  // The subclass stream calls take the visible number, so a stored field number is mapped back
  // here; a field the projection hides raises 10110.
  return InternalCreateBlobStream(ToInsert, ToEdit, ShownNumberOrRaise(FVisibleFieldDefs.get(), FieldNo), OpenMode,
                                  CanDoGetRecordBuffer);
}

void TORVCursor::CloseFieldBlob(int32_t FieldNo) {
  InternalCloseBLOB(ShownNumberOrRaise(FVisibleFieldDefs.get(), FieldNo));
}

std::string TORVCursor::ReadBlobBytes(int32_t FieldNo, const void* RecordBuffer) {
  int32_t flag = 0;
  // Called only for the range check and the null flag number; DirectAccess makes FieldNo a stored
  // number.
  FieldForValue(FieldNo, true, 20191, 20191, flag);
  // A missing buffer or a NULL field gives an empty string without opening a stream.
  if (!RecordBuffer || CheckNullFlag(flag, RecordBuffer)) return {};
  // The table opens BLOB streams on the cursor's current record: the record under test is that
  // while its value is read, and the stream is closed on it (which lets go of what the table
  // cached for it there).
  std::string bytes;
  UseFieldBlob(FieldNo, const_cast<void*>(RecordBuffer), false, false, bomRead, [&](TORVStream* stream) {
    if (!stream) return;
    const int64_t size = stream->GetSize();
    stream->Seek(0, platform::soBeginning);
    // A negative size reads as zero bytes.
    bytes.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  });
  return bytes;
}

void TORVCursor::GetBlobFieldValue(TORVVariant& Value, int32_t FieldNo, const void* RecordBuffer) {
  int32_t flag = 0;
  const TORVBaseFieldType type = FieldForValue(FieldNo, true, 20191, 20191, flag)->BaseFieldType;
  // Memo texts read as the texts they are, so that they compare, match and convert as texts.
  const TORVBaseFieldType value_type = type == bftClob ? bftVarchar : type == bftWideClob ? bftWideVarchar : type;
  // Cleared before the NULL check, so a NULL memo still comes back typed as a varchar.
  Value.Clear(value_type);
  if (!RecordBuffer || CheckNullFlag(flag, RecordBuffer)) return;
  const std::string bytes = ReadBlobBytes(FieldNo, RecordBuffer);
  if (type == bftClob) {
    Value.SetDataAsAnsiString(bytes);
  } else if (type == bftWideClob) {
    // Bytes pair up into units, and an odd trailing byte is dropped: 5 bytes give 2 characters.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    Value.SetDataAsWideString(text);
  } else if (!bytes.empty()) {
    Value.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), type, true);
  }
}

void TORVCursor::SetBlobFieldValue(const TORVVariant& Value, int32_t FieldNo, void* RecordBuffer, bool ToInsert,
                                   bool ToEdit) {
  int32_t flag = 0;
  const TORVFieldDef* def = FieldForValue(FieldNo, true, 20192, 20192, flag);
  if (!RecordBuffer) throw EORVException(20192, "Nil pointer occured");
  if (Value.IsNull()) {
    SetNullFlag(true, flag, RecordBuffer);
    return;
  }
  // Converted before the stream is opened, so a conversion that raises leaves no stream open.
  const std::string bytes = BlobBytesOf(Value, def->BaseFieldType);
  UseFieldBlob(FieldNo, RecordBuffer, ToInsert, ToEdit, bomWrite, [&](TORVStream* stream) {
    if (!stream) throw EORVException(10111, "Cannot open the BLOB of field '%s'", {def->Name});
    // Truncated first, so a shorter new value leaves none of the old tail behind.
    stream->SetSize(0);
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  });
}

void TORVCursor::UseFieldBlob(int32_t FieldNo, void* RecordBuffer, bool ToInsert, bool ToEdit, TORVBLOBOpenMode Mode,
                              const std::function<void(TORVStream*)>& Use) {
  // The table opens BLOB streams on the current record, so RecordBuffer stands in for it.
  // ScopeExit puts the old buffer back on every exit, after the stream is closed.
  void* saved = FCurrentRecordBuffer;
  FCurrentRecordBuffer = RecordBuffer;
  const platform::ScopeExit restore([&] { FCurrentRecordBuffer = saved; });
  TORVStream* stream = CreateFieldBlobStream(ToInsert, ToEdit, FieldNo, Mode, false);
  try {
    Use(stream);
  } catch (...) {
    // Closed on failure as well, so no stream is left open on a buffer that is about to be swapped
    // back.
    CloseFieldBlob(FieldNo);
    throw;
  }
  CloseFieldBlob(FieldNo);
}

void TORVCursor::SetFieldValue(TORVVariant& Value, int32_t FieldNo, bool DirectAccess, void* RecordBuffer) {
  int32_t flag = 0;
  const TORVFieldDef* field = FieldForValue(FieldNo, DirectAccess, 20192, 20193, flag);
  // A null RecordBuffer writes into the current record.
  auto* record = static_cast<uint8_t*>(RecordBuffer ? RecordBuffer : FCurrentRecordBuffer);
  if (!record) throw EORVException(20192, "Nil pointer occured");
  if (Value.GetIsNull()) {
    SetNullFlag(true, flag, record);
    return;
  }
  if (Value.DataType() != field->BaseFieldType) {
    // An integer of another width (a parameter bound wider or narrower than its column, a key
    // sought in a column of another width) goes in converted, the value itself left as it is:
    // no converted copy is made.
    if (Value.CopyIntegerToAddress(record + field->MemoryOffset, field->BaseFieldType)) {
      SetNullFlag(false, flag, record);
      return;
    }
    // Converts Value in place, so the caller sees the converted value afterwards.
    Value.Cast(field->BaseFieldType);
    // A value whose text is empty (a midnight time in a text column) is NULL there.
    if (Value.GetIsNull()) {
      SetNullFlag(true, flag, record);
      return;
    }
  }
  uint8_t* data = record + field->MemoryOffset;
  // An empty text copies nothing; the field must still read back empty, not keep what it held.
  if (!Value.CopyDataToAddress(data, field->MemoryDataSize))
    std::memset(data, 0, static_cast<size_t>(field->MemoryDataSize));
  SetNullFlag(false, flag, record);
}

void TORVCursor::StoreFieldValue(TORVVariant& Value, int32_t FieldNo, bool DirectAccess, void* RecordBuffer) {
  int32_t flag = 0;
  const TORVFieldDef* field = FieldForValue(FieldNo, DirectAccess, 20192, 20193, flag);
  // The other overload's FieldNo is this null flag number: the stored field number, which for a
  // visible field is its FieldNoReference.
  StoreFieldValue(Value, *field, flag, RecordBuffer);
}

void TORVCursor::StoreFieldValue(TORVVariant& Value, const TORVFieldDef& Field, int32_t FieldNo, void* RecordBuffer) {
  auto* record = static_cast<uint8_t*>(RecordBuffer ? RecordBuffer : FCurrentRecordBuffer);
  if (!record) throw EORVException(20192, "Nil pointer occured");
  // A value whose text is empty (a midnight time in a text column) is NULL there.
  SetNullFlag(Value.GetIsNull() || !WriteCheckedFieldValue(Value, Field, record + Field.MemoryOffset), FieldNo,
              record);
}

void TORVCursor::ClearStringFieldsGarbage(void* RecordBuffer) {
  if (!FFieldDefs || !RecordBuffer) return;
  auto* record = static_cast<uint8_t*>(RecordBuffer);
  // Only types from bftChar to bftWideVarchar are texts here. A NULL field keeps 0 bytes, so its
  // data is zeroed whole.
  for (int32_t i = 0; i < FFieldDefs->GetCount(); ++i) {
    const TORVFieldDef* f = FFieldDefs->GetDef(i);
    if (f->BaseFieldType < bftChar || f->BaseFieldType > bftWideVarchar) continue;
    uint8_t* data = record + f->MemoryOffset;
    const auto size = static_cast<size_t>(f->MemoryDataSize);
    size_t keep = 0;
    if (!CheckNullFlag(i, record)) {
      if (IsWideStringFieldType(f->BaseFieldType)) {
        while (keep + 1 < size && (data[keep] | data[keep + 1]) != 0) keep += 2;
      } else {
        // Narrow text keeps the bytes before the first zero. For an 8-byte field holding "ab" and
        // then a zero, keep is 2 and bytes 2 to 7 are zeroed.
        keep = static_cast<size_t>(std::find(data, data + size, 0) - data);
      }
    }
    // min keeps the length from underflowing when keep has reached size.
    std::memset(data + keep, 0, size - std::min(keep, size));
  }
}

void* TORVCursor::AllocateRecordBuffer() { return MemoryManager().AllocMem(FRecordBufferSize); }

void* TORVCursor::AllocateKeyRecordBuffer() { return MemoryManager().GetMem(FKeyBufferSize); }

void TORVCursor::InternalInitKeyBuffer(void* RecordBuffer) {
  // The whole key buffer is zeroed, and may be longer than a record, before it is set up as a
  // record that is not being inserted.
  std::memset(RecordBuffer, 0, static_cast<size_t>(FKeyBufferSize));
  InternalInitRecord(RecordBuffer, false);
}

TORVCursorPos* TORVCursor::SavePosition() {
  // Built in manager memory with placement new, so only FreePosition, which destroys it and then
  // frees it, may release it.
  auto* pos = static_cast<TORVCursorPos*>(MemoryManager().GetMem(sizeof(TORVCursorPos)));
  return new (pos) TORVCursorPos{FirstPosition, LastPosition, CurrentRecordID};
}

// Pos must point at a position from SavePosition; it is not checked for null.
void TORVCursor::RestorePosition(const TORVCursorPos* Pos) {
  FirstPosition = Pos->FirstPosition;
  LastPosition = Pos->LastPosition;
  CurrentRecordID = Pos->RecordID;
}

void TORVCursor::FreePosition(TORVCursorPos*& Pos) {
  // A null position is ignored; FreeAndNillMem also sets the caller's pointer to nil.
  if (!Pos) return;
  Pos->~TORVCursorPos();
  MemoryManager().FreeAndNillMem(Pos);
}

void TORVCursor::DisableRecordBitmap() {
  if (FRecordBitmap) FRecordBitmap->Clear();
}

void TORVCursor::ApplyProjection(const std::vector<std::string>& FieldNamesList,
                                 const std::vector<std::string>& AliasList) {
  const auto names = static_cast<int32_t>(FieldNamesList.size());
  const auto aliases = static_cast<int32_t>(AliasList.size());
  // The length and empty checks raise before Clear, so those errors leave the old projection in
  // place.
  if (names != aliases)
    throw EORVException(10321, "Error - different list lengths. L1 = %d, L2 = %d", {names, aliases});
  if (names == 0) throw EORVException(10322, "No fields were specified while setting projection");
  if (!FVisibleFieldDefs) FVisibleFieldDefs = std::make_unique<TORVFieldDefs>();
  FVisibleFieldDefs->Clear();
  const auto taken = [this](const std::string& candidate) { return FVisibleFieldDefs->GetDefByName(candidate) != nullptr; };
  for (int32_t i = 0; i < names; ++i) {
    const std::string& name = FieldNamesList[static_cast<size_t>(i)];
    const int32_t no = FFieldDefs ? FFieldDefs->GetDefNumberByName(name) : -1;
    if (no < 0) throw EORVException(10323, "Cannot find field %s", {name});
    TORVFieldDef* def = FVisibleFieldDefs->AddCreated();
    // The copied definition starts with the stored field's name; only an alias replaces it.
    def->Assign(*FFieldDefs->GetDef(no));
    def->FieldNoReference = no;
    const std::string& alias = AliasList[static_cast<size_t>(i)];
    if (alias.empty()) continue;
    // The new field is already in the list under its copied name, so that name is cleared first to
    // keep it from counting as taken.
    def->Name.clear();
    std::string candidate = alias;
    // With aliases "x" and "x", the first field gets "x"; the second finds "x" taken and becomes
    // "x_1".
    for (int32_t n = 1; n <= names && taken(candidate); ++n) candidate = alias + "_" + std::to_string(n);
    def->Name = ShortName(candidate);
  }
}

bool TORVCursor::IsFilterApplied() const {
  // Any one of the owned expression, the client's callback or the borrowed SQL expression counts
  // as a filter.
  return FFilterExpression != nullptr || static_cast<bool>(FilterRecord) || FSQLFilterExpression != nullptr;
}

void TORVCursor::ResetRange() {
  // The bounds are borrowed, so they are only forgotten, never freed.
  FRangeStartBuffer = nullptr;
  FRangeEndBuffer = nullptr;
  DisableRecordBitmap();
}

void TORVCursor::ApplyRange(void* StartBuffer, void* EndBuffer, int32_t StartKeyFieldCount, int32_t EndKeyFieldCount,
                            bool StartExclusive, bool EndExclusive) {
  FRangeStartBuffer = StartBuffer;
  FRangeEndBuffer = EndBuffer;
  FRangeStartKeyFieldCount = StartKeyFieldCount;
  FRangeEndKeyFieldCount = EndKeyFieldCount;
  FRangeStartExclusive = StartExclusive;
  FRangeEndExclusive = EndExclusive;
  // The bitmap is cleared because the new bounds change which records qualify.
  DisableRecordBitmap();
}

void TORVCursor::SetSQLFilter(IORVExpression* FilterExpr, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  FSQLFilterExpression = FilterExpr;
  // A null expression clears the filter without binding anything.
  if (FilterExpr) FilterExpr->AssignCursor(this, ParentQueryAO, ParentCursor);
}

}  // namespace orv
