// An unqualified name that a derived table of the FROM shows is that column, not the alias of a
// select-list item computed beside it (an aggregate, an expression, a constant, a nested query, a
// copy of a plain column), in WHERE and HAVING as over a stored table: the operator that computes
// the item found the derived table's column and the item's alias both, and took the condition for
// one it cannot apply. SELECT SUM(y.K) AS I FROM (SELECT y.I, y.K FROM C y) y GROUP BY y.K HAVING
// COUNT(I) <= 2 was refused with 20244 "'Having' condition is not applicable" and SELECT 5 AS x,
// S.I FROM (SELECT 'b' AS x, A.I FROM A) S WHERE x = 'b' with 30144 "Search condition is not
// applicable"; the same in the derived tables of derived tables, derived tables with TOP, GROUP BY
// or a set operation, nested queries, set-operation branches and the WHERE of DELETE and UPDATE.
// An alias no column has still names its item. Each case runs on a database file opened
// multi-user and single-user and on MEMORY tables against SQLite, compared as multisets (in order
// where it ends in ORDER BY); each leaves what it saw in test-output/sql/alias_beside_derived_column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/agreement_report.h"

namespace orv::alias_beside_derived_column_test {

using AliasCase = testing::AgreementCase;

const std::vector<std::string>& kSetup = testing::kThreeTablesIKS;

const std::vector<AliasCase>& Cases() {
  static const std::vector<AliasCase> cases = {
      {"HavingBesideAggregateAlias",
       {"SELECT SUM(y.K) AS I FROM (SELECT y.I, y.K FROM C y) y GROUP BY y.K HAVING COUNT(I) <= 2",
        "SELECT y.K, y.K AS B, SUM((K + y.K)) AS I FROM (SELECT y.I, y.K FROM C y WHERE y.S > 'a') y "
        "WHERE y.I = 4 GROUP BY y.K HAVING MAX(y.I) <= 4 AND COUNT(I) <= 2",
        "SELECT COUNT(*) AS I, y.K FROM (SELECT y.I, y.K FROM C y) y GROUP BY y.K HAVING SUM(I) > 3",
        "SELECT MAX(y.K) AS I, MIN(y.I) AS K FROM (SELECT C.I, C.K, C.S FROM C) y GROUP BY y.S "
        "HAVING MAX(I) > 2 AND MIN(K) < 4",
        "SELECT SUM(y.K) AS I FROM (SELECT C.I, C.K FROM C) y HAVING MAX(I) = 5",
        "SELECT SUM(y.K) AS I, y.S FROM (SELECT C.I, C.K, C.S FROM C) y WHERE I > 1 GROUP BY y.S HAVING COUNT(I) > 1",
        "SELECT y.I AS Q, SUM(y.K) AS I FROM (SELECT C.I, C.K FROM C) y GROUP BY y.I HAVING SUM(I) > 3 ORDER BY I ||| "
        "SELECT y.I AS Q, SUM(y.K) AS I FROM (SELECT C.I, C.K FROM C) y GROUP BY y.I HAVING SUM(y.I) > 3 ORDER BY 2",
        // An expression grouped by its alias, which GROUP BY takes for the column of that name.
        "SELECT y.K + 1 AS K, COUNT(*) AS N FROM (SELECT C.I, C.K FROM C) y GROUP BY K HAVING MAX(K) > 1 ||| "
        "SELECT y.K + 1 AS K2, COUNT(*) AS N FROM (SELECT C.I, C.K FROM C) y GROUP BY y.K HAVING MAX(y.K) > 1",
        "SELECT y.K + 1 AS K, COUNT(*) AS N FROM (SELECT C.I, C.K FROM C) y GROUP BY y.K HAVING MAX(K) > 1 ||| "
        "SELECT y.K + 1 AS K2, COUNT(*) AS N FROM (SELECT C.I, C.K FROM C) y GROUP BY y.K HAVING MAX(y.K) > 1",
        // The alias where no column has the name still names the aggregate.
        "SELECT y.I, SUM(y.K) AS Z FROM (SELECT C.I, C.K FROM C) y GROUP BY y.I HAVING Z > 2"}},
      {"WhereBesideComputedAlias",
       {"SELECT 5 AS x, S.I FROM (SELECT 'b' AS x, A.I FROM A) S WHERE x = 'b'",
        "SELECT S.I + 1 AS x, S.I FROM (SELECT A.I + 1 AS x, A.I FROM A) S WHERE x = 2",
        "SELECT 'x' AS K FROM (SELECT 5 AS K FROM C) B WHERE K = 5",
        "SELECT 5 AS K FROM (SELECT K, 1 AS Z FROM C) I WHERE K = 2",
        "SELECT 'c' AS N, C.N AS I FROM (SELECT K.I AS K, (K.I + K.I) AS N FROM B K) C WHERE N = 8",
        "SELECT 5 AS I FROM (SELECT S || 'a' I, 1 AS K FROM A) x WHERE I = 'aa'",
        // A nested query's alias.
        "SELECT (SELECT MAX(A.S) FROM A) AS I, y.K FROM (SELECT y.I + 0 AS I, y.K FROM C y) y WHERE I = 4",
        "SELECT (SELECT COUNT(*) FROM A) AS S, y.K FROM (SELECT C.S || 'z' AS S, C.K FROM C) y WHERE S = 'caz'",
        // A copy of a plain column under an alias.
        "SELECT x.K, x.K AS I FROM (SELECT S I, 1 AS K FROM A) x WHERE I = 'a'",
        "SELECT 'a' AS A FROM (SELECT B.I, B.I AS A, B.K FROM C B) S WHERE A = 4",
        // The alias where no column has the name still names the item.
        "SELECT 'b' AS Z, S.I FROM (SELECT 'b' AS x, A.I FROM A) S WHERE Z = 'b'",
        "SELECT y.K + 1 AS Z FROM (SELECT C.I + 0 AS I, C.K FROM C) y WHERE Z = 3"}},
      {"DerivedTableKinds",
       {"SELECT y.I + 1 AS S FROM (SELECT TOP 4 * FROM A x ORDER BY x.I, x.K, x.S) y WHERE S = 'b' ||| "
        "SELECT y.I + 1 AS S FROM (SELECT * FROM A x ORDER BY x.I, x.K, x.S LIMIT 4) y WHERE S = 'b'",
        "SELECT y.I + 1 AS S FROM (SELECT S, I FROM A GROUP BY S, I) y WHERE S = 'b'",
        "SELECT y.K * 10 AS I FROM (SELECT C.I, COUNT(*) AS K FROM C GROUP BY C.I) y WHERE I > 1",
        "SELECT y.K * 10 AS I FROM (SELECT DISTINCT C.I + 0 AS I, C.K FROM C) y WHERE I > 1",
        // Set operations.
        "SELECT MAX(y.S) AS S FROM (SELECT C.S, C.K FROM C UNION ALL SELECT A.S, A.K FROM A) y "
        "GROUP BY y.K HAVING MIN(S) > 'a'",
        "SELECT y.K, COUNT(*) AS I FROM (SELECT C.I, C.K FROM C INTERSECT SELECT C.I, C.K FROM C) y "
        "GROUP BY y.K HAVING SUM(I) > 2",
        "SELECT 'q' AS I, COUNT(*) AS K FROM (SELECT C.I, C.K FROM C UNION ALL SELECT B.K, B.I FROM B) y "
        "WHERE I > 3 GROUP BY y.K HAVING MAX(K) > 1 ||| "
        "SELECT 'q' AS I, COUNT(*) AS K2 FROM (SELECT C.I, C.K FROM C UNION ALL SELECT B.K, B.I FROM B) y "
        "WHERE y.I > 3 GROUP BY y.K HAVING MAX(y.K) > 1",
        "SELECT y.S || 'z' AS S FROM (SELECT C.S || '' AS S FROM C EXCEPT SELECT A.S FROM A) y WHERE S = 'c'"}},
      {"DerivedTablesInDerivedTables",
       {"SELECT y.K * 10 AS I FROM (SELECT z.I, z.K FROM (SELECT C.I, C.K FROM C) z) y WHERE I = 4",
        "SELECT y.K * 10 AS I FROM (SELECT z.I * 1 AS I, z.K FROM (SELECT C.I, C.K FROM C) z) y WHERE I = 4",
        "SELECT y.K FROM (SELECT z.K * 2 AS I, z.K FROM (SELECT C.I + 0 AS I, C.K FROM C) z WHERE I > 1) y",
        "SELECT w.K FROM (SELECT y.K * 3 AS I, y.K FROM (SELECT z.K * 2 AS I, z.K FROM "
        "(SELECT C.I + 0 AS I, C.K FROM C) z WHERE I > 1) y WHERE I = 2) w",
        "SELECT y.K FROM (SELECT SUM(z.K) AS I, z.I AS K FROM (SELECT C.I, C.K FROM C) z GROUP BY z.I "
        "HAVING MAX(I) > 2) y",
        "SELECT d.V, d.I FROM (SELECT y.K AS V, SUM(y.K) AS I FROM (SELECT y.I, y.K FROM C y) y GROUP BY y.K "
        "HAVING COUNT(I) <= 2 UNION ALL SELECT 5 AS x, S.I FROM (SELECT 'b' AS x, A.I FROM A) S WHERE x = 'b') d"}},
      {"NestedQueries",
       {"SELECT A.I FROM A WHERE A.K IN (SELECT y.K * 10 AS I FROM (SELECT C.I + 0 AS I, C.K FROM C) y "
        "WHERE I = 4) OR A.K = 3",
        "SELECT A.I FROM A WHERE EXISTS (SELECT y.K * 10 AS I FROM (SELECT C.I + 0 AS I, C.K FROM C) y "
        "WHERE I = A.I + 3)",
        "SELECT A.I, (SELECT MAX(y.K * 10) AS I FROM (SELECT C.I + 0 AS I, C.K FROM C) y WHERE I > A.I) FROM A",
        "SELECT A.I, (SELECT SUM(y.K) AS I FROM (SELECT C.I + 0 AS I, C.K, C.S FROM C) y GROUP BY y.S "
        "HAVING MAX(I) = 5) FROM A",
        // In an ON and in a HAVING of the query around.
        "SELECT B.I, B.K FROM B JOIN A ON A.I = B.I AND EXISTS (SELECT 7 AS I FROM (SELECT C.I + 0 AS I FROM C) y "
        "WHERE I = B.K)",
        "SELECT A.K FROM A GROUP BY A.K HAVING EXISTS (SELECT y.K AS I FROM (SELECT C.I + 0 AS I, C.K FROM C) y "
        "WHERE I = A.K + 1) ||| "
        "SELECT A.K FROM A GROUP BY A.K HAVING EXISTS (SELECT y.K AS I2 FROM (SELECT C.I + 0 AS I, C.K FROM C) y "
        "WHERE y.I = A.K + 1)"}},
      {"SetOperationBranches",
       {"SELECT A.K FROM A WHERE A.K > 2 UNION SELECT 5 AS x FROM (SELECT 'b' AS x, A.I FROM A) S WHERE x = 'b'",
        "SELECT A.K FROM A EXCEPT SELECT SUM(y.K) AS I FROM (SELECT y.I, y.K FROM C y) y GROUP BY y.K "
        "HAVING COUNT(I) <= 2",
        "SELECT A.I FROM A INTERSECT SELECT S.I + 1 AS x FROM (SELECT A.I + 1 AS x, A.I FROM A) S WHERE x = 2"}},
      {"ChangedRows",
       {"DELETE FROM A WHERE EXISTS (SELECT 'q' AS I FROM (SELECT C.I + 0 AS I, C.K FROM C) y WHERE I = A.I + 3)",
        "SELECT * FROM A",
        "UPDATE B SET S = 'z' WHERE B.K IN (SELECT 3 AS I FROM (SELECT C.I + 0 AS I, C.K FROM C) y WHERE I = 4)",
        "SELECT * FROM B",
        "UPDATE C SET K = 9 WHERE C.I IN (SELECT SUM(y.K) AS I FROM (SELECT x.I, x.K FROM B x) y GROUP BY y.K "
        "HAVING COUNT(I) = 2)",
        "SELECT * FROM C"}},
  };
  return cases;
}

class AliasBesideDerivedColumn : public testing::ReportedCaseOnStoreTest {};

TEST_P(AliasBesideDerivedColumn, AgreesWithSqlite) {
  const AliasCase& c = OpenCase(Cases());
  ExpectAgreementReported("alias_beside_derived_column", c.Name, kSetup, c.Checks, true);
}

INSTANTIATE_TEST_SUITE_P(Stores, AliasBesideDerivedColumn, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::alias_beside_derived_column_test
