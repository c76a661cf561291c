#include "dbengine/sql/orv_relational_algebra.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dbengine/access/orv_main_names.h"
#include "dbengine/storage/orv_base_engine_table.h"
#include "dbengine/storage/orv_btree_key.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"
#include "dbengine/storage/orv_temp_engine.h"

namespace orv {

namespace {

int32_t IndexOfName(const std::vector<std::string>& List, const std::string& Name) {
  for (size_t i = 0; i < List.size(); ++i)
    if (SameName(List[i], Name)) return static_cast<int32_t>(i);
  return -1;
}

std::string JoinNames(const std::vector<std::string>& Names) {
  std::string s;
  for (const std::string& n : Names) {
    if (!s.empty()) s += ';';
    s += n;
  }
  return s;
}

}  // namespace

// ---- TORVAODataset --------------------------------------------------------------------------

TORVAODataset::TORVAODataset(TORVBaseSession* Session, TORVBaseSession* TempSession)
    : FSession(Session), FTempSession(TempSession) {}

TORVAODataset::~TORVAODataset() {
  try {
    Close();
    if (FTemporary && FTempSession && !FTableName.empty()) {
      TORVLocalCursor dropper;
      dropper.FSession = FTempSession;
      dropper.FTableName = FTableName;
      dropper.DeleteTable();
    }
  } catch (...) {
    // A result table that cannot be deleted is dropped with its TEMP database at the latest.
  }
}

void TORVAODataset::FreeBuffers() {
  if (!FCursor) return;
  if (FBuffer) FCursor->FreeRecordBuffer(FBuffer);
  if (FScratch) FCursor->FreeRecordBuffer(FScratch);
  FCursor->FCurrentRecordBuffer = nullptr;
}

void TORVAODataset::Open(const std::string& TableName, bool ReadOnly) {
  Close();
  FCursor = std::make_unique<TORVLocalCursor>();
  FCursor->GiveSpareDefinitions(std::move(FSpareDefinitions));
  FCursor->FSession = FSession;
  // TableName is the statement's (UTF-8); the engine lists its tables under 8-bit names.
  FCursor->FTableName = EngineName(TableName, TORVNameKind::Table);
  FCursor->FReadOnly = ReadOnly;
  FCursor->FDisableTempFiles = DisableTempFiles;
  FTableName = TableName;
  FReadOnly = ReadOnly;
  FCursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  FCursor->InternalInitFieldDefs();
  FBuffer = FCursor->AllocateRecordBuffer();
  FScratch = FCursor->AllocateRecordBuffer();
  FCursor->FCurrentRecordBuffer = FBuffer;
  FEof = FBof = true;
}

void TORVAODataset::CreateTemporary(const TORVFieldDefs& FieldDefs, const TORVIndexDefs& IndexDefs) {
  if (!FTempSession) throw EORVException(10308, "Nil pointer occured");
  Close();
  std::string name;
  do name = GetTemporaryName("TEMPORARY_TABLE_");
  while (FTempSession->TableExists(name));
  {
    TORVLocalCursor creator;
    creator.FSession = FTempSession;
    creator.FTableName = name;
    creator.FDisableTempFiles = DisableTempFiles;
    creator.CreateTable(FieldDefs, IndexDefs, TORVConstraintDefs());
  }
  FSession = FTempSession;
  FTemporary = true;
  Open(name, false);
  // A temporary table keeps no constraints: its unique (DISTINCT) index is asked directly.
  for (int32_t i = 0; FCursor->FIndexDefs && i < FCursor->FIndexDefs->GetCount(); ++i)
    if (FCursor->FIndexDefs->GetIndexDef(i)->Unique) FUniqueIndexID = FCursor->FIndexDefs->GetIndexDef(i)->ObjectID;
}

std::unique_ptr<TORVAODataset> TORVAODataset::OpenSecondReader() const {
  auto second = std::make_unique<TORVAODataset>(FSession, FTempSession);
  second->DisableTempFiles = DisableTempFiles;
  second->Open(FTableName, true);
  return second;
}

void TORVAODataset::Close() {
  if (!FCursor) return;
  FreeBuffers();
  if (FCursor->FIsOpen) FCursor->CloseTable();
  // Kept for the next open of this dataset, which then fills them in place.
  FSpareDefinitions = FCursor->TakeSpareDefinitions();
  FCursor.reset();
  FEof = FBof = true;
}

void TORVAODataset::Read(TORVGetRecordMode Mode, bool Forward) {
  FCursor->FCurrentRecordBuffer = FScratch;
  const TORVGetRecordResult r = FCursor->GetRecordBuffer(Mode);
  if (r == grrOK) {
    std::swap(FBuffer, FScratch);
    FEof = FBof = false;
  } else if (Forward) {
    FEof = true;
  } else {
    FBof = true;
  }
  FCursor->FCurrentRecordBuffer = FBuffer;
}

void TORVAODataset::First() {
  FCursor->InternalFirst();
  FBof = true;
  FEof = false;
  Read(grmNext, true);
  // Before the first record counts as the beginning; an empty view is at both ends.
  FBof = true;
  if (FEof) return;
}

void TORVAODataset::Next() {
  if (FEof) return;
  FBof = false;
  Read(grmNext, true);
}

void TORVAODataset::Prior() {
  FEof = false;
  Read(grmPrior, false);
}

void TORVAODataset::GotoBookmark(const TORVPageItemID& Bookmark) {
  FCursor->CurrentRecordID = Bookmark;
  FCursor->FirstPosition = FCursor->LastPosition = false;
  FCursor->FCurrentRecordBuffer = FScratch;
  const TORVGetRecordResult r = FCursor->GetRecordBuffer(grmCurrent);
  FCursor->FCurrentRecordBuffer = FBuffer;
  if (r != grrOK) throw EORVException(10329, "Cannot go to a saved position of table %s", {FTableName});
  std::swap(FBuffer, FScratch);
  FCursor->FCurrentRecordBuffer = FBuffer;
  FEof = FBof = false;
}

int64_t TORVAODataset::RecordCount() { return FCursor->GetRecordCount(); }

int32_t TORVAODataset::FieldCount(bool DirectAccess) const {
  const TORVFieldDefs* defs = DirectAccess ? FCursor->FFieldDefs.get() : FCursor->FVisibleFieldDefs.get();
  return defs ? defs->GetCount() : 0;
}

const TORVFieldDef* TORVAODataset::FieldDef(int32_t FieldNo, bool DirectAccess) const {
  const TORVFieldDefs* defs = DirectAccess ? FCursor->FFieldDefs.get() : FCursor->FVisibleFieldDefs.get();
  const int32_t count = defs ? defs->GetCount() : 0;
  if (FieldNo < 0 || FieldNo >= count)
    throw EORVException(DirectAccess ? 20191 : 10317, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {FieldNo, count});
  return defs->GetDef(FieldNo);
}

void TORVAODataset::GetFieldValue(TORVVariant& Value, int32_t FieldNo, bool DirectAccess) const {
  const TORVFieldDef* def = FieldDef(FieldNo, DirectAccess);
  const int32_t flag = DirectAccess ? FieldNo : def->FieldNoReference;
  // The record holds where a BLOB's value is stored: its value is read (and copied) whole.
  if (IsBLOBFieldType(def->BaseFieldType)) {
    FCursor->GetBlobFieldValue(Value, flag, FBuffer);
    return;
  }
  const auto* record = static_cast<const uint8_t*>(FBuffer);
  if (CheckNullFlag(flag, record)) {
    Value.SetNull(def->BaseFieldType);
    return;
  }
  Value.SetData(record + def->MemoryOffset, def->MemoryDataSize, def->BaseFieldType, false);
}

void TORVAODataset::CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, TORVAODataset& Dest, int32_t DestFieldNo) {
  FCursor->FCurrentRecordBuffer = FBuffer;
  Dest.FCursor->FCurrentRecordBuffer = Dest.FBuffer;
  FCursor->CopyFieldValue(SrcFieldNo, DirectAccess, DestFieldNo, Dest.FCursor.get());
}

void TORVAODataset::SetFieldValue(TORVVariant& Value, int32_t DestFieldNo) {
  if (IsBLOBFieldType(FieldDef(DestFieldNo, true)->BaseFieldType)) {
    FCursor->SetBlobFieldValue(Value, DestFieldNo, FBuffer, true, false);
    return;
  }
  FCursor->SetFieldValue(Value, DestFieldNo, true, FBuffer);
}

void TORVAODataset::Append() {
  FCursor->FCurrentRecordBuffer = FBuffer;
  FCursor->InternalInitRecord(FBuffer, true);
}

bool TORVAODataset::Post(bool MayRefuse) {
  FCursor->FCurrentRecordBuffer = FBuffer;
  if (MayRefuse && FUniqueIndexID != -1 && FCursor->TableData() &&
      FCursor->TableData()->IsUniqueConstraintFailed(FCursor->GetSessionID(), FUniqueIndexID, FBuffer, nullptr, true,
                                                     FCursor->CurrentRecordID)) {
    FCursor->InternalCancel(true);
    return false;
  }
  FCursor->InternalPost(true);
  if (FCursor->FErrorCode == 0) return true;
  const int32_t code = FCursor->FErrorCode;
  const std::string message = FCursor->FErrorMessage;
  FCursor->InternalCancel(true);
  if (MayRefuse && (code == -1 || code == -8)) return false;
  throw EORVException(10313, "Cannot insert a row into table %s: %s", {FTableName, message});
}

std::string TORVAODataset::FindOrCreateIndex(const std::vector<std::string>& FieldNames,
                                             const std::vector<std::string>& AscDesc,
                                             const std::vector<std::string>& CaseIns) {
  bool created = false;
  return FCursor->FindOrCreateIndex(FieldNames, AscDesc, CaseIns, created);
}

bool TORVAODataset::IndexExists(const std::vector<std::string>& FieldNames, const std::vector<std::string>& AscDesc,
                                const std::vector<std::string>& CaseIns) {
  return FCursor->IndexExists(FieldNames, AscDesc, CaseIns);
}

void TORVAODataset::AddIndex(const std::string& Name, const std::vector<std::string>& FieldNames,
                             const std::vector<std::string>& AscDesc, const std::vector<std::string>& CaseIns,
                             bool Unique) {
  TORVIndexDef def;
  def.Name = Name;
  def.Unique = Unique;
  def.AssignByNames(FieldNames, AscDesc, CaseIns);
  FCursor->AddIndex(def);
}

void TORVAODataset::SetIndexName(const std::string& Name) {
  const int32_t before = FCursor->FIndexID;
  FCursor->SetIndexName(Name);
  FCursor->FIndexName = Name;
  // The record bitmap of a filtered read holds the rows in the order of the index it was built
  // over: walked in another index's order it gives rows of neither, or them out of order (a
  // grouping that sorts its input after reading it once). It is built again at the next read.
  if (FCursor->FIndexID != before) FCursor->DisableRecordBitmap();
}

int32_t TORVAODataset::CompareInIndexOrder(const void* Record1, const void* Record2) const {
  return FCursor->CompareRecordBuffersInIndexOrder(Record1, Record2);
}

size_t TORVAODataset::RecordSize() const { return static_cast<size_t>(FCursor->RecordBufferSize()); }

void TORVAODataset::SetAppendedRecord(const void* Record) {
  std::memcpy(FBuffer, Record, RecordSize());
  FCursor->FCurrentRecordBuffer = FBuffer;
}

void TORVAODataset::ApplyDistinct(const std::vector<std::string>& FieldNames, const std::vector<std::string>& AscDesc,
                                  const std::vector<std::string>& CaseIns) {
  FCursor->ApplyDistinct(FieldNames, AscDesc, CaseIns);
  FDistinctFields = FieldNames;
  FDistinctAscDesc = AscDesc;
  FDistinctCaseIns = CaseIns;
}

void TORVAODataset::ApplyProjection(const std::vector<std::string>& FieldNames,
                                    const std::vector<std::string>& Aliases) {
  FCursor->ApplyProjection(FieldNames, Aliases);
}

void TORVAODataset::EmptyRows() {
  if (!Active()) throw EORVException(10308, "Nil pointer occured");
  // A temporary result table is emptied in place: the table object its cursor holds is the one
  // a cursor of its own would look up by name, and emptying it closes no cursor.
  if (auto* temporary = dynamic_cast<TORVTemporaryTableData*>(FCursor->TableData())) {
    temporary->EmptyTable(FCursor.get());
    FEof = FBof = true;
    return;
  }
  // Emptied through a cursor of its own: the table operation closes the cursor it runs on,
  // and this dataset's cursor stays open (a result table has no other reader meanwhile).
  TORVLocalCursor emptier;
  emptier.FSession = FSession;
  emptier.FTableName = FCursor->FTableName;
  emptier.FDisableTempFiles = DisableTempFiles;
  emptier.EmptyTable();
  FEof = FBof = true;
}

void TORVAODataset::SetSQLFilter(IORVExpression* FilterExpr, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  FCursor->FCurrentRecordBuffer = FBuffer;
  FCursor->SetSQLFilter(FilterExpr, ParentQueryAO, ParentCursor);
}

// ---- Index field lists ---------------------------------------------------------------------

void ConvertIndexFieldNamesToLists(const std::string& FieldNames, const std::string& DescFields,
                                   const std::string& CaseInsFields, std::vector<std::string>& FieldList,
                                   std::vector<std::string>& AscDescList, std::vector<std::string>& CaseInsList) {
  std::vector<std::string> desc, caseins;
  FillFieldNames(FieldList, FieldNames);
  if (!DescFields.empty()) FillFieldNames(desc, DescFields);
  if (!CaseInsFields.empty()) FillFieldNames(caseins, CaseInsFields);
  AscDescList.clear();
  CaseInsList.clear();
  for (const std::string& name : FieldList) {
    AscDescList.push_back(IndexOfName(desc, name) >= 0 ? "DESC" : "ASC");
    CaseInsList.push_back(IndexOfName(caseins, name) >= 0 ? "NO_CASE" : "CASE");
  }
}

void ConvertListsToIndexFieldNames(std::string& FieldNames, std::string& DescNames, std::string& CaseInsNames,
                                   const std::vector<std::string>& FieldList,
                                   const std::vector<std::string>& AscDescList,
                                   const std::vector<std::string>& CaseInsList) {
  std::vector<std::string> desc, caseins;
  for (size_t i = 0; i < FieldList.size(); ++i) {
    if (i < AscDescList.size() && AscDescList[i] == "DESC") desc.push_back(FieldList[i]);
    if (i < CaseInsList.size() && CaseInsList[i] == "NO_CASE") caseins.push_back(FieldList[i]);
  }
  FieldNames = JoinNames(FieldList);
  DescNames = JoinNames(desc);
  CaseInsNames = JoinNames(caseins);
}

// ---- TORVAO: construction and configuration --------------------------------------------------

TORVAO::TORVAO(std::unique_ptr<TORVAO> LeftAO, std::unique_ptr<TORVAO> RightAO, const std::string& TableName,
               const std::string& TableAlias)
    : FTableName(TableName), FTableAlias(TableAlias), FResultFieldsOrder(0, 10, 100), FValue(bftUnknown),
      FLeftAO(std::move(LeftAO)), FRightAO(std::move(RightAO)) {
  for (TORVAO* child : {FLeftAO.get(), FRightAO.get()}) {
    if (!child) continue;
    FSession = child->FSession;
    FTempSession = child->FTempSession;
    FDisableTempFiles = FDisableTempFiles || child->FDisableTempFiles;
  }
  FResultDataset = std::make_unique<TORVAODataset>(FSession, FTempSession);
  FResultDataset->DisableTempFiles = FDisableTempFiles;
}

TORVAO::~TORVAO() {
  try {
    if (FIsAOTable && FIsLocked && FResultDataset && FResultDataset->Active())
      FResultDataset->Cursor().UnlockTable(ltS, true);
  } catch (...) {
    // Locks of a closing session are released with it.
  }
  // Children go before this result table: a parent's links may read them, never the reverse.
  FLeftAO.reset();
  FRightAO.reset();
  FFilterExpr.reset();
  FFieldLinks.clear();
  FResultDataset.reset();
}

int64_t TORVAO::InternalGetRecordCount() {
  return FIsMaterialized && FResultDataset && FResultDataset->Active() ? FResultDataset->RecordCount() : 0;
}

void TORVAO::First() {
  if (FIsMaterialized)
    FResultDataset->First();
  else
    InternalFirst();
}

void TORVAO::Next() {
  if (FIsMaterialized)
    FResultDataset->Next();
  else
    InternalNext();
}

bool TORVAO::GetEof() { return FIsMaterialized ? FResultDataset->Eof() : InternalGetEof(); }

int64_t TORVAO::GetRecordCount() { return FIsMaterialized ? FResultDataset->RecordCount() : InternalGetRecordCount(); }

void TORVAO::SetFilter(std::unique_ptr<TORVExpression> FilterExpr) {
  if (!FilterExpr || FilterExpr->Root() == nullptr) return;
  if (FFilterExpr && FFilterExpr->Root())
    FFilterExpr->AddAndMoveNodesFromExpression(*FilterExpr);
  else
    FFilterExpr = std::move(FilterExpr);
}

void TORVAO::SetResultTable(bool InMemory, bool Immediate, const std::string& DatabaseName,
                            const std::string& TableName) {
  FResultInMemory = InMemory;
  FResultImmediate = Immediate;
  FResultDatabaseName = DatabaseName;
  FResultTableName = TableName;
}

void TORVAO::SetTopRowCount(int64_t FirstRowNo, int64_t TopRowCount) {
  if (FDistinctApplied || (FHasOrderLists && !FResultIndexFieldsList.empty())) return;
  const int64_t first = FirstRowNo < 0 ? 1 : FirstRowNo;
  if (FTopRowCount < 0) {
    FTopRowCount = TopRowCount;
    FFirstRowNo = first;
    return;
  }
  // A limit of its own (the TOP of a derived table) is only narrowed by a limit from above:
  // the rows wanted are taken from the rows it gives, never from rows past its own count.
  const int64_t skipped = first > 1 ? first - 1 : 0;
  const int64_t left = FTopRowCount > skipped ? FTopRowCount - skipped : 0;
  FTopRowCount = TopRowCount < 0 ? left : std::min(left, TopRowCount);
  FFirstRowNo = (FFirstRowNo < 1 ? 1 : FFirstRowNo) + skipped;
}

void TORVAO::CreateResultIndexLists(bool ToClear) {
  if (ToClear || !FHasOrderLists) {
    FResultIndexFieldsList.clear();
    FResultIndexAscDescFieldsList.clear();
    FResultIndexCaseInsFieldsList.clear();
  }
  FHasOrderLists = true;
}

void TORVAO::FreeResultIndexLists() {
  FResultIndexFieldsList.clear();
  FResultIndexAscDescFieldsList.clear();
  FResultIndexCaseInsFieldsList.clear();
  FHasOrderLists = false;
}

void TORVAO::SetIndex(const std::string& IndexFieldNames, const std::string& DescFields,
                      const std::string& CaseInsensitiveFields) {
  FreeResultIndexLists();
  CreateResultIndexLists(true);
  ConvertIndexFieldNamesToLists(IndexFieldNames, DescFields, CaseInsensitiveFields, FResultIndexFieldsList,
                                FResultIndexAscDescFieldsList, FResultIndexCaseInsFieldsList);
  if (FDistinctApplied) ApplyDistinct(FDistinctFields);
}

void TORVAO::SetIndexForReader(const std::string& IndexFieldNames, const std::string& DescFields,
                               const std::string& CaseInsensitiveFields) {
  // A result already sorted in an order of its own (a derived table's ORDER BY, the rows TOP
  // kept) keeps its index otherwise (InternalSetIndex leaves a table that has one as it is):
  // without it, the order asked is applied when this operator is executed again.
  if (FResultDataset && FResultDataset->Active() && !FResultDataset->IndexName().empty())
    FResultDataset->SetIndexName("");
  SetIndex(IndexFieldNames, DescFields, CaseInsensitiveFields);
}

void TORVAO::ApplyDistinct(const std::string& DistinctFields) {
  std::vector<std::string> names;
  FillFieldNames(names, DistinctFields);
  FDistinctApplied = !names.empty();
  if (!FDistinctApplied) return;
  FDistinctFields = DistinctFields;
  FDistinctFieldsMap.assign(names.size(), -1);
  for (size_t i = 0; i < names.size(); ++i)
    for (int32_t l = 0; l < FieldCount(); ++l)
      if (SameName(FFieldLinks[static_cast<size_t>(l)].FieldName, names[i])) {
        FDistinctFieldsMap[i] = l;
        break;
      }
  // Pushed into a join's inputs only when the join's visible columns are all that is read of
  // them: a computed column or an outer join's own condition may read an input column that is
  // not visible here, and the input's DISTINCT would drop rows that differ only there.
  const auto* join = dynamic_cast<TORVAOJoin*>(this);
  if (!FFilterExpr && join && !FExpressionsExists && !join->HasJoinCondition()) {
    ApplyDistinctToChild(FLeftAO.get());
    ApplyDistinctToChild(FRightAO.get());
  }
}

void TORVAO::ApplyDistinctToChild(TORVAO* Child) {
  if (!Child || Child->FIsAOTable) return;
  std::string names;
  for (const TORVFieldLink& link : FFieldLinks) {
    if (link.IsHidden || link.AO != Child) continue;
    if (!names.empty()) names += ';';
    names += Child->FFieldLinks[static_cast<size_t>(link.FieldNo)].FieldName;
  }
  if (!names.empty()) Child->ApplyDistinct(names);
}

void TORVAO::SetResultFields(std::vector<TORVSelectListItem>& FieldRefs, bool bDistinct, IORVAO* ParentQueryAO,
                             TORVCursor* ParentCursor) {
  // The names the result columns are shown under are given once every item is found: an item
  // names a column by its name at the source, which an alias given to an earlier item must not
  // shadow (I AS K, K AS I).
  std::vector<std::pair<int32_t, std::string>> shown;
  // A stored column that a "*" or a column of another qualifier shows again (I AS I0, T.*; T.I,
  // x.I over T x) is read by a link of its own and named as the select list names a copy: Name_N,
  // N the smallest number from 1 that no item shows as its column or alias and no column here has.
  const auto repeat = [&](int32_t l, const std::string& Name) {
    const auto listed = [&](const TORVSelectListItem& i, const std::string& Candidate) {
      return (!i.AllFields && SameName(i.FieldName, Candidate)) || SameName(i.Pseudonym, Candidate);
    };
    const auto taken = [&](const std::string& Candidate) {
      return std::any_of(FieldRefs.begin(), FieldRefs.end(),
                         [&](const TORVSelectListItem& i) { return listed(i, Candidate); }) ||
             std::any_of(shown.begin(), shown.end(),
                         [&](const std::pair<int32_t, std::string>& s) { return SameName(s.second, Candidate); });
    };
    std::string name;
    for (int32_t n = 1; name.empty() || taken(name) || UniqueFieldName(name) != name; ++n)
      name = Name + "_" + std::to_string(n);
    const int32_t again = RepeatLink(l, name);
    if (again >= 0) shown.emplace_back(again, name);
    return again;
  };
  if (FieldRefs.empty()) {
    FieldExists("*", "", true, &FResultFieldsOrder, false, false);
  } else {
    for (TORVSelectListItem& item : FieldRefs) {
      if (item.IsExpression && item.ValueExpr && (FIsAOGroupBy || !item.ValueExpr->IsAggregated())) {
        TORVFieldLink link;
        link.Expr.reset(item.ValueExpr);
        item.ValueExpr = nullptr;
        link.Expr->AssignAO(this, ParentQueryAO, ParentCursor);
        // An alias that is also the name of a column here (I * -1 AS K over K) is shown as it is
        // and held under its unique form.
        link.FieldName = UniqueFieldName(item.Pseudonym.empty() ? GetTemporaryName("Expr") : item.Pseudonym);
        shown.emplace_back(FieldCount(), item.Pseudonym.empty() ? link.FieldName : item.Pseudonym);
        link.FieldType = link.Expr->GetDataType();
        // Asked before the size, which may put CASTs into a CASE's branches.
        link.CountOfDays = link.FieldType == aftDate && link.Expr->Root() && DatesIn(*link.Expr->Root()) == 0;
        link.FieldSize = link.Expr->GetDataSize();
        link.FieldPrecision = link.Expr->GetPrecision();
        link.AO = this;
        link.IsExpression = true;
        link.IsAggregate = link.Expr->IsAggregated();
        FExpressionsExists = true;
        const std::string name = link.FieldName;
        FFieldLinks.push_back(std::move(link));
        FResultFieldsOrder.Append(FieldCount() - 1);
        if (!FIsAOGroupBy) {
          // Operators above find the computed column by its name from now on.
          item.IsExpression = false;
          item.FieldName = name;
        }
        continue;
      }
      if (item.IsExpression) continue;  // an aggregate is left for the group-by above
      const std::string name = item.AllFields ? std::string("*") : item.FieldName;
      TORVIntegerArray found(0, 10, 100);
      if (FieldExists(name, item.TableName, true, &found, false, false) == 0 || found.ItemCount == 0)
        throw EORVException(10305, "Cannot find field %s", {name});
      if (name == "*") {
        // Every column of the table is a result column, also one an earlier item shows already
        // (I, T.*): that one is shown again as a copy. A column shows under this operator's own
        // name for it, as a lone "*" shows it: over a join the later item's I is I_1 (y.* over
        // A x JOIN B y: I_1, K_1), whichever star comes first in the list.
        for (int32_t k = 0; k < found.ItemCount; ++k) {
          if (!FResultFieldsOrder.IsValueExists(found[k]))
            FResultFieldsOrder.Append(found[k]);
          else
            repeat(found[k], FFieldLinks[static_cast<size_t>(found[k])].FieldName);
        }
        continue;
      }
      // A name matching several columns takes the first; one that an earlier item shows
      // already (T.*, I) is a result column of its own.
      int32_t l = found[0];
      if (FResultFieldsOrder.IsValueExists(l)) {
        if (!item.Pseudonym.empty()) {
          l = RepeatLink(l, name);
        } else {
          l = repeat(l, name);
          if (l >= 0) continue;
        }
        if (l < 0) {
          // A computed column is not read twice: the next column of that name, when there is one.
          for (int32_t k = 1; k < found.ItemCount && l < 0; ++k)
            if (!FResultFieldsOrder.IsValueExists(found[k])) l = found[k];
          if (l < 0) throw EORVException(10305, "Cannot find field %s", {name});
          FResultFieldsOrder.Append(l);
        }
      } else {
        FResultFieldsOrder.Append(l);
      }
      shown.emplace_back(l, item.Pseudonym.empty() ? name : item.Pseudonym);
    }
  }
  for (const auto& [l, display] : shown) FFieldLinks[static_cast<size_t>(l)].DisplayName = display;
  CompleteResultFields(bDistinct);
}

void TORVAO::CompleteResultFields(bool bDistinct) {
  std::string distinct;
  for (int32_t i = 0; i < FResultFieldsOrder.ItemCount; ++i) {
    TORVFieldLink& link = FFieldLinks[static_cast<size_t>(FResultFieldsOrder[i])];
    if (link.DisplayName.empty()) link.DisplayName = link.FieldName;
    if (!distinct.empty()) distinct += ';';
    distinct += link.FieldName;
  }
  if (bDistinct) ApplyDistinct(distinct);
  FHasSetResultFields = true;
}

// ---- Names and values -------------------------------------------------------------------------

namespace {

// Whether a qualifier names a table: by its alias, or by its own name. Under the exact rule a
// table that has an alias answers to the alias only.
bool Answers(const std::string& Qualifier, const std::string& Table, const std::string& Alias, bool Exact) {
  if (!Alias.empty() && SameName(Qualifier, Alias)) return true;
  if (Table.empty() || !SameName(Qualifier, Table)) return false;
  return !Exact || Alias.empty();
}

}  // namespace

int32_t TORVAO::FieldExists(const std::string& FieldName, const std::string& TableName, bool Unhide,
                            TORVIntegerArray* FieldNumbers, bool UnhideChildrenOnly, bool ScanOnlyVisibleFields) {
  bool exact = false;
  if (!TableName.empty()) {
    TORVIntegerArray probe(0, 10, 10);
    exact = FieldExistsByRule(FieldName, TableName, false, &probe, true, ScanOnlyVisibleFields, true) > 0;
    // While a nested query finds out whether it reads a query around, no table answers by its
    // own name under an alias: the query around, not known yet, may answer to it exactly.
    if (!exact && TORVExprNodeField::TExactQualifiersOnly::Active()) return 0;
  }
  return FieldExistsByRule(FieldName, TableName, Unhide, FieldNumbers, UnhideChildrenOnly, ScanOnlyVisibleFields,
                           exact);
}

int32_t TORVAO::FieldExistsExactly(const std::string& FieldName, const std::string& TableName) {
  TORVIntegerArray probe(0, 10, 10);
  return FieldExistsByRule(FieldName, TableName, false, &probe, true, false, !TableName.empty());
}

bool TORVAO::ItemBeforeHas(const std::string& FieldName, const IORVAO* Part) {
  // The items of a FROM are its tables and derived tables, in FROM order the leaves of the
  // joins over them; Part is one of them or a join of some. Walked in that order until Part.
  bool earlier = false;
  const auto reaches = [&](auto& Self, TORVAO& Node) -> bool {
    if (&Node == Part) return true;
    if (Node.FIsAOTable || Node.FDerived || !Node.FLeftAO || !Node.FRightAO) {
      earlier = earlier || Node.ColumnsNamed(FieldName, "") > 0;
      return false;
    }
    return Self(Self, *Node.FLeftAO) || Self(Self, *Node.FRightAO);
  };
  return reaches(reaches, *this) && earlier;
}

int32_t TORVAO::ColumnsNamedInEveryItem(const std::string& FieldName) {
  TORVIntegerArray probe(0, 10, 10);
  return FieldExistsByRule(FieldName, "", false, &probe, true, false, false, true);
}

int32_t TORVAO::FieldExistsByRule(const std::string& FieldName, const std::string& TableName, bool Unhide,
                                  TORVIntegerArray* FieldNumbers, bool UnhideChildrenOnly,
                                  bool ScanOnlyVisibleFields, bool Exact, bool EveryInput) {
  if (AnswersAsDerivedTable()) return DerivedFieldExists(FieldName, TableName, Unhide, FieldNumbers, UnhideChildrenOnly);
  if (FIsAOTable && !TableName.empty() && !Answers(TableName, FTableName, FTableAlias, Exact)) return 0;
  int32_t count = 0;
  const auto take = [&](int32_t l, bool MayUnhide) {
    if (FieldNumbers) {
      if (FieldNumbers->IsValueExists(l)) return;
      FieldNumbers->Append(l);
      ++count;
    }
    if (Unhide && !UnhideChildrenOnly && MayUnhide) FFieldLinks[static_cast<size_t>(l)].IsHidden = false;
  };
  // A column of a materialised operator whose own table is gone answers to that table's names.
  const auto by_source = [&](const TORVFieldLink& link) {
    return !TableName.empty() && !FIsAOTable && !link.AO && !link.SourceName.empty() &&
           Answers(TableName, link.SourceTable, link.SourceAlias, Exact);
  };
  TORVIntegerArray found(0, 10, 100);
  if (FieldName == "*") {
    // An input's columns come in the order it answers them, which need not be the order of the
    // links reading them here: a derived table shows its columns in its select list's order (K AS
    // I, I AS K over a table), and so does a join holding one (B JOIN (SELECT S, K FROM A) I as the
    // left input of another join). The links reading them are taken in that order.
    const auto take_in_input_order = [&](const TORVAO* Input, bool MayUnhide) {
      for (int32_t k = 0; k < found.ItemCount; ++k)
        for (int32_t l = 0; l < FieldCount(); ++l) {
          const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(l)];
          if (link.AO == Input && link.FieldNo == found[k] && !link.IsRepeat) take(l, MayUnhide);
        }
    };
    if (FLeftAO) FLeftAO->FieldExistsByRule("*", TableName, Unhide, &found, false, false, Exact);
    const bool left_derived = FLeftAO && FLeftAO->AnswersAsDerivedTable();
    bool left_taken = false;
    for (int32_t l = 0; l < FieldCount(); ++l) {
      const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(l)];
      if (link.IsRepeat) continue;
      if (FLeftAO && !left_derived && link.AO == FLeftAO.get() && found.IsValueExists(link.FieldNo)) {
        // The left input's columns where its first one stands among the links.
        if (!left_taken) take_in_input_order(FLeftAO.get(), !FIsAOGroupBy);
        left_taken = true;
        continue;
      }
      const bool match = FIsAOTable || (link.IsExpression && SameName(TableName, FTableName));
      // A union's links (and a materialised operator's) read a table: every column belongs to it.
      const bool own = !FIsAOTable && !link.AO && link.Dataset && (TableName.empty() || by_source(link));
      if (match || own) take(l, !FIsAOGroupBy);
    }
    if (left_derived) take_in_input_order(FLeftAO.get(), !FIsAOGroupBy);
    if (FRightAO) {
      found.SetSize(0);
      FRightAO->FieldExistsByRule("*", TableName, Unhide, &found, false, false, Exact);
      take_in_input_order(FRightAO.get(), true);
    }
    return count;
  }
  bool input_has = false;
  for (TORVAO* child : {FLeftAO.get(), FRightAO.get()}) {
    if (!child) continue;
    // An unqualified name both inputs of a join have is the first input's column, as the first
    // FROM item that has it: counted twice, it named no column where the join is asked (a WHERE
    // over an outer join, GROUP BY, a nested query reading the join's row).
    if (input_has && child == FRightAO.get() && TableName.empty() && !EveryInput) break;
    found.SetSize(0);
    child->FieldExistsByRule(FieldName, TableName, Unhide, &found, false, false, Exact, EveryInput);
    for (int32_t k = 0; k < found.ItemCount; ++k)
      for (int32_t l = 0; l < FieldCount(); ++l) {
        const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(l)];
        if (link.AO == child && link.FieldNo == found[k] && !link.IsRepeat &&
            !(ScanOnlyVisibleFields && link.IsHidden)) {
          take(l, true);
          input_has = true;
        }
      }
  }
  // A derived table's alias is the name the query around knows it by: while the derived query
  // runs under its own names (its nested queries reading its rows), the operator that carries
  // that alias does not answer to it (FROM A z JOIN A x ... in a derived table x: x.K is A x's).
  const bool own_names = FDerived && !FIsAOTable;
  const bool operator_fits =
      TableName.empty() || Answers(TableName, FTableName, own_names ? std::string() : FTableAlias, Exact);
  for (int32_t l = 0; l < FieldCount(); ++l) {
    const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(l)];
    if (ScanOnlyVisibleFields && link.IsHidden) continue;
    // A column of a derived table is found by the derived table's own answer above: named here
    // after its column at the source, it could answer to a name the derived table shows
    // another column under.
    if (link.AO && link.AO != this && link.AO->FDerived) continue;
    // A name a column of an input has is that column, not the alias of a column computed here
    // (SUM(d.K) AS I over a derived table d with a column I): the column of a stored table is
    // met first among the links, and a derived table's is found above.
    if (input_has && link.IsExpression && link.AO == this) continue;
    // Nor is it the alias a column of an input is shown under here (x.I AS S over a table x with
    // a column S: HAVING COUNT(S) counts x.S), whichever of the two comes first among the links.
    const bool named =
        SameName(link.FieldName, FieldName) || (!input_has && SameName(link.DisplayName, FieldName));
    if (!(named && operator_fits) && !(SameName(link.SourceName, FieldName) && by_source(link))) continue;
    take(l, true);
    break;
  }
  return count;
}

void TORVAO::MakeDerivedTable(const std::string& Alias) {
  FTableAlias = Alias;
  FDerived = true;
  FDerivedOwnNames = FHasSetResultFields;
  FDerivedColumns.clear();
  const auto add = [this](int32_t l) {
    const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(l)];
    FDerivedColumns.push_back({l, link.DisplayName.empty() ? link.FieldName : link.DisplayName});
  };
  if (FResultFieldsOrder.ItemCount > 0) {
    for (int32_t p = 0; p < FResultFieldsOrder.ItemCount; ++p) add(FResultFieldsOrder[p]);
  } else {
    // A table shows every column (T.*) until a select list is applied to it.
    for (int32_t l = 0; l < FieldCount(); ++l)
      if (FIsAOTable || !FFieldLinks[static_cast<size_t>(l)].IsHidden) add(l);
  }
}

int32_t TORVAO::DerivedFieldExists(const std::string& FieldName, const std::string& TableName, bool Unhide,
                                   TORVIntegerArray* FieldNumbers, bool UnhideChildrenOnly) {
  if (!TableName.empty() && !SameName(TableName, FTableAlias)) return 0;
  int32_t count = 0;
  for (const TDerivedColumn& column : FDerivedColumns) {
    const bool all = FieldName == "*";
    if (!all && !SameName(column.Name, FieldName)) continue;
    if (FieldNumbers && !FieldNumbers->IsValueExists(column.Link)) {
      FieldNumbers->Append(column.Link);
      ++count;
    }
    if (Unhide && !UnhideChildrenOnly) FFieldLinks[static_cast<size_t>(column.Link)].IsHidden = false;
    // The first column shown under a name that two share.
    if (!all) break;
  }
  return count;
}

std::string TORVAO::DerivedColumnName(int32_t l) const {
  for (const TDerivedColumn& column : FDerivedColumns)
    if (column.Link == l) return column.Name;
  return {};
}

std::string TORVAO::DerivedTableColumn(const std::string& FieldName, const std::string& TableName) {
  if (!FDerived || !FIsAOTable) return {};
  TORVIntegerArray found(0, 10, 10);
  if (DerivedFieldExists(FieldName, TableName, false, &found, true) != 1) return {};
  return GetFieldName(found[0], true);
}

bool TORVAO::TakesOuterCondition(const TORVExprNode* Node) const {
  if (!FDerived) return true;
  // A derived table without a select list of its own binds no condition of its own query: the
  // conditions it holds are all the outer query's, bound as the outer query names them.
  if (!FDerivedOwnNames) return true;
  if (!FIsAOTable) return false;
  // A table's record filter finds its columns by their names in the table: every reference is
  // renamed to the column behind it. A nested query would find the table's columns by the
  // names of the query around, and stays above.
  std::vector<const TORVExprNode*> stack{Node};
  while (!stack.empty()) {
    const TORVExprNode* node = stack.back();
    stack.pop_back();
    if (!node) continue;
    if (dynamic_cast<const IORVSubqueryNode*>(node)) return false;
    for (const TORVExprNodePtr& child : node->Children) stack.push_back(child.get());
  }
  return true;
}

bool TORVAO::FindFieldInFieldLinks(const std::string& FieldName, int32_t& FieldNo) const {
  for (int32_t l = 0; l < FieldCount(); ++l) {
    const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(l)];
    if (SameName(link.FieldName, FieldName) || SameName(link.DisplayName, FieldName)) {
      FieldNo = l;
      return true;
    }
  }
  return false;
}

std::string TORVAO::GetFieldNameByColumnName(const std::string& ColumnName) const {
  int32_t no = -1;
  return FindFieldInFieldLinks(ColumnName, no) ? FFieldLinks[static_cast<size_t>(no)].FieldName : std::string();
}

std::string TORVAO::GetFieldNameByColumnNo(int32_t ColumnNo) {
  if (ColumnNo < 0 || ColumnNo >= FieldCount())
    throw EORVException(10306, "Invalid field number - FieldNo = %d, FieldCount = %d", {ColumnNo, FieldCount()});
  return FFieldLinks[static_cast<size_t>(ColumnNo)].FieldName;
}

std::string TORVAO::GetFieldNameByVisibleNumber(int32_t VisibleFieldNo) const {
  if (VisibleFieldNo < 0 || VisibleFieldNo >= FResultFieldsOrder.ItemCount)
    throw EORVException(20243, "Invalid field number in ORDER BY clause: %d", {VisibleFieldNo + 1});
  return FFieldLinks[static_cast<size_t>(FResultFieldsOrder[VisibleFieldNo])].DisplayName;
}

int32_t TORVAO::FindResultColumn(const std::string& Name) const {
  for (int32_t p = 0; p < FResultFieldsOrder.ItemCount; ++p)
    if (SameName(FFieldLinks[static_cast<size_t>(FResultFieldsOrder[p])].DisplayName, Name)) return FResultFieldsOrder[p];
  return -1;
}

int32_t TORVAO::GetFieldNoByVisibleNumber(int32_t VisibleFieldNo) const {
  if (FResultFieldsOrder.ItemCount == 0) return VisibleFieldNo;
  if (VisibleFieldNo < 0 || VisibleFieldNo >= FResultFieldsOrder.ItemCount)
    throw EORVException(20243, "Invalid field number in ORDER BY clause: %d", {VisibleFieldNo + 1});
  return FResultFieldsOrder[VisibleFieldNo];
}

std::string TORVAO::GetFieldName(int32_t FieldNo, bool ApplyOrderBy) {
  if (FieldNo < 0 || FieldNo >= FieldCount())
    throw EORVException(10306, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, FieldCount()});
  const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(FieldNo)];
  if (link.Dataset) {
    if (link.Dataset == FResultDataset.get() && !FIsAOTable) return link.FieldName;
    return link.Dataset->FieldDef(link.FieldNo, link.DirectAccess)->Name;
  }
  if (link.AO && link.AO != this) {
    if (ApplyOrderBy) return link.FieldName;
    // Outside a derived table a column bears the name it is shown under there: the names
    // inside are not the query around's (a column that is not shown there bears none).
    if (link.AO->AnswersAsDerivedTable()) return link.AO->DerivedColumnName(link.FieldNo);
    return link.AO->GetFieldName(link.FieldNo, false);
  }
  return link.FieldName;
}

TORVAdvancedFieldType TORVAO::GetFieldType(int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= FieldCount())
    throw EORVException(10376, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, FieldCount()});
  return FFieldLinks[static_cast<size_t>(FieldNo)].FieldType;
}

int32_t TORVAO::GetFieldSize(int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= FieldCount())
    throw EORVException(10377, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, FieldCount()});
  return FFieldLinks[static_cast<size_t>(FieldNo)].FieldSize;
}

int32_t TORVAO::GetFieldPrecision(int32_t FieldNo) {
  if (FieldNo < 0 || FieldNo >= FieldCount())
    throw EORVException(10378, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, FieldCount()});
  return FFieldLinks[static_cast<size_t>(FieldNo)].FieldPrecision;
}

void TORVAO::GetFieldValue(TORVVariant& Value, int32_t FieldNo, bool bCopy, bool AccessToHidden) {
  if (FieldNo < 0 || FieldNo >= FieldCount())
    throw EORVException(10307, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, FieldCount()});
  const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(FieldNo)];
  if (!link.Dataset && !link.AO)
    throw EORVException(10309, "Invalid field link: table name = %s, FieldNo = %d", {FTableName, FieldNo});
  if (link.IsHidden && !AccessToHidden)
    throw EORVException(10310,
                        "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d",
                        {FTableName, link.FieldName, link.DisplayName, FieldNo});
  if (link.IsExpression) {
    TORVVariant* v = link.Expr ? link.Expr->GetValue(true) : nullptr;
    if (v)
      Value.Assign(*v, bCopy);
    else
      Value.SetNull(Value.DataType());
    return;
  }
  if (link.AO) {
    if ((FLeftAONull && link.AO == FLeftAO.get()) || (FRightAONull && link.AO == FRightAO.get())) {
      Value.SetNull(AdvancedFieldTypeToBaseFieldType(link.FieldType));
      return;
    }
    link.AO->GetFieldValue(Value, link.FieldNo, bCopy, AccessToHidden);
    return;
  }
  if (link.Dataset->IsEmpty()) {
    Value.SetNull(AdvancedFieldTypeToBaseFieldType(link.FieldType));
    return;
  }
  // Linked even when a copy is asked for: the value is read before the dataset moves again,
  // and reading a row allocates nothing.
  link.Dataset->GetFieldValue(Value, link.FieldNo, link.DirectAccess);
}

bool TORVAO::GetFieldDatsetAndFieldNo(int32_t FieldNo, TORVAODataset*& Dataset, int32_t& DatasetFieldNo,
                                      bool& Direct) {
  TORVAO* ao = this;
  int32_t no = FieldNo;
  while (ao) {
    const TORVFieldLink& link = ao->FFieldLinks[static_cast<size_t>(no)];
    if (link.IsExpression) return false;
    if (link.Dataset) {
      if (link.Dataset->IsEmpty()) return false;
      Dataset = link.Dataset;
      DatasetFieldNo = link.FieldNo;
      Direct = link.DirectAccess;
      return true;
    }
    if ((ao->FLeftAONull && link.AO == ao->FLeftAO.get()) || (ao->FRightAONull && link.AO == ao->FRightAO.get()))
      return false;
    no = link.FieldNo;
    ao = link.AO == ao ? nullptr : link.AO;
  }
  return false;
}

bool TORVAO::ReadsStoredValue(int32_t FieldNo) const {
  const TORVAO* owner = this;
  const TORVFieldLink* link = &FFieldLinks[static_cast<size_t>(FieldNo)];
  for (;;) {
    // A materialised operator's table holds the columns it showed; the others' sources are gone.
    if (owner->FIsMaterialized && !owner->FIsAOTable) return !link->IsHidden;
    if (link->IsExpression || link->Dataset) return true;
    if (!link->AO || link->AO == owner) return false;
    owner = link->AO;
    link = &owner->FFieldLinks[static_cast<size_t>(link->FieldNo)];
  }
}

void TORVAO::CopyFieldValue(int32_t SrcFieldNo, int32_t DestFieldNo) {
  const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(SrcFieldNo)];
  TORVAODataset* source = nullptr;
  int32_t column = -1;
  bool direct = true;
  if (!link.IsHidden && !link.IsExpression && GetFieldDatsetAndFieldNo(SrcFieldNo, source, column, direct)) {
    source->CopyFieldValue(column, direct, *FResultDataset, DestFieldNo);
    return;
  }
  GetFieldValue(FValue, SrcFieldNo, false, true);
  FResultDataset->SetFieldValue(FValue, DestFieldNo);
  FValue.SetNull(bftUnknown);
}

void TORVAO::SetFieldNames() {
  for (int32_t l = 0; l < FieldCount(); ++l) {
    std::string name = GetFieldName(l, false);
    if (name.empty()) name = GetTemporaryName("Expr");
    FFieldLinks[static_cast<size_t>(l)].FieldName = name;
  }
  const auto make_unique = [this](int32_t l) {
    TORVFieldLink& link = FFieldLinks[static_cast<size_t>(l)];
    const auto clashes = [&](const std::string& candidate) {
      for (int32_t k = 0; k < l; ++k)
        if (SameName(FFieldLinks[static_cast<size_t>(k)].FieldName, candidate)) return true;
      return false;
    };
    std::string candidate = link.FieldName;
    for (int32_t k = 1; clashes(candidate); ++k) candidate = k == 1 ? candidate + "_1" : candidate + std::to_string(k);
    link.FieldName = candidate;
  };
  for (int32_t l = 0; l < FieldCount(); ++l)
    if (FFieldLinks[static_cast<size_t>(l)].IsHidden) make_unique(l);
  for (int32_t l = 1; l < FieldCount(); ++l) make_unique(l);
}

TORVFieldLink TORVAO::LinkTo(TORVAO* AO, int32_t FieldNo, const TORVFieldLink& Source) {
  TORVFieldLink link;
  link.AO = AO;
  link.FieldNo = FieldNo;
  link.IsHidden = Source.IsHidden;
  link.FieldName = Source.FieldName;
  link.FieldType = Source.FieldType;
  link.FieldSize = Source.FieldSize;
  link.BLOBCompressionAlgorithm = Source.BLOBCompressionAlgorithm;
  link.BLOBCompressionMode = Source.BLOBCompressionMode;
  link.BLOBBlockSize = Source.BLOBBlockSize;
  link.SourceName = Source.SourceName;
  link.SourceTable = Source.SourceTable;
  link.SourceAlias = Source.SourceAlias;
  link.CountOfDays = Source.CountOfDays;
  if (AO && AO->FDerived) {
    // The stored column of a derived table is known outside by its shown name and the alias.
    link.SourceName = AO->DerivedColumnName(FieldNo);
    link.SourceTable.clear();
    link.SourceAlias = AO->FTableAlias;
    link.CountOfDays = false;
  }
  return link;
}

void TORVAO::AddFieldLink(int32_t FieldLinkNo, bool SkipHiddenFields) {
  const TORVFieldLink& source = FLeftAO->FFieldLinks[static_cast<size_t>(FieldLinkNo)];
  if (FLeftAO->FHasSetResultFields && source.IsHidden && SkipHiddenFields) return;
  TORVFieldLink link = LinkTo(FLeftAO.get(), FieldLinkNo, source);
  // Two result columns of the input may be shown under one name (A.I and B.I as I).
  link.FieldName = UniqueFieldName(FLeftAO->FHasSetResultFields && !source.DisplayName.empty() ? source.DisplayName
                                                                                              : source.FieldName);
  link.FieldPrecision = source.FieldPrecision;
  FFieldLinks.push_back(std::move(link));
}

int32_t TORVAO::RepeatLink(int32_t l, const std::string& Name) {
  const TORVFieldLink& source = FFieldLinks[static_cast<size_t>(l)];
  if (source.IsExpression) return -1;
  TORVFieldLink link = LinkTo(source.AO, source.FieldNo, source);
  link.AO = source.AO;
  link.Dataset = source.Dataset;
  link.DirectAccess = source.DirectAccess;
  link.FieldPrecision = source.FieldPrecision;
  link.IsHidden = false;
  link.IsRepeat = true;
  link.FieldName = UniqueFieldName(Name);
  FFieldLinks.push_back(std::move(link));
  FResultFieldsOrder.Append(FieldCount() - 1);
  return FieldCount() - 1;
}

std::string TORVAO::UniqueFieldName(const std::string& Name) const {
  const auto taken = [this](const std::string& Candidate) {
    return std::any_of(FFieldLinks.begin(), FFieldLinks.end(),
                       [&](const TORVFieldLink& l) { return SameName(l.FieldName, Candidate); });
  };
  std::string candidate = Name;
  for (int32_t n = 1; taken(candidate); ++n) candidate = Name + "_" + std::to_string(n);
  return candidate;
}

int32_t TORVAO::LinkReadingInput(int32_t ChildLinkNo) const {
  for (int32_t l = 0; l < FieldCount(); ++l) {
    const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(l)];
    if (link.AO == FLeftAO.get() && link.AO && !link.IsExpression && link.FieldNo == ChildLinkNo) return l;
  }
  return -1;
}

void TORVAO::AddVisibleInputLinks() {
  const TORVIntegerArray& order = FLeftAO->ResultFieldsOrder();
  if (FLeftAO->FHasSetResultFields && order.ItemCount > 0) {
    for (int32_t p = 0; p < order.ItemCount; ++p) AddFieldLink(order[p], true);
  } else {
    for (int32_t i = 0; i < FLeftAO->FieldCount(); ++i) AddFieldLink(i, true);
  }
}

// ---- Tables and locks -----------------------------------------------------------------------

bool TORVAO::OpenTables() {
  if (FLeftAO && !FLeftAO->OpenTables()) return false;
  return !FRightAO || FRightAO->OpenTables();
}
bool TORVAO::CloseTables() {
  if (FLeftAO && !FLeftAO->CloseTables()) return false;
  return !FRightAO || FRightAO->CloseTables();
}
bool TORVAO::LockTables() {
  if (FLeftAO && !FLeftAO->LockTables()) return false;
  return !FRightAO || FRightAO->LockTables();
}
bool TORVAO::UnlockTables() {
  if (FLeftAO && !FLeftAO->UnlockTables()) return false;
  return !FRightAO || FRightAO->UnlockTables();
}

// ---- Execution and materialisation ------------------------------------------------------------

void TORVAO::Execute(bool IsRootAO, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  FIsRootAO = IsRootAO;
  if (!FIsAOTable && FFilterExpr && FFilterExpr->Root()) FFilterExpr->AssignAO(this, ParentQueryAO, ParentCursor);
  if (FLeftAO) ExecuteInput(*FLeftAO, ParentQueryAO, ParentCursor);
  if (FRightAO) ExecuteInput(*FRightAO, ParentQueryAO, ParentCursor);
  PrepareInputs();
  if (FTopRowCount > 0 && FHasOrderLists && !FResultIndexFieldsList.empty() && FLeftAO && !FKeepBestRows) {
    // TOP over ORDER BY: the input is read in that order, so the first rows copied are the right ones.
    RefuseBlobOrder(FResultIndexFieldsList);
    TORVAODataset* input = FLeftAO->ResultDataset();
    input->SetIndexName(input->FindOrCreateIndex(FResultIndexFieldsList, FResultIndexAscDescFieldsList,
                                                 FResultIndexCaseInsFieldsList));
  }
  if (FLeftAO) DoMaterialize();
  if (FHasOrderLists) InternalSetIndex(true);
}

void TORVAO::ExecuteInput(TORVAO& Input, IORVAO* ParentQueryAO, TORVCursor* ParentCursor) {
  struct Running {
    TORVAO& AO;
    ~Running() { AO.FRunning = false; }
  } running{Input};
  Input.FRunning = true;
  Input.Execute(false, ParentQueryAO, ParentCursor);
}

void TORVAO::DoMaterialize() {
  if (FIsMaterialized) return;
  std::vector<std::string> fields, aliases;
  CreateTableForMaterialize(fields, aliases);
  FillTableForMaterialize();
  FinalizeMaterialize(fields, aliases);
}

namespace {

void AddResultField(TORVFieldDefs& Defs, const TORVFieldLink& Link, bool ExplicitOrder) {
  TORVAdvancedFieldType type = Link.FieldType;
  if (ExplicitOrder) {
    if (type == aftAutoInc) type = aftInteger;
  } else {
    type = BaseFieldTypeToAdvancedFieldType(AdvancedFieldTypeToBaseFieldType(type));
  }
  TORVFieldDef* def = Defs.AddCreated();
  def->Name = Link.FieldName;
  def->SetFieldDefDataType(type, Link.FieldSize);
  def->BLOBCompressionAlgorithm = Link.BLOBCompressionAlgorithm;
  def->BLOBCompressionMode = Link.BLOBCompressionMode;
  if (Link.BLOBBlockSize > 0) def->BLOBBlockSize = Link.BLOBBlockSize;
}

}  // namespace

void TORVAO::CreateTableForMaterialize(std::vector<std::string>& FieldList, std::vector<std::string>& AliasList) {
  FMaterializeFieldDefs.Clear();
  FMaterializeIndexDefs.Clear();
  FMaterializeIndexName.clear();
  const bool explicit_order = FResultFieldsOrder.ItemCount > 0;
  // An operator none of whose columns is read above it (COUNT(*) over a join) still keeps its
  // rows: one column goes along, so that the table has one to hold them. It must be one whose
  // value is still there: an input already materialised kept only the columns it showed (a join
  // below another whose condition alone reads the columns), and a column it hid reads nothing.
  if (!explicit_order && !FFieldLinks.empty() &&
      std::none_of(FFieldLinks.begin(), FFieldLinks.end(), [](const TORVFieldLink& l) { return !l.IsHidden; })) {
    int32_t kept = 0;
    while (kept + 1 < FieldCount() && !ReadsStoredValue(kept)) ++kept;
    FFieldLinks[static_cast<size_t>(kept)].IsHidden = false;
  }
  if (explicit_order) {
    for (int32_t p = 0; p < FResultFieldsOrder.ItemCount; ++p) {
      const int32_t l = FResultFieldsOrder[p];
      const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(l)];
      if (link.IsHidden)
        throw EORVException(
            10312, "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d",
            {FTableName, link.FieldName, link.DisplayName, l});
      if (!link.DisplayName.empty()) {
        FieldList.push_back(link.FieldName);
        AliasList.push_back(link.DisplayName);
      }
    }
  }
  for (const TORVFieldLink& link : FFieldLinks) {
    if (link.IsHidden) continue;
    if (!explicit_order) {
      FieldList.push_back(link.FieldName);
      AliasList.emplace_back();
    }
    AddResultField(FMaterializeFieldDefs, link, explicit_order);
  }
  if (FTopRowCount >= 0 && FHasOrderLists && !FResultIndexFieldsList.empty())
    FMaterializeIndexName = CreateIndexForMaterialize(true);
  if (FDistinctApplied) {
    std::vector<std::string> names, asc, cs;
    ConvertIndexFieldNamesToLists(FDistinctFields, "", "", names, asc, cs);
    RefuseBlobOrder(names);
    TORVIndexDef* def = FMaterializeIndexDefs.AddCreated();
    def->Name = GetTemporaryName("TEMPORARY_INDEX_");
    def->Unique = true;
    def->AssignByNames(names, asc, cs);
  }
  // A SELECT ... INTO target is written by the statement layer from this result.
  FResultDataset->CreateTemporary(FMaterializeFieldDefs, FMaterializeIndexDefs);
  if (!FMaterializeIndexName.empty()) FResultDataset->SetIndexName(FMaterializeIndexName);
}

std::string TORVAO::CreateIndexForMaterialize(bool BeforeCreateTable) {
  RefuseBlobOrder(FResultIndexFieldsList);
  const std::string name = GetTemporaryName("TEMPORARY_INDEX_");
  if (BeforeCreateTable) {
    TORVIndexDef* def = FMaterializeIndexDefs.AddCreated();
    def->Name = name;
    def->AssignByNames(FResultIndexFieldsList, FResultIndexAscDescFieldsList, FResultIndexCaseInsFieldsList);
  } else {
    FResultDataset->AddIndex(name, FResultIndexFieldsList, FResultIndexAscDescFieldsList,
                             FResultIndexCaseInsFieldsList, false);
  }
  return name;
}

void TORVAO::FillTableForMaterialize() {
  if (TColumnsOnly::Active()) return;
  if (FKeepBestRows && FTopRowCount > 0 && !FDistinctApplied && !FMaterializeIndexName.empty()) {
    FillBestRowsForMaterialize();
    return;
  }
  const size_t distinct_count = FDistinctApplied ? FDistinctFieldsMap.size() : 0;
  std::vector<std::unique_ptr<TORVVariant>> previous;
  for (size_t i = 0; i < distinct_count; ++i) previous.push_back(std::make_unique<TORVVariant>(bftUnknown));
  TORVVariant current(bftUnknown);
  TORVAODataset& result = *FResultDataset;
  int64_t copied = 0;
  bool any_input = false;
  First();
  for (int64_t j = 1; !GetEof(); ++j) {
    if (FTopRowCount >= 0 && copied >= FTopRowCount) break;
    if (FFirstRowNo >= 0 && j < FFirstRowNo) {
      Next();
      continue;
    }
    if (FFilterExpr && FFilterExpr->Root() && !FFilterExpr->GetResult()) {
      Next();
      continue;
    }
    if (distinct_count > 0) {
      bool same = true;
      for (size_t i = 0; i < distinct_count; ++i) {
        GetFieldValue(current, FDistinctFieldsMap[i], false, true);
        if (any_input && current.Compare(*previous[i], false, false, false) != cmprEqual) same = false;
        previous[i]->Assign(current, true);
      }
      const bool first_row = !any_input;
      any_input = true;
      // A row equal to the previous input row is dropped without touching the table; the
      // unique index catches the duplicates that are not adjacent.
      if (same && !first_row) {
        Next();
        continue;
      }
    }
    result.Append();
    int32_t k = 0;
    for (int32_t l = 0; l < FieldCount(); ++l) {
      if (FFieldLinks[static_cast<size_t>(l)].IsHidden) continue;
      CopyFieldValue(l, k++);
    }
    if (result.Post(distinct_count > 0)) ++copied;
    Next();
  }
  if (FTopRowCount >= 0) FTopRowCount = -1;
}

void TORVAO::FillBestRowsForMaterialize() {
  TORVAODataset& result = *FResultDataset;
  TORVAODataset* input = FBestRowsInProducedOrder ? nullptr : FLeftAO->ResultDataset();
  const int64_t skip = FFirstRowNo > 1 ? FFirstRowNo - 1 : 0;
  const uint64_t keep = static_cast<uint64_t>(FTopRowCount) + static_cast<uint64_t>(skip);
  const size_t size = result.RecordSize();
  struct Kept {
    std::vector<uint8_t> Record;
    uint8_t Reference[TORVPageItemID::StoredSize];
  };
  // Key order by the result's index; equal keys by the input record's position, the order an
  // index over the input gives them.
  const auto reference_order = [](const uint8_t* a, const uint8_t* b) {
    return TORVBTreeKeyRef::CompareReferences(a, b, TORVPageItemID::StoredSize);
  };
  const auto less = [&](const Kept& a, const Kept& b) {
    const int32_t c = result.CompareInIndexOrder(a.Record.data(), b.Record.data());
    return c != 0 ? c < 0 : reference_order(a.Reference, b.Reference) < 0;
  };
  // Visible links and their result columns, split by whether the result index orders by them.
  std::vector<std::pair<int32_t, int32_t>> key_columns, other_columns;
  for (int32_t l = 0, k = 0; l < FieldCount(); ++l) {
    const TORVFieldLink& link = FFieldLinks[static_cast<size_t>(l)];
    if (link.IsHidden) continue;
    (IndexOfName(FResultIndexFieldsList, link.FieldName) >= 0 ? key_columns : other_columns).emplace_back(l, k++);
  }
  // Every column of the result is one of those links, and every one is written before a row
  // is kept: without BLOB columns (whose values the buffer only refers to) one new record
  // serves all rows read.
  bool append_each_row = false;
  for (int32_t k = 0; k < result.FieldCount(true); ++k)
    if (IsBLOBFieldType(result.FieldDef(k, true)->BaseFieldType)) append_each_row = true;
  uint64_t produced = 0;
  std::vector<Kept> best;  // a heap whose front is the worst row kept
  best.reserve(static_cast<size_t>(std::min<uint64_t>(keep, 4096)));
  First();
  if (!append_each_row) result.Append();
  while (!GetEof()) {
    if (FFilterExpr && FFilterExpr->Root() && !FFilterExpr->GetResult()) {
      Next();
      continue;
    }
    // The ordering columns first: most rows lose against the worst row kept on those alone.
    if (append_each_row) result.Append();
    for (const auto& [l, k] : key_columns) CopyFieldValue(l, k);
    const auto* record = static_cast<const uint8_t*>(result.AppendedRecord());
    uint8_t reference[TORVPageItemID::StoredSize];
    if (FBestRowsInProducedOrder) {
      // The ordinal of the row, in the same six bytes and order as a position.
      TORVPageItemID{static_cast<int32_t>(produced >> 16), static_cast<uint16_t>(produced & 0xFFFF)}.WriteTo(reference);
      ++produced;
    } else {
      input->GetBookmark().WriteTo(reference);
    }
    bool take = best.size() < keep;
    if (!take) {
      const int32_t c = result.CompareInIndexOrder(record, best.front().Record.data());
      take = c < 0 || (c == 0 && reference_order(reference, best.front().Reference) < 0);
      if (take) {
        std::pop_heap(best.begin(), best.end(), less);
        best.pop_back();
      }
    }
    if (take) {
      for (const auto& [l, k] : other_columns) CopyFieldValue(l, k);
      Kept row;
      row.Record.assign(record, record + size);
      std::memcpy(row.Reference, reference, sizeof reference);
      best.push_back(std::move(row));
      std::push_heap(best.begin(), best.end(), less);
    }
    Next();
  }
  std::sort_heap(best.begin(), best.end(), less);
  // Appended in their final order, the rows keep that order also among equal keys.
  for (size_t i = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(skip), best.size())); i < best.size();
       ++i) {
    result.Append();
    result.SetAppendedRecord(best[i].Record.data());
    result.Post(false);
  }
  FTopRowCount = -1;
}

void TORVAO::FinalizeMaterialize(std::vector<std::string>& FieldList, std::vector<std::string>& AliasList) {
  // The order names the columns of this operator (ORDER BY resolves aliases and positions to
  // them): an alias is never read as a name here, since it may be the name of another column.
  if (FHasOrderLists && !FResultIndexFieldsList.empty() && FTopRowCount < 0 && !FDistinctApplied &&
      FResultDataset->IndexName().empty())
    FResultDataset->SetIndexName(CreateIndexForMaterialize(false));
  if (!FieldList.empty()) FResultDataset->ApplyProjection(FieldList, AliasList);
  if (FKeepInput) {
    FKeptInputLinks.clear();
    FKeptInputExprs.clear();
    FKeptInputSources.clear();
    FKeptInputComputed = false;
    for (TORVFieldLink& link : FFieldLinks) {
      FKeptInputLinks.push_back(link.IsExpression || link.AO != FLeftAO.get() ? -1 : link.FieldNo);
      FKeptInputSources.push_back({link.AO, link.Dataset, link.FieldNo, link.DirectAccess, link.IsExpression});
      FKeptInputExprs.push_back(link.IsExpression && !link.IsAggregate ? std::move(link.Expr) : nullptr);
      FKeptInputComputed = FKeptInputComputed || FKeptInputExprs.back();
    }
    NoteKeptTextRooms();
  }
  const auto turn = [this](int32_t l, int32_t column, bool direct) {
    TORVFieldLink& link = FFieldLinks[static_cast<size_t>(l)];
    link.Expr.reset();
    link.IsExpression = link.IsAggregate = false;
    link.AO = nullptr;
    link.Dataset = FResultDataset.get();
    link.FieldNo = column;
    link.DirectAccess = direct;
  };
  if (FIsRootAO && FResultFieldsOrder.ItemCount > 0) {
    for (int32_t p = 0; p < FResultFieldsOrder.ItemCount; ++p) {
      const int32_t l = FResultFieldsOrder[p];
      if (FFieldLinks[static_cast<size_t>(l)].IsHidden)
        throw EORVException(
            10314, "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d",
            {FTableName, FFieldLinks[static_cast<size_t>(l)].FieldName, FFieldLinks[static_cast<size_t>(l)].DisplayName,
             l});
    }
    // The root's visible columns are the result's, in select-list order.
    for (int32_t p = 0; p < FResultFieldsOrder.ItemCount; ++p) turn(FResultFieldsOrder[p], p, false);
  } else {
    int32_t column = 0;
    for (int32_t l = 0; l < FieldCount(); ++l)
      if (!FFieldLinks[static_cast<size_t>(l)].IsHidden) turn(l, column++, true);
  }
  FIsMaterialized = true;
  FreeLookAhead();
  // Links that are not turned (hidden ones) are never read again.
  for (TORVFieldLink& link : FFieldLinks)
    if (link.AO && link.AO != this) link.AO = nullptr;
  if (FKeepInput) return;
  FLeftAO.reset();
  FRightAO.reset();
}

void TORVAO::RefuseBlobOrder(const std::vector<std::string>& Names) const {
  for (const std::string& name : Names) {
    const auto link = std::find_if(FFieldLinks.begin(), FFieldLinks.end(), [&](const TORVFieldLink& l) {
      return SameName(l.FieldName, name) || (!l.DisplayName.empty() && SameName(l.DisplayName, name));
    });
    if (link != FFieldLinks.end() && IsBLOBFieldType(link->FieldType)) RaiseBlobFieldNotIndexable(ShownName(*link));
  }
}

void TORVAO::InternalSetIndex(bool ToClearFields) {
  if (!FResultDataset || !FResultDataset->Active()) throw EORVException(10308, "Nil pointer occured");
  if (!FResultIndexFieldsList.empty() && FResultDataset->IndexName().empty()) {
    try {
      RefuseBlobOrder(FResultIndexFieldsList);
      FResultDataset->SetIndexName(FResultDataset->FindOrCreateIndex(
          FResultIndexFieldsList, FResultIndexAscDescFieldsList, FResultIndexCaseInsFieldsList));
    } catch (...) {
      if (ToClearFields) FreeResultIndexLists();
      throw;
    }
    if (ToClearFields) FreeResultIndexLists();
  }
}

void TORVAO::InternalSetDistinct() {
  std::vector<std::string> fields = FResultIndexFieldsList, asc = FResultIndexAscDescFieldsList,
                           cs = FResultIndexCaseInsFieldsList;
  std::vector<std::string> names;
  FillFieldNames(names, FDistinctFields);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // A stored column shown twice (x.S AS C0, A.S AS C1 over A x) is read by a second link of
    // the operator's own (S_1), a name the table does not know; the column it repeats is
    // distinct already, so the repeat adds nothing.
    if (i < FDistinctFieldsMap.size() && FDistinctFieldsMap[i] >= 0 &&
        FFieldLinks[static_cast<size_t>(FDistinctFieldsMap[i])].IsRepeat)
      continue;
    if (IndexOfName(fields, name) >= 0) continue;
    fields.push_back(name);
    asc.emplace_back("ASC");
    cs.emplace_back("CASE");
  }
  RefuseBlobOrder(fields);
  FResultDataset->ApplyDistinct(fields, asc, cs);
}

}  // namespace orv
