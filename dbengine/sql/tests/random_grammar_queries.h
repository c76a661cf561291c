#pragma once
// Random statements written from the dialect's grammar rather than from a list of shapes, for
// the differential against SQLite, for the partition check and for the check that indexes
// change no answer (the last two need no SQLite).
//
// The tables: A, B and C, each of tens to hundreds of rows (N, I, K, S, F, D, L, T, M): N a number
// unique in its table (its primary key or a unique column in some runs), I an INTEGER,
// SMALLINT, LARGEINT, SHORTINT, WORD or BYTE, K a small INTEGER, S a VARCHAR, CHAR or
// WIDEVARCHAR of several sizes holding texts of mixed case with blanks, F a FLOAT, DOUBLE or
// CURRENCY, D a DATE, L a BOOLEAN, T a TIME, M a TIMESTAMP (SQLite keeps the last three as
// their ISO texts, which compare and order as the values do); values drawn with a skew, so
// that a few repeat often, and NULLs in every column but a key. Between statements indexes are
// made and dropped: CREATE [UNIQUE] INDEX over one to three columns, each ASC or DESC, CASE or
// NOCASE, and DROP INDEX; conditions are written now and then for an index of a FROM item
// (equalities on its leading columns, a range on the next, IS NULL, UPPER or LOWER of a text
// column of a NOCASE index), and a query of one table may be ordered by an index's columns.
//
// Wherever the grammar lets a query stand (a FROM item, a JOIN's right operand, EXISTS, IN,
// ANY / SOME / ALL, a scalar subquery in a select list, WHERE, HAVING, ON, UPDATE's SET,
// INSERT ... SELECT, a VALUES row, each branch of a set operation) one generator writes any
// query the dialect accepts there: DISTINCT, TOP n[, m], GROUP BY, HAVING, ORDER BY, UNION
// [ALL] / INTERSECT / EXCEPT, every join kind (comma, [INNER] JOIN, LEFT, RIGHT and FULL
// [OUTER] JOIN ... ON, CROSS JOIN, JOIN ... USING), nested queries in every clause down to
// four levels, each reading columns of any level around it. Every alias comes from one small
// pool (A, B, C, I, K, S, x, y), so that aliases take the names of tables and columns of their
// own and of other levels. Values: arithmetic (+, -, *, / over integers and floats), ABS,
// SIGN, SQR, SQRT, POWER, CEIL, FLOOR, ROUND, CAST, EXTRACT, COALESCE, both CASE forms, || and
// + of texts, UPPER, LOWER, TRIM, LTRIM, RTRIM, SUBSTRING, POS / POSITION, LENGTH, COUNT, SUM,
// AVG, MIN and MAX (DISTINCT too); conditions: comparisons of every type, BETWEEN, IN lists,
// LIKE, IS [NOT] NULL, a BOOLEAN column, IS [NOT] TRUE / FALSE / UNKNOWN, EXISTS, IN, ANY /
// SOME / ALL. Changes: UPDATE, DELETE, INSERT ... SELECT and INSERT ... VALUES of several rows
// whose values hold nested queries.
//
// Each piece comes in the dialect and in SQLite's words for the same question
// (dialect_spelling.h, sqlite_text_order.h): a comparison is False for a NULL operand; one
// with a text constant (and a column with a date, time or timestamp constant) is two-valued, as IN (subquery)
// and ANY / SOME / ALL are; an IN list's NULL matches nothing while a NULL value leaves it
// unknown, BETWEEN with a NULL is unknown; an IN list, BETWEEN and a simple CASE compare texts
// without regard to case, and a simple CASE matches a NULL with WHEN NULL; texts order in
// ICU's root order (ROOTKEY, ROOTORDER on SQLite's side); MIN and MAX of texts compare them
// without regard to case (so that no tie of 'b' and 'B' decides the answer, their argument or
// result is upper- or lower-cased); a NULL in a concatenation and in LIKE is the empty text, a
// text computed empty is NULL; LIKE is case-sensitive; SUBSTRING counts a start below 1 as 1;
// POS of an empty text is 0; ROUND rounds half to even; c IS TRUE is c and c IS FALSE is NOT c
// (an unknown c stays unknown); a set operation's column takes the first branch's type (CAST
// on SQLite's side); TOP n, m is LIMIT n OFFSET m - 1 under an ORDER BY of every result column
// (tied rows are then equal rows); COUNT DISTINCT (x) is COUNT(DISTINCT x); a unique index
// takes two NULLs for equal (SQLite's unique index is over COALESCE of the columns), and a
// NOCASE one two texts equal without regard to case. Integer arithmetic keeps the width of its
// operands' type, so values are bounded to fit it (and an unsigned one is never negated, two
// numbers never concatenated); a divisor is never 0; a function that reads its argument as a
// number (SIGN, CEIL, FLOOR, ROUND, SQRT, POWER) gets a COALESCE; TRUE or FALSE is never the
// first operand of a comparison (the grammar reads it as a condition). Names bind alike in
// both: a qualifier is the name a FROM item shows at the nearest level that shows it; an
// unqualified name is one that a single item of its own level has; a repeated plain column,
// and any item whose name another item shows already, is shown under an alias of its own; a
// name in ORDER BY under TOP names no column of the FROM. GROUP BY takes qualified names (no
// positions); a scalar subquery in a condition or in SET is an aggregate without GROUP BY (the
// dialect wants one row there), in a select list also TOP 1; a value assigned to a column fits
// it. The rows a statement works through stay within a budget: a FROM of about 3,000 rows at
// most, and fewer inside a nested query the more rows around may run it.
//
// Edge values (SetEdgeValues, on by default): a table's I may hold its type's least and greatest
// values (its Max is then the type's, so that no arithmetic takes it out of the type, no ABS of
// a signed one is written where its type is not known, and SQLite's words keep a SHORTINT's or a
// SMALLINT's least value under ABS and refuse the INTEGER's and the LARGEINT's as the dialect
// does), S may be a VARCHAR, CHAR or WIDEVARCHAR of any size from 1 to 255 (127)
// holding texts that fill it, one of three so that equal full-size keys meet in ascending and
// descending indexes and orders, and D and M hold dates before 1900 and timestamps before
// 1899-12-30 with times of day (SQLite's ISO texts order as the moments do); constants and
// changes draw them too.
//
// Edge refusals (SetEdgeRefusals, for the differential against SQLite): in the statement's own
// level, an integer column at its edges under ABS, a negation or SQR (in the select list, WHERE,
// HAVING, ORDER BY, aggregates and SET), and dates and timestamps, the calendar's first and last
// days among them, plus or minus whole days, fractions of a day or ten thousand years; where
// the dialect refuses ("Integer overflow", "Invalid date value"), SQLite's words refuse too.
//
// Draws at a fixed place of a test's rounds (OrderedBranches, EarlyMoments, InAcrossTypes) take
// random streams of their own, seeded from the generator's, and leave its numbers as they were,
// so that the other statements of every seed stay as they are: EarlyMoments asks, against
// SQLite, for timestamps before 1899-12-30 with times of day in order and against moments of
// their day; InAcrossTypes writes IN and its equivalent forms over a key and a result of two
// types among numbers, dates, times and timestamps, with values where those meet.
//
// With DialectOnly the generator also writes forms SQLite has no words for (INTERSECT ALL,
// EXCEPT ALL, NATURAL JOIN, a comparison with the NULL constant); those statements serve the
// checks without SQLite.
//
// Beside the columns an index holds, WHERE (of queries at every level and of changes) now and
// then has a function that refuses a NULL or an argument outside its range (SQRT, LOG, ASIN,
// ACOS, ROUND, CEIL, FLOOR, SIGN, POWER) behind a guard written before it (c IS NOT NULL AND
// SQRT(ABS(c)) <> 1, c >= 0 AND SQRT(c) < 2, (c >= -1 AND c <= 1) AND ASIN(c) ...): the parts of
// an AND are computed in the order written, with indexes or without, so such a statement never
// refuses, and the check that indexes change no answer compares it both ways.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <deque>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "dbengine/sql/tests/dialect_spelling.h"
#include "dbengine/sql/tests/random_nested_queries.h"

namespace orv::testing {

class GrammarQueries {
 public:
  // Left out while false: InForms pairing a CURRENCY with a date, time or timestamp (a DOUBLE
  // and a FLOAT are paired with them; a CURRENCY key is then CAST to DOUBLE or FLOAT, and the
  // result is written with no CURRENCY column in reach). The dialect refuses to compare a
  // CURRENCY with those (30044): IN and = ANY refuse only where their result holds a row, but
  // the equality of the EXISTS that spells them goes down into the condition of the derived
  // table it reads, where an AND goes on past an unknown part: a row that condition leaves
  // unknown (x.N IN (-3) over a NULL N), which the derived table does not hold, is compared and
  // refused, so the forms part over such a result.
  static constexpr bool kPairCurrencyWithTemporal = false;

  // Date, Time and Stamp (a TIMESTAMP): the temporal types, each its own (none compares with
  // another).
  enum class Type { Int, Float, Text, Date, Time, Stamp, Bool };

  // A column a name reaches: of a stored table, a derived table or a query's result.
  struct Col {
    std::string Name;
    Type T = Type::Int;
    int Len = 1;            // a text: the longest it holds
    double Max = 9;         // a number: a bound of its magnitude
    int Width = 32;         // an integer: the bits of its type (16, 32 or 64)
    bool Unsigned = false;  // an integer of an unsigned type (EXTRACT gives one)
    int Size = 0;           // a stored text column: the longest text it takes
    bool Stored = false;    // a stored column: Max bounds what a change may write into it
    bool Mixed = false;     // Unsigned, yet it may hold a signed branch's negative number
    bool Edge = false;      // an integer that may be its type's least or greatest value
    // A float that may be a CURRENCY: a stored CURRENCY column, or a float a query computes
    // while currencies are not kept out (no_currency_).
    bool Currency = false;
  };

  // An index of a table as the generator made it (or the table's CREATE TABLE made it).
  struct Index {
    std::string Name, Table;
    bool Unique = false;
    bool Sqlite = false;    // SQLite has it too: a unique index refuses there what it refuses here
    bool Droppable = true;  // not a key of CREATE TABLE
    std::vector<std::string> Columns;
    std::vector<bool> NoCase, Desc;
  };

  explicit GrammarQueries(std::mt19937_64& Rng, bool DialectOnly = false) : rng_(Rng), dialect_only_(DialectOnly) {}

  // Edge values (on unless turned off before the tables are made): integers at their type's
  // least and greatest values, dates before 1900 and timestamps before 1899-12-30 with times of
  // day, texts that fill their column's declared size (of sizes 1 to 255, 21 and 10 often), in
  // the rows, the constants and what changes write. Off, the generator draws as it did before.
  void SetEdgeValues(bool On) { edges_ = On; }
  bool EdgeValues() const { return edges_; }
  // Edge refusals (off unless turned on; the SQLite differential turns them on): ABS, a
  // negation and SQR of an integer column at its type's least and greatest values, and date
  // and timestamp arithmetic across 0001-01-01 and 9999-12-31, in the select list, WHERE,
  // HAVING, ORDER BY, SET and aggregates. The dialect refuses ABS and a negation of the INTEGER
  // and the LARGEINT minimum ("Integer overflow") and a date out of the calendar ("Invalid date
  // value"); SQLite's words refuse there too (abs() of the LARGEINT minimum: "integer
  // overflow"). Their own random numbers decide where they stand, so that the statements of a
  // seed stay as they were but for them. Drawn: how many were written.
  void SetEdgeRefusals(bool On) { edge_refusals_ = On; }
  int EdgeRefusalsDrawn() const { return edge_refusals_drawn_; }
  int EdgeDatesDrawn() const { return edge_dates_drawn_; }

  // The tables made and filled (each INSERT in a transaction); Keys: with the keys CREATE
  // TABLE gives some of them (without: the same rows, no index).
  std::vector<Sql> TableStatements(bool Keys = true) {
    if (tables_.empty()) MakeTables();
    std::vector<Sql> out;
    for (const Table_& t : tables_) {
      out.push_back(Keys ? t.Create : t.CreatePlain);
      for (size_t first = 0; first < t.ValuesOurs.size(); first += 100) {
        Sql values;
        for (size_t r = first; r < std::min(t.ValuesOurs.size(), first + 100); ++r)
          values = values + Sql(r > first ? ", " : "") + Sql(t.ValuesOurs[r], t.ValuesTheirs[r]);
        out.push_back(Sql("START TRANSACTION", "BEGIN"));
        out.push_back("INSERT INTO " + t.Name + " VALUES " + values);
        out.push_back("COMMIT");
      }
    }
    return out;
  }

  // The rows a table holds now (the tests tell after each change), which steers the size of
  // the joins written over it and whether the next change of it inserts or deletes.
  void SetRows(const std::string& Table, int Rows) {
    for (Table_& t : tables_)
      if (t.Name == Table) t.Rows = Rows;
  }
  int RowsOf(const std::string& Table) const { return TableOf(Table).Rows; }

  // CREATE [UNIQUE] INDEX or DROP INDEX; SQLite's words are empty where it needs no index (a
  // unique one it has, so that it refuses the same changes).
  Sql IndexChange() {
    Reset();
    last_created_.clear();
    const Table_& t = tables_[static_cast<size_t>(Pick(3))];
    std::vector<size_t> mine;
    for (size_t i = 0; i < indexes_.size(); ++i)
      if (indexes_[i].Table == t.Name && indexes_[i].Droppable) mine.push_back(i);
    if (!mine.empty() && Chance(15 + 20 * static_cast<int>(mine.size()))) {
      const Index ix = indexes_[OneOf(mine)];
      indexes_.erase(std::find_if(indexes_.begin(), indexes_.end(), [&](const Index& i) { return i.Name == ix.Name; }));
      last_index_ = t.Name + "." + ix.Name;
      return {"DROP INDEX " + t.Name + "." + ix.Name, ix.Sqlite ? "DROP INDEX " + ix.Name : std::string()};
    }
    Index ix;
    ix.Table = t.Name;
    ix.Name = "X" + t.Name + std::to_string(++index_names_);
    std::vector<std::string> pool = {"K", "K", "I", "I", "S", "S", "N", "D", "F", "L", "T", "M"};
    const int n = 1 + (Chance(40) ? 1 + Pick(2) : 0);
    while (static_cast<int>(ix.Columns.size()) < n) {
      const std::string c = OneOf(pool);
      if (std::find(ix.Columns.begin(), ix.Columns.end(), c) == ix.Columns.end()) ix.Columns.push_back(c);
    }
    const bool has_n = std::find(ix.Columns.begin(), ix.Columns.end(), "N") != ix.Columns.end();
    ix.Unique = Chance(has_n ? 60 : 12);
    ix.Sqlite = ix.Unique;
    std::string ours, theirs;
    for (size_t i = 0; i < ix.Columns.size(); ++i) {
      const Col& c = ColumnOf(t, ix.Columns[i]);
      const bool nocase = c.T == Type::Text && Chance(45);
      const bool desc = Chance(30);
      ix.NoCase.push_back(nocase);
      ix.Desc.push_back(desc);
      std::string options = desc ? " DESC" : Chance(15) ? " ASC" : "";
      if (nocase) options += " NOCASE";
      else if (c.T == Type::Text && Chance(20)) options += " CASE";
      if (Chance(30) && options.size() > 1) {
        // The options in either order: each is read until the comma.
        const size_t space = options.find(' ', 1);
        if (space != std::string::npos) options = options.substr(space) + options.substr(0, space);
      }
      ours += (i ? ", " : "") + c.Name + options;
      theirs += (i ? ", " : "") + UniqueKey(c, nocase);
    }
    indexes_.push_back(ix);
    last_created_ = ix.Name;
    last_index_ = t.Name + "." + ix.Name;
    return {std::string("CREATE ") + (ix.Unique ? "UNIQUE " : "") + "INDEX " + ix.Name + " ON " + t.Name + " (" + ours +
                ")",
            ix.Sqlite ? "CREATE UNIQUE INDEX " + ix.Name + " ON " + t.Name + " (" + theirs + ")" : std::string()};
  }

  // The index the last IndexChange made was refused (a unique index over duplicates): it is
  // not there.
  void IndexRefused() {
    indexes_.erase(std::remove_if(indexes_.begin(), indexes_.end(),
                                  [&](const Index& i) { return i.Name == last_created_; }),
                   indexes_.end());
    last_created_.clear();
  }
  const std::vector<Index>& Indexes() const { return indexes_; }
  // The index the last IndexChange made or dropped, as DROP INDEX names it (T.name).
  const std::string& LastIndex() const { return last_index_; }

  // A query statement: any query expression; now and then a query of one table ordered by the
  // columns of one of its indexes (Ordered: its rows come in an order both engines define).
  Sql Select(bool* Ordered = nullptr) {
    Reset();
    if (Ordered) *Ordered = false;
    if (Ordered && Chance(12)) {
      Sql s;
      if (IndexOrderedQuery(s)) {
        *Ordered = true;
        return s;
      }
      Reset();
    }
    statement_ = true;
    const Sql sql = QueryExpr(Want{}, true).Text;
    statement_ = false;
    return ResolveEdges(sql, true);
  }

  // UPDATE, DELETE, INSERT ... SELECT or INSERT ... VALUES on a table (Table: its name).
  // SQLite selects the rows (and the new values) first and then changes them, since its
  // one-pass statements may read rows they changed; it inserts VALUES rows one by one, as the
  // dialect does, so that a row that fails leaves the rows before it. InTransaction: the
  // change runs inside START TRANSACTION, where a refusal is rolled back with the transaction;
  // outside, a change never sets a column of a unique index (a refused UPDATE there is tried
  // again for a while before it gives up).
  Sql Change(std::string& Table, bool InTransaction) {
    change_unread_ = false;
    const Sql change = ChangeMarked(Table, InTransaction);
    return ResolveEdges(change, !change_unread_);
  }

  // Change, its edge refusals still marked (change_unread_: a part of its WHERE reads no row).
  Sql ChangeMarked(std::string& Table, bool InTransaction) {
    Reset();
    const Table_& t = tables_[static_cast<size_t>(Pick(3))];
    Table = t.Name;
    int which = Pick(InTransaction ? 8 : 7);  // 0-1 DELETE, 2-4 UPDATE, 5-6 VALUES, 7 INSERT ... SELECT
    if (t.Rows > 450 && which >= 5) which = Pick(2);
    if (t.Rows < 20 && which < 2) which = 5;
    if (which >= 5 && which <= 6) return InsertValues(t, InTransaction);
    if (which == 7) return Insert(t);
    const std::string alias = Chance(40) ? Name() : std::string();
    const std::string target = t.Name + (alias.empty() ? "" : (Chance(50) ? " AS " : " ") + alias);
    Level level;
    level.Items.push_back({alias.empty() ? t.Name : alias, t.Columns, t.Name});
    level.Rows = t.Rows;
    scopes_.push_back(level);
    Sql where;
    if (Chance(85)) {
      const LevelCondition in_where{level_conditions_};
      where = Sql(" WHERE ") + WhereOfChange();
    }
    change_unread_ = scopes_.back().Unread;
    const std::string select_from = " FROM " + t.Name + (alias.empty() ? "" : " " + alias) + where.Theirs;
    if (which < 2) {
      scopes_.clear();
      return {"DELETE FROM " + target + where.Ours,
              "CREATE TEMP TABLE SEL AS SELECT rowid AS R" + select_from + "; DELETE FROM " + t.Name +
                  " WHERE rowid IN (SELECT R FROM SEL); DROP TABLE SEL"};
    }
    std::vector<Col> columns = t.Columns;
    std::shuffle(columns.begin(), columns.end(), rng_);
    columns.resize(1 + static_cast<size_t>(Chance(35)) + static_cast<size_t>(Chance(15)));
    std::string set, values, assigned;
    for (size_t i = 0; i < columns.size(); ++i) {
      const Col& c = columns[i];
      const bool keyed = InUniqueIndex(t.Name, c.Name);
      if (keyed && !InTransaction) continue;
      // A column of a unique index takes one value for every row, so that whether the change
      // is refused does not depend on the order the rows are changed in.
      const Val v =
          keyed ? ConstantOf(c) : EdgeAssigned(c, Assigned(c, 2), alias.empty() ? t.Name : alias);
      const std::string name = "V" + std::to_string(i);
      set += (set.empty() ? "" : ", ") + c.Name + " = " + v.Text.Ours;
      values += ", " + v.Text.Theirs + " AS " + name;
      assigned += (assigned.empty() ? "" : ", ") + c.Name + " = (SELECT " + name + " FROM SEL WHERE R = " + t.Name +
                  ".rowid)";
    }
    if (set.empty()) {
      // Every column drawn is one of a unique index: another one.
      for (const Col& c : t.Columns) {
        if (InUniqueIndex(t.Name, c.Name)) continue;
        const Val v = Assigned(c, 2);
        set = c.Name + " = " + v.Text.Ours;
        values = ", " + v.Text.Theirs + " AS V0";
        assigned = c.Name + " = (SELECT V0 FROM SEL WHERE R = " + t.Name + ".rowid)";
        break;
      }
    }
    if (set.empty()) {
      scopes_.clear();
      return {"DELETE FROM " + target + where.Ours,
              "CREATE TEMP TABLE SEL AS SELECT rowid AS R" + select_from + "; DELETE FROM " + t.Name +
                  " WHERE rowid IN (SELECT R FROM SEL); DROP TABLE SEL"};
    }
    scopes_.clear();
    return {"UPDATE " + target + " SET " + set + where.Ours,
            "CREATE TEMP TABLE SEL AS SELECT rowid AS R" + values + select_from + "; UPDATE " + t.Name + " SET " +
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
    // A partition runs four statements: each has a quarter of the work a query may have.
    scale_ = 0.3;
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
      // Few rows around: each runs the four nested queries.
      const Sql from = From(1 + Pick(2), joins, Hole::None, 60);
      Sql where;
      for (size_t i = 0; i < joins.size(); ++i) where = where + (i ? " AND " : " WHERE ") + joins[i];
      const std::string shown = OneOf(Refs(std::nullopt, Which::Own)).Text;
      hole_ = Hole::WhereOrOn;
      ++depth_;
      Want w;
      w.Types = {SearchedType()};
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
    scale_ = 1;
    return p;
  }

  // Statements that must answer alike, for a check without SQLite: x IN (query), x = ANY
  // (query) and EXISTS (SELECT * FROM (query) Q_ WHERE Q_.y = x), each also negated (NOT IN,
  // NOT (= ANY), NOT EXISTS), over a non-NULL x of any type and a result of any type the
  // dialect compares it with (a number, a date, a time and a timestamp with each other, texts
  // with texts): IN and = ANY find a NULL x in a result that holds a NULL where the equality
  // of EXISTS finds none, so x IS NOT NULL stands before them. Or (Reversed) a query ordered
  // fully (by every result column, or by N alone, which is unique in its table) and the same
  // with each direction turned, whose rows come in the reverse order.
  struct Equivalent {
    std::vector<std::string> Forms;
    bool Reversed = false;
  };

  Equivalent InForms() {
    Reset();
    scale_ = 0.3;
    Equivalent e;
    std::vector<Sql> joins;
    const Sql from = From(1 + Pick(2), joins, Hole::None);
    std::vector<Ref> own;
    for (const Ref& r : Refs(std::nullopt, Which::Own))
      if (r.C.T != Type::Bool) own.push_back(r);
    if (own.empty()) {
      scopes_.clear();
      scale_ = 1;
      return e;
    }
    const Ref r = OneOf(own);
    Type tx = r.C.T;
    std::string x = r.Text;
    if (tx == Type::Stamp && Chance(30)) {
      x = "CAST(" + x + (Chance(50) ? " AS DATE)" : " AS TIME)");
      tx = x.find("DATE") != std::string::npos ? Type::Date : Type::Time;
    } else if (tx == Type::Date && Chance(20)) {
      x = "CAST(" + x + " AS TIMESTAMP)";
      tx = Type::Stamp;
    } else if (tx == Type::Int && Chance(25)) {
      const bool dbl = Chance(50);
      x = dbl ? "CAST(" + x + " AS DOUBLE)" : "(" + x + " - 1)";
      if (dbl) tx = Type::Float;
    }
    const std::vector<Type> temporal_or_number = {Type::Int, Type::Float, Type::Date, Type::Time, Type::Stamp};
    Type ty = tx;
    if (tx != Type::Text && Chance(60)) ty = OneOf(temporal_or_number);
    // A float beside a date, a time or a timestamp is a DOUBLE or a FLOAT: a key that may be a
    // CURRENCY is cast, and the result is written with no CURRENCY in reach.
    const bool no_currency =
        !kPairCurrencyWithTemporal && ((tx == Type::Float && Temporal(ty)) || (Temporal(tx) && ty == Type::Float));
    if (no_currency && tx == Type::Float && x == r.Text && r.C.Currency)
      x = "CAST(" + x + (Chance(70) ? " AS DOUBLE)" : " AS FLOAT)");
    Want w;
    w.Types = {ty};
    no_currency_ = no_currency;
    const Made m = Subquery(w);
    no_currency_ = false;
    return InFormsOf(from, joins, own, x, m.Text.Ours, m.Columns[0].Name);
  }

  Equivalent ReversedOrders() {
    Reset();
    scale_ = 0.5;
    Equivalent e;
    e.Reversed = true;
    std::vector<std::string> terms;
    std::vector<bool> desc;
    std::string head;
    if (!indexes_.empty() && Chance(60)) {
      // One table, ordered by an index's columns (in its directions or all turned) and then by
      // the other columns shown, or by N alone: an order the index may give.
      const Index& ix = OneOf(indexes_);
      const Table_& t = TableOf(ix.Table);
      const std::string alias = OpenTableLevel(t);
      std::vector<std::string> shown = ix.Columns;
      const bool turned = Chance(30);
      for (size_t i = 0; i < shown.size(); ++i) desc.push_back(ix.Desc[i] != turned);
      for (const Col& c : t.Columns)
        if (std::find(shown.begin(), shown.end(), c.Name) == shown.end() && Chance(35)) {
          shown.push_back(c.Name);
          desc.push_back(Chance(30));
        }
      std::string list;
      for (size_t i = 0; i < shown.size(); ++i) {
        list += (i ? ", " : "") + alias + "." + shown[i];
        terms.push_back(Chance(50) ? std::to_string(i + 1) : alias + "." + shown[i]);
      }
      if (ix.Columns.front() == "N" && Chance(40)) {
        terms.resize(1);
        desc.resize(1);
      }
      const std::string where = Chance(60) ? " WHERE " + Condition(1, false).Ours : std::string();
      head = "SELECT " + list + " FROM " + t.Name + (alias == t.Name ? "" : " x") + where + " ORDER BY ";
    } else {
      // Any query, ordered by every column it shows.
      Want w;
      w.NoTop = true;
      const Made m = QueryExpr(w, true);
      for (size_t i = 0; i < m.Columns.size(); ++i) {
        terms.push_back(std::to_string(i + 1));
        desc.push_back(Chance(30));
      }
      head = "SELECT * FROM (" + m.Text.Ours + ") D_ ORDER BY ";
    }
    scopes_.clear();
    scale_ = 1;
    std::string order, turned;
    for (size_t i = 0; i < terms.size(); ++i) {
      order += (i ? ", " : "") + terms[i] + (desc[i] ? " DESC" : Chance(20) ? " ASC" : "");
      turned += (i ? ", " : "") + terms[i] + (desc[i] ? (Chance(20) ? " ASC" : "") : " DESC");
    }
    e.Forms = {head + order, head + turned};
    return e;
  }

 private:
  enum class Kind { Any, Rows, Aggregate, Grouped };
  enum class Which { Any, Own, Outer };
  enum class Hole { None, WhereOrOn, Having };

  struct Table_ {
    std::string Name;
    std::vector<Col> Columns;
    int Rows = 0;
    Sql Create, CreatePlain;                           // with and without its keys
    std::vector<std::string> ValuesOurs, ValuesTheirs;  // its rows as VALUES rows
  };

  struct Item {
    std::string Alias;  // the name the item shows
    std::vector<Col> Columns;
    std::string Table;  // a stored table: its name (its indexes serve conditions on the item)
  };
  struct Level {
    std::vector<Item> Items;
    bool Hidden = false;                 // a FROM being written: its derived tables do not see it
    size_t First = 0, End = SIZE_MAX;    // the items an ON clause reaches
    bool GroupOnly = false;              // the select list or HAVING of a grouped query
    std::vector<std::string> Group;      // the group columns (qualified) it may read then
    double Rows = 1;                     // about how many rows its FROM gives
    double Largest = 1;                  // the rows of its largest item
    int Reads = 0;                       // columns and aggregates of it written so far
    // A part of its WHERE or HAVING reads no row of it: SQLite computes such a part once, before
    // it reads a row (a HAVING part without an aggregate goes to WHERE), and reads no row where
    // it is false, while the dialect computes the parts in their order, a HAVING after WHERE
    // and the aggregates. The level's edge refusals are then left out (ResolveEdges).
    bool Unread = false;
  };
  struct Want {
    std::vector<Type> Types;      // the result columns' types (none: any)
    std::vector<Col> Limits;      // per result column: what a value must fit (Size, Width), if any
    bool OneRow = false;          // exactly one row: an aggregate without GROUP BY
    bool AtMostOneRow = false;    // at most one row (a scalar subquery in a select list)
    bool PlainAggregate = false;  // the one item is a bare aggregate
    bool NoTop = false;
    bool Branch = false;          // a branch of a set operation: the whole's ORDER BY, not its own
    bool Later = false;           // a later branch: its columns take the first branch's types
    Kind Force = Kind::Any;
    std::string TheirsName;       // SQLite's name of the first result column
  };
  struct Made {
    Sql Text;
    std::vector<Col> Columns;
    bool Distinct = false;
    double Rows = 1;
  };
  struct Ref {
    std::string Text, Qualifier, Name;
    Col C;
    size_t Level = 0;  // the level of scopes_ it belongs to
  };
  struct Val {
    Sql Text;
    int Len = 1;
    bool Column = false;     // a plain column reference
    std::string Bound;       // a plain column: the column it names, qualified as written or not
    bool Aggregate = false;  // holds an aggregate of the innermost level
    double Max = 9;          // a number: a bound of its magnitude
    int Width = 32;          // an integer: the bits of its type
    bool Unsigned = false;   // an integer of an unsigned type
    bool Mixed = false;      // Unsigned, yet a CASE or COALESCE that may pick a signed branch's
                             // negative number (which keeps its sign)
    bool Constant = false;   // a literal other than NULL (its value's type is known when parsed)
    bool Primary = true;     // a primary (may stand as an operand of || without parentheses)
    bool Edge = false;       // an integer that may be its type's least or greatest value
    bool Stored = false;     // a stored table's column (its Width is its type's)
    bool Outer = false;      // a column of a level around the one being written
  };

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int Percent) { return Pick(100) < Percent; }
  template <typename T>
  const T& OneOf(const std::vector<T>& v) {
    return v[static_cast<size_t>(Pick(static_cast<int>(v.size())))];
  }
  // An index into a list of n, the first ones far more often than the last (skewed values).
  size_t Skewed(size_t n) {
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
    return std::min(n - 1, static_cast<size_t>(static_cast<double>(n) * std::pow(u, 2.5)));
  }

  void Reset() {
    scopes_.clear();
    depth_ = 0;
    derived_ = 0;
    hole_ = Hole::None;
    hole_text_.clear();
  }

  // ---- edge refusals (SetEdgeRefusals) -------------------------------------------------------

  // Whether an edge refusal is written here, Percent in a hundred (its own random numbers): in
  // the statement's own level only, as SQLite leaves a nested query's values uncomputed where
  // its answer does not need them (the select list under EXISTS).
  // Nor in a condition of a FROM of several items: each engine computes a part that reads one
  // item where it reads that item, before parts written ahead of it that read another or none
  // (SQLite a constant part before every loop), so the two would refuse for different rows.
  bool EdgeDraw(int Percent) {
    return edge_refusals_ && edges_ && depth_ == 0 &&
           (conditions_open_ == 0 || scopes_.empty() || scopes_.back().Items.size() < 2) &&
           std::uniform_int_distribution<int>(0, 99)(edge_rng_) < Percent && edge_quiet_ == 0;
  }
  int EdgePick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(edge_rng_); }

  // A stored integer column at its type's edges (its width and sign known) under ABS, a
  // negation or SQR, in the dialect's words and SQLite's: a SHORTINT's, a SMALLINT's and an
  // INTEGER's SQR, and a SHORTINT's and a SMALLINT's ABS and negation, wrap within the type; ABS
  // and a negation of the INTEGER and the LARGEINT minimum are refused (SQLite: abs() of the
  // LARGEINT minimum); a BYTE's or a WORD's negation wraps. Assigned: a value written back
  // into the column itself (no SQR, which leaves its sign). Which: 0 ABS, 1 a negation, 2 SQR,
  // -1 drawn.
  Val EdgeOfColumn(const Val& A, bool Assigned, int Which = -1) {
    if (Which < 0) Which = EdgePick(Assigned || A.Width == 64 ? 2 : 3);
    ++edge_refusals_drawn_;
    Val v = A;
    v.Column = false;
    v.Constant = false;
    v.Bound.clear();
    const std::string& x = A.Text.Theirs;
    const auto wrap = [&](const std::string& X) {
      const std::string half = std::to_string(1LL << (A.Width - 1)), whole = std::to_string(1LL << A.Width);
      return "((" + X + " + " + half + ") % " + whole + " - " + half + ")";
    };
    const std::string least =
        A.Width == 64 ? "(-9223372036854775807 - 1)" : "(" + std::to_string(IntEdge(A.Width, false, 0)) + ")";
    const std::string refusal = "abs(-9223372036854775807 - 1)";
    if (A.Unsigned) {
      const std::string whole = std::to_string(1LL << A.Width);
      if (Which == 0) v.Text = Sql("ABS(" + A.Text.Ours + ")", x);
      else if (Which == 1) v.Text = Sql("(-" + A.Text.Ours + ")", "((" + whole + " - " + x + ") % " + whole + ")");
      else v.Text = Sql("SQR(" + A.Text.Ours + ")", "((" + x + ") * (" + x + ") % " + whole + ")");
      return v;
    }
    if (Which == 0)
      v.Text = Sql("ABS(" + A.Text.Ours + ")",
                   A.Width >= 32
                       ? "abs(CASE WHEN " + x + " = " + least + " THEN -9223372036854775807 - 1 ELSE " + x + " END)"
                       : "(CASE WHEN " + x + " = " + least + " THEN " + least + " ELSE abs(" + x + ") END)");
    else if (Which == 1)
      v.Text = Sql("(-" + A.Text.Ours + ")", A.Width >= 32 ? "(CASE WHEN " + x + " = " + least + " THEN " + refusal +
                                                                  " ELSE -" + x + " END)"
                                                            : wrap("-" + x));
    else
      v.Text = Sql("SQR(" + A.Text.Ours + ")", wrap("(" + x + ") * (" + x + ")"));
    if (A.Width >= 32 && Which < 2) v.Text = Deferred(v.Text, A.Text, 'i');
    return v;
  }

  // Now and then an integer value that is a stored column at its type's edges goes under ABS,
  // a negation or SQR.
  Val EdgeInt(Val V) {
    if (!V.Edge || !V.Column || !V.Stored || !EdgeDraw(20)) return V;
    return EdgeOfColumn(V, false);
  }

  // Now and then SET writes an integer column at its type's edges back under ABS or a negation
  // (Drawn: the value drawn for it otherwise; Qualifier: the name the column's table shows).
  Val EdgeAssigned(const Col& C, const Val& Drawn, const std::string& Qualifier) {
    if (C.T != Type::Int || !C.Edge || !EdgeDraw(25)) return Drawn;
    Val column = FromCol(C);
    column.Text = Qualifier + "." + C.Name;
    column.Column = true;
    return EdgeOfColumn(column, true);
  }

  // Now and then a date or timestamp value gains or loses days, or a value at the calendar's
  // first or last days does: a result before 0001-01-01 or after 9999-12-31 is refused ("Invalid
  // date value"), and SQLite, whose dates reach beyond both, is asked through the Julian day
  // with the refusal spelled as one of its own. A date takes whole days (a float cut toward 0),
  // a timestamp a span with its fraction. A date also takes a count of days (a DATE less a DATE,
  // from the value drawn to a day of the rows or an end of the calendar, or back), which moves it
  // as a number does: past an end, it is refused.
  Val EdgeDateArithmetic(Type T, Val V) {
    if (!EdgeDraw(20)) return V;
    ++edge_refusals_drawn_;
    ++edge_dates_drawn_;
    const Sql plain = V.Text;
    const bool plain_aggregate = V.Aggregate;
    if (EdgePick(3) == 0) {
      // One of the calendar's first or last days.
      static const char* dates[] = {"0001-01-01", "0001-01-02", "9999-12-30", "9999-12-31"};
      static const char* times[] = {"00:00:00", "06:00:00", "18:00:00", "23:59:59"};
      const std::string text =
          std::string(dates[EdgePick(4)]) + (T == Type::Stamp ? std::string(" ") + times[EdgePick(4)] : std::string());
      V = Val{};
      V.Text = Sql("CAST('" + text + "' AS " + (T == Type::Stamp ? "TIMESTAMP" : "DATE") + ")", "'" + text + "'");
      V.Len = static_cast<int>(text.size());
    }
    // A typed constant takes its CAST form (the grammar reads DATE 'x' - 1 as DATE ('x' - 1)).
    if (V.Constant && (V.Text.Ours.rfind("DATE '", 0) == 0 || V.Text.Ours.rfind("TIMESTAMP '", 0) == 0))
      V.Text.Ours = "CAST(" + V.Text.Theirs + (T == Type::Stamp ? " AS TIMESTAMP)" : " AS DATE)");
    static const char* days[] = {"1", "2", "1.5", "0.25", "0.75", "3653000"};
    const bool minus = EdgePick(2) == 0;
    Sql n = days[EdgePick(6)];
    // The count reads what the value drawn reads (counted as read already), and nothing else.
    const bool count = T == Type::Date && EdgePick(3) == 0 && plain.Ours.find('\x03') == std::string::npos;
    if (count) {
      static const int row_days[] = {0, 1, 7, 10, 30};
      const int k = EdgePick(7);
      const std::string text = k < 5 ? TemporalText(Type::Date, row_days[k]) : k == 5 ? "0001-01-01" : "9999-12-31";
      const Sql day = Sql("CAST('" + text + "' AS DATE)", "'" + text + "'");
      Sql drawn = plain;
      if (drawn.Ours.rfind("DATE '", 0) == 0) drawn.Ours = "CAST(" + drawn.Theirs + " AS DATE)";
      const bool back = EdgePick(2) == 0;
      const Sql& a = back ? day : drawn;
      const Sql& b = back ? drawn : day;
      n = Sql("(" + a.Ours + " - " + b.Ours + ")", "(julianday(" + a.Theirs + ") - julianday(" + b.Theirs + "))");
    }
    Val v = V;
    v.Column = false;
    v.Constant = false;
    v.Bound.clear();
    v.Aggregate = V.Aggregate || (count && plain_aggregate);
    v.Text = Deferred(Moved(T, V.Text, minus, n), plain, 'd');
    return v;
  }

  // An edge refusal and what stands in its place without it, both kept in the text until its
  // statement's level is written (ResolveEdges); Kind: 'd' date arithmetic, 'i' an integer's.
  static Sql Deferred(const Sql& Edge, const Sql& Plain, char Kind) {
    const std::string open = std::string("\x03") + Kind;
    return {open + Edge.Ours + "\x04" + Plain.Ours + "\x05", open + Edge.Theirs + "\x04" + Plain.Theirs + "\x05"};
  }
  // The text with each edge refusal (Keep) or what stands in its place, from S[I] to Stop (or
  // the end); Dropped and Dates count the refusals left out.
  static std::string Unmark(const std::string& S, size_t& I, bool Keep, char Stop, int& Dropped, int& Dates) {
    std::string out;
    while (I < S.size() && S[I] != Stop) {
      if (S[I] != '\x03') {
        out += S[I++];
        continue;
      }
      const char kind = S[I + 1];
      I += 2;
      int edge_dropped = 0, edge_dates = 0;
      const std::string edge = Unmark(S, I, Keep, '\x04', edge_dropped, edge_dates);
      ++I;
      const std::string plain = Unmark(S, I, Keep, '\x05', Dropped, Dates);
      ++I;
      if (Keep) {
        out += edge;
      } else {
        out += plain;
        ++Dropped;
        Dates += kind == 'd';
      }
    }
    return out;
  }
  // A statement level's text with its edge refusals where SQLite computes what the dialect
  // does (Keep), or without them (which then count as not drawn).
  Sql ResolveEdges(const Sql& Text, bool Keep) {
    if (Text.Ours.find('\x03') == std::string::npos && Text.Theirs.find('\x03') == std::string::npos) return Text;
    int dropped = 0, dates = 0, unused = 0;
    size_t i = 0, j = 0;
    Sql out(Unmark(Text.Ours, i, Keep, '\0', dropped, dates), Unmark(Text.Theirs, j, Keep, '\0', unused, unused));
    edge_refusals_drawn_ -= dropped;
    edge_dates_drawn_ -= dates;
    return out;
  }
  // A part of an AND of a level's WHERE or HAVING (written there: level_conditions_), its edge
  // refusals left out. SQLite computes the parts of such an AND in an order of its own (one that
  // holds a nested query over the row's columns after the others, one an index covers first, a
  // HAVING part without an aggregate in WHERE), and no part after one that is false for the row,
  // while the dialect computes them in the order written: one of the two would skip a refusal
  // the other meets (seed 27017, round 25: (ABS(A.I) < SOME (...) OR ...) AND 0.5 = A.K over the
  // INTEGER minimum, where SQLite never computes the ABS). An OR's parts both compute in the
  // order written.
  Sql AndPart(const Sql& Part) { return level_conditions_ > 0 ? ResolveEdges(Part, false) : Part; }

  // Marks the writing of a level's WHERE or HAVING for its scope.
  struct LevelCondition {
    int& Open;
    explicit LevelCondition(int& O) : Open(O) { ++Open; }
    ~LevelCondition() { --Open; }
  };

  // A date, a timestamp or a time (in the dialect's words, a constant in its CAST form) plus or
  // minus N: whole days of a date (a float cut toward 0), a span of days with its fraction of a
  // timestamp, milliseconds of a time. In SQLite's words through the Julian day (the seconds of
  // the day for a time), refused as one of its own refusals where the dialect refuses: before
  // 0001-01-01 or after 9999-12-31, below 00:00:00 or at a whole day or past it.
  static Sql Moved(Type T, const Sql& V, bool Minus, const Sql& N) {
    const std::string refusal = "abs(-9223372036854775807 - 1)";
    const Sql ours = "(" + V.Ours + (Minus ? " - " : " + ") + N.Ours + ")";
    if (T == Type::Time) {
      const std::string ms = "(CAST(round((julianday(" + V.Theirs + ") - julianday('00:00:00')) * 86400000) AS INTEGER) " +
                             (Minus ? "- " : "+ ") + N.Theirs + ")";
      return {ours.Ours, "(CASE WHEN " + ms + " IS NULL THEN NULL WHEN " + ms + " BETWEEN 0 AND 86399999 THEN time(" + ms +
                             " / 1000, 'unixepoch') ELSE " + refusal + " END)"};
    }
    const std::string jd = "(julianday(" + V.Theirs + ") " + (Minus ? "- " : "+ ") +
                           (T == Type::Date ? "CAST(" + N.Theirs + " AS INTEGER)" : N.Theirs) + ")";
    return {ours.Ours, "(CASE WHEN " + jd + " IS NULL THEN NULL WHEN " + jd + " >= 1721425.5 AND " + jd +
                           " < 5373484.5 THEN " + (T == Type::Date ? "date(" : "datetime(") + jd + ") ELSE " + refusal +
                           " END)"};
  }

  // ---- counts of days (DATE - DATE) ----------------------------------------------------------

  // The columns and aggregates written so far of each level, and the same put back: what a value
  // drawn and then left out read is not read.
  std::vector<int> ReadsNow() const {
    std::vector<int> out;
    for (const Level& l : scopes_) out.push_back(l.Reads);
    return out;
  }
  void RestoreReads(const std::vector<int>& Reads) {
    for (size_t l = 0; l < Reads.size() && l < scopes_.size(); ++l) scopes_[l].Reads = Reads[l];
  }

  // Whether a count of days is written here, Percent in a hundred. Its own random numbers decide
  // where it stands and pick its dates, so that the statements of a seed stay as they were but
  // for them.
  bool CountDraw(int Percent) { return std::uniform_int_distribution<int>(0, 99)(count_rng_) < Percent; }
  // Runs Draw with the generator's random numbers taken from the counts' own.
  template <typename F>
  std::invoke_result_t<F&> WithCountStream(F&& Draw) {
    struct Back {
      std::mt19937_64& A;
      std::mt19937_64& B;
      ~Back() { std::swap(A, B); }
    } back{rng_, count_rng_};
    std::swap(rng_, count_rng_);
    return Draw();
  }

  // A DATE for a count of days: a date column, a timestamp column's date, or a date of the rows,
  // of the years before 1900 or of the calendar's first or last day (in its CAST form).
  Sql DayOperand() {
    Val v;
    const int k = Pick(10);
    if (k < 5 && PickColumn(Type::Date, v)) return v.Text;
    if (k < 8 && PickColumn(Type::Stamp, v))
      return Sql("CAST(" + v.Text.Ours + " AS DATE)", "date(" + v.Text.Theirs + ")");
    static const int days[] = {0, 1, 7, 10, 30, 59, 89};
    const int c = Pick(10);
    const std::string text = c < 7   ? TemporalText(Type::Date, days[c])
                             : c < 8 ? "0001-01-01"
                             : c < 9 ? "9999-12-31"
                                     : TemporalText(Type::Date, EdgeDay(Skewed(12)));
    return Sql("CAST('" + text + "' AS DATE)", "'" + text + "'");
  }

  // A DATE less a DATE (a timestamp's date among them, or a date less itself): the count of days
  // from the second to the first, in either order; SQLite's Julian days give it.
  Sql DaysBetween() {
    const Sql a = DayOperand();
    const Sql b = Chance(15) ? a : DayOperand();
    ++day_counts_drawn_;
    return {"(" + a.Ours + " - " + b.Ours + ")", "(julianday(" + a.Theirs + ") - julianday(" + b.Theirs + "))"};
  }

  // Now and then an integer is such a count cast to INTEGER, where the value drawn for it holds
  // no aggregate (which may make its level one group) and no edge refusal (Replaceable); Reads:
  // what each level had read before that value, put back where it is left out.
  Val DaysAsInteger(const Val& V, bool Replaceable, const std::vector<int>& Reads) {
    if (!CountDraw(3) || !Replaceable || V.Aggregate) return V;
    RestoreReads(Reads);
    return WithCountStream([&] {
      const Sql d = DaysBetween();
      Val v;
      v.Text = Sql("CAST(" + d.Ours + " AS INTEGER)", "CAST(" + d.Theirs + " AS INTEGER)");
      v.Max = 3652058;
      v.Width = 32;
      v.Len = 8;
      return v;
    });
  }

  // Now and then a condition is such a count compared with a small integer (three-valued: False
  // for a NULL date), either side, or BETWEEN two (unknown for a NULL), where the one drawn for
  // it holds no edge refusal (Replaceable; Reads as for DaysAsInteger).
  Sql DaysCompared(const Sql& Drawn, bool Replaceable, const std::vector<int>& Reads) {
    if (!CountDraw(4) || !Replaceable) return Drawn;
    RestoreReads(Reads);
    return WithCountStream([&] {
      const Sql d = DaysBetween();
      static const int ks[] = {0, 1, 3, 8, -1, -8, 30, -3};
      const auto k = [&] {
        const int n = ks[Pick(8)];
        return n < 0 ? "(" + std::to_string(n) + ")" : std::to_string(n);
      };
      const std::string op = Operator(), x = k();
      switch (Pick(3)) {
        case 0: return Sql(d.Ours + " " + op + " " + x, SqliteThreeValued(d.Theirs + " " + op + " " + x));
        case 1: return Sql(x + " " + op + " " + d.Ours, SqliteThreeValued(x + " " + op + " " + d.Theirs));
        default: {
          const std::string low = k(), high = k();
          const bool no = Chance(30);
          return Sql(d.Ours + (no ? " NOT" : "") + " BETWEEN " + low + " AND " + high,
                     std::string(no ? "NOT " : "") + SqliteBetween(d.Theirs, low, high));
        }
      }
    });
  }

  // ---- tables --------------------------------------------------------------------------------

  // Days from 1970-01-01 of a date of the proleptic Gregorian calendar, and the date of such
  // a day (the calendar both engines count in, before 1582 too).
  static long long CivilDays(long long Y, int M, int D) {
    Y -= M <= 2;
    const long long era = (Y >= 0 ? Y : Y - 399) / 400;
    const long long yoe = Y - era * 400;
    const long long doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  }
  static std::string DateText(long long Day) {
    const long long z = Day + CivilDays(2024, 1, 1) + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2);
    char text[80];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", y, m, d);
    return text;
  }
  // The day of a date from 2024-01-01 (negative before it).
  static long long DayOf(long long Y, int M, int D) { return CivilDays(Y, M, D) - CivilDays(2024, 1, 1); }
  // A time of day from its seconds, 'HH:MM:SS'.
  static std::string TimeText(long long Seconds) {
    char text[80];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", Seconds / 3600, Seconds / 60 % 60, Seconds % 60);
    return text;
  }
  // A value of a temporal type as its ISO text: a date from its day (from 2024-01-01), a time
  // from its seconds, a timestamp from its seconds from 2024-01-01 00:00:00 (before it too).
  static std::string TemporalText(Type T, long long Value) {
    if (T == Type::Date) return DateText(Value);
    if (T == Type::Time) return TimeText(Value);
    const long long day = Value >= 0 ? Value / 86400 : -((-Value + 86399) / 86400);
    return DateText(day) + " " + TimeText(Value - day * 86400);
  }
  static bool Temporal(Type T) { return T == Type::Date || T == Type::Time || T == Type::Stamp; }
  // A temporal constant in the dialect's words (DATE '...', TIME '...', TIMESTAMP '...') and as
  // SQLite keeps it (the text).
  static Val TemporalConstant(Type T, long long Value) {
    const std::string text = TemporalText(T, Value);
    const char* word = T == Type::Date ? "DATE '" : T == Type::Time ? "TIME '" : "TIMESTAMP '";
    Val v;
    v.Text = Sql(word + text + "'", "'" + text + "'");
    v.Len = static_cast<int>(text.size());
    v.Constant = true;
    return v;
  }
  // A temporal type: a date more often than a time or a timestamp.
  Type TemporalType() {
    const int t = Pick(4);
    return t < 2 ? Type::Date : t < 3 ? Type::Time : Type::Stamp;
  }
  static std::string FloatText(int Quarters) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", Quarters / 4.0);
    std::string s = text;
    if (s.size() > 3 && s.substr(s.size() - 1) == "0") s.pop_back();
    return s;
  }
  static double IntLimit(int Width, bool Unsigned) {
    return Width == 8    ? (Unsigned ? 255.0 : 127.0)
           : Width == 16 ? (Unsigned ? 65535.0 : 32767.0)
           : Width == 32 ? 2147483647.0
                         : 9.0e18;
  }
  // The words of the stored texts, the first ones more often.
  static const std::vector<std::string>& Words() {
    static const std::vector<std::string> words = {"ab",  "a",   "Ab", "b",   "abc", "AB", "a b", "B",  "ba", "c",
                                                   "Ca",  "b c", " ab", "ab ", "aBc", "C b", "bca", "A B", "ca", "BA"};
    return words;
  }

  // The values the rows draw from, the first ones more often: I's, F's in quarters, D's days
  // from 2024-01-01, T's seconds of the day (midnight, the last second and those beside whole
  // minutes among them), M's seconds from 2024-01-01 00:00:00 (days apart and seconds apart).
  static constexpr int i_values[] = {1, 2, 3, 0, 4, 5, -1, 6, 7, 10, -3, 12, 20, 15, -8, 30};
  static constexpr int f_quarters[] = {4, 2, 6, 1, 10, -2, 8, 3, 12, 0, -6, 20, 5, 40, -1, 9};
  static constexpr int d_days[] = {0, 1, 7, 14, 30, 31, 2, 45, 59, 10, 3, 20, 60, 89};
  static constexpr int t_seconds[] = {43200, 30600, 0,     86399, 63930, 32707, 43201,
                                      21600, 48600, 30599, 72945, 1,     43199, 64800};
  static constexpr int m_seconds[] = {0,       43200,   117000,  86399,   604800,  1276530, 2635200,
                                      2678401, 30600,   5119380, 3931200, 86400,   7776000, 7862399};
  // The day, seconds or moment of a row's date, time or timestamp: the I-th of its list.
  static int TemporalAt(Type T, size_t I) {
    return T == Type::Date ? d_days[I] : T == Type::Time ? t_seconds[I] : m_seconds[I];
  }

  // A query level over table T alone, its alias x or the table's name: the alias.
  std::string OpenTableLevel(const Table_& T) {
    const std::string alias = Chance(50) ? std::string("x") : T.Name;
    Level level;
    level.Items.push_back({alias, T.Columns, T.Name});
    level.Rows = T.Rows;
    scopes_.push_back(level);
    return alias;
  }

  // ---- edge values (EdgeValues) ------------------------------------------------------------

  // The least and greatest values of an integer type (and the ones beside them): I-th of four.
  static long long IntEdge(int Width, bool Unsigned, size_t I) {
    const long long most = Width == 64 ? std::numeric_limits<long long>::max()
                                       : static_cast<long long>(IntLimit(Width, Unsigned));
    const long long least = Unsigned ? 0 : Width == 64 ? std::numeric_limits<long long>::min() : -most - 1;
    const long long values[] = {least, most, Unsigned ? 1 : least + 1, most - 1};
    return values[I % 4];
  }
  // An integer constant at an edge of the type (its magnitude bounds it: no arithmetic takes it).
  static Val EdgeIntConstant(int Width, bool Unsigned, size_t I) {
    const long long n = IntEdge(Width, Unsigned, I);
    Val v;
    const std::string text = std::to_string(n);
    v.Text = n < 0 ? "(" + text + ")" : text;
    v.Max = n < 0 ? -static_cast<double>(n) : static_cast<double>(n);
    v.Width = Width;
    v.Unsigned = Unsigned;
    v.Edge = true;
    v.Constant = n >= 0;
    return v;
  }
  // An edge of any integer type.
  Val EdgeIntConstant() {
    static const int widths[] = {32, 16, 64, 8, 16, 8};
    const int t = Pick(6);
    return EdgeIntConstant(widths[t], t >= 4, static_cast<size_t>(Pick(4)));
  }
  // Dates before 1900: the days around 1899-12-30 (day 0 of the date-time form, before which a
  // time keeps the value's sign in the stored form), 1900 (no leap day), the change of calendar
  // in 1582 and the calendar's first days; timestamps on them with times of day.
  static long long EdgeDay(size_t I) {
    static const int dates[][3] = {{1899, 12, 29}, {1899, 12, 30}, {1899, 12, 31}, {1899, 12, 28},
                                   {1900, 1, 1},   {1900, 2, 28},  {1900, 3, 1},   {1850, 6, 15},
                                   {1600, 2, 29},  {1582, 10, 10}, {1000, 1, 1},   {1, 1, 10}};
    return DayOf(dates[I % 12][0], dates[I % 12][1], dates[I % 12][2]);
  }
  static long long EdgeStamp(size_t I) {
    static const int stamps[][2] = {{0, 21600}, {0, 64800}, {1, 3600},  {0, 0},     {0, 86399}, {3, 43200}, {7, 47109},
                                    {1, 0},     {2, 21600}, {11, 21600}, {8, 66600}, {0, 43200}, {9, 1},     {10, 86399}};
    return EdgeDay(static_cast<size_t>(stamps[I % 14][0])) * 86400 + stamps[I % 14][1];
  }
  Val EdgeTemporal(Type T) {
    if (T == Type::Date) return TemporalConstant(T, EdgeDay(Skewed(12)));
    if (T == Type::Stamp) return TemporalConstant(T, EdgeStamp(Skewed(14)));
    static const int seconds[] = {0, 86399, 1, 86398};
    return TemporalConstant(T, seconds[Pick(4)]);
  }
  // A text of exactly Size characters: one of three (the second differs from the first in its
  // last character's case, the third in its first character).
  static std::string FullText(int Size, int Variant) {
    static const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    std::string t;
    for (int i = 0; i < Size; ++i) t += letters[static_cast<size_t>(i) % letters.size()];
    if (Variant == 1) t.back() = static_cast<char>(std::toupper(t.back()));
    if (Variant == 2) t.front() = 'b';
    return t;
  }
  // A text that fills the text column of one of the tables.
  Val FullTextConstant() {
    const int size = tables_.empty() ? 8 : ColumnOf(tables_[static_cast<size_t>(Pick(static_cast<int>(tables_.size())))], "S").Size;
    Val v;
    const std::string t = FullText(size, Pick(3));
    v.Text = "'" + t + "'";
    v.Len = size;
    v.Constant = true;
    return v;
  }

  void MakeTables() {
    // With edge values one table's S is a VARCHAR(21), CHAR(21) or WIDEVARCHAR(10): texts that
    // fill it and their end mark are a key of 22 bytes.
    const int key_of_22 = edges_ ? Pick(3) : -1;
    for (const char* name : {"A", "B", "C"}) {
      Table_ t;
      t.Name = name;
      t.Rows = name[0] == 'A' ? 30 + Pick(371) : name[0] == 'B' ? 20 + Pick(131) : 10 + Pick(51);
      const int null_percent = 5 + Pick(30);
      // I: INTEGER, SMALLINT, LARGEINT, SHORTINT, WORD or BYTE (the last two unsigned); S:
      // VARCHAR(6), VARCHAR(8), VARCHAR(12), CHAR(8) or WIDEVARCHAR(8); F: FLOAT, DOUBLE or
      // CURRENCY.
      const int i_type = Pick(6);
      const int s_type = Pick(5);
      const int f_type = Pick(3);
      static const char* i_names[] = {"INTEGER", "SMALLINT", "LARGEINT", "SHORTINT", "WORD", "BYTE"};
      static const int i_widths[] = {32, 16, 64, 8, 16, 8};
      static const char* s_names[] = {"VARCHAR(6)", "VARCHAR(8)", "VARCHAR(12)", "CHAR(8)", "WIDEVARCHAR(8)"};
      static const int s_sizes[] = {6, 8, 12, 8, 8};
      static const char* f_names[] = {"FLOAT", "DOUBLE", "CURRENCY"};
      const bool i_unsigned = i_type >= 4;
      const int key = Pick(10);  // 0-2: PRIMARY KEY (N); 3: N UNIQUE; 4: INDEX (K); else none
      // Max: what a value of the column may reach, its rows and what changes write into it
      // (the rows hold far smaller numbers); Len likewise.
      static const double i_max[] = {1000, 1000, 4.0e9, 60, 1000, 120};
      // Edge values: I holds its type's least and greatest values now and then (its Max is then
      // the type's, which keeps it out of arithmetic that would leave the type); S is a VARCHAR,
      // CHAR or WIDEVARCHAR of a size from 1 to 255 (127), 21 and 10 often, and holds texts
      // that fill it.
      const bool i_edge = edges_ && Chance(50);
      std::string s_name = s_names[s_type];
      int s_size = s_sizes[s_type];
      const bool of_22 = key_of_22 == name[0] - 'A';
      if (edges_ && (of_22 || Chance(60))) {
        const int kind = Pick(3);
        static const int narrow[] = {21, 21, 1, 2, 5, 20, 22, 64, 100, 127, 128, 200, 255};
        static const int wide[] = {10, 10, 1, 2, 9, 11, 21, 64, 100, 127};
        // 21 characters (10 wide ones) with their end mark are a key of 22 bytes: often.
        s_size = kind == 2 ? (of_22 || Chance(30) ? 10 : Chance(20) ? 1 + Pick(127) : wide[Pick(10)])
                           : (of_22 || Chance(30) ? 21 : Chance(20) ? 1 + Pick(255) : narrow[Pick(13)]);
        s_name = std::string(kind == 0 ? "VARCHAR(" : kind == 1 ? "CHAR(" : "WIDEVARCHAR(") + std::to_string(s_size) + ")";
      }
      Col n{"N", Type::Int, 1, 200000, 32, false, 0};
      Col i{"I", Type::Int, 1, i_max[i_type], i_widths[i_type], i_unsigned, 0};
      if (i_edge) {
        i.Max = IntLimit(i.Width, i.Unsigned) + (i.Unsigned ? 0 : 1);
        i.Edge = true;
      }
      Col k{"K", Type::Int, 1, 1000, 32, false, 0};
      // S holds up to its size: a change may write a longer text than the rows begin with.
      Col s{"S", Type::Text, s_size, 0, 32, false, s_size};
      Col f{"F", Type::Float, 1, 1.0e4, 0, false, 0};
      Col d{"D", Type::Date, 10, 0, 0, false, 0};
      Col l{"L", Type::Bool, 1, 1, 0, false, 0};
      Col tm{"T", Type::Time, 8, 0, 0, false, 0};
      Col m{"M", Type::Stamp, 19, 0, 0, false, 0};
      f.Currency = f_type == 2;
      t.Columns = {n, i, k, s, f, d, l, tm, m};
      for (Col& c : t.Columns) c.Stored = true;
      // SQLite's F is a DOUBLE for a CURRENCY too: CURRENCY's numeric affinity would keep 1.0 as
      // the integer 1, whose division by an integer is one of integers there.
      const auto columns_of = [&](const char* F) {
        return std::string("I ") + i_names[i_type] + ", K INTEGER, S " + s_name + ", F " + F +
               ", D DATE, L BOOLEAN, T TIME, M TIMESTAMP";
      };
      const Sql columns(columns_of(f_names[f_type]), columns_of(f_type == 2 ? "DOUBLE" : f_names[f_type]));
      t.CreatePlain = "CREATE TABLE " + t.Name + " (N INTEGER, " + columns + ")";
      if (key <= 2) {
        t.Create = {"CREATE TABLE " + t.Name + " (N INTEGER, " + columns.Ours + ", PRIMARY KEY (N))",
                    "CREATE TABLE " + t.Name + " (N INTEGER NOT NULL, " + columns.Theirs + "); CREATE UNIQUE INDEX " +
                        t.Name + "_PK ON " + t.Name + " (N)"};
        indexes_.push_back({"C_PK$N", t.Name, true, true, false, {"N"}, {false}, {false}});
      } else if (key == 3) {
        t.Create = {"CREATE TABLE " + t.Name + " (N INTEGER UNIQUE, " + columns.Ours + ")",
                    "CREATE TABLE " + t.Name + " (N INTEGER, " + columns.Theirs + "); CREATE UNIQUE INDEX " + t.Name +
                        "_U ON " + t.Name + " (" + UniqueKey(n, false) + ")"};
        indexes_.push_back({"C_Unique$N", t.Name, true, true, false, {"N"}, {false}, {false}});
      } else if (key == 4) {
        t.Create = {"CREATE TABLE " + t.Name + " (N INTEGER, " + columns.Ours + ", INDEX (K))", t.CreatePlain.Theirs};
        indexes_.push_back({"i$K", t.Name, false, false, false, {"K"}, {false}, {false}});
      } else {
        t.Create = t.CreatePlain;
      }
      // N: distinct numbers (one NULL where no key forbids it); the rest skewed, with NULLs.
      std::vector<int> ns;
      for (int r = 0; r < 2 * t.Rows; ++r) ns.push_back(r + 1);
      std::shuffle(ns.begin(), ns.end(), rng_);
      const auto null = [&] { return Pick(100) < null_percent; };
      for (int r = 0; r < t.Rows; ++r) {
        std::string nv = std::to_string(ns[static_cast<size_t>(r)]);
        if (key > 2 && r == t.Rows / 2 && Chance(50)) nv = "NULL";
        std::string iv = "NULL";
        if (!null()) {
          long long v = i_values[Skewed(16)];
          if (i_type == 2 && Chance(15)) v += (Chance(50) ? 3000000000LL : -3000000000LL);
          if (i_unsigned) v = std::abs(v);
          if (i_edge && Chance(20)) v = IntEdge(i.Width, i.Unsigned, Skewed(4));
          iv = std::to_string(v);
        }
        const std::string kv = null() ? "NULL" : std::to_string(1 + static_cast<int>(Skewed(12)));
        std::string sv = "NULL";
        if (!null()) {
          // A word cut to the column's size, or a text that fills it (one of three, so that
          // equal full-size keys meet).
          std::string w = Words()[Skewed(Words().size())].substr(0, static_cast<size_t>(s_size));
          if (edges_ && Chance(30)) w = FullText(s_size, static_cast<int>(Skewed(3)));
          sv = "'" + w + "'";
        }
        const std::string fv = null() ? "NULL" : FloatText(f_quarters[Skewed(16)]);
        const auto temporal = [&](Type T) {
          if (null()) return Val{"NULL"};
          if (edges_ && Chance(20)) return EdgeTemporal(T);
          return TemporalConstant(T, TemporalAt(T, Skewed(14)));
        };
        const Val dv = temporal(Type::Date);
        const bool l_null = null();
        const bool lv = Chance(55);
        const Val tv = temporal(Type::Time), mv = temporal(Type::Stamp);
        const std::string head = "(" + nv + ", " + iv + ", " + kv + ", " + sv + ", " + fv + ", ";
        t.ValuesOurs.push_back(head + dv.Text.Ours + ", " + (l_null ? "NULL" : lv ? "TRUE" : "FALSE") + ", " +
                               tv.Text.Ours + ", " + mv.Text.Ours + ")");
        t.ValuesTheirs.push_back(head + dv.Text.Theirs + ", " + (l_null ? "NULL" : lv ? "1" : "0") + ", " +
                                 tv.Text.Theirs + ", " + mv.Text.Theirs + ")");
      }
      tables_.push_back(t);
    }
  }

  const Table_& TableOf(const std::string& Name) const {
    for (const Table_& t : tables_)
      if (t.Name == Name) return t;
    return tables_.front();
  }
  static const Col& ColumnOf(const Table_& T, const std::string& Name) {
    for (const Col& c : T.Columns)
      if (c.Name == Name) return c;
    return T.Columns.front();
  }
  bool InUniqueIndex(const std::string& Table, const std::string& Column) const {
    for (const Index& ix : indexes_)
      if (ix.Table == Table && ix.Unique &&
          std::find(ix.Columns.begin(), ix.Columns.end(), Column) != ix.Columns.end())
        return true;
    return false;
  }
  // SQLite's key of a unique index column: NULL as a value of its own (the dialect takes two
  // NULLs for equal), a NOCASE text lower-cased.
  static std::string UniqueKey(const Col& C, bool NoCase) {
    switch (C.T) {
      case Type::Int: return "COALESCE(" + C.Name + ", -99999999999)";
      case Type::Float: return "COALESCE(" + C.Name + ", -1e300)";
      case Type::Text: return NoCase ? "COALESCE(lower(" + C.Name + "), '~~')" : "COALESCE(" + C.Name + ", '~~')";
      case Type::Date:
      case Type::Time:
      case Type::Stamp: return "COALESCE(" + C.Name + ", '0000')";
      default: return "COALESCE(" + C.Name + ", -1)";
    }
  }

  // The pool every alias is drawn from.
  std::string Name() {
    static const std::vector<std::string> pool = {"A", "B", "C", "I", "K", "S", "x", "y"};
    return OneOf(pool);
  }

  bool MayNest() const { return depth_ < 4 && OuterRows() * MinRows() < 8000 * scale_; }
  // The rows of the smallest table: a FROM gives no fewer.
  double MinRows() const {
    double least = 1.0e9;
    for (const Table_& t : tables_) least = std::min(least, static_cast<double>(std::max(1, t.Rows)));
    return least;
  }
  int NestChance(int Base) const { return std::max(0, Base - 15 * depth_); }
  // The rows the levels around drive a nested query over: it may run once for each.
  // A condition on one item alone is tried at that item's rows, before the joins.
  double OuterRows() const {
    double rows = 1;
    for (const Level& l : scopes_)
      if (!l.Hidden) rows *= std::max({1.0, l.Rows, l.Largest});
    return rows;
  }
  // The rows a FROM written now may give: fewer the more often it may run (a nested query
  // that reads a row around runs once for each such row).
  double FromBudget() const { return std::max(4.0, std::min(3000.0 * scale_, 8000.0 * scale_ / OuterRows())); }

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
          if (no_currency_ && c.Currency) continue;
          const std::string text = item.Alias + "." + c.Name;
          if (level.GroupOnly && std::find(level.Group.begin(), level.Group.end(), text) == level.Group.end())
            continue;
          out.push_back({text, item.Alias, c.Name, c, l});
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

  static Val FromCol(const Col& C) {
    Val v;
    v.Len = C.Len;
    v.Max = C.Max;
    v.Width = C.Width;
    v.Unsigned = C.Unsigned;
    v.Mixed = C.Mixed;
    v.Edge = C.Edge;
    v.Stored = C.Stored;
    return v;
  }

  // A reference as written: qualified, or bare where a single item of its own level has the
  // name (and the query is not grouped, where GROUP BY names it qualified).
  Val Column(const Ref& R, bool OwnLevel) {
    if (R.Level < scopes_.size()) ++scopes_[R.Level].Reads;
    Val v = FromCol(R.C);
    v.Column = true;
    v.Outer = !OwnLevel;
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

  // ---- constants -----------------------------------------------------------------------------

  Val Constant(Type T) {
    Val v;
    v.Constant = true;
    switch (T) {
      case Type::Int: {
        const int n = Chance(15) ? -1 - Pick(4) : Pick(13);
        v.Text = n < 0 ? "(" + std::to_string(n) + ")" : std::to_string(n);
        v.Max = std::abs(n);
        v.Constant = n >= 0;
        return v;
      }
      case Type::Float: {
        static const int quarters[] = {2, 6, 1, 10, -2, 8, 3, 0, 5, 12};
        const int q = quarters[Pick(10)];
        v.Text = q < 0 ? "(" + FloatText(q) + ")" : FloatText(q);
        v.Max = std::abs(q) / 4.0;
        v.Constant = q >= 0;
        return v;
      }
      case Type::Text: return TextConstant();
      case Type::Date: {
        if (edges_ && Chance(20)) return EdgeTemporal(T);
        static const int days[] = {0, 1, 7, 10, 14, 30, 31, 45, 59, 60, 89, 20};
        return TemporalConstant(T, days[Pick(12)]);
      }
      case Type::Time: {
        // The rows' times, and times no row holds (a second apart from one).
        static const int seconds[] = {43200, 0, 86399, 30600, 63930, 43199, 30601, 50000, 1, 86398, 21600, 72945};
        return TemporalConstant(T, seconds[Pick(12)]);
      }
      case Type::Stamp: {
        if (edges_ && Chance(20)) return EdgeTemporal(T);
        static const int seconds[] = {0, 43200, 86399, 86400, 604800, 2635200, 2678400, 1276530, 30600, 43201,
                                      7776000, 7862399};
        return TemporalConstant(T, seconds[Pick(12)]);
      }
      default: v.Text = Pick(2) ? Sql("TRUE", "1") : Sql("FALSE", "0"); return v;
    }
  }
  // A text constant: the stored words, the same in other cases, and words no row holds.
  Val TextConstant() {
    static const std::vector<std::string> texts = {"ab", "AB", "Ab", "a",   "A",   "b",   "B",  "abc", "ABC", "a b",
                                                   "A B", "b c", "ba", "c", " ab", "ab ", "zz", "bca", "Ca",  "aBc"};
    if (edges_ && Chance(10)) return FullTextConstant();
    const std::string& t = OneOf(texts);
    Val v;
    v.Text = "'" + t + "'";
    v.Len = static_cast<int>(t.size());
    v.Constant = true;
    return v;
  }
  // A constant that fits the column (the value a column of a unique index is set to).
  Val ConstantOf(const Col& C) {
    if (Chance(10)) return Val{"NULL"};
    Val v = Constant(C.T);
    if (C.Name == "N") v = Val{std::to_string(500 + Pick(1000))};
    if (C.T == Type::Text && C.Size && v.Len > C.Size) v = Val{"'a'"};
    if (C.T == Type::Int && C.Unsigned && v.Text.Ours[0] == '(') v = Val{v.Text.Ours.substr(2, v.Text.Ours.size() - 3)};
    return v;
  }

  // ---- values --------------------------------------------------------------------------------

  Val Value(Type T, int Budget, bool Agg) {
    switch (T) {
      case Type::Int: {
        const int drawn = edge_refusals_drawn_;
        const std::vector<int> reads = ReadsNow();
        const Val v = EdgeInt(IntValue(Budget, Agg));
        return DaysAsInteger(v, edge_refusals_drawn_ == drawn, reads);
      }
      case Type::Float: return FloatValue(Budget, Agg);
      case Type::Text: return TextValue(Budget, Agg);
      case Type::Date:
      case Type::Stamp: return EdgeDateArithmetic(T, TemporalValue(T, Budget, Agg));
      case Type::Time: return TemporalValue(T, Budget, Agg);
      default: return BoolValue(Budget, Agg);
    }
  }

  // A value assigned to a stored column: it fits the column's size or type.
  Val Assigned(const Col& C, int Budget) {
    if (edges_ && C.Edge && Chance(10)) return EdgeIntConstant(C.Width, C.Unsigned, static_cast<size_t>(Pick(4)));
    if (edges_ && C.T == Type::Text && C.Size && Chance(10)) {
      Val v;
      v.Text = "'" + FullText(C.Size, Pick(3)) + "'";
      v.Len = C.Size;
      v.Constant = true;
      return v;
    }
    return Fitted(Value(C.T, Budget, false), C.T, &C);
  }
  static bool Fits(const Val& V, const Col& C) {
    if (C.T == Type::Text) return !C.Size || V.Len <= C.Size;
    if (C.T == Type::Int) return V.Max <= IntLimit(C.Width, C.Unsigned) * 0.9 && (!C.Stored || V.Max <= C.Max);
    if (C.T == Type::Float) return V.Max <= (C.Stored ? C.Max : 1.0e9);
    return true;
  }

  // The common type of two integers: the wider one, signed unless both are unsigned.
  static void Common(Val& V, const Val& A, const Val& B) {
    V.Width = std::max(A.Width, B.Width);
    V.Mixed = A.Unsigned && B.Unsigned && (A.Mixed || B.Mixed);
    V.Unsigned = A.Unsigned && B.Unsigned;
    if (A.Unsigned != B.Unsigned) V.Width = std::max(V.Width, 32);
  }
  // The type a CASE or COALESCE may give: the value it picks keeps its own type, so its width is
  // the narrowest of theirs and it is unsigned where any is (and may yet be negative where a
  // branch is signed: Mixed).
  static void Either(Val& V, const Val& A, const Val& B) {
    V.Edge = A.Edge || B.Edge;
    V.Stored = false;
    V.Width = std::min(A.Width, B.Width);
    V.Mixed = (A.Unsigned && A.Mixed) || (B.Unsigned && B.Mixed) || A.Unsigned != B.Unsigned;
    V.Unsigned = A.Unsigned || B.Unsigned;
  }

  // CASE WHEN c THEN a ... [ELSE b] END, or CASE v WHEN w THEN a ... END (a NULL input
  // matches WHEN NULL, texts match without regard to case).
  Val Case(Type T, int Budget, bool Agg) {
    Val v;
    const int whens = 1 + Chance(35);
    std::vector<Val> results;
    Sql text;
    if (Chance(35)) {
      const Type in = OneOf(std::vector<Type>{Type::Int, Type::Int, Type::Text, Type::Text, Type::Date, Type::Time,
                                              Type::Stamp, Type::Bool});
      const Val input = Value(in, Budget - 1, Agg);
      Sql ours = "CASE " + input.Text.Ours, theirs = "CASE";
      v.Aggregate = input.Aggregate;
      for (int i = 0; i < whens; ++i) {
        const Val w = Chance(12) ? Val{"NULL"} : Chance(70) ? Constant(in) : Value(in, 0, Agg);
        const Val r = Value(T, Budget - 1, Agg);
        v.Aggregate = v.Aggregate || w.Aggregate || r.Aggregate;
        results.push_back(r);
        const std::string a = in == Type::Text ? "lower(" + input.Text.Theirs + ")" : input.Text.Theirs;
        const std::string b = in == Type::Text ? "lower(" + w.Text.Theirs + ")" : w.Text.Theirs;
        ours.Ours += " WHEN " + w.Text.Ours + " THEN " + r.Text.Ours;
        theirs.Ours += " WHEN " + a + " IS " + b + " THEN " + r.Text.Theirs;
      }
      text = Sql(ours.Ours, theirs.Ours);
    } else {
      text = "CASE";
      for (int i = 0; i < whens; ++i) {
        const Sql c = Condition(Budget - 1, Agg);
        const Val r = Value(T, Budget - 1, Agg);
        v.Aggregate = v.Aggregate || r.Aggregate;
        results.push_back(r);
        text = text + " WHEN " + c + " THEN " + r.Text;
      }
    }
    if (Chance(80)) {
      const Val e = Value(T, Budget - 1, Agg);
      v.Aggregate = v.Aggregate || e.Aggregate;
      results.push_back(e);
      text = text + " ELSE " + e.Text;
    }
    v.Text = text + " END";
    v.Max = 0;
    v.Len = 0;
    v.Width = results.front().Width;
    v.Unsigned = results.front().Unsigned;
    v.Mixed = results.front().Mixed;
    for (const Val& r : results) {
      v.Max = std::max(v.Max, r.Max);
      v.Len = std::max(v.Len, r.Len);
      Either(v, v, r);
    }
    return v;
  }

  Val Coalesce(Type T, int Budget, bool Agg) {
    const Val a = Value(T, Budget - 1, Agg), b = Chance(60) ? Constant(T) : Value(T, Budget - 1, Agg);
    Val v = a;
    v.Text = "COALESCE(" + a.Text + ", " + b.Text + ")";
    v.Column = false;
    v.Constant = false;
    v.Len = std::max(a.Len, b.Len);
    v.Max = std::max(a.Max, b.Max);
    v.Aggregate = a.Aggregate || b.Aggregate;
    Either(v, a, b);
    return v;
  }

  // A number that is never NULL: a function that reads its argument as a number refuses NULL.
  Val NotNull(Type T, int Budget, bool Agg) {
    const Val a = Value(T, Budget, Agg);
    if (a.Constant) return a;
    Val c = Constant(T);
    Val v = a;
    v.Text = "COALESCE(" + a.Text + ", " + c.Text + ")";
    v.Column = false;
    v.Max = std::max(a.Max, c.Max);
    Either(v, a, c);
    return v;
  }

  // a - b negates b in b's own type first: an unsigned b would wrap there, and so would a
  // signed b at its type's least value (-I of a SHORTINT -128 is -128). Where b is not
  // negatable the generator writes a sum.
  static bool Negatable(const Val& B) { return !B.Unsigned && !B.Edge; }

  // a op b of integers within the width of their common type; / by a divisor never 0.
  Val IntArithmetic(int Budget, bool Agg) {
    const Val a = IntValue(Budget - 1, Agg);
    Val b = IntValue(Budget - 1, Agg);
    static const char* ops[] = {" + ", " - ", " * ", " / "};
    std::string op = ops[Pick(4)];
    Val v;
    v.Aggregate = a.Aggregate || b.Aggregate;
    if (op == " / ") {
      // By a positive constant, or by ABS(b) + 1 (NULL for a NULL b); not by ABS(b) + 1 of a
      // b at an edge of its type, whose ABS or sum leaves the type.
      if (b.Edge) {
        b = Val{"3"};
        b.Max = 3;
        b.Constant = true;
      }
      if (!b.Constant || b.Max == 0) {
        Val one = b;
        one.Text = "(ABS(" + b.Text + ") + 1)";
        one.Max = b.Max + 1;
        Common(one, b, Val{});
        b = one;
      }
      Common(v, a, b);
      v.Max = a.Max;
      v.Text = "(" + a.Text + op + b.Text + ")";
      v.Primary = true;
      return v;
    }
    const bool negatable = Negatable(b);
    if (op == " - " && !negatable) op = " + ";
    Common(v, a, b);
    v.Max = op == " * " ? a.Max * b.Max : a.Max + b.Max;
    if (v.Max > IntLimit(v.Width, v.Unsigned) * 0.5 && op == " * ") {
      op = negatable ? " - " : " + ";
      v.Max = a.Max + b.Max;
    }
    if (v.Max > IntLimit(v.Width, v.Unsigned) * 0.5) return a;
    v.Text = "(" + a.Text + op + b.Text + ")";
    return v;
  }

  Val IntValue(int Budget, bool Agg) {
    Val v;
    const int k = Pick(Budget > 0 ? 20 : 8);
    if (Agg && k >= 4 && k < 7) return Aggregate(Type::Int);
    if (k < 1) return Constant(Type::Int);
    if (k < 7) {
      if (PickColumn(Type::Int, v)) return v;
      if (Agg) return Aggregate(Type::Int);
      return Constant(Type::Int);
    }
    if (k < 8) {
      // EXTRACT of a date's, a timestamp's or a time's parts (YEAR, MONTH and DAY of a date, HOUR,
      // MINUTE and SECOND of a time, each of a timestamp): an unsigned 16-bit number.
      const Type t = TemporalType();
      Val d;
      if (!PickColumn(t, d)) d = Constant(t);
      static const char* parts[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
      static const char* formats[] = {"%Y", "%m", "%d", "%H", "%M", "%S"};
      const int p = t == Type::Date ? Pick(3) : t == Type::Time ? 3 + Pick(3) : Pick(6);
      v.Text = Sql(std::string("EXTRACT(") + parts[p] + " FROM " + d.Text.Ours + ")",
                   std::string("CAST(strftime('") + formats[p] + "', " + d.Text.Theirs + ") AS INTEGER)");
      v.Max = p == 0 ? 2024 : p == 3 ? 23 : p == 4 || p == 5 ? 59 : 31;
      v.Width = 16;
      v.Unsigned = true;
      v.Mixed = false;
      return v;
    }
    if (k < 10) return IntArithmetic(Budget, Agg);
    if (k < 11) return Coalesce(Type::Int, Budget, Agg);
    if (k < 13) return Case(Type::Int, Budget, Agg);
    if (k < 14) {
      const Val a = IntValue(Budget - 1, Agg);
      v = a;
      v.Column = false;
      v.Constant = false;
      switch (Pick(3)) {
        case 0:
          if (a.Edge && !a.Unsigned) {
            // ABS of a SHORTINT's or a SMALLINT's least value is that value (the magnitude has
            // no room in the type), of the INTEGER and the LARGEINT one refused: spelled so for
            // SQLite where the type is known (a stored column), else not written. Not of a
            // column of a level around, whose refusal SQLite meets before it reads a row of the
            // nested query and the dialect only for a row of it: over no row the dialect never
            // computes the ABS (seed 37006, round 56: EXISTS (SELECT ... FROM A I WHERE ABS(x.I)
            // < 0 ...) over the LARGEINT minimum, refused by SQLite, answered by the dialect).
            if (!a.Column || !a.Stored) return a;
            if (a.Width >= 32 && (!edge_refusals_ || a.Outer)) return a;
            return EdgeOfColumn(a, false, 0);
          }
          v.Text = Sql("ABS(" + a.Text.Ours + ")", "abs(" + a.Text.Theirs + ")");
          return v;
        case 1: {
          const Val n = NotNull(Type::Int, Budget - 1, Agg);
          v = n;
          v.Text = Sql("SIGN(" + n.Text.Ours + ")", "CAST(sign(" + n.Text.Theirs + ") AS INTEGER)");
          v.Max = 1;
          v.Width = 32;
          v.Unsigned = false;
          v.Edge = false;
          return v;
        }
        default:
          if (a.Max * a.Max > IntLimit(a.Width, a.Unsigned) * 0.5) return a;
          v.Text = Sql("SQR(" + a.Text.Ours + ")", "((" + a.Text.Theirs + ") * (" + a.Text.Theirs + "))");
          v.Max = a.Max * a.Max;
          return v;
      }
    }
    if (k < 15) {
      // LENGTH of a text (0 for NULL), or the place of one text in another (0 where absent,
      // also for an empty or NULL text to find).
      const Val s = TextValue(Budget - 1, Agg);
      v.Aggregate = s.Aggregate;
      v.Max = 40;
      if (Chance(50)) {
        v.Text = Sql("LENGTH(" + s.Text.Ours + ")", "COALESCE(length(" + s.Text.Theirs + "), 0)");
        return v;
      }
      const Val t = Chance(60) ? TextConstant() : TextValue(Budget - 1, Agg);
      v.Aggregate = v.Aggregate || t.Aggregate;
      const bool position = Chance(40);
      v.Text = Sql(position ? "POSITION(" + t.Text.Ours + " IN " + s.Text.Ours + ")"
                            : "POS(" + t.Text.Ours + ", " + s.Text.Ours + ")",
                   "(CASE WHEN COALESCE(" + t.Text.Theirs + ", '') = '' THEN 0 ELSE COALESCE(instr(" + s.Text.Theirs +
                       ", " + t.Text.Theirs + "), 0) END)");
      return v;
    }
    if (k < 16) {
      // A float made an integer: CAST truncates; CEIL, FLOOR and ROUND (half to even) round.
      const int f = Pick(4);
      const Val x = f == 0 ? FloatValue(Budget - 1, Agg) : NotNull(Type::Float, Budget - 1, Agg);
      v.Aggregate = x.Aggregate;
      v.Max = x.Max + 1;
      if (v.Max > 1.0e9) return Constant(Type::Int);
      const std::string& t = x.Text.Theirs;
      switch (f) {
        case 0: v.Text = Sql("CAST(" + x.Text.Ours + " AS INTEGER)", "CAST(" + t + " AS INTEGER)"); break;
        case 1: v.Text = Sql("CEIL(" + x.Text.Ours + ")", "CAST(ceil(" + t + ") AS INTEGER)"); break;
        case 2: v.Text = Sql("FLOOR(" + x.Text.Ours + ")", "CAST(floor(" + t + ") AS INTEGER)"); break;
        default:
          v.Text = Sql("ROUND(" + x.Text.Ours + ")", "CAST(CASE WHEN abs((" + t + ") - trunc(" + t +
                                                         ")) = 0.5 THEN 2 * round((" + t + ") / 2.0) ELSE round(" + t +
                                                         ") END AS INTEGER)");
      }
      return v;
    }
    if (k < 17 && MayNest()) return Scalar(Type::Int);
    if (PickColumn(Type::Int, v)) return v;
    return Constant(Type::Int);
  }

  Val FloatValue(int Budget, bool Agg) {
    Val v;
    v.Width = 0;
    const int k = Pick(Budget > 0 ? 16 : 7);
    if (Agg && k >= 3 && k < 6) return Aggregate(Type::Float);
    if (k < 1) return Constant(Type::Float);
    if (k < 5) {
      if (PickColumn(Type::Float, v)) return v;
      if (Agg) return Aggregate(Type::Float);
      return Constant(Type::Float);
    }
    if (k < 7) {
      // An integer as a float.
      const Val i = IntValue(Budget - 1, Agg);
      v = i;
      v.Column = false;
      v.Constant = false;
      v.Width = 0;
      v.Unsigned = false;
      v.Text = Sql("CAST(" + i.Text.Ours + (Chance(50) ? " AS FLOAT)" : " AS DOUBLE)"), "CAST(" + i.Text.Theirs + " AS REAL)");
      return v;
    }
    if (k < 10) {
      // A float and a number: +, -, *, or / by a divisor never 0.
      const Val a = FloatValue(Budget - 1, Agg);
      const Val b = Chance(50) ? FloatValue(Budget - 1, Agg) : IntValue(Budget - 1, Agg);
      const bool left = Chance(50);
      const Val& x = left ? a : b;
      const Val& y = left ? b : a;
      static const char* ops[] = {" + ", " - ", " * ", " / "};
      std::string op = ops[Pick(4)];
      v.Aggregate = a.Aggregate || b.Aggregate;
      if (op == " / ") {
        // Not by ABS(y) + 1 of an integer y at an edge of its type (which leaves the type).
        v.Text = "(" + x.Text + " / " +
                 (y.Edge ? Sql("2.5") : Sql("(ABS(" + y.Text.Ours + ") + 1)", "(abs(" + y.Text.Theirs + ") + 1)")) + ")";
        v.Max = x.Max;
        return v;
      }
      if (op == " - " && !Negatable(y)) op = " + ";
      v.Max = op == " * " ? x.Max * y.Max : x.Max + y.Max;
      if (v.Max > 1.0e6) return a;
      v.Text = "(" + x.Text + op + y.Text + ")";
      return v;
    }
    if (k < 11) return Coalesce(Type::Float, Budget, Agg);
    if (k < 13) return Case(Type::Float, Budget, Agg);
    if (k < 14) {
      const Val a = Chance(50) ? FloatValue(Budget - 1, Agg) : NotNull(Type::Float, Budget - 1, Agg);
      v = a;
      v.Column = false;
      v.Constant = false;
      switch (Pick(4)) {
        case 0: v.Text = Sql("ABS(" + a.Text.Ours + ")", "abs(" + a.Text.Theirs + ")"); return v;
        case 1:
          if (a.Max > 1000) return a;
          v.Text = Sql("SQR(" + a.Text.Ours + ")", "((" + a.Text.Theirs + ") * (" + a.Text.Theirs + "))");
          v.Max = a.Max * a.Max;
          return v;
        case 2: {
          const Val n = NotNull(Type::Float, Budget - 1, Agg);
          v = n;
          v.Text = Sql("SQRT(ABS(" + n.Text.Ours + "))", "sqrt(abs(" + n.Text.Theirs + "))");
          v.Max = std::sqrt(n.Max) + 1;
          return v;
        }
        default: {
          const Val n = NotNull(Type::Float, Budget - 1, Agg);
          if (n.Max > 1000) return n;
          v = n;
          v.Text = Sql("POWER(" + n.Text.Ours + ", 2)", "pow(" + n.Text.Theirs + ", 2)");
          v.Max = n.Max * n.Max;
          return v;
        }
      }
    }
    if (k < 15 && MayNest()) return Scalar(Type::Float);
    if (PickColumn(Type::Float, v)) return v;
    return Constant(Type::Float);
  }

  // An operand of a concatenation: a primary (a compound value in parentheses).
  // Number: a number may stand there; on return, whether one does.
  Val ConcatOperand(int Budget, bool Agg, bool& Number) {
    Val v;
    const bool number = Number && Chance(20);
    Number = number;
    if (number) {
      v = IntValue(Budget, Agg);
      if (v.Max > 1.0e9) v = Constant(Type::Int);
      v.Len = 12;
    } else {
      v = TextValue(Budget, Agg);
    }
    // A number's functions (ABS, LENGTH ...) are no operand of ||: in parentheses they are.
    if (!v.Primary || number) v.Text = "(" + v.Text + ")";
    v.Primary = true;
    return v;
  }

  Val TextValue(int Budget, bool Agg) {
    Val v;
    const int k = Pick(Budget > 0 ? 20 : 6);
    if (Agg && k >= 4 && k < 6) return Aggregate(Type::Text);
    if (k < 1) return TextConstant();
    if (k < 6) {
      if (PickColumn(Type::Text, v)) return v;
      return TextConstant();
    }
    if (k < 9) {
      // a || b (or a + b): a NULL is the empty text; a concatenation that comes out empty is
      // NULL.
      // Not two numbers: a concatenation of two numbers is a number of their type.
      // + concatenates too: two texts, or a number beside a text constant.
      bool a_number = true;
      const Val a = ConcatOperand(Budget - 1, Agg, a_number);
      bool b_number = !a_number;
      Val b;
      if (Chance(40)) {
        b = TextConstant();
        b_number = false;
      } else {
        b = ConcatOperand(Budget - 1, Agg, b_number);
      }
      const bool plus = (!a_number && !b_number) || (a.Constant && !a_number) || (b.Constant && !b_number);
      const std::string op = plus && Chance(30) ? " + " : " || ";
      v.Text = Sql(a.Text.Ours + op + b.Text.Ours,
                   "NULLIF(COALESCE(" + a.Text.Theirs + ", '') || COALESCE(" + b.Text.Theirs + ", ''), '')");
      v.Len = a.Len + b.Len;
      v.Aggregate = a.Aggregate || b.Aggregate;
      v.Primary = false;
      return v;
    }
    if (k < 12) {
      const Val a = TextValue(Budget - 1, Agg);
      v = a;
      v.Column = false;
      v.Constant = false;
      v.Primary = true;
      switch (Pick(5)) {
        case 0: v.Text = Sql("UPPER(" + a.Text.Ours + ")", "upper(" + a.Text.Theirs + ")"); return v;
        case 1: v.Text = Sql("LOWER(" + a.Text.Ours + ")", "lower(" + a.Text.Theirs + ")"); return v;
        default: {
          // Blanks cut off: an empty result is NULL.
          static const char* ours[] = {"TRIM", "LTRIM", "RTRIM"};
          static const char* theirs[] = {"trim", "ltrim", "rtrim"};
          const int f = Pick(3);
          v.Text = Sql(std::string(ours[f]) + "(" + a.Text.Ours + ")",
                       std::string("NULLIF(") + theirs[f] + "(" + a.Text.Theirs + "), '')");
          return v;
        }
      }
    }
    if (k < 14) {
      // SUBSTRING: a start below 1 counts as 1, a count past the end stops there; empty is NULL.
      const Val a = TextValue(Budget - 1, Agg);
      v = a;
      v.Column = false;
      v.Constant = false;
      v.Primary = true;
      const int start = Pick(5) - 1;
      const bool counted = Chance(65);
      const int count = Pick(5) - 1;
      const bool words = Chance(50);
      const std::string s = std::to_string(start), n = std::to_string(count);
      const std::string ss = start < 0 ? "(" + s + ")" : s, nn = count < 0 ? "(" + n + ")" : n;
      v.Text = Sql("SUBSTRING(" + a.Text.Ours + (words ? " FROM " : ", ") + ss +
                       (counted ? (words ? " FOR " : ", ") + nn : std::string()) + ")",
                   "NULLIF(substr(" + a.Text.Theirs + ", " + std::to_string(std::max(start, 1)) +
                       (counted ? ", " + std::to_string(std::max(count, 0)) : std::string()) + "), '')");
      if (counted) v.Len = std::min(a.Len, std::max(count, 0));
      return v;
    }
    if (k < 15) {
      // CAST to a text of n characters (cut to them). A date, time or timestamp gives its ISO
      // text, but the text of midnight is empty (so NULL) and a timestamp at midnight shows its
      // date alone.
      const Type from = Chance(40) ? Type::Int : Chance(30) ? TemporalType() : Type::Text;
      const Val a = from == Type::Int ? IntValue(Budget - 1, Agg)
                    : Temporal(from)  ? TemporalValue(from, Budget - 1, Agg)
                                      : TextValue(Budget - 1, Agg);
      if (a.Max > 1.0e9) return TextConstant();
      v.Aggregate = a.Aggregate;
      static const int temporal_sizes[] = {2, 5, 8, 10, 12, 19};
      const int n = Temporal(from) ? temporal_sizes[Pick(6)] : 1 + Pick(6);
      const std::string& x = a.Text.Theirs;
      const std::string text = from == Type::Time    ? "NULLIF(" + x + ", '00:00:00')"
                               : from == Type::Stamp ? "CASE WHEN time(" + x + ") = '00:00:00' THEN date(" + x +
                                                           ") ELSE " + x + " END"
                                                     : "CAST(" + x + " AS TEXT)";
      v.Text = Sql("CAST(" + a.Text.Ours + " AS " + (Chance(70) ? "VARCHAR(" : "CHAR(") + std::to_string(n) + "))",
                   "substr(" + text + ", 1, " + std::to_string(n) + ")");
      v.Len = n;
      return v;
    }
    if (k < 16) {
      v = Coalesce(Type::Text, Budget, Agg);
      v.Primary = true;
      return v;
    }
    if (k < 18 || !MayNest()) return Case(Type::Text, Budget, Agg);
    return Scalar(Type::Text);
  }

  // A date, time or timestamp (T).
  Val TemporalValue(Type T, int Budget, bool Agg) {
    Val v;
    const int k = Pick(Budget > 0 ? 11 : 5);
    if (Agg && k >= 2 && k < 4) return Aggregate(T);
    if (k < 1) return Constant(T);
    if (k < 5) {
      if (PickColumn(T, v)) return v;
      return Constant(T);
    }
    if (k < 6) {
      // CAST of a timestamp to its date or its time, of a date to the timestamp of its midnight.
      const Type from = T == Type::Stamp ? Type::Date : Type::Stamp;
      const Val x = TemporalValue(from, Budget - 1, Agg);
      v.Aggregate = x.Aggregate;
      v.Len = T == Type::Date ? 10 : T == Type::Time ? 8 : 19;
      const char* ours = T == Type::Date ? " AS DATE)" : T == Type::Time ? " AS TIME)" : " AS TIMESTAMP)";
      const char* theirs = T == Type::Date ? "date(" : T == Type::Time ? "time(" : "datetime(";
      v.Text = Sql("CAST(" + x.Text.Ours + ours, theirs + x.Text.Theirs + ")");
      return v;
    }
    if (k < 8) return Coalesce(T, Budget, Agg);
    if (k < 9 || !MayNest()) return Case(T, Budget, Agg);
    return Scalar(T);
  }

  Val BoolValue(int Budget, bool Agg) {
    Val v;
    const int k = Pick(Budget > 0 ? 6 : 4);
    if (k < 1) return Constant(Type::Bool);
    if (k < 4) {
      if (PickColumn(Type::Bool, v)) return v;
      return Constant(Type::Bool);
    }
    return Coalesce(Type::Bool, Budget, Agg);
  }

  // An aggregate of the innermost level: its argument reads a column of that level (of any
  // group), at times beside a column of a level around.
  Val Aggregate(Type T) {
    Level* own = Own();
    ++own->Reads;
    Val v;
    v.Aggregate = true;
    v.Len = 6;
    v.Constant = false;
    const bool group_only = own->GroupOnly;
    own->GroupOnly = false;
    Type argument_type = T;
    if (T == Type::Int && Chance(25))
      argument_type = OneOf(std::vector<Type>{Type::Text, Type::Date, Type::Time, Type::Stamp, Type::Float, Type::Bool});
    if (T == Type::Float && Chance(40)) argument_type = Type::Int;
    const std::vector<Ref> columns = Refs(argument_type, Which::Own);
    std::string function;
    if (T == Type::Int) {
      function = argument_type != Type::Int ? "COUNT" : OneOf(std::vector<std::string>{"COUNT", "COUNT", "SUM", "MIN", "MAX"});
    } else if (T == Type::Float) {
      function = argument_type == Type::Int ? "AVG" : OneOf(std::vector<std::string>{"AVG", "AVG", "SUM", "MIN", "MAX"});
    } else {
      function = Pick(2) ? "MIN" : "MAX";
    }
    if (columns.empty() || (T == Type::Int && !plain_ && Chance(20)) || T == Type::Bool) {
      own->GroupOnly = group_only;
      if (T == Type::Int || T == Type::Bool) {
        plain_function_ = "COUNT";
        v.Text = "COUNT(*)";
        v.Max = 1.0e5;
        return v;
      }
      // No column of its own: an aggregate of a constant, of this level still.
      plain_function_ = "MIN";
      const Val c = Constant(T);
      v.Text = "MIN(" + c.Text + ")";
      v.Max = c.Max;
      v.Len = c.Len;
      v.Width = 0;
      return v;
    }
    const Ref& r = OneOf(columns);
    Val argument = Column(r, true);
    if ((argument_type == Type::Int || argument_type == Type::Float) && Chance(20)) {
      Val outer;
      if (PickColumn(argument_type, outer) && argument.Max + outer.Max < IntLimit(argument.Width, argument.Unsigned) * 0.4 &&
          !outer.Unsigned) {
        argument.Text = "(" + argument.Text + " + " + outer.Text + ")";
        argument.Max += outer.Max;
        Common(argument, argument, outer);
      }
    }
    own->GroupOnly = group_only;
    // The aggregate of a partition is one whose parts give the whole's (not AVG).
    if (plain_ && function == "AVG") function = "SUM";
    // A sum of LARGEINT edges would leave the 64 bits: of the values divided by a million.
    if ((function == "SUM" || function == "AVG") && argument.Max > 1.0e13) {
      argument.Text = "(" + argument.Text + " / 1000000)";
      argument.Max /= 1.0e6;
      argument.Edge = false;
    }
    if (function != "SUM" && function != "AVG" && argument.Edge && argument.Column && EdgeDraw(30))
      argument = EdgeOfColumn(argument, false);
    plain_function_ = function;
    v.Max = function == "COUNT" ? 1.0e5 : function == "SUM" ? argument.Max * 1.0e4 : argument.Max;
    v.Width = function == "COUNT" ? 32 : function == "SUM" ? 64 : argument.Width;
    v.Unsigned = (function == "MIN" || function == "MAX") && argument.Unsigned;
    v.Mixed = v.Unsigned && argument.Mixed;
    v.Edge = (function == "MIN" || function == "MAX") && argument.Edge;
    v.Len = argument.Len;
    if (T == Type::Text) {
      // MIN and MAX take texts without regard to case (of 'b' and 'B' the one read first):
      // the answer is cased, or the argument is.
      const bool upper = Chance(50);
      const std::string f = upper ? "UPPER" : "LOWER", g = upper ? "upper" : "lower";
      if (plain_ || Chance(50)) {
        v.Text = Sql(function + "(" + f + "(" + argument.Text.Ours + "))",
                     function + "(" + g + "(" + argument.Text.Theirs + "))");
      } else {
        v.Text = Sql(f + "(" + function + "(" + argument.Text.Ours + "))",
                     g + "(" + function + "(lower(" + argument.Text.Theirs + ")))");
      }
      return v;
    }
    // DISTINCT before the parenthesis: the dialect's spelling.
    if ((function == "COUNT" || function == "SUM" || function == "AVG") && !plain_ && Chance(20)) {
      v.Text = {function + " DISTINCT (" + argument.Text.Ours + ")", function + "(DISTINCT " + argument.Text.Theirs + ")"};
      return v;
    }
    v.Text = function + "(" + argument.Text + ")";
    return v;
  }

  // A scalar subquery: an aggregate without GROUP BY, one row.
  Val Scalar(Type T) {
    Want w;
    w.Types = {T};
    w.OneRow = true;
    const Made m = Subquery(w);
    Val v = FromCol(m.Columns[0]);
    v.Text = m.Text;
    return v;
  }

  // ---- conditions ----------------------------------------------------------------------------

  static bool Numeric(Type T) { return T == Type::Int || T == Type::Float; }

  // A op B as the dialect compares them: three-valued (False for a NULL), but two-valued (a
  // NULL below every value, equal to NULL) where one side is a text constant and the other is
  // not a constant, or a column meets a date, time or timestamp constant; texts in the root
  // order.
  static Sql Compare(const Val& A, const std::string& Op, const Val& B, Type T) {
    const bool two_valued = (T == Type::Text && A.Constant != B.Constant) ||
                            (Temporal(T) && ((A.Column && B.Constant) || (B.Column && A.Constant)));
    std::string a = A.Text.Theirs, b = B.Text.Theirs;
    if (T == Type::Text && Op != "=" && Op != "<>") {
      a = "ROOTKEY(" + a + ")";
      b = "ROOTKEY(" + b + ")";
    }
    return {A.Text.Ours + " " + Op + " " + B.Text.Ours,
            two_valued ? SqliteTwoValued(a, Op, b) : SqliteThreeValued(a + " " + Op + " " + b)};
  }

  std::string Operator() {
    static const std::vector<std::string> ops = {"=", "=", "<>", "<", "<=", ">", ">="};
    return OneOf(ops);
  }

  Type ComparedType() {
    const int t = Pick(20);
    return t < 9 ? Type::Int : t < 14 ? Type::Text : t < 16 ? Type::Float : t < 18 ? TemporalType() : Type::Bool;
  }
  // The type of a value searched in a list or a nested query's result (no BOOLEAN).
  Type SearchedType() {
    const int t = Pick(10);
    return t < 6 ? Type::Int : t < 8 ? Type::Text : t < 9 ? Type::Float : TemporalType();
  }

  // A condition of the innermost level, True, False or unknown as the dialect has it, and in
  // SQLite's words with the same value (NULL where the dialect's is unknown).
  Sql Condition(int Budget, bool Agg) {
    ++conditions_open_;
    struct Close {
      int& Open;
      ~Close() { --Open; }
    } close{conditions_open_};
    if (Budget > 0 && Chance(30)) {
      const Sql a = Condition(Budget - 1, Agg), b = Condition(Budget - 1, Agg);
      switch (Pick(5)) {
        case 0: return "(" + AndPart(a) + " AND " + AndPart(b) + ")";
        case 1: return "(" + a + " OR " + b + ")";
        case 2: return "NOT (" + a + ")";
        case 3: return {"(" + a.Ours + ") IS UNKNOWN", "(" + a.Theirs + ") IS NULL"};
        default: {
          // IS [NOT] TRUE / FALSE keeps an unknown condition unknown; IS NOT UNKNOWN is known.
          switch (Pick(5)) {
            case 0: return {"(" + a.Ours + ") IS TRUE", "(" + a.Theirs + ")"};
            case 1: return {"(" + a.Ours + ") IS FALSE", "NOT (" + a.Theirs + ")"};
            case 2: return {"(" + a.Ours + ") IS NOT TRUE", "NOT (" + a.Theirs + ")"};
            case 3: return {"(" + a.Ours + ") IS NOT FALSE", "(" + a.Theirs + ")"};
            default: return {"(" + a.Ours + ") IS NOT UNKNOWN", "(" + a.Theirs + ") IS NOT NULL"};
          }
        }
      }
    }
    const int drawn = edge_refusals_drawn_;
    Level* own = Own();
    const int own_reads = own ? own->Reads : 0;
    const std::vector<int> reads = ReadsNow();
    const Sql leaf = DaysCompared(LeafCondition(Budget, Agg), edge_refusals_drawn_ == drawn, reads);
    if (own && depth_ == 0 && level_conditions_ > 0 && own->Reads == own_reads) own->Unread = true;
    return leaf;
  }

  // A condition of the innermost level that is no AND, OR, NOT or IS of conditions.
  Sql LeafCondition(int Budget, bool Agg) {
    if (!Agg && Chance(30)) {
      Sql s;
      if (IndexCondition(s)) {
        ++Own()->Reads;
        return s;
      }
    }
    const bool nest = MayNest() && Chance(NestChance(34));
    switch (nest ? 9 + Pick(5) : Pick(9)) {
      case 0:
      case 1: {
        // Numbers: an integer or a float against a number or a constant.
        const Type t = Chance(75) ? Type::Int : Type::Float;
        const Val a = Value(t, Budget, Agg);
        const Val b = edges_ && Chance(15) ? EdgeIntConstant()
                      : Chance(50)         ? Constant(Chance(80) ? t : Type::Float)
                                           : Value(Chance(70) ? t : Type::Int, Budget, Agg);
        return Pick(2) ? Compare(a, Operator(), b, Type::Int) : Compare(b, Operator(), a, Type::Int);
      }
      case 2: {
        // A text against a constant (two-valued) or another text.
        const Val a = Chance(60) ? (PickColumnOr(Type::Text)) : TextValue(Budget, Agg);
        const std::string op = Operator();
        if (Chance(30)) return Compare(a, op, TextValue(Budget, Agg), Type::Text);
        if (dialect_only_ && Chance(15) && a.Column) return a.Text.Ours + " " + op + " NULL";
        const Val c = TextConstant();
        return Pick(2) ? Compare(a, op, c, Type::Text) : Compare(c, op, a, Type::Text);
      }
      case 3: {
        Val a = Chance(70) ? PickColumnOr(ComparedType()) : Value(ComparedType(), Budget, Agg);
        // TRUE or FALSE first would be read as a condition of its own.
        if (a.Constant && (a.Text.Ours == "TRUE" || a.Text.Ours == "FALSE")) a.Text = "COALESCE(" + a.Text + ", FALSE)";
        const std::string is = Pick(2) ? " IS NULL" : " IS NOT NULL";
        return a.Text + is;
      }
      case 4: return Between(Budget, Agg);
      case 5: return InList(Budget, Agg);
      case 6: return Like(Budget, Agg);
      case 7: {
        // Dates, times or timestamps, or a BOOLEAN: itself, against TRUE or FALSE.
        if (Chance(50)) {
          const Type t = TemporalType();
          const Val a = Chance(60) ? PickColumnOr(t) : TemporalValue(t, Budget, Agg);
          const Val b = Chance(60) ? Constant(t) : TemporalValue(t, Budget, Agg);
          return Compare(a, Operator(), b, t);
        }
        Val l = Chance(75) ? PickColumnOr(Type::Bool) : BoolValue(Budget, Agg);
        if (Chance(50)) return l.Text;
        // TRUE or FALSE first would be read as a condition of its own.
        if (l.Constant) l.Text = "COALESCE(" + l.Text + ", FALSE)";
        return Compare(l, Chance(70) ? "=" : "<>", Constant(Type::Bool), Type::Bool);
      }
      case 8: {
        const Type t = Chance(60) ? Type::Int : Type::Text;
        const Val a = Value(t, Budget, Agg), b = Value(t, Budget, Agg);
        return Compare(a, Operator(), b, t);
      }
      case 9:
      case 10: {
        const Made m = Subquery(Want{});
        return (Chance(35) ? "NOT EXISTS " : "EXISTS ") + m.Text;
      }
      case 11: return InSubquery(Budget, Agg);
      case 12: return Quantified(Budget);
      default: {
        const Type t = ComparedType() == Type::Text ? Type::Text : Chance(80) ? Type::Int : Type::Float;
        const Val s = Scalar(t);
        const Val other = Chance(40) ? Constant(t) : Value(t, Budget, Agg);
        return Pick(2) ? Compare(s, Operator(), other, t) : Compare(other, Operator(), s, t);
      }
    }
  }

  // A column of the type, or a value of it where none is reachable.
  Val PickColumnOr(Type T) {
    Val v;
    if (PickColumn(T, v)) return v;
    return Value(T, 0, false);
  }

  // v [NOT] BETWEEN low AND high: unknown where an operand is NULL; texts without regard to case.
  Sql Between(int Budget, bool Agg) {
    const int t = Pick(10);
    const Type type = t < 5 ? Type::Int : t < 7 ? Type::Text : t < 8 ? Type::Float : TemporalType();
    const Val v = Chance(60) ? PickColumnOr(type) : Value(type, Budget, Agg);
    const Val low = edges_ && type == Type::Int && Chance(15) ? EdgeIntConstant()
                    : Chance(60)                              ? Constant(type)
                                                              : Value(type, 0, Agg);
    const Val high = edges_ && type == Type::Int && Chance(15) ? EdgeIntConstant()
                     : Chance(60)                              ? Constant(type)
                                                               : Value(type, 0, Agg);
    const bool no = Chance(30);
    const auto fold = [&](const Val& x) { return type == Type::Text ? "lower(" + x.Text.Theirs + ")" : x.Text.Theirs; };
    return {v.Text.Ours + (no ? " NOT" : "") + " BETWEEN " + low.Text.Ours + " AND " + high.Text.Ours,
            std::string(no ? "NOT " : "") + SqliteBetween(fold(v), fold(low), fold(high))};
  }

  // v [NOT] IN (list): unknown for a NULL v; a NULL element matches nothing; texts without
  // regard to case.
  Sql InList(int Budget, bool Agg) {
    const Type t = SearchedType();
    const Val v = Chance(60) ? PickColumnOr(t) : Value(t, Budget, Agg);
    std::string ours, theirs;
    const int n = 1 + Pick(3);
    for (int i = 0; i < n; ++i) {
      if (Chance(15)) {
        ours += std::string(i ? ", " : "") + "NULL";
        continue;
      }
      Val e;
      if (!(Chance(30) && PickColumn(t, e))) e = edges_ && t == Type::Int && Chance(15) ? EdgeIntConstant() : Constant(t);
      ours += (i ? ", " : "") + e.Text.Ours;
      theirs += " OR " + (t == Type::Text ? SqliteThreeValued("lower(" + v.Text.Theirs + ") = lower(" + e.Text.Theirs + ")")
                                          : SqliteThreeValued(v.Text.Theirs + " = " + e.Text.Theirs));
    }
    const bool no = Chance(30);
    const std::string found = "(CASE WHEN (" + v.Text.Theirs + ") IS NULL THEN NULL WHEN 0" + theirs + " THEN 1 ELSE 0 END)";
    return {v.Text.Ours + (no ? " NOT IN (" : " IN (") + ours + ")", no ? "NOT " + found : found};
  }

  // v [NOT] LIKE pattern, case-sensitive: a NULL is matched as the empty text (a pattern whose
  // only % ends it is a comparison of the prefix, two-valued: the same answer).
  Sql Like(int Budget, bool Agg) {
    const Val a = Chance(70) ? PickColumnOr(Type::Text) : TextValue(Budget, Agg);
    static const std::vector<std::string> patterns = {"a%", "A%", "ab%", "Ab%", "%b", "%B%", "_b%", "a_%", "%",
                                                      "b",  "% %", "_",   "%c",  "a b%", "%b c%", " %", "%a_", "B_"};
    const std::string pattern = OneOf(patterns);
    const std::string like = Chance(25) ? " NOT LIKE " : " LIKE ";
    const std::string escape = Chance(10) ? " ESCAPE '!'" : "";
    return {a.Text.Ours + like + "'" + pattern + "'" + escape,
            "COALESCE(" + a.Text.Theirs + ", '')" + like + "'" + pattern + "'" + escape};
  }

  // v [NOT] IN (query), searched two-valued: a NULL v is in a result that holds a NULL.
  Sql InSubquery(int Budget, bool Agg) {
    const Type t = SearchedType();
    const Val v = Chance(50) ? PickColumnOr(t) : Value(t, Budget, Agg);
    Want w;
    w.Types = {t};
    w.TheirsName = "V_";
    const Made m = Subquery(w);
    const std::string none = t == Type::Int ? "-99999999999" : t == Type::Float ? "-1e300" : t == Type::Text ? "'~~'" : "'0000'";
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
    const Type t = SearchedType();
    // No edge refusal in v: SQLite computes it inside the EXISTS, for a row of the query only,
    // and never where the query has none (seed 71057, round 26: a date moved out of the
    // calendar = ALL over no row). The edge numbers are drawn as ever.
    ++edge_quiet_;
    const Val v = Chance(50) ? PickColumnOr(t) : Value(t, Budget - 1, false);
    --edge_quiet_;
    const std::string op = Operator();
    Want w;
    w.Types = {t};
    w.TheirsName = "V_";
    const Made m = Subquery(w);
    const int which = Pick(3);
    const std::string q = "Q" + std::to_string(++derived_) + "_";
    const bool order = t == Type::Text && op != "=" && op != "<>";
    const std::string a = order ? "ROOTKEY(" + v.Text.Theirs + ")" : v.Text.Theirs;
    const std::string b = order ? "ROOTKEY(" + q + ".V_)" : q + ".V_";
    const std::string holds = SqliteTwoValued(a, op, b);
    const std::string from = " (SELECT 1 FROM " + m.Text.Theirs + " " + q + " WHERE ";
    const Sql c = {v.Text.Ours + " " + op + (which == 0 ? " ALL " : which == 1 ? " ANY " : " SOME ") + m.Text.Ours,
                   which == 0 ? "NOT EXISTS" + from + "NOT " + holds + ")" : "EXISTS" + from + holds + ")"};
    return Chance(20) ? "NOT (" + c + ")" : c;
  }

  // A constant a column's rows may hold, drawn evenly from what they draw from (so most are
  // rare among the rows, and an index finds them faster than a scan): N's run up to twice the
  // table's first rows.
  Val KeyConstant(const Col& C, const std::string& Table) {
    Val v;
    v.Constant = true;
    if (C.Name == "N") return Val{std::to_string(1 + Pick(2 * std::max(1, TableOf(Table).Rows)))};
    if (C.Name == "K") return Val{std::to_string(1 + Pick(12))};
    if (C.Name == "I" && C.Edge && Chance(30)) return EdgeIntConstant(C.Width, C.Unsigned, static_cast<size_t>(Pick(4)));
    if (C.T == Type::Text && edges_ && C.Size && Chance(25)) {
      v.Text = "'" + FullText(C.Size, Pick(3)) + "'";
      v.Len = C.Size;
      return v;
    }
    if (Temporal(C.T) && edges_ && Chance(25)) return EdgeTemporal(C.T);
    if (C.Name == "I") {
      const int n = i_values[Pick(16)];
      v.Text = n < 0 && !C.Unsigned ? "(" + std::to_string(n) + ")" : std::to_string(std::abs(n));
      v.Max = std::abs(n);
      return v;
    }
    if (C.T == Type::Text) {
      const std::string& w = Words()[static_cast<size_t>(Pick(static_cast<int>(Words().size())))];
      v.Text = "'" + w + "'";
      v.Len = static_cast<int>(w.size());
      return v;
    }
    if (C.T == Type::Float) {
      const int q = f_quarters[Pick(16)];
      v.Text = q < 0 ? "(" + FloatText(q) + ")" : FloatText(q);
      v.Max = std::abs(q) / 4.0;
      v.Constant = q >= 0;
      return v;
    }
    if (Temporal(C.T)) return TemporalConstant(C.T, TemporalAt(C.T, static_cast<size_t>(Pick(14))));
    return Constant(C.T);
  }

  // A condition an index of a stored FROM item of the innermost level can serve: equalities on
  // its leading columns (IS NULL, or UPPER / LOWER of a NOCASE text column against a constant
  // of that case), and a range on the next.
  bool IndexCondition(Sql& Out) {
    Level* own = Own();
    if (!own || own->GroupOnly) return false;
    std::vector<std::pair<const Item*, const Index*>> usable;
    for (size_t i = 0; i < own->Items.size(); ++i) {
      const Item& item = own->Items[i];
      if (item.Table.empty() || i < own->First || i >= own->End) continue;
      for (const Index& ix : indexes_)
        if (ix.Table == item.Table) usable.emplace_back(&item, &ix);
    }
    if (usable.empty()) return false;
    const auto& [item, ix] = OneOf(usable);
    const size_t equal = static_cast<size_t>(Pick(static_cast<int>(ix->Columns.size()) + 1));
    Sql out;
    for (size_t c = 0; c <= equal && c < ix->Columns.size(); ++c) {
      const Col* col = nullptr;
      for (const Col& x : item->Columns)
        if (x.Name == ix->Columns[c]) col = &x;
      if (!col) return false;
      Val field = FromCol(*col);
      field.Column = true;
      field.Text = item->Alias + "." + col->Name;
      Sql term;
      if (c < equal) {
        // IS NULL too, more often past the first column (it extends an equality there).
        if (Chance(c == 0 ? 10 : 30)) {
          term = field.Text + " IS NULL";
        } else if (col->T == Type::Text && ix->NoCase[c] && Chance(60)) {
          const bool upper = Chance(50);
          const Val k = KeyConstant(*col, item->Table);
          std::string text = k.Text.Ours.substr(1, k.Text.Ours.size() - 2);
          for (char& ch : text) ch = static_cast<char>(upper ? std::toupper(ch) : std::tolower(ch));
          Val cased = field;
          cased.Column = false;
          cased.Text = Sql((upper ? "UPPER(" : "LOWER(") + field.Text.Ours + ")",
                           (upper ? "upper(" : "lower(") + field.Text.Theirs + ")");
          Val kc = k;
          kc.Text = "'" + text + "'";
          term = Compare(cased, "=", kc, Type::Text);
        } else {
          term = Compare(field, "=", KeyConstant(*col, item->Table), col->T);
        }
      } else {
        static const std::vector<std::string> ranges = {"<", "<=", ">", ">="};
        term = Compare(field, OneOf(ranges), KeyConstant(*col, item->Table), col->T);
        if (Chance(30))
          term = "(" + term + " AND " + Compare(field, OneOf(ranges), KeyConstant(*col, item->Table), col->T) + ")";
      }
      out = out.Ours.empty() ? term : out + " AND " + term;
    }
    Out = "(" + out + ")";
    return true;
  }

  // A function that refuses a NULL or an argument outside its range (30016, 30623, 30624) over a
  // numeric column of the innermost level, one an index of its item holds where there is one,
  // behind a guard written before it that leaves those values out: c IS NOT NULL AND
  // SQRT(ABS(c)) <> 1, c >= 0 AND SQRT(c) < 2, c > 0 AND LOG(c) ..., c BETWEEN -1 AND 1 AND
  // ASIN(c) ..., ROUND, CEIL and FLOOR within 32 bits, SIGN, POWER. The parts of an AND are
  // computed in the order written, each for the rows the parts before it let through, with or
  // without an index that serves the guard (or another part), so the statement never refuses.
  bool GuardedFunction(Sql& Out) {
    Level* own = Own();
    if (!own || own->GroupOnly) return false;
    std::vector<Ref> all, indexed;
    for (size_t i = 0; i < own->Items.size(); ++i) {
      const Item& item = own->Items[i];
      if (i < own->First || i >= own->End) continue;
      for (const Col& c : item.Columns) {
        if (!Numeric(c.T)) continue;
        const Ref r{item.Alias + "." + c.Name, item.Alias, c.Name, c};
        all.push_back(r);
        for (const Index& ix : indexes_)
          if (!item.Table.empty() && ix.Table == item.Table &&
              std::find(ix.Columns.begin(), ix.Columns.end(), c.Name) != ix.Columns.end()) {
            indexed.push_back(r);
            break;
          }
      }
    }
    if (all.empty()) return false;
    const Ref& r = !indexed.empty() && Chance(85) ? OneOf(indexed) : OneOf(all);
    Val c = FromCol(r.C);
    c.Column = true;
    c.Text = r.Text;
    const Val zero = Val{"0"}, one = Val{"1"};
    Val minus_one = Val{Sql("(-1)")};
    const auto number = [&](int n) {
      Val v{std::to_string(n)};
      v.Max = n;
      v.Constant = true;
      return v;
    };
    const std::string& x = c.Text.Ours;
    const std::string& y = c.Text.Theirs;
    Sql guard, f;
    // Within 32 bits: ROUND, CEIL and FLOOR refuse a result outside them.
    const Sql within = c.Max > 1.0e9 ? Sql("(" + Compare(c, ">=", number(-1000000000), Type::Int) + " AND " +
                                           Compare(c, "<=", number(1000000000), Type::Int) + ")")
                                     : Sql(x + " IS NOT NULL", y + " IS NOT NULL");
    int k = Pick(9);
    // ABS of a signed type's least value is that value, which SQRT refuses.
    if (k == 0 && c.Edge && !c.Unsigned) k = 1;
    switch (k) {
      case 0:
        guard = Sql(x + " IS NOT NULL", y + " IS NOT NULL");
        f = Sql("SQRT(ABS(" + x + "))", "sqrt(abs(" + y + "))");
        break;
      case 1:
        guard = Compare(c, Chance(50) ? ">=" : ">", zero, Type::Int);
        f = Sql("SQRT(" + x + ")", "sqrt(" + y + ")");
        break;
      case 2:
        guard = Compare(c, Chance(50) ? ">" : ">=", Chance(50) ? one : number(2), Type::Int);
        f = Sql("LOG(" + x + ")", "ln(" + y + ")");
        break;
      case 3:
        guard = "(" + Compare(c, ">=", minus_one, Type::Int) + " AND " + Compare(c, "<=", one, Type::Int) + ")";
        f = Chance(50) ? Sql("ASIN(" + x + ")", "asin(" + y + ")") : Sql("ACOS(" + x + ")", "acos(" + y + ")");
        break;
      case 4:
        guard = within;
        f = Sql("ROUND(" + x + ")", "CAST(CASE WHEN abs((" + y + ") - trunc(" + y + ")) = 0.5 THEN 2 * round((" + y +
                                       ") / 2.0) ELSE round(" + y + ") END AS INTEGER)");
        break;
      case 5:
        guard = within;
        f = Chance(50) ? Sql("CEIL(" + x + ")", "CAST(ceil(" + y + ") AS INTEGER)")
                       : Sql("FLOOR(" + x + ")", "CAST(floor(" + y + ") AS INTEGER)");
        break;
      case 6:
        guard = Sql(x + " IS NOT NULL", y + " IS NOT NULL");
        f = Sql("SIGN(" + x + ")", "CAST(sign(" + y + ") AS INTEGER)");
        break;
      case 7:
        guard = Sql(x + " IS NOT NULL", y + " IS NOT NULL");
        f = Sql("POWER(" + x + ", 2)", "pow(" + y + ", 2)");
        break;
      default:
        guard = Compare(c, ">=", zero, Type::Int);
        f = Sql("POWER(" + x + ", 0.5)", "pow(" + y + ", 0.5)");
        break;
    }
    Val fv;
    fv.Text = f;
    fv.Constant = false;
    const Val bound = number(Pick(4));
    Out = "(" + guard + " AND " + (Chance(50) ? Compare(fv, Operator(), bound, Type::Int) : Compare(bound, Operator(), fv, Type::Int)) + ")";
    return true;
  }

  // ---- queries -------------------------------------------------------------------------------

  // A query one level in, in parentheses.
  Made Subquery(const Want& W) {
    ++depth_;
    Made m = QueryExpr(W, false);
    --depth_;
    m.Text = "(" + m.Text + ")";
    return m;
  }

  // A query expression: a query, or a set operation over two or three of them.
  Made QueryExpr(const Want& W, bool Top) {
    if (W.OneRow || W.AtMostOneRow || W.Force != Kind::Any || !MayNest() || !Chance(Top ? 25 : NestChance(20)))
      return Spec(W, Top);
    static const std::vector<std::string> ops = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT"};
    Want first = W;
    first.NoTop = true;
    first.Branch = true;
    Made left = Spec(first, Top);
    // Later branches: their columns take the first branch's types.
    Want next;
    next.Types.clear();
    for (const Col& c : left.Columns) next.Types.push_back(c.T);
    next.Limits = left.Columns;
    // Texts of any length (the first branch's size does not cut them), unless the whole goes
    // into a column; integers within the first branch's width and the column's, and never
    // negative where the column is unsigned (a later branch's -3 went into a BYTE as 253).
    for (size_t i = 0; i < next.Limits.size(); ++i) {
      const bool target = i < W.Limits.size();
      next.Limits[i].Size = target ? W.Limits[i].Size : 0;
      next.Limits[i].Stored = target && W.Limits[i].Stored;
      if (target && W.Limits[i].Stored) next.Limits[i].Max = W.Limits[i].Max;
      if (target && W.Limits[i].T == Type::Int) {
        next.Limits[i].Width = std::min(next.Limits[i].Width, W.Limits[i].Width);
        next.Limits[i].Unsigned = next.Limits[i].Unsigned || W.Limits[i].Unsigned;
      }
    }
    next.NoTop = true;
    next.Branch = true;
    next.Later = true;
    std::string op = OneOf(ops);
    if (dialect_only_ && Chance(25)) op = Pick(2) ? "INTERSECT ALL" : "EXCEPT ALL";
    // A third branch: the operators' precedence (INTERSECT binds tighter) decides whether the
    // first two or the last two go together; SQLite takes compound operators left to right, so
    // a right operand of its own is a derived table there.
    const bool three = Chance(35);
    std::string op2;
    bool tighter = false, nested = false;
    if (three) {
      op2 = OneOf(ops);
      if (dialect_only_ && Chance(25)) op2 = "EXCEPT ALL";
      tighter = op2.rfind("INTERSECT", 0) == 0 && op.rfind("INTERSECT", 0) != 0;
      nested = (tighter && (!Top || !statement_ || Chance(50))) || Chance(20);
    }
    // Where the last two go together, the second's floats meet the third's as floats (only the
    // whole takes the first branch's integers): it makes none of them an integer.
    Want second = next;
    if (nested && op2 != "UNION ALL") second.Later = false;
    Made right = Spec(second, false);
    const auto merge = [&](const Made& m) {
      for (size_t i = 0; i < left.Columns.size() && i < m.Columns.size(); ++i) {
        left.Columns[i].Len = std::max(left.Columns[i].Len, m.Columns[i].Len);
        left.Columns[i].Max = std::max(left.Columns[i].Max, m.Columns[i].Max);
        left.Columns[i].Edge = left.Columns[i].Edge || m.Columns[i].Edge;
        left.Columns[i].Currency = left.Columns[i].Currency || m.Columns[i].Currency;
      }
      left.Rows += m.Rows;
    };
    merge(right);
    if (three) {
      // Where the last two go together, the third goes first under the second's types: an
      // integer within the second's width too, never negative under an unsigned one (an AVG
      // of 100015 under a second branch's WORD column wrapped to 34479 before the whole took
      // the first branch's INTEGER).
      Want last = next;
      if (nested)
        for (size_t i = 0; i < last.Limits.size() && i < right.Columns.size(); ++i)
          if (last.Limits[i].T == Type::Int && right.Columns[i].T == Type::Int) {
            // (A width of 0: a constant's, which bounds nothing.)
            if (right.Columns[i].Width > 0)
              last.Limits[i].Width = last.Limits[i].Width > 0 ? std::min(last.Limits[i].Width, right.Columns[i].Width)
                                                              : right.Columns[i].Width;
            last.Limits[i].Unsigned = last.Limits[i].Unsigned || right.Columns[i].Unsigned;
          }
      Made third = Spec(last, false);
      merge(third);
      if (nested) {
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

  // A stored table whose rows the budget allows (the smallest where none is).
  const Table_& FittingTable(double Budget) {
    std::vector<const Table_*> fit;
    for (const Table_& t : tables_)
      if (t.Rows <= Budget) fit.push_back(&t);
    if (fit.empty()) {
      const Table_* least = &tables_.front();
      for (const Table_& t : tables_)
        if (t.Rows < least->Rows) least = &t;
      return *least;
    }
    return *OneOf(fit);
  }

  // The FROM of a new innermost level (pushed on scopes_): one to three items, tables under
  // their own name or an alias from the pool, and derived tables, joined by commas and every
  // join form, within the rows the level's budget allows. Joins: equalities of comma items,
  // for WHERE. Hole: where P may go (an inner join's ON gets the marker, when one is chosen).
  Sql From(int Items, std::vector<Sql>& Joins, Hole H, double Budget = 0) {
    const double budget = Budget > 0 ? Budget : FromBudget();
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
    double rows = 1;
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
      // No item more where even the smallest table would take the FROM past its budget.
      if (i > 0 && rows * MinRows() * 0.3 > budget) {
        forms.resize(i);
        break;
      }
      Item item;
      Sql source;
      double item_rows = 1;
      const double left = budget / rows;
      if (MayNest() && Chance(NestChance(24))) {
        ++depth_;
        const Made d = QueryExpr(Want{}, false);
        --depth_;
        item.Columns = d.Columns;
        item_rows = d.Rows;
        item.Alias = FreshAlias(scopes_.back().Items);
        // SQLite (3.40) flattens a derived table into the query around it where it then refuses
        // a UNION ALL whose first branch has a RIGHT JOIN when a JOIN ... ON follows ("ON clause
        // references tables to its right"), and answers wrong for a correlated one on the
        // NULL-extended side of an outer join (it keeps the outer value of a column the derived
        // table shows): there a derived table is read through SELECT * ... LIMIT -1, which limits
        // nothing and keeps it whole.
        source = Sql("(" + d.Text.Ours + ") " + item.Alias,
                     "(SELECT * FROM (" + d.Text.Theirs + ") LIMIT -1) " + item.Alias);
        // A derived table that takes the FROM past its budget: a stored table in its place.
        bool joinable = false;
        for (const Item& before : scopes_.back().Items)
          for (const Col& a : before.Columns)
            for (const Col& b : item.Columns) joinable = joinable || (a.T == b.T && a.T != Type::Bool);
        if (i > 0 && rows * item_rows * (joinable ? 0.3 : 1.0) > budget) item.Columns.clear();
      }
      if (item.Columns.empty()) {
        const Table_& t = FittingTable(i == 0 ? left : left / 0.3);
        const std::string& table = t.Name;
        const bool own_name = Chance(30);
        item.Alias = own_name ? FreshAlias(scopes_.back().Items, table) : FreshAlias(scopes_.back().Items);
        item.Columns = t.Columns;
        item.Table = table;
        item_rows = t.Rows;
        source = item.Alias == table ? Sql(table) : Sql(table + (Chance(20) ? " AS " : " ") + item.Alias);
      }
      scopes_.back().Items.push_back(item);
      scopes_.back().Largest = std::max(scopes_.back().Largest, item_rows);
      if (i == 0) {
        text = source;
        rows = item_rows;
        continue;
      }
      JoinForm form = forms[i];
      // Past the budget a join keeps an equality: no cross product.
      const bool over = rows * item_rows > budget;
      if (over && (form == JoinForm::Cross || form == JoinForm::Natural || form == JoinForm::Comma))
        form = JoinForm::Inner;
      if (form == JoinForm::Comma) {
        close(i - 1);
        group = comma_group = i;
        text = text + ", ";
        group_at = text.Theirs.size();
        text = text + source;
        rows *= item_rows;
        if (Chance(75)) {
          const Sql e = Equality(i, 0);
          if (!e.Ours.empty()) {
            Joins.push_back(e);
            rows *= 0.3;
          }
        }
        continue;
      }
      // A NATURAL JOIN compares the columns of one name: of one type, so that they compare.
      if (form == JoinForm::Natural) {
        for (size_t b = group; b < i; ++b)
          for (const Col& l : scopes_.back().Items[b].Columns)
            for (const Col& r : item.Columns)
              if (l.Name == r.Name && l.T != r.T) form = JoinForm::Inner;
      }
      // A join without ON or USING takes the joins after it into its right operand: A CROSS
      // JOIN B JOIN C ON ... is A CROSS JOIN (B JOIN C ON ...), whose ON reaches B and C only.
      if (form == JoinForm::Cross || form == JoinForm::Natural) {
        text = text + (form == JoinForm::Cross ? " CROSS JOIN " : " NATURAL JOIN ");
        nested.emplace_back(text.Theirs.size(), i);
        text = text + source;
        group = i;
        rows *= item_rows;
        continue;
      }
      if (form == JoinForm::Using) {
        const Item& left_item = scopes_.back().Items[i - 1];
        std::vector<std::string> shared;
        // Not a BOOLEAN: a join of two values is nearly a cross product.
        for (const Col& c : item.Columns)
          for (const Col& l : left_item.Columns)
            if (c.Name == l.Name && c.T == l.T && c.T != Type::Bool) shared.push_back(c.Name);
        if (!shared.empty()) {
          text = text + (Chance(50) ? " JOIN " : " LEFT JOIN ") + source + " USING (" + OneOf(shared) + ")";
          rows *= item_rows * 0.3;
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
      // Without an equality ON is tried for every pair of rows.
      const double pairs = on.Ours.empty() ? rows * item_rows : std::max(rows, rows * item_rows * 0.3);
      level.Rows = pairs;
      if (on.Ours.empty() || Chance(30)) on = on.Ours.empty() ? Condition(1, false) : "(" + on + " AND " + Condition(1, false) + ")";
      if (i == hole_at) {
        hole_agg_ = false;
        on = on + Marker(" AND ", 1);
      }
      level.First = 0;
      level.End = SIZE_MAX;
      level.Hidden = true;
      rows = pairs + (form == JoinForm::Inner ? 0 : rows + item_rows);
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
    scopes_.back().Rows = rows;
    return text;
  }

  // An equality between item Index and an item from First on before it, of columns of one
  // type (keys and small numbers first, where they have them).
  Sql Equality(size_t Index, size_t First) {
    const Level& level = scopes_.back();
    const Item& right = level.Items[Index];
    const Item& left = level.Items[First + static_cast<size_t>(Pick(static_cast<int>(Index - First)))];
    std::vector<std::pair<Val, Val>> pairs, keys;
    for (const Col& r : right.Columns)
      for (const Col& l : left.Columns)
        if ((r.T == l.T && r.T != Type::Bool) || (Numeric(r.T) && Numeric(l.T) && Chance(10))) {
          Val a = FromCol(l), b = FromCol(r);
          a.Column = b.Column = true;
          a.Text = left.Alias + "." + l.Name;
          b.Text = right.Alias + "." + r.Name;
          pairs.emplace_back(a, b);
          if ((l.Name == "K" || l.Name == "N" || l.Name == "I") && (r.Name == "K" || r.Name == "N" || r.Name == "I"))
            keys.emplace_back(a, b);
        }
    if (pairs.empty()) return {};
    const auto& p = !keys.empty() && Chance(70) ? OneOf(keys) : OneOf(pairs);
    Type type = Type::Int;
    for (const Col& c : left.Columns)
      if (left.Alias + "." + c.Name == p.first.Text.Ours) type = Numeric(c.T) ? Type::Int : c.T;
    return Pick(2) ? Compare(p.first, "=", p.second, type) : Compare(p.second, "=", p.first, type);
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

  // A select-list value of type T for a result column that must fit Limit (a later branch of
  // a set operation: the first branch's type; INSERT: the column's).
  Val Fitted(Val V, Type T, const Col* Limit) {
    if (!Limit) return V;
    if (!Fits(V, *Limit)) {
      // An aggregate stays one (a HAVING may stand beside it, and SQLite wants a HAVING without
      // GROUP BY in a query of one group): a sign of a count fits, or the least of a constant
      // that fits.
      if (T == Type::Text && !V.Aggregate) return Val{"'b'"};
      if (!V.Aggregate) {
        V = Constant(T);
      } else if (T != Type::Int) {
        const Val c = T == Type::Text ? Val{"'b'"} : Constant(T);
        V = c;
        V.Text = "MIN(" + c.Text + ")";
        V.Aggregate = true;
        V.Constant = false;
      } else {
        V = Val{Sql("SIGN(COUNT(*))", "CAST(sign(COUNT(*)) AS INTEGER)")};
        V.Aggregate = true;
        V.Max = 1;
      }
    }
    // A signed value at an edge of its type has no ABS in it: a constant in its place.
    if (T == Type::Int && Limit->Unsigned && V.Edge && !V.Unsigned) {
      if (!V.Aggregate) {
        V = Constant(T);
      } else {
        V = Val{Sql("SIGN(COUNT(*))", "CAST(sign(COUNT(*)) AS INTEGER)")};
        V.Aggregate = true;
        V.Max = 1;
      }
    }
    if (T == Type::Int && Limit->Unsigned && (!V.Unsigned || V.Mixed)) {
      // Under an unsigned column a negative number would wrap (also one a CASE or COALESCE
      // picks from a signed branch beside an unsigned one).
      V.Text = Sql("ABS(" + V.Text.Ours + ")", "abs(" + V.Text.Theirs + ")");
      V.Column = false;
    }
    return V;
  }

  // SELECT [DISTINCT] [TOP n[, m]] items FROM ... [WHERE] [GROUP BY] [HAVING] [ORDER BY].
  Made Spec(const Want& W, bool Top) {
    const Hole hole = hole_;
    hole_ = Hole::None;
    const int items_in_from = 1 + Pick(Top ? 3 : depth_ >= 2 ? 1 : 2);
    std::vector<Sql> joins;
    const Sql from = From(items_in_from, joins, hole);
    Level& level = scopes_.back();
    double rows = level.Rows;

    Kind kind = W.Force;
    if (W.OneRow) kind = Kind::Aggregate;
    if (kind == Kind::Any) {
      const int k = Pick(10);
      kind = k < 6 ? Kind::Rows : k < 8 ? Kind::Grouped : Kind::Aggregate;
    }
    // A BOOLEAN has no aggregate: a first column of that type is not one of a lone group.
    if (kind == Kind::Aggregate && !W.OneRow && !W.PlainAggregate && !W.Types.empty() && W.Types[0] == Type::Bool)
      kind = Kind::Rows;
    // WHERE
    std::vector<Sql> parts = joins;
    if (Chance(65)) {
      const LevelCondition in_where{level_conditions_};
      parts.push_back(Condition(depth_ == 0 ? 2 : 1, false));
      rows *= 0.5;
    }
    if (Chance(10)) {
      Sql g;
      if (GuardedFunction(g)) parts.push_back(g);
    }
    std::shuffle(parts.begin(), parts.end(), rng_);
    Sql where;
    for (size_t i = 0; i < parts.size(); ++i)
      where = where + (i ? " AND " : " WHERE ") + (parts.size() > 1 ? ResolveEdges(parts[i], false) : parts[i]);
    if (hole == Hole::WhereOrOn && hole_text_.empty()) {
      hole_agg_ = false;
      where = where + Marker(parts.empty() ? " WHERE " : " AND ", 0);
    }

    Made made;
    Sql list, tail;
    std::vector<std::string> plain;  // the plain columns shown, each qualified (T.I and I alike)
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
      if (v.Column) plain.push_back(written);
      list = list + (made.Columns.empty() ? "" : ", ") + text;
      Col c;
      c.Name = name;
      c.T = t;
      c.Len = v.Len;
      c.Max = v.Max;
      c.Width = v.Width;
      c.Unsigned = v.Unsigned;
      c.Mixed = v.Mixed;
      c.Edge = v.Edge;
      c.Currency = t == Type::Float && !no_currency_;
      made.Columns.push_back(c);
    };
    const auto natural_name = [](const Val& v) {
      if (!v.Column) return std::string();
      const size_t dot = v.Text.Ours.find('.');
      return dot == std::string::npos ? v.Text.Ours : v.Text.Ours.substr(dot + 1);
    };
    const size_t count = !W.Types.empty() ? W.Types.size() : static_cast<size_t>(1 + Pick(3));
    const auto type_at = [&](size_t i) { return W.Types.empty() ? ComparedType() : W.Types[i]; };
    const auto limit_at = [&](size_t i) -> const Col* { return i < W.Limits.size() ? &W.Limits[i] : nullptr; };
    // A later branch's number under the first branch's integer column may be a float: the
    // dialect makes it that integer (SQLite is asked the CAST).
    bool casts = false;  // a float of the branch is made the first branch's integer
    const auto mixed = [&](size_t i, Type t, bool Agg) {
      Val v;
      if (!W.Later || t != Type::Int || !Chance(12)) return std::optional<Val>();
      casts = true;
      v = FloatValue(1, Agg);
      const Col* limit = limit_at(i);
      if (limit && v.Max > IntLimit(limit->Width, limit->Unsigned) * 0.5) return std::optional<Val>();
      if (limit && limit->Unsigned) v.Text = Sql("ABS(" + v.Text.Ours + ")", "abs(" + v.Text.Theirs + ")");
      v.Text = Sql(v.Text.Ours, "CAST(" + v.Text.Theirs + " AS INTEGER)");
      v.Column = false;
      return std::optional<Val>(v);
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
        if (const auto mix = mixed(i, t, false)) {
          v = *mix;
        } else if (k < 6) {
          if (!PickColumn(t, v)) v = Value(t, 1, false);
        } else if (k < 9 || !MayNest() || t == Type::Bool) {
          v = Value(t, 1, false);
        } else {
          // A scalar subquery of at most one row: an aggregate, or TOP 1.
          Want s;
          s.Types = {t};
          if (Chance(40)) s.AtMostOneRow = true;
          else s.OneRow = true;
          const Made m = Subquery(s);
          v = FromCol(m.Columns[0]);
          v.Text = m.Text;
        }
        v = Fitted(v, t, limit_at(i));
        add(v, t, natural_name(v), i == 0 && !W.TheirsName.empty());
      }
      // DISTINCT takes the branch's own floats, the set operation their integers after it: such a
      // branch keeps its rows (SQLite's CAST stands inside the branch).
      if (!W.AtMostOneRow && !casts && Chance(15)) made.Distinct = true;
    } else {
      if (kind == Kind::Grouped) {
        const std::vector<Ref> own = Refs(std::nullopt, Which::Own);
        const int n = 1 + Chance(30);
        for (int i = 0; i < n && !own.empty(); ++i) {
          const std::string g = OneOf(own).Text;
          if (std::find(group.begin(), group.end(), g) == group.end()) group.push_back(g);
        }
        rows = std::min(rows, 200.0);
      } else {
        rows = 1;
      }
      level.GroupOnly = true;
      level.Group = group;
      for (size_t i = 0; i < count; ++i) {
        Type t = type_at(i);
        Val v;
        if (i == 0 && (kind == Kind::Aggregate || W.PlainAggregate)) {
          // The first item holds an aggregate: the query is one group (SQLite wants one for a
          // HAVING without GROUP BY). A BOOLEAN has none: a count then.
          if (t == Type::Bool) t = Type::Int;
          plain_ = W.PlainAggregate;
          v = Aggregate(t);
          plain_ = false;
          if (!W.PlainAggregate && v.Aggregate && t == Type::Int && Chance(15)) {
            const Val c = Constant(Type::Int);
            v.Text = "COALESCE(" + v.Text + ", " + c.Text + ")";
          }
        } else if (const auto mix = mixed(i, t, true)) {
          v = *mix;
        } else if (!group.empty() && Chance(45) && PickColumn(t, v)) {
        } else {
          v = Value(t, 1, true);
        }
        v = Fitted(v, t, limit_at(i));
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
        if (Chance(hole == Hole::Having ? 40 : 100)) {
          const LevelCondition in_having{level_conditions_};
          h = " HAVING " + Condition(1, true);
        }
        // Beside a WHERE, a HAVING part without an aggregate is a part of SQLite's WHERE (an AND).
        if (!where.Ours.empty() && !h.Ours.empty()) {
          where = ResolveEdges(where, false);
          h = ResolveEdges(h, false);
        }
        if (hole == Hole::Having) {
          hole_agg_ = true;
          h = h + Marker(h.Ours.empty() ? " HAVING " : " AND ", 0);
        }
        tail = tail + h;
      }
      if (!W.AtMostOneRow && !casts && kind == Kind::Grouped && Chance(10)) made.Distinct = true;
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
      const int rows_kept = W.AtMostOneRow ? 1 : 1 + Pick(4);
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
        theirs += (i ? ", " : "") + std::to_string(k + 1) + " COLLATE ROOTORDER" + desc;
      }
      offset_outside = made.Distinct && first > 1;
      head = head + Sql("TOP " + std::to_string(rows_kept) + (first ? ", " + std::to_string(first) : "") + " ", "");
      order = Sql(" ORDER BY " + ours,
                  " ORDER BY " + theirs + " LIMIT " + std::to_string(rows_kept) +
                      (first ? " OFFSET " + std::to_string(first - 1) : ""));
      rows = std::min(rows, static_cast<double>(rows_kept));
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
    const bool unread = level.Unread;
    scopes_.pop_back();
    made.Text = head + list + " FROM " + from + where + tail + order;
    made.Rows = std::max(1.0, rows);
    if (offset_outside) {
      const Sql inner = head + list + " FROM " + from + where + tail;
      made.Text.Theirs = "SELECT * FROM (" + inner.Theirs + ")" + order.Theirs;
    }
    // The statement's own level is written: its edge refusals stand where SQLite reads its rows.
    if (depth_ == 0) made.Text = ResolveEdges(made.Text, !unread);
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

  // SELECT [TOP n] the columns of an index of a table and others FROM it [WHERE] ORDER BY
  // them (in the index's directions or the other way) and then every other result column, so
  // that only equal rows tie: an order an index may give.
  bool IndexOrderedQuery(Sql& Out) {
    std::vector<const Index*> usable;
    for (const Index& ix : indexes_) usable.push_back(&ix);
    if (usable.empty()) return false;
    const Index& ix = *OneOf(usable);
    const Table_& t = TableOf(ix.Table);
    const std::string alias = OpenTableLevel(t);
    std::vector<std::string> shown = ix.Columns;
    std::vector<bool> nocase = ix.NoCase, desc = ix.Desc;
    for (const Col& c : t.Columns)
      if (std::find(shown.begin(), shown.end(), c.Name) == shown.end() && Chance(35)) {
        shown.push_back(c.Name);
        nocase.push_back(false);
        desc.push_back(Chance(30));
      }
    const bool reversed = Chance(30);
    const bool top = Chance(40);
    std::string list, ours, theirs;
    for (size_t i = 0; i < shown.size(); ++i) {
      list += (i ? ", " : "") + alias + "." + shown[i];
      const bool d = desc[i] != reversed;
      ours += (i ? ", " : "") + (top || Chance(50) ? std::to_string(i + 1) : shown[i]) + (d ? " DESC" : "");
      theirs += (i ? ", " : "") + std::to_string(i + 1) + " COLLATE ROOTORDER" + (d ? " DESC" : "");
    }
    Sql where;
    if (Chance(60)) {
      const LevelCondition in_where{level_conditions_};
      where = Sql(" WHERE ") + Condition(1, false);
    }
    const bool unread = scopes_.back().Unread;
    scopes_.clear();
    const int rows = 1 + Pick(8);
    const std::string from = " FROM " + t.Name + (alias == t.Name ? "" : " x");
    Out = ResolveEdges(
        Sql("SELECT " + std::string(top ? "TOP " + std::to_string(rows) + " " : "") + list + from, "SELECT " + list + from) +
            where + Sql(" ORDER BY " + ours, " ORDER BY " + theirs + (top ? " LIMIT " + std::to_string(rows) : "")),
        !unread);
    return true;
  }

  // INSERT INTO t [(columns)] query.
  Sql Insert(const Table_& T) {
    std::vector<Col> columns = T.Columns;
    const bool listed = Chance(60);
    if (listed) {
      std::shuffle(columns.begin(), columns.end(), rng_);
      columns.resize(1 + static_cast<size_t>(Pick(4)));
    }
    Want w;
    for (const Col& c : columns) w.Types.push_back(c.T);
    w.Limits = columns;
    const Made m = QueryExpr(w, true);
    std::string list;
    for (size_t i = 0; listed && i < columns.size(); ++i) list += (i ? ", " : " (") + columns[i].Name;
    if (listed) list += ")";
    return Sql("INSERT INTO " + T.Name + list + " ") + m.Text;
  }

  // WHERE of an UPDATE or DELETE: a condition, now and then one an index serves.
  Sql WhereOfChange() {
    Sql s;
    if (Chance(20) && IndexCondition(s)) return s;
    if (Chance(15) && GuardedFunction(s)) return Chance(50) ? s : s + " AND " + AndPart(Condition(1, false));
    return Condition(2, false);
  }

  // INSERT INTO t [(columns)] VALUES (...), (...): constants, NULLs and values that hold
  // nested queries (which read no row of the statement: VALUES has none). SQLite computes the
  // rows first and inserts them one by one. A fresh N where the table's N is a key (now and
  // then one that is taken, or NULL).
  Sql InsertValues(const Table_& T, bool InTransaction) {
    // Outside a transaction the rows before a refused one stay, while SQLite's words compute
    // every row's values before the first goes in: no edge refusal there.
    const bool edge_refusals = edge_refusals_;
    edge_refusals_ = edge_refusals_ && InTransaction;
    struct Restore {
      bool& Flag;
      bool Value;
      ~Restore() { Flag = Value; }
    } restore{edge_refusals_, edge_refusals};
    std::vector<Col> columns = T.Columns;
    const bool listed = Chance(50);
    if (listed) {
      std::shuffle(columns.begin(), columns.end(), rng_);
      columns.resize(1 + static_cast<size_t>(Pick(static_cast<int>(columns.size()))));
    }
    const int rows = T.Rows < 20 ? 10 + Pick(25) : 1 + Pick(4);
    const bool keyed = InUniqueIndex(T.Name, "N");
    std::string ours, sel;
    for (int r = 0; r < rows; ++r) {
      std::string row_ours, row_theirs;
      for (size_t i = 0; i < columns.size(); ++i) {
        const Col& c = columns[i];
        Val v;
        if (c.Name == "N") {
          const bool clash = InTransaction && Chance(10);
          v = Val{clash ? std::to_string(1 + Pick(50)) : std::to_string(100000 + (++fresh_))};
          if (!keyed && Chance(10)) v = Val{"NULL"};
        } else if (Chance(12)) {
          v = Val{"NULL"};
        } else if (edges_ && Chance(10) && (c.Edge || c.T == Type::Text)) {
          v = Assigned(c, 1);
        } else if (Chance(65)) {
          v = Fitted(Constant(c.T), c.T, &c);
        } else {
          v = Assigned(c, 1);
        }
        row_ours += (i ? ", " : "") + v.Text.Ours;
        row_theirs += (i ? ", " : "") + v.Text.Theirs + " AS V" + std::to_string(i);
      }
      ours += (r ? ", (" : "(") + row_ours + ")";
      sel += (r ? " UNION ALL SELECT " : "SELECT ") + std::to_string(r + 1) + " AS R_, " + row_theirs;
    }
    std::string list, picked;
    for (size_t i = 0; i < columns.size(); ++i) {
      list += (i ? ", " : " (") + columns[i].Name;
      picked += (i ? ", " : "") + std::string("V") + std::to_string(i);
    }
    list += ")";
    std::string theirs = "CREATE TEMP TABLE SEL AS " + sel;
    for (int r = 0; r < rows; ++r)
      theirs += "; INSERT INTO " + T.Name + list + " SELECT " + picked + " FROM SEL WHERE R_ = " + std::to_string(r + 1);
    theirs += "; DROP TABLE SEL";
    return {"INSERT INTO " + T.Name + (listed ? list : std::string()) + " VALUES " + ours, theirs};
  }

  // ---- set operations over ordered derived tables -----------------------------------------

 public:
  // A set operation (UNION [ALL], INTERSECT or EXCEPT) whose branches read derived tables with an
  // ORDER BY of their own: ascending or descending, by a column the branch does not show, now
  // and then by the columns of an index of the table (in its directions or all turned), over
  // another ordered derived table, or over a set operation with an ORDER BY of its own; either
  // side, DISTINCT now and then, sometimes counted. The set operation compares its branches'
  // rows whatever order they come in. Drawn from a stream of its own (seeded from the
  // generator's), so that a script that asks for these writes every other statement as before.
  Sql OrderedBranches() {
    if (!ordered_seeded_) {
      ordered_seeded_ = true;
      std::mt19937_64 copy = rng_;
      ordered_rng_.seed(copy() ^ 0x6f72646572656421ULL);
    }
    std::swap(rng_, ordered_rng_);
    struct Back {
      std::mt19937_64& A;
      std::mt19937_64& B;
      ~Back() { std::swap(A, B); }
    } back{rng_, ordered_rng_};
    Reset();
    static const std::vector<std::string> ops = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT"};
    const Table_& first = tables_[static_cast<size_t>(Pick(3))];
    const Table_& second = Chance(30) ? first : tables_[static_cast<size_t>(Pick(3))];
    // Columns of one type on both sides: an integer of one width and sign, a date, a time, a
    // timestamp or a boolean; texts and floats of one table only (their types differ by table).
    const auto pairs = [&](const Col& A, const Col& B) {
      if (A.T != B.T) return false;
      if (A.T == Type::Int) return A.Width == B.Width && A.Unsigned == B.Unsigned;
      return (A.T != Type::Text && A.T != Type::Float) || &first == &second;
    };
    std::vector<std::string> left, right;
    const size_t wanted = 1 + static_cast<size_t>(Pick(2));
    for (int tries = 0; left.size() < wanted && tries < 20; ++tries) {
      const Col& a = OneOf(first.Columns);
      std::vector<std::string> fit;
      for (const Col& b : second.Columns)
        if (pairs(a, b) && std::find(right.begin(), right.end(), b.Name) == right.end()) fit.push_back(b.Name);
      if (fit.empty() || std::find(left.begin(), left.end(), a.Name) != left.end()) continue;
      left.push_back(a.Name);
      right.push_back(OneOf(fit));
    }
    if (left.empty()) left = right = {"K"};
    const std::string op = OneOf(ops);
    Sql whole = OrderedBranch(first, left) + " " + op + " ";
    if (Chance(25)) {
      // The right side reads a set operation that orders its rows itself.
      const std::string op2 = OneOf(ops);
      const Sql inner = OrderedBranch(second, right) + " " + op2 + " " + OrderedBranch(second, right) +
                        Sql(" ORDER BY " + std::to_string(1 + Pick(static_cast<int>(right.size()))) +
                                (Chance(50) ? " DESC" : ""),
                            "");
      std::string list;
      for (size_t i = 0; i < right.size(); ++i) list += (i ? ", z." : "z.") + right[i];
      whole = whole + "SELECT " + list + " FROM (" + inner + ") z";
    } else {
      whole = whole + OrderedBranch(second, right);
    }
    if (Chance(20)) whole = "SELECT COUNT(*) FROM (" + whole + ") w";
    return whole;
  }

  // ---- draws that reach given shapes, each from a random stream of its own ------------------

  // A query of the SQLite differential and whether its rows come in an order both define.
  struct Drawn {
    Sql Text;
    bool Ordered = false;
  };

  // Queries over timestamps before 1899-12-30 with times of day, whose stored form keeps the
  // value's sign in the time (1899-12-29 06:00 is that day and -6 hours, 18:00 the same day and
  // -18 hours), so that an order of the stored forms puts a day's times backwards: a table's M
  // in order; the M of one such day and two moments of that day (a UNION read as a derived
  // table) in order; M against such a moment (<, <=, >, >=, BETWEEN, NOT BETWEEN); MIN and MAX
  // of M; M's time of day (CAST AS TIME) against a time; and, for each row, how many rows have
  // an earlier M. x.M IS NOT NULL stands where the dialect's comparison of a column with a
  // constant, two-valued, would take a NULL. Drawn from a stream of its own (seeded from the
  // generator's), so that the script's statements stay those of its seed.
  std::vector<Drawn> EarlyMoments() {
    return OwnStream(moments_rng_, moments_seeded_, 0x6d6f6d656e747321ULL, [&] {
      Reset();
      std::vector<Drawn> out;
      const Table_& t = tables_[static_cast<size_t>(Pick(3))];
      const std::string from = " FROM " + t.Name + " x WHERE x.M IS NOT NULL AND ";
      // A day the rows' timestamps before 1899-12-30 fall on (1899-12-29, which holds several
      // times of day, most often), and two times of that day.
      static const size_t days[] = {0, 0, 0, 3, 7, 8, 11};
      static const int times[] = {1, 3600, 21599, 21600, 30000, 43200, 50000, 64800, 64801, 86399};
      const long long day = EdgeDay(days[Pick(7)]) * 86400;
      const int t1 = times[Pick(10)];
      int t2 = times[Pick(10)];
      while (t2 == t1) t2 = times[Pick(10)];
      const Sql early = TemporalConstant(Type::Stamp, day + std::min(t1, t2)).Text;
      const Sql late = TemporalConstant(Type::Stamp, day + std::max(t1, t2)).Text;
      const Sql start = TemporalConstant(Type::Stamp, day).Text;
      const Sql next = TemporalConstant(Type::Stamp, day + 86400).Text;
      const Sql day_zero = TemporalConstant(Type::Stamp, DayOf(1899, 12, 30) * 86400).Text;
      const std::string turned = Chance(50) ? " DESC" : "";
      out.push_back({"SELECT x.M, x.N" + from + "x.M < " + day_zero + " ORDER BY 1" + turned + ", 2", true});
      out.push_back({"SELECT q.M FROM (SELECT x.M" + from + "x.M >= " + start + " AND x.M < " + next + " UNION SELECT " +
                         early + " FROM " + t.Name + " UNION SELECT " + late + " FROM " + t.Name + ") q ORDER BY 1" +
                         turned,
                     true});
      static const char* ops[] = {" < ", " <= ", " > ", " >= "};
      const int op = Pick(6);
      const Sql moment = Chance(50) ? early : late;
      const Sql range = "x.M BETWEEN " + early + " AND " + late;
      out.push_back({"SELECT x.N, x.M" + from +
                     (op < 4 ? "x.M" + std::string(ops[op]) + moment : op == 4 ? range : "NOT (" + range + ")")});
      out.push_back({"SELECT MIN(x.M), MAX(x.M), COUNT(*)" + from +
                     (Chance(50) ? "x.M >= " + start + " AND x.M < " + next : "x.M < " + day_zero)});
      const std::string time_of_day = TimeText(times[Pick(10)]);
      const std::string op_of_time = ops[Pick(4)];
      out.push_back({Sql("SELECT x.N, CAST(x.M AS TIME) AS C1", "SELECT x.N, time(x.M) AS C1") + from + "x.M < " +
                     day_zero +
                     Sql(" AND CAST(x.M AS TIME)" + op_of_time + "TIME '" + time_of_day + "'",
                         " AND time(x.M)" + op_of_time + "'" + time_of_day + "'")});
      out.push_back({"SELECT x.N, x.M, (SELECT COUNT(*) FROM " + t.Name + " y WHERE y.M < x.M) AS C1" + from + "x.M < " +
                     day_zero});
      moments_drawn_ += static_cast<int>(out.size());
      return out;
    });
  }
  int EarlyMomentsDrawn() const { return moments_drawn_; }

  // The forms of InForms over a key and a result of two different types among INTEGER, DOUBLE
  // (or FLOAT), DATE, TIME and TIMESTAMP, where the result also holds a value at which those
  // types meet: midnight, 12:00, 1899-12-30 (day 0 of a date-time, the day a time's date-time
  // falls on) and the days beside it, 0001-01-01 (a DATE's day 1), 0, 1, 2, 0.5. The result is
  // one column of a table (or a CAST of one: a timestamp's date or time, a date's timestamp, an
  // integer or a CURRENCY as a DOUBLE) under a random condition of its own (it is read once for
  // the statement), and such a value as a second branch of a UNION; the key is a column of a
  // small table (or such a CAST) or such a value. Four of them: a TIME result, a TIME key and
  // two pairs of any of the types. Drawn from a stream of its own (seeded from the
  // generator's), so that the other statements stay those of its seed.
  std::vector<Equivalent> InAcrossTypes() {
    return OwnStream(across_rng_, across_seeded_, 0x696e2d6163726f73ULL, [&] {
      static const std::vector<Type> types = {Type::Int, Type::Float, Type::Date, Type::Time, Type::Stamp};
      std::vector<Equivalent> out;
      for (int i = 0; i < 4; ++i) {
        Type tx = OneOf(types), ty = OneOf(types);
        if (i == 0) ty = Type::Time;
        if (i == 1) tx = Type::Time;
        while (tx == ty) (i == 1 ? ty : tx) = OneOf(types);
        Equivalent e = InAcross(tx, ty);
        if (!e.Forms.empty()) out.push_back(e);
      }
      across_drawn_ += static_cast<int>(out.size());
      return out;
    });
  }
  int InAcrossTypesDrawn() const { return across_drawn_; }

  // Date and time arithmetic at the calendar's ends and counts of days, over one table and
  // constants: a date, a timestamp and a time moved past the calendar's first or last day or a
  // whole day, refused (SQLite's words refuse too); a timestamp plus and minus fractions of a
  // day, a span counted from the number itself (M - 1.5 of 06:00 is 18:00 two days back); and a
  // DATE less a DATE (a timestamp's date too, equal, in order and in reverse order): cast to an
  // integer, compared with integers, under MIN and MAX, grouped, made distinct and ordered in a
  // derived table, and read as a date where it names a day (refused where it names none).
  // Drawn from a stream of its own (seeded from the generator's), so that the other statements
  // stay those of its seed.
  std::vector<Drawn> DateArithmetic() {
    return OwnStream(dates_rng_, dates_seeded_, 0x63616c656e646172ULL, [&] {
      Reset();
      std::vector<Drawn> out;
      const Table_& t = tables_[static_cast<size_t>(Pick(3))];
      const std::string from = " FROM " + t.Name + " x";
      // Past an end of the calendar or of a day (the table's rows each compute it).
      static const char* firsts[] = {"0001-01-01", "0001-01-02"};
      static const char* lasts[] = {"9999-12-30", "9999-12-31"};
      const bool first = Chance(50);
      const std::string day = first ? firsts[Pick(2)] : lasts[Pick(2)];
      const Sql date = Sql("CAST('" + day + "' AS DATE)", "'" + day + "'");
      out.push_back({"SELECT x.N, " + Moved(Type::Date, date, first, Chance(50) ? "2" : "2.5") + from});
      const std::string stamp = day + (first ? " 06:00:00" : " 18:00:00");
      out.push_back({"SELECT x.N" + from + " WHERE " +
                     Moved(Type::Stamp, Sql("CAST('" + stamp + "' AS TIMESTAMP)", "'" + stamp + "'"), first,
                           Chance(50) ? "1.5" : "0.75") +
                     " IS NOT NULL"});
      const std::string time = Chance(50) ? "23:59:59" : "23:59:58";
      out.push_back({"SELECT x.N, " +
                     Moved(Type::Time, Sql("CAST('" + time + "' AS TIME)", "'" + time + "'"), false,
                           time == "23:59:59" ? "1000" : "2000") +
                     from});
      // A span of days: the table's timestamps (none near an end) and one of a morning.
      const Sql m = "x.M";
      static const char* spans[] = {"1.5", "0.25", "0.75", "2.5"};
      const Sql morning = Sql("CAST('2024-01-02 06:00:00' AS TIMESTAMP)", "'2024-01-02 06:00:00'");
      out.push_back({"SELECT x.N, " + Moved(Type::Stamp, m, true, spans[Pick(4)]) + ", " +
                     Moved(Type::Stamp, m, false, spans[Pick(4)]) + ", " + Moved(Type::Stamp, morning, true, "1.5") +
                     ", " + Moved(Type::Stamp, morning, Chance(50), spans[Pick(4)]) + from});
      // Counts of days from a date of the rows, each way, and from a timestamp's date.
      static const int days[] = {0, 1, 7, 10, 30, 59, 89};
      const std::string c = TemporalText(Type::Date, days[Pick(7)]);
      const Sql d = "x.D", cd = Sql("CAST('" + c + "' AS DATE)", "'" + c + "'");
      const Sql md = Sql("CAST(x.M AS DATE)", "date(x.M)");
      const auto minus = [](const Sql& A, const Sql& B) {
        return Sql("(" + A.Ours + " - " + B.Ours + ")", "(julianday(" + A.Theirs + ") - julianday(" + B.Theirs + "))");
      };
      const auto integer = [](const Sql& X) { return "CAST(" + X + " AS INTEGER)"; };
      const Sql forward = minus(d, cd), back = minus(cd, d), own = minus(md, d);
      out.push_back({"SELECT x.N, " + integer(forward) + ", " + integer(back) + ", " + integer(own) + ", " +
                     integer(minus(d, d)) + from});
      static const int ks[] = {0, 1, 3, 8, -1, -8, 30, -3};
      const std::string k = std::to_string(ks[Pick(8)]);
      const std::string op = Operator();
      out.push_back({"SELECT x.N" + from + " WHERE " +
                     Sql(forward.Ours + " " + op + " (" + k + ")", SqliteThreeValued(forward.Theirs + " " + op + " (" + k + ")")) +
                     " OR " + Sql("(" + k + ") " + op + " " + own.Ours, SqliteThreeValued("(" + k + ") " + op + " " + own.Theirs))});
      out.push_back({"SELECT " + integer(Sql("MIN(" + forward.Ours + ")", "MIN(" + forward.Theirs + ")")) + ", " +
                     integer(Sql("MAX(" + back.Ours + ")", "MAX(" + back.Theirs + ")")) + ", COUNT(" + own.Ours + ")" + from});
      out.push_back({"SELECT " + integer("q.C") + ", COUNT(*) FROM (SELECT " + forward + " AS C" + from + ") q GROUP BY q.C"});
      out.push_back({"SELECT " + integer("q.C") + " FROM (SELECT DISTINCT " + back + " AS C" + from + ") q"});
      out.push_back({"SELECT q.N, " + integer("q.C") + " FROM (SELECT x.N, " + own + " AS C" + from +
                         ") q ORDER BY q.C, q.N",
                     true});
      // Read as a date: the day of its number (day 1 is 0001-01-01) where it names one.
      const std::string count = back.Theirs;
      out.push_back({Sql("SELECT x.N, " + back.Ours, "SELECT x.N, CASE WHEN " + count + " IS NULL THEN NULL WHEN " + count +
                                                         " BETWEEN 1 AND 3652059 THEN date(1721424.5 + " + count +
                                                         ") ELSE abs(-9223372036854775807 - 1) END") +
                     from + " WHERE x.D IS NULL OR x.D <= " + cd});
      // A date near an end of the calendar moved by a count of days, as by a number: past the
      // end for the rows whose count leads there (refused), within it for the rows a guard keeps
      // (answered); the count on either side, a sum of counts, in WHERE, ORDER BY, GROUP BY and
      // under MIN and MAX.
      const std::string near = first ? firsts[Pick(2)] : lasts[Pick(2)];
      const Sql edge = Sql("CAST('" + near + "' AS DATE)", "'" + near + "'");
      // Toward the end: forward past the last day, back (forward less) before the first.
      const Sql toward = first ? back : forward;
      const auto moved_by = [&](const Sql& Count) {
        const Sql plus = Moved(Type::Date, edge, false, Count);
        return Chance(50) ? plus : Sql("(" + Count.Ours + " + " + edge.Ours + ")", plus.Theirs);
      };
      // The rows of a day up to cd keep it within the calendar.
      const Sql guard = " WHERE x.D <= " + cd;
      const Sql once = moved_by(toward), again = moved_by(toward);
      const Sql less = Moved(Type::Date, edge, true, first ? forward : back);
      const Sql twice = Sql("(" + toward.Ours + " + " + toward.Ours + ")", "(" + toward.Theirs + " * 2)");
      const Sql by_twice = moved_by(twice), ordered = Chance(50) ? guard : Sql(""), least = Chance(50) ? guard : Sql("");
      out.push_back({"SELECT x.N, " + once + from});
      out.push_back({"SELECT x.N, " + once + ", " + less + from + guard});
      out.push_back({"SELECT x.N" + from + " WHERE " + once + (first ? " > " : " < ") + edge});
      out.push_back({"SELECT x.N, " + Moved(Type::Date, edge, false, twice) + " AS C" + from + ordered + " ORDER BY 2, 1",
                     true});
      out.push_back({"SELECT " + by_twice + " AS C, COUNT(*)" + from + " GROUP BY C"});
      out.push_back({"SELECT MIN(" + once + "), MAX(" + again + ")" + from + least});
      dates_drawn_ += static_cast<int>(out.size());
      return out;
    });
  }
  int DateArithmeticDrawn() const { return dates_drawn_; }
  int DayCountsDrawn() const { return day_counts_drawn_; }

 private:
  // Runs Draw with the generator's random numbers taken from Stream (seeded at its first use
  // from the generator's next number and Salt) and then puts them back, with those of the edge
  // refusals and the counts of days: a draw at a fixed place leaves every other statement of a
  // seed as it was.
  template <typename F>
  std::invoke_result_t<F&> OwnStream(std::mt19937_64& Stream, bool& Seeded, uint64_t Salt, F&& Draw) {
    if (!Seeded) {
      Seeded = true;
      std::mt19937_64 copy = rng_;
      Stream.seed(copy() ^ Salt);
    }
    struct Back {
      GrammarQueries& G;
      std::mt19937_64& S;
      std::mt19937_64 Edge, Count;
      int Refusals, Dates, Counts;
      ~Back() {
        std::swap(G.rng_, S);
        G.edge_rng_ = Edge;
        G.count_rng_ = Count;
        G.edge_refusals_drawn_ = Refusals;
        G.edge_dates_drawn_ = Dates;
        G.day_counts_drawn_ = Counts;
        G.scopes_.clear();
        G.scale_ = 1;
        G.no_currency_ = false;
      }
    } back{*this, Stream, edge_rng_, count_rng_, edge_refusals_drawn_, edge_dates_drawn_, day_counts_drawn_};
    std::swap(rng_, Stream);
    return Draw();
  }

  // A value of the type at which the types the dialect compares meet (see InAcrossTypes).
  Sql MeetingValue(Type T) {
    switch (T) {
      case Type::Int: return OneOf(std::vector<std::string>{"0", "1", "2"});
      case Type::Float: return OneOf(std::vector<std::string>{"0.0", "0.5", "1.0"});
      case Type::Date:
        return OneOf(std::vector<std::string>{"DATE '1899-12-30'", "DATE '1899-12-31'", "DATE '0001-01-01'",
                                              "DATE '2024-01-01'"});
      case Type::Time: return OneOf(std::vector<std::string>{"TIME '00:00:00'", "TIME '00:00:00'", "TIME '12:00:00'"});
      default:
        return OneOf(std::vector<std::string>{"TIMESTAMP '1899-12-30 00:00:00'", "TIMESTAMP '1899-12-30 12:00:00'",
                                              "TIMESTAMP '2024-01-01 00:00:00'"});
    }
  }
  // Values of the type over the items of the innermost level: its columns of that type (a
  // float that may be a CURRENCY cast to DOUBLE) and the CASTs that give it (a timestamp's date
  // or time, a date's timestamp, an integer as a DOUBLE).
  std::vector<std::string> ValuesOfType(Type T) {
    std::vector<std::string> out;
    for (const Ref& r : Refs(std::nullopt, Which::Own)) {
      if (r.C.T == T) out.push_back(T == Type::Float && r.C.Currency ? "CAST(" + r.Text + " AS DOUBLE)" : r.Text);
      if (r.C.T == Type::Stamp && (T == Type::Date || T == Type::Time))
        out.push_back("CAST(" + r.Text + (T == Type::Date ? " AS DATE)" : " AS TIME)"));
      if (r.C.T == Type::Date && T == Type::Stamp) out.push_back("CAST(" + r.Text + " AS TIMESTAMP)");
      if (r.C.T == Type::Int && T == Type::Float) out.push_back("CAST(" + r.Text + " AS DOUBLE)");
    }
    return out;
  }
  // InForms over a key of type Tx and a result of type Ty (see InAcrossTypes).
  Equivalent InAcross(Type Tx, Type Ty) {
    Reset();
    scale_ = 0.3;
    // The query around reads one table of at most some 60 rows where there is one: the EXISTS
    // form reads its derived table anew for each of its rows.
    const Table_& around = FittingTable(60);
    const std::string alias = OpenTableLevel(around);
    const Sql from = around.Name + (alias == around.Name ? "" : " x");
    std::vector<Ref> own;
    for (const Ref& r : Refs(std::nullopt, Which::Own))
      if (r.C.T != Type::Bool) own.push_back(r);
    const std::vector<std::string> keys = ValuesOfType(Tx);
    const std::string x = keys.empty() || Chance(25) ? MeetingValue(Tx).Ours : OneOf(keys);
    const Table_& t = tables_[static_cast<size_t>(Pick(3))];
    Level level;
    level.Items.push_back({"Q1", t.Columns, t.Name});
    level.Rows = t.Rows;
    // The result reads its own table alone, so that it is computed once for the statement
    // however many rows the query around has (the levels around are hidden while it is written).
    std::vector<bool> hidden;
    for (Level& l : scopes_) {
      hidden.push_back(l.Hidden);
      l.Hidden = true;
    }
    ++depth_;
    scopes_.push_back(level);
    const std::string y = OneOf(ValuesOfType(Ty));
    // Its condition holds no nested query (scale 0): the derived table of the EXISTS form is
    // read anew for each row around.
    scale_ = 0;
    const std::string where = Chance(60) ? " WHERE " + Condition(1, false).Ours : std::string();
    scale_ = 0.3;
    scopes_.pop_back();
    --depth_;
    for (size_t i = 0; i < hidden.size(); ++i) scopes_[i].Hidden = hidden[i];
    const std::string q = "(SELECT " + std::string(Chance(25) ? "DISTINCT " : "") + y + " AS V FROM " + t.Name + " Q1" +
                          where + (Chance(70) ? " UNION SELECT " : " UNION ALL SELECT ") + MeetingValue(Ty).Ours +
                          " FROM " + FittingTable(60).Name + ")";
    return InFormsOf(from, {}, own, x, q, "V");
  }

  // x IN (Q), x = ANY (Q) or = SOME, and the EXISTS that spells them (each negated now and then)
  // in the WHERE of a query of the FROM written (the innermost level; its joins' conditions and
  // now and then a condition before them), which shows one to three of its columns (Own);
  // Column: the name of Q's result column.
  Equivalent InFormsOf(const Sql& From, const std::vector<Sql>& Joins, const std::vector<Ref>& Own,
                       const std::string& X, const std::string& Q, const std::string& Column) {
    Equivalent e;
    std::string list;
    const int shown = 1 + Pick(3);
    for (int i = 0; i < shown; ++i) list += (i ? ", " : "") + OneOf(Own).Text;
    std::string where;
    for (const Sql& j : Joins) where += (where.empty() ? "" : " AND ") + j.Ours;
    if (Chance(40)) where += (where.empty() ? "" : " AND ") + Condition(1, false).Ours;
    where += (where.empty() ? "" : " AND ") + X + " IS NOT NULL AND ";
    scopes_.clear();
    scale_ = 1;
    const bool no = Chance(30);
    const std::string head = "SELECT " + list + " FROM " + From.Ours + " WHERE " + where;
    e.Forms = {head + X + (no ? " NOT IN " : " IN ") + Q,
               head + (no ? "NOT (" : "") + X + (Chance(50) ? " = ANY " : " = SOME ") + Q + (no ? ")" : ""),
               head + (no ? "NOT EXISTS " : "EXISTS ") + "(SELECT * FROM " + Q + " Q_ WHERE Q_." + Column + " = " + X + ")"};
    return e;
  }

  // SELECT [DISTINCT] x.c, ... FROM (SELECT ... FROM T ORDER BY ...) x, its ORDER BY left out on
  // SQLite's side; now and then the derived table reads another ordered one (SELECT * of T).
  Sql OrderedBranch(const Table_& T, const std::vector<std::string>& Shown) {
    static const std::vector<std::string> aliases = {"x", "y", "A", "B", "C", "P"};
    const auto order = [&] {
      std::vector<std::string> terms;
      std::vector<const Index*> own;
      for (const Index& ix : indexes_)
        if (ix.Table == T.Name) own.push_back(&ix);
      if (!own.empty() && Chance(35)) {
        const Index& ix = *OneOf(own);
        const bool turned = Chance(30);
        for (size_t k = 0; k < ix.Columns.size(); ++k)
          terms.push_back(ix.Columns[k] + (ix.Desc[k] != turned ? " DESC" : ""));
      } else {
        std::vector<std::string> used;
        for (int k = 1 + Pick(2); k > 0; --k) {
          const std::string& c = OneOf(T.Columns).Name;
          if (std::find(used.begin(), used.end(), c) != used.end()) continue;
          used.push_back(c);
          terms.push_back(c + (Chance(40) ? " DESC" : ""));
        }
      }
      std::string text = " ORDER BY ";
      for (size_t k = 0; k < terms.size(); ++k) text += (k ? ", " : "") + terms[k];
      return Sql(text, "");
    };
    const std::string x = OneOf(aliases);
    std::string outer, inner;
    for (size_t i = 0; i < Shown.size(); ++i) {
      outer += (i ? ", " : "") + x + "." + Shown[i];
      inner += (i ? ", " : "") + Shown[i];
    }
    // The derived table shows a column more, every column, or just the ones shown.
    const int shape = Pick(3);
    if (shape == 0) {
      const std::string& more = OneOf(T.Columns).Name;
      if (std::find(Shown.begin(), Shown.end(), more) == Shown.end()) inner += ", " + more;
    } else if (shape == 1) {
      inner = "*";
    }
    Sql source = T.Name;
    if (Chance(25)) source = "(SELECT * FROM " + T.Name + order() + ") " + OneOf(aliases);
    const std::string where = Chance(25) ? " WHERE " + Shown.front() + " IS NOT NULL" : "";
    return (Chance(15) ? "SELECT DISTINCT " : "SELECT ") + outer + " FROM (SELECT " + inner + " FROM " + source +
           where + order() + ") " + x;
  }

  std::mt19937_64 ordered_rng_;  // the stream OrderedBranches draws from
  bool ordered_seeded_ = false;
  std::mt19937_64 moments_rng_;  // the stream EarlyMoments draws from
  bool moments_seeded_ = false;
  int moments_drawn_ = 0;
  std::mt19937_64 across_rng_;  // the stream InAcrossTypes draws from
  bool across_seeded_ = false;
  int across_drawn_ = 0;
  std::mt19937_64 dates_rng_;  // the stream DateArithmetic draws from
  bool dates_seeded_ = false;
  int dates_drawn_ = 0;
  bool no_currency_ = false;  // Refs leaves out every float that may be a CURRENCY (Col::Currency)

  std::mt19937_64& rng_;
  const bool dialect_only_;
  bool edges_ = true;          // edge values (SetEdgeValues)
  bool edge_refusals_ = false;  // edge refusals (SetEdgeRefusals)
  int edge_quiet_ = 0;          // where above 0, an edge refusal drawn is not written
  int edge_refusals_drawn_ = 0;
  int edge_dates_drawn_ = 0;
  // The edge refusals' own numbers: a copy of the generator's, some way ahead (the generator's
  // own are not drawn for them).
  std::mt19937_64 edge_rng_ = [](std::mt19937_64 Copy) {
    Copy.discard(7919);
    return Copy;
  }(rng_);
  // The counts of days' own numbers (DaysAsInteger, DaysCompared), another copy further ahead.
  std::mt19937_64 count_rng_ = [](std::mt19937_64 Copy) {
    Copy.discard(104729);
    return Copy;
  }(rng_);
  int day_counts_drawn_ = 0;
  std::vector<Table_> tables_;
  std::vector<Index> indexes_;
  std::string last_created_;   // the index the last IndexChange made
  std::string last_index_;     // the index the last IndexChange made or dropped (T.name)
  int index_names_ = 0;
  int fresh_ = 0;              // numbers of N no row holds yet
  std::deque<Level> scopes_;  // the levels of the statement being written, the innermost last (kept in place)
  int depth_ = 0;              // queries around the one being written
  int conditions_open_ = 0;    // conditions being written (Condition), one inside another
  int level_conditions_ = 0;   // a level's WHERE or HAVING is being written (LevelCondition)
  bool change_unread_ = false;  // a part of the WHERE of the change being written reads no row
  int derived_ = 0;            // names of SQLite's helper tables
  Hole hole_ = Hole::None;     // the query about to be written holds P
  bool hole_agg_ = false;      // P stands in HAVING
  std::string hole_text_;      // P
  bool plain_ = false;         // the aggregate being written is a bare one (of a partition)
  bool statement_ = false;     // a SELECT statement: it may begin with a parenthesis
  double scale_ = 1;           // the share of the rows a statement may work through
  std::string plain_function_;
};

}  // namespace orv::testing
