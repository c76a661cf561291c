/*
 * Keeps the named parameters of an SQL statement and turns parameter markers in SQL text into
 * placeholders. Each TParam holds a name, a field type, a direction, a bound flag and a Variant
 * value. The typed setters fix the type first and then go through SetValue, which infers a type
 * only while it is still ftUnknown. TParams owns its parameters through unique_ptr in creation
 * order, finds them by SameText name, and copies whole lists or only values between lists.
 * ParseSQL scans the text once, skipping literals and comments, and can create a parameter for
 * each new name it meets.
 */
#include "platform/data/params.h"

#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/data/same_text.h"

namespace platform::data {
namespace {

// Maps a variant's kind to the field type a parameter takes when it has none; any other kind gives
// ftUnknown, leaving the type open for a later value.
TFieldType TypeOfVariant(const Variant& v) {
  switch (v.Type()) {
    case VarType::Boolean: return ftBoolean;
    case VarType::Integer: return ftInteger;
    case VarType::Int64: return ftLargeint;
    case VarType::Double: return ftFloat;
    case VarType::Currency: return ftCurrency;
    case VarType::Date: return ftDateTime;
    case VarType::String:
    case VarType::AnsiString: return ftString;
    case VarType::WideString: return ftWideString;
    case VarType::Bytes: return ftBlob;
    default: return ftUnknown;
  }
}

// Bytes from 0x80 up count as name characters, so a UTF-8 encoded letter goes whole, byte by byte,
// into a parameter name.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

// Digits, '$' and '#' may continue a name but not start it, so ":1" is copied as text while ":a1"
// is the parameter a1.
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '#'; }

}  // namespace

TParam::TParam(std::string name, TFieldType type, TParamType param_type)
    : name_(std::move(name)), data_type_(type), param_type_(param_type) {}

// The bound flag is set on every value, null included. The type is inferred only for an untyped
// parameter, so a parameter typed ftInteger keeps that type even when given a string variant.
void TParam::SetValue(const Variant& value) {
  if (data_type_ == ftUnknown) data_type_ = TypeOfVariant(value);
  value_ = value;
  bound_ = true;
}

// Each typed setter stores its type before calling SetValue, so SetValue's inference never
// overrides it; a parameter reused with another setter takes the new type.
void TParam::SetAsString(const std::string& utf8) {
  data_type_ = ftString;
  SetValue(Variant(utf8));
}
void TParam::SetAsWideString(const std::u16string& text) {
  data_type_ = ftWideString;
  SetValue(Variant(text));
}
void TParam::SetAsInteger(int32_t v) {
  data_type_ = ftInteger;
  SetValue(Variant(static_cast<int>(v)));
}
void TParam::SetAsLargeInt(int64_t v) {
  data_type_ = ftLargeint;
  SetValue(Variant(static_cast<long>(v)));
}
// The narrow widths share an int variant and differ only in the recorded type.
void TParam::SetAsShortInt(int8_t v) {
  data_type_ = ftShortint;
  SetValue(Variant(static_cast<int>(v)));
}
void TParam::SetAsSmallInt(int16_t v) {
  data_type_ = ftSmallint;
  SetValue(Variant(static_cast<int>(v)));
}
void TParam::SetAsByte(uint8_t v) {
  data_type_ = ftByte;
  SetValue(Variant(static_cast<int>(v)));
}
void TParam::SetAsWord(uint16_t v) {
  data_type_ = ftWord;
  SetValue(Variant(static_cast<int>(v)));
}
void TParam::SetAsLongWord(uint32_t v) {
  data_type_ = ftLongWord;
  SetValue(Variant(static_cast<unsigned>(v)));
}
void TParam::SetAsFloat(double v) {
  data_type_ = ftFloat;
  SetValue(Variant(v));
}
// The value goes in as a currency variant rather than a double, matching the ftCurrency that
// TypeOfVariant would give it.
void TParam::SetAsCurrency(double v) {
  data_type_ = ftCurrency;
  SetValue(Variant::FromCurrency(v));
}
void TParam::SetAsBoolean(bool v) {
  data_type_ = ftBoolean;
  SetValue(Variant(v));
}
void TParam::SetAsDateTime(TDateTime v) {
  data_type_ = ftDateTime;
  SetValue(Variant::FromDate(v));
}
// Date, time and date-time all store the same date variant; only the recorded type tells them
// apart.
void TParam::SetAsDate(TDateTime v) {
  data_type_ = ftDate;
  SetValue(Variant::FromDate(v));
}
void TParam::SetAsTime(TDateTime v) {
  data_type_ = ftTime;
  SetValue(Variant::FromDate(v));
}
void TParam::SetAsMemo(const std::string& utf8) {
  data_type_ = ftMemo;
  SetValue(Variant(utf8));
}
void TParam::SetAsBlob(const std::vector<uint8_t>& bytes) {
  data_type_ = ftBlob;
  SetValue(Variant::FromBytes(bytes));
}

// The field supplies only the type. An empty variant is stored as Null so IsNull holds, and the
// parameter still counts as bound.
void TParam::AssignFieldValue(TField& field, const Variant& value) {
  data_type_ = field.DataType();
  value_ = value.IsEmpty() ? Variant::Null() : value;
  bound_ = true;
}

// Takes the field's name too, replacing any name the parameter had.
void TParam::AssignField(TField& field) {
  name_ = field.FieldName();
  AssignFieldValue(field, field.AsVariant());
}

// Copies every member, the bound flag included, so a copy of a parameter that was never given a
// value stays unbound.
void TParam::Assign(const TParam& source) {
  name_ = source.name_;
  data_type_ = source.data_type_;
  param_type_ = source.param_type_;
  bound_ = source.bound_;
  value_ = source.value_;
}

// Does not check for an existing name; ParseSQL calls FindParam first to avoid duplicates. The
// returned pointer stays valid until Clear or Assign replaces the list.
TParam* TParams::CreateParam(TFieldType type, const std::string& name, TParamType param_type) {
  params_.push_back(std::make_unique<TParam>(name, type, param_type));
  return params_.back().get();
}

// Linear search in creation order: the first parameter whose name SameText matches wins, and an
// empty list gives nullptr.
TParam* TParams::FindParam(const std::string& name) const {
  for (const auto& p : params_)
    if (SameText(p->Name(), name)) return p.get();
  return nullptr;
}

TParam* TParams::ParamByName(const std::string& name) const {
  TParam* p = FindParam(name);
  // A missing name goes to DatabaseError with the name in the message.
  if (p == nullptr) DatabaseError(FormatText("Parameter '%s' not found", {name}));
  return p;
}

void TParams::Clear() { params_.clear(); }

// Returns early on self-assignment because Clear would otherwise destroy the source's parameters
// before they are copied. Each copy is a new object, so pointers into the source stay tied to the
// source.
void TParams::Assign(const TParams& source) {
  if (&source == this) return;
  Clear();
  for (const auto& p : source.params_) {
    params_.push_back(std::make_unique<TParam>());
    params_.back()->Assign(*p);
  }
}

// Source parameters without a match are ignored, and own parameters without a source keep their
// values. When both lists are the same object, each match is itself and is skipped.
void TParams::AssignValues(const TParams& source) {
  for (const auto& p : source.params_) {
    TParam* mine = FindParam(p->Name());
    if (mine == nullptr || mine == p.get()) continue;
    // FindParam matches by SameText, so the two names may be spelled differently; the own name is
    // saved and restored after Assign copies the source's name. Example: own "ID" with source "id"
    // keeps the name "ID" and takes the source's value, type and bound flag.
    const std::string keep = mine->Name();
    mine->Assign(*p);
    mine->SetName(keep);
  }
}

// Compares position by position, so the same parameters in another order differ. Names compare
// exactly with != rather than SameText, and the bound flag is not compared.
bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TParam& a = *(*this)[i];
    const TParam& b = *other[i];
    if (a.Name() != b.Name() || a.DataType() != b.DataType() || a.ParamType() != b.ParamType() ||
        !a.Value().SameValue(b.Value()))
      return false;
  }
  return true;
}

// The parameter rules of an SQL text:
// - Literals hold no parameters: text in single quotes, double quotes, back quotes and square
//   brackets, a doubled quote inside counting as part of the literal. An unterminated literal
//   runs to the end of the text.
// - Comments hold no parameters: "--" to the end of the line, "/*" to "*/".
// - "::" outside literals and comments is one literal colon in the returned text.
// - ":" followed by a letter, "_" or a non-ASCII character starts a parameter; its name runs
//   over letters, digits, "_", "$", "#" and non-ASCII characters. ":" followed by a double
//   quote names a parameter with the quoted text (blanks allowed, "" for a quote).
// - Any other ":" (before a blank, a digit or at the end) is copied unchanged.
// - Each parameter is replaced by "?".
std::string TParams::ParseSQL(const std::string& sql, bool do_create, std::vector<std::string>* occurrences) {
  // Example: "a = :id AND b = ':x' AND c::int = :id" becomes "a = ? AND b = ':x' AND c:int = ?";
  // occurrences gets id twice, and do_create adds one parameter id.
  std::string out;
  out.reserve(sql.size());
  const size_t n = sql.size();
  size_t i = 0;
  // Runs for each parameter occurrence; creating only when FindParam finds nothing keeps one
  // parameter per name.
  auto add_name = [&](const std::string& name) {
    out += '?';
    if (occurrences) occurrences->push_back(name);
    if (do_create && FindParam(name) == nullptr) CreateParam(ftUnknown, name, ptInput);
  };
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      out += c;
      ++i;
      while (i < n) {
        out += sql[i];
        if (sql[i] == close) {
          // A doubled closing quote stays inside the literal, as in 'it''s'; square brackets have
          // no such escape, so the first ']' ends them.
          if (close != ']' && i + 1 < n && sql[i + 1] == close) {
            out += sql[i + 1];
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      continue;
    }
    if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      // The newline itself is left for the main loop, which copies it.
      const size_t end = sql.find('\n', i);
      const size_t stop = end == std::string::npos ? n : end;
      out.append(sql, i, stop - i);
      i = stop;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? n : end + 2;
      out.append(sql, i, stop - i);
      i = stop;
      continue;
    }
    if (c == ':') {
      // Checked before the name cases, so "::int" never makes a parameter int.
      if (i + 1 < n && sql[i + 1] == ':') {
        out += ':';
        i += 2;
        continue;
      }
      if (i + 1 < n && sql[i + 1] == '"') {
        std::string name;
        size_t j = i + 2;
        bool closed = false;
        // Inside a quoted name a doubled quote gives one quote character, so :"a""b" names the
        // parameter a"b.
        while (j < n) {
          if (sql[j] == '"') {
            if (j + 1 < n && sql[j + 1] == '"') {
              name += '"';
              j += 2;
              continue;
            }
            closed = true;
            ++j;
            break;
          }
          name += sql[j++];
        }
        // An unclosed or empty quoted name is not a parameter. Control falls through to copy the
        // ':' alone, and the quote then opens an ordinary literal.
        if (closed && !name.empty()) {
          add_name(name);
          i = j;
          continue;
        }
      } else if (i + 1 < n && IsNameStart(static_cast<unsigned char>(sql[i + 1]))) {
        size_t j = i + 1;
        while (j < n && IsNameChar(static_cast<unsigned char>(sql[j]))) ++j;
        // The name excludes the colon; for ":id," the scan stops at ',' and leaves id.
        add_name(sql.substr(i + 1, j - i - 1));
        i = j;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace platform::data
