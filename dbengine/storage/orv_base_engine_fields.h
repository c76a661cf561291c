#pragma once
// The field definitions of one table and what the table layer does field by field: the
// memory and disk forms of a record, record comparison, default values, and the
// autoincrement counters with each session's last value.
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "dbengine/storage/orv_base_defs.h"
#include "platform/base/stream.h"

namespace orv {

class TORVBaseSession;
class TORVTableData;

// Runs of bytes of a record buffer (offset, length), and a 64-bit hash of a buffer's bytes in
// them: two buffers equal in those bytes have the same fingerprint, so that a record read twice
// can be told unchanged without a copy of it.
struct TORVRecordRuns {
  std::vector<std::pair<size_t, size_t>> Runs;
  uint64_t Fingerprint(const void* RecordBuffer) const;
};

class TORVBaseFieldManager {
 public:
  explicit TORVBaseFieldManager(TORVTableData* TableData);
  virtual ~TORVBaseFieldManager() = default;
  TORVBaseFieldManager(const TORVBaseFieldManager&) = delete;
  TORVBaseFieldManager& operator=(const TORVBaseFieldManager&) = delete;

  // Advances the table's counter of the field and returns the new value. FieldNo beyond
  // the fields: 30402, beyond the counters: 30403. The counter may not leave the field's
  // type nor pass AutoincMaxValue (0: no maximum), and an overflow of 64 bits counts as
  // passing it: a cycling field restarts at AutoincMinValue, any other raises 20160.
  virtual int64_t GetNextAutoincVal(int32_t FieldNo);
  // Writes the default values (constants or expressions) into a new memory record.
  virtual void ApplyDefaultValuesToRecordBuffer(TORVBaseSession* Session, void* RecordBuffer);
  // Fills every NULL autoincrement field of a record about to be inserted; an explicit value
  // moves the counter when it lies beyond it. The session notes each such field as it was
  // before (TORVBaseSession::TAutoincsKept).
  virtual void ApplyAutoincsToRecordBuffer(TORVBaseSession* Session, void* RecordBuffer);
  // Puts back what the session's last ApplyAutoincsToRecordBuffer noted (each field's counter
  // and the session's last value as they were before it), for a record that does not go in: a
  // value no row keeps is handed out again, and the session's last value stays that of a row
  // that stays. A counter that passed its maximum (20160) stays as it was left.
  void GiveBackAutoincs(TORVBaseSession* Session);
  // GetNextAutoincVal, remembered as the session's last value of the field.
  virtual int64_t GetNextAutoinc(TORVBaseSession* Session, int32_t FieldNo);
  // The session's last value; a multi-user session that has none: 30012; otherwise the
  // table's counter (0 for a field that is not autoincrement).
  virtual int64_t GetLastAutoinc(TORVBaseSession* Session, int32_t FieldNo);

  void LoadMetadata(platform::TStream& Stream);
  void SaveMetadata(platform::TStream& Stream) const;
  // The counters block: Int32 n, then n Int64 values (little-endian), at Buf + Offset;
  // Offset moves past it. A block that does not fit Buf: 10433.
  void LoadMostUpdated(std::span<const uint8_t> Buf, int32_t& Offset);
  void SaveMostUpdated(std::span<uint8_t> Buf, int32_t& Offset) const;
  int32_t MostUpdatedSize() const { return 4 + 8 * static_cast<int32_t>(FLastAutoIncValues.size()); }
  void RecalcFieldOffsets() { FFieldDefs.RecalcFieldOffsets(); }
  void InitLastAutoIncValues();
  void DiskRecordBufferToMemRecordBuffer(const void* DiskRecordBuffer, void* MemRecordBuffer) const;
  void MemRecordBufferToDiskRecordBuffer(const void* MemRecordBuffer, void* DiskRecordBuffer) const;
  // Equal null flags and equal stored bytes of every field (a BLOB field over its stored
  // reference only).
  bool CompareRecordBuffers(const void* RecordBuffer1, const void* RecordBuffer2) const;
  // The bytes CompareRecordBuffers compares, as runs of a record buffer (for fingerprints).
  TORVRecordRuns ComparedRuns() const;
  // Whether a BLOB field exists; the first one with block size 0 raises 10421.
  bool BlobFieldsPresent() const;
  // A value beyond the field's counter (stored explicitly) moves the counter to it and becomes
  // the session's last value; CounterMoving is told first.
  void UpdateLastAutoinc(TORVBaseSession* Session, int32_t FieldNo, int64_t InsertedValue);
  int32_t NullFlagsSize() const { return (FFieldDefs.GetCount() + 7) / 8; }

  TORVFieldDefs FFieldDefs;
  TORVTableData* FTableData;  // borrowed
  std::vector<int64_t> FLastAutoIncValues;  // one per field: the last value handed out or stored

 protected:
  // A stored value is about to move a counter (UpdateLastAutoinc): a store that must keep the
  // counters as they were before a change (a memory table within a transaction) keeps them now.
  // Called only where a counter moves, never for a value at or below it.
  virtual void CounterMoving() {}

 private:
  void SetSessionLastValue(TORVBaseSession* Session, int32_t FieldNo, int64_t Value);
};

}  // namespace orv
