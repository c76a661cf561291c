#include "dbengine/sql/orv_query.h"

#include <utility>

#include "dbengine/access/orv_main_engine.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "platform/data/database_error.h"

namespace orv {

using platform::data::TParam;
using platform::data::TParams;
using platform::data::Variant;
using platform::data::VarType;

namespace {

// The marker a colon between double quotes becomes while the parameter parser reads the
// text, so that "a:b" is no parameter.
constexpr const char* kQuotedColon = "\":\"";
constexpr const char* kCutColon = "\"<cut colon>\"";

std::string ReplaceAll(std::string Text, const std::string& From, const std::string& To) {
  for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
  return Text;
}

// A data-layer value as the engine's variant value.
TORVVarValue ToVarValue(const Variant& Value) {
  switch (Value.Type()) {
    case VarType::Empty: return {varEmpty, std::monostate{}};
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
    default: break;
  }
  throw EORVException(30207, "Parameter value of this type cannot be passed to the engine");
}

}  // namespace

// ---- TORVQueryDataLink --------------------------------------------------------------------------

platform::data::TDataSet* TORVQueryDataLink::GetDetailDataSet() { return FQuery; }

void TORVQueryDataLink::ActiveChanged() {
  if (FQuery->Active()) FQuery->RefreshParams();
}

void TORVQueryDataLink::CheckBrowseMode() {
  if (FQuery->Active()) FQuery->CheckBrowseMode();
}

void TORVQueryDataLink::RecordChanged(platform::data::TField* Field) {
  if (!Field && FQuery->Active()) FQuery->RefreshParams();
}

// ---- TORVQuery ------------------------------------------------------------------------------------

TORVQuery::TORVQuery(TORVComponent* AOwner)
    : TORVDataSet(AOwner), FDataLink(std::make_unique<TORVQueryDataLink>(this)) {}

TORVQuery::~TORVQuery() {
  try {
    Disconnect();
  } catch (...) {
  }
  FDataLink.reset();
}

void TORVQuery::SetSQL(const std::string& Value) {
  if (Value == FSQL) return;
  Disconnect();
  FSQL = Value;
  QueryChanged();
}

void TORVQuery::QueryChanged() {
  Disconnect();
  if (FParamCheck) {
    TParams fresh;
    FParamUses.clear();
    const std::string parsed = fresh.ParseSQL(ReplaceAll(FSQL, kQuotedColon, kCutColon), true, &FParamUses);
    FText = ReplaceAll(parsed, kCutColon, kQuotedColon);
    fresh.AssignValues(FParams);
    FParams.Clear();
    FParams.Assign(fresh);
  } else {
    FParamUses.clear();
    FText = FSQL;
  }
  DataEvent(platform::data::dePropertyChange, 0);
}

void TORVQuery::SetDataSource(platform::data::TDataSource* Value) {
  // The master, following its own masters, must not come back to this query.
  platform::data::TDataSet* ds = Value ? Value->DataSet() : nullptr;
  for (int guard = 0; ds && guard < 1000; ++guard) {
    if (ds == this) platform::data::DatabaseError("Circular datalinks are not allowed", Name());
    platform::data::TDataSource* master = ds->GetDataSource();
    ds = master ? master->DataSet() : nullptr;
  }
  FDataLink->SetDataSource(Value);
}

void TORVQuery::Prepare() {
  const bool held = DBFlag(dbfPrepared);
  SetDBFlag(dbfPrepared, true);
  try {
    SetPrepared(true);
  } catch (...) {
    // A failed prepare holds nothing: not the flag, not the database.
    if (!held) SetDBFlag(dbfPrepared, false);
    throw;
  }
}

void TORVQuery::UnPrepare() {
  SetPrepared(false);
  SetDBFlag(dbfPrepared, false);
}

void TORVQuery::Disconnect() {
  Close();
  UnPrepare();
  ReleaseMemoryDatabase();
}

void TORVQuery::SetPrepared(bool Value) {
  if (Handle()) {
    if (Value) throw EORVException(30141, "Cannot perform this operation on an open dataset");
    FExternalHandle = nullptr;
  }
  if (FPrepared == Value) return;
  if (Value) {
    FRowsAffected = -1;
    FCheckRowsAffected = true;
    if (FSQL.size() < 2) throw EORVException(30142, "No SQL statement available");
    auto processor = std::make_unique<TORVLocalSQLProcessor>(this);
    processor->FRequestLive = FRequestLive;
    processor->FInMemory = InMemory();
    // The processor runs the text the parameter parser returned: its parameters are "?".
    processor->PrepareStatement(FParamCheck ? FText : FSQL);
    FStmtHandle = std::move(processor);
  } else {
    if (FCheckRowsAffected) FRowsAffected = RowsAffected();
    FStmtHandle.reset();
    ReleaseMemoryDatabase();
  }
  FPrepared = Value;
}

int32_t TORVQuery::RowsAffected() const {
  if (FPrepared && FStmtHandle) return static_cast<int32_t>(FStmtHandle->FRowsAffected);
  return FRowsAffected;
}

void TORVQuery::SetDBFlag(int32_t Flag, bool Value) {
  if (!Value && DBFlag(Flag)) {
    bool others = false;
    for (int32_t f = dbfOpened; f <= dbfRepair; ++f) others = others || (f != Flag && DBFlag(f));
    if (!others) SetPrepared(false);
  }
  TORVDataSet::SetDBFlag(Flag, Value);
}

void TORVQuery::ExecSQL() {
  CheckInactive();
  TORVDBFlagGuard flag(*this, dbfExecSQL);
  CreateCursor(false);
}

TORVCursor* TORVQuery::CreateHandle() {
  TORVDatabase* db = Database();
  const bool silent = db && db->SilentMode();
  if (db) db->SetSilentMode(true);
  try {
    TORVCursor* cursor = FExternalHandle ? FExternalHandle : CreateCursor(true);
    if (db) db->SetSilentMode(silent);
    return cursor;
  } catch (...) {
    if (db) db->SetSilentMode(silent);
    throw;
  }
}

TORVCursor* TORVQuery::CreateCursor(bool GenHandle) {
  if (FSQL.empty()) throw EORVException(20034, "No SQL statement available");
  SetPrepared(true);
  if (DataSource()) SetParamsFromCursor();
  TORVCursor* cursor = GetQueryCursor(GenHandle);
  FCheckRowsAffected = cursor == nullptr;
  return cursor;
}

namespace {

// The engine's type of a parameter of an integer type: the width it was bound with (AsSmallInt
// a SMALLINT, AsLargeInt a LARGEINT, …), never the width its value happens to fit, so that the
// statement computes as it would with a value of that type written in. bftUnknown for any
// other type.
TORVBaseFieldType IntegerParamType(platform::data::TFieldType Type) {
  using namespace platform::data;
  switch (Type) {
    case ftShortint: return bftSignedInt8;
    case ftSmallint: return bftSignedInt16;
    case ftInteger:
    case ftAutoInc: return bftSignedInt32;
    case ftLargeint: return bftSignedInt64;
    case ftByte: return bftUnsignedInt8;
    case ftWord: return bftUnsignedInt16;
    case ftLongWord: return bftUnsignedInt32;
    default: return bftUnknown;
  }
}

// The value of a parameter of an integer type in its width. A client may type a parameter and
// then give it any value: one the width cannot hold is refused, as the data layer refuses to
// read it as an integer of that width, rather than passed on cut or in a wider type.
template <class T>
T IntegerParamValue(const TParam& p) {
  const int64_t v = p.Value().AsInt64();
  if (!std::in_range<T>(v)) throw platform::data::EVariantError("Arithmetic overflow in variant conversion");
  return static_cast<T>(v);
}

// The engine's value of one parameter: a typed NULL for a NULL value, nothing at all for a
// parameter of unknown type.
void FillQueryEngineParam(TORVSQLParam& e, const TParam& p) {
  if (p.DataType() == platform::data::ftUnknown) {
    e.Clear(bftUnknown);
    e.SourceKind = -1;
    return;
  }
  // An entry keeps its type and buffer for a value of the kind it had on the previous run (the
  // engine casts a value set into a typed entry); any other value starts from a new entry.
  const int32_t kind = static_cast<int32_t>(p.DataType()) * 256 + static_cast<int32_t>(p.Value().Type());
  if (kind != e.SourceKind) e.Clear(bftUnknown);
  e.SourceKind = kind;
  e.SetNull();
  if (p.IsNull()) {
    // The NULL of the type a value of the parameter's type takes: a wide text's is a WIDEVARCHAR,
    // as its text is, where the first name of its type would make it a WIDECHAR.
    const TORVBaseFieldType integer = IntegerParamType(p.DataType());
    e.SetDataType(integer != bftUnknown                          ? integer
                  : p.DataType() == platform::data::ftWideString ? bftWideVarchar
                                                                 : AdvancedFieldTypeToBaseFieldType(
                                                                       FieldTypeToORVAdvFieldType(p.DataType())));
    return;
  }
  // An integer is stored in the parameter's own width: a new entry takes the width of the
  // setter, a kept one already has it.
  switch (p.DataType()) {
    case platform::data::ftShortint: e.SetDataAsSignedInt8(IntegerParamValue<int8_t>(p)); break;
    case platform::data::ftSmallint: e.SetDataAsSignedInt16(IntegerParamValue<int16_t>(p)); break;
    case platform::data::ftInteger:
    case platform::data::ftAutoInc: e.SetDataAsSignedInt32(IntegerParamValue<int32_t>(p)); break;
    case platform::data::ftLargeint: e.SetDataAsSignedInt64(p.Value().AsInt64()); break;
    case platform::data::ftByte: e.SetDataAsUnsignedInt8(IntegerParamValue<uint8_t>(p)); break;
    case platform::data::ftWord: e.SetDataAsUnsignedInt16(IntegerParamValue<uint16_t>(p)); break;
    case platform::data::ftLongWord: e.SetDataAsUnsignedInt32(IntegerParamValue<uint32_t>(p)); break;
    case platform::data::ftTime: {
      // The time of day the value shows: before 1899-12-30 its fraction counts down, and -0.25
      // is 06:00, not a time below midnight.
      const int32_t time = TimeToORVTime(p.AsDateTime());
      e.SetDataAsORVTime(time < 0 ? -time : time);
      break;
    }
    case platform::data::ftBlob:
    case platform::data::ftGraphic: {
      const std::vector<uint8_t> bytes = p.AsBlob();
      e.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), bftBlob, true);
      break;
    }
    case platform::data::ftMemo:
    case platform::data::ftFmtMemo: {
      const std::string text = p.AsAnsiString();
      e.SetData(text.data(), static_cast<int32_t>(text.size()), bftVarchar, true);
      break;
    }
    case platform::data::ftWideMemo: {
      const std::u16string text = p.AsWideString();
      e.SetData(text.data(), static_cast<int32_t>(text.size() * 2), bftWideVarchar, true);
      break;
    }
    case platform::data::ftDate:
      // The day a date names, as a DATE written in: its time of day is no part of it, and it
      // takes part in sums as a date (a DATE less it is a count of days), not as a TIMESTAMP.
      // A value of another kind given to a DATE parameter (a text) goes as it is, below.
      if (p.Value().Type() == platform::data::VarType::Date) {
        e.SetDataAsTDate(p.AsDateTime());
        break;
      }
      [[fallthrough]];
    default: e.SetDataAsVariant(ToVarValue(p.Value())); break;
  }
}

}  // namespace

TORVCursor* TORVQuery::GetQueryCursor(bool GenHandle) {
  TORVSQLParams& engine = FStmtHandle->FSQLParams;
  // The entries of the previous run take the new values in place, in their own buffers.
  int32_t filled = 0;
  const auto next_engine_param = [&]() -> TORVSQLParam& {
    return filled < engine.GetCount() ? *engine.GetValue(filled++) : (++filled, *engine.AddCreated());
  };
  // Each name used once, in the order of the list: the parameters go by position.
  bool by_position = static_cast<int>(FParamUses.size()) == FParams.Count();
  for (size_t i = 0; by_position && i < FParamUses.size(); ++i)
    by_position = FParamUses[i] == FParams[static_cast<int>(i)]->Name();
  if (FParamCheck && !FParamUses.empty() && !by_position) {
    // The processor reads the parsed text, whose "?" are positional: every use of a name gets
    // its own engine parameter with the value of the one parameter of that name, so that a
    // name used twice (":A + :A") reads the same value at both places.
    for (const std::string& name : FParamUses) {
      const TParam* p = FParams.FindParam(name);
      if (!p) throw EORVException(30358, "Value for parameter '%s' not found", {name});
      TORVSQLParam& e = next_engine_param();
      e.Name = name;
      FillQueryEngineParam(e, *p);
    }
  } else {
    for (int i = 0; i < FParams.Count(); ++i) {
      const TParam& p = *FParams[i];
      TORVSQLParam& e = next_engine_param();
      e.Name = p.Name();
      FillQueryEngineParam(e, p);
    }
  }
  engine.Truncate(filled);
  if (!GenHandle) {
    FStmtHandle->ExecuteQuery();
    return nullptr;
  }
  TORVCursor* cursor = FStmtHandle->OpenQuery();
  if (cursor) {
    // The result's columns are the select list's: the dataset keeps that projection.
    cursor->FSettingProjection = true;
    FExternalHandle = cursor;
    SetReadOnlyValue(FStmtHandle->FReadOnly || (Database() && Database()->ReadOnly()));
  }
  return cursor;
}

void TORVQuery::CloseCursor() {
  TORVDataSet::CloseCursor();
  // Closed but still prepared, the statement has stopped running: it holds no table.
  if (FStmtHandle) FStmtHandle->ReleaseTables();
}

bool TORVQuery::KeepsColumnsOnClose() {
  FKeptColumnsStamp = 0;
  if (!FStmtHandle || !FStmtHandle->KeepsResultCursor() || !Handle() || Handle() != FExternalHandle) return false;
  FKeptColumnsStamp = FStmtHandle->ResultCursorStamp();
  return FKeptColumnsStamp != 0;
}

bool TORVQuery::ReopensKeptColumns() {
  if (!FStmtHandle || FKeptColumnsStamp == 0 || FStmtHandle->ResultCursorStamp() != FKeptColumnsStamp ||
      !FStmtHandle->KeepsResultCursor())
    return false;
  TORVSQLCommand* command = FStmtHandle->LastCommand();
  return command && Handle() == command->GetResultCursor();
}

void TORVQuery::SetParamsFromCursor() {
  platform::data::TDataSet* master = FDataLink->DataSet();
  if (!master) return;
  master->FieldDefs().Update();
  for (int i = 0; i < FParams.Count(); ++i) {
    TParam& p = *FParams[i];
    if (p.Bound()) continue;
    p.AssignField(*master->FieldByName(p.Name()));
    p.SetBound(false);
    if (p.IsNull()) p.SetDataType(platform::data::ftInteger);
  }
}

void TORVQuery::RefreshParams() {
  DisableControls();
  try {
    platform::data::TDataSet* master = FDataLink->DataSet();
    if (master && master->Active() && master->State() != platform::data::dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TORVQuery::InternalRefresh() {
  if (!Active()) return;
  // A copied result is brought up to date by running the statement again.
  if (ReadOnly()) {
    Close();
    Open();
  } else {
    TORVDataSet::InternalRefresh();
  }
}

TORVBaseSession* TORVQuery::BuiltinSession(std::unique_ptr<TORVLocalSession>& Session, const char* Name) {
  if (!Session) Session = ConnectBuiltinDatabase(ORVEngine().DBDataList(), Name);
  // The statements work for the session the query belongs to now, which a new session name may
  // have changed since the engine session was made: a table that session holds is its own.
  Session->FSessionHandle = GetDBSession();
  return Session.get();
}

// The statements run in the storage session of the database component they reach, the one the
// table components of the query's session and LASTAUTOINC use too: that session keeps the
// connection's last autoincrement values and its transaction, on MEMORY as on a file.
TORVBaseSession* TORVQuery::GetTableSession(bool InMemory) {
  if (InMemory && !this->InMemory()) return MemoryDatabaseHandle();
  TORVDatabase* db = Database();
  if (!db || !db->Handle()) throw EORVException(10311, "Nil pointer occured");
  return db->Handle();
}

TORVBaseSession* TORVQuery::MemoryDatabaseHandle() {
  if (!FMemoryDatabase) {
    TORVDatabase* db =
        ORVEngine().Sessions().GetSessionByName(SessionName())->DoOpenDatabase(MemoryDatabaseName, ComponentOwner());
    // Closed, the database disconnects the query first (which lets go of it).
    db->AddDataSet(this);
    FMemoryDatabase = db;
  }
  if (!FMemoryDatabase->Handle()) throw EORVException(10311, "Nil pointer occured");
  return FMemoryDatabase->Handle();
}

void TORVQuery::DropMemoryDatabase() {
  TORVDatabase* db = std::exchange(FMemoryDatabase, nullptr);
  db->RemoveDataSet(this);
  if (db->Session()) db->Session()->CloseDatabase(db);
}

TORVBaseSession* TORVQuery::GetTempSession() { return BuiltinSession(FTempSession, "TEMP"); }

bool TORVQuery::GetMultiUser() const { return Database() && Database()->MultiUser(); }

bool TORVQuery::GetDisableTempFiles() const { return Database() && Database()->DisableTempFiles(); }

void TORVQuery::StartTransaction() {
  if (!Database()) throw EORVException(10311, "Nil pointer occured");
  Database()->StartTransaction();
}

void TORVQuery::Commit(bool Flush) {
  if (!Database()) throw EORVException(10311, "Nil pointer occured");
  Database()->Commit(Flush);
}

void TORVQuery::Rollback() {
  if (!Database()) throw EORVException(10311, "Nil pointer occured");
  Database()->Rollback();
}

// ---- Statements of the datasets' provider interface -------------------------------------------

namespace {

// PSExecuteStatement of every dataset: a new query component on the dataset's database,
// session and InMemory setting runs the statement with a copy of the parameters.
class TORVQueryStatementRunner : public IORVProviderStatementRunner {
 public:
  int32_t ExecuteStatement(const std::string& DatabaseName, const std::string& SessionName, bool InMemory,
                           const std::string& SQL, const platform::data::TParams* Params) override {
    TORVQuery query;
    query.SetDatabaseName(DatabaseName);
    query.SetSessionName(SessionName);
    query.SetInMemory(InMemory);
    query.SetSQL(SQL);
    // The statement binds its parameters in the order they appear in its text: the caller's
    // values go to the parameters of their names, whatever order the caller listed them in.
    if (Params) {
      if (query.Params().Count() > 0)
        query.Params().AssignValues(*Params);
      else
        query.Params().Assign(*Params);
    }
    query.ExecSQL();
    return query.RowsAffected();
  }
};

TORVQueryStatementRunner g_statement_runner;

}  // namespace

IORVProviderStatementRunner& QueryStatementRunner() { return g_statement_runner; }

}  // namespace orv
