#include "dbengine/storage/orv_field_default.h"

#include <exception>

#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_field_value_range.h"
#include "dbengine/storage/orv_values_out_of_calendar.h"

namespace orv {

bool UnquoteDefaultText(std::string_view Stored, std::string& Text) {
  if (Stored.size() < 2 || Stored.front() != '"' || Stored.back() != '"') return false;
  std::string out;
  out.reserve(Stored.size() - 2);
  for (size_t i = 1; i + 1 < Stored.size(); ++i) {
    if (Stored[i] == '"') {
      // Inside, a double quote stands doubled; a lone one ends the constant before its end.
      if (i + 2 >= Stored.size() || Stored[i + 1] != '"') return false;
      ++i;
    }
    out += Stored[i];
  }
  Text = std::move(out);
  return true;
}

namespace {

bool IsTextConstant(const TORVVariant& Stored, std::string& Text) {
  return !Stored.GetIsNull() && Stored.IsStringDataType() && !Stored.IsWideStringDataType() &&
         UnquoteDefaultText(Stored.GetDataAsAnsiString(), Text);
}

}  // namespace

void DefaultLiteral(const TORVVariant& Stored, TORVVariant& Value) {
  std::string text;
  if (IsTextConstant(Stored, text)) {
    Value.Clear(bftVarchar);
    Value.SetDataAsAnsiString(text);
    return;
  }
  Value.Assign(Stored, true);
}

std::string StoredDefaultRefusal(const TORVFieldDef& Field) {
  const TORVVariant* stored = Field.DefaultValue.get();
  if (!stored || stored->GetIsNull() || IsBLOBFieldType(Field.BaseFieldType)) return {};
  std::string text;
  const bool constant = IsTextConstant(*stored, text);
  if (!constant && stored->IsStringDataType()) {
    // Evaluated at each insert, or, without the expression engine to tell, perhaps so.
    if (Field.DefaultValueExpr || !GetDefaultValueExpressionFactory()) return {};
  }
  TORVVariant value;
  DefaultLiteral(*stored, value);
  try {
    CheckValueForField(value, Field);
    return {};
  } catch (const std::exception& e) {
    // A date or time out of the calendar is named as the check names such a value in a record.
    if (stored->DataType() == Field.BaseFieldType && IsDateTimeFieldType(Field.BaseFieldType) &&
        stored->DataSize() >= Field.MemoryDataSize) {
      const std::string out = StoredValueOutOfCalendarText(Field.BaseFieldType, static_cast<const uint8_t*>(stored->pData()));
      if (!out.empty()) return out;
    }
    std::string shown;
    if (constant) {
      shown = "'" + text + "'";
    } else {
      try {
        shown = stored->GetDataAsAnsiString();
      } catch (const std::exception&) {
        shown = "a value of type " + BftToStr(stored->DataType());
      }
    }
    return shown + " (" + e.what() + ")";
  }
}

}  // namespace orv
