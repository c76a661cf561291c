// DISTINCT over a grouped query compares the group rows as the select list shows them: two
// groups that show the same values are one row. The grouping once showed every group, as if
// DISTINCT were not written: SELECT DISTINCT A.K FROM A GROUP BY A.I, A.K gave 1, 1, 2.
// Each case runs on a database file opened multi-user and single-user and on MEMORY tables
// against SQLite; the rows each gave are left in test-output/sql/distinct_over_groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/agreement_report.h"

namespace orv::distinct_over_groups_test {

using Case = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER)",
    "CREATE TABLE B (I INTEGER, K INTEGER)",
    "CREATE TABLE C (I INTEGER, K INTEGER, S VARCHAR(5))",
    "CREATE TABLE T (I INTEGER, K INTEGER)",
    "INSERT INTO A VALUES (1, 1), (2, 1), (3, 2)",
    "INSERT INTO B VALUES (1, 5), (2, 6)",
    // Groups that show NULL twice, and texts.
    "INSERT INTO C VALUES (1, NULL, 'a'), (2, NULL, 'a'), (3, 4, 'b'), (4, 4, NULL), (5, 4, NULL)",
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"SelectList",
       {"SELECT DISTINCT A.K FROM A GROUP BY A.I, A.K",
        "SELECT DISTINCT MAX(A.K) AS N FROM A GROUP BY A.I",
        "SELECT DISTINCT 7 AS N FROM A GROUP BY A.I",
        "SELECT DISTINCT A.K, COUNT(*) FROM A GROUP BY A.I, A.K",
        "SELECT DISTINCT A.K * 10 AS N FROM A GROUP BY A.I, A.K",
        "SELECT DISTINCT C.K FROM C GROUP BY C.I, C.K",
        "SELECT DISTINCT C.S, MAX(C.K) FROM C GROUP BY C.I, C.S",
        // Without DISTINCT every group stays.
        "SELECT A.K FROM A GROUP BY A.I, A.K"}},
      {"Having",
       {"SELECT DISTINCT A.K FROM A GROUP BY A.I, A.K HAVING COUNT(*) = 1",
        "SELECT DISTINCT A.K FROM A GROUP BY A.I, A.K HAVING A.I > 1",
        "SELECT DISTINCT A.K FROM A GROUP BY A.I, A.K HAVING A.I < 3",
        "SELECT DISTINCT MAX(C.K) AS N FROM C GROUP BY C.I HAVING MAX(C.K) IS NOT NULL"}},
      {"TopAndOrderBy",
       {"SELECT DISTINCT A.K FROM A GROUP BY A.I, A.K ORDER BY A.K DESC",
        "SELECT DISTINCT TOP 1 A.K FROM A GROUP BY A.I, A.K ORDER BY A.K ||| "
        "SELECT DISTINCT A.K FROM A GROUP BY A.I, A.K ORDER BY A.K LIMIT 1",
        "SELECT DISTINCT TOP 2 A.K FROM A GROUP BY A.I, A.K ORDER BY A.K ||| "
        "SELECT DISTINCT A.K FROM A GROUP BY A.I, A.K ORDER BY A.K LIMIT 2",
        "SELECT DISTINCT TOP 1 MAX(A.K) AS N FROM A GROUP BY A.I ORDER BY N DESC ||| "
        "SELECT DISTINCT MAX(A.K) AS N FROM A GROUP BY A.I ORDER BY N DESC LIMIT 1",
        "SELECT DISTINCT TOP 5 C.K FROM C GROUP BY C.I, C.K ORDER BY C.K ||| "
        "SELECT DISTINCT C.K FROM C GROUP BY C.I, C.K ORDER BY C.K LIMIT 5"}},
      {"AggregatesWithoutGroupBy",
       {"SELECT DISTINCT COUNT(*) FROM A",
        "SELECT DISTINCT MAX(A.K), MIN(A.K) FROM A",
        "SELECT DISTINCT SUM(A.K) FROM A WHERE A.I > 5"}},
      {"SetOperations",
       {"SELECT DISTINCT A.K FROM A GROUP BY A.I, A.K UNION ALL SELECT B.K FROM B",
        "SELECT B.K FROM B UNION ALL SELECT DISTINCT A.K FROM A GROUP BY A.I, A.K",
        "SELECT DISTINCT 7 AS N FROM A GROUP BY A.I UNION ALL SELECT DISTINCT MAX(C.K) FROM C GROUP BY C.I"}},
      {"NestedQueries",
       {"SELECT B.I FROM B WHERE B.I IN (SELECT COUNT(*) FROM (SELECT DISTINCT A.K FROM A GROUP BY A.I, A.K) d)",
        "SELECT B.I FROM B WHERE EXISTS (SELECT * FROM (SELECT COUNT(*) AS N FROM (SELECT DISTINCT A.K FROM A "
        "GROUP BY A.I, A.K) d) e WHERE e.N = B.I)",
        "SELECT B.I, (SELECT COUNT(*) FROM (SELECT DISTINCT A.K FROM A WHERE A.K <= B.I GROUP BY A.I, A.K) d) "
        "FROM B",
        // One row only with DISTINCT: the scalar subquery has a value.
        "SELECT B.I, (SELECT DISTINCT A.K FROM A WHERE A.K = B.I GROUP BY A.I, A.K) FROM B",
        "SELECT B.I FROM B WHERE (SELECT DISTINCT A.K FROM A WHERE A.K = 1 GROUP BY A.I, A.K) = B.I",
        "SELECT d.K FROM (SELECT DISTINCT A.K FROM A GROUP BY A.I, A.K) d",
        "SELECT COUNT(*) FROM (SELECT DISTINCT MAX(A.K) AS N FROM A GROUP BY A.I) d",
        "SELECT d.N, e.K FROM (SELECT DISTINCT 7 AS N FROM A GROUP BY A.I) d JOIN B e ON e.I <= 2"}},
      {"OverGroupedDerivedTable",
       {"SELECT DISTINCT d.K FROM (SELECT A.K, COUNT(*) AS C FROM A GROUP BY A.I, A.K) d",
        "SELECT DISTINCT d.C FROM (SELECT A.K, COUNT(*) AS C FROM A GROUP BY A.I, A.K) d",
        "SELECT DISTINCT d.K, COUNT(*) FROM (SELECT A.I, A.K FROM A GROUP BY A.I, A.K) d GROUP BY d.I, d.K"}},
      {"InsertSelect",
       {"INSERT INTO T SELECT DISTINCT 1, A.K FROM A GROUP BY A.I, A.K",
        "INSERT INTO T (K) SELECT DISTINCT A.K FROM A GROUP BY A.I, A.K",
        "SELECT * FROM T"}},
  };
  return cases;
}

class DistinctOverGroups : public testing::ReportedCaseOnStoreTest {};

TEST_P(DistinctOverGroups, AgreesWithSqlite) {
  const Case& c = OpenCase(Cases());
  ExpectAgreementReported("distinct_over_groups", c.Name, kSetup, c.Checks, true);
}

INSTANTIATE_TEST_SUITE_P(Stores, DistinctOverGroups, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::distinct_over_groups_test
