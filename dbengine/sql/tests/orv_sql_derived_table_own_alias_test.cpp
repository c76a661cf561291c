// A derived table may have the alias of a table of its own FROM: inside, a nested query of its
// select list names that table's columns by the alias, whichever place the table has in the
// FROM. Each row of the table below runs on a database file opened multi-user and single-user
// and on MEMORY tables against SQLite, compared as multisets; an UPDATE or DELETE compares the
// rows it changed and then the rows left.
// While the derived table's rows were made, the alias still answered as the derived table's and
// took the first column of that name (C y's K in (SELECT (SELECT ... WHERE z.K = D.K) ... FROM
// C y, B z) z): the nested query was refused (20270 from an ON, 30144 from a WHERE), and as a
// scalar subquery in the WHERE of a DELETE it deleted no row where SQLite deleted five (found
// by the random differential).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::derived_table_own_alias_test {

using testing::Store;

using AliasCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER)",
    "CREATE TABLE B (I INTEGER, K INTEGER)",
    "CREATE TABLE C (I INTEGER, K INTEGER)",
    "INSERT INTO A VALUES (2, 2), (1, 4), (4, 4), (1, 2), (3, NULL), (2, NULL)",
    "INSERT INTO B VALUES (3, 2), (5, 1), (1, 2), (4, 2), (4, NULL)",
    "INSERT INTO C VALUES (5, 3), (2, 2), (4, 1), (3, 4), (3, 1)",
};

const std::vector<AliasCase>& Cases() {
  static const std::vector<AliasCase> cases = {
      {"AliasOfTheSecondTable",
       {"SELECT z.E1 FROM (SELECT (SELECT MAX(D.I) FROM B D WHERE z.K = D.K) AS E1 FROM C y, B z) z",
        "SELECT z.E1 FROM (SELECT (SELECT MAX(B.I) FROM B JOIN B D ON z.K = D.K) AS E1 FROM C y, B z) z",
        "SELECT z.E1 FROM (SELECT (SELECT COUNT(D.I) FROM B LEFT JOIN B D ON z.K = D.K AND D.I = B.I) AS E1 "
        "FROM A y JOIN B z ON y.I = z.I) z",
        "SELECT z.E1, z.K FROM (SELECT (SELECT MAX(D.I) FROM B D WHERE z.K = D.K) AS E1, y.K FROM C y, B z) z "
        "WHERE z.E1 > 1",
        "SELECT z.E1 FROM (SELECT y.K + (SELECT MAX(D.I) FROM B D WHERE z.K = D.K AND y.I > D.I) AS E1 "
        "FROM C y JOIN B z ON y.K = z.I) z",
        "SELECT z.N, z.E1 FROM (SELECT z.K AS N, (SELECT COUNT(*) FROM B D WHERE z.K = D.K) AS E1 FROM C y, B z "
        "GROUP BY z.K) z"}},
      {"AliasOfTheFirstTable",
       // Answered right before: the first column of that name was the table's.
       {"SELECT y.E1 FROM (SELECT (SELECT MAX(D.I) FROM B D WHERE y.K = D.K AND z.I > D.I) AS E1 FROM C y, B z) y"}},
      {"InANestedQuery",
       {"SELECT C.I FROM C WHERE 2 < (SELECT SUM(z.E1) FROM (SELECT (SELECT MAX(D.I) FROM B D WHERE z.K = D.K) AS E1 "
        "FROM C y, B z) z)",
        "SELECT C.I, (SELECT SUM(z.E1) FROM (SELECT (SELECT MAX(B.I) FROM B JOIN B D ON z.K = D.K) AS E1 "
        "FROM C y, B z) z) FROM C",
        "SELECT C.I FROM C WHERE EXISTS (SELECT * FROM (SELECT (SELECT MAX(B.I) FROM B JOIN B D ON z.K = D.K) AS E1 "
        "FROM C y, B z) z WHERE z.E1 = C.I)"}},
      {"Changes",
       {"UPDATE B SET K = 7 WHERE B.I IN (SELECT z.E1 FROM (SELECT (SELECT MAX(D.I) FROM C D WHERE z.K = D.K) AS E1 "
        "FROM A y, C z WHERE y.I = z.K) z)",
        "SELECT * FROM B",
        "DELETE FROM C WHERE 2 < (SELECT SUM(z.E1) FROM (SELECT (SELECT MAX(D.I) FROM B D WHERE z.K = D.K) AS E1 "
        "FROM A y, B z) z)",
        "SELECT * FROM C"}},
  };
  return cases;
}

class DerivedTableOwnAlias : public testing::CaseOnStoreTest {};

TEST_P(DerivedTableOwnAlias, AgreesWithSqlite) {
  ExpectAgreement(kSetup, OpenCase(Cases()).Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, DerivedTableOwnAlias, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::derived_table_own_alias_test
