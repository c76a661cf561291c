// Maintenance of a table component's stored table: create, delete, empty, rename, indexes and
// column names. Table-level operations run through a cursor of their own, exclusive and
// writable, freed at the end; the database component stays open for their duration.
#include <functional>
#include <string>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_names.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_field_default.h"
#include "dbengine/storage/orv_field_value_range.h"
#include "platform/base/cp1252.h"
#include "platform/data/database_error.h"

namespace orv {

using namespace platform::data;

namespace {

[[noreturn]] void InTransactionError(int32_t Code, const char* Operation) {
  throw EORVException(Code, "Cannot perform '%s' operation on a database in transaction", {std::string(Operation)});
}

bool NeedsSize(TORVAdvancedFieldType Type) {
  switch (Type) {
    case aftChar:
    case aftString:
    case aftWideChar:
    case aftWideString:
    case aftGuid:
    case aftBytes:
    case aftVarBytes: return true;
    default: return false;
  }
}

bool IsExpression(const TORVVariant& Value) {
  IORVDefaultValueExpressionFactory* factory = GetDefaultValueExpressionFactory();
  return factory && factory->IsNonConstantExpression(Value);
}

// Whether a default or bound (not NULL) whose text is empty stands for none: a text set empty,
// the DATE of no date. A TIME of midnight and a date-time without a date at midnight (a time put
// into a TIMESTAMP column) have the empty text too, and are values all the same.
bool EmptyTextStandsForNone(const TORVVariant& Value) {
  return Value.DataType() != bftTime && Value.DataType() != bftDateTime && Value.GetDataAsAnsiString().empty();
}

// A bound of a CHECK constraint in the column's type; one with an empty text means none.
void CorrectBound(TORVVariant& Value, TORVBaseFieldType Type) {
  if (Value.GetIsNull()) {
    Value.SetNull(Type);
  } else if (EmptyTextStandsForNone(Value)) {
    Value.SetNull(Value.DataType());
  } else {
    Value.Cast(Type);
  }
}

// Every ftGuid column holds the 38 characters of a GUID's text.
void AutoCorrectFieldDefs(TFieldDefs& FieldDefs) {
  for (int i = 0; i < FieldDefs.Count(); ++i)
    if (FieldDefs[i]->DataType() == ftGuid) FieldDefs[i]->SetSize(38);
}

bool DefaultStandsForNone(const TORVVariant& Value) {
  try {
    return EmptyTextStandsForNone(Value);
  } catch (const std::exception&) {
    return false;  // a value with no text (a DATE of no day): the cast below judges it
  }
}

bool IsTextConstant(const TORVVariant& Value) {
  std::string text;
  return !Value.GetIsNull() && Value.IsStringDataType() && !Value.IsWideStringDataType() &&
         UnquoteDefaultText(Value.GetDataAsAnsiString(), text);
}

void AutoCorrectAdvFieldDefs(TORVAdvFieldDefs& Defs) {
  for (int32_t i = 0; i < Defs.GetCount(); ++i) {
    TORVAdvFieldDef& def = *Defs[i];
    const TORVBaseFieldType bft = AdvancedFieldTypeToBaseFieldType(def.DataType);
    TORVVariant& value = *def.DefaultValue;
    if (def.CarriesStoredDefault()) {
      // Read from a table and left as it was: it goes over byte for byte.
    } else if (!value.GetIsNull() && DefaultStandsForNone(value)) {
      value.SetNull(value.DataType());
    } else {
      bool expression = false;
      const bool constant = IsTextConstant(value);
      try {
        expression = !constant && IsExpression(value);
      } catch (...) {
        expression = false;
      }
      // The engine keeps no typed value of a BLOB column: its default stays text, which new
      // records receive through a BLOB stream. A text constant (the SQL layer keeps DEFAULT
      // 'text' as "text") stays one, with or without the expression engine to read it. Any other
      // default is converted as a value put into the column is: one the column does not hold
      // (DEFAULT 300 of a SHORTINT) is refused with the definition, never kept cut to the
      // column's width.
      if (!expression && !constant && !IsBLOBFieldType(bft)) {
        if (value.GetIsNull()) {
          value.SetNull(bft);
        } else {
          CastCheckedForField(value, bft, def.Name);
        }
      }
    }
    CorrectBound(*def.MinValue, bft);
    CorrectBound(*def.MaxValue, bft);
    if (def.Size != 0 && !IsStringFieldType(bft) && bft != bftBytes && bft != bftVarBytes) def.Size = 0;
    if (def.DataType == aftGuid) def.Size = 38;
  }
}

// Every default written anew goes into its column as an insert that leaves the column out
// would put it there, or the definition is refused: a text constant no date reads from
// (DEFAULT 'abc' of a DATE), one longer than its column, a time of day where a DATE wants a day
// (DEFAULT CURRENT_TIME, evaluated once here). A default carried over as the table stores it
// is not judged again (a repair, a copy or an ALTER of another column must not fail on it): one
// its column cannot hold is no default.
void JudgeAdvFieldDefaults(const TORVAdvFieldDefs& Defs) {
  for (int32_t i = 0; i < Defs.GetCount(); ++i) {
    const TORVAdvFieldDef& def = *Defs[i];
    const TORVVariant& stored = *def.DefaultValue;
    if (stored.GetIsNull() || IsBLOBFieldType(def.DataType) || def.CarriesStoredDefault()) continue;
    TORVFieldDef field;
    field.Name = def.Name;
    field.SetFieldDefDataType(def.DataType, def.Size);
    TORVVariant value;
    if (IsTextConstant(stored)) {
      DefaultLiteral(stored, value);
    } else if (stored.IsStringDataType()) {
      IORVDefaultValueExpressionFactory* factory = GetDefaultValueExpressionFactory();
      std::unique_ptr<IORVDefaultValueExpression> e;
      try {
        if (factory && factory->IsNonConstantExpression(stored))
          e = factory->ParseForDefaultValueExpression(stored.GetDataAsAnsiString());
      } catch (...) {
        e.reset();
      }
      if (e) {
        const TORVVariant* result = e->GetValue(true);
        if (!result || result->GetIsNull()) continue;
        value.Assign(*result, true);
      } else if (!factory) {
        // Without the expression engine a text may be an expression it would evaluate.
        continue;
      } else {
        value.Assign(stored, true);
      }
    } else {
      value.Assign(stored, true);
    }
    CheckValueForField(value, field);
  }
}

void CheckAdvFieldDefs(const TORVAdvFieldDefs& Defs, const std::string& TableName) {
  for (int32_t i = 0; i < Defs.GetCount(); ++i) {
    const TORVAdvFieldDef& def = *Defs[i];
    if (def.Name.empty()) throw EORVException(30499, "Missing field name. FieldNo=%d, table '%s'", {i, TableName});
    const TORVBaseFieldType bft = AdvancedFieldTypeToBaseFieldType(def.DataType);
    if (def.Size <= 0 && NeedsSize(def.DataType))
      throw EORVException(30453, "Cannot create table '%s' with field: %s %s(%d)",
                          {TableName, def.Name, BftToStr(bft), def.Size});
    if (IsBLOBFieldType(bft) && def.BLOBCompressionAlgorithm != caNone &&
        (def.BLOBCompressionMode < 1 || def.BLOBCompressionMode > 9))
      throw EORVException(20257,
                          "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. Cannot create "
                          "table '%s'",
                          {def.Name, TableName});
  }
}

// Only text and byte columns are indexed by a prefix; every other column is indexed whole,
// which the engine records as 20.
void AutoCorrectAdvIndexDefs(TORVAdvIndexDefs& Indexes, const TORVAdvFieldDefs& Fields, const TFieldDefs& FieldDefs) {
  for (int32_t i = 0; i < Indexes.GetCount(); ++i) {
    TORVAdvIndexDef& adv = *Indexes[i];
    TORVIndexDef scratch;
    ConvertAdvIndexDefToORVIndexDef(adv, scratch, FieldDefs);
    for (int32_t c = 0; c < scratch.ColumnCount(); ++c) {
      TORVIndexColumn& column = scratch.Columns(c);
      const TORVAdvFieldDef* field = Fields.Find(column.FieldName);
      if (column.MaxIndexedSize > 0 && (!field || IsSizebleFieldType(field->DataType))) continue;
      if (column.MaxIndexedSize != 20) column.MaxIndexedSize = 20;
    }
    ConvertORVIndexDefToAdvIndexDef(scratch, adv);
  }
}

}  // namespace

bool TORVTable::SessionInTransaction() {
  TORVDatabase* db = Database();
  if (!db || !db->Handle()) return false;
  // On MEMORY and a single-user file every session's changes belong to the one open
  // transaction: a change of the table list or of a table's structure, which no ROLLBACK takes
  // back whole, waits for its end there as it does in the session's own transaction.
  if (const auto* local = dynamic_cast<const TORVLocalSession*>(db->Handle())) return local->ChangesBelongToTransaction();
  return db->Handle()->FInTransaction;
}

std::unique_ptr<TORVLocalCursor> TORVTable::TableOperationCursor() {
  TORVDatabase* db = Database();
  if (!db || !db->Handle()) throw EORVException(10311, "Nil pointer occured");
  auto cursor = std::make_unique<TORVLocalCursor>();
  cursor->FSession = db->Handle();
  cursor->FTableName = EngineName(TableName(), TORVNameKind::Table);
  cursor->FInMemory = InMemory();
  cursor->FTemporary = Temporary();
  cursor->FReadOnly = false;
  cursor->FExclusive = true;
  return cursor;
}

void TORVTable::ReloadFieldDefs(TORVCursor& Cursor) {
  // An open dataset's buffers hold its calculated fields behind the record: the reload must
  // not shrink them.
  const int32_t size = Cursor.FRecordBufferSize;
  const int32_t extra = size - Cursor.FCalculatedFieldsOffset;
  Cursor.InternalInitFieldDefs();
  if (extra > 0) Cursor.FRecordBufferSize += extra;
}

void TORVTable::CreateTable() { CreateStoredTable(true); }

void TORVTable::CreateNewTable() { CreateStoredTable(false); }

void TORVTable::CreateStoredTable(bool ReplaceExisting) {
  CheckInactive();
  CheckBlankTableName();
  TORVDBFlagGuard flag(*this, dbfTable);
  std::unique_ptr<TORVLocalCursor> cursor = TableOperationCursor();
  cursor->FDisableTempFiles = DisableTempFilesFor();
  AddPersistentFieldsToFieldDefs();
  const std::string table = EngineName(TableName(), TORVNameKind::Table);
  if (AdvFieldDefs().GetCount() == 0) {
    AutoCorrectFieldDefs(FieldDefs());
    ConvertFieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
    CheckAdvFieldDefs(AdvFieldDefs(), table);
  } else {
    AutoCorrectAdvFieldDefs(AdvFieldDefs());
    CheckAdvFieldDefs(AdvFieldDefs(), table);
    JudgeAdvFieldDefaults(AdvFieldDefs());
    ConvertAdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
  }
  if (AdvIndexDefs().GetCount() == 0) {
    ConvertIndexDefsToAdvIndexDefs(IndexDefs(), AdvIndexDefs());
  } else {
    ConvertAdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
  }
  AutoCorrectAdvIndexDefs(AdvIndexDefs(), AdvFieldDefs(), FieldDefs());
  ConvertAdvIndexDefsToORVIndexDefs(AdvIndexDefs(), ORVIndexDefs(), FieldDefs());
  ConvertAdvFieldDefsToORVFieldDefs(AdvFieldDefs(), ORVFieldDefs(), ORVIndexDefs(), ORVConstraintDefs(), Temporary());
  if (SessionInTransaction()) InTransactionError(20182, "CreateTable");
  if (ReplaceExisting)
    cursor->CreateTable(ORVFieldDefs(), ORVIndexDefs(), ORVConstraintDefs());
  else
    cursor->CreateNewTable(ORVFieldDefs(), ORVIndexDefs(), ORVConstraintDefs());
}

void TORVTable::DeleteTable() {
  if (Active()) Close();
  CheckBlankTableName();
  TORVDBFlagGuard flag(*this, dbfTable);
  std::unique_ptr<TORVLocalCursor> cursor = TableOperationCursor();
  if (SessionInTransaction()) InTransactionError(20183, "DeleteTable");
  cursor->DeleteTable();
}

void TORVTable::EmptyTable() {
  CheckInactive();
  TORVDBFlagGuard flag(*this, dbfTable);
  std::unique_ptr<TORVLocalCursor> cursor = TableOperationCursor();
  cursor->EmptyTable();
}

void TORVTable::RenameTable(const std::string& NewTableName) {
  CheckInactive();
  CheckBlankTableName();
  TORVDBFlagGuard flag(*this, dbfTable);
  std::unique_ptr<TORVLocalCursor> cursor = TableOperationCursor();
  if (SessionInTransaction()) InTransactionError(20181, "RenameTable");
  cursor->RenameTable(EngineName(NewTableName, TORVNameKind::Table));
  FTableName = NewTableName;
}

void TORVTable::AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                         const std::string& DescFields, const std::string& CaseInsFields) {
  FieldDefs().Update();
  TORVDBFlagGuard flag(*this, dbfIndexList);
  std::unique_ptr<TORVLocalCursor> temporary;
  TORVCursor* cursor = Handle();
  if (cursor) {
    CheckBrowseMode();
    CursorPosChanged();
  } else {
    temporary = GetHandle();
    cursor = temporary.get();
  }
  if (Name.empty()) throw EORVException(20046, "Invalid index name '%s'", {Name});
  if (Fields.empty()) throw EORVException(20047, "Cannot find index field '%s'", {Fields});
  if (SessionInTransaction()) InTransactionError(20175, "AddIndex");
  TORVIndexDef def;
  FillORVIndexDef(def, EngineName(Name, TORVNameKind::Index), EngineNameList(Fields, TORVNameKind::Field), Options,
                  false, EngineNameList(DescFields, TORVNameKind::Field), EngineNameList(CaseInsFields, TORVNameKind::Field), {},
                  FieldDefs());
  ReloadFieldDefs(*cursor);
  UnderExclusiveLock(*cursor, [&] { cursor->AddIndex(def); });
  IndexDefs().SetUpdated(false);
}

void TORVTable::UnderExclusiveLock(TORVCursor& Cursor, const std::function<void()>& Change) {
  if (!Cursor.LockTable(ltX, 50, 100, true))
    throw EORVException(20228, "Cannot access table '%s' in exclusive mode. Table is open by another user",
                        {EngineName(TableName(), TORVNameKind::Table)});
  try {
    Change();
  } catch (...) {
    try {
      Cursor.UnlockTable(ltX, true);
    } catch (...) {
    }
    throw;
  }
  Cursor.UnlockTable(ltX, true);
}

void TORVTable::DropIndexes(const std::string* Name) {
  TORVDBFlagGuard flag(*this, dbfIndexList);
  std::unique_ptr<TORVLocalCursor> temporary;
  TORVCursor* cursor = Handle();
  if (cursor) {
    CheckBrowseMode();
  } else {
    temporary = GetHandle();
    cursor = temporary.get();
  }
  if (SessionInTransaction()) {
    if (Name) InTransactionError(20177, "DeleteIndex");
    InTransactionError(20178, "DeleteAllIndexes");
  }
  ReloadFieldDefs(*cursor);
  // An index goes as one is added: while no other connection uses the table. A statement or an
  // open transaction of another connection may read or change the table through it, and would
  // go on writing its pages after they were freed and taken by something else.
  UnderExclusiveLock(*cursor, [&] {
    if (Name) {
      cursor->DeleteIndex(EngineName(*Name, TORVNameKind::Index));
    } else {
      cursor->DeleteAllIndexes();
    }
  });
  IndexDefs().SetUpdated(false);
}

void TORVTable::DeleteIndex(const std::string& Name) { DropIndexes(&Name); }

void TORVTable::DeleteAllIndexes() { DropIndexes(nullptr); }

void TORVTable::RenameField(const std::string& FieldName, const std::string& NewFieldName) {
  CheckInactive();
  const bool exclusive = Exclusive();
  SetExclusive(true);
  try {
    Open();
    if (SessionInTransaction()) InTransactionError(20179, "RenameField");
    Handle()->RenameField(EngineName(FieldName, TORVNameKind::Field), EngineName(NewFieldName, TORVNameKind::Field));
  } catch (...) {
    try {
      Close();
    } catch (...) {
    }
    SetExclusive(exclusive);
    throw;
  }
  Close();
  SetExclusive(exclusive);
}

}  // namespace orv
