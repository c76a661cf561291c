// An equi-join whose one side is pinned to few rows, against SQLite on a database file and on
// MEMORY tables: the other side, indexed on its join column (alone, or first of two columns) or
// not indexed at all, gives the same rows in the same ORDER BY order, with NULL join values,
// duplicate join values, keys without partner, pins that find no row, and a pin on either side.
// A LEFT JOIN keeps its rows without partner.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv {
namespace {

using testing::Store;

enum class JoinByKeyIndex { None, JoinColumn, JoinColumnFirstOfTwo };

// P: 12 rows keyed by ID (one W is NULL). Q: 120 rows whose AID runs over 0..14 (0 and 13, 14
// have no P row; several rows per AID) with a NULL AID every 11th row, V repeating.
std::vector<std::string> JoinByKeyTables() {
  std::vector<std::string> sql = {
      "CREATE TABLE P (ID INTEGER, W INTEGER, PRIMARY KEY (ID))",
      "CREATE TABLE Q (ID INTEGER, AID INTEGER, V INTEGER, PRIMARY KEY (ID))",
  };
  for (int i = 1; i <= 12; ++i)
    sql.push_back("INSERT INTO P VALUES (" + std::to_string(i) + ", " +
                  (i == 5 ? std::string("NULL") : std::to_string(i * 3 % 7)) + ")");
  for (int i = 1; i <= 120; ++i)
    sql.push_back("INSERT INTO Q VALUES (" + std::to_string(i) + ", " +
                  (i % 11 == 0 ? std::string("NULL") : std::to_string(i * 7 % 15)) + ", " +
                  std::to_string(i * 13 % 17) + ")");
  return sql;
}

// Every statement orders its rows completely: the rows are compared in their order.
const std::vector<std::string> kJoinByKeyChecks = {
    // The pin on the left side, on the right side, in ON, with the join written either way round.
    "SELECT a.ID, a.W, b.V FROM P a JOIN Q b ON a.ID = b.AID WHERE a.ID = 3 ORDER BY b.V, b.ID",
    "SELECT a.ID, a.W, b.V, b.ID FROM Q b JOIN P a ON b.AID = a.ID WHERE a.ID = 7 ORDER BY b.V, b.ID",
    "SELECT a.ID, a.W, b.ID FROM P a JOIN Q b ON a.ID = b.AID AND a.ID = 9 ORDER BY b.ID",
    "SELECT a.ID, b.ID, b.V FROM P a, Q b WHERE b.AID = a.ID AND a.ID = 5 ORDER BY b.ID",
    "SELECT a.ID, a.W, b.V FROM P a JOIN Q b ON a.ID = b.AID WHERE b.ID = 17 ORDER BY a.ID",
    "SELECT a.ID, a.W, b.V FROM Q b JOIN P a ON a.ID = b.AID WHERE b.ID = 40 ORDER BY a.ID",
    // Pins that find no row, or a row without partner, or a NULL.
    "SELECT a.ID, b.V FROM P a JOIN Q b ON a.ID = b.AID WHERE a.ID = 99 ORDER BY b.ID",
    "SELECT a.ID, b.V FROM P a JOIN Q b ON a.ID = b.AID WHERE b.ID = 999 ORDER BY a.ID",
    "SELECT a.ID, b.V FROM P a JOIN Q b ON a.ID = b.AID WHERE b.ID = 11 ORDER BY a.ID",
    "SELECT a.ID, b.V FROM P a JOIN Q b ON a.ID = b.AID WHERE a.ID = NULL ORDER BY b.ID",
    "SELECT a.ID, b.V FROM P a JOIN Q b ON a.ID = b.AID WHERE a.ID = -3 ORDER BY b.ID",
    // A few left rows, duplicate keys on the right, the rest of the ON condition and a WHERE on the right.
    "SELECT a.ID, b.ID, b.V FROM P a JOIN Q b ON a.ID = b.AID WHERE a.ID <= 2 ORDER BY a.ID, b.ID",
    "SELECT a.ID, b.ID FROM P a JOIN Q b ON a.ID = b.AID WHERE a.ID IN (4, 8, 12) ORDER BY b.ID",
    "SELECT a.ID, b.ID, b.V FROM P a JOIN Q b ON a.ID = b.AID AND b.V > 6 WHERE a.ID = 6 ORDER BY b.ID",
    "SELECT a.ID, b.ID FROM P a JOIN Q b ON a.ID = b.AID WHERE a.ID = 10 AND b.V < 9 ORDER BY b.ID",
    "SELECT a.W, COUNT(*) FROM P a JOIN Q b ON a.ID = b.AID WHERE a.ID = 2 GROUP BY a.W ORDER BY a.W",
    // Pinned on a column that is no key: several left rows, one of them with a NULL W.
    "SELECT a.ID, b.ID FROM P a JOIN Q b ON a.ID = b.AID WHERE a.W = 3 ORDER BY a.ID, b.ID",
    "SELECT a.ID, b.ID FROM P a JOIN Q b ON a.ID = b.AID WHERE a.W IS NULL ORDER BY b.ID",
    // The whole join, and a LEFT JOIN whose unmatched rows stay.
    "SELECT a.ID, b.ID FROM P a JOIN Q b ON a.ID = b.AID ORDER BY b.ID",
    "SELECT a.ID, b.ID FROM P a LEFT JOIN Q b ON a.ID = b.AID WHERE a.ID = 3 ORDER BY b.ID",
    "SELECT a.ID, b.ID FROM P a LEFT JOIN Q b ON a.ID = b.AID AND b.V > 100 WHERE a.ID = 3 ORDER BY b.ID",
    "SELECT a.ID, b.ID FROM Q b LEFT JOIN P a ON a.ID = b.AID WHERE b.ID <= 15 ORDER BY b.ID",
};

std::string JoinByKeyIndexName(JoinByKeyIndex Index) {
  switch (Index) {
    case JoinByKeyIndex::None: return "NoIndex";
    case JoinByKeyIndex::JoinColumn: return "Indexed";
    case JoinByKeyIndex::JoinColumnFirstOfTwo: break;
  }
  return "IndexedFirstOfTwo";
}

class JoinByKey : public testing::DifferentialStoreTest,
                  public ::testing::WithParamInterface<std::tuple<Store, JoinByKeyIndex>> {};

TEST_P(JoinByKey, PinnedJoinsGiveSqlitesRowsInOrder) {
  OpenStore(std::get<0>(GetParam()));
  for (const std::string& sql : JoinByKeyTables()) ASSERT_NO_FATAL_FAILURE(Both(sql));
  switch (std::get<1>(GetParam())) {
    case JoinByKeyIndex::None: break;
    case JoinByKeyIndex::JoinColumn: ASSERT_NO_FATAL_FAILURE(Both("CREATE INDEX Q_AID ON Q (AID)")); break;
    case JoinByKeyIndex::JoinColumnFirstOfTwo:
      ASSERT_NO_FATAL_FAILURE(Both("CREATE INDEX Q_AID_V ON Q (AID, V)"));
      break;
  }
  for (const std::string& sql : kJoinByKeyChecks) {
    testing::Rows ours;
    ASSERT_NO_THROW(ours = Ours(sql)) << sql;
    const testing::Rows theirs = Sqlite(sql);
    EXPECT_TRUE(testing::SameRows(ours, theirs))
        << sql << "\nengine:\n" << testing::RowsText(ours) << "sqlite:\n" << testing::RowsText(theirs);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, JoinByKey,
    ::testing::Combine(testing::AllStores(),
                       ::testing::Values(JoinByKeyIndex::None, JoinByKeyIndex::JoinColumn,
                                         JoinByKeyIndex::JoinColumnFirstOfTwo)),
    [](const ::testing::TestParamInfo<std::tuple<Store, JoinByKeyIndex>>& param) {
      return testing::StoreName(std::get<0>(param.param)) + "_" + JoinByKeyIndexName(std::get<1>(param.param));
    });

}  // namespace
}  // namespace orv
