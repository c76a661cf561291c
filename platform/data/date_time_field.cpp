/*
 * Gives typed access to date, time and date-time columns, which are kept in the record as a double
 * in non-native form, and to a timestamp column kept as a TSQLTimeStamp. Text conversion goes
 * through the virtual pair FormatValue and ParseValue, so the shared AsString, SetAsString and
 * GetText serve all three double-backed kinds. The timestamp field overrides AsDateTime and
 * SetAsDateTime, so those shared text and variant paths convert through the stamp there.
 */
#include "platform/data/date_time_field.h"

#include "platform/base/number_parse.h"
#include "platform/data/date_time_text.h"

namespace platform::data {

TDateTimeField::TDateTimeField() : TDateTimeField(ftDateTime) {}
TDateTimeField::TDateTimeField(TFieldType type) : TField(type) {}
TDateField::TDateField() : TDateTimeField(ftDate) {}
TTimeField::TTimeField() : TDateTimeField(ftTime) {}
TSQLTimeStampField::TSQLTimeStampField() : TDateTimeField(ftTimeStamp) {}

TDateTime TDateTimeField::AsDateTime() {
  double v = 0;
  // No value, NULL included, reads as 0 instead of raising.
  if (!GetData(&v, false)) return 0;
  return v;
}

void TDateTimeField::SetAsDateTime(TDateTime value) { SetData(&value, false); }

std::string TDateTimeField::FormatValue(TDateTime value) { return DateTimeToStr(value); }
bool TDateTimeField::ParseValue(const std::string& text, TDateTime& value) { return TryStrToDateTime(text, value); }

std::string TDateField::FormatValue(TDateTime value) { return DateToStr(value); }
bool TDateField::ParseValue(const std::string& text, TDateTime& value) { return TryStrToDate(text, value); }

std::string TTimeField::FormatValue(TDateTime value) { return TimeToStr(value); }
bool TTimeField::ParseValue(const std::string& text, TDateTime& value) { return TryStrToTime(text, value); }

std::string TDateTimeField::AsString() { return IsNull() ? std::string() : FormatValue(AsDateTime()); }

void TDateTimeField::SetAsString(const std::string& utf8) {
  if (utf8.empty()) {
    Clear();
    return;
  }
  TDateTime v = 0;
  if (!ParseValue(utf8, v)) throw EConvertError("'" + utf8 + "' is not a valid " + ValueKind());
  // SetAsDateTime is virtual, so on a timestamp field a parsed text still passes that field's year
  // check before it is stored.
  SetAsDateTime(v);
}

std::string TDateTimeField::GetText(bool display_text) {
  if (IsNull()) return {};
  // Only display text uses the display format. The editing text keeps FormatValue's form so that
  // SetText can parse it back through ParseValue.
  if (display_text && !display_format_.empty()) return FormatDateTime(display_format_, AsDateTime());
  return FormatValue(AsDateTime());
}

Variant TDateTimeField::GetAsVariant() { return Variant::FromDate(AsDateTime()); }
void TDateTimeField::SetVarValue(const Variant& value) { SetAsDateTime(value.AsDateTime()); }

TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() {
  TSQLTimeStamp ts;
  if (!GetData(&ts, false)) return {};
  return ts;
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  TSQLTimeStamp copy = value;
  SQLTimeStampToDateTime(copy);  // refuses an impossible stamp before it reaches the record
  SetData(&copy, false);
}

TDateTime TSQLTimeStampField::AsDateTime() {
  // A NULL stamp reads as 0, as the double-backed fields do, and is never decoded.
  if (IsNull()) return 0;
  return SQLTimeStampToDateTime(AsSQLTimeStamp());
}

void TSQLTimeStampField::SetAsDateTime(TDateTime value) {
  TSQLTimeStamp ts = DateTimeToSQLTimeStamp(value);
  // A moment outside the calendar (0001-01-01 to 9999-12-31 23:59:59.999) or no number has no
  // stamp: its parts are all 0, the empty stamp, which would read as 1899-12-30. (Year 0 names
  // no day of the calendar, so the one decoding of the value tells.)
  if (ts.Year == 0) throw EConvertError("Invalid date value");
  SetData(&ts, false);
}

}  // namespace platform::data
