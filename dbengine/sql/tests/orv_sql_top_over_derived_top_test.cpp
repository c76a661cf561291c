// TOP over a derived table that has a TOP of its own keeps the inner rows: the limit of the query
// around only narrows the inner one. The outer TOP's limit was handed down onto the derived
// table's TOP operator, which took it in place of its own count: SELECT TOP 99999 4 N,
// COALESCE(5, 4) AS I FROM (SELECT TOP 4 A.S FROM A CROSS JOIN A B WHERE ... ORDER BY 1 DESC) B
// gave a row for every row of the join (SQLite with LIMIT: 4), SELECT TOP 3 B.S FROM (SELECT TOP 2
// ...) B three rows. Cases: plain columns, constants and expressions in the select list, TOP n, m
// at both levels, three levels, WHERE, ORDER BY, DISTINCT, grouping and joins around, nested
// queries, a set-operation branch and the WHERE of UPDATE and DELETE. Each case runs on a
// database file opened multi-user and single-user and on MEMORY tables against SQLite (LIMIT,
// OFFSET), compared as multisets (in order where it ends in ORDER BY); each leaves what it saw in
// test-output/sql/top_over_derived_top.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/agreement_report.h"

namespace orv::top_over_derived_top_test {

using TopCase = testing::AgreementCase;

// K is unique, so an order by K picks the same rows in both.
const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE C (I INTEGER, K INTEGER, S VARCHAR(4))",
    "INSERT INTO A VALUES (3, 6, 'ab'), (NULL, 1, 'a'), (5, 2, NULL), (4, 5, 'aa'), (3, 3, 'b'), (1, 4, 'c')",
    "INSERT INTO C VALUES (1, 3, 'ca'), (NULL, 2, NULL), (3, 4, 'b'), (5, 1, 'a')",
};

const std::vector<TopCase>& Cases() {
  static const std::vector<TopCase> cases = {
      {"SelectList",
       {"SELECT TOP 9 B.S FROM (SELECT TOP 2 A.S FROM A ORDER BY A.K) B ||| "
        "SELECT B.S FROM (SELECT A.S FROM A ORDER BY A.K LIMIT 2) B LIMIT 9",
        "SELECT TOP 3 B.S FROM (SELECT TOP 2 A.S FROM A ORDER BY A.K) B ||| "
        "SELECT B.S FROM (SELECT A.S FROM A ORDER BY A.K LIMIT 2) B LIMIT 3",
        "SELECT TOP 1 B.S FROM (SELECT TOP 2 A.S FROM A ORDER BY A.K DESC) B ||| "
        "SELECT B.S FROM (SELECT A.S FROM A ORDER BY A.K DESC LIMIT 2) B LIMIT 1",
        "SELECT TOP 9 * FROM (SELECT TOP 3 A.I, A.S FROM A ORDER BY A.K) B ||| "
        "SELECT * FROM (SELECT A.I, A.S FROM A ORDER BY A.K LIMIT 3) B LIMIT 9",
        "SELECT TOP 99999 4 N, COALESCE(5, 4) AS I FROM (SELECT TOP 4 A.S FROM A CROSS JOIN A B "
        "WHERE B.K = A.I OR B.K = 3 ORDER BY 1 DESC) B ||| "
        "SELECT 4 N, COALESCE(5, 4) AS I FROM (SELECT A.S FROM A CROSS JOIN A B WHERE B.K = A.I OR B.K = 3 "
        "ORDER BY 1 DESC LIMIT 4) B",
        "SELECT TOP 9 B.K * 10 AS Z, B.I + 1 FROM (SELECT TOP 3 A.K, A.I FROM A ORDER BY A.K) B ||| "
        "SELECT B.K * 10 AS Z, B.I + 1 FROM (SELECT A.K, A.I FROM A ORDER BY A.K LIMIT 3) B",
        "SELECT TOP 9 B.S FROM (SELECT TOP 2 A.S FROM A) B ||| SELECT B.S FROM (SELECT A.S FROM A LIMIT 2) B"}},
      {"FirstRows",
       {"SELECT TOP 3, 2 B.S FROM (SELECT TOP 3, 2 A.S FROM A ORDER BY A.K) B ||| "
        "SELECT B.S FROM (SELECT A.S FROM A ORDER BY A.K LIMIT 3 OFFSET 1) B LIMIT 3 OFFSET 1",
        "SELECT TOP 1, 2 B.S FROM (SELECT TOP 3, 2 A.S FROM A ORDER BY A.K) B ||| "
        "SELECT B.S FROM (SELECT A.S FROM A ORDER BY A.K LIMIT 3 OFFSET 1) B LIMIT 1 OFFSET 1",
        "SELECT TOP 2, 4 B.S FROM (SELECT TOP 3, 2 A.S FROM A ORDER BY A.K) B ||| "
        "SELECT B.S FROM (SELECT A.S FROM A ORDER BY A.K LIMIT 3 OFFSET 1) B LIMIT 2 OFFSET 3",
        "SELECT TOP 9 B.S FROM (SELECT TOP 2, 3 A.S FROM A ORDER BY A.K) B ||| "
        "SELECT B.S FROM (SELECT A.S FROM A ORDER BY A.K LIMIT 2 OFFSET 2) B"}},
      {"Levels",
       {"SELECT TOP 9 * FROM (SELECT TOP 5 * FROM (SELECT TOP 2 A.S FROM A ORDER BY A.K) x) B ||| "
        "SELECT * FROM (SELECT * FROM (SELECT A.S FROM A ORDER BY A.K LIMIT 2) x LIMIT 5) B",
        "SELECT TOP 9 B.S FROM (SELECT TOP 5 x.S FROM (SELECT TOP 3 A.S, A.K FROM A ORDER BY A.K) x) B ||| "
        "SELECT B.S FROM (SELECT x.S FROM (SELECT A.S, A.K FROM A ORDER BY A.K LIMIT 3) x LIMIT 5) B",
        "SELECT TOP 9 B.S FROM (SELECT x.S FROM (SELECT TOP 2 A.S FROM A ORDER BY A.K) x) B ||| "
        "SELECT B.S FROM (SELECT x.S FROM (SELECT A.S FROM A ORDER BY A.K LIMIT 2) x) B"}},
      {"AroundTheDerivedTable",
       {"SELECT TOP 9 B.S FROM (SELECT TOP 3 A.S, A.K FROM A ORDER BY A.K) B WHERE B.K > 1 ||| "
        "SELECT B.S FROM (SELECT A.S, A.K FROM A ORDER BY A.K LIMIT 3) B WHERE B.K > 1",
        "SELECT TOP 9 B.K FROM (SELECT TOP 3 A.K FROM A ORDER BY A.K DESC) B ORDER BY B.K ||| "
        "SELECT B.K FROM (SELECT A.K FROM A ORDER BY A.K DESC LIMIT 3) B ORDER BY B.K",
        "SELECT DISTINCT TOP 9 B.I FROM (SELECT TOP 3 A.I FROM A ORDER BY A.K DESC) B ||| "
        "SELECT DISTINCT B.I FROM (SELECT A.I FROM A ORDER BY A.K DESC LIMIT 3) B",
        "SELECT TOP 9 COUNT(*), MAX(B.S) FROM (SELECT TOP 3 A.S FROM A ORDER BY A.K) B ||| "
        "SELECT COUNT(*), MAX(B.S) FROM (SELECT A.S FROM A ORDER BY A.K LIMIT 3) B",
        "SELECT TOP 9 B.I, COUNT(*) FROM (SELECT TOP 4 A.I FROM A ORDER BY A.K DESC) B GROUP BY B.I ||| "
        "SELECT B.I, COUNT(*) FROM (SELECT A.I FROM A ORDER BY A.K DESC LIMIT 4) B GROUP BY B.I",
        "SELECT TOP 99 B.S, C.I FROM (SELECT TOP 2 A.S FROM A ORDER BY A.K) B, C ||| "
        "SELECT B.S, C.I FROM (SELECT A.S FROM A ORDER BY A.K LIMIT 2) B, C",
        "SELECT TOP 99 B.S, C.I FROM C JOIN (SELECT TOP 2 A.S, A.I FROM A ORDER BY A.K DESC) B ON B.I = C.I ||| "
        "SELECT B.S, C.I FROM C JOIN (SELECT A.S, A.I FROM A ORDER BY A.K DESC LIMIT 2) B ON B.I = C.I"}},
      {"NestedQueries",
       {"SELECT C.S FROM C WHERE C.I IN (SELECT TOP 9 B.I FROM (SELECT TOP 1 A.I FROM A ORDER BY A.K DESC) B) ||| "
        "SELECT C.S FROM C WHERE C.I IN (SELECT B.I FROM (SELECT A.I FROM A ORDER BY A.K DESC LIMIT 1) B)",
        "SELECT C.S, (SELECT TOP 9 COUNT(*) FROM (SELECT TOP 2 A.S FROM A WHERE A.K > C.K ORDER BY A.K) B) "
        "FROM C ||| "
        "SELECT C.S, (SELECT COUNT(*) FROM (SELECT A.S FROM A WHERE A.K > C.K ORDER BY A.K LIMIT 2) B) FROM C",
        "SELECT C.S FROM C WHERE NOT EXISTS (SELECT TOP 9 B.I FROM (SELECT TOP 2 A.I FROM A ORDER BY A.K) B "
        "WHERE B.I = C.I) ||| "
        "SELECT C.S FROM C WHERE NOT EXISTS (SELECT B.I FROM (SELECT A.I FROM A ORDER BY A.K LIMIT 2) B "
        "WHERE B.I = C.I)"}},
      {"SetOperationBranch",
       {"SELECT C.S FROM C WHERE C.K = 1 UNION ALL SELECT TOP 9 B.S FROM (SELECT TOP 2 A.S FROM A ORDER BY A.K) B ||| "
        "SELECT C.S FROM C WHERE C.K = 1 UNION ALL SELECT * FROM (SELECT B.S FROM (SELECT A.S FROM A "
        "ORDER BY A.K LIMIT 2) B LIMIT 9)",
        "SELECT TOP 9 B.S FROM (SELECT TOP 2 A.S FROM A ORDER BY A.K) B EXCEPT SELECT C.S FROM C WHERE C.K = 9 ||| "
        "SELECT * FROM (SELECT B.S FROM (SELECT A.S FROM A ORDER BY A.K LIMIT 2) B LIMIT 9) "
        "EXCEPT SELECT C.S FROM C WHERE C.K = 9"}},
      {"ChangedRows",
       {"UPDATE C SET S = 'z' WHERE C.I IN (SELECT TOP 9 B.I FROM (SELECT TOP 2 A.I FROM A ORDER BY A.K DESC) B) ||| "
        "UPDATE C SET S = 'z' WHERE C.I IN (SELECT B.I FROM (SELECT A.I FROM A ORDER BY A.K DESC LIMIT 2) B)",
        "SELECT * FROM C",
        "DELETE FROM A WHERE A.K IN (SELECT TOP 9 B.K FROM (SELECT TOP 2 A.K FROM A ORDER BY A.K) B) ||| "
        "DELETE FROM A WHERE A.K IN (SELECT B.K FROM (SELECT A.K FROM A ORDER BY A.K LIMIT 2) B)",
        "SELECT * FROM A"}},
  };
  return cases;
}

class TopOverDerivedTop : public testing::ReportedCaseOnStoreTest {};

TEST_P(TopOverDerivedTop, AgreesWithSqlite) {
  const TopCase& c = OpenCase(Cases());
  ExpectAgreementReported("top_over_derived_top", c.Name, kSetup, c.Checks, true);
}

INSTANTIATE_TEST_SUITE_P(Stores, TopOverDerivedTop, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::top_over_derived_top_test
