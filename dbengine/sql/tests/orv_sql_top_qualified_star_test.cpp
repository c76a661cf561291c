// TOP over the lone qualified star of one table (SELECT TOP n A.* FROM T A): whole rows, every
// column under its own name, as "*" gives them, with or without ORDER BY, with a first row
// (TOP n, m), under DISTINCT, inside a derived table; on a database file and on MEMORY. SQLite
// with LIMIT (and OFFSET) gives the rows in their order and the column names; the shapes that
// were right before (TOP n *, A.* without TOP, TOP n A.*, A.I, TOP over a join) stay so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv {
namespace {

using testing::Store;

// The table of the fault as it was found.
const std::vector<std::string> kTopStarTable = {
    "CREATE TABLE T (I INTEGER, K INTEGER, S VARCHAR(8))",
    "INSERT INTO T VALUES (1, 20, 'a'), (2, 10, 'b'), (3, 5, 'c')",
};

class TopQualifiedStar : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {
 protected:
  // Rows in order (where the statement orders them) and column names against SQLite.
  void ExpectSame(const std::vector<std::string>& Checks) {
    ExpectAgreement({}, Checks, true);
    for (const std::string& line : Checks) {
      const testing::Spelling sql = testing::Spell(line);
      std::string ours;
      ASSERT_NO_THROW(ours = OurColumnNames(sql.Ours)) << sql.Ours;
      EXPECT_EQ(ours, SqliteColumnNames(sql.Theirs)) << sql.Ours;
    }
  }
};

TEST_P(TopQualifiedStar, GivesWholeRows) {
  OpenStore(GetParam());
  for (const std::string& sql : kTopStarTable) ASSERT_NO_FATAL_FAILURE(Both(sql));
  ExpectSame({
      "SELECT TOP 2 A.* FROM T A ORDER BY K ||| SELECT A.* FROM T A ORDER BY K LIMIT 2",
      "SELECT TOP 2 A.* FROM T A ORDER BY 1 ||| SELECT A.* FROM T A ORDER BY 1 LIMIT 2",
      "SELECT TOP 2 A.* FROM T A ||| SELECT A.* FROM T A ORDER BY rowid LIMIT 2",
      "SELECT TOP 2, 2 T.* FROM T ORDER BY 1 ||| SELECT T.* FROM T ORDER BY 1 LIMIT 2 OFFSET 1",
      "SELECT DISTINCT TOP 2 A.* FROM T A ORDER BY K ||| SELECT DISTINCT A.* FROM T A ORDER BY K LIMIT 2",
      "SELECT TOP 2 T.* FROM T ORDER BY S DESC ||| SELECT T.* FROM T ORDER BY S DESC LIMIT 2",
      "SELECT TOP 2 A.* FROM T A ORDER BY A.K DESC, A.I ||| SELECT A.* FROM T A ORDER BY A.K DESC, A.I LIMIT 2",
      "SELECT TOP 1 A.* FROM T A WHERE A.I > 1 ORDER BY A.K ||| SELECT A.* FROM T A WHERE A.I > 1 ORDER BY A.K LIMIT 1",
      "SELECT TOP 5 A.* FROM T A ORDER BY K ||| SELECT A.* FROM T A ORDER BY K LIMIT 5",
      "SELECT TOP 1, 3 A.* FROM T A ORDER BY K ||| SELECT A.* FROM T A ORDER BY K LIMIT 1 OFFSET 2",
      "SELECT TOP 0 A.* FROM T A ORDER BY K ||| SELECT A.* FROM T A ORDER BY K LIMIT 0",
      "SELECT * FROM (SELECT TOP 2 A.* FROM T A ORDER BY K) D ||| "
      "SELECT * FROM (SELECT A.* FROM T A ORDER BY K LIMIT 2) D",
      "SELECT D.S, D.I FROM (SELECT TOP 2 A.* FROM T A ORDER BY K DESC) D ||| "
      "SELECT D.S, D.I FROM (SELECT A.* FROM T A ORDER BY K DESC LIMIT 2) D",
      // Right before: "*", no TOP, a column beside the star, a join.
      "SELECT TOP 2 * FROM T ORDER BY K ||| SELECT * FROM T ORDER BY K LIMIT 2",
      "SELECT A.* FROM T A ORDER BY K",
      "SELECT DISTINCT A.* FROM T A ORDER BY K",
      "SELECT TOP 2 A.* FROM T A JOIN T B ON A.I = B.I ORDER BY A.K ||| "
      "SELECT A.* FROM T A JOIN T B ON A.I = B.I ORDER BY A.K LIMIT 2",
  });
  ExpectAgreement({}, {"SELECT TOP 2 A.*, A.I FROM T A ORDER BY K ||| SELECT A.*, A.I FROM T A ORDER BY K LIMIT 2",
                       "SELECT TOP 2 A.*, B.S FROM T A JOIN T B ON A.I = B.I ORDER BY A.K ||| "
                       "SELECT A.*, B.S FROM T A JOIN T B ON A.I = B.I ORDER BY A.K LIMIT 2"},
                  true);
}

// DISTINCT applies to every column of the star, under TOP and in a live request.
TEST_P(TopQualifiedStar, DistinctOverEveryColumn) {
  OpenStore(GetParam());
  for (const std::string& sql : kTopStarTable) ASSERT_NO_FATAL_FAILURE(Both(sql));
  ASSERT_NO_FATAL_FAILURE(Both("INSERT INTO T VALUES (2, 10, 'b'), (4, 10, 'b'), (3, 5, 'c')"));
  ExpectSame({
      "SELECT DISTINCT TOP 3 A.* FROM T A ORDER BY K ||| SELECT DISTINCT A.* FROM T A ORDER BY K LIMIT 3",
      "SELECT DISTINCT TOP 2, 2 A.* FROM T A ORDER BY K, I ||| "
      "SELECT DISTINCT A.* FROM T A ORDER BY K, I LIMIT 2 OFFSET 1",
      "SELECT TOP 3 A.* FROM T A ORDER BY K ||| SELECT A.* FROM T A ORDER BY K LIMIT 3",
      "SELECT DISTINCT A.* FROM T A",
  });
  TORVQuery live;
  live.SetDatabaseName(name);
  live.SetRequestLive(true);
  live.SetSQL("SELECT DISTINCT A.* FROM T A");
  live.Open();
  EXPECT_EQ(OurColumnNames("SELECT DISTINCT A.* FROM T A", true), "I,K,S");
  testing::Rows rows;
  for (live.First(); !live.Eof(); live.Next())
    rows.push_back({static_cast<int64_t>(live.Fields()[0]->AsLargeInt()),
                    static_cast<int64_t>(live.Fields()[1]->AsLargeInt()), live.Fields()[2]->AsString()});
  EXPECT_TRUE(testing::SameRows(testing::Sorted(rows), testing::Sorted(Sqlite("SELECT DISTINCT A.* FROM T A"))))
      << testing::RowsText(rows);
}

INSTANTIATE_TEST_SUITE_P(Stores, TopQualifiedStar, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv
