// A value goes into a table's column only where the column holds it. An integer beyond its
// column's range was stored wrapped, on every store: over T (ID INTEGER, I SMALLINT, ...),
// INSERT ... VALUES (1, 70000) stored 4464, a BYTE took -1 as 255, a SHORTINT 200 as -56, an
// INTEGER 4294967297 as 1, a CARDINAL -1 as 4294967295, an UPDATE of a SHORTINT from a SMALLINT
// and an INSERT ... SELECT of a LARGEINT cut the value alike, and a parameter bound AsInteger(-1)
// went into a WORD as 65535. The table component posted a SHORTINT, BYTE or CARDINAL field set
// to 300 as 44 (a SHORTINT field refused only what SMALLINT does not hold, and named SMALLINT's
// range), a DATE of 0000-12-31 (after which every read of its row was refused) and a TIMESTAMP
// beyond the calendar as 1899-12-30 00:00:00; a TIME set to -0.5 showed 12:00:00 but compared
// below 00:00:01. SQL stored a TIME of a whole day (86400000 ms) and below midnight.
//
// Now every way a value goes into a column (INSERT ... VALUES of one row and of several,
// INSERT ... SELECT, UPDATE ... SET, a parameter of every width, the table component's Post by
// each setter) refuses a value beyond its column's range with "%s is not a valid value for
// field '%s'. The allowed range is %s to %s" (a date that names no day with "Invalid date
// value", a time beyond one day with "Invalid time value"), and the whole table reads as before;
// a value inside the range and at each of its ends is stored as given. Each column type runs on
// the three stores; every run and its answer are left in
// test-output/sql/values_into_columns/<type>_<store>.txt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/prepared_agreement_support.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/data/variant.h"

namespace orv::values_into_columns_test {
namespace {

using platform::data::TField;
using platform::data::TParam;
using platform::data::Variant;

// A value tried in the column through SQL: its literal (or an expression) and, for a parameter
// or a column of INSERT ... SELECT's source, the number it is; Stored: what the column then
// reads, "" where it is refused.
struct Probe {
  enum Kind { Int, Float, Text, Expr };
  Kind kind;
  std::string Sql;
  int64_t I = 0;
  double F = 0;
  std::string Stored;
};

Probe IntProbe(int64_t v, bool Fits) { return {Probe::Int, std::to_string(v), v, 0, Fits ? std::to_string(v) : ""}; }
Probe FloatProbe(const std::string& Sql, double v, const std::string& Stored) {
  return {Probe::Float, Sql, 0, v, Stored};
}
Probe TextProbe(const std::string& Sql, const std::string& Stored) { return {Probe::Text, Sql, 0, 0, Stored}; }
Probe ExprProbe(const std::string& Sql, const std::string& Stored) { return {Probe::Expr, Sql, 0, 0, Stored}; }

// A value set through the table component's field, and what the column then reads ("" refused).
struct Setter {
  std::string Name;
  std::function<void(TField&)> Set;
  std::string Stored;
};

struct ColumnCase {
  const char* Name;
  const char* SqlType;
  // What a refusal says (the message holds it).
  std::string Refusal;
  // The first two probes are inside the range, integers: the table's rows hold them.
  std::vector<Probe> Probes;
  std::vector<Setter> Setters;
  // The first probe's value as a text the column converts (INSERT ... SELECT's source).
  std::string FirstAsText;
};

std::string RangeRefusal(int64_t Min, int64_t Max) {
  return "is not a valid value for field 'C'. The allowed range is " + std::to_string(Min) + " to " +
         std::to_string(Max);
}

// Inside (a step from each end), at each end and a step beyond it, as integers, as floats whose
// whole part is the end (stored, cut toward 0) or a step beyond it (refused), and a text of the
// number beyond the greatest. The component's setters: each width a setter takes, a float
// rounded half to even (the greatest value and a half rounds beyond it: every greatest value
// here is odd), a text, a variant.
ColumnCase IntegerCase(const char* Name, const char* SqlType, int64_t Min, int64_t Max) {
  ColumnCase c{Name, SqlType, RangeRefusal(Min, Max), {}, {}, {}};
  const bool large = Max == std::numeric_limits<int64_t>::max();
  c.FirstAsText = large ? "-9000000000000000000" : std::to_string(Min + 1);
  // The first inside value is also a DOUBLE's exactly (INSERT ... SELECT's source holds it so).
  c.Probes = {IntProbe(large ? -9000000000000000000 : Min + 1, true), IntProbe(Max - 1, true), IntProbe(Min, true),
              IntProbe(Max, true)};
  if (large) c.Probes.push_back(IntProbe(Min + 1, true));
  if (!large) {
    c.Probes.push_back(IntProbe(Min - 1, false));
    c.Probes.push_back(IntProbe(Max + 1, false));
    const auto half = [](double v, const std::string& Stored) {
      char text[48];
      std::snprintf(text, sizeof text, "%.1f", v);
      return FloatProbe(text, v, Stored);
    };
    c.Probes.push_back(half(static_cast<double>(Max) + 0.5, std::to_string(Max)));
    c.Probes.push_back(half(static_cast<double>(Min) - 0.5, std::to_string(Min)));
    c.Probes.push_back(half(static_cast<double>(Max) + 1.5, ""));
    c.Probes.push_back(half(static_cast<double>(Min) - 1.5, ""));
    c.Probes.push_back(TextProbe("'" + std::to_string(Max - 1) + "'", std::to_string(Max - 1)));
    c.Probes.push_back(TextProbe("'" + std::to_string(Max + 1) + "'", ""));
    c.Probes.push_back(TextProbe("'" + std::to_string(Min - 1) + "'", ""));
  } else {
    c.Probes.push_back(FloatProbe("9.0E18", 9.0e18, "9000000000000000000"));
    c.Probes.push_back(FloatProbe("9.3E18", 9.3e18, ""));
    c.Probes.push_back(FloatProbe("-9.3E18", -9.3e18, ""));
  }
  // Each integer setter at an end (stored) and a step beyond an end (refused): SetAsInteger and
  // SetAsString at the least and past the greatest, SetAsLargeInt and SetAsVariant the other way.
  const auto in32 = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  const auto add = [&](const std::string& What, int64_t v, const std::function<void(TField&, int64_t)>& Set) {
    c.Setters.push_back({What + "(" + std::to_string(v) + ")", [Set, v](TField& f) { Set(f, v); },
                         v >= Min && v <= Max ? std::to_string(v) : ""});
  };
  for (const int64_t v : {Min, Max + (large ? 0 : 1)}) {
    if (in32(v)) add("SetAsInteger", v, [](TField& f, int64_t x) { f.SetAsInteger(static_cast<int32_t>(x)); });
    add("SetAsString", v, [](TField& f, int64_t x) { f.SetAsString(std::to_string(x)); });
  }
  for (const int64_t v : {Max, Min - (large ? 0 : 1)}) {
    add("SetAsLargeInt", v, [](TField& f, int64_t x) { f.SetAsLargeInt(x); });
    add("SetAsVariant", v, [](TField& f, int64_t x) { f.SetAsVariant(Variant(static_cast<long long>(x))); });
  }
  if (!large) {
    const double over = static_cast<double>(Max) + 0.5, under = static_cast<double>(Min) - 0.5;
    c.Setters.push_back({"SetAsFloat(max - 0.25)", [Max](TField& f) { f.SetAsFloat(static_cast<double>(Max) - 0.25); },
                         std::to_string(Max)});
    c.Setters.push_back({"SetAsFloat(max + 0.5)", [over](TField& f) { f.SetAsFloat(over); }, ""});
    // Half below the least: to even, which is the least itself for every least value here.
    c.Setters.push_back({"SetAsFloat(min - 0.5)", [under](TField& f) { f.SetAsFloat(under); }, std::to_string(Min)});
    c.Setters.push_back({"SetAsVariant(max + 1.0)", [Max](TField& f) { f.SetAsVariant(Variant(Max + 1.0)); }, ""});
  } else {
    c.Setters.push_back({"SetAsFloat(9.0e18)", [](TField& f) { f.SetAsFloat(9.0e18); }, "9000000000000000000"});
    c.Setters.push_back({"SetAsFloat(9.3e18)", [](TField& f) { f.SetAsFloat(9.3e18); }, ""});
  }
  return c;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A DATE or TIMESTAMP column takes the days of 0001-01-01 (day number 1; 1899-12-30 is 693594)
// to 9999-12-31 (3652059): a number is a day number, a DATE less a DATE a count of days.
std::vector<Probe> DayProbes(const std::string& Time) {
  return {IntProbe(2, true),       IntProbe(3652058, true), IntProbe(1, true),       IntProbe(3652059, true),
          IntProbe(0, false),      IntProbe(3652060, false), IntProbe(-1, false),
          TextProbe("'0001-01-01'", "0001-01-01" + Time),
          ExprProbe("CAST('2024-01-02' AS DATE) - CAST('2024-01-10' AS DATE)", "")};
}

// TDateTime values of the component's setters: 0001-01-01 is -693593, 9999-12-31 2958465.
std::vector<Setter> DaySetters(const std::string& Time, const std::string& LastTime, double LastFraction) {
  const auto at = [](double v) { return [v](TField& f) { f.SetAsDateTime(v); }; };
  return {{"SetAsDateTime(0001-01-01)", at(-693593), "0001-01-01" + Time},
          {"SetAsDateTime(0001-01-02)", at(-693592), "0001-01-02" + Time},
          {"SetAsDateTime(9999-12-31)", at(2958465 + LastFraction), "9999-12-31" + LastTime},
          {"SetAsFloat(9999-12-30)", [](TField& f) { f.SetAsFloat(2958464); }, "9999-12-30" + Time},
          {"SetAsDateTime(0000-12-31)", at(-693594), ""},
          {"SetAsDateTime(0000-12-31 12:00)", at(-693594.5), ""},
          {"SetAsDateTime(10000-01-01)", at(2958466), ""},
          {"SetAsDateTime(1e9)", at(1e9), ""},
          {"SetAsDateTime(-1e9)", at(-1e9), ""},
          {"SetAsDateTime(NaN)", at(kNaN), ""},
          {"SetAsVariant(10000-01-01)", [](TField& f) { f.SetAsVariant(Variant::FromDate(2958466)); }, ""}};
}

const std::vector<ColumnCase>& Cases() {
  static const std::vector<ColumnCase> cases = [] {
    std::vector<ColumnCase> all = {
        IntegerCase("Shortint", "SHORTINT", INT8_MIN, INT8_MAX),
        IntegerCase("Smallint", "SMALLINT", INT16_MIN, INT16_MAX),
        IntegerCase("Integer", "INTEGER", INT32_MIN, INT32_MAX),
        IntegerCase("Largeint", "LARGEINT", INT64_MIN, INT64_MAX),
        IntegerCase("Byte", "BYTE", 0, UINT8_MAX),
        IntegerCase("Word", "WORD", 0, UINT16_MAX),
        IntegerCase("Cardinal", "CARDINAL", 0, UINT32_MAX),
    };
    ColumnCase date{"Date", "DATE", "Invalid date value", {}, {}, "0001-01-02"};
    date.Probes = DayProbes("");
    for (Probe& p : date.Probes)
      if (p.kind == Probe::Int && !p.Stored.empty())
        p.Stored = p.I == 1 ? "0001-01-01" : p.I == 2 ? "0001-01-02" : p.I == 3652058 ? "9999-12-30" : "9999-12-31";
    date.Setters = DaySetters("", "", 0);
    all.push_back(date);

    // A number into a TIME is a count of milliseconds of the day.
    ColumnCase time{"Time", "TIME", "Invalid time value", {}, {}, "00:00:01"};
    time.Probes = {IntProbe(1000, true),    IntProbe(86398000, true), IntProbe(0, true),
                   IntProbe(86399999, true), IntProbe(-1, false),      IntProbe(86400000, false),
                   TextProbe("'12:00:00'", "12:00:00")};
    for (Probe& p : time.Probes)
      if (p.kind == Probe::Int && !p.Stored.empty())
        p.Stored = p.I == 1000 ? "00:00:01" : p.I == 86398000 ? "23:59:58" : p.I == 0 ? "00:00:00" : "23:59:59";
    // A TIME keeps the time of day its value shows, before 1899-12-30 too (where the fraction
    // counts down): it has no value beyond the day to refuse.
    const auto at = [](double v) { return [v](TField& f) { f.SetAsDateTime(v); }; };
    time.Setters = {{"SetAsDateTime(0.5)", at(0.5), "12:00:00"},
                    {"SetAsDateTime(-0.5)", at(-0.5), "12:00:00"},
                    {"SetAsDateTime(-0.25)", at(-0.25), "06:00:00"},
                    {"SetAsDateTime(-693593.75)", at(-693593.75), "18:00:00"},
                    {"SetAsDateTime(2.75)", at(2.75), "18:00:00"},
                    {"SetAsString('23:59:59')", [](TField& f) { f.SetAsString("23:59:59"); }, "23:59:59"}};
    all.push_back(time);

    ColumnCase stamp{"Timestamp", "TIMESTAMP", "Invalid date value", {}, {}, "0001-01-02 00:00:00"};
    stamp.Probes = DayProbes(" 00:00:00");
    for (Probe& p : stamp.Probes)
      if (p.kind == Probe::Int && !p.Stored.empty())
        p.Stored = std::string(p.I == 1 ? "0001-01-01" : p.I == 2 ? "0001-01-02" : p.I == 3652058 ? "9999-12-30"
                                                                                                 : "9999-12-31") +
                   " 00:00:00";
    stamp.Probes.push_back(TextProbe("'9999-12-31 23:59:59'", "9999-12-31 23:59:59"));
    stamp.Probes.push_back(FloatProbe("3652059.5", 3652059.5, "9999-12-31 12:00:00"));
    stamp.Probes.push_back(FloatProbe("3652060.5", 3652060.5, ""));
    stamp.Setters = DaySetters(" 00:00:00", " 23:59:59", 86399.0 / 86400.0);
    all.push_back(stamp);
    return all;
  }();
  return cases;
}

// The widths a client binds an integer parameter with, and what each holds.
struct Width {
  const char* Name;
  int64_t Min;
  int64_t Max;
  std::function<void(TParam&, int64_t)> Bind;
};

const std::vector<Width>& Widths() {
  static const std::vector<Width> widths = {
      {"AsShortInt", INT8_MIN, INT8_MAX, [](TParam& p, int64_t v) { p.SetAsShortInt(static_cast<int8_t>(v)); }},
      {"AsSmallInt", INT16_MIN, INT16_MAX, [](TParam& p, int64_t v) { p.SetAsSmallInt(static_cast<int16_t>(v)); }},
      {"AsInteger", INT32_MIN, INT32_MAX, [](TParam& p, int64_t v) { p.SetAsInteger(static_cast<int32_t>(v)); }},
      {"AsLargeInt", INT64_MIN, INT64_MAX, [](TParam& p, int64_t v) { p.SetAsLargeInt(v); }},
      {"AsByte", 0, UINT8_MAX, [](TParam& p, int64_t v) { p.SetAsByte(static_cast<uint8_t>(v)); }},
      {"AsWord", 0, UINT16_MAX, [](TParam& p, int64_t v) { p.SetAsWord(static_cast<uint16_t>(v)); }},
      {"AsLongWord", 0, UINT32_MAX, [](TParam& p, int64_t v) { p.SetAsLongWord(static_cast<uint32_t>(v)); }},
      // An integer as a float where the float holds it exactly.
      {"AsFloat", -(int64_t{1} << 53), int64_t{1} << 53,
       [](TParam& p, int64_t v) { p.SetAsFloat(static_cast<double>(v)); }},
  };
  return widths;
}

class ValuesIntoColumns : public testing::CaseOnStoreTest {
 protected:
  // The whole table, ordered: "ID|C" lines.
  std::string Table() {
    std::string text;
    for (const auto& row : Ours("SELECT ID, C FROM T ORDER BY ID")) text += testing::RowsText({row});
    return text;
  }
  // The table the test expects, as Table shows it: an integer bare, a date or time quoted.
  std::string Expected() const {
    std::string text;
    for (const auto& [id, value] : rows) {
      const size_t digits = value.rfind('-', 0) == 0 ? 1 : 0;
      const bool number = value.size() > digits && value.find_first_not_of("0123456789", digits) == std::string::npos;
      text += std::to_string(id) + "|" + (number ? value : "'" + value + "'") + "\n";
    }
    return text;
  }

  // Runs one way of putting a value in. Stored: the rows (ID and what C reads) it leaves
  // beside the others when the value goes in; none when it is refused, and then the whole table
  // must read as before. The rows stay for the next way (each inserts rows of new IDs).
  void Try(const std::string& Way, const std::function<void()>& Run,
           const std::vector<std::pair<int64_t, std::string>>& Stored) {
    std::string refusal;
    try {
      Run();
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    log << Way << ": " << (refusal.empty() ? "stored" : "refused: " + refusal) << "\n";
    if (Stored.empty()) {
      EXPECT_FALSE(refusal.empty()) << Way << " was not refused";
      if (!refusal.empty()) EXPECT_NE(refusal.find(the->Refusal), std::string::npos) << Way << ": " << refusal;
    } else {
      EXPECT_TRUE(refusal.empty()) << Way << " was refused: " << refusal;
      for (const auto& [id, value] : Stored) rows[id] = value;
    }
    const std::string table = Table();
    EXPECT_EQ(table, Expected()) << Way << (Stored.empty() ? " changed the table" : "");
    // What the store holds goes on from here, whatever the check found.
    if (table != Expected()) {
      rows.clear();
      for (const auto& row : Ours("SELECT ID, C FROM T ORDER BY ID"))
        rows[std::get<int64_t>(row[0])] = std::holds_alternative<std::string>(row[1])
                                              ? std::get<std::string>(row[1])
                                              : testing::CellText(row[1]);
    }
  }

  void Open() {
    OpenStore(std::get<1>(GetParam()));
    the = &Cases()[std::get<0>(GetParam())];
    const std::string dir = std::string(QUIRVEL_TEST_OUTPUT) + "/values_into_columns";
    std::filesystem::create_directories(dir);
    log.open(dir + "/" + the->Name + "_" + testing::StoreName(std::get<1>(GetParam())) + ".txt");
    Ours(std::string("CREATE TABLE T (ID INTEGER, C ") + the->SqlType + ")");
    Ours("CREATE TABLE S (ID INTEGER, L LARGEINT, F DOUBLE, X VARCHAR(60))");
    Ours("INSERT INTO T VALUES (1, " + the->Probes[0].Sql + "), (2, " + the->Probes[1].Sql + ")");
    rows = {{1, the->Probes[0].Stored}, {2, the->Probes[1].Stored}};
    ASSERT_EQ(Table(), Expected());
    // INSERT ... SELECT's source: row 100 holds the first inside value in each column (a
    // LARGEINT, a DOUBLE, a text), row 101 + k probe k in the column of its kind.
    const Probe& first = the->Probes[0];
    Ours("INSERT INTO S VALUES (100, " + first.Sql + ", " + first.Sql + ", '" + the->FirstAsText + "')");
    for (size_t k = 0; k < the->Probes.size(); ++k) {
      const Probe& p = the->Probes[k];
      if (p.kind == Probe::Expr) continue;
      Ours("INSERT INTO S (ID, " + SourceColumn(p) + ") VALUES (" + std::to_string(101 + k) + ", " + p.Sql + ")");
    }
  }
  static std::string SourceColumn(const Probe& P) {
    return P.kind == Probe::Int ? "L" : P.kind == Probe::Float ? "F" : P.kind == Probe::Text ? "X" : "";
  }

  const ColumnCase* the = nullptr;
  std::ofstream log;
  std::map<int64_t, std::string> rows;
  int64_t next_id = 10;
};

TEST_P(ValuesIntoColumns, InsideAndAtTheEndsStoredBeyondRefused) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const Probe& inside = the->Probes[0];
  for (size_t k = 0; k < the->Probes.size(); ++k) {
    const Probe& p = the->Probes[k];
    const bool stored = !p.Stored.empty();
    const std::string at = " of " + p.Sql;
    using Rows = std::vector<std::pair<int64_t, std::string>>;
    int64_t id = next_id++;
    Try("INSERT ... VALUES (one row)" + at,
        [&] { Ours("INSERT INTO T (ID, C) VALUES (" + std::to_string(id) + ", " + p.Sql + ")"); },
        stored ? Rows{{id, p.Stored}} : Rows{});
    // The value in the second row: a row the statement inserted before it would stay.
    id = next_id;
    next_id += 2;
    Try("INSERT ... VALUES (two rows)" + at,
        [&] {
          Ours("INSERT INTO T (ID, C) VALUES (" + std::to_string(id) + ", " + inside.Sql + "), (" +
               std::to_string(id + 1) + ", " + p.Sql + ")");
        },
        stored ? Rows{{id, inside.Stored}, {id + 1, p.Stored}} : Rows{});
    // From a column of the value's kind, after a row of an inside value (the source's IDs moved
    // to new ones); an expression (a DATE less a DATE) computed in the select list.
    const int64_t shift = 1000 * next_id++;
    const std::string moved = "ID + " + std::to_string(shift);
    if (p.kind == Probe::Expr) {
      Try("INSERT ... SELECT" + at,
          [&] { Ours("INSERT INTO T (ID, C) SELECT " + moved + ", " + p.Sql + " FROM S WHERE ID = 100"); },
          stored ? Rows{{shift + 100, p.Stored}} : Rows{});
    } else {
      const int64_t source = 101 + static_cast<int64_t>(k);
      Try("INSERT ... SELECT" + at,
          [&] {
            Ours("INSERT INTO T (ID, C) SELECT " + moved + ", " + SourceColumn(p) + " FROM S WHERE ID = 100 OR ID = " +
                 std::to_string(source));
          },
          stored ? Rows{{shift + 100, inside.Stored}, {shift + source, p.Stored}} : Rows{});
    }
    // Row 1 changes first, to the value row 2 holds; row 2 takes the value.
    const std::string other = rows.at(2) == the->Probes[1].Stored ? the->Probes[1].Sql : inside.Sql;
    const std::string other_stored = rows.at(2) == the->Probes[1].Stored ? the->Probes[1].Stored : inside.Stored;
    Try("UPDATE ... SET" + at,
        [&] { Ours("UPDATE T SET C = CASE WHEN ID = 2 THEN " + p.Sql + " ELSE " + other + " END WHERE ID <= 2"); },
        stored ? Rows{{1, other_stored}, {2, p.Stored}} : Rows{});
  }

  // Every width a parameter is bound with, with each value at or beyond an end of the column's
  // range that the width holds.
  TORVQuery q;
  q.SetDatabaseName(name);
  q.SetSQL("INSERT INTO T (ID, C) VALUES (:id, :p)");
  q.Prepare();
  const auto bound = [&](const std::string& Way, const std::function<void(TParam&)>& Bind, const Probe& P) {
    const int64_t id = next_id++;
    Try(Way,
        [&] {
          q.ParamByName("id")->SetAsLargeInt(id);
          Bind(*q.ParamByName("p"));
          q.ExecSQL();
        },
        P.Stored.empty() ? std::vector<std::pair<int64_t, std::string>>{}
                         : std::vector<std::pair<int64_t, std::string>>{{id, P.Stored}});
  };
  for (size_t k = 2; k < the->Probes.size(); ++k) {
    const Probe& p = the->Probes[k];
    if (p.kind == Probe::Float) bound("parameter AsFloat(" + p.Sql + ")", [&](TParam& t) { t.SetAsFloat(p.F); }, p);
    if (p.kind != Probe::Int) continue;
    for (const Width& w : Widths())
      if (p.I >= w.Min && p.I <= w.Max)
        bound(std::string("parameter ") + w.Name + "(" + p.Sql + ")", [&](TParam& t) { w.Bind(t, p.I); }, p);
  }

  // The table component's Post by each setter.
  TORVTable table;
  table.SetDatabaseName(name);
  table.SetTableName("T");
  table.Open();
  for (const Setter& s : the->Setters) {
    const int64_t id = next_id++;
    Try("component " + s.Name,
        [&] {
          table.Append();
          try {
            table.FieldByName("ID")->SetAsLargeInt(id);
            s.Set(*table.FieldByName("C"));
            table.Post();
          } catch (...) {
            table.Cancel();
            throw;
          }
        },
        s.Stored.empty() ? std::vector<std::pair<int64_t, std::string>>{}
                         : std::vector<std::pair<int64_t, std::string>>{{id, s.Stored}});
  }
  table.Close();
}

INSTANTIATE_TEST_SUITE_P(Stores, ValuesIntoColumns, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// Inside a transaction an INSERT whose later row holds a value beyond its column's range is
// refused before its first row goes in too (VALUES of several rows, INSERT ... SELECT), where
// the transaction would otherwise keep the rows before it; the transaction goes on with what
// it held.
class RangeRefusedInTransaction : public testing::PreparedOnStoreTest {};

TEST_P(RangeRefusedInTransaction, InsertLeavesNoRow) {
  Ours("CREATE TABLE T (ID INTEGER, C SMALLINT)");
  Ours("CREATE TABLE S (ID INTEGER, L LARGEINT)");
  Ours("INSERT INTO S VALUES (1, 5), (2, 70000)");
  Ours("INSERT INTO T VALUES (1, 1)");
  Ours("START TRANSACTION");
  Ours("INSERT INTO T VALUES (2, 2)");
  const std::string range = "70000 is not a valid value for field 'C'. The allowed range is -32768 to 32767";
  for (const char* insert : {"INSERT INTO T VALUES (3, 3), (4, 70000)", "INSERT INTO T SELECT ID + 10, L FROM S"}) {
    std::string refusal;
    try {
      Ours(insert);
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    EXPECT_NE(refusal.find(range), std::string::npos) << insert << ": " << refusal;
    EXPECT_EQ(testing::RowsText(Ours("SELECT * FROM T ORDER BY ID")), "1|1\n2|2\n") << insert;
  }
  Ours("COMMIT");
  EXPECT_EQ(testing::RowsText(Ours("SELECT * FROM T ORDER BY ID")), "1|1\n2|2\n");
}

INSTANTIATE_TEST_SUITE_P(Stores, RangeRefusedInTransaction, testing::AllStores(), testing::StoreParamName);

// A column's DEFAULT goes in as any value put into the column: one beyond the column's range
// (DEFAULT 300 of a SHORTINT was kept as 44 and stored in every row that left the column out)
// or a day number that names no day is refused with the table's definition; a DEFAULT at the
// ends of the range is stored as given.
class DefaultBeyondRange : public testing::PreparedOnStoreTest {};

TEST_P(DefaultBeyondRange, RefusedWithTheDefinition) {
  const auto refusal = [&](const std::string& Sql) {
    try {
      Ours(Sql);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("done");
  };
  EXPECT_NE(refusal("CREATE TABLE DF (ID INTEGER, H SHORTINT DEFAULT 300)")
                .find("300 is not a valid value for field 'H'. The allowed range is -128 to 127"),
            std::string::npos);
  EXPECT_NE(refusal("CREATE TABLE DG (ID INTEGER, C CARDINAL DEFAULT -1)")
                .find("-1 is not a valid value for field 'C'. The allowed range is 0 to 4294967295"),
            std::string::npos);
  EXPECT_NE(refusal("CREATE TABLE DD (ID INTEGER, D DATE DEFAULT 0)").find("Invalid date value"), std::string::npos);
  Ours("CREATE TABLE DH (ID INTEGER, H SHORTINT DEFAULT -128, B BYTE DEFAULT 255, C CARDINAL DEFAULT 4294967295)");
  Ours("INSERT INTO DH (ID) VALUES (1)");
  TORVTable table;
  table.SetDatabaseName(name);
  table.SetTableName("DH");
  table.Open();
  table.Append();
  table.FieldByName("ID")->SetAsInteger(2);
  table.Post();
  table.Close();
  EXPECT_EQ(testing::RowsText(Ours("SELECT * FROM DH ORDER BY ID")), "1|-128|255|4294967295\n2|-128|255|4294967295\n");
}

INSTANTIATE_TEST_SUITE_P(Stores, DefaultBeyondRange, testing::AllStores(), testing::StoreParamName);

// A TIME set to a value before 1899-12-30, whose fraction counts down, keeps the time of day it
// shows: through the table component's field and through a parameter, -0.5 is 12:00:00 and
// -0.25 06:00:00, and they compare and order as those times, with an index on the column and
// without one.
class TimeOfDay : public testing::PreparedOnStoreTest {};

TEST_P(TimeOfDay, KeptAsShownComparedAndOrderedSo) {
  Ours("CREATE TABLE TT (ID INTEGER, T TIME)");
  Ours("INSERT INTO TT VALUES (1, '06:00:00'), (2, '18:00:00')");
  TORVTable table;
  table.SetDatabaseName(name);
  table.SetTableName("TT");
  table.Open();
  table.Append();
  table.FieldByName("ID")->SetAsInteger(3);
  table.FieldByName("T")->SetAsDateTime(-0.5);
  EXPECT_EQ(table.FieldByName("T")->AsString(), "12:00:00");
  table.Post();
  table.Close();
  TORVQuery q;
  q.SetDatabaseName(name);
  q.SetSQL("INSERT INTO TT VALUES (4, :t)");
  q.ParamByName("t")->SetAsTime(-0.25);
  q.ExecSQL();
  const auto ids = [&](const std::string& Sql) { return testing::RowsText(Ours(Sql)); };
  for (const char* indexes : {"without an index", "with an index on T"}) {
    EXPECT_EQ(ids("SELECT ID FROM TT WHERE T < TIME '00:00:01'"), "") << indexes;
    EXPECT_EQ(ids("SELECT ID FROM TT WHERE T = TIME '12:00:00'"), "3\n") << indexes;
    EXPECT_EQ(ids("SELECT ID FROM TT WHERE T = TIME '06:00:00' ORDER BY ID"), "1\n4\n") << indexes;
    EXPECT_EQ(ids("SELECT ID FROM TT ORDER BY T, ID"), "1\n4\n3\n2\n") << indexes;
    EXPECT_EQ(ids("SELECT MIN(T), MAX(T) FROM TT"), "'06:00:00'|'18:00:00'\n") << indexes;
    if (std::string(indexes).starts_with("without")) Ours("CREATE INDEX TT_T ON TT (T)");
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, TimeOfDay, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::values_into_columns_test
