// Full scans with a WHERE on columns without an index, and DELETE, against SQLite on the same
// rows, on a database file (opened multi-user and single-user) and on the MEMORY database. The
// table is large enough for its indexes to span several pages, so that deleted runs of rows
// empty and merge index pages (a file, whose rows are read through its page cache and, opened
// multi-user, under a lock each, gets fewer rows to keep the test short). A
// scan must find what SQLite finds (NULLs, several conditions, an index beside columns without
// one), also when the same prepared query runs again with new values; a DELETE must remove
// every matching row once and no other, leave every index answering as SQLite does, and come
// back whole after a rollback.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/dialect_spelling.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "platform/data/field.h"
#include "platform/data/params.h"

namespace orv {
namespace {

using testing::Store;

// Row I of table W (1..Rows): K a permutation of the row numbers, G = I mod 10 (indexed), NAME
// indexed, V without an index; K, NAME and V are NULL in some rows.
std::string ScanDeleteRowsInsert(int Rows) {
  std::string sql = "INSERT INTO W VALUES ";
  char row[160];
  for (int i = 1; i <= Rows; ++i) {
    const std::string k = i % 17 == 0 ? "NULL" : std::to_string((i * 7919) % Rows);
    const std::string name = i % 13 == 0 ? "NULL" : "'n" + std::to_string((i * 31) % 997) + "'";
    char v[32];
    if (i % 11 == 0)
      std::snprintf(v, sizeof v, "NULL");
    else
      std::snprintf(v, sizeof v, "%.3f", (i * 7 % 1000) / 8.0);
    std::snprintf(row, sizeof row, "%s(%d, %s, %d, %s, %s)", i > 1 ? ", " : "", i, k.c_str(), i % 10, name.c_str(), v);
    sql += row;
  }
  return sql;
}

class ScanDelete : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    DifferentialStoreTest::SetUp();
    OpenStore(GetParam());
    rows = testing::OnFile(GetParam()) ? 400 : 3000;
    Fill();
  }
  void Fill() {
    for (const std::string& sql :
         {std::string("CREATE TABLE W (ID INTEGER PRIMARY KEY, K INTEGER, G INTEGER, NAME VARCHAR(12), V DOUBLE)"),
          std::string("CREATE INDEX WG ON W (G)"), std::string("CREATE INDEX WNAME ON W (NAME)"),
          ScanDeleteRowsInsert(rows)})
      ASSERT_NO_FATAL_FAILURE(Both(sql));
  }
  void ExpectAgree(const std::string& Line) {
    const testing::Spelling sql = testing::Spell(Line);
    const std::string problem = Compare(sql);
    EXPECT_TRUE(problem.empty()) << sql.Ours << "\n" << problem;
  }
  // The rows, the index on ID, the index on G and the one on NAME, each asked on both sides.
  void ExpectSameTableAndIndexes() {
    const std::string middle = std::to_string(rows * 2 / 5), last = std::to_string(rows - 1);
    for (const std::string& sql :
         {std::string("SELECT ID, K, G, NAME, V FROM W"), std::string("SELECT COUNT(*), SUM(ID), SUM(K) FROM W"),
          "SELECT ID FROM W WHERE ID BETWEEN " + middle + " AND " + middle + " + 40",
          "SELECT ID FROM W WHERE ID = " + last, std::string("SELECT ID, G FROM W WHERE G = 7"),
          "SELECT ID FROM W WHERE G > 7 AND ID < " + middle, std::string("SELECT ID, NAME FROM W WHERE NAME = 'n500'"),
          // A column against a text is two-valued: a NULL sorts below every text.
          std::string("SELECT ID FROM W WHERE NAME < 'n2' ||| SELECT ID FROM W WHERE NAME < 'n2' OR NAME IS NULL"),
          std::string("SELECT ID FROM W WHERE NAME IS NULL")})
      ExpectAgree(sql);
  }
  // A share of the rows, in hundredths, as a number of the text of a statement.
  std::string Share(int Hundredths) const { return std::to_string(rows * Hundredths / 100); }

  int rows = 0;
};

// WHERE clauses on V, K and NAME (no index, or an index beside them), with NULLs on both sides
// of every kind of comparison; SQLite's words where the dialect answers otherwise for a NULL (a
// comparison is False, not unknown, under NOT; a column against a text is two-valued).
const testing::Spelling kScanWheres[] = {
    {"V > 120.5", "V > 120.5"},
    {"V <= 3 OR V IS NULL", "V <= 3 OR V IS NULL"},
    {"K <> 5", "K <> 5"},
    {"NOT (K > 100)", "NOT " + testing::SqliteThreeValued("K > 100")},
    {"K = NULL", "K = NULL"},
    {"V > 10 AND K < 300 AND NAME <> 'n3'", "V > 10 AND K < 300 AND (NAME <> 'n3' OR NAME IS NULL)"},
    {"V > 10 AND G = 3", "V > 10 AND G = 3"},
    {"ID > 100 AND V < 5", "ID > 100 AND V < 5"},
    {"V BETWEEN 5 AND 6", "V BETWEEN 5 AND 6"},
    {"NAME LIKE 'n1%' AND V > 50", "NAME LIKE 'n1%' AND V > 50"},
    {"K IS NULL AND V IS NOT NULL", "K IS NULL AND V IS NOT NULL"},
    {"V > 60 AND (K < 50 OR NAME IS NULL)", "V > 60 AND (K < 50 OR NAME IS NULL)"},
    {"NOT (V > 60) AND NOT (K IS NULL)", "NOT " + testing::SqliteThreeValued("V > 60") + " AND NOT (K IS NULL)"},
};

TEST_P(ScanDelete, WhereOnColumnsWithoutIndexFindsWhatSqliteFinds) {
  for (const testing::Spelling& where : kScanWheres) {
    for (const char* select : {"SELECT ID, NAME, V FROM W WHERE ", "SELECT COUNT(*) FROM W WHERE "}) {
      const testing::Spelling sql{select + where.Ours, select + where.Theirs};
      const std::string problem = Compare(sql);
      EXPECT_TRUE(problem.empty()) << sql.Ours << "\n" << problem;
    }
  }
}

TEST_P(ScanDelete, PreparedScanRunsAgainWithEachValue) {
  TORVQuery q;
  q.SetDatabaseName(name);
  q.SetSQL("SELECT ID, V FROM W WHERE V > :low AND K < :high");
  q.Prepare();
  // The walk of each run starts afresh: a value that keeps fewer or more rows, and a NULL,
  // give what a statement written with that value gives.
  for (const auto& [low, high] :
       std::vector<std::pair<double, int>>{{120.5, rows}, {0, 10}, {124, rows * 2 / 3}, {-1, -1}}) {
    q.Params()[0]->SetAsFloat(low);
    if (high < 0) {
      q.Params()[1]->SetDataType(platform::data::ftInteger);
      q.Params()[1]->Clear();
    } else {
      q.Params()[1]->SetAsInteger(high);
    }
    q.Open();
    testing::Rows ours;
    for (; !q.Eof(); q.Next())
      ours.push_back({static_cast<int64_t>(q.Fields()[0]->AsLargeInt()),
                      q.Fields()[1]->IsNull() ? testing::Cell() : testing::Cell(q.Fields()[1]->AsFloat())});
    q.Close();
    const std::string sql = "SELECT ID, V FROM W WHERE V > " + std::to_string(low) +
                            " AND K < " + (high < 0 ? std::string("NULL") : std::to_string(high));
    const testing::Rows theirs = testing::Sorted(Sqlite(sql));
    EXPECT_TRUE(testing::SameRows(testing::Sorted(ours), theirs))
        << sql << "\nengine:\n" << testing::RowsText(testing::Sorted(ours)) << "sqlite:\n" << testing::RowsText(theirs);
  }
}

// Runs of neighbours (G >= 7 deletes three rows in every ten), scattered rows, the first and the
// last rows, none and at last every row, one after the other: each matching row goes once, and
// no other, and the indexes take new entries among and beside the ones left.
TEST_P(ScanDelete, DeleteRemovesEveryMatchingRowOnce) {
  int added = rows * 2;
  for (const std::string& where :
       {std::string("G >= 7"), "K > " + Share(66), std::string("V IS NULL"), "ID <= " + Share(23),
        "ID > " + Share(77), std::string("V < 0"), std::string("NAME > 'n5' AND V > 10"),
        std::string("K >= 0 OR K IS NULL")}) {
    SCOPED_TRACE(where);
    ExpectAgree("DELETE FROM W WHERE " + where);
    ExpectSameTableAndIndexes();
    ++added;
    ExpectAgree("INSERT INTO W VALUES (" + std::to_string(added) + ", 1, 7, 'n7', 0.5), (" + std::to_string(-added) +
                ", NULL, 5, NULL, 1.5)");
  }
  ExpectSameTableAndIndexes();
}

TEST_P(ScanDelete, PreparedDeleteRunsAgain) {
  TORVQuery q;
  q.SetDatabaseName(name);
  q.SetSQL("DELETE FROM W WHERE K > :k AND V > :v");
  q.Prepare();
  for (const auto& [k, v] :
       std::vector<std::pair<int, double>>{{rows * 5 / 6, 50}, {rows * 5 / 6, 0}, {rows / 3, 100}, {0, -1}}) {
    q.Params()[0]->SetAsInteger(k);
    q.Params()[1]->SetAsFloat(v);
    q.ExecSQL();
    const std::string sql = "DELETE FROM W WHERE K > " + std::to_string(k) + " AND V > " + std::to_string(v);
    Exec(sql);
    EXPECT_EQ(q.RowsAffected(), sqlite3_changes(db)) << sql;
    ExpectSameTableAndIndexes();
  }
}

TEST_P(ScanDelete, RolledBackDeleteGivesBackEveryRowAndIndexEntry) {
  ExpectAgree("START TRANSACTION ||| BEGIN");
  ExpectAgree("DELETE FROM W WHERE G >= 4");
  ExpectAgree("DELETE FROM W WHERE V > 20");
  ExpectSameTableAndIndexes();
  ExpectAgree("ROLLBACK");
  ExpectSameTableAndIndexes();
  // The primary key holds again what came back: a row with a key that went and came back is
  // refused on both sides.
  ExpectAgree("INSERT INTO W VALUES (" + Share(150) + ", 1, 1, 'n1', 1)");
  EXPECT_ANY_THROW(Ours("INSERT INTO W VALUES (" + Share(70) + ", 1, 1, 'n1', 1)"));
  ExpectSameTableAndIndexes();
}

INSTANTIATE_TEST_SUITE_P(Stores, ScanDelete, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv
