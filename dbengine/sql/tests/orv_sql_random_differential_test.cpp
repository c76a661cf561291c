// Random statements against SQLite, on a database file and on MEMORY tables, compared as row
// multisets: joins of three tables (inner, comma and left outer forms), set operations over
// joins, DISTINCT and HAVING without GROUP BY, correlated subqueries that read each table of
// a three-table FROM or the one table of a FROM (in the select list, in WHERE, and over a
// two-table FROM of their own, whose aliases may be ones the outer query has too), and TOP over
// the qualified star of one table. A fourth table holds memos (NULL, short, and longer than a
// page), read by nested queries in WHERE and in the select list, where the statement itself
// never shows the memo column.
// The shapes stay where both engines define the same answer: integers and lower-case texts
// compared only with their own kind, no division, no AVG, ORDER BY only where TOP keeps some of
// the rows (results are multisets). NULL integers and texts meet comparisons, NOT, NOT IN,
// concatenation and set operations; where the dialect answers otherwise for a NULL, SQLite is
// asked the dialect's question in its own words (a comparison never unknown, a column against a
// text two-valued, IN with a subquery searched two-valued, a NULL in a concatenation the empty
// text).
// Two more generators live in headers of their own: nested queries (random_nested_queries.h)
// and statements written from the dialect's grammar (random_grammar_queries.h), the latter also
// checked without SQLite by partitions of its queries (GrammarPartitionsAgree), by running its
// script with and without indexes (GrammarAnswersDoNotDependOnIndexes) and by forms that must
// answer alike (GrammarEquivalentFormsAgree). A fourth
// (random_prepared_queries.h) prepares statements with parameters and runs each several times,
// every run checked against the same statement with its values written in
// (PreparedStatementsAnswerAsWrittenIn).
// Seeded: QUIRVEL_SQL_FUZZ_SEED picks the seed, QUIRVEL_SQL_FUZZ_ROUNDS the number of
// statements per store (a few seconds by default). A failure names the seed, the round and the
// statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dbengine/sql/tests/dialect_spelling.h"
#include "dbengine/sql/tests/random_grammar_queries.h"
#include "dbengine/sql/tests/random_nested_queries.h"
#include "dbengine/sql/tests/random_prepared_queries.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/sql/tests/sqlite_text_order.h"

namespace orv {
namespace {

using testing::Sql;
using testing::Store;
using testing::Cell;
using testing::Rows;
using testing::SameCell;
using testing::SameRows;
using testing::Sorted;
using testing::RowsText;
using testing::EnvNumber;

class Generator {
 public:
  explicit Generator(uint64_t Seed) : rng_(Seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int Percent) { return Pick(100) < Percent; }

  // The three tables, each with I, K (integers) and S (a text), small values so that joins
  // meet, some NULL integers and texts.
  std::vector<std::string> TableStatements() {
    std::vector<std::string> out;
    for (const char* t : {"A", "B", "C"}) {
      out.push_back(std::string("CREATE TABLE ") + t + " (I INTEGER, K INTEGER, S VARCHAR(4))");
      std::string values;
      const int rows = 3 + Pick(6);
      for (int r = 0; r < rows; ++r) {
        const std::string k = Chance(12) ? "NULL" : std::to_string(1 + Pick(4));
        const std::string s = Chance(12) ? "NULL" : "'" + std::string(1, static_cast<char>('a' + Pick(3))) + "'";
        values += (r ? ", (" : "(") + std::to_string(1 + Pick(5)) + ", " + k + ", " + s + ")";
      }
      out.push_back(std::string("INSERT INTO ") + t + " VALUES " + values);
    }
    // D: one memo per key 1..5 (a NULL, a short lower-case text, or a text of several KB that
    // spans pages), read by nested queries in WHERE and in the select list.
    std::string memos;
    for (int i = 1; i <= 5; ++i) {
      const std::string word(1 + static_cast<size_t>(Pick(2)), static_cast<char>('a' + Pick(3)));
      const std::string memo = Chance(15) ? "NULL"
                               : Chance(15) ? "'" + std::string(5000 + static_cast<size_t>(Pick(4000)), 'b') + "a'"
                                            : "'" + word + "'";
      memos += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + memo + ")";
    }
    out.push_back("CREATE TABLE D (I INTEGER, M MEMO)");
    out.push_back("INSERT INTO D VALUES " + memos);
    return out;
  }

  Sql Statement() {
    switch (Pick(8)) {
      case 0: return Join(false);
      case 6: return JoinFilteredByMemo();
      case 1: return SetOperation();
      case 2: return DistinctOverJoin();
      case 3: return HavingWithoutGroupBy();
      case 4: return CorrelatedInSelectList();
      case 5: return TopOverQualifiedStar();
      default: return CorrelatedInWhere();
    }
  }

  // After the statements: each table joined with another on the text column (in one of the
  // join forms, the table on either side), then the column dropped from each, a column added
  // before at times, and what is left of the table read. Nothing a statement left on a table
  // may hold the column.
  std::vector<Sql> DropsOfJoinedText() {
    std::vector<std::string> tables = {"A", "B", "C"};
    std::shuffle(tables.begin(), tables.end(), rng_);
    std::vector<Sql> out;
    for (size_t i = 0; i < tables.size(); ++i) {
      std::string x = tables[i], y = tables[(i + 1 + static_cast<size_t>(Pick(2))) % tables.size()];
      if (Pick(2)) std::swap(x, y);
      switch (Pick(3)) {
        case 0: out.emplace_back("SELECT x.I, y.K FROM " + x + " x JOIN " + y + " y ON x.S = y.S"); break;
        case 1: out.emplace_back("SELECT x.I, y.K FROM " + x + " x LEFT JOIN " + y + " y ON y.S = x.S"); break;
        default: out.emplace_back("SELECT x.I, y.K FROM " + x + " x, " + y + " y WHERE x.S = y.S"); break;
      }
    }
    std::shuffle(tables.begin(), tables.end(), rng_);
    for (const std::string& t : tables) {
      if (Chance(40))
        out.emplace_back("ALTER TABLE " + t + " ADD (X INTEGER)", "ALTER TABLE " + t + " ADD COLUMN X INTEGER");
      out.emplace_back("ALTER TABLE " + t + " DROP (S)", "ALTER TABLE " + t + " DROP COLUMN S");
      out.emplace_back("SELECT * FROM " + t);
    }
    return out;
  }

 private:
  struct From {
    std::string Text;
    std::vector<std::string> Aliases;  // x, y, z
    bool Outer = false;
  };

  std::string IntColumn() { return Pick(2) ? "I" : "K"; }
  std::string Letter() { return std::string(1, static_cast<char>('a' + Pick(3))); }

  // Three tables under the aliases x, y, z: JOIN ... ON, LEFT JOIN ... ON, or a comma list
  // whose equalities go to WHERE (returned in Where).
  From ThreeTables(std::string& Where, bool InnerOnly = false) {
    std::vector<std::string> tables = {"A", "B", "C"};
    std::shuffle(tables.begin(), tables.end(), rng_);
    From f;
    f.Aliases = {"x", "y", "z"};
    const std::string on1 = Equalities("x", "y"), on2 = Equalities(Pick(2) ? "x" : "y", "z");
    switch (InnerOnly ? 2 * Pick(2) : Pick(3)) {
      case 0:
        f.Text = tables[0] + " x JOIN " + tables[1] + " y ON " + on1 + " JOIN " + tables[2] + " z ON " + on2;
        break;
      case 1:
        f.Outer = true;
        f.Text = tables[0] + " x LEFT JOIN " + tables[1] + " y ON " + on1 + " LEFT JOIN " + tables[2] + " z ON " + on2;
        break;
      default:
        f.Text = tables[0] + " x, " + tables[1] + " y, " + tables[2] + " z";
        Where = on1 + " AND " + on2;
        break;
    }
    return f;
  }

  // One or two equalities between two aliases; the same column may stand in both.
  std::string Equalities(const std::string& a, const std::string& b) {
    std::string e = a + "." + IntColumn() + " = " + b + "." + IntColumn();
    if (Chance(30)) e += " AND " + a + "." + IntColumn() + " = " + b + "." + IntColumn();
    if (Chance(15)) e += " AND " + a + ".S = " + b + ".S";
    return e;
  }

  Sql Filter(const From& f) {
    const std::string column = f.Aliases[static_cast<size_t>(Pick(3))] + ".";
    switch (Pick(8)) {
      case 6:
      case 7: return MemoFilter(f);
      case 0: return column + IntColumn() + " > " + std::to_string(Pick(4));
      // A column against a text is two-valued: a NULL sorts below every text.
      case 1: return {column + "S <> 'b'", "(" + column + "S <> 'b' OR " + column + "S IS NULL)"};
      case 2: return {"NOT (" + column + "S < 'b')", "NOT (" + column + "S < 'b' OR " + column + "S IS NULL)"};
      case 3: {
        // A comparison of numbers is False for a NULL, so NOT over it holds.
        const std::string comparison = column + IntColumn() + " = " + std::to_string(1 + Pick(4));
        return {"NOT (" + comparison + ")", "NOT " + testing::SqliteThreeValued(comparison)};
      }
      case 4: {
        const std::string value = column + IntColumn();
        const std::string table = Pick(2) ? "A" : "B";
        return {value + " NOT IN (SELECT K FROM " + table + ")", "NOT " + testing::SqliteInSubquery(value, "K", table)};
      }
      default: return column + IntColumn() + " IS NOT NULL";
    }
  }

  // A memo in the WHERE of a nested query, or one a nested query gives: an aggregate, since an
  // operand must be one row (NULL for a key without a row, which LIKE reads as the empty text).
  // Never under NOT: there the engine's two-valued LIKE and SQLite's NULL part.
  Sql MemoFilter(const From& f) {
    const std::string column = f.Aliases[static_cast<size_t>(Pick(3))] + ".";
    if (Pick(2)) return column + "I IN (SELECT d.I FROM D d WHERE d.M LIKE '" + Letter() + "%')";
    return "(SELECT MAX(d.M) FROM D d WHERE d.I = " + column + IntColumn() + ") LIKE '%" + Letter() + "'";
  }

  Sql Where(const From& f, const std::string& Joins) {
    if (f.Outer && Chance(50)) return Joins.empty() ? "" : " WHERE " + Joins;
    if (Chance(50)) return " WHERE " + (Joins.empty() ? Sql() : Sql(Joins + " AND ")) + Filter(f);
    return Joins.empty() ? "" : " WHERE " + Joins;
  }

  // Two integer items and a text from the three aliases.
  Sql Items(const From& f, bool Computed) {
    const auto col = [&](const std::string& c) { return f.Aliases[static_cast<size_t>(Pick(3))] + "." + c; };
    Sql items = col(IntColumn()) + ", " + col("S");
    if (Computed) items = items + ", " + col(IntColumn()) + " + " + col(IntColumn());
    // A NULL, a number or a text, is the empty text in a concatenation.
    if (Computed) {
      const std::string number = col(IntColumn()), text = col("S");
      items = items + Sql(", " + number + " || 'y', 'x' || " + text,
                          ", COALESCE(" + number + ", '') || 'y', 'x' || COALESCE(" + text + ", '')");
    }
    return items;
  }

  Sql Join(bool Computed) {
    std::string joins;
    const From f = ThreeTables(joins);
    return "SELECT " + Items(f, Computed) + " FROM " + f.Text + Where(f, joins);
  }

  // A join whose WHERE always reads a memo the select list leaves out.
  Sql JoinFilteredByMemo() {
    std::string joins;
    const From f = ThreeTables(joins);
    return "SELECT " + Items(f, Chance(50)) + " FROM " + f.Text + " WHERE " +
           (joins.empty() ? Sql() : Sql(joins + " AND ")) + MemoFilter(f);
  }

  // The operands' columns may hold NULLs (of the tables and of outer joins), which set
  // operations take for equal.
  Sql SetOperation() {
    static const char* ops[] = {" UNION ", " UNION ALL ", " INTERSECT ", " EXCEPT "};
    const auto operand = [&] {
      std::string j;
      const From g = ThreeTables(j);
      return "SELECT " + g.Aliases[static_cast<size_t>(Pick(3))] + ".I, " + g.Aliases[static_cast<size_t>(Pick(3))] +
             ".S FROM " + g.Text + Where(g, j);
    };
    const Sql left = operand();
    const Sql right = Chance(50) ? Sql(std::string("SELECT I, S FROM ") + (Pick(2) ? "A" : "C") +
                                       (Chance(50) ? " WHERE K > 2" : ""))
                                 : operand();
    const std::string op = ops[Pick(4)];
    return Chance(50) ? left + op + right : right + op + left;
  }

  Sql DistinctOverJoin() {
    const Sql join = Join(Chance(60));
    return {"SELECT DISTINCT" + join.Ours.substr(6), "SELECT DISTINCT" + join.Theirs.substr(6)};
  }

  Sql HavingWithoutGroupBy() {
    std::string joins;
    const From f = ThreeTables(joins);
    const std::string a = f.Aliases[static_cast<size_t>(Pick(3))];
    std::string items = "COUNT(*)";
    if (Chance(50)) items += ", SUM(" + a + ".I), COUNT(" + a + ".K)";
    std::string having = Pick(2) ? "COUNT(*) > " + std::to_string(Pick(6)) : "COUNT(" + a + ".K) >= " + std::to_string(Pick(4));
    Sql q = "SELECT " + items + " FROM " + f.Text + Where(f, joins) + " HAVING " + having;
    if (Chance(30)) q = "SELECT * FROM (" + q + ") D";
    return q;
  }

  // A subquery on C (or on C and B, in either order, in a comma list or joined by JOIN ... ON)
  // that reads the outer row of alias Outer, at times not at all. Its tables may be known by
  // aliases the outer query also has (OuterAliases, never Outer): inside, such a name is the
  // subquery's own table, also when that table comes second and a condition names it alone.
  Sql Correlated(const std::string& Outer, const std::string& Column, bool Aggregate,
                 const std::vector<std::string>& OuterAliases) {
    std::vector<std::string> others;
    for (const std::string& a : OuterAliases)
      if (a != Outer) others.push_back(a);
    std::shuffle(others.begin(), others.end(), rng_);
    const std::string w = !others.empty() && Chance(25) ? others[0] : "w";
    const std::string v = others.size() > 1 && Chance(25) ? others[1] : "v";
    Sql where = Chance(85) ? w + "." + Column + " = " + Outer + "." + Column : w + "." + Column + " > 1";
    std::string from = "C " + w;
    if (Chance(45)) {
      const bool b_first = Pick(2);
      switch (Pick(3)) {
        case 0:
          from = b_first ? "B " + v + ", C " + w : "C " + w + ", B " + v;
          where = where + " AND " + v + ".I = " + w + ".I";
          break;
        case 1:
          from = b_first ? "B " + v + ", C " + w : "C " + w + ", B " + v;
          where = where + " AND " + v + ".K = " + Outer + ".I";
          break;
        default:
          from = (b_first ? "B " + v + " JOIN C " + w : "C " + w + " JOIN B " + v) + " ON " + v + ".I = " + w + ".I";
          break;
      }
      // A condition on B's table alone, wherever it stands in the FROM.
      if (Chance(50)) where = where + " AND " + v + ".K > " + std::to_string(Pick(4));
    }
    if (Chance(30)) where = where + Sql(" AND " + w + ".S <> 'c'", " AND (" + w + ".S <> 'c' OR " + w + ".S IS NULL)");
    return std::string("(SELECT ") + (Aggregate ? "COUNT(*)" : "*") + " FROM " + from + " WHERE " + where + ")";
  }

  Sql CorrelatedInSelectList() {
    std::string joins;
    const From f = ThreeTables(joins);
    const std::string outer = f.Aliases[static_cast<size_t>(Pick(3))];
    // At times also the memo of the outer row's key, or the greatest memo up to it.
    std::string memo;
    if (Chance(35))
      memo = std::string(", (SELECT ") + (Pick(2) ? "d.M FROM D d WHERE d.I = " : "MAX(d.M) FROM D d WHERE d.I <= ") +
             outer + "." + IntColumn() + ")";
    return "SELECT x.I, " + Correlated(outer, IntColumn(), true, f.Aliases) + memo + " FROM " + f.Text +
           Where(f, joins);
  }

  Sql CorrelatedInWhere() {
    if (Chance(25)) {
      // Over one table, whose record filter the subquery is.
      const std::string table(1, "ABC"[Pick(3)]);
      return "SELECT x.I, x.S FROM " + table + " x WHERE " + (Chance(40) ? "NOT " : "") + "EXISTS " +
             Correlated("x", IntColumn(), false, {"x"});
    }
    std::string joins;
    const From f = ThreeTables(joins);
    const std::string outer = f.Aliases[static_cast<size_t>(Pick(3))];
    Sql q = "SELECT " + Items(f, false) + " FROM " + f.Text + " WHERE ";
    if (!joins.empty()) q = q + joins + " AND ";
    q = q + (Chance(40) ? "NOT " : "") + "EXISTS " + Correlated(outer, IntColumn(), false, f.Aliases);
    return q;
  }

  // TOP over the lone qualified star of one table (under its alias or its own name), with an
  // ORDER BY of some of its columns (by name or by number) or none. Rows of equal keys are kept
  // in the table's record order, which is the order they were inserted in: SQLite breaks the
  // ties by rowid. Under DISTINCT every column is a key. TOP n, m is LIMIT n OFFSET m - 1.
  Sql TopOverQualifiedStar() {
    const std::string table(1, "ABC"[Pick(3)]);
    const std::string qualifier = Pick(2) ? "x" : table;
    std::vector<std::string> keys = {"I", "K", "S"};
    std::shuffle(keys.begin(), keys.end(), rng_);
    const bool distinct = Chance(25);
    keys.resize(distinct ? 3 : static_cast<size_t>(Pick(4)));
    const bool by_number = Chance(25);
    std::string order;
    for (const std::string& key : keys) {
      const std::string named = by_number ? std::to_string(key == "I" ? 1 : key == "K" ? 2 : 3) : qualifier + "." + key;
      order += (order.empty() ? "" : ", ") + named + (Chance(30) ? " DESC" : "");
    }
    const int rows = Pick(6);
    const int first = Chance(30) ? 1 + Pick(4) : 0;
    Sql where;
    switch (Pick(3)) {
      case 0: where = " WHERE " + qualifier + ".K > " + std::to_string(Pick(4)); break;
      case 1:
        where = {" WHERE " + qualifier + ".S <> 'b'",
                 " WHERE (" + qualifier + ".S <> 'b' OR " + qualifier + ".S IS NULL)"};
        break;
      default: break;
    }
    const std::string from = " FROM " + table + (qualifier == table ? "" : " x");
    const std::string select = std::string("SELECT ") + (distinct ? "DISTINCT " : "");
    const Sql head(select + "TOP " + std::to_string(rows) + (first ? ", " + std::to_string(first) : "") + " " +
                       qualifier + ".*" + from,
                   select + qualifier + ".*" + from);
    const std::string their_order = distinct ? order : order.empty() ? std::string("rowid") : order + ", rowid";
    return head + where +
           Sql(order.empty() ? "" : " ORDER BY " + order,
               " ORDER BY " + their_order + " LIMIT " + std::to_string(rows) +
                   (first ? " OFFSET " + std::to_string(first - 1) : ""));
  }

  std::mt19937_64 rng_;
};

class RandomDifferential : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    testing::DifferentialStoreTest::SetUp();
    seed = EnvNumber("QUIRVEL_SQL_FUZZ_SEED", kDefaultSeed);
    rounds = EnvNumber("QUIRVEL_SQL_FUZZ_ROUNDS", kDefaultRounds);
    limit = EnvNumber("QUIRVEL_SQL_FUZZ_FAILURES", 3);
    edges = EnvNumber("QUIRVEL_SQL_FUZZ_EDGES", 1) != 0;
    const char* report_path = std::getenv("QUIRVEL_SQL_FUZZ_REPORT");
    if (report_path && *report_path) report.open(report_path, std::ios::app);
  }

  // One difference: a failure (the first few of a run, or all with QUIRVEL_SQL_FUZZ_FAILURES=0),
  // and an entry of the report file when QUIRVEL_SQL_FUZZ_REPORT names one.
  void Differs(uint64_t Round, const Sql& Statement, const std::string& Problem, const std::string& Tables) {
    ++failures;
    const std::string where = "seed " + std::to_string(seed) + ", round " + std::to_string(Round) + " (" +
                              testing::StoreName(GetParam()) + (edges ? ", edge values" : ", QUIRVEL_SQL_FUZZ_EDGES=0") + ")";
    if (report.is_open())
      report << "=== " << where << " " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << "\n"
             << Statement.Ours << "\n--- asked of SQLite as\n" << Statement.Theirs << "\n" << Problem
             << (!Problem.empty() && Problem.back() == '\n' ? "" : "\n") << "--- over the tables\n" << Tables
             << std::flush;
    ADD_FAILURE() << where << ":\n" << Statement.Ours << "\nasked of SQLite as\n" << Statement.Theirs << "\n" << Problem
                  << (failures == 1 ? "over the tables\n" + Tables : "");
  }
  bool MoreRounds(uint64_t Round) const { return Round < rounds && (limit == 0 || failures < limit); }

  // For a check that needs no SQLite: an index made or dropped on the engine alone, noted in
  // Tables; one the engine refuses (a unique index over duplicates) the generator forgets.
  template <class Generator>
  void ChangeIndexOnEngine(Generator& Gen, std::string& Tables) {
    const auto ddl = Gen.IndexChange();
    const std::string& text = OursOf(ddl);
    Tables += text + ";\n";
    try {
      Ours(text);
    } catch (const std::exception&) {
      Gen.IndexRefused();
    }
  }
  static const std::string& OursOf(const Sql& Statement) { return Statement.Ours; }
  static const std::string& OursOf(const std::string& Statement) { return Statement; }

  // The count of statements compared, in the report file.
  void ReportCount(uint64_t Statements) {
    if (report.is_open())
      report << "count " << testing::StoreName(GetParam()) << " "
             << ::testing::UnitTest::GetInstance()->current_test_info()->name() << " " << Statements << "\n";
  }

  // The generator's tables on both sides; their statements, for a report, in Tables.
  void MakeTables(const std::vector<std::string>& Statements, std::string& Tables) {
    for (const std::string& sql : Statements) {
      ASSERT_NO_FATAL_FAILURE(Both(sql));
      Tables += sql + ";\n";
    }
  }
  // A change inside a transaction on both sides, compared by the rows it changed and by Columns
  // of the changed Table; then rolled back on both sides.
  void CompareChange(uint64_t Round, const Sql& Change, const std::string& Table, const std::string& Columns,
                     const std::string& Tables) {
    ASSERT_NO_THROW(Ours("START TRANSACTION"));
    Exec("BEGIN");
    std::string problem = Compare({Change.Ours, Change.Theirs});
    const std::string rows = "SELECT " + Columns + " FROM " + Table;
    if (problem.empty()) problem = Compare({rows, rows});
    if (!problem.empty()) Differs(Round, Change, problem, Tables);
    try {
      Ours("ROLLBACK");
    } catch (const std::exception& e) {
      FAIL() << "ROLLBACK after " << Change.Ours << ": " << e.what();
    }
    Exec("ROLLBACK");
  }


  // ---- the grammar generator's script (random_grammar_queries.h) ----

  // What the engine answered: rows, or the rows a change changed, or its refusal.
  struct Outcome {
    bool Refused = false;
    std::string Error;
    int32_t Changed = -1;
  };

  Outcome Engine(const std::string& Sql) {
    Outcome o;
    try {
      Ours(Sql, &o.Changed);
    } catch (const std::exception& e) {
      o.Refused = true;
      o.Error = e.what();
    }
    return o;
  }

  // SQLite's words of a change, statement by statement (no text of the generator holds a
  // semicolon); the rows changed by its INSERT, UPDATE and DELETE statements. A refusal
  // leaves no helper table behind.
  Outcome Theirs(const std::string& Sql) {
    Outcome o;
    o.Changed = 0;
    size_t at = 0;
    while (at < Sql.size()) {
      const size_t end = std::min(Sql.find(';', at), Sql.size());
      const std::string one = testing::TrimText(Sql.substr(at, end - at));
      at = end + 1;
      if (one.empty()) continue;
      char* error = nullptr;
      const int rc = sqlite3_exec(db, one.c_str(), nullptr, nullptr, &error);
      if (rc != SQLITE_OK) {
        o.Refused = true;
        o.Error = error ? error : "refused";
        sqlite3_free(error);
        sqlite3_exec(db, "DROP TABLE IF EXISTS temp.SEL", nullptr, nullptr, nullptr);
        return o;
      }
      const std::string word = AnsiUpperCase(one.substr(0, one.find(' ')));
      if (word == "INSERT" || word == "UPDATE" || word == "DELETE") o.Changed += sqlite3_changes(db);
    }
    return o;
  }

  // A refusal of a value at an edge of its type: an integer without a magnitude or a date out
  // of the calendar in the engine, an integer overflow in SQLite (whose words spell it so).
  static bool EdgeRefusal(const std::string& Ours) {
    return Ours.find("Integer overflow") != std::string::npos || Ours.find("Invalid date value") != std::string::npos ||
           Ours.find("Invalid time value") != std::string::npos;
  }
  bool EdgeRefusals(const std::string& Ours, const std::string& Theirs) {
    const bool both = EdgeRefusal(Ours) && Theirs.find("integer overflow") != std::string::npos;
    edge_refusals_agreed += both;
    return both;
  }
  // A query both refuse so: "" for a problem that is the engine's refusal where SQLite's words
  // refuse too, else the problem.
  std::string UnlessBothRefuse(const Sql& Query, const std::string& Problem) {
    const std::string raised = "engine raised: ";
    if (Problem.rfind(raised, 0) != 0) return Problem;
    const std::string theirs = SqliteRefusal(Query.Theirs);
    if (EdgeRefusals(Problem.substr(raised.size()), theirs)) return {};
    return Problem + "; sqlite: " + (theirs.empty() ? "answered" : theirs);
  }

  // A refusal the keys of a table give: a unique or primary key violated, a key NULL.
  static bool KeyViolation(const std::string& Error) {
    return Error.find("Native error: 30319") != std::string::npos || Error.find("Native error: 30320") != std::string::npos ||
           Error.find("Native error: 30330") != std::string::npos;
  }

  // The whole table on both sides; "" when they agree. The generator learns its size.
  std::string CompareTable(testing::GrammarQueries& Gen, const std::string& Table) {
    ++statements;
    const std::string read = "SELECT * FROM " + Table;
    const std::string problem = Compare({read, read});
    const Rows rows = Sqlite("SELECT COUNT(*) FROM " + Table);
    if (!rows.empty()) Gen.SetRows(Table, static_cast<int>(std::get<int64_t>(rows[0][0])));
    return problem.empty() ? problem : "after it, " + read + ":\n" + problem;
  }

  // The change on both sides: "" when both changed the same rows (or both refused it for a
  // key); Refused: both, or one of them, refused it.
  std::string CompareChange(const Sql& Change, bool& Refused) {
    ++statements;
    const Outcome ours = Engine(Change.Ours), theirs = Theirs(Change.Theirs);
    Refused = ours.Refused || theirs.Refused;
    // Both refused: the engine computes the rows of an INSERT ... SELECT before the first goes
    // in, SQLite as each goes in, so a key one row violates in SQLite may meet an edge refusal
    // of a later row in the engine (seed 71051, round 21); the table is as it was on both sides.
    if (ours.Refused && theirs.Refused)
      return KeyViolation(ours.Error) || EdgeRefusals(ours.Error, theirs.Error) ||
                     (EdgeRefusal(ours.Error) && theirs.Error.find("constraint failed") != std::string::npos)
                 ? ""
                 : "both refused: engine: " + ours.Error + "; sqlite: " + theirs.Error;
    if (ours.Refused) return "engine refused: " + ours.Error;
    if (theirs.Refused) return "sqlite refused: " + theirs.Error;
    if (ours.Changed != theirs.Changed)
      return "rows changed: engine " + std::to_string(ours.Changed) + ", sqlite " + std::to_string(theirs.Changed);
    return {};
  }

  // SQLite's rows of a table put into the engine's (a change outside a transaction left them
  // apart).
  void Resync(const std::string& Table, std::string& Script) {
    const Rows rows = Sqlite("SELECT * FROM " + Table);
    const auto run = [&](const std::string& Sql) {
      Script += Sql + ";\n";
      Ours(Sql);
    };
    try {
      run("START TRANSACTION");
      run("DELETE FROM " + Table);
      for (size_t first = 0; first < rows.size(); first += 100) {
        std::string values;
        for (size_t r = first; r < std::min(rows.size(), first + 100); ++r) {
          std::string row;
          for (size_t c = 0; c < rows[r].size(); ++c) row += (c ? ", " : "") + Literal(rows[r][c], c);
          values += (r > first ? ", (" : "(") + row + ")";
        }
        run("INSERT INTO " + Table + " VALUES " + values);
      }
      run("COMMIT");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "putting SQLite's rows into " << Table << ": " << e.what();
    }
  }

  // A cell of the tables' columns (N, I, K, S, F, D, L, T, M) as a literal of the dialect.
  static std::string Literal(const Cell& C, size_t Column) {
    if (std::holds_alternative<std::monostate>(C)) return "NULL";
    if (Column == 5) return "DATE '" + std::get<std::string>(C) + "'";
    if (Column == 6) return std::get<int64_t>(C) ? "TRUE" : "FALSE";
    if (Column == 7) return "TIME '" + std::get<std::string>(C) + "'";
    if (Column == 8) return "TIMESTAMP '" + std::get<std::string>(C) + "'";
    if (const auto* s = std::get_if<std::string>(&C)) return "'" + *s + "'";
    if (const auto* d = std::get_if<double>(&C)) {
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", *d);
      std::string t = text;
      if (t.find('.') == std::string::npos && t.find('e') == std::string::npos) t += ".0";
      return t;
    }
    return std::to_string(std::get<int64_t>(C));
  }

  // The grammar generator's script for the seed, rounds statements long
  // (GrammarQueriesAgreeWithSqlite).
  void RunGrammarScript();

  uint64_t statements = 0;  // compared so far (a grammar script's)
  int edge_refusals_agreed = 0;  // statements both refused for a value at an edge of its type

  static constexpr uint64_t kDefaultSeed = 20261211, kDefaultRounds = 40;
  uint64_t seed = 0, rounds = 0, limit = 0, failures = 0;
  bool edges = true;  // the grammar generator's edge values (QUIRVEL_SQL_FUZZ_EDGES=0 turns them off)
  std::ofstream report;
};

TEST_P(RandomDifferential, AgreesWithSqliteAsMultisets) {
  OpenStore(GetParam());
  Generator gen(seed);
  std::string tables;
  ASSERT_NO_FATAL_FAILURE(MakeTables(gen.TableStatements(), tables));
  uint64_t round = 0;
  for (; MoreRounds(round); ++round) {
    const Sql sql = gen.Statement();
    const std::string problem = Compare({sql.Ours, sql.Theirs});
    if (!problem.empty()) Differs(round, sql, problem, tables);
  }
  for (const Sql& sql : gen.DropsOfJoinedText()) {
    const std::string problem = Compare({sql.Ours, sql.Theirs});
    if (!problem.empty()) Differs(round, sql, problem, tables);
    ++round;
  }
  ReportCount(round);
}

// Nested queries (random_nested_queries.h); about one statement in five an UPDATE or DELETE
// whose changed rows and table are compared, then rolled back on both sides.
TEST_P(RandomDifferential, NestedQueriesAgreeWithSqlite) {
  OpenStore(GetParam());
  std::mt19937_64 rng(seed);
  testing::NestedQueries gen(rng);
  std::string tables;
  ASSERT_NO_FATAL_FAILURE(MakeTables(gen.TableStatements(), tables));
  uint64_t round = 0;
  for (; MoreRounds(round); ++round) {
    if (rng() % 5 != 0) {
      const Sql sql = gen.Select();
      const std::string problem = Compare({sql.Ours, sql.Theirs});
      if (!problem.empty()) Differs(round, sql, problem, tables);
      continue;
    }
    std::string table;
    const Sql sql = gen.Change(table);
    ASSERT_NO_FATAL_FAILURE(CompareChange(round, sql, table, "I, K", tables));
  }
  ReportCount(round);
}

// The grammar generator's statements (random_grammar_queries.h) against SQLite, run as a
// script that changes its tables for good: queries (now and then one ordered by an index's
// columns, compared in their order; and apart from the script, set operations over derived
// tables that order their rows themselves), index changes (CREATE [UNIQUE] INDEX, DROP INDEX), and
// changes, most inside START TRANSACTION ... COMMIT or ROLLBACK, each followed by a read of
// its whole table, and the tables read again after the transaction ends. A change both
// refuse (a unique index's key violation) agrees; inside a transaction it rolls the
// transaction back on both sides. A difference a change leaves in a table outside a
// transaction is reported, and SQLite's rows are then put into the engine's table, so that
// the statements after it start alike.
TEST_P(RandomDifferential, GrammarQueriesAgreeWithSqlite) { RunGrammarScript(); }

// Seeds whose scripts once disagreed with SQLite where the generator wrote what the two compute
// differently, run to just past that statement on the store it met, whatever seed the run was
// given: the generator writes no such statement there any more.
TEST_P(RandomDifferential, GrammarQueriesAgreeAtSeedsThatOnceDisagreed) {
  if (GetParam() != Store::MultiUserFile) GTEST_SKIP() << "the seeds disagreed on a multi-user file";
  // Round 56: ABS of the LARGEINT minimum of the row around, in a nested query's WHERE.
  seed = 37006;
  rounds = 90;
  RunGrammarScript();
}

void RandomDifferential::RunGrammarScript() {
  OpenStore(GetParam());
  testing::RegisterRootTextOrder(db);
  Exec("PRAGMA case_sensitive_like = ON");
  std::mt19937_64 rng(seed);
  testing::GrammarQueries gen(rng);
  gen.SetEdgeValues(edges);
  gen.SetEdgeRefusals(true);
  std::string tables;
  for (const Sql& sql : gen.TableStatements()) {
    ASSERT_NO_THROW(Ours(sql.Ours)) << sql.Ours;
    ASSERT_NO_FATAL_FAILURE(Exec(sql.Theirs));
    tables += sql.Ours + ";\n";
  }
  uint64_t round = 0;
  for (; statements < rounds && (limit == 0 || failures < limit); ++round) {
    // Once, at a fixed place and apart from the script (whose statements stay those of the
    // seed): timestamps before 1899-12-30 with times of day in order, against moments of their
    // day, MIN and MAX, their time of day.
    if (round == 2) {
      for (const testing::GrammarQueries::Drawn& d : gen.EarlyMoments()) {
        const std::string refused = SqliteRefusal(d.Text.Theirs);
        const std::string differs =
            refused.empty() ? Compare({d.Text.Ours, d.Text.Theirs}, d.Ordered) : "sqlite refused: " + refused;
        if (!differs.empty()) Differs(round, d.Text, differs, tables);
      }
      // And date arithmetic at the calendar's ends, spans of days and counts of days: where
      // SQLite's words refuse, the engine must refuse for the same edge.
      for (const testing::GrammarQueries::Drawn& d : gen.DateArithmetic()) {
        const std::string refused = SqliteRefusal(d.Text.Theirs);
        std::string differs;
        if (refused.empty()) {
          differs = Compare({d.Text.Ours, d.Text.Theirs}, d.Ordered);
        } else {
          std::string ours;
          try {
            Ours(d.Text.Ours);
          } catch (const std::exception& e) {
            ours = e.what();
          }
          if (!EdgeRefusals(ours, refused))
            differs = "engine: " + (ours.empty() ? std::string("answered") : ours) + "; sqlite: " + refused;
        }
        if (!differs.empty()) Differs(round, d.Text, differs, tables);
      }
    }
    // The script begins with indexes made.
    const int what = round < 4 ? 12 : static_cast<int>(rng() % 20);
    if (what < 12) {
      bool ordered = false;
      const Sql sql = gen.Select(&ordered);
      ++statements;
      // SQLite's refusal is no answer to compare (Compare reads it as no row).
      sqlite3_stmt* st = nullptr;
      const int rc = sqlite3_prepare_v2(db, sql.Theirs.c_str(), -1, &st, nullptr);
      sqlite3_finalize(st);
      const std::string problem = rc != SQLITE_OK ? std::string("sqlite refused: ") + sqlite3_errmsg(db)
                                                  : UnlessBothRefuse(sql, Compare({sql.Ours, sql.Theirs}, ordered));
      if (!problem.empty()) Differs(round, sql, problem, tables);
      // Now and then also a set operation over derived tables that order their rows themselves,
      // drawn apart from the script (which stays as it is) and not counted in it.
      if (round % 4 == 1) {
        const Sql extra = gen.OrderedBranches();
        const std::string differs = Compare({extra.Ours, extra.Theirs});
        if (!differs.empty()) Differs(round, extra, differs, tables);
      }
      continue;
    }
    if (what < 14) {
      // An index made or dropped: both refuse a unique index over duplicates; SQLite needs
      // no other index.
      const Sql ddl = gen.IndexChange();
      ++statements;
      tables += ddl.Ours + ";\n";
      const Outcome ours = Engine(ddl.Ours);
      const Outcome theirs = ddl.Theirs.empty() ? Outcome() : Theirs(ddl.Theirs);
      if (ours.Refused) gen.IndexRefused();
      if (ours.Refused != theirs.Refused || (ours.Refused && !KeyViolation(ours.Error))) {
        Differs(round, ddl, "engine: " + (ours.Refused ? ours.Error : "done") + "; sqlite: " +
                                (theirs.Refused ? theirs.Error : "done"), tables);
        // Each side keeps what the other has: a unique index one of them made goes.
        const std::string& made = gen.LastIndex();
        if (ddl.Ours.rfind("CREATE", 0) == 0 && ours.Refused && !ddl.Theirs.empty())
          Theirs("DROP INDEX IF EXISTS " + made.substr(made.find('.') + 1));
        if (ddl.Ours.rfind("CREATE", 0) == 0 && !ours.Refused && theirs.Refused) {
          gen.IndexRefused();
          Engine("DROP INDEX " + made);
          tables += "DROP INDEX " + made + ";\n";
        }
      }
      continue;
    }
    if (what < 16) {
      // A change outside a transaction, committed at once.
      std::string table;
      const Sql change = gen.Change(table, false);
      tables += change.Ours + ";\n";
      bool refused = false;
      std::string problem = CompareChange(change, refused);
      const std::string after = CompareTable(gen, table);
      if (problem.empty()) problem = after;
      if (!problem.empty()) {
        Differs(round, change, problem, tables);
        if (!after.empty()) Resync(table, tables);
      }
      continue;
    }
    // A transaction of one to three changes, each followed by a read of its table; COMMIT or
    // ROLLBACK (ROLLBACK after a refusal or a difference, or where a table grew past 600 rows),
    // and each changed table read again.
    ASSERT_NO_THROW(Ours("START TRANSACTION"));
    Exec("BEGIN");
    tables += "START TRANSACTION;\n";
    std::vector<std::string> changed;
    bool rollback = rng() % 3 == 0;
    const int changes = 1 + static_cast<int>(rng() % 3);
    for (int c = 0; c < changes && statements < rounds; ++c) {
      std::string table;
      const Sql change = gen.Change(table, true);
      tables += change.Ours + ";\n";
      if (std::find(changed.begin(), changed.end(), table) == changed.end()) changed.push_back(table);
      bool refused = false;
      std::string problem = CompareChange(change, refused);
      if (!refused) {
        const std::string after = CompareTable(gen, table);
        if (problem.empty()) problem = after;
        rollback = rollback || gen.RowsOf(table) > 600;
      }
      if (!problem.empty()) Differs(round, change, problem + "\n(inside START TRANSACTION)", tables);
      if (refused || !problem.empty()) {
        rollback = true;
        break;
      }
    }
    ASSERT_NO_THROW(Ours(rollback ? "ROLLBACK" : "COMMIT"));
    Exec(rollback ? "ROLLBACK" : "COMMIT");
    tables += std::string(rollback ? "ROLLBACK" : "COMMIT") + ";\n";
    for (const std::string& table : changed) {
      const std::string problem = CompareTable(gen, table);
      if (!problem.empty()) {
        Differs(round, Sql(rollback ? "ROLLBACK" : "COMMIT"), problem, tables);
        Resync(table, tables);
      }
    }
  }
  ReportCount(statements);
  // CI's seed writes edge refusals (an integer column at its edges under ABS, a negation or
  // SQR, date arithmetic across the calendar's ends).
  RecordProperty("edge_refusals", gen.EdgeRefusalsDrawn());
  RecordProperty("edge_dates", gen.EdgeDatesDrawn());
  RecordProperty("edge_refusals_agreed", edge_refusals_agreed);
  RecordProperty("early_moments", gen.EarlyMomentsDrawn());
  RecordProperty("date_arithmetic", gen.DateArithmeticDrawn());
  RecordProperty("day_counts", gen.DayCountsDrawn());
  if (edges && seed == kDefaultSeed && rounds >= kDefaultRounds) {
    EXPECT_GT(gen.EdgeRefusalsDrawn() - gen.EdgeDatesDrawn(), 0);
    EXPECT_GT(gen.EdgeDatesDrawn(), 0);
    EXPECT_GT(edge_refusals_agreed, 0);
  }
  // Every seed of more than two rounds writes the queries over timestamps before 1899-12-30 and
  // the date arithmetic at the calendar's ends.
  if (round > 2) {
    EXPECT_GT(gen.EarlyMomentsDrawn(), 0);
    EXPECT_GT(gen.DateArithmeticDrawn(), 0);
  }
}

// The distinct rows of R, sorted.
Rows DistinctRows(const Rows& R) {
  Rows out;
  for (const auto& row : Sorted(R))
    if (out.empty() || !SameRows({out.back()}, {row})) out.push_back(row);
  return out;
}

// Cells of one column: -1, 0, 1 as A is below, equal to or above B (numbers by value, texts
// by their bytes, which orders the texts of one case and dates as the dialect does).
int CellOrder(const Cell& A, const Cell& B) {
  if (SameCell(A, B)) return 0;
  if (std::holds_alternative<std::string>(A) && std::holds_alternative<std::string>(B))
    return std::get<std::string>(A) < std::get<std::string>(B) ? -1 : 1;
  // Integers exactly (beside each other and beside a double: a long double holds every 64-bit
  // integer), so that the greatest LARGEINT and the one below it stay two values.
  if (std::holds_alternative<int64_t>(A) && std::holds_alternative<int64_t>(B))
    return std::get<int64_t>(A) < std::get<int64_t>(B) ? -1 : 1;
  const auto number = [](const Cell& c) -> long double {
    return std::holds_alternative<int64_t>(c) ? static_cast<long double>(std::get<int64_t>(c))
                                              : std::holds_alternative<double>(c) ? std::get<double>(c) : 0.0L;
  };
  return number(A) < number(B) ? -1 : 1;
}

// Whether an aggregate over the whole (Whole) is what the same aggregate over the three parts
// gives: COUNT the sum of the counts, SUM the sum of the sums (NULL when every part's is),
// MIN and MAX the least and greatest of the parts'.
bool AggregateOfParts(const std::string& Function, const Cell& Whole, const std::vector<Cell>& Parts) {
  const auto null = [](const Cell& c) { return std::holds_alternative<std::monostate>(c); };
  if (Function == "COUNT") {
    int64_t sum = 0;
    for (const Cell& c : Parts) sum += null(c) ? -1000000 : std::get<int64_t>(c);
    return !null(Whole) && std::holds_alternative<int64_t>(Whole) && sum == std::get<int64_t>(Whole);
  }
  if (Function == "SUM" && std::all_of(Parts.begin(), Parts.end(), [&](const Cell& c) {
        return null(c) || std::holds_alternative<int64_t>(c);
      })) {
    // Integer parts are summed wide: two parts may pass the type's range where the whole does not.
    __extension__ typedef __int128 Wide;
    Wide sum = 0;
    bool any = false;
    for (const Cell& c : Parts)
      if (!null(c)) sum += std::get<int64_t>(c), any = true;
    if (!any) return null(Whole);
    return std::holds_alternative<int64_t>(Whole) && sum == std::get<int64_t>(Whole);
  }
  Cell result;
  for (const Cell& c : Parts) {
    if (null(c)) continue;
    if (null(result)) {
      result = c;
    } else if (Function == "SUM") {
      if (std::holds_alternative<double>(c) && std::holds_alternative<double>(result))
        result = std::get<double>(result) + std::get<double>(c);
      else
        return false;
    } else if ((Function == "MIN") == (CellOrder(c, result) < 0)) {
      result = c;
    }
  }
  return null(result) ? null(Whole) : !null(Whole) && SameCell(result, Whole);
}

// The partition check, which needs no SQLite: a query's rows are the rows of the same query
// with a condition P added (to WHERE, to an inner join's ON, or as HAVING), with NOT P and with
// P unknown, taken together (their distinct rows for a DISTINCT query); an aggregate over a
// nested query's rows is that aggregate over the three parts' values. P may be unknown, read
// every level around and hold nested queries; the statements also hold the dialect's own
// forms (random_grammar_queries.h, DialectOnly). Indexes are made and dropped between them.
TEST_P(RandomDifferential, GrammarPartitionsAgree) {
  OpenStore(GetParam());
  std::mt19937_64 rng(seed);
  testing::GrammarQueries gen(rng, true);
  gen.SetEdgeValues(edges);
  std::string tables;
  for (const Sql& sql : gen.TableStatements()) {
    ASSERT_NO_THROW(Ours(sql.Ours)) << sql.Ours;
    tables += sql.Ours + ";\n";
  }
  using Check = testing::GrammarQueries::Partition::Check;
  uint64_t round = 0;
  for (; MoreRounds(round); ++round) {
    if (round < 4 || rng() % 10 == 0) ChangeIndexOnEngine(gen, tables);
    const testing::GrammarQueries::Partition p = gen.Partitioned();
    std::string parts_text = p.Kind == Check::Aggregate ? "(the aggregate " + p.Function + " over T1, T2, T3 is T0)" : "";
    for (const std::string& part : p.Parts) parts_text += (parts_text.empty() ? "" : "\n") + part;
    const Sql sql(p.Whole, parts_text);
    std::string problem;
    std::string running = p.Whole;
    try {
      const Rows whole = Ours(p.Whole);
      if (p.Kind == Check::Aggregate) {
        for (const auto& row : whole) {
          const size_t n = row.size();
          if (n >= 4 && AggregateOfParts(p.Function, row[n - 4], {row[n - 3], row[n - 2], row[n - 1]})) continue;
          problem = "engine:\n" + RowsText(whole) + "a row's T0 is not " + p.Function + " of T1, T2, T3\n";
          break;
        }
      } else {
        Rows parts;
        for (const std::string& part : p.Parts) {
          running = part;
          const Rows rows = Ours(part);
          parts.insert(parts.end(), rows.begin(), rows.end());
        }
        const bool distinct = p.Kind == Check::DistinctRows;
        const Rows a = distinct ? DistinctRows(whole) : Sorted(whole), b = distinct ? DistinctRows(parts) : Sorted(parts);
        if (!SameRows(a, b)) problem = "engine, the whole:\n" + RowsText(a) + "engine, the parts together:\n" + RowsText(b);
      }
    } catch (const std::exception& e) {
      problem = std::string("engine raised: ") + e.what() + "\nrunning\n" + running;
    }
    if (!problem.empty()) Differs(round, sql, problem, tables);
  }
  ReportCount(round);
}

// The check that indexes change no answer, which needs no SQLite: the grammar generator's
// statements (its dialect's own forms too) run with the indexes its script makes, drops and
// its tables' keys give, and then again from the same rows on the tables without any index;
// every query, change (the rows it changed, or its refusal) and read of a changed table must
// answer alike. The changes run in transactions: one the indexes refuse (a key violation) is
// left out the second time, as its transaction is rolled back both times.
TEST_P(RandomDifferential, GrammarAnswersDoNotDependOnIndexes) {
  OpenStore(GetParam());
  std::mt19937_64 rng(seed);
  testing::GrammarQueries gen(rng, true);
  gen.SetEdgeValues(edges);
  struct Step {
    enum class Kind { Query, OrderedQuery, Change, Read, Index, Begin, Commit, Rollback } What = Kind::Query;
    std::string Text;
    std::string Answer;  // rows (sorted unless ordered), rows changed, or the refusal
    bool KeyRefusal = false;
  };
  const auto answer = [&](const std::string& Sql, bool Ordered, bool& Refused, std::string& Error) {
    Refused = false;
    try {
      int32_t changed = -1;
      const Rows rows = Ours(Sql, &changed);
      return testing::ReturnsRows(Sql) ? RowsText(Ordered ? rows : Sorted(rows)) : "changed " + std::to_string(changed);
    } catch (const std::exception& e) {
      Refused = true;
      Error = e.what();
      const std::string text = e.what();
      const size_t code = text.find("Native error: ");
      return "refused" + (code == std::string::npos ? std::string() : " (" + text.substr(code) + ")");
    }
  };
  std::string tables;
  for (const Sql& sql : gen.TableStatements()) {
    ASSERT_NO_THROW(Ours(sql.Ours)) << sql.Ours;
    tables += sql.Ours + ";\n";
  }
  // With the indexes.
  std::vector<Step> steps;
  uint64_t statements = 0;
  while (statements < rounds) {
    const int what = steps.size() < 4 ? 12 : static_cast<int>(rng() % 20);
    bool refused = false;
    std::string error;
    if (what < 12) {
      bool ordered = false;
      const std::string sql = gen.Select(&ordered).Ours;
      steps.push_back({ordered ? Step::Kind::OrderedQuery : Step::Kind::Query, sql, answer(sql, ordered, refused, error)});
      ++statements;
    } else if (what < 15) {
      const std::string sql = gen.IndexChange().Ours;
      answer(sql, false, refused, error);
      if (refused) gen.IndexRefused();
      steps.push_back({Step::Kind::Index, sql, {}});
    } else {
      steps.push_back({Step::Kind::Begin, "START TRANSACTION", answer("START TRANSACTION", false, refused, error)});
      const int changes = 1 + static_cast<int>(rng() % 3);
      bool rollback = rng() % 3 == 0;
      for (int c = 0; c < changes; ++c) {
        std::string table;
        const std::string sql = gen.Change(table, true).Ours;
        Step s{Step::Kind::Change, sql, answer(sql, false, refused, error)};
        s.KeyRefusal = refused && KeyViolation(error);
        steps.push_back(s);
        ++statements;
        if (refused) {
          rollback = true;
          break;
        }
        const std::string read = "SELECT * FROM " + table;
        steps.push_back({Step::Kind::Read, read, answer(read, false, refused, error)});
        const Rows count = Ours("SELECT COUNT(*) FROM " + table);
        gen.SetRows(table, static_cast<int>(std::get<int64_t>(count[0][0])));
        rollback = rollback || gen.RowsOf(table) > 600;
        ++statements;
      }
      const std::string end = rollback ? "ROLLBACK" : "COMMIT";
      steps.push_back({rollback ? Step::Kind::Rollback : Step::Kind::Commit, end, answer(end, false, refused, error)});
      for (const char* t : {"A", "B", "C"}) {
        const std::string read = std::string("SELECT * FROM ") + t;
        steps.push_back({Step::Kind::Read, read, answer(read, false, refused, error)});
        gen.SetRows(t, static_cast<int>(std::get<int64_t>(Ours(std::string("SELECT COUNT(*) FROM ") + t)[0][0])));
      }
    }
    tables += steps.back().Text + ";\n";
  }
  // Without them: the same rows in tables without keys, the same statements but the index
  // changes, a change the indexes refused left out.
  for (const char* t : {"A", "B", "C"}) ASSERT_NO_THROW(Ours(std::string("DROP TABLE ") + t));
  for (const Sql& sql : gen.TableStatements(false)) ASSERT_NO_THROW(Ours(sql.Ours)) << sql.Ours;
  uint64_t round = 0;
  for (const Step& s : steps) {
    if (s.What == Step::Kind::Index) continue;
    ++round;
    if (s.KeyRefusal) continue;
    bool refused = false;
    std::string error;
    const std::string again = answer(s.Text, s.What == Step::Kind::OrderedQuery, refused, error);
    if (again != s.Answer)
      Differs(round, Sql(s.Text, "(the same statement, on the tables without indexes)"),
              "with the indexes:\n" + s.Answer + "\nwithout them:\n" + again, tables);
  }
  ReportCount(statements);
}

// The check of prepared statements, which needs no SQLite: statements with parameters in every
// place a value may stand (random_prepared_queries.h), each prepared once and run several
// times, with the values of the run before bound again or left bound, with new values, NULLs of
// every type and values of other types than their columns'. Every run answers as the same
// statement with the values written in: the same rows (in order under ORDER BY), or for a
// change the same count of rows changed and the same rows left in the table, or the same
// refusal (its native code). A change and its written-in twin each run in a transaction from
// the same rows: the twin's is rolled back, the prepared one's now and then committed (while
// the table keeps between 10 and 80 rows). Integers are bound with every width a client binds,
// and a statement with an integer parameter in arithmetic runs with each width at its edges
// (every seed of more than one round runs one at every edge of every width, at its second
// round), each run against the value cast to that width written in. Indexes
// on P's columns are made and dropped between statements. A quarter of the statements are of
// shapes SQLite answers alike (integer and float columns and parameters, comparisons, BETWEEN
// and IN lists under AND and OR, TOP as LIMIT, SET and VALUES): each of their runs also answers
// as SQLite's run of the same prepared statement with the same bindings, over the same rows.
TEST_P(RandomDifferential, PreparedStatementsAnswerAsWrittenIn) {
  OpenStore(GetParam());
  std::mt19937_64 rng(seed);
  testing::prepared_gen::PreparedStatements gen(rng);
  std::string tables;
  for (const std::string& sql : gen.TableStatements()) {
    ASSERT_NO_THROW(Ours(sql)) << sql;
    tables += sql + ";\n";
  }
  // What a statement answered: its rows (sorted unless Ordered), or the rows it changed and the
  // table's rows after it, or its refusal's native code (its message where it has none).
  const auto refusal = [](const std::exception& e) {
    const std::string text = e.what();
    const size_t code = text.find("Native error: ");
    return "refused (" + (code == std::string::npos ? text : text.substr(code)) + ")";
  };
  const auto table_rows = [&] { return RowsText(Sorted(Ours("SELECT * FROM P"))); };
  const auto end_transaction = [&](bool Commit) {
    try {
      Ours(Commit ? "COMMIT" : "ROLLBACK");
    } catch (const std::exception& e) {
      ADD_FAILURE() << (Commit ? "COMMIT: " : "ROLLBACK: ") << e.what();
    }
  };
  const auto written_in = [&](const std::string& Text, bool Ordered, bool Change) {
    std::string answer;
    if (Change) Ours("START TRANSACTION");
    try {
      int32_t changed = -1;
      const Rows rows = Ours(Text, &changed);
      answer = Change ? "changed " + std::to_string(changed) + "\n" + table_rows()
                      : RowsText(Ordered ? rows : Sorted(rows));
    } catch (const std::exception& e) {
      answer = refusal(e);
    }
    if (Change) end_transaction(false);
    return answer;
  };
  // What the runs did, for an outsider to read: test-output/sql/random_prepared/<store>.txt
  // holds each statement, the values of each run and the start of its answer, then how many
  // runs answered with rows, changed rows and were refused.
  const std::string out_dir = std::string(QUIRVEL_TEST_OUTPUT) + "/random_prepared";
  std::filesystem::create_directories(out_dir);
  std::ofstream log(out_dir + "/" + testing::StoreName(GetParam()) + ".txt");
  log << "seed " << seed << "\n" << tables;
  uint64_t with_rows = 0, changed_rows = 0, refused = 0, asked_sqlite = 0;
  // SQLite's P, filled with the engine's rows before a statement SQLite is asked too, when a
  // change was kept since.
  Exec(testing::prepared_gen::PreparedStatements::SqliteTable());
  bool sqlite_behind = true;
  const auto fill_sqlite = [&] {
    Exec("DELETE FROM P");
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO P VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr),
              SQLITE_OK);
    for (const auto& row : Ours("SELECT * FROM P")) {
      sqlite3_reset(insert);
      for (size_t i = 0; i < row.size(); ++i) {
        const int at = static_cast<int>(i) + 1;
        if (const auto* n = std::get_if<int64_t>(&row[i])) sqlite3_bind_int64(insert, at, *n);
        else if (const auto* d = std::get_if<double>(&row[i])) sqlite3_bind_double(insert, at, *d);
        else if (const auto* t = std::get_if<std::string>(&row[i]))
          sqlite3_bind_text(insert, at, t->c_str(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
        else sqlite3_bind_null(insert, at);
      }
      EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
    }
    sqlite3_finalize(insert);
    sqlite_behind = false;
  };
  uint64_t round = 0, statements = 0;
  for (; MoreRounds(round); ++round) {
    if (round % 8 == 0 && rng() % 2 == 0) ChangeIndexOnEngine(gen, tables);
    // Now and then a statement SQLite is asked too, or one run with each integer width; at the
    // second round every seed runs one at every edge of every width.
    const uint64_t draw = rng();
    const testing::prepared_gen::Statement s = round == 1       ? gen.NextWidths(true)
                                               : draw % 4 == 0  ? gen.NextCommon()
                                               : draw % 12 == 1 ? gen.NextWidths(false)
                                                                : gen.Next();
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> theirs(nullptr, sqlite3_finalize);
    if (!s.Sqlite.empty()) {
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, s.Sqlite.c_str(), -1, &st, nullptr), SQLITE_OK)
          << sqlite3_errmsg(db) << "\n" << s.Sqlite;
      theirs.reset(st);
    }
    std::map<std::string, testing::BoundValue> bound;
    TORVQuery q;
    q.SetDatabaseName(name);
    q.SetSQL(s.Text);
    // Now prepared before its first values are bound, now after.
    const bool bind_first = rng() % 2 == 0;
    std::string prepare_error;
    try {
      if (!bind_first) q.Prepare();
    } catch (const std::exception& e) {
      prepare_error = refusal(e);
    }
    for (size_t r = 0; r < s.Runs.size(); ++r) {
      ++statements;
      for (const testing::BoundValue& v : s.Runs[r]) bound[v.Name] = v;
      const std::string literal = testing::prepared_gen::WrittenIn(s.Text, bound);
      const std::string expected = written_in(literal, s.Ordered, s.Change);
      // SQLite's run, from the rows the prepared run starts from: the rows, or the count of a
      // change and the rows it left (rolled back), or a refusal.
      bool sqlite_refused = false;
      int sqlite_changed = -1;
      Rows sqlite_rows;
      if (theirs) {
        sqlite3_reset(theirs.get());
        if (sqlite_behind) ASSERT_NO_FATAL_FAILURE(fill_sqlite());
        for (const testing::BoundValue& v : s.Runs[r]) testing::BindSqlite(theirs.get(), v);
        if (s.Change) {
          Exec("BEGIN");
          sqlite_refused = sqlite3_step(theirs.get()) != SQLITE_DONE;
          if (!sqlite_refused) {
            sqlite_changed = sqlite3_changes(db);
            sqlite_rows = Sorted(Sqlite("SELECT * FROM P"));
          }
          Exec("ROLLBACK");
        } else {
          sqlite_rows = testing::SqliteStepRows(theirs.get());
          if (!s.Ordered) sqlite_rows = Sorted(sqlite_rows);
        }
      }
      std::string got;
      Rows got_rows;
      int32_t got_changed = -1;
      bool got_refused = false;
      if (s.Change) Ours("START TRANSACTION");
      bool commit = false;
      try {
        for (const testing::BoundValue& v : s.Runs[r]) testing::BindOurs(q, v);
        if (r == 0 && bind_first) q.Prepare();
        if (!prepare_error.empty()) {
          got = prepare_error;
        } else if (s.Change) {
          q.ExecSQL();
          got_changed = q.RowsAffected();
          got_rows = Sorted(Ours("SELECT * FROM P"));
          got = "changed " + std::to_string(got_changed) + "\n" + RowsText(got_rows);
          // Kept now and then, while the table keeps between 10 and 80 rows.
          const int64_t left = std::get<int64_t>(Ours("SELECT COUNT(*) FROM P")[0][0]);
          commit = rng() % 3 == 0 && left >= 10 && left <= 80;
        } else {
          q.Close();
          q.Open();
          const Rows rows = QueryRows(q);
          q.Close();
          got_rows = s.Ordered ? rows : Sorted(rows);
          got = RowsText(got_rows);
        }
      } catch (const std::exception& e) {
        got = refusal(e);
        got_refused = true;
      }
      if (s.Change) end_transaction(commit);
      sqlite_behind = sqlite_behind || commit;
      if (theirs) {
        ++asked_sqlite;
        std::string problem;
        if (got_refused != sqlite_refused)
          problem = got_refused ? "the engine refused, SQLite did not" : "SQLite refused: " + std::string(sqlite3_errmsg(db));
        else if (!got_refused && got_changed != sqlite_changed)
          problem = "rows changed: engine " + std::to_string(got_changed) + ", sqlite " + std::to_string(sqlite_changed);
        else if (!got_refused && !SameRows(got_rows, sqlite_rows))
          problem = "engine:\n" + RowsText(got_rows) + "sqlite:\n" + RowsText(sqlite_rows);
        if (!problem.empty()) {
          std::string runs;
          for (size_t i = 0; i <= r; ++i)
            runs += "run " + std::to_string(i) + ": " +
                    (s.Runs[i].empty() ? std::string("(nothing bound anew)") : testing::BoundText(s.Runs[i])) + "\n";
          Differs(round, Sql(s.Text, s.Sqlite), runs + "prepared, run " + std::to_string(r) + ":\n" + problem, tables);
          break;
        }
      }
      if (got != expected) {
        std::string runs;
        for (size_t i = 0; i <= r; ++i)
          runs += "run " + std::to_string(i) + ": " +
                  (s.Runs[i].empty() ? std::string("(nothing bound anew)") : testing::BoundText(s.Runs[i])) + "\n";
        Differs(round, Sql(s.Text, "(not SQLite: the statement with its values written in)\n" + literal),
                runs + "prepared, run " + std::to_string(r) + ":\n" + got + "\nwritten in:\n" + expected + "\n",
                tables);
        break;
      }
      if (commit) tables += "-- committed: " + literal + ";\n";
      if (r == 0) log << "\n" << s.Text << "\n";
      log << "  run " << r << ": "
          << (s.Runs[r].empty() ? std::string("(nothing bound anew)") : testing::BoundText(s.Runs[r])) << "\n    "
          << got.substr(0, std::min(got.find('\n', got.find('\n') + 1), size_t{200})) << "\n";
      if (got.rfind("refused", 0) == 0) ++refused;
      else if (s.Change ? got.rfind("changed 0", 0) != 0 : got.size() > 0) ++(s.Change ? changed_rows : with_rows);
    }
  }
  log << "\nruns " << statements << ", queries with rows " << with_rows << ", changes of rows " << changed_rows
      << ", refused " << refused << ", asked of SQLite too " << asked_sqlite << ", run with every integer width "
      << gen.WidthSweeps() << "\n";
  ReportCount(statements);
  RecordProperty("width_sweeps", gen.WidthSweeps());
  if (round > 1) EXPECT_GT(gen.WidthSweeps(), 0);
}

// Equivalent forms, which need no SQLite (random_grammar_queries.h, InForms and
// ReversedOrders): x IN (query), x = ANY (query) and the EXISTS that spells them, each negated
// too, over a non-NULL x and a result of every pair of the types the dialect compares but a
// CURRENCY beside a date, a time or a timestamp (see kPairCurrencyWithTemporal), answer the
// same rows (or the same refusal); a query ordered fully answers, with each direction turned,
// its rows in the reverse order. Indexes are made and dropped between them; the tables hold
// the edge values (unless QUIRVEL_SQL_FUZZ_EDGES=0).
TEST_P(RandomDifferential, GrammarEquivalentFormsAgree) {
  OpenStore(GetParam());
  std::mt19937_64 rng(seed);
  testing::GrammarQueries gen(rng, true);
  gen.SetEdgeValues(edges);
  std::string tables;
  for (const Sql& sql : gen.TableStatements()) {
    ASSERT_NO_THROW(Ours(sql.Ours)) << sql.Ours;
    tables += sql.Ours + ";\n";
  }
  const auto answer = [&](const std::string& Sql, Rows& Out) {
    try {
      Out = Ours(Sql);
      return std::string();
    } catch (const std::exception& e) {
      const std::string text = e.what();
      const size_t code = text.find("Native error: ");
      return "refused" + (code == std::string::npos ? std::string() : " (" + text.substr(code) + ")");
    }
  };
  // Each form's answer; a difference is reported.
  uint64_t round = 0;
  const auto agree = [&](const testing::GrammarQueries::Equivalent& e) {
    std::vector<Rows> rows(e.Forms.size());
    std::vector<std::string> texts;
    for (size_t i = 0; i < e.Forms.size(); ++i) {
      const std::string refused = answer(e.Forms[i], rows[i]);
      Rows shown = rows[i];
      // The reversed form's rows are compared turned back.
      if (e.Reversed && i == 1) std::reverse(shown.begin(), shown.end());
      texts.push_back(!refused.empty() ? refused : RowsText(e.Reversed ? shown : Sorted(shown)));
    }
    for (size_t i = 1; i < texts.size(); ++i) {
      if (texts[i] == texts[0]) continue;
      const std::string what = e.Reversed ? "the rows of the second, turned back, are not the first's"
                                          : "the forms answer differently";
      Differs(round, Sql(e.Forms[0], e.Forms[i]), what + ":\n" + texts[0] + "\nand\n" + texts[i], tables);
      break;
    }
  };
  for (; MoreRounds(round); ++round) {
    if (round < 4 || rng() % 10 == 0) ChangeIndexOnEngine(gen, tables);
    const testing::GrammarQueries::Equivalent e = rng() % 2 ? gen.InForms() : gen.ReversedOrders();
    if (!e.Forms.empty()) agree(e);
    // Once, at a fixed place and apart from the other rounds: IN over a key and a result of two
    // types among numbers, dates, times and timestamps, the result holding a value where they
    // meet (midnight, 1899-12-30, 0, 1).
    if (round == 2)
      for (const testing::GrammarQueries::Equivalent& across : gen.InAcrossTypes()) agree(across);
  }
  RecordProperty("in_across_types", gen.InAcrossTypesDrawn());
  if (round > 2) EXPECT_GT(gen.InAcrossTypesDrawn(), 0);
  ReportCount(round);
}

INSTANTIATE_TEST_SUITE_P(Stores, RandomDifferential, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv
