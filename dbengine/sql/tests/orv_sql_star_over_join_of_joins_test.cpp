// A star over a join whose input is itself a join holding a derived table (B S JOIN (SELECT S, K
// FROM A) I ON ... JOIN C ON ..., any join kind, a comma list, or such a join on the right of
// another) shows the derived table's columns in the order its select list shows them. The join
// around took the inner join's columns in the order of its own links, which follow the derived
// table's source columns (A's K before S): SELECT I.* over it showed K, S where SQLite shows S, K,
// so a set operation beside a branch showing (text, integer) was refused with 30051 "Cannot
// cast from 'STRING' to 'INTEGER'", INSERT ... SELECT I.* put K into S, and ORDER BY 1, a
// derived table of it or a unqualified "*" read the columns out of place. Where the derived
// table was the join's own input the order was right already, and still is. The star shows the
// derived table's columns under the join's names for them (S_1, K_1 beside B S's I, K, S), where
// SQLite shows S, K: a query around reads them so, and SQLite is asked under its names. Each case
// runs on a database file opened multi-user and single-user and on MEMORY tables against SQLite,
// compared as multisets (in order where it ends in ORDER BY); each leaves what it saw in
// test-output/sql/star_over_join_of_joins.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dbengine/sql/tests/agreement_report.h"
#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::star_over_join_of_joins_test {

using testing::Store;

using StarCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE B (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE C (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE P (S VARCHAR(4), K INTEGER)",
    "INSERT INTO A VALUES (4, 4, 'abc'), (4, 1, 'c'), (5, 2, 'b'), (2, 4, 'a')",
    "INSERT INTO B VALUES (1, 2, 'a'), (5, 4, 'abc'), (3, 3, 'abc'), (1, 3, 'ab'), (3, 1, 'ab'), (3, 4, 'c')",
    "INSERT INTO C VALUES (5, NULL, 'abc'), (1, NULL, 'c'), (1, 1, 'a')",
};

// The derived table, whose select list shows its source's columns in another order, beside B.
const std::string kInner = "B S JOIN (SELECT S, K FROM A) I ON I.K = S.K";
// And the join around it.
const std::string kJoined = "SELECT I.* FROM " + kInner + " RIGHT JOIN C ON C.I = S.K";

const std::vector<StarCase>& Cases() {
  static const std::vector<StarCase> cases = {
      // The soak's statement, as it came, and SQLite's spelling of it, and its reduced form.
      {"SetOperationOfTheSoak",
       {"SELECT I.* FROM B S FULL JOIN (SELECT B.S, I.K, B.S AS B FROM A AS I JOIN A AS B ON B.I = I.I "
        "WHERE B.K = 0) I ON I.K = S.K RIGHT JOIN C ON (C.I = S.K AND NOT (C.K <> 0)) UNION SELECT K.S, "
        "(SELECT MIN(C.K) K FROM B y, A C WHERE C.I = y.I) AS x, (SELECT MIN(x.S) AS A FROM C y JOIN "
        "(SELECT (SELECT TOP 1 S.S FROM A S WHERE (S LIKE '%b%') IS UNKNOWN ORDER BY 1 DESC) AS x, I.K, S "
        "FROM B AS I WHERE K.K > 0) x USING (K) WHERE (K.S LIKE '%c' OR K.K <= 0) ORDER BY 1) AS A "
        "FROM A K RIGHT OUTER JOIN C x ON x.I = K.I ||| "
        "SELECT I.* FROM B S FULL JOIN (SELECT * FROM (SELECT B.S, I.K, B.S AS B FROM A AS I JOIN A AS B ON "
        "COALESCE(B.I = I.I, 0) WHERE COALESCE(B.K = 0, 0)) LIMIT -1) I ON CASE WHEN I.S IS NULL THEN "
        "(COALESCE(I.K = S.K, 0)) ELSE (COALESCE(I.K = S.K, 0)) END RIGHT JOIN C ON (COALESCE(C.I = S.K, 0) "
        "AND NOT (COALESCE(C.K <> 0, 0))) UNION SELECT K.S, (SELECT MIN(C.K) K FROM B y, A C WHERE "
        "COALESCE(C.I = y.I, 0)) AS x, (SELECT MIN(x.S) AS A FROM C y JOIN (SELECT * FROM (SELECT (SELECT "
        "S.S FROM A S WHERE (COALESCE(S, '') LIKE '%b%') IS NULL ORDER BY 1 DESC LIMIT 1) AS x, I.K, S FROM "
        "B AS I WHERE COALESCE(K.K > 0, 0)) LIMIT -1) x USING (K) WHERE (COALESCE(K.S, '') LIKE '%c' OR "
        "COALESCE(K.K <= 0, 0))) AS A FROM A K RIGHT OUTER JOIN C x ON COALESCE(x.I = K.I, 0)",
        kJoined + " UNION SELECT 'x', 1 FROM A",
        "SELECT I.* FROM B S FULL JOIN (SELECT B.S, I.K, B.S AS B FROM A AS I JOIN A AS B ON B.I = I.I) I "
        "ON I.K = S.K RIGHT JOIN C ON C.I = S.K UNION SELECT 'x', 1, 'y' FROM A"}},
      // Every join kind, inside and around; the derived table first, and deeper in the left.
      {"JoinKinds",
       {kJoined, "SELECT I.* FROM " + kInner + " JOIN C ON C.I = S.K",
        "SELECT I.* FROM B S LEFT JOIN (SELECT S, K FROM A) I ON I.K = S.K LEFT JOIN C ON C.I = S.K",
        "SELECT I.* FROM B S RIGHT JOIN (SELECT S, K FROM A) I ON I.K = S.K FULL JOIN C ON C.I = S.K",
        "SELECT I.* FROM B S FULL JOIN (SELECT S, K FROM A) I ON I.K = S.K RIGHT JOIN C ON C.I = S.K",
        "SELECT I.* FROM (SELECT S, K FROM A) I FULL JOIN B S ON I.K = S.K LEFT JOIN C ON C.I = S.K",
        "SELECT I.* FROM B S JOIN C ON C.I = S.K JOIN (SELECT S, K FROM A) I ON I.K = S.K "
        "JOIN A D ON D.K = I.K",
        "SELECT I.* FROM (SELECT S, K FROM A) I JOIN (SELECT S, K FROM A) J ON I.K = J.K JOIN C ON C.I = J.K",
        // The join holding the derived table on the right of another.
        "SELECT I.* FROM C JOIN " + kInner + " ON C.I = S.K ||| SELECT I.* FROM C JOIN (" + kInner +
            ") ON C.I = S.K",
        "SELECT I.* FROM C LEFT JOIN " + kInner + " ON C.I = S.K ||| SELECT I.* FROM C LEFT JOIN (" + kInner +
            ") ON C.I = S.K"}},
      // Beside other stars, an unqualified star, comma lists, DISTINCT, GROUP BY, ORDER BY 1.
      {"StarsAndLists",
       {"SELECT I.*, S.* FROM " + kInner + " RIGHT JOIN C ON C.I = S.K",
        "SELECT S.*, I.* FROM " + kInner + " RIGHT JOIN C ON C.I = S.K",
        "SELECT I.*, C.* FROM " + kInner + " RIGHT JOIN C ON C.I = S.K",
        "SELECT * FROM " + kInner + " LEFT JOIN C ON C.I = S.K",
        "SELECT * FROM B S, (SELECT S, K FROM A) I, C WHERE I.K = S.K AND C.I = S.K",
        "SELECT I.* FROM B S, (SELECT S, K FROM A) I, C WHERE I.K = S.K AND C.I = S.K",
        "SELECT I.* FROM C, " + kInner + " WHERE C.I = S.K",
        "SELECT DISTINCT I.* FROM " + kInner + " JOIN C ON C.I = S.K",
        "SELECT I.* FROM " + kInner + " JOIN C ON C.I = S.K GROUP BY I.S, I.K",
        kJoined + " ORDER BY 1 DESC, 2"}},
      // Derived tables that show their columns in another order than their source's.
      {"DerivedTableKinds",
       {"SELECT I.* FROM B S JOIN (SELECT DISTINCT S, K FROM A) I ON I.K = S.K JOIN C ON C.I = S.K",
        "SELECT I.* FROM B S JOIN (SELECT S, K, S AS B FROM A) I ON I.K = S.K JOIN C ON C.I = S.K",
        "SELECT I.* FROM B S JOIN (SELECT K AS S, S AS K FROM A) I ON I.S = S.K JOIN C ON C.I = S.K",
        "SELECT I.* FROM B S JOIN (SELECT S, MAX(K) AS K FROM A GROUP BY S) I ON I.K = S.K JOIN C ON C.I = S.K",
        // J.* shows S_1, K_1 beside A D's I, K, S.
        "SELECT I.* FROM B S JOIN (SELECT J.* FROM A D JOIN (SELECT S, K FROM A) J ON J.K = D.K "
        "JOIN C ON C.I = D.K) I ON I.K_1 = S.K JOIN C ON C.I = S.K ||| "
        "SELECT I.* FROM B S JOIN (SELECT J.* FROM A D JOIN (SELECT S, K FROM A) J ON J.K = D.K "
        "JOIN C ON C.I = D.K) I ON I.K = S.K JOIN C ON C.I = S.K"}},
      // The star's columns read by position from a query around, and by the join's names for them.
      {"QueriesAround",
       {"SELECT Z.* FROM (" + kJoined + ") Z",
        "SELECT * FROM (" + kJoined + ") Z WHERE Z.S_1 = 'c' ||| SELECT * FROM (" + kJoined + ") Z WHERE Z.S = 'c'",
        "SELECT Z.S_1, Z.K_1 FROM (" + kJoined + " UNION ALL SELECT 'x', 1 FROM A) Z WHERE Z.K_1 > 0 ||| "
        "SELECT Z.S, Z.K FROM (" + kJoined + " UNION ALL SELECT 'x', 1 FROM A) Z WHERE Z.K > 0",
        "SELECT A.I FROM A WHERE A.K IN (SELECT Z.K_1 FROM (" + kJoined + " UNION SELECT 'x', 3 FROM A) Z) ||| "
        "SELECT A.I FROM A WHERE A.K IN (SELECT Z.K FROM (" + kJoined + " UNION SELECT 'x', 3 FROM A) Z)",
        "SELECT A.I, (SELECT MAX(Z.S_1) FROM (" + kJoined + " UNION SELECT 'b', 9 FROM C) Z WHERE Z.K_1 >= A.K) "
        "FROM A ||| "
        "SELECT A.I, (SELECT MAX(Z.S) FROM (" + kJoined + " UNION SELECT 'b', 9 FROM C) Z WHERE Z.K >= A.K) "
        "FROM A",
        "SELECT A.I FROM A WHERE EXISTS (SELECT I.* FROM " + kInner + " JOIN C ON C.I = S.K WHERE I.S = A.S)"}},
      {"SetOperationBranches",
       {"SELECT I.* FROM " + kInner + " JOIN C ON C.I = S.K INTERSECT SELECT S, K FROM A",
        "SELECT I.* FROM " + kInner + " JOIN C ON C.I = S.K EXCEPT SELECT 'b', 2 FROM A",
        "SELECT S, K FROM A UNION ALL " + kJoined,
        "SELECT S, K FROM B EXCEPT SELECT I.* FROM B S LEFT JOIN (SELECT S, K FROM A) I ON I.K = S.K "
        "FULL JOIN C ON C.I = S.K"}},
      {"SourceOfChanges",
       {"INSERT INTO P " + kJoined, "SELECT * FROM P",
        "INSERT INTO P SELECT * FROM (" + kJoined + ") Z WHERE Z.K_1 IS NOT NULL ||| "
        "INSERT INTO P SELECT * FROM (" + kJoined + ") Z WHERE Z.K IS NOT NULL",
        "SELECT * FROM P",
        "INSERT INTO P SELECT I.* FROM B S, (SELECT S, K FROM A) I, C WHERE I.K = S.K AND C.I = S.K",
        "SELECT * FROM P",
        "INSERT INTO P VALUES ('ab', 4)",
        "UPDATE P SET K = 0 WHERE P.S IN (SELECT Z.S_1 FROM (" + kJoined + " UNION SELECT 'b', 9 FROM A) Z "
        "WHERE Z.K_1 = 1) ||| "
        "UPDATE P SET K = 0 WHERE P.S IN (SELECT Z.S FROM (" + kJoined + " UNION SELECT 'b', 9 FROM A) Z "
        "WHERE Z.K = 1)",
        "SELECT * FROM P",
        "DELETE FROM P WHERE P.K IN (SELECT Z.K_1 FROM (" + kJoined + " UNION SELECT 'x', 4 FROM A) Z "
        "WHERE Z.K_1 IS NOT NULL) ||| "
        "DELETE FROM P WHERE P.K IN (SELECT Z.K FROM (" + kJoined + " UNION SELECT 'x', 4 FROM A) Z "
        "WHERE Z.K IS NOT NULL)",
        "SELECT * FROM P"}},
  };
  return cases;
}

class StarOverJoinOfJoins : public testing::ReportedCaseOnStoreTest {};

TEST_P(StarOverJoinOfJoins, AgreesWithSqlite) {
  const StarCase& c = OpenCase(Cases());
  ExpectAgreementReported("star_over_join_of_joins", c.Name, kSetup, c.Checks, true);
}

INSTANTIATE_TEST_SUITE_P(Stores, StarOverJoinOfJoins, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// The names the query component shows: the derived table's columns in SQLite's order, under the
// join's names for them (SQLite shows them without the "_N").
class StarOverJoinOfJoinsNames : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {};

TEST_P(StarOverJoinOfJoinsNames, ShownInTheDerivedTablesOrder) {
  OpenStore(GetParam());
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kJoined, "S_1,K_1"},
      {"SELECT I.* FROM " + kInner + " JOIN C ON C.I = S.K", "S_1,K_1"},
      {"SELECT I.* FROM B S, (SELECT S, K FROM A) I, C WHERE I.K = S.K", "S_1,K_1"},
      {"SELECT I.* FROM B S JOIN (SELECT K AS S, S AS K FROM A) I ON I.S = S.K JOIN C ON C.I = S.K", "S_1,K_1"},
      {"SELECT Z.* FROM (" + kJoined + ") Z", "S_1,K_1"},
      {"SELECT I.*, C.S AS Q FROM " + kInner + " LEFT JOIN C ON C.I = S.K", "S_1,K_1,Q"},
      {kJoined + " UNION SELECT 'x', 1 FROM A", "S_1,K_1"},
  };
  for (const auto& [sql, names] : cases) {
    std::string shown;
    ASSERT_NO_THROW(shown = OurColumnNames(sql)) << sql;
    EXPECT_EQ(shown, names) << sql;
    EXPECT_EQ(testing::WithoutRepeatSuffixes(shown), testing::WithoutRepeatSuffixes(SqliteColumnNames(sql))) << sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, StarOverJoinOfJoinsNames, testing::AllStores(),
                         [](const ::testing::TestParamInfo<Store>& param) { return testing::StoreName(param.param); });

}  // namespace orv::star_over_join_of_joins_test
