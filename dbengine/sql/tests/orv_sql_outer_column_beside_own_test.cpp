// A nested query's select list that shows a column of a query around (C.K AS x over B in a query
// over C) and then a column of its own FROM of the same name (K, that is B.K) shows the latter
// under its name, K, as B.K written qualified is shown: the two are columns of two tables. The
// parser takes a plain column an earlier item names for a copy of it (T.I, I), and the copy was
// named K_1: SELECT C.S FROM C WHERE EXISTS (SELECT 1 FROM (SELECT C.K AS x, K FROM B) y WHERE
// y.K = 1) was refused with 30144 "Search condition is not applicable" and a query reading the
// derived table's y.K with 10305. A real repeat keeps its Name_N: of the outer column (C.K AS x,
// C.K: x, K_1) and of the own one (C.K AS x, K, B.K and C.K AS x, K, K: x, K, K_1). Each row of
// the table runs on a database file opened multi-user and single-user and on MEMORY tables
// against SQLite; where the engine's statement names a copy K_1, SQLite is asked for it by an
// alias of its own.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::outer_column_beside_own_test {

using testing::Store;

using OuterCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE B (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE C (I INTEGER, K INTEGER, S VARCHAR(4))",
    "INSERT INTO A VALUES (5, 3, 'ca'), (1, 3, 'ab'), (5, 2, 'b')",
    "INSERT INTO B VALUES (5, NULL, 'ab'), (2, 1, 'ab'), (3, 3, 'b'), (1, 4, 'ca')",
    "INSERT INTO C VALUES (4, 4, NULL), (1, 3, 'ab'), (4, 4, 'ca'), (2, 1, 'ca'), (NULL, 3, 'abc')",
};

const std::vector<OuterCase>& Cases() {
  static const std::vector<OuterCase> cases = {
      // The derived table's own column after the outer one, in EXISTS, IN and a scalar query, in
      // WHERE, in the select list and in the query around's WHERE.
      {"OwnColumnAfterOuterOne",
       {"SELECT C.S FROM C WHERE EXISTS (SELECT 1 FROM (SELECT C.K AS x, K FROM B) y WHERE y.K = 1)",
        "SELECT C.S, (SELECT MAX(y.K) FROM (SELECT C.K AS x, K FROM B) y) FROM C",
        "SELECT C.S, (SELECT MAX(K) FROM (SELECT C.K AS x, K FROM B) y) FROM C",
        "SELECT C.S, (SELECT MAX(y.K + y.x) FROM (SELECT C.K AS x, K FROM B) y WHERE y.x > 3) FROM C",
        "SELECT C.S FROM C WHERE 1 IN (SELECT y.K FROM (SELECT C.K AS x, K FROM B) y)",
        "SELECT C.S FROM C WHERE 4 IN (SELECT y.K FROM (SELECT DISTINCT C.K AS x, K FROM B) y WHERE y.x = y.K)",
        "SELECT C.S FROM C WHERE C.I < (SELECT COUNT(*) FROM (SELECT C.S AS x, S FROM B) y WHERE y.S = 'ab')",
        "SELECT C.S FROM C WHERE EXISTS (SELECT 1 FROM (SELECT C.K AS x, K FROM B z) y WHERE y.K = C.K)",
        "SELECT C.S FROM C WHERE EXISTS (SELECT 1 FROM (SELECT C.K AS x, C.I AS w, K, I FROM B) y "
        "WHERE y.K = 3 AND y.I = C.I + 2)",
        "SELECT C.S FROM C WHERE EXISTS (SELECT 1 FROM (SELECT C.K AS x, K FROM B WHERE B.I > 2) y WHERE y.K = 3)",
        "SELECT C.S FROM C WHERE EXISTS (SELECT 1 FROM (SELECT C.K AS x, K, I FROM B, (SELECT S AS Q FROM A) q) y "
        "WHERE y.K = 1)",
        // Two levels out.
        "SELECT C.S FROM C WHERE EXISTS (SELECT 1 FROM A WHERE EXISTS "
        "(SELECT 1 FROM (SELECT C.K AS x, K FROM B) y WHERE y.K = A.K AND y.x = 4))",
        // The outer column unaliased: both are named K, a query around reads the first.
        "SELECT C.S, (SELECT MAX(y.K) FROM (SELECT C.K, K FROM B) y) FROM C",
        // The own column first: the outer one is named by its alias.
        "SELECT C.S FROM C WHERE EXISTS (SELECT 1 FROM (SELECT K, C.K AS x FROM B) y WHERE y.K = 1 AND y.x = 4)",
        // In the WHERE of UPDATE and DELETE.
        "UPDATE A SET K = 9 WHERE EXISTS (SELECT 1 FROM (SELECT A.I AS x, I FROM B) y WHERE y.I = A.I)",
        "SELECT * FROM A",
        "DELETE FROM A WHERE EXISTS (SELECT 1 FROM (SELECT A.K AS x, K FROM B) y WHERE y.K = 9)",
        "SELECT * FROM A"}},
      // A real repeat keeps its Name_N: of the outer column, of the own one, and copies after
      // the own column named again (x, K, z, K_1).
      {"RepeatsKeepTheirCopyName",
       {"SELECT C.S, (SELECT MAX(y.K_1) FROM (SELECT C.K AS x, C.K FROM B) y) FROM C ||| "
        "SELECT C.S, (SELECT MAX(y.K) FROM (SELECT C.K AS x, C.K FROM B) y) FROM C",
        "SELECT C.S FROM C WHERE EXISTS (SELECT 1 FROM (SELECT C.K AS x, K, B.K FROM B) y "
        "WHERE y.K = 1 AND y.K_1 = 1) ||| "
        "SELECT C.S FROM C WHERE EXISTS (SELECT 1 FROM (SELECT C.K AS x, K, B.K AS K2 FROM B) y "
        "WHERE y.K = 1 AND y.K2 = 1)",
        "SELECT C.S, (SELECT MAX(y.K_1 + y.x) FROM (SELECT C.K AS x, K, K FROM B) y) FROM C ||| "
        "SELECT C.S, (SELECT MAX(y.K2 + y.x) FROM (SELECT C.K AS x, K, K AS K2 FROM B) y) FROM C",
        "SELECT C.S, (SELECT MAX(y.K_1 + y.z) FROM (SELECT C.K AS x, K, K AS z, K FROM B) y WHERE y.K = 3) FROM C ||| "
        "SELECT C.S, (SELECT MAX(y.K2 + y.z) FROM (SELECT C.K AS x, K, K AS z, K AS K2 FROM B) y WHERE y.K = 3) "
        "FROM C"}},
  };
  return cases;
}

class OuterColumnBesideOwn : public testing::CaseOnStoreTest {};

TEST_P(OuterColumnBesideOwn, AgreeWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, OuterColumnBesideOwn, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// A select list of one query keeps naming a repeat of its own column Name_N (SQLite shows K).
class OuterColumnBesideOwnNames : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {};

TEST_P(OuterColumnBesideOwnNames, OwnRepeatsKeepTheirCopyName) {
  OpenStore(GetParam());
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT B.K AS x, K FROM B", "x,K_1"},
      {"SELECT K, B.K FROM B", "K,K_1"},
      {"SELECT z.K AS x, K, K FROM B z", "x,K_1,K_2"},
  };
  for (const auto& [sql, names] : cases) {
    std::string shown;
    ASSERT_NO_THROW(shown = OurColumnNames(sql)) << sql;
    EXPECT_EQ(shown, names) << sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, OuterColumnBesideOwnNames, testing::AllStores(),
                         [](const ::testing::TestParamInfo<Store>& param) { return testing::StoreName(param.param); });

}  // namespace orv::outer_column_beside_own_test
