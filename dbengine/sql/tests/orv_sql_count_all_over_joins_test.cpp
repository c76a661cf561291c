// COUNT(*) over three or more joined tables whose condition ORs columns of several of them. No
// column of such a join is read above it: the condition is tested while the join's rows are
// made, and COUNT(*) reads none. Its result table still keeps one column to hold the rows. The
// first column went along, and over a join below (materialised before, keeping only the
// columns the condition reads) that column is one the join below did not keep: reading it
// failed with 10309 "Invalid field link". The column kept is now one that still has a value.
// COUNT(T.I), SUM or a select list of columns name a column and never met this. Each case runs
// on a database file opened multi-user and single-user and on MEMORY tables against SQLite.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::count_all_over_joins_test {

using testing::Store;

using CountCase = testing::AgreementCaseWithSetup;

// The rows, and W for a fourth table.
const std::vector<std::string> kTVUW = {
    "CREATE TABLE T (I INTEGER, K INTEGER)",
    "CREATE TABLE V (I INTEGER, K INTEGER)",
    "CREATE TABLE U (I INTEGER, K INTEGER)",
    "CREATE TABLE W (I INTEGER, K INTEGER)",
    "INSERT INTO T VALUES (1, 1), (2, 3)",
    "INSERT INTO V VALUES (3, 1), (4, 3)",
    "INSERT INTO U VALUES (5, 3)",
    "INSERT INTO W VALUES (6, 1), (7, 3), (8, NULL)",
};

std::vector<std::string> With(std::vector<std::string> Setup, const std::vector<std::string>& More) {
  Setup.insert(Setup.end(), More.begin(), More.end());
  return Setup;
}

// The family: comma lists, JOIN ... ON, CROSS JOIN and outer joins, the OR in WHERE and in ON,
// three and four tables, with HAVING and as a nested query.
const std::vector<std::string> kFamily = {
    "SELECT COUNT(*) FROM T, V, U, W WHERE V.K = T.K OR U.K = W.K",
    "SELECT COUNT(*) FROM T, V, U WHERE V.K = T.K OR U.K = V.K",
    "SELECT COUNT(*) FROM T, V, U WHERE (V.K = T.K OR U.K = T.K) AND V.I > 2",
    "SELECT COUNT(*) FROM T CROSS JOIN V CROSS JOIN U WHERE V.K = T.K OR U.K = T.K",
    "SELECT COUNT(*) FROM T LEFT JOIN V ON 1 = 1 LEFT JOIN U ON 1 = 1 WHERE V.K = T.K OR U.K = T.K",
    "SELECT COUNT(*) FROM T LEFT JOIN V ON V.K = T.K LEFT JOIN U ON U.K = V.K WHERE V.I = 3 OR U.I = 5",
    "SELECT COUNT(*) FROM T, V LEFT JOIN U ON U.K = V.K WHERE V.K = T.K OR U.I = 5",
    "SELECT COUNT(*) FROM T JOIN V ON V.K = T.K OR V.I = 4 JOIN U ON U.K = T.K OR U.K = V.K",
    "SELECT COUNT(*) FROM T JOIN V ON V.K = T.K OR V.I = 4 JOIN U ON U.K = T.K OR U.K = V.K "
    "JOIN W ON W.K = U.K OR W.I = T.I",
    "SELECT COUNT(*) FROM (T JOIN V ON 1 = 1) JOIN U ON U.K = T.K OR U.K = V.K",
    "SELECT COUNT(*) FROM T, V, U WHERE V.K = T.K OR U.K = T.K HAVING COUNT(*) > 2",
    "SELECT COUNT(*) FROM T, V, U WHERE V.K = T.K OR U.K = T.K HAVING COUNT(*) > 3",
    "SELECT COUNT(*), COUNT(W.K) FROM T, V, U, W WHERE V.K = T.K OR U.K = W.K",
    "SELECT Z.I, (SELECT COUNT(*) FROM V, U, W WHERE V.K = Z.K OR U.K = W.K) FROM T Z",
    "SELECT Z.I FROM T Z WHERE 3 = (SELECT COUNT(*) FROM T, V, U WHERE V.K = T.K OR U.K = T.K)",
    "SELECT Z.I, (SELECT COUNT(*) FROM T, V, U WHERE V.K = T.K OR U.K = T.K HAVING COUNT(*) > 1) FROM T Z",
};

const std::vector<CountCase>& Cases() {
  static const std::vector<std::string> indexed =
      With(kTVUW, {"CREATE INDEX TK ON T (K)", "CREATE INDEX VK ON V (K)", "CREATE INDEX UK ON U (K)"});
  static const std::vector<CountCase> cases = {
      {"IssueStatements",
       kTVUW,
       {"SELECT COUNT(*) FROM T, V, U WHERE V.K = T.K OR U.K = T.K",
        "SELECT COUNT(*) FROM T JOIN V ON 1 = 1 JOIN U ON 1 = 1 WHERE V.K = T.K OR U.K = T.K",
        "SELECT COUNT(*) FROM T, V, U WHERE V.K = T.K OR U.I = 5",
        "SELECT Z.I, (SELECT COUNT(*) FROM T, V, U WHERE V.K = T.K OR U.K = T.K) FROM T Z",
        // What answered right before.
        "SELECT COUNT(T.I) FROM T, V, U WHERE V.K = T.K OR U.K = T.K",
        "SELECT SUM(U.I) FROM T, V, U WHERE V.K = T.K OR U.K = T.K",
        "SELECT T.I, COUNT(*) FROM T, V, U WHERE V.K = T.K OR U.K = T.K GROUP BY T.I",
        "SELECT T.I, V.I, U.I FROM T, V, U WHERE V.K = T.K OR U.K = T.K"}},
      {"Family", kTVUW, kFamily},
      {"FamilyIndexed", indexed, kFamily},
  };
  return cases;
}

class CountAllOverJoins : public testing::CaseOnStoreTest {};

TEST_P(CountAllOverJoins, AgreesWithSqlite) {
  const CountCase& c = OpenCase(Cases());
  ExpectAgreement(c.Setup, c.Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, CountAllOverJoins, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::count_all_over_joins_test
