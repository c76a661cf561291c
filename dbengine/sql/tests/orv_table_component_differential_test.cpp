// A random differential of the table component against SQL over the same rows and indexes: each
// round makes a small table (integers at their edges, texts at the full declared size and in
// both cases, timestamps before 1899-12-30 with times of day, NULLs), random indexes (ascending
// and descending, with and without case, of one and two columns, unique), and asks the table
// component and a SQL query of the same database the same questions: the rows a walk shows
// forward and back in an index's order, under a filter, a range or both; FindKey, FindNearest
// and GotoNearest (KeyExclusive too), Locate and Lookup; an edit and a delete under a filter; and
// Refresh after another statement changed, deleted or added rows. Rows of equal keys may come in
// any order: a walk is compared by the keys in their order and by the rows of each key.
// On a multi-user file, a single-user file and MEMORY. Seeded: QUIRVEL_SQL_FUZZ_SEED picks the
// seed, QUIRVEL_SQL_FUZZ_ROUNDS the number of tables per store (a few seconds by default),
// QUIRVEL_SQL_FUZZ_FAILURES how many differences end a run (0: none), and QUIRVEL_SQL_FUZZ_REPORT
// names a file that takes each difference and the count of questions asked. A failure names the
// seed, the round, the question and the table's statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::table_component_differential_test {
namespace {

using platform::data::TDataSet;
using platform::data::TField;
using platform::data::Variant;
using testing::Store;
using testing::EnvNumber;

// Texts longer than an index entry keeps (20 bytes) that differ only in case within the kept part
// and otherwise beyond it (VARCHAR(21) 'AaAAaAaaAaAaAAaaaAAaB' and 'AAAAAaaaaaaAaAaAaaAAA'): the
// letters beyond the cut outweigh the case in the kept part, through an index as without one.
// Off, such texts are drawn in lower case only.
constexpr bool kDrawMixedCaseBeyondTheKeyCut = true;
constexpr bool kDrawRangesOnTexts = true;
constexpr bool kDrawRefresh = true;
constexpr bool kDrawEdits = true;

// One index column: its name and how the index orders it.
struct IndexColumn {
  std::string Name;
  bool Desc = false;
  bool NoCase = false;
};
struct Index {
  std::string Name;
  std::vector<IndexColumn> Columns;
  bool Unique = false;
};

// The order the component is put in: an index by name, or columns (IndexFieldNames), and what
// the order is in SQL's words.
struct Order {
  std::string IndexName;        // or
  std::string IndexFieldNames;  // ";"-joined
  std::vector<IndexColumn> Columns;
  bool Ascending() const {
    return std::none_of(Columns.begin(), Columns.end(), [](const IndexColumn& c) { return c.Desc; });
  }
};

// A row as both sides show it: ID, and the texts of I, S and TS ("null" for NULL).
struct Row {
  int64_t Id = 0;
  std::map<std::string, std::optional<std::string>> Values;
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The row's key in Order as a text: the columns' values (upper-cased where the order ignores
// case), NULL as a mark of its own.
std::string KeyText(const Row& R, const std::vector<IndexColumn>& Columns) {
  std::string key;
  for (const IndexColumn& c : Columns) {
    const auto& v = R.Values.at(c.Name);
    key += (v ? "'" + (c.NoCase ? Upper(*v) : *v) + "'" : std::string("NULL")) + "|";
  }
  return key;
}

Row ReadRow(TDataSet& Ds) {
  Row r;
  r.Id = Ds.FieldByName("ID")->AsLargeInt();
  for (const char* c : {"ID", "I", "S", "TS"}) {
    TField* f = Ds.FieldByName(c);
    r.Values[c] = f->IsNull() ? std::nullopt : std::optional<std::string>(f->AsString());
  }
  return r;
}

std::string RowsText(const std::vector<Row>& Rows, const std::vector<IndexColumn>& Columns) {
  std::string s;
  for (const Row& r : Rows) s += std::to_string(r.Id) + ":" + KeyText(r, Columns) + " ";
  return s.empty() ? "(none)" : s;
}

// "" when the two walks show the same keys in the same order and the same rows of each key.
std::string CompareWalks(const std::vector<Row>& Ours, const std::vector<Row>& Sql,
                         const std::vector<IndexColumn>& Columns) {
  bool same = Ours.size() == Sql.size();
  for (size_t i = 0; same && i < Ours.size(); ++i) same = KeyText(Ours[i], Columns) == KeyText(Sql[i], Columns);
  if (same) {
    std::multiset<std::pair<std::string, int64_t>> a, b;
    for (const Row& r : Ours) a.insert({KeyText(r, Columns), r.Id});
    for (const Row& r : Sql) b.insert({KeyText(r, Columns), r.Id});
    same = a == b;
  }
  if (same) return {};
  return "component: " + RowsText(Ours, Columns) + "\nSQL:       " + RowsText(Sql, Columns);
}

class Draw {
 public:
  explicit Draw(uint64_t Seed) : rng_(Seed) {}
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int Percent) { return Pick(100) < Percent; }
  template <class T>
  const T& From(const std::vector<T>& V) {
    return V[static_cast<size_t>(Pick(static_cast<int>(V.size())))];
  }

 private:
  std::mt19937_64 rng_;
};

const std::vector<std::string>& IntegerPool() {
  static const std::vector<std::string> pool = {"-2147483647", "2147483647", "0", "-3", "-1", "1", "2", "3", "7", "40"};
  return pool;
}
const std::vector<std::string>& TimestampPool() {
  static const std::vector<std::string> pool = {"1899-12-29 06:00:00", "1899-12-29 18:00:00", "1899-12-30 01:00:00",
                                                "1899-12-30 00:00:00", "1850-06-01 23:59:59", "1850-06-01 00:00:01",
                                                "2026-12-15 12:00:00", "1970-01-01 00:00:00"};
  return pool;
}

class TableComponentDifferential : public testing::DifferentialStoreTest,
                                   public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    testing::DifferentialStoreTest::SetUp();
    OpenStore(GetParam());
    seed = EnvNumber("QUIRVEL_SQL_FUZZ_SEED", 20261215);
    rounds = EnvNumber("QUIRVEL_SQL_FUZZ_ROUNDS", 30);
    limit = EnvNumber("QUIRVEL_SQL_FUZZ_FAILURES", 3);
    const char* report_path = std::getenv("QUIRVEL_SQL_FUZZ_REPORT");
    if (report_path && *report_path) report.open(report_path, std::ios::app);
  }
  void TearDown() override {
    table.reset();
    testing::DifferentialStoreTest::TearDown();
  }

  // ---- the table ----

  // A text of the column's size or shorter, of a few letters in both cases, so that keys meet.
  std::string DrawText(Draw& D) {
    const int length = D.Chance(40) ? text_size : 1 + D.Pick(std::min(text_size, 3));
    std::string s;
    for (int i = 0; i < length; ++i) s += "aAbBc"[D.Pick(i + 1 < length ? 2 : 5)];
    if (!kDrawMixedCaseBeyondTheKeyCut && length > 20)
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  std::string DrawValue(Draw& D, const std::string& Column) {
    if (D.Chance(12)) return "NULL";
    if (Column == "I") return D.From(IntegerPool());
    if (Column == "S") return "'" + DrawText(D) + "'";
    return "TIMESTAMP '" + D.From(TimestampPool()) + "'";
  }

  void Run(const std::string& Sql) {
    Ours(Sql);
    statements += Sql + ";\n";
  }

  void MakeTable(Draw& D) {
    statements.clear();
    indexes.clear();
    static const int kSizes[] = {1, 3, 20, 21, 22};
    text_size = kSizes[D.Pick(5)];
    Run("CREATE TABLE T (ID INTEGER, I INTEGER, S VARCHAR(" + std::to_string(text_size) + "), TS TIMESTAMP)");
    const int rows = D.Pick(14);
    next_id = 1;
    for (int i = 0; i < rows; ++i) InsertRow(D);
    // Indexes: always one ascending with case on I (T_I), often one on S (T_S), so that the
    // columns can order a component, besides random ones; made in a random order, so that one
    // that orders a column otherwise may come before the ascending one.
    std::vector<Index> made = {{"T_I", {{"I"}}, false}};
    if (D.Chance(70)) made.push_back({"T_S", {{"S"}}, false});
    const int more = D.Pick(4);
    for (int k = 0; k < more; ++k) {
      Index ix;
      ix.Name = "T_X" + std::to_string(k);
      static const char* kColumns[] = {"I", "S", "TS", "ID"};
      const int columns = 1 + D.Pick(2);
      std::set<std::string> used;
      for (int c = 0; c < columns; ++c) {
        const std::string name = kColumns[D.Pick(4)];
        if (!used.insert(name).second) continue;
        ix.Columns.push_back({name, D.Chance(50), name == "S" && D.Chance(50)});
      }
      ix.Unique = ix.Columns.size() == 1 && ix.Columns[0].Name == "ID" && D.Chance(60);
      made.push_back(ix);
    }
    while (!made.empty()) {
      const auto at = made.begin() + D.Pick(static_cast<int>(made.size()));
      AddIndex(*at);
      made.erase(at);
    }
  }
  void InsertRow(Draw& D) {
    Run("INSERT INTO T VALUES (" + std::to_string(next_id++) + ", " + DrawValue(D, "I") + ", " + DrawValue(D, "S") +
        ", " + DrawValue(D, "TS") + ")");
  }
  void AddIndex(const Index& Ix) {
    std::string sql = std::string("CREATE ") + (Ix.Unique ? "UNIQUE " : "") + "INDEX " + Ix.Name + " ON T (";
    for (size_t i = 0; i < Ix.Columns.size(); ++i)
      sql += (i ? ", " : "") + Ix.Columns[i].Name + (Ix.Columns[i].Desc ? " DESC" : "") +
             (Ix.Columns[i].NoCase ? " NOCASE" : "");
    Run(sql + ")");
    indexes.push_back(Ix);
  }

  // ---- the component and SQL ----

  Order DrawOrder(Draw& D, bool AscendingOnly) {
    Order o;
    if (AscendingOnly || D.Chance(40)) {
      // By columns: I (T_I orders it), or S where an index orders it first, ascending, with case.
      const bool text = D.Chance(50) && std::any_of(indexes.begin(), indexes.end(), [](const Index& ix) {
                          return ix.Columns[0].Name == "S" && !ix.Columns[0].Desc && !ix.Columns[0].NoCase;
                        });
      o.IndexFieldNames = text ? "S" : "I";
      o.Columns = {{o.IndexFieldNames}};
      return o;
    }
    const Index& ix = D.From(indexes);
    o.IndexName = ix.Name;
    o.Columns = ix.Columns;
    return o;
  }

  // The component over T in Order, with Filter and (by the first column of an ascending order)
  // Range; open.
  TORVTable& Open(const Order& O, const std::string& Filter,
                  const std::optional<std::pair<std::string, std::string>>& Range) {
    table = std::make_unique<TORVTable>();
    table->SetDatabaseName(name);
    table->SetTableName("T");
    if (!O.IndexName.empty()) table->SetIndexName(O.IndexName);
    if (!O.IndexFieldNames.empty()) table->SetIndexFieldNames(O.IndexFieldNames);
    if (!Filter.empty()) {
      table->SetFilterText(Filter);
      table->SetFiltered(true);
    }
    table->Open();
    if (Range) table->SetRange({KeyValue(O.Columns[0].Name, Range->first)}, {KeyValue(O.Columns[0].Name, Range->second)});
    return *table;
  }
  // A key value from its SQL literal (an integer or a quoted text).
  static Variant KeyValue(const std::string& Column, const std::string& Literal) {
    if (Column == "S") return Variant(Literal.substr(1, Literal.size() - 2));
    return Variant(static_cast<long long>(std::stoll(Literal)));
  }

  static std::vector<Row> Walk(TORVTable& T) {
    std::vector<Row> rows;
    for (T.First(); !T.Eof(); T.Next()) rows.push_back(ReadRow(T));
    return rows;
  }
  static std::vector<Row> WalkBack(TORVTable& T) {
    std::vector<Row> rows;
    for (T.Last(); !T.Bof(); T.Prior()) rows.push_back(ReadRow(T));
    return rows;
  }

  // SQL's rows of the view (WHERE View), in Order's order (Reverse: the other way).
  std::vector<Row> SqlRows(const std::string& Where, const Order& O, bool Reverse = false) {
    // A column without case is ordered by its upper-case form, which the query names K_<column>.
    std::string order, keys;
    for (const IndexColumn& c : O.Columns) {
      if (c.NoCase) keys += ", UPPER(" + c.Name + ") AS K_" + c.Name;
      order += (order.empty() ? "" : ", ") + (c.NoCase ? "K_" + c.Name : c.Name) + ((c.Desc != Reverse) ? " DESC" : "");
    }
    TORVQuery q;
    q.SetDatabaseName(name);
    q.SetSQL("SELECT ID, I, S, TS" + keys + " FROM T" + (Where.empty() ? std::string() : " WHERE " + Where) +
             " ORDER BY " + order);
    q.Open();
    std::vector<Row> rows;
    for (q.First(); !q.Eof(); q.Next()) rows.push_back(ReadRow(q));
    return rows;
  }

  // A filter text the component and SQL's WHERE both read.
  std::string DrawFilter(Draw& D) {
    switch (D.Pick(7)) {
      case 0: return "I >= " + D.From(IntegerPool());
      case 1: return "I < " + D.From(IntegerPool());
      case 2: return "S = '" + DrawText(D) + "'";
      case 3: return "S < '" + DrawText(D) + "'";
      case 4: return "ID >= 1";
      case 5: return "ID <> " + std::to_string(1 + D.Pick(std::max(1, next_id - 1)));
      default: return "I > " + D.From(IntegerPool()) + " AND S >= '" + DrawText(D) + "'";
    }
  }
  std::string DrawKeyLiteral(Draw& D, const std::string& Column) {
    if (Column == "S") return "'" + DrawText(D) + "'";
    return D.From(IntegerPool());
  }
  static std::string Compare(const std::string& Column, bool NoCase, const std::string& Op, const std::string& Literal) {
    return NoCase ? "UPPER(" + Column + ") " + Op + " UPPER(" + Literal + ")" : Column + " " + Op + " " + Literal;
  }

  static std::string And(const std::string& A, const std::string& B) {
    if (A.empty()) return B;
    if (B.empty()) return A;
    return "(" + A + ") AND (" + B + ")";
  }

  // ---- reporting ----

  void Differs(uint64_t Round, const std::string& Question, const std::string& Problem) {
    ++failures;
    const std::string where = "seed " + std::to_string(seed) + ", round " + std::to_string(Round) + " (" +
                              testing::StoreName(GetParam()) + ")";
    if (report.is_open())
      report << "=== " << where << " " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << "\n"
             << Question << "\n" << Problem << "\n--- over the table\n" << statements << std::flush;
    ADD_FAILURE() << where << ": " << Question << "\n" << Problem << "\nover the table\n" << statements;
  }
  void Check(uint64_t Round, const std::string& Question, const std::string& Problem) {
    ++questions;
    if (!Problem.empty()) Differs(Round, Question, Problem);
  }
  bool MoreRounds(uint64_t Round) const { return Round < rounds && (limit == 0 || failures < limit); }

  // ---- the questions ----

  // Walks of a view in both directions.
  void AskWalks(uint64_t Round, Draw& D) {
    const bool ranged = D.Chance(40);
    const Order o = DrawOrder(D, ranged);
    const std::string filter = D.Chance(50) ? DrawFilter(D) : std::string();
    std::optional<std::pair<std::string, std::string>> range;
    std::string where = filter;
    if (ranged && (kDrawRangesOnTexts || o.Columns[0].Name != "S")) {
      std::string lo = DrawKeyLiteral(D, o.Columns[0].Name), hi = DrawKeyLiteral(D, o.Columns[0].Name);
      range = std::make_pair(lo, hi);
      where = And(where, Compare(o.Columns[0].Name, false, ">=", lo) + " AND " +
                             Compare(o.Columns[0].Name, false, "<=", hi));
    }
    const std::string question = "walk, order " + o.IndexName + o.IndexFieldNames + ", filter [" + filter +
                                 "], range " + (range ? "[" + range->first + ", " + range->second + "]" : "none");
    try {
      TORVTable& t = Open(o, filter, range);
      Check(Round, question + " forward", CompareWalks(Walk(t), SqlRows(where, o), o.Columns));
      Check(Round, question + " back", CompareWalks(WalkBack(t), SqlRows(where, o, true), o.Columns));
      AskSearches(Round, D, t, o, where, question);
    } catch (const std::exception& e) {
      Check(Round, question, std::string("component raised: ") + e.what());
    }
    table.reset();
  }

  // FindKey, FindNearest, GotoNearest, Locate and Lookup on the open view.
  void AskSearches(uint64_t Round, Draw& D, TORVTable& T, const Order& O, const std::string& Where,
                   const std::string& View) {
    const std::vector<Row> shown = SqlRows(Where, O);
    if (O.Ascending() && (O.Columns[0].Name == "I" || O.Columns[0].Name == "S")) {
      const IndexColumn& first = O.Columns[0];
      const std::string value = DrawKeyLiteral(D, first.Name);
      const std::vector<IndexColumn> key_columns = {first};
      // FindKey: found exactly where SQL has a row of that key, and then on such a row.
      {
        const std::vector<Row> equal = SqlRows(And(Where, Compare(first.Name, first.NoCase, "=", value)), O);
        const bool found = T.FindKey({KeyValue(first.Name, value)});
        std::string problem;
        if (found != !equal.empty())
          problem = std::string("FindKey answered ") + (found ? "true" : "false") + "; SQL rows: " +
                    RowsText(equal, O.Columns);
        else if (found && KeyText(ReadRow(T), key_columns) != KeyText(equal.front(), key_columns))
          problem = "FindKey stands on " + RowsText({ReadRow(T)}, O.Columns) + "; SQL rows: " + RowsText(equal, O.Columns);
        Check(Round, View + ", FindKey(" + value + ")", problem);
      }
      // FindNearest / GotoNearest with KeyExclusive: the first row at or past the key, else the
      // last row shown.
      for (bool exclusive : {false, true}) {
        std::vector<Row> at = SqlRows(And(Where, Compare(first.Name, first.NoCase, exclusive ? ">" : ">=", value)), O);
        if (at.empty() && !shown.empty()) at = {shown.back()};
        if (exclusive) {
          T.SetKey();
          T.FieldByName(first.Name)->AssignValue(KeyValue(first.Name, value));
          T.SetKeyExclusive(true);
          T.SetKeyFieldCount(1);  // the first column alone, as FindNearest with one value
          T.GotoNearest();
        } else {
          T.FindNearest({KeyValue(first.Name, value)});
        }
        std::string problem;
        if (at.empty() != T.IsEmpty())
          problem = "component " + std::string(T.IsEmpty() ? "shows no row" : "shows rows") + "; SQL: " +
                    RowsText(at, O.Columns);
        else if (!at.empty() && KeyText(ReadRow(T), key_columns) != KeyText(at.front(), key_columns))
          problem = "stands on " + RowsText({ReadRow(T)}, O.Columns) + "; SQL: " + RowsText({at.front()}, O.Columns);
        Check(Round, View + (exclusive ? ", GotoNearest exclusive(" : ", FindNearest(") + value + ")", problem);
      }
    }
    // Locate (with and without case) and Lookup of a column's value: the first such row in the
    // order, or none.
    const std::string column = D.Chance(50) ? "S" : "I";
    const std::string value = DrawKeyLiteral(D, column);
    for (bool nocase : {false, true}) {
      if (nocase && column != "S") continue;
      const std::vector<Row> match = SqlRows(And(Where, Compare(column, nocase, "=", value)), O);
      platform::data::TLocateOptions options;
      if (nocase) options.Include(platform::data::loCaseInsensitive);
      const bool found = T.Locate(column, KeyValue(column, value), options);
      std::string problem;
      if (found != !match.empty())
        problem = std::string("Locate answered ") + (found ? "true" : "false") + "; SQL rows: " +
                  RowsText(match, O.Columns);
      else if (found && KeyText(ReadRow(T), O.Columns) != KeyText(match.front(), O.Columns))
        problem = "Locate stands on " + RowsText({ReadRow(T)}, O.Columns) + "; SQL's first: " +
                  RowsText({match.front()}, O.Columns);
      Check(Round, View + ", Locate(" + column + " = " + value + (nocase ? ", without case)" : ")"), problem);
      if (nocase) continue;
      const Variant id = T.Lookup(column, KeyValue(column, value), "ID");
      std::string lookup_problem;
      if (id.IsNull() != match.empty()) {
        lookup_problem = "Lookup answered " + (id.IsNull() ? std::string("null") : id.AsString()) + "; SQL rows: " +
                         RowsText(match, O.Columns);
      } else if (!id.IsNull()) {
        const bool member = std::any_of(match.begin(), match.end(),
                                        [&](const Row& r) { return std::to_string(r.Id) == id.AsString(); });
        if (!member) lookup_problem = "Lookup answered ID " + id.AsString() + "; SQL rows: " + RowsText(match, O.Columns);
      }
      Check(Round, View + ", Lookup(" + column + " = " + value + ")", lookup_problem);
    }
  }

  // An edit and a delete through the component under a filter, and Refresh after another
  // statement's change: the view afterwards as SQL shows it; after Refresh, the row the component
  // stands on is the one it stood on while that row is shown, else the row nearest its place.
  void AskChanges(uint64_t Round, Draw& D) {
    const Order o{{}, "I", {{"I"}}};
    const std::string filter = D.Chance(70) ? DrawFilter(D) : std::string();
    const std::string question = "changes, order I, filter [" + filter + "]";
    try {
      TORVTable& t = Open(o, filter, std::nullopt);
      if (kDrawEdits && !t.IsEmpty()) {
        t.First();
        for (int steps = D.Pick(4); steps > 0 && !t.Eof(); --steps) t.Next();
        if (t.Eof()) t.Last();
        const std::string edited = std::to_string(t.FieldByName("ID")->AsLargeInt());
        const std::string value = D.From(IntegerPool());
        if (D.Chance(70)) {
          t.Edit();
          t.FieldByName("I")->AssignValue(KeyValue("I", value));
          t.Post();
          statements += "-- the component set I = " + value + " in row " + edited + "\n";
          const std::vector<Row> row = SqlRows("ID = " + edited, o);
          Check(Round, question + ", edit of row " + edited,
                row.size() == 1 && row[0].Values.at("I") == std::optional<std::string>(std::to_string(std::stoll(value)))
                    ? std::string()
                    : "SQL shows " + RowsText(row, o.Columns));
        } else {
          t.Delete();
          statements += "-- the component deleted row " + edited + "\n";
        }
        Check(Round, question + ", walk after the change", CompareWalks(Walk(t), SqlRows(filter, o), o.Columns));
      }
      if (kDrawRefresh && !t.IsEmpty()) {
        // Stand somewhere, let another statement change the table, refresh.
        t.First();
        for (int steps = D.Pick(5); steps > 0 && !t.Eof(); --steps) t.Next();
        if (t.Eof()) t.Last();
        const Row before = ReadRow(t);
        std::string change;
        switch (D.Pick(4)) {
          case 0:
          case 1: change = "DELETE FROM T WHERE ID = " + std::to_string(before.Id); break;
          case 2: change = "UPDATE T SET I = " + D.From(IntegerPool()) + " WHERE ID <> " + std::to_string(before.Id); break;
          default:
            change = "INSERT INTO T VALUES (" + std::to_string(next_id++) + ", " + DrawValue(D, "I") + ", " +
                     DrawValue(D, "S") + ", " + DrawValue(D, "TS") + ")";
        }
        Run(change);
        t.Refresh();
        const std::vector<Row> view = SqlRows(filter, o);
        Check(Round, question + ", walk after " + change + " and Refresh",
              CompareWalks(Walk(t), view, o.Columns));
        // The row shown after Refresh is AskRefreshPlace's question.
      }
    } catch (const std::exception& e) {
      Check(Round, question, std::string("component raised: ") + e.what());
    }
    table.reset();
  }

  // The row the component stands on after Refresh, when the row it stood on (Before, shown in
  // Order I) was deleted by another statement: a row of Before's key, else the first of a greater
  // key, else the last row shown (a row of the last key).
  void AskRefreshPlace(uint64_t Round, Draw& D) {
    const Order o{{}, "I", {{"I"}}};
    const std::string filter = D.Chance(60) ? DrawFilter(D) : std::string();
    const std::string question = "Refresh after the current row's delete, order I, filter [" + filter + "]";
    try {
      TORVTable& t = Open(o, filter, std::nullopt);
      if (t.IsEmpty()) {
        table.reset();
        return;
      }
      t.First();
      for (int steps = D.Pick(6); steps > 0 && !t.Eof(); --steps) t.Next();
      if (t.Eof()) t.Last();
      const Row before = ReadRow(t);
      Run("DELETE FROM T WHERE ID = " + std::to_string(before.Id));
      t.Refresh();
      const std::vector<Row> view = SqlRows(filter, o);
      std::string problem;
      if (view.empty() != t.IsEmpty()) {
        problem = std::string("component ") + (t.IsEmpty() ? "shows no row" : "shows rows") + "; SQL: " +
                  RowsText(view, o.Columns);
      } else if (!view.empty()) {
        const Row now = ReadRow(t);
        // The rows shown in order: where Before's place is, by its key (NULL first).
        const auto key_of = [](const Row& r) -> std::optional<long long> {
          const auto& v = r.Values.at("I");
          return v ? std::optional<long long>(std::stoll(*v)) : std::nullopt;
        };
        const auto less = [](const std::optional<long long>& a, const std::optional<long long>& b) {
          if (!a) return b.has_value();
          return b && *a < *b;
        };
        const std::optional<long long> k = key_of(before);
        std::set<int64_t> allowed;
        std::optional<long long> greater;
        bool have_greater = false;
        for (const Row& r : view) {
          const auto rk = key_of(r);
          if (rk == k) allowed.insert(r.Id);
          if (less(k, rk) && (!have_greater || less(rk, greater))) {
            greater = rk;
            have_greater = true;
          }
        }
        for (const Row& r : view)
          if (have_greater && key_of(r) == greater) allowed.insert(r.Id);
        // Else the last row shown: SQL's ORDER BY I leaves rows of one key in no order, so any
        // row of the last key may be the component's last.
        if (allowed.empty())
          for (const Row& r : view)
            if (key_of(r) == key_of(view.back())) allowed.insert(r.Id);
        if (!allowed.count(now.Id))
          problem = "stands on " + RowsText({now}, o.Columns) + " after row " + std::to_string(before.Id) +
                    " was deleted; SQL view: " + RowsText(view, o.Columns);
      }
      Check(Round, question, problem);
      // The walks show what is left.
      Check(Round, question + ", walk", CompareWalks(Walk(t), SqlRows(filter, o), o.Columns));
    } catch (const std::exception& e) {
      Check(Round, question, std::string("component raised: ") + e.what());
    }
    table.reset();
  }

  uint64_t seed = 0, rounds = 0, limit = 0;
  uint64_t failures = 0, questions = 0;
  std::ofstream report;
  std::unique_ptr<TORVTable> table;
  std::vector<Index> indexes;
  std::string statements;
  int text_size = 1;
  int next_id = 1;
};

TEST_P(TableComponentDifferential, AnswersAsSqlDoes) {
  // Each store draws its own tables from the seed.
  Draw d(seed * 3 + static_cast<uint64_t>(GetParam()));
  for (uint64_t round = 0; MoreRounds(round); ++round) {
    MakeTable(d);
    for (int q = 0; q < 3; ++q) AskWalks(round, d);
    AskRefreshPlace(round, d);
    AskChanges(round, d);
    Ours("DROP TABLE T");
  }
  if (report.is_open())
    report << "count " << testing::StoreName(GetParam()) << " "
           << ::testing::UnitTest::GetInstance()->current_test_info()->name() << " " << questions << "\n";
}

INSTANTIATE_TEST_SUITE_P(Stores, TableComponentDifferential, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::table_component_differential_test
