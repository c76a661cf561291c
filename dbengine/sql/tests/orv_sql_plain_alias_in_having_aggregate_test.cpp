// An unqualified name in an aggregate of HAVING that a table of the FROM has is that column, also
// where the select list shows another plain column under that name: SELECT x.I AS S FROM C x
// GROUP BY x.I HAVING COUNT(S) > 1 counts x.S. The grouping operator found the column S of its
// input and its own column x.I shown under the alias S both, whenever x.I came before S among the
// table's columns (x.S AS I answered), and refused the statement with 20244 "'Having' condition is
// not applicable"; the same in derived tables, set-operation branches and nested queries. An
// alias no column has still names its item. Each case runs on a database file opened multi-user
// and single-user and on MEMORY tables against SQLite, compared as multisets; each leaves what it
// saw in test-output/sql/plain_alias_in_having_aggregate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/agreement_report.h"

namespace orv::plain_alias_in_having_aggregate_test {

using AliasCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE B (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE C (I INTEGER, K INTEGER, S VARCHAR(4))",
    "INSERT INTO A VALUES (5, 3, 'ca'), (1, 3, 'ab'), (5, 2, 'b'), (2, 1, 'c')",
    "INSERT INTO B VALUES (5, NULL, 'ab'), (2, 1, 'ab'), (3, 3, 'b'), (1, 4, 'ca')",
    "INSERT INTO C VALUES (4, 4, NULL), (1, 3, 'ab'), (4, 4, 'ca'), (2, 1, 'ca'), (NULL, 3, 'abc'), (2, 2, 'b'), "
    "(2, 5, NULL), (1, 6, 'c')",
};

const std::vector<AliasCase>& Cases() {
  static const std::vector<AliasCase> cases = {
      {"OverStoredTable",
       {"SELECT x.I AS S FROM C x GROUP BY x.I HAVING COUNT(S) > 1",
        "SELECT x.I AS S FROM C x GROUP BY x.I HAVING (x.I - COUNT(S)) < 0",
        "SELECT I AS K FROM C GROUP BY I HAVING SUM(K) > 3",
        "SELECT C.K AS S, COUNT(*) AS N FROM C GROUP BY C.K HAVING MAX(S) > 'b'",
        "SELECT x.K AS S, x.I FROM C x GROUP BY x.I, x.K HAVING COUNT(S) > 0",
        "SELECT x.I AS K, COUNT(*) AS N FROM C x GROUP BY x.I HAVING MIN(K) < 4 AND x.I > 1",
        "SELECT x.I AS S, COUNT(*) AS N FROM C x GROUP BY x.I HAVING COUNT(S) < COUNT(*)",
        // Beside a join whose other side has no such column.
        "SELECT x.I AS S FROM C x JOIN (SELECT A.I AS Q FROM A) y ON y.Q = x.I GROUP BY x.I HAVING COUNT(S) > 1",
        "SELECT x.I AS S FROM C x, (SELECT A.I AS Q FROM A) y WHERE y.Q = x.I GROUP BY x.I HAVING COUNT(S) > 1",
        // The alias where no column has the name still names the item.
        "SELECT x.I AS Z FROM C x GROUP BY x.I HAVING Z > 1",
        "SELECT x.I AS Z, COUNT(*) AS N FROM C x GROUP BY x.I HAVING COUNT(Z) > 1"}},
      {"DerivedTablesAndBranches",
       {"SELECT d.S FROM (SELECT x.I AS S FROM C x GROUP BY x.I HAVING COUNT(S) > 1) d",
        "SELECT y.I AS A, COUNT(B.K) K FROM C y, (SELECT MIN(x.K) AS N, x.I AS S, x.I K FROM C x GROUP BY x.I "
        "HAVING (x.I - COUNT(S)) < 2) x, (SELECT I.I AS S, I.I N, I.I AS K FROM C I WHERE COALESCE(I.I, K) "
        "IN (1, 0, 2) GROUP BY I.I) B WHERE y.K = x.K GROUP BY y.I",
        "SELECT A.K FROM A UNION SELECT x.I AS S FROM C x GROUP BY x.I HAVING COUNT(S) > 1",
        "SELECT x.I AS S FROM C x GROUP BY x.I HAVING COUNT(S) > 1 EXCEPT SELECT A.K FROM A",
        "SELECT A.I, (SELECT MAX(d.S) FROM (SELECT x.I AS S FROM C x GROUP BY x.I HAVING COUNT(S) > 1) d) FROM A",
        "SELECT A.I FROM A WHERE A.I IN (SELECT x.I AS S FROM C x GROUP BY x.I HAVING COUNT(S) > 1)"}},
  };
  return cases;
}

class PlainAliasInHavingAggregate : public testing::ReportedCaseOnStoreTest {};

TEST_P(PlainAliasInHavingAggregate, AgreesWithSqlite) {
  const AliasCase& c = OpenCase(Cases());
  ExpectAgreementReported("plain_alias_in_having_aggregate", c.Name, kSetup, c.Checks, true);
}

INSTANTIATE_TEST_SUITE_P(Stores, PlainAliasInHavingAggregate, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::plain_alias_in_having_aggregate_test
