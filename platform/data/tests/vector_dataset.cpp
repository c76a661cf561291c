/*
 * Provides an in-memory dataset for tests, storing each record as a byte vector tagged with an id
 * and kept in increasing id order. Each record buffer holds, for every field, a null-flag byte
 * followed by the field's data. A blob field stores a 4-byte key into blobs_ instead of its bytes.
 * The data area is followed by the calculated-field area, a 4-byte id used as the bookmark, and
 * one bookmark-flag byte. The cursor is pos_ plus cur_id_, and every navigation step scans with
 * Accepted, which applies the master range and then OnFilterRecord. Posting copies the active
 * buffer's data area into records_; the fail_* counters inject lock errors, and log, when set,
 * records each editing call.
 */
#include "platform/data/tests/vector_dataset.h"

#include <stdexcept>
#include <algorithm>
#include <cstring>

#include "platform/data/blob_field.h"
#include "platform/data/exception_handler.h"
#include "platform/data/index_defs.h"
#include "platform/data/same_text.h"

namespace platform::data::testing {

// The stream of one BLOB field: reads the value of the record it was opened on; a writing
// stream stores its bytes into that record's buffer (under a new key) when it is freed.
class VectorDataSet::BlobStream : public TMemoryStream {
 public:
  // initial is the field's current bytes for read and read-write streams, and empty for bmWrite,
  // so a write-only stream replaces the value.
  BlobStream(VectorDataSet* ds, TField* field, TRecordBuffer record, TBlobStreamMode mode,
             std::vector<uint8_t> initial)
      : TMemoryStream(std::move(initial)), ds_(ds), field_(field), record_(record), mode_(mode) {}

  int32_t Write(const void* buffer, int32_t count) override {
    if (mode_ == bmRead) throw EStreamError("Cannot write to read only stream");
    // Only a non-empty write counts as a change, so a read-write stream that was opened and freed
    // untouched leaves the record as it was.
    written_ = written_ || count > 0;
    return TMemoryStream::Write(buffer, count);
  }
  void SetSize(int64_t size) override {
    if (mode_ == bmRead) throw EStreamError("Cannot write to read only stream");
    // Any resize counts as a change, so truncating to zero clears the field when the stream is
    // freed.
    written_ = true;
    TMemoryStream::SetSize(size);
  }

  // Commits on destruction into record_, the buffer captured at creation, so the stream must be
  // freed while that buffer still exists.
  ~BlobStream() override {
    if (mode_ == bmRead) return;
    if (mode_ == bmReadWrite && !written_) return;
    // Key 0 stands for null: an empty result stores no blob and clears the flag byte. Otherwise
    // the field gets a fresh key from next_blob_.
    const int32_t key = Bytes().empty() ? 0 : ds_->next_blob_++;
    if (key != 0) ds_->blobs_[key] = Bytes();
    const int off = ds_->field_offset_[static_cast<size_t>(field_->FieldNo() - 1)];
    record_[off] = key != 0 ? 1 : 0;
    std::memcpy(record_ + off + 1, &key, sizeof key);
    if (auto* b = dynamic_cast<TBlobField*>(field_)) b->SetModified(true);
    // Exceptions are routed to HandleException because a throwing destructor would terminate
    // during unwinding.
    try {
      ds_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
    } catch (...) {
      HandleException();
    }
  }

 private:
  VectorDataSet* ds_;
  TField* field_;
  TRecordBuffer record_;
  TBlobStreamMode mode_;
  bool written_ = false;
};

VectorDataSet::VectorDataSet(std::vector<Column> columns) : columns_(std::move(columns)) {
  SetName("Vector");
  // The dataset must be in browse mode on a master change. The range is rebuilt from the master's
  // current values and the cursor returns to the first record inside it.
  master_link_.OnMasterChange = [this] {
    CheckBrowseMode();
    ApplyMasterRange();
    First();
  };
  // Without a master, every record passes the range check again.
  master_link_.OnMasterDisable = [this] {
    range_active_ = false;
    if (Active()) First();
  };
}

VectorDataSet::~VectorDataSet() { Close(); }

void VectorDataSet::Log(const std::string& what) {
  if (log != nullptr) log->push_back(what);
}

void VectorDataSet::SetMasterSource(TDataSource* source) {
  // Rejects a master source that already leads back to this dataset.
  if (source != nullptr && IsLinkedTo(source)) DatabaseError("Circular datalinks are not allowed", Name());
  master_link_.SetDataSource(source);
}

void VectorDataSet::SetMasterFields(const std::string& master_fields, const std::string& detail_fields) {
  // Detail fields pair up by position with the master fields, both in the range test and when new
  // records are filled.
  detail_fields_ = detail_fields;
  master_link_.SetFieldNames(master_fields);
}

// Snapshots the master's current field values. The range stays off when the link is inactive or
// names no fields, and then Accepted lets every record through.
void VectorDataSet::ApplyMasterRange() {
  range_active_ = false;
  range_values_.clear();
  if (!master_link_.Active() || master_link_.Fields().empty()) return;
  for (TField* f : master_link_.Fields()) range_values_.push_back(f->AsVariant());
  range_active_ = true;
}

void VectorDataSet::DoOnNewRecord() {
  if (range_active_) {
    // Copies master values into the detail key fields so an inserted record falls inside the
    // current range. Pairing stops at the shorter list.
    const std::vector<TField*> keys = GetFieldList(detail_fields_);
    for (size_t i = 0; i < keys.size() && i < master_link_.Fields().size(); ++i)
      keys[i]->Assign(*master_link_.Fields()[i]);
  }
  TDataSet::DoOnNewRecord();
}

// ---- opening

void VectorDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  for (const Column& c : columns_) FieldDefs().Add(c.name, c.type, c.size, c.required);
}

// Computes the buffer layout. For example, a field whose DataSize is 4 followed by a blob gives
// offsets 0 and 5 and data_size_ 10. With no calculated fields, bookmark_offset_ is 10 and
// record_size_ is 15.
void VectorDataSet::InternalOpen() {
  open_ = true;  // the cursor exists from here on: field definitions come from it
  SetBookmarkSize(4);
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  field_offset_.clear();
  field_size_.clear();
  int off = 0;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    std::unique_ptr<TField> probe = FieldDefs()[i]->CreateFieldObject();
    // A blob occupies only its 4-byte key in the buffer; its bytes live in blobs_.
    const int size = probe->IsBlob() ? 4 : probe->DataSize();
    field_offset_.push_back(off);
    field_size_.push_back(size);
    off += 1 + size;
  }
  data_size_ = off;
  calc_offset_ = off;
  bookmark_offset_ = calc_offset_ + CalcFieldsSize();
  // The 5 extra bytes are the 4-byte id bookmark and the bookmark flag.
  record_size_ = bookmark_offset_ + 5;
  // Starts before the first record; the first gmNext scan finds the first accepted record.
  pos_ = Pos::kBof;
  ApplyMasterRange();
}

// records_ and blobs_ survive closing, so reopening shows the same data.
void VectorDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
  edit_copy_.clear();
}

// The value-initialised buffer is all zeros, so every field starts null.
TRecordBuffer VectorDataSet::AllocRecordBuffer() { return new uint8_t[static_cast<size_t>(record_size_)](); }

void VectorDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// ---- records and the cursor

// Records stay in increasing id order (appended with a new id, erased in place), so a search
// by id halves; navigation then costs a logarithm and a walk over what the view rejects, and
// tests can move through tens of thousands of records.
size_t VectorDataSet::LowerBound(int32_t id) const {
  // Returns the index of the first record whose id is at least id, or size() when none is. For ids
  // 2, 5, 9, LowerBound(6) is 2.
  return static_cast<size_t>(
      std::lower_bound(records_.begin(), records_.end(), id, [](const Stored& r, int32_t v) { return r.id < v; }) -
      records_.begin());
}

int VectorDataSet::FindIndex(int32_t id) const {
  const size_t i = LowerBound(id);
  // Returns -1 when the id is absent, for example after a delete.
  return i < records_.size() && records_[i].id == id ? static_cast<int>(i) : -1;
}

void VectorDataSet::LoadInto(TRecordBuffer buffer, const Stored& record) {
  if (buffer == nullptr) throw std::invalid_argument("VectorDataSet: a record is loaded into no buffer");
  // Only the data area is copied. The calculated area keeps whatever the buffer held until
  // GetCalcFields or CalculateFields fills it.
  std::memcpy(buffer, record.data.data(), static_cast<size_t>(data_size_));
  SetBufferId(buffer, record.id);
  buffer[bookmark_offset_ + 4] = bfCurrent;
}

bool VectorDataSet::Matches(const Stored& record, const std::vector<TField*>& fields, const Variant& values,
                            TLocateOptions options) {
  // Field getters read through ActiveRec, so switching to dsFilter with filter_buffer_ on a zeroed
  // copy makes them read this record instead of the active one. Its calculated fields read as
  // null.
  std::vector<uint8_t> scratch(static_cast<size_t>(record_size_), 0);
  std::memcpy(scratch.data(), record.data.data(), static_cast<size_t>(data_size_));
  const TDataSetState saved = SetTempState(dsFilter);
  filter_buffer_ = scratch.data();
  bool match = true;
  try {
    for (size_t i = 0; match && i < fields.size(); ++i) {
      // A single field given a scalar uses the value itself; otherwise element i of the array is
      // compared.
      const Variant& key = fields.size() == 1 && !values.IsArray() ? values : values[i];
      TField* f = fields[i];
      // Null or empty keys match only null fields, and null fields match only such keys.
      if (key.IsNullOrEmpty() || f->IsNull()) {
        match = key.IsNullOrEmpty() && f->IsNull();
      } else if (key.IsText()) {
        std::string have = f->AsString();
        std::string want = key.AsString();
        if (options.Contains(loCaseInsensitive)) {
          have = UpperText(have);
          want = UpperText(want);
        }
        // With loPartialKey the key must be a prefix: "Sm" matches "Smith".
        match = options.Contains(loPartialKey) ? have.compare(0, want.size(), want) == 0 : have == want;
      } else {
        match = f->AsVariant().SameValue(key);
      }
    }
  } catch (...) {
    // The state is restored before rethrowing so the dataset is not left in dsFilter.
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return match;
}

bool VectorDataSet::Accepted(const Stored& record) {
  // The range test uses no locate options, so detail values must equal the master values exactly.
  if (range_active_ && !Matches(record, GetFieldList(detail_fields_),
                                range_values_.size() == 1 ? range_values_[0] : Variant::Array(range_values_), {}))
    return false;
  if (!Filtered() || !OnFilterRecord()) return true;
  std::vector<uint8_t> scratch(static_cast<size_t>(record_size_), 0);
  std::memcpy(scratch.data(), record.data.data(), static_cast<size_t>(data_size_));
  const TDataSetState saved = SetTempState(dsFilter);
  filter_buffer_ = scratch.data();
  bool accept = true;
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    InternalHandleException();  // a failing filter must not end the scan
  }
  RestoreState(saved);
  return accept;
}

// Returns the indexes into records_ of every accepted record, rebuilt by a full scan on each call.
std::vector<size_t> VectorDataSet::View() {
  std::vector<size_t> v;
  for (size_t i = 0; i < records_.size(); ++i)
    if (Accepted(records_[i])) v.push_back(i);
  return v;
}

TGetResult VectorDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  const Stored* found = nullptr;
  switch (mode) {
    case gmCurrent: {
      // Off any record, gmCurrent reports the crack the cursor sits on.
      if (pos_ != Pos::kOn) return pos_ == Pos::kBof ? grBOF : grEOF;
      const int i = FindIndex(cur_id_);
      // The current record may have been deleted or filtered out since the cursor moved there,
      // which yields grError.
      if (i >= 0 && Accepted(records_[static_cast<size_t>(i)])) found = &records_[static_cast<size_t>(i)];
      if (found == nullptr) return grError;
      break;
    }
    case gmNext: {
      if (pos_ == Pos::kEof) return grEOF;
      // The scan resumes after cur_id_ by id, not by index, so it still works when the current
      // record has been erased.
      for (size_t i = pos_ == Pos::kBof ? 0 : LowerBound(cur_id_ + 1); i < records_.size(); ++i)
        if (Accepted(records_[i])) {
          found = &records_[i];
          break;
        }
      if (found == nullptr) {
        pos_ = Pos::kEof;
        return grEOF;
      }
      break;
    }
    case gmPrior: {
      if (pos_ == Pos::kBof) return grBOF;
      // i-- > 0 tests and then steps back, so the loop visits the records with ids below cur_id_,
      // last one first. With ids 1, 3, 7 and cur_id_ 3, it checks only index 0.
      for (size_t i = pos_ == Pos::kEof ? records_.size() : LowerBound(cur_id_); i-- > 0;)
        if (Accepted(records_[i])) {
          found = &records_[i];
          break;
        }
      if (found == nullptr) {
        pos_ = Pos::kBof;
        return grBOF;
      }
      break;
    }
  }
  // Only a mode outside the three cases can reach here with nothing found.
  if (found == nullptr) throw std::logic_error("VectorDataSet: no record found to move to");
  pos_ = Pos::kOn;
  cur_id_ = found->id;
  LoadInto(buffer, *found);
  GetCalcFields(buffer);
  return grOK;
}

// First and Last only move to a crack; the following gmNext or gmPrior scan finds the record.
void VectorDataSet::InternalFirst() { pos_ = Pos::kBof; }
void VectorDataSet::InternalLast() { pos_ = Pos::kEof; }

void VectorDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, static_cast<size_t>(record_size_));
}

int32_t VectorDataSet::BufferId(TRecordBuffer buffer) const {
  int32_t id = 0;
  std::memcpy(&id, buffer + bookmark_offset_, sizeof id);
  return id;
}

void VectorDataSet::SetBufferId(TRecordBuffer buffer, int32_t id) {
  std::memcpy(buffer + bookmark_offset_, &id, sizeof id);
}

// The id stored in the buffer's bookmark area is the record's position, so setting to a record
// reuses the bookmark path.
void VectorDataSet::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(buffer + bookmark_offset_); }

void VectorDataSet::InternalGotoBookmark(const uint8_t* data) {
  std::memcpy(&cur_id_, data, sizeof cur_id_);
  // The id is not checked here; a later gmCurrent returns grError if it no longer exists.
  pos_ = Pos::kOn;
}

void VectorDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  std::memcpy(data, buffer + bookmark_offset_, 4);
}

void VectorDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  std::memcpy(buffer + bookmark_offset_, data, 4);
}

TBookmarkFlag VectorDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[bookmark_offset_ + 4]);
}

void VectorDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[bookmark_offset_ + 4] = static_cast<uint8_t>(flag);
}

// ---- editing

void VectorDataSet::InternalEdit() {
  Log("InternalEdit");
  // Each positive fail_edits count makes one edit fail with a lock error before anything is
  // copied.
  if (fail_edits > 0) {
    --fail_edits;
    DatabaseError("Record locked by another user");
  }
  TRecordBuffer b = ActiveBuffer();
  // The snapshot serves dsOldValue reads until post or cancel clears it.
  edit_copy_.assign(b, b + record_size_);
}

void VectorDataSet::InternalCancel() {
  Log("InternalCancel");
  edit_copy_.clear();
}

void VectorDataSet::InternalPost() {
  Log("InternalPost");
  // Required-field checks run before the injected post failure, so they take precedence over it.
  TDataSet::InternalPost();  // required fields
  if (fail_posts > 0) {
    --fail_posts;
    DatabaseError("Record locked by another user");
  }
  TRecordBuffer b = ActiveBuffer();
  // Only the data area is stored; calculated values and the bookmark are rebuilt on load.
  std::vector<uint8_t> data(b, b + data_size_);
  if (State() == dsInsert) {
    // Appending with next_id_++ keeps records_ sorted by id, which LowerBound relies on, provided
    // next_id_ is above every stored id.
    const int32_t id = next_id_++;
    records_.push_back({id, std::move(data)});
    cur_id_ = id;
  } else {
    const int i = FindIndex(BufferId(b));
    // The edited record was removed after editing began.
    if (i < 0) DatabaseError("Record was deleted by another user");
    records_[static_cast<size_t>(i)].data = std::move(data);
    cur_id_ = records_[static_cast<size_t>(i)].id;
  }
  pos_ = Pos::kOn;
  edit_copy_.clear();
}

void VectorDataSet::InternalDelete() {
  Log("InternalDelete");
  if (fail_deletes > 0) {
    --fail_deletes;
    DatabaseError("Record locked by another user");
  }
  const int i = FindIndex(BufferId(ActiveBuffer()));
  if (i < 0) DatabaseError("Record was deleted by another user");
  // Erasing in place keeps the remaining ids in order.
  records_.erase(records_.begin() + i);
}

// ---- field data

TRecordBuffer VectorDataSet::ActiveRec() {
  // Selects the buffer that field reads and writes use in each state. In browse mode an empty
  // dataset has no record.
  switch (State()) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert: return ActiveBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return filter_buffer_;
    case dsOldValue: return edit_copy_.empty() ? nullptr : edit_copy_.data();
    default: return nullptr;
  }
}

bool VectorDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer rec = ActiveRec();
  if (rec == nullptr) return false;
  if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
    const uint8_t* p = rec + calc_offset_ + field->Offset();
    // A zero flag byte means null, and the result is false.
    if (p[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, p + 1, static_cast<size_t>(field->DataSize()));
    return true;
  }
  // Fields without a physical column have no stored data.
  if (field->FieldNo() < 1) return false;
  const size_t i = static_cast<size_t>(field->FieldNo() - 1);
  const uint8_t* p = rec + field_offset_[i];
  if (p[0] == 0) return false;
  // For a blob, only presence is reported; its bytes are read through CreateBlobStream.
  if (buffer != nullptr && !field->IsBlob()) std::memcpy(buffer, p + 1, static_cast<size_t>(field_size_[i]));
  return true;
}

void VectorDataSet::SetFieldData(TField* field, void* buffer) {
  const TDataSetState st = State();
  // Besides edit and insert, the internal states that fill scratch or calculated buffers may
  // write.
  if (st != dsEdit && st != dsInsert && st != dsSetKey && st != dsCalcFields && st != dsFilter &&
      st != dsNewValue && st != dsInternalCalc)
    DatabaseError("Dataset not in edit or insert mode", Name());
  TRecordBuffer rec = ActiveRec();
  if (rec == nullptr) DatabaseError("No record to write", Name());
  if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
    uint8_t* p = rec + calc_offset_ + field->Offset();
    p[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(p + 1, buffer, static_cast<size_t>(field->DataSize()));
    return;
  }
  // Validation runs before the buffer is touched, so a rejected value leaves the record unchanged.
  field->Validate(buffer);
  const size_t i = static_cast<size_t>(field->FieldNo() - 1);
  uint8_t* p = rec + field_offset_[i];
  p[0] = buffer != nullptr ? 1 : 0;
  if (field->IsBlob()) {
    // Blob bytes are stored only by a blob stream; this path just zeroes the key.
    std::memset(p + 1, 0, 4);
  } else if (buffer != nullptr) {
    std::memcpy(p + 1, buffer, static_cast<size_t>(field_size_[i]));
  } else {
    std::memset(p + 1, 0, static_cast<size_t>(field_size_[i]));
  }
  // No change event is sent for writes into calculated, filter or new-value buffers.
  if (st != dsCalcFields && st != dsFilter && st != dsNewValue) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

void VectorDataSet::ClearCalcFields(TRecordBuffer buffer) {
  // Nulls every calculated and lookup field, since their flag bytes become zero.
  std::memset(buffer + calc_offset_, 0, static_cast<size_t>(CalcFieldsSize()));
}

std::unique_ptr<TStream> VectorDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (mode != bmRead && State() != dsEdit && State() != dsInsert)
    DatabaseError("Dataset not in edit or insert mode", Name());
  TRecordBuffer rec = ActiveRec();
  std::vector<uint8_t> initial;
  // The existing bytes are copied, so a stream works on its own copy until it is freed. A missing
  // key yields an empty value.
  if (rec != nullptr && mode != bmWrite) {
    const uint8_t* p = rec + field_offset_[static_cast<size_t>(field->FieldNo() - 1)];
    int32_t key = 0;
    std::memcpy(&key, p + 1, sizeof key);
    if (p[0] != 0 && blobs_.count(key) != 0) initial = blobs_[key];
  }
  // Reading without a record is allowed and gives an empty stream; writing needs a buffer to
  // commit into.
  if (mode != bmRead && rec == nullptr) DatabaseError("No record to write", Name());
  return std::make_unique<BlobStream>(this, field, rec, mode, std::move(initial));
}

// ---- filters, search, bookmarks

void VectorDataSet::SetFiltered(bool value) {
  // A pending edit is settled first, because the set of visible records changes.
  if (Active()) CheckBrowseMode();
  TDataSet::SetFiltered(value);
  if (Active()) First();
}

void VectorDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(handler));
  // A new handler changes the visible records only while filtering is on.
  if (Active() && Filtered()) First();
}

bool VectorDataSet::Locate(const std::string& key_fields, const Variant& key_values, TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(key_fields);
  // Several key fields need an array with exactly one value per field.
  if (fields.size() > 1 && (!key_values.IsArray() || key_values.ArrayLength() != fields.size()))
    DatabaseError("Number of values does not match number of fields", Name());
  DoBeforeScroll();
  // Records are checked in id order within the current view, and the first match becomes current.
  for (size_t i : View()) {
    if (!Matches(records_[i], fields, key_values, options)) continue;
    pos_ = Pos::kOn;
    cur_id_ = records_[i].id;
    Resync({rmExact, rmCenter});
    DoAfterScroll();
    return true;
  }
  // Without a match the cursor stays where it was.
  return false;
}

Variant VectorDataSet::Lookup(const std::string& key_fields, const Variant& key_values, const std::string& result_fields) {
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(key_fields);
  for (size_t i : View()) {
    if (!Matches(records_[i], fields, key_values, {})) continue;
    // Lookup evaluates the match in a temporary buffer under dsCalcFields, so calculated result
    // fields are computed without moving the cursor.
    TRecordBuffer scratch = TempBuffer();
    LoadInto(scratch, records_[i]);
    const TDataSetState saved = SetTempState(dsCalcFields);
    Variant result;
    try {
      CalculateFields(scratch);
      result = FieldValues(result_fields);
    } catch (...) {
      RestoreState(saved);
      throw;
    }
    RestoreState(saved);
    return result;
  }
  // No matching record in the view gives Null.
  return Variant::Null();
}

bool VectorDataSet::BookmarkValid(const TBookmark& bookmark) {
  // A bookmark is valid only if it is 4 bytes long and its record still exists and passes the
  // current view.
  if (bookmark.size() != 4) return false;
  int32_t id = 0;
  std::memcpy(&id, bookmark.data(), 4);
  const int i = FindIndex(id);
  return i >= 0 && Accepted(records_[static_cast<size_t>(i)]);
}

int VectorDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Empty bookmarks compare equal to each other and sort after non-empty ones.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  if (a.size() != 4 || b.size() != 4) DatabaseError("Invalid bookmark", Name());
  int32_t x = 0, y = 0;
  std::memcpy(&x, a.data(), 4);
  std::memcpy(&y, b.data(), 4);
  // Ids rise with record order, so comparing ids compares positions.
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Each call scans every record through the filter.
int VectorDataSet::GetRecordCount() { return Active() ? static_cast<int>(View().size()) : 0; }

int VectorDataSet::GetRecNo() {
  // Returns the 1-based position of the active record within the view, or -1 while inserting, when
  // empty, or when the record has left the view.
  if (State() == dsInsert || IsEmpty()) return -1;
  const int32_t id = BufferId(ActiveBuffer());
  const std::vector<size_t> view = View();
  for (size_t k = 0; k < view.size(); ++k)
    if (records_[view[k]].id == id) return static_cast<int>(k) + 1;
  return -1;
}

void VectorDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  const std::vector<size_t> view = View();
  if (view.empty()) return;
  // Out-of-range numbers are clamped: with 5 visible records, 0 becomes 1 and 9 becomes 5.
  value = std::clamp(value, 1, static_cast<int>(view.size()));
  DoBeforeScroll();
  pos_ = Pos::kOn;
  cur_id_ = records_[view[static_cast<size_t>(value - 1)]].id;
  Resync({rmCenter});
  DoAfterScroll();
}

}  // namespace platform::data::testing
