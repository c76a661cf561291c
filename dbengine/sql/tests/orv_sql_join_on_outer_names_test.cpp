// The ON condition of a join inside a nested query may name columns of the queries around it,
// as the nested query's WHERE may. Each row of the table below runs on a database file opened
// multi-user and single-user and on MEMORY tables against SQLite, compared as multisets; an
// UPDATE or DELETE compares the rows it changed and then the rows left.
// Such a name in the ON of an inner join was once refused (30144 where the nested query stood
// in WHERE, 20270 in a select list); in the ON of a LEFT JOIN it was not seen as a name of the
// query around at all: the nested query was taken for uncorrelated, run once, and its answer
// for the first outer row given for every row.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::join_on_outer_names_test {

using testing::Store;

using OnCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER)",
    "CREATE TABLE B (I INTEGER, K INTEGER)",
    "CREATE TABLE C (I INTEGER, K INTEGER)",
    "INSERT INTO A VALUES (1, 2), (2, NULL), (3, 3), (4, 1)",
    "INSERT INTO B VALUES (1, 1), (2, 2), (3, 3)",
    "INSERT INTO C VALUES (1, 3), (2, 1), (5, 4)",
};

const std::vector<OnCase>& Cases() {
  static const std::vector<OnCase> cases = {
      {"InnerJoinInWhere",
       {"SELECT A.I FROM A WHERE EXISTS (SELECT * FROM B JOIN C ON C.I = B.I AND C.K = A.K)",
        "SELECT A.I FROM A WHERE NOT EXISTS (SELECT * FROM B JOIN C ON C.I = A.I)",
        "SELECT A.I FROM A WHERE 1 <= (SELECT COUNT(*) FROM B D JOIN C ON A.I = C.K)",
        "SELECT A.I FROM A WHERE A.I IN (SELECT D.I FROM B D JOIN C ON D.I = C.K AND A.K <= C.K)",
        // A third table joined on the second, the outer name in the first join's ON.
        "SELECT A.I FROM A WHERE 1 <= (SELECT COUNT(*) FROM B D JOIN C ON A.I = C.K JOIN C E ON D.I = E.I "
        "WHERE E.K = A.K)",
        // Two levels down: the ON names the outermost query.
        "SELECT A.I FROM A WHERE EXISTS (SELECT * FROM B WHERE EXISTS (SELECT * FROM C JOIN B E ON E.I = C.I "
        "AND E.K = A.K))"}},
      {"InnerJoinInSelectList",
       {"SELECT A.I, (SELECT COUNT(*) FROM B JOIN C ON C.I = A.I) FROM A",
        "SELECT A.I, (SELECT MAX(C.K) FROM B JOIN C ON C.I = B.I AND C.K >= A.K) FROM A"}},
      {"LeftJoin",
       {"SELECT A.I, (SELECT COUNT(C.I) FROM B D LEFT JOIN C ON D.I = C.K AND A.I = C.K) FROM A",
        "SELECT A.I, (SELECT MAX(C.I) FROM B D LEFT JOIN C ON C.K = A.I) FROM A",
        "SELECT A.I FROM A WHERE 1 = (SELECT COUNT(C.I) FROM B D LEFT JOIN C ON D.I = C.K AND A.I = C.K)",
        "SELECT A.I FROM A WHERE EXISTS (SELECT * FROM B D LEFT JOIN C ON D.I = C.K AND C.I = A.K "
        "WHERE C.I IS NULL)"}},
      {"Changes",
       {"UPDATE A SET K = 7 WHERE 1 <= (SELECT COUNT(*) FROM B D JOIN C ON C.K = A.I)",
        "SELECT * FROM A",
        "DELETE FROM A WHERE 0 = (SELECT COUNT(C.I) FROM B D LEFT JOIN C ON D.I = C.K AND C.K = A.I)",
        "SELECT * FROM A"}},
  };
  return cases;
}

class JoinOnOuterNames : public testing::CaseOnStoreTest {};

TEST_P(JoinOnOuterNames, AgreesWithSqlite) {
  ExpectAgreement(kSetup, OpenCase(Cases()).Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, JoinOnOuterNames, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::join_on_outer_names_test
