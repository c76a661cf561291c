#pragma once
// Random statements written from the dialect's grammar rather than from a list of shapes, for
// the differential against SQLite and for the partition check that needs no SQLite.
//
// Wherever the grammar lets a query stand (a FROM item, a JOIN's right operand, EXISTS, IN,
// ANY / SOME / ALL, a scalar subquery in a select list, WHERE, HAVING, ON or UPDATE's SET,
// INSERT ... SELECT, each branch of a set operation) one generator writes any query the dialect
// accepts there: DISTINCT, TOP n[, m], GROUP BY, HAVING, ORDER BY, UNION [ALL] / INTERSECT /
// EXCEPT (as branches, in parentheses or as the right operand of a tighter operator), every
// join kind (comma, [INNER] JOIN, LEFT, RIGHT and FULL [OUTER] JOIN ... ON, CROSS JOIN, JOIN
// ... USING), nested queries in every clause down to four levels, each reading columns of any
// level around it. Every name comes from one small pool (A, B, C, I, K, S, x, y): FROM items,
// derived tables and select-list items take the names of tables and columns of their own and
// of other levels (FROM B A, a derived table I, x.S AS K), and one table stands under its own
// name and under aliases at several levels at once (FROM A outside, FROM A x inside, naming
// A.S).
//
// Each piece comes in the dialect and in SQLite's words for the same question
// (dialect_spelling.h): a comparison is False for a NULL operand, a column against a text
// two-valued, IN (subquery) and ANY / SOME / ALL two-valued, an IN list's NULL matches nothing
// while a NULL value leaves it unknown, BETWEEN with a NULL unknown, a NULL in a concatenation
// and in LIKE the empty text, TOP n, m is LIMIT n OFFSET m - 1 under an ORDER BY of every
// result column (tied rows are then equal rows), COUNT DISTINCT (x) is COUNT(DISTINCT x).
// Names bind alike in both: a qualifier is the name a FROM item shows (its alias, or a table's
// own name without one) at the nearest level that shows it; an unqualified name is one that a
// single item of its own level has; a repeated plain column, and any item whose name another
// item shows already, is shown under an alias of its own; a name in ORDER BY under TOP names
// no column of the FROM. GROUP BY takes qualified names (no positions); a scalar subquery in a
// condition or in SET is an aggregate without GROUP BY (the dialect wants one row there),
// in a select list also TOP 1; text values are lower-case and never longer than the tables'
// VARCHAR(4).
//
// With DialectOnly the generator also writes forms SQLite has no words for (INTERSECT ALL,
// EXCEPT ALL, NATURAL JOIN, a comparison with the NULL constant); those statements serve the
// partition check only (Partitioned).
#include <algorithm>
#include <deque>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/sql/tests/dialect_spelling.h"
#include "dbengine/sql/tests/random_nested_queries.h"

namespace orv::testing {

class GrammarQueries {
 public:
  explicit GrammarQueries(std::mt19937_64& Rng, bool DialectOnly = false) : rng_(Rng), dialect_only_(DialectOnly) {}

  // A, B and C (I, K integers, S a text of up to four lower-case letters), three to six rows,
  // some NULLs in every column.
  std::vector<std::string> TableStatements() {
    static const char* texts[] = {"'a'", "'b'", "'c'", "'ab'", "'ca'", "'abc'"};
    std::vector<std::string> out;
    for (const char* t : {"A", "B", "C"}) {
      out.push_back(std::string("CREATE TABLE ") + t + " (I INTEGER, K INTEGER, S VARCHAR(4))");
      std::string values;
      const int rows = 3 + Pick(4);
      for (int r = 0; r < rows; ++r) {
        const std::string i = Chance(8) ? "NULL" : std::to_string(1 + Pick(5));
        const std::string k = Chance(15) ? "NULL" : std::to_string(1 + Pick(4));
        const std::string s = Chance(15) ? "NULL" : texts[Pick(6)];
        values += (r ? ", (" : "(") + i + ", " + k + ", " + s + ")";
      }
      out.push_back(std::string("INSERT INTO ") + t + " VALUES " + values);
    }
    return out;
  }

  // A query statement: any query expression.
  Sql Select() {
    Reset();
    statement_ = true;
    const Sql sql = QueryExpr(Want{}, true).Text;
    statement_ = false;
    return sql;
  }

  // UPDATE, DELETE or INSERT ... SELECT on Table; SQLite selects the rows (and the new values)
  // first and then changes them, since its one-pass statements may read rows they changed.
  Sql Change(std::string& Table) {
    Reset();
    const std::string table(1, "ABC"[Pick(3)]);
    Table = table;
    const int which = Pick(3);
    if (which == 2) return Insert(table);
    const std::string alias = Chance(40) ? Name() : std::string();
    const std::string target = table + (alias.empty() ? "" : (Chance(50) ? " AS " : " ") + alias);
    Level level;
    level.Items.push_back({alias.empty() ? table : alias, BaseColumns()});
    scopes_.push_back(level);
    const Sql where = Chance(85) ? Sql(" WHERE ") + Condition(2, false) : Sql();
    const std::string select_from = " FROM " + table + (alias.empty() ? "" : " " + alias) + where.Theirs;
    if (which == 0) {
      scopes_.clear();
      return {"DELETE FROM " + target + where.Ours,
              "CREATE TEMP TABLE SEL AS SELECT rowid AS R" + select_from + "; DELETE FROM " + table +
                  " WHERE rowid IN (SELECT R FROM SEL); DROP TABLE SEL"};
    }
    std::vector<std::string> columns = {"I", "K", "S"};
    std::shuffle(columns.begin(), columns.end(), rng_);
    columns.resize(1 + static_cast<size_t>(Chance(30)));
    std::string set, values, assigned;
    for (size_t i = 0; i < columns.size(); ++i) {
      const Val v = Value(columns[i] == "S" ? Type::Text : Type::Int, 2, false);
      const std::string name = "V" + std::to_string(i);
      set += (i ? ", " : "") + columns[i] + " = " + v.Text.Ours;
      values += ", " + v.Text.Theirs + " AS " + name;
      assigned += (i ? ", " : "") + columns[i] + " = (SELECT " + name + " FROM SEL WHERE R = " + table + ".rowid)";
    }
    scopes_.clear();
    return {"UPDATE " + target + " SET " + set + where.Ours,
            "CREATE TEMP TABLE SEL AS SELECT rowid AS R" + values + select_from + "; UPDATE " + table + " SET " +
                assigned + " WHERE rowid IN (SELECT R FROM SEL); DROP TABLE SEL"};
  }

  // A query and the same query with a condition P added (to WHERE, to an inner join's ON, or
  // as HAVING), with NOT P and with P unknown; or an aggregate over a nested query's rows beside
  // the aggregates over the three parts, in one statement whose last four columns are the
  // whole's and the parts' values.
  struct Partition {
    enum class Check { Rows, DistinctRows, Aggregate } Kind = Check::Rows;
    std::string Whole;
    std::vector<std::string> Parts;
    std::string Function;  // COUNT, SUM, MIN or MAX (Aggregate)
  };

  Partition Partitioned() {
    Reset();
    Partition p;
    const int mode = Pick(10);
    if (mode < 4) {
      // The rows of a query, its WHERE or an inner join's ON split by P.
      hole_ = Hole::WhereOrOn;
      Want w;
      w.Force = Kind::Rows;
      w.NoTop = true;
      const Made m = Spec(w, true);
      p.Kind = m.Distinct ? Partition::Check::DistinctRows : Partition::Check::Rows;
      Split(m.Text.Ours, p);
    } else if (mode < 6) {
      // Groups split by HAVING P.
      hole_ = Hole::Having;
      Want w;
      w.Force = Chance(75) ? Kind::Grouped : Kind::Aggregate;
      w.NoTop = true;
      const Made m = Spec(w, true);
      p.Kind = m.Distinct ? Partition::Check::DistinctRows : Partition::Check::Rows;
      Split(m.Text.Ours, p);
    } else {
      // An aggregate of a nested query whose WHERE (or inner ON) is split by a P that may read
      // the row of the query around.
      p.Kind = Partition::Check::Aggregate;
      std::vector<Sql> joins;
      const Sql from = From(1 + Pick(2), joins, Hole::None);
      Sql where;
      for (size_t i = 0; i < joins.size(); ++i) where = where + (i ? " AND " : " WHERE ") + joins[i];
      const std::string shown = OneOf(Refs(std::nullopt, Which::Own)).Text;
      hole_ = Hole::WhereOrOn;
      ++depth_;
      Want w;
      w.Types = {Chance(75) ? Type::Int : Type::Text};
      w.OneRow = true;
      w.PlainAggregate = true;
      const Made m = Spec(w, false);
      --depth_;
      p.Function = plain_function_;
      Partition parts;
      Split(m.Text.Ours, parts);
      std::string items = shown + ", (" + parts.Whole + ") AS T0";
      for (size_t i = 0; i < parts.Parts.size(); ++i)
        items += ", (" + parts.Parts[i] + ") AS T" + std::to_string(i + 1);
      p.Whole = "SELECT " + items + " FROM " + from.Ours + where.Ours;
      scopes_.pop_back();
    }
    return p;
  }

 private:
  enum class Type { Int, Text };
  enum class Kind { Any, Rows, Aggregate, Grouped };
  enum class Which { Any, Own, Outer };
  enum class Hole { None, WhereOrOn, Having };

  struct Col {
    std::string Name;
    Type T = Type::Int;
    int Len = 1;  // the longest text it holds (for a number: its digits)
  };
  struct Item {
    std::string Alias;  // the name the item shows
    std::vector<Col> Columns;
  };
  struct Level {
    std::vector<Item> Items;
    bool Hidden = false;                 // a FROM being written: its derived tables do not see it
    size_t First = 0, End = SIZE_MAX;    // the items an ON clause reaches
    bool GroupOnly = false;              // the select list or HAVING of a grouped query
    std::vector<std::string> Group;      // the group columns (qualified) it may read then
  };
  struct Want {
    std::vector<Type> Types;      // the result columns' types (none: any)
    bool OneRow = false;          // exactly one row: an aggregate without GROUP BY
    bool AtMostOneRow = false;    // at most one row (a scalar subquery in a select list)
    bool PlainAggregate = false;  // the one item is a bare aggregate
    bool NoTop = false;
    bool Branch = false;          // a branch of a set operation: the whole's ORDER BY, not its own
    int MaxLen = 4;
    Kind Force = Kind::Any;
    std::string TheirsName;       // SQLite's name of the first result column
  };
  struct Made {
    Sql Text;
    std::vector<Col> Columns;
    bool Distinct = false;
  };
  struct Ref {
    std::string Text, Qualifier, Name;
    Type T = Type::Int;
    int Len = 1;
  };
  struct Val {
    Sql Text;
    int Len = 1;
    bool Column = false;     // a plain column reference
    std::string Bound;       // a plain column: the column it names, qualified as written or not
    bool Aggregate = false;  // holds an aggregate of the innermost level
  };

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int Percent) { return Pick(100) < Percent; }
  template <typename T>
  const T& OneOf(const std::vector<T>& v) {
    return v[static_cast<size_t>(Pick(static_cast<int>(v.size())))];
  }

  void Reset() {
    scopes_.clear();
    depth_ = 0;
    derived_ = 0;
    hole_ = Hole::None;
    hole_text_.clear();
  }

  static std::vector<Col> BaseColumns() { return {{"I", Type::Int, 1}, {"K", Type::Int, 1}, {"S", Type::Text, 3}}; }

  // The pool every name is drawn from.
  std::string Name() {
    static const std::vector<std::string> pool = {"A", "B", "C", "I", "K", "S", "x", "y"};
    return OneOf(pool);
  }

  bool MayNest() const { return depth_ < 4; }
  int NestChance(int Base) const { return std::max(0, Base - 15 * depth_); }

  // The columns a name reaches from the innermost level: the items a level shows, unless a
  // level further in shows the same name; a level whose FROM is being written is skipped.
  std::vector<Ref> Refs(std::optional<Type> T, Which W) const {
    std::vector<Ref> out;
    std::set<std::string> shadowed;
    bool innermost = true;
    for (size_t l = scopes_.size(); l-- > 0;) {
      const Level& level = scopes_[l];
      if (level.Hidden) continue;
      const bool own = innermost;
      innermost = false;
      const bool wanted = W == Which::Any || (W == Which::Own) == own;
      for (size_t i = 0; wanted && i < level.Items.size(); ++i) {
        const Item& item = level.Items[i];
        if (shadowed.count(item.Alias) || i < level.First || i >= level.End) continue;
        for (const Col& c : item.Columns) {
          if (T && c.T != *T) continue;
          const std::string text = item.Alias + "." + c.Name;
          if (level.GroupOnly && std::find(level.Group.begin(), level.Group.end(), text) == level.Group.end())
            continue;
          out.push_back({text, item.Alias, c.Name, c.T, c.Len});
        }
      }
      for (const Item& item : level.Items) shadowed.insert(item.Alias);
      if (W == Which::Own) break;
    }
    return out;
  }

  // The innermost visible level.
  Level* Own() {
    for (size_t l = scopes_.size(); l-- > 0;)
      if (!scopes_[l].Hidden) return &scopes_[l];
    return nullptr;
  }

  // A reference as written: qualified, or bare where a single item of its own level has the
  // name (and the query is not grouped, where GROUP BY names it qualified).
  Val Column(const Ref& R, bool OwnLevel) {
    Val v;
    v.Column = true;
    v.Len = R.Len;
    v.Text = R.Text;
    v.Bound = R.Text;
    const Level* own = Own();
    // Not in ON: an item the FROM adds later may have the name too.
    if (OwnLevel && own && !own->GroupOnly && own->End == SIZE_MAX && Chance(20)) {
      int having = 0;
      for (const Item& item : own->Items)
        for (const Col& c : item.Columns) having += c.Name == R.Name;
      if (having == 1) v.Text = R.Name;
    }
    return v;
  }

  // A column of the type, of any reachable level (now and then of an outer one), if any.
  bool PickColumn(Type T, Val& Out) {
    const std::vector<Ref> outer = Refs(T, Which::Outer), own = Refs(T, Which::Own);
    if (!outer.empty() && (own.empty() || Chance(30))) {
      Out = Column(OneOf(outer), false);
      return true;
    }
    if (own.empty()) return false;
    Out = Column(OneOf(own), true);
    return true;
  }

  static std::string Constant(Type T, int N) {
    static const char* texts[] = {"'a'", "'b'", "'c'", "'ab'"};
    return T == Type::Int ? std::to_string(N) : texts[N % 4];
  }

  // ---- values -------------------------------------------------------------------------------

  Val Value(Type T, int Budget, bool Agg) { return T == Type::Int ? IntValue(Budget, Agg) : TextValue(Budget, Agg); }

  // CASE WHEN a condition THEN a value of type T ELSE another END.
  Val Case(Type T, int Budget, bool Agg) {
    const Sql c = Condition(Budget - 1, Agg);
    const Val a = Value(T, Budget - 1, Agg), b = Value(T, Budget - 1, Agg);
    Val v;
    v.Text = "CASE WHEN " + c + " THEN " + a.Text + " ELSE " + b.Text + " END";
    v.Len = std::max(a.Len, b.Len);
    v.Aggregate = a.Aggregate || b.Aggregate;
    return v;
  }

  Val IntValue(int Budget, bool Agg) {
    Val v;
    const int k = Pick(Budget > 0 ? 14 : 6);
    if (Agg && k >= 4 && k < 7) return Aggregate(Type::Int);
    if (k < 1) {
      v.Text = Constant(Type::Int, Pick(6));
      return v;
    }
    if (k < 7) {
      if (PickColumn(Type::Int, v)) return v;
      if (Agg) return Aggregate(Type::Int);
      v.Text = Constant(Type::Int, 1 + Pick(5));
      return v;
    }
    if (k < 9) {
      static const char* ops[] = {" + ", " - ", " * "};
      const Val a = IntValue(Budget - 1, Agg), b = IntValue(Budget - 1, Agg);
      v.Text = "(" + a.Text + ops[Pick(3)] + b.Text + ")";
      v.Len = 3;
      v.Aggregate = a.Aggregate || b.Aggregate;
      return v;
    }
    if (k < 10) {
      const Val a = IntValue(Budget - 1, Agg), b = IntValue(Budget - 1, Agg);
      v.Text = "COALESCE(" + a.Text + ", " + b.Text + ")";
      v.Len = std::max(a.Len, b.Len);
      v.Aggregate = a.Aggregate || b.Aggregate;
      return v;
    }
    if (k < 12) {
      return Case(Type::Int, Budget, Agg);
    }
    if (MayNest()) return Scalar(Type::Int);
    v.Text = Constant(Type::Int, Pick(6));
    return v;
  }

  Val TextValue(int Budget, bool Agg) {
    Val v;
    const int k = Pick(Budget > 0 ? 12 : 6);
    if (Agg && k >= 4 && k < 6) return Aggregate(Type::Text);
    if (k < 1) {
      v.Text = Constant(Type::Text, Pick(4));
      v.Len = 2;
      return v;
    }
    if (k < 6) {
      if (PickColumn(Type::Text, v)) return v;
      v.Text = Constant(Type::Text, Pick(4));
      v.Len = 2;
      return v;
    }
    if (k < 9) {
      // A NULL is the empty text in a concatenation; the operand is a primary.
      Val f;
      const bool number = Chance(25);
      if (!PickColumn(number ? Type::Int : Type::Text, f) || f.Len >= 4) {
        v.Text = Constant(Type::Text, Pick(4));
        v.Len = 2;
        return v;
      }
      const std::string tail = "'" + std::string(1, static_cast<char>('a' + Pick(3))) + "'";
      v.Text = {f.Text.Ours + " || " + tail, "COALESCE(" + f.Text.Theirs + ", '') || " + tail};
      v.Len = f.Len + 1;
      return v;
    }
    if (k < 10 || !MayNest()) {
      return Case(Type::Text, Budget, Agg);
    }
    return Scalar(Type::Text);
  }

  // An aggregate of the innermost level: its argument reads a column of that level (of any
  // group), at times beside a column of a level around.
  Val Aggregate(Type T) {
    Level* own = Own();
    Val v;
    v.Aggregate = true;
    v.Len = 4;
    const bool group_only = own->GroupOnly;
    own->GroupOnly = false;
    const Type argument_type = T == Type::Text ? Type::Text : (Chance(80) ? Type::Int : Type::Text);
    const std::vector<Ref> columns = Refs(argument_type, Which::Own);
    std::string function = T == Type::Text ? (Pick(2) ? "MIN" : "MAX") : OneOf(std::vector<std::string>{"COUNT", "COUNT", "SUM", "MIN", "MAX"});
    if (argument_type == Type::Text && T == Type::Int) function = "COUNT";
    if (columns.empty() || (T == Type::Int && !plain_ && Chance(20))) {
      own->GroupOnly = group_only;
      if (T == Type::Text) {
        // No text column of its own: an aggregate of a constant, of this level still.
        plain_function_ = "MIN";
        v.Text = "MIN(" + Constant(Type::Text, Pick(4)) + ")";
        return v;
      }
      plain_function_ = "COUNT";
      v.Text = "COUNT(*)";
      return v;
    }
    Sql argument = Column(OneOf(columns), true).Text;
    if (argument_type == Type::Int && Chance(15)) {
      Val outer;
      if (PickColumn(Type::Int, outer)) argument = "(" + argument + " + " + outer.Text + ")";
    }
    own->GroupOnly = group_only;
    if (T == Type::Text) v.Len = 4;
    plain_function_ = function;
    // DISTINCT before the parenthesis: the dialect's spelling.
    if ((function == "COUNT" || function == "SUM") && !plain_ && Chance(20)) {
      v.Text = {function + " DISTINCT (" + argument.Ours + ")", function + "(DISTINCT " + argument.Theirs + ")"};
      return v;
    }
    v.Text = function + "(" + argument + ")";
    return v;
  }

  // A scalar subquery: an aggregate without GROUP BY, one row.
  Val Scalar(Type T) {
    Want w;
    w.Types = {T};
    w.OneRow = true;
    const Made m = Subquery(w);
    Val v;
    v.Text = m.Text;
    v.Len = m.Columns[0].Len;
    return v;
  }

  // ---- conditions ---------------------------------------------------------------------------

  static Sql Compare(const Sql& A, const std::string& Op, const Sql& B) {
    return {A.Ours + " " + Op + " " + B.Ours, SqliteThreeValued(A.Theirs + " " + Op + " " + B.Theirs)};
  }

  std::string Operator() {
    static const std::vector<std::string> ops = {"=", "=", "<>", "<", "<=", ">", ">="};
    return OneOf(ops);
  }

  // A condition of the innermost level, True, False or unknown as the dialect has it, and in
  // SQLite's words with the same value (NULL where the dialect's is unknown).
  Sql Condition(int Budget, bool Agg) {
    if (Budget > 0 && Chance(30)) {
      const Sql a = Condition(Budget - 1, Agg), b = Condition(Budget - 1, Agg);
      switch (Pick(4)) {
        case 0: return "(" + a + " AND " + b + ")";
        case 1: return "(" + a + " OR " + b + ")";
        case 2: return "NOT (" + a + ")";
        default: return {"(" + a.Ours + ") IS UNKNOWN", "(" + a.Theirs + ") IS NULL"};
      }
    }
    const bool nest = MayNest() && Chance(NestChance(38));
    switch (nest ? 8 + Pick(5) : Pick(8)) {
      case 0:
      case 1: {
        const Val a = IntValue(Budget, Agg);
        const Val b = Chance(50) ? Val{Constant(Type::Int, Pick(6))} : IntValue(Budget, Agg);
        return Compare(a.Text, Operator(), b.Text);
      }
      case 2: {
        Val a;
        if (!PickColumn(Type::Text, a)) break;
        Val b;
        if (Chance(30) && PickColumn(Type::Text, b)) return Compare(a.Text, Operator(), b.Text);
        // A column against a text constant: two-valued.
        const std::string c = Constant(Type::Text, Pick(4)), op = Operator();
        if (dialect_only_ && Chance(20)) return a.Text.Ours + " " + op + " NULL";
        return {a.Text.Ours + " " + op + " " + c, SqliteTwoValued(a.Text.Theirs, op, c)};
      }
      case 3: {
        Val a;
        if (!PickColumn(Chance(70) ? Type::Int : Type::Text, a)) break;
        const std::string is = Pick(2) ? " IS NULL" : " IS NOT NULL";
        return a.Text + is;
      }
      case 4: {
        // BETWEEN: unknown where an operand is NULL.
        const bool text = Chance(25);
        Val v, low, high;
        if (text) {
          if (!PickColumn(Type::Text, v)) break;
          low.Text = Constant(Type::Text, Pick(2));
          high.Text = Constant(Type::Text, 1 + Pick(3));
        } else {
          v = IntValue(Budget, Agg);
          low = Chance(60) ? Val{std::to_string(Pick(4))} : IntValue(0, Agg);
          high = Chance(60) ? Val{std::to_string(2 + Pick(4))} : IntValue(0, Agg);
        }
        const bool no = Chance(30);
        const Sql b = {v.Text.Ours + (no ? " NOT" : "") + " BETWEEN " + low.Text.Ours + " AND " + high.Text.Ours,
                       std::string(no ? "NOT " : "") + SqliteBetween(v.Text.Theirs, low.Text.Theirs, high.Text.Theirs)};
        return b;
      }
      case 5: return InList(Budget, Agg);
      case 6: {
        Val a;
        if (!PickColumn(Type::Text, a)) break;
        static const std::vector<std::string> patterns = {"a%", "ab%", "%a", "%b%", "_a", "a_", "%", "b", "%c"};
        const std::string pattern = "'" + OneOf(patterns) + "'";
        const std::string like = Chance(25) ? " NOT LIKE " : " LIKE ";
        // A NULL is matched as the empty text.
        return {a.Text.Ours + like + pattern, "COALESCE(" + a.Text.Theirs + ", '')" + like + pattern};
      }
      case 7: break;
      case 8:
      case 9: {
        const Made m = Subquery(Want{});
        return (Chance(35) ? "NOT EXISTS " : "EXISTS ") + m.Text;
      }
      case 10: return InSubquery(Budget, Agg);
      case 11: return Quantified(Budget);
      default: {
        const Type t = Chance(80) ? Type::Int : Type::Text;
        const Val s = Scalar(t);
        if (t == Type::Text) {
          Val c;
          if (PickColumn(Type::Text, c)) return Compare(c.Text, Operator(), s.Text);
          return Sql(s.Text.Ours + " IS NULL", s.Text.Theirs + " IS NULL");
        }
        const Val other = Chance(40) ? Val{std::to_string(Pick(6))} : IntValue(Budget, Agg);
        return Pick(2) ? Compare(s.Text, Operator(), other.Text) : Compare(other.Text, Operator(), s.Text);
      }
    }
    const Val a = IntValue(0, Agg);
    return Compare(a.Text, Operator(), Constant(Type::Int, Pick(6)));
  }

  // v [NOT] IN (list): unknown for a NULL v; a NULL element matches nothing.
  Sql InList(int Budget, bool Agg) {
    const Type t = Chance(75) ? Type::Int : Type::Text;
    Val v;
    if (t == Type::Int) v = IntValue(Budget, Agg);
    else if (!PickColumn(t, v)) v.Text = Constant(t, Pick(4));
    std::string ours, theirs;
    const int n = 1 + Pick(3);
    for (int i = 0; i < n; ++i) {
      Val e;
      if (Chance(15)) {
        ours += std::string(i ? ", " : "") + "NULL";
        continue;
      }
      if (Chance(30) && PickColumn(t, e)) {
      } else {
        e.Text = Constant(t, Pick(6));
      }
      ours += (i ? ", " : "") + e.Text.Ours;
      theirs += " OR " + SqliteThreeValued(v.Text.Theirs + " = " + e.Text.Theirs);
    }
    const bool no = Chance(30);
    const std::string found = "(CASE WHEN (" + v.Text.Theirs + ") IS NULL THEN NULL WHEN 0" + theirs + " THEN 1 ELSE 0 END)";
    return {v.Text.Ours + (no ? " NOT IN (" : " IN (") + ours + ")", no ? "NOT " + found : found};
  }

  // v [NOT] IN (query), searched two-valued: a NULL v is in a result that holds a NULL.
  Sql InSubquery(int Budget, bool Agg) {
    const Type t = Chance(75) ? Type::Int : Type::Text;
    Val v;
    if (t == Type::Int) v = IntValue(Budget, Agg);
    else if (!PickColumn(t, v)) v.Text = Constant(t, Pick(4));
    Want w;
    w.Types = {t};
    w.TheirsName = "V_";
    const Made m = Subquery(w);
    const std::string none = t == Type::Int ? "-99" : "'~'";
    const std::string q = "Q" + std::to_string(++derived_) + "_";
    const bool no = Chance(35);
    return {v.Text.Ours + (no ? " NOT IN " : " IN ") + m.Text.Ours,
            "COALESCE(" + v.Text.Theirs + ", " + none + ")" + (no ? " NOT IN " : " IN ") + "(SELECT COALESCE(" + q +
                ".V_, " + none + ") FROM " + m.Text.Theirs + " " + q + ")"};
  }

  // v op ANY | SOME | ALL (query): two-valued at every row; ALL over no row holds. SQLite is
  // asked whether some row compares so (ANY, SOME), or no row fails to (ALL). v holds no
  // aggregate of its level (SQLite reads it inside a query of its own).
  Sql Quantified(int Budget) {
    const Type t = Chance(75) ? Type::Int : Type::Text;
    Val v;
    if (t == Type::Int) v = IntValue(Budget - 1, false);
    else if (!PickColumn(t, v)) v.Text = Constant(t, Pick(4));
    const std::string op = Operator();
    Want w;
    w.Types = {t};
    w.TheirsName = "V_";
    const Made m = Subquery(w);
    const int which = Pick(3);
    const std::string q = "Q" + std::to_string(++derived_) + "_";
    const std::string holds = SqliteTwoValued(v.Text.Theirs, op, q + ".V_");
    const std::string from = " (SELECT 1 FROM " + m.Text.Theirs + " " + q + " WHERE ";
    const Sql c = {v.Text.Ours + " " + op + (which == 0 ? " ALL " : which == 1 ? " ANY " : " SOME ") + m.Text.Ours,
                   which == 0 ? "NOT EXISTS" + from + "NOT " + holds + ")" : "EXISTS" + from + holds + ")"};
    return Chance(20) ? "NOT (" + c + ")" : c;
  }

  // ---- queries ------------------------------------------------------------------------------

  // A query one level in, in parentheses.
  Made Subquery(const Want& W) {
    ++depth_;
    Made m = QueryExpr(W, false);
    --depth_;
    m.Text = "(" + m.Text + ")";
    return m;
  }

  struct Branch {
    Made M;
    std::string Op;  // the operator joining it to the branches before
  };

  // A query expression: a query, or a set operation over two or three of them.
  Made QueryExpr(const Want& W, bool Top) {
    if (W.OneRow || W.AtMostOneRow || W.Force != Kind::Any || !MayNest() || !Chance(Top ? 25 : NestChance(20)))
      return Spec(W, Top);
    static const std::vector<std::string> ops = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT"};
    Want first = W;
    first.NoTop = true;
    first.Branch = true;
    Made left = Spec(first, Top);
    Want next;
    next.Types.clear();
    for (const Col& c : left.Columns) next.Types.push_back(c.T);
    next.NoTop = true;
    next.Branch = true;
    next.MaxLen = W.MaxLen;
    std::string op = OneOf(ops);
    if (dialect_only_ && Chance(25)) op = Pick(2) ? "INTERSECT ALL" : "EXCEPT ALL";
    Made right = Spec(next, false);
    if (Chance(35)) {
      // A third branch: the operators' precedence (INTERSECT binds tighter) decides whether
      // the first two or the last two go together; SQLite takes compound operators left to
      // right, so a right operand of its own is a derived table there.
      std::string op2 = OneOf(ops);
      if (dialect_only_ && Chance(25)) op2 = "EXCEPT ALL";
      Made third = Spec(next, false);
      const bool tighter = op2.rfind("INTERSECT", 0) == 0 && op.rfind("INTERSECT", 0) != 0;
      if ((tighter && (!Top || !statement_ || Chance(50))) || Chance(20)) {
        // left op (right op2 third): written so where INTERSECT binds tighter anyway.
        const Sql inner = right.Text + " " + op2 + " " + third.Text;
        left.Text = {left.Text.Ours + " " + op + " " + (tighter && Chance(50) ? inner.Ours : "(" + inner.Ours + ")"),
                     left.Text.Theirs + " " + op + " SELECT * FROM (" + inner.Theirs + ")"};
      } else {
        // (left op right) op2 third: in parentheses where INTERSECT would bind the last two
        // (a leading parenthesis only at the start of a statement).
        const Sql pair = left.Text + " " + op + " " + right.Text;
        left.Text = {(tighter ? "(" + pair.Ours + ")" : pair.Ours) + " " + op2 + " " + third.Text.Ours,
                     pair.Theirs + " " + op2 + " " + third.Text.Theirs};
      }
    } else {
      left.Text = left.Text + " " + op + " " + right.Text;
    }
    left.Distinct = false;
    if (Chance(15)) {
      // ORDER BY of the whole: rows unchanged.
      left.Text = left.Text + Sql(" ORDER BY " + std::to_string(1 + Pick(static_cast<int>(left.Columns.size()))), "");
    }
    return left;
  }

  // An alias for a FROM item that no item of the level shows yet.
  std::string FreshAlias(const std::vector<Item>& Taken, const std::string& Preferred = {}) {
    const auto taken = [&](const std::string& n) {
      return std::any_of(Taken.begin(), Taken.end(), [&](const Item& i) { return i.Alias == n; });
    };
    if (!Preferred.empty() && !taken(Preferred)) return Preferred;
    for (int tries = 0; tries < 20; ++tries) {
      const std::string n = Name();
      if (!taken(n)) return n;
    }
    for (int n = 1;; ++n)
      if (!taken("F" + std::to_string(n))) return "F" + std::to_string(n);
  }

  enum class JoinForm { Comma, Inner, Left, Right, Full, Cross, Using, Natural };

  // The FROM of a new innermost level (pushed on scopes_): one to three items, tables under
  // their own name or an alias from the pool, and derived tables, joined by commas and every
  // join form. Joins: equalities of comma items, for WHERE. Hole: where P may go (an inner
  // join's ON gets the marker, when one is chosen).
  Sql From(int Items, std::vector<Sql>& Joins, Hole H) {
    scopes_.emplace_back();
    scopes_.back().Hidden = true;
    std::vector<JoinForm> forms(static_cast<size_t>(Items), JoinForm::Comma);
    for (size_t i = 1; i < forms.size(); ++i) {
      const int k = Pick(20);
      forms[i] = k < 5   ? JoinForm::Comma
                 : k < 10 ? JoinForm::Inner
                 : k < 13 ? JoinForm::Left
                 : k < 15 ? JoinForm::Right
                 : k < 16 ? JoinForm::Full
                 : k < 18 ? JoinForm::Cross
                          : JoinForm::Using;
      if (dialect_only_ && k == 19) forms[i] = JoinForm::Natural;
      // USING and NATURAL join the first item alone: SQLite looks for a USING column in every
      // item before, across commas too, and takes the first that has it.
      if ((forms[i] == JoinForm::Using || forms[i] == JoinForm::Natural) && i > 1) forms[i] = JoinForm::Inner;
    }
    // SQLite finds the column of a USING join ambiguous (in a star, an unqualified name) once a
    // RIGHT or FULL join follows it: such a join is an inner join with ON then.
    if (forms.size() > 2 && forms[1] == JoinForm::Using &&
        std::any_of(forms.begin() + 2, forms.end(),
                    [](JoinForm f) { return f == JoinForm::Right || f == JoinForm::Full; }))
      forms[1] = JoinForm::Inner;
    // The join whose ON may hold P: an inner join no RIGHT or FULL join of its group follows.
    size_t hole_at = SIZE_MAX;
    if (H == Hole::WhereOrOn && Chance(40)) {
      std::vector<size_t> inner;
      for (size_t i = 1; i < forms.size(); ++i) {
        if (forms[i] != JoinForm::Inner) continue;
        bool ok = true;
        for (size_t j = i + 1; j < forms.size() && forms[j] != JoinForm::Comma; ++j)
          ok = ok && forms[j] != JoinForm::Right && forms[j] != JoinForm::Full;
        if (ok) inner.push_back(i);
      }
      if (!inner.empty()) hole_at = OneOf(inner);
    }
    Sql text;
    size_t group = 0;
    // CROSS and NATURAL joins whose right operand is still being written: where it begins in
    // SQLite's text, and its first item. SQLite is given the parentheses where a join follows
    // within it (a lone derived table in parentheses would lose its alias there).
    std::vector<std::pair<size_t, size_t>> nested;
    // A comma ends a join in the dialect, where SQLite reads on across it (A x, B y RIGHT JOIN C z
    // ON ... is (A x, B y) RIGHT JOIN C z there): the joins after a comma are in parentheses on
    // SQLite's side.
    size_t group_at = 0, comma_group = 0;
    const auto close = [&](size_t Last) {
      for (size_t n = nested.size(); n-- > 0;) {
        if (Last > nested[n].second) {
          text.Theirs.insert(nested[n].first, "(");
          text.Theirs += ")";
        }
      }
      nested.clear();
      if (comma_group > 0 && Last > comma_group) {
        text.Theirs.insert(group_at, "(");
        text.Theirs += ")";
      }
    };
    for (size_t i = 0; i < forms.size(); ++i) {
      Item item;
      Sql source;
      if (MayNest() && Chance(NestChance(24))) {
        ++depth_;
        const Made d = QueryExpr(Want{}, false);
        --depth_;
        item.Columns = d.Columns;
        item.Alias = FreshAlias(scopes_.back().Items);
        // SQLite (3.40) flattens a derived table into the query around it where it then refuses
        // a UNION ALL whose first branch has a RIGHT JOIN when a JOIN ... ON follows ("ON clause
        // references tables to its right"), and answers wrong for a correlated one on the
        // NULL-extended side of an outer join (it keeps the outer value of a column the derived
        // table shows): there a derived table is read through SELECT * ... LIMIT -1, which limits
        // nothing and keeps it whole.
        source = Sql("(" + d.Text.Ours + ") " + item.Alias,
                     "(SELECT * FROM (" + d.Text.Theirs + ") LIMIT -1) " + item.Alias);
      } else {
        const std::string table(1, "ABC"[Pick(3)]);
        const bool own_name = Chance(30);
        item.Alias = own_name ? FreshAlias(scopes_.back().Items, table) : FreshAlias(scopes_.back().Items);
        item.Columns = BaseColumns();
        source = item.Alias == table ? Sql(table) : Sql(table + (Chance(20) ? " AS " : " ") + item.Alias);
      }
      scopes_.back().Items.push_back(item);
      if (i == 0) {
        text = source;
        continue;
      }
      const JoinForm form = forms[i];
      if (form == JoinForm::Comma) {
        close(i - 1);
        group = comma_group = i;
        text = text + ", ";
        group_at = text.Theirs.size();
        text = text + source;
        if (Chance(75)) {
          const Sql e = Equality(i, 0);
          if (!e.Ours.empty()) Joins.push_back(e);
        }
        continue;
      }
      // A join without ON or USING takes the joins after it into its right operand: A CROSS
      // JOIN B JOIN C ON ... is A CROSS JOIN (B JOIN C ON ...), whose ON reaches B and C only.
      if (form == JoinForm::Cross || form == JoinForm::Natural) {
        text = text + (form == JoinForm::Cross ? " CROSS JOIN " : " NATURAL JOIN ");
        nested.emplace_back(text.Theirs.size(), i);
        text = text + source;
        group = i;
        continue;
      }
      if (form == JoinForm::Using) {
        const Item& left = scopes_.back().Items[i - 1];
        std::vector<std::string> shared;
        for (const Col& c : item.Columns)
          for (const Col& l : left.Columns)
            if (c.Name == l.Name && c.T == l.T) shared.push_back(c.Name);
        if (!shared.empty()) {
          text = text + (Chance(50) ? " JOIN " : " LEFT JOIN ") + source + " USING (" + OneOf(shared) + ")";
          continue;
        }
      }
      // ON: an equality with an item of the join before it, at times and a condition that
      // may read any of them, a level around, or hold a nested query.
      Level& level = scopes_.back();
      level.Hidden = false;
      level.First = group;
      level.End = i + 1;
      Sql on = Equality(i, group);
      if (on.Ours.empty() || Chance(30)) on = on.Ours.empty() ? Condition(1, false) : "(" + on + " AND " + Condition(1, false) + ")";
      if (i == hole_at) {
        hole_agg_ = false;
        on = on + Marker(" AND ", 1);
      }
      level.First = 0;
      level.End = SIZE_MAX;
      level.Hidden = true;
      static const char* inner[] = {" JOIN ", " INNER JOIN "};
      static const char* left_[] = {" LEFT JOIN ", " LEFT OUTER JOIN "};
      static const char* right_[] = {" RIGHT JOIN ", " RIGHT OUTER JOIN "};
      static const char* full[] = {" FULL JOIN ", " FULL OUTER JOIN "};
      // SQLite (3.40) drops every row of a join whose ON has a constant false term when a RIGHT
      // or FULL join follows it, the rows that join keeps too: a column of the item keeps the
      // term from being constant there.
      bool outer_follows = false;
      for (size_t j = i + 1; j < forms.size() && forms[j] != JoinForm::Comma; ++j)
        outer_follows = outer_follows || forms[j] == JoinForm::Right || forms[j] == JoinForm::Full;
      if (outer_follows) {
        const std::string column = item.Alias + "." + item.Columns.front().Name;
        on.Theirs = "CASE WHEN " + column + " IS NULL THEN (" + on.Theirs + ") ELSE (" + on.Theirs + ") END";
      }
      const char* word = form == JoinForm::Left    ? left_[Pick(2)]
                         : form == JoinForm::Right ? right_[Pick(2)]
                         : form == JoinForm::Full  ? full[Pick(2)]
                                                   : inner[Pick(2)];
      text = text + word + source + " ON " + on;
    }
    close(forms.size() - 1);
    scopes_.back().Hidden = false;
    return text;
  }

  // An equality between item Index and an item from First on before it, of columns of one type.
  Sql Equality(size_t Index, size_t First) {
    const Level& level = scopes_.back();
    const Item& right = level.Items[Index];
    const Item& left = level.Items[First + static_cast<size_t>(Pick(static_cast<int>(Index - First)))];
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Col& r : right.Columns)
      for (const Col& l : left.Columns)
        if (r.T == l.T) pairs.emplace_back(left.Alias + "." + l.Name, right.Alias + "." + r.Name);
    if (pairs.empty()) return {};
    const auto& p = OneOf(pairs);
    return Pick(2) ? Compare(p.first, "=", p.second) : Compare(p.second, "=", p.first);
  }

  // The place of the condition P of a partition: " AND " or " WHERE " before it.
  Sql Marker(const std::string& Before, int) {
    const std::string m = "\x01" + Before + "\x02";
    hole_text_ = MakeHoleCondition();
    return Sql(m, m);
  }

  // P: a condition of the level, which may be unknown (BETWEEN, an IN list, NOT, AND, OR over
  // them) and read every level around and nested queries.
  std::string MakeHoleCondition() {
    Sql p = Condition(1, hole_agg_);
    if (Chance(50)) {
      const Sql q = Pick(2) ? InList(0, hole_agg_) : Condition(0, hole_agg_);
      p = Pick(2) ? "(" + p + " AND " + q + ")" : "(" + p + " OR " + q + ")";
    }
    return p.Ours;
  }

  // The whole query (the marker removed) and its three parts.
  void Split(const std::string& Text, Partition& P) {
    const size_t a = Text.find('\x01'), b = Text.find('\x02');
    const std::string before = Text.substr(a + 1, b - a - 1);
    const std::string head = Text.substr(0, a), tail = Text.substr(b + 1);
    const std::string& p = hole_text_;
    P.Whole = head + tail;
    P.Parts = {head + before + "(" + p + ")" + tail, head + before + "NOT (" + p + ")" + tail,
               head + before +
                   (Chance(50) ? "(" + p + ") IS UNKNOWN" : "CASE WHEN " + p + " THEN 0 WHEN NOT (" + p + ") THEN 0 ELSE 1 END = 1") +
                   tail};
  }

  // A result name no item shows yet: the pool's first, or C0, C1 ...
  static bool Shown(const std::vector<Col>& Columns, const std::string& Name) {
    return std::any_of(Columns.begin(), Columns.end(), [&](const Col& c) { return c.Name == Name; });
  }
  std::string ItemAlias(const std::vector<Col>& Columns) {
    static const std::vector<std::string> pool = {"I", "K", "S", "A", "B", "x", "N"};
    for (int tries = 0; tries < 4; ++tries) {
      const std::string& n = OneOf(pool);
      if (!Shown(Columns, n)) return n;
    }
    for (int n = 0;; ++n)
      if (!Shown(Columns, "C" + std::to_string(n))) return "C" + std::to_string(n);
  }

  // SELECT [DISTINCT] [TOP n[, m]] items FROM ... [WHERE] [GROUP BY] [HAVING] [ORDER BY].
  Made Spec(const Want& W, bool Top) {
    const Hole hole = hole_;
    hole_ = Hole::None;
    const int items_in_from = 1 + Pick(Top ? 3 : depth_ >= 2 ? 1 : 2);
    std::vector<Sql> joins;
    const Sql from = From(items_in_from, joins, hole);
    Level& level = scopes_.back();

    Kind kind = W.Force;
    if (W.OneRow) kind = Kind::Aggregate;
    if (kind == Kind::Any) {
      const int k = Pick(10);
      kind = k < 6 ? Kind::Rows : k < 8 ? Kind::Grouped : Kind::Aggregate;
    }
    // WHERE
    std::vector<Sql> parts = joins;
    if (Chance(65)) parts.push_back(Condition(depth_ == 0 ? 2 : 1, false));
    std::shuffle(parts.begin(), parts.end(), rng_);
    Sql where;
    for (size_t i = 0; i < parts.size(); ++i) where = where + (i ? " AND " : " WHERE ") + parts[i];
    if (hole == Hole::WhereOrOn && hole_text_.empty()) {
      hole_agg_ = false;
      where = where + Marker(parts.empty() ? " WHERE " : " AND ", 0);
    }

    Made made;
    Sql list, tail;
    std::vector<std::string> plain;  // the plain columns shown, each qualified (T.I and I alike)
    std::vector<int> plain_at;       // their positions
    const auto add = [&](const Val& v, Type t, const std::string& natural, bool theirs_first) {
      // natural: the name a plain column shows; else an alias is due.
      std::string name = natural;
      const std::string written = v.Bound;
      const bool repeated = v.Column && std::find(plain.begin(), plain.end(), written) != plain.end();
      Sql text = v.Text;
      bool aliased = false;
      if (name.empty() || repeated || Shown(made.Columns, name) || Chance(25)) {
        name = ItemAlias(made.Columns);
        aliased = true;
      }
      if (theirs_first) {
        text = Sql(v.Text.Ours + (aliased ? " AS " + name : ""), v.Text.Theirs + " AS " + W.TheirsName);
      } else if (aliased) {
        text = text + (Chance(80) ? " AS " : " ") + name;
      }
      if (v.Column && !aliased) {
        plain.push_back(written);
        plain_at.push_back(static_cast<int>(made.Columns.size()) + 1);
      } else if (v.Column) {
        plain.push_back(written);
        plain_at.push_back(0);
      }
      list = list + (made.Columns.empty() ? "" : ", ") + text;
      Col c;
      c.Name = name;
      c.T = t;
      c.Len = v.Len;
      made.Columns.push_back(c);
    };
    const auto natural_name = [](const Val& v) {
      if (!v.Column) return std::string();
      const size_t dot = v.Text.Ours.find('.');
      return dot == std::string::npos ? v.Text.Ours : v.Text.Ours.substr(dot + 1);
    };
    const size_t count = !W.Types.empty() ? W.Types.size() : static_cast<size_t>(1 + Pick(3));
    const auto type_at = [&](size_t i) {
      return !W.Types.empty() ? W.Types[i] : (Chance(65) ? Type::Int : Type::Text);
    };
    bool star = false;
    std::vector<std::string> group;
    if (kind == Kind::Rows) {
      // A lone star or qualified star now and then.
      if (W.Types.empty() && Chance(8)) {
        // A star shows an item's column under the join's name for it: Name_N (I_1, I_12) where
        // an item before it has that name, where SQLite shows the name itself. A query nested
        // in another may be a derived table read by name: there the star is of the nearest item
        // at or before the one drawn whose names no item before it has (the first has none).
        size_t at = static_cast<size_t>(Pick(static_cast<int>(level.Items.size())));
        const auto named_before = [&](size_t k) {
          for (size_t e = 0; e < k; ++e)
            for (const Col& c : level.Items[k].Columns)
              if (Shown(level.Items[e].Columns, c.Name)) return true;
          return false;
        };
        while (depth_ > 0 && named_before(at)) --at;
        const Item& it = level.Items[at];
        const bool whole = level.Items.size() == 1 && Chance(50);
        list = whole ? "*" : it.Alias + ".*";
        made.Columns = it.Columns;
        star = true;
      }
      for (size_t i = 0; !star && i < count; ++i) {
        const Type t = type_at(i);
        Val v;
        const int k = Pick(10);
        if (k < 6) {
          if (!PickColumn(t, v)) v = Value(t, 1, false);
        } else if (k < 9 || !MayNest()) {
          v = Value(t, 1, false);
        } else {
          // A scalar subquery of at most one row: an aggregate, or TOP 1.
          Want s;
          s.Types = {t};
          if (Chance(40)) s.AtMostOneRow = true;
          else s.OneRow = true;
          const Made m = Subquery(s);
          v.Text = m.Text;
          v.Len = m.Columns[0].Len;
        }
        if (t == Type::Text && v.Len > W.MaxLen) v = Val{Constant(Type::Text, Pick(4)), 2};
        add(v, t, natural_name(v), i == 0 && !W.TheirsName.empty());
      }
      if (!W.AtMostOneRow && Chance(15)) made.Distinct = true;
    } else {
      if (kind == Kind::Grouped) {
        const std::vector<Ref> own = Refs(std::nullopt, Which::Own);
        const int n = 1 + Chance(30);
        for (int i = 0; i < n && !own.empty(); ++i) {
          const std::string g = OneOf(own).Text;
          if (std::find(group.begin(), group.end(), g) == group.end()) group.push_back(g);
        }
      }
      level.GroupOnly = true;
      level.Group = group;
      for (size_t i = 0; i < count; ++i) {
        const Type t = type_at(i);
        Val v;
        if (i == 0 && (kind == Kind::Aggregate || W.PlainAggregate)) {
          // The first item holds an aggregate: the query is one group (SQLite wants one for a
          // HAVING without GROUP BY).
          plain_ = W.PlainAggregate;
          v = Aggregate(t);
          plain_ = false;
          if (!W.PlainAggregate && v.Aggregate && t == Type::Int && Chance(15))
            v.Text = "COALESCE(" + v.Text + ", " + Constant(Type::Int, Pick(4)) + ")";
          if (t == Type::Text && !v.Aggregate) {
            // No text column: MIN of a text constant's stand-in is not an aggregate; COUNT.
          }
        } else if (!group.empty() && Chance(45) && PickColumn(t, v)) {
        } else {
          v = Value(t, 1, true);
        }
        if (t == Type::Text && v.Len > W.MaxLen) v = Val{Constant(Type::Text, Pick(4)), 2};
        add(v, t, natural_name(v), i == 0 && !W.TheirsName.empty());
      }
      if (kind == Kind::Grouped && !group.empty()) {
        Sql by;
        for (size_t g = 0; g < group.size(); ++g) {
          by = by + (g ? ", " : "") + group[g];
        }
        tail = " GROUP BY " + by;
      }
      const bool having = hole == Hole::Having || (!W.OneRow && Chance(30));
      if (having) {
        Sql h;
        if (Chance(hole == Hole::Having ? 40 : 100)) h = " HAVING " + Condition(1, true);
        if (hole == Hole::Having) {
          hole_agg_ = true;
          h = h + Marker(h.Ours.empty() ? " HAVING " : " AND ", 0);
        }
        tail = tail + h;
      }
      if (!W.AtMostOneRow && kind == Kind::Grouped && Chance(10)) made.Distinct = true;
    }
    if (hole != Hole::None && hole_text_.empty()) {
      // A grouped query asked for a WHERE hole, or the like: put it in WHERE.
      hole_agg_ = false;
      where = where + Marker(where.Ours.empty() ? " WHERE " : " AND ", 0);
    }

    // TOP n[, m] under an ORDER BY of every result column (ties are equal rows), or TOP of more
    // rows than there are; ORDER BY alone orders rows the multiset does not see.
    Sql head = made.Distinct ? "SELECT DISTINCT " : "SELECT ";
    Sql order;
    // SQLite (3.40) drops DISTINCT in an EXISTS query with LIMIT and OFFSET, so that the offset
    // skips rows DISTINCT would have folded: there a DISTINCT query with an offset is a derived
    // table that the ORDER BY, LIMIT and OFFSET read.
    bool offset_outside = false;
    const bool top = !W.NoTop && (W.AtMostOneRow || Chance(10));
    const size_t n = made.Columns.size();
    if (top && (W.AtMostOneRow || Chance(80))) {
      const int rows = W.AtMostOneRow ? 1 : 1 + Pick(4);
      const int first = !W.AtMostOneRow && !W.OneRow && Chance(30) ? 1 + Pick(3) : 0;
      std::vector<size_t> keys(n);
      for (size_t i = 0; i < n; ++i) keys[i] = i;
      std::shuffle(keys.begin(), keys.end(), rng_);
      std::string ours, theirs;
      for (size_t i = 0; i < n; ++i) {
        const size_t k = keys[i];
        const std::string desc = Chance(30) ? " DESC" : "";
        std::string term = std::to_string(k + 1);
        if (!star && Chance(40) && NamesNoColumn(level, made.Columns[k].Name)) term = made.Columns[k].Name;
        ours += (i ? ", " : "") + term + desc;
        theirs += (i ? ", " : "") + std::to_string(k + 1) + desc;
      }
      offset_outside = made.Distinct && first > 1;
      head = head + Sql("TOP " + std::to_string(rows) + (first ? ", " + std::to_string(first) : "") + " ", "");
      order = Sql(" ORDER BY " + ours,
                  " ORDER BY " + theirs + " LIMIT " + std::to_string(rows) +
                      (first ? " OFFSET " + std::to_string(first - 1) : ""));
    } else if (top) {
      head = head + Sql("TOP 99999 ", "");
    } else if (!W.Branch && Chance(12)) {
      std::string ours;
      const int terms = 1 + Pick(2);
      for (int i = 0; i < terms; ++i) {
        const size_t k = static_cast<size_t>(Pick(static_cast<int>(n)));
        std::string term = std::to_string(k + 1);
        if (!star && Chance(40)) term = made.Columns[k].Name;
        ours += (i ? ", " : "") + term + (Chance(30) ? " DESC" : "");
      }
      order = Sql(" ORDER BY " + ours, "");
    }
    level.GroupOnly = false;
    level.Group.clear();
    scopes_.pop_back();
    made.Text = head + list + " FROM " + from + where + tail + order;
    if (offset_outside) {
      const Sql inner = head + list + " FROM " + from + where + tail;
      made.Text.Theirs = "SELECT * FROM (" + inner.Theirs + ")" + order.Theirs;
    }
    return made;
  }

  // Whether Name is no column of the level's FROM (so ORDER BY Name names a result column in
  // both engines).
  static bool NamesNoColumn(const Level& L, const std::string& Name) {
    for (const Item& item : L.Items)
      for (const Col& c : item.Columns)
        if (c.Name == Name) return false;
    return true;
  }

  // INSERT INTO t [(columns)] query.
  Sql Insert(const std::string& Table) {
    std::vector<std::string> columns = {"I", "K", "S"};
    const bool listed = Chance(50);
    if (listed) {
      std::shuffle(columns.begin(), columns.end(), rng_);
      columns.resize(1 + static_cast<size_t>(Pick(3)));
    }
    Want w;
    for (const std::string& c : columns) w.Types.push_back(c == "S" ? Type::Text : Type::Int);
    w.MaxLen = 4;
    const Made m = QueryExpr(w, true);
    std::string list;
    for (size_t i = 0; listed && i < columns.size(); ++i) list += (i ? ", " : " (") + columns[i];
    if (listed) list += ")";
    return Sql("INSERT INTO " + Table + list + " ") + m.Text;
  }

  std::mt19937_64& rng_;
  const bool dialect_only_;
  std::deque<Level> scopes_;  // the levels of the statement being written, the innermost last (kept in place)
  int depth_ = 0;              // queries around the one being written
  int derived_ = 0;            // names of SQLite's helper tables
  Hole hole_ = Hole::None;     // the query about to be written holds P
  bool hole_agg_ = false;      // P stands in HAVING
  std::string hole_text_;      // P
  bool plain_ = false;         // the aggregate being written is a bare one (of a partition)
  bool statement_ = false;     // a SELECT statement: it may begin with a parenthesis
  std::string plain_function_;
};

}  // namespace orv::testing
