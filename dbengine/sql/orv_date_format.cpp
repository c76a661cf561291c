/*
 * Formats date-times as text and reads them back by a pattern of format words. ParseDateFormat
 * splits the pattern once into a token list of quoted texts, reserved words (matched without
 * regard to case, longest first) and runs of other characters. ToString, ToDate, GetStringMaxSize
 * and GetDataType then each walk that list in order. Decode refuses a value whose year decodes to
 * 0, while YearOf, MonthOf and HourOf decode without that check.
 */
#include "dbengine/sql/orv_date_format.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "dbengine/sql/orv_ascii.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/number_parse.h"

namespace orv {

namespace {

// Indexed by month - 1, as are the short names and Roman numerals, so a decoded month must lie in
// 1..12.
constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};
constexpr std::array<std::string_view, 12> kShortMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};
// Monday first, as DayOfTheWeek counts.
constexpr std::array<std::string_view, 7> kDayNames = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday",
};
constexpr std::array<std::string_view, 7> kShortDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kRomanMonths = {
    "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII",
};

// Pads only to two characters: 7 gives "07", while 123 stays "123".
std::string Padded2(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// 42 gives "0042"; a five-digit value is kept whole.
std::string Padded4(int v) {
  std::string s = std::to_string(v);
  return s.size() < 4 ? std::string(4 - s.size(), '0') + s : s;
}

// A decoded date-time; values outside the calendar (NaN, infinities, beyond 9999) are refused
// instead of being formatted as a date that never was.
platform::DateParts Decode(TDateTime dt) {
  const platform::DateParts p = platform::DecodeDateTime(dt);
  if (p.year == 0) throw platform::EConvertError("Invalid date-time value");
  return p;
}

// Day number with 0001-01-01 as day 1.
int32_t DayNumber(const platform::DateParts& p) {
  TDateTime d = 0;
  platform::TryEncodeDate(p.year, p.month, p.day, d);
  return static_cast<int32_t>(d) + platform::kDateDelta;
}

// Counts from January 1 of the same year: February 1 is 31 days after it, so it gives 32.
int32_t DayOfYear(const platform::DateParts& p) {
  TDateTime d = 0, first = 0;
  platform::TryEncodeDate(p.year, p.month, p.day, d);
  platform::TryEncodeDate(p.year, 1, 1, first);
  return static_cast<int32_t>(d - first) + 1;
}

// Gives 1..7 with day 1 as 1; day number 8 gives (8 - 1) % 7 + 1 = 1 again.
int32_t DayOfWeek(const platform::DateParts& p) { return (DayNumber(p) - 1) % 7 + 1; }

[[noreturn]] void UnknownType() { throw std::logic_error("Unknown DateFormatType"); }

}  // namespace

// The index into DateFormatReservedWords is cast to the enum, so that list and TDateFormatType
// must stay in the same order; anything not found is plain text.
TDateFormatType GetReservedWord(std::string_view Text) {
  const std::string upper = AsciiUpper(Text);
  for (size_t i = 0; i < DateFormatReservedWords.size(); ++i)
    if (DateFormatReservedWords[i] == upper) return static_cast<TDateFormatType>(i);
  return dfText;
}

// These go straight to DecodeDateTime, so an invalid value yields its year-0 parts instead of the
// exception that DayOfTheYear and DayOfTheWeek raise through Decode.
int32_t YearOf(TDateTime dt) { return platform::DecodeDateTime(dt).year; }
int32_t MonthOf(TDateTime dt) { return platform::DecodeDateTime(dt).month; }
TDateTime StartOfTheYear(TDateTime dt) { return platform::EncodeDate(YearOf(dt), 1, 1); }
int32_t DayOfTheYear(TDateTime dt) { return DayOfYear(Decode(dt)); }
int32_t DayOfTheWeek(TDateTime dt) { return DayOfWeek(Decode(dt)); }
int32_t HourOf(TDateTime dt) { return platform::DecodeDateTime(dt).hour; }
int32_t HourOfTheDay(TDateTime dt) { return HourOf(dt); }

// ---- TDateFormater ----------------------------------------------------------------------

TDateFormater::TDateFormater(std::string_view DateFormat) { ParseDateFormat(DateFormat); }

void TDateFormater::ParseDateFormat(std::string_view DateFormatStr) {
  // Cleared first, so parsing again replaces the tokens rather than adding to them.
  FDateFormat.clear();
  std::string literal;
  // Pending literal characters become one text token before the next word or quoted text is
  // pushed, which keeps the tokens in pattern order.
  auto flush_literal = [&] {
    if (!literal.empty()) FDateFormat.push_back({dfText, std::move(literal)});
    literal.clear();
  };
  const size_t n = DateFormatStr.size();
  size_t i = 0;
  while (i < n) {
    const char c = DateFormatStr[i];
    if (c == '\'' || c == '"') {
      // Quoted text is literal, also when it holds format words; an empty pair makes an
      // empty text and an unclosed quote runs to the end.
      flush_literal();
      const size_t close = DateFormatStr.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? n : close;
      FDateFormat.push_back({dfText, std::string(DateFormatStr.substr(i + 1, end - i - 1))});
      i = close == std::string_view::npos ? n : close + 1;
      continue;
    }
    bool matched = false;
    // Trying the longest length first makes "MONTH" win over "MON" and "MM" over "M"; "YYYY-MM"
    // gives YYYY, the text "-", then MM. Since i < n, at least one character is tried.
    const size_t longest = std::min(static_cast<size_t>(DateFormatReservedWordsMaxLength), n - i);
    for (size_t len = longest; len >= 1; --len) {
      const std::string_view word = DateFormatStr.substr(i, len);
      const TDateFormatType type = GetReservedWord(word);
      if (type == dfText) continue;
      flush_literal();
      FDateFormat.push_back({type, std::string(word)});
      i += len;
      matched = true;
      break;
    }
    // A character that starts no word joins the literal run.
    if (!matched) {
      literal += c;
      ++i;
    }
  }
  flush_literal();
}

std::string TDateFormater::ToString(TDateTime dt) const {
  const platform::DateParts p = Decode(dt);
  std::string out;
  for (const TDateFormatToken& t : FDateFormat) {
    switch (t.TokenType) {
      case dfYYYY:
      case dfYEAR: out += Padded4(p.year); break;
      // 2024 gives "24" and 2005 gives "05".
      case dfYY: out += Padded2(p.year % 100); break;
      // Month 11 gives (11 - 1) / 3 + 1 = 4.
      case dfQ: out += std::to_string((p.month - 1) / 3 + 1); break;
      case dfMONTH: out += kMonthNames[static_cast<size_t>(p.month - 1)]; break;
      case dfMON: out += kShortMonthNames[static_cast<size_t>(p.month - 1)]; break;
      case dfMM: out += Padded2(p.month); break;
      case dfM: out += std::to_string(p.month); break;
      case dfRM: out += kRomanMonths[static_cast<size_t>(p.month - 1)]; break;
      case dfDDD: out += kShortDayNames[static_cast<size_t>(DayOfWeek(p) - 1)]; break;
      case dfDD: out += Padded2(p.day); break;
      case dfDAY: out += kDayNames[static_cast<size_t>(DayOfWeek(p) - 1)]; break;
      case dfDY: out += std::to_string(DayOfYear(p)); break;
      case dfDW: out += std::to_string(DayOfWeek(p)); break;
      case dfD: out += std::to_string(p.day); break;
      case dfHH12:
      // On a twelve-hour clock, both 0 and 12 show "00", and 13 shows "01".
      case dfHH: out += Padded2(p.hour % 12); break;
      case dfHH24: out += Padded2(p.hour); break;
      case dfH12:
      case dfH: out += std::to_string(p.hour % 12); break;
      case dfH24: out += std::to_string(p.hour); break;
      case dfNN: out += Padded2(p.minute); break;
      case dfN: out += std::to_string(p.minute); break;
      case dfSS: out += Padded2(p.second); break;
      case dfS: out += std::to_string(p.second); break;
      case dfAMPM: out += p.hour >= 12 ? "PM" : "AM"; break;
      case dfText: out += t.Text; break;
      default: UnknownType();
    }
  }
  return out;
}

TDateTime TDateFormater::ToDate(std::string_view str) const {
  // Fields not in the format stay 0, and each token advances one shared position through the text.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  size_t pos = 0;
  const size_t n = str.size();
  // Text shorter than the format gives what is there: a field past the end reads nothing.
  auto read_fixed = [&](size_t count, int& value) {
    if (pos >= n) return false;
    const std::string_view field = str.substr(pos, count);
    pos += field.size();
    value = platform::StrToInt(field);
    return true;
  };
  auto read_1or2 = [&](int& value) {
    if (pos >= n) return false;
    // Takes a second character only when it is a digit: "7/" reads 7 with one character, and "12"
    // reads 12 with two.
    const size_t count = pos + 1 < n && IsDigit(str[pos + 1]) ? 2 : 1;
    return read_fixed(count, value);
  };
  for (const TDateFormatToken& t : FDateFormat) {
    int v = 0;
    switch (t.TokenType) {
      case dfYYYY:
      case dfYEAR: read_fixed(4, year); break;
      case dfYY:
        if (read_fixed(2, v)) {
          // Two digits are put in the 1900s and moved a century on when below
          // TwoDigitYearCenturyWindow: 05 gives 1905, or 2005 if the window is above 1905.
          year = 1900 + v;
          if (year < TwoDigitYearCenturyWindow) year += 100;
        }
        break;
      case dfQ:
        // A quarter sets the month to its first one: 3 gives July.
        if (read_fixed(1, v)) month = (v - 1) * 3 + 1;
        break;
      case dfMM: read_fixed(2, month); break;
      case dfM: read_1or2(month); break;
      case dfDD: read_fixed(2, day); break;
      case dfD: read_1or2(day); break;
      case dfHH12:
      case dfHH:
      case dfH24: read_1or2(hour); break;
      case dfHH24: read_fixed(2, hour); break;
      case dfNN: read_fixed(2, minute); break;
      case dfN: read_1or2(minute); break;
      case dfSS: read_fixed(2, second); break;
      case dfS: read_1or2(second); break;
      case dfAMPM: {
        if (pos >= n) break;
        // Exactly two characters are compared without regard to case; PM adds 12 to the hour
        // already read, so the hour has to come before AM/PM in the format.
        const std::string_view word = str.substr(pos, 2);
        pos += word.size();
        const std::string upper = AsciiUpper(word);
        if (upper == "PM")
          hour += 12;
        else if (upper != "AM")
          throw EORVException(30129, "AM/PM word expected, but '%s' found", {word});
        break;
      }
      case dfText:
      default:
        // Literal text and the words that are not read (names, RM, DY, DW, H12, H) skip
        // as many characters as they have in the format.
        pos += t.Text.size();
        break;
    }
  }
  TDateTime date = 0;
  // The date part is built only when year, month and day are all nonzero, so a time-only format
  // gives just the day fraction.
  if (year != 0 && month != 0 && day != 0) date = platform::EncodeDate(year, month, day);
  const TDateTime time = platform::EncodeTime(hour, minute, second, 0);
  // Before 1899-12-30 the fraction counts back from the (negative) day, so the time of day
  // is subtracted there; a plain sum would give the mirrored time.
  return date < 0 ? date - time : date + time;
}

// Sums a width for each token; MONTH counts 9 for "September", and text counts its own length. For
// example, "YYYY-MM-DD" gives 4 + 1 + 2 + 1 + 2 = 10.
int32_t TDateFormater::GetStringMaxSize() const {
  int32_t size = 0;
  for (const TDateFormatToken& t : FDateFormat) {
    switch (t.TokenType) {
      case dfYYYY: case dfYEAR: case dfRM: case dfDY: size += 4; break;
      case dfQ: size += 1; break;
      case dfMONTH: size += 9; break;
      case dfMON: case dfDDD: size += 3; break;
      case dfDAY: size += 12; break;
      case dfYY: case dfMM: case dfM: case dfDD: case dfDW: case dfD: case dfHH12: case dfHH24: case dfHH:
      case dfH12: case dfH24: case dfH: case dfNN: case dfN: case dfSS: case dfS: case dfAMPM: size += 2; break;
      case dfText: size += static_cast<int32_t>(t.Text.size()); break;
      default: UnknownType();
    }
  }
  return size;
}

// Relies on the enum listing the date words up to dfD and then the time words up to dfAMPM. A
// format with both kinds, or with neither, is a date-time.
TORVAdvancedFieldType TDateFormater::GetDataType() const {
  bool has_date = false, has_time = false;
  for (const TDateFormatToken& t : FDateFormat) {
    if (t.TokenType <= dfD) has_date = true;
    else if (t.TokenType <= dfAMPM) has_time = true;
  }
  if (has_date && !has_time) return aftDate;
  if (has_time && !has_date) return aftTime;
  return aftDateTime;
}

// One CRLF-ended line per token, numbered from 1, showing the reserved word's list name and the
// text exactly as it appeared in the pattern.
std::string TDateFormater::DebugGetTotenList() const {
  std::string out;
  for (size_t i = 0; i < FDateFormat.size(); ++i) {
    const TDateFormatToken& t = FDateFormat[i];
    out += std::to_string(i + 1);
    if (t.TokenType == dfText) {
      out += " <dfText> = '";
    } else {
      out += " <df";
      out += DateFormatReservedWords[t.TokenType];
      out += "> = '";
    }
    out += t.Text;
    out += "'\r\n";
  }
  return out;
}

}  // namespace orv
