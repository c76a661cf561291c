// Joins on integer keys of MEMORY tables large enough that the join's sorted key arrays are
// mapped blocks of the memory manager, run twice: the second run takes the arrays the first let
// go of (with the bytes the first run left in them) and still gives SQLite's rows. Rows without
// partner, duplicate and NULL keys on both sides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/orv_mapped_array_allocator.h"

namespace orv {
namespace {

using testing::Store;

class LargeJoin : public testing::DifferentialStoreTest {};

TEST_F(LargeJoin, ARunAgainOnTheArraysOfTheRunBeforeGivesSqlitesRows) {
  OpenStore(Store::Memory);
  // 40,000 rows a side: a key array grows to room for 65,536 keys (half a megabyte), a mapped block.
  constexpr int kRows = 40000;
  static_assert(kRows * 8 * 2 > static_cast<int>(TORVMappedArrayAllocator<int64_t>::MappedBytes));
  // The digits of 0..39,999, one row each.
  const std::string digits = "(SELECT a.N AS X1, b.N AS X2, c.N AS X3, d.N AS X4, e.N AS X5 "
                             "FROM D a, D b, D c, D d, D e WHERE a.N < 4) x";
  std::vector<std::string> setup = {
      "CREATE TABLE D (N INTEGER)",
      "CREATE TABLE P (ID INTEGER, W INTEGER, PRIMARY KEY (ID))",
      "CREATE TABLE Q (ID INTEGER, AID INTEGER, V INTEGER, PRIMARY KEY (ID))",
  };
  for (int n = 0; n < 10; ++n) setup.push_back("INSERT INTO D VALUES (" + std::to_string(n) + ")");
  // P: keys 0..39,999, W NULL in a row of every hundred. Q: AID by the digits backwards, two rows
  // a key (third digits n and n + 5 meet), keys past 39,999 without partner, NULL in a row of
  // every hundred.
  setup.push_back("INSERT INTO P SELECT X1 * 10000 + X2 * 1000 + X3 * 100 + X4 * 10 + X5, "
                  "CASE WHEN X4 = 3 AND X5 = 7 THEN NULL ELSE X3 * 10 + X2 END FROM " + digits);
  setup.push_back("INSERT INTO Q SELECT X1 * 10000 + X2 * 1000 + X3 * 100 + X4 * 10 + X5, "
                  "CASE WHEN X2 = 7 AND X5 = 2 THEN NULL "
                  "ELSE X5 * 5000 + X4 * 500 + X2 * 5 + X1 + CASE WHEN X3 < 5 THEN X3 ELSE X3 - 5 END * 50 END, "
                  "X4 * 10 + X1 FROM " + digits);
  for (const std::string& sql : setup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  ASSERT_EQ(Ours("SELECT ID FROM P").size(), static_cast<size_t>(kRows));

  const std::vector<std::string> checks = {
      "SELECT COUNT(*), SUM(a.W), SUM(b.V), MIN(b.ID), MAX(b.ID), SUM(a.ID) FROM P a JOIN Q b ON a.ID = b.AID",
      "SELECT COUNT(*), COUNT(b.ID), SUM(b.V), SUM(a.ID) FROM P a LEFT JOIN Q b ON a.ID = b.AID",
      "SELECT COUNT(*), COUNT(a.ID), SUM(a.W), SUM(b.ID) FROM Q b LEFT JOIN P a ON a.ID = b.AID",
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(::testing::Message() << "run " << run);
    for (const std::string& sql : checks) {
      const std::string problem = Compare({sql, sql});
      EXPECT_TRUE(problem.empty()) << sql << "\n" << problem;
    }
  }
}

}  // namespace
}  // namespace orv
