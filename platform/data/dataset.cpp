/*
 * Holds the part of a dataset that does not depend on where records come from. Descendants supply
 * the cursor (InternalOpen, GetRecord and the bookmark calls), and this code keeps a window of
 * record buffers over that cursor, moves the window while navigating, runs the edit states and
 * tells data sources of every change. buffers_ holds buffer_count_ rows plus one extra slot, where
 * fetches land before MoveBuffer rotates them into place. record_count_ says how many rows are
 * filled, active_record_ which row is shown as active, and current_record_ which row the cursor
 * stands on. SetActive(true) must come first; navigation and edits then pass through
 * CheckBrowseMode, so a pending edit is posted or cancelled before the window moves.
 */
#include "platform/data/dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/base/datetime.h"
#include "platform/base/numeric.h"
#include "platform/data/blob_field.h"
#include "platform/data/data_source.h"
#include "platform/data/exception_handler.h"
#include "platform/data/index_defs.h"
#include "platform/data/same_text.h"

namespace platform::data {
namespace {

// Field types that share one native record layout and may therefore bind to each other.
int LayoutClass(TFieldType t) {
  // Integer and AutoInc share class 3, so they bind to each other, while String and WideString
  // (classes 1 and 2) do not. Every BLOB type shares class 5. Any other type gets 100 plus its own
  // value, so it matches only itself.
  switch (t) {
    case ftString:
    case ftFixedChar:
    case ftGuid: return 1;
    case ftWideString:
    case ftFixedWideChar: return 2;
    case ftInteger:
    case ftAutoInc: return 3;
    case ftFloat:
    case ftCurrency: return 4;
    default: return IsBlobFieldType(t) ? 5 : 100 + static_cast<int>(t);
  }
}

// Types whose native size follows the declared size: a field and its definition must agree
// on it, or the dataset would copy more bytes than the field's buffer holds.
bool SizeDefinesLayout(TFieldType t) {
  switch (t) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
    case ftWideString:
    case ftFixedWideChar:
    case ftBytes:
    case ftVarBytes: return true;
    default: return false;
  }
}

}  // namespace

// Both lists are given this dataset as their owner.
TDataSet::TDataSet() : fields_(this), field_defs_(this) {}

TDataSet::~TDataSet() {
  // An open dataset here means the descendant did not close it: its buffers cannot be
  // freed without its overrides, which are already gone.
  for (TDataSource* s : data_sources_) {
    // Each data source is cut loose and updates its state, so none keeps a pointer to this
    // dataset.
    s->dataset_ = nullptr;
    s->UpdateState();
  }
  data_sources_.clear();
}

// ---------------------------------------------------------------- opening and state

void TDataSet::CheckActive() const {
  // Only dsInactive counts as closed, so a dataset in dsOpening passes this check.
  if (state_ == dsInactive) DatabaseError("Cannot perform this operation on a closed dataset", name_);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset", name_);
}

void TDataSet::SetActive(bool value) {
  if (value == Active()) {
    // Opening an open dataset calls OpenWhileOpen instead of reopening it; closing a closed
    // dataset does nothing.
    if (value) OpenWhileOpen();
    return;
  }
  if (value) {
    if (BeforeOpen) BeforeOpen(*this);
    try {
      // dsOpening holds while the cursor opens and the window fills with its first rows.
      state_ = dsOpening;
      OpenCursor(false);
      ClearBuffers();
      InternalFirst();
      GetNextRecords();
      // Passing through dsInactive lets SetState see a change, so it clears modified_ and sends
      // deUpdateState.
      state_ = dsInactive;
      SetState(dsBrowse);
    } catch (...) {
      // A failure closes the cursor and leaves the dataset closed, and AfterOpen is not called.
      state_ = dsInactive;
      CloseCursor();
      throw;
    }
    if (AfterOpen) AfterOpen(*this);
    // On open, AfterScroll fires only when there is a record to stand on.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (BeforeClose) BeforeClose(*this);
    // Sources learn of the close before the cursor and its buffers go.
    SetState(dsInactive);
    CloseCursor();
    if (AfterClose) AfterClose(*this);
  }
}

void TDataSet::OpenCursor(bool info_query) {
  // An information query reads only the field definitions and allocates no buffers.
  if (info_query) {
    InternalInitFieldDefs();
    return;
  }
  // Records whether the dataset had no fields when the open began.
  default_fields_ = fields_.Count() == 0;
  InternalOpen();
  internal_open_complete_ = true;
  // The window is allocated only after InternalOpen succeeds; CloseCursor frees it again.
  AllocateBuffers();
}

void TDataSet::CloseCursor() {
  // Undoes OpenCursor in reverse: BLOB modified flags are reset, and the window is emptied and
  // freed before InternalClose.
  internal_open_complete_ = false;
  FreeFieldBuffers();
  ClearBuffers();
  FreeBuffers();
  InternalClose();
  default_fields_ = false;
}

void TDataSet::InitFieldDefs() {
  // With an open cursor the definitions are read in place. Otherwise the cursor is opened for the
  // query and closed again, whether or not the query succeeds.
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

void TDataSet::SetState(TDataSetState value) {
  // Setting the same state sends nothing; any real change clears modified_.
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// A temporary state is entered without notice. disable_count_ goes up so DataEvent reaches no
// source until RestoreState, so the two calls must be paired.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState saved = state_;
  state_ = value;
  ++disable_count_;
  return saved;
}

void TDataSet::RestoreState(TDataSetState saved) {
  state_ = saved;
  // The guard keeps an unpaired RestoreState from taking the count below zero.
  if (disable_count_ > 0) --disable_count_;
}

// ---------------------------------------------------------------- fields

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_.Count(); ++i) field_defs_[i]->CreateField(*this);
}

void TDataSet::DestroyFields() { fields_.Clear(); }

void TDataSet::BindFields(bool binding) {
  // Unbinding sets every field_no_ to 0.
  calc_fields_size_ = 0;
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* f = fields_[i];
    if (!binding) {
      f->field_no_ = 0;
      continue;
    }
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
      // Calculated and lookup fields get field_no_ -1 and a place in the calculated area, each
      // taking its data size plus one byte. For example, sizes 8 and 4 give offsets 0 and 9 and a
      // total of 14.
      f->field_no_ = -1;
      f->offset_ = calc_fields_size_;
      calc_fields_size_ += f->DataSize() + 1;
      continue;
    }
    // Data fields are found by name. field_no_ becomes the definition's index plus one, which
    // keeps 0 free to mean unbound.
    const int d = field_defs_.IndexOf(f->FieldName());
    if (d < 0) DatabaseError(FormatText("Field '%s' not found", {f->DisplayName()}), name_);
    const TFieldDef* def = field_defs_[d];
    if (LayoutClass(f->DataType()) != LayoutClass(def->DataType()))
      DatabaseError(FormatText("Type mismatch for field '%s', expecting: %s actual: %s",
                               {f->DisplayName(), FieldTypeName(f->DataType()), FieldTypeName(def->DataType())}),
                    name_);
    if (f->IsBlob()) {
      // A BLOB field takes the definition's size, while the other sized types must match it
      // exactly.
      f->size_ = def->Size();
    } else if (SizeDefinesLayout(f->DataType()) && f->Size() != def->Size()) {
      DatabaseError(FormatText("Size mismatch for field '%s', expecting: %d actual: %d",
                               {f->DisplayName(), std::to_string(f->Size()), std::to_string(def->Size())}),
                    name_);
    }
    f->field_no_ = d + 1;
  }
}

bool TDataSet::RestoreBoundFields(std::vector<std::unique_ptr<TField>>& fields, const std::vector<int>& field_nos) {
  // Every field is checked before any is moved, so a refusal leaves both lists as they were.
  if (fields_.Count() != 0 || fields.size() != field_nos.size()) return false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TField* f = fields[i].get();
    const int no = field_nos[i];
    // Each field must be a data field not owned by another dataset, numbered from 1 to Count. The
    // definition at that number must have the same name, compared with SameText.
    if (!f || (f->dataset_ != nullptr && f->dataset_ != this) || f->FieldKind() != fkData || no < 1 ||
        no > field_defs_.Count() || !SameText(field_defs_[no - 1]->Name(), f->FieldName()))
      return false;
  }
  // Only data fields are restored, so the calculated area is empty.
  calc_fields_size_ = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i]->dataset_ = this;
    fields[i]->field_no_ = field_nos[i];
    fields_.fields_.push_back(std::move(fields[i]));
  }
  // The moved-from slots are empty, and clearing hands the caller back an empty vector.
  fields.clear();
  return true;
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& names) const {
  std::vector<TField*> out;
  for (const std::string& n : SplitFieldNames(names)) out.push_back(FieldByName(n));
  return out;
}

Variant TDataSet::FieldValues(const std::string& names) const {
  const std::vector<TField*> list = GetFieldList(names);
  // No names give Null, one name gives its field's value, and several give an array in the order
  // named.
  if (list.empty()) return Variant::Null();
  if (list.size() == 1) return list[0]->AsVariant();
  std::vector<Variant> values;
  values.reserve(list.size());
  for (TField* f : list) values.push_back(f->AsVariant());
  return Variant::Array(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& names, const Variant& values) {
  const std::vector<TField*> list = GetFieldList(names);
  // A single field takes the value whole, even an array. Several fields need an array of exactly
  // their count.
  if (list.size() == 1) {
    list[0]->SetAsVariant(values);
    return;
  }
  if (!values.IsArray() || values.ArrayLength() != list.size())
    DatabaseError("Number of values does not match number of fields", name_);
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetAsVariant(values[i]);
}

void TDataSet::CheckRequiredFields() {
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* f = fields_[i];
    // Only writable data fields are checked, so a null calculated or read-only field passes.
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull())
      DatabaseError(FormatText("Field '%s' must have a value", {f->DisplayName()}));
  }
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset", name_);
}

// The base post only checks required fields; descendants do the writing.
void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::InternalHandleException() { HandleException(); }

void TDataSet::InitRecord(TRecordBuffer buffer) {
  // The descendant sets up the buffer, the calculated area is cleared, and the record is flagged
  // as new.
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  // Nothing runs when no field is calculated or looked up. Otherwise the calculation runs under
  // dsCalcFields, which is restored even when it throws.
  if (calc_fields_size_ <= 0) return;
  const TDataSetState saved = SetTempState(dsCalcFields);
  try {
    CalculateFields(buffer);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  // calc_buffer_ is set even in dsInternalCalc, where nothing else is computed.
  calc_buffer_ = buffer;
  if (state_ == dsInternalCalc) return;
  ClearCalcFields(buffer);
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* f = fields_[i];
    // Each lookup field takes the value its lookup dataset finds for this record's KeyFields. A
    // field whose lookup dataset is missing or closed is skipped and stays cleared.
    if (f->FieldKind() != fkLookup || f->LookupDataSet == nullptr || !f->LookupDataSet->Active()) continue;
    const Variant keys = FieldValues(f->KeyFields);
    f->SetAsVariant(f->LookupDataSet->Lookup(f->LookupKeyFields, keys, f->LookupResultField));
  }
  if (OnCalcFields) OnCalcFields(*this);
}

void TDataSet::FreeFieldBuffers() {
  // IsBlob is true for the BLOB fields alone, and asks less than a cast at every post.
  for (int i = 0; i < fields_.Count(); ++i)
    if (fields_[i]->IsBlob()) static_cast<TBlobField*>(fields_[i])->SetModified(false);
}

bool TDataSet::GetFieldData(TField* field, void* buffer, bool native_format) {
  // The native form, or a null buffer, goes straight to the descendant. Otherwise a scratch buffer
  // of at least 16 bytes takes the native value, and DataConvert turns it into the caller's form.
  if (native_format || buffer == nullptr) return GetFieldData(field, buffer);
  std::vector<uint8_t> native(static_cast<size_t>(std::max(field->DataSize(), 16)), 0);
  const bool ok = GetFieldData(field, native.data());
  if (ok) DataConvert(field, native.data(), buffer, false);
  return ok;
}

void TDataSet::SetFieldData(TField* field, void* buffer, bool native_format) {
  if (native_format || buffer == nullptr) {
    SetFieldData(field, buffer);
    return;
  }
  std::vector<uint8_t> native(static_cast<size_t>(std::max(field->DataSize(), 16)), 0);
  // The caller's value is first converted into native form, then stored.
  DataConvert(field, buffer, native.data(), true);
  SetFieldData(field, native.data());
}

void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool to_native) {
  constexpr double kMs = kMSecsPerDay;
  switch (field->DataType()) {
    case ftDate: {
      if (to_native) {
        double d = 0;
        std::memcpy(&d, source, sizeof d);
        // For dates, the whole days from Trunc64 are kept and kDateDelta is added, so the time of
        // day is lost: 2.75 is stored as 2 + kDateDelta. The sum is clamped into 32 bits.
        const int64_t days = static_cast<int64_t>(Trunc64(d)) + kDateDelta;
        const auto v = static_cast<int32_t>(std::clamp<int64_t>(days, std::numeric_limits<int32_t>::min(),
                                                                std::numeric_limits<int32_t>::max()));
        std::memcpy(dest, &v, sizeof v);
      } else {
        int32_t v = 0;
        std::memcpy(&v, source, sizeof v);
        const double d = static_cast<double>(static_cast<int64_t>(v) - kDateDelta);
        std::memcpy(dest, &d, sizeof d);
      }
      return;
    }
    case ftTime: {
      if (to_native) {
        double t = 0;
        std::memcpy(&t, source, sizeof t);
        // Only the fraction past the whole day counts, and fabs drops its sign: 1.25 gives a
        // quarter of a day. A NaN or infinity becomes midnight.
        double frac = std::fabs(static_cast<double>(Frac(t)));
        if (!std::isfinite(frac)) frac = 0;
        // a time of day never reaches the next midnight
        const auto ms = static_cast<int32_t>(std::min<int64_t>(Round64(frac * kMs), kMSecsPerDay - 1));
        // A fraction that rounds up to kMSecsPerDay milliseconds is stored as kMSecsPerDay − 1.
        std::memcpy(dest, &ms, sizeof ms);
      } else {
        int32_t ms = 0;
        std::memcpy(&ms, source, sizeof ms);
        const double t = ms / kMs;
        std::memcpy(dest, &t, sizeof t);
      }
      return;
    }
    case ftDateTime: {
      // milliseconds from 0001-01-01, whole milliseconds, linear in the TDateTime value
      if (to_native) {
        double d = 0;
        std::memcpy(&d, source, sizeof d);
        // The value is rounded to the nearest whole millisecond and kept in a double.
        const double ms = std::nearbyint((d + kDateDelta) * kMs);
        std::memcpy(dest, &ms, sizeof ms);
      } else {
        double ms = 0;
        std::memcpy(&ms, source, sizeof ms);
        // Whole days and the remainder are taken apart and rejoined, so the day part stays exact
        // and only the time carries rounding. floor keeps the remainder non-negative.
        const double days = std::floor(ms / kMs);
        const double d = (days - kDateDelta) + (ms - days * kMs) / kMs;
        std::memcpy(dest, &d, sizeof d);
      }
      return;
    }
    default:
      // Every other type is copied byte for byte at its data size.
      std::memcpy(dest, source, static_cast<size_t>(field->DataSize()));
      return;
  }
}

// The base dataset has no BLOB streams; TBlobField::OpenStream turns this null into an error.
std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  // The field is read with state_ switched for the call and restored even when reading throws;
  // sources hear nothing of the switch.
  const TDataSetState saved = SetTempState(state);
  Variant v;
  try {
    v = field->AsVariant();
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return v;
}

// ---------------------------------------------------------------- the buffer window

TRecordBuffer TDataSet::ActiveBuffer() const {
  // Rows 0 to buffer_count_ − 1 hold records. buffers_[buffer_count_] is the extra slot that
  // TempBuffer returns and that Buffer also allows.
  return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(active_record_)];
}

TRecordBuffer TDataSet::TempBuffer() const {
  return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(buffer_count_)];
}

TRecordBuffer TDataSet::Buffer(int row) const {
  if (row < 0 || row > buffer_count_ || buffers_.empty()) return nullptr;
  return buffers_[static_cast<size_t>(row)];
}

void TDataSet::AllocateBuffers() {
  // The window gets at least one row, or as many as the most demanding source asks for, plus the
  // extra slot. For example, sources asking for 3 and 10 give 11 buffers and a buffer_count_ of
  // 10.
  int wanted = 1;
  for (TDataSource* s : data_sources_) wanted = std::max(wanted, s->MaxBufferCount());
  buffers_.reserve(static_cast<size_t>(wanted) + 1);
  while (buffers_.size() < static_cast<size_t>(wanted) + 1) buffers_.push_back(AllocRecordBuffer());
  buffer_count_ = wanted;
}

void TDataSet::FreeBuffers() {
  // Only non-null slots are handed back; afterwards the window has no buffers and a count of 0.
  for (TRecordBuffer& b : buffers_)
    if (b != nullptr) FreeRecordBuffer(b);
  buffers_.clear();
  buffer_count_ = 0;
}

void TDataSet::MoveBuffer(int from, int to) {
  // Pointers are rotated rather than records copied: the buffer at from lands at to, and those in
  // between shift one place. Moving from 0 to 3 turns [A,B,C,D] into [B,C,D,A]; moving from 3 to 0
  // turns it into [D,A,B,C].
  if (from == to) return;
  auto base = buffers_.begin();
  if (from < to) {
    std::rotate(base + from, base + from + 1, base + to + 1);
  } else {
    std::rotate(base + to, base + from, base + from + 1);
  }
}

void TDataSet::ActivateBuffers() {
  // Leaves one row, both active and under the cursor.
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  // current_record_ of -1 marks that the cursor stands on no row of the window.
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::SetCurrentRecord(int row) {
  if (current_record_ == row) return;
  // The row's flag decides where the cursor goes: a real or new record by its bookmark, a BOF row
  // to the first record, an EOF row to the last.
  TRecordBuffer b = buffers_[static_cast<size_t>(row)];
  switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(b); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  current_record_ = row;
}

void TDataSet::UpdateCursorPos() {
  // With no rows there is nothing to put the cursor on.
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    // The cursor is placed on the last row so that gmNext fetches the record after it.
    SetCurrentRecord(record_count_ - 1);
    // the last row is a new record placed before the record the cursor stands on: that
    // record itself is the next one
    if (state_ == dsInsert && current_record_ == active_record_ && GetBookmarkFlag(ActiveBuffer()) == bfInserted)
      mode = gmCurrent;
  }
  // The fetch lands just past the last row, which is the extra slot once the window is full.
  const bool ok = GetRecord(buffers_[static_cast<size_t>(record_count_)], mode, true) == grOK;
  if (!ok) {
    CursorPosChanged();
    return false;
  }
  // An empty window starts with the new row, and a window with room grows by one. For a full
  // window, rows A,B,C with D fetched into the extra slot become [B,C,D,A], so A's buffer is the
  // new spare and active_record_ moves up to stay on its record.
  if (record_count_ == 0) {
    ActivateBuffers();
  } else if (record_count_ < buffer_count_) {
    ++record_count_;
  } else {
    MoveBuffer(0, record_count_);  // the window is full: its first row leaves
    if (active_record_ > 0) --active_record_;
  }
  // The cursor now stands on the last row.
  current_record_ = record_count_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  // The cursor goes to the first row so that gmPrior fetches the record before it.
  if (record_count_ > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(buffers_[static_cast<size_t>(record_count_)], gmPrior, true) == grOK;
  if (!ok) {
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else {
    // The fetched buffer rotates to the top. For a full window, rows A,B,C with Z in the extra
    // slot become [Z,A,B,C], so the rows are Z,A,B and C's buffer becomes the spare.
    MoveBuffer(record_count_, 0);  // a full window drops its last row
    // When there is room, the count grows and active_record_ moves down a row so it stays on the
    // same record.
    if (record_count_ < buffer_count_) {
      ++record_count_;
      ++active_record_;
    }
  }
  current_record_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  // Fills until the window is full or no record comes, and returns the number of records added.
  int n = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::SetBufferCount(int count) {
  // There is always at least one row, and nothing changes before the buffers exist.
  count = std::max(count, 1);
  if (buffers_.empty() || count == buffer_count_) return;
  if (count < buffer_count_) {
    // rows above the active one leave first, so that the active record stays in the window
    const int drop_top = std::max(0, active_record_ - (count - 1));
    // For example, shrinking from 5 rows to 3 with active row 4 gives drop_top 2. Row 0 is rotated
    // to the end twice, so the dropped rows sit in the last slots, which the loop below frees.
    for (int i = 0; i < drop_top; ++i) MoveBuffer(0, buffer_count_);
    record_count_ = std::max(0, record_count_ - drop_top);
    active_record_ -= drop_top;
    // A current row among those dropped becomes -1; the others move up with the window.
    if (current_record_ >= 0) current_record_ = current_record_ >= drop_top ? current_record_ - drop_top : -1;
    // Rows still beyond the new count are cut from the bottom.
    if (record_count_ > count) {
      record_count_ = count;
      if (current_record_ >= count) current_record_ = -1;
    }
    while (buffers_.size() > static_cast<size_t>(count) + 1) {
      FreeRecordBuffer(buffers_.back());
      buffers_.pop_back();
    }
    buffer_count_ = count;
    // Each link's first row shifts up with the window before the link updates its range.
    for (TDataSource* s : data_sources_)
      for (TDataLink* l : s->links_) {
        l->first_record_ -= drop_top;
        l->UpdateRange();
      }
  } else {
    while (buffers_.size() < static_cast<size_t>(count) + 1) buffers_.push_back(AllocRecordBuffer());
    buffer_count_ = count;
    // A grown window that already holds records is filled further at its bottom.
    if (record_count_ > 0) GetNextRecords();
  }
}

void TDataSet::UpdateBufferCount() {
  // Uses the same count as AllocateBuffers, applied only to a window that is already allocated.
  if (buffers_.empty()) return;
  int wanted = 1;
  for (TDataSource* s : data_sources_) wanted = std::max(wanted, s->MaxBufferCount());
  SetBufferCount(wanted);
}

void TDataSet::SetActiveRecordRow(int row) {
  // A row outside the filled rows is ignored, though row 0 is allowed even in an empty window.
  if (row >= 0 && row < std::max(record_count_, 1) && row < buffer_count_) active_record_ = row;
}

// ---------------------------------------------------------------- navigation

void TDataSet::DoBeforeScroll() {
  if (BeforeScroll) BeforeScroll(*this);
}

void TDataSet::DoAfterScroll() {
  if (AfterScroll) AfterScroll(*this);
}

void TDataSet::First() {
  // Any edit is posted or cancelled before the window is thrown away.
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    // bof_ is set and sources are told of the new window even when fetching fails; AfterScroll
    // runs only on success.
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    // Works like First in the other direction: the window fills upward from the last record, and
    // eof_ is set.
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  // Moving toward an edge that is already reached does nothing, though BeforeScroll has run. The
  // return value is the signed number of records moved, which falls short of distance when an edge
  // is hit.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    int scroll = 0;  // rows the window's content moved up
    try {
      while (distance > 0) {
        // Within the filled rows only active_record_ moves. Past them a record is fetched, and if
        // the window was full its content scrolls by one row.
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          const bool full = record_count_ >= buffer_count_;
          if (!GetNextRecord()) {
            eof_ = true;
            break;
          }
          // With 3 full rows and the active row last, MoveBy(2) fetches twice, reports a scroll of
          // 2 and returns 2.
          if (full) ++scroll;
          active_record_ = record_count_ - 1;
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          const bool full = record_count_ >= buffer_count_;
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          if (full) --scroll;
          active_record_ = 0;
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      // Sources learn of the scroll done so far even when a fetch throws.
      DataEvent(deDataSetScroll, scroll);
      throw;
    }
    DataEvent(deDataSetScroll, scroll);
    DoAfterScroll();
  }
  return moved;
}

void TDataSet::Resync(TResyncMode mode) {
  if (buffers_.empty()) return;
  // The fetch slot just past the filled rows.
  TRecordBuffer scratch = buffers_[static_cast<size_t>(record_count_)];
  // rmExact needs the cursor's own record, or it is an error. Otherwise the current, then the
  // next, then the prior record is tried, and if none exists the window is emptied.
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(scratch, gmCurrent, true) != grOK) DatabaseError("Record not found", name_);
  } else if (GetRecord(scratch, gmCurrent, false) != grOK && GetRecord(scratch, gmNext, false) != grOK &&
             GetRecord(scratch, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Sets how many rows to keep above the record: half the window for rmCenter (10 rows give 4),
  // otherwise as many as were above the active row.
  int before = mode.Contains(rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  // The found record is rotated to the top and made the only row. Prior records are fetched above
  // it up to that number, then the window fills below, and above again if records ran out below.
  // For example, a window of 5 with 2 rows wanted above R gives P2,P1,R with N1,N2 below.
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

void TDataSet::Refresh() {
  // BeforeRefresh runs before any pending edit is posted or cancelled.
  if (BeforeRefresh) BeforeRefresh(*this);
  CheckBrowseMode();
  // The cursor is put on the active record so that the refresh and Resync rebuild the window
  // around it. Resync runs even when the refresh throws.
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    Resync({});
    throw;
  }
  Resync({});
  if (AfterRefresh) AfterRefresh(*this);
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& on_error) {
  // Repeats until the operation returns. A database error goes to on_error, which may choose
  // daFail to rethrow (also what happens with no handler), daAbort to call Abort, or daRetry.
  // Other exceptions pass through, and a handler that keeps answering daRetry keeps the loop
  // going.
  for (;;) {
    try {
      UpdateCursorPos();
      operation();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (on_error) on_error(*this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
      // daRetry: once more
    }
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  // Sources are told first, so they can write pending control values into the fields.
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      // An edit is posted only when a field changed since the state was entered; an unchanged edit
      // is cancelled.
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::UpdateRecord() {
  // Outside the editing states this is an error. Otherwise sources are asked to write their values
  // into the fields.
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
    DatabaseError("Dataset not in edit or insert mode", name_);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::BeginInsertAppend() {
  // The order is: leave any current edit, check that the dataset may be changed, then run
  // BeforeInsert and BeforeScroll.
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeInsert) BeforeInsert(*this);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // If OnNewRecord throws, the new record is dropped and the window is rebuilt in browse state.
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Cleared after OnNewRecord, so defaults set there do not count as changes; CheckBrowseMode
  // therefore cancels an untouched new record instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  if (AfterInsert) AfterInsert(*this);
  DoAfterScroll();
}

void TDataSet::DoOnNewRecord() {
  if (OnNewRecord) OnNewRecord(*this);
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before the buffers move, while the active row is still the old record.
  const TBookmark previous = GetBookmark();
  // The spare slot rotates into the active row and the rows below it move down. For example, full
  // rows A,B,C with B active become [A,X,B,C], so C leaves the window.
  MoveBuffer(record_count_, active_record_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (record_count_ == 0) {
    // In an empty dataset the new record is flagged BOF.
    SetBookmarkFlag(buffer, bfBOF);
  } else if (previous.size() == static_cast<size_t>(bookmark_size_) && bookmark_size_ > 0) {
    // the new record stands before the one that was active: cancelling returns there
    SetBookmarkData(buffer, previous.data());
  }
  // A full window keeps its count, because one row has left at the bottom.
  if (record_count_ < buffer_count_) ++record_count_;
  CursorPosChanged();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // The window is thrown away. The new record becomes its only row, flagged EOF so that the cursor
  // goes to the last record.
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  record_count_ = 1;
  bof_ = false;
  // The dataset's last records are fetched above the new one, and each step moves active_record_
  // down, so the new record stays active at the bottom. With 3 rows this gives X,Y,N with active
  // row 2.
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Edit() {
  // Editing while already editing does nothing, and an empty dataset is edited by inserting.
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeEdit) BeforeEdit(*this);
  // InternalEdit runs under OnEditError's choice of retry, abort or fail. Calculated fields are
  // refreshed before the state changes.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  if (AfterEdit) AfterEdit(*this);
}

void TDataSet::Post() {
  // UpdateRecord throws outside the editing states, and dsSetKey goes no further than this call.
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  if (BeforePost) BeforePost(*this);
  // After a post, the window is rebuilt around the posted record.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
  // There is nothing to cancel outside dsEdit and dsInsert.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  if (BeforeCancel) BeforeCancel(*this);
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  // back to the record the edit started from, or the one a new record stood before
  CursorPosChanged();
  UpdateCursorPos();
  Resync({});
  if (AfterCancel) AfterCancel(*this);
}

void TDataSet::Delete() {
  CheckActive();
  // A new record in dsInsert is deleted by cancelling it.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  // an edit in progress holds what the cursor took for it (record locks); it ends first
  if (state_ == dsEdit) Cancel();
  // Deleting needs a record.
  if (record_count_ == 0) DatabaseError("Cannot perform this operation on an empty dataset", name_);
  DataEvent(deCheckBrowseMode, 0);
  if (BeforeDelete) BeforeDelete(*this);
  DoBeforeScroll();
  // InternalDelete runs under OnDeleteError's choice, and Resync then rebuilds the window.
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  if (AfterDelete) AfterDelete(*this);
  DoAfterScroll();
}

void TDataSet::SetFields(const std::vector<Variant>& values) {
  // Values go to fields by position, and an empty variant leaves its field as it is: {1, Empty,
  // "x"} sets fields 0 and 2. More values than fields is an error.
  if (values.size() > static_cast<size_t>(fields_.Count())) DatabaseError("Too many values for the fields", name_);
  for (size_t i = 0; i < values.size(); ++i)
    if (!values[i].IsEmpty()) fields_[static_cast<int>(i)]->SetAsVariant(values[i]);
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
  Insert();
  // Values that fail to set cancel the new record, while a failing Post leaves it in dsInsert.
  try {
    SetFields(values);
  } catch (...) {
    Cancel();
    throw;
  }
  Post();
}

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
  Append();
  try {
    SetFields(values);
  } catch (...) {
    Cancel();
    throw;
  }
  Post();
}

// ---------------------------------------------------------------- bookmarks and search

bool TDataSet::BookmarkAvailable() {
  // Only a real record has a bookmark. A new, BOF or EOF row, or a bookmark size of 0, gives none.
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() && bookmark_size_ > 0 &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  // The bookmark is empty when none is available.
  if (!BookmarkAvailable()) return {};
  TBookmark bm(static_cast<size_t>(bookmark_size_));
  GetBookmarkData(ActiveBuffer(), bm.data());
  return bm;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark is ignored, and one of the wrong size is an error. The record must be found
  // exactly and is placed in the middle of the window.
  if (bookmark.empty()) return;
  if (bookmark.size() != static_cast<size_t>(bookmark_size_)) DatabaseError("Invalid bookmark", name_);
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

// The base defaults are: no bookmark is valid, all bookmarks compare equal, nothing is located,
// and lookups give Null.
bool TDataSet::BookmarkValid(const TBookmark&) { return false; }
int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) { return false; }
Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) { return Variant::Null(); }

bool TDataSet::FindFirst() {
  // The first flag is true for First and Last, the second for First and Next; found_ keeps the
  // last result.
  found_ = FindRecord(true, true);
  return found_;
}
bool TDataSet::FindLast() {
  found_ = FindRecord(true, false);
  return found_;
}
bool TDataSet::FindNext() {
  found_ = FindRecord(false, true);
  return found_;
}
bool TDataSet::FindPrior() {
  found_ = FindRecord(false, false);
  return found_;
}

// ---------------------------------------------------------------- notification

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      // For deFieldChange, info carries a pointer to the field.
      auto* f = reinterpret_cast<TField*>(info);
      if (f != nullptr) {
        // Changes to data and internal-calc fields mark the record modified. Outside dsSetKey, a
        // data field's change also recomputes calculated fields when auto_calc_fields_ allows,
        // then fires the field's Change.
        if (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc) modified_ = true;
        if (state_ != dsSetKey) {
          if (f->FieldKind() == fkData && auto_calc_fields_ && calc_fields_size_ > 0 && ActiveBuffer() != nullptr)
            GetCalcFields(ActiveBuffer());
          f->Change();
        }
      }
      break;
    }
    // A property change marks the field definitions as out of date.
    case dePropertyChange: field_defs_.SetUpdated(false); break;
    default: break;
  }
  if (disable_count_ == 0) {
    // A copy of the list is walked because a source may detach during the event, and each source
    // is still checked to be attached before it is told.
    const std::vector<TDataSource*> sources = data_sources_;
    for (TDataSource* s : sources)
      if (std::find(data_sources_.begin(), data_sources_.end(), s) != data_sources_.end()) s->DataEvent(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    // While controls are disabled, closing or a layout change turns the event sent on enabling
    // into deLayoutChange.
    enable_event_ = deLayoutChange;
  }
}

void TDataSet::DisableControls() {
  // Only the outermost call saves the state and sets the event to send later.
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::EnableControls() {
  // Unpaired calls are ignored, and only the last call sends anything. For example, if controls
  // are disabled in browse and the dataset is closed and reopened, the state matches so no
  // deUpdateState is sent, but deLayoutChange follows.
  if (disable_count_ == 0) return;
  if (--disable_count_ > 0) return;
  if (disable_state_ != state_) DataEvent(deUpdateState, 0);
  if (disable_state_ != dsInactive && state_ != dsInactive) DataEvent(enable_event_, 0);
}

bool TDataSet::IsLinkedTo(TDataSource* source) {
  // a chain of masters is short; the bound only guards against a cycle made elsewhere
  for (int guard = 0; source != nullptr && guard < 1000; ++guard) {
    TDataSet* ds = source->DataSet();
    if (ds == nullptr) break;
    if (ds == this) return true;
    source = ds->GetDataSource();
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* source) {
  // A source is listed once however often it is added, and the window is resized to the largest
  // need.
  if (std::find(data_sources_.begin(), data_sources_.end(), source) == data_sources_.end())
    data_sources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  // Removing a source may shrink the window.
  data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), source), data_sources_.end());
  UpdateBufferCount();
}

}  // namespace platform::data
