// CAST, CASE and COALESCE.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dbengine/sql/orv_expressions_functions.h"
#include "dbengine/sql/orv_expressions_results.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"

namespace orv {

namespace {

bool IsCastStringTarget(TORVAdvancedFieldType t) {
  return t == aftChar || t == aftString || t == aftWideChar || t == aftWideString || t == aftGuid;
}

// A branch that keeps its own type in a CASE or COALESCE of another: a CAST, and a parameter's
// constant with a value, which stands as that value cast to the type it was bound with
// (COALESCE(:i, 'x') with :i bound AsInteger(8) gives the INTEGER 8, as COALESCE(CAST(8 AS
// INTEGER), 'x') does; bound to NULL it is the word NULL). Any other branch is converted to the
// common type.
bool KeepsItsOwnType(const TORVExprNode* Node) {
  if (Node->NodeKind() == TORVExprNode::Kind::Constant) {
    const auto* constant = static_cast<const TORVExprNodeConst*>(Node);
    return constant->BoundParam && !constant->Value.IsNull();
  }
  return dynamic_cast<const TORVExprNodeCast*>(Node) != nullptr;
}

// A number cast to a TIMESTAMP or DATETIME is a day number (0001-01-01 is 1) and the time of day
// as its fraction: one whose day names no day of the calendar is refused as a date result out of
// the calendar is, with "Invalid date value" (never shown as 1899-12-30, nor taken for a time
// without a date); one past the 32 bits of a day number is left to the conversion, which refuses
// it with 30051. Out of line: a date-time cast of a number is rare.
[[gnu::noinline]] void CheckNumberCastToDateTime(const TORVVariant& Value) {
  const TORVBaseFieldType type = Value.DataType();
  if (Value.IsNull() || !(IsIntegerFieldType(type) || IsFloatFieldType(type))) return;
  const long double whole = IsFloatFieldType(type) ? std::trunc(Value.GetDataAsExtended())
                                                   : static_cast<long double>(Value.GetDataAsSignedInt64());
  if (!(whole >= INT32_MIN && whole <= INT32_MAX)) return;
  if (whole < FirstCalendarDay || whole > LastCalendarDay) throw platform::EConvertError("Invalid date value");
}

}  // namespace

int32_t TextSizeOf(TORVExprNode& Node) {
  switch (Node.GetDataType()) {
    case aftChar:
    case aftString:
    case aftWideChar:
    case aftWideString:
    case aftBytes:
    case aftVarBytes:
    case aftBlob:
    case aftGraphic: return Node.GetDataSize();
    case aftShortint:
    case aftAutoIncShortint: return 4;
    case aftSmallint:
    case aftAutoIncSmallint: return 6;
    case aftInteger:
    case aftAutoInc:
    case aftAutoIncInteger: return 11;
    case aftLargeint:
    case aftAutoIncLargeint: return 20;
    case aftByte:
    case aftAutoIncByte: return 3;
    case aftWord:
    case aftAutoIncWord:
    case aftBoolean: return 5;
    case aftCardinal:
    case aftAutoIncCardinal: return 10;
    case aftSingle:
    case aftDouble:
    case aftExtended:
    case aftDate:
    case aftTime:
    case aftDateTime:
    case aftTimeStamp: return 26;
    case aftCurrency: return 21;
    case aftMemo:
    case aftFormattedMemo:
    case aftWideMemo: return DEFAULT_BLOB_TO_STRING_FIELD_SIZE;
    case aftGuid: return 38;
    default: return -1;
  }
}

// ---- CAST -----------------------------------------------------------------------------------

TORVExprNodeCast::TORVExprNodeCast(TORVExprNodePtr Node, TORVAdvancedFieldType CastType, TORVExprNodePtr CastSizeNode)
    : TORVExprNode(doCAST, std::move(Node), true, false), FCastType(CastType) {
  if (CastSizeNode) {
    LCastSizeNode = CastSizeNode.get();
    AddChild(std::move(CastSizeNode));
  }
}

void TORVExprNodeCast::DecideTarget() {
  // A memo's value is its text, as long as it is.
  const TORVAdvancedFieldType memo = MemoResultType({FCastType});
  FToMemoText = memo != aftUnknown;
  FTarget = AdvancedFieldTypeToBaseFieldType(FToMemoText ? MemoTextType(memo) : FCastType);
}

int32_t TORVExprNodeCast::CastSize() {
  return LCastSizeNode ? LCastSizeNode->GetDataValue().GetDataAsSignedInt32() : DEFAULT_BLOB_TO_STRING_FIELD_SIZE;
}

TORVVariant& TORVExprNodeCast::GetDataValue() {
  Value.Assign(Operand(0).GetDataValue(), true);
  if (FTarget == bftUnknown) [[unlikely]] DecideTarget();
  if (FToMemoText) {
    Value.Cast(FTarget);
    return Value;
  }
  // (Integers and floats are the storage types bftSignedInt8 to bftExtended.)
  if (FTarget == bftDateTime &&
      static_cast<unsigned>(Value.DataType() - bftSignedInt8) <= static_cast<unsigned>(bftExtended - bftSignedInt8))
    [[unlikely]] CheckNumberCastToDateTime(Value);
  Value.Cast(FTarget);
  if (!IsCastStringTarget(FCastType) || Value.IsNull()) return Value;
  // A text longer than the size keeps its first characters; a negative size keeps none. A text
  // that fits keeps its characters alone: a column's value read from the record is as wide as
  // the column, wider than the size it is cast to.
  const int32_t size = std::max(CastSize(), 0);
  if (Value.IsWideStringDataType()) {
    const std::u16string s = Value.GetDataAsWideString();
    const size_t keep = std::min(s.size(), static_cast<size_t>(size));
    if (keep < s.size() || Value.DataSize() > static_cast<int32_t>((keep + 1) * 2))
      Value.SetDataAsWideString(s.substr(0, keep));
  } else {
    const std::string s = Value.GetDataAsAnsiString();
    const size_t keep = std::min(s.size(), static_cast<size_t>(size));
    if (keep < s.size() || Value.DataSize() > static_cast<int32_t>(keep + 1))
      Value.SetDataAsAnsiString(s.substr(0, keep));
  }
  return Value;
}

int32_t TORVExprNodeCast::GetDataSize() {
  if (LCastSizeNode) return std::max(CastSize(), 0);
  if (!IsCastStringTarget(FCastType)) return 0;
  const int32_t size = TextSizeOf(Operand(0));
  if (size < 0) throw EORVException(30466, "Unsupported data type '%s'", {AftToStr(Operand(0).GetDataType())});
  return size;
}

// ---- CASE and COALESCE ----------------------------------------------------------------------

TORVExprNodeCase::TORVExprNodeCase() : TORVExprNode(doUNDEFINED, true, false) {}

std::unique_ptr<TORVExprNodeCase> TORVExprNodeCase::CreateSimpleCase(TORVExprNodePtr InputExpression) {
  std::unique_ptr<TORVExprNodeCase> node(new TORVExprNodeCase());
  node->FInputExpression = InputExpression.get();
  node->AddChild(std::move(InputExpression));
  return node;
}

std::unique_ptr<TORVExprNodeCase> TORVExprNodeCase::CreateSearchedCase() {
  return std::unique_ptr<TORVExprNodeCase>(new TORVExprNodeCase());
}

std::unique_ptr<TORVExprNodeCase> TORVExprNodeCase::CreateCoalesce(std::vector<TORVExprNodePtr> Nodes) {
  std::unique_ptr<TORVExprNodeCase> node(new TORVExprNodeCase());
  node->FIsCoalesceExpression = true;
  for (auto& n : Nodes) {
    node->FCoalesceNodes.push_back(n.get());
    node->AddChild(std::move(n));
  }
  return node;
}

void TORVExprNodeCase::AddWhenExpression(TORVExprNodePtr Node) {
  FWhenExpressions.push_back(Node.get());
  AddChild(std::move(Node));
}

void TORVExprNodeCase::AddResultExpression(TORVExprNodePtr Node) {
  FResultExpressions.push_back(Node.get());
  AddChild(std::move(Node));
}

void TORVExprNodeCase::SetElseResultExpression(TORVExprNodePtr Node) {
  FElseResultExpression = Node.get();
  AddChild(std::move(Node));
}

TORVExprNode* TORVExprNodeCase::Selected() {
  if (FIsCoalesceExpression) {
    for (TORVExprNode* n : FCoalesceNodes)
      if (!n->GetDataValue().IsNull()) return n;
    return nullptr;
  }
  const size_t branches = std::min(FWhenExpressions.size(), FResultExpressions.size());
  if (FInputExpression) {
    // Two-valued: a NULL input matches a NULL WHEN value.
    const TORVVariant& input = FInputExpression->GetDataValue();
    for (size_t i = 0; i < branches; ++i)
      if (input.Compare(FWhenExpressions[i]->GetDataValue(), false, true, false) == cmprEqual)
        return FResultExpressions[i];
  } else {
    // A condition that is NULL is not true: the next WHEN is tried.
    for (size_t i = 0; i < branches; ++i) {
      const TORVVariant& condition = FWhenExpressions[i]->GetDataValue();
      if (!condition.IsNull() && condition.GetDataAsBoolean()) return FResultExpressions[i];
    }
  }
  return FElseResultExpression;
}

TORVVariant& TORVExprNodeCase::GetDataValue() {
  TORVExprNode* selected = Selected();
  if (!selected) {
    Value.Clear(Value.DataType());
    return Value;
  }
  // Linked, not copied: the branch's value object holds the result.
  Value.Assign(selected->GetDataValue(), false);
  if (FGivesDate != TGivesDate::No) [[unlikely]] NumberAsDays();
  return Value;
}

void TORVExprNodeCase::NumberAsDays() {
  if (FGivesDate == TGivesDate::Unknown)
    FGivesDate = AdvancedFieldTypeToBaseFieldType(GetDataType()) == bftDate ? TGivesDate::Yes : TGivesDate::No;
  const TORVBaseFieldType type = Value.DataType();
  if (FGivesDate == TGivesDate::No || Value.IsNull() || !IsNumericFieldType(type)) return;
  // A CASE or a COALESCE of a count of days and a number is a count whichever branch a row
  // takes, and one of a date and a number a date: the number is that many days (a float cut
  // toward 0, as it moves a date), so that what stands above the CASE computes as on the other
  // branches' DATE (CASE WHEN ID > 5 THEN D2 - D ELSE 7 END + 4294967296 is refused for every
  // row, as a count moved past the 32 bits of a day number is). A number past those bits is no
  // count.
  const long double days = IsIntegerFieldType(type) ? static_cast<long double>(Value.GetDataAsSignedInt64())
                                                    : std::trunc(Value.GetDataAsExtended());
  if (!(days > std::numeric_limits<int32_t>::min() && days <= std::numeric_limits<int32_t>::max()))
    throw platform::EConvertError("Invalid date value");
  FDays.SetDataAsORVDate(static_cast<int32_t>(days));
  Value.Assign(FDays, false);
}

TORVAdvancedFieldType TORVExprNodeCase::GetDataType() {
  const std::vector<TORVExprNode*>& values = FIsCoalesceExpression ? FCoalesceNodes : FResultExpressions;
  std::vector<TORVAdvancedFieldType> types;
  for (TORVExprNode* v : values) types.push_back(v->GetDataType());
  if (!FIsCoalesceExpression && FElseResultExpression && !values.empty())
    types.push_back(FElseResultExpression->GetDataType());
  const TORVAdvancedFieldType memo = MemoResultType(types);
  if (memo != aftUnknown) return memo;
  TORVAdvancedFieldType t = aftUnknown;
  for (size_t i = 0; i < types.size(); ++i) t = i == 0 ? types[i] : GetCommonDataType(t, types[i], false);
  return t;
}

int32_t TORVExprNodeCase::GetDataSize() {
  const TORVAdvancedFieldType t = GetDataType();
  // Into a memo, texts and memos go as they are and the others become texts.
  const bool memo = MemoResultType({t}) != aftUnknown;
  int32_t size = 0;
  const auto fit = [&](TORVExprNode*& node) {
    if (!node) return;
    const TORVAdvancedFieldType nt = node->GetDataType();
    if (memo) {
      if (!IsStringFieldType(nt) && MemoResultType({nt}) == aftUnknown && !KeepsItsOwnType(node))
        node = WrapChildInCast(node, MemoTextType(t));
      return;
    }
    if (nt == t) {
      size = std::max(size, node->GetDataSize());
    } else if (KeepsItsOwnType(node)) {
      // Its value becomes a text only where a result of a text type is stored: room for it.
      const bool text = IsStringFieldType(AdvancedFieldTypeToBaseFieldType(t));
      size = std::max(size, text ? TextSizeOf(*node) : node->GetDataSize());
    } else {
      node = WrapChildInCast(node, t);
      size = std::max(size, node->GetDataSize());
    }
  };
  if (FIsCoalesceExpression) {
    for (TORVExprNode*& n : FCoalesceNodes) fit(n);
  } else {
    for (TORVExprNode*& n : FResultExpressions) fit(n);
    fit(FElseResultExpression);
  }
  return size;
}

}  // namespace orv
