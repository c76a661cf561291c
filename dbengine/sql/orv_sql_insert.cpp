#include <exception>
#include <memory>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_errors.h"
#include "dbengine/sql/orv_sql_dml.h"
#include "dbengine/sql/orv_sql_parser_common.h"
#include "dbengine/sql/orv_sql_select.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_field_value_range.h"

namespace orv {

namespace {

// A column of the temporary copy holds the value, not the generator: autoincrements become
// the integers they produce.
TORVAdvancedFieldType PlainType(TORVAdvancedFieldType Type) {
  switch (Type) {
    case aftAutoInc: return aftInteger;
    case aftAutoIncShortint: return aftShortint;
    case aftAutoIncSmallint: return aftSmallint;
    case aftAutoIncLargeint: return aftLargeint;
    case aftAutoIncByte: return aftByte;
    case aftAutoIncWord: return aftWord;
    case aftAutoIncCardinal: return aftCardinal;
    default: return Type;
  }
}

// One column of the copy's current row into the target's record. A BLOB travels in its stored
// form into a BLOB of its kind; a text goes as its characters, so that a computed column wider
// than the target's takes a value that fits, and a memo goes as its text into a column of
// another kind; a DATE is checked against the calendar on its way (it may be a count of days).
void CopyColumn(TORVAODataset& From, int32_t FieldNo, TORVSQLTargetTable& To, int32_t ToFieldNo) {
  const TORVFieldDef* def = From.FieldDef(FieldNo, true);
  const TORVFieldDef& to = To.FieldDef(ToFieldNo);
  // Same type and size (the usual case): the cursor copies the bytes.
  if (def->BaseFieldType == to.BaseFieldType &&
      (IsBLOBFieldType(def->BaseFieldType) ||
       (def->MemoryDataSize == to.MemoryDataSize && def->BaseFieldType != bftDate))) {
    From.Cursor().CopyFieldValue(FieldNo, true, ToFieldNo, &To.Cursor());
    return;
  }
  TORVVariant linked(bftUnknown);
  From.GetFieldValue(linked, FieldNo, true);
  // An integer into an integer column of another width goes in as it is read: the store
  // leaves the value as it is (a NULL too).
  if (IsIntegerFieldType(def->BaseFieldType) && IsIntegerFieldType(to.BaseFieldType)) {
    SetORVVariantIntoField(&linked, To, ToFieldNo);
    return;
  }
  TORVVariant value(bftUnknown);
  if (linked.IsNull())
    value.SetNull(linked.DataType());
  else if (linked.IsWideStringDataType())
    value.SetDataAsWideString(linked.GetDataAsWideString());
  else if (linked.IsStringDataType())
    value.SetDataAsAnsiString(linked.GetDataAsAnsiString());
  else
    value.Assign(linked, true);
  SetORVVariantIntoField(&value, To, ToFieldNo);
}

// Whether every value of an integer type From is one an integer column of type To holds.
bool IntegerTypeWithin(TORVBaseFieldType From, TORVBaseFieldType To) {
  const TORVIntegerRange from = IntegerTypeRange(From), to = IntegerTypeRange(To);
  return from.Min >= to.Min && from.Max <= to.Max;
}

// The refusal of the first value of Copy's appended row, of its columns Checked, that its
// column of the target (Targets) does not hold (TORVSQLTargetTable::CheckValueFits); none where
// every one fits. Linked and Value: room for the values read.
std::exception_ptr RefusedValue(TORVAODataset& Copy, const std::vector<int32_t>& Checked,
                                const std::vector<int32_t>& Targets, TORVSQLTargetTable& Target, TORVVariant& Linked,
                                TORVVariant& Value) {
  try {
    for (const int32_t i : Checked) {
      Copy.GetFieldValue(Linked, i, true);
      // An integer is compared as it is read; any other value may be converted on its way.
      if (IsIntegerFieldType(Linked.DataType())) {
        Target.CheckValueFits(Linked, Targets[static_cast<size_t>(i)]);
      } else {
        Value.Assign(Linked, true);
        Target.CheckValueFits(Value, Targets[static_cast<size_t>(i)]);
      }
    }
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Whether a value holds LASTAUTOINC, whose value for a row of the table it names is the one
// the row before took: such a statement computes each row's values as the row goes in. (One
// inside a nested query names its table in the query's text, which ValueMayReadTable reads.)
bool HoldsLastAutoinc(const TORVExprNode* Node) {
  if (!Node) return false;
  if (Node->Operator == doLASTAUTOINC) return true;
  for (const TORVExprNodePtr& child : Node->Children)
    if (HoldsLastAutoinc(child.get())) return true;
  return false;
}

}  // namespace

TORVSQLInsert::TORVSQLInsert(TORVLexer& Lexer, IORVSQLQuery* Query) : TORVSQLCommand(Lexer, Query) {}

TORVSQLInsert::~TORVSQLInsert() {
  // The select's operators go before the database component of another file that its table
  // references hold.
  if (InternalSelecter) InternalSelecter->FreeTree();
}

void TORVSQLInsert::Parse() {
  if (!GetCurrentToken()) throw EORVException(30204, "Blank SQL command");
  const auto next_or = [&](int32_t Code) {
    const TToken last = Token;
    if (!GetNextToken()) throw EORVException(Code, kEnd, {last.LineNum, last.ColumnNum});
  };
  next_or(30205);
  if (!IsWord(rwINTO)) RaiseTokenExpected(30206, "INTO");
  next_or(30207);
  if (!IsType(kNameWordOrParam)) RaiseAtToken(30207, kTableExpected);
  if (IsWord(rwMEMORY)) {
    IntoMemory = true;
    next_or(30208);
    if (!IsType(kNameWordOrParam)) RaiseAtToken(30208, kTableExpected);
  }
  TableName = TokenText();
  next_or(30209);
  if (Token.TokenType == tktDot) {
    DatabaseFileName = TableName;
    next_or(30493);
    if (!IsType({tktString, tktQuotedString, tktBracketedString, tktParameter})) RaiseAtToken(30493, kTableExpected);
    TableName = TokenText();
    next_or(30209);
  }
  if (IsWord(rwPASSWORD)) {
    next_or(30210);
    if (!IsType({tktQuotedString, tktParameter}))
      RaiseAtToken(30210, "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d");
    Password = TokenText();
    next_or(30211);
  }
  if (Token.TokenType == tktLeftParenthesis) {
    TToken ahead;
    LLex->LookNextToken(ahead);
    if (IsReservedWord(ahead, rwSELECT)) {
      GetNextToken();
      InternalSelecter = MakeCommand<TORVSQLUnion>(*LLex, LQuery);
      GetCurrentToken();
      if (Token.TokenType != tktRightParenthesis)
        throw EORVException(20256, "Missing symbol ')' at line %d, column %d", {Token.LineNum, Token.ColumnNum});
      GetNextToken();
    } else {
      for (;;) {
        next_or(2156);
        if (!IsType({tktString, tktQuotedString, tktBracketedString, tktReservedWord}))
          RaiseAtToken(2156, "Field name expected, but '%s' found at line %d, column %d");
        FieldNames.push_back(Token.Text);
        next_or(30212);
        if (Token.TokenType == tktRightParenthesis) break;
        if (Token.TokenType != tktComma) RaiseAtToken(30212, kSymbolExpected);
      }
      next_or(30213);
    }
  }
  if (!InternalSelecter) {
    if (IsWord(rwVALUES)) {
      next_or(30214);
      if (Token.TokenType != tktLeftParenthesis)
        RaiseAtToken(30214, "'(' symbol expected, but '%s' found at line %d, column %d");
      ParseValuesList();
    } else {
      if (Token.TokenType != tktLeftParenthesis && !IsWord(rwSELECT) && Token.TokenType != tktRightParenthesis &&
          Token.TokenType != tktNone)
        throw EORVException(30213, kEnd, {Token.LineNum, Token.ColumnNum});
      if (Token.TokenType == tktLeftParenthesis) GetNextToken();
      if (IsWord(rwSELECT)) {
        InternalSelecter = MakeCommand<TORVSQLUnion>(*LLex, LQuery);
        GetCurrentToken();
      }
      if (Token.TokenType == tktRightParenthesis) GetNextToken();
    }
  }
  // Words the statement does not read are a mistake, never something to drop silently.
  if (GetCurrentToken())
    RaiseAtToken(20260, "End of SQL command expected, but '%s' found at line %d, column %d");
  // Values that read a table, a column or a nested query may depend on more than the
  // parameters: such a statement is parsed again at each run.
  FSelfContained = !InternalSelecter;
  for (const auto& row : FieldValues)
    for (const auto& expr : row) FSelfContained = FSelfContained && IsSelfContainedValueTree(expr->Root());
}

void TORVSQLInsert::RefreshParameters() {
  for (auto& row : FieldValues)
    for (auto& expr : row) RefreshParameterConstants(expr->Root());
}

void TORVSQLInsert::ParseValuesList() {
  while (Token.TokenType == tktLeftParenthesis) {
    const TToken row_start = Token;
    std::vector<std::unique_ptr<TORVExpression>> row;
    for (;;) {
      const TToken last = Token;
      if (!GetNextToken()) throw EORVException(30203, kEnd, {last.LineNum, last.ColumnNum});
      const TToken start = Token;
      auto expr = std::make_unique<TORVExpression>();
      expr->FInMemory = LQuery && LQuery->GetInMemory();
      expr->ParseForValueExpression(LQuery, LLex);
      GetCurrentToken();
      if (expr->IsEmpty())
        throw EORVException(30357, "Error parsing parameter '%s' at line %d, column %d",
                            {start.Text, start.LineNum, start.ColumnNum});
      row.push_back(std::move(expr));
      if (Token.TokenType == tktRightParenthesis) break;
      // Only a comma separates two values: "VALUES (1 2)" is a typo, not two values.
      if (Token.TokenType != tktComma) {
        if (Token.TokenType == tktNone) throw EORVException(30203, kEnd, {last.LineNum, last.ColumnNum});
        RaiseAtToken(30212, kSymbolExpected);
      }
    }
    // Every row must fit the column list, not only the first: a longer later row would
    // otherwise be written by position into the table's other fields.
    if (!FieldNames.empty() && FieldNames.size() != row.size())
      throw EORVException(20259,
                          "Number of field names does not equal the number of field values: %d <> %d. Found at line "
                          "%d, column %d",
                          {static_cast<int32_t>(FieldNames.size()), static_cast<int32_t>(row.size()),
                           row_start.LineNum, row_start.ColumnNum});
    FieldValues.push_back(std::move(row));
    if (!GetNextToken()) return;
    if (Token.TokenType != tktComma) return;
    if (!GetNextToken()) throw EORVException(30203, kEnd, {Token.LineNum, Token.ColumnNum});
    if (Token.TokenType != tktLeftParenthesis)
      RaiseAtToken(30214, "'(' symbol expected, but '%s' found at line %d, column %d");
  }
}

void TORVSQLInsert::ExecSQL(IORVSQLQuery* Query, bool /*IsRoot*/, bool /*RequestLive*/, bool& /*ReadOnly*/,
                            IORVAO* /*ParentQueryAO*/, TORVCursor* /*ParentCursor*/) {
  RowsAffected = 0;
  // A value reads no row: a name (or an aggregate) in one is refused before the first row goes
  // in, not when the row that holds it comes after others already inserted.
  if (!InternalSelecter && !FSelfContained)
    for (const auto& row : FieldValues)
      for (const auto& expr : row) {
        RefuseUnreachableNames(expr->Root(), nullptr);
        RefuseAggregates(expr->Root(), "VALUES");
      }
  std::unique_ptr<TORVDatabase> db;
  TORVBaseSession* session = CreateDbAndTableComponents(Query, DatabaseFileName, Password, IntoMemory, db);
  const auto close = [this](std::unique_ptr<TORVSQLTargetTable> Target) {
    Target->Close();
    FTargetDefinitions = Target->TakeSpareDefinitions();
  };
  std::unique_ptr<TORVSQLTargetTable> target = std::move(FKeptTarget);
  if (target && !target->ResumeKept(session)) close(std::move(target));
  if (!target) {
    target = std::make_unique<TORVSQLTargetTable>();
    target->GiveSpareDefinitions(std::move(FTargetDefinitions));
    target->Open(session, TableName);
    FTargetFieldNos.clear();
  }
  // A value that reads the target would read the rows the statement inserted before its own:
  // as INSERT ... SELECT's query, every value is then computed over the table without the
  // statement's rows, under the statement's change lock. The values of several rows are all
  // computed before the first row goes in too, so that a value beyond its column's range
  // refuses the statement before any row is in; only where a value holds LASTAUTOINC (which
  // gives a row the value the row before it took) is each row's computed as it goes in.
  const auto values_read_target = [&] {
    if (FSelfContained) return false;
    for (const auto& row : FieldValues)
      for (const auto& expr : row)
        if (ValueMayReadTable(expr->Root(), target->Cursor().FTableName)) return true;
    return false;
  };
  const auto values_hold_lastautoinc = [&] {
    for (const auto& row : FieldValues)
      for (const auto& expr : row)
        if (HoldsLastAutoinc(expr->Root())) return true;
    return false;
  };
  if (InternalSelecter)
    InsertSelect(Query, *target);
  else if (values_read_target())
    InsertValuesComputedFirst(*target, true);
  else if (FieldValues.size() > 1 && !values_hold_lastautoinc())
    InsertValuesComputedFirst(*target, false);
  else
    InsertValues(*target);
  // Only a table of the query's own database (or of MEMORY for an in-memory query) is sure to
  // outlive the statement.
  const bool own_database = !db && (!IntoMemory || Query->GetInMemory());
  if (MayKeepPlan && !InternalSelecter && own_database && target->KeepOpen([this] { FKeptTarget.reset(); })) {
    FKeptTarget = std::move(target);
    return;
  }
  close(std::move(target));
}

inline void TORVSQLInsert::CheckRowFits(const TORVSQLTargetTable& Target, size_t Count) const {
  if (FieldNames.size() != Count && static_cast<int32_t>(Count) > Target.FieldCount())
    throw EORVException(20259,
                        "Number of field names does not equal the number of field values: %d <> %d. Found at line "
                        "%d, column %d",
                        {Target.FieldCount(), static_cast<int32_t>(Count), 0, 0});
}

inline int32_t TORVSQLInsert::NamedField(const TORVSQLTargetTable& Target, size_t K) {
  // The columns of the names are looked up once for the open table.
  if (FTargetFieldNos.size() != FieldNames.size()) FTargetFieldNos.assign(FieldNames.size(), -1);
  int32_t field = FTargetFieldNos[K];
  if (field < 0) field = FTargetFieldNos[K] = Target.FieldNo(FieldNames[K]);
  if (field < 0) throw EORVException(30258, "Field '%s' not found in table '%s'", {FieldNames[K], TableName});
  return field;
}

inline TORVVariant* TORVSQLInsert::ComputeValue(TORVExpression& Expr, const TORVSQLTargetTable& Target,
                                                int32_t Field) const {
  TORVVariant* value = Expr.GetValue(true);
  if (!value)
    throw EORVException(30356, "Parameter Value undefined (FieldName='%s', Type='%s')",
                        {Target.FieldDef(Field).Name, AftToStr(Target.FieldDef(Field).AdvancedFieldType)});
  return value;
}

void TORVSQLInsert::InsertValues(TORVSQLTargetTable& Target) {
  for (auto& row : FieldValues) {
    const bool by_name = FieldNames.size() == row.size();
    CheckRowFits(Target, row.size());
    Target.Insert();
    try {
      for (size_t k = 0; k < row.size(); ++k) {
        int32_t field = static_cast<int32_t>(k);
        if (by_name) field = NamedField(Target, k);
        SetORVVariantIntoField(ComputeValue(*row[k], Target, field), Target, field);
      }
      Target.Post();
    } catch (...) {
      Target.Cancel();
      throw;
    }
    ++RowsAffected;
  }
}

void TORVSQLInsert::InsertValuesComputedFirst(TORVSQLTargetTable& Target, bool LockFirst) {
  // The change lock first, as a statement that changes many rows takes it: the values are
  // computed over the table as it stays until the rows are in, never over one that another
  // connection changes meanwhile (one that held the table has committed by then).
  if (LockFirst && Target.InTransaction()) {
    if (!Target.LockRowsInTransaction() &&
        !Target.WaitForRowsInTransaction(TORVLockWaits::EditTableTries, TORVLockWaits::EditTableDelay, nullptr)) {
      Target.UnlockAfterStatement();
      Check(ORV_ERR_TABLE_LOCKED);
    }
  } else if (LockFirst && !Target.LockForStatement(TORVSQLChangeWaits::LockTries, TORVSQLChangeWaits::LockPauseMs,
                                                   false, nullptr)) {
    throw EORVException(20224, "Table is locked");
  }
  try {
    // The values of the rows in turn and their columns, each checked against its column as it is
    // computed; Ends[r]: where the values of row r end. A value is its expression's own result,
    // which nothing computes again before its row goes in (each value of each row is an
    // expression of its own). The first row whose value fails to compute ends the computing:
    // the rows before it go in all the same, and its error follows (unless a row before it fails
    // to go in, whose error comes first), as when each row's values are computed as it goes in.
    // A value its column does not hold (an integer beyond the column's range, a date that names
    // no day) refuses the statement at once, before any row goes in: none of its rows stays.
    size_t count = 0;
    for (const auto& row : FieldValues) count += row.size();
    std::vector<TORVVariant*> values;
    std::vector<int32_t> fields;
    std::vector<size_t> ends;
    values.reserve(count);
    fields.reserve(count);
    ends.reserve(FieldValues.size());
    std::exception_ptr failed;
    for (auto& row : FieldValues) {
      const bool by_name = FieldNames.size() == row.size();
      for (size_t k = 0; k < row.size() && !failed; ++k) {
        TORVVariant* value = nullptr;
        int32_t field = static_cast<int32_t>(k);
        try {
          if (k == 0) CheckRowFits(Target, row.size());
          if (by_name) field = NamedField(Target, k);
          value = ComputeValue(*row[k], Target, field);
        } catch (...) {
          failed = std::current_exception();
          break;
        }
        Target.CheckValueFits(*value, field);
        values.push_back(value);
        fields.push_back(field);
      }
      if (failed) break;
      ends.push_back(values.size());
    }
    size_t begin = 0;
    for (const size_t end : ends) {
      Target.Insert();
      try {
        for (size_t i = begin; i < end; ++i) SetORVVariantIntoField(values[i], Target, fields[i]);
        Target.Post();
      } catch (...) {
        Target.Cancel();
        throw;
      }
      ++RowsAffected;
      begin = end;
    }
    if (failed) std::rethrow_exception(failed);
  } catch (...) {
    Target.UnlockAfterStatement();
    throw;
  }
  Target.UnlockAfterStatement();
}

void TORVSQLInsert::InsertSelect(IORVSQLQuery* Query, TORVSQLTargetTable& Target) {
  bool read_only = true;
  InternalSelecter->ExecSQL(Query, true, false, read_only, nullptr, nullptr);
  TORVAODataset* source = InternalSelecter->GetResultDataset();
  if (!source || !source->Active()) return;
  const int32_t count = source->FieldCount(false);
  std::vector<int32_t> targets(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (!FieldNames.empty()) {
      if (i >= static_cast<int32_t>(FieldNames.size()))
        throw EORVException(20259,
                            "Number of field names does not equal the number of field values: %d <> %d. Found at "
                            "line %d, column %d",
                            {static_cast<int32_t>(FieldNames.size()), count, 0, 0});
      targets[static_cast<size_t>(i)] = Target.FieldNo(FieldNames[static_cast<size_t>(i)]);
      if (targets[static_cast<size_t>(i)] < 0)
        throw EORVException(30258, "Field '%s' not found in table '%s'", {FieldNames[static_cast<size_t>(i)], TableName});
    } else {
      if (i >= Target.FieldCount())
        throw EORVException(20259,
                            "Number of field names does not equal the number of field values: %d <> %d. Found at "
                            "line %d, column %d",
                            {Target.FieldCount(), count, 0, 0});
      targets[static_cast<size_t>(i)] = i;
    }
  }

  // The query's rows are copied before the first one is inserted, so that a query over the
  // target reads the table as it was. A copy that fails stops the statement with its log.
  // Inside a transaction the rows before a refused row would stay in it (outside one the batch
  // below takes them back): there a value its column does not hold refuses the statement before
  // the first row goes in, each row's values checked as the row is copied. The columns that
  // cannot hold such a value go unchecked: those of integers whose every value their column of
  // the target holds (an INTEGER into a LARGEINT), and those into a column of neither integers
  // nor dates and times.
  const bool transaction = Target.InTransaction();
  TORVAODataset copy(Query->GetTempSession(), Query->GetTempSession());
  copy.DisableTempFiles = Query->GetInMemory() || Query->GetDisableTempFiles();
  {
    TORVFieldDefs defs;
    for (int32_t i = 0; i < count; ++i) {
      const TORVFieldDef* from = source->FieldDef(i, false);
      TORVFieldDef* def = defs.AddCreated();
      def->Name = "F" + std::to_string(i);
      def->SetFieldDefDataType(PlainType(from->AdvancedFieldType), from->FieldSize);
    }
    std::vector<int32_t> checked;
    TORVVariant linked(bftUnknown), value(bftUnknown);
    std::exception_ptr refused;
    std::string log;
    try {
      copy.CreateTemporary(defs, TORVIndexDefs());
      for (int32_t i = 0; transaction && i < count; ++i) {
        const TORVBaseFieldType from = copy.FieldDef(i, true)->BaseFieldType;
        const TORVBaseFieldType to = Target.FieldDef(targets[static_cast<size_t>(i)]).BaseFieldType;
        if (IsIntegerFieldType(to) ? !(IsIntegerFieldType(from) && IntegerTypeWithin(from, to))
                                   : IsDateTimeFieldType(to))
          checked.push_back(i);
      }
      for (source->First(); !source->Eof(); source->Next()) {
        copy.Append();
        for (int32_t i = 0; i < count; ++i) source->CopyFieldValue(i, false, copy, i);
        if (!checked.empty()) {
          refused = RefusedValue(copy, checked, targets, Target, linked, value);
          if (refused) break;
        }
        copy.Post(false);
      }
    } catch (const std::exception& e) {
      log = e.what();
    }
    if (!log.empty())
      throw EORVException(10403, "Error importing table. Cannot copy data due to error: %s\r\n", {log});
    if (refused) std::rethrow_exception(refused);
  }
  InternalSelecter->FreeTree();

  if (!transaction && !Target.LockForStatement(TORVSQLChangeWaits::LockTries, TORVSQLChangeWaits::LockPauseMs, false,
                                               nullptr))
    throw EORVException(20224, "Table is locked");
  TORVLocalCursor& cursor = Target.Cursor();
  if (!transaction) cursor.BeginBatchUpdate();
  try {
    for (copy.First(); !copy.Eof(); copy.Next()) {
      Target.Insert();
      try {
        for (int32_t i = 0; i < count; ++i) CopyColumn(copy, i, Target, targets[static_cast<size_t>(i)]);
        Target.Post();
      } catch (...) {
        Target.Cancel();
        throw;
      }
      ++RowsAffected;
    }
  } catch (...) {
    if (!transaction) {
      try {
        cursor.CancelBatchUpdate();
      } catch (...) {
      }
    }
    Target.UnlockAfterStatement();
    throw;
  }
  if (!transaction) cursor.EndBatchUpdate();
  Target.UnlockAfterStatement();
}

}  // namespace orv
