#include "dbengine/sql/orv_sql_subquery.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"
#include "platform/base/cp1252.h"

namespace orv {

namespace {

// Puts the lexer at a position for the time of a scope and back afterwards, also on errors.
class TLexerPosition {
 public:
  TLexerPosition(TORVLexer& Lexer, int32_t CommandNo, int32_t TokenNo)
      : lexer_(Lexer), command_(Lexer.CurrentCommandNo), token_(Lexer.GetCurrentTokenNo()) {
    lexer_.CurrentCommandNo = CommandNo;
    lexer_.SetCurrentTokenNo(TokenNo);
  }
  ~TLexerPosition() {
    lexer_.CurrentCommandNo = command_;
    if (token_ >= 0) lexer_.SetCurrentTokenNo(token_);
  }
  TLexerPosition(const TLexerPosition&) = delete;
  TLexerPosition& operator=(const TLexerPosition&) = delete;

 private:
  TORVLexer& lexer_;
  int32_t command_, token_;
};

class TSubqueryNodeFactory : public IORVSubqueryNodeFactory {
 public:
  TORVExprNodePtr CreateSubqueryNode(IORVQueryDataset* Dataset, TORVLexer& Lexer, bool MustHaveOneRow,
                                     bool MustHaveOneField) override {
    auto* query = dynamic_cast<IORVSQLQuery*>(Dataset);
    if (!query) throw std::logic_error("a subquery runs only inside an SQL statement of a query");
    return std::make_unique<TORVExprNodeSubquery>(MustHaveOneField, MustHaveOneRow, query, Lexer);
  }
};

}  // namespace

void RegisterSubqueryNodeFactory() {
  static TSubqueryNodeFactory factory;
  if (!GetSubqueryNodeFactory()) SetSubqueryNodeFactory(&factory);
}

TORVExprNodeSubquery::TORVExprNodeSubquery(bool MustHaveOneField, bool MustHaveOneRow, IORVSQLQuery* Dataset,
                                           TORVLexer& Lexer)
    : TORVExprNode(true, false),
      FMustHaveOneField(MustHaveOneField),
      FMustHaveOneRow(MustHaveOneRow),
      LDataset(Dataset),
      LLexer(&Lexer) {
  FNodeKind = Kind::Subquery;
  FTokenNo = Lexer.GetCurrentTokenNo();
  FCommandNo = Lexer.CurrentCommandNo;
  if (const TSubqueryFacts* facts = Facts()) {
    // Parsed before at this place: stepped over, with what was learnt then.
    Lexer.SetCurrentTokenNo(facts->EndTokenNo);
    FEndTokenNo = facts->EndTokenNo;
    FCorrelated = facts->Correlated;
    return;
  }
  // Parsing steps over the SELECT and leaves the lexer after it.
  MakeCommand<TORVSQLUnion>(Lexer, Dataset);
  FEndTokenNo = Lexer.GetCurrentTokenNo();
  {
    TORVExprNodeField::TExactQualifiersOnly exact;
    FCorrelated = !BuildsWithoutOuterQuery(nullptr);
  }
  RecordFacts();
}

TORVExprNodeSubquery::TORVExprNodeSubquery(bool MustHaveOneField, bool MustHaveOneRow, IORVSQLQuery* Dataset,
                                           TORVLexer& Lexer, int32_t CommandNo, int32_t TokenNo)
    : TORVExprNode(true, false),
      FMustHaveOneField(MustHaveOneField),
      FMustHaveOneRow(MustHaveOneRow),
      LDataset(Dataset),
      LLexer(&Lexer),
      FCommandNo(CommandNo),
      FTokenNo(TokenNo) {
  FNodeKind = Kind::Subquery;
}

void TORVExprNodeSubquery::RecordFacts() {
  if (TSQLCommand* command = Command()) {
    TSubqueryFacts& facts = command->SubqueryFacts[FTokenNo];
    facts = TSubqueryFacts();
    facts.NumTokens = command->NumTokens();
    facts.StartText = command->Tokens[static_cast<size_t>(FTokenNo)].Text;
    facts.EndTokenNo = FEndTokenNo;
    facts.Correlated = FCorrelated;
  }
}

namespace {

thread_local uint64_t g_nested_parses = 0;

}  // namespace

uint64_t TORVExprNodeSubquery::NestedParses() { return g_nested_parses; }

TORVExprNodePtr TORVExprNodeSubquery::CopyParse() const {
  std::unique_ptr<TORVExprNodeSubquery> copy(
      new TORVExprNodeSubquery(FMustHaveOneField, FMustHaveOneRow, LDataset, *LLexer, FCommandNo, FTokenNo));
  if (!CopyParseInto(*copy)) return nullptr;
  copy->FEndTokenNo = FEndTokenNo;
  // The nested statement's parse goes with the copy (itself copied: its constants take the
  // parameters' current values); a node that has none yet parses it once, for all its copies.
  if (!FNestedParse) {
    TLexerPosition position(*LLexer, FCommandNo, FTokenNo);
    FNestedParse = MakeCommand<TORVSQLUnion>(*LLexer, LDataset);
    ++g_nested_parses;
  }
  copy->FNestedParse = FNestedParse->CopyUnionParse();
  if (!copy->FNestedParse) return nullptr;
  // Whether the nested query reads the outer one depends on the columns of its tables, which
  // may have changed since the parse: it is found out again, as a parse would.
  if (const TSubqueryFacts* facts = copy->Facts()) {
    copy->FCorrelated = facts->Correlated;
  } else {
    {
      TORVExprNodeField::TExactQualifiersOnly exact;
      copy->FCorrelated = !copy->BuildsWithoutOuterQuery(nullptr);
    }
    copy->RecordFacts();
  }
  return copy;
}

TSQLCommand* TORVExprNodeSubquery::Command() const {
  TSQLCommand* command = LLexer->Command(FCommandNo);
  if (!command || FTokenNo < 0 || FTokenNo >= command->NumTokens()) return nullptr;
  return command;
}

bool TORVExprNodeSubquery::MayReadTable(const std::string& EngineTableName) const {
  const TSQLCommand* command = Command();
  if (!command || FEndTokenNo <= FTokenNo || FEndTokenNo > command->NumTokens()) return true;
  std::string name;
  for (int32_t i = FTokenNo; i < FEndTokenNo; ++i) {
    const TToken& token = command->Tokens[static_cast<size_t>(i)];
    // A parameter that gave a name to the parse (TORVSQLCommand::TokenText) may name the table.
    if (token.TokenType == tktParameter) {
      if (token.ParamValue && token.ParamValue->SteersParse) return true;
      continue;
    }
    // A text the engine's names cannot hold names no table.
    if (platform::TryUtf8ToCp1252(token.Text, name) && SameAnsiUpperCase(name, EngineTableName)) return true;
  }
  return false;
}

TSubqueryFacts* TORVExprNodeSubquery::Facts() const {
  TSQLCommand* command = Command();
  if (!command) return nullptr;
  const auto it = command->SubqueryFacts.find(FTokenNo);
  if (it == command->SubqueryFacts.end()) return nullptr;
  if (it->second.NumTokens != command->NumTokens() ||
      it->second.StartText != command->Tokens[static_cast<size_t>(FTokenNo)].Text) {
    command->SubqueryFacts.erase(it);
    return nullptr;
  }
  return &it->second;
}

TORVExprNodeSubquery::~TORVExprNodeSubquery() = default;

std::unique_ptr<TORVSQLUnion> TORVExprNodeSubquery::ParseAgain() {
  if (FNestedParse)
    if (std::unique_ptr<TORVSQLUnion> copy = FNestedParse->CopyUnionParse()) return copy;
  std::unique_ptr<TORVSQLUnion> parsed;
  {
    TLexerPosition position(*LLexer, FCommandNo, FTokenNo);
    parsed = MakeCommand<TORVSQLUnion>(*LLexer, LDataset);
    ++g_nested_parses;
  }
  if (!FNestedParse) FNestedParse = parsed->CopyUnionParse();
  return parsed;
}

IORVAO* TORVExprNodeSubquery::OuterQuery(IORVAO* Outer, IORVAO* Sources) {
  if (!Outer) return nullptr;
  FOuterScope.Set(Outer, Sources, LEnclosingAO, LEnclosingCursor);
  return &FOuterScope;
}

void TORVExprNodeSubquery::KeepEnclosingQuery(IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  // A rebinding to the cursor alone (a grouping operator moving its input) keeps them.
  if (!ParentQueryAO && !ParentCursor) return;
  LEnclosingAO = ParentQueryAO;
  LEnclosingCursor = ParentCursor;
}

void TORVExprNodeSubquery::AssignCursor(TORVCursor* Cursor, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  KeepEnclosingQuery(ParentQueryAO, ParentCursor);
  LCursor = Cursor;
  AssignCursorBuffer(Cursor ? Cursor->GetCurrentRecordBuffer() : nullptr, false);
}

void TORVExprNodeSubquery::AssignCursorBuffer(const void* Buffer, bool /*ApplyToParentQueryFields*/) {
  LCursorRecordBuffer = Buffer;
}

void TORVExprNodeSubquery::AssignAO(IORVAO* AO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  KeepEnclosingQuery(ParentQueryAO, ParentCursor);
  LAO = AO;
  // A correlated query reads columns of AO while AO is being filled, when the operators below
  // it are already materialised: built once against AO now, it marks those columns to be kept.
  const auto* ao = dynamic_cast<const TORVAO*>(AO);
  if (!FCorrelated || !ao || ao->IsMaterialized()) return;
  std::unique_ptr<TORVSQLUnion> command = ParseAgain();
  try {
    TORVAO::TColumnsOnly columns_only;
    command->BuildAOTree(LDataset, true, OuterQuery(AO), nullptr, true);
  } catch (const EORVException&) {
    // What cannot be built now fails with its own error when the query runs.
  }
}

bool TORVExprNodeSubquery::CanBeAssigned(IORVAO* AO, IORVAO* Sources, IORVAO* ParentQueryAO,
                                         TORVCursor* ParentCursor, bool /*ForHavingClause*/) {
  // A query that reads nothing of an outer one can be evaluated anywhere.
  if (!FCorrelated) return true;
  LEnclosingAO = ParentQueryAO;
  LEnclosingCursor = ParentCursor;
  // A column of a table of Sources that AO lacks is not readable at AO: the nested query then
  // does not build here, whatever the queries further out have.
  const bool assignable = BuildsWithoutOuterQuery(AO, Sources);
  // The condition goes to the first operator that can evaluate it: that operator is the outer
  // query when the condition ends up as a table's record filter, which binds no operator.
  if (assignable && AO) FAssignableAO = AO;
  return assignable;
}

bool TORVExprNodeSubquery::BuildsWithoutOuterQuery(IORVAO* AO, IORVAO* Sources) {
  std::unique_ptr<TORVSQLUnion> command = ParseAgain();
  command->AskConditions();
  try {
    TORVAO::TColumnsOnly columns_only;
    std::unique_ptr<TORVAO> tree = command->BuildAOTree(LDataset, true, OuterQuery(AO, Sources), nullptr, true);
    return command->AllConditionsApplied();
  } catch (const EORVException&) {
    // A nested query whose select list reads the outer row cannot be built without it.
    return false;
  }
}

void TORVExprNodeSubquery::RaiseNotAssignable(IORVAO* AO) {
  std::unique_ptr<TORVSQLUnion> command = ParseAgain();
  // Built as a run builds it, a condition left over raises too.
  TORVAO::TColumnsOnly columns_only;
  command->BuildAOTree(LDataset, true, OuterQuery(AO), nullptr, false);
  throw EORVException(30144, "Search condition is not applicable");
}

std::unique_ptr<TORVAO> TORVExprNodeSubquery::BuildToDescribe(TORVSQLUnion& Command) {
  // A select list may read the outer row (SELECT A.K + E.I ...): the nested query is built with
  // the queries around it where they are known.
  IORVAO* outer = LAO ? LAO : (LCursor ? FAssignableAO : nullptr);
  TORVAO::TColumnsOnly columns_only;
  return Command.BuildAOTree(LDataset, true, OuterQuery(outer), LAO ? nullptr : LCursor, true);
}

// The first column's type and size depend on the statement alone: learnt once per place, and
// with the type whether the column is a count of days.
TORVAdvancedFieldType TORVExprNodeSubquery::GetDataType() {
  if (const TSubqueryFacts* facts = Facts(); facts && facts->HasType) return facts->Type;
  bool count = false;
  return DescribeFirstColumn(count);
}

bool TORVExprNodeSubquery::GivesCountOfDays() {
  if (const TSubqueryFacts* facts = Facts(); facts && facts->HasType) return facts->CountOfDays;
  bool count = false;
  DescribeFirstColumn(count);
  return count;
}

TORVAdvancedFieldType TORVExprNodeSubquery::DescribeFirstColumn(bool& CountOfDays) {
  std::unique_ptr<TORVSQLUnion> command = ParseAgain();
  std::unique_ptr<TORVAO> tree = BuildToDescribe(*command);
  const int32_t column = tree->GetFieldNoByVisibleNumber(0);
  const TORVAdvancedFieldType type = tree->GetFieldType(column);
  CountOfDays = tree->IsCountOfDays(column);
  if (TSubqueryFacts* facts = Facts()) {
    facts->HasType = true;
    facts->Type = type;
    facts->CountOfDays = CountOfDays;
  }
  return type;
}

int32_t TORVExprNodeSubquery::GetDataSize() {
  if (const TSubqueryFacts* facts = Facts(); facts && facts->HasSize) return facts->Size;
  std::unique_ptr<TORVSQLUnion> command = ParseAgain();
  std::unique_ptr<TORVAO> tree = BuildToDescribe(*command);
  const int32_t size = tree->GetFieldSize(tree->GetFieldNoByVisibleNumber(0));
  if (TSubqueryFacts* facts = Facts()) {
    facts->HasSize = true;
    facts->Size = size;
  }
  return size;
}

bool TORVExprNodeSubquery::RunQueryAndCheckResults(TCheckResultsMethod CheckMethod) {
  if (!FCorrelated && FSubquery) return (this->*CheckMethod)();
  FSubquery = ParseAgain();
  FResultIndexed = false;
  FResultSetRead = false;
  FPriorIntegerKept = false;
  // The nested query's references to the outer record read the record under test.
  void* saved_buffer = nullptr;
  const bool replace = LCursor && LCursorRecordBuffer;
  if (replace) {
    saved_buffer = LCursor->FCurrentRecordBuffer;
    LCursor->FCurrentRecordBuffer = const_cast<void*>(LCursorRecordBuffer);
  }
  bool result = false;
  try {
    bool read_only = true;
    ++FRunCount;
    // Evaluated as a table's record filter, the node knows the outer row by its cursor; the
    // operator it was placed at tells the nested query whose columns the outer names are.
    IORVAO* outer = LAO ? LAO : (LCursor ? FAssignableAO : nullptr);
    FSubquery->ExecSQL(LDataset, true, true, read_only, OuterQuery(outer), LCursor);
    TORVAODataset& ds = Result();
    if (FMustHaveOneField && ds.FieldCount(false) != 1)
      throw EORVException(20246, "Subquery must have only one result field, but subquery's FieldCount=%d",
                          {ds.FieldCount(false)});
    if (FMustHaveOneRow) {
      ds.First();
      if (ds.Eof()) throw EORVException(20249, "Subquery must have one row, but it contains 0 rows");
      ds.Next();
      if (!ds.Eof()) throw EORVException(20247, "Subquery must have only one row");
    }
    result = (this->*CheckMethod)();
  } catch (...) {
    if (replace) LCursor->FCurrentRecordBuffer = saved_buffer;
    FSubquery.reset();
    throw;
  }
  if (replace) LCursor->FCurrentRecordBuffer = saved_buffer;
  if (FCorrelated) FSubquery.reset();
  return result;
}

TORVAODataset& TORVExprNodeSubquery::Result() const {
  TORVAODataset* ds = FSubquery ? FSubquery->GetResultDataset() : nullptr;
  if (!ds) throw EORVException(10513, "Nil pointer occured");
  return *ds;
}

std::string TORVExprNodeSubquery::FirstFieldName() const {
  TORVAODataset& ds = Result();
  const TORVFieldDef* def = ds.FieldDef(0, false);
  if (!def) throw EORVException(20246, "Subquery must have only one result field, but subquery's FieldCount=%d", {0});
  // The result table may hold more columns than it shows (the columns of a join, or of a
  // condition, that its select list does not show), and the name the first column is shown
  // under may be the stored name of another of them (SELECT B.I FROM D, T B over a table D with
  // a column I stores D.I as I and B.I as I_1, shown as I; R AS S beside the stored S). Locate,
  // the index and the quantified comparison find a column by its stored name first: they are
  // given that of the column shown first.
  return ds.FieldDef(def->FieldNoReference, true)->Name;
}

// ---- Answers --------------------------------------------------------------------------------------

TORVVariant& TORVExprNodeSubquery::GetDataValue() {
  RunQueryAndCheckResults(&TORVExprNodeSubquery::CheckGetDataValue);
  return Value;
}

namespace {

// A value of the result's current row as the nested query gives it: a text as its characters.
// Read from the result's column it carries the column's whole width, which is the width of the
// expression shown ('c' || A.S over VARCHAR(4): 5 characters) and may exceed the column the value
// is written into although the text fits (SET S = (SELECT 'c' || A.S ...) of 'cca' into a
// VARCHAR(4) was refused with 20056 "Buffer size exceeded").
void TakeResultValue(TORVVariant& To, const TORVVariant& From) {
  if (From.IsNull() || !From.IsStringDataType()) {
    To.Assign(From, true);
    return;
  }
  To.SetData(From.pData(), std::min(From.DataSize(), From.TextDataSize()), From.DataType(), true);
}

}  // namespace

bool TORVExprNodeSubquery::CheckGetDataValue() {
  TORVAODataset& ds = Result();
  ds.First();
  if (ds.Eof() || ds.FieldCount(false) == 0) {
    Value.SetNull();
    return true;
  }
  TORVVariant v;
  ds.GetFieldValue(v, 0, false);
  TakeResultValue(Value, v);
  return true;
}

void TORVExprNodeSubquery::ResetSubqueryFieldValues() {
  RunQueryAndCheckResults(&TORVExprNodeSubquery::CheckGetFieldValues);
}

TORVVariant* TORVExprNodeSubquery::GetSubqueryFieldValue(int32_t FieldNo) {
  if (FieldNo < 0 || static_cast<size_t>(FieldNo) >= FFieldValues.size()) return nullptr;
  return FFieldValues[static_cast<size_t>(FieldNo)].get();
}

bool TORVExprNodeSubquery::CheckGetFieldValues() {
  TORVAODataset& ds = Result();
  FFieldValues.clear();
  ds.First();
  for (int32_t i = 0; i < ds.FieldCount(false); ++i) {
    auto value = std::make_unique<TORVVariant>();
    if (!ds.Eof()) {
      TORVVariant v;
      ds.GetFieldValue(v, i, false);
      TakeResultValue(*value, v);
    }
    FFieldValues.push_back(std::move(value));
  }
  return true;
}

bool TORVExprNodeSubquery::Exists() { return RunQueryAndCheckResults(&TORVExprNodeSubquery::CheckExists); }

bool TORVExprNodeSubquery::CheckExists() {
  TORVAODataset& ds = Result();
  ds.First();
  return !ds.Eof();
}

bool TORVExprNodeSubquery::IsValueIn(const TORVVariant& Value) {
  // Searched as = ANY searches, two-valued: a NULL value is found where the result holds a NULL.
  LValueToCheck = &Value;
  return RunQueryAndCheckResults(&TORVExprNodeSubquery::CheckIsValueIn);
}

namespace {

bool SubqueryIntegerType(TORVBaseFieldType Type) {
  switch (Type) {
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32: return true;
    default: return false;
  }
}

// The integer a non-NULL variant of an integer type holds, read from its bytes (no conversion
// through a buffer of its own).
int64_t SubqueryIntegerOf(const TORVVariant& V) {
  const auto read = [&V](auto x) -> int64_t {
    if (V.DataSize() < static_cast<int32_t>(sizeof x)) return V.GetDataAsSignedInt64();
    std::memcpy(&x, V.pData(), sizeof x);
    return static_cast<int64_t>(x);
  };
  switch (V.DataType()) {
    case bftSignedInt8: return read(int8_t{});
    case bftSignedInt16: return read(int16_t{});
    case bftSignedInt32: return read(int32_t{});
    case bftUnsignedInt8: return read(uint8_t{});
    case bftUnsignedInt16: return read(uint16_t{});
    case bftUnsignedInt32: return read(uint32_t{});
    default: return read(int64_t{});
  }
}

}  // namespace

bool TORVExprNodeSubquery::ReadIntegerResult() {
  TORVAODataset& ds = Result();
  if (!SubqueryIntegerType(ds.FieldDef(0, false)->BaseFieldType)) return false;
  FIntegerValues.clear();
  FIntegerValues.reserve(static_cast<size_t>(std::max<int64_t>(ds.RecordCount(), 0)));
  FIntegerResultHoldsNull = false;
  TORVVariant v;
  // The rows are read under one shared lock of their table (a result the statement made is a
  // table of its own session), not one per row: each row's own lock would ask a file shared
  // multi-user for other processes' commits again. Refused at once, each row takes its own.
  const TORVScopedTableLock shared(ds.Cursor(), ltS, 1, 0, true);
  // A NULL of the result equals no number: it is left out of the list and only noted.
  for (ds.First(); !ds.Eof(); ds.Next()) {
    ds.GetFieldValue(v, 0, false);
    if (v.IsNull())
      FIntegerResultHoldsNull = true;
    else
      FIntegerValues.push_back(SubqueryIntegerOf(v));
  }
  std::sort(FIntegerValues.begin(), FIntegerValues.end());
  FIntegerValues.erase(std::unique(FIntegerValues.begin(), FIntegerValues.end()), FIntegerValues.end());
  return true;
}

bool TORVExprNodeSubquery::LocateInResult() {
  ++FLocateCount;
  // A value that is not an integer is found through one index on the result's column (made once, beside the
  // result's rows), so that no outer value reads the result through.
  if (!FResultIndexed) {
    FResultIndexed = true;
    // No index holds BLOB values: a memo result is searched row by row.
    if (!IsBLOBFieldType(Result().FieldDef(0, false)->BaseFieldType))
      Result().FindOrCreateIndex({FirstFieldName()}, {"ASC"}, {"CASE"});
  }
  return FindInResult();
}

bool TORVExprNodeSubquery::FindInResult() {
  // The value is compared in its own type, as x = ANY (...) compares it: in a variant (a table
  // component's Locate key) a time, a timestamp of day 0 and a date of day 0 are one date-time,
  // and a number searched in a date or time column stands for a day. Over an empty result it is
  // False before any comparison, as x = ANY (...) is: a pair of types that do not compare is
  // refused only where a row is there to compare.
  TORVAODataset& ds = Result();
  ds.First();
  if (ds.Eof()) return false;
  return ds.Cursor().IsAnyRecordMatchCondition(FirstFieldName(), doEQ, *LValueToCheck);
}

bool TORVExprNodeSubquery::CheckIsValueIn() {
  if (FCorrelated) {
    ++FLocateCount;
    return FindInResult();
  }
  // The result of an uncorrelated query stays for the whole statement.
  if (!FResultSetRead) {
    FResultSetRead = true;
    FIntegerResult = ReadIntegerResult();
  }
  if (FIntegerResult && LValueToCheck->IsNull()) return FIntegerResultHoldsNull;
  if (FIntegerResult && SubqueryIntegerType(LValueToCheck->DataType())) {
    // The same value on consecutive records is looked up once; kept as a number, not a copy.
    const int64_t value = SubqueryIntegerOf(*LValueToCheck);
    if (!FPriorIntegerKept || value != FPriorInteger) {
      ++FLocateCount;
      FPriorIntegerResult = std::binary_search(FIntegerValues.begin(), FIntegerValues.end(), value);
      FPriorInteger = value;
      FPriorIntegerKept = true;
    }
    return FPriorIntegerResult;
  }
  if (!FPriorResultInitalized || LValueToCheck->Compare(FPriorValueToCheck, false, false, false) != cmprEqual) {
    FPriorResult = LocateInResult();
    FPriorValueToCheck.Assign(*LValueToCheck, true);
    FPriorResultInitalized = true;
  }
  return FPriorResult;
}

bool TORVExprNodeSubquery::QuantifiedCompare(TORVDataOperator Operator, TORVQuantifier Quantifier,
                                             const TORVVariant& Value) {
  FCompareOperator = Operator;
  FCompareQuantifier = Quantifier;
  LValueToCheck = &Value;
  return RunQueryAndCheckResults(&TORVExprNodeSubquery::CheckQuantifiedCompare);
}

bool TORVExprNodeSubquery::CheckQuantifiedCompare() {
  TORVAODataset& ds = Result();
  ds.First();
  // No row violates x op ALL (S) over an empty S, so it holds; x op ANY (S) needs a row.
  if (ds.Eof()) return FCompareQuantifier == qALL;
  TORVDataOperator op = ReverseComparisonOperator(FCompareOperator);
  if (FCompareQuantifier == qALL) op = InvertComparisonOperator(op);
  const bool found = ds.Cursor().IsAnyRecordMatchCondition(FirstFieldName(), op, *LValueToCheck);
  return FCompareQuantifier == qALL ? !found : found;
}

}  // namespace orv
