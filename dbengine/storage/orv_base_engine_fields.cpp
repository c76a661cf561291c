/*
 * Implements the field manager of one table. It loads and saves the field definitions and keeps
 * one autoincrement counter per field, which it also writes to and reads from the counters block.
 * It hands out autoincrement values and notes each session's last value, and can give both back.
 * It writes default values into new memory records. It converts records between the memory and
 * disk forms, and compares or fingerprints records over the null flags and each field's stored
 * bytes. LoadMetadata must come first: offsets and counters are derived from the loaded
 * definitions. ApplyAutoincsToRecordBuffer records the before-states in the session, and
 * GiveBackAutoincs later restores them.
 */
#include "dbengine/storage/orv_base_engine_fields.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/storage/orv_base_cursor.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_field_default.h"
#include "dbengine/storage/orv_field_value_range.h"
#include "dbengine/storage/orv_types.h"

namespace orv {

namespace {

// Only the four signed base types count; ReadInteger sign-extends just these, so an unsigned
// field's high bit stays a magnitude bit.
bool IsSignedInteger(TORVBaseFieldType type) {
  return type == bftSignedInt8 || type == bftSignedInt16 || type == bftSignedInt32 || type == bftSignedInt64;
}

// A stored integer of Size bytes (little-endian), sign-extended for the signed types.
int64_t ReadInteger(const uint8_t* data, int32_t size, TORVBaseFieldType type) {
  // The clamp keeps the shifts inside the 64 bits of v and makes a negative size read no bytes; a
  // size of 10 reads only 8.
  size = std::clamp(size, 0, 8);
  uint64_t v = 0;
  for (int32_t i = 0; i < size; ++i) v |= static_cast<uint64_t>(data[i]) << (8 * i);
  // Sign extension for a signed field narrower than 8 bytes. For size 2 with bytes FB FF, v is
  // 0xFFFB and its top bit is set. OR-ing in ~0 << 16 gives all ones above, which is -5.
  if (IsSignedInteger(type) && size > 0 && size < 8 && (data[size - 1] & 0x80)) v |= ~0ull << (8 * size);
  return static_cast<int64_t>(v);
}

// Writes the low Size bytes of the two's-complement value, lowest first. Higher bytes are dropped,
// so -5 in 2 bytes becomes FB FF.
void WriteInteger(uint8_t* data, int32_t size, int64_t value) {
  const auto v = static_cast<uint64_t>(value);
  for (int32_t i = 0; i < std::clamp(size, 0, 8); ++i) data[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TORVBaseFieldManager::TORVBaseFieldManager(TORVTableData* TableData) : FTableData(TableData) {}

// ---- Metadata and counters ----------------------------------------------------------------------

void TORVBaseFieldManager::LoadMetadata(platform::TStream& Stream) {
  FFieldDefs.LoadFromStream(Stream);
  // Offsets must be recalculated from the definitions just loaded before the counters, sized by
  // the field count, are set up.
  RecalcFieldOffsets();
  InitLastAutoIncValues();
}

void TORVBaseFieldManager::SaveMetadata(platform::TStream& Stream) const { FFieldDefs.SaveToStream(Stream); }

void TORVBaseFieldManager::InitLastAutoIncValues() {
  const int32_t count = FFieldDefs.GetCount();
  // One counter per field, 0 for fields that are not autoincrement. Any earlier counters are
  // discarded; a later LoadMostUpdated overwrites these values with the stored ones.
  FLastAutoIncValues.assign(static_cast<size_t>(count), 0);
  for (int32_t i = 0; i < count; ++i) {
    const TORVFieldDef* f = FFieldDefs.GetDef(i);
    if (IsAutoincFieldType(f->AdvancedFieldType)) FLastAutoIncValues[static_cast<size_t>(i)] = f->AutoincInitialValue;
  }
}

void TORVBaseFieldManager::LoadMostUpdated(std::span<const uint8_t> Buf, int32_t& Offset) {
  const auto size = static_cast<int64_t>(Buf.size());
  // The 4-byte count is checked before it is read. The arithmetic is 64-bit, so Offset + 8·n
  // cannot wrap an int32.
  if (Offset < 0 || Offset + 4 > size)
    throw EORVException(10433, "Invalid most updated block. Offset = %d, Count = %d, Size = %d", {Offset, 0, size});
  const auto n = static_cast<int32_t>(LoadLE32(Buf.data() + Offset));
  // With a 20-byte Buf and Offset 0, n = 2 needs 4 + 16 = 20 bytes and fits, while n = 3 needs 28
  // and raises 10433.
  if (n < 0 || Offset + 4 + 8 * static_cast<int64_t>(n) > size)
    throw EORVException(10433, "Invalid most updated block. Offset = %d, Count = %d, Size = %d", {Offset, n, size});
  Offset += 4;
  // The block's count decides the number of counters, even when it differs from the field count.
  FLastAutoIncValues.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i, Offset += 8)
    FLastAutoIncValues[static_cast<size_t>(i)] = static_cast<int64_t>(LoadLE64(Buf.data() + Offset));
}

void TORVBaseFieldManager::SaveMostUpdated(std::span<uint8_t> Buf, int32_t& Offset) const {
  const auto n = static_cast<int32_t>(FLastAutoIncValues.size());
  const auto size = static_cast<int64_t>(Buf.size());
  // The whole block, 4 + 8·n bytes (28 for three counters), must fit before anything is written.
  if (Offset < 0 || Offset + static_cast<int64_t>(MostUpdatedSize()) > size)
    throw EORVException(10434, "Invalid most updated block. Offset = %d, Count = %d, Size = %d", {Offset, n, size});
  StoreLE32(Buf.data() + Offset, static_cast<uint32_t>(n));
  Offset += 4;
  for (int64_t v : FLastAutoIncValues) {
    StoreLE64(Buf.data() + Offset, static_cast<uint64_t>(v));
    Offset += 8;
  }
}

int64_t TORVBaseFieldManager::GetNextAutoincVal(int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= FFieldDefs.GetCount()) throw EORVException(30402, "Field #%d not found", {FieldNo});
  if (FieldNo >= static_cast<int32_t>(FLastAutoIncValues.size()))
    throw EORVException(30403, "Field #%d not found", {FieldNo});
  const TORVFieldDef* f = FFieldDefs.GetDef(FieldNo);
  int64_t& last = FLastAutoIncValues[static_cast<size_t>(FieldNo)];
  // An increment of 0 is taken as 1, so each call moves the counter.
  const int64_t increment = f->AutoincIncrement == 0 ? 1 : f->AutoincIncrement;
  // A value the field cannot hold would be cut to its width and repeat earlier values; an
  // overflow of 64 bits would wrap. Both count as passing the maximum.
  TORVIntegerRange range = IntegerTypeRange(f->BaseFieldType);
  // The tighter of the type's maximum and AutoincMaxValue applies. For a SignedInt16 field with
  // AutoincMaxValue 1000, the maximum is 1000 rather than 32767.
  if (f->AutoincMaxValue != 0) range.Max = std::min(range.Max, f->AutoincMaxValue);
  int64_t next = 0;
  const bool overflow = __builtin_add_overflow(last, increment, &next);
  // With last 999, increment 1 and maximum 1000, the call returns 1000. The next call computes
  // 1001, which is refused.
  if (!overflow && next >= range.Min && next <= range.Max) {
    last = next;
    return last;
  }
  if (f->AutoincCycled) {
    // A cycling field restarts exactly at AutoincMinValue, which is returned as is, not
    // AutoincMinValue plus the increment.
    last = f->AutoincMinValue;
    return last;
  }
  // The counter keeps the refused value, so the next call starts from there. After a 64-bit
  // overflow the counter is left unchanged.
  if (!overflow) last = next;
  throw EORVException(20160, "Autoinc max value exceeded for field '%s'", {f->Name});
}

void TORVBaseFieldManager::SetSessionLastValue(TORVBaseSession* Session, int32_t FieldNo, int64_t Value) {
  // With no session there is nowhere to note the last value. The counter has already moved
  // regardless.
  if (!Session) return;
  Session->SetObject(
      std::make_unique<TORVSessionNamedObjectSequenceValue>(FFieldDefs.GetDef(FieldNo)->ObjectID, Value));
}

int64_t TORVBaseFieldManager::GetNextAutoinc(TORVBaseSession* Session, int32_t FieldNo) {
  const int64_t value = GetNextAutoincVal(FieldNo);
  SetSessionLastValue(Session, FieldNo, value);
  return value;
}

int64_t TORVBaseFieldManager::GetLastAutoinc(TORVBaseSession* Session, int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= FFieldDefs.GetCount()) throw EORVException(30402, "Field #%d not found", {FieldNo});
  const TORVFieldDef* f = FFieldDefs.GetDef(FieldNo);
  // The session's own last value takes precedence over the table counter. Only a multi-user
  // session without one is refused; any other falls back to the counter.
  if (Session) {
    if (auto* value = dynamic_cast<TORVSessionNamedObjectSequenceValue*>(Session->GetObjectByID(f->ObjectID)))
      return value->FValue;
    if (Session->FMultiUser)
      throw EORVException(30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first", {f->Name});
  }
  if (!IsAutoincFieldType(f->AdvancedFieldType) || FieldNo >= static_cast<int32_t>(FLastAutoIncValues.size())) return 0;
  return FLastAutoIncValues[static_cast<size_t>(FieldNo)];
}

void TORVBaseFieldManager::UpdateLastAutoinc(TORVBaseSession* Session, int32_t FieldNo, int64_t InsertedValue) {
  if (FieldNo < 0 || FieldNo >= static_cast<int32_t>(FLastAutoIncValues.size()))
    throw EORVException(30403, "Field #%d not found", {FieldNo});
  int64_t& last = FLastAutoIncValues[static_cast<size_t>(FieldNo)];
  // Only a value above the counter moves it. With counter 10, inserting 7 changes nothing;
  // inserting 15 calls CounterMoving, then sets the counter and the session's last value to 15.
  if (InsertedValue <= last) return;
  // CounterMoving runs before the change, so an override still sees the old counter.
  CounterMoving();
  last = InsertedValue;
  SetSessionLastValue(Session, FieldNo, InsertedValue);
}

void TORVBaseFieldManager::ApplyAutoincsToRecordBuffer(TORVBaseSession* Session, void* RecordBuffer) {
  auto* record = static_cast<uint8_t*>(RecordBuffer);
  // Notes from an earlier record are dropped, so GiveBackAutoincs undoes only this call.
  if (Session && Session->FAutoincsKept) Session->FAutoincsKept->Taken.clear();
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TORVFieldDef* f = FFieldDefs.GetDef(i);
    if (!IsAutoincFieldType(f->AdvancedFieldType)) continue;
    // As the field is before the record moves it (kept once the move succeeded).
    TORVAutoincTaken before{i, i < static_cast<int32_t>(FLastAutoIncValues.size()) ? FLastAutoIncValues[static_cast<size_t>(i)] : 0,
                          false, 0};
    if (Session)
      if (auto* last = dynamic_cast<TORVSessionNamedObjectSequenceValue*>(Session->GetObjectByID(f->ObjectID))) {
        before.HadLast = true;
        before.Last = last->FValue;
      }
    uint8_t* data = record + f->MemoryOffset;
    // A NULL field receives the next value and is marked non-NULL. A stored value can only move
    // the counter upward.
    if (CheckNullFlag(i, record)) {
      WriteInteger(data, f->MemoryDataSize, GetNextAutoinc(Session, i));
      SetNullFlag(false, i, record);
    } else {
      // Read as the field's type: -5 in an Integer column is -5, not 4294967291.
      UpdateLastAutoinc(Session, i, ReadInteger(data, f->MemoryDataSize, f->BaseFieldType));
    }
    // A field is noted only after its move succeeded. A field whose GetNextAutoinc raised 20160 is
    // not noted, so its counter stays as it was left.
    if (Session) Session->AutoincsKept().Taken.push_back(before);
  }
}

void TORVBaseFieldManager::GiveBackAutoincs(TORVBaseSession* Session) {
  TORVAutoincsTaken* taken = Session && Session->FAutoincsKept ? &Session->FAutoincsKept->Taken : nullptr;
  if (!taken) return;
  // Notes are undone in reverse order, so the earliest before-state of a field is the one that
  // remains.
  for (auto b = taken->rbegin(); b != taken->rend(); ++b) {
    if (b->FieldNo < static_cast<int32_t>(FLastAutoIncValues.size()))
      FLastAutoIncValues[static_cast<size_t>(b->FieldNo)] = b->Counter;
    // The counter is restored whenever it exists. The session part needs the field's definition
    // for its ObjectID, so it is skipped when the field number is past the current definitions.
    if (b->FieldNo >= FFieldDefs.GetCount()) continue;
    if (b->HadLast)
      SetSessionLastValue(Session, b->FieldNo, b->Last);
    else
      Session->DeleteObject(FFieldDefs.GetDef(b->FieldNo)->ObjectID);
  }
  // Cleared so a second give-back restores nothing.
  taken->clear();
}

// ---- Default values ---------------------------------------------------------------------------------

void TORVBaseFieldManager::ApplyDefaultValuesToRecordBuffer(TORVBaseSession* /*Session*/, void* RecordBuffer) {
  auto* record = static_cast<uint8_t*>(RecordBuffer);
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TORVFieldDef* f = FFieldDefs.GetDef(i);
    // BLOB fields, fields without a default, and NULL literal defaults are skipped; such fields
    // keep whatever the record already holds.
    if (IsBLOBFieldType(f->BaseFieldType) || !f->DefaultValue || f->DefaultValue->GetIsNull()) continue;
    uint8_t* data = record + f->MemoryOffset;
    // A default kept in another type (a text for a number column) is stored as the field's
    // type, never as foreign bytes; and it never writes past the field. It goes in as any value
    // put into the column, checked as the definition was when it was written (DEFAULT 300 of a
    // SHORTINT is refused there). One the column cannot hold all the same (an older build
    // stored DEFAULT 0 of a DATE) is no default: the field stays NULL, and a record that gives
    // the column a value is never refused for it.
    try {
      TORVVariant value;
      if (f->DefaultValueExpr) {
        const TORVVariant* result = f->DefaultValueExpr->GetValue(true);
        // An expression that yields nothing or NULL leaves the field untouched.
        if (!result || result->GetIsNull()) continue;
        value.Assign(*result, true);
      } else {
        DefaultLiteral(*f->DefaultValue, value);
      }
      // The field is zeroed first, so bytes past a shorter value are zero and do not disturb
      // CompareRecordBuffers or fingerprints.
      std::memset(data, 0, static_cast<size_t>(f->MemoryDataSize));
      // The field is marked NULL when WriteCheckedFieldValue returns false.
      SetNullFlag(!WriteCheckedFieldValue(value, *f, data), i, record);
    } catch (const std::exception&) {
      // Any failure in evaluating or converting the default leaves the field zeroed and NULL.
      std::memset(data, 0, static_cast<size_t>(f->MemoryDataSize));
      SetNullFlag(true, i, record);
    }
  }
}

// ---- Record forms ---------------------------------------------------------------------------------

namespace {

// A record from one form into the other: the target cleared, the null flags, then every
// field's stored bytes (a BLOB's memory-only part stays zero in memory).
void ConvertRecordForm(const TORVFieldDefs& Defs, int32_t NullFlagsSize, const void* From, void* To, bool ToDisk) {
  const auto* from = static_cast<const uint8_t*>(From);
  auto* to = static_cast<uint8_t*>(To);
  // The target is cleared over its own form's full size, so gaps and the parts no field copies are
  // zero.
  const int32_t size = ToDisk ? Defs.GetDiskRecordBufferSize() : Defs.GetMemoryRecordBufferSize();
  std::memset(to, 0, static_cast<size_t>(size));
  // The null flags lead both forms and have the same size.
  std::memcpy(to, from, static_cast<size_t>(NullFlagsSize));
  for (int32_t i = 0; i < Defs.GetCount(); ++i) {
    const TORVFieldDef* f = Defs.GetDef(i);
    const int32_t source = ToDisk ? f->MemoryOffset : f->DiskOffset;
    const int32_t target = ToDisk ? f->DiskOffset : f->MemoryOffset;
    // Only DiskDataSize bytes are copied per field, at the form's own offset on each side.
    std::memcpy(to + target, from + source, static_cast<size_t>(f->DiskDataSize));
  }
}

}  // namespace

void TORVBaseFieldManager::DiskRecordBufferToMemRecordBuffer(const void* DiskRecordBuffer,
                                                             void* MemRecordBuffer) const {
  ConvertRecordForm(FFieldDefs, NullFlagsSize(), DiskRecordBuffer, MemRecordBuffer, false);
}

void TORVBaseFieldManager::MemRecordBufferToDiskRecordBuffer(const void* MemRecordBuffer,
                                                             void* DiskRecordBuffer) const {
  ConvertRecordForm(FFieldDefs, NullFlagsSize(), MemRecordBuffer, DiskRecordBuffer, true);
}

namespace {

// Mixes Count bytes into Hash eight at a time (a multiply and a shift a word).
uint64_t MixBytes(uint64_t Hash, const uint8_t* Bytes, size_t Count) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  for (; Count >= 8; Bytes += 8, Count -= 8) {
    uint64_t word;
    // memcpy reads the eight bytes without an alignment requirement, in host byte order.
    std::memcpy(&word, Bytes, 8);
    Hash = (Hash ^ word) * kMultiplier;
    Hash ^= Hash >> 29;
  }
  if (Count > 0) {
    // A tail shorter than 8 bytes carries its length in the top byte. A 3-byte tail becomes (3 <<
    // 56) with the bytes XOR-ed into the low bits.
    uint64_t word = static_cast<uint64_t>(Count) << 56;
    for (size_t i = 0; i < Count; ++i) word ^= static_cast<uint64_t>(Bytes[i]) << (8 * i);
    Hash = (Hash ^ word) * kMultiplier;
    Hash ^= Hash >> 29;
  }
  return Hash;
}

}  // namespace

uint64_t TORVRecordRuns::Fingerprint(const void* RecordBuffer) const {
  const auto* record = static_cast<const uint8_t*>(RecordBuffer);
  uint64_t hash = 0x84222325CBF29CE4ull;
  // Buffers equal within every run give equal hashes. Unequal buffers may still collide, and bytes
  // outside the runs are never read.
  for (const auto& [at, length] : Runs) hash = MixBytes(hash, record + at, length);
  return hash;
}

TORVRecordRuns TORVBaseFieldManager::ComparedRuns() const {
  // The null flags and each field's stored bytes, in field order; fields that follow one
  // another without a gap make one run (a gap may hold bytes no comparison looks at).
  TORVRecordRuns runs;
  size_t run_start = 0;
  // The first run starts as the null flags. A first field placed right after them extends that
  // run.
  size_t run_end = static_cast<size_t>(NullFlagsSize());
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TORVFieldDef* f = FFieldDefs.GetDef(i);
    const auto at = static_cast<size_t>(f->MemoryOffset);
    // With 1 flag byte, field A at offset 1 with size 4, and field B at offset 8 with size 2, the
    // runs are (0, 5) and (8, 2).
    if (at != run_end) {
      if (run_end > run_start) runs.Runs.emplace_back(run_start, run_end - run_start);
      run_start = at;
    }
    // A negative DiskDataSize counts as zero bytes.
    run_end = at + static_cast<size_t>(std::max(f->DiskDataSize, 0));
  }
  if (run_end > run_start) runs.Runs.emplace_back(run_start, run_end - run_start);
  return runs;
}

bool TORVBaseFieldManager::CompareRecordBuffers(const void* RecordBuffer1, const void* RecordBuffer2) const {
  const auto* a = static_cast<const uint8_t*>(RecordBuffer1);
  const auto* b = static_cast<const uint8_t*>(RecordBuffer2);
  // Memory offsets are used with disk sizes: this is the same set of bytes that ComparedRuns
  // lists.
  if (std::memcmp(a, b, static_cast<size_t>(NullFlagsSize())) != 0) return false;
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TORVFieldDef* f = FFieldDefs.GetDef(i);
    if (std::memcmp(a + f->MemoryOffset, b + f->MemoryOffset, static_cast<size_t>(f->DiskDataSize)) != 0) return false;
  }
  return true;
}

bool TORVBaseFieldManager::BlobFieldsPresent() const {
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    const TORVFieldDef* f = FFieldDefs.GetDef(i);
    if (!IsBLOBFieldType(f->BaseFieldType)) continue;
    // The check returns at the first BLOB field, so only that field's block size is tested.
    if (f->BLOBBlockSize == 0) throw EORVException(10421, "BLOB block size should be > 0 for field %s", {f->Name});
    return true;
  }
  return false;
}

}  // namespace orv
