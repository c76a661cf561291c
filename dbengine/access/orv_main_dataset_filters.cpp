// The dataset's record selection and search: the filter text and options, Filtered and
// OnFilterRecord over the cursor's filter expression; FindFirst/FindNext..., Locate and Lookup;
// and what the SQL layer does to a dataset (its WHERE expression, a projection, typed field
// values).
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/access/orv_main_blob_stream.h"
#include "dbengine/access/orv_main_dataset.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_names.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/cp1252.h"
#include "platform/data/blob_field.h"

namespace orv {

using namespace platform::data;

namespace {

// The engine's form of one key value of a Locate. Program texts are UTF-8; the engine's 8-bit
// texts are Windows-1252.
TORVVarValue ToVarValue(const Variant& Value) {
  // Empty and Null both give the engine's null; String and AnsiString are passed as 8-bit text and
  // WideString as wide text; an Array breaks out of the switch to the exception below.
  switch (Value.Type()) {
    case VarType::Empty:
    case VarType::Null: return TORVVarValue::Null();
    case VarType::Boolean: return TORVVarValue::Bool(Value.AsBoolean());
    case VarType::Integer: return TORVVarValue::Int(varInteger, Value.AsInteger());
    case VarType::Int64: return TORVVarValue::Int(varInt64, Value.AsInt64());
    case VarType::Double: return TORVVarValue::Float(varDouble, Value.AsDouble());
    case VarType::Currency: return TORVVarValue::Float(varCurrency, Value.AsCurrency());
    case VarType::Date: return TORVVarValue::Float(varDate, Value.AsDateTime());
    case VarType::String:
    case VarType::AnsiString: return TORVVarValue::Ansi(Value.AsAnsiString());
    case VarType::WideString: return TORVVarValue::Wide(Value.AsWideString());
    // The bytes are carried unchanged as an 8-bit string, one char per byte, with no text
    // conversion.
    case VarType::Bytes: {
      const std::vector<uint8_t> bytes = Value.AsBytes();
      return TORVVarValue::Ansi(std::string(bytes.begin(), bytes.end()));
    }
    case VarType::Array: break;
  }
  // Reached by an array value: ToVarValues unpacks only the outer level, so an array nested inside
  // the key values throws here.
  throw EORVException(10273, "A key value of a search cannot be an array");
}

// Gives one engine value per key field. An array Variant gives one entry per item, in order; any
// other Variant gives a single entry. For example, an array of an Integer 5 and a string 'x' gives
// Int(varInteger, 5) and then Ansi("x").
std::vector<TORVVarValue> ToVarValues(const Variant& KeyValues) {
  std::vector<TORVVarValue> values;
  if (KeyValues.IsArray()) {
    for (const Variant& v : KeyValues.Items()) values.push_back(ToVarValue(v));
  } else {
    values.push_back(ToVarValue(KeyValues));
  }
  return values;
}

}  // namespace

// ---------------------------------------------------------------- filters

void TORVDataSet::SetFilterText(const std::string& Value) { SetFilterData(Value, FilterOptions()); }

void TORVDataSet::SetFilterOptions(TFilterOptions Value) { SetFilterData(Filter(), Value); }

// On an open dataset, CheckBrowseMode settles a pending edit before the text and options change.
// The cursor's filter is rebuilt, and the dataset moved to its first record, only while Filtered
// is on, so changing the text of an unfiltered dataset only stores it.
void TORVDataSet::SetFilterData(const std::string& Text, TFilterOptions Options) {
  const bool open = Active();
  if (open) {
    Cursor(10266);
    CheckBrowseMode();
  }
  TDataSet::SetFilterText(Text);
  TDataSet::SetFilterOptions(Options);
  if (open && Filtered()) {
    ActivateFilters();
    First();
  }
}

// When closed, the flag is only stored. When open, the cursor's filters are switched only if the
// flag really changes, but the position is reset either way: First when filtering, Refresh when
// not.
void TORVDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    TDataSet::SetFiltered(Value);
    return;
  }
  Cursor(10267);
  CheckBrowseMode();
  if (Value != Filtered()) {
    if (Value)
      ActivateFilters();
    else
      DeactivateFilters();
    TDataSet::SetFiltered(Value);
  }
  if (Value)
    First();
  else
    Refresh();
}

// Only the presence of a handler matters to the cursor. Its filters are rebuilt when a handler
// appears or disappears; when one handler replaces another under an active filter, the record
// bitmap is disabled so earlier accept decisions are not reused.
void TORVDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(Value));
    return;
  }
  TORVCursor& cursor = Cursor(10275);
  CheckBrowseMode();
  const bool had = static_cast<bool>(OnFilterRecord());
  TDataSet::SetOnFilterRecord(std::move(Value));
  if (had != static_cast<bool>(OnFilterRecord())) {
    if (Filtered())
      ActivateFilters();
    else
      DeactivateFilters();
  } else if (Filtered() && had) {
    // Another handler in place of the previous one: the records the previous one accepted
    // are asked again.
    cursor.DisableRecordBitmap();
  }
  if (Filtered()) First();
}

// A non-empty filter text becomes the cursor's expression filter: foCaseInsensitive maps to a
// case-insensitive compare, and partial compare stays on unless foNoPartialCompare is set. An
// empty text clears the expression. The record callback is set only when OnFilterRecord is
// assigned, so a text filter and an event filter can both be active.
void TORVDataSet::ActivateFilters() {
  TORVCursor& cursor = Cursor(10269);
  if (!Filter().empty()) {
    cursor.ActivateFilters(Filter(), FilterOptions().Contains(foCaseInsensitive),
                           !FilterOptions().Contains(foNoPartialCompare));
  } else {
    cursor.DeactivateFilters();
  }
  if (OnFilterRecord())
    cursor.FilterRecord = &TORVDataSet::FilterRecord;
  else
    cursor.FilterRecord = nullptr;
}

void TORVDataSet::DeactivateFilters() { Cursor(10270).DeactivateFilters(); }

// Static bridge the cursor calls with a record buffer; the cast assumes the second argument is
// this dataset.
bool TORVDataSet::FilterRecord(const void* Buffer, void* Dataset) {
  return static_cast<TORVDataSet*>(Dataset)->InternalFilterRecord(Buffer);
}

// Gives {-1, 0} when there is no cursor or no active record buffer; otherwise gives the ID stored
// in that buffer.
TORVPageItemID TORVDataSet::ActiveRecordID() {
  const uint8_t* buffer = FHandle ? GetActiveRecordBuffer() : nullptr;
  if (!buffer) return {-1, 0};
  return BufferRecordID(buffer);
}

// Runs OnFilterRecord on a record that is not the active one. FFilterBuffer points at the cursor's
// buffer and the state is dsFilter while the handler reads fields. The previous buffer and state
// are put back afterwards, so nested calls keep their own. With no handler applied, every record
// passes; accept starts true, so a handler that leaves it alone accepts the record.
bool TORVDataSet::InternalFilterRecord(const void* Buffer) {
  if (!IsOnFilterRecordApplied()) return true;
  uint8_t* const saved_buffer = FFilterBuffer;
  FFilterBuffer = static_cast<uint8_t*>(const_cast<void*>(Buffer));
  const TDataSetState saved = SetTempState(dsFilter);
  bool accept = true;
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    InternalHandleException();
  }
  RestoreState(saved);
  FFilterBuffer = saved_buffer;
  return accept;
}

// ---------------------------------------------------------------- search

TORVDataSet::TSharedTableHold::TSharedTableHold(TORVDataSet& DataSet) {
  // With no cursor, or when taking the shared lock throws, the hold stays empty and callers carry
  // on unlocked.
  if (!DataSet.FHandle) return;
  try {
    FHold.emplace(*DataSet.FHandle, ltS, 900, 100, true);
  } catch (...) {
    // No lock: the search and the read go on without it.
  }
}

void TORVDataSet::ReadFound(TResyncMode Mode) {
  // The test hook runs between the search and the resync, while the shared lock is still held.
  if (AfterSearchForTest) AfterSearchForTest();
  Resync(Mode);
}

// Moves to the next or prior record that passes the filter, starting from the current record, or
// from the first or last record when Restart is set. The search reads into a scratch buffer, so
// the dataset's buffers are untouched until ReadFound resyncs to the record the cursor now sits
// on.
bool TORVDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = false;
  TORVCursor& cursor = Cursor(10268);
  // The cursor starts from the active record, and the dataset's notion of the cursor position is
  // dropped because the search moves it.
  UpdateCursorPos();
  CursorPosChanged();
  // FindFirst and FindNext search with the filter text also while the dataset shows every
  // record.
  const bool temporary = !Filtered();
  if (temporary) ActivateFilters();
  // The search and the read of the record found run under one shared table lock.
  TSharedTableHold hold(*this);
  TRecordBuffer scratch = nullptr;
  TGetResult result = grError;
  try {
    scratch = AllocRecordBuffer();
    if (GoForward) {
      if (Restart) InternalFirst();
      result = GetRecord(scratch, gmNext, false);
    } else {
      if (Restart) InternalLast();
      result = GetRecord(scratch, gmPrior, false);
    }
  } catch (...) {
    // The scratch buffer and a temporary filter are released on the error path too, before the
    // exception goes on.
    if (scratch) FreeRecordBuffer(scratch);
    if (temporary) cursor.DeactivateFilters();
    throw;
  }
  FreeRecordBuffer(scratch);
  if (temporary) cursor.DeactivateFilters();
  if (result == grOK) {
    ReadFound({rmExact, rmCenter});
    found = true;
  }
  hold.End();
  // DoAfterScroll runs only after the lock has ended, and only when a record was found.
  if (found) DoAfterScroll();
  return found;
}

// Puts the cursor on the first record whose KeyFields match KeyValues without changing the
// dataset's shown records. KeyFields becomes a list of engine field names, and candidate records
// are read into TempBuffer under dsFilter. The state is restored on success and on failure.
bool TORVDataSet::LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  if (!FHandle) throw EORVException(10271, "Cannot perform LOCATE on a closed dataset");
  CheckBrowseMode();
  TORVCursor& cursor = *FHandle;
  const std::vector<TORVVarValue> values = ToVarValues(KeyValues);
  CursorPosChanged();
  const TDataSetState saved = SetTempState(dsFilter);
  bool found = false;
  try {
    FFilterBuffer = TempBuffer();
    // The search reads other records into the scratch buffer under the bookmark it holds: it no
    // longer holds the values of the record that bookmark names.
    if (FFilterBuffer == FPlaceBuffer) FPlaceBuffer = nullptr;
    // The cursor reads each candidate record into this same buffer.
    cursor.FCurrentRecordBuffer = FFilterBuffer;
    found = cursor.Locate(EngineNameList(KeyFields, TORVNameKind::Field), values, Options.Contains(loCaseInsensitive),
                          Options.Contains(loPartialKey));
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return found;
}

// Unlike Lookup, Locate moves the dataset: the position LocateRecord left is made the active
// record through ReadFound, under the same lock as the search.
bool TORVDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  DoBeforeScroll();
  // The search and the read of the record found run under one shared table lock.
  TSharedTableHold hold(*this);
  const bool found = LocateRecord(KeyFields, KeyValues, Options);
  if (found) ReadFound({rmExact, rmCenter});
  hold.End();
  if (found) DoAfterScroll();
  return found;
}

// Does not scroll: there are no scroll events and no resync. Nothing found gives Null. The search
// passes no options, so it is exact and case-sensitive. The found record stays only in TempBuffer,
// where calculated fields are computed, and ResultFields are read while the state is dsCalcFields.
Variant TORVDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) {
  if (!LocateRecord(KeyFields, KeyValues, {})) return Variant::Null();
  const TDataSetState saved = SetTempState(dsCalcFields);
  Variant result;
  try {
    CalculateFields(TempBuffer());
    result = FieldValues(ResultFields);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return result;
}

// ---------------------------------------------------------------- for the SQL layer

void TORVDataSet::SetSQLFilter(IORVExpression* FilterExpr, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  Cursor(10300).SetSQLFilter(FilterExpr, ParentQueryAO, ParentCursor);
}

// Narrows the cursor to the listed fields and aliases, then closes and reopens the dataset over
// that same cursor so its field list is rebuilt. FExternalHandle makes Open reuse the cursor, and
// FOwnsHandle is cleared across the reopen so Close does not free it. Ownership is given back only
// if the dataset ends up on that cursor.
void TORVDataSet::ApplyProjection(const std::vector<std::string>& FieldNamesList,
                                  const std::vector<std::string>& AliasList) {
  TORVCursor& cursor = Cursor(10320);
  cursor.ApplyProjection(FieldNamesList, AliasList);
  cursor.FSettingProjection = true;
  // The dataset is reopened over the same cursor; it keeps the cursor it owned.
  const bool owned = FOwnsHandle;
  FOwnsHandle = false;
  FExternalHandle = &cursor;
  cursor.InternalFirst();
  const auto finish = [&] {
    cursor.FSettingProjection = false;
    FExternalHandle = nullptr;
    if (FHandle == &cursor) FOwnsHandle = owned;
  };
  try {
    Close();
    // Set again after Close, so Open finds it whatever Close did with it.
    FExternalHandle = &cursor;
    Open();
    if (Database() && Database()->Handle()) cursor.FSession = Database()->Handle();
  } catch (...) {
    // On failure the dataset is reopened once more over the cursor with the projection flag off.
    // An error from that attempt is dropped, so the first error is the one that propagates.
    try {
      Close();
      cursor.FSettingProjection = false;
      FExternalHandle = &cursor;
      Open();
    } catch (...) {
      // The first error tells what went wrong.
    }
    finish();
    // If the dataset still has no cursor, the cursor it owned is freed here; otherwise its
    // ownership would be lost.
    if (!FHandle && owned) delete &cursor;
    throw;
  }
  finish();
}

// Non-BLOB fields, and numbers out of range, are read by the cursor from the active record buffer.
// BLOB fields are read through a stream on the dataset's TField, so FieldNo is first mapped to an
// index among the visible fields.
void TORVDataSet::GetFieldValue(TORVVariant& Value, int32_t FieldNo, bool DirectAccess) {
  TORVCursor& cursor = Cursor(10315);
  const TORVFieldDefs& defs = DirectAccess ? *cursor.FFieldDefs : *cursor.FVisibleFieldDefs;
  if (FieldNo < 0 || FieldNo >= defs.GetCount()) {
    // The cursor names the error of a field number out of range.
    cursor.FCurrentRecordBuffer = GetActiveRecordBuffer();
    cursor.GetFieldValue(Value, FieldNo, DirectAccess);
    return;
  }
  const TORVBaseFieldType type = static_cast<const TORVFieldDef*>(defs.GetDef(FieldNo))->BaseFieldType;
  if (!IsBLOBFieldType(type)) {
    cursor.FCurrentRecordBuffer = GetActiveRecordBuffer();
    cursor.GetFieldValue(Value, FieldNo, DirectAccess);
    return;
  }
  Value.Clear(type);
  int32_t index = FieldNo;
  // With DirectAccess, FieldNo counts all field defs. The visible def whose FieldNoReference
  // equals FieldNo gives the TField index: if visible def 1 refers to field 3, direct field 3
  // reads Fields()[1]. If no visible def refers to it, FieldNo itself is used.
  if (DirectAccess) {
    for (int32_t i = 0; i < cursor.FVisibleFieldDefs->GetCount(); ++i)
      if (static_cast<const TORVFieldDef*>(cursor.FVisibleFieldDefs->GetDef(i))->FieldNoReference == FieldNo) {
        index = i;
        break;
      }
  }
  if (index >= FieldCount()) throw EORVException(10317, "Field number out of range");
  TORVBLOBStream stream(Fields()[index], bmRead);
  const int64_t size = stream.GetSize();
  // An empty BLOB leaves Value cleared to its type.
  if (size <= 0) return;
  if (size > INT32_MAX) throw EORVException(10318, "BLOB value too large");
  std::vector<uint8_t> block(static_cast<size_t>(size));
  int32_t done = 0;
  // Reads until the stream stops giving bytes. A short stream leaves done below size, and only the
  // bytes read are stored.
  while (done < static_cast<int32_t>(size)) {
    const int32_t n = stream.Read(block.data() + done, static_cast<int32_t>(size) - done);
    if (n <= 0) break;
    done += n;
  }
  if (done <= 0) return;
  Value.SetData(block.data(), done, type, true);
}

void TORVDataSet::SetFieldValue(TORVVariant& Value, int32_t FieldNo, bool DirectAccess) {
  TORVCursor& cursor = Cursor(10316);
  TField* field = FieldNo >= 0 && FieldNo < FieldCount() ? Fields()[FieldNo] : nullptr;
  // Only a non-null value for a BLOB TField is written through a stream. A null for a BLOB, a
  // non-BLOB field, or a number out of range is stored by the cursor into the active record
  // buffer.
  if (!field || !field->IsBlob() || Value.IsNull()) {
    // Into the component's record of its table: refused where the column does not hold it.
    cursor.StoreFieldValue(Value, FieldNo, DirectAccess, GetActiveRecordBuffer());
    return;
  }
  TORVBLOBStream stream(field, bmWrite);
  stream.Write(Value.pData(), Value.DataSize());
}

void TORVDataSet::CopyFieldValue(int32_t SrcFieldNo, bool UseDirectFieldAccess, int32_t DestFieldNo,
                                 TORVDataSet* DestDataset) {
  TORVCursor& source = Cursor(10500);
  if (!DestDataset) throw EORVException(10503, "Nil pointer occured");
  TORVCursor& dest = DestDataset->Cursor(10504);
  // Each cursor is pointed at its own dataset's active record, so the value goes from the active
  // record here to DestDataset's active record.
  source.FCurrentRecordBuffer = GetActiveRecordBuffer();
  dest.FCurrentRecordBuffer = DestDataset->GetActiveRecordBuffer();
  source.CopyFieldValue(SrcFieldNo, UseDirectFieldAccess, DestFieldNo, &dest);
}

bool TORVDataSet::IsDistinctApplied() const { return Cursor(10326).IsDistinctApplied(); }

}  // namespace orv
