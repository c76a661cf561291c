#pragma once
// Random nested queries over three tables of two integer columns (I, K) for the differential
// against SQLite: derived tables in FROM at every level and beside base tables in comma lists,
// JOIN ... ON and LEFT JOIN ... ON; EXISTS, IN, NOT IN and comparisons with ANY, SOME and ALL
// over subqueries of one to three FROM items correlated with any query around them; scalar
// subqueries (aggregates without GROUP BY, often over inputs that keep no row) in select lists,
// WHERE and HAVING; grouped queries; COUNT(*) over three joined items whose WHERE ORs
// conditions across them; derived tables over derived tables, the innermost with a nested
// query in its WHERE; and aliases (a table's own name among them) reused between levels.
// Every column is named with its FROM item's alias, so a name binds alike in both engines.
// Each piece comes in the engine's dialect and in SQLite's words for the same question
// (dialect_spelling.h): a comparison is False for a NULL operand, IN and a comparison with ANY,
// SOME or ALL search the subquery's rows two-valued (a NULL is equal to a NULL and below every
// number). SQLite has no ANY, SOME or ALL: it is asked EXISTS and NOT EXISTS over the rows.
// A derived table reads only its own FROM; a subquery in the select list or HAVING of a grouped
// query reads the group column alone, and one of an aggregate without GROUP BY no column of
// its query.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/sql/tests/dialect_spelling.h"

namespace orv::testing {

// A piece of a statement in the engine's dialect and in SQLite's words for the same question;
// a plain text reads the same in both.
struct Sql {
  Sql() = default;
  Sql(std::string Same) : Ours(Same), Theirs(std::move(Same)) {}  // NOLINT: texts read as both
  Sql(const char* Same) : Sql(std::string(Same)) {}                // NOLINT: texts read as both
  Sql(std::string OursText, std::string TheirsText) : Ours(std::move(OursText)), Theirs(std::move(TheirsText)) {}
  std::string Ours, Theirs;
};

inline Sql operator+(const Sql& A, const Sql& B) { return {A.Ours + B.Ours, A.Theirs + B.Theirs}; }

class NestedQueries {
 public:
  explicit NestedQueries(std::mt19937_64& Rng) : rng_(Rng) {}

  // The tables: A, B and C (I, K), three to eight rows of small numbers, some K NULL.
  std::vector<std::string> TableStatements() {
    std::vector<std::string> out;
    for (const char* t : {"A", "B", "C"}) {
      out.push_back(std::string("CREATE TABLE ") + t + " (I INTEGER, K INTEGER)");
      std::string values;
      const int rows = 3 + Pick(6);
      for (int r = 0; r < rows; ++r) {
        const std::string i = Chance(5) ? "NULL" : std::to_string(1 + Pick(5));
        const std::string k = Chance(15) ? "NULL" : std::to_string(1 + Pick(4));
        values += (r ? ", (" : "(") + i + ", " + k + ")";
      }
      out.push_back(std::string("INSERT INTO ") + t + " VALUES " + values);
    }
    return out;
  }

  // A SELECT: rows, an aggregate without GROUP BY, or groups.
  Sql Select() {
    scopes_.clear();
    depth_ = 0;
    switch (Pick(6)) {
      case 0:
      case 1: return Query(Kind::Aggregate, 0).Text;
      case 2: return Query(Kind::Grouped, 0).Text;
      default: return Query(Kind::Rows, 0).Text;
    }
  }

  // UPDATE or DELETE of one of the tables, named by itself, whose WHERE may read it again
  // through subqueries under the same name or another alias.
  Sql Change(std::string& Table) {
    scopes_.clear();
    depth_ = 0;
    const std::string table(1, "ABC"[Pick(3)]);
    Table = table;
    scopes_.push_back({{table, {"I", "K"}}});
    const Sql where = Condition(2);
    scopes_.clear();
    // SQLite's DELETE and UPDATE may read rows they changed already: a correlated subquery over
    // the changed table reads them (UPDATE A SET K = 1 WHERE NOT EXISTS (SELECT * FROM A D WHERE
    // A.K + 2 < D.K) over K = 4 and 1 changes both rows, the second once the first is 1), and an
    // uncorrelated one is run once, at the first row that needs it (DELETE FROM A WHERE A.K IS
    // NOT NULL OR NOT EXISTS (SELECT * FROM A E WHERE E.I = 2) over (2, 3) and (1, NULL) deletes
    // both). The engine's own changes never count in its WHERE: SQLite selects the rows' rowids
    // first, then changes them.
    const std::string select =
        "CREATE TEMP TABLE SEL AS SELECT rowid AS R FROM " + table + " WHERE " + where.Theirs + "; ";
    const std::string selected = " WHERE rowid IN (SELECT R FROM SEL); DROP TABLE SEL";
    if (Pick(2)) return {"DELETE FROM " + table + " WHERE " + where.Ours, select + "DELETE FROM " + table + selected};
    const std::string set = " SET K = " + std::to_string(Pick(6));
    return {"UPDATE " + table + set + " WHERE " + where.Ours, select + "UPDATE " + table + set + selected};
  }

 private:
  enum class Kind { Rows, Aggregate, Grouped, OneColumn, Scalar };

  struct Item {
    std::string Alias;
    std::vector<std::string> Columns;  // those a name may reach from here
  };
  using Level = std::vector<Item>;

  struct Made {
    Sql Text;
    std::vector<std::string> Columns;  // the names of the result columns
  };

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int Percent) { return Pick(100) < Percent; }
  template <typename T>
  const T& OneOf(const std::vector<T>& v) {
    return v[static_cast<size_t>(Pick(static_cast<int>(v.size())))];
  }

  // Name, or Name with a number, that no column of Columns has.
  static std::string Fresh(const std::vector<std::string>& Columns, const std::string& Name) {
    std::string name = Name;
    for (int n = 1; std::find(Columns.begin(), Columns.end(), name) != Columns.end(); ++n)
      name = Name + "_" + std::to_string(n);
    return name;
  }

  // Nesting: subqueries and derived tables at most three deep below the statement.
  bool MayNest() const { return depth_ < 3; }

  // The columns a name reaches from the innermost level: every item of the innermost level
  // (while an ON clause is read, the items of its join from group_ up to Reach: a comma
  // closes a join, whose ON never names an item before it), and the items of the levels
  // around whose alias no inner level has.
  std::vector<std::string> Reachable(bool OuterOnly = false, size_t Reach = SIZE_MAX) const {
    std::vector<std::string> out;
    std::set<std::string> inner;
    for (size_t l = scopes_.size(); l-- > 0;) {
      const bool innermost = l + 1 == scopes_.size();
      if (!(innermost && OuterOnly)) {
        for (size_t i = 0; i < scopes_[l].size(); ++i) {
          if (innermost && (i >= Reach || (Reach != SIZE_MAX && i < group_))) continue;
          const Item& item = scopes_[l][i];
          if (inner.count(item.Alias)) continue;
          for (const std::string& c : item.Columns) out.push_back(item.Alias + "." + c);
        }
      }
      for (const Item& item : scopes_[l]) inner.insert(item.Alias);
    }
    return out;
  }

  std::string Column(size_t Reach = SIZE_MAX) {
    const std::vector<std::string> all = Reachable(false, Reach);
    return all.empty() ? std::to_string(Pick(5)) : OneOf(all);
  }

  // A column of the innermost level.
  std::string OwnColumn(size_t Reach = SIZE_MAX) {
    std::vector<std::string> own;
    const Level& level = scopes_.back();
    for (size_t i = Reach == SIZE_MAX ? 0 : group_; i < level.size() && i < Reach; ++i)
      for (const std::string& c : level[i].Columns) own.push_back(level[i].Alias + "." + c);
    return own.empty() ? std::to_string(1 + Pick(4)) : OneOf(own);
  }

  // A column of a level around the innermost one, if any is reachable.
  std::string OuterColumn() {
    const std::vector<std::string> outer = Reachable(true);
    return outer.empty() ? std::string() : OneOf(outer);
  }

  std::string Operator() {
    static const std::vector<std::string> ops = {"=", "=", "<>", "<", "<=", ">", ">="};
    return OneOf(ops);
  }

  // A comparison of numbers: False, not unknown, for a NULL operand.
  static Sql Compare(const std::string& A, const std::string& Op, const std::string& B) {
    const std::string c = A + " " + Op + " " + B;
    return {c, SqliteThreeValued(c)};
  }
  static Sql Compare(const Sql& A, const std::string& Op, const Sql& B) {
    return {A.Ours + " " + Op + " " + B.Ours, SqliteThreeValued(A.Theirs + " " + Op + " " + B.Theirs)};
  }

  // A number of this level or of one around it: a column, at times plus a constant.
  std::string Operand(size_t Reach = SIZE_MAX) {
    std::string c = Column(Reach);
    if (Chance(8)) c += " + " + std::to_string(1 + Pick(2));
    return c;
  }

  // A condition of the innermost level (Budget bounds its AND, OR and NOT).
  Sql Condition(int Budget, size_t Reach = SIZE_MAX, bool Nested = false) {
    if (Budget > 0 && !Nested && Chance(30)) {
      const Sql a = Condition(Budget - 1, Reach), b = Condition(Budget - 1, Reach);
      switch (Pick(3)) {
        case 0: return "(" + a + " AND " + b + ")";
        case 1: return "(" + a + " OR " + b + ")";
        default: return "NOT (" + a + ")";
      }
    }
    // Fewer subqueries the deeper the query: statements stay short enough to read.
    const bool nest = Reach == SIZE_MAX && MayNest() && !scopes_.empty() && (Nested || Chance(70 - 25 * depth_));
    switch (nest ? (Nested ? 3 : 0) + Pick(Nested ? 9 : 12) : Pick(3)) {
      case 0: return Compare(OwnColumn(Reach), Operator(), std::to_string(Pick(6)));
      case 1: return Compare(OwnColumn(Reach), Operator(), Operand(Reach));
      case 2: return OwnColumn(Reach) + (Pick(2) ? " IS NULL" : " IS NOT NULL");
      case 3:
      case 4: return (Chance(40) ? "NOT EXISTS " : "EXISTS ") + Subquery(Kind::Rows).Text;
      case 5:
      case 6: return In();
      case 7:
      case 8: return Quantified();
      default: {
        // A scalar subquery against a number of this level or a constant.
        const Sql value = Subquery(Kind::Scalar).Text;
        const Sql other = Chance(50) ? Sql(std::to_string(Pick(6))) : Sql(Operand());
        return Pick(2) ? Compare(value, Operator(), other) : Compare(other, Operator(), value);
      }
    }
  }

  // x [NOT] IN (subquery), searched two-valued: SQLite is asked with a NULL on either side
  // turned into a number no column holds.
  Sql In() {
    const std::string value = Operand();
    const Made sub = Subquery(Kind::OneColumn, "COALESCE(", ", -99)");
    const std::string no = Chance(50) ? " NOT IN " : " IN ";
    return {value + no + sub.Text.Ours, "COALESCE(" + value + ", -99)" + no + sub.Text.Theirs};
  }

  // x op ANY | SOME | ALL (subquery): SQLite is asked whether some row (ANY, SOME) compares
  // so, or no row fails to (ALL), each row compared two-valued.
  Sql Quantified() {
    const std::string value = Operand();
    const std::string op = Operator();
    const int which = Pick(3);
    const Made sub = Subquery(Kind::OneColumn, "", " AS V_");
    const std::string word = which == 0 ? " ALL " : which == 1 ? " ANY " : " SOME ";
    const std::string holds = SqliteTwoValued(value, op, "Q_.V_");
    const std::string from = " (SELECT 1 FROM " + sub.Text.Theirs + " Q_ WHERE ";
    const Sql q = {value + " " + op + word + sub.Text.Ours,
                   which == 0 ? "NOT EXISTS" + from + "NOT " + holds + ")" : "EXISTS" + from + holds + ")"};
    return Chance(20) ? "NOT (" + q + ")" : q;
  }

  // A query one level below the innermost one, in parentheses.
  Made Subquery(Kind K, const std::string& TheirsBefore = {}, const std::string& TheirsAfter = {}) {
    ++depth_;
    Made m = Query(K, 0, TheirsBefore, TheirsAfter);
    --depth_;
    m.Text = "(" + m.Text + ")";
    return m;
  }

  // A derived table: a query of its own, which reads no level around it, under an alias. At
  // times the query reads a derived table in turn whose WHERE holds a nested query, the
  // conditions and select list of each level naming its own FROM.
  Made Derived(int DerivedDepth) {
    std::vector<Level> saved;
    saved.swap(scopes_);
    const int k = Pick(10);
    if (DerivedDepth == 0 && depth_ + 2 < 3 && Chance(30)) chain_ = Chain::Outer;
    ++depth_;
    Made m = Query(k < 6 ? Kind::Rows : k < 9 ? Kind::Grouped : Kind::Aggregate, DerivedDepth + 1);
    --depth_;
    scopes_.swap(saved);
    // SQLite (3.40) flattens a derived table into the query around it, and on the NULL-extended
    // side of a LEFT JOIN then reads a scalar subquery of its select list as NULL in rows that
    // were joined once a row before had no partner (C D LEFT JOIN (SELECT (SELECT COUNT(*) ...)
    // AS E0, z.K FROM C z) T ON T.K = D.I). SQLite reads it through SELECT * ... LIMIT -1, which
    // limits nothing and keeps it whole.
    m.Text = Sql("(" + m.Text.Ours + ")", "(SELECT * FROM (" + m.Text.Theirs + ") LIMIT -1)");
    return m;
  }

  // An alias for a FROM item of the innermost level: at times a name a level around it has
  // (a table's own name among them), never one of its own level.
  std::string Alias(const Level& Taken) {
    std::vector<std::string> names;
    if (Chance(35))
      for (size_t l = 0; l + 1 < scopes_.size(); ++l)
        for (const Item& item : scopes_[l]) names.push_back(item.Alias);
    if (names.empty() || Chance(20)) names = {"x", "y", "z", "D", "D1", "E", "A", "B", "C", "T"};
    for (int tries = 0; tries < 20; ++tries) {
      const std::string& n = OneOf(names);
      if (std::none_of(Taken.begin(), Taken.end(), [&](const Item& i) { return i.Alias == n; })) return n;
    }
    for (int n = 1;; ++n) {
      const std::string name = "F" + std::to_string(n);
      if (std::none_of(Taken.begin(), Taken.end(), [&](const Item& i) { return i.Alias == name; })) return name;
    }
  }

  // The FROM of a new innermost level (pushed on scopes_): one to three items, base tables
  // (under an alias or their own name) and derived tables, in a comma list (their equalities
  // go to Joins) or joined by JOIN ... ON and LEFT JOIN ... ON.
  Sql From(int Items, int DerivedDepth, std::vector<Sql>& Joins) {
    scopes_.emplace_back();
    std::vector<Sql> sources;
    for (int i = 0; i < Items; ++i) {
      Item item;
      Sql source;
      const bool chained = i == 0 && chain_ == Chain::Outer;
      if (chained) chain_ = Chain::Inner;
      if (DerivedDepth < 2 && MayNest() && (chained || Chance(35 - 10 * depth_))) {
        const Made d = Derived(DerivedDepth);
        item.Columns = d.Columns;
        item.Alias = Alias(scopes_.back());
        source = d.Text + " " + item.Alias;
      } else {
        const std::string table(1, "ABC"[Pick(3)]);
        const bool own_name = Chance(25) && std::none_of(scopes_.back().begin(), scopes_.back().end(),
                                                         [&](const Item& t) { return t.Alias == table; });
        item.Alias = own_name ? table : Alias(scopes_.back());
        item.Columns = {"I", "K"};
        source = own_name ? Sql(table) : Sql(table + " " + item.Alias);
      }
      scopes_.back().push_back(item);
      sources.push_back(source);
    }
    group_ = 0;
    Sql text = sources[0];
    for (size_t i = 1; i < sources.size(); ++i) {
      const int form = Pick(10);
      if (form < 4) {
        group_ = i;
        text = text + ", " + sources[i];
        if (Chance(80)) Joins.push_back(JoinCondition(i));
      } else {
        const Sql on = JoinCondition(i, i + 1) + (Chance(25) ? " AND " + Condition(0, i + 1) : Sql());
        text = text + (form < 8 ? " JOIN " : " LEFT JOIN ") + sources[i] + " ON " + on;
      }
    }
    return text;
  }

  // An equality between item Index and an item before it (a column of a level around, at
  // times); Reach: the items an ON clause may name.
  Sql JoinCondition(size_t Index, size_t Reach = SIZE_MAX) {
    const Level& level = scopes_.back();
    const Item& right = level[Index];
    const size_t first = Reach == SIZE_MAX ? 0 : group_;
    const Item& left = level[first + static_cast<size_t>(Pick(static_cast<int>(Index - first)))];
    const std::string r = right.Alias + "." + OneOf(right.Columns);
    std::string l = left.Alias + "." + OneOf(left.Columns);
    if (Reach != SIZE_MAX && Chance(10)) {
      const std::string outer = OuterColumn();
      if (!outer.empty()) l = outer;
    }
    return Chance(50) ? Compare(l, "=", r) : Compare(r, "=", l);
  }

  // The conditions across the items of a FROM of three or more: equalities ORed.
  Sql OrAcross() {
    const Level& level = scopes_.back();
    const auto col = [&](const Item& it) { return it.Alias + "." + OneOf(it.Columns); };
    const Item& a = level[0];
    const Item& b = level[1];
    const Item& c = level[2];
    const Sql first = Compare(col(b), "=", col(a));
    const Sql second = Chance(70) ? Compare(col(c), "=", Pick(2) ? col(a) : col(b)) : Compare(col(c), "=", std::to_string(1 + Pick(5)));
    return "(" + first + " OR " + second + ")";
  }

  // SELECT ... FROM ... [WHERE] [GROUP BY] [HAVING] of kind K. OneColumn: one result column,
  // rows or groups, written TheirsBefore + item + TheirsAfter on SQLite's side. Scalar: one
  // aggregate without GROUP BY.
  Made Query(Kind K, int DerivedDepth, const std::string& TheirsBefore = {}, const std::string& TheirsAfter = {}) {
    Kind kind = K;
    if (K == Kind::OneColumn) kind = Chance(20) ? Kind::Grouped : Kind::Rows;
    if (K == Kind::Scalar) kind = Kind::Aggregate;
    const bool top = scopes_.empty();
    // A derived table of at most two items, so that crossed inputs stay small.
    int items = 1 + Pick(top && DerivedDepth == 0 ? 3 : 2);
    if (kind == Kind::Aggregate && DerivedDepth == 0 && Chance(40)) items = 3;
    // The innermost query of a chain of derived tables holds a nested query in its WHERE.
    const bool chain_end = chain_ == Chain::Inner;
    if (chain_end) chain_ = Chain::None;
    if (chain_ == Chain::Outer || chain_end) items = 1;
    std::vector<Sql> joins;
    const Sql from = From(items, DerivedDepth, joins);
    std::vector<Sql> parts = joins;
    if (chain_end) parts.push_back(Condition(0, SIZE_MAX, true));
    if (items >= 3 && Chance(60)) parts.push_back(OrAcross());
    if (Chance(top ? 60 : 75)) {
      // A subquery reads a level around it, mostly by an equality.
      const std::string outer = top ? std::string() : OuterColumn();
      if (!outer.empty() && Chance(80)) parts.push_back(Compare(OwnColumn(), Pick(4) ? "=" : Operator(), outer));
    }
    if (Chance(70)) parts.push_back(Condition(depth_ == 0 ? 2 : depth_ == 1 ? 1 : 0));
    // An input that keeps no row at times.
    if (kind == Kind::Aggregate && Chance(25)) parts.push_back(Compare(OwnColumn(), ">", "5"));
    // At times the OR across the items is all of WHERE (comma items then meet only there).
    if (items >= 3 && kind == Kind::Aggregate && Chance(30)) parts = {OrAcross()};
    std::shuffle(parts.begin(), parts.end(), rng_);
    Sql where;
    for (size_t i = 0; i < parts.size(); ++i) where = where + (i ? " AND " : " WHERE ") + parts[i];

    Made made;
    Sql list, tail;
    const bool one = K == Kind::OneColumn || K == Kind::Scalar;
    const auto item = [&](const Sql& text, const std::string& name) {
      list = list + (made.Columns.empty() ? "" : ", ") + text;
      made.Columns.push_back(name);
    };
    const auto wrap = [&](const Sql& text) { return Sql(text.Ours, TheirsBefore + text.Theirs + TheirsAfter); };
    if (kind == Kind::Rows) {
      const int n = one ? 1 : 1 + Pick(3);
      // A column the list shows already, aliased or not, is a copy the engine names C_1, C_2 ...
      // where SQLite shows C: a repeat is written under an alias of its own, a name both know.
      std::vector<std::string> shown;
      for (int i = 0; i < n; ++i) {
        if (!one && Chance(20 - 8 * depth_) && MayNest()) {
          const std::string name = Fresh(made.Columns, "E" + std::to_string(i));
          item(Subquery(Kind::Scalar).Text + " AS " + name, name);
          continue;
        }
        const std::string c = OwnColumn();
        const std::string name = c.substr(c.find('.') + 1);
        const bool clash = std::find(made.Columns.begin(), made.Columns.end(), name) != made.Columns.end() ||
                           std::find(shown.begin(), shown.end(), c) != shown.end();
        shown.push_back(c);
        if (one) {
          item(wrap(c), name);
        } else if (clash || Chance(15)) {
          const std::string alias = Fresh(made.Columns, name + std::to_string(i));
          item(c + " AS " + alias, alias);
        } else {
          item(c, name);
        }
      }
      if (Chance(15)) list = "DISTINCT " + list;
    } else {
      // Aggregates; in the select list and HAVING a subquery reads the group column alone.
      std::string group;
      if (kind == Kind::Grouped) {
        group = OwnColumn();
        if (!one) item(group, Fresh(made.Columns, group.substr(group.find('.') + 1)));
      }
      std::vector<std::string> own_columns;
      for (const Item& it : scopes_.back())
        for (const std::string& c : it.Columns) own_columns.push_back(it.Alias + "." + c);
      const Level own = scopes_.back();
      for (Item& it : scopes_.back()) {
        std::vector<std::string> keep;
        for (const std::string& c : it.Columns)
          if (it.Alias + "." + c == group) keep.push_back(c);
        it.Columns = keep;
      }
      const auto aggregate = [&]() -> std::string {
        if (own_columns.empty() || Chance(35)) return "COUNT(*)";
        static const std::vector<std::string> functions = {"COUNT", "MAX", "MIN", "SUM"};
        return OneOf(functions) + "(" + OneOf(own_columns) + ")";
      };
      const int n = one ? 1 : 1 + Pick(2);
      for (int i = 0; i < n; ++i) {
        const std::string name = Fresh(made.Columns, "N" + std::to_string(i));
        // The first item is an aggregate of this query: SQLite refuses a HAVING without one.
        if (!one && i > 0 && Chance(20 - 8 * depth_) && MayNest())
          item(Subquery(Kind::Scalar).Text + " AS " + name, name);
        else
          item(one ? wrap(aggregate()) : Sql(aggregate() + " AS " + name), name);
      }
      if (kind == Kind::Grouped) tail = " GROUP BY " + group;
      // A scalar subquery keeps its one row: no HAVING there.
      if (K != Kind::Scalar && Chance(35)) {
        Sql having = Compare(aggregate(), Operator(), std::to_string(Pick(4)));
        if (MayNest() && Chance(50 - 15 * depth_)) {
          const Sql value = Subquery(Kind::Scalar).Text;
          having = Pick(2) ? Compare(Sql(aggregate()), Operator(), value)
                           : Compare(value, Operator(), Sql(std::to_string(Pick(4))));
        }
        tail = tail + " HAVING " + having;
      }
      scopes_.back() = own;
    }
    scopes_.pop_back();
    made.Text = "SELECT " + list + " FROM " + from + where + tail;
    return made;
  }

  std::mt19937_64& rng_;
  std::vector<Level> scopes_;  // the levels of the query being written, the innermost last
  int depth_ = 0;              // subqueries and derived tables around the query being written
  size_t group_ = 0;           // the first item of the join whose ON clause is being written
  // A chain of derived tables being written: its outer query's FROM is to begin with a
  // derived table (Outer), whose query is the chain's innermost (Inner).
  enum class Chain { None, Outer, Inner } chain_ = Chain::None;
};

}  // namespace orv::testing
