#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "dbengine/access/orv_main_errors.h"
#include "dbengine/access/orv_main_names.h"
#include "dbengine/file/orv_disk_engine_table_interface.h"
#include "dbengine/storage/orv_base_engine_fields.h"
#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/sql/orv_sql_dml.h"
#include "dbengine/sql/orv_sql_select.h"
#include "dbengine/sql/orv_sql_subquery.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"
#include "platform/base/clock.h"
#include "platform/base/scope_exit.h"

namespace orv {

namespace {

// The cursor's result code of a record operation as the engine's record error; 0 passes.
void CheckCursor(TORVCursor& Cursor) {
  const int32_t code = Cursor.FErrorCode;
  if (code != 0) Check(code, Cursor.FErrorMessage);
}

}  // namespace

TORVSQLTargetTable::~TORVSQLTargetTable() {
  try {
    Close();
  } catch (...) {
    // A destructor never raises; the cursor's own destructor closes what is left.
  }
}

void TORVSQLTargetTable::Open(TORVBaseSession* Session, const std::string& TableName) {
  Close();
  FCursor = std::make_unique<TORVLocalCursor>();
  FCursor->GiveSpareDefinitions(std::move(FSpareDefinitions));
  FCursor->FSession = Session;
  // TableName is the statement's (UTF-8); the engine lists its tables under 8-bit names.
  FCursor->FTableName = EngineName(TableName, TORVNameKind::Table);
  // Opened for each statement on a multi-user file: the open looks at the file for all its rows.
  FCursor->FOpenedForOneStatement = true;
  FCursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  FDiskTable = FCursor->DiskTable();
  FCursor->InternalInitFieldDefs();
  FBuffer = FCursor->AllocateRecordBuffer();
  FEditBuffer = FCursor->AllocateRecordBuffer();
  FCursor->FCurrentRecordBuffer = FBuffer;
  // Every change goes to its row by bookmark first: no delete needs to find its neighbour.
  FCursor->FDeleteKeepsNoPosition = true;
  FState = State::Browse;
}

void TORVSQLTargetTable::Close() {
  if (!FCursor) return;
  if (FState != State::Browse) Cancel();
  UnlockAfterStatement();
  FCursor->FCurrentRecordBuffer = nullptr;
  FCursor->FEditRecordBuffer = nullptr;
  if (FBuffer) FCursor->FreeRecordBuffer(FBuffer);
  if (FEditBuffer) FCursor->FreeRecordBuffer(FEditBuffer);
  if (FCursor->FIsOpen) FCursor->CloseTable();
  FSpareDefinitions = FCursor->TakeSpareDefinitions();
  FCursor.reset();
  FDiskTable = nullptr;
}

bool TORVSQLTargetTable::KeepOpen(std::function<void()> Release) {
  if (!FCursor || !FCursor->FIsOpen || FState != State::Browse || FHasRW || FHasXIRW || FHasS) return false;
  if (FDiskTable) {
    if (FDiskTable->SharedBetweenProcesses()) return false;
    FKeptAtCommits = FDiskTable->OtherProcessesCommits();
  }
  FCursor->FReleaseWhenIdle = std::move(Release);
  return true;
}

bool TORVSQLTargetTable::ResumeKept(TORVBaseSession* Session) {
  if (!FCursor || !FCursor->FIsOpen || FCursor->FSession != Session) return false;
  FCursor->FReleaseWhenIdle = nullptr;
  return !FDiskTable || FDiskTable->OtherProcessesCommits() == FKeptAtCommits;
}

int32_t TORVSQLTargetTable::FieldCount() const { return FCursor->FFieldDefs ? FCursor->FFieldDefs->GetCount() : 0; }

int32_t TORVSQLTargetTable::FieldNo(const std::string& Name) const {
  // Name is SQL text (UTF-8); the table's names are the engine's 8-bit ones.
  const std::string wanted = AnsiUpperCase(EngineName(Name, TORVNameKind::Field));
  for (int32_t i = 0; i < FieldCount(); ++i)
    if (AnsiUpperCase(FCursor->FFieldDefs->GetDef(i)->Name) == wanted) return i;
  return -1;
}

const TORVFieldDef& TORVSQLTargetTable::FieldDef(int32_t FieldNo) const {
  if (FieldNo < 0 || FieldNo >= FieldCount())
    throw EORVException(20191, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, FieldCount()});
  return *FCursor->FFieldDefs->GetDef(FieldNo);
}

void TORVSQLTargetTable::Insert() {
  FCursor->FCurrentRecordBuffer = FBuffer;
  FCursor->InternalInitRecord(FBuffer, true);
  FCursor->InternalInsert();
  FState = State::Insert;
}

bool TORVSQLTargetTable::GotoBookmark(const TORVPageItemID& Bookmark) {
  FCursor->CurrentRecordID = Bookmark;
  FCursor->FirstPosition = FCursor->LastPosition = false;
  FCursor->FCurrentRecordBuffer = FBuffer;
  if (FCursor->GetRecordBuffer(grmCurrent) != grrOK) return false;
  // The edit, post and delete find their record through the buffer's bookmark.
  auto* bookmark = static_cast<uint8_t*>(FBuffer) + FCursor->FBookmarkOffset;
  FCursor->CurrentRecordID.WriteTo(bookmark);
  bookmark[TORVPageItemID::StoredSize] = abfCurrent;
  return true;
}

bool TORVSQLTargetTable::SelectedBy(TORVLocalCursor& View) {
  TORVTableData* table = View.TableData();
  if (!table) return false;
  void* viewed = std::exchange(View.FCurrentRecordBuffer, FBuffer);
  const platform::ScopeExit back([&] { View.FCurrentRecordBuffer = viewed; });
  return table->IsRecordVisible(&View);
}

void TORVSQLRowsToChange::Settle(TORVSQLTargetTable& Target, TORVLocalCursor& View) {
  if (Fingerprints.empty()) return;
  size_t kept = 0;
  for (size_t i = 0; i < Rows.size(); ++i) {
    if (!Target.GotoBookmark(Rows[i])) continue;
    if (Runs.Fingerprint(Target.Buffer()) != Fingerprints[i] && !Target.SelectedBy(View)) continue;
    Rows[kept] = Rows[i];
    Fingerprints[kept] = Fingerprints[i];
    ++kept;
  }
  Rows.resize(kept);
  Fingerprints.resize(kept);
}

bool TORVSQLRowsToChange::LockAndSettle(TORVSQLTargetTable& Target, TORVLocalCursor& View) {
  const bool found_under_lock = Target.FoundUnderLock();
  if (Target.InTransaction()) {
    // LockRowsInTransaction lets go of the finding's lock once it has asked.
    const bool at_once = Target.LockRowsInTransaction() && found_under_lock;
    if (at_once || Fingerprints.empty()) return true;
    if (!Target.WaitForRowsInTransaction(TORVLockWaits::EditTableTries, TORVLockWaits::EditTableDelay, &View))
      Check(ORV_ERR_TABLE_LOCKED);
  } else {
    const bool at_once =
        found_under_lock && Target.LockForStatement(0, TORVSQLChangeWaits::LockPauseMs, true, &View);
    Target.UnlockAfterFinding();
    if (at_once) return true;
    if (!Target.LockForStatement(TORVSQLChangeWaits::LockTries, TORVSQLChangeWaits::LockPauseMs, true, &View))
      return false;
  }
  Settle(Target, View);
  return true;
}

bool TORVSQLTargetTable::IsDiskTable() const { return FDiskTable != nullptr; }

bool TORVSQLTargetTable::OthersMayChange() const { return FDiskTable && FDiskTable->OthersMayCommit(); }

void TORVSQLTargetTable::Edit() {
  std::memcpy(FEditBuffer, FBuffer, static_cast<size_t>(FCursor->FRecordSize));
  FCursor->FCurrentRecordBuffer = FBuffer;
  FCursor->InternalEdit();
  CheckCursor(*FCursor);
  FState = State::Edit;
}

void TORVSQLTargetTable::Post() {
  const bool insert = FState == State::Insert;
  FCursor->FCurrentRecordBuffer = FBuffer;
  FCursor->FEditRecordBuffer = insert ? nullptr : FEditBuffer;
  FCursor->InternalPost(insert);
  FCursor->FEditRecordBuffer = nullptr;
  if (FCursor->FErrorCode != 0) {
    const int32_t code = FCursor->FErrorCode;
    const std::string message = FCursor->FErrorMessage;
    Cancel();
    Check(code, message);
  }
  FState = State::Browse;
}

void TORVSQLTargetTable::Cancel() {
  if (FState == State::Browse) return;
  const bool insert = FState == State::Insert;
  FState = State::Browse;
  try {
    FCursor->FCurrentRecordBuffer = FBuffer;
    FCursor->InternalCancel(insert);
  } catch (...) {
    // The error that led here is the one to report.
  }
}

void TORVSQLTargetTable::Delete() {
  FCursor->FCurrentRecordBuffer = FBuffer;
  FCursor->InternalDelete();
  CheckCursor(*FCursor);
}

bool TORVSQLTargetTable::InTransaction() const { return FCursor->FSession && FCursor->FSession->FChangesInTransaction; }

bool TORVSQLTargetTable::LockForStatement(int32_t Tries, uint32_t PauseMs, bool HoldsTableData,
                                          TORVCursor* DataLockCursor) {
  for (int32_t refusals = 0;; ++refusals) {
    if (FCursor->LockTable(ltRW, 1, 0, true)) break;
    if (refusals >= Tries) return false;
    // Another cursor of this process may need the table's data to finish what holds the lock.
    if (HoldsTableData && DataLockCursor) DataLockCursor->UnlockTableData();
    platform::Sleep(PauseMs);
    if (HoldsTableData && DataLockCursor) DataLockCursor->LockTableData();
  }
  FHasRW = true;
  FHasXIRW = FCursor->LockTable(ltXIRW, 1, 0, false) || FCursor->LockTable(ltXIRW, 1, 0, true);
  return true;
}

bool TORVSQLTargetTable::LockRowsInTransaction() {
  if (!FHasXIRW) FHasXIRW = FCursor->LockTable(ltXIRW, 1, 0, false);
  UnlockAfterFinding();
  // Only beside the ltXIRW, which makes it a lock of this process's list alone: a shared lock
  // of the file held while asking for the change lock could wait on another process that waits
  // on it in turn.
  if (FHasXIRW && !FHasS) FHasS = FCursor->LockTable(ltS, 1, 0, true);
  return FHasXIRW;
}

bool TORVSQLTargetTable::WaitForRowsInTransaction(int32_t Tries, uint32_t PauseMs, TORVCursor* DataLockCursor) {
  for (int32_t refusals = 0; !FHasXIRW; ++refusals) {
    FHasXIRW = FCursor->LockTable(ltXIRW, 1, 0, true);
    if (FHasXIRW) break;
    if (refusals >= Tries) return false;
    // Another cursor of this process may need the table's data to finish what holds the lock.
    if (DataLockCursor) DataLockCursor->UnlockTableData();
    platform::Sleep(PauseMs);
    if (DataLockCursor) DataLockCursor->LockTableData();
  }
  return true;
}

void TORVSQLTargetTable::LockForFinding() {
  if (!FHasFindS) FHasFindS = FCursor->LockTable(ltS, 1, 0, true);
}

void TORVSQLTargetTable::UnlockAfterFinding() {
  if (FHasFindS) FCursor->UnlockTable(ltS, true);
  FHasFindS = false;
}

void TORVSQLTargetTable::CheckOtherValueFits(TORVVariant& Value, const TORVFieldDef& Def, int32_t FieldNo) {
  if (Value.IsNull() || !(IsIntegerFieldType(Def.BaseFieldType) || IsDateTimeFieldType(Def.BaseFieldType))) return;
  // The record an edit keeps its original in, which a statement that inserts does not use.
  if (FState == State::Edit) throw EORVException(20192, "Nil pointer occured");
  try {
    FCursor->StoreFieldValue(Value, Def, FieldNo, FEditBuffer);
  } catch (const EORVException& e) {
    // A value that converts to no value of the column's type at all (a text that is no number)
    // is refused where its row goes in, as any value that fails there.
    if (e.NativeError() != 30051 && e.NativeError() != 30052) throw;
  }
}

void TORVSQLTargetTable::UnlockAfterStatement() {
  if (!FCursor) return;
  UnlockAfterFinding();
  if (FHasS) FCursor->UnlockTable(ltS, true);
  if (FHasXIRW) FCursor->UnlockTable(ltXIRW, true);
  if (FHasRW) FCursor->UnlockTable(ltRW, true);
  FHasS = FHasXIRW = FHasRW = false;
}

// ---- Storing a value ------------------------------------------------------------------------

namespace {

// A binary value (MimeToBin's bytes, the value of another binary column) into a BYTES or
// VARBYTES column. The record keeps Size + 1 bytes for such a column: BYTES holds its bytes
// padded with zeros, VARBYTES a 16-bit little-endian length and then the bytes. A value that
// does not fit is refused, never cut.
void SetBinaryIntoField(const TORVVariant& Value, TORVLocalCursor& Cursor, const TORVFieldDef& Def, int32_t FieldNo) {
  const auto* bytes = static_cast<const uint8_t*>(Value.pData());
  const int32_t length = bytes ? Value.DataSize() : 0;
  const bool var = Def.BaseFieldType == bftVarBytes;
  const int32_t room = var ? Def.MemoryDataSize - 2 : Def.FieldSize;
  if (length < 0 || length > room)
    throw EORVException(30650, "Invalid field size: %d bytes for field '%s' (at most %d)", {length, Def.Name, room});
  std::vector<uint8_t> data(static_cast<size_t>(Def.MemoryDataSize), 0);
  const size_t at = var ? 2 : 0;
  if (var) {
    data[0] = static_cast<uint8_t>(length & 0xFF);
    data[1] = static_cast<uint8_t>(length >> 8);
  }
  if (length > 0) std::memcpy(data.data() + at, bytes, static_cast<size_t>(length));
  TORVVariant stored;
  stored.SetData(data.data(), static_cast<int32_t>(data.size()), Def.BaseFieldType, true);
  Cursor.SetFieldValue(stored, FieldNo, true, Cursor.FCurrentRecordBuffer);
}

// The column types whose values take a way of their own into a record: binary values into
// byte columns, and BLOBs. One test on the way of every other value.
constexpr uint32_t kOwnWayTypes =
    1u << bftBytes | 1u << bftVarBytes | 1u << bftBlob | 1u << bftClob | 1u << bftWideClob;

}  // namespace

void SetORVVariantIntoField(TORVVariant* Value, TORVSQLTargetTable& Table, int32_t FieldNo) {
  if (!Value) throw EORVException(30359, "Value is Null");
  TORVLocalCursor& cursor = Table.Cursor();
  const TORVFieldDef& def = Table.FieldDef(FieldNo);
  if (Value->IsNull() || !(kOwnWayTypes >> def.BaseFieldType & 1u)) {
    // Checked against what the column holds (StoreFieldValue): an integer beyond its type's
    // range, a date that names no day, a time beyond a day are refused, never stored cut or as
    // another day. An integer of another width (a parameter bound wider or narrower than its
    // column) goes in converted with the value itself left as it is.
    cursor.StoreFieldValue(*Value, def, FieldNo, cursor.FCurrentRecordBuffer);
    return;
  }
  switch (def.BaseFieldType) {
    case bftBytes:
    case bftVarBytes:
      if (Value->DataType() == bftBlob || Value->DataType() == bftBytes || Value->DataType() == bftVarBytes)
        SetBinaryIntoField(*Value, cursor, def, FieldNo);
      else
        cursor.StoreFieldValue(*Value, def, FieldNo, cursor.FCurrentRecordBuffer);
      return;
    default:
      // Through the column's stream, which the post stores with the record.
      cursor.SetBlobFieldValue(*Value, FieldNo, cursor.FCurrentRecordBuffer, Table.Inserting(),
                               Table.Editing() && !Table.Inserting());
      return;
  }
}

// ---- The names of a value ------------------------------------------------------------------

void RefuseUnreachableNames(TORVExprNode* Node, IORVAO* Row) {
  if (!Node) return;
  if (auto* field = dynamic_cast<TORVExprNodeField*>(Node)) {
    if (field->CanBeAssigned(Row, nullptr, nullptr, nullptr, false)) return;
    if (field->FTableName.empty()) throw EORVException(30115, "Field '%s' not found", {field->FFieldName});
    throw EORVException(30197, "Field '%s' not found", {field->FTableName + "." + field->FFieldName});
  }
  if (auto* subquery = dynamic_cast<TORVExprNodeSubquery*>(Node)) {
    if (!subquery->CanBeAssigned(Row, nullptr, nullptr, nullptr, false)) subquery->RaiseNotAssignable(Row);
    return;
  }
  for (const TORVExprNodePtr& child : Node->Children) RefuseUnreachableNames(child.get(), Row);
}

void RefuseAggregates(TORVExprNode* Node, const char* Clause) {
  if (Node && Node->IsAggregated())
    throw EORVException(30654, "Aggregate functions cannot be used in %s", {std::string(Clause)});
}

bool ValueMayReadTable(TORVExprNode* Node, const std::string& EngineTableName) {
  if (!Node) return false;
  if (const auto* subquery = dynamic_cast<const TORVExprNodeSubquery*>(Node))
    return subquery->MayReadTable(EngineTableName);
  for (const TORVExprNodePtr& child : Node->Children)
    if (ValueMayReadTable(child.get(), EngineTableName)) return true;
  return false;
}

}  // namespace orv
