#pragma once
// Random statements with named parameters, each prepared once and run several times with its
// parameters bound anew, bound to the same values again, left as they were, bound to a NULL of
// some type, or bound to a value of another type than the column they meet: for the check that
// a prepared statement answers as the same statement with its values written in, on every run.
//
// The table: P (N, I, K, S, W, F, D, T, M, L): N an INTEGER key (PRIMARY KEY or UNIQUE), I an
// INTEGER, SMALLINT, LARGEINT, SHORTINT, WORD or BYTE, K a small INTEGER, S a VARCHAR or CHAR, W
// a WIDEVARCHAR, F a FLOAT, DOUBLE or CURRENCY, D a DATE, T a TIME, M a TIMESTAMP, L a BOOLEAN;
// rows of the columns' usual values and their edges (an integer type's minimum and maximum, a
// text of the column's full size, dates before 1900), NULLs in every column but N. Parameters
// take these values too, and now and then an integer just past its column's type and a text one
// longer than its column.
//
// Parameters stand wherever a value may: a comparison (=, <>, <, <=, >, >=), BETWEEN, [NOT]
// LIKE (also of UPPER), an IN list beside a written value, a CASE in the select list, TOP,
// UPDATE's SET, INSERT's VALUES, a nested query's WHERE (IN, EXISTS); conditions join several
// with AND and OR (`S = :a OR S LIKE :b`, `S LIKE :a AND N > :b`). A parameter always stands
// right of its column, so that a BOOLEAN one is never read as a condition. The values bound are
// the column's values and edges, NULLs of every type (text, every integer width, float,
// BOOLEAN, date, time, timestamp), empty texts, and values of the types the dialect compares
// with the column's own: an integer column with a float or a
// LARGEINT, a float column with an integer, a DATE with a TIMESTAMP and a number (its day
// number), a TIME with a number (milliseconds of the day), a TIMESTAMP with a DATE and a number,
// a text with the other text type. An integer is bound with every width a client binds
// (AsShortInt, AsSmallInt, AsInteger, AsLargeInt, AsByte, AsWord, AsLongWord), now and then at
// and around the edges of its width and just past a narrower one's; and statements whose
// integer parameter stands in arithmetic (`:a + 1`, `ABS(:a)`, `I * :a`, in the select list,
// WHERE and SET) run once with each width at its edges (NextWidths), where the width the value
// was bound with decides what the statement computes.
//
// WrittenIn gives the statement with each parameter replaced by its value as a constant (in
// parentheses where a minus sign would meet one): an
// empty text, and a NULL of a text, wide text, date, time or timestamp type, as the empty text
// '' (the dialect takes such a parameter as the empty text written in); a NULL of a number or
// BOOLEAN type as the word NULL; an integer of another type than its literal's own (a literal
// from 2147483647 on, and below -2147483646, is a LARGEINT, any other an INTEGER) as the
// literal cast to the type it was bound with.
#include <algorithm>
#include <cctype>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbengine/sql/tests/prepared_agreement_support.h"

namespace orv::testing::prepared_gen {

using platform::data::TFieldType;

enum class Kind { Int, Float, Text, WideText, Date, Time, Stamp, Bool };

struct Column {
  std::string Name;
  Kind K = Kind::Int;
  int64_t Min = 0, Max = 0;  // an integer column: its type's range
  int Size = 0;              // a text column: the longest text it takes
};

// A statement: its text with :a, :b, … in it, the values bound before each run (a run binds
// only the parameters it names; the others keep theirs), whether its rows come in an order it
// asks for, and whether it changes the table.
struct Statement {
  std::string Text;
  std::string Sqlite;  // SQLite's words for the same question, where the generator wrote one
  std::vector<std::vector<BoundValue>> Runs;
  bool Ordered = false;
  bool Change = false;
};

// A width a client binds an integer with: the parameter's type, the dialect's name of it and
// its range.
struct IntWidth {
  TFieldType Type;
  const char* SqlName;
  int64_t Min, Max;
};

inline const std::vector<IntWidth>& IntWidths() {
  using namespace platform::data;
  static const std::vector<IntWidth> widths = {
      {ftShortint, "SHORTINT", INT8_MIN, INT8_MAX},   {ftSmallint, "SMALLINT", INT16_MIN, INT16_MAX},
      {ftInteger, "INTEGER", INT32_MIN, INT32_MAX},   {ftLargeint, "LARGEINT", INT64_MIN, INT64_MAX},
      {ftByte, "BYTE", 0, UINT8_MAX},                 {ftWord, "WORD", 0, UINT16_MAX},
      {ftLongWord, "CARDINAL", 0, UINT32_MAX},
  };
  return widths;
}

// The width of an integer parameter type; nullptr for any other type.
inline const IntWidth* WidthOf(TFieldType Type) {
  for (const IntWidth& w : IntWidths())
    if (w.Type == Type) return &w;
  return nullptr;
}

// The values a width is bound at: its edges and the values beside them, -1, 0 and 1, and the
// values just past each narrower width's edges; each once.
inline std::vector<int64_t> WidthEdges(const IntWidth& W) {
  std::vector<int64_t> values = {W.Min, W.Min + 1, -1, 0, 1, W.Max - 1, W.Max};
  for (const IntWidth& narrower : IntWidths()) {
    if (narrower.Max < W.Max) values.push_back(narrower.Max + 1);
    if (narrower.Min > W.Min) values.push_back(narrower.Min - 1);
  }
  std::vector<int64_t> inside;
  for (const int64_t v : values)
    if (v >= W.Min && v <= W.Max && std::find(inside.begin(), inside.end(), v) == inside.end()) inside.push_back(v);
  return inside;
}

// Whether a NULL of the type is the empty text to the dialect (a text, wide text, date, time
// or timestamp) rather than the word NULL (a number or BOOLEAN).
inline bool NullIsEmptyText(platform::data::TFieldType Type) {
  using namespace platform::data;
  return Type == ftString || Type == ftWideString || Type == ftDate || Type == ftTime || Type == ftDateTime;
}

// The dialect's name of the type a parameter bound with Type stands in (an integer's width, a
// DOUBLE for a float or a BCD, CURRENCY, BOOLEAN, VARCHAR, WIDEVARCHAR, DATE, TIME, TIMESTAMP),
// for the NULL of that type written in: CAST(NULL AS <name>). nullptr for any other type.
inline const char* SqlTypeName(TFieldType Type) {
  using namespace platform::data;
  if (const IntWidth* w = WidthOf(Type)) return w->SqlName;
  switch (Type) {
    case ftFloat:
    case ftBCD: return "DOUBLE";
    case ftCurrency: return "CURRENCY";
    case ftBoolean: return "BOOLEAN";
    case ftString: return "VARCHAR";
    case ftWideString: return "WIDEVARCHAR";
    case ftDate: return "DATE";
    case ftTime: return "TIME";
    case ftDateTime: return "TIMESTAMP";
    default: return nullptr;
  }
}

// The NULL of a parameter's type written in, as it stands wherever it is an operand (of an
// operator, a function, a CAST, a CASE or COALESCE, or a value shown): CAST(NULL AS <type>).
inline std::string NullOfType(TFieldType Type) {
  const char* name = SqlTypeName(Type);
  return name ? "CAST(NULL AS " + std::string(name) + ")" : "NULL";
}

// The value as a constant of the dialect: '' for an empty text and for a NULL of a text or date
// type, NULL for a NULL of another type.
inline std::string Literal(const BoundValue& V) {
  using namespace platform::data;
  if (!V.Text) return NullIsEmptyText(V.Type) ? "''" : "NULL";
  const std::string& t = *V.Text;
  switch (V.Type) {
    case ftString:
    case ftWideString: {
      if (t.empty()) return "''";
      std::string quoted = "'";
      for (char c : t) quoted += c == '\'' ? std::string("''") : std::string(1, c);
      return quoted + "'";
    }
    case ftDate: return "DATE '" + t + "'";
    case ftTime: return "TIME '" + t + "'";
    case ftDateTime: return "TIMESTAMP '" + t + "'";
    case ftBoolean: return t == "1" ? "TRUE" : "FALSE";
    default: {
      const IntWidth* width = WidthOf(V.Type);
      if (!width) return t;
      // The literal's own type: INTEGER below 2147483647 in magnitude, else LARGEINT.
      const int64_t v = std::stoll(t);
      const bool large = v >= 2147483647 || v <= -2147483647;
      if (V.Type == (large ? ftLargeint : ftInteger)) return t;
      return "CAST(" + t + " AS " + width->SqlName + ")";
    }
  }
}

// The text with each :name outside quotes replaced by its value's constant, as LiteralOf writes
// it (by default the constant of the value's own type where the dialect has one).
inline std::string WrittenIn(const std::string& Text, const std::map<std::string, BoundValue>& Values,
                             const std::function<std::string(const BoundValue&)>& LiteralOf = Literal) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\'') quoted = !quoted;
    if (quoted || c != ':') {
      out += c;
      continue;
    }
    size_t e = i + 1;
    while (e < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[e])) || Text[e] == '_')) ++e;
    const auto v = Values.find(Text.substr(i + 1, e - i - 1));
    const std::string value = v == Values.end() ? Text.substr(i, e - i) : LiteralOf(v->second);
    // A negative number after a minus (`-:a`) in parentheses: one sign to a number, and no
    // comment.
    out += !out.empty() && out.back() == '-' && !value.empty() && value[0] == '-' ? "(" + value + ")" : value;
    i = e - 1;
  }
  return out;
}

class PreparedStatements {
 public:
  explicit PreparedStatements(std::mt19937_64& Rng) : rng_(Rng) { MakeColumns(); }

  // CREATE TABLE P and its rows.
  std::vector<std::string> TableStatements() {
    std::vector<std::string> out;
    out.push_back("CREATE TABLE P (N INTEGER" + std::string(key_ ? "" : " UNIQUE") + ", I " + i_type_ +
                  ", K INTEGER, S " + s_type_ + ", W WIDEVARCHAR(8), F " + f_type_ +
                  ", D DATE, T TIME, M TIMESTAMP, L BOOLEAN" + (key_ ? ", PRIMARY KEY (N)" : "") + ")");
    const int rows = 12 + Pick(30);
    std::string values;
    for (int r = 0; r < rows; ++r) {
      std::string row = "(" + std::to_string(r + 1);
      for (size_t c = 1; c < columns_.size(); ++c)
        row += ", " + (Chance(12) ? std::string("NULL") : Literal(ValueOf(columns_[c], "v")));
      values += (r ? ", " : "") + row + ")";
    }
    out.push_back("INSERT INTO P VALUES " + values);
    next_key_ = rows + 1;
    return out;
  }

  // CREATE INDEX or DROP INDEX over one column of P.
  std::string IndexChange() {
    if (!indexes_.empty() && Chance(40)) {
      const size_t i = static_cast<size_t>(Pick(static_cast<int>(indexes_.size())));
      const std::string name = indexes_[i];
      indexes_.erase(indexes_.begin() + static_cast<std::ptrdiff_t>(i));
      return "DROP INDEX P." + name;
    }
    const Column& c = columns_[1 + static_cast<size_t>(Pick(static_cast<int>(columns_.size()) - 1))];
    const std::string name = "XP" + std::to_string(++index_names_);
    indexes_.push_back(name);
    return "CREATE INDEX " + name + " ON P (" + c.Name + (Chance(30) ? " DESC" : "") + ")";
  }
  // The index the last IndexChange made was refused.
  void IndexRefused() {
    if (!indexes_.empty()) indexes_.pop_back();
  }

  Statement Next() {
    Statement s;
    do s = Written();
    while (params_.empty());
    Bindings(s);
    return s;
  }

  // A statement SQLite answers alike, with its words for it: integer and float columns (N, I,
  // K, F) against integer and float parameters within the columns' types or NULL, =, <>, <, <=,
  // >, >=, BETWEEN and IN lists joined by AND and OR (a NULL operand is False here and unknown
  // there, which a WHERE without NOT takes alike), TOP as LIMIT over the rows of a value of N,
  // SET and VALUES of those columns (N a new key, never NULL, so that a run again is refused on
  // both sides as a second row of a key).
  Statement NextCommon() {
    params_.clear();
    Statement s;
    const int what = Pick(6);
    if (what == 5) {
      const std::string key = Param(KeyColumn(), Role::Key);
      const std::string i = Param(columns_[1], Role::Value);
      const std::string k = Param(columns_[2], Role::Value);
      const std::string f = Param(columns_[5], Role::Value);
      s.Text = s.Sqlite = "INSERT INTO P (N, I, K, F) VALUES (" + key + ", " + i + ", " + k + ", " + f + ")";
      s.Change = true;
    } else {
      const std::string where = CommonCondition();
      if (what == 0 || what == 1) {
        s.Text = s.Sqlite = "SELECT N, I, K, F FROM P WHERE " + where;
      } else if (what == 2) {
        const std::string top = Param(TopColumn(), Role::Top);
        const std::string desc = Chance(30) ? " DESC" : "";
        s.Text = "SELECT TOP " + top + " N, I, K, F FROM P WHERE N IS NOT NULL AND (" + where + ") ORDER BY N" + desc;
        s.Sqlite = "SELECT N, I, K, F FROM P WHERE N IS NOT NULL AND (" + where + ") ORDER BY N" + desc + " LIMIT " + top;
        s.Ordered = true;
      } else if (what == 3) {
        const size_t c = OneOf(std::vector<size_t>{1, 2, 5});
        s.Text = s.Sqlite = "UPDATE P SET " + columns_[c].Name + " = " + Param(columns_[c], Role::Value) + " WHERE " + where;
        s.Change = true;
      } else {
        s.Text = s.Sqlite = "DELETE FROM P WHERE " + where;
        s.Change = true;
      }
    }
    common_ = true;
    Bindings(s);
    common_ = false;
    return s;
  }

  // A statement whose integer parameter :p1 stands in arithmetic (in the select list, WHERE or
  // SET) or alone beside an integer column, run once with each width a client binds: at two of
  // each's edges drawn, or (All) at every edge of each with the arithmetic of the parameter
  // alone in the select list; the widths in a random order. What the statement computes
  // depends on the width the value was bound with, not on the value's size.
  Statement NextWidths(bool All) {
    params_.clear();
    Statement s;
    const std::string a = Param(columns_[1 + static_cast<size_t>(Pick(2))], Role::Value);
    // The first seven compute with the parameter alone, the last compares it alone.
    static const std::vector<std::string> shapes = {"# + 1", "# - 1", "# * 2", "-#",    "ABS(#)", "# + #",
                                                    "# * #", "K + #", "# - I", "I * #", "#"};
    // The sweep of every edge shows what the parameter alone computes to: it differs between
    // the widths at every width's edge.
    std::string e = shapes[static_cast<size_t>(Pick(All ? 7 : static_cast<int>(shapes.size())))];
    for (size_t at = e.find('#'); at != std::string::npos; at = e.find('#', at + a.size())) e.replace(at, 1, a);
    switch (All ? 0 : Pick(4)) {
      case 0: s.Text = "SELECT N, " + e + " FROM P WHERE N < 4"; break;
      case 1: s.Text = "SELECT COUNT(*) FROM P WHERE " + e + " > K"; break;
      case 2: s.Text = "SELECT N FROM P WHERE " + std::string(Chance(50) ? "I" : "K") + " = " + e; break;
      default:
        s.Text = "UPDATE P SET " + std::string(Chance(50) ? "I" : "K") + " = " + e + " WHERE N < 3";
        s.Change = true;
        break;
    }
    std::vector<const IntWidth*> order;
    for (const IntWidth& w : IntWidths()) order.push_back(&w);
    std::shuffle(order.begin(), order.end(), rng_);
    for (const IntWidth* w : order) {
      std::vector<int64_t> edges = WidthEdges(*w);
      if (!All) {
        std::shuffle(edges.begin(), edges.end(), rng_);
        edges.resize(2);
      }
      for (const int64_t v : edges) s.Runs.push_back({Bound(params_[0].Name, w->Type, std::to_string(v))});
    }
    ++width_sweeps_;
    return s;
  }
  // How many statements NextWidths wrote.
  int WidthSweeps() const { return width_sweeps_; }

  // SQLite's table P: the same columns, dates, times and timestamps as their ISO texts, a
  // BOOLEAN as 0 or 1; N unique.
  static std::string SqliteTable() {
    return "CREATE TABLE P (N INTEGER UNIQUE, I INTEGER, K INTEGER, S TEXT, W TEXT, F DOUBLE, D TEXT, T TEXT, "
           "M TEXT, L INTEGER)";
  }

 private:
  // The statement's text (params_: its parameters).
  Statement Written() {
    params_.clear();
    Statement s;
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2: s.Text = "SELECT N, " + SomeColumns() + " FROM P WHERE " + Condition(); break;
      case 3: {
        const std::string where = Chance(60) ? " WHERE " + Condition() : std::string();
        const std::string top = Param(TopColumn(), Role::Top);
        const std::string columns = SomeColumns();
        s.Text = "SELECT TOP " + top + " N, " + columns + " FROM P" + where +
                 " ORDER BY N" + (Chance(30) ? " DESC" : "");
        s.Ordered = true;
        break;
      }
      case 4:
        s.Text = Chance(50) ? "SELECT N, CASE WHEN " + Condition() + " THEN 1 ELSE 0 END FROM P"
                            : "SELECT COUNT(*) FROM P WHERE " + Condition();
        break;
      case 5:
      case 6: {
        std::string set;
        const int n = 1 + Pick(2);
        std::vector<size_t> taken;
        for (int i = 0; i < n; ++i) {
          const size_t c = 1 + static_cast<size_t>(Pick(static_cast<int>(columns_.size()) - 1));
          if (std::find(taken.begin(), taken.end(), c) != taken.end()) continue;
          taken.push_back(c);
          set += (set.empty() ? "" : ", ") + columns_[c].Name + " = " + Param(columns_[c], Role::Value);
        }
        if (Chance(10)) set += ", N = " + Param(KeyColumn(), Role::Key);
        s.Text = "UPDATE P SET " + set + (Chance(85) ? " WHERE " + Condition() : std::string());
        s.Change = true;
        break;
      }
      case 7:
        s.Text = "DELETE FROM P WHERE " + Condition();
        s.Change = true;
        break;
      default: {
        std::vector<size_t> cols;
        for (size_t c = 1; c < columns_.size(); ++c)
          if (Chance(50)) cols.push_back(c);
        std::string names = "N", row;
        for (size_t c : cols) names += ", " + columns_[c].Name;
        const int rows = Chance(75) ? 1 : 2;
        std::string values;
        for (int r = 0; r < rows; ++r) {
          row = "(" + Param(KeyColumn(), Role::Key);
          for (size_t c : cols)
            row += ", " + (Chance(80) ? Param(columns_[c], Role::Value) : Literal(ValueOf(columns_[c], "v")));
          values += (r ? ", " : "") + row + ")";
        }
        s.Text = "INSERT INTO P (" + names + ") VALUES " + values;
        s.Change = true;
        break;
      }
    }
    return s;
  }

  void Bindings(Statement& s) {
    // The runs: the first binds every parameter; each later one binds them again, binds one or
    // all anew, binds one to a NULL or to a value of another type, or binds none.
    const int runs = 3 + Pick(3);
    std::vector<BoundValue> current;
    for (const ParamSite& p : params_) current.push_back(Draw(p));
    s.Runs.push_back(current);
    for (int r = 1; r < runs; ++r) {
      std::vector<BoundValue> run;
      const size_t one = static_cast<size_t>(Pick(static_cast<int>(params_.size())));
      const int what = Pick(20);
      if (what < 7) {
        // as they are
      } else if (what < 11) {
        run = current;  // the same values bound again
      } else if (what < 13) {
        for (size_t i = 0; i < params_.size(); ++i) run.push_back(Draw(params_[i]));  // every one anew
      } else if (what < 14) {
        run.push_back(Draw(params_[one]));
      } else if (what < 17) {
        const bool never_null = params_[one].R == Role::Top || (common_ && params_[one].R == Role::Key);
        run.push_back(never_null ? Draw(params_[one]) : NullOfSomeType(params_[one].Name));
      } else {
        run.push_back(OtherType(params_[one]));
      }
      for (const BoundValue& v : run)
        for (BoundValue& c : current)
          if (c.Name == v.Name) c = v;
      s.Runs.push_back(run);
    }
  }

  // What a parameter stands for: a value of its column, a LIKE pattern, TOP's count or a key.
  enum class Role { Value, Pattern, Top, Key };
  struct ParamSite {
    std::string Name;
    Column C;
    Role R = Role::Value;
    bool Upper = false;  // a pattern matched against UPPER of the column
  };

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int Percent) { return Pick(100) < Percent; }
  template <typename T>
  const T& OneOf(const std::vector<T>& v) {
    return v[static_cast<size_t>(Pick(static_cast<int>(v.size())))];
  }

  void MakeColumns() {
    struct IntType {
      const char* Name;
      int64_t Min, Max;
    };
    static const IntType ints[] = {{"INTEGER", INT32_MIN, INT32_MAX}, {"SMALLINT", -32768, 32767},
                                   {"LARGEINT", INT64_MIN, INT64_MAX}, {"SHORTINT", -128, 127},
                                   {"WORD", 0, 65535},                 {"BYTE", 0, 255}};
    const IntType& it = ints[Pick(6)];
    i_type_ = it.Name;
    static const char* s_types[] = {"VARCHAR(6)", "VARCHAR(12)", "CHAR(8)"};
    static const int s_sizes[] = {6, 12, 8};
    const int s = Pick(3);
    s_type_ = s_types[s];
    static const char* f_types[] = {"FLOAT", "DOUBLE", "CURRENCY"};
    f_type_ = f_types[Pick(3)];
    key_ = Chance(50);
    columns_ = {{"N", Kind::Int, INT32_MIN, INT32_MAX, 0},
                {"I", Kind::Int, it.Min, it.Max, 0},
                {"K", Kind::Int, INT32_MIN, INT32_MAX, 0},
                {"S", Kind::Text, 0, 0, s_sizes[s]},
                {"W", Kind::WideText, 0, 0, 8},
                {"F", Kind::Float, 0, 0, 0},
                {"D", Kind::Date, 0, 0, 0},
                {"T", Kind::Time, 0, 0, 0},
                {"M", Kind::Stamp, 0, 0, 0},
                {"L", Kind::Bool, 0, 0, 0}};
  }
  Column KeyColumn() const { return columns_[0]; }
  Column TopColumn() const { return {"TOP", Kind::Int, 0, 0, 0}; }

  static TFieldType FieldType(Kind K) {
    using namespace platform::data;
    switch (K) {
      case Kind::Int: return ftInteger;
      case Kind::Float: return ftFloat;
      case Kind::Text: return ftString;
      case Kind::WideText: return ftWideString;
      case Kind::Date: return ftDate;
      case Kind::Time: return ftTime;
      case Kind::Stamp: return ftDateTime;
      default: return ftBoolean;
    }
  }

  std::string Param(const Column& C, Role R, bool Upper = false) {
    const std::string name = "p" + std::to_string(params_.size() + 1);
    params_.push_back({name, C, R, Upper});
    return ":" + name;
  }

  // A value of the column's kind: its usual values, and now and then an edge.
  BoundValue ValueOf(const Column& C, const std::string& Name) {
    using namespace platform::data;
    switch (C.K) {
      case Kind::Int: {
        // Now and then (not for the table's rows, nor beside SQLite) a width's edge, bound
        // with that width: a comparison takes it, a change refuses it or wraps it, as written
        // in.
        if (Name != "v" && !common_ && Chance(12)) {
          const IntWidth& w = OneOf(IntWidths());
          return Bound(Name, w.Type, std::to_string(OneOf(WidthEdges(w))));
        }
        static const std::vector<int64_t> usual = {0, 1, 2, 3, 5, -1, 7, 10, -3, 12};
        int64_t v = OneOf(usual);
        if (Chance(15)) v = Chance(50) ? C.Min : C.Max;
        if (C.Min == 0 && v < 0) v = -v;
        // Now and then one past the type's range (not for the table's rows): a comparison
        // takes it, a change refuses it or wraps it, as written in.
        if (Name != "v" && !common_ && Chance(4) && C.Max < INT64_MAX) v = Chance(50) ? C.Max + 1 : C.Min - 1;
        const bool wide = v < INT32_MIN || v > INT32_MAX;
        // A parameter's value beside SQLite in one of the widths that hold it.
        if (Name != "v" && common_ && Chance(40)) {
          std::vector<TFieldType> holding;
          for (const IntWidth& w : IntWidths())
            if (v >= w.Min && v <= w.Max) holding.push_back(w.Type);
          return Bound(Name, OneOf(holding), std::to_string(v));
        }
        return Bound(Name, wide ? ftLargeint : ftInteger, std::to_string(v));
      }
      case Kind::Float: {
        static const std::vector<std::string> usual = {"0.0", "1.5", "2.25", "-2.5", "3.0", "100.75", "-0.25", "12.5"};
        return Bound(Name, ftFloat, OneOf(usual));
      }
      case Kind::Text:
      case Kind::WideText: {
        static const std::vector<std::string> usual = {"a", "ab", "abc", "b", "Ab", "B", "a b", "ab%", "x'y", "ba"};
        std::string v = OneOf(usual);
        if (Chance(12)) v = std::string("abcdefghijklm").substr(0, static_cast<size_t>(C.Size));
        // One longer than the column (not for the table's rows): a change refuses it.
        if (Name != "v" && Chance(4)) v = std::string("abcdefghijklm").substr(0, static_cast<size_t>(C.Size) + 1);
        return Bound(Name, FieldType(C.K), v);
      }
      case Kind::Date: {
        static const std::vector<std::string> usual = {"2024-01-01", "2024-02-29", "2024-03-01", "2023-12-31",
                                                       "1899-12-30", "1899-12-29", "1850-06-15", "1600-03-01"};
        return Bound(Name, ftDate, OneOf(usual));
      }
      case Kind::Time: {
        static const std::vector<std::string> usual = {"10:30:00", "00:00:00", "12:00:00", "23:59:59", "00:00:01",
                                                       "10:30:01"};
        return Bound(Name, ftTime, OneOf(usual));
      }
      case Kind::Stamp: {
        static const std::vector<std::string> usual = {"2024-02-29 10:30:00", "2024-03-01 00:00:00",
                                                       "2024-01-01 00:00:00", "1899-12-30 00:00:00",
                                                       "1899-12-29 12:00:00", "1850-06-15 08:00:00",
                                                       "2024-02-29 23:59:59"};
        return Bound(Name, ftDateTime, OneOf(usual));
      }
      default: return Bound(Name, ftBoolean, Chance(50) ? "1" : "0");
    }
  }

  BoundValue Pattern(const ParamSite& P) {
    // Half of them a fixed text and one final "%", which is parsed as a comparison of prefixes.
    static const std::vector<std::string> patterns = {"ab%", "a%", "b%", "a b%", "x'%", "abc%", "ab%",
                                                      "%b", "%b%", "a_c", "%", "abc", "_", "ab", ""};
    std::string v = OneOf(patterns);
    if (P.Upper)
      for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Bound(P.Name, FieldType(P.C.K), v);
  }

  // A new value for the parameter: mostly of its column's kind, at times a NULL.
  BoundValue Draw(const ParamSite& P) {
    using namespace platform::data;
    switch (P.R) {
      case Role::Top: {
        static const std::vector<std::string> counts = {"1", "2", "3", "5", "100"};
        return Bound(P.Name, ftInteger, OneOf(counts));
      }
      case Role::Key:
        if (common_ || Chance(80)) return Bound(P.Name, ftInteger, std::to_string(next_key_++));
        if (Chance(25)) return BoundNull(P.Name, ftInteger);
        return Bound(P.Name, ftInteger, std::to_string(1 + Pick(next_key_)));
      case Role::Pattern:
        if (Chance(12)) return NullOfSomeType(P.Name);
        return Pattern(P);
      default:
        if (Chance(18)) return NullOfSomeType(P.Name);
        return ValueOf(P.C, P.Name);
    }
  }

  // A NULL of some type, or an empty text (of either text type), which the dialect takes as a
  // NULL text. Beside SQLite, a NULL of a number or BOOLEAN type only: the dialect takes the
  // others as the empty text written in, which SQLite's NULL is not.
  BoundValue NullOfSomeType(const std::string& Name) {
    using namespace platform::data;
    static const std::vector<TFieldType> types = {ftString,   ftWideString, ftInteger, ftLargeint, ftFloat,
                                                  ftBoolean,  ftDate,       ftTime,    ftDateTime, ftShortint,
                                                  ftSmallint, ftByte,       ftWord,    ftLongWord};
    static const std::vector<TFieldType> numbers = {ftInteger, ftLargeint, ftFloat,  ftBoolean, ftShortint,
                                                    ftSmallint, ftByte,    ftWord,   ftLongWord};
    if (common_) return BoundNull(Name, OneOf(numbers));
    const size_t i = static_cast<size_t>(Pick(static_cast<int>(types.size()) + 2));
    if (i >= types.size()) return Bound(Name, i == types.size() ? ftString : ftWideString, "");
    return BoundNull(Name, types[i]);
  }

  // A value of a type the dialect compares with the column's own (for a pattern, TOP or a key:
  // a new value of its kind).
  BoundValue OtherType(const ParamSite& P) {
    using namespace platform::data;
    if (P.R != Role::Value) return Draw(P);
    if (common_) {
      // Between integers and floats only, and an integer within its column's type.
      if (P.C.K == Kind::Float) return Bound(P.Name, ftInteger, OneOf(std::vector<std::string>{"0", "3", "-2", "12"}));
      return Bound(P.Name, ftLargeint, std::to_string(OneOf(std::vector<int>{0, 1, 3, 10})));
    }
    const std::string& n = P.Name;
    switch (P.C.K) {
      case Kind::Int:
        if (Chance(50)) return Bound(n, ftLargeint, std::to_string(OneOf(std::vector<int>{0, 1, 3, -1, 10})));
        return Bound(n, ftFloat, OneOf(std::vector<std::string>{"2.5", "0.5", "-1.25", "3.0", "1.75"}));
      case Kind::Float: return Bound(n, ftInteger, OneOf(std::vector<std::string>{"0", "3", "-2", "100", "12"}));
      case Kind::Text: return Bound(n, ftWideString, ValueOf(P.C, n).Text.value_or("a"));
      case Kind::WideText: return Bound(n, ftString, ValueOf(P.C, n).Text.value_or("a"));
      case Kind::Date:
        if (Chance(60))
          return Bound(n, ftDateTime,
                       OneOf(std::vector<std::string>{"2024-01-01 00:00:00", "2024-02-29 10:30:00",
                                                      "1899-12-30 00:00:00", "2024-03-01 00:00:00"}));
        return Bound(n, ftInteger, OneOf(std::vector<std::string>{"738886", "738946", "693596", "1", "0"}));
      case Kind::Time:
        return Bound(n, ftInteger, OneOf(std::vector<std::string>{"0", "37800000", "43200000", "86399000", "1000"}));
      case Kind::Stamp:
        if (Chance(60))
          return Bound(n, ftDate, OneOf(std::vector<std::string>{"2024-01-01", "2024-03-01", "1899-12-30", "2024-02-29"}));
        return Bound(n, ftFloat, OneOf(std::vector<std::string>{"738946.4375", "738947.0", "693596.5", "0.0"}));
      default: return ValueOf(P.C, n);
    }
  }

  std::string SomeColumns() {
    std::string out;
    for (size_t c = 1; c < columns_.size(); ++c)
      if (Chance(40)) out += (out.empty() ? "" : ", ") + columns_[c].Name;
    return out.empty() ? "K" : out;
  }

  const Column& AnyColumn() { return columns_[static_cast<size_t>(Pick(static_cast<int>(columns_.size())))]; }
  const Column& TextColumn() { return columns_[Chance(70) ? 3 : 4]; }

  // One part of a condition.
  std::string Atom() {
    const Column& c = AnyColumn();
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2: {
        static const std::vector<std::string> ops = {"=", "<>", "<", "<=", ">", ">="};
        const std::string op = c.K == Kind::Bool ? (Chance(50) ? "=" : "<>") : OneOf(ops);
        return c.Name + " " + op + " " + Param(c, Role::Value);
      }
      case 3: {
        if (c.K == Kind::Bool) return "L = " + Param(c, Role::Value);
        // (Each draw in its own statement: the order of a +'s operands is the compiler's.)
        const std::string word = Chance(20) ? " NOT BETWEEN " : " BETWEEN ";
        const std::string low = Param(c, Role::Value);
        return c.Name + word + low + " AND " + Param(c, Role::Value);
      }
      case 4:
      case 5: {
        const Column& t = TextColumn();
        const bool upper = Chance(25);
        const std::string operand = upper ? "UPPER(" + t.Name + ")" : t.Name;
        Column pattern = t;
        const std::string word = Chance(30) ? " NOT LIKE " : " LIKE ";
        return operand + word + Param(pattern, Role::Pattern, upper);
      }
      case 6: {
        std::string list = Param(c, Role::Value);
        if (Chance(60)) list += ", " + Param(c, Role::Value);
        if (Chance(50)) list += ", " + Literal(ValueOf(c, "v"));
        const std::string word = Chance(25) ? " NOT IN (" : " IN (";
        return c.Name + word + list + ")";
      }
      case 7: {
        // The shapes the rerun faults were found in.
        const Column& t = TextColumn();
        const bool either = Chance(50);
        const std::string first = either ? Param(t, Role::Value) : Param(t, Role::Pattern);
        if (either) return "(" + t.Name + " = " + first + " OR " + t.Name + " LIKE " + Param(t, Role::Pattern) + ")";
        return t.Name + " LIKE " + first + " AND N > " + Param(columns_[0], Role::Value);
      }
      case 8: return c.Name + " IS " + (Chance(50) ? "NOT " : "") + "NULL";
      default:
        if (nested_ == 0 && Chance(50)) {
          // A parameter inside a nested query: IN, or EXISTS correlated by N.
          ++nested_;
          const bool exists = Chance(40);
          const std::string inner = Atom();
          --nested_;
          if (exists) return "EXISTS (SELECT 1 FROM P y WHERE y.N = P.N AND " + inner + ")";
          return "N IN (SELECT N FROM P WHERE " + inner + ")";
        }
        return "K > " + std::to_string(Pick(8));
    }
  }

  std::string CommonAtom() {
    const Column& c = columns_[OneOf(std::vector<size_t>{0, 1, 2, 5})];
    switch (Pick(5)) {
      case 0: {
        const std::string low = Param(c, Role::Value);
        return c.Name + " BETWEEN " + low + " AND " + Param(c, Role::Value);
      }
      case 1: {
        std::string list = Param(c, Role::Value);
        if (Chance(60)) list += ", " + Param(c, Role::Value);
        return c.Name + " IN (" + list + ")";
      }
      default: {
        static const std::vector<std::string> ops = {"=", "<>", "<", "<=", ">", ">="};
        const std::string op = OneOf(ops);
        return c.Name + " " + op + " " + Param(c, Role::Value);
      }
    }
  }
  std::string CommonCondition() {
    std::string out = CommonAtom();
    const int more = Chance(50) ? 0 : 1 + Pick(2);
    for (int i = 0; i < more; ++i) {
      const std::string word = Chance(60) ? " AND " : " OR ";
      out += word + CommonAtom();
    }
    return out;
  }

  std::string Condition() {
    std::string out = Atom();
    const int more = Chance(50) ? 0 : 1 + Pick(2);
    for (int i = 0; i < more; ++i) {
      const std::string word = Chance(60) ? " AND " : " OR ";
      out += word + Atom();
    }
    if (Chance(10)) out = "NOT (" + out + ")";
    return out;
  }

  std::mt19937_64& rng_;
  std::vector<Column> columns_;
  std::string i_type_, s_type_, f_type_;
  bool key_ = false;
  int next_key_ = 1;
  int index_names_ = 0;
  std::vector<std::string> indexes_;
  std::vector<ParamSite> params_;
  bool common_ = false;  // writing a statement SQLite answers alike
  int width_sweeps_ = 0;
  int nested_ = 0;       // the depth of nested queries the condition is written in
};

}  // namespace orv::testing::prepared_gen
