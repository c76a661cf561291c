// A table written as an SQL script in the engine's dialect: DROP TABLE, CREATE TABLE with its
// columns and indexes, one INSERT per record. The script is the engine's 8-bit text; every
// value is written so that the engine's own SQL layer (and other SQL readers) reads it back
// to the same value: quotes inside texts doubled, numbers with a point whatever the process's
// number format and with the digits they need, dates and times as stored (milliseconds, and a
// time without a date in a TIMESTAMP column, included), binary values (BLOB, BYTES and VARBYTES
// columns) as MimeToBin('<Base64>'), defaults as their values in the column's type.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/file/orv_cipher_util.h"
#include "dbengine/storage/orv_base_defs.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_field_default.h"
#include "platform/base/cp1252.h"
#include "platform/base/datetime.h"
#include "platform/base/number_format.h"
#include "platform/base/number_parse.h"
#include "platform/base/scope_exit.h"
#include "platform/base/stream.h"
#include "platform/data/field.h"
#include "platform/files/file.h"

namespace orv {

using namespace platform::data;

namespace {

std::string QuotedStr(const std::string& Text) {
  std::string out = "'";
  for (char c : Text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string Upper(std::string Text) {
  for (char& c : Text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Text;
}

// A name stays as it is unless a blank, a "-" or being a reserved word would make the SQL
// layer read it otherwise.
std::string QuoteName(const std::string& Name) {
  if (Name.find(' ') == std::string::npos && Name.find('-') == std::string::npos &&
      FindReservedWord(Upper(Name)) == rwNone)
    return Name;
  return QuotedStr(Name);
}

const platform::FormatSettings kPoint{'.', ','};

// A number as the SQL layer reads it back to the same value: the general form with 15
// significant digits, or with more where 15 would not give the same double.
std::string NumberText(double Value) {
  std::string text;
  for (int precision = 15; precision <= 17; ++precision) {
    text = platform::FloatToStrF(Value, platform::TFloatFormat::ffGeneral, precision, 0, kPoint);
    double back = 0;
    if (platform::TryStrToFloat(text, back, kPoint) && back == Value) break;
  }
  return text;
}

bool IsIntegerType(TORVAdvancedFieldType Type) {
  switch (Type) {
    case aftShortint:
    case aftSmallint:
    case aftInteger:
    case aftLargeint:
    case aftByte:
    case aftWord:
    case aftCardinal:
    case aftAutoInc:
    case aftAutoIncShortint:
    case aftAutoIncSmallint:
    case aftAutoIncInteger:
    case aftAutoIncLargeint:
    case aftAutoIncByte:
    case aftAutoIncWord:
    case aftAutoIncCardinal: return true;
    default: return false;
  }
}

bool IsFloatType(TORVAdvancedFieldType Type) {
  return Type == aftSingle || Type == aftDouble || Type == aftExtended || Type == aftCurrency;
}

std::string Format2(const char* Pattern, int A, int B, int C, int D = 0, int E = 0, int F = 0) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, Pattern, A, B, C, D, E, F);
  return buffer;
}

// The date, time or both of a value as 'yyyy-mm-dd', 'hh:nn:ss' or 'yyyy-mm-dd hh:nn:ss', the
// time with '.zzz' where it has milliseconds.
std::string DateTimeText(platform::TDateTime Value, TORVAdvancedFieldType Type) {
  int y, m, d, h, n, sec, ms;
  platform::DecodeDate(Value, y, m, d);
  platform::DecodeTime(Value, h, n, sec, ms);
  if (Type == aftDate) return Format2("%.4d-%.2d-%.2d", y, m, d);
  const std::string time = Format2("%.2d:%.2d:%.2d", h, n, sec) + (ms ? Format2(".%.3d", ms, 0, 0) : "");
  return Type == aftTime ? time : Format2("%.4d-%.2d-%.2d ", y, m, d) + time;
}

bool IsDateTimeType(TORVAdvancedFieldType Type) {
  return Type == aftDate || Type == aftTime || Type == aftDateTime || Type == aftTimeStamp;
}

// A date, time or date-time value (or a text of one) in the column's type, as a TDateTime.
platform::TDateTime DateTimeOf(TORVVariant& Value, TORVAdvancedFieldType Type) {
  Value.Cast(AdvancedFieldTypeToBaseFieldType(Type));
  if (Type == aftDate) return Value.GetDataAsTDate();
  if (Type == aftTime) return Value.GetDataAsTTime();
  return Value.GetDataAsTDateTime();
}

// A value of an integer or float column as SQL text, cast to the column's kind of number first;
// nothing for columns of other types. A value that does not convert throws.
std::optional<std::string> NumberValueText(TORVVariant& value, TORVAdvancedFieldType Type) {
  if (IsIntegerType(Type)) {
    value.Cast(bftSignedInt64);
    return std::to_string(value.GetDataAsSignedInt64());
  }
  if (IsFloatType(Type)) {
    value.Cast(bftDouble);
    return NumberText(value.GetDataAsDouble());
  }
  return std::nullopt;
}

// A MINVALUE or MAXVALUE bound: numbers as numbers, every other value as quoted text (the
// SQL layer reads a bound as a number or a quoted text and converts it to the column's type).
std::string BoundText(const TORVVariant& Value, TORVAdvancedFieldType Type) {
  try {
    TORVVariant value;
    value.Assign(Value, true);
    if (std::optional<std::string> number = NumberValueText(value, Type)) return *number;
    if (IsDateTimeType(Type)) return QuotedStr(DateTimeText(DateTimeOf(value, Type), Type));
  } catch (const EORVException&) {
    // A bound that does not convert is written as the text it holds.
  }
  return QuotedStr(Value.GetDataAsAnsiString());
}

// Whether ToDate reads a text of the moment Moment as a TIME: it makes a DATE of a text whose
// day number has no fraction (midnight), a TIME of one with no whole day (a time of day on
// 1899-12-30), a TIMESTAMP of any other.
bool ToDateGivesTime(platform::TDateTime Moment) { return Moment != std::trunc(Moment) && std::trunc(Moment) == 0; }

// A date or time value (not NULL) of a column of type Type as the SQL layer reads it back, in
// that column, to the same value: ToDate(...) (a DEFAULT, a TIME in an INSERT), or with AsText a
// DATE's or TIMESTAMP's quoted text (in an INSERT), which the column converts. Neither holds
// milliseconds, and ToDate gives a time or not by the digits alone: a value with milliseconds, a
// TIMESTAMP of 1899-12-30 with a time of day (a TIME to ToDate) and a time without a date (a
// time put into a TIMESTAMP column, which a text of a day would make a real 1899-12-30) are
// written as a CAST of their whole text, the last as a CAST to TIME, which the column takes as
// such a time again. A TIME at midnight, a DATE to ToDate, is written as its count of
// milliseconds, 0: a DEFAULT takes a midnight TIME, whose text is empty, for none.
std::string DateTimeValueText(TORVVariant& Value, TORVAdvancedFieldType Type, bool AsText) {
  const platform::TDateTime moment = DateTimeOf(Value, Type);
  if (Type == aftTime && Value.GetDataAsORVTime() == 0) return "0";
  const bool is_time = Type == aftTime || (Type != aftDate && Value.GetDataAsORVDateTime().Date == DATE_IS_NULL);
  int h, n, sec, ms;
  platform::DecodeTime(moment, h, n, sec, ms);
  const bool as_text = AsText && Type != aftTime;
  if (ms != 0 || (as_text ? is_time : ToDateGivesTime(moment) != is_time)) {
    const TORVAdvancedFieldType kind = is_time ? aftTime : Type;
    return "CAST(" + QuotedStr(DateTimeText(moment, kind)) + " AS " + AftToStr(kind) + ")";
  }
  if (as_text) return QuotedStr(DateTimeText(moment, Type));
  const std::string format = Type == aftDate ? "YYYY-MM-DD" : Type == aftTime ? "HH24:NN:SS" : "YYYY-MM-DD HH24:NN:SS";
  return "ToDate(" + QuotedStr(DateTimeText(moment, Type)) + "," + QuotedStr(format) + ")";
}

// A DEFAULT as the SQL layer reads it back to the same default. The words for the current
// date and time stay words. A text constant (the SQL layer keeps DEFAULT 'text' as "text") is
// written as the quoted text, which the SQL layer keeps as the same constant. A default kept as
// another expression is written as its value; a value is written in the column's type: a
// number, True or False, a date or time as DateTimeValueText writes it (ToDate(...) mostly).
std::string DefaultText(const TORVVariant& Value, TORVAdvancedFieldType Type) {
  const std::string text = Value.IsStringDataType() ? Value.GetDataAsAnsiString() : std::string();
  if (Value.IsStringDataType()) {
    const std::string upper = Upper(text);
    for (const char* word : {"NOW", "CURRENT_TIMESTAMP", "CURRENT_TIME", "CURRENT_DATE", "SYSDATE"})
      if (upper == word) return upper;
  }
  std::string constant;
  if (Value.IsStringDataType() && !Value.IsWideStringDataType() && UnquoteDefaultText(text, constant))
    return QuotedStr(constant);
  TORVVariant value;
  value.Assign(Value, true);
  IORVDefaultValueExpressionFactory* factory = GetDefaultValueExpressionFactory();
  try {
    if (factory && Value.IsStringDataType() && factory->IsNonConstantExpression(Value))
      if (std::unique_ptr<IORVDefaultValueExpression> e = factory->ParseForDefaultValueExpression(text))
        if (const TORVVariant* result = e->GetValue(true)) value.Assign(*result, true);
  } catch (const std::exception&) {
    // Not an expression after all: the text is the default.
  }
  if (value.GetIsNull()) return "NULL";
  try {
    if (std::optional<std::string> number = NumberValueText(value, Type)) return *number;
    if (Type == aftBoolean) {
      value.Cast(bftLogical);
      return value.GetDataAsBoolean() ? "True" : "False";
    }
    if (IsDateTimeType(Type)) return DateTimeValueText(value, Type, false);
  } catch (const EORVException&) {
    // A default that does not convert to the column's type is written as its text.
  }
  return QuotedStr(value.GetDataAsAnsiString());
}

// The column's DEFAULT clause. A stored default the column cannot hold (an older build wrote
// DEFAULT 0 of a DATE) is no default: the script leaves it out, and says so in a comment, so
// that running it makes a table that takes its INSERTs as this one does.
std::string DefaultClause(const TORVAdvFieldDef& Field) {
  if (Field.DefaultValue->GetIsNull()) return {};
  TORVFieldDef stored;
  std::string refused;
  try {
    stored.Name = Field.Name;
    stored.SetFieldDefDataType(Field.DataType, Field.Size);
    stored.DefaultValue->Assign(*Field.DefaultValue, true);
    stored.CreateDefaultValueExprIfNeeded();
    refused = StoredDefaultRefusal(stored);
  } catch (const std::exception&) {
    refused.clear();
  }
  if (!refused.empty()) {
    // Nothing of it may close the comment early.
    for (size_t at = refused.find("*/"); at != std::string::npos; at = refused.find("*/", at)) refused.insert(at + 1, " ");
    return " /* no DEFAULT: the stored one, " + refused + ", is a value the column cannot hold */";
  }
  return " DEFAULT " + DefaultText(*Field.DefaultValue, Field.DataType);
}

const char* CompressionName(TCompressionAlgorithm Algorithm) {
  switch (Algorithm) {
    case caZLIB: return "ZLIB";
    case caBZIP: return "BZIP";
    case caPPM: return "PPM";
    default: return "NONE";
  }
}

// The value of column FieldNo of the record Table stands on in an INSERT statement, in the
// engine's 8-bit text.
std::string ValueText(TORVDataSet& Table, int32_t FieldNo, TORVAdvancedFieldType Type) {
  TField& Field = *Table.Fields()[FieldNo];
  if (Field.IsNull()) return "NULL";
  if (IsIntegerType(Type)) return std::to_string(Field.AsLargeInt());
  if (IsDateTimeType(Type)) {
    // As stored: the field's date and time of day tell no time without a date from 1899-12-30.
    TORVVariant value;
    Table.GetFieldValue(value, FieldNo, false);
    return DateTimeValueText(value, Type, true);
  }
  switch (Type) {
    case aftChar:
    case aftString:
    case aftWideChar:
    case aftWideString:
    case aftGuid:
    case aftMemo: return QuotedStr(platform::Utf8ToCp1252(Field.AsString()));
    case aftSingle:
    case aftDouble:
    case aftExtended:
    case aftCurrency: return NumberText(Field.AsFloat());
    case aftBoolean: return Field.AsBoolean() ? "True" : "False";
    default: {
      // Binary columns, BLOBs and whatever else: the bytes, which MimeToBin turns back.
      const std::vector<uint8_t> bytes = Field.AsBytes();
      return "MimeToBin('" +
             TStringFormat_MIME64::Class().StrTo(bytes.data(), static_cast<int>(bytes.size())) + "')";
    }
  }
}

}  // namespace

void TORVTable::ExportToSQL(platform::TStream& Stream) {
  CheckInactive();
  Open();
  platform::ScopeExit close([&] { Close(); });
  const TORVExportToSqlOptions& o = FExportToSqlOptions;
  auto put = [&](const std::string& Text) { Stream.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size())); };
  const std::string table = QuoteName(platform::Utf8ToCp1252(TableName()));
  TORVAdvFieldDefs& fields = AdvFieldDefs();
  IndexDefs().Update();
  TORVAdvIndexDefs& indexes = AdvIndexDefs();

  if (o.Structure) {
    if (o.AddDropTable) put("DROP TABLE " + table + ";\r\n");
    std::string text = "CREATE TABLE " + table + " (\r\n";
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TORVAdvFieldDef& f = *fields[i];
      if (i > 0) text += ",\r\n";
      text += "  " + QuoteName(f.Name);
      text += f.DataType == aftString ? std::string(" VARCHAR") : " " + AftToStr(f.DataType);
      if (IsSizebleFieldType(f.DataType)) text += "(" + std::to_string(f.Size) + ")";
      if (o.BlobSettings && IsBLOBFieldType(f.DataType))
        text += " BLOBBlockSize " + std::to_string(f.BLOBBlockSize) + " BLOBCompressionAlgorithm " +
                CompressionName(f.BLOBCompressionAlgorithm) + " BLOBCompressionMode " +
                std::to_string(f.BLOBCompressionMode);
      text += DefaultClause(f);
      if (f.Required) text += " NOT NULL";
      if (!f.MinValue->GetIsNull()) text += " MINVALUE " + BoundText(*f.MinValue, f.DataType);
      if (!f.MaxValue->GetIsNull()) text += " MAXVALUE " + BoundText(*f.MaxValue, f.DataType);
    }
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      const TORVAdvIndexDef& x = *indexes[i];
      text += ", \r\n";
      text += x.Options.Contains(ixPrimary)  ? "  PRIMARY KEY"
              : x.Options.Contains(ixUnique) ? "  UNIQUE INDEX"
                                             : "  INDEX";
      if (!x.Name.empty()) text += " " + QuoteName(x.Name);
      std::vector<std::string> columns, desc, caseIns;
      GetNamesList(columns, x.Fields);
      GetNamesList(desc, Upper(x.DescFields));
      GetNamesList(caseIns, Upper(x.CaseInsFields));
      auto listed = [](const std::vector<std::string>& List, const std::string& Name) {
        for (const std::string& n : List)
          if (n == Upper(Name)) return true;
        return false;
      };
      text += " (";
      for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) text += ", ";
        text += QuoteName(columns[c]);
        if (listed(desc, columns[c])) text += " DESC";
        if (listed(caseIns, columns[c])) text += " NOCASE";
      }
      text += ")";
    }
    text += "\r\n);\r\n";
    put(text);
  }

  if (o.Data) {
    std::string head = "INSERT INTO " + table + " ";
    if (o.FieldNamesInInserts) {
      head += "(";
      for (int32_t i = 0; i < fields.GetCount(); ++i) head += (i ? ", " : "") + QuoteName(fields[i]->Name);
      head += ") values (";
    } else {
      head += "values (";
    }
    for (First(); !Eof(); Next()) {
      std::string line = head;
      for (int32_t i = 0; i < fields.GetCount() && i < FieldCount(); ++i)
        line += (i ? ", " : "") + ValueText(*this, i, fields[i]->DataType);
      line += ");\r\n";
      put(line);
    }
  }
  put("\r\n");
}

void TORVTable::ExportToSQL(const std::string& FileName) {
  CheckInactive();
  platform::File file;
  const int error = file.Create(FileName);
  if (error != 0)
    throw platform::EStreamError("Cannot create file \"" + FileName + "\". " + platform::ErrorText(error));
  platform::TMemoryStream script;
  ExportToSQL(script);
  const std::vector<uint8_t> bytes = [&] {
    script.SetPosition(0);
    return script.ReadToEnd();
  }();
  const platform::IoResult written = file.WriteAt(bytes.data(), bytes.size(), 0);
  if (!written.Complete(bytes.size()) || file.Close() != 0)
    throw platform::EStreamError("Cannot write file \"" + FileName + "\". " +
                                 platform::ErrorText(written.error ? written.error : EIO));
}

std::string TORVTable::ExportToSQL() {
  platform::TMemoryStream script;
  ExportToSQL(script);
  script.SetPosition(0);
  const std::vector<uint8_t> bytes = script.ReadToEnd();
  return platform::Cp1252ToUtf8(std::string(bytes.begin(), bytes.end()));
}

}  // namespace orv
