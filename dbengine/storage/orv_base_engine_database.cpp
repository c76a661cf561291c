/*
 * Holds a database's table data and connected sessions under one lock and passes commit and
 * rollback to the page manager and the tables. It also reads and writes single fields of a record
 * buffer. FTableDataList owns the table data objects, which are freed when removed or when the
 * database data is destroyed; FSessionList only holds session pointers. Once no session remains,
 * FreeIfNoSessionsConnected hands the object to the ReleaseIfUnused hook. The record routines move
 * a field between its stored bytes at MemoryOffset and a caller buffer, widening narrow numbers on
 * the way out and range-checking on the way in, while a per-field null flag says whether a value
 * is present.
 */
#include "dbengine/storage/orv_base_engine_database.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/orv_base_cursor.h"
#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_field_value_range.h"
#include "dbengine/storage/orv_str_utils.h"
#include "dbengine/storage/orv_variant.h"
#include "dbengine/storage/orv_variant_buffer.h"

namespace orv {

namespace {

using DatabaseGuard = TORVLockGuard<TORVDatabaseData>;

// The rest of SetFieldData for a date or time value that its column does not take at once (a
// time without a date in a TIMESTAMP, or one refused): checked, then stored. Out of line and
// called last, so that SetFieldData keeps nothing across the call for the rare value.
[[gnu::noinline]] void SetRareDateTime(int32_t FieldNo, const TORVFieldDef& Field, const uint8_t* In,
                                       uint8_t* Record) {
  // Raises for a value its type cannot hold. Otherwise the full MemoryDataSize bytes are copied
  // and the null flag is cleared, as on the usual path.
  CheckStoredDateTimeSlow(Field.BaseFieldType, In);
  std::memcpy(Record + Field.MemoryOffset, In, static_cast<size_t>(Field.MemoryDataSize));
  SetNullFlag(false, FieldNo, Record);
}

}  // namespace

TORVDatabaseData::TORVDatabaseData() = default;

TORVDatabaseData::~TORVDatabaseData() {
  // Each table data is taken out of the list before it is freed, so that nothing it does on
  // the way out finds itself still listed.
  while (!FTableDataList.empty()) {
    // Taken from the back, so tables are freed in the reverse order of their addition.
    std::unique_ptr<TORVTableData> last = std::move(FTableDataList.back());
    FTableDataList.pop_back();
    last.reset();
  }
  // The hook is called only after every table is freed, and any exception from it is swallowed.
  if (LeaveDatabaseList) {
    try {
      LeaveDatabaseList(*this);
    } catch (...) {
      // A destructor never raises; the list's owner reports its own failures.
    }
  }
}

void TORVDatabaseData::ConnectSession(TORVBaseSession* Session) {
  DatabaseGuard guard(*this);
  FSessionList.push_back(Session);
  // Each connected session starts with FSessionID set to zero.
  Session->FSessionID = 0;
}

void TORVDatabaseData::DisconnectSession(TORVBaseSession* Session) {
  DatabaseGuard guard(*this);
  // A session that is not listed is ignored, and only its first entry is removed.
  if (auto it = std::find(FSessionList.begin(), FSessionList.end(), Session); it != FSessionList.end())
    FSessionList.erase(it);
}

bool TORVDatabaseData::FreeIfNoSessionsConnected() {
  {
    DatabaseGuard guard(*this);
    // Both tests run under the lock, but the hook runs after the guard's scope ends; otherwise the
    // guard would release its lock on a freed object.
    if (!FSessionList.empty() || !ReleaseIfUnused) return false;
  }
  // The hook frees this object: nothing may touch it afterwards.
  auto release = ReleaseIfUnused;
  // The hook is copied to a local first, so the call does not run out of a member of the object it
  // frees.
  release(*this);
  return true;
}

void TORVDatabaseData::GetTablesList(std::vector<std::string>& List) {
  DatabaseGuard guard(*this);
  // Appends to List without clearing it.
  for (const auto& t : FTableDataList) List.push_back(t->FTableName);
}

TORVTableData* TORVDatabaseData::FindTableData(TORVCursor* Cursor) {
  DatabaseGuard guard(*this);
  for (const auto& t : FTableDataList)
    if (SameName(t->FTableName, Cursor->FTableName)) return t.get();
  return nullptr;
}

TORVTableData* TORVDatabaseData::FindOrCreateTableData(TORVCursor* Cursor) {
  DatabaseGuard guard(*this);
  // Lookup and creation run under one guard, so two callers cannot both create data for the same
  // table name.
  if (TORVTableData* found = FindTableData(Cursor)) return found;
  return CreateTableData(Cursor);
}

void TORVDatabaseData::Commit(int32_t SessionID, bool /*DoFlushBuffers*/) {
  DatabaseGuard guard(*this);
  // DoFlushBuffers is ignored, and with no page manager a commit does nothing.
  if (FPageManager) FPageManager->ApplyChanges(SessionID);
}

void TORVDatabaseData::Rollback(int32_t SessionID) {
  DatabaseGuard guard(*this);
  if (FPageManager) FPageManager->CancelChanges(SessionID);
  // Pending page changes are cancelled before each table rolls back its own state for the session.
  for (size_t i = 0; i < FTableDataList.size(); ++i) FTableDataList[i]->Rollback(SessionID);
}

bool TORVDatabaseData::TableExists(const std::string& TableName) {
  DatabaseGuard guard(*this);
  std::vector<std::string> list;
  GetTablesList(list);
  // Copies the names under the guard, then matches them with SameName, as FindTableData does.
  return std::any_of(list.begin(), list.end(), [&](const std::string& n) { return SameName(n, TableName); });
}

TORVTableData* TORVDatabaseData::AddTableData(std::unique_ptr<TORVTableData> TableData) {
  DatabaseGuard guard(*this);
  FTableDataList.push_back(std::move(TableData));
  return FTableDataList.back().get();
}

void TORVDatabaseData::DeleteTableData(TORVTableData* TableData) {
  std::unique_ptr<TORVTableData> doomed;
  {
    DatabaseGuard guard(*this);
    auto it = std::find_if(FTableDataList.begin(), FTableDataList.end(),
                           [TableData](const auto& t) { return t.get() == TableData; });
    // A pointer that is not in the list is left alone.
    if (it == FTableDataList.end()) return;
    doomed = std::move(*it);
    FTableDataList.erase(it);
    // The table data is freed while the lock is still held.
    doomed.reset();
  }
}

// ---- Record routines -----------------------------------------------------------------------

bool GetFieldData(int32_t FieldNo, const TORVFieldDefs& FieldDefs, void* Buffer, const void* RecordBuffer) {
  const int32_t count = FieldDefs.GetCount();
  // FieldNo is checked before the record pointer, so a bad number raises even when the record is
  // nil.
  if (FieldNo < 0 || FieldNo >= count)
    throw EORVException(10000, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, count});
  if (!RecordBuffer) throw EORVException(10003, "Nil pointer occured");
  const auto* record = static_cast<const uint8_t*>(RecordBuffer);
  // A null field gives False and leaves Buffer untouched. A nil Buffer only asks whether the field
  // holds a value.
  if (CheckNullFlag(FieldNo, record)) return false;
  if (!Buffer) return true;
  const TORVFieldDef* f = FieldDefs.GetDef(FieldNo);
  switch (f->AdvancedFieldType) {
    case aftBlob:
    case aftGraphic:
    case aftMemo:
    case aftFormattedMemo:
    case aftWideMemo:
      // Large-object types report that a value is present but copy nothing here.
      return true;
    default:
      break;
  }
  const uint8_t* data = record + f->MemoryOffset;
  try {
    switch (f->AdvancedFieldType) {
      case aftShortint: {
        // Example: a stored byte 0xFF becomes int16 -1 in a SHORTINT column and 255 in a BYTE
        // column.
        const auto v = static_cast<int16_t>(static_cast<int8_t>(data[0]));
        std::memcpy(Buffer, &v, sizeof v);
        break;
      }
      case aftByte: {
        const auto v = static_cast<uint16_t>(data[0]);
        std::memcpy(Buffer, &v, sizeof v);
        break;
      }
      case aftCardinal:
      case aftAutoIncCardinal: {
        // A CARDINAL's 32 little-endian bits widen to int64, so 4294967295 stays positive.
        const auto v = static_cast<int64_t>(LoadLE32(data));
        std::memcpy(Buffer, &v, sizeof v);
        break;
      }
      case aftAutoIncShortint:
      case aftAutoIncSmallint:
      case aftAutoIncByte:
      case aftAutoIncWord: {
        // The 32 bits of the dataset's AutoInc field, the sign of a signed column carried.
        const auto v = static_cast<int32_t>(value_buffer::LoadInteger(data, f->BaseFieldType));
        std::memcpy(Buffer, &v, sizeof v);
        break;
      }
      case aftSingle: {
        float s;
        std::memcpy(&s, data, sizeof s);
        const double v = s;
        std::memcpy(Buffer, &v, sizeof v);
        break;
      }
      case aftExtended: {
        // The extended value is narrowed to a double, so both SINGLE and EXTENDED come out as
        // doubles.
        const auto v = static_cast<double>(BytesToExtended(data));
        std::memcpy(Buffer, &v, sizeof v);
        break;
      }
      default:
        std::memcpy(Buffer, data, static_cast<size_t>(f->MemoryDataSize));
    }
  } catch (const std::exception&) {
    throw EORVException(10002, "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d",
                        {FieldNo, f->MemoryOffset, f->MemoryDataSize});
  }
  return true;
}

void SetFieldData(int32_t FieldNo, const TORVFieldDefs& FieldDefs, const void* Buffer, void* RecordBuffer) {
  const int32_t count = FieldDefs.GetCount();
  if (FieldNo < 0 || FieldNo >= count)
    throw EORVException(10004, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, count});
  if (!RecordBuffer) throw EORVException(10003, "Nil pointer occured");
  auto* record = static_cast<uint8_t*>(RecordBuffer);
  const TORVFieldDef* f = FieldDefs.GetDef(FieldNo);
  const auto* in = static_cast<const uint8_t*>(Buffer);
  // A nil Buffer stores null, and so does an empty string (first byte zero) or an empty wide
  // string (first two bytes zero). The field bytes keep their old contents; only the flag changes.
  bool empty = in == nullptr;
  if (!empty) {
    switch (f->AdvancedFieldType) {
      case aftChar:
      case aftString:
      case aftGuid:
        empty = in[0] == 0;
        break;
      case aftWideChar:
      case aftWideString:
        empty = in[0] == 0 && in[1] == 0;
        break;
      default:
        break;
    }
  }
  if (empty) {
    SetNullFlag(true, FieldNo, record);
    return;
  }
  uint8_t* data = record + f->MemoryOffset;
  // A column narrower than its field's buffer (a SHORTINT's or a BYTE's 16 bits, a CARDINAL's
  // 64, an autoincrement's 32) takes only a value of its own range, and a date or time column
  // only a day of the calendar or a time of one day: the checks every stored value passes
  // (orv_field_value_range.h), made before the field changes.
  switch (f->AdvancedFieldType) {
    case aftShortint: {
      int16_t v;
      std::memcpy(&v, in, sizeof v);
      // Example: 200 passed for a SHORTINT raises here, before the record changes, while 100 is
      // stored as one byte.
      if (!IntegerFitsType(v, bftSignedInt8)) RaiseFieldRangeError(std::to_string(v), *f);
      data[0] = static_cast<uint8_t>(v);
      break;
    }
    case aftByte: {
      uint16_t v;
      std::memcpy(&v, in, sizeof v);
      if (!IntegerFitsType(v, bftUnsignedInt8)) RaiseFieldRangeError(std::to_string(v), *f);
      data[0] = static_cast<uint8_t>(v);
      break;
    }
    case aftCardinal:
    case aftAutoIncCardinal: {
      int64_t v;
      std::memcpy(&v, in, sizeof v);
      // Negative values and values above 4294967295 raise; the rest are stored as four
      // little-endian bytes.
      if (!IntegerFitsType(v, bftUnsignedInt32)) RaiseFieldRangeError(std::to_string(v), *f);
      StoreLE32(data, static_cast<uint32_t>(v));
      break;
    }
    case aftAutoIncShortint:
    case aftAutoIncSmallint:
    case aftAutoIncByte:
    case aftAutoIncWord: {
      int32_t v;
      std::memcpy(&v, in, sizeof v);
      if (!IntegerFitsType(v, f->BaseFieldType)) RaiseFieldRangeError(std::to_string(v), *f);
      value_buffer::StoreInteger(data, f->BaseFieldType, v);
      break;
    }
    case aftDate:
    case aftTime:
    case aftDateTime:
    case aftTimeStamp:
      // A value the quick test refuses goes to SetRareDateTime. That function stores the value and
      // clears the flag itself, so this path returns early.
      if (!StoredDateTimeFits(f->BaseFieldType, in)) [[unlikely]]
        return SetRareDateTime(FieldNo, *f, in, record);
      std::memcpy(data, in, static_cast<size_t>(f->MemoryDataSize));
      break;
    case aftSingle: {
      double v;
      std::memcpy(&v, in, sizeof v);
      const auto s = static_cast<float>(v);
      std::memcpy(data, &s, sizeof s);
      break;
    }
    case aftExtended: {
      double v;
      std::memcpy(&v, in, sizeof v);
      ExtendedToBytes(v, data);
      break;
    }
    default:
      std::memcpy(data, in, static_cast<size_t>(f->MemoryDataSize));
  }
  // The null flag is cleared only after the value is stored, so a raised range error leaves both
  // the field and its flag unchanged.
  SetNullFlag(false, FieldNo, record);
}

bool CompareRecordBuffers(const void* RecordBuffer1, const void* RecordBuffer2, int32_t RecordBufferSize) {
  if (!RecordBuffer1) throw EORVException(10122, "Nil pointer occured");
  if (!RecordBuffer2) throw EORVException(10123, "Nil pointer occured");
  // A negative size counts as zero, and the buffers then always compare equal. Both pointers are
  // still checked for nil first.
  return std::memcmp(RecordBuffer1, RecordBuffer2, static_cast<size_t>(std::max(RecordBufferSize, 0))) == 0;
}

}  // namespace orv
