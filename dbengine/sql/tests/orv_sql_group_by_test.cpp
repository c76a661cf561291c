// GROUP BY gathered in one pass over the input, on a database file and on the MEMORY database.
// Two oracles: SQLite with the same rows (results as multisets, or in order where the ORDER BY
// decides it fully), and the engine itself reading its input sorted on the group columns,
// which must give the very same rows in the very same order (group order, the texts' order,
// where NULL groups go, which row a group's plain columns come from).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/sql/orv_relational_algebra.h"
#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv {
namespace {

using testing::Cell;
using testing::D;
using testing::I;
using testing::N;
using testing::Rows;
using testing::S;
using testing::Store;

// Restores the grouping switches whatever a test does with them.
struct GroupingSwitches {
  ~GroupingSwitches() {
    TORVAOGroupBy::OnePassGrouping = true;
    TORVAOGroupBy::OnePassMemoryLimit = limit;
  }
  size_t limit = TORVAOGroupBy::OnePassMemoryLimit;
};

// Exact text of a result, doubles by their bits, so that "the same" means byte for byte.
std::string ExactText(const Rows& rows) {
  std::string s;
  for (const auto& r : rows) {
    for (const Cell& c : r) {
      if (const auto* d = std::get_if<double>(&c)) {
        uint64_t bits = 0;
        std::memcpy(&bits, d, sizeof bits);
        s += "d" + std::to_string(bits);
      } else {
        s += testing::CellText(c);
      }
      s += "|";
    }
    s += "\n";
  }
  return s;
}

constexpr int64_t kRows = 2500;

class GroupBy : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    DifferentialStoreTest::SetUp();
    OpenStore(GetParam());
    // K: 7 values and NULL; M: 1250 values (groups over many pages); CNAME: texts that differ in
    // case only, and NULL; NAME: texts that differ beyond case (MIN and MAX ignore case); X: a
    // double with both zeros; V: integers with NULLs.
    Both("CREATE TABLE G (ID INTEGER, K INTEGER, M INTEGER, CNAME VARCHAR(8), NAME VARCHAR(12), X DOUBLE, "
         "V INTEGER)");
    const char* cnames[] = {"abc", "ABC", "Abc", "abd", "b", "B"};
    const char* names[] = {"delta", "Alpha", "epsilon", "beta", "zeta", "Gamma"};
    TORVQuery q;
    q.SetDatabaseName(name);
    q.SetSQL("INSERT INTO G VALUES (:a, :b, :c, :d, :e, :f, :g)");
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO G VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &st, nullptr), SQLITE_OK);
    if (database) database->StartTransaction();
    Exec("BEGIN");
    for (int64_t i = 0; i < kRows; ++i) {
      const uint64_t h = static_cast<uint64_t>(i) * 2654435761u % 1000003u;
      const std::vector<Cell> row = {
          I(i),
          h % 11 == 0 ? N() : I(static_cast<int64_t>(h % 7) - 3),
          I(static_cast<int64_t>((h >> 3) % 1250)),
          h % 13 == 0 ? N() : S(cnames[h % 6]),
          S(names[(h >> 5) % 6]),
          h % 5 == 0 ? D(-0.0) : D(static_cast<double>(h % 4) / 4.0),
          h % 17 == 0 ? N() : I(static_cast<int64_t>(h % 1000) - 200)};
      sqlite3_reset(st);
      for (size_t c = 0; c < row.size(); ++c) {
        platform::data::TParam* p = q.Params()[static_cast<int>(c)];
        const int col = static_cast<int>(c) + 1;
        if (const auto* n = std::get_if<int64_t>(&row[c])) {
          p->SetAsLargeInt(*n);
          sqlite3_bind_int64(st, col, *n);
        } else if (const auto* d = std::get_if<double>(&row[c])) {
          p->SetAsFloat(*d);
          sqlite3_bind_double(st, col, *d);
        } else if (const auto* t = std::get_if<std::string>(&row[c])) {
          p->SetAsString(*t);
          sqlite3_bind_text(st, col, t->c_str(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
        } else {
          p->Clear();
          sqlite3_bind_null(st, col);
        }
      }
      q.ExecSQL();
      ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    }
    if (database) database->Commit(true);
    Exec("COMMIT");
    sqlite3_finalize(st);
    Both("CREATE TABLE H (K INTEGER, W INTEGER)");
    for (int64_t k = -4; k <= 4; ++k)
      for (int64_t w = 0; w < 3; ++w)
        Both("INSERT INTO H VALUES (" + std::to_string(k) + ", " + std::to_string(k * 10 + w) + ")");
  }
  GroupingSwitches switches;
};

// The same answers as SQLite, as multisets.
TEST_P(GroupBy, AgreesWithSqlite) {
  const char* cases[] = {
      "SELECT K, COUNT(*), COUNT(V), SUM(V), AVG(V), MIN(V), MAX(V) FROM G GROUP BY K",
      "SELECT CNAME, COUNT(*), SUM(V), AVG(V) FROM G GROUP BY CNAME",
      "SELECT K, MIN(NAME), MAX(NAME), COUNT(NAME) FROM G GROUP BY K",
      "SELECT M, COUNT(*), SUM(V), MIN(ID), MAX(ID) FROM G GROUP BY M",
      "SELECT K, CNAME, COUNT(*), SUM(ID) FROM G GROUP BY K, CNAME",
      "SELECT CNAME, K, MAX(ID) FROM G GROUP BY CNAME, K",
      "SELECT K, COUNT(*) AS N FROM G GROUP BY K HAVING COUNT(*) > 300",
      "SELECT K, SUM(V) AS S FROM G GROUP BY K HAVING SUM(V) > 40000 AND K <> 1",
      "SELECT M, COUNT(*) FROM G GROUP BY M HAVING MIN(V) < -150",
      "SELECT K, COUNT(*), SUM(V) FROM G WHERE V > 100 GROUP BY K",
      "SELECT K, COUNT DISTINCT (V), SUM DISTINCT (V), COUNT(*) FROM G GROUP BY K ||| "
      "SELECT K, COUNT(DISTINCT V), SUM(DISTINCT V), COUNT(*) FROM G GROUP BY K",
      "SELECT K AS KK, COUNT(*) FROM G GROUP BY KK",
      "SELECT K + 1 AS K1, COUNT(*) FROM G GROUP BY K",
      "SELECT G.K, COUNT(*), SUM(H.W) FROM G JOIN H ON G.K = H.K GROUP BY G.K",
      "SELECT V, COUNT(*) FROM G GROUP BY V",
      "SELECT COUNT(*), SUM(V), AVG(V) FROM G",
      "SELECT K, COUNT(*) FROM G WHERE ID < 0 GROUP BY K",
  };
  for (const char* sql : cases) EXPECT_EQ(Compare(testing::Spell(sql)), "") << sql;
}

// ORDER BY over the groups, aggregates among the sort keys: the order itself is compared.
TEST_P(GroupBy, OrdersGroupsByTheirAggregates) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT K, COUNT(*) AS N FROM G GROUP BY K ORDER BY N DESC, K",
       "SELECT K, COUNT(*) AS N FROM G GROUP BY K ORDER BY N DESC, K"},
      {"SELECT M, SUM(V) AS S FROM G GROUP BY M ORDER BY 2, 1", "SELECT M, SUM(V) AS S FROM G GROUP BY M ORDER BY 2, 1"},
      {"SELECT K, AVG(V) AS A FROM G GROUP BY K ORDER BY A DESC", "SELECT K, AVG(V) AS A FROM G GROUP BY K ORDER BY A DESC"},
  };
  for (const auto& [ours, theirs] : cases) {
    const Rows a = Ours(ours), b = Sqlite(theirs);
    EXPECT_TRUE(testing::SameRows(a, b)) << ours << "\nengine:\n" << testing::RowsText(a) << "sqlite:\n"
                                         << testing::RowsText(b);
  }
}

// Byte for byte what reading the input sorted on the group columns gives: the groups' order
// (texts by the engine's collation, NULL first, -0 and 0 as one group), the row each group's
// plain columns come from, and every aggregate; also when the groups outgrow the memory limit
// and the one pass gives way part-way through the input.
TEST_P(GroupBy, GivesTheSameRowsAsReadingTheInputSorted) {
  const char* cases[] = {
      "SELECT K, COUNT(*), COUNT(V), SUM(V), AVG(V), MIN(V), MAX(V) FROM G GROUP BY K",
      "SELECT CNAME, COUNT(*), SUM(V), AVG(V), MIN(NAME), MAX(NAME) FROM G GROUP BY CNAME",
      "SELECT X, COUNT(*), SUM(X), AVG(ID) FROM G GROUP BY X",
      "SELECT NAME, CNAME, COUNT(*) FROM G GROUP BY NAME, CNAME",
      "SELECT M, K, SUM(ID) FROM G GROUP BY M, K",
      "SELECT K, UPPER(CNAME) AS U, COUNT(*) FROM G GROUP BY K, CNAME",
      "SELECT K, COUNT(*) AS N FROM G GROUP BY K HAVING MAX(NAME) > 'e' OR K IS NULL",
      "SELECT G.K, MIN(H.W), COUNT(*) FROM G JOIN H ON G.K = H.K WHERE G.V > 0 GROUP BY G.K",
      "SELECT TOP 5 M, COUNT(*) AS N FROM G GROUP BY M ORDER BY N DESC",
  };
  for (const char* sql : cases) {
    TORVAOGroupBy::OnePassGrouping = false;
    const Rows sorted = Ours(sql);
    TORVAOGroupBy::OnePassGrouping = true;
    const Rows one_pass = Ours(sql);
    EXPECT_EQ(ExactText(one_pass), ExactText(sorted)) << sql;
    TORVAOGroupBy::OnePassMemoryLimit = 2000;
    const Rows fallen_back = Ours(sql);
    TORVAOGroupBy::OnePassMemoryLimit = switches.limit;
    EXPECT_EQ(ExactText(fallen_back), ExactText(sorted)) << sql;
  }
  // Texts come in the engine's order (letter case decides last), NULL first.
  const Rows names = Ours("SELECT CNAME, COUNT(*) FROM G GROUP BY CNAME");
  std::vector<std::string> order;
  for (const auto& r : names) order.push_back(testing::CellText(r[0]));
  EXPECT_EQ(order, (std::vector<std::string>{"NULL", "'abc'", "'Abc'", "'ABC'", "'abd'", "'b'", "'B'"}));
}

// TOP n over an ORDER BY of a join or of groups keeps the first n rows of the whole order, ties
// in the order the whole result gives them; with a first-row number, the rows from there on.
TEST_P(GroupBy, TopOverJoinsAndGroupsKeepsTheFirstRowsOfTheWholeOrder) {
  struct Case {
    std::string select, order;
  };
  const std::vector<Case> cases = {
      {"G.ID, G.K, H.W FROM G JOIN H ON G.K = H.K", "W DESC"},
      {"G.ID, G.K, H.W FROM G JOIN H ON G.K = H.K", "K, W"},
      {"G.ID, G.V, H.W FROM G JOIN H ON G.K = H.K WHERE G.V > 0", "V DESC, W"},
      {"K, COUNT(*) AS N FROM G GROUP BY K", "N"},
      {"M, COUNT(*) AS N, SUM(V) AS S FROM G GROUP BY M", "N DESC"},
      {"M, COUNT(*) AS N, SUM(V) AS S FROM G GROUP BY M", "S, N DESC"},
      {"CNAME, MAX(NAME) AS MX FROM G GROUP BY CNAME", "MX"},
  };
  for (const Case& c : cases) {
    const Rows whole = Ours("SELECT " + c.select + " ORDER BY " + c.order);
    ASSERT_FALSE(whole.empty()) << c.select;
    for (int n : {1, 3, 10, 100, 5000}) {
      for (int from : {0, 4}) {
        const std::string top = from ? std::to_string(n) + ", " + std::to_string(from) : std::to_string(n);
        const std::string sql = "SELECT TOP " + top + " " + c.select + " ORDER BY " + c.order;
        const size_t begin = std::min<size_t>(from ? from - 1 : 0, whole.size());
        const Rows expected(whole.begin() + static_cast<std::ptrdiff_t>(begin),
                            whole.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(begin + n, whole.size())));
        const Rows ours = Ours(sql);
        EXPECT_EQ(ExactText(ours), ExactText(expected)) << sql;
      }
    }
  }
  // Where the order decides every row, SQLite agrees.
  const std::pair<std::string, std::string> exact[] = {
      {"SELECT TOP 7 M, COUNT(*) AS N FROM G GROUP BY M ORDER BY N DESC, M",
       "SELECT M, COUNT(*) AS N FROM G GROUP BY M ORDER BY N DESC, M LIMIT 7"},
      {"SELECT TOP 12 G.ID, H.W FROM G JOIN H ON G.K = H.K ORDER BY W DESC, ID",
       "SELECT G.ID, H.W FROM G JOIN H ON G.K = H.K ORDER BY W DESC, G.ID LIMIT 12"},
  };
  for (const auto& [ours, theirs] : exact) {
    const Rows a = Ours(ours), b = Sqlite(theirs);
    EXPECT_TRUE(testing::SameRows(a, b)) << ours << "\nengine:\n" << testing::RowsText(a) << "sqlite:\n"
                                         << testing::RowsText(b);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, GroupBy, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv
