/*
 * Converts between column values and the TSV text form. TsvSplit turns one line into unescaped
 * TsvField items and keeps NULL apart from empty text. ParseTsvValue stores each item in a TField,
 * and FormatTsvValue gives the escaped text of a field for output. Both switch on the Kind that
 * KindOf picks from the field's data type, so each kind is written in the form its parser reads.
 * The date and time helpers read fixed-width parts through a shared position cursor. Any mismatch
 * raises std::invalid_argument.
 */
#include "dbengine/access/tools/orv_tsv.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/base/datetime.h"
#include "platform/data/blob_field.h"
#include "platform/data/field.h"

namespace orv::tools {

using namespace platform::data;

namespace {

// The formats a column can take in TSV; FormatTsvValue and ParseTsvValue both switch on it, so a
// value is read in the same form it was written.
enum class Kind { Text, Memo, Integer, Float, Boolean, Date, Time, DateTime, Bytes };

// Sorts the field's data type into a Kind; any type not listed here falls to Text and goes through
// AsString and SetAsString.
Kind KindOf(const TField& Field) {
  switch (Field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftShortint:
    case ftByte:
    case ftLongWord: return Kind::Integer;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
    case ftSingle: return Kind::Float;
    case ftBoolean: return Kind::Boolean;
    case ftDate: return Kind::Date;
    case ftTime: return Kind::Time;
    case ftDateTime:
    case ftTimeStamp: return Kind::DateTime;
    case ftMemo:
    case ftFmtMemo:
    case ftWideMemo:
    case ftOraClob: return Kind::Memo;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftOraBlob: return Kind::Bytes;
    default: return Kind::Text;
  }
}

// Raises the error for a value a column cannot take, e.g. abc in an integer column gives: 'abc' is
// not a valid integer for field 'Qty'. Being noreturn lets callers use it without an else branch.
[[noreturn]] void Invalid(const TField& Field, const std::string& Text, const char* What) {
  throw std::invalid_argument("'" + Text + "' is not a valid " + What + " for field '" + Field.FieldName() + "'");
}

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string FormatTime(const platform::DateParts& p) {
  std::string out = TwoDigits(p.hour) + ":" + TwoDigits(p.minute) + ":" + TwoDigits(p.second);
  // Milliseconds are written only when present, giving 13:05:09 or 13:05:09.250; ParseTimePart
  // accepts both.
  if (p.msec != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%03d", p.msec);
    out += buf;
  }
  return out;
}

std::string FormatDate(const platform::DateParts& p) {
  char buf[16];
  // Zero-padded fixed widths, the same 4-2-2 digit layout that ParseDatePart demands.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

// Reads exactly the digits expected at pos; false when they are not there.
bool Digits(std::string_view s, size_t& pos, size_t count, int& value) {
  // Fails without moving pos when fewer than count characters remain or one is not a digit, so a
  // sign or a space is refused; on success pos moves past exactly count digits.
  if (pos + count > s.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

bool ParseDatePart(std::string_view s, size_t& pos, platform::TDateTime& out) {
  int y = 0, m = 0, d = 0;
  // Each step advances pos only when it matches; a false result from TryEncodeDate fails the parse
  // as well.
  return Digits(s, pos, 4, y) && Expect(s, pos, '-') && Digits(s, pos, 2, m) && Expect(s, pos, '-') &&
         Digits(s, pos, 2, d) && platform::TryEncodeDate(y, m, d, out);
}

bool ParseTimePart(std::string_view s, size_t& pos, platform::TDateTime& out) {
  int h = 0, n = 0, sec = 0, ms = 0;
  if (!(Digits(s, pos, 2, h) && Expect(s, pos, ':') && Digits(s, pos, 2, n) && Expect(s, pos, ':') &&
        Digits(s, pos, 2, sec)))
    return false;
  // The fraction is optional, but a dot must be followed by exactly three digits: .250 parses, .5
  // fails.
  if (pos < s.size() && s[pos] == '.' && !(Expect(s, pos, '.') && Digits(s, pos, 3, ms))) return false;
  return platform::TryEncodeTime(h, n, sec, ms, out);
}

// Both cases are read although FormatTsvValue writes lowercase only; -1 marks a character that is
// not hex.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string TsvEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Only tab, line feed and backslash are escaped, the same three that TsvSplit unescapes; a
  // carriage return passes through unchanged.
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<TsvField> TsvSplit(std::string_view line) {
  // Starts with one field, so an empty line gives one empty non-NULL field, and a trailing tab
  // gives an empty last field.
  std::vector<TsvField> fields(1);
  bool raw_null = false;  // the field so far is exactly "\N"
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.back().null = raw_null;
      if (raw_null) fields.back().text.clear();
      fields.emplace_back();
      raw_null = false;
      continue;
    }
    if (c != '\\') {
      fields.back().text += c;
      raw_null = false;
      continue;
    }
    if (i + 1 >= line.size()) throw std::invalid_argument("a backslash ends the line");
    const char e = line[++i];
    switch (e) {
      case 't': fields.back().text += '\t'; break;
      case 'n': fields.back().text += '\n'; break;
      case '\\': fields.back().text += '\\'; break;
      case 'N': {
        // \N counts as NULL only when nothing comes before it in the field and a tab or the line
        // end follows, so \N\tx gives NULL and x, while a\N or \Nx raises.
        const bool alone = fields.back().text.empty() && (i + 1 == line.size() || line[i + 1] == '\t');
        if (!alone) throw std::invalid_argument("\\N must stand alone in its field");
        raw_null = true;
        // Skips the reset below so that the flag lasts until the tab or line end that closes the
        // field.
        continue;
      }
      default: throw std::invalid_argument(std::string("unknown escape \\") + e);
    }
    raw_null = false;
  }
  // The last field has no closing tab, so it is finished here.
  fields.back().null = raw_null;
  if (raw_null) fields.back().text.clear();
  return fields;
}

std::string FormatTsvValue(TField& Field) {
  // A bare \N means NULL; a text whose value is \N is escaped to \\N and so stays distinct from
  // it.
  if (Field.IsNull()) return "\\N";
  switch (KindOf(Field)) {
    case Kind::Integer: return std::to_string(Field.AsLargeInt());
    case Kind::Float: {
      // The shortest text that reads back to the same double (2.68, not 2.6800000000000002).
      char buf[64];
      const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, Field.AsFloat());
      return std::string(buf, r.ptr);
    }
    case Kind::Boolean: return Field.AsBoolean() ? "1" : "0";
    case Kind::Date: return FormatDate(platform::DecodeDateTime(Field.AsDateTime()));
    case Kind::Time: return FormatTime(platform::DecodeDateTime(Field.AsDateTime()));
    case Kind::DateTime: {
      const platform::DateParts p = platform::DecodeDateTime(Field.AsDateTime());
      return FormatDate(p) + " " + FormatTime(p);
    }
    case Kind::Bytes: {
      static const char* hex = "0123456789abcdef";
      const std::vector<uint8_t> bytes = Field.AsBytes();
      std::string out;
      out.reserve(bytes.size() * 2);
      for (uint8_t b : bytes) {
        // High nibble first: byte 0xA5 becomes a5.
        out += hex[b >> 4];
        out += hex[b & 15];
      }
      return out;
    }
    case Kind::Memo:
    case Kind::Text: return TsvEscape(Field.AsString());
  }
  // Reached only for a Kind value outside the cases above.
  return {};
}

void ParseTsvValue(TField& Field, const TsvField& Value) {
  if (Value.null) {
    Field.Clear();
    return;
  }
  const std::string& s = Value.text;
  switch (KindOf(Field)) {
    case Kind::Integer: {
      // errno is cleared first because strtoll sets it only on error; the checks refuse empty
      // text, anything after the number (12x) and a value beyond long long.
      errno = 0;
      char* end = nullptr;
      const long long v = std::strtoll(s.c_str(), &end, 10);
      if (s.empty() || *end != '\0' || errno == ERANGE) Invalid(Field, s, "integer");
      Field.SetAsLargeInt(v);
      return;
    }
    case Kind::Float: {
      errno = 0;
      char* end = nullptr;
      // Accepts whatever strtod reads in full, exponents included; ERANGE refuses values out of
      // range for a double.
      const double v = std::strtod(s.c_str(), &end);
      if (s.empty() || *end != '\0' || errno == ERANGE) Invalid(Field, s, "number");
      Field.SetAsFloat(v);
      return;
    }
    case Kind::Boolean:
      // Only the exact texts 0 and 1 are accepted.
      if (s != "0" && s != "1") Invalid(Field, s, "Boolean (1 or 0)");
      Field.SetAsBoolean(s == "1");
      return;
    case Kind::Date: {
      platform::TDateTime d = 0;
      size_t pos = 0;
      // The pos check refuses anything after the date.
      if (!ParseDatePart(s, pos, d) || pos != s.size()) Invalid(Field, s, "date (YYYY-MM-DD)");
      Field.SetAsDateTime(d);
      return;
    }
    case Kind::Time: {
      platform::TDateTime t = 0;
      size_t pos = 0;
      if (!ParseTimePart(s, pos, t) || pos != s.size()) Invalid(Field, s, "time (HH:MM:SS)");
      Field.SetAsDateTime(t);
      return;
    }
    case Kind::DateTime: {
      platform::TDateTime d = 0, t = 0;
      size_t pos = 0;
      if (!ParseDatePart(s, pos, d) || !Expect(s, pos, ' ') || !ParseTimePart(s, pos, t) || pos != s.size())
        Invalid(Field, s, "date-time (YYYY-MM-DD HH:MM:SS)");
      // The date and the time of day are parsed separately and then added as TDateTime values.
      Field.SetAsDateTime(d + t);
      return;
    }
    case Kind::Bytes: {
      // Each byte takes two hex digits, so an odd length is refused before any decoding; a5 gives
      // 165.
      if (s.size() % 2 != 0) Invalid(Field, s, "hex string");
      std::vector<uint8_t> bytes(s.size() / 2);
      for (size_t i = 0; i < bytes.size(); ++i) {
        const int hi = HexDigit(s[2 * i]), lo = HexDigit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) Invalid(Field, s, "hex string");
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
      }
      Field.SetAsBytes(bytes);
      return;
    }
    case Kind::Memo:
    // The text was already unescaped by TsvSplit and is stored as it is.
    case Kind::Text: Field.SetAsString(s); return;
  }
}

}  // namespace orv::tools
